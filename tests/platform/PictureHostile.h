// Pictures made to hurt the reader: the helpers and the fixture of the
// tests that judge them and of the tests that measure what they cost.
#pragma once
#include "platform/ImageLoader.h"
#include "platform/PictureData.h"

#include "DamagedJpeg.h"
#include "HostilePicture.h"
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace hostile {

using namespace qbtest;

inline QString q(const std::string &s) { return QString::fromStdString(s); }

// The system's python, with PIL the outside judge of PNG files.
inline std::string python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }
inline bool havePil() { return run(python() + " -c 'import PIL' 2>/dev/null").exitCode == 0; }

// The exit codes of `command FILE` for each file, in one shell.
inline std::vector<int> exitCodes(const std::string &command, const std::vector<std::string> &files)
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
inline bool writePng(const std::string &path, int w, int h, int bits, int colour, bool interlaced, bool detail)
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
inline void expectRefusedByEveryReader(const std::string &path)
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
        ASSERT_NO_FATAL_FAILURE(writeSampleJpegs(m_dir.path(), detailPpm(160, 120)));
    }
    int djpeg(const std::string &path) { return exitCodes("djpeg", {path}).at(0); }
    TempDir m_dir;
};

// A TIFF of `pages` grey 2 x 2 pages, uncompressed, each page after the one
// before; with a camera (Exif) directory for each page when asked.
inline bool writeTiffPages(const std::string &path, int pages, bool exif)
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

// The start of a python script that makes pictures of 64 x 48 in the folder
// sys.argv[1] (`d`): `im` the picture, `save(**kw)` its bytes as PIL writes
// them, `chunk(kind, data)` a PNG's chunk.
inline constexpr char kPictureScript[] = R"(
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
inline void expectOutsideReadersRead(const std::vector<std::string> &copies)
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

} // namespace hostile
