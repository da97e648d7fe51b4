// The calendar wizard: the pages' rules on plain data, the generator (dates
// judged by Python's calendar, cover, pictures, cancel and report), the
// command-line generator with the designer's reader as the second judge, and
// a walk through the sheet on the offscreen platform.
#include "app/QtTestApp.h"
#include "ProductFixture.h"
#include "FlatJpeg.h"
#include "pages/CalendarPrintCheck.h"
#include "pages/DocFixture.h"

#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/LanguageTexts.h"
#include "platform/Progress.h"
#include "platform/Warning.h"
#include "wizards/CalendarWizard.h"
#include "wizards/ThumbnailLoader.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QRegularExpression>
#include <QLabel>
#include <QSet>
#include <QPushButton>
#include <QTreeWidget>
#include <QTimer>
#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <tuple>

using namespace qb::wizard;

namespace {

class CalendarWizardTest : public qbtest::ProductTest {
protected:
    CalendarWizardTest() : ProductTest("/kalender") {}

    // Chooses a shipped format as the format page does and applies its default layout.
    int choose(const char *code, int year, int period)
    {
        const int f = qbtest::formatWithCode(doc(), code);
        EXPECT_GE(f, 0) << code;
        CalendarFormatChoices c;
        InitCalendarFormats(c, doc());
        c.m_nSelectedItem = -1;
        ChooseCalendarFormat(c, doc(), f, true);
        ChooseStartYear(doc(), year - kFirstWizardYear);
        ChooseStartPeriod(doc(), period - 1);
        CalendarStartChoices s;
        ActivateStartPage(s, doc());
        CalendarLayoutChoices l;
        ActivateLayoutPage(l, doc());
        return f;
    }

    // Pictures of a folder: size in pixels per picture.
    QStringList pictures(const std::vector<QSize> &sizes)
    {
        QStringList out;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const QString path = qpath("pics/p" + std::to_string(i) + ".png");
            std::filesystem::create_directories(path.toStdString().substr(0, path.toStdString().rfind('/')));
            QImage img(sizes[i], QImage::Format_RGB32);
            img.fill(QColor(30 * int(i % 8), 120, 200));
            EXPECT_TRUE(img.save(path, "PNG"));
            out << path;
        }
        return out;
    }

    CalendarGeneratorInput input(const QStringList &pics, int pageCount)
    {
        CalendarGeneratorInput in;
        in.pageCount = pageCount;
        in.picturesPerPage = CalendarPicturesPerPage(doc(), 0);
        in.pictures = pics;
        in.askReport = true;
        return in;
    }

    int objectsOnPages(int from, int to)
    {
        int n = 0;
        for (int i = from; i <= to; ++i)
            for (const CPictureObj *o : doc().m_pages[size_t(i)]->Objects())
                n += o->m_bPlaceholder ? 0 : 1;
        return n;
    }

};

// Python's isocalendar() of D + 7(i - 1) days for the starts (year, start
// week) asked for, or for every start the wizard offers when none are: D is
// 1 January when the calendar starts with week 1, else the Monday of the start
// week. Python names each start's D and judges each date once; pages of
// neighbouring starts share their dates.
class IsoTable {
public:
    explicit IsoTable(int pages, const std::vector<std::pair<int, int>> &starts = {}) : m_pages(pages)
    {
        std::string args = std::to_string(pages);
        for (const auto &[y, m] : starts)
            args += " " + std::to_string(y) + "-" + std::to_string(m);
        const auto py = qbtest::run("python3 -c " + qbtest::shellQuote(R"(
import datetime as dt, sys
pages = int(sys.argv[1])
if len(sys.argv) > 2:
    starts = [tuple(map(int, a.split('-'))) for a in sys.argv[2:]]
else:
    starts = [(y, m) for y in range(1980, 2030) for m in range(1, dt.date(y, 12, 28).isocalendar()[1] + 1)]
dates = set()
for y, m in starts:
    d = dt.date(y, 1, 1) if m == 1 else dt.date.fromisocalendar(y, m, 1)
    print('S', y, m, d.toordinal())
    dates.update(d.toordinal() + 7 * i for i in range(pages))
for o in sorted(dates):
    iy, iw, _ = dt.date.fromordinal(o).isocalendar()
    print('D', o, iw, iy)
)") + " " + args);
        EXPECT_EQ(py.exitCode, 0);
        std::istringstream in(py.out);
        for (std::string kind; in >> kind;) {
            int a, b, c;
            in >> a >> b >> c;
            if (kind == "S")
                m_starts[{a, b}] = c;
            else
                m_dates[a] = {b, c};
        }
    }
    bool empty() const { return m_starts.empty(); }
    // Start and page pairs.
    size_t size() const { return m_starts.size() * size_t(m_pages); }
    // (ISO week, ISO year) of page i of the calendar starting in week m of year y.
    std::optional<std::pair<int, int>> find(int y, int m, int i) const
    {
        const auto s = m_starts.find({y, m});
        if (s == m_starts.end() || i < 1 || i > m_pages)
            return std::nullopt;
        const auto d = m_dates.find(s->second + 7 * (i - 1));
        if (d == m_dates.end())
            return std::nullopt;
        return d->second;
    }
    std::pair<int, int> at(int y, int m, int i) const
    {
        const auto found = find(y, m, i);
        if (!found)
            throw std::out_of_range("no ISO week for this start and page");
        return *found;
    }

private:
    int m_pages;
    std::map<std::pair<int, int>, int> m_starts;
    std::map<int, std::pair<int, int>> m_dates;
};

// --- format page ----------------------------------------------------------------

TEST_F(CalendarWizardTest, FormatListsAndChoices)
{
    for (FormatRecord &f : doc().m_formats)
        f = FormatRecord{};
    const struct {
        const char *code;
        int min;
    } formats[] = {{"K1", 13}, {"KXF1", 13}, {"F1", 13}, {"KW1", 54}, {"KP1", 0}, {"KGF2", 13}};
    for (int i = 0; i < 6; ++i) {
        doc().m_formats[i].m_strName = QStringLiteral("Format %1").arg(i);
        doc().m_formats[i].m_strCode = QLatin1String(formats[i].code);
        doc().m_formats[i].m_nMinPages = formats[i].min;
        doc().m_formats[i].m_nPageWidth = 1000 + i;
        doc().m_formats[i].m_nPageHeight = 2000 + i;
    }
    // A nameless format ends both lists.
    doc().m_formats[7].m_strName = QStringLiteral("nach der Lücke");
    doc().m_formats[7].m_strCode = QStringLiteral("K2");
    CalendarFormatChoices c;
    doc().m_wizardPictures << QStringLiteral("alt.jpg");
    InitCalendarFormats(c, doc());
    EXPECT_EQ(c.normalFormats, (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(c.photoFormats, (std::vector<int>{1, 5}));
    EXPECT_TRUE(c.m_bPhotoFormats);
    EXPECT_TRUE(doc().m_wizardPictures.isEmpty());
    EXPECT_EQ(doc().m_nPageCount, 13);
    EXPECT_EQ(c.m_nPageWidth, 1000);

    const struct {
        int format;
        bool normal;
        int pageCount, periods;
    } steps[] = {
        {3, true, 54, 53},  // a week calendar counts one period less than its pages
        {1, false, 13, 53}, // the photo list leaves the periods
        {4, true, 0, 0},
        {0, true, 13, 13},
    };
    for (const auto &s : steps) {
        ChooseCalendarFormat(c, doc(), s.format, s.normal);
        EXPECT_EQ(doc().m_nFormat, s.format);
        EXPECT_EQ(doc().m_nPageCount, s.pageCount) << s.format;
        EXPECT_EQ(doc().m_nCalendarPeriods, s.periods) << s.format;
        EXPECT_EQ(c.m_nPageHeight, 2000 + s.format);
    }
    // The same format again and a notification for no item change nothing.
    doc().m_nPageCount = 7;
    ChooseCalendarFormat(c, doc(), 0, true);
    ChooseCalendarFormat(c, doc(), -1, true);
    EXPECT_EQ(doc().m_nPageCount, 7);
}

// Choosing a format from either list shows that format's own information
// (its size and sheets, from the shipped price catalogue), and every list item
// carries its whole name as a tool tip and wraps it rather than cutting it.
TEST_F(CalendarWizardTest, EachFormatShowsItsOwnInformation)
{
    CAssisten_Kal sheet(QString(), &doc());
    sheet.Start();
    CAssistent_Kal1 *page = sheet.FormatPage();
    ASSERT_NE(page, nullptr);
    QSet<QString> seen;
    int shown = 0;
    for (QListWidget *list : {page->m_pNormal, page->m_pPhoto}) {
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->wordWrap());
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem *item = list->item(i);
            const int f = item->data(Qt::UserRole).toInt();
            EXPECT_EQ(item->toolTip(), doc().m_formats[f].m_strName);
            list->setCurrentItem(item);
            const QString info = page->m_pInfo->text();
            const FormatRecord &format = doc().m_formats[f];
            const QString size = QStringLiteral("%1 x %2 mm")
                                     .arg(qRound(format.m_nPageWidth * 25.4 / 300))
                                     .arg(qRound(format.m_nPageHeight * 25.4 / 300));
            EXPECT_TRUE(info.startsWith(size)) << format.m_strCode.toStdString() << ": " << info.toStdString();
            seen.insert(info);
            ++shown;
        }
    }
    EXPECT_GT(shown, 10);
    EXPECT_EQ(seen.size(), shown) << "every format has its own text";
}

// Leaving to design freely dates the pages; a month calendar already dated
// for the start and page size is left alone, a week calendar is dated again.
TEST_F(CalendarWizardTest, LeavingToDesignFreelyDatesThePages)
{
    CalendarFormatChoices c;
    InitCalendarFormats(c, doc());
    const int k5 = qbtest::formatWithCode(doc(), "K5");
    c.m_nSelectedItem = -1;
    ChooseCalendarFormat(c, doc(), k5, true);
    doc().m_nStartYear = 2016;
    doc().m_nStartMonth = 11;
    AssignCalendarPageDates(c, doc());
    EXPECT_EQ(doc().m_pages[0]->m_nMonthCode, 0);
    EXPECT_EQ(doc().m_pages[1]->m_nMonthCode, 11);
    EXPECT_EQ(doc().m_pages[3]->m_nMonthCode, 1);
    EXPECT_EQ(doc().m_pages[3]->m_nYear, 2017);
    EXPECT_EQ(doc().m_pages[13]->m_nMonthCode, -1);
    // Dated already: a page changed by hand keeps its change.
    doc().m_pages[5]->m_nMonthCode = 99;
    AssignCalendarPageDates(c, doc());
    EXPECT_EQ(doc().m_pages[5]->m_nMonthCode, 99);

    const int kw1 = qbtest::formatWithCode(doc(), "KW1");
    ChooseCalendarFormat(c, doc(), kw1, true);
    doc().m_nStartYear = 2016;
    doc().m_nStartMonth = 1;
    AssignCalendarPageDates(c, doc());
    // 1 January 2016 is a Friday: the calendar starts in 2015's week 53.
    EXPECT_EQ(doc().m_pages[1]->m_nMonthCode, 153);
    EXPECT_EQ(doc().m_pages[1]->m_nYear, 2015);
    EXPECT_EQ(doc().m_pages[2]->m_nMonthCode, 101);
    EXPECT_EQ(doc().m_pages[2]->m_nYear, 2016);
    doc().m_pages[5]->m_nMonthCode = 99;
    AssignCalendarPageDates(c, doc());
    EXPECT_EQ(doc().m_pages[5]->m_nMonthCode, 104);
}

// --- start date and design page ----------------------------------------------------

TEST_F(CalendarWizardTest, StartYearAndWeekLists)
{
    const int kw1 = qbtest::formatWithCode(doc(), "KW1");
    doc().m_nFormat = kw1;
    doc().m_nPageCount = 54;
    const struct {
        int year;
        int weeks;
    } years[] = {{2020, 53}, {2021, 52}, {2015, 53}, {2026, 53}, {2027, 52}, {1980, 52}, {2029, 52}};
    for (const auto &y : years) {
        doc().m_nStartMonth = 30;
        ChooseStartYear(doc(), y.year - kFirstWizardYear);
        EXPECT_EQ(doc().m_nStartYear, y.year);
        const QStringList items = PeriodItems(doc());
        EXPECT_EQ(items.size(), y.weeks) << y.year;
        EXPECT_EQ(items.value(0), QStringLiteral("1.KW"));
        EXPECT_EQ(items.value(y.weeks - 1), QStringLiteral("%1.KW").arg(y.weeks));
        // The list starts again at its first row, and so does the calendar.
        EXPECT_EQ(doc().m_nStartMonth, 1) << y.year;
        EXPECT_EQ(doc().m_pages[1]->m_nMonthCode, 101);
        EXPECT_EQ(doc().m_pages[1]->m_nYear, y.year);
    }
    ChooseStartPeriod(doc(), 52);
    EXPECT_EQ(doc().m_nStartMonth, 53);
    EXPECT_EQ(doc().m_pages[1]->m_nMonthCode, 153);

    // A month calendar lists the month names and keeps its start month on a year change.
    doc().m_nPageCount = 13;
    doc().m_nStartMonth = 4;
    ChooseStartYear(doc(), 2030 - kFirstWizardYear); // past the list: ignored
    EXPECT_EQ(doc().m_nStartYear, 2029);
    ChooseStartYear(doc(), 2024 - kFirstWizardYear);
    EXPECT_EQ(doc().m_nStartMonth, 4);
    EXPECT_EQ(PeriodItems(doc()).size(), 12);
    EXPECT_EQ(PeriodItems(doc()).value(0), doc().m_strMonthNames[1]);
    doc().m_nStartYear = 1975;
    EXPECT_EQ(StartYearRow(doc()), 0);
    doc().m_nStartYear = 2001;
    EXPECT_EQ(StartYearRow(doc()), 21);
}

TEST_F(CalendarWizardTest, DesignsColoursAndPlainCovers)
{
    ASSERT_GE(doc().ThemeCount(), 2);
    doc().m_nFormat = qbtest::formatWithCode(doc(), "K5");
    CalendarStartChoices c;
    c.m_nTheme = -1;
    ASSERT_TRUE(ChooseCalendarTheme(c, doc(), 1));
    EXPECT_EQ(doc().m_nTheme, 1);
    EXPECT_TRUE(QFileInfo::exists(c.m_strDesignFile)) << c.m_strDesignFile.toStdString();
    // A design whose cover for the format is "keine" is refused and changes nothing.
    doc().m_themes[0].m_coverFiles[size_t(doc().m_nFormat)] = QStringLiteral("/x/Themen/keine.jpg");
    qb::clearShownMessages();
    EXPECT_FALSE(ChooseCalendarTheme(c, doc(), 0));
    EXPECT_EQ(doc().m_nTheme, 1);
    EXPECT_TRUE(QFileInfo::exists(c.m_strDesignFile));
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()[0], doc().m_pTexts->Text(TextKey::MessagesStrings8));
    ChooseCalendarColour(c, 0x00FF00);
    EXPECT_TRUE(c.m_strDesignFile.isEmpty());
    EXPECT_EQ(c.m_crBackground, 0x00FF00u);

