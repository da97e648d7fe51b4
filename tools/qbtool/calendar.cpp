// Calendar arithmetic from the command line: Easter dates, ISO week counts and
// week numbers; and new calendar projects with their dates and default layouts.
#include "Command.h"
#include "DocSession.h"

#include "document/PictureObjList.h"
#include "platform/Clock.h"

#include "pages/CalendarTime.h"
#include "pages/Kalendarium.h"

#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

// Takes the whole string as a decimal number with an optional minus sign, so "12a", "+5" and " 7"
// are refused. out is written only on success.
static bool parseInt(const std::string &s, int &out)
{
    // Nine characters reach 999999999 at most, which fits an int, so std::stoi below cannot throw
    // for its range.
    if (s.empty() || s.size() > 9)
        return false;
    size_t i = s[0] == '-' ? 1 : 0;
    // A lone "-" has no digits, and std::stoi would throw on it.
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
                               // The count is tested before a[0] and a[1] are read. Past this test
                               // a second argument can only be --julian, which is why a.size() ==
                               // 2 serves as the switch in the call below.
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
        // The week count is worked out before printf runs, so when it throws nothing has reached
        // stdout and the command ends with code 1.
        std::printf("%d\n", qb::isoWeeksInYear(year));
    } catch (const std::exception &e) {
        return calendarError("weeks", e);
    }
    return 0;
});

static QbCommand cmdIsoWeek("isoweek", "isoweek YYYY-MM-DD   (ISO week number; 1970-3000)", [](const QbArgs &a) {
    // A wrong number of arguments becomes an empty string, which fails the length test below and
    // ends in the usage line like any malformed date.
    const std::string &s = a.size() == 1 ? a[0] : std::string();
    int y = 0, m = 0, d = 0;
    // Length and dashes are tested first, so the substr calls stay inside the string: 2026-03-09
    // is cut into 2026, 03 and 09, and the leading zeros do no harm because the parts are read as
    // decimal.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !parseInt(s.substr(0, 4), y) ||
        !parseInt(s.substr(5, 2), m) || !parseInt(s.substr(8, 2), d))
        return qbUsage("isoweek");
    try {
        const qb::CalendarDate date(y, m, d);
        // The day is compared with the one typed, so that a day its month lacks, such as
        // 2026-02-30, is not answered with the week of some other date.
        if (date.day() != d) {
            return qbFail("isoweek", "no such day: %s", s.c_str());
        }
        std::printf("%d\n", date.isoWeek());
    } catch (const std::exception &e) {
        return calendarError("isoweek", e);
    }
    return 0;
});

