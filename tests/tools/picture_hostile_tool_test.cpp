// The order meets hostile pictures as the preview does. A picture the
// preview's decode refuses (a PNG with one compressed byte changed, a JPEG
// libjpeg gives up on past its header) is named and refused by the packing;
// a photo, GIF, BMP or TIFF followed by a gigabyte goes into the order without
// it, and a file of gigabytes that is no picture is refused by its first
// bytes, each in little memory. The opening of the project says that such a
// file is there but is no picture, not that it was not found, in German and
// English.
#include "DamagedJpeg.h"
#include "HostilePicture.h"
#include "PictureTool.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <cstdio>

using namespace qbtest;

namespace {

// The peak resident memory of one qbtool run, in megabytes, its exit code and
// what it said (stderr): the child's own figure. `env` goes before the command.
struct Peak {
    long mb = -1;
    int code = -1;
    std::string err;
};

Peak peakOf(const std::string &args, const std::string &env = {})
{
    TempDir dir;
    const auto r = run(env + " python3 -c " + shellQuote(R"(
import resource, subprocess, sys
with open(sys.argv[1], 'wb') as err:
    code = subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=err).returncode
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024, code)
)") + " " + shellQuote(dir / "err") + " " + qbtool() + " " + args);
    Peak p;
    std::sscanf(r.out.c_str(), "%ld %d", &p.mb, &p.code);
    p.err = readFile(dir / "err");
    return p;
}

void grow(const std::string &path, qint64 bytes)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.resize(f.size() + bytes)); // sparse: no disc is used
}

class PictureHostileTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have("cjpeg") || !have("djpeg"))
            GTEST_SKIP() << "libjpeg-turbo-progs are missing";
        ASSERT_NO_FATAL_FAILURE(writeSampleJpegs(m_dir.path(), detailPpm()));
        QImage detail(QString::fromStdString(m_dir / "d.ppm"));
        ASSERT_TRUE(detail.save(QString::fromStdString(m_dir / "sound.png"), "PNG"));
    }
    // A book whose picture, placed sound, was then replaced on disc by `later`.
    std::string bookWithLater(const std::string &name, const std::string &sound, const std::string &later)
    {
        const std::string path = m_dir / name;
        writeFile(path, sound);
        const std::string project = newBookWith(m_dir, path);
        writeFile(path, later);
        return project;
    }
    std::string packInto(const std::string &project, const std::string &out)
    {
        return "pack " + shellQuote(project) + " 4711 --into " + shellQuote(m_dir / out);
    }
    std::string copies(const std::string &out) { return run("find " + shellQuote(m_dir / out) + " -name 'Pix*'").out; }
    TempDir m_dir;
};

// Each was refused by the preview and packed as sound. The GIF and BMPs,
// which Qt's readers fill in silently, PIL and ImageMagick refuse too: a
// GIF's first frame cut after 20 of its sub-blocks (the rest of the file as
// it was), an 8-bit BMP whose row 32 claims 151 pixels given one by one (its
// runs then come apart and end before the picture is covered), and a 4-bit
// BMP whose end-of-picture code comes at once.
TEST_F(PictureHostileTool, TheOrderTakesOnlyPicturesThePreviewTakes)
{
    const std::string png = readFile(m_dir / "sound.png"), prog = readFile(m_dir / "prog.jpg"),
                      base = readFile(m_dir / "base.jpg");
    std::string huffman = prog, quant = base;
    huffman[laterTable(huffman) + 5 + 15] = char(200);
    quant[markerAt(quant, 0xC0) + 12] = 3;
    ASSERT_FALSE(writeWalkedPictures(m_dir.path().string()).empty()) << "python3's PIL is missing";
    const std::string gif = readFile(m_dir / "sound.gif"), rle8 = runLengthBmp(300, 48, 8),
                      rle4 = runLengthBmp(300, 48, 4);
    std::string apart = rle8;
    apart[bmpDataAt(apart) + 31 * 12 + 1] = char(151); // each row 12 bytes, its first run given one by one
    const struct {
        const char *name;
        std::string sound, later;
    } cases[] = {
        {"crc-right.png", png, pngDataByteChanged(png, true)},
        {"crc-wrong.png", png, pngDataByteChanged(png, false)},
        {"huffman.jpg", prog, huffman},
        {"quant.jpg", base, quant},
        {"frame-cut.gif", gif, gifFirstFrameCut(gif, 20)},
        {"runs-apart.bmp", rle8, apart},
        {"uncovered.bmp", rle4, runLengthBmp(300, 48, 4, false)},
    };
    std::vector<std::string> outsiders;
    for (const auto &c : cases)
        if (std::string(c.name).ends_with(".gif") || std::string(c.name).ends_with(".bmp")) {
            outsiders.push_back(m_dir / (std::string("outside-") + c.name));
            writeFile(outsiders.back(), c.later);
            outsiders.push_back(m_dir / (std::string("outside-sound-") + c.name));
            writeFile(outsiders.back(), c.sound);
        }
    const OutsideVerdicts outside = outsideVerdicts(outsiders);
    for (size_t i = 0; i < outside.pil.size(); ++i) {
        const bool sound = i % 2 == 1;
        EXPECT_EQ(outside.pil[i], sound) << outsiders[i];
        EXPECT_EQ(outside.identify[i], sound) << outsiders[i];
    }
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string project = bookWithLater(c.name, c.sound, c.later);
        const Outcome preview = tool("preview " + shellQuote(m_dir / c.name) + " " + shellQuote(m_dir / "p.png"));
        EXPECT_EQ(preview.code, 1);
        EXPECT_NE(preview.err.find("damaged"), std::string::npos) << preview.err;
        const std::string out = "out" + std::to_string(n++);
        const Outcome pack = tool(packInto(project, out));
        EXPECT_EQ(pack.code, 1);
        EXPECT_NE(pack.err.find(std::string(c.name) + " (Seite 1): die Bilddaten lassen sich nicht lesen"), std::string::npos) << pack.err;
        EXPECT_EQ(copies(out), "");
    }
}

