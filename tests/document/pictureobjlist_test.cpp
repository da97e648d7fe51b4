// Pages: the object list, hit tests, copies, fitting, background composition.
#include "document/PictureObjList.h"

#include "DocTestUtil.h"

#include <QFile>
#include <QPainter>
#include <QPicture>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

CPictureObj *addObject(CPictureObjList &page, PageRect r, int text = 0, bool atTail = true)
{
    auto o = std::make_unique<CPictureObj>();
    o->SetBoundsRect(r);
    o->m_bText = text;
    return atTail ? page.AddTail(std::move(o)) : page.AddHead(std::move(o));
}

TEST(Page, NewPageDefaults)
{
    CPictureObjList page;
    EXPECT_EQ(page.m_clrBackground, 0xFFFFFFu);
    EXPECT_TRUE(page.m_strBackgroundLeft.isEmpty());
    EXPECT_TRUE(page.m_strBackgroundRight.isEmpty());
    EXPECT_EQ(page.GetBackgroundImage(), nullptr);
    EXPECT_EQ(page.m_nMonthCode, 1);
    EXPECT_EQ(page.m_nYear, 2008);
    EXPECT_EQ(page.m_clrHolidayCells, 0xCBC0FFu);
    EXPECT_EQ(page.m_astrMonthNames[3], QString::fromUtf8("März"));
    EXPECT_EQ(page.m_astrWeekdayNames[7], "So");
    EXPECT_TRUE(page.m_astrMonthNames[0].isEmpty());
    EXPECT_EQ(page.GetObjectsBounds(), PageRect());
    EXPECT_EQ(page.m_anFontSizes.front(), 4);
    EXPECT_EQ(page.m_anFontSizes.back(), 300);
}