// A new calendar project of one format: dates, default layout and presentation
// as the designer gives them when the format and the start are chosen.
static QbCommand cmdCalendar(
    "calendar",
    "calendar new FORMATCODE START [--today YYYY-MM-DD]   (START YYYY-MM, week calendars YYYY-Www; "
    "prints slot, month code, year and layout file of every slot in use)",
    [](const QbArgs &a) {
        // Three arguments without --today, five with it and its value; four would be a switch
        // without a date. The switch is accepted only after START.
        if (a.size() != 3 && a.size() != 5)
            return qbUsage("calendar");
        if (a[0] != "new" || (a.size() == 5 && a[3] != "--today"))
            return qbUsage("calendar");
        // Without --today the clock stands at this fixed day, so the output does not depend on
        // when the command runs.
        QDate today(2026, 6, 1);
        if (a.size() == 5) {
            today = QDate::fromString(QString::fromStdString(a[4]), Qt::ISODate);
            if (!today.isValid())
                return qbUsage("calendar");
        }
        const std::string &start = a[2];
        int year = 0, period = 0;
        // The length tells the two forms apart: 2026-W07 has eight characters and its number
        // starts at position 6, 2026-03 has seven and its number starts at position 5. 2026-W7
        // passes as the month form here, but then "W7" is no number and the usage line follows.
        const bool weekForm = start.size() == 8 && start[4] == '-' && start[5] == 'W';
        const bool monthForm = start.size() == 7 && start[4] == '-';
        if ((!weekForm && !monthForm) || !parseInt(start.substr(0, 4), year) ||
            !parseInt(start.substr(weekForm ? 6 : 5, 2), period) || year < 0)
            return qbUsage("calendar");
        auto fail = [](const QString &text) {
            std::fprintf(stderr, "qbtool calendar: %s\n", text.toUtf8().constData());
            return 1;
        };
        // The pages reach a year back and two ahead, all inside the calendar's years.
        if (year <= qb::kFirstCalendarYear || year + 2 > qb::kLastCalendarYear)
            return fail(QStringLiteral("start year outside %1 to %2")
                            .arg(qb::kFirstCalendarYear + 1)
                            .arg(qb::kLastCalendarYear - 2));

        // The clock is fixed before the document is built, so the start-up steps that ask for the
        // current time already get the chosen day.
        qb::setFixedNow(QDateTime(today, QTime(12, 0)));
        DocSession session("calendar");
        auto doc = session.makeDocument({QStringLiteral("/kalender")});
        if (!doc)
            return 1;
        doc->OnNewDocument();
        doc->CompleteStartUp();
        doc->m_bWarnings = false;

        int f = -1;
        for (int i = 0; i < CDrelmoDoc::kFormats && f < 0; ++i)
            if (doc->m_formats[i].m_strCode == QString::fromStdString(a[1]))
                f = i;
        if (f < 0)
            return fail(QStringLiteral("no calendar format with the code %1").arg(QString::fromStdString(a[1])));
        const FormatRecord &format = doc->m_formats[f];
        // The page count tells the kinds apart: a format with at least 53 pages counts as a week
        // calendar, one with 13 as a month calendar. START must have the form that goes with it.
        const bool weekCalendar = format.m_nMinPages > 50;
        if (weekCalendar != weekForm) {
            std::fprintf(stderr, "qbtool calendar: %s is a %s calendar: START is %s\n", a[1].c_str(),
                         weekCalendar ? "week" : "month", weekCalendar ? "YYYY-Www" : "YYYY-MM");
            return 2;
        }
        // The last week depends on the year: 2026-W53 is accepted because 2026 has 53 ISO weeks,
        // while 2025-W53 is refused because 2025 has 52. Zero and negative numbers are refused
        // here too, as parseInt lets them through.
        const int periods = weekForm ? qb::isoWeeksInYear(year) : 12;
        if (period < 1 || period > periods)
            return fail(weekForm ? QStringLiteral("%1 has no week %2").arg(year).arg(period)
                                 : QStringLiteral("no month %1").arg(period));

        // As the product properties set a new format and start.
        doc->m_nFormat = f;
        doc->m_nStartYear = year;
        // For a week calendar this field holds the week number: 2026-W07 stores 7.
        doc->m_nStartMonth = period;
        doc->m_nPageCount = format.m_nMinPages;
        doc->m_holidayDates.clear();
        doc->m_holidayNames.clear();
        // The lists are emptied above so that no holidays from the start-up stay in them. A start
        // in 2026 then loads 2025 to 2028, the span the year check made sure of.
        for (int y = year - 1; y <= year + 2; ++y)
            doc->LoadHolidays(doc->m_nHolidayCountry, y);
        doc->FillLayoutImageList();
        doc->ApplyThemeBackgrounds();
        doc->ApplyCalendarDefaultLayouts(f);
        doc->AssignCalendarDates(f, true);
        // Layout and fonts are spread over the pages last, after the default layouts have been
        // applied and the dates assigned.
        doc->ApplyPageLayoutToAllPages(1, false);
        doc->ApplyCalendarFontsToAllPages(1, false);

        // The layout the default put on the calendar, which the other pages took over.
        int layoutPage = 1;
        // layoutPage is passed by address and may come back changed; it stays 1 otherwise. The
        // loop below uses it to decide which slot shows the layout file.
        const QString wanted = CDrelmoDoc::DefaultCalendarLayoutFile(format.m_strCode, &layoutPage);
        const int position = wanted.isEmpty() ? 0 : doc->GetLayoutIndex(wanted);
        // A position at or above kLayoutIndexLarge is not looked up in m_layoutIndex1; the index
        // becomes -1 and the file is printed as "-".
        const int index = position < CDrelmoDoc::kLayoutIndexLarge ? doc->m_layoutIndex1[position] : -1;
        const QString layoutFile = index >= 0 ? doc->m_layouts[index].m_strFile : QStringLiteral("-");
        // The pages in use are the sheets the order would print: the cover and every page after it.
        const int inUse = doc->SheetCount();
        // Bounded by the page list as well, in case the sheet count is larger than the slots that
        // exist.
        for (int slot = 0; slot < inUse && slot < int(doc->m_pages.size()); ++slot) {
            const CPictureObjList &p = *doc->m_pages[size_t(slot)];
            // The layout file is named for slots with a month code above 0 and for layoutPage,
            // whatever its code; the others show "-". The bytes from toUtf8 live until printf has
            // returned.
            std::printf("%d\t%d\t%d\t%s\n", slot, p.m_nMonthCode, p.m_nYear,
                        p.m_nMonthCode > 0 || slot == layoutPage ? layoutFile.toUtf8().constData() : "-");
        }
        return 0;
    });
