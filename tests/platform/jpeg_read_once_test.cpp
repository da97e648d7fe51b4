// A JPEG that is drawn is read once: the decode that makes the picture also
// judges its data, where a separate pass at an eighth of the size used to come
// first. Every libjpeg decompression in the process is counted here (Qt's
// reader included) by standing in for jpeg_start_decompress. The picture is
// the very one Qt's reader gives, and damage is still found, also in a file
// cut after it was found sound. Fixtures come from cjpeg, jpegtran and
// ImageMagick's convert; djpeg judges them.
#include "platform/ImageLoader.h"
#include "platform/PictureData.h"
#include "platform/WorkerThreads.h"

#include "DamagedJpeg.h"
#include "TestUtil.h"

#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>
#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <jpeglib.h>

using namespace qbtest;

namespace {
std::atomic<int> g_starts{0}, g_decodes{0};
// Decompressions of several scans started and not yet destroyed, and the
// most of them at once.
std::mutex g_severalLock;
std::set<j_decompress_ptr> g_several;
size_t g_severalMost = 0;
} // namespace

// Every start of a decompression in the process comes here first: the linker
// exports it from the test program, as the libjpeg it links defines it too, so
// Qt's JPEG plug-in, loaded later, binds to it as well (the first test shows it).
extern "C" boolean jpeg_start_decompress(j_decompress_ptr cinfo)
{
    using Start = boolean (*)(j_decompress_ptr);
    static const Start real = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "jpeg_start_decompress"));
    ++g_starts;
    if (jpeg_has_multiple_scans(cinfo)) {
        std::lock_guard<std::mutex> lock(g_severalLock);
        g_several.insert(cinfo);
        g_severalMost = std::max(g_severalMost, g_several.size());
    }
    return real(cinfo);
}

extern "C" void jpeg_destroy_decompress(j_decompress_ptr cinfo)
{
    using Destroy = void (*)(j_decompress_ptr);
    static const Destroy real = reinterpret_cast<Destroy>(dlsym(RTLD_NEXT, "jpeg_destroy_decompress"));
    {
        std::lock_guard<std::mutex> lock(g_severalLock);
        g_several.erase(cinfo);
    }
    real(cinfo);
}

// A decompression that reads the picture's rows (its data decoded), counted
// at its first rows: a check that only sets the decode up reads none.
extern "C" JDIMENSION jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines)
{
    using Read = JDIMENSION (*)(j_decompress_ptr, JSAMPARRAY, JDIMENSION);
    static const Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "jpeg_read_scanlines"));
    if (cinfo->output_scanline == 0)
        ++g_decodes;
    return real(cinfo, scanlines, max_lines);
}

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }

// libjpeg decompressions started while `f` runs.
template <typename F>
int startsDuring(F &&f)
{
    const int before = g_starts.load();
    f();
    return g_starts.load() - before;
}

// Decompressions that decoded picture data while `f` runs.
template <typename F>
int decodesDuring(F &&f)
{
    const int before = g_decodes.load();
    f();
    return g_decodes.load() - before;
}

// The orientation tag 6 (turn a quarter clockwise) in an APP1 segment.
std::string withTurn(const std::string &jpeg)
{
    const std::string tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26);
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    const size_t length = body.size() + 2;
    return jpeg.substr(0, 2) + "\xFF\xE1" + char(length >> 8) + char(length & 0xFF) + body + jpeg.substr(2);
}

class JpegReadOnce : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have("cjpeg") || !have("djpeg") || !have("jpegtran"))
            GTEST_SKIP() << "libjpeg-turbo-progs are missing";
        writeFile(m_dir / "d.ppm", detailPpm());
        writeFile(m_dir / "odd.ppm", detailPpm(331, 217));
        const struct {
            const char *name, *args, *ppm;
        } made[] = {
            {"base.jpg", "", "d.ppm"},
            {"prog.jpg", "-progressive", "d.ppm"},
            {"full.jpg", "-sample 1x1", "d.ppm"},
            {"grey.jpg", "-grayscale", "d.ppm"},
            {"rest.jpg", "-restart 1", "d.ppm"},
            {"odd.jpg", "-sample 2x2", "odd.ppm"},
        };
        for (const auto &m : made)
            ASSERT_EQ(run(std::string("cjpeg ") + m.args + " -outfile " + shellQuote(m_dir / m.name) + " " +
                          shellQuote(m_dir / m.ppm))
                          .exitCode,
                      0)
                << m.name;
        writeFile(m_dir / "turned.jpg", withTurn(readFile(m_dir / "base.jpg")));
        // Sequential, not progressive, in three scans of one component each.
        writeFile(m_dir / "seq.txt", "0;\n1;\n2;\n");
        ASSERT_EQ(run("cjpeg -scans " + shellQuote(m_dir / "seq.txt") + " -outfile " + shellQuote(m_dir / "scans.jpg") +
                      " " + shellQuote(m_dir / "d.ppm"))
                      .exitCode,
                  0);
    }
    TempDir m_dir;
};

