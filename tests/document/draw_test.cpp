// Drawing of objects and pages, checked by probing pixels of rendered pages.
// Pages are drawn at one page unit per pixel onto a white 400 x 400 image.
#include "document/PictureObjList.h"
#include "platform/ImageLoader.h"

#include "DocTestUtil.h"

#include <QImageReader>
#include <QPainter>
#include <gtest/gtest.h>

#include <QFile>
#include <QThread>
#include <cmath>
#include <set>

using doctest::near;
using doctest::placeAt;

namespace {

const QColor kPlaceholderGrey(229, 229, 229); // 150/255 of (200, 200, 200) over white
const QColor kMagenta(255, 0, 255);

QImage render(CPictureObj &o, bool output, bool marks = false, int zoom = 1)
{
    QImage img(400 * zoom, 400 * zoom, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.scale(zoom, zoom);
    o.Draw(&p, 400, 400, marks, output);
    return img;
}

struct Probe {
    int x, y;
    QColor colour;
};

int countNear(const QImage &img, QRect r, QColor c)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += near(img.pixel(x, y), c, 30);
    return n;
}

void expectProbes(const QImage &img, std::initializer_list<Probe> probes, const std::string &what)
{
    for (const Probe &p : probes)
        EXPECT_TRUE(near(img.pixel(p.x, p.y), p.colour))
            << what << ": at " << p.x << "," << p.y << " found " << doctest::describe(img.pixel(p.x, p.y))
            << " expected " << doctest::describe(p.colour.rgb());
}

class Drawing : public ::testing::Test {
protected:
    void SetUp() override { m_pic = doctest::save(m_dir, "quad.png", doctest::quadrants(200, 100)); }
    // A 200 x 100 quadrant picture placed 1:1 at (100, 100)-(300, 200), possibly turned.
    std::unique_ptr<CPictureObj> picture(double angle = 0, PageRect r = {100, 100, 300, 200})
    {
        auto o = std::make_unique<CPictureObj>();
        EXPECT_EQ(o->LoadPicture(m_pic), 1);
        placeAt(*o, r, angle);
        return o;
    }
    qbtest::TempDir m_dir;
    QString m_pic;
};

TEST_F(Drawing, PictureLandsInItsOutlineOnScreenAndInOutput)
{
    for (bool output : {false, true}) {
        auto o = picture();
        const QImage img = render(*o, output);
        const std::string what = output ? "output" : "screen";
        expectProbes(img,
                     {{110, 110, Qt::red},
                      {290, 110, Qt::green},
                      {110, 190, Qt::blue},
                      {290, 190, Qt::yellow},
                      {95, 150, Qt::white},
                      {305, 150, Qt::white},
                      {200, 95, Qt::white},
                      {200, 205, Qt::white}},
                     what);
        EXPECT_FALSE(o->m_bFineScaling);
    }
}

TEST_F(Drawing, PendingFlipIsCarriedOutOnce)
{
    const struct {
        int flip;
        QColor leftTop, rightBottom;
    } cases[] = {
        {1, Qt::green, Qt::blue},  // left and right exchange
        {2, Qt::blue, Qt::green},  // top and bottom exchange
        {3, Qt::red, Qt::yellow},  // no effect
    };
    for (const auto &c : cases) {
        auto o = picture();
        o->m_nFlip = c.flip;
        const QImage first = render(*o, false);
        EXPECT_EQ(o->m_nFlip, 0);
        const QImage second = render(*o, false);
        for (const QImage &img : {first, second})
            expectProbes(img, {{110, 110, c.leftTop}, {290, 190, c.rightBottom}},
                         "flip " + std::to_string(c.flip));
    }
}

TEST_F(Drawing, CropShowsTheChosenPart)
{
    // The right half: crop centre displaced a quarter width to the right.
    auto right = picture();
    right->m_rcCrop = QRect(50, 0, 100, 100);
    expectProbes(render(*right, true),
                 {{110, 110, Qt::green}, {290, 110, Qt::green}, {110, 190, Qt::yellow}, {290, 190, Qt::yellow}},
                 "right half");

    // The middle quarter, enlarged to fill the outline: a black centre on white.
    QImage centre(200, 100, QImage::Format_RGB32);
    centre.fill(Qt::white);
    QPainter(&centre).fillRect(50, 25, 100, 50, Qt::black);
    const QString path = doctest::save(m_dir, "centre.png", centre);
    for (bool output : {false, true}) {
        CPictureObj o;
        ASSERT_EQ(o.LoadPicture(path), 1);
        placeAt(o, {100, 100, 300, 200});
        o.m_rcCrop = QRect(0, 0, 100, 50);
        expectProbes(render(o, output),
                     {{104, 104, Qt::black}, {296, 104, Qt::black}, {104, 196, Qt::black}, {296, 196, Qt::black},
                      {96, 150, Qt::white}},
                     output ? "quarter output" : "quarter screen");
    }
}

TEST_F(Drawing, RotationTurnsPictureAboutItsCentre)
{
    // 200 x 100 centred on (200, 200), turned 90 degrees clockwise: it stands
    // upright from (150, 100) to (250, 300), its left-top (red) at the right-top.
    for (bool output : {false, true}) {
        auto o = picture(90, {100, 150, 300, 250});
        expectProbes(render(*o, output),
                     {{240, 110, Qt::red},
                      {240, 290, Qt::green},
                      {160, 110, Qt::blue},
                      {160, 290, Qt::yellow},
                      {140, 200, Qt::white},
                      {260, 200, Qt::white}},
                     output ? "output" : "screen");
    }
}

TEST_F(Drawing, FrameRunsInsideTheOutline)
{
    auto o = picture();
    o->m_crFrame = 0xFF00FF; // magenta
    o->m_nFrameInset = 10;
    o->m_nFrameWidth = 8;
    for (bool output : {false, true})
        expectProbes(render(*o, output),
                     {{111, 120, kMagenta}, {117, 120, kMagenta}, {150, 114, kMagenta}, {286, 180, kMagenta},
                      {105, 120, Qt::red}, {121, 125, Qt::red}, {150, 105, Qt::red}, {295, 195, Qt::yellow}},
                     output ? "output" : "screen");
    EXPECT_EQ(o->m_nFrameWidth, 8);

    // Too wide for a 60 x 100 picture: 2*5 + 2*40 > 60, so (60 - 10) / 2 + 10.
    auto narrow = picture(0, {100, 100, 160, 200});
    narrow->m_nFrameInset = 5;
    narrow->m_nFrameWidth = 40;
    render(*narrow, false);
    EXPECT_EQ(narrow->m_nFrameWidth, 35);
}

TEST_F(Drawing, PlaceholderFitAndFill)
{
    QImage square(50, 50, QImage::Format_RGB32);
    square.fill(Qt::green);
    const QString path = doctest::save(m_dir, "square.png", square);
    const struct {
        bool fit;
        bool output;
        Probe side;
        int quality;
    } cases[] = {
        {true, false, {120, 150, kPlaceholderGrey}, 1}, // 100 units for 50 pixels
        {true, true, {120, 150, Qt::white}, 1},
        {false, false, {120, 150, Qt::green}, 2},       // 200 units for 50 pixels
        {false, true, {120, 150, Qt::green}, 2},
    };
    for (const auto &c : cases) {
        CPictureObj o;
        ASSERT_EQ(o.LoadPicture(path), 1);
        placeAt(o, {100, 100, 300, 200});
        o.m_bPlaceholder = true;
        o.m_bPlaceholderFit = c.fit;
        const std::string what = std::string(c.fit ? "fit" : "fill") + (c.output ? " output" : " screen");
        expectProbes(render(o, c.output), {{200, 105, Qt::green}, {200, 195, Qt::green}, c.side, {95, 150, Qt::white}},
                     what);
        EXPECT_EQ(o.m_nQuality, c.quality) << what;
    }
}

TEST_F(Drawing, EmptyPlaceholderInvisibleObjectAndOutputReadsTheFile)
{
    CPictureObj empty;
    placeAt(empty, {100, 100, 300, 200});
    empty.m_bPlaceholder = true;
    expectProbes(render(empty, false), {{104, 104, kPlaceholderGrey}, {95, 150, Qt::white}}, "empty on screen");
    expectProbes(render(empty, true), {{104, 104, Qt::white}}, "empty in output");

    auto hidden = picture();
    hidden->m_bVisible = 0;
    for (bool output : {false, true})
        expectProbes(render(*hidden, output), {{110, 110, Qt::white}, {290, 190, Qt::white}}, "invisible");

    // The screen draws the preview; output reads the file as it is now.
    auto o = picture();
    QImage cyan(200, 100, QImage::Format_RGB32);
    cyan.fill(Qt::cyan);
    cyan.save(m_pic, "PNG");
    expectProbes(render(*o, false), {{110, 110, Qt::red}}, "screen keeps preview");
    expectProbes(render(*o, true), {{110, 110, Qt::cyan}}, "output reads file");
}

// A placeholder's caption takes the largest size that fits its box: the size
// found is the one a scan from 200 points down, measuring every size with the
// caption's font, stops at (drawn one below), for boxes from a stamp to a
// poster and captions short and long.
TEST(PlaceholderCaption, SizeIsTheLargestThatFitsAsAScanFromTheTopFindsIt)
{
    auto scan = [](const QString &text, int margin, int w, int h) {
        int size = 200;
        for (;;) {
            QFont f(QStringLiteral("Arial"));
            f.setPixelSize(std::max(1, int(std::lround(size * 300.0 / 72.0))));
            f.setHintingPreference(QFont::PreferNoHinting);
            const QFontMetricsF fm(f);
            const qreal mw = fm.horizontalAdvance(text), mh = fm.height();
            --size;
            if (mw < 5 || size < 5)
                return size;
            if (!(mw + margin > w || mh + 40 > h))
                return size;
        }
    };
    const QString texts[] = {QStringLiteral("Bild"), QString::fromUtf8("Hier klicken, um ein Bild einzufügen"),
                             QStringLiteral("W"), QStringLiteral(".")};
    const QSize boxes[] = {{1, 1},       {60, 60},     {300, 200},   {1200, 900},
                           {900, 1200},  {2480, 3508}, {7000, 400},  {400, 7000},
                           {30000, 30000}, {0, 0},     {-50, 100}};
    std::set<int> sizes;
    for (const QString &text : texts)
        for (const QSize &box : boxes)
            for (int margin : {0, 200}) {
                const int expect = scan(text, margin, box.width(), box.height());
                sizes.insert(expect);
                EXPECT_EQ(CPictureObj::CaptionPoints(text, margin, box.width(), box.height()), expect)
                    << text.toStdString() << " in " << box.width() << " x " << box.height() << " margin " << margin;
            }
    // The table reaches the ends and the middle of the range.
    EXPECT_TRUE(sizes.count(4) && sizes.count(199));
    EXPECT_GE(sizes.size(), 8u);
}

// A screen preview of output decodes each picture at the size it covers on the
// device, once, with the same result at its probes; output outside such a use
// still reads the whole file.
TEST_F(Drawing, ShownSizeOutputDecodesAtTheDeviceSizeOnce)
{
    const QString big = doctest::save(m_dir, "big.png", doctest::quadrants(1200, 600));
    auto o = std::make_unique<CPictureObj>();
    ASSERT_EQ(o->LoadPicture(big), 1);
    placeAt(*o, {100, 100, 300, 200});
    const std::initializer_list<Probe> probes = {
        {110, 110, Qt::red}, {290, 110, Qt::green}, {110, 190, Qt::blue}, {290, 190, Qt::yellow}, {95, 150, Qt::white}};
    CPictureObj::ShownSizeOutput shown;
    {
        const CPictureObj::ShownSizeOutput::Use use(shown);
        expectProbes(render(*o, true), probes, "shown size");
        expectProbes(render(*o, true), probes, "shown size again");
    }
    EXPECT_EQ(shown.Decodes(), 1) << "decoded once, kept for the second drawing";
    // Decoded near the 200 x 100 device pixels it covers, not at 1200 x 600.
    const QImage kept = shown.Picture(big, QSize(256, 128), o->GetColorMatrix());
    EXPECT_EQ(shown.Decodes(), 1) << "the size the drawing asked for is the one kept";
    EXPECT_EQ(kept.size(), QSize(256, 128));

    // Outside the use, output reads the file as it is now.
    QImage cyan(1200, 600, QImage::Format_RGB32);
    cyan.fill(Qt::cyan);
    cyan.save(big, "PNG");
    expectProbes(render(*o, true), {{110, 110, Qt::cyan}}, "output reads file");
}

// A page's pictures decode side by side: a collecting pass draws no picture
// and decodes nothing, the decodes then run on workers, and the drawing pass
// takes their results (no second decode) with the same pixels. A file that
// cannot be read is reported once, by the drawing pass, and the collecting
// pass does not start it again.
TEST_F(Drawing, ShownSizeOutputDecodesACollectedPageOnWorkers)
{
    const QString good = doctest::save(m_dir, "good.png", doctest::quadrants(1200, 600));
    const QString broken = QString::fromStdString(m_dir / "broken.jpg");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xFF\xD8\xFF not a picture");
    }
    auto o = std::make_unique<CPictureObj>();
    ASSERT_EQ(o->LoadPicture(good), 1);
    placeAt(*o, {100, 100, 300, 200});
    auto gone = std::make_unique<CPictureObj>();
    ASSERT_EQ(gone->LoadPicture(good), 1);
    placeAt(*gone, {100, 100, 300, 200});
    gone->m_strPicturePath = broken; // the file went bad after it was placed
    const std::initializer_list<Probe> probes = {
        {110, 110, Qt::red}, {290, 110, Qt::green}, {110, 190, Qt::blue}, {290, 190, Qt::yellow}};
    qb::takeOutputFailures();

