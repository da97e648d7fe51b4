// Calendar arithmetic from the command line: Easter dates, ISO week counts and week numbers.
#include "Command.h"

#include "pages/CalendarTime.h"
#include "pages/Kalendarium.h"

#include <cstdio>
#include <exception>
#include <string>

static bool parseInt(const std::string &s, int &out)
{
    if (s.empty() || s.size() > 9)
        return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size())
        return false;
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9')
            return false;
    out = std::stoi(s);
    return true;
}

// A well-formed date the calendar has no answer for: the operation failed.
static int calendarError(const char *cmd, const std::exception &e) { return qbFail(cmd, "%s", e.what()); }

static QbCommand cmdEaster("easter", "easter YEAR [--julian]   (Easter Sunday, Gregorian dates; 1583-2299)",
                           [](const QbArgs &a) {
                               int year = 0;
                               if (a.empty() || a.size() > 2 || !parseInt(a[0], year) ||
                                   (a.size() == 2 && a[1] != "--julian"))
                                   return qbUsage("easter");
                               int day = 0, month = 0;
                               try {
                                   if (!PDF_KALENDARIUM().GetEasterSunday(day, month, year, a.size() == 2)) {
                                       return qbFail("easter", "no Easter date outside the years 1583 to 2299");
                                   }
                               } catch (const std::exception &e) {
                                   return calendarError("easter", e);
                               }
                               std::printf("%02d.%02d.%04d\n", day, month, year);
                               return 0;
                           });

static QbCommand cmdWeeks("weeks", "weeks YEAR   (ISO weeks of the year, 52 or 53; 1970-3000)", [](const QbArgs &a) {
    int year = 0;
    if (a.size() != 1 || !parseInt(a[0], year))
        return qbUsage("weeks");
    try {
        std::printf("%d\n", qb::isoWeeksInYear(year));
    } catch (const std::exception &e) {
        return calendarError("weeks", e);
    }
    return 0;
});

static QbCommand cmdIsoWeek("isoweek", "isoweek YYYY-MM-DD   (ISO week number; 1970-3000)", [](const QbArgs &a) {
    const std::string &s = a.size() == 1 ? a[0] : std::string();
    int y = 0, m = 0, d = 0;
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !parseInt(s.substr(0, 4), y) ||
        !parseInt(s.substr(5, 2), m) || !parseInt(s.substr(8, 2), d))
        return qbUsage("isoweek");
    try {
        const qb::CalendarDate date(y, m, d);
        if (date.day() != d) {
            return qbFail("isoweek", "no such day: %s", s.c_str());
        }
        std::printf("%d\n", date.isoWeek());
    } catch (const std::exception &e) {
        return calendarError("isoweek", e);
    }
    return 0;
});