// The hook sees Qt's reader as well as ours: without that the counts below
// would prove nothing.
TEST_F(JpegReadOnce, TheCountSeesEveryDecompression)
{
    QImage img;
    EXPECT_EQ(startsDuring([&] { img = QImage(q(m_dir / "base.jpg")); }), 1);
    EXPECT_FALSE(img.isNull());
    EXPECT_EQ(decodesDuring([&] { img = QImage(q(m_dir / "prog.jpg")); }), 1);
    EXPECT_FALSE(img.isNull());
}

// Drawing a picture whole or at a preview's size, upright or turned by its
// camera tag, damaged or sound: one decompression each. The verdict alone
// (a picture chosen, an order packed) decodes nothing where the quick reading
// of the data finds it whole (a sound file, progressive too), else one pass
// at an eighth.
TEST_F(JpegReadOnce, APictureDrawnIsDecompressedOnce)
{
    const std::string damaged = m_dir / "damaged.jpg";
    writeFile(damaged, cutWithEnd(readFile(m_dir / "base.jpg")));
    ASSERT_EQ(run("djpeg " + shellQuote(damaged) + " >/dev/null 2>&1").exitCode, 2);
    for (const char *file : {"base.jpg", "prog.jpg", "grey.jpg", "turned.jpg", "damaged.jpg"}) {
        SCOPED_TRACE(file);
        const QString path = q(m_dir / file);
        const bool sound = std::string(file) != "damaged.jpg";
        const bool quick = sound;
        QImage whole, preview;
        qb::PictureStatus checked;
        EXPECT_EQ(startsDuring([&] { whole = qb::loadImageFile(path); }), 1);
        EXPECT_EQ(startsDuring([&] { preview = qb::loadImageFileScaled(path, QSize(80, 60)); }), 1);
        EXPECT_EQ(decodesDuring([&] { checked = qb::checkPictureFile(path); }), quick ? 0 : 1);
        EXPECT_EQ(whole.isNull(), !sound);
        EXPECT_EQ(preview.isNull(), !sound);
        EXPECT_EQ(checked.ok(), sound);
    }
}

// A picture of several scans (progressive, or sequential one component at a
// time) is decoded whole as libjpeg's decompression starts. The check of a
// sound one starts no decompression: the quick reading finds it whole. A
// damaged one is decoded once, at an eighth, and nothing before it decodes
// every scan a first time.
TEST_F(JpegReadOnce, APictureOfSeveralScansIsDecodedAtMostOnceByItsCheck)
{
    writeFile(m_dir / "prog-cut.jpg", cutWithEnd(readFile(m_dir / "prog.jpg")));
    ASSERT_EQ(run("djpeg " + shellQuote(m_dir / "prog-cut.jpg") + " >/dev/null 2>&1").exitCode, 2);
    for (const char *file : {"prog.jpg", "scans.jpg", "prog-cut.jpg"}) {
        SCOPED_TRACE(file);
        const bool sound = std::string(file) != "prog-cut.jpg";
        const QString path = q(m_dir / file);
        qb::PictureStatus checked;
        EXPECT_EQ(startsDuring([&] { checked = qb::checkPictureFile(path); }), sound ? 0 : 1);
        EXPECT_EQ(checked.ok(), sound);
        QByteArray data = QByteArray::fromStdString(readFile(m_dir / file));
        EXPECT_EQ(startsDuring([&] { checked = qb::checkPictureData(data); }), sound ? 0 : 1);
        EXPECT_EQ(checked.ok(), sound);
    }
}