    const struct {
        int w, h;
        QSize box;
    } covers[] = {
        {2480, 3508, QSize(102, 145)}, // portrait: full height of 145
        {3508, 2480, QSize(120, 84)},  // landscape: full width
        {1000, 1000, QSize(100, 100)},
        {5000, 1000, QSize(120, 24)},
        {0, 0, QSize(120, 100)},
    };
    for (const auto &k : covers)
        EXPECT_EQ(PlainCoverSize(k.w, k.h), k.box) << k.w << "x" << k.h;
}

TEST_F(CalendarWizardTest, GridFontSizesByFormat)
{
    const struct {
        const char *code;
        int title, day, week;
    } rows[] = {{"K1", 36, 16, 14}, {"KT4", 36, 16, 14}, {"KW2", 28, 16, 16}, {"K7", 50, 28, 26},
                {"K8", 50, 36, 36}, {"K9", 40, 16, 14}};
    for (const auto &r : rows) {
        doc().m_nFormat = qbtest::formatWithCode(doc(), r.code);
        ASSERT_GE(doc().m_nFormat, 0) << r.code;
        CalendarStartChoices c;
        ActivateStartPage(c, doc());
        const CPictureObjList &p = *doc().m_pages[1];
        EXPECT_EQ(p.m_nTitleFontSize, 4 * r.title) << r.code;
        EXPECT_EQ(p.m_nDayFontSize, 4 * r.day) << r.code;
        EXPECT_EQ(p.m_nWeekNumberFontSize, 4 * r.week) << r.code;
    }
    // Another code leaves the sizes as they are.
    doc().m_pages[1]->m_nTitleFontSize = 77;
    doc().m_nFormat = qbtest::formatWithCode(doc(), "K5");
    CalendarStartChoices c;
    ActivateStartPage(c, doc());
    EXPECT_EQ(doc().m_pages[1]->m_nTitleFontSize, 77);
}

// The cover frames' text search ends at 1 point, for any text and any frame.
TEST_F(CalendarWizardTest, CoverFrameTextSizes)
{
    const QString longText = QString(QStringLiteral("Ein sehr langer Text ")).repeated(200);
    const struct {
        QString text;
        QSize frame;
        int minimum, maximum;
    } cases[] = {
        {QStringLiteral("A"), QSize(400, 300), 40, 40},
        {longText, QSize(4, 4), 1, 1},
        {longText, QSize(0, 0), 1, 1},
        {QStringLiteral("Unser Jahr"), QSize(120, 30), 2, 39},
    };
    for (const auto &c : cases) {
        const int points = CoverFramePointSize(c.text, QStringLiteral("Arial"), c.frame);
        EXPECT_GE(points, c.minimum) << c.frame.width();
        EXPECT_LE(points, c.maximum) << c.frame.width();
    }
}

// --- layout page ----------------------------------------------------------------------

