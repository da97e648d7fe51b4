// Whole pages drawn by product type: the scrapbook's background over the
// pictures, calendar areas and grid layers, the plain background colour.
#include "document/DocTestUtil.h"
#include "document/PictureObjList.h"
#include "pages/ProductType.h"
#include "document/CalendarGrid.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

constexpr double kScale = 0.2; // 1000 page units -> 200 pixels

QImage render(CPictureObjList &page, int product, bool scrapbook = false, bool background = false)
{
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(kScale, kScale);
    if (background)
        page.DrawBackgroundImage(&painter);
    page.Draw(product, &painter, 1000, 1000, false, false, scrapbook);
    return image;
}

int countNot(const QImage &image, QColor colour, QRect area = QRect(0, 0, 200, 200))
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += !doctest::near(image.pixel(x, y), colour, 30);
    return n;
}

// A calendar page of May 2016 over the whole page, every area filled.
void calendarPage(CPictureObjList &page)
{
    page.m_nMonthCode = 5;
    page.m_nYear = 2016;
    page.m_nGridSplit = 7;
    page.m_rcGrid = QRectF(50, 300, 900, 650);
    page.m_rcMonth = QRectF(50, 100, 600, 150);
    page.m_nMonthAlign = 1;
    page.m_nWeekdayPos = 1;
    page.m_nWeekNumberPos = 3;
    page.m_nGridAlign = 2;
    page.m_nGridVAlign = 2;
    page.m_bShowWeekNumbers = true;
    page.m_bShowTable = true;
    page.m_bShowYear = false;
    ASSERT_TRUE(qb::CalendarGrid(page).BuildCalendarGrid());
}

TEST(PageDrawing, EmptyPagesByProduct)
{
    for (int product : {int(ProductBook), int(ProductPoster), int(ProductCards), 4}) {
        CPictureObjList page;
        page.SetBackgroundImages("", "");
        EXPECT_EQ(countNot(render(page, product), Qt::white), 0) << product;
    }
    // A calendar page without objects: its grid. Photo prints draw nothing, even a calendar.
    CPictureObjList cal;
    calendarPage(cal);
    EXPECT_GT(countNot(render(cal, ProductCalendar), Qt::white), 500);
    EXPECT_EQ(countNot(render(cal, 4), Qt::white), 0);
}

TEST(PageDrawing, PlainBackgroundCoversTheWholePage)
{
    CPictureObjList page;
    page.m_clrBackground = 0x00FF00; // green
    page.SetBackgroundImages("", "");
    page.SetPageRect(0, 0, 1000, 1000);
    const QImage image = render(page, ProductBook, false, true);
    EXPECT_EQ(countNot(image, Qt::green), 0);
}

TEST(PageDrawing, CalendarLayersAndAreaFlags)
{
    CPictureObjList page;
    calendarPage(page);
    page.m_clrHolidayCells = 0x0000FF; // red
    page.m_clrWeekdayCells = 0xFF0000; // blue
    page.m_bFillHolidayCells = false;
    page.m_bFillWeekdayCells = false;
    const QImage plain = render(page, ProductCalendar);
    int red = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            red += doctest::near(plain.pixel(x, y), Qt::red, 30);
    EXPECT_EQ(red, 0); // a colour without its flag is not drawn

    page.m_bFillHolidayCells = true;
    page.m_bFillWeekdayCells = true;
    const QImage filled = render(page, ProductCalendar);
    int blue = 0;
    red = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            red += doctest::near(filled.pixel(x, y), Qt::red, 30);
            blue += doctest::near(filled.pixel(x, y), Qt::blue, 30);
        }
    EXPECT_GT(red, 100);
    EXPECT_GT(blue, 100);

    // Weekday names, table and week numbers off: only the title and the days remain.
    page.m_bFillHolidayCells = page.m_bFillWeekdayCells = false;
    page.m_bShowWeekdays = false;
    page.m_bShowTable = false;
    page.m_bShowWeekNumbers = false;
    const QImage bare = render(page, ProductCalendar);
    const QRect weekdayRow(int(50 * kScale) + 1, int(300 * kScale) + 1, int(900 * kScale) - 2, int(650 / 7 * kScale) - 2);
    EXPECT_GT(countNot(plain, Qt::white, weekdayRow), 20);
    EXPECT_EQ(countNot(bare, Qt::white, weekdayRow), 0);
    EXPECT_GT(countNot(bare, Qt::white), 200); // title and day numbers
}

TEST(PageDrawing, ScrapbookBackgroundLiesOverPicturesTextsOnTop)
{
    qbtest::TempDir dir;
    // Opaque green paper with a transparent window in the middle of the page.
    QImage paper(100, 100, QImage::Format_ARGB32);
    paper.fill(Qt::green);
    for (int y = 30; y < 70; ++y)
        for (int x = 30; x < 70; ++x)
            paper.setPixel(x, y, qRgba(0, 0, 0, 0));
    const QString paperPath = doctest::save(dir, "paper.png", paper);
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString redPath = doctest::save(dir, "red.png", red);

    CPictureObjList page;
    page.SetPageRect(0, 0, 1000, 1000);
    ASSERT_TRUE(page.SetBackgroundImages(paperPath, "Seite"));
    auto text = std::make_unique<CPictureObj>();
    doctest::placeAt(*text, {100, 100, 900, 250});
    text->SetText({"Liberation Sans", "XXXX", 200, 1 | TextAlignCenter, 0x000000});
    text->m_bText = 1;
    page.AddTail(std::move(text));
    auto picture = std::make_unique<CPictureObj>();
    ASSERT_EQ(picture->LoadPicture(redPath), 1);
    doctest::placeAt(*picture, {0, 0, 1000, 1000});
    page.AddTail(std::move(picture));

    const QImage scrap = render(page, ProductBook, true);
    EXPECT_TRUE(doctest::near(scrap.pixel(100, 100), Qt::red)) << doctest::describe(scrap.pixel(100, 100));
    EXPECT_TRUE(doctest::near(scrap.pixel(20, 180), Qt::green)) << doctest::describe(scrap.pixel(20, 180));
    int black = 0;
    for (int y = 20; y < 50; ++y)
        for (int x = 20; x < 180; ++x)
            black += doctest::near(scrap.pixel(x, y), Qt::black, 60);
    EXPECT_GT(black, 50); // the text over the paper
    // Without the scrapbook flag the caller's background lies under the picture.
    const QImage plain = render(page, ProductBook, false, true);
    EXPECT_TRUE(doctest::near(plain.pixel(20, 180), Qt::red)) << doctest::describe(plain.pixel(20, 180));
}

} // namespace