// A decode of several scans holds the coefficients of the whole picture until
// it ends: however many workers draw and check such pictures at once (the
// picture checks, the thumbnails and the previews each on every core), no
// more of these decodes run at a time than there are cores.
TEST_F(JpegReadOnce, NoMoreDecodesOfSeveralScansRunAtOnceThanThereAreCores)
{
    writeFile(m_dir / "big.ppm", detailPpm(1200, 900));
    ASSERT_EQ(run("cjpeg -progressive -outfile " + shellQuote(m_dir / "big.jpg") + " " + shellQuote(m_dir / "big.ppm"))
                  .exitCode,
              0);
    const QString path = q(m_dir / "big.jpg");
    const int cores = qb::usableCores(), threads = 4 * cores;
    {
        std::lock_guard<std::mutex> lock(g_severalLock);
        g_severalMost = 0;
    }
    std::atomic<int> ready{0}, drawn{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            ++ready;
            while (ready.load() < threads)
                std::this_thread::yield();
            const bool ok = i % 2 ? !qb::loadImageFileScaled(path, QSize(150, 113)).isNull()
                                  : qb::checkPictureFile(path).ok();
            drawn += ok ? 1 : 0;
        });
    for (std::thread &t : workers)
        t.join();
    EXPECT_EQ(drawn.load(), threads);
    std::lock_guard<std::mutex> lock(g_severalLock);
    EXPECT_GE(g_severalMost, 1u);
    EXPECT_LE(g_severalMost, size_t(cores));
}

