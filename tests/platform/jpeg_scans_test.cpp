// A JPEG's scans are counted and their data summed by every reader of its
// bytes. A valid progression of thousands of scans, each a few bytes, had
// libjpeg go over every block of the picture once a scan (minutes and a
// gigabyte for a large picture) and was taken and packed; one scan repeated,
// each within its own bound, was read and held to its last byte before the
// file was refused. libjpeg-turbo's own rule for files from outside (djpeg
// -maxscans, its decompressor's scan limit) judges the count; the bytes read
// and held are counted as the hostile-picture tests count them.
#include "platform/ImageLoader.h"
#include "platform/PictureCost.h"
#include "platform/PictureData.h"

#include "DamagedJpeg.h"
#include "HostilePicture.h"
#include "PictureCost.h"
#include "TestUtil.h"

#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace qbtest;

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }

// A progressive JPEG of exactly `scans` scans (190 to 2080) of the colour
// picture `ppm`: the DC values of all three components in one scan, then each
// AC coefficient of each component on its own, refined bit by bit as far as
// the count asks. cjpeg writes at most 100 scans a file, so the coefficients
// come from several of its runs over the same picture with the same tables,
// the scans (each with its Huffman tables) of every run after the first put
// after the first run's. djpeg reads the result without a warning.
bool writeScans(const std::string &ppm, const std::string &out, int scans, const std::string &work)
{
    const std::string script = R"(
import os, struct, subprocess, sys
ppm, out, n, d = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
bands = [(c, k) for c in range(3) for k in range(1, 64)]
extra = n - 1 - len(bands)
assert 0 <= extra <= 10 * len(bands)
groups = []
for i, (c, k) in enumerate(bands):
    a = extra // len(bands) + (1 if i < extra % len(bands) else 0)
    groups.append([f'{c}: {k} {k} 0 {a};'] + [f'{c}: {k} {k} {al + 1} {al};' for al in range(a - 1, -1, -1)])
runs, run = [], []
for g in groups:
    if 1 + sum(map(len, run)) + len(g) > 100:
        runs.append(run)
        run = []
    run.append(g)
runs.append(run)
def segments(b):
    i, segs = 2, []
    while b[i + 1] != 0xD9:
        j = i + 2 + struct.unpack('>H', b[i + 2:i + 4])[0]
        if b[i + 1] == 0xDA:
            while not (b[j] == 0xFF and b[j + 1] != 0 and not 0xD0 <= b[j + 1] <= 0xD7):
                j += 1
        segs.append((b[i + 1], b[i:j]))
        i = j
    return segs
body = b''
for r, run in enumerate(runs):
    script, jpg = os.path.join(d, 'run%d.txt' % r), os.path.join(d, 'run%d.jpg' % r)
    open(script, 'w').write('0 1 2: 0 0 0 0;\n' + ''.join(l + '\n' for g in run for l in g))
    subprocess.run(['cjpeg', '-scans', script, '-outfile', jpg, ppm], check=True)
    b = open(jpg, 'rb').read()
    segs = segments(b)
    if r == 0:
        body = b[:2] + b''.join(s for m, s in segs)
    else:
        first = [k for k, (m, s) in enumerate(segs) if m == 0xDA][0]
        body += b''.join(s for m, s in segs[first + 1:] if m in (0xC4, 0xDA, 0xDD))
open(out, 'wb').write(body + b'\xff\xd9')
)";
    return run(systemPython() + " -c " + shellQuote(script) + " " + shellQuote(ppm) + " " + shellQuote(out) + " " +
               std::to_string(scans) + " " + shellQuote(work))
               .exitCode == 0;
}

// The offset of a JPEG's last scan header.
size_t lastScan(const std::string &jpeg) { return jpeg.rfind("\xFF\xDA"); }

// `jpeg` with its last scan (header and data, up to the end marker) put in
// `times` times, each copy's data followed by zeros to `dataBytes`; the
// zeros are skipped, not written, so the file is sparse on disc.
void writeRepeatedScan(const std::string &jpeg, const std::string &path, int times, int64_t dataBytes)
{
    const size_t from = lastScan(jpeg);
    const size_t header = 2 + (size_t(uint8_t(jpeg[from + 2])) << 8 | uint8_t(jpeg[from + 3]));
    const std::string scan = jpeg.substr(from, jpeg.size() - 2 - from);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(jpeg.data(), std::streamsize(from));
    for (int k = 0; k < times; ++k) {
        out.write(scan.data(), std::streamsize(scan.size()));
        out.seekp(std::streamoff(dataBytes - int64_t(scan.size() - header)), std::ios::cur);
    }
    out.write("\xFF\xD9", 2);
}