// The copy is the picture alone, byte for byte, as djpeg, PIL and ImageMagick
// read it; the gigabyte after its end is never read, by the preview or the
// packing. Each format ends where its structure says: a JPEG at its end
// marker, a GIF at its trailer, a BMP where its header's sizes end, a TIFF
// where the last strip its directories name ends.
TEST_F(PictureHostileTool, APictureGoesIntoTheOrderWithoutWhatFollowsIt)
{
    std::vector<std::string> files = {"base.jpg"};
    const std::vector<std::string> walked = writeWalkedPictures(m_dir.path().string());
    ASSERT_FALSE(walked.empty()) << "python3's PIL is missing";
    files.insert(files.end(), walked.begin(), walked.end());
    int n = 0;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const std::string sound = readFile(m_dir / file);
        const std::string photo = m_dir / ("tail-" + file);
        writeFile(photo, sound);
        grow(photo, qint64(1) << 30);
        const std::string project = newBookWith(m_dir, photo);
        const Peak preview = peakOf("preview " + shellQuote(photo) + " " + shellQuote(m_dir / "p.png"));
        EXPECT_EQ(preview.code, 0) << preview.err;
        EXPECT_LT(preview.mb, 200);
        const std::string out = "out" + std::to_string(n++);
        const Peak pack = peakOf(packInto(project, out));
        ASSERT_EQ(pack.code, 0) << pack.err;
        EXPECT_LT(pack.mb, 200);
        const std::string copy = copies(out);
        ASSERT_FALSE(copy.empty());
        const std::string path = copy.substr(0, copy.find('\n'));
        EXPECT_EQ(readFile(path), sound.substr(0, sound.size() - unnamedTiffEnd(file)));
        if (file == "base.jpg") {
            EXPECT_EQ(run("djpeg " + shellQuote(path) + " >/dev/null 2>&1").exitCode, 0);
        }
        EXPECT_EQ(run(systemPython() + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()' " +
                      shellQuote(path))
                      .exitCode,
                  0);
        if (have("identify")) {
            EXPECT_EQ(run("identify -regard-warnings " + shellQuote(path) + " >/dev/null 2>&1").exitCode, 0);
        }
    }
}

// Three gigabytes that are no picture where a photo was placed: refused by
// their first bytes, in little memory, and named. The opening says the file
// is there but is no picture, in the user's language.
TEST_F(PictureHostileTool, AFileThatIsNoPictureIsRefusedByItsFirstBytesAndToldSo)
{
    const std::string project = bookWithLater("urlaub.jpg", readFile(m_dir / "base.jpg"), "no picture at all");
    grow(m_dir / "urlaub.jpg", qint64(3) << 30);
    const struct {
        int language;
        const char *there, *notFound, *why;
    } languages[] = {
        {1031, "ist vorhanden, lässt sich aber nicht als Bild verwenden: kein Bild", "wurde nicht gefunden",
         "urlaub.jpg (Seite 1): kein Bild"},
        {2057, "is there but cannot be used as a picture: not a picture", "was not found",
         "urlaub.jpg (Page 1): not a picture"},
    };
    int n = 0;
    for (const auto &l : languages) {
        SCOPED_TRACE(l.language);
        TempDir config;
        writeFile(config / "quenbrook/quenbrookweb Designer.ini",
                  "[Settings]\nlanguage=" + std::to_string(l.language) + "\n");
        const Peak pack = peakOf(packInto(project, "out" + std::to_string(n++)), "XDG_CONFIG_HOME=" + shellQuote(config.path().string()));
        EXPECT_EQ(pack.code, 1);
        EXPECT_LT(pack.mb, 200);
        EXPECT_NE(pack.err.find(l.there), std::string::npos) << pack.err;
        EXPECT_EQ(pack.err.find(l.notFound), std::string::npos) << pack.err;
        EXPECT_NE(pack.err.find(l.why), std::string::npos) << pack.err;
    }
    EXPECT_EQ(copies("out0") + copies("out1"), "");
}

