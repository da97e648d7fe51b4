// The pages of a TIFF: the bound on a picture's pixels holds for all its
// pages together, counted from their headers before any is decoded, and a
// file's later pages are judged once, not on every read. A small file of
// many pages that share one deflated strip made a read decode every page
// again: a preview, a thumbnail, the check and the print each took minutes.
// The work is counted by the calls into zlib's inflate (the program stands
// in for it, as the linker exports it to the libraries), never timed.
#include "platform/ImageLoader.h"
#include "platform/PictureData.h"
#include "platform/PictureVerdicts.h"

#include "HostilePicture.h"
#include "PictureCost.h"
#include "TestUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QString>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <dlfcn.h>
#include <zlib.h>

namespace {
std::atomic<long> g_inflates{0};
std::atomic<long> g_directories{0};
} // namespace

extern "C" int inflate(z_streamp stream, int flush)
{
    using Inflate = int (*)(z_streamp, int);
    static const Inflate real = reinterpret_cast<Inflate>(dlsym(RTLD_NEXT, "inflate"));
    ++g_inflates;
    return real(stream, flush);
}

// libtiff's reading of a directory, as Qt's TIFF reader calls it (the
// program exports its stand-in; the library is the one Qt's reader loaded).
extern "C" int TIFFReadDirectory(void *tiff)
{
    using Read = int (*)(void *);
    static const Read real = [] {
        void *lib = dlopen("libtiff.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!lib)
            lib = dlopen("libtiff.so.6", RTLD_LAZY);
        return reinterpret_cast<Read>(lib ? dlsym(lib, "TIFFReadDirectory") : nullptr);
    }();
    ++g_directories;
    return real ? real(tiff) : 0;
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

// A file of 4,000 small pages placed again and again (a thumbnail, the
// page view, the check): after the first read, which judges every page,
// libtiff reads the directory of the first page alone. The pages' sizes,
// summed against the bound on a picture's pixels, come from the walk over
// the directories that finds the file's end: every read made libtiff read
// all 4,000 directories again for them (10 placements took 6.7 s of
// processor time).
TEST_F(TiffPages, ManyPagesAreWalkedByLibtiffOncePerFile)
{
    const int pages = 4000;
    const std::string path = m_dir / "many.tif";
    ASSERT_TRUE(writeSharedStripTiff(path, pages, 16, 16)) << "python3 is missing";
    g_directories = 0;
    ASSERT_TRUE(qb::checkPictureFile(q(path)).ok());
    ASSERT_GE(g_directories.load(), pages - 1) << "the first read judges every page (libtiff is counted)";
    for (int placement = 0; placement < 10; ++placement) {
        g_directories = 0;
        EXPECT_FALSE(qb::loadImageFileScaledStatus(q(path), QSize(60, 40), nullptr).isNull());
        EXPECT_LE(g_directories.load(), 2);
    }
    g_directories = 0;
    EXPECT_TRUE(qb::imageFileSize(q(path)).isValid());
    EXPECT_LE(g_directories.load(), 2);
}

// The same for the bytes of no file (checkPictureData): bytes judged sound
// once are known by their content, and their later pages are not decoded
// again; the same bytes with the last page damaged are other bytes, judged
// and refused.
TEST_F(TiffPages, LaterPagesOfBytesAreJudgedOncePerContent)
{
    const int pages = 40;
    const std::string path = m_dir / "pages.tif";
    ASSERT_TRUE(writeSharedStripTiff(path, pages, 600, 400)) << "python3 is missing";
    const QByteArray sound = QByteArray::fromStdString(readFile(path));
    g_inflates = 0;
    ASSERT_TRUE(qb::checkPictureData(sound).ok());
    const long first = g_inflates.exchange(0);
    ASSERT_GE(first, pages) << "each page is decoded once";
    const long page = first / pages;
    for (int again = 0; again < 2; ++again) {
        g_inflates = 0;
        EXPECT_TRUE(qb::checkPictureData(QByteArray(sound.constData(), sound.size())).ok());
        EXPECT_LE(g_inflates.load(), 2 * page + 2) << "of " << first << " for all " << pages << " pages";
    }
    ASSERT_TRUE(writeSharedStripTiff(path, pages, 600, 400, true));
    const QByteArray damaged = QByteArray::fromStdString(readFile(path));
    for (int again = 0; again < 2; ++again)
        EXPECT_EQ(qb::checkPictureData(damaged).fault, qb::PictureFault::Undecodable);
}

// A deflated TIFF (PIL's, one strip) whose directory claims a width or a
// height of 65535: Qt's reader allocated the picture so claimed, and
// libtiff the strip, before either found the data short (a strip that
// unpacks to less than its rows take; a page that names fewer strips than
// its height takes, which libtiff pads with empty ones). Both outside
// readers refuse such files, and every reader here refuses them naming
// what the directory says, before any page is decoded. A sound picture
// large enough that its strips are unpacked first is taken.
TEST_F(TiffPages, ADirectoryClaimingMoreThanItsStripsHoldIsRefusedBeforeDecoding)
{
    const std::string script = R"(
import struct, sys
from PIL import Image
d = sys.argv[1]
def detail(w, h):
    return Image.frombytes('RGB', (w, h), bytes((x * 7 + y * 13) * (x ^ y) & 255 for y in range(h) for x in range(w) for _ in range(3)))
detail(96, 72).save(d + '/small.tif', compression='tiff_adobe_deflate')
detail(1400, 1000).save(d + '/large.tif', compression='tiff_adobe_deflate')
seed = open(d + '/small.tif', 'rb').read()
ifd = struct.unpack('<I', seed[4:8])[0]
for tag, name in ((256, 'wide'), (257, 'tall')):
    m = bytearray(seed)
    for k in range(struct.unpack('<H', seed[ifd:ifd + 2])[0]):
        e = ifd + 2 + 12 * k
        if struct.unpack('<H', seed[e:e + 2])[0] == tag:
            m[e + 8:e + 12] = struct.pack('<I', 0xFFFFFFFF)
    open(d + '/' + name + '.tif', 'wb').write(m)
)";
    ASSERT_EQ(run(python() + " -c " + shellQuote(script) + " " + shellQuote(m_dir.path().string())).exitCode, 0)
        << "python3's PIL is missing";
    const struct {
        const char *file;
        bool sound;
        const char *fault; // what the refusal names
    } cases[] = {
        {"small.tif", true, ""},
        {"large.tif", true, ""},
        {"wide.tif", false, "strip 1 of the first page unpacks to 20736 of the 14155560 bytes its rows take"},
        {"tall.tif", false, "page 1 names 1 strips where its size takes 911"},
    };
    std::vector<std::string> files;
    for (const auto &c : cases)
        files.push_back(m_dir / c.file);
    const OutsideVerdicts outside = outsideVerdicts(files);
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        if (!outside.pil.empty()) {
            EXPECT_EQ(outside.pil[i], cases[i].sound);
            EXPECT_EQ(outside.identify[i], cases[i].sound);
        }
        qb::PictureStatus drawn;
        const bool shown = !qb::loadImageFileScaledStatus(q(files[i]), QSize(80, 60), &drawn).isNull();
        for (const qb::PictureStatus &s : {qb::checkPictureFile(q(files[i])), drawn}) {
            EXPECT_EQ(s.ok(), cases[i].sound) << s.text().toStdString();
            if (!cases[i].sound) {
                EXPECT_EQ(s.fault, qb::PictureFault::Undecodable);
                EXPECT_TRUE(s.text().contains(QLatin1String(cases[i].fault))) << s.text().toStdString();
            }
        }
        EXPECT_EQ(shown, cases[i].sound);
    }
}