    CPictureObj::ShownSizeOutput shown;
    const CPictureObj::ShownSizeOutput::Use use(shown);
    shown.SetCollecting(true);
    expectProbes(render(*o, true), {{110, 110, Qt::white}}, "collecting draws no picture");
    render(*gone, true);
    shown.SetCollecting(false);
    EXPECT_EQ(shown.Decodes(), 0) << "collecting decodes nothing";
    EXPECT_EQ(shown.DecodeCollected(), 2);
    EXPECT_EQ(shown.DecodeCollected(), 0) << "each is started once";
    expectProbes(render(*o, true), probes, "drawn from the worker's decode");
    EXPECT_EQ(shown.Decodes(), 2) << "the drawing waited for the worker instead of decoding again";

    while (shown.Decoding())
        QThread::msleep(5);
    shown.SetCollecting(true);
    render(*gone, true);
    shown.SetCollecting(false);
    EXPECT_EQ(shown.DecodeCollected(), 0) << "a failed file is not started again by collecting";
    EXPECT_TRUE(qb::takeOutputFailures().isEmpty()) << "collecting reports nothing";
    render(*gone, true);
    const QStringList failures = qb::takeOutputFailures();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(broken)) << failures[0].toStdString();
}

// Qt's process-wide decoding limit would refuse a large picture: output then
// leaves it out with a clear message, never a silent preview. The limit set
// from the machine's memory at start-up lets it through; the screen's preview
// is decoded small either way.
TEST_F(Drawing, OutputBeyondTheDecodingLimitFailsClearlyUntilTheLimitFitsTheMachine)
{
    const QString big = doctest::save(m_dir, "big.png", doctest::quadrants(1000, 500)); // 2 MB decoded
    auto o = std::make_unique<CPictureObj>();
    ASSERT_EQ(o->LoadPicture(big), 1);
    placeAt(*o, {100, 100, 300, 200}, 0);
    qb::takeOutputFailures();

    // Drawn five times larger, every pixel of the picture shows.
    QImageReader::setAllocationLimit(1);
    expectProbes(render(*o, false), {{110, 110, Qt::red}}, "screen under the small limit");
    expectProbes(render(*o, true, false, 5), {{550, 550, Qt::white}}, "output under the small limit");
    const QStringList failures = qb::takeOutputFailures();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(big)) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("full resolution"))) << failures[0].toStdString();

    qb::setImageAllocationLimitFromMemory();
    EXPECT_GE(QImageReader::allocationLimit(), 256);
    expectProbes(render(*o, true, false, 5), {{550, 550, Qt::red}, {1450, 950, Qt::yellow}},
                 "output under the machine's limit");
    EXPECT_TRUE(qb::takeOutputFailures().isEmpty());
}

