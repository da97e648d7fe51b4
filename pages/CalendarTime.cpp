/*
 * Converts between calendar dates and a running day number, and derives weekdays, week numbers and
 * shifted dates from it. Every public way to make a CalendarDate ends in fromSerial(), which
 * normalises and checks the range. The text functions are stricter: they test the day as written
 * before a date is built, so nothing is normalised there.
 */
#include "pages/CalendarTime.h"

#include <QStringList>

#include <string>

namespace qb {

// Counts in years that begin in March, so the leap day comes last, and in eras of 400 years, which
// have 146097 days each. For 1 March 2000 the era is 5 and doe is 0, giving 5 * 146097 - 719468 =
// 11017.
long long daysFromCivil(long long y, int m, int d)
{
    y -= m <= 2;
    // Division truncates towards zero; taking off 399 first makes negative years round down to
    // their era.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

CalendarDate CalendarDate::fromSerial(long long z)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. Day 1460 of an era is the leap day ending
    // year 3: (1460 - 1) / 365 is 3, where 1460 / 365 would give 4.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    // mp counts from March as 0, so 10 and 11 are January and February, which belong to the next
    // civil year.
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    const long long y = yoe + era * 400 + (m <= 2);
    if (y < kFirstCalendarYear || y > kLastCalendarYear)
        throw CalendarRangeError("date outside the years 1970 to 3000");
    CalendarDate date;
    date.m_year = int(y);
    date.m_month = m;
    date.m_day = d;
    return date;
}

long long CalendarDate::serial() const
{
    return daysFromCivil(m_year, m_month, m_day);
}

CalendarDate::CalendarDate(int year, int month, int day)
{
    // The lower limit here is 1900, not 1970: 1899 throws CalendarArgumentError, while 1969 passes
    // and fromSerial() throws CalendarRangeError.
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31)
        throw CalendarArgumentError("date argument out of range: " + std::to_string(year) + "-" +
                                    std::to_string(month) + "-" + std::to_string(day));
    *this = fromSerial(daysFromCivil(year, month, day));
}

int CalendarDate::weekdaySunday1() const
{
    // 1 January 1970 was a Thursday (5 in this numbering).
    return int(((serial() + 4) % 7 + 7) % 7) + 1;
}

int CalendarDate::isoWeekday() const
{
    const int w = weekdaySunday1();
    return w == 1 ? 7 : w - 1;
}

int CalendarDate::dayOfYear() const
{
    return int(serial() - daysFromCivil(m_year, 1, 1)) + 1;
}

int CalendarDate::isoWeek() const
{
    // A week belongs to the year that holds its Thursday. Friday 1 January 2027 leads to 31
    // December 2026, day 365, and 365 / 7 leaves a remainder, so the week is 53.
    const CalendarDate thursday = addDays(4 - isoWeekday());
    const int d = thursday.dayOfYear();
    return d / 7 + (d % 7 != 0 ? 1 : 0);
}

CalendarDate CalendarDate::addDays(int days) const
{
    return fromSerial(serial() + days);
}

QString CalendarDate::toDayMonthYear() const
{
    return QString::asprintf("%02d.%02d.%04d", m_day, m_month, m_year);
}

bool isCalendarDay(int year, int month, int day)
{
    if (year < kFirstCalendarYear || year > kLastCalendarYear || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    static constexpr int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day <= kLength[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

namespace {

// The three numbers of a "d.m.yyyy" text; false for any other text.
bool dayMonthYearNumbers(const QString &text, int (&v)[3])
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        const QString &p = parts[i];
        // Digits only, and few of them: no sign, blank or overflow passes as a number.
        if (p.isEmpty() || p.size() > 9)
            return false;
        for (QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        v[i] = p.toInt();
    }
    return true;
}

} // namespace

bool looksLikeDayMonthYear(const QString &text)
{
    int v[3];
    return dayMonthYearNumbers(text, v);
}

std::optional<CalendarDate> dayFromDayMonthYear(const QString &text)
{
    int v[3];
    // Checked first because the constructor would turn "31.04.2027" into 1 May. The numbers stand
    // in the order day, month, year.
    if (!dayMonthYearNumbers(text, v) || !isCalendarDay(v[2], v[1], v[0]))
        return std::nullopt;
    return CalendarDate(v[2], v[1], v[0]);
}

int isoWeeksInYear(int year)
{
    const int w = CalendarDate(year, 1, 1).isoWeekday();
    return (w == 4 || (w == 3 && isLeapYear(year))) ? 53 : 52;
}

} // namespace qb