// TIFFs of 64 x 48 whose directories claim far more than such a picture is
// worth, each as a sparse file: a strip a gigabyte into the file (what lies
// before it no entry names), a program's private tag of a gigabyte, 100 MiB
// of XMP, a list of more sub-pictures than the walk reads, strips of 65,535
// samples a pixel (200 MB for 3,072 pixels, within what its strips may hold
// but far past what any picture of its canvas takes), the directory of the
// first page (its strip before or after it) or of a second page a gigabyte
// in, zeros before it. Each was read whole and copied into the order (the
// private tag read by libtiff itself, gigabytes held), or read to its end
// with no bound (a directory far in: read in order up to it, up to the
// memory a decode may take, before what it names told the file's worth).
// Now every reader refuses them for what they carry besides the picture,
// having read no more than a few megabytes. A second page of 400 megapixels is too large for every
// reader, the size of the first read from its header too (it was given). Ordinary files (two pages of LZW with a colour profile and
// XMP, JPEG in TIFF, PackBits, a 16-bit page, deflated strips, a BigTIFF)
// are taken as they are, and their copy is the file, which both outside
// readers read.
TEST_F(TiffPages, WhatATiffCarriesBesidesItsPixelsIsHeldToTheAllowance)
{
    const std::string script = R"(
import io, struct, sys
from PIL import Image, ImageCms
d = sys.argv[1]
W, H = 64, 48
pix = bytes((x * 7 + y * 13) & 255 for y in range(H) for x in range(W))
def grey(path, extra=(), strip_at=None, tail=0, subs=0, samples=1, dir_at=None, second_at=None):
    # A grey page: its directory at 8 (or at dir_at, zeros before it), its
    # values after it, its strip after them (or at strip_at); `extra` entries
    # (tag, type, count, bytes or None for zeros not written) besides; `subs`
    # sub-pictures of 2 x 2 named by a SubIFDs list; `samples` a pixel, the
    # strip's bytes past the first sample's zeros not written; with
    # `second_at`, a second page of the same entries (and strip) whose
    # directory lies there.
    entries = [(256, 3, 1, W), (257, 3, 1, H), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 1, 0), (277, 3, 1, samples), (278, 3, 1, H), (279, 4, 1, len(pix) * samples)]
    entries += [(tag, typ, count, 0) for tag, typ, count, _ in extra]
    if subs:
        entries.append((330, 13, subs, 0))
    entries.sort()
    base = dir_at or 8
    at = base + 2 + 12 * len(entries) + 4
    values, zeros = [], []
    for tag, typ, count, data in extra:
        k = [e[0] for e in entries].index(tag)
        entries[k] = (tag, typ, count, at)
        if data is None:
            zeros.append(at)
        else:
            values.append((at, data))
        at += count
    strip = strip_at if strip_at else at
    if not strip_at:
        at += len(pix)
    sub = []
    if subs:
        k = [e[0] for e in entries].index(330)
        entries[k] = (330, 13, subs, at)
        listed = at
        at += 4 * subs
        for i in range(subs):
            sub.append(at)
            at += 2 + 12 * 9 + 4
    k = [e[0] for e in entries].index(273)
    entries[k] = (273, 4, 1, strip)
    listing = struct.pack('<H', len(entries)) + b''.join(struct.pack('<HHII', *e) for e in entries)
    with open(path, 'wb') as f:
        f.write(b'II*\0' + struct.pack('<I', base))
        f.seek(base)
        f.write(listing + struct.pack('<I', second_at or 0))
        if second_at:
            f.seek(second_at)
            f.write(listing + b'\0' * 4)
        for where, data in values:
            f.seek(where)
            f.write(data)
        if subs:
            f.seek(listed)
            f.write(b''.join(struct.pack('<I', o) for o in sub))
            small = [(256, 3, 1, 2), (257, 3, 1, 2), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
                     (273, 4, 1, strip), (277, 3, 1, 1), (278, 3, 1, 2), (279, 4, 1, 4)]
            f.write(b''.join(struct.pack('<H', 9) + b''.join(struct.pack('<HHII', *e) for e in small) + b'\0' * 4
                             for o in sub))
        f.seek(strip)
        f.write(pix)
        end = max([strip + len(pix) * samples] + [z + c for (t, ty, c, z) in entries if z in zeros] +
                  ([at] if dir_at else []) + ([second_at + len(listing) + 4] if second_at else []))
        f.truncate(end + tail)