// Output onto a bitmap that shows a photo smaller than its pixels decodes it
// at the size it lands at: a JPEG far beyond the decoding limit then draws,
// cropped parts included, and only a bitmap that shows every pixel needs (and
// is refused) the whole picture.
TEST_F(Drawing, OutputOntoASmallBitmapDecodesTheJpegAtItsSize)
{
    const QString big = doctest::save(m_dir, "big.jpg", doctest::quadrants(4000, 2000), "JPEG"); // 32 MB decoded
    qb::takeOutputFailures();
    QImageReader::setAllocationLimit(4);
    auto o = std::make_unique<CPictureObj>();
    ASSERT_EQ(o->LoadPicture(big), 1);
    placeAt(*o, {100, 100, 300, 200}, 0);
    expectProbes(render(*o, true), {{110, 110, Qt::red}, {290, 110, Qt::green}, {110, 190, Qt::blue},
                                    {290, 190, Qt::yellow}, {96, 150, Qt::white}},
                 "whole picture");
    o->m_rcCrop = QRect(1000, 0, 2000, 2000); // the right half, as in the test above
    expectProbes(render(*o, true), {{110, 110, Qt::green}, {290, 110, Qt::green}, {110, 190, Qt::yellow},
                                    {290, 190, Qt::yellow}},
                 "right half");
    o->m_rcCrop = QRect(0, 0, 4000, 2000);
    const QImage sheetSide = render(*o, true);
    EXPECT_TRUE(qb::takeOutputFailures().isEmpty());

    // Twenty times larger (most of it off the bitmap): every pixel of the
    // file would show, so it is decoded whole.
    QImage window(400, 400, QImage::Format_RGB32);
    {
        QPainter p(&window);
        p.scale(20, 20);
        o->Draw(&p, 400, 400, false, true);
    }
    EXPECT_EQ(qb::takeOutputFailures().size(), 1);
    qb::setImageAllocationLimitFromMemory();
    EXPECT_TRUE(render(*o, true) == sheetSide);
}