TEST(Page, HitTestFrontMostFirstWithMargin)
{
    CPictureObjList page;
    // Head (front) to tail (back): a picture, then a text behind it.
    CPictureObj *back = addObject(page, {0, 0, 100, 100}, 1);
    CPictureObj *front = addObject(page, {50, 50, 150, 150}, 0, false);
    ASSERT_EQ(page.GetHead(), front);

    const struct {
        QPoint p;
        int margin;
        bool textOnly;
        CPictureObj *expect;
    } cases[] = {
        {{75, 75}, 0, false, front},  // both hold it: the front-most wins
        {{75, 75}, 0, true, back},    // text only: the picture is skipped
        {{10, 10}, 0, false, back},
        {{104, 10}, 5, false, back},  // ends 4 left of the point: within the margin
        {{106, 10}, 5, false, nullptr}, // 6 away: outside
        {{100, 10}, 0, false, nullptr}, // right edge is outside
        {{0, 0}, 0, false, back},     // left-top edge is inside
        {{155, 155}, 5, true, nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(page.HitTest(c.p, c.margin, c.textOnly), c.expect)
            << c.p.x() << "," << c.p.y() << " margin " << c.margin << " text " << c.textOnly;

    // An upside-down rectangle is normalised first.
    CPictureObjList flipped;
    CPictureObj *o = addObject(flipped, {100, 100, 0, 0});
    EXPECT_EQ(flipped.HitTest({50, 50}, 0, false), o);
}

TEST(Page, ListOrderMarksAndRemoval)
{
    CPictureObjList page;
    CPictureObj *a = addObject(page, {0, 0, 10, 10});
    CPictureObj *b = addObject(page, {20, 0, 30, 10});
    CPictureObj *c = addObject(page, {0, 40, 5, 50});
    EXPECT_EQ(page.GetObjectFromBack(0), c);
    EXPECT_EQ(page.GetObjectFromBack(2), a);
    EXPECT_EQ(page.GetObjectFromBack(3), nullptr);
    EXPECT_EQ(page.GetObjectFromBack(-1), nullptr);
    EXPECT_EQ(page.GetObjectsBounds(), (PageRect{0, 0, 30, 50}));

    b->m_bMarked = 1;
    c->m_bMarked = 1;
    EXPECT_EQ(page.GetMarkedObject(), b);
    page.ClearMarks();
    EXPECT_EQ(page.GetMarkedObject(), nullptr);

    EXPECT_TRUE(page.RemoveObject(b));
    std::unique_ptr<CPictureObj> owned(b); // the caller owns it now
    EXPECT_FALSE(page.RemoveObject(b));
    EXPECT_EQ(page.GetCount(), 2);
    EXPECT_EQ(page.Objects(), (std::vector<CPictureObj *>{a, c}));
}

TEST(Page, CopyToIsDeepKeepsOrderAndCardBackgrounds)
{
    qbtest::TempDir dir;
    const QString pic = doctest::save(dir, "p.png", doctest::quadrants(40, 20));
    CPictureObjList src;
    src.m_clrBackground = 0x00FF00;
    src.m_nDesign = 4;
    src.SetPageRect(0, 0, 800, 600);
    src.SetBackgroundImages("", "");
    CPictureObj *head = addObject(src, {1, 1, 2, 2});
    ASSERT_EQ(head->LoadPicture(pic), 1);
    addObject(src, {3, 3, 4, 4}, 1);
    src.m_nMonthCode = 7; // calendar settings are not copied

    for (int product : {int(ProductBook), int(ProductCards)}) {
        CPictureObjList dst;
        dst.m_clrBackground = 0x0000FF;
        dst.SetBackgroundImages("", "");
        const QImage *dstImage = dst.GetBackgroundImage();
        addObject(dst, {9, 9, 10, 10}); // replaced by the copy
        src.CopyTo(&dst, product);

        ASSERT_EQ(dst.GetCount(), 2) << product;
        EXPECT_EQ(dst.GetHead()->GetBoundsRect(), (PageRect{1, 1, 2, 2})) << product;
        EXPECT_EQ(dst.GetTail()->m_bText, 1) << product;
        EXPECT_NE(dst.GetHead(), src.GetHead());
        ASSERT_NE(dst.GetHead()->GetPreview(), nullptr);
        EXPECT_NE(dst.GetHead()->GetPreview(), src.GetHead()->GetPreview());
        EXPECT_EQ(dst.m_nMonthCode, 1);
        if (product == ProductCards) {
            EXPECT_EQ(dst.m_clrBackground, 0x0000FFu);
            EXPECT_EQ(dst.GetBackgroundImage(), dstImage);
        } else {
            EXPECT_EQ(dst.m_clrBackground, 0x00FF00u);
            EXPECT_EQ(dst.m_nDesign, 4);
            EXPECT_EQ(dst.m_rcBackground, QRect(0, 0, 800, 600));
            ASSERT_NE(dst.GetBackgroundImage(), nullptr);
            EXPECT_NE(dst.GetBackgroundImage(), src.GetBackgroundImage());
            EXPECT_EQ(*dst.GetBackgroundImage(), *src.GetBackgroundImage());
        }
        // Changing the copy leaves the source alone.
        dst.GetHead()->SetBoundsRect({7, 7, 8, 8});
        EXPECT_EQ(src.GetHead()->GetBoundsRect(), (PageRect{1, 1, 2, 2}));
    }
}

TEST(Page, FitRectAndCentreInside)
{
    const struct {
        float bh, bw;
        int ph, pw;
        QRectF expect;
    } fits[] = {
        {100, 200, 50, 50, {50, 0, 100, 100}},
        {200, 100, 50, 50, {0, 50, 100, 100}},
        {100, 100, 100, 200, {0, 25, 100, 50}},
        {100, 0, 50, 50, {}}, // no box width: no ratio
        {100, 100, 50, 0, {}}, // a picture that did not load
    };
    for (const auto &f : fits)
        EXPECT_EQ(CPictureObjList::GetFitRect(f.bh, f.bw, f.ph, f.pw), f.expect) << f.bh << " " << f.bw;

    const PageRect area{0, 0, 100, 100};
    EXPECT_TRUE(CPictureObjList::IsCentreInside({40, 40, 60, 60}, area));
    EXPECT_FALSE(CPictureObjList::IsCentreInside({90, 0, 110, 10}, area)); // centre on the right edge
    EXPECT_TRUE(CPictureObjList::IsCentreInside({-10, -10, 10, 10}, area)); // centre on the left-top corner
    EXPECT_TRUE(CPictureObjList::IsCentreInside({0, 0, 199, 1}, area));    // 99.5 rounds towards zero
}

class Backgrounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        QImage red(400, 300, QImage::Format_RGB32);
        red.fill(Qt::red);
        QImage blue(200, 100, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        m_red = doctest::save(m_dir, "red.jpg", red, "JPEG");
        m_blue = doctest::save(m_dir, "blue.hgb", blue, "PNG");
        qbtest::writeFile(m_dir / "junk.png", "junk");
        m_junk = QString::fromStdString(m_dir / "junk.png");
    }
    qbtest::TempDir m_dir;
    QString m_red, m_blue, m_junk;
};

TEST_F(Backgrounds, PreviewComposition)
{
    CPictureObjList page;
    page.m_clrBackground = 0x336699;
    ASSERT_TRUE(page.SetBackgroundImages("", ""));
    ASSERT_NE(page.GetBackgroundImage(), nullptr);
    EXPECT_EQ(page.GetBackgroundImage()->size(), QSize(10, 10));
    EXPECT_EQ(page.GetBackgroundImage()->pixelColor(5, 5), QColor(0x99, 0x66, 0x33));
    page.m_clrBackground = 0;
    EXPECT_EQ(page.GetBackgroundImage()->pixelColor(5, 5), QColor(0x99, 0x66, 0x33)); // until composed again

    // Left only: right half white; 400 x 300 drawn 250 wide is 187 high.
    ASSERT_TRUE(page.SetBackgroundImages(m_red, ""));
    const QImage *img = page.GetBackgroundImage();
    ASSERT_EQ(img->size(), QSize(500, 187));
    EXPECT_TRUE(doctest::near(img->pixel(100, 90), Qt::red, 10));
    EXPECT_EQ(img->pixelColor(400, 90), QColor(Qt::white));
    EXPECT_EQ(page.m_strBackgroundLeft, m_red);
    EXPECT_TRUE(page.m_strBackgroundRight.isEmpty());

    // Right only: left half white.
    ASSERT_TRUE(page.SetBackgroundImages("", m_blue));
    img = page.GetBackgroundImage();
    ASSERT_EQ(img->size(), QSize(500, 125));
    EXPECT_EQ(img->pixelColor(100, 60), QColor(Qt::white));
    EXPECT_EQ(img->pixelColor(400, 60), QColor(Qt::blue));

    // Both: the right one stretched to the left one's height.
    ASSERT_TRUE(page.SetBackgroundImages(m_red, m_blue));
    img = page.GetBackgroundImage();
    ASSERT_EQ(img->size(), QSize(500, 187));
    EXPECT_TRUE(doctest::near(img->pixel(100, 180), Qt::red, 10));
    EXPECT_EQ(img->pixelColor(400, 180), QColor(Qt::blue));

    // The same file twice shows it in both halves.
    ASSERT_TRUE(page.SetBackgroundImages(m_blue, m_blue));
    EXPECT_EQ(page.GetBackgroundImage()->pixelColor(100, 60), QColor(Qt::blue));
    EXPECT_EQ(page.GetBackgroundImage()->pixelColor(400, 60), QColor(Qt::blue));

    // A cover picture: the picture itself, at its own size.
    ASSERT_TRUE(page.SetBackgroundImages(m_blue, "Umschlag"));
    EXPECT_EQ(page.GetBackgroundImage()->size(), QSize(200, 100));
    EXPECT_EQ(page.m_strBackgroundRight, "Umschlag");

    // No left name and "Seite": the plain colour, names cleared.
    ASSERT_TRUE(page.SetBackgroundImages("", "Seite"));
    EXPECT_EQ(page.GetBackgroundImage()->size(), QSize(10, 10));
    EXPECT_TRUE(page.m_strBackgroundRight.isEmpty());

    // An unreadable right picture: false, no image, both names stored.
    EXPECT_FALSE(page.SetBackgroundImages(m_red, m_junk));
    EXPECT_EQ(page.GetBackgroundImage(), nullptr);
    EXPECT_EQ(page.m_strBackgroundLeft, m_red);
    EXPECT_EQ(page.m_strBackgroundRight, m_junk);
    // An unreadable single picture: false, the names stay as they were.
    EXPECT_FALSE(page.SetBackgroundImages(m_junk, ""));
    EXPECT_EQ(page.m_strBackgroundRight, m_junk);
}

// Pages naming the same files share one decode of each; a file rewritten
// under the same name, even at the same length, is what the next page shows.
TEST_F(Backgrounds, ASharedFileRewrittenOnDiskIsShownAnew)
{
    const QString name = QString::fromStdString(m_dir / "theme_left.bmp");
    auto write = [&](Qt::GlobalColor c) {
        QImage img(300, 200, QImage::Format_RGB32);
        img.fill(c);
        ASSERT_TRUE(img.save(name, "BMP"));
    };
    write(Qt::green);
    // Written a while ago, as a theme's files are: only a settled file is kept.
    const std::filesystem::path path = name.toStdString();
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
    std::vector<CPictureObjList> pages(3);
    for (CPictureObjList &page : pages)
        ASSERT_TRUE(page.SetBackgroundImages(name, m_blue));
    for (const CPictureObjList &page : pages) {
        EXPECT_EQ(page.GetBackgroundImage()->pixelColor(100, 60), QColor(Qt::green));
        EXPECT_EQ(page.GetBackgroundImage()->pixelColor(400, 60), QColor(Qt::blue));
    }
    const auto length = std::filesystem::file_size(path);
    const auto greenTime = std::filesystem::last_write_time(path);
    write(Qt::magenta); // a BMP of the same size: the same length, only the time differs
    std::filesystem::last_write_time(path, greenTime + std::chrono::minutes(30));
    ASSERT_EQ(std::filesystem::file_size(path), length);
    CPictureObjList later;
    ASSERT_TRUE(later.SetBackgroundImages(name, ""));
    EXPECT_EQ(later.GetBackgroundImage()->pixelColor(100, 60), QColor(Qt::magenta));
    // The pages composed earlier keep what they showed.
    EXPECT_EQ(pages[0].GetBackgroundImage()->pixelColor(100, 60), QColor(Qt::green));
}

// A picture shown at its own size on many pages (a calendar's months, a
// card's pages) is held once while any of them shows it, and not kept after.
TEST_F(Backgrounds, PagesShowingOnePagePictureShareItUntilTheLastLetsGo)
{
    const QString name = QString::fromStdString(m_dir / "month.bmp");
    const std::filesystem::path path = name.toStdString();
    auto write = [&](Qt::GlobalColor c, std::filesystem::file_time_type when) {
        QImage img(300, 200, QImage::Format_RGB32);
        img.fill(c);
        ASSERT_TRUE(img.save(name, "BMP"));
        std::filesystem::last_write_time(path, when); // as an installed theme's file
    };
    const auto then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    write(Qt::green, then);
    {
        std::vector<CPictureObjList> months(3);
        ASSERT_TRUE(months[0].SetBackgroundImages(name, "Umschlag"));
        for (size_t i = 1; i < months.size(); ++i)
            ASSERT_TRUE(months[i].SetBackgroundImages(name, "Seite"));
        for (const CPictureObjList &m : months) {
            ASSERT_EQ(m.GetBackgroundImage()->size(), QSize(300, 200));
            EXPECT_EQ(m.GetBackgroundImage()->pixelColor(150, 100), QColor(Qt::green));
            EXPECT_EQ(m.GetBackgroundImage()->constBits(), months[0].GetBackgroundImage()->constBits());
        }
        // Changed on disk while shown: the next page reads it anew, the others keep theirs.
        write(Qt::magenta, then + std::chrono::minutes(30));
        CPictureObjList later;
        ASSERT_TRUE(later.SetBackgroundImages(name, "Seite"));
        EXPECT_EQ(later.GetBackgroundImage()->pixelColor(150, 100), QColor(Qt::magenta));
        EXPECT_EQ(months[2].GetBackgroundImage()->pixelColor(150, 100), QColor(Qt::green));
    }
    // No page holds either picture now. Rewritten with the very time and length
    // the green one had, the file is still read, not taken from memory.
    write(Qt::blue, then);
    CPictureObjList next;
    ASSERT_TRUE(next.SetBackgroundImages(name, "Seite"));
    EXPECT_EQ(next.GetBackgroundImage()->pixelColor(150, 100), QColor(Qt::blue));
}

// A themed book's pages name the same pair of files: each way of composing
// them is made once and held by all its pages, the halves stay where they
// belong, and a file changed on disk is what the next page shows.
TEST_F(Backgrounds, PagesOfOneThemeShareTheirComposedPreview)
{
    const QString left = QString::fromStdString(m_dir / "theme_l.bmp");
    const QString right = QString::fromStdString(m_dir / "theme_r.bmp");
    const auto then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    auto write = [&](const QString &name, Qt::GlobalColor c, std::filesystem::file_time_type when) {
        QImage img(300, 200, QImage::Format_RGB32);
        img.fill(c);
        ASSERT_TRUE(img.save(name, "BMP"));
        std::filesystem::last_write_time(name.toStdString(), when); // as an installed theme's file
    };
    const struct {
        QString l, r;
        QColor atLeft, atRight;
    } cases[] = {
        {left, right, Qt::green, Qt::blue},
        {left, "", Qt::green, Qt::white},
        {"", right, Qt::white, Qt::blue},
        {right, left, Qt::blue, Qt::green}, // the same files the other way round
    };
    int minutes = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE((c.l + " | " + c.r).toStdString());
        write(left, Qt::green, then + std::chrono::minutes(++minutes));
        write(right, Qt::blue, then + std::chrono::minutes(++minutes));
        std::vector<CPictureObjList> pages(3);
        for (CPictureObjList &page : pages)
            ASSERT_TRUE(page.SetBackgroundImages(c.l, c.r));
        for (const CPictureObjList &page : pages) {
            ASSERT_EQ(page.GetBackgroundImage()->size(), QSize(500, 166));
            EXPECT_EQ(page.GetBackgroundImage()->pixelColor(100, 80), c.atLeft);
            EXPECT_EQ(page.GetBackgroundImage()->pixelColor(400, 80), c.atRight);
            EXPECT_EQ(page.GetBackgroundImage()->constBits(), pages[0].GetBackgroundImage()->constBits());
        }
        // Changed on disk while shown: the next page reads it, the others keep theirs.
        const bool rightChanges = !c.r.isEmpty();
        write(rightChanges ? c.r : c.l, Qt::magenta, then + std::chrono::minutes(++minutes));
        CPictureObjList next;
        ASSERT_TRUE(next.SetBackgroundImages(c.l, c.r));
        const int x = rightChanges ? 400 : 100;
        EXPECT_EQ(next.GetBackgroundImage()->pixelColor(x, 80), QColor(Qt::magenta));
        EXPECT_EQ(pages[2].GetBackgroundImage()->pixelColor(x, 80), rightChanges ? c.atRight : c.atLeft);
    }
}