TEST_F(CalendarWizardTest, RecommendedLayoutArrowsAndSteps)
{
    choose("K6", 2027, 1);
    CalendarLayoutChoices c;
    ActivateLayoutPage(c, doc());
    const CPictureObjList &p = *doc().m_pages[1];
    EXPECT_EQ(p.m_nWeekdayFontSize, 64);
    EXPECT_EQ(p.m_nDayFontSize, 80);
    EXPECT_EQ(p.m_clrTitle, 0u);
    EXPECT_EQ(p.m_clrWeekdays, 0x7C7C7Cu);
    EXPECT_EQ(p.m_clrDays, 0u);
    EXPECT_EQ(p.m_clrWeekNumbers, 0u);
    EXPECT_EQ(doc().m_layouts[CalendarLayoutAt(doc(), c.m_nPosition)].m_strFile, QStringLiteral("1p001.lpk"));
    // Activated again without a change: the user's choices stay.
    doc().m_pages[1]->m_clrDays = 0x123456;
    EXPECT_FALSE(ActivateLayoutPage(c, doc()));
    EXPECT_EQ(p.m_clrDays, 0x123456u);

    int offered = 0;
    while (CalendarLayoutAt(doc(), offered) >= 0)
        ++offered;
    ASSERT_GE(offered, 1);
    c.m_nPosition = 0;
    EXPECT_FALSE(HasPreviousLayout(c));
    EXPECT_EQ(HasNextLayout(c, doc()), offered > 1);
    int steps = 0;
    while (StepCalendarLayout(c, doc(), +1))
        ++steps;
    EXPECT_EQ(steps, offered - 1);
    EXPECT_FALSE(HasNextLayout(c, doc()));
    EXPECT_EQ(HasPreviousLayout(c), offered > 1);
    EXPECT_FALSE(StepCalendarLayout(c, doc(), offered)); // past the end: nothing
    EXPECT_EQ(c.m_nPosition, offered - 1);
}

TEST_F(CalendarWizardTest, SizeListsAndRows)
{
    EXPECT_TRUE(SizeList(3).empty());
    EXPECT_EQ(SizeList(4), (std::vector<int>{4}));
    EXPECT_EQ(SizeList(13), (std::vector<int>{4, 5, 6, 8, 10, 12}));
    EXPECT_EQ(SizeList(1000).size(), 30u);
    const struct {
        int value, rows, row;
    } rows[] = {{2, 30, 0}, {4, 30, 0}, {5, 30, 1}, {15, 30, 6}, {16, 30, 7}, {300, 30, 29}, {999, 30, 29},
                {16, 7, -1}, {16, 8, 7}};
    for (const auto &r : rows)
        EXPECT_EQ(SizeRow(r.value, r.rows), r.row) << r.value << " in " << r.rows;
}

// A page without calendar areas has no extent: the preview draws nothing
// instead of dividing by zero.
TEST_F(CalendarWizardTest, PreviewOfAreasWithoutExtent)
{
    CPictureObjList page;
    EXPECT_EQ(CalendarPreviewScale(page), 0.0);
    for (QRectF *r : {&page.m_rcYear, &page.m_rcMonth, &page.m_rcGrid, &page.m_rcNotes})
        *r = QRectF(100, 100, 0, 0);
    EXPECT_EQ(CalendarPreviewScale(page), 0.0);
    page.m_rcGrid = QRectF(100, 100, 0, 500); // a line, no area
    EXPECT_EQ(CalendarPreviewScale(page), 0.0);
    page.m_rcYear = QRectF(100, 50, 690, 10);
    page.m_rcMonth = QRectF(100, 60, 690, 10);
    page.m_rcGrid = QRectF(100, 100, 690, 146);
    page.m_rcNotes = QRectF(300, 120, 10, 10); // counts for top and bottom only
    EXPECT_DOUBLE_EQ(CalendarPreviewScale(page), 0.5);
    EXPECT_EQ(CalendarAreaBox(page), QRectF(100, 50, 690, 196));
}

// --- picture page ------------------------------------------------------------------------

TEST_F(CalendarWizardTest, PicturesPerPageAndPageCount)
{
    choose("K5", 2027, 1);
    EXPECT_GE(CalendarPicturesPerPage(doc(), 0), 1);
    // A layout without picture frames takes one picture a page.
    const int k = CalendarLayoutAt(doc(), 0);
    for (PictureFrameRecord &f : doc().m_layouts[k].m_imageFrames)
        f = PictureFrameRecord{};
    EXPECT_EQ(CalendarPicturesPerPage(doc(), 0), 1);
    EXPECT_EQ(CalendarPicturesPerPage(doc(), 150), 1); // no layout there

    FormatRecord &f = doc().m_formats[doc().m_nFormat];
    // The year planners (no pages but their one, 0 as their count) take the
    // pictures of that page's frames: one picture is no surplus. The counter
    // counts the frames the pages hold.
    const struct {
        int pictures, perPage, min, max, step, pages;
        bool capped;
        const char *counter;
    } cases[] = {
        {13, 1, 12, 14, 1, 13, false, "13 / 13"}, {30, 2, 12, 14, 1, 14, true, "30 / 28"},
        {0, 1, 12, 14, 1, 12, false, "0 / 12"},   {25, 2, 12, 20, 1, 13, false, "25 / 26"},
        {25, 2, 12, 20, 4, 16, false, "25 / 32"}, {13, 1, 13, 13, 0, 13, false, "13 / 13"},
        {7, 0, 12, 14, 1, 12, false, "7 / 12"},   {100, 1, 54, 54, 0, 54, true, "100 / 54"},
        {1, 1, 0, 0, 0, 0, false, "1 / 1"},       {0, 1, 0, 0, 0, 0, false, "0 / 1"},
        {3, 3, 0, 0, 0, 0, false, "3 / 3"},       {4, 3, 0, 0, 0, 0, true, "4 / 3"},
    };
    for (const auto &t : cases) {
        f.m_nMinPages = t.min;
        f.m_nMaxPages = t.max;
        f.m_nPageStep = t.step;
        CalendarPictureChoices c;
        for (int i = 0; i < t.pictures; ++i)
            c.chosen << QStringLiteral("/p/%1.jpg").arg(i);
        c.m_nPicturesPerPage = t.perPage;
        EXPECT_EQ(UpdateCalendarPageCount(c, doc()), t.capped) << t.pictures << "/" << t.perPage;
        EXPECT_EQ(c.m_nPageCount, t.pages) << t.pictures << "/" << t.perPage;
        EXPECT_EQ(CalendarPictureCounter(c, doc()), QString::fromLatin1(t.counter));
    }
}

// Every shipped calendar in every layout its layout page offers: the picture
// page's counter counts the picture frames the calendar made from the wizard
// has (a year planner's one page, a KPH calendar's twelve months, a layout of
// four pictures four a page). Made without pictures, the calendar shows that
// many empty frames; made with that many pictures, every frame holds one.
TEST_F(CalendarWizardTest, TheCounterCountsTheFramesTheCalendarFills)
{
    const QStringList four = pictures({{120, 90}, {90, 120}, {150, 100}, {100, 100}});
    // Picture frames of the pages that take pictures: those still empty, those filled.
    const auto frames = [this](int pageCount) {
        std::pair<int, int> emptyAndFilled;
        const int first = pageCount == 0 ? 0 : 1, last = pageCount == 0 ? 0 : pageCount;
        for (int i = first; i <= last; ++i)
            for (const CPictureObj *o : doc().m_pages[size_t(i)]->Objects())
                if (!o->m_bText && !o->m_bBackground)
                    ++(o->m_bPlaceholder ? emptyAndFilled.first : emptyAndFilled.second);
        return emptyAndFilled;
    };
    int calendars = 0, severalAPage = 0;
    for (int f = 0; f < CDrelmoDoc::kFormats; ++f) {
        const FormatRecord fr = doc().m_formats[f];
        if (fr.m_strCode.isEmpty() || fr.m_nPageWidth <= 0)
            continue;
        // The format chosen, and the layout by the layout page's arrows.
        const auto prepare = [&](int position) {
            m_doc->OnNewDocument();
            choose(fr.m_strCode.toLatin1().constData(), 2027, 1);
            if (CalendarLayoutAt(doc(), position) < 0)
                return false;
            CalendarLayoutChoices layoutPage;
            ActivateLayoutPage(layoutPage, doc());
            while (layoutPage.m_nPosition != position)
                if (!StepCalendarLayout(layoutPage, doc(), layoutPage.m_nPosition < position ? +1 : -1))
                    return false;
            return true;
        };
        for (int position = 0;; ++position) {
            if (!prepare(position))
                break;
            const std::string which = fr.m_strCode.toStdString() + ", layout " +
                                      doc().m_layouts[CalendarLayoutAt(doc(), position)].m_strFile.toStdString();
            CalendarPictureChoices c;
            c.m_nPicturesPerPage = CalendarPicturesPerPage(doc(), position);
            UpdateCalendarPageCount(c, doc());
            const QString counter = CalendarPictureCounter(c, doc());
            const int shown = counter.section(QStringLiteral(" / "), 1).toInt();
            EXPECT_EQ(counter.section(QStringLiteral(" / "), 0, 0), QStringLiteral("0")) << which;
            ASSERT_GT(shown, 0) << which << ": " << counter.toStdString();
            severalAPage += c.m_nPicturesPerPage > 1;

            CalendarGeneratorInput in = input({}, c.m_nPageCount);
            in.layoutPosition = position;
            in.picturesPerPage = c.m_nPicturesPerPage;
            in.askReport = false;
            ASSERT_EQ(GenerateCalendar(doc(), in), CalendarGenerated::Done) << which;
            EXPECT_EQ(frames(c.m_nPageCount), std::make_pair(shown, 0)) << which << ", no pictures";

            for (int i = 0; i < shown; ++i)
                c.chosen << four[i % four.size()];
            UpdateCalendarPageCount(c, doc());
            EXPECT_EQ(CalendarPictureCounter(c, doc()), QStringLiteral("%1 / %1").arg(shown)) << which;
            ASSERT_TRUE(prepare(position)) << which;
            in = input(c.chosen, c.m_nPageCount);
            in.layoutPosition = position;
            in.picturesPerPage = c.m_nPicturesPerPage;
            in.askReport = false;
            ASSERT_EQ(GenerateCalendar(doc(), in), CalendarGenerated::Done) << which;
            EXPECT_EQ(frames(c.m_nPageCount), std::make_pair(0, shown)) << which << ", " << shown << " pictures";
            ++calendars;
        }
    }
    EXPECT_GE(calendars, 30);
    EXPECT_GE(severalAPage, 2);
}

