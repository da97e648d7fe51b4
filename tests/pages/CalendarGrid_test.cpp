// Calendar grids of month, week and year pages, checked through the texts a
// build places (layer, text, box, style), the cell paths and rendered pixels.
#include "document/PictureObjList.h"
#include "pages/ProductType.h"
#include "document/CalendarGrid.h"

#include "TestUtil.h"

#include <QDate>
#include <QImage>
#include <QPainterPath>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <cmath>
#include <set>

namespace {

using qb::CalendarGrid;
using qb::PlacedText;

// An A4 page with a grid box of 2100 x 1200 units, weekday names on top and
// week numbers to the left, as the usual month layouts have it.
struct Page {
    CPictureObjList page;
    std::vector<PlacedText> placed;
    QStringList holidays;

    Page(int code, int year, int split = 7)
    {
        page.m_nMonthCode = code;
        page.m_nYear = year;
        page.m_nGridSplit = split;
        page.m_rcGrid = QRectF(100, 2000, 2100, 1200);
        page.m_rcMonth = QRectF(100, 1800, 1200, 150);
        page.m_rcYear = QRectF(1500, 1800, 700, 150);
        page.m_nMonthAlign = 1;
        page.m_nYearAlign = 3;
        page.m_nWeekdayPos = 1;
        page.m_nWeekNumberPos = 3;
        page.m_bShowWeekNumbers = true;
        page.m_nGridAlign = 2;
        page.m_nGridVAlign = 2;
    }
    bool build()
    {
        placed.clear();
        CalendarGrid grid(page, &holidays);
        grid.setTrace(&placed);
        return grid.BuildCalendarGrid();
    }
    std::vector<PlacedText> layer(const char *name) const
    {
        std::vector<PlacedText> out;
        for (const PlacedText &t : placed)
            if (t.layer == name)
                out.push_back(t);
        return out;
    }
    QStringList texts(const char *name) const
    {
        QStringList out;
        for (const PlacedText &t : layer(name))
            out << t.text;
        return out;
    }
    const PlacedText *day(int d) const
    {
        for (const PlacedText &t : placed)
            if (t.layer == "days" && t.text == QString::number(d))
                return &t;
        return nullptr;
    }
    // Row and column of a day from its box, in day cells from the weekday names' first cell.
    std::pair<int, int> cellOf(int d) const
    {
        const QRectF b = day(d)->box;
        const double x0 = layer("weekdays")[0].box.x();
        return {int(std::lround((b.y() - day(1)->box.y()) / b.height())), int(std::lround((b.x() - x0) / b.width()))};
    }
    int gridRows() const { return int(std::lround(page.m_rcGrid.height() / CalendarGrid(const_cast<CPictureObjList &>(page)).GetGridCellSize().height())); }
    bool inHolidayArea(const QRectF &box) const { return page.m_pathHolidayCells.toPainterPath().contains(box.center()); }
};

TEST(MonthPage, January2016BeginsInWeek53)
{
    Page p(1, 2016);
    ASSERT_TRUE(p.build());
    EXPECT_EQ(p.gridRows(), 5 + 1); // five weeks and the weekday row
    EXPECT_EQ(p.cellOf(1), std::make_pair(0, 4)); // Friday
    EXPECT_EQ(p.cellOf(2), std::make_pair(0, 5));
    EXPECT_EQ(p.cellOf(3), std::make_pair(0, 6)); // Sunday
    EXPECT_EQ(p.cellOf(4), std::make_pair(1, 0));
    EXPECT_EQ(p.cellOf(31), std::make_pair(4, 6));
    EXPECT_EQ(p.texts("weeknumbers"), (QStringList{"53.", "1.", "2.", "3.", "4."}));
    EXPECT_EQ(p.texts("weekdays"), (QStringList{"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"}));
    EXPECT_EQ(p.texts("title"), (QStringList{"2016", "Januar"}));
    EXPECT_EQ(p.page.m_nLastWeek, 4);
}

TEST(MonthPage, December2014EndsInWeekOneOfTheNextYear)
{
    Page p(12, 2014);
    ASSERT_TRUE(p.build());
    EXPECT_EQ(p.gridRows(), 5 + 1);
    EXPECT_EQ(p.texts("weeknumbers"), (QStringList{"49.", "50.", "51.", "52.", "1."}));
    EXPECT_EQ(p.page.m_nLastWeek, 1);
    // A year of 53 weeks counts on to 53 at its end.
    Page d2015(12, 2015);
    ASSERT_TRUE(d2015.build());
    EXPECT_EQ(d2015.texts("weeknumbers"), (QStringList{"49.", "50.", "51.", "52.", "53."}));
}

TEST(MonthPage, RowsAndColumnsBySplit)
{
    struct Case {
        int month, year, split, rows, cols;
    } cases[] = {
        {2, 2010, 7, 4, 7},   // 1 February a Monday, 28 days
        {2, 2016, 7, 5, 7},   // 29 days
        {4, 2016, 31, 1, 30}, // one row of all days
        {4, 2016, 1, 30, 1},  // one column of all days
        {5, 2016, 2, 16, 2},  // two columns of 16
        {2, 2016, 6, 7, 5},   // weeks as columns
        {5, 2016, 14, 6, 14}, // 6 weeks in rows of 14 days: 3 rows
    };
    for (const Case &c : cases) {
        Page p(c.month, c.year, c.split);
        p.page.m_bShowWeekNumbers = false;
        p.page.m_nWeekdayPos = 0;
        ASSERT_TRUE(p.build());
        const QSize cell = CalendarGrid(p.page).GetGridCellSize();
        const int rows = c.split == 14 ? 3 : c.rows;
        EXPECT_EQ(cell.height(), int(1200.f / rows)) << c.month << "/" << c.year << " split " << c.split;
        EXPECT_EQ(cell.width(), int(2100.f / c.cols)) << c.month << "/" << c.year << " split " << c.split;
    }
}

TEST(MonthPage, SplitSixPutsWeeksInColumnsWithWeekNumbersAbove)
{
    Page p(2, 2016, 6);
    p.page.m_nWeekdayPos = 3; // names in a column to the left
    p.page.m_nWeekNumberPos = 1; // numbers in a row above
    ASSERT_TRUE(p.build());
    EXPECT_EQ(p.texts("weekdays"), (QStringList{"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"}));
    std::set<double> xs;
    for (const PlacedText &t : p.layer("weekdays"))
        xs.insert(t.box.x());
    EXPECT_EQ(xs.size(), 1u);
    EXPECT_EQ(p.texts("weeknumbers"), (QStringList{"5.", "6.", "7.", "8.", "9."}));
    std::set<double> ys;
    for (const PlacedText &t : p.layer("weeknumbers"))
        ys.insert(t.box.y());
    EXPECT_EQ(ys.size(), 1u);
    // The corner cell left of the first number belongs to the week-number cells.
    const QRectF cells = p.page.m_pathWeekNumberCells.bounds();
    const double cw = 2100.0 / (5 + 1);
    EXPECT_NEAR(cells.left(), 100.0, 0.01); // the corner above the weekday names
    EXPECT_NEAR(cells.width(), 6 * cw, 0.01);
    // Day 7 (a Sunday) is in row 6 of column 0, day 8 in row 0 of column 1.
    EXPECT_DOUBLE_EQ(p.day(7)->box.x(), p.day(1)->box.x());
    EXPECT_GT(p.day(8)->box.x(), p.day(7)->box.x());
    EXPECT_DOUBLE_EQ(p.day(8)->box.y(), p.day(1)->box.y());
}

TEST(MonthPage, SundaysAndHolidays)
{
    Page p(5, 2016);
    p.holidays << "05.05.2016" << "5.5.2016";
    ASSERT_TRUE(p.build());
    for (int d : {1, 5, 8, 15, 22, 29})
        EXPECT_EQ(p.day(d)->style, 1) << d;
    for (int d : {2, 4, 6, 30, 31})
        EXPECT_EQ(p.day(d)->style, 0) << d;
    EXPECT_TRUE(p.inHolidayArea(p.day(5)->box));
    EXPECT_TRUE(p.inHolidayArea(p.day(8)->box));
    EXPECT_FALSE(p.inHolidayArea(p.day(4)->box));
    EXPECT_EQ(p.page.m_pathHolidayCells.fillMode(), qb::FillMode::Winding);

    p.page.m_bShowYear = false; // also switches the marking off
    ASSERT_TRUE(p.build());
    for (int d : {1, 5, 8})
        EXPECT_EQ(p.day(d)->style, 0) << d;
    EXPECT_TRUE(p.inHolidayArea(p.day(8)->box)); // Sunday cells stay in the holiday area
    EXPECT_FALSE(p.inHolidayArea(p.day(5)->box));
    EXPECT_EQ(p.texts("title"), QStringList{"Mai"});
}

TEST(MonthPage, PositionZeroSwitchesElementsOff)
{
    Page p(3, 2016);
    p.page.m_nWeekdayPos = 0;
    p.page.m_nWeekNumberPos = 0;
    ASSERT_TRUE(p.build());
    EXPECT_FALSE(p.page.m_bShowWeekdays);
    EXPECT_FALSE(p.page.m_bShowWeekNumbers);
    EXPECT_TRUE(p.layer("weekdays").empty());
    EXPECT_TRUE(p.layer("weeknumbers").empty());
    EXPECT_EQ(p.texts("days").size(), 31);
}

TEST(WeekPage, FirstWeekOf2016)
{
    Page p(101, 2016, 7);
    ASSERT_TRUE(p.build());
    EXPECT_EQ(p.texts("days"), (QStringList{"4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(p.texts("title"), (QStringList{"2016", "Januar"}));
    EXPECT_EQ(p.texts("weeknumbers"), QStringList{"1."});
    EXPECT_EQ(p.page.m_nLastWeek, 0);
    // Week 1 of 2015 begins in December 2014; a holiday there is found by its real date.
    Page w(101, 2015, 7);
    w.holidays << "29.12.2014";
    ASSERT_TRUE(w.build());
    EXPECT_EQ(w.texts("days"), (QStringList{"29", "30", "31", "1", "2", "3", "4"}));
    EXPECT_EQ(w.day(29)->style, 1);
    EXPECT_EQ(w.day(30)->style, 0);
}

TEST(YearPage, TwelveMonthsFromTheFirstMonthAndTheCaption)
{
    Page p(1005, 2016, 7);
    ASSERT_TRUE(p.build());
    const QStringList titles = p.texts("title");
    EXPECT_EQ(titles, (QStringList{"Mai", "Juni", "Juli", "August", "September", "Oktober", "November", "Dezember",
                                   "Januar", "Februar", "März", "April", "2016/2017"}));
    EXPECT_EQ(p.texts("days").size(), 365);

    Page q(1001, 2016, 1);
    q.page.m_nWeekdayPos = 0;
    q.page.m_nWeekNumberPos = 0;
    ASSERT_TRUE(q.build());
    EXPECT_EQ(q.texts("title").last(), QString("2016"));
    EXPECT_EQ(q.texts("days").size(), 366);
    // Split 1 on a year page: 31 rows for every month, February too.
    const auto days = q.layer("days");
    EXPECT_FLOAT_EQ(float(days[40].box.height()), 1200.f / 31);
}

// A year planner's twelve month names side by side, each in its twelfth of
// the month box: at the page's title size (320, as a large year title gives
// it) "September" ran into October's twelfth. Every name keeps to its own
// twelfth, at one size for all twelve, as large as the longest allows.
TEST(YearPage, MonthNamesKeepToTheirTwelfths)
{
    for (const bool vertical : {false, true}) {
        Page p(1001, 2027, 1);
        p.page.m_rcGrid = QRectF(118, 6117, 5670, 1900);
        p.page.m_rcMonth = QRectF(118, 5787, 5670, vertical ? 1500 : 330);
        p.page.m_nMonthAlign = 2;
        p.page.m_bMonthVertical = vertical;
        p.page.m_nTitleFontSize = 320;
        ASSERT_TRUE(p.build());
        const std::vector<PlacedText> names = [&] {
            auto all = p.layer("title");
            all.pop_back(); // the year
            return all;
        }();
        ASSERT_EQ(names.size(), 12u);
        const QPainterPath title = p.page.m_pathTitle.toPainterPath();
        const qreal twelfth = p.page.m_rcMonth.width() / 12;
        for (int i = 1; i < 12; ++i) {
            const qreal x = p.page.m_rcMonth.x() + i * twelfth;
            EXPECT_FALSE(title.intersects(QRectF(x - 1, p.page.m_rcMonth.y(), 2, p.page.m_rcMonth.height())))
                << "a name crosses into the twelfth of " << names[size_t(i)].text.toStdString()
                << (vertical ? " (set upright)" : "");
        }
        // As large as the longest name allows: the names fill half their box's height (or width).
        const QRectF all = title.boundingRect().intersected(p.page.m_rcMonth);
        if (vertical)
            EXPECT_GT(all.height(), 0.5 * p.page.m_rcMonth.height());
        else
            EXPECT_GT(all.width(), 0.5 * p.page.m_rcMonth.width());
        // The page's own title size is kept: only the drawing of the names is limited.
        EXPECT_EQ(p.page.m_nTitleFontSize, 320);
    }
}

// The weekday names beside the days name the days they stand beside, in
// every arrangement of a month's days: rows of weeks, one row or one column
// of all days, two columns of 16 (the narrow desk calendar's, whose column of
// names stands right of the second column, days 17 to 31), with the names
// above, below, left or right. The narrow desk calendar read "Mo" beside
// Friday 1 January 2027 and beside Sunday 17 January, and in the last row of
// a long month, where the second column has no day, "Mo" beside Saturday
// 16 January.
TEST(MonthPage, WeekdayNamesNameTheDaysBesideThem)
{
    const QStringList names{QString(), "Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    int checked = 0;
    for (const int split : {1, 2, 7, 14, 31}) {
        // Names in a column beside columns of days, in a row above or below rows of them.
        const bool daysInColumns = split <= 2;
        for (const int position : daysInColumns ? std::vector<int>{3, 4} : std::vector<int>{1, 2}) {
            for (int month = 1; month <= 13; ++month) {
                const int m = month <= 12 ? month : 2, year = month <= 12 ? 2027 : 2028;
                Page p(m, year, split);
                p.page.m_nWeekdayPos = position;
                p.page.m_bShowWeekNumbers = false;
                p.page.m_nWeekNumberPos = 0;
                ASSERT_TRUE(p.build());
                const auto weekdays = p.layer("weekdays");
                const auto days = p.layer("days");
                ASSERT_FALSE(weekdays.empty());
                // A column of names (one x) names the days of its row, a row of names those of its column.
                const bool column = weekdays.size() > 1 && weekdays[0].box.x() == weekdays[1].box.x();
                for (const PlacedText &name : weekdays) {
                    const PlacedText *beside = nullptr;
                    for (const PlacedText &d : days) {
                        const bool inLine = column ? std::fabs(d.box.y() - name.box.y()) < 0.5
                                                   : std::fabs(d.box.x() - name.box.x()) < 0.5;
                        auto distance = [&](const PlacedText &t) {
                            return column ? std::fabs(t.box.x() - name.box.x()) : std::fabs(t.box.y() - name.box.y());
                        };
                        if (inLine && (!beside || distance(d) < distance(*beside)))
                            beside = &d;
                    }
                    // A name in a row where the column beside it has ended
                    // names the day nearest to it in its row.
                    if (!beside)
                        continue;
                    const int weekday = QDate(year, m, beside->text.toInt()).dayOfWeek();
                    EXPECT_EQ(name.text, names[weekday])
                        << "split " << split << ", names at " << position << ", " << m << "/" << year << ": beside day "
                        << beside->text.toStdString();
                    ++checked;
                }
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(GridBuild, NoCalendarAndDatesOutOfRange)
{
    for (int code : {0, -1}) {
        Page p(code, 2016);
        p.page.m_pathTitle.addLine({0, 0}, {1, 1});
        EXPECT_FALSE(p.build());
        EXPECT_TRUE(p.page.m_pathTitle.isEmpty());
        EXPECT_TRUE(p.page.m_pathDays.isEmpty());
    }
    Page bad(50, 2016); // not a code the program produces
    EXPECT_FALSE(bad.build());
    Page early(5, 1969);
    EXPECT_FALSE(early.build());
    // A broken layout's split or line count builds nothing instead of billions of cells.
    for (auto [split, lines] : {std::pair{2000000000, 0}, {7, 100000}, {-5000, 0}}) {
        Page huge(5, 2016, split);
        huge.page.m_nGridLines = lines;
        EXPECT_FALSE(huge.build()) << split << " " << lines;
        EXPECT_TRUE(huge.page.m_pathDays.isEmpty());
    }
    // Boxes and sizes from a damaged project file: no number, beyond any page,
    // or an em size no font engine should be asked for.
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    const std::function<void(CPictureObjList &)> damages[] = {
        [&](CPictureObjList &q) { q.m_rcGrid.setWidth(nan); },
        [](CPictureObjList &q) { q.m_rcYear.setX(std::numeric_limits<qreal>::infinity()); },
        [](CPictureObjList &q) { q.m_rcNotes.setHeight(-3e9); },
        [](CPictureObjList &q) { q.m_rcMonth.setY(2e6); },
        [](CPictureObjList &q) { q.m_nDayFontSize = 2000000000; },
        [](CPictureObjList &q) { q.m_nTitleFontSize = -2000000000; },
    };
    for (size_t i = 0; i < std::size(damages); ++i) {
        Page damaged(5, 2016);
        damages[i](damaged.page);
        EXPECT_FALSE(damaged.build()) << i;
        EXPECT_TRUE(damaged.page.m_pathTitle.isEmpty() && damaged.page.m_pathDays.isEmpty()) << i;
    }
    Page large(5, 2016);
    large.page.m_nDayFontSize = 1200; // 300 points, the largest size offered
    EXPECT_TRUE(large.build());
    Page none(5, 2016, 0); // no split: captions only
    EXPECT_TRUE(none.build());
    EXPECT_EQ(none.texts("title"), (QStringList{"2016", "Mai"}));
    EXPECT_TRUE(none.page.m_pathDays.isEmpty());
}

TEST(GridLayers, TableLineMasks)
{
    struct Case {
        int mask, rects;
        QRectF bounds;
    } cases[] = {
        {0, 5 + 8, QRectF(10, 20, 7 * 30 + 3, 4 * 40 + 3)},
        {63, 5 + 8, QRectF(10, 20, 7 * 30 + 3, 4 * 40 + 3)},
        {5, 2, QRectF(10, 20, 7 * 30 + 3, 4 * 40 + 3)}, // left and bottom
        {8, 1, QRectF(10, 20, 7 * 30 + 3, 3)},          // top
        {2, 1, QRectF(10 + 7 * 30, 20, 3, 4 * 40)},     // right
        {48, 3 + 6, QRectF(10 + 30, 20 + 40, 5 * 30 + 3 + 30, 2 * 40 + 3 + 40)},
    };
    for (const Case &c : cases) {
        CPictureObjList page;
        CalendarGrid(page).DrawTableLines(4, 7, 40, 30, 10, 20, c.mask);
        const QPainterPath path = page.m_pathTable.toPainterPath();
        int figures = 0;
        for (int i = 0; i < path.elementCount(); ++i)
            figures += path.elementAt(i).isMoveTo();
        EXPECT_EQ(figures, c.rects) << c.mask;
        if (c.mask != 48) {
            EXPECT_EQ(page.m_pathTable.bounds(), c.bounds) << c.mask;
        }
    }
    CPictureObjList page;
    CalendarGrid(page).DrawTableLines(0, 7, 40, 30, 10, 20, 0);
    EXPECT_TRUE(page.m_pathTable.isEmpty());
}

TEST(GridLayers, RegisterCaptions)
{
    CPictureObjList page;
    CalendarGrid grid(page);
    page.m_pathTable.addLine({1, 1}, {2, 2});
    grid.SetPageCaptions(2480, 3508, "", "");
    EXPECT_EQ(page.m_pathTable.pointCount(), 2);
    std::vector<PlacedText> placed;
    grid.setTrace(&placed);
    grid.SetPageCaptions(2480, 3508, "A-C", "D-F");
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].box.topLeft(), QPointF(124 / 2 + 27, 175));
    EXPECT_EQ(placed[1].box.topLeft(), QPointF(2480 - 124 / 2 - 34, 175));
    EXPECT_GT(page.m_pathTable.bounds().height(), 2000);
}

// The search from an estimate gives what trying every size from 499 down gives.
int fullScan(int w, int h, const QString &family, const QString &text)
{
    for (int s = 499; s > 0; --s) {
        QSizeF size;
        for (int style = 0; style <= 2; ++style) {
            qb::GraphicsPath path;
            if (path.addString(text, family, style, s, QRectF(), qb::TextAlign::Near) == qb::GpStatus::Ok) {
                size = path.bounds().size();
                break;
            }
        }
        if (size.width() <= w / 3 * 2 && size.height() <= h / 3 * 2)
            return s;
    }
    return 0;
}

TEST(FontFit, BoundedAndEqualToTheFullSearch)
{
    EXPECT_EQ(CalendarGrid::GetFittingFontSize(100000, 100000, "Arial", "88"), 499);
    EXPECT_EQ(CalendarGrid::GetFittingFontSize(2, 2, "Arial", "88"), 0);
    EXPECT_EQ(CalendarGrid::GetFittingFontSize(-30, 200, "Arial", "88"), 0);
    struct Case {
        int w, h;
        const char *family, *text;
    } cases[] = {{300, 298, "Arial", "88"},          {279, 120, "DejaVu Sans", "53."},
                 {1488, 210, "Arial", "Dezember"},   {640, 640, "Arial", "2016/2017"},
                 {97, 33, "Arial", "Mo"},            {2000, 1900, "Liberation Serif", "September"},
                 {57, 1000, "Arial", "W"},           {760, 760, "Arial", "88"}};
    for (const Case &c : cases)
        EXPECT_EQ(CalendarGrid::GetFittingFontSize(c.w, c.h, c.family, c.text), fullScan(c.w, c.h, c.family, c.text))
            << c.w << "x" << c.h << " " << c.text;
}

// A rendered page: the holiday's cell shows the holiday colour, a working day's does not.
TEST(PageDrawing, HolidayCellInTheHolidayColour)
{
    Page p(5, 2016);
    p.holidays << "05.05.2016";
    p.page.m_bFillHolidayCells = true;
    p.page.m_clrHolidayCells = 0x4080FF; // COLORREF: red FF, green 80, blue 40
    p.page.m_bShowTable = true;
    ASSERT_TRUE(p.build());
    QImage image(496, 702, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.scale(0.2, 0.2);
        p.page.Draw(ProductCalendar, &painter, 2480, 3508, false, true, false);
    }
    auto probe = [&](int d) {
        const QRectF b = p.day(d)->box;
        return image.pixelColor(QPoint(int((b.x() + b.width() * 0.12) * 0.2), int((b.y() + b.height() * 0.8) * 0.2)));
    };
    EXPECT_EQ(probe(5), QColor(255, 128, 64));
    EXPECT_EQ(probe(8), QColor(255, 128, 64));
    EXPECT_EQ(probe(4), QColor(Qt::white));
}

} // namespace

namespace {

// End to end: a holiday list file, qbtool's rendered PNG, and the cell of the
// holiday (found from the traced box of its day number) in the holiday colour.
TEST(PageDrawing, QbtoolDrawsAHolidayFromTheHolidayList)
{
    qbtest::TempDir dir;
    qbtest::writeFile(dir / "holiday.csv", "05.05.2016;Christi Himmelfahrt\r\n16.05.2016;Pfingstmontag\r\n1.5.2016;never\r\n");
    const std::string png = dir / "may.png";
    const auto r = qbtest::run(qbtest::qbtool() + " grid --month 5 --year 2016 --trace --holidays " +
                               qbtest::shellQuote(dir / "holiday.csv") + " --out " + qbtest::shellQuote(png) +
                               " 2>/dev/null");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    auto probeDay = [&](const std::string &day) {
        const size_t at = r.out.find("days\t" + day + "\t");
        EXPECT_NE(at, std::string::npos) << day;
        double x, y, w, h;
        std::sscanf(r.out.c_str() + at + 6 + day.size(), "%lf,%lf,%lf,%lf", &x, &y, &w, &h);
        return image.pixelColor(QPoint(int((x + w * 0.12) * 0.2), int((y + h * 0.8) * 0.2)));
    };
    const QColor holiday(0xFF, 0xC0, 0xCB); // the page's default holiday colour 0xCBC0FF
    EXPECT_EQ(probeDay("5"), holiday);
    EXPECT_EQ(probeDay("16"), holiday);
    EXPECT_EQ(probeDay("15"), holiday); // a Sunday
    EXPECT_EQ(probeDay("4"), QColor(Qt::white));
    EXPECT_EQ(probeDay("2"), QColor(Qt::white)); // "1.5.2016" matches no day
}

} // namespace

// Month codes and years from a damaged file at the ends of an int: a year page
// builds nothing and ends at once (its months were once counted twelve at a
// time, seconds for the largest code, and the year overflowed); a code whose
// months run past December counts on into the next years.
TEST(GridBuild, ExtremeMonthCodesAndYearsEndAtOnce)
{
    const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
    const std::pair<int, int> cases[] = {{big, 2016},  {big, big},     {1001, big},  {1001, small}, {small, 2016},
                                         {big - 11, 0}, {1013, 2015}, {5, big},     {5, small},    {120, big}};
    // The time these take is measured in the calendar bench; here the early
    // end shows as a refused build that placed no text at all.
    for (const auto &[code, year] : cases) {
        Page p(code, year, 7);
        const bool built = p.build();
        CalendarGrid(p.page).GetGridCellSize();
        EXPECT_EQ(built, code == 1013) << code << " " << year;
        if (!built) {
            EXPECT_TRUE(p.placed.empty()) << code << " " << year << ": " << p.placed.size() << " texts";
        }
    }
    Page next(1013, 2015, 7); // January to December 2016
    ASSERT_TRUE(next.build());
    EXPECT_EQ(next.texts("days").size(), 366);
    // The cell size asks the same of the page as the build (a split at the
    // largest int once overflowed there).
    for (int split : {big, small, 367}) {
        Page p(5, 2016, split);
        EXPECT_EQ(CalendarGrid(p.page).GetGridCellSize(), QSize(0, 0)) << split;
    }
}