TEST_F(Backgrounds, FullResolutionModeRebuildsAtThePicturesSize)
{
    CPictureObjList page;
    ASSERT_TRUE(page.SetBackgroundImages(m_red, m_blue));
    page.SetBackgroundMode(true);
    ASSERT_NE(page.GetBackgroundImage(), nullptr);
    EXPECT_EQ(page.GetBackgroundImage()->size(), QSize(800, 300));
    EXPECT_EQ(page.GetBackgroundImage()->pixelColor(600, 150), QColor(Qt::blue));
    page.SetBackgroundMode(false);
    EXPECT_EQ(page.GetBackgroundImage()->size(), QSize(500, 187));

    ASSERT_TRUE(page.SetBackgroundImages("", m_blue));
    page.SetBackgroundMode(true);
    const QImage *img = page.GetBackgroundImage();
    ASSERT_EQ(img->size(), QSize(400, 100));
    EXPECT_EQ(img->pixelColor(199, 50), QColor(Qt::white));
    EXPECT_EQ(img->pixelColor(200, 50), QColor(Qt::blue));

    page.SetBackgroundMode(false);
    ASSERT_TRUE(page.SetBackgroundImages(m_blue, "Umschlag"));
    page.SetBackgroundMode(true);
    EXPECT_EQ(page.GetBackgroundImage()->size(), QSize(200, 100));

    // "Seite" without a picture (as a page read from a file may carry it): the
    // plain colour, as on screen, not a failed attempt to read "Seite".
    page.m_strBackgroundLeft.clear();
    page.m_strBackgroundRight = "Seite";
    page.m_clrBackground = 0x0000FF;
    EXPECT_TRUE(page.LoadFullResolutionBackground());
    ASSERT_NE(page.GetBackgroundImage(), nullptr);
    EXPECT_EQ(page.GetBackgroundImage()->pixelColor(0, 0), QColor(Qt::red));
}

