// Dates, default layouts and the shared presentation of a calendar's pages.
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "pages/CalendarTime.h"
#include "platform/LanguageTexts.h"
#include "platform/Warning.h"

#include <stdexcept>

namespace {

// Dates a calendar's pages, gives a format its default layout and carries one page's presentation
// to the others. A page's month code holds the kind of its date: plain numbers are months, 100 is
// added for weeks and 1000 for a year page, 0 is an undated first page and -1 a page without a
// date. ChangeCalendarFormat ties the steps together: layout tables, backgrounds, default layout,
// dates, then the spread from page 1. BuildCalendarGrid has to follow a change of dates or
// presentation.
enum class StartCode { Month, Week, YearPage };

// What a calendar format's default layout sets on its page; -1 leaves a size.
struct DefaultLayout {
    const char *code;
    // Index of the page that takes the layout: 0 for the year-page formats, 1 for the others.
    int page;
    StartCode month;
    const char *file;
    int weekdayEm = -1;
    int dayEm = -1;
    int titleEm = -1;
    // These two can just switch something off; false leaves what the layout has set.
    bool weekNumbersOff = false;
    bool tableOff = false;
};

// Searched from the top by exact code. The three numbers are weekday, day and title size, so "K6"
// sets weekdays to 64 and days to 80 and leaves the title as the layout made it.
const DefaultLayout kDefaultLayouts[] = {
    {"K5", 1, StartCode::Month, "1p001.lpk", -1, -1, -1, true},
    {"K6", 1, StartCode::Month, "1p001.lpk", 64, 80},
    {"K7", 1, StartCode::Month, "1p001.lpk"},
    {"K8", 1, StartCode::Month, "1p001.lpk", 112},
    {"K1", 1, StartCode::Month, "1p001.lpk", -1, 56},
    {"K2", 1, StartCode::Month, "1p001.lpk", 40},
    {"K9", 1, StartCode::Month, "1pt012.lpk", -1, 80},
    {"KPH", 1, StartCode::Month, "KP_4.lpk"},
    {"KW1", 1, StartCode::Week, "2p002.lpk"},
    {"KW2", 1, StartCode::Week, "2p002.lpk", -1, 32},
    {"KW3", 1, StartCode::Week, "2p006.lpk", -1, 64},
    {"KW4", 1, StartCode::Week, "2p002.lpk", -1, 40},
    {"KT1", 1, StartCode::Month, "1p11.lpk", 56, 72, -1, true},
    {"KT2", 1, StartCode::Month, "1p001.lpk", 40},
    {"KT3", 1, StartCode::Month, "1p05.lpk", 40, 56, -1, true, true},
    {"KT4", 1, StartCode::Week, "2p006.lpk"},
    {"KT5", 1, StartCode::Week, "2p002.lpk", 32},
    {"KT6", 1, StartCode::Week, "2p0026.lpk", 56, 88, 88},
    {"KP1", 0, StartCode::YearPage, "3p011.lpk", -1, -1, 64},
    {"KP2", 0, StartCode::YearPage, "3p001.lpk"},
    {"KP3", 0, StartCode::YearPage, "3p011.lpk"},
    {"KP4", 0, StartCode::YearPage, "3p001.lpk"},
    {"KP5", 0, StartCode::YearPage, "3p011.lpk", -1, -1, 112},
    {"KP6", 0, StartCode::YearPage, "3p001.lpk"},
    {"KXF1", 1, StartCode::Month, "1p001.lpk", -1, -1, -1, true},
    {"KXF2", 1, StartCode::Month, "1p001.lpk", 64, 80},
    {"KGF1", 1, StartCode::Month, "1p001.lpk"},
    {"KGF2", 1, StartCode::Month, "1p001.lpk", 112},
    {"KXL1", 1, StartCode::Month, "1p001.lpk"},
    {"KXL2", 1, StartCode::Month, "1p001.lpk", 112},
};

// These are the codes with StartCode::Week in the table above. A new week format has to be entered
// in both places, or its number of periods stays at 12.
const char *const kWeekFormats[] = {"KW1", "KW2", "KW3", "KW4", "KT4", "KT5", "KT6"};

} // namespace