TEST_F(Drawing, BackgroundPictureIsClippedToItsBounds)
{
    for (bool output : {false, true}) {
        auto o = picture(0, {0, 0, 400, 400});
        o->m_bBackground = true;
        o->SetBoundsRect({0, 0, 200, 400});
        o->m_rcCrop = QRect(50, 0, 10, 10); // the crop does not apply
        expectProbes(render(*o, output), {{100, 100, Qt::red}, {100, 300, Qt::blue}, {300, 100, Qt::white}},
                     output ? "output" : "screen");
    }
}

TEST_F(Drawing, QualityIconsOnScreenOnly)
{
    // Corner icon at the right-top corner, inside the outline; good = green.
    auto o = picture();
    o->m_nQuality = 0;
    const QImage marked = render(*o, false, true);
    EXPECT_TRUE(near(marked.pixel(292, 108), QColor(40, 170, 60), 10)) << doctest::describe(marked.pixel(292, 108));
    EXPECT_TRUE(near(render(*o, false, false).pixel(292, 108), Qt::green, 10));

    // A text that overflows its box shows the poor icon on screen, not in output.
    CPictureObj text;
    text.SetTextFlag(1);
    text.SetBoundsRect({100, 100, 300, 140});
    text.SetAreaRect({100, 100, 300, 140});
    text.SetText({"Liberation Sans", "eins\r\nzwei\r\ndrei", 30, 8, 0xFF0000}); // blue
    text.BuildTextPath();
    ASSERT_EQ(text.m_nQuality, 2);
    const QImage screen = render(text, false);
    const QImage output = render(text, true);
    EXPECT_TRUE(near(screen.pixel(292, 108), QColor(215, 40, 40), 10)) << doctest::describe(screen.pixel(292, 108));
    EXPECT_TRUE(near(output.pixel(292, 108), Qt::white, 0));
    // The glyphs are filled in the text colour inside the box.
    EXPECT_GT(countNear(output, QRect(100, 100, 180, 40), Qt::blue), 50);
}

