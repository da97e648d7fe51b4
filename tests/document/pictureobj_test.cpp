// Picture objects: previews, loading, deep copies, outlines and text layout.
#include "document/PictureObj.h"

#include "DocTestUtil.h"
#include "platform/ImageLoader.h"

#include <QFile>
#include <QImageReader>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using doctest::placeAt;

namespace {

TEST(PictureObj, PreviewSizeIs500WideWithCappedHeight)
{
    const struct {
        int w, h;
        QSize expect;
    } cases[] = {
        {1000, 750, {500, 375}},
        {3000, 4000, {500, 666}},
        {333, 1000, {500, 1501}}, // 1000 / 0.666 = 1501.5, truncated
        {500, 500, {500, 500}},
        {8000, 4, {500, 1}},      // never a preview without rows
        {4, 8000, {2, 4000}},     // would be 500 x 1000000: capped, proportion kept
        {1, 1000000, {1, 4000}},
        {0, 100, {}},
        {100, 0, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CPictureObj::PreviewSize(c.w, c.h), c.expect) << c.w << "x" << c.h;
}

TEST(PictureObj, LoadPictureRecognisesFormatByContentAndAppliesContrast)
{
    qbtest::TempDir dir;
    QImage img(1000, 750, QImage::Format_RGB32);
    img.fill(QColor(60, 40, 20));
    // A PNG and a JPEG under extensions that say nothing about their format.
    const QString png = doctest::save(dir, "design.dqh", img, "PNG");
    const QString jpg = doctest::save(dir, "photo.bin", img, "JPEG");
    for (const QString &path : {png, jpg}) {
        CPictureObj o;
        o.m_nContrast = 40; // factor 2
        o.m_nBrightness = 2; // offset 0.1 = 25.5
        ASSERT_EQ(o.LoadPicture(path), 1) << path.toStdString();
        EXPECT_EQ(o.m_strPicturePath, path);
        EXPECT_EQ(o.m_strLoadedPath, path);
        EXPECT_EQ(o.GetImageSize(), QSize(1000, 750));
        EXPECT_EQ(o.m_rcCrop, QRect(0, 0, 1000, 750));
        ASSERT_NE(o.GetPreview(), nullptr);
        EXPECT_EQ(o.GetPreview()->size(), QSize(500, 375));
        EXPECT_TRUE(o.GetPreview()->hasAlphaChannel());
        const QRgb c = o.GetPreview()->pixel(250, 180);
        EXPECT_TRUE(doctest::near(c, QColor(146, 106, 66), 3)) << doctest::describe(c);
    }
}

TEST(PictureObj, FailedLoadChangesNothing)
{
    qbtest::TempDir dir;
    const QString good = doctest::save(dir, "good.png", doctest::quadrants(200, 100));
    qbtest::writeFile(dir / "broken.jpg", "\xFF\xD8\xFF\xE0 not really a jpeg");
    // A JPEG whose header is sound but whose data stops early.
    QByteArray jpeg;
    {
        QFile f(doctest::save(dir, "full.jpg", doctest::quadrants(800, 600), "JPEG"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        jpeg = f.readAll();
    }
    qbtest::writeFile(dir / "cut.jpg", jpeg.left(200).toStdString());

    for (const std::string bad : {"missing.png", "broken.jpg", "cut.jpg"}) {
        CPictureObj o;
        ASSERT_EQ(o.LoadPicture(good), 1);
        o.m_rcCrop = QRect(5, 6, 70, 80);
        const QImage *preview = o.GetPreview();
        EXPECT_EQ(o.LoadPicture(QString::fromStdString(dir / bad)), 0) << bad;
        EXPECT_EQ(o.m_strPicturePath, good) << bad;
        EXPECT_EQ(o.m_strLoadedPath, good) << bad;
        EXPECT_EQ(o.GetImageSize(), QSize(200, 100)) << bad;
        EXPECT_EQ(o.m_rcCrop, QRect(5, 6, 70, 80)) << bad;
        EXPECT_EQ(o.GetPreview(), preview) << bad;
    }
}

TEST(PictureObj, VeryTallPictureGetsSmallPreview)
{
    qbtest::TempDir dir;
    QImage tall(4, 8000, QImage::Format_RGB32);
    tall.fill(Qt::darkCyan);
    const QString path = doctest::save(dir, "tall.png", tall);
    CPictureObj o;
    ASSERT_EQ(o.LoadPicture(path), 1);
    ASSERT_NE(o.GetPreview(), nullptr);
    EXPECT_EQ(o.GetPreview()->size(), QSize(2, 4000));
    EXPECT_LT(o.GetPreview()->sizeInBytes(), 1 << 20);
    EXPECT_EQ(o.GetImageSize(), QSize(4, 8000));
}

// A picture too large for the memory the reader may take counts as unreadable:
// no preview is made and the object keeps what it had.
TEST(PictureObj, PictureBeyondTheMemoryLimitIsNotLoaded)
{
    qbtest::TempDir dir;
    QImage big(500, 3000, QImage::Format_RGB32);
    big.fill(Qt::gray);
    const QString path = doctest::save(dir, "big.png", big);
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(2); // megabytes; the 500 x 3000 preview needs 6
    CPictureObj o;
    const int loaded = o.LoadPicture(path);
    QImageReader::setAllocationLimit(limit);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(o.GetPreview(), nullptr);
    EXPECT_TRUE(o.m_strPicturePath.isEmpty());
    EXPECT_EQ(o.GetImageSize(), QSize(0, 0));
}

// Damaged and hostile picture files: each is refused before decoding, without
// the memory a damaged length claims and without waiting on what is no file.
// A picture that merely carries a text chunk still loads.
TEST(PictureObj, DamagedOrNonFilePicturesAreRefusedBeforeDecoding)
{
    qbtest::TempDir dir;
    ASSERT_EQ(mkfifo((dir.path() / "fifo.png").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.path() / "folder.png");
    const std::string data = QB_SOURCE_DIR "/tests/data/";
    const std::string refused[] = {
        data + "picture_png_text_chunk_length_damaged.png", // claims 2 GiB of text
        data + "picture_png_data_length_beyond_file.png",   // pixel data claims 2 GiB
        (dir.path() / "fifo.png").string(),                  // a writer would never come
        (dir.path() / "folder.png").string(),
        "/dev/zero",
    };
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(Qt::red);
    const QString good = doctest::save(dir, "good.png", small);
    // The process's peak memory shows whether a damaged length was believed:
    // the decoder clears what it reserves, so every claimed byte is touched.
    auto peakMb = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_maxrss / 1024;
    };
    const long peakBefore = peakMb();
    for (const std::string &file : refused) {
        const QString path = QString::fromStdString(file);
        CPictureObj o;
        EXPECT_EQ(o.LoadPicture(path), 0) << file;
        EXPECT_EQ(o.GetPreview(), nullptr) << file;
        EXPECT_TRUE(qb::imageFileSize(path).isEmpty()) << file;
        EXPECT_TRUE(qb::loadImageFile(path).isNull()) << file;
    }
    EXPECT_LT(peakMb() - peakBefore, 256);
    // The text chunk whose length is damaged, with its length mended, loads.
    QFile f(QString::fromStdString(data + "picture_png_text_chunk_length_damaged.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray mended = f.readAll();
    const qsizetype text = mended.indexOf("tEXt") - 4;
    ASSERT_GT(text, 0);
    mended.replace(text, 4, QByteArray("\0\0\0\x0d", 4));
    const QString mendedPath = QString::fromStdString((dir.path() / "mended.png").string());
    QFile out(mendedPath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(mended);
    out.close();
    CPictureObj o;
    EXPECT_EQ(o.LoadPicture(mendedPath), 1);
    EXPECT_EQ(o.GetImageSize(), QSize(4, 4));
    EXPECT_EQ(CPictureObj().LoadPicture(good), 1);
}

CPictureObj &fillEveryMember(CPictureObj &o, const QString &picture)
{
    o.m_nReserved1 = 11;
    o.m_nReserved2 = 12;
    o.m_nReserved3 = 13;
    EXPECT_EQ(o.LoadPicture(picture), 1);
    placeAt(o, {10, 20, 110, 220}, 30);
    o.m_rcCrop = QRect(1, 2, 30, 40);
    o.m_strLoadedPath = "loaded";
    o.m_nFlip = 2;
    o.m_bFineScaling = true;
    o.m_bReservedFlag = true;
    o.m_bBackground = true;
    o.m_bFit = true;
    o.m_nContrast = 25;
    o.m_nBrightness = -3;
    o.m_crFrame = 0x123456;
    o.m_nFrameInset = 7;
    o.m_nFrameWidth = 9;
    o.m_nFrameReserved = 4;
    o.m_bPlaceholderFit = true;
    o.m_bPlaceholder = true;
    o.SetText({"Liberation Serif", "Hallo", 44, 17, 0x00FF00});
    o.m_bText = 1;
    o.m_bMarked = 1;
    o.m_bVisible = 0;
    o.SetAreaRect({1, 2, 3, 4});
    o.m_nQuality = 2;
    return o;
}

TEST(PictureObj, CopyToIsDeepAndComplete)
{
    qbtest::TempDir dir;
    const QString pic = doctest::save(dir, "p.png", doctest::quadrants(40, 20));
    CPictureObj src;
    fillEveryMember(src, pic);
    CPictureObj dst;
    ASSERT_EQ(src.CopyTo(&dst), &dst);

    EXPECT_EQ(dst.m_nReserved1, 11);
    EXPECT_EQ(dst.m_nReserved2, 12);
    EXPECT_EQ(dst.m_nReserved3, 13);
    EXPECT_EQ(dst.m_strPicturePath, pic);
    EXPECT_EQ(dst.m_strLoadedPath, "loaded");
    EXPECT_EQ(dst.m_nFlip, 2);
    EXPECT_EQ(dst.m_nAngle, 30);
    EXPECT_TRUE(dst.m_bFineScaling && dst.m_bReservedFlag && dst.m_bBackground && dst.m_bFit);
    EXPECT_TRUE(dst.m_bPlaceholderFit && dst.m_bPlaceholder);
    EXPECT_EQ(dst.m_nContrast, 25);
    EXPECT_EQ(dst.m_nBrightness, -3);
    EXPECT_EQ(dst.m_crFrame, 0x123456u);
    EXPECT_EQ(dst.m_nFrameInset, 7);
    EXPECT_EQ(dst.m_nFrameWidth, 9);
    EXPECT_EQ(dst.m_nFrameReserved, 4);
    EXPECT_EQ(dst.GetFontName(), "Liberation Serif");
    EXPECT_EQ(dst.GetText(), "Hallo");
    EXPECT_EQ(dst.GetFontSize(), 44);
    EXPECT_EQ(dst.GetTextStyle(), 17);
    EXPECT_EQ(dst.GetTextColor(), 0x00FF00u);
    EXPECT_EQ(dst.m_bText, 1);
    EXPECT_EQ(dst.m_bMarked, 1);
    EXPECT_EQ(dst.m_bVisible, 0);
    EXPECT_EQ(dst.m_nQuality, 2);
    EXPECT_EQ(dst.GetBoundsRect(), (PageRect{10, 20, 110, 220}));
    EXPECT_EQ(dst.GetAreaRect(), (PageRect{1, 2, 3, 4}));
    EXPECT_EQ(dst.m_rcCrop, QRect(1, 2, 30, 40));
    EXPECT_EQ(dst.GetImageSize(), QSize(40, 20));
    EXPECT_EQ(dst.m_path.points(), src.m_path.points());
    EXPECT_EQ(dst.m_path.fillMode(), qb::FillMode::Winding);

    // The preview's pixels are shared until one side changes them; changing
    // the copy leaves the original as it was.
    ASSERT_NE(dst.GetPreview(), nullptr);
    EXPECT_NE(dst.GetPreview(), src.GetPreview());
    EXPECT_EQ(dst.GetPreview()->cacheKey(), src.GetPreview()->cacheKey());
    EXPECT_EQ(*dst.GetPreview(), *src.GetPreview());
    const QRgb before = src.GetPreview()->pixel(0, 0);
    dst.GetPreview()->fill(Qt::black);
    dst.GetPath()->translate(1000, 0);
    dst.m_strText += "!";
    dst.m_strPicturePath[0] = QLatin1Char('X');
    EXPECT_EQ(src.GetPreview()->pixel(0, 0), before);
    EXPECT_NEAR(src.m_path.point(0).x(), dst.m_path.point(0).x() - 1000, 1e-9);
    EXPECT_EQ(src.GetText(), "Hallo");
    EXPECT_EQ(src.m_strPicturePath, pic);
}

TEST(PictureObj, CopyWithoutPreviewKeepsTargetPreviewAndFreeImageSparesPlaceholdersAndTexts)
{
    qbtest::TempDir dir;
    const QString pic = doctest::save(dir, "p.png", doctest::quadrants(40, 20));
    CPictureObj empty, target;
    ASSERT_EQ(target.LoadPicture(pic), 1);
    const QImage *kept = target.GetPreview();
    empty.CopyTo(&target);
    EXPECT_EQ(target.GetPreview(), kept);

    const struct {
        bool placeholder;
        int text;
        bool released;
    } kinds[] = {{false, 0, true}, {true, 0, false}, {false, 1, false}, {true, 1, false}};
    for (const auto &k : kinds) {
        CPictureObj o;
        ASSERT_EQ(o.LoadPicture(pic), 1);
        o.m_bPlaceholder = k.placeholder;
        o.m_bText = k.text;
        o.FreeImage();
        EXPECT_EQ(o.GetPreview() == nullptr, k.released) << k.placeholder << k.text;
    }
}

TEST(PictureObj, CornersAndPathKeepTheStoredForm)
{
    CPictureObj o;
    EXPECT_EQ(o.m_path.fillMode(), qb::FillMode::Alternate);
    o.SetCorners({0, 0}, {10, 0}, {10, 5}, {0, 5});
    ASSERT_EQ(o.m_path.pointCount(), 4);
    EXPECT_EQ(o.m_path.types(), (QVector<std::uint8_t>{0, 1, 1, 0x81}));
    EXPECT_EQ(o.m_path.fillMode(), qb::FillMode::Alternate); // left as it was
    // Corners that meet still give four points.
    o.SetCorners({3, 3}, {3, 3}, {3, 3}, {3, 3});
    EXPECT_EQ(o.m_path.pointCount(), 4);

    qb::GraphicsPath glyphs;
    ASSERT_TRUE(glyphs.setPointsAndTypes({{0, 0}, {4, 0}, {4, 4}, {8, 8}, {9, 9}, {10, 10}},
                                         {0, 1, 1, 3, 3, 0x83}));
    EXPECT_EQ(o.SetPath(&glyphs), qb::GpStatus::Ok);
    EXPECT_EQ(o.m_path.points(), glyphs.points());
    EXPECT_EQ(o.m_path.types(), glyphs.types());
    EXPECT_EQ(o.m_path.fillMode(), qb::FillMode::Winding);
    // Stored types that cannot describe figures are refused.
    qb::GraphicsPath bad;
    EXPECT_FALSE(bad.setPointsAndTypes({{0, 0}, {1, 1}, {2, 2}}, {0, 3, 3}));
    EXPECT_FALSE(bad.setPointsAndTypes({{0, 0}, {1, 1}}, {1, 1}));
    EXPECT_FALSE(bad.setPointsAndTypes({{0, 0}, {1, 1}}, {0, 5}));
    EXPECT_TRUE(bad.isEmpty());
}

TEST(PictureObj, RateQualityGuardsEmptyPictures)
{
    const struct {
        double w, h;
        int pw, ph, level;
    } cases[] = {
        {4000, 100, 1000, 1000, 2}, {2000, 100, 1000, 1000, 1}, {1500, 100, 1000, 1000, 0},
        {100, 3000, 1000, 1000, 2}, {100, 1501, 1000, 1000, 1}, {100, 1500, 1000, 1000, 0},
        {500, 500, 0, 0, 0},        {500, 500, 0, 100, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RateQuality(c.w, c.h, c.pw, c.ph), c.level) << c.w << " " << c.h << " " << c.pw;
}

// A picture put into a frame shows the largest centred part with the frame's
// proportions, turned frames measured along their sides; its quality is rated
// at the frame's size.
TEST(PictureObj, CropToFrameAndFit)
{
    struct Case {
        int iw, ih;
        double fw, fh;
        QSize crop;
    } cases[] = {
        {3000, 3000, 2000, 1000, QSize(3000, 1500)}, // 2:1 frame: full width, centred band
        {3000, 3000, 1000, 2000, QSize(1500, 3000)},
        {4000, 3000, 1000, 1000, QSize(3000, 3000)},
        {4000, 3000, 400, 300, QSize(4000, 3000)}, // same proportions: the whole picture
        {1000, 3000, 1000, 1000, QSize(1000, 1000)},
        {3000, 2000, 1000, 700, QSize(2857, 2000)}, // truncated
        {0, 2000, 1000, 700, QSize(0, 2000)},       // no pixels, no frame: nothing to keep
        {3000, 2000, 0, 700, QSize(3000, 2000)},
    };
    for (const Case &c : cases) {
        const QRect r = CropToFrame(c.iw, c.ih, c.fw, c.fh);
        EXPECT_EQ(r.size(), c.crop) << c.iw << "x" << c.ih << " in " << c.fw << "x" << c.fh;
        EXPECT_EQ(r.topLeft(), QPoint(0, 0)) << "the crop stays centred";
    }

    const struct {
        double angle;
        PageRect frame;
        QSize pixels;
        QSize crop;
        int quality;
    } fits[] = {
        {0, PageRect(0, 0, 2000, 1000), QSize(3000, 3000), QSize(3000, 1500), 0},
        {30, PageRect(0, 0, 2000, 1000), QSize(3000, 3000), QSize(3000, 1500), 0}, // turned: the same sides
        {90, PageRect(0, 0, 2000, 1000), QSize(3000, 3000), QSize(3000, 1500), 0},
        {0, PageRect(0, 0, 2000, 1000), QSize(1000, 1000), QSize(1000, 500), 1},
        {0, PageRect(0, 0, 3000, 1000), QSize(1000, 1000), QSize(1000, 333), 2},
    };
    for (const auto &f : fits) {
        CPictureObj o;
        o.m_nPixelWidth = f.pixels.width();
        o.m_nPixelHeight = f.pixels.height();
        SetTurnedCorners(o, f.frame, f.angle);
        const QSizeF sides = FrameSides(o.m_path);
        EXPECT_NEAR(sides.width(), f.frame.Width(), 0.5) << f.angle;
        EXPECT_NEAR(sides.height(), f.frame.Height(), 0.5) << f.angle;
        FitPictureToFrame(o);
        EXPECT_NEAR(o.m_rcCrop.width(), f.crop.width(), 1) << f.angle;
        EXPECT_NEAR(o.m_rcCrop.height(), f.crop.height(), 1) << f.angle;
        if (f.angle == 0) {
            EXPECT_EQ(o.m_nQuality, f.quality);
        }
    }
    EXPECT_EQ(FrameSides(qb::GraphicsPath()), QSizeF());
}

// Text layout -------------------------------------------------------------

std::unique_ptr<CPictureObj> textObject(const QString &text, int style, PageRect box, int size = 40,
                                        const QString &font = QStringLiteral("Liberation Sans"))
{
    auto o = std::make_unique<CPictureObj>();
    o->SetTextFlag(1);
    o->SetBoundsRect(box);
    o->SetAreaRect(box);
    o->SetText({font, text, size, style, 0});
    return o;
}

CPictureObj &build(const std::unique_ptr<CPictureObj> &o)
{
    o->GetPath()->clearPoints();
    o->BuildTextPath();
    return *o;
}

TEST(PictureObjText, AlignmentPlacesGlyphsInTheBox)
{
    const PageRect box{100, 50, 900, 450};
    const struct {
        int style;
        const char *name;
    } cases[] = {{0, "none"}, {8, "left"}, {16, "centre"}, {32, "right"}, {16 + 1, "centre bold"}};
    for (const auto &c : cases) {
        auto o = textObject("Mitte", c.style, box);
        build(o);
        const QRectF b = o->m_path.bounds();
        ASSERT_FALSE(b.isEmpty()) << c.name;
        EXPECT_GE(b.top(), box.top) << c.name;
        EXPECT_LT(b.bottom(), box.top + 60) << c.name; // first line only
        if (c.style == 16 || c.style == 17)
            EXPECT_NEAR(b.center().x(), 500, 6) << c.name;
        else if (c.style == 32)
            EXPECT_NEAR(b.right(), 900, 6) << c.name;
        else
            EXPECT_NEAR(b.left(), 100, 6) << c.name;
        EXPECT_EQ(o->m_nQuality, 0) << c.name;
    }
    // Bold glyphs are wider than regular ones.
    auto regular = textObject("Mitte", 16, box), bold = textObject("Mitte", 17, box);
    build(regular);
    build(bold);
    EXPECT_GT(bold->m_path.bounds().width(), regular->m_path.bounds().width());
}

TEST(PictureObjText, QualityTellsWhetherTheTextFits)
{
    // Line height of a 40-unit Liberation Sans is about 46 units: five lines need ~230.
    const PageRect box{0, 0, 600, 240};
    auto five = textObject("a\r\nb\r\nc\r\nd\r\ne", 8, box);
    build(five);
    EXPECT_EQ(five->m_nQuality, 0);
    auto six = textObject("a\r\nb\r\nc\r\nd\r\ne\r\nf", 8, box);
    build(six);
    EXPECT_EQ(six->m_nQuality, 2);
    // Wrapping counts too: many words in a narrow box overflow it.
    auto wrapped = textObject("eins zwei drei vier fünf sechs sieben acht neun zehn", 8, {0, 0, 200, 100});
    build(wrapped);
    EXPECT_EQ(wrapped->m_nQuality, 2);
    EXPECT_LE(wrapped->m_path.bounds().right(), 200 + 1);
}

TEST(PictureObjText, MissingFontStyleIsRaisedAndKept)
{
    // "DejaVu Math TeX Gyre" (fonts-dejavu-extra) has a single, regular face.
    auto bold = textObject("Text", 8 + 1, {0, 0, 400, 100}, 40, "DejaVu Math TeX Gyre");
    build(bold);
    // Bold fails, italic (2) fails, bold italic (3) fails: two retries, each kept,
    // and the glyphs stay empty. The measuring layout retries from there once
    // more and succeeds with underline (4), which also stays.
    EXPECT_TRUE(bold->m_path.isEmpty());
    EXPECT_EQ(bold->GetTextStyle(), 8 + 4);
    build(bold);
    EXPECT_FALSE(bold->m_path.isEmpty());
    EXPECT_EQ(bold->GetTextStyle(), 8 + 4);
    auto regular = textObject("Text", 8, {0, 0, 400, 100}, 40, "DejaVu Math TeX Gyre");
    build(regular);
    EXPECT_EQ(regular->GetTextStyle(), 8);
    EXPECT_FALSE(regular->m_path.isEmpty());
}

// Glyph outlines are stored as points with their types and read back with
// SetPath: what comes back must fill exactly the same pixels.
TEST(PictureObjText, StoredGlyphOutlineDrawsTheSame)
{
    auto o = textObject("Bögen & Ecken", 8 + 2, {20, 20, 380, 120}, 50);
    build(o);
    const qb::GraphicsPath &glyphs = o->m_path;
    ASSERT_GT(glyphs.pointCount(), 50);
    int closed = 0;
    for (std::uint8_t t : glyphs.types()) {
        const int kind = t & qb::PathPointTypeMask;
        EXPECT_TRUE(kind == qb::PathPointStart || kind == qb::PathPointLine || kind == qb::PathPointBezier);
        closed += (t & qb::PathPointCloseSubpath) != 0;
    }
    EXPECT_GT(closed, 5); // every contour is a closed figure

    qb::GraphicsPath stored;
    ASSERT_TRUE(stored.setPointsAndTypes(glyphs.points(), glyphs.types()));
    CPictureObj readBack;
    readBack.SetTextFlag(1);
    readBack.SetPath(&stored);
    auto paint = [](const qb::GraphicsPath &p) {
        QImage img(400, 140, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter g(&img);
        g.fillPath(p.toPainterPath(), Qt::black);
        return img;
    };
    EXPECT_EQ(paint(readBack.m_path), paint(glyphs));
}

// Everything that asks where a text or picture prints (fitting a calendar page
// below its binding, keeping objects on their page after a format change)
// goes by bounds(): it must be the outline Qt draws, curves to their extremes
// and not to their control points.
TEST(GraphicsPathBounds, TheOutlineAsQtMeasuresIt)
{
    auto glyphText = textObject("Ogo @ Sägen", 8 + 2, {20, 20, 380, 120}, 50);
    build(glyphText);
    auto turned = glyphText->m_path;
    turned.transform(QTransform().rotate(23).scale(1.7, 0.6).translate(-40, 900));

    qb::GraphicsPath bulge; // extremes lie between the ends, well inside the control points
    ASSERT_TRUE(bulge.setPointsAndTypes({{0, 0}, {-50, 200}, {150, -120}, {100, 80}},
                                        {qb::PathPointStart, qb::PathPointBezier, qb::PathPointBezier,
                                         std::uint8_t(qb::PathPointBezier | qb::PathPointCloseSubpath)}));
    qb::GraphicsPath straightCurve; // control points on the line: no inner extreme at all
    ASSERT_TRUE(straightCurve.setPointsAndTypes({{0, 0}, {10, 10}, {20, 20}, {30, 30}},
                                                {qb::PathPointStart, qb::PathPointBezier, qb::PathPointBezier,
                                                 qb::PathPointBezier}));
    qb::GraphicsPath ellipseAndBox;
    QPainterPath qt;
    qt.addEllipse(QRectF(-30, 15, 120, 70));
    qt.addRect(QRectF(200, -10, 5, 5));
    ellipseAndBox.addPainterPath(qt);
    qb::GraphicsPath frame;
    frame.addLine({10, 10}, {310, 10});
    frame.addLine({310, 10}, {310, 210});
    frame.closeFigure();
    qb::GraphicsPath onePoint;
    ASSERT_TRUE(onePoint.setPointsAndTypes({{7, 9}}, {qb::PathPointStart}));

    const struct {
        const char *name;
        const qb::GraphicsPath &path;
    } cases[] = {{"glyphs", glyphText->m_path}, {"turned glyphs", turned}, {"bulge", bulge},
                 {"straight curve", straightCurve}, {"ellipse and box", ellipseAndBox}, {"frame", frame},
                 {"one point", onePoint}, {"empty", qb::GraphicsPath()}};
    for (const auto &c : cases) {
        const QRectF ours = c.path.bounds(), qts = c.path.toPainterPath().boundingRect();
        const qreal slack = 1e-6 * std::max<qreal>(1, std::max(std::abs(qts.right()), std::abs(qts.bottom())));
        EXPECT_NEAR(ours.left(), qts.left(), slack) << c.name;
        EXPECT_NEAR(ours.top(), qts.top(), slack) << c.name;
        EXPECT_NEAR(ours.right(), qts.right(), slack) << c.name;
        EXPECT_NEAR(ours.bottom(), qts.bottom(), slack) << c.name;
    }
    // The bulge reaches beyond its ends but stops short of its control points.
    EXPECT_LT(bulge.bounds().left(), 0);
    EXPECT_GT(bulge.bounds().left(), -50);
}

TEST(PictureObjText, RotationTurnsAboutTheLeftTopCorner)
{
    const PageRect box{200, 100, 600, 200};
    auto flat = textObject("Wort", 8, box);
    build(flat);
    auto turned = textObject("Wort", 8, box);
    turned->m_nAngle = 90;
    build(turned);
    const QRectF f = flat->m_path.bounds(), t = turned->m_path.bounds();
    // Turned clockwise: the text runs downwards, and its left edge is the box's.
    EXPECT_NEAR(t.left(), 200, 0.5);
    EXPECT_NEAR(t.height(), f.width(), 1);
    EXPECT_NEAR(t.width(), f.height(), 1);
    EXPECT_GE(t.top(), 100 - 1);
}

TEST(PictureObjText, JustifyWidensAllButLastAndBrokenLines)
{
    const PageRect box{0, 0, 700, 800};
    const QString text = "Ein kurzer Satz mit ziemlich vielen Wörtern, die umbrochen werden müssen\r\n"
                         "Zweiter Absatz bleibt\r\nEnde des Textes";
    auto o = textObject(text, 64, box);
    const QString justified = o->JustifyText();
    // Lines with a break and the last line stay as typed.
    EXPECT_TRUE(justified.contains("Zweiter Absatz bleibt\r\n")) << justified.toStdString();
    EXPECT_TRUE(justified.endsWith("Ende des Textes")) << justified.toStdString();
    // The first paragraph got extra blanks.
    EXPECT_TRUE(justified.contains("  ")) << justified.toStdString();
    // Every widened line still fits the box: laying it out breaks exactly there.
    build(o);
    EXPECT_LE(o->m_path.bounds().right(), 700 + 1);

    // A single word wider than the box forms its own line and is not widened.
    auto longWord = textObject("Donaudampfschifffahrtsgesellschaft und mehr", 64, {0, 0, 300, 400});
    const QString j2 = longWord->JustifyText();
    EXPECT_TRUE(j2.startsWith("Donaudampfschifffahrtsgesellschaft ")) << j2.toStdString();
    EXPECT_FALSE(j2.startsWith("Donaudampfschifffahrtsgesellschaft  ")) << j2.toStdString();
    // No words: the text as it was.
    auto blank = textObject("   ", 64, box);
    EXPECT_EQ(blank->JustifyText(), "   ");
}

} // namespace