// The picture drawn is the one Qt's reader gives, pixel for pixel, with its
// density and colour profile: whole and at the sizes previews ask for.
TEST_F(JpegReadOnce, ThePictureIsTheOneQtsReaderGives)
{
    // An sRGB profile and a density of 300 dots an inch, as Qt writes them.
    QImage tagged(q(m_dir / "d.ppm"));
    ASSERT_FALSE(tagged.isNull());
    tagged.setColorSpace(QColorSpace::SRgb);
    tagged.setDotsPerMeterX(11811);
    tagged.setDotsPerMeterY(11811);
    ASSERT_TRUE(tagged.save(q(m_dir / "profile.jpg"), "JPEG", 90));

    auto qts = [](const QString &path, QSize size) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        if (!size.isEmpty()) {
            reader.setQuality(100);
            reader.setScaledSize(reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)
                                     ? size.transposed()
                                     : size);
        }
        return reader.read().convertToFormat(QImage::Format_RGB32);
    };
    for (const char *file :
         {"base.jpg", "prog.jpg", "scans.jpg", "full.jpg", "grey.jpg", "odd.jpg", "turned.jpg", "profile.jpg"}) {
        for (const QSize size : {QSize(), QSize(160, 120), QSize(80, 60), QSize(100, 75), QSize(33, 21)}) {
            SCOPED_TRACE(std::string(file) + " " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
            const QString path = q(m_dir / file);
            const QImage mine = size.isEmpty() ? qb::loadImageFile(path) : qb::loadImageFileScaled(path, size);
            const QImage theirs = qts(path, size);
            ASSERT_FALSE(mine.isNull());
            EXPECT_EQ(mine.format(), QImage::Format_RGB32);
            EXPECT_EQ(mine.size(), theirs.size());
            EXPECT_TRUE(mine == theirs);
            EXPECT_EQ(mine.colorSpace(), theirs.colorSpace());
            EXPECT_EQ(mine.dotsPerMeterX(), theirs.dotsPerMeterX());
            EXPECT_EQ(mine.dotsPerMeterY(), theirs.dotsPerMeterY());
        }
    }
    EXPECT_EQ(qb::loadImageFile(q(m_dir / "profile.jpg")).colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(qb::loadImageFile(q(m_dir / "turned.jpg")).size(), QSize(240, 320));
}

// Damage the drawing decode meets is told as the verdict pass tells it, and a
// file found sound and then damaged on disc (cut, or its data overwritten) is
// found damaged the next time, by every path.
TEST_F(JpegReadOnce, DamageIsFoundAlsoAfterTheFileWasFoundSound)
{
    for (const char *file : {"base.jpg", "prog.jpg", "rest.jpg"}) {
        SCOPED_TRACE(file);
        const std::string sound = readFile(m_dir / file);
        std::string zeroed = sound;
        for (size_t i = dataMiddle(sound), end = i + 100; i < end; ++i)
            zeroed[i] = '\0';
        const std::string pic = m_dir / (std::string("later-") + file);
        const QString path = q(pic);
        for (const std::string &later : {cutWithEnd(sound), sound.substr(0, sound.size() * 2 / 3), zeroed}) {
            writeFile(pic, sound);
            ASSERT_TRUE(qb::checkPictureFile(path).ok());
            ASSERT_FALSE(qb::loadImageFile(path).isNull());
            ASSERT_FALSE(qb::loadImageFileScaled(path, QSize(80, 60)).isNull());

            writeFile(pic, later);
            ASSERT_EQ(run("djpeg " + shellQuote(pic) + " >/dev/null 2>&1").exitCode, 2);
            const qb::PictureStatus checked = qb::checkPictureFile(path);
            EXPECT_FALSE(checked.ok());
            EXPECT_TRUE(checked.text().contains(QStringLiteral("damaged"))) << checked.text().toStdString();
            for (const QSize size : {QSize(), QSize(80, 60)}) {
                qb::PictureStatus status;
                const QImage img = size.isEmpty() ? qb::loadImageFile(path, &status)
                                                  : qb::loadImageFileScaledStatus(path, size, &status);
                EXPECT_TRUE(img.isNull());
                // The same fault and the same words as the verdict alone.
                EXPECT_EQ(status.fault, checked.fault);
                EXPECT_EQ(status.text(), checked.text());
            }
        }
    }
}

// A damaged picture beyond the memory bound is told damaged, as before the
// decode judged its own data; a sound one is told too large.
TEST_F(JpegReadOnce, DamageIsToldBeforeTheMemoryBound)
{
    writeFile(m_dir / "big.ppm", detailPpm(1200, 900));
    ASSERT_EQ(run("cjpeg -outfile " + shellQuote(m_dir / "big.jpg") + " " + shellQuote(m_dir / "big.ppm")).exitCode, 0);
    writeFile(m_dir / "big-damaged.jpg", cutWithEnd(readFile(m_dir / "big.jpg")));
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(3); // megabytes; the whole picture needs 4.1
    qb::PictureStatus sound, damaged;
    qb::loadImageFile(q(m_dir / "big.jpg"), &sound);
    qb::loadImageFile(q(m_dir / "big-damaged.jpg"), &damaged);
    QImageReader::setAllocationLimit(limit);
    EXPECT_EQ(sound.fault, qb::PictureFault::TooMuchMemory);
    EXPECT_EQ(damaged.fault, qb::PictureFault::Undecodable);
}

// A CMYK JPEG is left to Qt's reader, which has its own way with the inks:
// its data is judged by the verdict pass first, as every JPEG's was.
TEST_F(JpegReadOnce, CmykIsJudgedThenReadByQt)
{
    if (!have("convert"))
        GTEST_SKIP() << "ImageMagick is missing";
    ASSERT_EQ(run("convert " + shellQuote(m_dir / "d.ppm") + " -colorspace CMYK " + shellQuote(m_dir / "cmyk.jpg") +
                  " 2>/dev/null")
                  .exitCode,
              0);
    writeFile(m_dir / "cmyk-damaged.jpg", cutWithEnd(readFile(m_dir / "cmyk.jpg")));
    const QString path = q(m_dir / "cmyk.jpg");
    QImage mine;
    EXPECT_EQ(startsDuring([&] { mine = qb::loadImageFile(path); }), 2);
    QImageReader reader(path);
    EXPECT_TRUE(mine == reader.read().convertToFormat(QImage::Format_RGB32));
    qb::PictureStatus status;
    EXPECT_TRUE(qb::loadImageFile(q(m_dir / "cmyk-damaged.jpg"), &status).isNull());
    EXPECT_EQ(status.fault, qb::PictureFault::Undecodable);
}

} // namespace

