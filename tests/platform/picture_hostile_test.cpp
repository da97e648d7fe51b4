// Pictures made to hurt the reader. A picture whose data a decoder refuses
// (a PNG with one compressed byte changed, a JPEG libjpeg gives up on) is
// refused by every reader, the verdict for a chosen picture or an order as
// well as the preview, and an outside tool (djpeg, python's PIL) agrees. A
// decode is held to the memory bound by what it really takes, measured by
// the process's peak. A picture is read only to its end: bytes after a JPEG's
// end marker or a PNG's end chunk are never read.
#include "platform/ImageLoader.h"
#include "platform/PictureData.h"

#include "DamagedJpeg.h"
#include "HostilePicture.h"
#include "PictureCost.h"
#include "TestUtil.h"
#include "fuzz/PictureEndPieces.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <ctime>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

using namespace qbtest;

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }

// The system's python, with PIL the outside judge of PNG files.
std::string python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }
bool havePil() { return run(python() + " -c 'import PIL' 2>/dev/null").exitCode == 0; }

// The exit codes of `command FILE` for each file, in one shell.
std::vector<int> exitCodes(const std::string &command, const std::vector<std::string> &files)
{
    std::string script = "for f in";
    for (const std::string &f : files)
        script += " " + shellQuote(f);
    script += "; do " + command + " \"$f\" >/dev/null 2>&1; echo $?; done";
    std::istringstream out(run("sh -c " + shellQuote(script)).out);
    std::vector<int> codes;
    for (int code; out >> code;)
        codes.push_back(code);
    return codes;
}

// A w x h PNG made by python's zlib, grey (0) or colour (2) of `bits`,
// Adam7-interlaced or not; with detail in every pixel, or one grey (fast to
// make at any size).
bool writePng(const std::string &path, int w, int h, int bits, int colour, bool interlaced, bool detail)
{
    const std::string script = R"(
import struct, sys, zlib
w, h, bits, colour, interlace, detail = (int(a) for a in sys.argv[1:7])
bpp = (1 if colour == 0 else 3) * bits // 8
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
def row(y, xs):
    if not detail: return b'\0' + b'\x80' * (bpp * len(xs))
    return b'\0' + bytes(((x * 7 + y * 13 + c * 61) * (x ^ y)) & 255 for x in xs for c in range(bpp))
passes = [(0,0,8,8),(4,0,8,8),(0,4,4,8),(2,0,4,4),(0,2,2,4),(1,0,2,2),(0,1,1,2)] if interlace else [(0,0,1,1)]
z = zlib.compressobj(9)
data = []
for x0, y0, dx, dy in passes:
    xs = range(x0, w, dx)
    if len(xs):
        data += [z.compress(row(y, xs)) for y in range(y0, h, dy)]
data.append(z.flush())
ihdr = struct.pack('>IIBBBBB', w, h, bits, colour, 0, 0, interlace)
sys.stdout.buffer.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', b''.join(data)) + chunk(b'IEND', b''))
)";
    return run(python() + " -c " + shellQuote(script) + " " + std::to_string(w) + " " + std::to_string(h) + " " +
               std::to_string(bits) + " " + std::to_string(colour) + " " + std::to_string(int(interlaced)) + " " +
               std::to_string(int(detail)) + " > " + shellQuote(path))
               .exitCode == 0;
}

// Whether every reader of the process refuses the file, and each says it is
// damaged; `why` collects what they said.
void expectRefusedByEveryReader(const std::string &path)
{
    const QString p = q(path);
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const qb::PictureStatus data = qb::checkPictureData(f.readAll());
    const qb::PictureStatus file = qb::checkPictureFile(p);
    qb::PictureStatus whole, scaled;
    EXPECT_TRUE(qb::loadImageFile(p, &whole).isNull());
    EXPECT_TRUE(qb::loadImageFileScaledStatus(p, QSize(80, 60), &scaled).isNull());
    for (const qb::PictureStatus *s : std::initializer_list<const qb::PictureStatus *>{&data, &file, &whole, &scaled}) {
        EXPECT_FALSE(s->ok());
        EXPECT_TRUE(s->fault == qb::PictureFault::Undecodable || s->fault == qb::PictureFault::Incomplete)
            << s->text().toStdString();
    }
}

// The designer's verdicts on mutated pictures of a few kinds, set against
// PIL's and ImageMagick's: per kind, how many both refuse (and of those, how
// many were taken), how many both read (and of those, how many were refused).
struct AgainstOutside {
    explicit AgainstOutside(size_t kinds) : bothRefuse(kinds), taken(kinds), bothRead(kinds), refused(kinds) {}
    // The check of the file, of its bytes and its preview agree; what both
    // outside readers refuse is refused, what both read is taken.
    qb::PictureStatus judge(const std::string &file, size_t k, bool pil, bool identify)
    {
        const QString p = q(file);
        const qb::PictureStatus verdict = qb::checkPictureFile(p);
        const qb::PictureStatus data = qb::checkPictureData(QByteArray::fromStdString(readFile(file)));
        qb::PictureStatus drawn;
        const bool previewed = !qb::loadImageFileScaledStatus(p, QSize(80, 60), &drawn).isNull();
        EXPECT_EQ(verdict.ok(), previewed) << verdict.text().toStdString() << " / " << drawn.text().toStdString();
        EXPECT_EQ(verdict.ok(), data.ok()) << verdict.text().toStdString() << " / " << data.text().toStdString();
        if (!pil && !identify) {
            ++bothRefuse[k];
            taken[k] += verdict.ok();
            EXPECT_FALSE(verdict.ok()) << "PIL and ImageMagick refuse it";
        } else if (pil && identify) {
            ++bothRead[k];
            refused[k] += !verdict.ok();
            EXPECT_TRUE(verdict.ok()) << "PIL and ImageMagick read it: " << verdict.text().toStdString();
        }
        return verdict;
    }
    std::vector<int> bothRefuse, taken, bothRead, refused;
};

class PictureHostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have("cjpeg") || !have("djpeg"))
            GTEST_SKIP() << "libjpeg-turbo-progs are missing";
        writeFile(m_dir / "d.ppm", detailPpm(160, 120));
        for (const char *kind : {"", "-progressive"}) {
            const std::string name = *kind ? "prog.jpg" : "base.jpg";
            ASSERT_EQ(run(std::string("cjpeg ") + kind + " -outfile " + shellQuote(m_dir / name) + " " +
                          shellQuote(m_dir / "d.ppm"))
                          .exitCode,
                      0);
        }
    }
    int djpeg(const std::string &path) { return exitCodes("djpeg", {path}).at(0); }
    TempDir m_dir;
};

// libjpeg gives up on each (djpeg exits 1), past the header: no decode draws
// them, so no reader may pass them on. Each was packed into an order as sound.
TEST_F(PictureHostile, JpegsLibjpegCannotReadAreRefusedByEveryReader)
{
    const std::string base = readFile(m_dir / "base.jpg"), prog = readFile(m_dir / "prog.jpg");
    const struct {
        const char *name;
        std::function<std::string()> make;
        const char *words; // libjpeg's, in the verdict
    } cases[] = {
        {"invalid progressive parameters",
         [&] {
             std::string j = prog; // the first scan (DC) ends at coefficient 0; now at 5
             const size_t sos = markerAt(j, 0xDA);
             j[sos + 5 + 2 * uint8_t(j[sos + 4]) + 1] = 5;
             return j;
         },
         "progressive"},
        {"bogus Huffman table",
         [&] {
             std::string j = prog; // a later scan's table: more codes of 16 bits than it holds
             j[laterTable(j) + 5 + 15] = char(200);
             return j;
         },
         "Huffman"},
        {"undefined quantization table",
         [&] {
             std::string j = base; // the first component asks for table 3
             j[markerAt(j, 0xC0) + 2 + 8 + 2] = 3;
             return j;
         },
         "Quantization table"},
        {"differential frame (SOF5) after the first scan",
         [&] {
             std::string j = prog;
             j[laterTable(j) + 1] = char(0xC5);
             return j;
         },
         "SOF type 0xc5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / "fatal.jpg";
        writeFile(path, c.make());
        ASSERT_EQ(djpeg(path), 1) << "libjpeg gives up on it";
        expectRefusedByEveryReader(path);
        const qb::PictureStatus status = qb::checkPictureFile(q(path));
        EXPECT_EQ(status.fault, qb::PictureFault::Undecodable);
        EXPECT_TRUE(status.detail.contains(QLatin1String(c.words))) << status.detail.toStdString();
    }
    for (const char *sound : {"base.jpg", "prog.jpg"}) {
        EXPECT_EQ(djpeg(m_dir / sound), 0);
        EXPECT_TRUE(qb::checkPictureFile(q(m_dir / sound)).ok()) << sound;
    }
}

// A file is judged as the format its decoder reads it as. Qt's JPEG reader
// takes any file that starts FF D8; with a third byte other than FF the JPEG
// checks were skipped, so a JPEG with 300 bytes of its data zeroed was drawn
// and ordered as sound once that one byte was changed, and one without its
// end marker was read on through a gigabyte of zeros. Both outside readers
// refuse each such file; every reader here does, having read little. And a
// sound TGA, which Qt by its content takes for an icon, was refused as
// damaged: it is read as the TGA it is, at its own size.
TEST_F(PictureHostile, AFileIsJudgedAsTheFormatItsDecoderReads)
{
    const std::string base = readFile(m_dir / "base.jpg");
    std::string zeroed = base;
    std::fill_n(zeroed.begin() + std::ptrdiff_t(dataMiddle(base)), 300, '\0');
    std::vector<std::string> mutants;
    for (const unsigned char third : {0x00, 0x01, 0x7F, 0xD8, 0xFE}) {
        for (const std::string *start : {&base, static_cast<const std::string *>(&zeroed)}) {
            std::string j = *start;
            j[2] = char(third);
            mutants.push_back(m_dir / ("third-" + std::to_string(third) + (start == &base ? "" : "-zeroed") + ".jpg"));
            writeFile(mutants.back(), j);
        }
    }
    const OutsideVerdicts outside = outsideVerdicts(mutants);
    ASSERT_EQ(outside.pil.size(), mutants.size()) << "PIL or ImageMagick is missing";
    for (size_t i = 0; i < mutants.size(); ++i) {
        SCOPED_TRACE(mutants[i]);
        ASSERT_FALSE(outside.pil[i]);
        ASSERT_FALSE(outside.identify[i]);
        expectRefusedByEveryReader(mutants[i]);
    }
    // Without its end marker, a gigabyte of zeros after it (sparse on disc).
    const std::string endless = m_dir / "endless.jpg";
    std::string cut = base.substr(0, base.size() - 2);
    cut[2] = '\0';
    writeFile(endless, cut);
    {
        QFile f(q(endless));
        ASSERT_TRUE(f.resize(qint64(cut.size()) + (qint64(1) << 30)));
    }
    qb::PictureStatus checked, whole;
    const Cost cost = costOf([&] {
        checked = qb::checkPictureFile(q(endless));
        qb::loadImageFileScaledStatus(q(endless), QSize(80, 60), &whole);
    });
    EXPECT_FALSE(checked.ok());
    EXPECT_FALSE(whole.ok());
    EXPECT_LT(cost.read, qint64(16) << 20);
    EXPECT_LT(cost.memory, qint64(32) << 20);

    const std::string script = R"(
import sys
from PIL import Image
im = Image.new('RGB', (64, 48))
im.putdata([((x * 7 + y) & 255, (x * 3) & 255, (y * 5) & 255) for y in range(48) for x in range(64)])
im.save(sys.argv[1] + '/rgb.tga')
im.convert('RGBA').save(sys.argv[1] + '/rgba.tga')
)";
    ASSERT_EQ(run(python() + " -c " + shellQuote(script) + " " + shellQuote(m_dir.path().string())).exitCode, 0);
    for (const char *tga : {"rgb.tga", "rgba.tga"}) {
        SCOPED_TRACE(tga);
        const QString path = q(m_dir / tga);
        qb::PictureStatus status;
        EXPECT_EQ(qb::imageFileSize(path, &status), QSize(64, 48)) << status.text().toStdString();
        EXPECT_TRUE(qb::checkPictureFile(path).ok()) << qb::checkPictureFile(path).text().toStdString();
        const QImage img = qb::loadImageFile(path);
        ASSERT_EQ(img.size(), QSize(64, 48));
        EXPECT_EQ(qRed(img.pixel(10, 20)), (10 * 7 + 20) & 255);
        EXPECT_EQ(qBlue(img.pixel(10, 20)), (20 * 5) & 255);
        EXPECT_EQ(qb::loadImageFileScaled(path, QSize(32, 24)).size(), QSize(32, 24));
    }
}

