/*
 * Turns the choices made in the calendar wizard into document settings, page by page, through free
 * functions that take a choices struct and the document. The format comes first: it sets the page
 * count, which then decides whether periods are months (up to 50 pages) or weeks (above 50), while
 * a count of 0 is a year planner. Later steps write dates, layout and font sizes to `m_pages[1]`,
 * so those that touch it first check that the document has at least two pages. The month code of
 * that page carries the period kind: the plain number for months, plus 100 for weeks, plus 1000
 * for year planners.
 */
#include "wizards/CalendarChoices.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "platform/MessageBox.h"
#include "wizards/CalendarGenerator.h"
#include "wizards/ChosenPictureList.h"
#include "wizards/WizardText.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QSize>
#include <algorithm>
#include <stdexcept>

namespace qb::wizard {

namespace {
// The format index is clamped, so a document with an index out of range gets the first or last
// record. The reference points into the document and must not outlive it.
const FormatRecord &calendarFormat(const CDrelmoDoc &doc)
{
    return doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)];
}

// Gives the first article with this code, or -1; the callers turn -1 into article 0 or keep the
// article already shown.
int articleOf(const CDrelmoDoc &doc, const QString &code)
{
    for (int a = 0; a < CDrelmoDoc::kArticles; ++a)
        if (doc.m_articles[a].m_strId == code)
            return a;
    return -1;
}

// A year that GetWeeksInYear refuses with a logic_error counts as 52 weeks, so the week list is
// still filled.
int weeksIn(int year)
{
    try {
        return CDrelmoDoc::GetWeeksInYear(year);
    } catch (const std::logic_error &) {
        return 52;
    }
}
} // namespace

// --- format page ---------------------------------------------------------------

void InitCalendarFormats(CalendarFormatChoices &c, CDrelmoDoc &doc)
{
    c = CalendarFormatChoices{};
    doc.m_wizardPictures.clear();
    // The formats end at the first record without a name; named records behind such a gap are not
    // listed.
    for (int i = 0; i < CDrelmoDoc::kFormats && !doc.m_formats[i].m_strName.isEmpty(); ++i) {
        const QString &code = doc.m_formats[i].m_strCode;
        // A code beginning with "F" belongs to neither list.
        if (!code.contains(QLatin1Char('F'))) {
            c.normalFormats.push_back(i);
        } else if (code.indexOf(QLatin1Char('F'), 1) >= 1) {
            // The search starts at the second character: "KXF1" has its F at index 2 and is a
            // photo format, while a code whose only F is the first character gives -1.
            c.photoFormats.push_back(i);
            c.m_bPhotoFormats = true;
        }
    }
    // The document goes back to format 0 along with the choices, so page count and page size here
    // must come from the same record.
    doc.m_nFormat = 0;
    doc.m_nPageCount = doc.m_formats[0].m_nMinPages;
    c.m_nPageWidth = doc.m_formats[0].m_nPageWidth;
    c.m_nPageHeight = doc.m_formats[0].m_nPageHeight;
}

// Makes a format current in both the choices and the document. Choosing the selected format again
// does nothing, which keeps a page count that later pages have changed.
void ChooseCalendarFormat(CalendarFormatChoices &c, CDrelmoDoc &doc, int format, bool fromNormalList)
{
    if (format < 0 || format >= CDrelmoDoc::kFormats || format == c.m_nSelectedItem)
        return;
    c.m_nSelectedItem = format;
    const FormatRecord &f = doc.m_formats[format];
    doc.m_nFormat = format;
    doc.m_nPageCount = f.m_nMinPages;
    // Above 50 pages one page is not counted as a period: a minimum of 53 gives 52 periods, a
    // minimum of 12 gives 12. A choice from the photo list leaves the periods alone.
    if (fromNormalList)
        doc.m_nCalendarPeriods = f.m_nMinPages <= 50 ? f.m_nMinPages : f.m_nMinPages - 1;
    c.m_nPageWidth = f.m_nPageWidth;
    c.m_nPageHeight = f.m_nPageHeight;
    // The information shown is the chosen format's own article, found by its
    // code; the format's place in its list is another numbering.
    const int a = articleOf(doc, f.m_strCode);
    c.m_nInfoArticle = a < 0 ? 0 : a;
}

