// The one picture reader: pictures come upright whatever their camera tag
// says, a picture cut short or beyond the pixel bound is refused with its
// reason, and the order's copy of a sideways JPEG holds the upright picture.
// Fixtures come from outside tools (cjpeg, jpegtran, ImageMagick's convert,
// python3); djpeg and identify judge the copies.
#include "platform/ImageLoader.h"
#include "platform/UprightJpeg.h"

#include "FlatJpeg.h"
#include "TestUtil.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace qbtest;

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }

QByteArray bytesOf(const std::string &path)
{
    const std::string s = readFile(path);
    return QByteArray(s.data(), qsizetype(s.size()));
}

void put(const std::string &path, const QByteArray &data) { writeFile(path, data.toStdString()); }

// 320 x 240 in four coloured quadrants: red, green / blue, yellow.
QImage quadrants()
{
    QImage img(320, 240, QImage::Format_RGB32);
    const QRgb c[4] = {qRgb(220, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 220), qRgb(230, 220, 30)};
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, c[(y >= 120) * 2 + (x >= 160)]);
    return img;
}

// Whether img shows the quadrants upright (probed at the quadrants' centres).
::testing::AssertionResult showsQuadrants(const QImage &img)
{
    if (img.isNull())
        return ::testing::AssertionFailure() << "no picture";
    const QRgb want[4] = {qRgb(220, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 220), qRgb(230, 220, 30)};
    for (int k = 0; k < 4; ++k) {
        const int x = img.width() * ((k % 2) * 2 + 1) / 4, y = img.height() * ((k / 2) * 2 + 1) / 4;
        const QColor got = img.pixelColor(x, y), w = QColor(want[k]);
        if (std::abs(got.red() - w.red()) > 24 || std::abs(got.green() - w.green()) > 24 ||
            std::abs(got.blue() - w.blue()) > 24)
            return ::testing::AssertionFailure() << "quadrant " << k << " is " << got.name().toStdString();
    }
    return ::testing::AssertionSuccess();
}

QByteArray withOrientation(const QByteArray &jpeg, int orientation, bool little = true)
{
    return QByteArray::fromStdString(qbtest::withOrientation(jpeg.toStdString(), orientation, little));
}

// The pixels djpeg gives for a JPEG file (it knows nothing of orientation).
QImage djpeg(const std::string &path)
{
    const RunResult r = run("djpeg -pnm " + shellQuote(path) + " 2>/dev/null");
    QImage img;
    img.loadFromData(QByteArray(r.out.data(), qsizetype(r.out.size())), "PPM");
    return img;
}

class ImageLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have("cjpeg") || !have("jpegtran") || !have("djpeg"))
            GTEST_SKIP() << "libjpeg-turbo-progs are missing";
        ASSERT_TRUE(quadrants().save(q(m_dir / "upright.ppm"), "PPM"));
        ASSERT_EQ(run("cjpeg -quality 92 -outfile " + shellQuote(m_dir / "upright.jpg") + " " +
                      shellQuote(m_dir / "upright.ppm"))
                      .exitCode,
                  0);
    }
    TempDir m_dir;
};