// A PNG's compressed data with one byte changed: with its chunk's CRC made
// right again, only decoding the rows shows it; left wrong, the CRC does.
// Interlaced or not, grey or colour, 8 or 16 bits. PIL agrees, and pngcheck
// on the wrong CRCs.
TEST_F(PictureHostile, PngsWithDamagedDataAreRefusedByEveryReader)
{
    const struct {
        int bits, colour;
        bool interlaced;
    } kinds[] = {{8, 2, false}, {8, 2, true}, {16, 0, false}, {16, 0, true}, {16, 2, true}};
    std::vector<std::string> damaged, crcWrong;
    for (const auto &k : kinds) {
        const std::string name = std::to_string(k.bits) + "-" + std::to_string(k.colour) + (k.interlaced ? "-i" : "");
        SCOPED_TRACE(name);
        const std::string sound = m_dir / (name + ".png");
        ASSERT_TRUE(writePng(sound, 150, 110, k.bits, k.colour, k.interlaced, true));
        ASSERT_TRUE(qb::checkPictureFile(q(sound)).ok());
        ASSERT_FALSE(qb::loadImageFile(q(sound)).isNull());
        const std::string bytes = readFile(sound);
        for (const bool fixCrc : {true, false}) {
            const std::string path = m_dir / (name + (fixCrc ? "-damaged.png" : "-crc-wrong.png"));
            writeFile(path, pngDataByteChanged(bytes, fixCrc));
            (fixCrc ? damaged : crcWrong).push_back(path);
        }
    }
    std::vector<std::string> all = damaged;
    all.insert(all.end(), crcWrong.begin(), crcWrong.end());
    for (const std::string &path : all) {
        SCOPED_TRACE(path);
        expectRefusedByEveryReader(path);
    }
    if (havePil()) {
        const std::vector<int> pil =
            exitCodes(python() + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()'", all);
        ASSERT_EQ(pil.size(), all.size());
        for (size_t i = 0; i < all.size(); ++i)
            EXPECT_NE(pil[i], 0) << all[i];
    }
    if (have("pngcheck")) {
        const std::vector<int> codes = exitCodes("pngcheck -q", crcWrong);
        ASSERT_EQ(codes.size(), crcWrong.size());
        for (size_t i = 0; i < crcWrong.size(); ++i)
            EXPECT_NE(codes[i], 0) << crcWrong[i];
    }
}

// A CRC error in a PNG's ancillary chunk: libpng drops the chunk and goes
// on, so a palette picture whose transparency chunk was damaged was taken
// and drawn without it. PIL and ImageMagick refuse it; so does every reader
// here. The sound picture is taken.
TEST_F(PictureHostile, APngWithACrcErrorInAnAncillaryChunkIsRefused)
{
    const std::string script = R"(
import sys
from PIL import Image
im = Image.new('P', (32, 24))
im.putpalette([i % 256 for i in range(768)])
im.putdata([(x + y) % 4 for y in range(24) for x in range(32)])
im.save(sys.argv[1], transparency=0)
)";
    const std::string sound = m_dir / "palette.png", damaged = m_dir / "palette-crc.png";
    ASSERT_EQ(run(python() + " -c " + shellQuote(script) + " " + shellQuote(sound)).exitCode, 0) << "PIL is missing";
    std::string bytes = readFile(sound);
    const size_t at = bytes.find("tRNS");
    ASSERT_NE(at, std::string::npos);
    const size_t length = size_t(uint8_t(bytes[at - 2])) << 8 | uint8_t(bytes[at - 1]);
    bytes[at + 4 + length] ^= char(0xFF);
    writeFile(damaged, bytes);
    const OutsideVerdicts outside = outsideVerdicts({sound, damaged});
    ASSERT_EQ(outside.pil.size(), 2u) << "PIL or ImageMagick is missing";
    EXPECT_TRUE(outside.pil[0] && outside.identify[0]);
    EXPECT_FALSE(outside.pil[1] || outside.identify[1]);
    expectRefusedByEveryReader(damaged);
    const QImage img = qb::loadImageFile(q(sound));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_TRUE(qb::checkPictureFile(q(sound)).ok());
}

// Single bytes changed anywhere in a JPEG: whatever the verdict alone (a
// chosen picture, an order) says is what the preview's decode says, and
// djpeg agrees: what we refuse it does not read cleanly (exit 1 or 2), and
// what it cannot read at all (exit 1) we refuse.
TEST_F(PictureHostile, MutatedJpegsGetOneVerdictFromEveryReader)
{
    std::mt19937 random(93);
    std::vector<std::string> files, traces;
    for (const char *file : {"base.jpg", "prog.jpg"}) {
        const std::string sound = readFile(m_dir / file);
        const size_t headers = scanData(sound);
        for (int n = 0; n < 250; ++n) {
            std::string j = sound;
            // Mostly the headers, where libjpeg's errors come from.
            const size_t at = n % 3 ? 2 + random() % (headers - 2) : 2 + random() % (j.size() - 4);
            j[at] = char(random() % 256);
            files.push_back(m_dir / ("m" + std::to_string(files.size()) + ".jpg"));
            traces.push_back(std::string(file) + " byte " + std::to_string(at) + " = " + std::to_string(uint8_t(j[at])));
            writeFile(files.back(), j);
        }
    }
    const std::vector<int> judged = exitCodes("djpeg", files);
    ASSERT_EQ(judged.size(), files.size());
    int refused = 0, fatal = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(traces[i]);
        const qb::PictureStatus verdict = qb::checkPictureFile(q(files[i]));
        qb::PictureStatus drawn;
        const bool previewed = !qb::loadImageFileScaledStatus(q(files[i]), QSize(80, 60), &drawn).isNull();
        EXPECT_EQ(verdict.ok(), previewed) << verdict.text().toStdString() << " / " << drawn.text().toStdString();
        if (!verdict.ok() && verdict.fault != qb::PictureFault::NotPicture) {
            EXPECT_NE(judged[i], 0) << verdict.text().toStdString();
        }
        if (judged[i] == 1) {
            EXPECT_FALSE(verdict.ok());
        }
        refused += !verdict.ok();
        fatal += judged[i] == 1 && verdict.fault == qb::PictureFault::Undecodable;
    }
    // The sample reaches both kinds of fault, also libjpeg's errors past the header.
    EXPECT_GT(refused, 50);
    EXPECT_GT(fatal, 3);
}

// Single bytes changed in the LZW codes of a GIF of two frames and in the
// runs of an 8-bit and a 4-bit run-length BMP, 120 of each. Qt's readers
// fill what they cannot decode and say nothing, so such pictures were shown
// and ordered as sound. Now what PIL and ImageMagick both refuse is refused
// by every reader, what both read is taken, and the verdict alone (a chosen
// picture, an order) is the preview's.
TEST_F(PictureHostile, MutatedGifsAndRunLengthBmpsGetTheOutsideReadersVerdict)
{
    const std::vector<std::string> walked = writeWalkedPictures(m_dir.path().string());
    ASSERT_FALSE(walked.empty()) << "python3's PIL is missing";
    writeFile(m_dir / "rle8.bmp", runLengthBmp(300, 48, 8));
    writeFile(m_dir / "rle4.bmp", runLengthBmp(300, 48, 4));
    const std::vector<std::string> sound = {"sound.gif", "rle8.bmp", "rle4.bmp"};
    std::mt19937 random(98);
    std::vector<std::string> files, traces;
    std::vector<size_t> kinds;
    for (size_t kind = 0; kind < sound.size(); ++kind) {
        const std::string bytes = readFile(m_dir / sound[kind]);
        const bool gif = kind == 0;
        const std::vector<size_t> codes = gif ? gifCodeBytes(bytes) : std::vector<size_t>();
        const size_t data = gif ? 0 : bmpDataAt(bytes);
        files.push_back(m_dir / sound[kind]);
        traces.push_back(sound[kind] + " as written");
        kinds.push_back(kind);
        for (int n = 0; n < 120; ++n) {
            std::string m = bytes;
            const size_t at = gif ? codes[random() % codes.size()] : data + random() % (bytes.size() - data);
            m[at] = char(random() % 256);
            files.push_back(m_dir / ("m" + std::to_string(files.size()) + (gif ? ".gif" : ".bmp")));
            traces.push_back(sound[kind] + " byte " + std::to_string(at) + " = " + std::to_string(uint8_t(m[at])));
            kinds.push_back(kind);
            writeFile(files.back(), m);
        }
    }
    const OutsideVerdicts outside = outsideVerdicts(files);
    if (outside.pil.empty())
        GTEST_SKIP() << "PIL or ImageMagick is missing";
    // Per kind: both refuse it (and how many of those were taken), both read
    // it (and how many were refused).
    AgainstOutside tally(sound.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(traces[i]);
        const qb::PictureStatus verdict = tally.judge(files[i], kinds[i], outside.pil[i], outside.identify[i]);
        if (!outside.pil[i] && !outside.identify[i]) {
            EXPECT_TRUE(verdict.ok() || verdict.fault == qb::PictureFault::Undecodable ||
                        verdict.fault == qb::PictureFault::Incomplete)
                << verdict.text().toStdString();
        }
    }
    for (size_t k = 0; k < sound.size(); ++k) {
        SCOPED_TRACE(sound[k]);
        // The sample reaches both kinds of mutation.
        EXPECT_GT(tally.bothRefuse[k], 10);
        EXPECT_GT(tally.bothRead[k], 30);
        EXPECT_EQ(tally.taken[k], 0) << "of " << tally.bothRefuse[k] << " both outside readers refuse";
        EXPECT_EQ(tally.refused[k], 0) << "of " << tally.bothRead[k] << " both outside readers read";
    }
}

// Bytes put into or taken out of the run-length data of BMPs (8 and 4 bits a
// pixel, written here; 8 bits by ImageMagick; one whose data ends with its
// last row): the shifted codes could happen to cover the picture before an
// end code, and such a BMP was drawn as noise and ordered. The header's file
// size and data size say where the data ends: an end code elsewhere, or a
// size beyond the file, is damage. What PIL and ImageMagick both refuse is
// refused by every reader, what both read is taken.
TEST_F(PictureHostile, RunLengthBmpsWithBytesPutInOrTakenOutGetTheOutsideReadersVerdict)
{
    const std::vector<std::string> walked = writeWalkedPictures(m_dir.path().string());
    ASSERT_FALSE(walked.empty()) << "python3's PIL is missing";
    writeFile(m_dir / "rle8.bmp", runLengthBmp(300, 48, 8));
    writeFile(m_dir / "rle4.bmp", runLengthBmp(300, 48, 4));
    std::vector<std::string> sound = {"rle8.bmp", "rle4.bmp", "noend.bmp"};
    if (have("convert") &&
        run("convert " + shellQuote(m_dir / "sound.bmp") + " -colors 200 -compress RLE BMP3:" + shellQuote(m_dir / "magick.bmp"))
                .exitCode == 0)
        sound.push_back("magick.bmp");
    std::mt19937 random(104);
    std::vector<std::string> files, traces;
    std::vector<size_t> kinds;
    for (size_t kind = 0; kind < sound.size(); ++kind) {
        const std::string bytes = readFile(m_dir / sound[kind]);
        const size_t data = bmpDataAt(bytes);
        ASSERT_EQ(bytes.substr(30, 1), std::string(1, kind == 1 ? '\2' : '\1')) << sound[kind];
        files.push_back(m_dir / sound[kind]);
        traces.push_back(sound[kind] + " as written");
        kinds.push_back(kind);
        for (int n = 0; n < 80; ++n) {
            std::string m = bytes;
            const size_t at = data + random() % (bytes.size() - data), count = 1 + random() % 4;
            const bool put = n % 2 == 0;
            if (put) {
                for (size_t k = 0; k < count; ++k)
                    m.insert(m.begin() + std::ptrdiff_t(at), char(random() % 256));
            } else {
                m.erase(at, count);
            }
            files.push_back(m_dir / ("m" + std::to_string(files.size()) + ".bmp"));
            traces.push_back(sound[kind] + (put ? " put in at " : " taken out at ") + std::to_string(at) + ", " +
                             std::to_string(count));
            kinds.push_back(kind);
            writeFile(files.back(), m);
        }
    }
    const OutsideVerdicts outside = outsideVerdicts(files);
    ASSERT_FALSE(outside.pil.empty()) << "PIL or ImageMagick is missing";
    AgainstOutside tally(sound.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(traces[i]);
        tally.judge(files[i], kinds[i], outside.pil[i], outside.identify[i]);
    }
    for (size_t k = 0; k < sound.size(); ++k) {
        SCOPED_TRACE(sound[k]);
        EXPECT_GT(tally.bothRefuse[k], 30);
        EXPECT_EQ(tally.taken[k], 0) << "of " << tally.bothRefuse[k] << " both outside readers refuse";
        EXPECT_EQ(tally.refused[k], 0) << "of " << tally.bothRead[k] << " both outside readers read";
    }
}