// Pictures whose end a walk once missed, each followed by gigabytes (sparse
// on disc), previewed and packed in little memory: a WebP named .jpg (read
// whole only for the packing to refuse it by its format; its RIFF size ends
// it), a JPEG without its end marker followed by zeros (its scan cannot be
// longer than its blocks could make it: refused), a PNG with a private chunk
// of 1.2 GB before its end chunk (left out: the order's copy is the picture
// without it, which PIL reads). The same JPEG with its third byte zeroed
// (Qt's reader takes a file that starts FF D8) was read through the zeros and
// packed with them; a PNG with an Exif chunk of 300 MB was copied into the
// order with it.
TEST_F(PictureHostileTool, WhatNoPictureNeedsIsNeitherReadNorPacked)
{
    const std::string base = readFile(m_dir / "base.jpg"), png = readFile(m_dir / "sound.png");
    ASSERT_EQ(run(systemPython() + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])' " +
                  shellQuote(m_dir / "sound.png") + " " + shellQuote(m_dir / "sound.webp"))
                  .exitCode,
              0);
    // The private chunk's bytes are zeros: its CRC is theirs.
    const std::string privateChunk = m_dir / "private.png";
    ASSERT_TRUE(writePngWithPrivateChunk(m_dir / "sound.png", privateChunk, qint64(1200) << 20));
    std::string third = base.substr(0, base.size() - 2);
    third[2] = '\0';
    const struct {
        const char *name;
        std::string later;
        qint64 grown;
        int previewCode;
        int code;        // of the packing
        const char *why; // the packing's words, when it refuses
    } cases[] = {
        {"webp.jpg", readFile(m_dir / "sound.webp"), qint64(1) << 30, 0, 1, "webp.jpg (Seite 1): ein WEBP-Bild"},
        {"endless.jpg", base.substr(0, base.size() - 2), qint64(3) << 30, 1, 1, "endless.jpg (Seite 1): unvollständig"},
        {"third.jpg", third, qint64(1) << 30, 1, 1, "third.jpg (Seite 1): unvollständig"},
        {"private.png", readFile(privateChunk), 0, 0, 0, ""},
        {"exif.png", "", 0, 0, 0, ""},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool isPng = std::string(c.name).ends_with(".png");
        const std::string project = bookWithLater(c.name, isPng ? png : base, c.later);
        if (c.name == std::string("exif.png")) {
            ASSERT_TRUE(writePngWithZeroChunk(m_dir / "sound.png", m_dir / c.name, "eXIf", qint64(300) << 20, true));
        }
        if (c.grown > 0)
            grow(m_dir / c.name, c.grown);
        const Peak preview = peakOf("preview " + shellQuote(m_dir / c.name) + " " + shellQuote(m_dir / "p.png"));
        EXPECT_EQ(preview.code, c.previewCode) << preview.err;
        EXPECT_LT(preview.mb, 200);
        const std::string out = "more" + std::to_string(n++);
        const Peak pack = peakOf(packInto(project, out));
        EXPECT_EQ(pack.code, c.code) << pack.err;
        EXPECT_LT(pack.mb, 200);
        if (c.code != 0) {
            EXPECT_NE(pack.err.find(c.why), std::string::npos) << pack.err;
            EXPECT_EQ(copies(out), "");
            continue;
        }
        const std::string copy = copies(out);
        ASSERT_FALSE(copy.empty());
        const std::string path = copy.substr(0, copy.find('\n'));
        EXPECT_EQ(readFile(path), png);
        EXPECT_EQ(run(systemPython() + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()' " +
                      shellQuote(path))
                      .exitCode,
                  0);
    }
}

// An Adam7-interlaced 16-bit grey PNG of 14000 x 14000 (some 430 KB) is
// previewed at the size it is drawn, as the same picture not interlaced is.
TEST_F(PictureHostileTool, AnInterlacedPngIsPreviewedInLittleMemory)
{
    const std::string png = m_dir / "adam7.png";
    const std::string script = R"(
import struct, sys, zlib
w = h = 14000
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
z = zlib.compressobj(9)
data = []
for x0, y0, dx, dy in [(0,0,8,8),(4,0,8,8),(0,4,4,8),(2,0,4,4),(0,2,2,4),(1,0,2,2),(0,1,1,2)]:
    row = b'\0' + b'\x80\x00' * len(range(x0, w, dx))
    data += [z.compress(row) for y in range(y0, h, dy)]
data.append(z.flush())
ihdr = struct.pack('>IIBBBBB', w, h, 16, 0, 0, 0, 1)
sys.stdout.buffer.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', b''.join(data)) + chunk(b'IEND', b''))
)";
    ASSERT_EQ(run("python3 -c " + shellQuote(script) + " > " + shellQuote(png)).exitCode, 0);
    if (have("pngcheck")) {
        ASSERT_EQ(run("pngcheck -q " + shellQuote(png)).exitCode, 0);
    }
    const Peak preview = peakOf("preview " + shellQuote(png) + " " + shellQuote(m_dir / "p.png"));
    ASSERT_EQ(preview.code, 0) << preview.err;
    EXPECT_LT(preview.mb, 200);
    QImage p(QString::fromStdString(m_dir / "p.png"));
    ASSERT_EQ(p.size(), QSize(500, 500));
    EXPECT_NEAR(qGray(p.pixel(250, 250)), 128, 1);
}

} // namespace