namespace {

unsigned char *keepRows(void *context, uint32_t width, uint32_t height, int bytesPerPixel, size_t *stride)
{
    auto *pixels = static_cast<std::vector<unsigned char> *>(context);
    *stride = size_t(width) * size_t(bytesPerPixel);
    pixels->assign(*stride * height, 0);
    return pixels->data();
}

// A w x h picture as a camera sees one: soft light across it, a few round
// shapes of other colours, and grain.
std::string photoPpm(int w, int h)
{
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    uint32_t grain = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            grain = grain * 1103515245u + 12345u;
            const int noise = int(grain >> 28) - 8;
            int r = 60 + 150 * x / w, g = 90 + 100 * y / h, b = 170 - 120 * x / w;
            for (const auto &[cx, cy, radius, cr, cg, cb] :
                 {std::array<int, 6>{w / 3, h / 2, h / 4, 230, 60, 40}, std::array<int, 6>{2 * w / 3, h / 3, h / 6, 30, 200, 70}}) {
                const int dx = x - cx, dy = y - cy;
                if (dx * dx + dy * dy < radius * radius)
                    r = cr, g = cg, b = cb;
            }
            const unsigned char px[3] = {uint8_t(std::clamp(r + noise, 0, 255)), uint8_t(std::clamp(g + noise, 0, 255)),
                                         uint8_t(std::clamp(b + noise, 0, 255))};
            s.append(reinterpret_cast<const char *>(px), 3);
        }
    return s;
}

// The pixels of a binary PPM or PGM, as bytes of its channels.
bool readPnm(const std::string &pnm, int &channels, int &width, int &height, std::string &pixels)
{
    std::istringstream in(pnm);
    std::string magic;
    int most = 0;
    in >> magic >> width >> height >> most;
    if ((magic != "P6" && magic != "P5") || most != 255)
        return false;
    in.get();
    channels = magic == "P6" ? 3 : 1;
    pixels = pnm.substr(size_t(in.tellg()));
    return pixels.size() == size_t(width) * size_t(height) * size_t(channels);
}

} // namespace