// A TIFF of two pages (LZW, written by PIL) cut anywhere after its first
// page's data, or with a byte changed there: a directory or strip beyond the
// file's end was passed over, so a cut file was taken and its copy cut
// further (to what the first page names, its pointer to the second page
// beyond the copy's end). Now such a file is damaged; what PIL and
// ImageMagick both refuse is refused by every reader, what both read is
// taken, and the copy of a file taken is one both read.
TEST_F(PictureHostile, TiffsCutOrDamagedAfterTheirFirstPageGetTheOutsideReadersVerdict)
{
    const std::string script = R"(
import sys
from PIL import Image
w, h = 120, 90
def detail(seed):
    im = Image.new('RGB', (w, h))
    im.putdata([(((x * 7 + y * 13 + seed) * (x ^ y)) & 255, (x * 3 + seed) & 255, (y * 5) & 255)
                for y in range(h) for x in range(w)])
    return im
detail(0).save(sys.argv[1], save_all=True, append_images=[detail(77)], compression='tiff_lzw')
)";
    const std::string sound = m_dir / "pages.tif";
    ASSERT_EQ(run(python() + " -c " + shellQuote(script) + " " + shellQuote(sound)).exitCode, 0) << "PIL is missing";
    const std::string bytes = readFile(sound);
    const size_t from = bytes.size() / 2;
    std::mt19937 random(5);
    std::vector<std::string> files = {sound}, traces = {"as written"};
    for (int n = 0; n < 90; ++n) {
        std::string m = bytes;
        const size_t at = from + random() % (bytes.size() - from);
        if (n % 3 == 0) {
            m.resize(at);
            traces.push_back("cut at " + std::to_string(at));
        } else {
            m[at] = char(random() % 256);
            traces.push_back("byte " + std::to_string(at) + " = " + std::to_string(uint8_t(m[at])));
        }
        files.push_back(m_dir / ("m" + std::to_string(files.size()) + ".tif"));
        writeFile(files.back(), m);
    }
    const OutsideVerdicts outside = outsideVerdicts(files);
    ASSERT_FALSE(outside.pil.empty()) << "PIL or ImageMagick is missing";
    ASSERT_TRUE(outside.pil[0] && outside.identify[0]);
    int bothRefuse = 0, taken = 0, cutTaken = 0;
    std::vector<std::string> copies;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(traces[i]);
        QByteArray picture;
        const qb::PictureStatus verdict = qb::checkPictureFile(q(files[i]), &picture);
        qb::PictureStatus drawn;
        const bool previewed = !qb::loadImageFileScaledStatus(q(files[i]), QSize(80, 60), &drawn).isNull();
        EXPECT_EQ(verdict.ok(), previewed) << verdict.text().toStdString() << " / " << drawn.text().toStdString();
        if (!outside.pil[i] && !outside.identify[i]) {
            ++bothRefuse;
            taken += verdict.ok();
            cutTaken += verdict.ok() && traces[i].starts_with("cut");
        } else if (outside.pil[i] && outside.identify[i]) {
            EXPECT_TRUE(verdict.ok()) << "PIL and ImageMagick read it: " << verdict.text().toStdString();
        }
        if (verdict.ok()) {
            copies.push_back(m_dir / ("copy" + std::to_string(i) + ".tif"));
            writeFile(copies.back(), picture.toStdString());
        }
    }
    EXPECT_GT(bothRefuse, 30);
    EXPECT_EQ(cutTaken, 0) << "of the cut files both outside readers refuse";
    EXPECT_EQ(taken, 0) << "of " << bothRefuse << " both outside readers refuse";
    const OutsideVerdicts copied = outsideVerdicts(copies);
    for (size_t i = 0; i < copied.identify.size(); ++i)
        EXPECT_TRUE(copied.identify[i]) << copies[i];
}

// The fuzz target's property that a picture's end is the same read whole or
// in growing pieces, as a file is read (and a TIFF's verdict the same with
// its directories read out of order), over a seeded table: the fuzzer's
// findings (a JPEG scan past its bound whose bytes run out at a marker's
// first byte or without one: whole it was "more wanted", in pieces broken),
// and sound pictures of each walked format with bytes changed, put in,
// taken out or cut off.
TEST_F(PictureHostile, APicturesEndIsTheSameReadWholeOrInPieces)
{
    std::vector<std::string> pictures;
    for (const auto &entry : std::filesystem::directory_iterator(QB_SOURCE_DIR "/tests/data"))
        if (entry.path().filename().string().starts_with("picture_"))
            pictures.push_back(readFile(entry.path()));
    ASSERT_GE(pictures.size(), 2u);
    const size_t findings = pictures.size();
    std::vector<std::string> sound = {"base.jpg", "prog.jpg"};
    const std::vector<std::string> walked = writeWalkedPictures(m_dir.path().string());
    sound.insert(sound.end(), walked.begin(), walked.end());
    for (const std::string &name : sound)
        pictures.push_back(readFile(m_dir / name));
    pictures.push_back(runLengthBmp(300, 48, 8));
    pictures.push_back(runLengthBmp(300, 48, 4));
    std::mt19937 random(2027);
    for (size_t k = findings, count = pictures.size(); k < count; ++k) {
        for (int n = 0; n < 150; ++n) {
            std::string m = pictures[k];
            const size_t at = random() % m.size();
            switch (n % 4) {
            case 0: m[at] = char(random() % 256); break;
            case 1: m.insert(m.begin() + std::ptrdiff_t(at), char(random() % 256)); break;
            case 2: m.erase(at, 1 + random() % 8); break;
            default: m.resize(at); break;
            }
            pictures.push_back(m);
        }
    }
    for (size_t i = 0; i < pictures.size(); ++i) {
        const char *fault = qb::picdata::pictureEndPiecesFault(
            reinterpret_cast<const unsigned char *>(pictures[i].data()), pictures[i].size());
        EXPECT_EQ(fault, nullptr) << "picture " << i << ": " << fault;
    }
}

// The end of a JPEG's entropy-coded data is found many bytes at a time: it
// must be the first FF that begins a marker (not a stuffed FF 00, a restart
// marker D0-D7 or a fill FF before the marker) wherever it lies against the
// blocks the search takes, and with none, the search goes on from the end,
// or from a last FF whose next byte has not come yet. Data thick with FF,
// 00, restart and end markers, searched from every offset to every length.
TEST_F(PictureHostile, AJpegScansEndIsTheFirstMarkerWhereverItLies)
{
    auto plain = [](const unsigned char *b, int64_t from, int64_t n) -> int64_t {
        for (int64_t i = from; i + 1 < n; ++i)
            if (b[i] == 0xFF && b[i + 1] != 0x00 && b[i + 1] != 0xFF && !(b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7))
                return i;
        return -1 - (n > from && b[n - 1] == 0xFF ? n - 1 : n);
    };
    std::mt19937 random(4711);
    const unsigned char thick[] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xD0, 0xD7, 0xD9, 0xD8, 0xC4, 0xCF, 0xE0, 0x37};
    int ends = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<unsigned char> data(size_t(random() % 72));
        // Mostly bytes that go on, so that an end lies anywhere, rarely early.
        const unsigned stop = 2 + random() % 40;
        for (unsigned char &c : data) {
            c = thick[random() % 7];
            if (random() % stop == 0)
                c = thick[7 + random() % 6];
        }
        const int64_t n = int64_t(data.size());
        for (int64_t from = 0; from <= n; ++from) {
            const int64_t want = plain(data.data(), from, n);
            ASSERT_EQ(qb::picdata::jpegScanEnd(data.data(), from, n), want) << "round " << round << " from " << from;
            ends += want >= 0;
        }
    }
    EXPECT_GT(ends, 1000) << "too few ends among the data to tell";
}

// A camera's JPEG with a second picture appended (a preview, named by the
// multi-picture index in its APP2 "MPF" segment): the file's picture ends
// after the second, so the order's copy holds both, where it was cut after
// the first and its index named a picture the copy no longer had. What
// follows the last picture is still left out, and so is what the index names
// where the file holds no whole picture (zeros, or one cut short).
TEST_F(PictureHostile, AJpegsAppendedPicturesAreKeptWithIt)
{
    const std::string base = readFile(m_dir / "base.jpg"), second = readFile(m_dir / "prog.jpg");
    const std::string camera = cameraJpeg(base, second);
    const size_t first = camera.size() - second.size();
    const std::string path = m_dir / "camera.jpg";
    writeFile(path, camera + std::string(100000, '\0'));
    QByteArray picture;
    qint64 tail = -1;
    const qb::PictureStatus status = qb::checkPictureFile(q(path), &picture, &tail);
    EXPECT_TRUE(status.ok()) << status.text().toStdString();
    EXPECT_TRUE(picture == QByteArray::fromStdString(camera));
    EXPECT_EQ(tail, 100000);
    EXPECT_FALSE(qb::loadImageFileScaled(q(path), QSize(80, 60)).isNull());
    // An index that names a picture beyond the file, or one the file holds
    // only zeros for or a picture cut short: the first picture alone.
    for (const std::string &file :
         {camera.substr(0, first + 100), camera.substr(0, first) + std::string(second.size(), '\0'),
          camera.substr(0, camera.size() - 2) + std::string(2, '\0')}) {
        writeFile(path, file);
        EXPECT_TRUE(qb::checkPictureFile(q(path), &picture, &tail).ok());
        EXPECT_EQ(picture.size(), qsizetype(first));
        EXPECT_EQ(tail, qint64(file.size() - first));
    }
}

// A GIF of w x h, four colours, whose one frame's LZW data is `codes`, each
// of three bits (code size 2: clear 4, end 5), so that no more than two
// entries are made between clears.
std::string gifWithCodes(int w, int h, const std::vector<int> &codes)
{
    std::string data;
    uint32_t held = 0;
    int bits = 0;
    for (const int c : codes) {
        held |= uint32_t(c) << bits;
        bits += 3;
        for (; bits >= 8; bits -= 8, held >>= 8)
            data += char(held & 0xFF);
    }
    if (bits > 0)
        data += char(held & 0xFF);
    std::string blocks;
    for (size_t at = 0; at < data.size(); at += 255)
        blocks += char(std::min<size_t>(255, data.size() - at)) + data.substr(at, 255);
    auto le = littleEndian;
    return "GIF89a" + le(uint32_t(w), 2) + le(uint32_t(h), 2) + "\x81" + std::string(2, '\0') +
           std::string("\0\0\0\xFF\0\0\0\xFF\0\0\0\xFF", 12) + "," + le(0, 4) + le(uint32_t(w), 2) +
           le(uint32_t(h), 2) + std::string(1, '\0') + "\x02" + blocks + std::string(1, '\0') + ";";
}

// `count` pixels as literals, a clear code before every second one.
std::vector<int> literalCodes(int count)
{
    std::vector<int> codes;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0)
            codes.push_back(4);
        codes.push_back(i % 4);
    }
    return codes;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Where PIL and ImageMagick part, the judgement is ours, and these cases