grey(d + '/strip-far.tif', strip_at=1 << 30)
grey(d + '/private.tif', extra=[(65000, 7, 1 << 30, None)])
grey(d + '/xmp.tif', extra=[(700, 1, 100 << 20, None)])
grey(d + '/subpictures.tif', subs=5000)
grey(d + '/samples.tif', samples=65535)
grey(d + '/directory-far.tif', dir_at=1 << 30)
grey(d + '/directory-far-strip-first.tif', dir_at=1 << 30, strip_at=8)
grey(d + '/page-far.tif', second_at=1 << 30)
grey(d + '/plain.tif', extra=[(700, 1, 2000, b'<x:xmpmeta>' + b' ' * 1977 + b'</x:xmpmeta>')])
# Two pages, the second claiming 20000 x 20000 pixels in one strip.
plain = open(d + '/plain.tif', 'rb').read()
count = struct.unpack('<H', plain[8:10])[0]
last = 8 + 2 + 12 * count
second = len(plain)
huge = [(256, 4, 1, 20000), (257, 4, 1, 20000), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
        (273, 4, 1, 0), (277, 3, 1, 1), (278, 4, 1, 20000), (279, 4, 1, 4096)]
strip = second + 2 + 12 * len(huge) + 4
huge[5] = (273, 4, 1, strip)
open(d + '/large-page.tif', 'wb').write(plain[:last] + struct.pack('<I', second) + plain[last + 4:] +
    struct.pack('<H', len(huge)) + b''.join(struct.pack('<HHII', *e) for e in huge) + b'\0' * 4 + bytes(4096))