// Changes only the article whose information is shown, never the chosen format. A negative format
// means none is pointed at: the information returns to the document's format, or stays as it is if
// that has no article.
void HotTrackCalendarFormat(CalendarFormatChoices &c, const CDrelmoDoc &doc, int format)
{
    if (format < 0) {
        const int a = articleOf(doc, calendarFormat(doc).m_strCode);
        if (a >= 0)
            c.m_nInfoArticle = a;
        return;
    }
    const int a = articleOf(doc, doc.m_formats[qBound(0, format, CDrelmoDoc::kFormats - 1)].m_strCode);
    c.m_nInfoArticle = a < 0 ? 0 : a;
}

// Dates the pages again only when something differs from what page 1 already shows. Counts outside
// 1 to 50, the year planners and week calendars, are dated on every call.
void AssignCalendarPageDates(const CalendarFormatChoices &c, CDrelmoDoc &doc)
{
    if (doc.m_pages.size() < 2)
        return;
    const int N = doc.m_nPageCount;
    const bool sameSize = c.m_nPageWidth == doc.m_nPageWidth && c.m_nPageHeight == doc.m_nPageHeight;
    const CPictureObjList &first = *doc.m_pages[1];
    if (first.m_nYear == doc.m_nStartYear && first.m_nMonthCode == doc.m_nStartMonth && sameSize && N >= 1 &&
        N <= 50)
        return;
    if (!sameSize)
        doc.SetPageSize();
    // One dating rule for the whole program: the document's.
    doc.AssignCalendarDates(doc.m_nFormat, false);
}

// --- start date and design page ----------------------------------------------------

bool IsWeekCalendar(const CDrelmoDoc &doc) { return doc.m_nPageCount > 50; }

// Row of the start year in the year list, 0 for a year outside the list. The document's year is
// not changed to match.
int StartYearRow(const CDrelmoDoc &doc)
{
    const int row = doc.m_nStartYear - kFirstWizardYear;
    return row >= 0 && row < kWizardYears ? row : 0;
}

// Twelve month names, read from index 1 on, or one caption for each week of the start year. A year
// planner has a page count of 0 and so gets the months too.
QStringList PeriodItems(const CDrelmoDoc &doc)
{
    QStringList items;
    if (!IsWeekCalendar(doc)) {
        for (int m = 1; m <= 12; ++m)
            items << doc.m_strMonthNames[m];
        return items;
    }
    for (int w = 1, n = weeksIn(doc.m_nStartYear); w <= n; ++w)
        items << doc.WeekCaption(w);
    return items;
}

// The new year is stored first because the holiday loading and ChooseStartPeriod below read it
// from the document.
void ChooseStartYear(CDrelmoDoc &doc, int row)
{
    if (row < 0 || row >= kWizardYears)
        return;
    doc.m_nStartYear = kFirstWizardYear + row;
    // Only week calendars write the year to the pages here. With months, page 1 keeps its old
    // year, and AssignCalendarPageDates takes that difference as the sign to date the pages again.
    if (IsWeekCalendar(doc) && doc.m_pages.size() > 1) {
        doc.m_pages[1]->m_nYear = doc.m_nStartYear;
        doc.m_pages[0]->m_nYear = doc.m_nStartYear;
    }
    if (doc.m_nProductType != ProductCalendar)
        return;
    doc.LoadHolidays(doc.m_nHolidayCountry, doc.m_nStartYear);
    // The week list starts again at its first row; the start week goes with it,
    // so the calendar starts where the list says.
    if (IsWeekCalendar(doc))
        ChooseStartPeriod(doc, 0);
}

// Row 0 is period 1. `m_nStartMonth` holds a week number in week calendars: row 4 stores 5 there
// and gives page 1 the code 105.
void ChooseStartPeriod(CDrelmoDoc &doc, int row)
{
    if (row < 0)
        return;
    doc.m_nStartMonth = row + 1;
    const int y = doc.m_nStartYear;
    if (IsWeekCalendar(doc)) {
        if (doc.m_pages.size() > 1)
            doc.m_pages[1]->m_nMonthCode = 100 + doc.m_nStartMonth;
        for (int year = y - 1; year <= y + 2; ++year)
            doc.LoadHolidays(doc.m_nHolidayCountry, year);
    } else {
        // A calendar of months that starts after January runs into the next year and needs its
        // holidays too; ChooseStartYear loads those of the start year.
        doc.LoadHolidays(doc.m_nHolidayCountry, y + 1);
    }
}