TEST_F(CalendarWizardTest, MovingAndCountingPictures)
{
    CalendarPictureChoices c;
    for (int i = 0; i < 7; ++i)
        c.chosen << QString::number(i);
    EXPECT_EQ(MoveCalendarPictures(c, {5, 2}, true), (std::vector<int>{1, 4}));
    EXPECT_EQ(c.chosen.join(QLatin1Char(',')), QStringLiteral("0,2,1,3,5,4,6"));
    EXPECT_TRUE(MoveCalendarPictures(c, {0, 3}, true).empty());
    EXPECT_EQ(c.chosen.join(QLatin1Char(',')), QStringLiteral("0,2,1,3,5,4,6"));
    EXPECT_EQ(MoveCalendarPictures(c, {1}, false), (std::vector<int>{2}));
    EXPECT_EQ(c.chosen.join(QLatin1Char(',')), QStringLiteral("0,1,2,3,5,4,6"));
    EXPECT_TRUE(MoveCalendarPictures(c, {6}, false).empty());

    choose("KT6", 2027, 1);
    doc().m_nPageCount = 13;
    CalendarPictureChoices p;
    for (int i = 0; i < 51; ++i)
        p.chosen << QString::number(i);
    EXPECT_TRUE(TooFewCalendarPictures(p, doc(), 7));
    p.chosen << QStringLiteral("52");
    EXPECT_FALSE(TooFewCalendarPictures(p, doc(), 7));
    p.chosen = p.chosen.mid(0, 12);
    EXPECT_TRUE(TooFewCalendarPictures(p, doc(), 0));
    p.chosen << QStringLiteral("13");
    EXPECT_FALSE(TooFewCalendarPictures(p, doc(), 0));
}

// --- generator ----------------------------------------------------------------------------

TEST(CalendarGeneratorRules, CoverTextLadder)
{
    const struct {
        int largestFitting; // 0: nothing fits
        int size;
    } cases[] = {{450, 350}, {400, 350}, {350, 300}, {60, 50}, {24, 22}, {22, 20}, {20, 20}, {0, 20}};
    for (const auto &c : cases) {
        std::vector<int> tried;
        const int size = CoverTextLadderSize([&](int s) {
            tried.push_back(s);
            return s <= c.largestFitting;
        });
        EXPECT_EQ(size, c.size) << c.largestFitting;
        EXPECT_EQ(tried.front(), 400);
        EXPECT_GE(tried.back(), 20);
    }
}

TEST(CalendarGeneratorRules, ReportLines)
{
    const struct {
        const char *path;
        const char *line;
    } cases[] = {
        {"/a/Urlaub01.jpg", "Urlaub01.jpg\t3\tschlecht\r\n"},
        {"/a/x.png", "x.png\t3\tschlecht\r\n"},
        {"/a/abcdef.jpeg", "abcdef.jpeg\t3\tschlecht\r\n"},
        {"/a/abcdefg.jpeg", "abcdefg.jpeg\t3\tschlecht\r\n"},
        {"/a/Sommerferien_am_Meer.jpg", "Sommerferien....jpg\t3\tschlecht\r\n"}, // cut, then ".jpg"
    };
    for (const auto &c : cases)
        EXPECT_EQ(CalendarReportLine(QString::fromUtf8(c.path), 3, QStringLiteral("schlecht")), QString::fromUtf8(c.line));
}