// Gives the layout file for a format code and, if asked, the page it belongs to: "KP1" gives
// "3p011.lpk" and page 0. An unknown code gives an empty string and page 1. The page pointer may
// be null.
QString CDrelmoDoc::DefaultCalendarLayoutFile(const QString &formatCode, int *page)
{
    if (page)
        *page = 1;
    for (const DefaultLayout &row : kDefaultLayouts) {
        if (formatCode == QLatin1String(row.code)) {
            if (page)
                *page = row.page;
            return QLatin1String(row.file);
        }
    }
    return QString();
}

// The page count decides the kind of calendar: 0 is a single year page, up to 50 means months,
// more means weeks. For weeks m_nStartMonth holds the starting week. With rebuild the grids are
// drawn as well, and the current page is 0 afterwards.
void CDrelmoDoc::AssignCalendarDates(int f, bool rebuild)
{
    const int nSlots = std::min<int>(kCalendarSlots, int(m_pages.size()));
    try {
        for (int i = 0; i < nSlots; ++i) {
            CPictureObjList &page = *m_pages[i];
            if (m_nPageCount == 0) {
                page.m_nYear = m_nStartYear;
                page.m_nMonthCode = m_nStartMonth + 1000;
            } else if (m_nPageCount <= 50) {
                m_nCalendarPeriods = 12;
                if (i <= 12) {
                    int year = m_nStartYear;
                    int m = m_nStartMonth + i - 1;
                    // A start in month 11 gives slot 3 the value 13, which becomes month 1 of the
                    // next year. Slot 12 reaches at most 23 for a start in month 12, so one step
                    // back by 12 is enough.
                    if (m > 12) {
                        m -= 12;
                        ++year;
                    }
                    page.m_nYear = year;
                    page.m_nMonthCode = i == 0 ? 0 : m;
                } else if (i <= 24) {
                    // Slots 13 to 24 carry no month. The -1 is also what the rebuild below looks
                    // for before it writes register captions.
                    page.m_nYear = -1;
                    page.m_nMonthCode = -1;
                }
            } else {
                int year = m_nStartYear;
                m_nCalendarPeriods = GetWeeksInYear(m_nStartYear);
                int w = m_nStartMonth + i - 1;
                if (w == 1 && i != 0) {
                    const qb::CalendarDate jan1(m_nStartYear, 1, 1);
                    // The Thursday of the week that holds 1 January.
                    if (jan1.addDays(4 - jan1.isoWeekday()).year() < m_nStartYear) {
                        year = m_nStartYear - 1;
                        m_nCalendarPeriods = GetWeeksInYear(year);
                        w = m_nCalendarPeriods;
                        m_nStartMonth = w;
                        m_nStartYear = year;
                    }
                }
                if (w >= m_nCalendarPeriods) {
                    const qb::CalendarDate jan1(m_nStartYear, 1, 1);
                    // If 1 January still lies in the old year's last week, week 1 begins a week
                    // later, hence the 7 days.
                    const int k = jan1.isoWeek() == 1 ? 0 : 7;
                    // The year of the Thursday of week w, counted from the start year. From 2020
                    // with 53 weeks, week 53 falls on 31 December 2020 and stays in that year;
                    // week 54 falls on 7 January 2021 and becomes week 1 of 2021, with code 101.
                    const int y = jan1.addDays(7 * w - jan1.isoWeekday() - 3 + k).year();
                    if (y != m_nStartYear) {
                        year = y;
                        w -= m_nCalendarPeriods;
                        const int weeks = GetWeeksInYear(y);
                        if (y - m_nStartYear < 2 || (y - m_nStartYear < 3 && weeks <= m_nCalendarPeriods))
                            m_nCalendarPeriods = weeks;
                        // A long run can pass a second turn of the year. From 2020, week 106 is 53
                        // after the first subtraction, and taking off another 52 makes it week 1
                        // of 2022.
                        if (m_nCalendarPeriods < w)
                            w -= m_nCalendarPeriods;
                        if (w == 0)
                            w = m_nCalendarPeriods;
                    }
                }
                page.m_nYear = year;
                page.m_nMonthCode = i == 0 ? 0 : w + 100;
                page.m_nCalendarPeriods = m_nCalendarPeriods;
            }
        }
    } catch (const std::logic_error &) {
        // A start outside the calendar's years dates no further page.
    }
    if (!rebuild)
        return;
    const FormatRecord &format = m_formats[f >= 0 && f < kFormats ? f : 0];
    for (int i = 0; i < nSlots; ++i) {
        CPictureObjList &page = *m_pages[i];
        page.m_nCalendarPeriods = m_nCalendarPeriods;
        m_nCurrentPage = 0;
        page.BuildCalendarGrid(&m_holidayDates);
        // Slots 13 to 21 are the ones SetRegisterCaption has texts for. In a week calendar they
        // carry dates, so the code has to be -1 as well.
        if (i >= 13 && i <= 21 && page.m_nMonthCode == -1)
            SetRegisterCaption(i, format.m_nPageWidth, format.m_nPageHeight);
    }
}