icc = ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()
def detail(seed, mode='RGB'):
    im = Image.new('RGB', (300, 200))
    im.putdata([(((x * 7 + y * 13 + seed) * (x ^ y)) & 255, (x * 3 + seed) & 255, (y * 5) & 255)
                for y in range(200) for x in range(300)])
    return im
a, b = detail(0), detail(91)
a.save(d + '/lzw-pages.tif', save_all=True, append_images=[b], compression='tiff_lzw', icc_profile=icc)
a.save(d + '/jpeg.tif', compression='jpeg')
a.save(d + '/packbits.tif', compression='packbits')
a.save(d + '/deflate.tif', compression='tiff_adobe_deflate')
Image.frombytes('I;16', (300, 200), bytes((i * 37) & 255 for i in range(300 * 200 * 2))).save(d + '/deep.tif')
)";
    ASSERT_EQ(run(python() + " -c " + shellQuote(script) + " " + shellQuote(m_dir.path().string())).exitCode, 0)
        << "python3's PIL is missing";
    const struct {
        const char *name;
        qb::PictureFault fault;
    } cases[] = {
        {"strip-far.tif", qb::PictureFault::TooMuchBesides},
        {"private.tif", qb::PictureFault::TooMuchBesides},
        {"xmp.tif", qb::PictureFault::TooMuchBesides},
        {"subpictures.tif", qb::PictureFault::TooMuchBesides},
        {"samples.tif", qb::PictureFault::TooMuchBesides},
        {"directory-far.tif", qb::PictureFault::TooMuchBesides},
        {"directory-far-strip-first.tif", qb::PictureFault::TooMuchBesides},
        {"page-far.tif", qb::PictureFault::TooMuchBesides},
        {"large-page.tif", qb::PictureFault::TooLarge},
        {"plain.tif", qb::PictureFault::None},
        {"lzw-pages.tif", qb::PictureFault::None},
        {"jpeg.tif", qb::PictureFault::None},
        {"packbits.tif", qb::PictureFault::None},
        {"deflate.tif", qb::PictureFault::None},
        {"deep.tif", qb::PictureFault::None},
    };
    const std::vector<std::string> walked = writeWalkedPictures(m_dir.path().string());
    ASSERT_FALSE(walked.empty());
    // As the program bounds a decode: gigabytes pass Qt's default bound.
    const int limit = QImageReader::allocationLimit();
    qb::setImageAllocationLimitFromMemory();
    const std::shared_ptr<void> restore(nullptr, [limit](void *) { QImageReader::setAllocationLimit(limit); });
    std::vector<std::string> copies;
    auto judge = [&](const std::string &name, qb::PictureFault fault) {
        SCOPED_TRACE(name);
        const std::string path = m_dir / name;
        qb::PictureStatus checked, drawn, sized;
        QByteArray picture;
        qint64 tail = -1;
        const Cost cost = costOf([&] {
            checked = qb::checkPictureFile(q(path), &picture, &tail);
            qb::loadImageFileScaledStatus(q(path), QSize(32, 24), &drawn);
            qb::imageFileSize(q(path), &sized);
        });
        RecordProperty(name + " read/held/copied",
                       std::to_string(cost.read) + "/" + std::to_string(cost.memory) + "/" + std::to_string(picture.size()));
        for (const qb::PictureStatus *s : {&checked, &drawn, &sized})
            EXPECT_EQ(s->fault, fault) << (s == &checked ? "check " : s == &drawn ? "draw " : "size ") << s->text().toStdString();
        EXPECT_LT(cost.read, qint64(32) << 20);
        EXPECT_LT(cost.memory, qint64(64) << 20);
        if (fault != qb::PictureFault::None) {
            EXPECT_NE(checked.text().indexOf(fault == qb::PictureFault::TooLarge ? QStringLiteral("2 pages")
                                                                                : QStringLiteral("8 MB")),
                      -1)
                << checked.text().toStdString();
            // The bytes of no file: refused before libtiff reads them.
            if (QFileInfo(q(path)).size() < (qint64(16) << 20)) {
                const qb::PictureStatus data = qb::checkPictureData(QByteArray::fromStdString(readFile(path)));
                EXPECT_EQ(data.fault, fault) << data.text().toStdString();
            }
            return;
        }
        // PIL's writer leaves a few zeros of its own after what its
        // directories name (unnamedTiffEnd); the copy is the rest.
        const std::string file = readFile(path);
        EXPECT_EQ(tail, name == "lzw-pages.tif" ? 4 : qint64(unnamedTiffEnd(name)));
        EXPECT_TRUE(picture == QByteArray::fromStdString(file.substr(0, file.size() - size_t(std::max<qint64>(0, tail)))))
            << "the copy is the file";
        copies.push_back(m_dir / ("copy-" + name));
        writeFile(copies.back(), picture.toStdString());
    };
    for (const auto &c : cases)
        judge(c.name, c.fault);
    for (const std::string &name : walked)
        if (name.ends_with(".tif"))
            judge(name, qb::PictureFault::None);
    const OutsideVerdicts outside = outsideVerdicts(copies);
    if (!outside.pil.empty()) {
        EXPECT_EQ(outside.pil, std::vector<bool>(copies.size(), true));
        EXPECT_EQ(outside.identify, std::vector<bool>(copies.size(), true));
    }
}