// Every start year the wizard offers and every start week: the pages of a
// generated week calendar show Python's ISO weeks.
TEST_F(CalendarWizardTest, WeekCalendarsOfEveryStartFollowIsoWeeks)
{
    const IsoTable table(53);
    ASSERT_FALSE(table.empty());
    const int kw1 = qbtest::formatWithCode(doc(), "KW1");
    CalendarFormatChoices c;
    InitCalendarFormats(c, doc());
    c.m_nSelectedItem = -1;
    ChooseCalendarFormat(c, doc(), kw1, true);
    int checked = 0;
    for (int y = 1980; y <= 2029; ++y) {
        const int weeks = CDrelmoDoc::GetWeeksInYear(y);
        for (int m = 1; m <= weeks; ++m) {
            ChooseStartYear(doc(), y - kFirstWizardYear);
            ChooseStartPeriod(doc(), m - 1);
            AssignCalendarPageDates(c, doc());
            for (int i = 1; i <= 53; ++i) {
                const auto it = table.find(y, m, i);
                ASSERT_TRUE(it) << y << "-W" << m << " page " << i;
                const CPictureObjList &p = *doc().m_pages[size_t(i)];
                ASSERT_EQ(p.m_nMonthCode, 100 + it->first) << y << "-W" << m << " page " << i;
                ASSERT_EQ(p.m_nYear, it->second) << y << "-W" << m << " page " << i;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, int(table.size()));
}

// The generator itself, for a sample of starts: the same dates, pictures on
// the pages, the cover and the design's backgrounds.
TEST_F(CalendarWizardTest, GeneratedWeekCalendars)
{
    const std::vector<std::pair<int, int>> starts{{2016, 1}, {2020, 53}, {2026, 52}, {1980, 1}, {2029, 30}, {2021, 1}};
    const IsoTable table(54, starts);
    const QStringList pics = pictures({{1200, 900}, {900, 1200}, {2000, 1500}});
    for (const auto &[y, m] : starts) {
        m_doc->OnNewDocument();
        choose("KW1", y, m);
        CalendarGeneratorInput in = input(pics, 54);
        in.askReport = false;
        ASSERT_EQ(GenerateCalendar(doc(), in), CalendarGenerated::Done) << y << "-W" << m;
        EXPECT_EQ(doc().m_nPageCount, 54);
        for (int i = 1; i <= 54; ++i) {
            const auto want = table.at(y, m, i);
            EXPECT_EQ(doc().m_pages[size_t(i)]->m_nMonthCode, 100 + want.first) << y << "-W" << m << " page " << i;
            EXPECT_EQ(doc().m_pages[size_t(i)]->m_nYear, want.second) << y << "-W" << m << " page " << i;
        }
        EXPECT_EQ(objectsOnPages(1, 54), 3);
        EXPECT_TRUE(doc().IsModified());
    }
}

TEST_F(CalendarWizardTest, GeneratedMonthCalendarsWrapIntoTheNextYear)
{
    const QStringList pics = pictures({{3000, 4000}, {4000, 3000}, {2480, 3508}, {100, 80}});
    for (const auto &[y, m] : {std::pair{2016, 11}, {2026, 1}, {2026, 12}, {1980, 7}, {2029, 12}}) {
        m_doc->OnNewDocument();
        const int f = choose("K5", y, m);
        CalendarGeneratorInput in = input(pics, doc().m_formats[f].m_nMinPages);
        in.askReport = false;
        ASSERT_EQ(GenerateCalendar(doc(), in), CalendarGenerated::Done);
        EXPECT_EQ(doc().m_pages[0]->m_nMonthCode, 0);
        for (int s = 1; s <= 12; ++s) {
            const QDate d = QDate(y, m, 1).addMonths(s - 1);
            EXPECT_EQ(doc().m_pages[size_t(s)]->m_nMonthCode, d.month()) << y << "-" << m << " page " << s;
            EXPECT_EQ(doc().m_pages[size_t(s)]->m_nYear, d.year()) << y << "-" << m << " page " << s;
        }
        EXPECT_EQ(doc().m_pages[13]->m_nMonthCode, -1);
        EXPECT_EQ(objectsOnPages(1, 13), 4);
    }
    // Every picture file the generator read is in the placed list.
    EXPECT_EQ(doc().m_usedPictures.size(), 4);
}

// What one page of a calendar prints at which size: the calendar's letter
// sizes, then the sizes of its boxes and of its pictures and frames, each
// named.
struct PrintedSizes {
    std::vector<int> letters;
    std::vector<std::pair<std::string, double>> extents;

    explicit PrintedSizes(const CPictureObjList &page)
        : letters{page.m_nTitleFontSize, page.m_nWeekdayFontSize, page.m_nDayFontSize, page.m_nWeekNumberFontSize}
    {
        auto box = [&](const char *what, const QRectF &r) {
            extents.emplace_back(std::string(what) + " width", r.width());
            extents.emplace_back(std::string(what) + " height", r.height());
        };
        box("grid", page.m_rcGrid);
        box("month box", page.m_rcMonth);
        if (page.m_bShowYear)
            box("year box", page.m_rcYear);
        std::vector<std::pair<int, int>> objects;
        for (const CPictureObj *o : page.Objects())
            if (!o->m_bBackground)
                objects.emplace_back(o->GetBoundsRect().Width() * (o->m_bText ? -1 : 1), o->GetBoundsRect().Height());
        std::sort(objects.begin(), objects.end());
        for (const auto &[w, h] : objects) {
            extents.emplace_back(w < 0 ? "text width" : "frame width", std::abs(w));
            extents.emplace_back(w < 0 ? "text height" : "frame height", h);
        }
    }
    // The differences from another page's sizes; whole units of the fit's
    // rounding (two at most) are none.
    std::string differences(const PrintedSizes &o) const
    {
        std::ostringstream out;
        if (letters != o.letters)
            out << "letters " << letters[0] << "/" << letters[1] << "/" << letters[2] << "/" << letters[3] << " against "
                << o.letters[0] << "/" << o.letters[1] << "/" << o.letters[2] << "/" << o.letters[3] << "; ";
        if (extents.size() != o.extents.size())
            out << extents.size() / 2 << " boxes and objects against " << o.extents.size() / 2 << "; ";
        for (size_t i = 0; i < extents.size() && i < o.extents.size(); ++i)
            if (std::fabs(extents[i].second - o.extents[i].second) > 2)
                out << extents[i].first << " " << extents[i].second << " against " << o.extents[i].second << "; ";
        return out.str();
    }
};

// Every shipped calendar as the wizard makes it, in every layout the layout
// page offers for it, over the months of two years (2027: February in four
// rows, March, May, August and December in six; 2028 a leap year; the week
// calendars run from 2027 into 2028): every page prints inside the cut line
// the page view hatches and below the binding, and the pages of one calendar
// share their sizes, whatever rows or name their month has.
TEST_F(CalendarWizardTest, EveryCalendarPrintsInsideItsCutLineAndItsMonthsShareTheirSizes)
{
    const QStringList pics = pictures({{1200, 900}, {900, 1200}, {1500, 1000}, {1000, 1000}});
    int calendars = 0, pages = 0;
    for (int f = 0; f < CDrelmoDoc::kFormats; ++f) {
        const FormatRecord fr = doc().m_formats[f];
        if (fr.m_strCode.isEmpty() || fr.m_nPageWidth <= 0)
            continue;
        const bool weeks = fr.m_nMinPages > 50;
        for (const int year : weeks ? std::vector<int>{2027} : std::vector<int>{2027, 2028}) {
            for (int position = 0;; ++position) {
                m_doc->OnNewDocument();
                choose(fr.m_strCode.toLatin1().constData(), year, 1);
                if (CalendarLayoutAt(doc(), position) < 0)
                    break;
                CalendarLayoutChoices layoutPage;
                ActivateLayoutPage(layoutPage, doc());
                // From the recommended layout to this one by the layout page's arrows.
                while (layoutPage.m_nPosition != position)
                    ASSERT_TRUE(StepCalendarLayout(layoutPage, doc(), layoutPage.m_nPosition < position ? +1 : -1));
                CalendarGeneratorInput in = input(pics, doc().m_nPageCount);
                in.layoutPosition = position;
                in.picturesPerPage = CalendarPicturesPerPage(doc(), position);
                in.askReport = false;
                const std::string which = fr.m_strCode.toStdString() + " " + std::to_string(year) + ", layout " +
                                          doc().m_layouts[CalendarLayoutAt(doc(), position)].m_strFile.toStdString();
                ASSERT_EQ(GenerateCalendar(doc(), in), CalendarGenerated::Done) << which;
                ++calendars;
                std::optional<PrintedSizes> sizes;
                std::string firstPage, problems;
                int wrongPages = 0;
                const int last = std::min<int>(doc().m_nPageCount, CDrelmoDoc::kCalendarSlots - 1);
                for (int i = 0; i <= last; ++i) {
                    const CPictureObjList &page = *doc().m_pages[size_t(i)];
                    std::string wrong = qbtest::misprinted(page, QSizeF(doc().CalendarPageSize(i)), fr);
                    if (page.m_nMonthCode > 0 && i > 0) {
                        ++pages;
                        const PrintedSizes these(page);
                        if (!sizes) {
                            sizes = these;
                            firstPage = std::to_string(i);
                        } else if (const std::string d = these.differences(*sizes); !d.empty()) {
                            wrong += "beside page " + firstPage + ": " + d + "\n";
                        }
                    }
                    if (!wrong.empty() && wrongPages++ < 2)
                        problems += "page " + std::to_string(i) + " (month code " +
                                    std::to_string(page.m_nMonthCode) + "): " + wrong;
                }
                EXPECT_EQ(wrongPages, 0) << which << ":\n" << problems;
            }
        }
    }
    EXPECT_GE(calendars, 60);
    EXPECT_GE(pages, 12 * 40);
}

// A picture at least as large as the page takes the page's width (portrait
// page) or height (other pages), a smaller one its own pixels, before the
// layout moves it into its frame; undecodable files are not placed. (Lying at
// the page's top edge, each then comes below the binding with the rest of its
// page, shrunk a little by the page's one factor, in its proportions.)
TEST_F(CalendarWizardTest, PagePicturesAndUndecodableFiles)
{
    const int f = choose("K5", 2027, 1);
    // A layout without frames keeps the pictures' first size.
    const int k = CalendarLayoutAt(doc(), 0);
    for (PictureFrameRecord &fr : doc().m_layouts[k].m_imageFrames)
        fr = PictureFrameRecord{};
    const int W = doc().m_formats[f].m_nPageWidth;
    QStringList pics = pictures({{W, 100}, {300, 200}});
    const QString broken = qpath("pics/kaputt.jpg");
    qbtest::writeFile(broken.toStdString(), "\xff\xd8 not a picture");
    pics.insert(1, broken);
    CalendarGeneratorInput in = input(pics, 13);
    in.askReport = false;
    ASSERT_EQ(GenerateCalendar(doc(), in), CalendarGenerated::Done);
    const auto first = doc().m_pages[1]->Objects();
    ASSERT_FALSE(first.empty());
    const PageRect r1 = first.front()->GetBoundsRect();
    EXPECT_LE(r1.Width(), W);
    EXPECT_GE(r1.Width(), W * 95 / 100);
    EXPECT_NEAR(r1.Height(), 100.0 * r1.Width() / W, 1.0);
    for (const CPictureObj *o : doc().m_pages[2]->Objects())
        EXPECT_TRUE(o->m_bPlaceholder || o->m_bBackground) << "the broken file was placed";
    const auto third = doc().m_pages[3]->Objects();
    ASSERT_FALSE(third.empty());
    EXPECT_LE(third.front()->GetBoundsRect().Width(), 300);
    EXPECT_GE(third.front()->GetBoundsRect().Width(), 285);
    EXPECT_NEAR(third.front()->GetBoundsRect().Height(), third.front()->GetBoundsRect().Width() * 2 / 3.0, 1.0);
    EXPECT_TRUE(doc().m_usedPictures.contains(broken));
}

TEST_F(CalendarWizardTest, CoverPicturesAndTexts)
{
    choose("K5", 2027, 1);
    ThemeRecord &t = doc().m_themes[doc().m_nTheme];
    t.m_picItems[0] = PictureFrameRecord{10, 10, 80, 40, 0};
    t.m_picItems[1] = PictureFrameRecord{10, 55, 40, 20, 90};
    t.m_textItems[0] = TextFrameRecord{10, 80, 80, 10, 0, QStringLiteral("Arial"), 0};
    const QStringList pics = pictures({{400, 400}, {800, 400}});
    CalendarGeneratorInput in = input({}, 13);
    in.askReport = false;
    in.cover.pictures[0] = pics[0];
    in.cover.pictures[1] = pics[1];
    in.cover.texts[0] = QStringLiteral("Unser Jahr");
    in.cover.fonts[0] = QStringLiteral("Arial");
    in.cover.colours[0] = 0x0000FF;
    // Slots the design does not have take nothing.
    in.cover.pictures[2] = pics[0];
    in.cover.texts[3] = QStringLiteral("ohne Rahmen");
    ASSERT_EQ(GenerateCalendar(doc(), in), CalendarGenerated::Done);
    const auto cover = doc().m_pages[0]->Objects();
    ASSERT_EQ(cover.size(), 3u);
    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
    // Front-most first: the text, then the second and the first picture.
    const CPictureObj *text = cover[0];
    EXPECT_TRUE(text->m_bText);
    EXPECT_EQ(text->GetTextColor(), 0x0000FFu);
    EXPECT_EQ(text->GetFontSize() % 4, 0);
    const int ladder = text->GetFontSize() / 4;
    EXPECT_NE(std::find(kCoverFontLadder.begin(), kCoverFontLadder.end(), ladder), kCoverFontLadder.end());
    EXPECT_EQ(text->GetBoundsRect().left, W * 10 / 100);
    // A square picture in a wide slot: letterboxed, centred.
    const PageRect square = cover[2]->GetBoundsRect();
    EXPECT_NEAR(square.Width(), H * 40 / 100, 2);
    EXPECT_NEAR(square.Height(), H * 40 / 100, 2);
    EXPECT_NEAR(square.left + square.Width() / 2, W * 10 / 100 + W * 80 / 200, 2);
    // Turned by 90 degrees: its bounds swap width and height.
    const PageRect turned = cover[1]->GetBoundsRect();
    EXPECT_NEAR(turned.Height(), W * 40 / 100, 3);
    EXPECT_NEAR(turned.Width(), W * 40 / 200, 3);
    // Running numbers in the order of making.
    EXPECT_EQ(cover[2]->m_nReserved1, 0);
    EXPECT_EQ(cover[1]->m_nReserved1, 1);
    EXPECT_EQ(cover[0]->m_nReserved1, 2);
}

// A cancel in the progress window leaves no half calendar: the wizard's flag is
// cleared and the calendar reset, keeping the wizard's format, design and start.
TEST_F(CalendarWizardTest, CancelledGenerationResetsTheCalendar)
{
    const int f = choose("K5", 2027, 3);
    doc().m_nTheme = 1;
    doc().m_bWizardFinished = true;
    const QStringList pics = pictures({{800, 600}, {800, 600}, {800, 600}});
    qb::setProgressCancelAfter(250); // during the third page
    qb::clearShownMessages();
    EXPECT_EQ(GenerateCalendar(doc(), input(pics, 13)), CalendarGenerated::Cancelled);
    EXPECT_FALSE(doc().m_bWizardFinished);
    EXPECT_EQ(objectsOnPages(0, 55), 0);
    EXPECT_EQ(doc().m_nFormat, f);
    EXPECT_EQ(doc().m_nTheme, 1);
    EXPECT_EQ(doc().m_nStartYear, 2027);
    EXPECT_EQ(doc().m_nStartMonth, 3);
    EXPECT_TRUE(messages().contains(doc().m_pTexts->Text(TextKey::progressedabort)));
}

// Low-quality pictures are reported; Cancel on the report resets the calendar.
TEST_F(CalendarWizardTest, QualityReport)
{
    choose("K5", 2027, 1);
    const QStringList pics = pictures({{60, 40}, {3000, 4000}});
    CalendarReport report;
    qb::queueWarningAnswer({1, 0});
    EXPECT_EQ(GenerateCalendar(doc(), input(pics, 13), &report), CalendarGenerated::Done);
    EXPECT_TRUE(report.warnings);
    EXPECT_TRUE(report.text.contains(QStringLiteral("p0.png\t1\t"))) << report.text.toStdString();
    EXPECT_FALSE(report.text.contains(QStringLiteral("p1.png")));
    EXPECT_EQ(objectsOnPages(1, 13), 2);

    m_doc->OnNewDocument();
    choose("K5", 2027, 1);
    doc().m_bWizardFinished = true;
    qb::queueWarningAnswer({2, 0});
    EXPECT_EQ(GenerateCalendar(doc(), input(pics, 13)), CalendarGenerated::Declined);
    EXPECT_FALSE(doc().m_bWizardFinished);
    EXPECT_EQ(objectsOnPages(0, 55), 0);
}

// A format that offers no layout is refused with a message, and nothing changes.
TEST_F(CalendarWizardTest, FormatWithoutLayoutIsRefused)
{
    choose("K5", 2027, 1);
    for (int &k : doc().m_layoutIndex1)
        k = -1;
    qb::clearShownMessages();
    EXPECT_FALSE(FormatHasLayouts(doc()));
    EXPECT_EQ(GenerateCalendar(doc(), input(pictures({{800, 600}}), 13)), CalendarGenerated::Refused);
    EXPECT_EQ(messages(), QStringList{doc().m_pTexts->Text(TextKey::Ass3Text12)});
    EXPECT_EQ(objectsOnPages(0, 55), 0);
    EXPECT_FALSE(doc().IsModified());
}

// A week calendar keeps its start week (up to 53) where a month calendar keeps
// its month: the reader takes week 53 back and still refuses a 13th month.
TEST_F(CalendarWizardTest, ProjectFilesKeepTheStartWeek)
{
    choose("KW1", 2020, 53);
    EXPECT_EQ(doc().m_nStartMonth, 53);
    const QString week = qpath("woche.qka");
    ASSERT_TRUE(doc().OnSaveDocument(week));
    doc().m_nStartMonth = 1;
    ASSERT_TRUE(doc().OnOpenDocument(week));
    EXPECT_EQ(doc().m_nStartYear, 2020);
    EXPECT_EQ(doc().m_nStartMonth, 53);

    choose("K5", 2020, 5);
    doc().m_nStartMonth = 13;
    const QString month = qpath("monat.qka");
    ASSERT_TRUE(doc().OnSaveDocument(month));
    doc().m_nStartMonth = 2;
    qb::clearShownMessages();
    EXPECT_FALSE(doc().OnOpenDocument(month));
    EXPECT_EQ(doc().m_nStartMonth, 2);
    EXPECT_EQ(messages().size(), 1);
}

// --- command-line generator ----------------------------------------------------------------------

class CalendarTool : public ::testing::Test {
protected:
    std::string folder()
    {
        for (int i = 0; i < 5; ++i) {
            QImage img(400, 300, QImage::Format_RGB32);
            img.fill(QColor(50 * i, 100, 150));
            img.save(QString::fromStdString(m_tmp / ("pics/b" + std::to_string(i) + ".jpg")), "JPG");
        }
        return m_tmp / "pics";
    }
    std::string tool(const std::string &args)
    {
        return "QUENBROOK_HOME=" + qbtest::shellQuote(QB_SOURCE_DIR "/data") + " XDG_CONFIG_HOME=" +
               qbtest::shellQuote(m_tmp / "config") + " HOME=" + qbtest::shellQuote(m_tmp / "home") + " " +
               qbtest::qbtool() + " " + args;
    }
    qbtest::TempDir m_tmp;
};

// A generated calendar opens in the designer's reader, lists its dated pages
// and resaves byte for byte.
TEST_F(CalendarTool, GeneratesOpensAndResaves)
{
    std::filesystem::create_directories(m_tmp / "pics");
    const std::string pics = folder();
    const IsoTable table(54, {{2016, 1}, {2020, 53}});
    const struct {
        const char *format, *start;
        int year, period;
        bool week;
    } cases[] = {{"KW1", "2016-W01", 2016, 1, true}, {"KT5", "2020-W53", 2020, 53, true},
                 {"K5", "2026-11", 2026, 11, false}, {"KT3", "1999-01", 1999, 1, false}};
    // The first calendar made on its own command line; the others, and every
    // listing and resave, through one batch, each in a process of its own.
    const std::string env = tool(""); // the environment, the tool and a blank
    const std::string batchEnv = env.substr(0, env.size() - qbtest::qbtool().size() - 1);
    std::vector<std::vector<std::string>> lines;
    for (const auto &c : cases) {
        const std::string out = m_tmp / (std::string(c.format) + ".qka");
        const std::vector<std::string> gen{"generate", "calendar", pics, out, "--format", c.format, "--start", c.start,
                                           "--today", "2026-03-01"};
        if (&c == &cases[0]) {
            std::string line;
            for (const std::string &w : gen)
                line += " " + qbtest::shellQuote(w);
            ASSERT_EQ(qbtest::run(tool(line.substr(1))).exitCode, 0) << c.format;
        } else {
            lines.push_back(gen);
        }
    }
    for (const auto &c : cases) {
        const std::string out = m_tmp / (std::string(c.format) + ".qka");
        lines.push_back({"project", "dump", out});
        lines.push_back({"project", "resave", out, m_tmp / (std::string("again-") + c.format + ".qka")});
    }
    const auto results = qbtest::runBatch(lines, batchEnv);
    ASSERT_EQ(results.size(), lines.size());
    for (size_t i = 1; i < std::size(cases); ++i)
        ASSERT_EQ(results[i - 1].exitCode, 0) << cases[i].format;
    size_t at = std::size(cases) - 1;
    for (const auto &c : cases) {
        const std::string out = m_tmp / (std::string(c.format) + ".qka");
        const qbtest::BatchResult &dump = results[at++];
        ASSERT_EQ(dump.exitCode, 0);
        std::istringstream lines(dump.out);
        int page = -1, pictures = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("page ", 0) == 0) {
                page = std::stoi(line.substr(5));
                const auto mpos = line.find(" month="), ypos = line.find(" year=");
                ASSERT_NE(mpos, std::string::npos) << line;
                const int month = std::stoi(line.substr(mpos + 7)), year = std::stoi(line.substr(ypos + 6));
                if (page == 0) {
                    EXPECT_EQ(month, 0);
                } else if (c.week) {
                    const auto want = table.at(c.year, c.period, page);
                    EXPECT_EQ(month, 100 + want.first) << c.start << " page " << page;
                    EXPECT_EQ(year, want.second) << c.start << " page " << page;
                } else if (page <= 12) {
                    const QDate d = QDate(c.year, c.period, 1).addMonths(page - 1);
                    EXPECT_EQ(month, d.month()) << c.start << " page " << page;
                    EXPECT_EQ(year, d.year()) << c.start << " page " << page;
                }
            } else if (line.rfind("  picture ", 0) == 0) {
                ++pictures;
            }
        }
        // The cover and the format's pages after it: 53 weeks, or 12 months.
        EXPECT_EQ(page, c.week ? 53 : 12) << dump.out;
        EXPECT_EQ(pictures, 5) << dump.out;
        const std::string again = m_tmp / (std::string("again-") + c.format + ".qka");
        ASSERT_EQ(results[at++].exitCode, 0);
        EXPECT_EQ(qbtest::run("cmp -s " + qbtest::shellQuote(out) + " " + qbtest::shellQuote(again)).exitCode, 0)
            << c.format << " does not resave byte for byte";
    }
}

