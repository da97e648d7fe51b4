// Run-length BMPs (8 and 4 bits a pixel) against the two outside readers,
// PIL and ImageMagick (`identify -regard-warnings`): what both refuse is
// refused by every reader here, what both read is taken. The files are
// encoded here from pictures PIL makes (ImageMagick writes only 8 bits), and
// damaged the ways a copy is: bytes put in, taken out, changed, or the file
// cut. Bytes put in or taken out set the codes out of step; read as if the
// rows wrapped, such data still covered the picture and was drawn as noise.
#include "platform/ImageLoader.h"

#include "HostilePicture.h"
#include "TestUtil.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include <random>

using namespace qbtest;

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }

// The encoder of a writer of such files: runs of one colour (at 4 bits, of
// two alternating) of three pixels or more, pixels given one by one between
// them, an end of line after every row but the last, then the end code.
// One picture of detail in every pixel and one of flat blocks, each at 8
// and 4 bits; their names, or none when PIL is missing.
std::vector<std::string> writeEncodedPictures(const std::string &dir)
{
    const std::string script = R"(
import struct, sys
from PIL import Image
d = sys.argv[1]
w, h = 300, 80
def rle(pix, bits):
    out = bytearray()
    for y in range(h - 1, -1, -1):
        row, x = pix[y * w:(y + 1) * w], 0
        while x < w:
            n = 1
            while x + n < w and n < 255 and row[x + n] == row[x + (n & 1 if bits == 4 else 0)]:
                n += 1
            if n >= 3 or w - x < 3:
                out += bytes([n, row[x] if bits == 8 else row[x] << 4 | (row[x + 1] if x + 1 < w else 0)])
                x += n
                continue
            m = 3
            while x + m < w and m < 255 and not (x + m + 2 < w and row[x + m] == row[x + m + 1] == row[x + m + 2]):
                m += 1
            v = row[x:x + m]
            data = bytes(v) if bits == 8 else bytes(v[i] << 4 | (v[i + 1] if i + 1 < m else 0) for i in range(0, m, 2))
            out += bytes([0, m]) + data + b'\0' * (len(data) & 1)
            x += m
        out += b'\0\0' if y else b'\0\1'
    return bytes(out)
detail = Image.new('RGB', (w, h))
detail.putdata([(((x * 7 + y * 13) * (x ^ y)) & 255, (x * 3) & 255, (y * 5) & 255) for y in range(h) for x in range(w)])
for bits in (8, 4):
    q = detail.quantize(1 << bits)
    blocks = [((x // 17) + (y // 5) * 3) % (1 << bits) for y in range(h) for x in range(w)]
    for name, pix, pal in (('detail', list(q.getdata()), q.getpalette()), ('blocks', blocks, [(c * 37 + k * 91) % 256 for c in range(256) for k in range(3)])):
        pal = (pal + [0] * 768)[:3 << bits]
        palette = b''.join(bytes((pal[3 * i + 2], pal[3 * i + 1], pal[3 * i], 0)) for i in range(1 << bits))
        data, off = rle(pix, bits), 14 + 40 + len(palette)
        open('%s/rle%d-%s.bmp' % (d, bits, name), 'wb').write(
            b'BM' + struct.pack('<IIIIiiHHIIiiII', off + len(data), 0, off, 40, w, h, 1, bits, 1 if bits == 8 else 2,
                                len(data), 2835, 2835, 1 << bits, 0) + palette + data)
)";
    if (run(systemPython() + " -c " + shellQuote(script) + " " + shellQuote(dir)).exitCode != 0)
        return {};
    return {"rle8-detail.bmp", "rle8-blocks.bmp", "rle4-detail.bmp", "rle4-blocks.bmp"};
}

// The verdict of every reader here: the check of the file and of its bytes
// and the preview agree; true when taken.
bool takenByEveryReader(const std::string &file, std::string *why)
{
    const qb::PictureStatus verdict = qb::checkPictureFile(q(file));
    const qb::PictureStatus data = qb::checkPictureData(QByteArray::fromStdString(readFile(file)));
    qb::PictureStatus drawn;
    const bool previewed = !qb::loadImageFileScaledStatus(q(file), QSize(80, 60), &drawn).isNull();
    EXPECT_EQ(verdict.ok(), previewed) << verdict.text().toStdString() << " / " << drawn.text().toStdString();
    EXPECT_EQ(verdict.ok(), data.ok()) << verdict.text().toStdString() << " / " << data.text().toStdString();
    if (!verdict.ok()) {
        EXPECT_TRUE(verdict.fault == qb::PictureFault::Undecodable || verdict.fault == qb::PictureFault::Incomplete)
            << verdict.text().toStdString();
    }
    *why = verdict.text().toStdString();
    return verdict.ok();
}

class RunLengthBmp : public ::testing::Test {
protected:
    TempDir m_dir;
};

// A seeded table of damaged copies of each picture: 1 to 16 bytes put in or
// taken out anywhere in the data (the header untouched), 1 to 4 bytes
// changed, or the file cut in its data. Wherever PIL and ImageMagick agree,
// so does every reader here, and the table reaches both verdicts for each
// picture.
TEST_F(RunLengthBmp, DamagedCopiesGetTheOutsideReadersVerdictWhereTheyAgree)
{
    std::vector<std::string> sound = writeEncodedPictures(m_dir.path().string());
    ASSERT_FALSE(sound.empty()) << "python3's PIL is missing";
    if (have("convert") && run("cd " + shellQuote(m_dir.path().string()) +
                               " && convert rle8-detail.bmp -compress RLE BMP3:magick8.bmp").exitCode == 0)
        sound.push_back("magick8.bmp");
    enum Damage { PutIn, TakenOut, Changed, Cut };
    const char *const damageNames[] = {"put in", "taken out", "changed", "cut"};
    std::mt19937 random(2207);
    std::vector<std::string> files, traces;
    std::vector<size_t> kinds;
    for (size_t kind = 0; kind < sound.size(); ++kind) {
        const std::string bytes = readFile(m_dir / sound[kind]);
        const size_t data = bmpDataAt(bytes);
        files.push_back(m_dir / sound[kind]);
        traces.push_back(sound[kind] + " as written");
        kinds.push_back(kind);
        for (int n = 0; n < 120; ++n) {
            std::string m = bytes;
            const Damage damage = Damage(n % 4);
            const size_t at = data + random() % (bytes.size() - data), count = 1 + random() % 16;
            std::string trace = sound[kind] + ": " + damageNames[damage] + " at " + std::to_string(at);
            switch (damage) {
            case PutIn:
                for (size_t k = 0; k < count; ++k)
                    m.insert(m.begin() + std::ptrdiff_t(at), char(random() % 256));
                trace += ", " + std::to_string(count);
                break;
            case TakenOut:
                m.erase(at, count);
                trace += ", " + std::to_string(count);
                break;
            case Changed:
                for (size_t k = 0; k < 1 + count % 4; ++k) {
                    const size_t where = data + random() % (bytes.size() - data);
                    m[where] = char(random() % 256);
                    trace += " / " + std::to_string(where) + " = " + std::to_string(uint8_t(m[where]));
                }
                break;
            case Cut:
                m.resize(at);
                break;
            }
            files.push_back(m_dir / ("m" + std::to_string(files.size()) + ".bmp"));
            traces.push_back(trace);
            kinds.push_back(kind);
            writeFile(files.back(), m);
        }
    }
    const OutsideVerdicts outside = outsideVerdicts(files);
    if (outside.pil.empty())
        GTEST_SKIP() << "PIL or ImageMagick is missing";
    std::vector<int> bothRefuse(sound.size()), bothRead(sound.size()), taken(sound.size()), refused(sound.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(traces[i]);
        std::string why;
        const bool ours = takenByEveryReader(files[i], &why);
        const size_t k = kinds[i];
        if (!outside.pil[i] && !outside.identify[i]) {
            ++bothRefuse[k];
            taken[k] += ours;
            EXPECT_FALSE(ours) << "PIL and ImageMagick refuse it";
        } else if (outside.pil[i] && outside.identify[i]) {
            ++bothRead[k];
            refused[k] += !ours;
            EXPECT_TRUE(ours) << "PIL and ImageMagick read it: " << why;
        }
    }
    for (size_t k = 0; k < sound.size(); ++k) {
        SCOPED_TRACE(sound[k]);
        EXPECT_GT(bothRefuse[k], 10);
        EXPECT_GT(bothRead[k], 0);
        EXPECT_EQ(taken[k], 0) << "of " << bothRefuse[k] << " both outside readers refuse";
        EXPECT_EQ(refused[k], 0) << "of " << bothRead[k] << " both outside readers read";
    }
}

// The readers' way of reading the codes, case by case on a picture of 4 x 2
// (8 bits unless said): where a run stops, where pixels given one by one
// go, what an end of line fills, and that neither reader reads the header's
// data size. Each case's outside verdicts are checked, and ours follows
// them where they agree (where they part, the case says what we do).
TEST_F(RunLengthBmp, TheCodesAreReadAsTheOutsideReadersReadThem)
{
    const std::string eol("\0\0", 2), end("\0\1", 2);
    auto bmp = [](int bits, const std::string &runs, int64_t dataSize = -1) {
        std::string b = bmpWithRuns(4, 2, bits, runs);
        if (dataSize >= 0)
            b.replace(34, 4, littleEndian(uint32_t(dataSize), 4));
        return b;
    };
    auto bytes = [](std::initializer_list<int> v) {
        std::string s;
        for (int c : v)
            s += char(c);
        return s;
    };
    const std::string rows = bytes({4, 5}) + eol + bytes({4, 6});
    const struct {
        const char *name;
        std::string file;
        bool pil, identify, taken;
    } cases[] = {
        {"as written", bmp(8, rows + end), true, true, true},
        {"a run past its row's end, then an end of line", bmp(8, bytes({10, 5}) + eol + bytes({4, 6}) + end), true,
         true, true},
        {"one run past its row's end for both rows", bmp(8, bytes({8, 5}) + end), false, true, false},
        {"pixels given one by one run into the next row", bmp(8, bytes({0, 8, 1, 2, 3, 4, 5, 6, 7, 8}) + end), true,
         true, true},
        {"at 4 bits too", bmp(4, bytes({0, 8, 0x12, 0x34, 0x56, 0x78}) + end), true, true, true},
        {"a run after pixels given one by one crossed a row's end",
         bmp(8, bytes({2, 5, 0, 4, 1, 2, 3, 4, 2, 7}) + end), false, true, false},
        {"an end of line fills the row the pixels reached",
         bmp(8, bytes({0, 6, 1, 2, 3, 4, 5, 6}) + eol + bytes({4, 6}) + end), true, true, true},
        {"the data size says less than the codes", bmp(8, rows + end, 2), true, true, true},
        {"the data size says more than the file holds", bmp(8, rows + end, 100), true, true, true},
        {"codes after the end code within the data size", bmp(8, rows + end + bytes({4, 7, 4, 7})), true, true,
         true},
        {"codes after the last row, no end code", bmp(8, rows + bytes({4, 7, 4, 7})), true, true, true},
        {"the end code in the last row", bmp(8, bytes({4, 5}) + eol + bytes({2, 6}) + end), false, false, false},
        {"the data ends in the last row", bmp(8, bytes({4, 5}) + eol + bytes({2, 6})), false, false, false},
    };
    const std::vector<std::string> files = writeCasesOutsideReadersJudge(
        m_dir.path().string(), cases, [](const auto &c) { return c.file; }, [](const auto &) { return ".bmp"; });
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::string why;
        EXPECT_EQ(takenByEveryReader(files[i], &why), cases[i].taken) << why;
    }
}

} // namespace