// keep it: damage in the data is refused when either reader sees it, and
// what only one reader's own way of reading refuses is taken (a bare
// end-of-line code, the BMP's way of leaving a row blank, which PIL loses; a
// row's pixels given one by one that run into the next row after a lost
// end of line, which ImageMagick refuses while PIL, like us, places them
// there). Cases where both agree stand beside them. Each was taken before,
// the damaged ones as sound.
TEST_F(PictureHostile, GifAndRunLengthBmpJudgementsWhereTheOutsideReadersPart)
{
    const std::string row = std::string("\xFF\x05\x2D\x09\0\0", 6); // 255 + 45 pixels, end of line
    auto rows = [&](int n) {
        std::string r;
        for (int k = 0; k < n; ++k)
            r += row;
        return r;
    };
    const std::string eob("\0\1", 2), eol("\0\0", 2);
    std::string lostLineEnd = runLengthBmp(300, 48);
    lostLineEnd[bmpDataAt(lostLineEnd) + 20 * 12 + 10] = char(160); // row 21's end of line a run of 160
    std::string unwrapped;
    for (int k = 0; k < 48; ++k)
        unwrapped += row.substr(0, 4);
    const struct {
        const char *name;
        std::string bytes;
        bool pil, identify, taken;
    } cases[] = {
        {"GIF: a code the table does not hold yet", gifWithCodes(8, 4, literalCodes(16) + std::vector<int>{4, 1, 7} + literalCodes(16) + std::vector<int>{5}),
         false, true, false},
        {"GIF: the end code one pixel early", gifWithCodes(8, 4, literalCodes(31) + std::vector<int>{5}), false, false, false},
        {"GIF: codes after the frame is whole", gifWithCodes(8, 4, literalCodes(40) + std::vector<int>{5}), true, true, true},
        {"GIF: no end code after the last pixel", gifWithCodes(8, 4, literalCodes(32)), true, true, true},
        {"GIF: zeros between its frame and its trailer", [] {
             std::string g = gifWithCodes(8, 4, literalCodes(32) + std::vector<int>{5});
             return g.insert(g.size() - 1, std::string(3, '\0'));
         }(), true, true, true},
        {"GIF: its frame whole, no trailer", [] {
             std::string g = gifWithCodes(8, 4, literalCodes(32) + std::vector<int>{5});
             g.pop_back();
             return g;
         }(), true, true, true},
        {"BMP: a row left blank by its end-of-line code alone", bmpWithRuns(300, 48, 8, rows(10) + eol + rows(37) + eob),
         false, true, true},
        {"BMP: a lost end of line", lostLineEnd, true, false, true},
        {"BMP: rows without end-of-line codes, each filled exactly", bmpWithRuns(300, 48, 8, unwrapped + eob), false,
         true, false},
        {"BMP: a run of one colour past its row's end",
         bmpWithRuns(300, 48, 8, [&] {
             std::string r;
             for (int k = 0; k < 48; ++k)
                 r += std::string("\xFF\x05\xFF\x09\0\0", 6);
             return r + eob;
         }()),
         true, true, true},
        {"BMP: a row after the last, no end-of-picture code", bmpWithRuns(300, 48, 8, rows(49)), true, true, true},
        {"BMP: the end-of-picture code half way", bmpWithRuns(300, 48, 8, rows(24) + eob), false, false, false},
        {"BMP: 4 bits, the end-of-picture code at once", runLengthBmp(300, 48, 4, false), false, false, false},
    };
    const std::vector<std::string> files = writeCasesOutsideReadersJudge(
        m_dir.path().string(), cases, [](const auto &c) { return c.bytes; },
        [](const auto &c) { return c.name[0] == 'G' ? ".gif" : ".bmp"; });
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const qb::PictureStatus verdict = qb::checkPictureFile(q(files[i]));
        qb::PictureStatus drawn;
        const bool previewed = !qb::loadImageFileScaledStatus(q(files[i]), QSize(80, 60), &drawn).isNull();
        EXPECT_EQ(verdict.ok(), cases[i].taken) << verdict.text().toStdString();
        EXPECT_EQ(previewed, cases[i].taken) << drawn.text().toStdString();
        if (!cases[i].taken) {
            EXPECT_EQ(verdict.fault, qb::PictureFault::Undecodable) << verdict.text().toStdString();
            EXPECT_TRUE(verdict.text().startsWith(QLatin1String("damaged"))) << verdict.text().toStdString();
        }
    }
}

// Small files that claim millions of pixels, read whole and at a preview's
// size under a bound each decode's own count keeps to: what the decode really
// takes (the process's peak, or the bytes held under the address sanitizer,
// whose quarantine keeps freed memory resident) stays within the bound, or the picture is
// refused for memory. Qt's reader held a 16-bit grey picture at two bytes a
// pixel and copied it to eight for the smooth scale; an 8-bit BMP took a
// 32-bit copy besides; an interlaced PNG was decoded whole by Qt.
TEST_F(PictureHostile, DecodesStayWithinTheMemoryBound)
{
    const std::string adam7 = m_dir / "adam7.png", adam7Colour = m_dir / "adam7-rgb16.png", tif = m_dir / "grey16.tif",
                      bmp = m_dir / "rle8.bmp";
    ASSERT_TRUE(writePng(adam7, 4000, 3000, 16, 0, true, false));
    ASSERT_TRUE(writePng(adam7Colour, 2000, 1500, 16, 2, true, false));
    QImage grey(4000, 3000, QImage::Format_Grayscale16);
    grey.fill(QColor(128, 128, 128));
    {
        QImageWriter writer(q(tif), "TIFF");
        writer.setCompression(1);
        ASSERT_TRUE(writer.write(grey));
    }
    ASSERT_EQ(QImageReader(q(tif)).imageFormat(), QImage::Format_Grayscale16);
    // Its runs cover every row: a bitmap its data leaves uncovered is damaged.
    writeFile(bmp, runLengthBmp(8000, 6000));
    ASSERT_LT(std::filesystem::file_size(bmp), 500u << 10);
    ASSERT_EQ(QImageReader(q(bmp)).size(), QSize(8000, 6000));

    const struct {
        std::string path;
        int limitMb; // above what the reader counted for the decode, below what it took
    } cases[] = {{adam7, 100}, {adam7Colour, 100}, {tif, 80}, {bmp, 242}};
    const int limit = QImageReader::allocationLimit();
    qb::loadImageFileScaled(q(bmp), QSize(40, 30)); // Qt's plug-ins loaded before any peak is taken
    for (const auto &c : cases) {
        QImageReader::setAllocationLimit(c.limitMb);
        for (const QSize size : {QSize(), QSize(400, 300)}) {
            SCOPED_TRACE(c.path + (size.isEmpty() ? " whole" : " preview"));
            qb::PictureStatus status;
            QImage img;
            const qint64 peak = costOf([&] {
                                    img = size.isEmpty() ? qb::loadImageFile(q(c.path), &status)
                                                         : qb::loadImageFileScaledStatus(q(c.path), size, &status);
                                }).memory;
            if (img.isNull()) {
                EXPECT_EQ(status.fault, qb::PictureFault::TooMuchMemory) << status.text().toStdString();
                EXPECT_GT(status.memory, qint64(c.limitMb) << 20);
            } else {
                EXPECT_LE(peak, (qint64(c.limitMb) + 6) << 20) << status.text().toStdString();
            }
            img = QImage();
        }
        // An interlaced PNG is gathered at the size it is drawn.
        if (c.path != tif && c.path != bmp) {
            QImage preview;
            const qint64 peak = costOf([&] { preview = qb::loadImageFileScaled(q(c.path), QSize(400, 300)); }).memory;
            ASSERT_FALSE(preview.isNull());
            EXPECT_LE(peak, qint64(12) << 20) << c.path;
            EXPECT_NEAR(qGray(preview.pixel(200, 150)), 128, 1);
        }
    }
    QImageReader::setAllocationLimit(limit);
}

// An interlaced PNG read in passes is the picture Qt's reader gives, whole,
// and at a small size the mean of the pixels on each output pixel.
TEST_F(PictureHostile, InterlacedPngsAreThePictureQtsReaderGives)
{
    for (const int bits : {8, 16}) {
        for (const int colour : {0, 2}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, colour type " + std::to_string(colour));
            const std::string path = m_dir / "i.png";
            ASSERT_TRUE(writePng(path, 37, 23, bits, colour, true, true));
            const QImage mine = qb::loadImageFile(q(path));
            ASSERT_FALSE(mine.isNull());
            const QImage qts = QImage(q(path)).convertToFormat(mine.format());
            EXPECT_TRUE(mine == qts);
            // An eighth of each side: each output pixel the mean of the pixels
            // that fall on it, gathered over the passes.
            const QImage small = qb::loadImageFileScaled(q(path), QSize(5, 3));
            ASSERT_EQ(small.size(), QSize(5, 3));
            for (int oy = 0; oy < 3; ++oy)
                for (int ox = 0; ox < 5; ++ox) {
                    int sum[3] = {}, n = 0;
                    for (int y = 0; y < 23; ++y)
                        for (int x = 0; x < 37; ++x)
                            if (y * 3 / 23 == oy && x * 5 / 37 == ox) {
                                const QRgb px = mine.pixel(x, y);
                                sum[0] += qRed(px), sum[1] += qGreen(px), sum[2] += qBlue(px);
                                ++n;
                            }
                    const QRgb got = small.pixel(ox, oy);
                    EXPECT_NEAR(qRed(got), (sum[0] + n / 2) / n, 1) << ox << "," << oy;
                    EXPECT_NEAR(qGreen(got), (sum[1] + n / 2) / n, 1) << ox << "," << oy;
                    EXPECT_NEAR(qBlue(got), (sum[2] + n / 2) / n, 1) << ox << "," << oy;
                }
        }
    }
}

// A sound picture followed by a gigabyte (sparse on disc): every reader reads
// the picture alone, the bytes after its end never; the verdict gives the
// picture's bytes and the length of what follows, for a copy without it. Each
// format's end is its own: a JPEG's end marker, a PNG's end chunk, a GIF's
// trailer after two frames, the sizes of a BMP's header (rows, or run-length
// data to its end code or to its last row), what a TIFF's or BigTIFF's
// directories name (many strips, two pages, 300 pages), a WebP's RIFF size.
// PIL and ImageMagick read each picture so cut. What the readers read is
// counted in bytes, what they hold at once in memory: a walk that never ended
// read the gigabyte (a BMP without its end code took every two zeros for one
// more row), and one that stopped at its own bound (256 directories) cut a
// TIFF of 300 pages short.
TEST_F(PictureHostile, APictureIsReadToItsEndAndNoFurther)
{
    const std::string png = m_dir / "sound.png";
    ASSERT_TRUE(writePng(png, 160, 120, 8, 2, false, true));
    writeFile(m_dir / "rle8.bmp", runLengthBmp(300, 48));
    std::vector<std::string> files = {"base.jpg", "prog.jpg", "sound.png", "rle8.bmp"};
    const std::vector<std::string> walked = writeWalkedPictures(m_dir.path().string());
    ASSERT_FALSE(walked.empty()) << "python3's PIL is missing";
    files.insert(files.end(), walked.begin(), walked.end());
    if (run(python() + " -c " + shellQuote("import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])") +
            " " + shellQuote(m_dir / "sound.png") + " " + shellQuote(m_dir / "sound.webp"))
            .exitCode == 0)
        files.push_back("sound.webp");
    std::vector<std::string> cut;
    constexpr qint64 kTail = qint64(1) << 30;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const std::string sound = readFile(m_dir / file);
        const std::string path = m_dir / (std::string("tail-") + file);
        writeFile(path, sound);
        {
            QFile f(q(path));
            ASSERT_TRUE(f.resize(qint64(sound.size()) + kTail));
        }
        const QString p = q(path);
        QImage whole, preview;
        qb::PictureStatus checked;
        QByteArray picture;
        qint64 tail = -1;
        const Cost cost = costOf([&] {
            whole = qb::loadImageFile(p);
            preview = qb::loadImageFileScaled(p, QSize(80, 60));
            checked = qb::checkPictureFile(p, &picture, &tail);
            qb::imageFileSize(p);
        });
        EXPECT_FALSE(whole.isNull());
        EXPECT_FALSE(preview.isNull());
        EXPECT_TRUE(checked.ok()) << checked.text().toStdString();
        const qsizetype unnamed = qsizetype(unnamedTiffEnd(file));
        EXPECT_EQ(tail, kTail + unnamed);
        EXPECT_TRUE(picture == QByteArray::fromStdString(sound).chopped(unnamed));
        // Four readers, each reading ahead of the picture's end at most a piece.
        EXPECT_LT(cost.read, qint64(16) << 20);
        EXPECT_LT(cost.memory, qint64(32) << 20);
        cut.push_back(m_dir / ("cut-" + file));
        writeFile(cut.back(), picture.toStdString());
    }
    const std::vector<int> pil =
        exitCodes(python() + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()'", cut);
    ASSERT_EQ(pil.size(), cut.size());
    for (size_t i = 0; i < cut.size(); ++i)
        EXPECT_EQ(pil[i], 0) << cut[i];
    if (have("identify")) {
        const std::vector<int> identified = exitCodes("identify -regard-warnings", cut);
        ASSERT_EQ(identified.size(), cut.size());
        for (size_t i = 0; i < cut.size(); ++i)
            EXPECT_EQ(identified[i], 0) << cut[i];
    }
}