TEST_F(CalendarTool, RefusesBadInput)
{
    std::filesystem::create_directories(m_tmp / "pics");
    const std::string pics = qbtest::shellQuote(folder());
    const std::string out = qbtest::shellQuote(m_tmp / "k.qka");
    const struct {
        std::string args;
        int exitCode;
    } cases[] = {
        {"generate calendar " + pics + " " + out + " --format K5", 2},
        {"generate calendar " + pics + " " + out + " --format NOPE --start 2026-01", 2},
        {"generate calendar " + pics + " " + out + " --format K5 --start 2026-W01", 2},
        {"generate calendar " + pics + " " + out + " --format KW1 --start 2026-01", 2},
        {"generate calendar " + pics + " " + qbtest::shellQuote(m_tmp / "k.txt") + " --format K5 --start 2026-01", 2},
        {"generate calendar " + pics + " " + out + " --format K5 --start 2026-13", 1},
        {"generate calendar " + pics + " " + out + " --format KW1 --start 2021-W53", 1},
        {"generate calendar " + pics + " " + out + " --format K5 --start 1979-05", 1},
        {"generate calendar " + qbtest::shellQuote(m_tmp / "none") + " " + out + " --format K5 --start 2026-01", 1},
        {"generate calendar " + pics + " " + out + " --format K5 --start 2026-01 --today gestern", 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qbtest::run(tool(c.args + " 2>/dev/null")).exitCode, c.exitCode) << c.args;
        EXPECT_FALSE(std::filesystem::exists(m_tmp / "k.qka")) << c.args;
    }
    const auto help = qbtest::run(tool("generate calendar --help"));
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("generate calendar FOLDER OUT.qka --format CODE"), std::string::npos);
}