// A file's bytes read out of order, as a TIFF's directories are: reads at
// random, each overlapping what is held, touching it or apart from it, find
// the file's own bytes, and so do all the reads before them once pieces are
// joined; bytes beyond the file are not found.
TEST(FilePieces, ReadsInAnyOrderFindTheFilesBytes)
{
    std::mt19937 random(2029);
    std::string file(20000, '\0');
    for (char &c : file)
        c = char(random());
    const int64_t size = int64_t(file.size());
    for (int round = 0; round < 200; ++round) {
        qb::picdata::FilePieces pieces;
        pieces.fileSize = size;
        pieces.read = [&](int64_t at, int64_t length, unsigned char *out) {
            std::memcpy(out, file.data() + at, size_t(length));
            return true;
        };
        std::vector<std::pair<int64_t, int64_t>> reads;
        for (int k = 0; k < 30; ++k) {
            // Near the reads before, often: where joins happen.
            const int64_t at = reads.empty() || k % 2 ? int64_t(random() % file.size())
                                                      : std::clamp<int64_t>(reads[random() % reads.size()].first +
                                                                                int64_t(random() % 1200) - 600,
                                                                            0, size - 1);
            const int64_t length = std::min<int64_t>(1 + int64_t(random() % 700), size - at);
            reads.push_back({at, length});
            const unsigned char *got = pieces.get(at, length);
            ASSERT_NE(got, nullptr);
            ASSERT_EQ(std::memcmp(got, file.data() + at, size_t(length)), 0) << "round " << round << " read " << k;
        }
        for (const auto &[at, length] : reads) {
            const unsigned char *held = pieces.find(at, length);
            ASSERT_NE(held, nullptr);
            ASSERT_EQ(std::memcmp(held, file.data() + at, size_t(length)), 0) << "round " << round;
        }
        EXPECT_EQ(pieces.get(size - 10, 11), nullptr);
        EXPECT_EQ(pieces.get(size + 1, 0), nullptr);
    }
}

} // namespace