class JpegScans : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have("cjpeg") || !have("djpeg"))
            GTEST_SKIP() << "libjpeg-turbo-progs are missing";
        writeFile(m_dir / "d.ppm", detailPpm(64, 48));
    }
    int djpeg(const std::string &args) { return run("djpeg " + args + " >/dev/null 2>&1").exitCode; }
    TempDir m_dir;
};

} // namespace

// Valid progressions of 500, 501 and 2,000 scans of a 64 x 48 picture: djpeg
// reads each, and djpeg -maxscans 500 refuses those of more. So does every
// reader here, for what the file costs, and every libjpeg decompression on
// the bytes alone (the verdict, the drawing at an eighth and whole, the
// quick reading's "drawn whole") stops at the 501st scan. Those of more were
// taken as sound and packed into an order. The file of 500 is taken, and its
// eighth is libjpeg's pixel for pixel.
TEST_F(JpegScans, AFileOfMoreScansThanLibjpegTurboTakesIsRefusedByEveryReader)
{
    const struct {
        int scans;
        qb::PictureFault fault;
    } cases[] = {
        {500, qb::PictureFault::None},
        {501, qb::PictureFault::TooManyScans},
        {2000, qb::PictureFault::TooManyScans},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scans);
        const std::string path = m_dir / (std::to_string(c.scans) + ".jpg");
        ASSERT_TRUE(writeScans(m_dir / "d.ppm", path, c.scans, m_dir.path().string()));
        const std::string file = readFile(path);
        size_t count = 0;
        for (size_t at = file.find("\xFF\xDA"); at != std::string::npos; at = file.find("\xFF\xDA", at + 2))
            ++count;
        ASSERT_EQ(count, size_t(c.scans));
        const bool refused = c.fault != qb::PictureFault::None;
        EXPECT_EQ(djpeg(shellQuote(path)), 0) << "a valid progression";
        EXPECT_EQ(djpeg("-maxscans " + std::to_string(qb::picdata::kJpegMostScans) + " " + shellQuote(path)),
                  refused ? 1 : 0);

        QByteArray picture;
        const qb::PictureStatus checked = qb::checkPictureFile(q(path), &picture);
        const qb::PictureStatus data = qb::checkPictureData(QByteArray::fromStdString(file));
        qb::PictureStatus whole, scaled;
        qb::loadImageFile(q(path), &whole);
        qb::loadImageFileScaledStatus(q(path), QSize(16, 12), &scaled);
        for (const qb::PictureStatus *s : std::initializer_list<const qb::PictureStatus *>{&checked, &data, &whole, &scaled}) {
            EXPECT_EQ(s->fault, c.fault) << s->text().toStdString();
            if (refused) {
                EXPECT_NE(s->text().indexOf(QStringLiteral("500 passes (scans)")), -1) << s->text().toStdString();
            }
        }
        if (!refused) {
            EXPECT_TRUE(picture == QByteArray::fromStdString(file));
        }

        const auto *b = reinterpret_cast<const unsigned char *>(file.data());
        std::string why;
        EXPECT_EQ(qb::picdata::jpegVerdict(b, file.size(), 0, &why),
                  refused ? qb::picdata::JpegDecode::Costly : qb::picdata::JpegDecode::Done)
            << why;
        EXPECT_EQ(qb::picdata::jpegDrawsWhole(b, file.size(), 1), !refused);
        for (const int eighths : {1, 8}) {
            SCOPED_TRACE(eighths);
            std::vector<unsigned char> pixels;
            size_t stride = 0;
            struct Rows {
                std::vector<unsigned char> *pixels;
                size_t *stride;
            } rows{&pixels, &stride};
            const auto into = [](void *context, uint32_t width, uint32_t height, int bytesPerPixel,
                                 size_t *out) -> unsigned char * {
                auto *r = static_cast<Rows *>(context);
                *r->stride = *out = size_t(width) * size_t(bytesPerPixel);
                r->pixels->assign(*out * height, 0);
                return r->pixels->data();
            };
            why.clear();
            EXPECT_EQ(qb::picdata::decodeJpeg(b, file.size(), eighths, into, &rows, nullptr, &why),
                      refused ? qb::picdata::JpegDecode::Costly : qb::picdata::JpegDecode::Done)
                << why;
            if (refused) {
                EXPECT_EQ(why, "more than " + std::to_string(qb::picdata::kJpegMostScans) + " scans");
            } else if (eighths == 1) {
                LibjpegEighth theirs;
                ASSERT_EQ(libjpegInPieces(b, file.size(), 0, &theirs), Libjpeg::Sound);
                EXPECT_TRUE(sameEighth(pixels.data(), pixels.size(), theirs));
            }
        }
    }
}