// --- the sheet ---------------------------------------------------------------------------------------

// From the starter through every page, a preview that generates once, Back
// that undoes it, and Finish that fills the calendar.
TEST_F(CalendarWizardTest, WalkThroughTheWizard)
{
    const QStringList pics = pictures({{1600, 1200}, {1200, 1600}, {1600, 1200}});
    const int k7 = qbtest::formatWithCode(doc(), "K7");
    int previews = 0, stripRefreshed = 0;
    CalendarStarterHooks hooks;
    hooks.firstStart = true;
    hooks.showPreview = [&] { ++previews; };
    hooks.refreshPageStrip = [&] { ++stripRefreshed; };
    hooks.runSheet = [&](CAssisten_Kal &sheet) {
        sheet.Start();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kFormatPage);
        CAssistent_Kal1 *formats = sheet.FormatPage();
        EXPECT_GT(formats->m_pNormal->count(), 0);
        formats->OnFormatChanged(k7, true);
        EXPECT_EQ(doc().m_nFormat, k7);
        formats->OnContinueWizard();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kStartPage);
        CAssistent_Kal15 *start = sheet.StartPage();
        EXPECT_EQ(start->m_pYear->count(), 50);
        EXPECT_EQ(start->m_pPeriod->count(), 12);
        start->m_pYear->setCurrentIndex(2027 - 1980);
        start->m_pPeriod->setCurrentIndex(4);
        EXPECT_EQ(doc().m_nStartYear, 2027);
        EXPECT_EQ(doc().m_nStartMonth, 5);
        EXPECT_GT(start->m_pTree->topLevelItemCount(), 0);
        start->m_pTree->setCurrentItem(start->m_pTree->topLevelItem(0));
        EXPECT_FALSE(start->m_preview.isNull());
        sheet.PressNext();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kCoverPage);
        CAssistent_Kal2 *cover = sheet.CoverPage();
        EXPECT_FALSE(cover->m_coverImage.isNull());
        qb::clearShownMessages();
        const QString broken = qpath("pics/kaputt.jpg");
        qbtest::writeFile(broken.toStdString(), "\xff\xd8 not a picture");
        EXPECT_FALSE(cover->SetSlotPicture(0, broken));
        EXPECT_TRUE(cover->m_strPicture[0].isEmpty());
        EXPECT_EQ(qb::shownMessages().size(), 1);
        EXPECT_TRUE(cover->SetSlotPicture(0, pics[0]));
        cover->SetSlotText(0, QStringLiteral("2027"), QStringLiteral("Arial"), 0xFF0000);
        cover->grab(); // paints the cover with its slots
        sheet.PressNext();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLayoutPage);
        CAssistent_Kal25 *layout = sheet.LayoutPage();
        EXPECT_EQ(doc().m_pages[1]->m_nMonthCode, 5);
        layout->grab();
        // The magnifier shows page 1's grid in a dialog of its own.
        QString shownDialog;
        QTimer::singleShot(0, [&] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                shownDialog = QString::fromLatin1(w->metaObject()->className());
                w->close();
            }
        });
        layout->m_pPreview->click();
        EXPECT_EQ(shownDialog, QStringLiteral("CAssVorschau"));
        sheet.PressNext();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kPicturePage);
        CAssistent_Kal3 *pictures = sheet.PicturePage();
        pictures->SetFolder(qpath("pics"));
        qbtest::waitForThumbnails(pictures->m_pLoader);
        EXPECT_EQ(pictures->m_pFolderList->count(), 4);
        pictures->AddPictures({1, 2, 3}); // row 0 is the broken file
        EXPECT_EQ(pictures->m_choices.chosen.size(), 3);
        EXPECT_EQ(pictures->m_choices.m_nPageCount, 12); // the twelve months after the cover
        qb::clearShownMessages();
        sheet.PressNext(); // too few pictures: told, and on to the last page
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLastPage);
        EXPECT_EQ(qb::shownMessages().size(), 1);
        EXPECT_FALSE(sheet.Button(CWizardSheet::kIdCancel)->isVisible());

        CAssistent_Kal4 *last = sheet.LastPage();
        last->m_pPreviewButton->click();
        EXPECT_EQ(previews, 1);
        EXPECT_TRUE(doc().m_bWizardFinished);
        EXPECT_EQ(doc().m_pages[0]->GetCount(), 2); // cover picture and text
        EXPECT_GE(objectsOnPages(1, 13), 3);
        last->m_pPreviewButton->click(); // shown again, not generated again
        EXPECT_EQ(previews, 2);
        sheet.PressBack();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kPicturePage);
        EXPECT_FALSE(doc().m_bWizardFinished);
        EXPECT_EQ(objectsOnPages(0, 55), 0);
        EXPECT_EQ(doc().m_nFormat, k7);
        EXPECT_EQ(doc().m_pages[1]->m_nMonthCode, 5);
        sheet.PressNext();
        sheet.LastPage()->m_pEdit->click();
        return sheet.Result();
    };
    RunCalendarWizard(doc(), hooks);
    // Finish without a generation: the starter fills the calendar.
    EXPECT_EQ(stripRefreshed, 1);
    EXPECT_EQ(doc().m_nPageCount, 12);
    EXPECT_EQ(doc().m_pages[1]->m_nMonthCode, 5);
    EXPECT_EQ(doc().m_pages[1]->m_nYear, 2027);
    EXPECT_EQ(doc().m_pages[9]->m_nMonthCode, 1);
    EXPECT_EQ(doc().m_pages[9]->m_nYear, 2028);
    EXPECT_GE(objectsOnPages(1, 13), 3);
    EXPECT_EQ(doc().m_pages[0]->GetCount(), 2);
    EXPECT_TRUE(doc().IsModified());
}

// "Freigestalten" leaves without the question and dates the pages; Cancel asks first.
TEST_F(CalendarWizardTest, LeavingTheWizardEarly)
{
    CalendarStarterHooks hooks;
    hooks.firstStart = true;
    const int kw2 = qbtest::formatWithCode(doc(), "KW2");
    hooks.runSheet = [&](CAssisten_Kal &sheet) {
        sheet.Start();
        sheet.FormatPage()->OnFormatChanged(kw2, true);
        doc().m_nStartYear = 2016;
        doc().m_nStartMonth = 1;
        sheet.FormatPage()->OnDesignFreely();
        EXPECT_TRUE(sheet.IsEnded());
        return sheet.Result();
    };
    RunCalendarWizard(doc(), hooks);
    EXPECT_TRUE(qb::shownWarnings().isEmpty());
    EXPECT_EQ(doc().m_nFormat, kw2);
    EXPECT_EQ(doc().m_pages[1]->m_nMonthCode, 153);
    EXPECT_EQ(doc().m_pages[1]->m_nYear, 2015);
    EXPECT_EQ(doc().m_pages[2]->m_nMonthCode, 101);

    CAssisten_Kal sheet(QString(), &doc());
    sheet.Start();
    sheet.PressNext();
    qb::queueWarningAnswer({2, 0});
    sheet.PressCancel();
    EXPECT_FALSE(sheet.IsEnded());
    qb::queueWarningAnswer({1, 0});
    sheet.PressCancel();
    EXPECT_TRUE(sheet.IsEnded());
    EXPECT_EQ(sheet.Result(), CWizardSheet::kResultCancel);
    EXPECT_EQ(qb::shownWarnings().size(), 2);
}

// The shipped year planners are one-page calendars: choosing one leaves no
// month pages, and the wizard passes over the cover.
// Every shipped calendar as the format page offers it: the sheets its
// description sells are the sheets the calendar gets (the cover and the pages
// after it); a month calendar is the cover and twelve months.
TEST_F(CalendarWizardTest, ShippedCalendarsHaveTheSheetsTheirDescriptionSells)
{
    static const QRegularExpression sold(QStringLiteral("(\\d+) (Blätter|Blatt|sheets|sheet)\\b"));
    int checked = 0;
    for (int f = 0; f < CDrelmoDoc::kFormats; ++f) {
        if (doc().m_formats[f].m_strName.isEmpty() || doc().m_formats[f].m_strCode.isEmpty())
            continue;
        SCOPED_TRACE(doc().m_formats[f].m_strCode.toStdString());
        CAssisten_Kal sheet(QString(), &doc());
        sheet.Start();
        sheet.FormatPage()->OnFormatChanged(f, true);
        const QString info = sheet.FormatPage()->m_pInfo->text();
        const QRegularExpressionMatch m = sold.match(info);
        ASSERT_TRUE(m.hasMatch()) << info.toStdString();
        EXPECT_EQ(m.captured(1).toInt(), doc().SheetCount()) << info.toStdString();
        // Month calendars: the cover and twelve months, no empty sheet after December.
        if (info.contains(QString::fromUtf8("Monate")) && !info.contains(QStringLiteral("Register"))) {
            EXPECT_EQ(doc().SheetCount(), 13);
        }
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

TEST_F(CalendarWizardTest, ShippedYearPlannersHaveOnePage)
{
    for (const char *code : {"KP1", "KP2", "KP3", "KP4", "KP5", "KP6"}) {
        const int kp = qbtest::formatWithCode(doc(), code);
        ASSERT_GE(kp, 0) << code;
        CAssisten_Kal sheet(QString(), &doc());
        sheet.Start();
        sheet.FormatPage()->OnFormatChanged(kp, true);
        EXPECT_EQ(doc().m_nPageCount, 0) << code;
        sheet.PressNext();
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kStartPage) << code;
        sheet.PressNext();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLayoutPage) << code;
    }
}