// A TIFF of `pages` grey 2 x 2 pages, uncompressed, each page after the one
// before; with a camera (Exif) directory for each page when asked.
bool writeTiffPages(const std::string &path, int pages, bool exif)
{
    const std::string script = R"(
import struct, sys
pages, exif = int(sys.argv[1]), int(sys.argv[2])
out = bytearray(b'II*\0\0\0\0\0')
link = 4
for i in range(pages):
    strip = len(out)
    out += bytes([i % 256, 40, 80, 120])
    camera = 0
    if exif:
        camera = len(out)
        out += struct.pack('<HHHI4sI', 1, 36864, 7, 4, b'0230', 0)
    entries = [(256, 3, 1, 2), (257, 3, 1, 2), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 1, strip), (277, 3, 1, 1), (278, 3, 1, 2), (279, 4, 1, 4)]
    if exif:
        entries.append((34665, 4, 1, camera))
    out[link:link + 4] = struct.pack('<I', len(out))
    out += struct.pack('<H', len(entries)) + b''.join(struct.pack('<HHII', *e) for e in entries)
    link = len(out)
    out += b'\0\0\0\0'
sys.stdout.buffer.write(out)
)";
    return run(python() + " -c " + shellQuote(script) + " " + std::to_string(pages) + " " + std::to_string(int(exif)) +
               " > " + shellQuote(path))
               .exitCode == 0;
}

// A TIFF of as many directories as the walk reads is taken whole, never what
// the directories walked so far name (the copy of such a file lost its last
// pages); one of more is refused for them (it was read whole, whatever its
// size, with no bound). The camera's directories count as pages do.
// ImageMagick reads every page of the copy.
TEST_F(PictureHostile, ATiffOfMoreDirectoriesThanTheWalkReadsIsRefused)
{
    const int bound = int(qb::picdata::PictureEndWalk::kTiffDirectories);
    const struct {
        const char *name;
        int pages;
        bool exif;
        qb::PictureFault fault;
    } cases[] = {
        {"pages.tif", bound, false, qb::PictureFault::None},
        {"camera.tif", bound / 2, true, qb::PictureFault::None},
        {"more-pages.tif", bound + 1, false, qb::PictureFault::TooMuchBesides},
        {"more-camera.tif", bound / 2 + 1, true, qb::PictureFault::TooMuchBesides},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / c.name;
        ASSERT_TRUE(writeTiffPages(path, c.pages, c.exif));
        QByteArray picture;
        qint64 tail = -1;
        const qb::PictureStatus status = qb::checkPictureFile(q(path), &picture, &tail);
        EXPECT_EQ(status.fault, c.fault) << status.text().toStdString();
        if (c.fault != qb::PictureFault::None)
            continue;
        EXPECT_EQ(tail, 0);
        EXPECT_TRUE(picture == QByteArray::fromStdString(readFile(path)));
        if (have("identify")) {
            writeFile(m_dir / "copy.tif", picture.toStdString());
            const RunResult pages = run("identify -regard-warnings " + shellQuote(m_dir / "copy.tif") + " | wc -l");
            EXPECT_EQ(pages.exitCode, 0);
            EXPECT_EQ(std::atoi(pages.out.c_str()), c.pages);
        }
    }
}

// A PNG's ancillary chunk need not be kept to decode it: a program's private
// chunk of 1.2 GB before the end chunk (sparse on disc) is left out of the
// picture, read by no reader and held by none, and the picture without it is
// a PNG PIL and ImageMagick read. Its bytes are counted as no part of the
// picture, for a copy without them. So are a camera's Exif and a colour
// profile beyond what any writer puts there: each of 1.2 GB was kept, read
// by the preview several times over (4.9 GB) and copied into the order,
// where both outside readers take the file. A small Exif chunk stays.
TEST_F(PictureHostile, APngsLargeAncillaryChunkIsLeftOut)
{
    const std::string sound = m_dir / "sound.png";
    ASSERT_TRUE(writePng(sound, 160, 120, 8, 2, false, true));
    const std::string soundBytes = readFile(sound);
    constexpr qint64 kChunk = qint64(1200) << 20;
    const struct {
        const char *type;
        bool afterHeader;
    } cases[] = {{"prVt", false}, {"eXIf", true}, {"iCCP", true}};
    std::vector<std::string> copies;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const std::string path = m_dir / (std::string(c.type) + ".png");
        ASSERT_TRUE(writePngWithZeroChunk(sound, path, c.type, kChunk, c.afterHeader));
        QImage whole, preview;
        QByteArray picture;
        qint64 tail = -1;
        qb::PictureStatus checked;
        const Cost cost = costOf([&] {
            whole = qb::loadImageFile(q(path));
            preview = qb::loadImageFileScaled(q(path), QSize(80, 60));
            checked = qb::checkPictureFile(q(path), &picture, &tail);
            qb::imageFileSize(q(path));
        });
        EXPECT_FALSE(whole.isNull());
        EXPECT_FALSE(preview.isNull());
        EXPECT_TRUE(checked.ok()) << checked.text().toStdString();
        EXPECT_TRUE(picture == QByteArray::fromStdString(soundBytes));
        EXPECT_EQ(tail, kChunk + 12);
        EXPECT_LT(cost.read, qint64(16) << 20);
        EXPECT_LT(cost.memory, qint64(32) << 20);
        copies.push_back(m_dir / (std::string("copy-") + c.type + ".png"));
        writeFile(copies.back(), picture.toStdString());
    }
    // A camera's Exif (upright, in a TIFF directory of its own) comes along.
    std::string exif = std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x01\0\0\0\0\0\0\0", 26);
    exif += std::string(30000, '\0');
    std::string withExif = soundBytes;
    const std::string chunk = std::string("\0\0", 2) + char(exif.size() >> 8) + char(exif.size() & 255) + "eXIf" + exif;
    const uint32_t crc = crc32Of(chunk, 4, chunk.size() - 4);
    withExif.insert(33, chunk + char(crc >> 24) + char(crc >> 16) + char(crc >> 8) + char(crc));
    writeFile(m_dir / "exif.png", withExif);
    QByteArray picture;
    EXPECT_TRUE(qb::checkPictureFile(q(m_dir / "exif.png"), &picture).ok());
    EXPECT_TRUE(picture == QByteArray::fromStdString(withExif));
    copies.push_back(m_dir / "exif.png");
    EXPECT_EQ(exitCodes(python() + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()'", copies),
              std::vector<int>(copies.size(), 0));
    if (have("identify")) {
        EXPECT_EQ(exitCodes("identify -regard-warnings", copies), std::vector<int>(copies.size(), 0));
    }
}

// A PNG's text chunks may be packed, and its reader unpacks each one: a file
// of 800 KB with a hundred packed text chunks of 8 KB, each of which unpacks to
// 8 MB, kept the preview busy for 15 seconds of processor time. The packed
// text is kept while it unpacks to little together, so a writer's comment and
// a packed metadata packet come along and the copy of such a file stays the
// file; the chunks beyond are left out, and the rest is a PNG that PIL and
// ImageMagick read.
TEST_F(PictureHostile, APngsPackedTextIsKeptOnlyWhileItUnpacksToLittle)
{
    const std::string sound = m_dir / "sound.png";
    ASSERT_TRUE(writePng(sound, 160, 120, 8, 2, false, true));
    const std::string script = R"(
import struct, sys, zlib
png, out, bombs = open(sys.argv[1], 'rb').read(), sys.argv[2], int(sys.argv[3])
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
text = chunk(b'zTXt', b'Comment\0\0' + zlib.compress(b'Taken on the beach at dawn'))
text += chunk(b'iTXt', b'XML:com.adobe.xmp\0\1\0\0\0' + zlib.compress(b'<x:xmpmeta>' + b' ' * 20000 + b'</x:xmpmeta>'))
bomb = zlib.compress(b'A' * (8 << 20), 9)
for i in range(bombs):
    text += chunk(b'zTXt', b'Comment%d\0\0' % i + bomb)
open(out, 'wb').write(png[:33] + text + png[33:])
)";
    const std::string comments = m_dir / "comments.png", bombs = m_dir / "bombs.png";
    for (const auto &[out, count] : {std::pair{comments, 0}, std::pair{bombs, 100}}) {
        const RunResult made = run(python() + " -c " + shellQuote(script) + " " + shellQuote(sound) + " " +
                                   shellQuote(out) + " " + std::to_string(count) + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.out;
    }
    auto processorTime = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    std::vector<std::string> copies;
    for (const std::string &path : {comments, bombs}) {
        SCOPED_TRACE(path);
        const double before = processorTime();
        const QImage whole = qb::loadImageFile(q(path));
        const QImage preview = qb::loadImageFileScaled(q(path), QSize(80, 60));
        QByteArray picture;
        const qb::PictureStatus checked = qb::checkPictureFile(q(path), &picture);
        EXPECT_EQ(qb::imageFileSize(q(path)), QSize(160, 120));
        EXPECT_LT(processorTime() - before, 2.0) << "seconds of processor time for the picture's reads";
        EXPECT_FALSE(whole.isNull());
        EXPECT_FALSE(preview.isNull());
        ASSERT_TRUE(checked.ok()) << checked.text().toStdString();
        if (path == comments)
            EXPECT_TRUE(picture == QByteArray::fromStdString(readFile(comments))) << "the comments are part of the copy";
        else
            EXPECT_LT(picture.size(), 64 << 10) << "the packed chunks left out";
        copies.push_back(m_dir / ("copy-" + std::to_string(copies.size()) + ".png"));
        writeFile(copies.back(), picture.toStdString());
    }
    EXPECT_EQ(exitCodes(python() + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()'", copies),
              std::vector<int>(copies.size(), 0));
    if (have("identify")) {
        EXPECT_EQ(exitCodes("identify -regard-warnings", copies), std::vector<int>(copies.size(), 0));
    }
}

// A WebP whose RIFF size claims more than its file holds is a file cut short
// (PIL and ImageMagick refuse it): it was read whole, 1.4 GB of zeros after
// its picture, and held twice by Qt's reader. Now it is refused by its
// header. Qt's reader copies a WebP's bytes: the copy counts against the
// memory a decode may take.
TEST_F(PictureHostile, AWebPIsReadToItsRiffSizeAndNoSizeBeyondTheFile)
{
    ASSERT_TRUE(writePng(m_dir / "sound.png", 160, 120, 8, 2, false, true));
    ASSERT_EQ(run(python() + " -c " + shellQuote("import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])") +
                  " " + shellQuote(m_dir / "sound.png") + " " + shellQuote(m_dir / "sound.webp"))
                  .exitCode,
              0)
        << "python3's PIL is missing";
    std::string claims = readFile(m_dir / "sound.webp");
    claims.replace(4, 4, std::string("\xF0\xFF\xFF\xFF", 4));
    writeFile(m_dir / "claims.webp", claims);
    const OutsideVerdicts outside = outsideVerdicts({m_dir / "claims.webp"});
    ASSERT_EQ(outside.pil.size(), 1u) << "PIL or ImageMagick is missing";
    EXPECT_FALSE(outside.pil[0]);
    EXPECT_FALSE(outside.identify[0]);
    expectRefusedByEveryReader(m_dir / "claims.webp");
    {
        QFile f(q(m_dir / "claims.webp"));
        ASSERT_TRUE(f.resize(qint64(claims.size()) + (qint64(1400) << 20)));
    }
    qb::PictureStatus checked, previewed;
    const Cost cost = costOf([&] {
        checked = qb::checkPictureFile(q(m_dir / "claims.webp"));
        qb::loadImageFileScaledStatus(q(m_dir / "claims.webp"), QSize(80, 60), &previewed);
    });
    EXPECT_EQ(checked.fault, qb::PictureFault::Incomplete) << checked.text().toStdString();
    EXPECT_EQ(previewed.fault, qb::PictureFault::Incomplete) << previewed.text().toStdString();
    EXPECT_LT(cost.read, qint64(16) << 20);
    EXPECT_LT(cost.memory, qint64(32) << 20);

    // Its size within the file, the picture of more bytes than half the
    // bound (padded within its allowance): two copies would pass it.
    std::string padded = readFile(m_dir / "sound.webp");
    const uint32_t body = uint32_t(padded.size() - 8 + (6 << 20));
    padded.replace(4, 4, littleEndian(body, 4));
    padded += std::string(6 << 20, '\0');
    writeFile(m_dir / "padded.webp", padded);
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(10);
    const qb::PictureStatus bounded = qb::checkPictureFile(q(m_dir / "padded.webp"));
    QImageReader::setAllocationLimit(limit);
    EXPECT_EQ(bounded.fault, qb::PictureFault::TooMuchMemory) << bounded.text().toStdString();
    EXPECT_TRUE(qb::checkPictureFile(q(m_dir / "padded.webp")).ok());
}

// A file checked as an order takes it (its picture's bytes and the rest of
// the file), previewed and its size read, and what that costs, recorded
// under the file's name.
struct Taken {
    qb::PictureStatus checked, previewed;
    QByteArray picture;
    qint64 tail = -1;
    Cost cost;
};
Taken taken(const std::string &path)
{
    Taken t;
    t.cost = costOf([&] {
        t.checked = qb::checkPictureFile(q(path), &t.picture, &t.tail);
        qb::loadImageFileScaledStatus(q(path), QSize(32, 24), &t.previewed);
        qb::imageFileSize(q(path));
    });
    ::testing::Test::RecordProperty(std::filesystem::path(path).filename().string() + " read/held/copied",
                                    std::to_string(t.cost.read) + "/" + std::to_string(t.cost.memory) + "/" +
                                        std::to_string(t.picture.size()));
    return t;
}

// The start of a python script that makes pictures of 64 x 48 in the folder
// sys.argv[1] (`d`): `im` the picture, `save(**kw)` its bytes as PIL writes
// them, `chunk(kind, data)` a PNG's chunk.
const char kPictureScript[] = R"(
import io, struct, sys, zlib
from PIL import Image
d = sys.argv[1]
im = Image.new('RGB', (64, 48))
im.putdata([((x * 7 + y * 13) & 255, (x * 3) & 255, (y * 5) & 255) for y in range(48) for x in range(64)])
def save(**kw):
    b = io.BytesIO()
    im.save(b, **kw)
    return b.getvalue()
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
)";