// Objects whose sizes are 0 (a picture that did not load, a crop or outline
// without extent) draw nothing they cannot compute, and keep their values.
TEST_F(Drawing, DegenerateObjectsDrawWithoutHarm)
{
    struct Case {
        const char *name;
        void (*setup)(CPictureObj &);
    };
    const Case cases[] = {
        {"no pixels", [](CPictureObj &o) { o.SetImageSize(0, 0); }},
        {"crop without width", [](CPictureObj &o) { o.m_rcCrop = QRect(0, 0, 0, 50); }},
        {"outline in one point", [](CPictureObj &o) { o.SetCorners({5, 5}, {5, 5}, {5, 5}, {5, 5}); }},
        {"outline without height", [](CPictureObj &o) { o.SetCorners({0, 5}, {50, 5}, {50, 5}, {0, 5}); }},
        {"placeholder without pixel rows",
         [](CPictureObj &o) {
             o.m_bPlaceholder = true;
             o.SetImageSize(10, 0);
         }},
        {"placeholder in one point",
         [](CPictureObj &o) {
             o.m_bPlaceholder = true;
             o.SetCorners({5, 5}, {5, 5}, {5, 5}, {5, 5});
         }},
        {"no outline", [](CPictureObj &o) { o.GetPath()->clearPoints(); }},
    };
    for (const Case &c : cases) {
        for (bool output : {false, true}) {
            auto o = picture();
            o->m_nFrameWidth = 30;
            o->m_nFrameInset = 4;
            c.setup(*o);
            render(*o, output, true);
            EXPECT_TRUE(o->m_nFrameWidth == 30 || o->m_nFrameWidth == 10) << c.name;
            EXPECT_GE(o->m_nQuality, 0) << c.name;
            EXPECT_LE(o->m_nQuality, 2) << c.name;
        }
    }
}