// Each camera tag is stored as the camera would store it: the upright picture
// turned the opposite way by jpegtran. Every path of the reader gives the
// upright picture and its upright size.
TEST_F(ImageLoader, EveryOrientationTagComesUpright)
{
    // The jpegtran operation that undoes what the tag asks for.
    const struct {
        int tag;
        const char *store;
    } cases[] = {{1, ""},
                 {2, "-flip horizontal"},
                 {3, "-rotate 180"},
                 {4, "-flip vertical"},
                 {5, "-transpose"},
                 {6, "-rotate 270"},
                 {7, "-transverse"},
                 {8, "-rotate 90"}};
    for (const auto &c : cases) {
        for (bool little : {true, false}) {
            SCOPED_TRACE("tag " + std::to_string(c.tag) + (little ? " II" : " MM"));
            const std::string stored = m_dir / ("stored" + std::to_string(c.tag) + ".jpg");
            ASSERT_EQ(run(std::string("jpegtran -perfect ") + c.store + " -outfile " + shellQuote(stored) + " " +
                          shellQuote(m_dir / "upright.jpg"))
                          .exitCode,
                      0);
            const std::string tagged = m_dir / ("tagged" + std::to_string(c.tag) + ".jpg");
            put(tagged, withOrientation(bytesOf(stored), c.tag, little));
            const QString path = q(tagged);

            EXPECT_EQ(qb::jpegOrientation(bytesOf(tagged)), c.tag);
            EXPECT_EQ(qb::imageFileSize(path), QSize(320, 240));
            EXPECT_TRUE(showsQuadrants(qb::loadImageFile(path)));
            const QImage small = qb::loadImageFileScaled(path, QSize(80, 60));
            EXPECT_EQ(small.size(), QSize(80, 60));
            EXPECT_TRUE(showsQuadrants(small));

            // The shop's copy: upright pixels for a reader that ignores the tag,
            // the very blocks jpegtran's lossless turn gives, and a tag saying upright.
            const QByteArray copy = qb::uprightJpeg(bytesOf(tagged));
            const std::string copyPath = m_dir / ("copy" + std::to_string(c.tag) + ".jpg");
            put(copyPath, copy);
            EXPECT_TRUE(showsQuadrants(djpeg(copyPath)));
            EXPECT_EQ(djpeg(copyPath), djpeg(m_dir / "upright.jpg"));
            EXPECT_EQ(qb::jpegOrientation(copy), 1);
            if (c.tag != 1 && have("identify")) {
                const RunResult id = run("identify -format '%[EXIF:Orientation]' " + shellQuote(copyPath) + " 2>/dev/null");
                EXPECT_EQ(id.out, "1");
            }
            if (c.tag == 1) {
                EXPECT_EQ(copy, bytesOf(tagged)); // untouched
            }
        }
    }
}

// A picture whose edges do not fall on whole blocks cannot be turned without
// losing its last row or column: it is encoded again, upright and whole.
TEST_F(ImageLoader, AnOddSizedSidewaysJpegIsEncodedAgainUpright)
{
    ASSERT_TRUE(quadrants().scaled(322, 242).save(q(m_dir / "odd.ppm"), "PPM"));
    ASSERT_EQ(run("cjpeg -sample 2x2 -outfile " + shellQuote(m_dir / "odd.jpg") + " " + shellQuote(m_dir / "odd.ppm"))
                  .exitCode,
              0);
    ASSERT_EQ(run("jpegtran -rotate 270 -outfile " + shellQuote(m_dir / "odd-stored.jpg") + " " +
                  shellQuote(m_dir / "odd.jpg"))
                  .exitCode,
              0);
    const std::string tagged = m_dir / "odd-tagged.jpg";
    put(tagged, withOrientation(bytesOf(m_dir / "odd-stored.jpg"), 6));
    EXPECT_EQ(qb::imageFileSize(q(tagged)), QSize(322, 242));
    const QByteArray copy = qb::uprightJpeg(bytesOf(tagged));
    ASSERT_FALSE(copy.isEmpty());
    put(m_dir / "odd-copy.jpg", copy);
    const QImage shown = djpeg(m_dir / "odd-copy.jpg");
    EXPECT_EQ(shown.size(), QSize(322, 242));
    EXPECT_TRUE(showsQuadrants(shown));
    EXPECT_EQ(qb::jpegOrientation(copy), 1);
}

