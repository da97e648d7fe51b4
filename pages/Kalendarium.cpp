/*
 * Turns dates into a running day number and back, and builds Easter and the n-th weekday of a
 * month on the same date steps. GetDayNumber adds whole years, whole months and the day; AddDays
 * shifts that number and searches for the year and month it falls in. Results overwrite the
 * caller's date arguments. Month lengths and weekdays come from qb::CalendarDate, so its year
 * range also limits the functions that need them.
 */
#include "pages/Kalendarium.h"

#include "pages/CalendarTime.h"

#include <cwchar>
#include <limits>

namespace {
// Common-year counts; entry 0 is filler so that months 1 to 12 index directly.
const int kDaysBeforeMonth[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// A value of -1 only reads the field, so -1 cannot be stored this way; Param3 uses a separate flag
// instead and can hold it.
int storeUnlessMinusOne(int &field, int value)
{
    if (value != -1)
        field = value;
    return field;
}
}

int PDF_KALENDARIUM::GetDaysInYear(int nYear)
{
    return qb::isLeapYear(nYear) ? 366 : 365;
}

int PDF_KALENDARIUM::GetDaysBeforeMonth(int nYear, int nMonth)
{
    if (nMonth < 1 || nMonth > 12)
        return 0;
    return kDaysBeforeMonth[nMonth] + (nMonth > 2 && qb::isLeapYear(nYear) ? 1 : 0);
}

int PDF_KALENDARIUM::GetDaysThroughYear(int nYear)
{
    if (nYear <= 0)
        return 0;
    // Years past 5879610 end beyond the day numbers an int holds: they end at its largest.
    const long long days = 365LL * nYear + nYear / 4 - nYear / 100 + nYear / 400;
    return days > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(days);
}

int PDF_KALENDARIUM::GetDaysInMonth(int nYear, int nMonth)
{
    // The 31st of the month, normalised: still the 31st, or so many days into the next month.
    const qb::CalendarDate d(nYear, nMonth, 31);
    // In a common year 31 February becomes 3 March, and 31 - 3 gives 28; 31 April becomes 1 May
    // and gives 30.
    return d.day() == 31 ? 31 : 31 - d.day();
}

int PDF_KALENDARIUM::GetDayNumber(const int &nYear, const int &nMonth, const int &nDay)
{
    const int length = GetDaysInMonth(nYear, nMonth);
    if (nDay < 1 || nDay > length)
        return 0;
    // 1 March 2024 is 738885 + 60 + 1 = 738946.
    return GetDaysThroughYear(nYear - 1) + GetDaysBeforeMonth(nYear, nMonth) + nDay;
}

bool PDF_KALENDARIUM::AddDays(int &nYear, int &nMonth, int &nDay, int nDays)
{
    // A zero shift succeeds without the date being checked.
    if (nDays == 0)
        return true;
    const int start = GetDayNumber(nYear, nMonth, nDay);
    if (start == 0)
        return false;
    const long long target = static_cast<long long>(start) + nDays;
    if (target <= 0 || target > 0x7fffffffLL)
        return false;
    const int n = static_cast<int>(target);
    // The average year length only gives an estimate; the loops step it down, then up, until the
    // year contains day n. The upward loop ends because GetDaysThroughYear reaches the largest
    // int.
    int year = static_cast<int>(n / 365.2425);
    while (year > 0 && GetDaysThroughYear(year - 1) >= n)
        --year;
    while (GetDaysThroughYear(year) < n)
        ++year;
    const int r = n - GetDaysThroughYear(year - 1);
    int month = 12;
    // The comparison includes equality because day 31 of the year is still 31 January, not day 0
    // of February.
    while (month > 1 && GetDaysBeforeMonth(year, month) >= r)
        --month;
    nYear = year;
    nMonth = month;
    nDay = r - GetDaysBeforeMonth(year, month);
    return true;
}

bool PDF_KALENDARIUM::GetEasterSunday(int &nDay, int &nMonth, int &nYear, bool bJulian)
{
    if (nYear < 1583 || nYear > 2299)
        return false;
    int m, n;
    if (bJulian) {
        m = 15;
        n = 6;
    } else if (nYear < 1700) {
        m = 22;
        n = 2;
    } else if (nYear < 1800) {
        m = 23;
        n = 3;
    } else if (nYear < 1900) {
        m = 23;
        n = 4;
    } else if (nYear < 2100) {
        m = 24;
        n = 5;
    } else if (nYear < 2200) {
        m = 24;
        n = 6;
    } else {
        m = 25;
        n = 0;
    }
    // For 2024, a = 10, b = 0, c = 1, so d = 214 % 30 = 4, e = 33 % 7 = 5 and the day is 31 March.
    const int a = nYear % 19, b = nYear % 4, c = nYear % 7;
    const int d = (19 * a + m) % 30;
    const int e = (2 * b + 4 * c + 6 * d + n) % 7;
    int day = d + e + 22;
    int month = 3;
    if (day > 31) {
        day -= 31;
        month = 4;
    }
    // The two exceptions pull the latest dates back a week: 1981 computes to 26 April (d = 29, e =
    // 6) and becomes 19 April.
    if (month == 4 && day == 26)
        day = 19;
    else if (month == 4 && day == 25 && d == 28 && e == 6 && a > 10)
        day = 18;
    nDay = day;
    nMonth = month;
    if (bJulian)
        JulianToGregorian(nDay, nMonth, nYear);
    return true;
}

bool PDF_KALENDARIUM::JulianToGregorian(int &nDay, int &nMonth, int &nYear)
{
    // January and February still count with the previous year, since a century's dropped leap day
    // takes effect only after February. For 2024 the shift is 20 - 5 - 2 = 13 days, which carries
    // 22 April to 5 May.
    const int y = nMonth <= 2 ? nYear - 1 : nYear;
    const int century = y / 100;
    nDay += century - century / 4 - 2;
    const int length = GetDaysInMonth(nYear, nMonth);
    if (nDay > length) {
        nDay -= length;
        if (++nMonth > 12) {
            nMonth = 1;
            ++nYear;
        }
    }
    return true;
}

bool PDF_KALENDARIUM::GetNthWeekday(int &nDay, int &nMonth, int &nYear, int nWeekday, int n)
{
    if (nYear < 1 || nDay < 1 || nMonth > 12 || nWeekday < 1 || nWeekday > 7 || n < 1 || n > 5)
        return false;
    const int w = qb::CalendarDate(nYear, nMonth, nDay).weekdaySunday1();
    // Days to the first such weekday on or after the start: from weekday 6 to weekday 5 is -1 + 7
    // = 6, and n = 4 makes it 27.
    int offset = nWeekday - w;
    if (nWeekday < w)
        offset += 7;
    offset += 7 * (n - 1);
    const int month = nMonth;
    const bool ok = AddDays(nYear, nMonth, nDay, offset);
    // When the shift leaves the month this returns false, but the arguments already hold the
    // shifted date.
    return ok && nMonth == month;
}

double PDF_KALENDARIUM::MmToPixels300(double mm)
{
    return mm * 300.0 / 2.54 / 10.0;
}

int PDF_KALENDARIUM::GetDigitValue(char c)
{
    // Going through unsigned char keeps bytes above 127 from turning negative; a character that is
    // no digit gives 0.
    const wchar_t text[2] = {static_cast<wchar_t>(static_cast<unsigned char>(c)), L'\0'};
    return static_cast<int>(std::wcstol(text, nullptr, 10));
}

int PDF_KALENDARIUM::Param1(int nValue) { return storeUnlessMinusOne(m_nParam1, nValue); }
int PDF_KALENDARIUM::Param2(int nValue) { return storeUnlessMinusOne(m_nParam2, nValue); }
int PDF_KALENDARIUM::Param4(int nValue) { return storeUnlessMinusOne(m_nParam4, nValue); }
int PDF_KALENDARIUM::Param5(int nValue) { return storeUnlessMinusOne(m_nParam5, nValue); }

int PDF_KALENDARIUM::Param3(int nValue, int bStore)
{
    if (bStore == 1)
        m_nParam3 = nValue;
    return m_nParam3;
}