TEST_F(Drawing, PageDrawsBackToFrontByProduct)
{
    CPictureObjList page;
    page.SetPageRect(0, 0, 400, 400);
    page.m_clrBackground = 0x00FFFF; // yellow
    page.SetBackgroundImages("", "");
    // Back: the quadrant picture; front: a text over its left-top.
    CPictureObj *pic = page.AddHead(picture());
    auto text = std::make_unique<CPictureObj>();
    text->SetTextFlag(1);
    text->SetBoundsRect({100, 100, 200, 150});
    text->SetAreaRect({100, 100, 200, 150});
    text->SetText({"Liberation Sans", "MMM", 40, 8, 0xFF0000});
    text->BuildTextPath();
    page.AddHead(std::move(text));
    ASSERT_EQ(page.GetTail(), pic);

    auto draw = [&](int product, bool scrapbook) {
        QImage img(400, 400, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        if (!scrapbook)
            page.DrawBackgroundImage(&p);
        page.Draw(product, &p, 400, 400, false, true, scrapbook);
        return img;
    };
    const QRect textBox(100, 100, 100, 50);
    const QImage book = draw(ProductBook, false);
    expectProbes(book, {{20, 20, Qt::yellow}, {390, 390, Qt::yellow}, {290, 190, Qt::yellow}, {290, 110, Qt::green}},
                 "book");
    EXPECT_GT(countNear(book, textBox, Qt::blue), 200);
    const QImage cards = draw(ProductCards, false);
    expectProbes(cards, {{290, 110, Qt::green}}, "cards");
    EXPECT_GT(countNear(cards, textBox, Qt::blue), 200);
    // Scrapbook with a paper that has no window (a plain colour here): it
    // lies beneath the pictures as any design's paper does, texts on top. A
    // paper with windows lies over them (the shipped scrapbook pages, in the
    // format-change tests).
    const QImage scrap = draw(ProductBook, true);
    expectProbes(scrap, {{20, 20, Qt::yellow}, {290, 110, Qt::green}, {105, 195, Qt::blue}}, "scrapbook");
    EXPECT_GT(countNear(scrap, textBox, Qt::blue), 200);
    // Photo prints draw nothing of their own.
    const QImage prints = draw(ProductPhotoPrints, false);
    expectProbes(prints, {{290, 110, Qt::yellow}}, "prints");
    EXPECT_EQ(countNear(prints, textBox, Qt::blue), 0);

    // Calendar: pictures, then the filled areas (only those switched on), then texts.
    page.m_pathDayCells.addLine({250, 100}, {350, 100});
    page.m_pathDayCells.addLine({350, 300}, {250, 300});
    page.m_pathDayCells.closeFigure();
    page.m_pathNotes.addLine({0, 300}, {100, 300});
    page.m_pathNotes.addLine({100, 400}, {0, 400});
    page.m_pathNotes.closeFigure();
    page.m_bFillDayCells = true;
    page.m_clrDayCells = 0x0000FF; // red
    page.m_clrNotes = 0x000000;
    const QImage cal = draw(ProductCalendar, false);
    expectProbes(cal, {{290, 110, Qt::red}, {320, 250, Qt::red}, {50, 350, Qt::yellow}, {105, 195, Qt::blue}},
                 "calendar");
    EXPECT_GT(countNear(cal, textBox, Qt::blue), 200);
}

TEST(QbtoolDraw, ObjdrawAndPreviewCommands)
{
    qbtest::TempDir dir;
    const QString pic = doctest::save(dir, "quad.jpg", doctest::quadrants(1000, 750), "JPEG");
    const std::string out = dir / "page.png";
    auto r = qbtest::run(qbtest::qbtool() + " objdraw " + qbtest::shellQuote(out) + " --picture "
                         + qbtest::shellQuote(pic.toStdString())
                         + " --rect 100,150,300,250 --angle 90 --output --page 400x400 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    expectProbes(QImage(QString::fromStdString(out)), {{240, 110, Qt::red}, {160, 290, Qt::yellow}}, "objdraw");

    const std::string prev = dir / "prev.png";
    r = qbtest::run(qbtest::qbtool() + " preview " + qbtest::shellQuote(pic.toStdString()) + " "
                    + qbtest::shellQuote(prev) + " --contrast 10 2>/dev/null");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "picture 1000x750 preview 500x375\n");
    const QImage preview(QString::fromStdString(prev));
    EXPECT_EQ(preview.size(), QSize(500, 375));
    EXPECT_TRUE(near(preview.pixel(100, 100), QColor(128, 0, 0), 8)) << doctest::describe(preview.pixel(100, 100));

    r = qbtest::run(qbtest::qbtool() + " preview " + qbtest::shellQuote(dir / "missing.jpg") + " "
                    + qbtest::shellQuote(prev) + " 2>&1");
    EXPECT_EQ(r.exitCode, 1);
}

} // namespace