// Puts the format's default layout on its first calendar page, then applies the table's sizes and
// switches. At least two pages are needed, because the table names page 0 or 1.
void CDrelmoDoc::ApplyCalendarDefaultLayouts(int f)
{
    if (f < 0 || f >= kFormats || m_pages.size() < 2)
        return;
    const FormatRecord &format = m_formats[f];
    CPictureObjList &first = *m_pages[1];
    first.m_bShowTable = first.m_bShowWeekNumbers = first.m_bShowYear = true;

    m_nCalendarPeriods = 12;
    for (const char *code : kWeekFormats) {
        if (format.m_strCode == QLatin1String(code)) {
            try {
                m_nCalendarPeriods = GetWeeksInYear(m_nStartYear);
            } catch (const std::logic_error &) {
                // A start year the calendar cannot handle still needs a usable number of weeks.
                m_nCalendarPeriods = 52;
            }
        }
    }

    // A format missing from the table still gets a layout: page 1, a month code and position 0 of
    // the layout index.
    const DefaultLayout fallback{"", 1, StartCode::Month, ""};
    const DefaultLayout *row = &fallback;
    for (const DefaultLayout &r : kDefaultLayouts) {
        if (format.m_strCode == QLatin1String(r.code)) {
            row = &r;
            break;
        }
    }
    CPictureObjList &page = *m_pages[size_t(row->page)];
    switch (row->month) {
    case StartCode::Month:
        page.m_nMonthCode = m_nStartMonth;
        break;
    case StartCode::Week:
        page.m_nMonthCode = m_nStartMonth + 100;
        break;
    case StartCode::YearPage:
        page.m_nMonthCode = m_nStartMonth + 1000;
        break;
    }
    // The position among the format's layouts; past the thumbnail table means none.
    const int position = row == &fallback ? 0 : GetLayoutIndex(QLatin1String(row->file));
    // The position is turned into a layout number through m_layoutIndex1. The range test comes
    // first because GetLayoutIndex may give a position this table does not cover.
    const int layout = position >= 0 && position < kLayoutIndexLarge ? m_layoutIndex1[position] : -1;
    page.ApplyLayout(*this, layout, PageRect(0, 0, format.m_nPageWidth, format.m_nPageHeight), false);
    // Sizes and switches come after ApplyLayout so that the table has the last word over the
    // layout.
    if (row->weekdayEm >= 0)
        page.m_nWeekdayFontSize = row->weekdayEm;
    if (row->dayEm >= 0)
        page.m_nDayFontSize = row->dayEm;
    if (row->titleEm >= 0)
        page.m_nTitleFontSize = row->titleEm;
    if (row->weekNumbersOff)
        page.m_bShowWeekNumbers = false;
    if (row->tableOff)
        page.m_bShowTable = false;
}

