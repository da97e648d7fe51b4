// The dates, default layouts and register pages a calendar project's pages get
// when its format and start are chosen, and the command that builds one.
#include "pages/CalendarPrintCheck.h"
#include "pages/DocFixture.h"

#include "document/PictureObjList.h"
#include "pages/LayoutReader.h"
#include "platform/Warning.h"

#include <QDate>
#include <map>
#include <sstream>
#include <tuple>

using qbtest::DocTest;

namespace {

class CalendarDates : public DocTest {
protected:
    std::unique_ptr<CDrelmoDoc> calendar()
    {
        auto doc = makeDoc({QStringLiteral("/kalender")});
        doc->OnNewDocument();
        doc->CompleteStartUp();
        return doc;
    }
};

// Python's isocalendar() judges the week pages: slot s shows the ISO week of
// D + 7(s - 1) days, D being 1 January of the start year when the calendar
// starts with week 1 (a year whose 1 January lies in the previous year's last
// week starts there), else the Monday of the start week.
TEST_F(CalendarDates, WeekCalendarsFollowIsoWeeks)
{
    const auto py = qbtest::run("python3 -c " + qbtest::shellQuote(R"(
import datetime as dt
for y in range(2015, 2031):
    for m in (1, 2, 30):
        d = dt.date(y, 1, 1) if m == 1 else dt.date.fromisocalendar(y, m, 1)
        for s in range(1, 54):
            iy, iw, _ = (d + dt.timedelta(7 * (s - 1))).isocalendar()
            print(y, m, s, iw + 100, iy)
)"));
    ASSERT_EQ(py.exitCode, 0);
    std::map<std::tuple<int, int, int>, std::pair<int, int>> expected;
    std::istringstream in(py.out);
    for (int y, m, s, code, year; in >> y >> m >> s >> code >> year;)
        expected[{y, m, s}] = {code, year};
    ASSERT_EQ(expected.size(), 16u * 3u * 53u);

    auto doc = calendar();
    doc->m_nPageCount = 54;
    int checked = 0;
    for (int y = 2015; y <= 2030; ++y) {
        for (int m : {1, 2, 30}) {
            doc->m_nStartYear = y;
            doc->m_nStartMonth = m;
            doc->AssignCalendarDates(0, false);
            EXPECT_EQ(doc->m_pages[0]->m_nMonthCode, 0) << y << " W" << m;
            for (int s = 1; s <= 53; ++s) {
                const auto want = expected[{y, m, s}];
                EXPECT_EQ(doc->m_pages[s]->m_nMonthCode, want.first) << y << " W" << m << " slot " << s;
                EXPECT_EQ(doc->m_pages[s]->m_nYear, want.second) << y << " W" << m << " slot " << s;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 16 * 3 * 53);
}

// A calendar that starts in the previous year's last week moves its start
// there, so dating the pages again gives the same pages.
TEST_F(CalendarDates, WeekOneInThePreviousYearMovesTheStart)
{
    auto doc = calendar();
    doc->m_nPageCount = 54;
    doc->m_nStartYear = 2016;
    doc->m_nStartMonth = 1;
    doc->AssignCalendarDates(0, false);
    EXPECT_EQ(doc->m_nStartYear, 2015);
    EXPECT_EQ(doc->m_nStartMonth, 53);
    EXPECT_EQ(doc->m_pages[2]->m_nCalendarPeriods, 52);
    std::vector<std::pair<int, int>> first;
    for (int s = 1; s < 54; ++s)
        first.emplace_back(doc->m_pages[s]->m_nMonthCode, doc->m_pages[s]->m_nYear);
    doc->AssignCalendarDates(0, false);
    for (int s = 1; s < 54; ++s)
        EXPECT_EQ(std::make_pair(doc->m_pages[s]->m_nMonthCode, doc->m_pages[s]->m_nYear), first[size_t(s - 1)]) << s;
}

// Month calendars start at the chosen month and run on into the next year;
// QDate's month arithmetic judges. The twelve slots after the months carry no
// date; the slots a month calendar never reaches keep what a week calendar
// left there.
TEST_F(CalendarDates, MonthCalendarsWrapIntoTheNextYear)
{
    auto doc = calendar();
    for (const auto &[year, month] : {std::pair{2016, 11}, {2026, 1}, {2026, 12}, {2029, 7}}) {
        doc->m_nPageCount = 54;
        doc->m_nStartYear = 2026;
        doc->m_nStartMonth = 2;
        doc->AssignCalendarDates(0, false);
        std::vector<std::pair<int, int>> weeks;
        for (int s = 0; s < 56; ++s)
            weeks.emplace_back(doc->m_pages[s]->m_nMonthCode, doc->m_pages[s]->m_nYear);
        doc->m_nPageCount = 13;
        doc->m_nStartYear = year;
        doc->m_nStartMonth = month;
        doc->AssignCalendarDates(0, false);
        EXPECT_EQ(doc->m_pages[0]->m_nMonthCode, 0);
        EXPECT_EQ(doc->m_nCalendarPeriods, 12);
        for (int s = 1; s <= 12; ++s) {
            const QDate d = QDate(year, month, 1).addMonths(s - 1);
            EXPECT_EQ(doc->m_pages[s]->m_nMonthCode, d.month()) << year << "-" << month << " slot " << s;
            EXPECT_EQ(doc->m_pages[s]->m_nYear, d.year()) << year << "-" << month << " slot " << s;
        }
        for (int s = 13; s <= 24; ++s) {
            EXPECT_EQ(doc->m_pages[s]->m_nMonthCode, -1) << s;
            EXPECT_EQ(doc->m_pages[s]->m_nYear, -1) << s;
        }
        for (int s = 25; s < 56; ++s)
            EXPECT_EQ(std::make_pair(doc->m_pages[s]->m_nMonthCode, doc->m_pages[s]->m_nYear), weeks[size_t(s)]) << s;
    }
    // A single-page calendar dates every slot with its year page.
    doc->m_nPageCount = 0;
    doc->m_nStartMonth = 5;
    doc->AssignCalendarDates(0, false);
    for (int s = 0; s < 56; ++s)
        EXPECT_EQ(doc->m_pages[s]->m_nMonthCode, 1005) << s;
}

struct DefaultRow {
    const char *code;
    int page;
    const char *file;
    int weekdayEm, dayEm, titleEm;
    bool weekNumbers, table;
};

// The default layout of every calendar format of the sample data: the named
// file (read here by the layout reader itself) lies on the named page, with
// the named sizes and switches.
TEST_F(CalendarDates, DefaultLayoutOfEveryFormat)
{
    const DefaultRow rows[] = {
        {"K5", 1, "1p001.lpk", -1, -1, -1, false, true},   {"K6", 1, "1p001.lpk", 64, 80, -1, true, true},
        {"K7", 1, "1p001.lpk", -1, -1, -1, true, true},    {"K8", 1, "1p001.lpk", 112, -1, -1, true, true},
        {"K1", 1, "1p001.lpk", -1, 56, -1, true, true},    {"K2", 1, "1p001.lpk", 40, -1, -1, true, true},
        {"K9", 1, "1pt012.lpk", -1, 80, -1, true, true},   {"KPH", 1, "KP_4.lpk", -1, -1, -1, true, true},
        {"KW1", 1, "2p002.lpk", -1, -1, -1, true, true},   {"KW2", 1, "2p002.lpk", -1, 32, -1, true, true},
        {"KW3", 1, "2p006.lpk", -1, 64, -1, true, true},   {"KW4", 1, "2p002.lpk", -1, 40, -1, true, true},
        {"KT1", 1, "1p11.lpk", 56, 72, -1, false, true},   {"KT2", 1, "1p001.lpk", 40, -1, -1, true, true},
        {"KT3", 1, "1p05.lpk", 40, 56, -1, false, false},  {"KT4", 1, "2p006.lpk", -1, -1, -1, true, true},
        {"KT5", 1, "2p002.lpk", 32, -1, -1, true, true},   {"KT6", 1, "2p0026.lpk", 56, 88, 88, true, true},
        {"KP1", 0, "3p011.lpk", -1, -1, 64, true, true},   {"KP2", 0, "3p001.lpk", -1, -1, -1, true, true},
        {"KP3", 0, "3p011.lpk", -1, -1, -1, true, true},   {"KP4", 0, "3p001.lpk", -1, -1, -1, true, true},
        {"KP5", 0, "3p011.lpk", -1, -1, 112, true, true},  {"KP6", 0, "3p001.lpk", -1, -1, -1, true, true},
        {"KXF1", 1, "1p001.lpk", -1, -1, -1, false, true}, {"KXF2", 1, "1p001.lpk", 64, 80, -1, true, true},
        {"KGF1", 1, "1p001.lpk", -1, -1, -1, true, true},  {"KGF2", 1, "1p001.lpk", 112, -1, -1, true, true},
        {"KXL1", 1, "1p001.lpk", -1, -1, -1, true, true},  {"KXL2", 1, "1p001.lpk", 112, -1, -1, true, true},
    };
    auto probe = calendar();
    QStringList codes = qbtest::formatCodes(*probe);
    codes.removeAll(QString());
    ASSERT_EQ(codes.size(), int(std::size(rows))); // every format of the sample data has its row

    for (const DefaultRow &row : rows) {
        SCOPED_TRACE(row.code);
        auto doc = calendar();
        const int f = qbtest::formatWithCode(*doc, row.code);
        ASSERT_GE(f, 0);
        doc->m_nFormat = f;
        doc->m_nStartYear = 2026;
        doc->m_nStartMonth = 3;
        doc->FillLayoutImageList();
        doc->ApplyCalendarDefaultLayouts(f);
        const CPictureObjList &page = *doc->m_pages[size_t(row.page)];
        const int week = QString::fromLatin1(row.code).startsWith(QLatin1String("KW")) ||
                         (QString::fromLatin1(row.code).startsWith(QLatin1String("KT")) && row.code[2] >= '4');
        EXPECT_EQ(page.m_nMonthCode, row.page == 0 ? 1003 : week ? 103 : 3);
        EXPECT_EQ(doc->m_nCalendarPeriods, week ? 53 : 12); // 2026 begins on a Thursday

        LayoutRecord layout;
        ASSERT_TRUE(qb::readLayoutFile(qbtest::shippedData() + "/Layouts/Kalender/" + row.file, layout));
        const FormatRecord &fr = doc->m_formats[f];
        const PercentRect &g = layout.m_rcCal;
        // The layout's grid, with the rest of the page fitted below the
        // binding and inside the cut line: one factor for both directions, at
        // most 1 (the register calendar's, bound and cut, 0.84).
        const double k = page.m_rcGrid.width() / (fr.m_nPageWidth * g.fWidth / 100);
        EXPECT_LE(k, 1 + 1e-6);
        EXPECT_GT(k, 0.8);
        EXPECT_NEAR(page.m_rcGrid.height(), fr.m_nPageHeight * g.fHeight / 100 * k, 1);
        const std::string wrong = qbtest::misprinted(
            page, QSizeF(doc->CalendarPageSize(row.page)), fr);
        EXPECT_TRUE(wrong.empty()) << wrong;
        EXPECT_EQ(page.m_nGridSplit, layout.m_nCalSplit);
        int frames = 0;
        for (const PictureFrameRecord &fr2 : layout.m_imageFrames)
            frames += fr2.m_fWidth != 0 ? 1 : 0;
        int placeholders = 0;
        for (const CPictureObj *o : page.Objects())
            placeholders += o->m_bPlaceholder && !o->m_bText ? 1 : 0;
        EXPECT_EQ(placeholders, frames);
        if (row.weekdayEm >= 0) {
            EXPECT_EQ(page.m_nWeekdayFontSize, row.weekdayEm);
        }
        if (row.dayEm >= 0) {
            EXPECT_EQ(page.m_nDayFontSize, row.dayEm);
        }
        if (row.titleEm >= 0) {
            EXPECT_EQ(page.m_nTitleFontSize, row.titleEm);
        }
        if (row.page == 1) {
            EXPECT_EQ(page.m_bShowWeekNumbers, row.weekNumbers && layout.m_nWeekNrPos != 0);
            EXPECT_EQ(page.m_bShowTable, row.table);
        }
    }
}

// The command prints one line per slot in use with the layout of the format's
// default; the week calendar's lines agree with Python's isocalendar().
TEST_F(CalendarDates, CalendarNewCommand)
{
    const auto r = qbtest::run(qbtest::qbtool() + " calendar new KW3 2016-W01 2>/dev/null");
    ASSERT_EQ(r.exitCode, 0);
    const auto py = qbtest::run("python3 -c " + qbtest::shellQuote(R"(
import datetime as dt
d = dt.date(2016, 1, 1)
print('0\t0\t2016\t-')
for s in range(1, 54):
    y, w, _ = (d + dt.timedelta(7 * (s - 1))).isocalendar()
    print('%d\t%d\t%d\t2p006.lpk' % (s, w + 100, y))
)"));
    ASSERT_EQ(py.exitCode, 0);
    EXPECT_EQ(r.out, py.out);

    // The other command lines through one batch, each in a process of its own.
    struct Bad {
        const char *args;
        int exit;
    };
    const Bad bad[] = {Bad{"calendar new K5 2026-W03", 2}, Bad{"calendar new KW1 2026-03", 2},
                       Bad{"calendar new K5 2026-13", 1}, Bad{"calendar new KW1 2027-W53", 1},
                       Bad{"calendar new NOPE 2026-01", 1}, Bad{"calendar new K5", 2},
                       Bad{"calendar old K5 2026-01", 2}, Bad{"calendar new K5 2026-01 --today never", 2}};
    std::vector<std::vector<std::string>> lines{{"calendar", "new", "KP2", "2026-04"}};
    for (const Bad &b : bad)
        lines.push_back(qbtest::words(b.args));
    const auto results = qbtest::runBatch(lines);
    ASSERT_EQ(results.size(), lines.size());
    EXPECT_EQ(results[0].exitCode, 0);
    EXPECT_NE(results[0].out.find("\t3p001.lpk\n"), std::string::npos) << results[0].out;
    for (size_t i = 0; i < std::size(bad); ++i) {
        const Bad &b = bad[i];
        const qbtest::BatchResult &e = results[i + 1];
        EXPECT_EQ(e.exitCode, b.exit) << b.args;
        if (b.exit == 1) {
            EXPECT_NE(e.err.find("qbtool calendar: "), std::string::npos) << b.args << ": " << e.err;
        }
    }
}

// The register columns of the tall "KPH" pages end inside the page, as far
// from the right edge as they start from the left; where the columns fit, the
// column width stays half the page height less the margin. Blank captions
// leave only the ruled lines in the path.
TEST_F(CalendarDates, RegisterColumnsStayOnThePage)
{
    const QString blank = QStringLiteral(" ");
    struct Case {
        int W, H;
        double left, right;
    };
    for (const Case &c : {Case{2598, 5906, 109, 2598 - 109}, // KPH: the formula would end at 4024
                          Case{8000, 2000, 245, 4200 + 900 + 3}}) {
        CPictureObjList page;
        ASSERT_TRUE(page.SetPageCaptions(c.W, c.H, blank, blank));
        const QRectF b = page.m_pathTable.bounds();
        EXPECT_NEAR(b.left(), c.left, 1) << c.W << "x" << c.H;
        EXPECT_NEAR(b.right(), c.right, 1) << c.W << "x" << c.H;
    }
}

} // namespace

namespace {

// Copying a page's calendar presentation: a cancelled warning changes no page;
// confirmed with the box ticked it switches the warnings off for good and
// copies the whole presentation; with warnings off the layout copy carries
// only the three style switches.
TEST_F(CalendarDates, PresentationToAllPages)
{
    auto doc = calendar();
    int refreshed = 0;
    DocumentUi ui;
    ui.refreshPageStrip = [&] { ++refreshed; };
    CDrelmoDoc::SetUi(ui);
    CPictureObjList &src = *doc->m_pages[3];
    src.m_strDayFont = QStringLiteral("Courier");
    src.m_clrDays = 0x123456;
    src.m_bShowWeekNumbers = true;
    src.m_bShowYear = false;
    // On the page and clear of the binding: copied as it is.
    src.m_rcGrid = QRectF(100, 400, 300, 400);

    doc->m_bWarnings = true;
    qb::clearShownWarnings();
    qb::queueWarningAnswer({2, 0});
    EXPECT_TRUE(doc->ApplyCalendarFontsToAllPages(3, true));
    EXPECT_EQ(qb::shownWarnings().size(), 1);
    EXPECT_EQ(doc->m_pages[7]->m_strDayFont, QStringLiteral("Arial"));
    EXPECT_EQ(refreshed, 1);

    qb::queueWarningAnswer({1, 1});
    EXPECT_TRUE(doc->ApplyCalendarFontsToAllPages(3, false));
    EXPECT_FALSE(doc->m_bWarnings);
    EXPECT_EQ(qb::Profile::getString(QStringLiteral("Settings"), QStringLiteral("Warnungen")), QStringLiteral("0"));
    for (int i : {1, 7, 12, 55}) {
        EXPECT_EQ(doc->m_pages[i]->m_strDayFont, QStringLiteral("Courier")) << i;
        EXPECT_EQ(doc->m_pages[i]->m_clrDays, COLORREF(0x123456)) << i;
        EXPECT_EQ(doc->m_pages[i]->m_rcGrid, QRectF(100, 400, 300, 400)) << i;
    }
    EXPECT_NE(doc->m_pages[0]->m_strDayFont, QStringLiteral("Courier")); // never the cover
    EXPECT_EQ(doc->m_pages[7]->m_nMonthCode, 7);                          // nor the date

    src.m_bShowWeekdays = false;
    src.m_strWeekdayFont = QStringLiteral("Times");
    EXPECT_TRUE(doc->ApplyCalendarLayoutToAllPages(3, false));
    EXPECT_EQ(qb::shownWarnings().size(), 2);
    EXPECT_FALSE(doc->m_pages[9]->m_bShowWeekdays);
    EXPECT_EQ(doc->m_pages[9]->m_strWeekdayFont, QStringLiteral("Arial"));
}

} // namespace