// Whether the outside readers read every copy: PIL each frame (of all but
// an XPM, which it does not read), ImageMagick, pngcheck a PNG.
void expectOutsideReadersRead(const std::vector<std::string> &copies)
{
    std::vector<std::string> pil, png;
    for (const std::string &copy : copies) {
        if (!copy.ends_with(".xpm"))
            pil.push_back(copy);
        if (copy.ends_with(".png"))
            png.push_back(copy);
    }
    EXPECT_EQ(exitCodes(python() + " -c 'import sys; from PIL import Image, ImageSequence; "
                                   "[f.load() for f in ImageSequence.Iterator(Image.open(sys.argv[1]))]'",
                        pil),
              std::vector<int>(pil.size(), 0));
    if (have("identify")) {
        EXPECT_EQ(exitCodes("identify -regard-warnings", copies), std::vector<int>(copies.size(), 0));
    }
    if (have("pngcheck") && !png.empty()) {
        EXPECT_EQ(exitCodes("pngcheck", png), std::vector<int>(png.size(), 0));
    }
}

// A camera's appended pictures come from the file's one allowance, and
// each is walked to its own end as a JPEG: an index naming 1 MiB of zeros
// between a start and an end marker, or 100 MiB of them, or a gigabyte
// behind a small arithmetic-coded picture of 4000 x 4000 (whose coded size
// bound the appended pictures before), was read and copied into the order
// whole. Now the picture is the first, a sound JPEG on its own, and what
// the index claims is left out unread. A camera's preview is kept with it,
// a small one or one larger than what is read of a file at first.
TEST_F(PictureHostile, AJpegsAppendedPicturesComeFromTheAllowance)
{
    const std::string flatScript = R"(
import sys
sys.stdout.buffer.write(b'P5 4000 4000 255\n' + bytes([128]) * (4000 * 4000))
)";
    ASSERT_EQ(run(python() + " -c " + shellQuote(flatScript) + " | cjpeg -arithmetic -grayscale -outfile " +
                  shellQuote(m_dir / "flat.jpg"))
                  .exitCode,
              0);
    const std::string base = readFile(m_dir / "base.jpg"), flat = readFile(m_dir / "flat.jpg");
    // A picture named by the index that starts and ends with a JPEG's
    // markers and holds zeros between them, sparse on disc.
    auto zeros = [&](const std::string &name, const std::string &first, qint64 size) {
        const std::string head = cameraJpeg(first, "", size);
        writeFile(m_dir / name, head + "\xFF\xD8");
        QFile f(q(m_dir / name));
        if (!f.resize(qint64(head.size()) + size - 2) || !f.open(QIODevice::Append) || f.write("\xFF\xD9", 2) != 2)
            return std::string();
        return head;
    };
    const std::string camera = cameraJpeg(base, readFile(m_dir / "prog.jpg"));
    writeFile(m_dir / "camera.jpg", camera);
    // A preview larger than the first bytes read: the walk's end is asked
    // for again once the rest is read (the index was met twice, and left
    // out of the copy with the preview as a second of its kind).
    writeFile(m_dir / "large.ppm", detailPpm(900, 600));
    ASSERT_EQ(run("cjpeg -quality 98 -outfile " + shellQuote(m_dir / "large.jpg") + " " + shellQuote(m_dir / "large.ppm"))
                  .exitCode,
              0);
    const std::string large = cameraJpeg(base, readFile(m_dir / "large.jpg"));
    ASSERT_GT(large.size(), size_t(256) << 10);
    writeFile(m_dir / "camera-large.jpg", large);
    const struct {
        const char *name;
        std::string first; // the picture's bytes: the file's start
    } cases[] = {
        {"camera.jpg", camera},
        {"camera-large.jpg", large},
        {"zeros.jpg", zeros("zeros.jpg", base, qint64(1) << 20)},
        {"zeros-100.jpg", zeros("zeros-100.jpg", flat, qint64(100) << 20)},
        {"claimed.jpg", zeros("claimed.jpg", flat, qint64(1) << 30)},
    };
    const ProgramsDecodeBound limit;
    std::vector<std::string> copies;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.first.empty());
        const std::string path = m_dir / c.name;
        const qint64 size = QFileInfo(q(path)).size();
        const auto [checked, previewed, picture, tail, cost] = taken(path);
        EXPECT_TRUE(checked.ok()) << checked.text().toStdString();
        EXPECT_TRUE(previewed.ok()) << previewed.text().toStdString();
        EXPECT_TRUE(picture == QByteArray::fromStdString(c.first)) << picture.size() << " bytes kept";
        EXPECT_EQ(tail, size - qint64(c.first.size()));
        EXPECT_LT(cost.read, qint64(32) << 20);
        EXPECT_LT(cost.memory, qint64(64) << 20);
        copies.push_back(m_dir / ("copy-" + std::string(c.name)));
        writeFile(copies.back(), picture.toStdString());
    }
    EXPECT_EQ(exitCodes("djpeg", copies), std::vector<int>(copies.size(), 0));
    EXPECT_EQ(exitCodes(python() + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()'", copies),
              std::vector<int>(copies.size(), 0));
}