// An unknown theme gives an empty name, while an unknown format is clamped to the theme's nearest
// entry.
QString ThemeCoverFile(const CDrelmoDoc &doc, int theme, int format)
{
    if (theme < 0 || theme >= doc.ThemeCount())
        return QString();
    return doc.m_themes[theme].m_coverFiles[size_t(qBound(0, format, ThemeRecord::kEntries - 1))];
}

// Lists only themes that have both a category and a record, so each index is valid in either list.
std::vector<int> CalendarThemeList(const CDrelmoDoc &doc)
{
    std::vector<int> themes;
    for (int k = 0; k < doc.m_themeCategories.size() && k < doc.ThemeCount(); ++k)
        themes.push_back(k);
    return themes;
}

bool ChooseCalendarTheme(CalendarStartChoices &c, CDrelmoDoc &doc, int theme)
{
    if (theme < 0 || theme >= doc.ThemeCount())
        return false;
    if (theme == c.m_nTheme)
        return true;
    c.m_nTheme = theme;
    c.m_nFormatAtSelection = doc.m_nFormat;
    doc.m_nPageCount = calendarFormat(doc).m_nMinPages;
    const QString file = ThemeCoverFile(doc, theme, c.m_nFormatAtSelection);
    // A cover file named "keine" means the design has no picture for this format. The user is
    // told, and the document's theme and the design file stay as they were.
    if (QFileInfo(file).completeBaseName() == QLatin1String("keine")) {
        qb::messageBox(Text(doc, TextKey::MessagesStrings8), QLatin1String(CDrelmoDoc::kAppTitle), qb::MsgButtons::Ok,
                       qb::MsgIcon::Warning);
        return false;
    }
    doc.m_nTheme = theme;
    c.m_strDesignFile = file;
    return true;
}

// A colour and a design picture exclude each other: the design file must be emptied for the plain
// colour to show.
void ChooseCalendarColour(CalendarStartChoices &c, COLORREF colour)
{
    c.m_crBackground = colour;
    c.m_strDesignFile.clear();
}

// Fits the page's shape into a box 120 wide and 145 high for upright pages, 100 high for others. A
// page of 210 x 297 has a ratio of 1.41, above 145 / 120, so the height limits it: 102 x 145. A
// page of 400 x 200 becomes 120 x 60. Neither side falls below 1, and a page without a size fills
// the box.
QSize PlainCoverSize(int pageWidth, int pageHeight)
{
    const int boxH = pageWidth < pageHeight ? 145 : 100;
    if (pageWidth <= 0 || pageHeight <= 0)
        return QSize(120, boxH);
    const float e = float(pageHeight) / float(pageWidth);
    if (e > float(boxH) / 120.0f)
        return QSize(std::max(1, int(float(boxH) / e)), boxH);
    return QSize(120, std::max(1, int(120.0f * e)));
}

