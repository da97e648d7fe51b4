// The pages of a TIFF: the bound on a picture's pixels holds for all its
// pages together, counted from their headers before any is decoded, and a
// file's later pages are judged once, not on every read. A small file of
// many pages that share one deflated strip made a read decode every page
// again: a preview, a thumbnail, the check and the print each took minutes.
// The work is counted by the calls into zlib's inflate (the program stands
// in for it, as the linker exports it to the libraries), never timed.
#include "platform/ImageLoader.h"
#include "platform/PictureVerdicts.h"

#include "TestUtil.h"

#include <QString>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <dlfcn.h>
#include <zlib.h>

namespace {
std::atomic<long> g_inflates{0};
} // namespace

extern "C" int inflate(z_streamp stream, int flush)
{
    using Inflate = int (*)(z_streamp, int);
    static const Inflate real = reinterpret_cast<Inflate>(dlsym(RTLD_NEXT, "inflate"));
    ++g_inflates;
    return real(stream, flush);
}

using namespace qbtest;

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }

std::string python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// A TIFF of `pages` grey pages of w x h (the first of first x first) whose
// directories name one deflated strip of zeros each size; with
// `damagedLast`, the last page's strip is bytes that are no deflate data.
// False when python failed.
bool writeSharedStripTiff(const std::string &path, int pages, int w, int h, bool damagedLast = false, int first = 0)
{
    const std::string script = R"(
import struct, sys, zlib
path, pages, w, h, damaged, first = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] == '1', int(sys.argv[6])
strip = zlib.compress(bytes(w * h), 9)
firstStrip = zlib.compress(bytes(first * first), 9) if first else strip
bad = bytes((i * 89 + 7) & 255 for i in range(4096))
out = bytearray(b'II*\0' + struct.pack('<I', 0))
at = len(out); out += strip
firstAt = len(out); out += firstStrip
badAt = len(out); out += bad
out[4:8] = struct.pack('<I', len(out))
for p in range(pages):
    s, n = (badAt, len(bad)) if damaged and p == pages - 1 else (firstAt, len(firstStrip)) if p == 0 else (at, len(strip))
    pw, ph = (first, first) if p == 0 and first else (w, h)
    entries = [(256, 4, 1, pw), (257, 4, 1, ph), (258, 3, 1, 8), (259, 3, 1, 8), (262, 3, 1, 1),
               (273, 4, 1, s), (277, 3, 1, 1), (278, 4, 1, ph), (279, 4, 1, n)]
    here = len(out)
    nxt = here + 2 + 12 * len(entries) + 4 if p + 1 < pages else 0
    out += struct.pack('<H', len(entries)) + b''.join(struct.pack('<HHII', *e) for e in entries) + struct.pack('<I', nxt)
open(path, 'wb').write(out)
)";
    return run(python() + " -c " + shellQuote(script) + " " + shellQuote(path) + " " + std::to_string(pages) + " " +
               std::to_string(w) + " " + std::to_string(h) + " " + (damagedLast ? "1" : "0") + " " +
               std::to_string(first))
               .exitCode == 0;
}

class TiffPages : public ::testing::Test {
protected:
    void SetUp() override { qb::forgetPictureVerdicts(); }
    TempDir m_dir;
};

// A small first page and four of 52 megapixels: each alone is within the
// bound, all together are not. Every reader refuses the file as too large,
// naming its pages, before any page is decoded; a file of 40 small pages is
// taken.
TEST_F(TiffPages, ThePixelsOfAllPagesTogetherAreBounded)
{
    const std::string big = m_dir / "big.tif";
    ASSERT_TRUE(writeSharedStripTiff(big, 5, 8000, 6500, false, 1000)) << "python3 is missing";
    g_inflates = 0;
    const qb::PictureStatus checked = qb::checkPictureFile(q(big));
    qb::PictureStatus drawn;
    EXPECT_TRUE(qb::loadImageFileScaledStatus(q(big), QSize(80, 60), &drawn).isNull());
    for (const qb::PictureStatus *s : std::initializer_list<const qb::PictureStatus *>{&checked, &drawn}) {
        EXPECT_EQ(s->fault, qb::PictureFault::TooLarge) << s->text().toStdString();
        EXPECT_TRUE(s->text().contains(QLatin1String("5 pages"))) << s->text().toStdString();
        EXPECT_EQ(s->size, QSize(1000, 1000));
    }
    EXPECT_EQ(g_inflates, 0) << "no page is decoded";

    const std::string within = m_dir / "within.tif";
    ASSERT_TRUE(writeSharedStripTiff(within, 40, 500, 400));
    EXPECT_TRUE(qb::checkPictureFile(q(within)).ok());
}

// A file of 40 pages: the first read decodes every page, later reads of the
// same file (a thumbnail, the check, the preview again) decode its first
// page alone. The file changed (its last page damaged) is judged again and
// refused, as a file whose later page is damaged always is.
TEST_F(TiffPages, LaterPagesAreJudgedOncePerFile)
{
    const int pages = 40;
    const std::string path = m_dir / "pages.tif";
    ASSERT_TRUE(writeSharedStripTiff(path, pages, 600, 400)) << "python3 is missing";
    g_inflates = 0;
    qb::PictureStatus status;
    ASSERT_FALSE(qb::loadImageFileScaledStatus(q(path), QSize(300, 200), &status).isNull())
        << status.text().toStdString();
    const long first = g_inflates.exchange(0);
    ASSERT_GE(first, pages) << "each page is decoded once";
    const long page = first / pages; // about what one page takes
    const struct {
        const char *name;
        std::function<bool()> read;
    } reads[] = {
        {"thumbnail", [&] { return !qb::loadImageFileScaledStatus(q(path), QSize(60, 40), nullptr).isNull(); }},
        {"check", [&] { return qb::checkPictureFile(q(path)).ok(); }},
        {"whole", [&] { return !qb::loadImageFile(q(path), static_cast<qb::PictureStatus *>(nullptr)).isNull(); }},
        {"preview again", [&] { return !qb::loadImageFileScaledStatus(q(path), QSize(300, 200), nullptr).isNull(); }},
    };
    for (const auto &r : reads) {
        SCOPED_TRACE(r.name);
        g_inflates = 0;
        EXPECT_TRUE(r.read());
        EXPECT_LE(g_inflates.load(), 2 * page + 2) << "of " << first << " for all " << pages << " pages";
    }

    ASSERT_TRUE(writeSharedStripTiff(path, pages, 600, 400, true));
    const qb::PictureStatus damaged = qb::checkPictureFile(q(path));
    EXPECT_EQ(damaged.fault, qb::PictureFault::Undecodable) << damaged.text().toStdString();
    EXPECT_TRUE(qb::loadImageFileScaledStatus(q(path), QSize(300, 200), nullptr).isNull());
}

} // namespace