// Pictures of 64 x 48 whose files claim far more than such a picture is
// worth, as a whole or in many parts: what a picture costs (bytes read, held
// and copied into an order, and the time its walk takes) follows what it
// draws, plus one allowance for all the rest of its file. Beyond it, what the
// format can go without is left out of the picture, and otherwise the
// picture is refused for it. Each of these was read, held and copied whole
// (up to a gigabyte, 1.3 GB for the Exif chunks) or walked for seconds.
// Ordinary files with metadata (text and a colour profile, a camera's Exif,
// a phone's appended preview, a comment) are taken as they are, and every
// copy is a picture PIL and ImageMagick read.
TEST_F(PictureHostile, WhatAPictureCostsFollowsWhatItDraws)
{
    const std::string script = R"(
import io, struct, sys, zlib
from PIL import Image, ImageCms, PngImagePlugin
d = sys.argv[1]
im = Image.new('RGB', (64, 48))
im.putdata([((x * 7 + y * 13) & 255, (x * 3) & 255, (y * 5) & 255) for y in range(48) for x in range(64)])
def save(name, **kw):
    b = io.BytesIO()
    im.save(b, **kw)
    open(d + '/' + name, 'wb').write(b.getvalue())
    return b.getvalue()
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
tiff = b'MM\0*\0\0\0\x08\0\0\0\0\0\0'
icc = ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()
png = save('small.png', format='PNG')
info = PngImagePlugin.PngInfo()
info.add_text('Comment', 'Taken on the beach at dawn')
info.add_itxt('XML:com.adobe.xmp', '<x:xmpmeta>' + ' ' * 20000 + '</x:xmpmeta>', zip=True)
save('ordinary.png', format='PNG', pnginfo=info, icc_profile=icc)
# 2000 Exif chunks of 64 KiB, their zeros not written (sparse on disc).
body = tiff + bytes(65536 - len(tiff))
crc = struct.pack('>I', zlib.crc32(b'eXIf' + body) & 0xffffffff)
with open(d + '/exifs.png', 'wb') as f:
    f.write(png[:33])
    for i in range(2000):
        f.write(struct.pack('>I', len(body)) + b'eXIf' + tiff)
        f.seek(len(body) - len(tiff), 1)
        f.write(crc)
    f.write(png[33:])
open(d + '/exifs-copy.png', 'wb').write(png[:33] + chunk(b'eXIf', body) + png[33:])
pair = chunk(b'gAMA', struct.pack('>I', 45455)) + chunk(b'tIME', struct.pack('>HBBBBB', 2026, 12, 16, 18, 0, 0))
open(d + '/settings.png', 'wb').write(png[:33] + pair * 500000 + png[33:])
open(d + '/noend.png', 'wb').write(png[:-12])
gif = save('small.gif', format='GIF')
save('comment.gif', format='GIF', comment=b'Taken on the beach at dawn')
open(d + '/gif-zeros.gif', 'wb').write(gif[:-1])
with open(d + '/gif-zeros-trailer.gif', 'wb') as f:
    f.write(gif[:-1])
    f.seek(1 << 30, 1)
    f.write(b';')
open(d + '/gif-copy.gif', 'wb').write(gif[:-1])
bmp = save('small.bmp', format='BMP')
open(d + '/stated.bmp', 'wb').write(bmp[:2] + struct.pack('<I', len(bmp) + (200 << 20)) + bmp[6:])
webp = save('small.webp', format='WEBP', exif=tiff, icc_profile=icc)
body = struct.unpack('<I', webp[4:8])[0]
open(d + '/claims.webp', 'wb').write(webp[:4] + struct.pack('<I', body + (600 << 20)) + webp[8:])
open(d + '/chunk.webp', 'wb').write(webp[:4] + struct.pack('<I', body + 8 + (100 << 20)) + webp[8:] +
                                    b'ZZZZ' + struct.pack('<I', 100 << 20))
)";
    const RunResult made = run(python() + " -c " + shellQuote(script) + " " + shellQuote(m_dir.path().string()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const std::string base = readFile(m_dir / "base.jpg"), preview = readFile(m_dir / "prog.jpg");
    writeFile(m_dir / "camera.jpg", cameraJpeg(base, preview));
    const std::string claimed = cameraJpeg(base, "", qint64(1) << 30); // its picture not there: zeros
    writeFile(m_dir / "mpf.jpg", claimed);
    const std::string rle = runLengthBmp(300, 48);
    writeFile(m_dir / "rle.bmp", rle);
    std::string stated = rle;
    stated.replace(2, 4, littleEndian(uint32_t(rle.size() + (200 << 20)), 4));
    writeFile(m_dir / "stated-rle.bmp", stated);
    // A comment of 32 KiB put in 1000 times: those beyond what the picture
    // keeps of its parts are left out, and the copy is the picture with the
    // first of them.
    const std::string comment = std::string("\xFF\xFE\x80\x02", 4) + std::string(32 * 1024, 'c');
    const qint64 keptComments = qb::picdata::PartsKeep::kOthers / qint64(comment.size());
    std::string comments, commentsKept;
    for (int k = 0; k < 1000; ++k)
        (k < keptComments ? commentsKept : comments) += comment;
    comments = commentsKept + comments;
    writeFile(m_dir / "comments.jpg", base.substr(0, 2) + comments + base.substr(2));
    writeFile(m_dir / "comments-copy.jpg", base.substr(0, 2) + commentsKept + base.substr(2));
    // The same in a GIF, after its screen and colour table.
    std::string gifComment = "\x21\xFE";
    for (int k = 0; k < 128; ++k)
        gifComment += '\xFF' + std::string(255, 'c');
    gifComment += '\0';
    const qint64 keptGifComments = qb::picdata::PartsKeep::kOthers / qint64(gifComment.size());
    const std::string gif = readFile(m_dir / "small.gif");
    const size_t blocks = 13 + (gif[10] & 0x80 ? size_t(3) << ((gif[10] & 7) + 1) : 0);
    std::string gifComments, gifCommentsKept;
    for (int k = 0; k < 1000; ++k)
        (k < keptGifComments ? gifCommentsKept : gifComments) += gifComment;
    writeFile(m_dir / "comments.gif", gif.substr(0, blocks) + gifCommentsKept + gifComments + gif.substr(blocks));
    writeFile(m_dir / "comments-copy.gif", gif.substr(0, blocks) + gifCommentsKept + gif.substr(blocks));
    // The files of hundreds of megabytes made sparse: each is the size its
    // header claims, its zeros there.
    const struct {
        const char *name;
        qint64 size; // 0: as written
        qb::PictureFault fault;
        const char *copy; // the picture's bytes, as this file's
        qint64 tail;
    } cases[] = {
        {"exifs.png", 0, qb::PictureFault::None, "exifs-copy.png", 1999 * (65536 + 12)},
        {"settings.png", 0, qb::PictureFault::TooMuchBesides, nullptr, 0},
        {"noend.png", qint64(256) << 20, qb::PictureFault::Incomplete, nullptr, 0},
        {"mpf.jpg", qint64(claimed.size()) + (qint64(1) << 30), qb::PictureFault::None, "mpf.jpg", qint64(1) << 30},
        {"gif-zeros.gif", qint64(readFile(m_dir / "gif-copy.gif").size()) + (qint64(1) << 30), qb::PictureFault::None,
         "gif-copy.gif", qint64(1) << 30},
        {"gif-zeros-trailer.gif", 0, qb::PictureFault::None, "gif-copy.gif", (qint64(1) << 30) + 1},
        {"stated.bmp", qint64(readFile(m_dir / "small.bmp").size()) + (200 << 20), qb::PictureFault::None, "small.bmp",
         200 << 20},
        {"stated-rle.bmp", qint64(rle.size()) + (200 << 20), qb::PictureFault::None, "rle.bmp", 200 << 20},
        {"claims.webp", qint64(readFile(m_dir / "small.webp").size()) + (600 << 20), qb::PictureFault::TooMuchBesides,
         nullptr, 0},
        {"chunk.webp", qint64(readFile(m_dir / "small.webp").size()) + 8 + (100 << 20), qb::PictureFault::None,
         "small.webp", 8 + (100 << 20)},
        {"comments.jpg", 0, qb::PictureFault::None, "comments-copy.jpg", (1000 - keptComments) * qint64(comment.size())},
        {"comments.gif", 0, qb::PictureFault::None, "comments-copy.gif",
         (1000 - keptGifComments) * qint64(gifComment.size())},
        // Ordinary files, taken as they are.
        {"ordinary.png", 0, qb::PictureFault::None, "ordinary.png", 0},
        {"camera.jpg", 0, qb::PictureFault::None, "camera.jpg", 0},
        {"comment.gif", 0, qb::PictureFault::None, "comment.gif", 0},
        {"small.bmp", 0, qb::PictureFault::None, "small.bmp", 0},
        {"rle.bmp", 0, qb::PictureFault::None, "rle.bmp", 0},
        {"small.webp", 0, qb::PictureFault::None, "small.webp", 0},
    };
    const ProgramsDecodeBound limit;
    std::vector<std::string> copies;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / c.name;
        std::string copy = c.copy ? readFile(m_dir / c.copy) : std::string();
        if (c.size > 0) {
            QFile f(q(path));
            ASSERT_TRUE(f.resize(c.size));
        }
        const auto [checked, previewed, picture, tail, cost] = taken(path);
        EXPECT_EQ(checked.fault, c.fault) << checked.text().toStdString();
        EXPECT_EQ(previewed.fault, c.fault) << previewed.text().toStdString();
        EXPECT_LT(cost.read, qint64(32) << 20);
        EXPECT_LT(cost.memory, qint64(64) << 20);
        if (c.fault == qb::PictureFault::TooMuchBesides) {
            EXPECT_NE(checked.text().indexOf(QStringLiteral("8 MB")), -1) << checked.text().toStdString();
        }
        if (!c.copy)
            continue;
        EXPECT_EQ(picture.size(), qsizetype(copy.size()));
        EXPECT_TRUE(picture == QByteArray::fromStdString(copy)) << "the picture's bytes are not the copy's";
        EXPECT_EQ(tail, c.tail);
        copies.push_back(m_dir / ("copy-" + std::string(c.name)));
        writeFile(copies.back(), picture.toStdString());
    }
    EXPECT_EQ(exitCodes(python() + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()'", copies),
              std::vector<int>(copies.size(), 0));
    if (have("identify")) {
        EXPECT_EQ(exitCodes("identify -regard-warnings", copies), std::vector<int>(copies.size(), 0));
    }
    for (const std::string &copy : copies) {
        if (copy.ends_with(".jpg")) {
            EXPECT_EQ(djpeg(copy), 0) << copy;
        }
    }
}

// Animations of 64 x 48 whose second frame is repeated to 20 MB: the
// picture is its first frame, worth one frame's largest pixel data, and the
// further frames come from the file's one allowance. Beyond it the frames
// are left out (a GIF ends before the frame that passes it, a WebP goes
// without such frames' chunks); the copy is an animation both outside
// readers read, its first frame the file's.
TEST_F(PictureHostile, AnAnimationsFurtherFramesComeFromTheAllowance)
{
    const std::string script = R"(
import io, random, struct, sys
from PIL import Image
d = sys.argv[1]
rnd = random.Random(7)
frames = [Image.frombytes('RGB', (64, 48), bytes(rnd.randrange(256) for _ in range(64 * 48 * 3))) for _ in range(2)]
def animation(**kw):
    b = io.BytesIO()
    frames[0].save(b, save_all=True, append_images=[frames[1]], duration=100, **kw)
    return b.getvalue()
gif = animation(format='GIF', loop=0)
second = gif.rindex(b'\x21\xf9\x04')
piece = gif[second:-1]
open(d + '/frames.gif', 'wb').write(gif[:-1] + piece * (20000000 // len(piece)) + b';')
webp = animation(format='WEBP', lossless=True)
second = webp.rindex(b'ANMF')
piece = webp[second:]
body = webp[12:] + piece * (20000000 // len(piece))
open(d + '/frames.webp', 'wb').write(b'RIFF' + struct.pack('<I', len(body) + 4) + b'WEBP' + body)
)";
    const RunResult made = run(python() + " -c " + shellQuote(script) + " " + shellQuote(m_dir.path().string()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const ProgramsDecodeBound limit;
    std::vector<std::string> copies;
    for (const char *name : {"frames.gif", "frames.webp"}) {
        SCOPED_TRACE(name);
        const std::string path = m_dir / name;
        const qint64 size = qint64(readFile(path).size());
        const auto [checked, previewed, picture, tail, cost] = taken(path);
        EXPECT_TRUE(checked.ok()) << checked.text().toStdString();
        EXPECT_TRUE(previewed.ok()) << previewed.text().toStdString();
        EXPECT_LT(cost.read, qint64(48) << 20);
        EXPECT_LT(cost.memory, qint64(64) << 20);
        EXPECT_LT(picture.size(), qb::picdata::kPictureAllowance + (qint64(1) << 20));
        EXPECT_GT(picture.size(), qb::picdata::kPictureAllowance / 4) << "the frames within the allowance are kept";
        EXPECT_EQ(tail, size - picture.size());
        copies.push_back(m_dir / ("copy-" + std::string(name)));
        writeFile(copies.back(), picture.toStdString());
        const QImage first = qb::loadImageFile(q(path), static_cast<QString *>(nullptr));
        EXPECT_FALSE(first.isNull());
        EXPECT_TRUE(qb::loadImageFile(q(copies.back()), static_cast<QString *>(nullptr)) == first);
    }
    expectOutsideReadersRead(copies);
}

// Files of gigabytes (sparse on disc) that are no picture, or whose
// picture's end no walk finds, are judged having read little and held
// little: one that is no picture by its first bytes; a JPEG without its end
// marker followed by zeros (its scan cannot be longer than its blocks could
// make it, coded by Huffman or arithmetically); a TIFF of more pages than the walk reads, followed by a
// gigabyte: refused for its pages before the rest is read.
TEST_F(PictureHostile, AFileThatIsNoPictureIsRefusedByItsFirstBytes)
{
    const std::string jpeg = readFile(m_dir / "base.jpg");
    ASSERT_TRUE(writeTiffPages(m_dir / "pages.tif", int(qb::picdata::PictureEndWalk::kTiffDirectories) + 1, false));
    // Arithmetic-coded: its scan was read to the end of the file.
    ASSERT_EQ(run("cjpeg -arithmetic -outfile " + shellQuote(m_dir / "arithmetic.jpg") + " " + shellQuote(m_dir / "d.ppm"))
                  .exitCode,
              0);
    const std::string arithmetic = readFile(m_dir / "arithmetic.jpg");
    ASSERT_EQ(djpeg(m_dir / "arithmetic.jpg"), 0);
    EXPECT_TRUE(qb::checkPictureFile(q(m_dir / "arithmetic.jpg")).ok());
    const struct {
        const char *name;
        std::string start;
        qint64 size;
        qb::PictureFault fault;
    } cases[] = {
        {"large.jpg", "no picture at all", qint64(3) << 30, qb::PictureFault::NotPicture},
        {"endless.jpg", jpeg.substr(0, jpeg.size() - 2), qint64(3) << 30, qb::PictureFault::Incomplete},
        {"arithmetic.jpg", arithmetic.substr(0, arithmetic.size() - 2), qint64(1) << 30, qb::PictureFault::Incomplete},
        {"pages.tif", readFile(m_dir / "pages.tif"), qint64(1) << 30, qb::PictureFault::TooMuchBesides},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / c.name;
        writeFile(path, c.start);
        {
            QFile f(q(path));
            ASSERT_TRUE(f.resize(c.size));
        }
        qb::PictureStatus status, whole;
        QByteArray picture;
        const Cost cost = costOf([&] {
            status = qb::checkPictureFile(q(path), &picture);
            qb::loadImageFile(q(path), &whole);
        });
        EXPECT_EQ(status.fault, c.fault) << status.text().toStdString();
        EXPECT_EQ(whole.fault, c.fault) << whole.text().toStdString();
        EXPECT_LT(cost.read, qint64(64) << 20);
        EXPECT_LT(cost.memory, qint64(64) << 20);
    }
}

// Pictures 64 x 48 in formats whose end no walk tells, followed by a
// gigabyte of zeros (sparse on disc): a TGA without the footer of TGA 2.0,
// as ImageMagick writes it, and a PPM, an icon and an XPM under a JPEG's
// name. Each was read whole for every drawing and copied whole into an
// order (1 GB a read). A picture keeps no more than a picture of its canvas
// can take, plus the one allowance, and nothing past that is read: the TGA
// ends with its pixels, the others where that bound ends. Both outside
// readers read each file, and each copy.
TEST_F(PictureHostile, APictureWhoseEndNoWalkTellsIsReadNoFurtherThanItsCanvasIsWorth)
{
    const std::string script = std::string(kPictureScript) + R"(
tga = save(format='TGA')
assert tga.endswith(b'TRUEVISION-XFILE.\0')
open(d + '/plain.tga', 'wb').write(tga[:-26])
open(d + '/ppm.jpg', 'wb').write(save(format='PPM'))
open(d + '/ico.jpg', 'wb').write(save(format='ICO', sizes=[(64, 48)]))
)";
    const RunResult made = run(python() + " -c " + shellQuote(script) + " " + shellQuote(m_dir.path().string()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    {
        QImage xpm(64, 48, QImage::Format_Indexed8);
        xpm.setColorCount(16);
        for (int i = 0; i < 16; ++i)
            xpm.setColor(i, qRgb(i * 16, 255 - i * 16, i * 5));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                xpm.setPixel(x, y, uint((x + y) % 16));
        ASSERT_TRUE(xpm.save(q(m_dir / "xpm.jpg"), "XPM"));
    }
    const ProgramsDecodeBound limit;
    const qint64 bound = qb::picdata::pictureByteBound(qb::picdata::plainCodedBound(64, 48));
    const struct {
        const char *name;
        const char *format;
        qint64 copy; // the copy's size: -1 the file's without the zeros
    } cases[] = {
        {"plain.tga", "tga", -1},
        {"ppm.jpg", "ppm", bound},
        {"ico.jpg", "ico", bound},
        {"xpm.jpg", "xpm", bound},
    };
    std::vector<std::string> copies;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / c.name;
        const qint64 size = qint64(readFile(path).size());
        const QImage sound = qb::loadImageFile(q(path), static_cast<QString *>(nullptr));
        ASSERT_EQ(sound.size(), QSize(64, 48));
        {
            QFile f(q(path));
            ASSERT_TRUE(f.resize(size + (qint64(1) << 30)));
        }
        const auto [checked, previewed, picture, tail, cost] = taken(path);
        EXPECT_TRUE(checked.ok()) << checked.text().toStdString();
        EXPECT_TRUE(previewed.ok()) << previewed.text().toStdString();
        qb::PictureStatus sized;
        EXPECT_EQ(qb::imageFileSize(q(path), &sized), QSize(64, 48)) << sized.text().toStdString();
        EXPECT_LT(cost.read, qint64(32) << 20);
        EXPECT_LT(cost.memory, qint64(64) << 20);
        EXPECT_EQ(picture.size(), c.copy < 0 ? size : c.copy);
        EXPECT_EQ(tail, size + (qint64(1) << 30) - picture.size());
        EXPECT_EQ(qb::pictureFormat(picture), QByteArray(c.format));
        EXPECT_TRUE(qb::loadImageFile(q(path), static_cast<QString *>(nullptr)) == sound);
        // Named by their format, which ImageMagick takes an icon's by.
        copies.push_back(m_dir / ("copy-" + std::string(c.name) + "." + c.format));
        writeFile(copies.back(), picture.toStdString());
    }
    expectOutsideReadersRead(copies);
}

// Pictures whose decoder allocates more than their header's first size
// says: a GIF whose 64 x 48 frame lies on a logical screen of 16000 x 16000
// (Qt's reader allocates the screen: 1 GB a read, and the file was packed),
// and icons whose directory says 64 x 64 while the picture it points to is
// a PNG of 16000 x 16000, or of 14000 x 14000 under Qt's allocation limit of
// 256 MB (959 MB a read under the program's). Each is judged by the canvas
// its decoder allocates, before it runs: too large, in those words, having
// held little (the screen was refused as damaged). Their sound kin, the
// same files with the canvas their header says, are taken.
TEST_F(PictureHostile, APicturesCanvasIsWhatItsDecoderAllocates)
{
    const std::string script = std::string(kPictureScript) + R"(
def png(w, h):
    z = zlib.compressobj(9)
    data = b''.join(z.compress(b'\0' * (w + 1)) for _ in range(h)) + z.flush()
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0)) +
            chunk(b'IDAT', data) + chunk(b'IEND', b''))
def icon(inner):
    return struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', 64, 64, 0, 0, 1, 32, len(inner), 22) + inner
open(d + '/huge.ico', 'wb').write(icon(png(16000, 16000)))
open(d + '/large.ico', 'wb').write(icon(png(14000, 14000)))
open(d + '/small.ico', 'wb').write(icon(png(64, 64)))
gif = save(format='GIF')
open(d + '/small.gif', 'wb').write(gif)
open(d + '/screen.gif', 'wb').write(gif[:6] + struct.pack('<HH', 16000, 16000) + gif[10:])
)";
    const RunResult made = run(python() + " -c " + shellQuote(script) + " " + shellQuote(m_dir.path().string()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const ProgramsDecodeBound program;
    const int programsLimit = QImageReader::allocationLimit();
    const struct {
        const char *name;
        int limitMb; // Qt's allocation limit: 0 the program's
        qb::PictureFault fault;
        QSize size;
    } cases[] = {
        {"screen.gif", 0, qb::PictureFault::TooLarge, QSize(16000, 16000)},
        {"huge.ico", 0, qb::PictureFault::TooLarge, QSize(16000, 16000)},
        {"large.ico", 256, qb::PictureFault::TooMuchMemory, QSize(14000, 14000)},
        {"small.gif", 0, qb::PictureFault::None, QSize(64, 48)},
        {"small.ico", 256, qb::PictureFault::None, QSize(64, 64)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QImageReader::setAllocationLimit(c.limitMb ? c.limitMb : programsLimit);
        const std::string path = m_dir / c.name;
        qb::PictureStatus sized;
        const auto [checked, previewed, picture, tail, cost] = taken(path);
        const QSize size = qb::imageFileSize(q(path), &sized);
        RecordProperty(std::string(c.name) + " read/held", std::to_string(cost.read) + "/" + std::to_string(cost.memory));
        EXPECT_EQ(checked.fault, c.fault) << checked.text().toStdString();
        EXPECT_EQ(previewed.fault, c.fault) << previewed.text().toStdString();
        EXPECT_EQ(checked.size, c.size);
        EXPECT_LT(cost.memory, qint64(64) << 20);
        if (c.fault == qb::PictureFault::TooLarge) {
            EXPECT_EQ(sized.fault, c.fault);
            EXPECT_TRUE(checked.text().startsWith(QStringLiteral("%1 x %2 pixels").arg(c.size.width()).arg(c.size.height())))
                << checked.text().toStdString();
        } else if (c.fault == qb::PictureFault::None) {
            EXPECT_EQ(size, c.size) << sized.text().toStdString();
        }
    }
}

// An animated PNG whose frames together are more than its picture keeps of
// what it shows nothing of: its copy kept every frame's control and left out
// some of their data (PIL refused the copy). The copy keeps the animation
// whole or leaves it out whole: a sound still picture, its pixels the
// file's, that PIL and pngcheck take. A small animation is copied as it is.
TEST_F(PictureHostile, AnAnimatedPngsCopyKeepsItsAnimationWholeOrNotAtAll)
{
    const std::string script = std::string(kPictureScript) + R"(
import random
rnd = random.Random(5)
def frames(n, w, h):
    return [Image.frombytes('RGB', (w, h), bytes(rnd.randrange(256) for _ in range(w * h * 3))) for _ in range(n)]
big = frames(35, 120, 90)
big[0].save(d + '/many.png', save_all=True, append_images=big[1:], duration=100)
small = frames(3, 32, 24)
small[0].save(d + '/few.png', save_all=True, append_images=small[1:], duration=100)
)";
    const RunResult made = run(python() + " -c " + shellQuote(script) + " " + shellQuote(m_dir.path().string()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    std::vector<std::string> copies;
    for (const char *name : {"many.png", "few.png"}) {
        SCOPED_TRACE(name);
        const std::string path = m_dir / name;
        const std::string file = readFile(path);
        ASSERT_NE(file.find("fdAT"), std::string::npos);
        QByteArray picture;
        qint64 tail = -1;
        const qb::PictureStatus checked = qb::checkPictureFile(q(path), &picture, &tail);
        ASSERT_TRUE(checked.ok()) << checked.text().toStdString();
        const bool whole = picture == QByteArray::fromStdString(file);
        if (std::string(name) == "few.png") {
            EXPECT_TRUE(whole) << "a small animation is copied as it is";
        } else {
            EXPECT_FALSE(whole);
            for (const char *kind : {"acTL", "fcTL", "fdAT"}) {
                EXPECT_EQ(picture.indexOf(kind), -1) << kind << " of an animation left out";
            }
            EXPECT_EQ(tail, qint64(file.size()) - picture.size());
        }
        copies.push_back(m_dir / ("copy-" + std::string(name)));
        writeFile(copies.back(), picture.toStdString());
        EXPECT_TRUE(qb::loadImageFile(q(copies.back()), static_cast<QString *>(nullptr)) ==
                    qb::loadImageFile(q(path), static_cast<QString *>(nullptr)));
    }
    expectOutsideReadersRead(copies);
}

// Files the outside readers judge by their first parts, which were read
// whole or judged apart: a BMP of a compression no decoder reads (an
// embedded JPEG or PNG) stating 200 MiB of data, read whole by the packing
// before it was refused; a PNG with a chunk before its header, small (drawn,
// refused by the order) or of 2 MiB (left out, both took it); a WebP without
// the extended header whose first chunk is no image, drawn when that chunk
// was large. Each gets one verdict from the drawing and the order, the one
// the outside readers give (PIL takes the PNGs; libpng, which ImageMagick
// and pngcheck use, refuses them; the copy starts with the header, which all
// of them read), having read little.
TEST_F(PictureHostile, WhatComesFirstInAFileIsJudgedAsTheOutsideReadersJudgeIt)
{
    const std::string script = std::string(kPictureScript) + R"(
bmp = save(format='BMP')
# 9000 x 8000: its rows could take the 200 MiB.
for compression in (4, 5):
    with open(d + '/embedded%d.bmp' % compression, 'wb') as f:
        f.write(bmp[:2] + struct.pack('<I', 54 + (200 << 20)) + bmp[6:18] + struct.pack('<ii', 9000, 8000) + bmp[26:30] +
                struct.pack('<II', compression, 200 << 20) + bmp[38:54])
        f.truncate(54 + (200 << 20))
png = save(format='PNG')
open(d + '/png.png', 'wb').write(png)
open(d + '/first-small.png', 'wb').write(png[:8] + chunk(b'tEXt', b'Comment\0Taken at dawn') + png[8:])
open(d + '/first-large.png', 'wb').write(png[:8] + chunk(b'tEXt', b'Comment\0' + b' ' * (2 << 20)) + png[8:])
webp = save(format='WEBP')
for name, size in (('first-small.webp', 16), ('first-large.webp', 2 << 20)):
    body = b'ZZZZ' + struct.pack('<I', size) + bytes(size) + webp[12:]
    open(d + '/' + name, 'wb').write(b'RIFF' + struct.pack('<I', len(body) + 4) + b'WEBP' + body)
)";
    const RunResult made = run(python() + " -c " + shellQuote(script) + " " + shellQuote(m_dir.path().string()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const ProgramsDecodeBound limit;
    const std::string png = readFile(m_dir / "png.png");
    const struct {
        const char *name;
        bool taken;
    } cases[] = {
        {"embedded4.bmp", false},  {"embedded5.bmp", false},   {"first-small.png", true},
        {"first-large.png", true}, {"first-small.webp", false}, {"first-large.webp", false},
    };
    std::vector<std::string> files, copies;
    for (const auto &c : cases)
        files.push_back(m_dir / c.name);
    const OutsideVerdicts outside = outsideVerdicts(files);
    for (size_t i = 0; i < files.size(); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        if (!outside.pil.empty()) {
            EXPECT_EQ(outside.pil[i], c.taken) << "PIL";
            EXPECT_FALSE(outside.identify[i]) << "ImageMagick";
        }
        const auto [checked, previewed, picture, tail, cost] = taken(files[i]);
        EXPECT_EQ(checked.ok(), c.taken) << checked.text().toStdString();
        EXPECT_EQ(previewed.ok(), c.taken) << previewed.text().toStdString();
        EXPECT_EQ(checked.fault, previewed.fault);
        EXPECT_LT(cost.read, qint64(16) << 20);
        EXPECT_LT(cost.memory, qint64(64) << 20);
        if (c.taken) {
            EXPECT_TRUE(picture == QByteArray::fromStdString(png)) << "the copy is the picture from its header on";
            copies.push_back(m_dir / ("copy-" + std::string(c.name)));
            writeFile(copies.back(), picture.toStdString());
        }
    }
    expectOutsideReadersRead(copies);
}

} // namespace