// A progressive grey picture of 1024 x 1024 whose last scan is put in ten
// times, each copy's data padded with zeros to 8 MB, within what one scan
// of its blocks may hold (sparse on disc: 80 MB): the scans together are
// worth the picture's largest coded data, and what they hold beyond it
// comes from the file's one allowance. The file is refused for what it costs
// once its scans pass that, having read and held no more than the picture is
// worth; it was read and held whole, 80 MB, before libjpeg refused it as
// damaged. The same scan of a small picture put in 600 times is refused by
// its count. The sound file is taken as it is.
TEST_F(JpegScans, ScansTogetherAreHeldToWhatThePictureIsWorth)
{
    std::string pgm = "P5\n1024 1024\n255\n";
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x)
            pgm += char((x * 7 + y * 3 + (x * y >> 6)) & 255);
    writeFile(m_dir / "g.pgm", pgm);
    ASSERT_EQ(run("cjpeg -progressive -grayscale -outfile " + shellQuote(m_dir / "grey.jpg") + " " +
                  shellQuote(m_dir / "g.pgm"))
                  .exitCode,
              0);
    ASSERT_EQ(run("cjpeg -progressive -outfile " + shellQuote(m_dir / "small.jpg") + " " + shellQuote(m_dir / "d.ppm"))
                  .exitCode,
              0);
    const std::string grey = readFile(m_dir / "grey.jpg"), small = readFile(m_dir / "small.jpg");
    // 128 x 128 blocks of one component, at their largest coded size, and the allowance.
    const int64_t worth = qb::picdata::pictureByteBound(qb::picdata::jpegCodedBound(128 * 128, 64, false));
    writeRepeatedScan(grey, m_dir / "repeated.jpg", 10, 8'000'000);
    writeRepeatedScan(small, m_dir / "counted.jpg", 600, 0);
    const struct {
        const char *name;
        qb::PictureFault fault;
    } cases[] = {
        {"repeated.jpg", qb::PictureFault::TooMuchBesides},
        {"counted.jpg", qb::PictureFault::TooManyScans},
        {"grey.jpg", qb::PictureFault::None},
    };
    const ProgramsDecodeBound limit;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / c.name;
        QByteArray picture;
        qb::PictureStatus checked, previewed;
        const Cost cost = costOf([&] {
            checked = qb::checkPictureFile(q(path), &picture);
            qb::loadImageFileScaledStatus(q(path), QSize(32, 32), &previewed);
        });
        RecordProperty(std::string(c.name) + " read/held", std::to_string(cost.read) + "/" + std::to_string(cost.memory));
        EXPECT_EQ(checked.fault, c.fault) << checked.text().toStdString();
        EXPECT_EQ(previewed.fault, c.fault) << previewed.text().toStdString();
        // Both readers stop within a piece of what the picture is worth; the
        // check's copy, which the test keeps, is held while the preview reads.
        EXPECT_LE(cost.read, 2 * worth + (int64_t(1) << 20));
        EXPECT_LE(cost.memory, 2 * worth + (int64_t(24) << 20));
        if (c.fault == qb::PictureFault::None) {
            EXPECT_TRUE(picture == QByteArray::fromStdString(readFile(path)));
        }
    }
    EXPECT_GT(int64_t(std::filesystem::file_size(m_dir / "repeated.jpg")), 4 * worth);
}