// Expects m_nFormat to hold the new format already, with oldFormat serving the scaling. The user's
// switches are read before any step changes the page and are merged in after the default layout.
void CDrelmoDoc::ChangeCalendarFormat(int oldFormat)
{
    if (m_nFormat < 0 || m_nFormat >= kFormats || m_pages.size() < 2)
        return;
    const FormatRecord &format = m_formats[m_nFormat];
    // What the user switched off on the calendar stays off; what the new
    // format's layout has no room for goes off as well. Weekday names or week
    // numbers the old layout had no room for were switched off by nobody.
    const CPictureObjList &before = *m_pages[m_nPageCount == 0 ? 0 : 1];
    // m_nPageCount is still the old format's here, so it tells which page carried the old
    // calendar.
    const bool table = before.m_bShowTable, year = before.m_bShowYear;
    // A position of 0 means the old layout had no place for the names, so their being off counts
    // as no choice and the new layout decides.
    const bool weekdays = before.m_bShowWeekdays || before.m_nWeekdayPos == 0;
    const bool weekNumbers = before.m_bShowWeekNumbers || before.m_nWeekNumberPos == 0;
    // The new format's own first page: empty frames of the old layout go.
    m_pages[1]->RemoveEmptyFrames(nullptr, nullptr, CPictureObjList::EmptyFrames::TextsToo);
    // The layout tables of the new format first: the default layout is looked up in them.
    m_nPageCount = format.m_nMinPages;
    RefreshLayoutTables();
    ApplyThemeBackgrounds();
    ScaleObjectsToFormat(oldFormat, m_nFormat);
    ApplyCalendarDefaultLayouts(m_nFormat);
    int calendarPage = 1;
    DefaultCalendarLayoutFile(format.m_strCode, &calendarPage);
    CPictureObjList &after = *m_pages[size_t(calendarPage)];
    // Both must agree: an element shows if the new layout shows it and the user had not switched
    // it off.
    after.m_bShowTable = after.m_bShowTable && table;
    after.m_bShowWeekdays = after.m_bShowWeekdays && weekdays;
    after.m_bShowWeekNumbers = after.m_bShowWeekNumbers && weekNumbers;
    after.m_bShowYear = after.m_bShowYear && year;
    // The dates depend on the new m_nPageCount, and they must be in place before page 1 is spread
    // to the others.
    AssignCalendarDates(m_nFormat, true);
    // Every month takes the new first month's arrangement, not a scaled old one.
    SpreadFirstCalendarPage();
    // The new format's layouts and the scaled title page know nothing of its binding.
    FitCalendarPagesToPrint();
}

// Without a layout pane to refresh, the document fills the layout list itself.
void CDrelmoDoc::RefreshLayoutTables()
{
    if (Ui().refreshLayoutPane)
        Ui().refreshLayoutPane();
    else
        FillLayoutImageList();
}

void CDrelmoDoc::SpreadFirstCalendarPage()
{
    if (m_nProductType != ProductCalendar || m_pages.size() < 2)
        return;
    // With warnings off, ConfirmCopyToAllPages agrees without asking, so a change of format does
    // not stop at a question. The user's setting is put back at the end.
    const bool warnings = m_bWarnings;
    m_bWarnings = false;
    // Measured at the month page's own size (a register calendar's cover is larger).
    const int current = m_nCurrentPage;
    m_nCurrentPage = 1;
    SetPageSize();
    ApplyPageLayoutToAllPages(1, false);
    ApplyCalendarFontsToAllPages(1, false);
    m_nCurrentPage = current;
    SetPageSize();
    m_bWarnings = warnings;
}