// One-page calendars pass over the cover both ways; a format that offers no
// layout is held on the layout page with a message.
TEST_F(CalendarWizardTest, CoverSkipAndFormatWithoutLayouts)
{
    CAssisten_Kal sheet(QString(), &doc());
    sheet.Start();
    const int kp1 = qbtest::formatWithCode(doc(), "KP1");
    sheet.FormatPage()->OnFormatChanged(kp1, true);
    doc().m_formats[kp1].m_nMaxPages = 0;
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kStartPage);
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLayoutPage);
    sheet.PressBack();
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kStartPage);
    doc().m_formats[kp1].m_nMaxPages = 1;
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kCoverPage);
    sheet.PressNext();
    ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLayoutPage);
    for (int &k : doc().m_layoutIndex1)
        k = -1;
    qb::clearShownMessages();
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLayoutPage);
    EXPECT_EQ(messages(), QStringList{doc().m_pTexts->Text(TextKey::Ass3Text12)});
}

// Every text the wizard shows is a real text in both shipped languages.
TEST_F(CalendarWizardTest, PagesShowRealTexts)
{
    const TextKey keys[] = {TextKey::Ass_Kal1Caption,  TextKey::Ass_Kal1Welcome, TextKey::Ass_Kal1Text1,
                            TextKey::Ass_Kal15Welcome, TextKey::Ass_Kal15Text7,  TextKey::Ass_Kal2Welcome,
                            TextKey::Ass_Kal2Text4,    TextKey::Ass_Kal25Welcome, TextKey::Ass_Kal25Text12,
                            TextKey::Ass_Kal3Welcome,  TextKey::Ass_Kal3Text5,   TextKey::Ass_Kal4Welcome,
                            TextKey::Ass_Kal4Text9,    TextKey::Ass_Kart4Text10, TextKey::Ass4Text24,
                            TextKey::progressedstatus};
    const QString res = qbtest::shippedData() + QStringLiteral("/res/");
    CLanguageTexts texts(reinterpret_cast<const char16_t *>(res.utf16()), u"*.lng");
    ASSERT_GE(texts.GetLanguageCount(), 2);
    QStringList seen;
    for (int i = 0; i < texts.GetLanguageCount(); ++i) {
        ASSERT_TRUE(texts.Load(i));
        seen << texts.LanguageFolder(i);
        for (TextKey k : keys) {
            const QString t = texts.Text(k);
            EXPECT_FALSE(t.isEmpty()) << texts.LanguageFolder(i).toStdString() << " " << kTextKeys[int(k)].key;
            EXPECT_NE(t, QLatin1String(kTextKeys[int(k)].key)) << texts.LanguageFolder(i).toStdString();
        }
    }
    EXPECT_EQ(seen.filter(QStringLiteral("Deutsch")).size() + seen.filter(QStringLiteral("English")).size(), 2);
}

} // namespace

// The photos are decoded ahead on the workers, each once: a photo placed on
// the cover and on several months comes out as loading each object one after
// another gives it, and a damaged one, told when it was chosen, shows no
// picture and is not told again.
TEST_F(CalendarWizardTest, PhotosPlacedTwiceComeOutAsLoadedOneByOne)
{
    choose("K5", 2027, 1);
    ThemeRecord &t = doc().m_themes[doc().m_nTheme];
    t.m_picItems[0] = PictureFrameRecord{10, 10, 80, 40, 0};
    const QStringList pics = pictures({{800, 600}, {600, 900}, {1000, 500}});
    QImage detail(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < detail.height(); ++y)
        for (int x = 0; x < detail.width(); ++x)
            detail.setPixel(x, y, qRgb(x * 7 + y * 3, x * y, y * 5));
    const QString full = qpath("pics/ganz.jpg"), cut = qpath("pics/halb.jpg");
    ASSERT_TRUE(detail.save(full, "JPG", 90));
    QFile whole(full);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    qbtest::writeFile(cut.toStdString(), bytes.left(bytes.size() / 2).toStdString());
    const QString &a = pics[0], &b = pics[1], &c = pics[2];
    CalendarGeneratorInput in = input({a, b, a, cut, c, a, b, cut, a, b, c, a}, 13);
    in.askReport = false;
    in.cover.pictures[0] = a;
    QString toldWhenChosen;
    doc().JudgeChosenPicture(cut, toldWhenChosen);
    ASSERT_TRUE(toldWhenChosen.contains(QStringLiteral("halb.jpg")));
    qb::clearShownMessages();
    ASSERT_EQ(GenerateCalendar(doc(), in), CalendarGenerated::Done);

    auto expectAsLoaded = [&](const CPictureObj *o, const QString &path) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->m_strPicturePath, path);
        CPictureObj one;
        const CPictureObj::PreparedPicture p = CPictureObj::PreparePicture(path, one.GetColorMatrix());
        EXPECT_EQ(o->m_bMissing, p.Damaged());
        EXPECT_EQ(o->m_nPixelWidth, p.Damaged() ? p.status.size.width() : p.pixels.width());
        EXPECT_EQ(o->m_nPixelHeight, p.Damaged() ? p.status.size.height() : p.pixels.height());
        ASSERT_EQ(o->GetPreview() != nullptr, !p.preview.isNull());
        if (o->GetPreview())
            EXPECT_EQ(*o->GetPreview(), p.preview);
    };
    auto placed = [&](int page) -> const CPictureObj * {
        for (const CPictureObj *o : doc().m_pages[size_t(page)]->Objects())
            if (!o->m_bText && !o->m_bBackground && !o->m_strPicturePath.isEmpty())
                return o;
        return nullptr;
    };
    expectAsLoaded(placed(0), a);
    for (int m = 1; m <= 12; ++m) {
        SCOPED_TRACE(m);
        if (in.pictures[m - 1] != cut) {
            expectAsLoaded(placed(m), in.pictures[m - 1]);
            continue;
        }
        for (const CPictureObj *o : doc().m_pages[size_t(m)]->Objects())
            EXPECT_FALSE(o->m_strPicturePath == cut && o->GetPreview());
    }
    EXPECT_TRUE(doc().m_usedPictures.contains(cut));
    for (const auto &m : qb::shownMessages())
        EXPECT_FALSE(m.text.contains(QStringLiteral("halb.jpg"))) << m.text.toStdString();
}

// A picture's print quality is the one rule wherever it is rated: the mark a
// photo gets on the planner, as made and after the user cut it down to a part
// in the crop dialog, is the mark it has after the planner is saved and opened
// again, whatever the photo's shape and turn against its frame.
TEST_F(CalendarWizardTest, PrintQualityIsTheSameAfterReopening)
{
    // Camera photos as stored (width x height) and how they are turned.
    struct Photo {
        int width, height, orientation;
    } photos[] = {{1200, 800, 1}, {800, 1200, 1}, {3000, 1000, 1}, {1000, 3000, 1},
                  {2400, 2400, 1}, {500, 300, 1},  {3000, 2000, 6}, {2000, 3000, 8}};
    auto levels = [&] {
        std::vector<int> out;
        for (const auto &page : doc().m_pages)
            for (const CPictureObj *o : page->Objects())
                if (!o->m_bText && !o->m_strPicturePath.isEmpty())
                    out.push_back(o->m_nQuality);
        return out;
    };
    for (const char *code : {"KP1", "KP2", "KP3", "KP4", "KP5", "KP6"}) {
        for (const Photo &p : photos) {
            for (const bool cropped : {false, true}) {
                SCOPED_TRACE(std::string(code) + " " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                             " turned " + std::to_string(p.orientation) + (cropped ? " cropped" : ""));
                m_doc->OnNewDocument();
                choose(code, 2027, 1);
                const QString photo = qpath("pics/photo.jpg");
                std::filesystem::create_directories(qpath("pics").toStdString());
                qbtest::writeFile(photo.toStdString(), qbtest::withOrientation(
                                                           qbtest::flatJpeg(p.width, p.height, 90, 140, 200), p.orientation));
                qb::queueWarningAnswer({1, 0});
                ASSERT_EQ(GenerateCalendar(doc(), input({photo}, doc().m_nPageCount)), CalendarGenerated::Done);
                if (cropped)
                    for (const auto &page : doc().m_pages)
                        for (CPictureObj *o : page->Objects())
                            if (!o->m_bText && !o->m_strPicturePath.isEmpty()) {
                                // The middle of the part shown, as the crop dialog leaves it.
                                const QRect c = o->m_rcCrop;
                                o->m_rcCrop = QRect(c.x() + c.width() / 4, c.y() + c.height() / 4, c.width() / 2,
                                                    c.height() / 2);
                                RateObjectQuality(o);
                            }
                const std::vector<int> made = levels();
                ASSERT_FALSE(made.empty());
                const QString file = qpath("planer.qka");
                ASSERT_TRUE(doc().OnSaveDocument(file));
                ASSERT_TRUE(doc().OnOpenDocument(file));
                EXPECT_EQ(levels(), made);
            }
        }
    }
}