// Run when the start page is shown: it looks up the design for the current format, which may have
// changed since the theme was chosen.
void ActivateStartPage(CalendarStartChoices &c, CDrelmoDoc &doc)
{
    c.m_strDesignFile = ThemeCoverFile(doc, c.m_nTheme, doc.m_nFormat);
    // A design without a picture for this format shows the plain colour.
    if (QFileInfo(c.m_strDesignFile).completeBaseName() == QLatin1String("keine"))
        c.m_strDesignFile.clear();
    doc.SetPageSize();
    struct Sizes {
        const char *codes[4];
        int title, day, week;
    };
    // Title, day and week number sizes in points by format code. Each goes to the page twice, as
    // points and as four times the points: a title of 36 is also stored as 144. Formats not listed
    // keep the page's sizes.
    static const Sizes table[] = {
        {{"K1", "KW1", "KT1", "KT4"}, 36, 16, 14}, {{"K2", "KW2", "KT2", "KT5"}, 28, 16, 16},
        {{"K6", "K7", nullptr, nullptr}, 50, 28, 26}, {{"K8", nullptr, nullptr, nullptr}, 50, 36, 36},
        {{"K9", nullptr, nullptr, nullptr}, 40, 16, 14},
    };
    if (doc.m_pages.size() < 2)
        return;
    CPictureObjList &page = *doc.m_pages[1];
    const QString &code = calendarFormat(doc).m_strCode;
    for (const Sizes &row : table) {
        for (const char *k : row.codes) {
            if (k && code == QLatin1String(k)) {
                page.m_nTitleFontPoints = row.title;
                page.m_nTitleFontSize = 4 * row.title;
                page.m_nDayFontPoints = row.day;
                page.m_nDayFontSize = 4 * row.day;
                page.m_nWeekNumberFontPoints = row.week;
                page.m_nWeekNumberFontSize = 4 * row.week;
            }
        }
    }
    doc.FillLayoutImageList();
}

// Tries sizes from 40 points down until the word-wrapped text fits the frame. If nothing down to 2
// fits, the result is 1, which is not measured.
int CoverFramePointSize(const QString &text, const QString &family, QSize frame)
{
    QFont f(family);
    int points = 40;
    for (; points > 1; --points) {
        f.setPointSize(points);
        const QRect need = QFontMetrics(f).boundingRect(QRect(QPoint(0, 0), frame),
                                                        Qt::AlignCenter | Qt::TextWordWrap, text);
        if (need.width() <= frame.width() && need.height() <= frame.height())
            break;
    }
    return points;
}

// --- layout page ----------------------------------------------------------------------

int CalendarLayoutAt(const CDrelmoDoc &doc, int position)
{
    // A position counts within the layouts offered for the format; the result is an index into
    // `m_layouts`. Positions outside the table and entries without a valid layout both give -1,
    // which callers use as the end of the list.
    if (position < 0 || position >= CDrelmoDoc::kLayoutIndexLarge)
        return -1;
    const int k = doc.m_layoutIndex1[position];
    return k >= 0 && k < doc.m_layouts.size() ? k : -1;
}

bool FormatHasLayouts(const CDrelmoDoc &doc) { return CalendarLayoutAt(doc, 0) >= 0; }

namespace {

// The layout page's own recommendation per format code. Sizes are in the
// size boxes' units (-1 leaves the layout's size); the year planners' title
// size is stored without being selected in the title box.
struct RecommendedLayout {
    const char *code;
    const char *file;
    // Added to the start period to form page 1's month code, so start week 5 with 100 gives 105.
    // The value 100 also makes ApplyRecommendedLayout count periods in weeks.
    int monthOffset;
    int weekday = -1, day = -1, title = -1;
    bool weekNumbersOff = false, tableOff = false;
};

// The three numbers after the offset are weekday, day and title size. KT6 with 14, 22, 22 is
// stored as 56, 88 and 88, four times each. A code without a row gets the first layout and month
// dating.
const RecommendedLayout kRecommendedLayouts[] = {
    {"K5", "1p001.lpk", 0, -1, -1, -1, true},
    {"K6", "1p001.lpk", 0, 16, 20},
    {"K7", "1p001.lpk", 0},
    {"K8", "1p001.lpk", 0, 28},
    {"K1", "1p001.lpk", 0, -1, 14},
    {"K2", "1p001.lpk", 0, 10},
    {"K9", "1pt012.lpk", 0, -1, 20},
    {"KW1", "2p002.lpk", 100},
    {"KW2", "2p002.lpk", 100, 8},
    {"KW3", "2p006.lpk", 100, -1, 16},
    {"KW4", "2p002.lpk", 100, -1, 10},
    {"KT1", "1p11.lpk", 0, 14, 18, -1, true},
    {"KT2", "1p001.lpk", 0, 10},
    {"KT3", "1p05.lpk", 0, 10, 14, -1, true, true},
    {"KT4", "2p006.lpk", 100},
    {"KT5", "2p002.lpk", 100, 8},
    {"KT6", "2p0026.lpk", 100, 14, 22, 22},
    {"KP1", "3p011.lpk", 1000, -1, -1, 16},
    {"KP2", "3p001.lpk", 1000},
    {"KP3", "3p011.lpk", 1000},
    {"KP4", "3p001.lpk", 1000},
    {"KP5", "3p011.lpk", 1000, -1, -1, 28},
    {"KP6", "3p001.lpk", 1000},
    {"KPH", "KP_4.lpk", 0},
    {"KXF1", "1p001.lpk", 0, -1, -1, -1, true},
    {"KXF2", "1p001.lpk", 0, 16, 20},
    {"KGF1", "1p001.lpk", 0},
    {"KGF2", "1p001.lpk", 0, 28},
    {"KXL1", "1p001.lpk", 0},
    {"KXL2", "1p001.lpk", 0, 28},
};

const RecommendedLayout *recommendedLayout(const QString &code)
{
    for (const RecommendedLayout &row : kRecommendedLayouts)
        if (code == QLatin1String(row.code))
            return &row;
    return nullptr;
}

} // namespace