// Asks before other pages are overwritten; a result of 1 means go ahead. shown keeps the setting
// from before the question, so ticking "don't show again" does not change what the present copy
// carries over.
bool CDrelmoDoc::ConfirmCopyToAllPages(bool &shown)
{
    shown = m_bWarnings;
    if (!shown)
        return true;
    QString message = m_pTexts->Text(TextKey::WarnungenText16);
    message.replace(QLatin1String("/n"), QLatin1String("\n")).replace(QLatin1String("/r"), QLatin1String("\r"));
    const qb::WarningAnswer answer = qb::showWarning(message, qb::WarningKind::Confirm);
    if (answer.result != 1)
        return false;
    qb::setWarningsShown(m_bWarnings, !answer.dontShowAgain);
    return true;
}

void CDrelmoDoc::PagesRebuilt(bool refreshStrip) const
{
    if (refreshStrip && Ui().refreshPageStrip)
        Ui().refreshPageStrip();
}

// Expects a source within the page list. Slot 0 is not written, even when another page is the
// source. Each target's grid is rebuilt at once, since the copied settings show there.
static bool copyCalendarToAllPages(CDrelmoDoc &doc, int source, bool switchesOnly)
{
    const CPictureObjList &src = *doc.m_pages[size_t(source)];
    for (int i = std::min<int>(CDrelmoDoc::kCalendarSlots, int(doc.m_pages.size())) - 1; i >= 1; --i) {
        if (i == source)
            continue;
        CPictureObjList &page = *doc.m_pages[size_t(i)];
        if (switchesOnly) {
            page.m_bShowWeekdays = src.m_bShowWeekdays;
            page.m_bShowWeekNumbers = src.m_bShowWeekNumbers;
            page.m_bShowYear = src.m_bShowYear;
        } else {
            src.CopyCalendarPresentationTo(page);
        }
        page.BuildCalendarGrid(&doc.m_holidayDates);
    }
    doc.SetModifiedFlag();
    return true;
}

bool CDrelmoDoc::ApplyCalendarFontsToAllPages(int source, bool refreshStrip)
{
    bool shown = false;
    // An invalid source or a refusal skips the copy, yet the strip is still refreshed on request
    // and the result is true.
    if (source >= 0 && source < std::min<int>(kCalendarSlots, int(m_pages.size())) && ConfirmCopyToAllPages(shown)) {
        copyCalendarToAllPages(*this, source, false);
        // The copy has rebuilt the grids, so the "KPH" format's register captions are set again
        // afterwards.
        if (m_nFormat >= 0 && m_nFormat < kFormats && m_formats[m_nFormat].m_strCode == QLatin1String("KPH"))
            RegisterCaptionsAtFirstPageSize();
        // One page's letters fit its own month name; another month's may not.
        FitCalendarPagesToPrint();
    }
    PagesRebuilt(refreshStrip);
    return true;
}

bool CDrelmoDoc::ApplyCalendarLayoutToAllPages(int source, bool refreshStrip)
{
    bool shown = false;
    if (source >= 0 && source < std::min<int>(kCalendarSlots, int(m_pages.size())) && ConfirmCopyToAllPages(shown)) {
        // With warnings off only the style switches travel.
        copyCalendarToAllPages(*this, source, !shown);
        if (m_nFormat >= 0 && m_nFormat < kFormats && m_formats[m_nFormat].m_strCode == QLatin1String("KPH"))
            RegisterCaptionsAtFirstPageSize();
        FitCalendarPagesToPrint();
    }
    PagesRebuilt(refreshStrip);
    return true;
}

// Makes page 1 current for a moment, because the captions are placed by m_nPageWidth and
// m_nPageHeight. The second SetPageSize brings the size back in line with the restored page.
void CDrelmoDoc::RegisterCaptionsAtFirstPageSize()
{
    const int current = m_nCurrentPage;
    m_nCurrentPage = 1;
    SetPageSize();
    SetRegisterCaptions(m_nPageWidth, m_nPageHeight);
    m_nCurrentPage = current;
    SetPageSize();
}