// The eighth of a progressive photo (its preview, its thumbnail) is drawn
// from the DC values the quick reading keeps, without libjpeg's decode into
// the coefficients of every block, wherever libjpeg's eighth is made of DC
// values alone (grey, colours at the brightness's sampling or at half across
// or down only); colours sampled at half both ways libjpeg draws from more
// than the DC values, and it decodes them. Either way djpeg -scale 1/8, the
// outside judge, draws the same picture, pixel for pixel.
TEST(JpegEighth, AProgressivePhotoIsDrawnFromTheQuickReadingAsDjpegDrawsIt)
{
    if (!have("cjpeg") || !have("djpeg"))
        GTEST_SKIP() << "libjpeg-turbo-progs are missing";
    TempDir m_dir;
    // The colours' AC values refined bit by bit, in bands that split where
    // the 2x2 drawing's values lie, and a band refined in one step.
    const char *const refined = "0 1 2: 0 0 0 1;\n"
                                "0: 1 5 0 2;\n"
                                "1: 1 63 0 1;\n"
                                "2: 1 9 0 2;\n"
                                "2: 10 63 0 2;\n"
                                "0: 6 63 0 2;\n"
                                "0: 1 63 2 1;\n"
                                "2: 1 63 2 1;\n"
                                "1: 1 63 1 0;\n"
                                "2: 1 9 1 0;\n"
                                "2: 10 63 1 0;\n"
                                "0 1 2: 0 0 1 0;\n"
                                "0: 1 63 1 0;\n";
    // Values left without their last bit, which libjpeg fills in by
    // smoothing the blocks: a colour's first AC values, or the DC values
    // of a picture without AC values.
    const char *const colourUnrefined = "0 1 2: 0 0 0 0;\n"
                                        "0: 1 63 0 0;\n"
                                        "1: 1 63 0 1;\n"
                                        "2: 1 63 0 0;\n";
    const char *const dcUnrefined = "0: 0 0 0 1;\n";
    struct Case {
        const char *name, *args;
        int width, height;
        bool fromDc; // libjpeg's decompression does not start
        const char *scans = nullptr; // the script of scans, for "-scans"
        // The colours' quantization steps raised to 255 after the coding:
        // values no encoder writes, which libjpeg's vector code takes its
        // own way, drawn by libjpeg.
        bool loudColours = false;
    };
    const Case cases[] = {
        {"grey", "-progressive -grayscale", 801, 603, true},
        {"full", "-progressive -sample 1x1", 640, 483, true},
        {"half-across", "-progressive -sample 2x1", 643, 480, true},
        {"half-down", "-progressive -sample 1x2", 640, 487, true},
        {"quarter-across", "-progressive -sample 4x1", 650, 300, true},
        {"full-restarts", "-progressive -sample 1x1 -restart 3B", 640, 480, true},
        {"full-script", "-sample 1x1", 331, 217, true, kUnusualScans},
        {"grey-optimized", "-progressive -grayscale -optimize -quality 98", 333, 250, true},
        {"half-both-ways", "-progressive", 803, 601, true},
        {"half-restarts", "-progressive -restart 3B", 640, 480, true},
        {"half-script", "-sample 2x2", 331, 217, true, kUnusualScans},
        {"half-refined", "-sample 2x2", 517, 389, true, refined},
        {"half-finest", "-progressive -quality 100 -optimize", 400, 300, true},
        {"half-coarse", "-progressive -quality 15", 400, 300, true},
        {"half-tiny", "-progressive", 9, 7, true},
        {"quarter-and-half", "-progressive -sample 4x2", 640, 480, false},
        {"half-colour-unrefined", "-sample 2x2", 320, 240, false, colourUnrefined},
        {"full-colour-unrefined", "-sample 1x1", 320, 240, false, colourUnrefined},
        {"grey-dc-unrefined", "-grayscale", 320, 240, false, dcUnrefined},
        {"half-loud", "-progressive -quality 98", 320, 240, false, nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ppm = m_dir / (std::string(c.name) + ".ppm"), jpg = m_dir / (std::string(c.name) + ".jpg");
        writeFile(ppm, photoPpm(c.width, c.height));
        std::string args = c.args;
        if (c.scans) {
            const std::string script = m_dir / (std::string(c.name) + ".scans");
            writeFile(script, c.scans);
            args += " -scans " + shellQuote(script);
        }
        ASSERT_EQ(run("cjpeg -quality 90 " + args + " -outfile " + shellQuote(jpg) + " " + shellQuote(ppm)).exitCode, 0);
        if (c.loudColours) {
            std::string raised = readFile(jpg);
            const size_t at = raised.find(std::string("\xFF\xDB\x00\x43\x01", 5));
            ASSERT_NE(at, std::string::npos);
            raised.replace(at + 5, 64, std::string(64, '\xFF'));
            writeFile(jpg, raised);
        }
        const std::string jpeg = readFile(jpg);
        const std::string judged = m_dir / (std::string(c.name) + ".pnm");
        ASSERT_EQ(run("djpeg -scale 1/8 -pnm -outfile " + shellQuote(judged) + " " + shellQuote(jpg)).exitCode, 0);
        int channels = 0, width = 0, height = 0;
        std::string theirs;
        ASSERT_TRUE(readPnm(readFile(judged), channels, width, height, theirs));

        std::vector<unsigned char> ours;
        std::string why;
        qb::picdata::JpegDecode decoded = qb::picdata::JpegDecode::Failed;
        EXPECT_EQ(startsDuring([&] {
                      decoded = qb::picdata::decodeJpeg(reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size(),
                                                        1, &keepRows, &ours, nullptr, &why);
                  }),
                  c.fromDc ? 0 : 1);
        ASSERT_EQ(decoded, qb::picdata::JpegDecode::Done) << why;
        const size_t ourChannels = channels == 1 ? 1 : 4;
        ASSERT_EQ(ours.size(), size_t(width) * size_t(height) * ourChannels);
        int most = 0;
        double sum = 0;
        for (size_t p = 0; p < size_t(width) * size_t(height); ++p)
            for (int k = 0; k < channels; ++k) {
                // Ours in the order of a 32-bit pixel in memory: blue first.
                const size_t mine = channels == 1 ? p : 4 * p + size_t(2 - k);
                const int d = std::abs(int(ours[mine]) - int(uint8_t(theirs[p * size_t(channels) + size_t(k)])));
                most = std::max(most, d);
                sum += d;
            }
        const double mean = sum / (double(width) * height * channels);
        std::printf("%-15s %dx%d: largest difference %d, mean %.3f\n", c.name, width, height, most, mean);
        EXPECT_EQ(most, 0);
    }
}