// Resets page 1 to the format's recommended layout and default look; true when the row brings its
// own title size. With fewer than two pages nothing is changed.
bool ApplyRecommendedLayout(CalendarLayoutChoices &c, CDrelmoDoc &doc)
{
    if (doc.m_pages.size() < 2)
        return false;
    const FormatRecord &format = calendarFormat(doc);
    const RecommendedLayout *row = recommendedLayout(format.m_strCode);
    CPictureObjList &page = *doc.m_pages[1];
    page.m_bShowWeekdays = page.m_bShowTable = page.m_bShowWeekNumbers = page.m_bShowYear = true;

    // Week calendars date their pages by the weeks of the start year.
    doc.m_nCalendarPeriods = 12;
    if (row && row->monthOffset == 100) {
        try {
            doc.m_nCalendarPeriods = CDrelmoDoc::GetWeeksInYear(doc.m_nStartYear);
        } catch (const std::logic_error &) {
            doc.m_nCalendarPeriods = 52;
        }
    }
    page.m_nCalendarPeriods = doc.m_nCalendarPeriods;

    // Falls back to the first position when the recommended file does not lead to a valid layout.
    c.m_nPosition = row ? doc.GetLayoutIndex(QLatin1String(row->file)) : 0;
    if (CalendarLayoutAt(doc, c.m_nPosition) < 0)
        c.m_nPosition = 0;
    page.m_nMonthCode = doc.m_nStartMonth + (row ? row->monthOffset : 0);
    // A format without layouts keeps page 1 as it is: there is nothing to apply.
    const int layout = CalendarLayoutAt(doc, c.m_nPosition);
    if (layout >= 0)
        page.ApplyLayout(doc, layout, PageRect(0, 0, doc.m_nPageWidth, doc.m_nPageHeight), false);
    // The row's sizes and switches must follow ApplyLayout, which sets the layout's own sizes and
    // would replace them.
    if (row) {
        if (row->weekday >= 0)
            page.m_nWeekdayFontSize = 4 * row->weekday;
        if (row->day >= 0)
            page.m_nDayFontSize = 4 * row->day;
        if (row->title >= 0)
            page.m_nTitleFontSize = 4 * row->title;
        if (row->weekNumbersOff)
            page.m_bShowWeekNumbers = false;
        if (row->tableOff)
            page.m_bShowTable = false;
    }
    page.m_clrTitle = 0;
    page.m_clrWeekdays = 0x7C7C7C;
    page.m_clrDays = 0;
    page.m_clrWeekNumbers = 0;
    return row && row->title >= 0;
}

// Applies the recommendation only when page size or page count has changed since the last time.
// Otherwise the layout the user stepped to survives going back and forth, and `keepTitleBox` is
// not written.
bool ActivateLayoutPage(CalendarLayoutChoices &c, CDrelmoDoc &doc, bool *keepTitleBox)
{
    if (c.m_nWidth == doc.m_nPageWidth && c.m_nHeight == doc.m_nPageHeight && c.m_nPageCount == doc.m_nPageCount)
        return false;
    c.m_nWidth = doc.m_nPageWidth;
    c.m_nHeight = doc.m_nPageHeight;
    c.m_nPageCount = doc.m_nPageCount;
    c.m_nPosition = 0;
    const bool keep = ApplyRecommendedLayout(c, doc);
    if (keepTitleBox)
        *keepTitleBox = keep;
    return true;
}