// The page drawn small onto a bitmap: its background at a fifth of a page unit per pixel.
QImage drawnBackground(CPictureObjList &page)
{
    QImage img(120, 80, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.scale(0.2, 0.2);
    page.DrawBackgroundImage(&p);
    return img;
}

// A page opened only for output keeps the names and composes nothing until it
// is drawn; then it shows what composing at once would have shown. A copy
// composes its own, leaving the page pending.
TEST_F(Backgrounds, NamesAloneComposeWhenFirstDrawnAsTheImagesWould)
{
    const struct {
        QString left, right;
    } cases[] = {
        {m_red, m_blue}, {m_red, ""}, {"", m_blue}, {m_blue, m_blue}, {m_blue, "Umschlag"},
        {m_red, "Seite"}, {"", "Seite"}, {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(("'" + c.left + "' '" + c.right + "'").toStdString());
        CPictureObjList eager, lazy;
        for (CPictureObjList *page : {&eager, &lazy}) {
            page->m_clrBackground = 0x336699;
            page->SetPageRect(0, 0, 600, 400);
        }
        ASSERT_TRUE(eager.SetBackgroundImages(c.left, c.right));
        lazy.SetBackgroundNames(c.left, c.right);
        EXPECT_EQ(lazy.m_strBackgroundLeft, eager.m_strBackgroundLeft);
        EXPECT_EQ(lazy.m_strBackgroundRight, eager.m_strBackgroundRight);
        // A plain colour reads no file and is made at once.
        const bool plain = CPictureObjList::IsPlainBackground(c.left, c.right);
        EXPECT_EQ(lazy.BackgroundPending(), !plain);
        EXPECT_EQ(lazy.GetBackgroundImage() == nullptr, !plain);

        CPictureObjList copy;
        lazy.CopyTo(&copy, ProductBook);
        EXPECT_EQ(copy.BackgroundPending(), !plain);
        const QImage shown = drawnBackground(eager);
        EXPECT_EQ(drawnBackground(copy), shown);
        EXPECT_EQ(lazy.BackgroundPending(), !plain);
        EXPECT_EQ(drawnBackground(lazy), shown);
        EXPECT_FALSE(lazy.BackgroundPending());
        ASSERT_NE(lazy.GetBackgroundImage(), nullptr);
        EXPECT_EQ(*lazy.GetBackgroundImage(), *eager.GetBackgroundImage());
    }

    // Put into output mode, a pending page composes the output background
    // straight away, never the preview; back on screen, the preview.
    CPictureObjList page;
    page.SetBackgroundNames(m_red, m_blue);
    page.SetBackgroundMode(true);
    ASSERT_NE(page.GetBackgroundImage(), nullptr);
    EXPECT_EQ(page.GetBackgroundImage()->size(), QSize(800, 300));
    page.SetBackgroundNames(m_red, m_blue);
    page.SetBackgroundMode(false);
    EXPECT_TRUE(page.BackgroundPending());
    drawnBackground(page);
    EXPECT_EQ(page.GetBackgroundImage()->size(), QSize(500, 187));

    // A picture that does not read leaves the page without a background.
    page.SetBackgroundNames(m_red, m_junk);
    EXPECT_EQ(drawnBackground(page).pixelColor(60, 40), QColor(Qt::black));
    EXPECT_EQ(page.GetBackgroundImage(), nullptr);
}

// Output onto a bitmap (a PDF sheet, a render) decodes each background picture
// at the size it covers there, by the rule photos follow; a printer or any
// device that is not a bitmap gets every pixel. Both look the same on the sheet.
TEST_F(Backgrounds, OutputOnABitmapDecodesAtTheSizeCovered)
{
    const QString big = doctest::save(m_dir, "big.jpg", qbtest::smoothGradient(1800, 1200, 0), "JPEG");
    const QString other = doctest::save(m_dir, "other.hgb", qbtest::smoothGradient(900, 1200, 90), "JPEG");
    const struct {
        QString left, right;
        QSize onSheet, full;
    } cases[] = {
        // A cover covers the whole 600 x 400 pixels; halves 300 x 400 each.
        {big, "Umschlag", {601, 401}, {1800, 1200}},
        {big, other, {602, 401}, {3600, 1200}},
        {big, "", {602, 401}, {3600, 1200}},
        {"", other, {602, 401}, {1800, 1200}},
        {"", "", {10, 10}, {10, 10}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(("'" + c.left + "' '" + c.right + "'").toStdString());
        CPictureObjList page;
        page.SetPageRect(0, 0, 6000, 4000);
        page.SetBackgroundNames(c.left, c.right);
        QImage sheet(600, 400, QImage::Format_RGB32);
        sheet.fill(Qt::white);
        {
            QPainter p(&sheet);
            p.scale(0.1, 0.1);
            page.SetBackgroundMode(true, &p);
            ASSERT_NE(page.GetBackgroundImage(), nullptr);
            EXPECT_EQ(page.GetBackgroundImage()->size(), c.onSheet);
            const QImage *composed = page.GetBackgroundImage();
            page.SetBackgroundMode(true, &p); // the same sizes: kept
            EXPECT_EQ(page.GetBackgroundImage(), composed);
            page.DrawBackgroundImage(&p);
        }

        // The same drawing recorded on a device that is not a bitmap, played
        // back onto a sheet: drawn from every pixel, shrunk while drawn.
        QPicture recorded;
        {
            QPainter p(&recorded);
            p.scale(0.1, 0.1);
            page.SetBackgroundMode(true, &p);
            EXPECT_EQ(page.GetBackgroundImage()->size(), c.full);
            page.DrawBackgroundImage(&p);
        }
        QImage fromFull(600, 400, QImage::Format_RGB32);
        fromFull.fill(Qt::white);
        {
            QPainter p(&fromFull);
            p.drawPicture(0, 0, recorded);
        }
        int worst = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 600; ++x) {
                const QRgb a = sheet.pixel(x, y), b = fromFull.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, 12);

        // Drawn smaller still, it is decoded again at the new size.
        QImage small(300, 200, QImage::Format_RGB32);
        QPainter p(&small);
        p.scale(0.05, 0.05);
        page.SetBackgroundMode(true, &p);
        if (!CPictureObjList::IsPlainBackground(c.left, c.right)) {
            EXPECT_LT(page.GetBackgroundImage()->width(), c.onSheet.width());
        }
    }
}

TEST(Page, CopyPictureFileOverwritesAndNeverLosesTheSource)
{
    qbtest::TempDir dir;
    qbtest::writeFile(dir / "a.jpg", "first");
    qbtest::writeFile(dir / "b.jpg", "second, longer");
    const QString a = QString::fromStdString(dir / "a.jpg"), b = QString::fromStdString(dir / "b.jpg");
    EXPECT_TRUE(CPictureObjList::CopyPictureFile(a, b));
    EXPECT_EQ(qbtest::readFile(dir / "b.jpg"), "first");
    // Onto itself: nothing is deleted.
    EXPECT_TRUE(CPictureObjList::CopyPictureFile(a, a));
    EXPECT_EQ(qbtest::readFile(dir / "a.jpg"), "first");
    EXPECT_FALSE(CPictureObjList::CopyPictureFile(QString::fromStdString(dir / "missing.jpg"), b));
    EXPECT_FALSE(CPictureObjList::CopyPictureFile(a, QString::fromStdString(dir / "no/such/folder/c.jpg")));
    EXPECT_EQ(qbtest::readFile(dir / "b.jpg"), "first");
}

// A spread with a design picture on one half only: the other half is white to
// its outer edge, whichever half it is (the picture is red, so a column left
// out shows as transparent, never as white).
TEST(Page, OneHalfBackgroundLeavesTheOtherHalfWhiteToItsEdge)
{
    qbtest::TempDir dir;
    QImage red(60, 84, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString pic = doctest::save(dir, "half.png", red);
    for (const bool leftOnly : {true, false}) {
        SCOPED_TRACE(leftOnly ? "left half only" : "right half only");
        CPictureObjList page;
        page.SetPageRect(0, 0, 800, 600);
        ASSERT_TRUE(page.SetBackgroundImages(leftOnly ? pic : QString(), leftOnly ? QString() : pic));
        ASSERT_NE(page.GetBackgroundImage(), nullptr);
        const QImage img = page.GetBackgroundImage()->convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(img.width(), 500);
        const int white[2] = {leftOnly ? 251 : 0, leftOnly ? 499 : 248};
        const int drawn = leftOnly ? 0 : 499;
        for (int y : {0, img.height() / 2, img.height() - 1}) {
            for (int x : white)
                EXPECT_EQ(img.pixel(x, y), qRgba(255, 255, 255, 255)) << x << "," << y;
            EXPECT_EQ(qRed(img.pixel(drawn, y)), 255);
            EXPECT_EQ(qGreen(img.pixel(drawn, y)), 0);
        }
    }
}

} // namespace