// Files cut short, as a copy or download that stopped: each is refused as
// incomplete or undecodable by every reading path, and the whole file reads.
TEST_F(ImageLoader, PicturesCutShortAreRefusedInEveryFormat)
{
    if (!have("convert"))
        GTEST_SKIP() << "ImageMagick is missing";
    ASSERT_EQ(run("cjpeg -progressive -outfile " + shellQuote(m_dir / "progressive.jpg") + " " +
                  shellQuote(m_dir / "upright.ppm"))
                  .exitCode,
              0);
    for (const char *format : {"png", "bmp", "tif", "gif", "webp"})
        ASSERT_EQ(run("convert " + shellQuote(m_dir / "upright.ppm") + " -quality 90 " +
                      shellQuote(m_dir / (std::string("upright.") + format)) + " 2>/dev/null")
                      .exitCode,
                  0)
            << format;
    const char *files[] = {"upright.jpg", "progressive.jpg", "upright.png", "upright.bmp",
                           "upright.tif", "upright.gif",     "upright.webp"};
    for (const char *file : files) {
        SCOPED_TRACE(file);
        const QByteArray whole = bytesOf(m_dir / file);
        ASSERT_FALSE(whole.isEmpty());
        EXPECT_TRUE(showsQuadrants(qb::loadImageFile(q(m_dir / file))));
        EXPECT_TRUE(qb::checkPictureData(whole).ok());
        for (int percent : {50, 90}) {
            SCOPED_TRACE(percent);
            const std::string cut = m_dir / (std::to_string(percent) + "-" + file);
            put(cut, whole.left(whole.size() * percent / 100));
            qb::PictureStatus status;
            EXPECT_TRUE(qb::loadImageFile(q(cut), &status).isNull());
            EXPECT_TRUE(status.fault == qb::PictureFault::Incomplete || status.fault == qb::PictureFault::Undecodable)
                << status.text().toStdString();
            EXPECT_TRUE(status.text().contains(QStringLiteral("damaged"))) << status.text().toStdString();
            EXPECT_TRUE(qb::loadImageFileScaledStatus(q(cut), QSize(80, 60), &status).isNull());
            EXPECT_FALSE(status.ok());
            EXPECT_FALSE(qb::checkPictureData(bytesOf(cut)).ok());
        }
    }
}

// A BMP may store its rows from the top, its height negated (as some scanners
// and screen grabs write it): it is a sound picture, drawn upright at its
// height by every reading path, as ImageMagick reads it.
TEST_F(ImageLoader, ABmpStoredTopDownIsDrawnUpright)
{
    const QImage img = quadrants();
    const int rowBytes = img.width() * 3; // 960, a multiple of 4
    QByteArray bmp(54, '\0');
    auto le = [&](int at, qint64 v, int n) {
        for (int k = 0; k < n; ++k)
            bmp[at + k] = char((v >> (8 * k)) & 0xFF);
    };
    bmp[0] = 'B', bmp[1] = 'M';
    le(2, 54 + qint64(rowBytes) * img.height(), 4);
    le(10, 54, 4);
    le(14, 40, 4);
    le(18, img.width(), 4);
    le(22, -img.height(), 4);
    le(26, 1, 2);
    le(28, 24, 2);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            bmp.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        }
    const std::string path = m_dir / "top-down.bmp";
    put(path, bmp);
    if (have("identify"))
        EXPECT_EQ(run("identify -regard-warnings -format '%wx%h' " + shellQuote(path) + " 2>&1").out, "320x240");

    qb::PictureStatus status;
    EXPECT_TRUE(showsQuadrants(qb::loadImageFile(q(path), &status))) << status.text().toStdString();
    const QImage small = qb::loadImageFileScaledStatus(q(path), QSize(80, 60), &status);
    EXPECT_EQ(small.size(), QSize(80, 60)) << status.text().toStdString();
    EXPECT_TRUE(showsQuadrants(small));
    const qb::PictureStatus checked = qb::checkPictureData(bmp);
    EXPECT_TRUE(checked.ok()) << checked.text().toStdString();
    EXPECT_EQ(checked.size, QSize(320, 240));
}