bool HasNextLayout(const CalendarLayoutChoices &c, const CDrelmoDoc &doc)
{
    return CalendarLayoutAt(doc, c.m_nPosition + 1) >= 0;
}

bool HasPreviousLayout(const CalendarLayoutChoices &c) { return c.m_nPosition > 0; }

// The target is checked before the position moves, so a step past either end returns false and
// leaves position and page as they were.
bool StepCalendarLayout(CalendarLayoutChoices &c, CDrelmoDoc &doc, int direction)
{
    const int layout = CalendarLayoutAt(doc, c.m_nPosition + direction);
    if (layout < 0 || doc.m_pages.size() < 2)
        return false;
    c.m_nPosition += direction;
    CPictureObjList &page = *doc.m_pages[1];
    page.ApplyLayout(doc, layout, PageRect(0, 0, doc.m_nPageWidth, doc.m_nPageHeight), false);
    // A layout that has a place for week numbers turns them on, even if the recommendation had
    // switched them off.
    if (page.m_nWeekNumberPos != 0)
        page.m_bShowWeekNumbers = true;
    return true;
}

// The box around year, month, grid and notes, with edges cut to whole numbers. The notes count
// only for top and bottom, so notes reaching further left or right do not widen it.
QRectF CalendarAreaBox(const CPictureObjList &page)
{
    const QRectF y = page.m_rcYear, m = page.m_rcMonth, g = page.m_rcGrid, n = page.m_rcNotes;
    const int left = int(std::min({y.x(), m.x(), g.x()}));
    const int right = int(std::max({y.x() + y.width(), m.x() + m.width(), g.x() + g.width()}));
    const int top = int(std::min({y.y(), m.y(), g.y(), n.y()}));
    const int bottom = int(std::max({y.y() + y.height(), m.y() + m.height(), g.y() + g.height(), n.y() + n.height()}));
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// The largest scale at which the calendar area fits 345 x 123: an area of 690 x 200 gives 0.5,
// limited by its width. An empty area gives 0, so callers must not divide by the result.
double CalendarPreviewScale(const CPictureObjList &page)
{
    const QRectF box = CalendarAreaBox(page);
    if (box.width() <= 0 || box.height() <= 0)
        return 0;
    return std::min(345.0 / box.width(), 123.0 / box.height());
}

std::vector<int> SizeList(int maximum)
{
    std::vector<int> sizes;
    for (int s : kCalendarSizes)
        if (s <= maximum)
            sizes.push_back(s);
    return sizes;
}

// Row of the last listed size not above the value, or row 0 if there is none. A box filled by
// SizeList with a low maximum has fewer rows; -1 then says that the size is not in it.
int SizeRow(int value, int rowsInBox)
{
    int row = 0;
    for (int i = 0; i < int(kCalendarSizes.size()); ++i)
        if (kCalendarSizes[size_t(i)] <= value)
            row = i;
    return row < rowsInBox ? row : -1;
}

// --- picture page ------------------------------------------------------------------------

int CalendarPicturesPerPage(const CDrelmoDoc &doc, int layoutPosition)
{
    // Only frames with a width count; the records of a layout may include unused ones of width 0.
    const int k = CalendarLayoutAt(doc, layoutPosition);
    int frames = 0;
    if (k >= 0)
        for (const PictureFrameRecord &f : doc.m_layouts[k].m_imageFrames)
            frames += f.m_fWidth != 0 ? 1 : 0;
    // A layout without picture frames still takes a picture per page, so the
    // page count is never divided by zero.
    return std::max(1, frames);
}

bool UpdateCalendarPageCount(CalendarPictureChoices &c, const CDrelmoDoc &doc)
{
    const FormatRecord &f = calendarFormat(doc);
    const int perPage = std::max(1, c.m_nPicturesPerPage);
    // A year planner is its one page (a page count of 0): it takes as many
    // pictures as that page's layout has frames.
    if (f.m_nMaxPages == 0) {
        c.m_nPageCount = 0;
        return int(c.chosen.size()) > perPage;
    }
    // Full pages first, then one more for a remainder: 7 pictures at 2 a page give 3 full pages
    // and so 4.
    int pages = int(c.chosen.size()) / perPage;
    bool capped = false;
    if (pages > f.m_nMaxPages) {
        pages = f.m_nMaxPages;
        capped = true;
    } else if (int(c.chosen.size()) % perPage != 0) {
        ++pages;
    }
    // Within the format's limits the count is rounded up to a multiple of the page step: 13 pages
    // with a step of 2 become 14. A step of 0 or less gives the minimum and keeps the division
    // from failing.
    if (pages < f.m_nMinPages)
        c.m_nPageCount = f.m_nMinPages;
    else if (pages > f.m_nMaxPages)
        c.m_nPageCount = f.m_nMaxPages;
    else if (f.m_nPageStep <= 0)
        c.m_nPageCount = f.m_nMinPages;
    else
        c.m_nPageCount = (pages + f.m_nPageStep - 1) / f.m_nPageStep * f.m_nPageStep;
    return capped;
}

QString CalendarPictureCounter(const CalendarPictureChoices &c, const CDrelmoDoc &doc)
{
    // Against the frames the calendar will fill, so that a layout of several
    // pictures a month shows how many it still wants.
    return QStringLiteral("%1 / %2").arg(c.chosen.size()).arg(CalendarPicturesUsed(c, doc));
}

std::vector<int> MoveCalendarPictures(CalendarPictureChoices &c, std::vector<int> selected, bool up)
{
    return MovePictureRows(c.chosen, std::move(selected), up);
}

// Frames to fill in the whole calendar: 12 pages of 2 pictures need 24. A page count of 0 is a
// year planner, whose single page needs one page's worth.
int CalendarPicturesUsed(const CalendarPictureChoices &c, const CDrelmoDoc &doc)
{
    const int perPage = std::max(1, c.m_nPicturesPerPage);
    const int pages = std::max(0, c.m_nPageCount);
    if (pages == 0)
        return perPage;
    return CalendarPagesWithPictures(doc, pages) * perPage;
}

// KPH puts pictures on 12 pages at most, so 14 pages still count as 12; in other formats each page
// takes pictures.
int CalendarPagesWithPictures(const CDrelmoDoc &doc, int pageCount)
{
    const bool kph = calendarFormat(doc).m_strCode == QLatin1String("KPH");
    return kph ? std::min(pageCount, 12) : pageCount;
}

// Measured against the document's page count, not the one in the choices. One picture a page is
// enough, except for KT6 at layout position 7, which wants four: 48 for 12 pages.
bool TooFewCalendarPictures(const CalendarPictureChoices &c, const CDrelmoDoc &doc, int layoutPosition)
{
    const bool fourPerPage = calendarFormat(doc).m_strCode == QLatin1String("KT6") && layoutPosition == 7;
    return c.chosen.size() < (fourPerPage ? 4 : 1) * doc.m_nPageCount;
}

// --- last page -------------------------------------------------------------------------------

void ResetGeneratedCalendar(CDrelmoDoc &doc, CalendarLayoutChoices &layout)
{
    // Read before the reset, so that page 1 can be dated from the values the calendar was made
    // with.
    const int year = doc.m_nStartYear, start = doc.m_nStartMonth, count = doc.m_nPageCount;
    ResetCalendarKeepingChoices(doc);
    if (CDrelmoDoc::Ui().refreshLayoutPane)
        CDrelmoDoc::Ui().refreshLayoutPane();
    if (doc.m_pages.size() > 1) {
        CPictureObjList &first = *doc.m_pages[1];
        first.m_nYear = year;
        if (count == 0)
            first.m_nMonthCode = start + 1000;
        else if (count > 50)
            first.m_nMonthCode = start + 100;
        else
            first.m_nMonthCode = start;
    }
    // Comes last because it works on the page left by the reset. It also returns the layout
    // position to the recommended one and writes the month code again, from the document's start
    // period and the row's offset.
    ApplyRecommendedLayout(layout, doc);
}

} // namespace qb::wizard