// Arguments at the ends of an int and beyond, and angles that are no number:
// a rectangle or crop whose edges an int cannot hold, a number beyond an int
// and a NaN angle are usage errors; extreme values that fit draw.
TEST(QbtoolDraw, ObjdrawWithExtremeArguments)
{
    qbtest::TempDir dir;
    const QString pic = doctest::save(dir, "quad.jpg", doctest::quadrants(100, 75), "JPEG");
    const std::string base = qbtest::qbtool() + " objdraw " + qbtest::shellQuote(dir / "x.png") + " --picture " +
                             qbtest::shellQuote(pic.toStdString()) + " ";
    const struct {
        const char *args;
        int exitCode;
    } cases[] = {
        {"--crop 0,0,2147483647,2147483647", 0},
        {"--crop -2147483648,-2147483648,10,10", 0},
        {"--crop 2147483647,0,1,1", 2},
        {"--rect 0,0,2147483647,10", 0},
        {"--rect -2147483648,0,2147483647,10", 2},
        {"--angle nan", 2},
        {"--angle 1e300", 2},
        {"--contrast 2147483647 --brightness -2147483648", 0},
        {"--contrast 4294967316", 2},
        {"--flip 99999999999", 2},
        {"--frame 2147483647,2147483647,000000", 0},
    };
    const struct {
        const char *args;
        int exitCode;
    } texts[] = {
        {"--style 2147483647 --size 40", 0},
        {"--style -2147483648 --size 40", 0},
        {"--style 8 --size 2147483647", 0},
        {"--style 8 --size -2147483648", 0},
    };
    // The first case on its own command line, every case through one batch.
    EXPECT_EQ(qbtest::run(base + cases[0].args + " 2>/dev/null").exitCode, cases[0].exitCode) << cases[0].args;
    std::vector<std::vector<std::string>> lines;
    for (const auto &c : cases) {
        std::vector<std::string> line{"objdraw", dir / "x.png", "--picture", pic.toStdString()};
        for (const std::string &w : qbtest::words(c.args))
            line.push_back(w);
        lines.push_back(line);
    }
    for (const auto &c : texts) {
        std::vector<std::string> line{"objdraw", dir / "t.png", "--text", "Hallo", "--font", "DejaVu Sans"};
        for (const std::string &w : qbtest::words(c.args))
            line.push_back(w);
        lines.push_back(line);
    }
    const auto results = qbtest::runBatch(lines);
    ASSERT_EQ(results.size(), std::size(cases) + std::size(texts));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(results[i].exitCode, cases[i].exitCode) << cases[i].args;
    for (size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(results[std::size(cases) + i].exitCode, texts[i].exitCode) << texts[i].args;
}

// A plain page colour covers exactly the pixels its tile covered, at zooms and
// offsets that leave the page's edges between pixels.
TEST_F(Drawing, PlainPageColourCoversThePixelsItsTileCovers)
{
    CPictureObjList page;
    page.SetPageRect(0, 0, 2480, 1754);
    page.m_clrBackground = 0x3366CC;
    page.SetBackgroundImages("", "");
    ASSERT_NE(page.GetBackgroundImage(), nullptr);
    const QImage tile = *page.GetBackgroundImage();
    const struct {
        double scale, dx, dy;
    } cases[] = {{0.1, 0, 0}, {0.137, 3.4, 7.6}, {0.333, -0.5, 11.5}, {0.2513, 17.25, 0.75}};
    for (const auto &c : cases) {
        auto draw = [&](bool reference) {
            QImage img(700, 500, QImage::Format_RGB32);
            img.fill(QColor(233, 233, 233));
            QPainter p(&img);
            p.translate(c.dx, c.dy);
            p.scale(c.scale, c.scale);
            if (reference)
                p.fillRect(page.m_rcBackground, QBrush(tile));
            else
                page.DrawBackgroundImage(&p);
            return img;
        };
        const QImage shown = draw(false);
        EXPECT_EQ(shown, draw(true)) << "scale " << c.scale << " offset " << c.dx << ", " << c.dy;
        EXPECT_EQ(shown.pixelColor(int(c.dx) + 5, int(c.dy) + 5), QColor(0xCC, 0x66, 0x33)) << "scale " << c.scale;
    }
}