// Small files that claim hundreds of megapixels are refused from their header,
// with the size they claim, before a byte is decoded: the process never grows
// by what the picture would take.
TEST_F(ImageLoader, PicturesBeyondThePixelBoundAreRefusedBeforeDecoding)
{
    // A real 20000 x 20000 grey PNG (some 390 KB), written row by row.
    const std::string png = m_dir / "huge.png";
    ASSERT_TRUE(writeGreyPng(png, 20000, 20000, 8, 0x80));
    // A JPEG whose frame header claims 40000 x 40000, and a BMP and a GIF
    // whose headers claim 30000 x 30000.
    QByteArray jpeg = bytesOf(m_dir / "upright.jpg");
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    jpeg[sof + 5] = char(40000 >> 8), jpeg[sof + 6] = char(40000 & 0xFF);
    jpeg[sof + 7] = char(40000 >> 8), jpeg[sof + 8] = char(40000 & 0xFF);
    put(m_dir / "huge.jpg", jpeg);
    ASSERT_TRUE(quadrants().save(q(m_dir / "small.bmp"), "BMP"));
    QByteArray bmp = bytesOf(m_dir / "small.bmp");
    for (int at : {18, 22})
        for (int k = 0; k < 4; ++k)
            bmp[at + k] = char((30000 >> (8 * k)) & 0xFF);
    put(m_dir / "huge.bmp", bmp);
    ASSERT_TRUE(quadrants().save(q(m_dir / "small.gif"), "GIF") || have("convert"));
    if (!QFile::exists(q(m_dir / "small.gif"))) {
        ASSERT_EQ(run("convert " + shellQuote(m_dir / "upright.ppm") + " " + shellQuote(m_dir / "small.gif")).exitCode, 0);
    }
    QByteArray gif = bytesOf(m_dir / "small.gif");
    auto claim = [&gif](qsizetype at) {
        gif[at] = char(30000 & 0xFF), gif[at + 1] = char(30000 >> 8);
        gif[at + 2] = char(30000 & 0xFF), gif[at + 3] = char(30000 >> 8);
    };
    claim(6); // the screen
    qsizetype at = 13 + ((gif[10] & 0x80) ? 3 << ((gif[10] & 7) + 1) : 0);
    while (at < gif.size() && gif[at] == 0x21) { // extensions before the picture
        at += 2;
        while (at < gif.size() && gif[at] != 0)
            at += 1 + (unsigned char)gif[at];
        ++at;
    }
    ASSERT_EQ(gif[at], 0x2C);
    claim(at + 5); // the picture
    put(m_dir / "huge.gif", gif);

    // Qt's BMP reader refuses such a header itself (fault None here: any
    // refusal will do); its rows are not in the file either.
    const struct {
        const char *file;
        QSize claimed;
        qb::PictureFault fault;
    } cases[] = {{"huge.png", {20000, 20000}, qb::PictureFault::TooLarge},
                 {"huge.jpg", {40000, 40000}, qb::PictureFault::TooLarge},
                 {"huge.bmp", {}, qb::PictureFault::None},
                 {"huge.gif", {30000, 30000}, qb::PictureFault::TooLarge}};
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = q(m_dir / c.file);
        qb::PictureStatus status;
        EXPECT_TRUE(qb::imageFileSize(path, &status).isEmpty());
        auto expectFault = [&c](const qb::PictureStatus &st) {
            if (c.fault == qb::PictureFault::None)
                EXPECT_FALSE(st.ok());
            else
                EXPECT_EQ(st.fault, c.fault);
        };
        expectFault(status);
        if (c.fault == qb::PictureFault::TooLarge) {
            EXPECT_EQ(status.size, c.claimed);
            EXPECT_TRUE(status.text().contains(QString::number(c.claimed.width()))) << status.text().toStdString();
        }
        EXPECT_TRUE(qb::loadImageFile(path, &status).isNull());
        expectFault(status);
        EXPECT_TRUE(qb::loadImageFileScaledStatus(path, QSize(500, 500), &status).isNull());
        expectFault(status);
        expectFault(qb::checkPictureData(bytesOf(m_dir / c.file)));
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 * 1024) << "kilobytes grown";
    // Just within the bound a picture's header still reads: 10000 x 20000.
    QByteArray within = bytesOf(m_dir / "upright.jpg");
    within[sof + 5] = char(20000 >> 8), within[sof + 6] = char(20000 & 0xFF);
    within[sof + 7] = char(10000 >> 8), within[sof + 8] = char(10000 & 0xFF);
    put(m_dir / "within.jpg", within);
    EXPECT_EQ(qb::imageFileSize(q(m_dir / "within.jpg")), QSize(10000, 20000));
}

} // namespace
