// Local calendar dates as the program's calendar code sees them: a day at
// 12:00 local time, normalised the way the C library normalises a broken-down
// time (the 31st of April is the 1st of May), and valid only between the years
// 1970 and 3000. The range is checked here, on every machine alike, instead of
// being left to whatever the local C library happens to support.
//
// Failure: a year before 1900, a month outside 1-12 or a day outside 1-31
// throws CalendarArgumentError; a date that normalises outside 1970-3000
// throws CalendarRangeError (a std::out_of_range). Both are std::logic_error,
// so one catch covers every calendar failure.
#pragma once
#include <QString>
#include <optional>
#include <stdexcept>

namespace qb {

struct CalendarArgumentError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};
struct CalendarRangeError : std::out_of_range {
    using std::out_of_range::out_of_range;
};

constexpr int kFirstCalendarYear = 1970;
constexpr int kLastCalendarYear = 3000;

// One day. Always a real, normalised date inside the supported range.
class CalendarDate {
public:
    // Normalises (year, month, day) as the C library would; throws as above.
    CalendarDate(int year, int month, int day);

    int year() const { return m_year; }
    int month() const { return m_month; }
    int day() const { return m_day; }

    // 1 Sunday ... 7 Saturday, as the platform's calendar time counts.
    int weekdaySunday1() const;
    // 1 Monday ... 7 Sunday (ISO 8601).
    int isoWeekday() const;
    // 1 for 1 January.
    int dayOfYear() const;
    // ISO 8601 week number (1-53); the week-numbering year is not returned.
    int isoWeek() const;

    // The date shifted by whole days; throws CalendarRangeError when it leaves the range.
    CalendarDate addDays(int days) const;

    // "%d.%m.%Y": two-digit day and month, four-digit year ("01.05.2016").
    QString toDayMonthYear() const;

    friend bool operator==(const CalendarDate &, const CalendarDate &) = default;

private:
    CalendarDate() = default;
    static CalendarDate fromSerial(long long serial);
    long long serial() const;

    int m_year = 1970;
    int m_month = 1;
    int m_day = 1;
};

// Days since 1 January 1970 of a proleptic Gregorian date (no range check).
long long daysFromCivil(long long year, int month, int day);
bool isLeapYear(int year);

// Whether (year, month, day) names a real day inside 1970-3000 as it stands,
// without normalising (the 31st of April is no day).
bool isCalendarDay(int year, int month, int day);
// A holiday date as the holiday list and rules write it, "d.m.yyyy" with or
// without leading zeros: the day it names, or nothing when the text is no
// real day inside 1970-3000 ("101.02.2027", "29.02.2027", "1.5").
std::optional<CalendarDate> dayFromDayMonthYear(const QString &text);
// Whether the text has that form, three groups of digits between two dots,
// whatever day they name.
bool looksLikeDayMonthYear(const QString &text);

// The number of ISO weeks of a year: 53 when 1 January is a Thursday, or a
// Wednesday in a leap year; else 52. Throws outside 1970-3000.
int isoWeeksInYear(int year);

} // namespace qb
