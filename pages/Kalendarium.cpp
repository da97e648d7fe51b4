#include "pages/Kalendarium.h"

#include <stdexcept>

namespace {
const int kDaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
} // namespace

int PDF_KALENDARIUM::GetDaysInYear(int year) { return isLeap(year) ? 366 : 365; }

int PDF_KALENDARIUM::GetDaysBeforeMonth(int year, int month)
{
    if (month < 1 || month > 12)
        throw std::invalid_argument("month outside 1-12");
    return kDaysBefore[month] + (month > 2 && isLeap(year) ? 1 : 0);
}

int PDF_KALENDARIUM::GetDaysThroughYear(int year)
{
    if (year <= 0)
        return 0;
    return 365 * year + year / 4 - year / 100 + year / 400;
}

int PDF_KALENDARIUM::GetDaysInMonth(int year, int month)
{
    if (year < 1900 || month < 1 || month > 12)
        throw std::invalid_argument("date before 1900 or month outside 1-12");
    if (year < 1970 || year > 3000)
        throw std::out_of_range("year outside 1970-3000");
    static const int lengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : lengths[month];
}

int PDF_KALENDARIUM::GetDayNumber(int year, int month, int day) const
{
    const int length = GetDaysInMonth(year, month);
    if (day < 1 || day > length)
        return 0;
    return GetDaysThroughYear(year - 1) + GetDaysBeforeMonth(year, month) + day;
}

bool PDF_KALENDARIUM::AddDays(int &year, int &month, int &day, int days) const
{
    if (days == 0)
        return true;
    const int start = GetDayNumber(year, month, day);
    if (start == 0)
        return false;
    const long long n = static_cast<long long>(start) + days;
    if (n <= 0)
        return false;
    int y = static_cast<int>(n / 365.2425);
    while (GetDaysThroughYear(y) >= n)
        --y;
    while (GetDaysThroughYear(y + 1) < n)
        ++y;
    ++y; // the year whose day numbers hold n
    const int r = static_cast<int>(n - GetDaysThroughYear(y - 1));
    int m = 12;
    while (m > 1 && GetDaysBeforeMonth(y, m) >= r)
        --m;
    year = y;
    month = m;
    day = r - GetDaysBeforeMonth(y, m);
    return true;
}

bool PDF_KALENDARIUM::GetEasterSunday(int &day, int &month, int &year, bool julian) const
{
    if (year < 1583 || year > 2299)
        return false;
    int M, N;
    if (julian) {
        M = 15;
        N = 6;
    } else if (year < 1700) {
        M = 22;
        N = 2;
    } else if (year < 1800) {
        M = 23;
        N = 3;
    } else if (year < 1900) {
        M = 23;
        N = 4;
    } else if (year < 2100) {
        M = 24;
        N = 5;
    } else if (year < 2200) {
        M = 24;
        N = 6;
    } else {
        M = 25;
        N = 0;
    }
    const int a = year % 19, b = year % 4, c = year % 7;
    const int d = (19 * a + M) % 30;
    const int e = (2 * b + 4 * c + 6 * d + N) % 7;
    int dd = d + e + 22, mm = 3;
    if (dd > 31) {
        dd -= 31;
        mm = 4;
    }
    // Gauss's two exceptions apply to the Gregorian rule only.
    if (!julian) {
        if (mm == 4 && dd == 26)
            dd = 19;
        else if (mm == 4 && dd == 25 && d == 28 && e == 6 && a > 10)
            dd = 18;
    }
    day = dd;
    month = mm;
    if (julian)
        JulianToGregorian(day, month, year);
    return true;
}

bool PDF_KALENDARIUM::JulianToGregorian(int &day, int &month, int &year) const
{
    const int y = month <= 2 ? year - 1 : year;
    const int c = y / 100;
    day += c - c / 4 - 2;
    const int length = GetDaysInMonth(year, month);
    if (day > length) {
        day -= length;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return true;
}
