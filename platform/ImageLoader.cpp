#include "platform/ImageLoader.h"

#include "platform/PictureBytes.h"
#include "platform/PictureCost.h"
#include "platform/PictureData.h"
#include "platform/PictureVerdicts.h"
#include "platform/RunDataCheck.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QTransform>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <vector>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qb {

namespace {

const unsigned char *bytes(const QByteArray &data) { return reinterpret_cast<const unsigned char *>(data.constData()); }

bool isJpeg(const QByteArray &data) { return picdata::isJpeg(bytes(data), size_t(data.size())); }
bool isPng(const QByteArray &data) { return picdata::isPng(bytes(data), size_t(data.size())); }

using picdata::PngWalk;

PngWalk walkPng(const QByteArray &data) { return picdata::walkPng(bytes(data), size_t(data.size())); }

// Qt's name for the decoder of a format whose files are judged here.
QByteArray decoderOf(picdata::Format format)
{
    switch (format) {
    case picdata::Format::Jpeg: return QByteArrayLiteral("jpeg");
    case picdata::Format::Png: return QByteArrayLiteral("png");
    case picdata::Format::Gif: return QByteArrayLiteral("gif");
    case picdata::Format::Bmp: return QByteArrayLiteral("bmp");
    case picdata::Format::Tiff: return QByteArrayLiteral("tiff");
    case picdata::Format::WebP: return QByteArrayLiteral("webp");
    case picdata::Format::Tga: return QByteArrayLiteral("tga");
    case picdata::Format::Other: break;
    }
    return QByteArray();
}

// Gives `reader` (over a file whose first bytes are `head`) the decoder of
// the format the file is judged as, so that what is decoded is what was
// judged: Qt's own choice by content differs (a JPEG whose third byte is
// damaged is Qt's JPEG and no JPEG by a stricter test; a sound TGA is Qt's
// icon, whose reader then fails). A file of no judged format is left to Qt's
// choice; false when Qt would take it as a judged format all the same: then
// no check has run on what it would decode, and the file is refused.
bool chooseDecoder(QImageReader &reader, const QByteArray &head)
{
    const picdata::Format format = picdata::formatOf(bytes(head), size_t(head.size()));
    if (format != picdata::Format::Other) {
        reader.setDecideFormatFromContent(false);
        reader.setAutoDetectImageFormat(false);
        reader.setFormat(decoderOf(format));
        return true;
    }
    reader.setDecideFormatFromContent(true);
    const QByteArray chosen = reader.format();
    for (const picdata::Format judged : {picdata::Format::Jpeg, picdata::Format::Png, picdata::Format::Gif,
                                         picdata::Format::Bmp, picdata::Format::Tiff, picdata::Format::WebP,
                                         picdata::Format::Tga})
        if (chosen == decoderOf(judged))
            return false;
    return true;
}

// `count` bytes of the reader's device at `at`, its place in it kept.
QByteArray deviceBytes(QIODevice *device, qint64 at, qint64 count)
{
    QByteArray out;
    if (!device)
        return out;
    const qint64 was = device->pos();
    if (device->seek(at))
        out = device->read(count);
    device->seek(was);
    return out;
}

// The picture an icon file's reader decodes, its first, as its own header
// states it: a PNG's, or a BMP's (its height that of the picture and its
// mask together). Empty for a file that is no icon or whose first picture
// tells no size.
QSize iconPictureSize(QIODevice *device)
{
    const QByteArray dir = deviceBytes(device, 0, 6 + 16);
    const unsigned char *d = bytes(dir);
    if (dir.size() < 22 || !picdata::isIconHeader(d, size_t(dir.size())))
        return QSize();
    const QByteArray head = deviceBytes(device, picdata::le32(d + 6 + 12), 33);
    const unsigned char *h = bytes(head);
    picdata::PngHeader png;
    if (isPng(head))
        return picdata::readPngHeader(h, size_t(head.size()), &png)
                   ? QSize(int(std::min<uint32_t>(png.width, std::numeric_limits<int>::max())),
                           int(std::min<uint32_t>(png.height, std::numeric_limits<int>::max())))
                   : QSize();
    if (head.size() >= 12 && picdata::iconBmpInfo(picdata::le32(h))) {
        const qint64 width = std::abs(qint64(int32_t(picdata::le32(h + 4))));
        const qint64 height = std::abs(qint64(int32_t(picdata::le32(h + 8)))) / 2;
        return QSize(int(std::min<qint64>(width, std::numeric_limits<int>::max())), int(std::min<qint64>(height, std::numeric_limits<int>::max())));
    }
    return QSize();
}

// The size of the picture the reader's decoder allocates, judged before it
// runs: the size its header states, or what its decoder makes larger than
// that. Qt's GIF reader states the first frame's size and allocates the
// logical screen; its icon reader states the directory's size and decodes
// the picture the directory points to at that picture's own. Qt's BMP reader
// states a picture stored top-down (its rows from the top) with its height
// negated, and decodes it at its height.
QSize canvasSize(QImageReader &reader)
{
    QSize size = reader.size();
    if (size.height() < 0 && size.height() != std::numeric_limits<int>::min())
        size.setHeight(-size.height());
    if (!size.isValid() || size.isEmpty())
        return size;
    const QByteArray head = deviceBytes(reader.device(), 0, 18);
    switch (picdata::formatOf(bytes(head), size_t(head.size()))) {
    case picdata::Format::Gif:
        if (head.size() >= 10)
            size = size.expandedTo(QSize(int(picdata::le16(bytes(head) + 6)), int(picdata::le16(bytes(head) + 8))));
        break;
    case picdata::Format::Other:
        if (const QSize icon = iconPictureSize(reader.device()); icon.isValid() && !icon.isEmpty())
            size = icon;
        break;
    default: break;
    }
    return size;
}

// A TGA's bytes as Qt's reader reads them: it reads only a file that ends
// with the footer of TGA 2.0, which the outside readers do without (an
// older writer's file, a footer cut short). Such a file whose pixel data is
// whole is given that data and a footer that points to nothing more.
QByteArray tgaAsQtReadsIt(const QByteArray &data)
{
    static const char kFooter[] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE."; // with its zero: 26 bytes
    const qint64 n = data.size();
    if (n >= 26 && std::memcmp(data.constData() + n - 18, kFooter + 8, 18) == 0)
        return data;
    const qint64 end = picdata::tgaDataEnd(bytes(data));
    if (end > n)
        return data; // cut short: the structure tells it
    return data.left(end) + QByteArray(kFooter, 26);
}

// A GIF's bytes as Qt's reader reads them: it refuses a byte between blocks
// that starts none, which the outside readers pass over (a palette a few
// bytes too long or short leaves such bytes), and it draws nothing of a last
// frame that lacks its terminator. A TGA's as tgaAsQtReadsIt gives them;
// other data is given back as it is.
QByteArray asQtReadsIt(const QByteArray &data)
{
    const unsigned char *b = bytes(data);
    const qint64 n = data.size();
    const picdata::Format format = picdata::formatOf(b, size_t(n));
    if (format == picdata::Format::Tga)
        return tgaAsQtReadsIt(data);
    if (format != picdata::Format::Gif || n < 13)
        return data;
    using Met = picdata::GifBlocks::Met;
    picdata::GifBlocks gif;
    gif.headsStray = true;
    QByteArray out;
    const qint64 start = std::min<qint64>(n, 13 + picdata::GifBlocks::table(b[10]));
    out.append(data.constData(), start);
    bool changed = false;
    for (;;) {
        const Met met = gif.next(b, n);
        if (met == Met::Stray) {
            changed = true;
            continue;
        }
        if (met == Met::End)
            out.append(data.constData() + gif.from, gif.at - gif.from);
        if (met == Met::Trailer)
            out.append(data.constData() + gif.at, n - gif.at);
        if (met == Met::More && gif.inSub) {
            // The file ends with the block's sub-blocks: its terminator is
            // given where the last of them ends the file.
            out.append(data.constData() + gif.from, n - gif.from);
            if (gif.at == n || gif.data >= n) {
                out.append('\0');
                changed = true;
            }
        }
        if (met == Met::More || met == Met::Trailer)
            break;
    }
    return changed ? out : data;
}

bool fail(PictureStatus *status, PictureFault fault, QSize size = QSize(), const QString &detail = QString());

// What a TIFF's directories refuse before libtiff reads any of them (it
// reads every value a directory points to as it opens the file, and Qt's
// reader allocates the picture a page claims before it finds the data
// short): more besides the picture than it is worth
// (picdata::PictureEndWalk::kCostly), or pages whose pixels together are
// more than a picture may have, as their directories claim them. The bytes
// may be those of the directories alone (a reader of the size only).
bool tiffRefused(const QByteArray &data, PictureStatus *status)
{
    if (picdata::formatOf(bytes(data), size_t(data.size())) != picdata::Format::Tiff)
        return false;
    picdata::PictureEndWalk walk;
    if (walk.step(bytes(data), size_t(data.size()), data.size()) == picdata::PictureEndWalk::kCostly)
        return !fail(status, PictureFault::TooMuchBesides);
    qint64 pixels = 0;
    for (const auto &[width, height] : walk.tiffPageSizes)
        pixels = std::min<qint64>(pixels + picdata::timesCapped(width, height), qint64(1) << 60);
    if (pixels <= kMaxPicturePixels || walk.tiffPageSizes.empty())
        return false;
    auto side = [](int64_t v) { return int(std::min<int64_t>(v, std::numeric_limits<int>::max())); };
    const QSize first(side(walk.tiffPageSizes[0].first), side(walk.tiffPageSizes[0].second));
    const qsizetype pages = qsizetype(walk.tiffPageSizes.size());
    return !fail(status, PictureFault::TooLarge, first,
                 pages == 1 ? QString()
                            : QStringLiteral("%1 pages, %2 megapixels together").arg(pages).arg(pixels / 1'000'000));
}

// The fault the file's structure shows before any decoding, or None.
PictureFault structuralFault(const QByteArray &data)
{
    if (!picdata::structureIncomplete(bytes(data), size_t(data.size())))
        return PictureFault::None;
    // A JPEG whose walk stopped for its cost is no file cut short.
    if (picdata::JpegEndWalk walk; isJpeg(data) && walk.step(bytes(data), size_t(data.size())) == picdata::JpegEndWalk::kCostly)
        return walk.tooManyScans() ? PictureFault::TooManyScans : PictureFault::TooMuchBesides;
    return PictureFault::Incomplete;
}

bool fail(PictureStatus *status, PictureFault fault, QSize size, const QString &detail)
{
    if (status) {
        status->fault = fault;
        status->size = size;
        status->detail = detail;
    }
    return false;
}

// How much of a file is read at once while looking for the end of its
// picture, and how much tells whether it is a picture at all.
constexpr qint64 kPiece = qint64(1) << 20;
constexpr qint64 kHead = qint64(64) << 10;
// How much of a picture is read at once while its walk looks for the end:
// each piece is walked while the processor's cache still holds what the read
// just put there. In pieces of a megabyte and more, the walk over a camera's
// JPEG read its bytes back from memory: a twentieth of an order's check.
constexpr qint64 kWalkPiece = qint64(256) << 10;

// Appends up to `count` more bytes of the file to data; false on a read error.
bool readMore(QFile &f, QByteArray &data, qint64 count)
{
    const qsizetype had = data.size();
    // Grown to what is read, a megabyte at a time, not by the array's own
    // doubling: a picture read in pieces would hold up to twice its bytes.
    // Large blocks are remapped, not copied, as they grow.
    if (had + count > data.capacity())
        data.reserve((had + qsizetype(count) + (qsizetype(1) << 20) - 1) & ~((qsizetype(1) << 20) - 1));
    data.resize(had + qsizetype(count));
#ifdef MADV_POPULATE_WRITE
    // Fresh pages for a large picture are mapped in one call: faulted in one
    // at a time while the kernel copies into them, they cost more than the
    // copy (a kernel without the call refuses it, and they are faulted in).
    {
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t from = (uintptr_t(data.data()) + uintptr_t(had) + page - 1) & ~(page - 1);
        const uintptr_t to = (uintptr_t(data.data()) + uintptr_t(had) + uintptr_t(count)) & ~(page - 1);
        if (to > from + 16 * page)
            ::madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
    }
#endif
    qint64 got = 0;
    while (got < count) {
        const qint64 n = f.read(data.data() + had + got, count - got);
        if (n < 0)
            return false;
        if (n == 0)
            break; // the file shrank meanwhile: what is there is judged
        got += n;
    }
    data.resize(had + qsizetype(got));
    return true;
}

} // namespace

namespace {

// What a PNG's ancillary chunk is to the picture: what its transparency,
// colours and density, the camera's orientation take (each of a size of its
// own), or nothing it shows (text, a program's private data).
picdata::PartKind pngPartKind(const unsigned char *type)
{
    if (std::memcmp(type, "eXIf", 4) == 0)
        return picdata::PartKind::Exif;
    if (std::memcmp(type, "iCCP", 4) == 0)
        return picdata::PartKind::Profile;
    for (const char *kept : {"tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "pHYs"})
        if (std::memcmp(type, kept, 4) == 0)
            return picdata::PartKind::Setting;
    return picdata::PartKind::Other;
}

bool isCritical(const unsigned char *type) { return !(type[0] & 0x20); }

// The most the chunks before a PNG's picture data take that its header is
// read with: what the picture keeps of them fits, with room to spare.
constexpr qint64 kPngHeadChunks = qint64(8) << 20;

// The text a PNG's compressed text chunks unpack to, together: a comment or
// a packet of metadata is a few kilobytes. A chunk of a few kilobytes can
// unpack to megabytes, and the picture's reader unpacks every one of them:
// a file of a hundred such chunks kept it busy for half a minute.
constexpr qint64 kPngUnpackedText = qint64(1) << 20;

// Where a chunk's text starts packed, for the two text chunks that may be
// packed: zTXt always after its keyword and method, iTXt after its keyword
// when its flag says so, behind its language and translated keyword. -1 for
// a chunk that holds no packed text.
qsizetype packedTextStart(const unsigned char *type, const QByteArray &body)
{
    const qsizetype keyword = body.indexOf('\0');
    if (keyword < 0)
        return -1;
    if (std::memcmp(type, "zTXt", 4) == 0)
        return keyword + 2;
    if (std::memcmp(type, "iTXt", 4) != 0 || keyword + 2 >= body.size() || body[keyword + 1] == 0)
        return -1;
    const qsizetype language = body.indexOf('\0', keyword + 3);
    const qsizetype translated = language < 0 ? -1 : body.indexOf('\0', language + 1);
    return translated < 0 ? -1 : translated + 1;
}

// Which of a PNG's chunks, met in order, its picture keeps: every critical
// chunk while the file is worth what it draws (its picture data at most as
// long as its rows stored uncompressed, with the file's allowance), the
// ancillary ones as picdata::PartsKeep keeps a file's parts, and packed text
// only while it unpacks to little. `head` is a chunk's length and type, `at`
// where it stands in `file`, whose data is read when its text or header must
// be looked at. Refused: the file costs more than its picture is worth, and
// its walk stops.
struct PngKeep {
    QFile &file;
    picdata::PartsKeep parts{};
    qint64 text = 0;
    qint64 pictureData = 0, pictureBound = 0; // the data chunks' bytes, their bound by the header
    bool headerMet = false;
    // An animation's chunks (its control, each frame's control and data),
    // where they stand, and whether one of them was left out: a copy keeps
    // them all or none, for frames named without their data are no file a
    // reader takes, while the picture without them is a sound still one.
    std::vector<qint64> animation{};
    bool animationLeftOut = false;
    picdata::Part operator()(qint64 at, const unsigned char *head)
    {
        const qint64 length = qint64(head[0]) << 24 | qint64(head[1]) << 16 | qint64(head[2]) << 8 | head[3];
        const unsigned char *type = head + 4;
        if (length > file.size() - at - 12)
            return picdata::Part::Kept; // no chunk of this file: its walk says so
        // A chunk before the header is none of the picture's: the outside
        // readers that take such a file pass over it, the others refuse it.
        if (!headerMet && std::memcmp(type, "IHDR", 4) != 0 && !isCritical(type))
            return parts.account.take(picdata::kPartCost) ? picdata::Part::LeftOut : picdata::Part::Refused;
        if (isCritical(type)) {
            if (!headerMet) {
                headerMet = true;
                unsigned char h[33];
                std::memcpy(h, "\x89PNG\r\n\x1a\n", 8);
                picdata::PngHeader png;
                if (file.seek(at) && file.read(reinterpret_cast<char *>(h + 8), 25) == 25 && picdata::readPngHeader(h, 33, &png))
                    pictureBound = picdata::pngCodedBound(png.width, png.height, png.storedBitsPerPixel());
            }
            if (std::memcmp(type, "IDAT", 4) != 0)
                return parts.account.take(picdata::kPartCost + 12 + length) ? picdata::Part::Kept : picdata::Part::Refused;
            // Beyond its bound, the data takes from the file's allowance; a
            // chunk costs its walk at the least.
            pictureData += std::max<qint64>(picdata::kPartCost, 12 + length);
            return parts.account.left(pictureData - pictureBound) ? picdata::Part::Kept : picdata::Part::Refused;
        }
        const picdata::PartKind kind = pngPartKind(type);
        if (kind == picdata::PartKind::Other && (std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0) &&
            parts.others + 12 + length <= picdata::PartsKeep::kOthers) {
            QByteArray data(qsizetype(length), Qt::Uninitialized);
            if (!file.seek(at + 8) || file.read(data.data(), length) != length)
                return parts.take(be32Type(type), kind, 12, picdata::PartsKeep::kOthers + 1);
            const qsizetype start = packedTextStart(type, data);
            if (start >= 0) {
                // What was unpacked counts, kept or not: after one chunk that
                // unpacks to too much, the next are not unpacked as far again.
                const qint64 left = kPngUnpackedText - text;
                const qint64 unpacked =
                    picdata::unpackedSize(bytes(data) + start, size_t(data.size() - start), left);
                text += std::min(unpacked, left);
                if (unpacked > left) // left out, its walk paid
                    return parts.take(be32Type(type), kind, 12, picdata::PartsKeep::kOthers + 1);
            }
        }
        const picdata::Part part = parts.take(be32Type(type), kind, 12, length);
        if (isAnimation(type)) {
            animation.push_back(at);
            animationLeftOut = animationLeftOut || part == picdata::Part::LeftOut;
        }
        return part;
    }
    // The chunks left out (their offsets in order, as `leftOut` holds them),
    // with the whole animation once any of it is.
    void leaveOutWhole(std::vector<qint64> &leftOut) const
    {
        if (!animationLeftOut)
            return;
        std::vector<qint64> all;
        std::set_union(leftOut.begin(), leftOut.end(), animation.begin(), animation.end(), std::back_inserter(all));
        leftOut = std::move(all);
    }
    static bool isAnimation(const unsigned char *type)
    {
        return std::memcmp(type, "acTL", 4) == 0 || std::memcmp(type, "fcTL", 4) == 0 || std::memcmp(type, "fdAT", 4) == 0;
    }
    static uint32_t be32Type(const unsigned char *type) { return picdata::be32(type); }
};

// Which of a WebP's chunks, met in order, its picture keeps: its image data
// (a frame's at most as long as a picture of its canvas can be coded, the
// rest from the file's allowance), and the others as picdata::PartsKeep
// keeps a file's parts: a colour profile, a camera's Exif and XMP, a
// program's own chunks. `head` is a chunk's type and size, `at` where it
// stands in `file`. Refused: the file costs more than its picture is worth.
struct WebPKeep {
    QFile &file;
    picdata::PartsKeep parts{};
    qint64 imageBound = -1; // by the canvas, once known
    qint64 imageData = 0, charged = 0; // the image chunks kept, what the account paid for them
    int framesKept = 0;
    // A file without the extended header whose first chunk is no image:
    // no decoder reads it, whatever follows.
    bool noImageFirst = false;
    // The metadata the extended header's flags name, kept or left out.
    unsigned keptFlags = 0, leftFlags = 0;
    static unsigned flagOf(const unsigned char *type)
    {
        return std::memcmp(type, "ICCP", 4) == 0   ? 0x20
               : std::memcmp(type, "EXIF", 4) == 0 ? 0x08
               : std::memcmp(type, "XMP ", 4) == 0 ? 0x04
                                                   : 0;
    }
    picdata::Part operator()(qint64 at, const unsigned char *head)
    {
        const qint64 length = picdata::le32(head + 4);
        const bool extended = std::memcmp(head, "VP8X", 4) == 0, lossy = std::memcmp(head, "VP8 ", 4) == 0,
                   lossless = std::memcmp(head, "VP8L", 4) == 0;
        if (at == 12 && !extended && !lossy && !lossless) {
            noImageFirst = true;
            return picdata::Part::Refused;
        }
        if (imageBound < 0 && (extended || lossy || lossless)) {
            // The canvas: 24-bit sizes less one in the extended header, 14
            // bits in a lossy frame's header after its start code, 14 bits
            // less one after a lossless stream's signature.
            unsigned char d[10] = {};
            if (file.seek(at + 8) && file.read(reinterpret_cast<char *>(d), 10) == 10) {
                auto le24 = [&](int k) { return qint64(d[k]) | qint64(d[k + 1]) << 8 | qint64(d[k + 2]) << 16; };
                const uint32_t bits = picdata::le32(d + 1);
                const qint64 w = extended ? 1 + le24(4) : lossy ? picdata::le16(d + 6) & 0x3FFF : 1 + (bits & 0x3FFF);
                const qint64 h = extended ? 1 + le24(7) : lossy ? picdata::le16(d + 8) & 0x3FFF : 1 + (bits >> 14 & 0x3FFF);
                imageBound = picdata::webpCodedBound(w, h);
            }
        }
        const bool frame = std::memcmp(head, "ANMF", 4) == 0;
        const bool image = lossy || lossless || frame || std::memcmp(head, "ALPH", 4) == 0;
        if (image) {
            // The image data together: one canvas's at its largest is the
            // picture's, an animation's further frames come from the
            // file's allowance (kFurtherFrames of it); past that a frame is
            // left out, once one is kept.
            const qint64 over = std::max<qint64>(0, imageData + 8 + length - std::max<qint64>(0, imageBound));
            const qint64 beyond = over - charged;
            if (over > picdata::kFurtherFrames || !parts.account.left(picdata::kPartCost + beyond)) {
                if (frame && framesKept > 0)
                    return parts.account.take(picdata::kPartCost) ? picdata::Part::LeftOut : picdata::Part::Refused;
                return picdata::Part::Refused;
            }
            parts.account.take(picdata::kPartCost + beyond);
            charged += beyond;
            imageData += 8 + length;
            framesKept += frame;
            return picdata::Part::Kept;
        }
        if (extended || std::memcmp(head, "ANIM", 4) == 0)
            return parts.account.take(picdata::kPartCost + 8 + length) ? picdata::Part::Kept : picdata::Part::Refused;
        const unsigned flag = flagOf(head);
        const picdata::PartKind kind = flag == 0x20   ? picdata::PartKind::Profile
                                       : flag == 0x08 ? picdata::PartKind::Exif
                                                      : picdata::PartKind::Other;
        const picdata::Part part = parts.take(picdata::be32(head), kind, 8, length + (length & 1));
        (part == picdata::Part::Kept ? keptFlags : leftFlags) |= flag;
        return part;
    }
    // The picture's bytes without the chunks left out: its RIFF size theirs,
    // and the extended header no longer naming metadata none of which is kept.
    void markLeftOut(QByteArray &picture) const
    {
        const uint32_t body = uint32_t(picture.size() - 8);
        for (int k = 0; k < 4; ++k)
            picture[4 + k] = char(body >> (8 * k));
        if (picture.size() >= 21 && std::memcmp(picture.constData() + 12, "VP8X", 4) == 0)
            picture[20] = char(uchar(picture[20]) & ~(leftFlags & ~keptFlags));
    }
};

// How many copies of a file's picture bytes one decode holds at once: Qt's
// WebP reader reads its whole device into a copy of its own.
qint64 copiesHeld(const QByteArray &head)
{
    return picdata::formatOf(bytes(head), size_t(head.size())) == picdata::Format::WebP ? 2 : 1;
}

// A picture whose bytes would take more memory than one decode may: refused
// before they are read, with its header's size where the first bytes tell it.
bool tooManyBytes(const QByteArray &head, qint64 bytes, PictureStatus *status)
{
    QByteArray copy = head;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = chooseDecoder(reader, head) ? canvasSize(reader) : QSize();
    fail(status, PictureFault::TooMuchMemory, size.isValid() ? size : QSize());
    if (status)
        status->memory = bytes;
    return false;
}

} // namespace

namespace {

// The most bytes a picture of `pixels` keeps, whichever format holds it:
// what any format can take for such a canvas (picdata::plainCodedBound is
// more than the coded bound of every format a walk holds to its own, at the
// depths and compressions pictures are made with), plus the one allowance.
// A canvas the header does not tell is worth the allowance alone.
qint64 keptBound(qint64 pixels)
{
    return picdata::pictureByteBound(picdata::plainCodedBound(std::max<qint64>(0, pixels), 1));
}

// The pixels a picture's decoders allocate, as its header states them (a
// GIF's screen, an icon's inner picture, a TIFF's pages together); -1 where
// the bytes do not tell it (yet). A TIFF's pages are those `walk` found once
// it has read every directory, or, without one, those of the whole picture
// in `data`.
qint64 canvasPixels(const QByteArray &data, const picdata::PictureEndWalk *walk = nullptr)
{
    if (picdata::formatOf(bytes(data), size_t(data.size())) == picdata::Format::Tiff) {
        picdata::PictureEndWalk whole;
        if (!walk) {
            whole.step(bytes(data), size_t(data.size()), data.size());
            walk = &whole;
        } else if (!walk->atPixels()) {
            return -1;
        }
        if (walk->tiffPageSizes.empty())
            return -1;
        qint64 pixels = 0;
        for (const auto &[width, height] : walk->tiffPageSizes)
            pixels = std::min<qint64>(pixels + picdata::timesCapped(width, height), qint64(1) << 60);
        return pixels;
    }
    // A PNG's from its header alone: Qt's reader would read (and libpng
    // allocate) every chunk before its picture data for its size, a
    // gigabyte one the walk leaves out too.
    if (picdata::PngHeader png; isPng(data)) {
        if (!picdata::readPngHeader(bytes(data), size_t(data.size()), &png))
            return -1;
        return picdata::timesCapped(png.width, png.height);
    }
    QByteArray copy = data; // shared, not copied: the reader only reads
    QBuffer head(&copy);
    head.open(QIODevice::ReadOnly);
    QImageReader sniff(&head);
    if (!chooseDecoder(sniff, data) || sniff.format().isEmpty())
        return -1;
    const QSize canvas = canvasSize(sniff);
    return canvas.isValid() ? qint64(canvas.width()) * canvas.height() : -1;
}

bool readPictureBytes(const QString &path, QByteArray &data, PictureStatus *status, qint64 *tail,
                      bool *jpegEndFound, bool header);

// readPictureFile's reading; with `header`, a JPEG is read no further than
// its first scan: what a reader takes its size and turn from, the segments
// it goes without left out as they are for the picture.
// Whatever its format's walk kept, or where none told its end, a picture
// keeps no more than its canvas is worth: each walk holds its format to its
// own bound, and this holds every format, walked or not, to the one rule,
// so that no walk that misses a part, nor a format without one, lets a file
// cost more than its picture.
bool readPicture(const QString &path, QByteArray &data, PictureStatus *status, qint64 *tail, bool *jpegEndFound,
                 bool header)
{
    if (!readPictureBytes(path, data, status, tail, jpegEndFound, header))
        return false;
    if (header || data.isEmpty())
        return true;
    // A header that tells no canvas is the decoders' to refuse as damaged.
    const qint64 pixels = canvasPixels(data);
    if (pixels >= 0 && qint64(data.size()) > keptBound(pixels)) {
        data.resize(0);
        return fail(status, PictureFault::TooMuchBesides);
    }
    return true;
}

bool readPictureBytes(const QString &path, QByteArray &data, PictureStatus *status, qint64 *tail,
                      bool *jpegEndFound, bool header)
{
    if (tail)
        *tail = 0;
    if (jpegEndFound)
        *jpegEndFound = false;
    data.resize(0);
    QFile f(path);
    // Unbuffered: a walk reads the heads of chunks, eight bytes each, where
    // a buffer would read kilobytes for each.
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(status, PictureFault::Unreadable);
    const qint64 size = f.size();
    if (!readMore(f, data, std::min(size, kHead)))
        return fail(status, PictureFault::Unreadable);
    const qint64 budget = pictureMemoryBudget();
    const qint64 copies = copiesHeld(data);
    auto held = [&](qint64 bytes) { return bytes * copies; };
    auto beyondBudget = [&](qint64 bytes) { return budget > 0 && held(bytes) > budget; };
    // The same rule readPicture holds the kept bytes to, applied before
    // they are read, once the bytes read tell the canvas: nothing past it
    // is read.
    const picdata::PictureEndWalk *walking = nullptr;
    // A header not yet whole is asked again once twice the bytes are read.
    qint64 canvasBound = -1, askedAt = 0;
    auto beyondCanvas = [&](qint64 bytes) {
        if (canvasBound < 0 && data.size() >= 2 * askedAt) {
            askedAt = std::max<qint64>(1, data.size());
            if (const qint64 pixels = canvasPixels(data, walking); pixels >= 0)
                canvasBound = keptBound(pixels);
        }
        return canvasBound >= 0 && bytes > canvasBound;
    };
    // The file to its end, or to `bound`: what follows is no part of the
    // picture, and is never read.
    auto rest = [&](qint64 bound) {
        const qint64 end = std::min(size, bound);
        if (beyondBudget(end))
            return tooManyBytes(data, held(end), status);
        // A file that grew meanwhile is read to its end, within the bounds.
        while (qint64(data.size()) < bound && (!f.atEnd() || qint64(data.size()) < size)) {
            const qsizetype had = data.size();
            if (beyondBudget(had))
                return tooManyBytes(data, held(had), status);
            if (!readMore(f, data, std::min(std::max(kPiece, size - had), bound - had)))
                return fail(status, PictureFault::Unreadable);
            if (data.size() == had)
                break;
        }
        if (tail)
            *tail = std::max<qint64>(0, size - data.size());
        return true;
    };
    // A chunk's head, from the bytes read or from the file.
    auto headAt = [&](qint64 at, unsigned char *h) {
        if (at + 8 <= data.size())
            std::memcpy(h, data.constData() + at, 8);
        else if (!f.seek(at) || f.read(reinterpret_cast<char *>(h), 8) != 8)
            return false;
        return true;
    };
    // The picture [0, end) as its walk found it: read whole, or, when the
    // walk left chunks out (`leftOut`, their offsets in order), its chunks
    // again from `first` to `partsEnd` without those (each `partSize(head)`
    // bytes), then the bytes to `end`.
    auto gather = [&](qint64 end, const std::vector<qint64> &leftOut, qint64 first, qint64 partsEnd,
                      auto partSize) {
        if (leftOut.empty()) {
            if (beyondCanvas(end))
                return fail(status, PictureFault::TooMuchBesides);
            if (beyondBudget(end))
                return tooManyBytes(data, held(end), status);
            if (tail)
                *tail = size - end;
            if (end > data.size()) {
                if (!f.seek(data.size()) || !readMore(f, data, end - data.size()))
                    return fail(status, PictureFault::Unreadable);
            }
            data.resize(qsizetype(std::min<qint64>(end, data.size())));
            return true;
        }
        QByteArray kept = data.left(first);
        auto next = leftOut.cbegin();
        for (qint64 at = first; at < end;) {
            unsigned char h[8];
            if (!f.seek(at) || f.read(reinterpret_cast<char *>(h), 8) != 8)
                return fail(status, PictureFault::Unreadable);
            const qint64 part = at < partsEnd ? std::min(partSize(h), end - at) : end - at;
            const bool left = next != leftOut.cend() && *next == at;
            next += left ? 1 : 0;
            if (!left) {
                if (beyondCanvas(kept.size() + part))
                    return fail(status, PictureFault::TooMuchBesides);
                if (beyondBudget(kept.size() + part))
                    return tooManyBytes(data, held(kept.size() + part), status);
                if (!f.seek(at) || !readMore(f, kept, part))
                    return fail(status, PictureFault::Unreadable);
            }
            at += part;
        }
        if (tail)
            *tail = size - kept.size();
        data = std::move(kept);
        return true;
    };
    // A chunk walk's look at each chunk: the chunk as `keep` sorts it, where
    // it stands noted in `leftOut` (in order) when the picture leaves it
    // out; `costly` and the walk ends when the file is refused for it.
    auto sortChunk = [&](auto &keep, std::vector<qint64> &leftOut, bool &costly) {
        return [&](qint64 at, const unsigned char *h) {
            switch (keep(at, h)) {
            case picdata::Part::Kept: break;
            case picdata::Part::LeftOut: leftOut.push_back(at); break;
            case picdata::Part::Refused: costly = true; return false;
            }
            return true;
        };
    };
    // The same at each head a walk reads, for a walk that tells no chunk
    // from its head (a PNG's: a head that is none ends it all the same).
    auto sortChunks = [&](auto &keep, std::vector<qint64> &leftOut, bool &costly) {
        return [&, sort = sortChunk(keep, leftOut, costly)](qint64 at, unsigned char *h) {
            return headAt(at, h) && sort(at, h);
        };
    };
    if (isPng(data)) {
        int64_t end = 0;
        PngKeep keep{f};
        bool costly = false;
        std::vector<qint64> leftOut;
        const PngWalk walk = picdata::walkPng(size, sortChunks(keep, leftOut, costly), &end);
        if (costly)
            return fail(status, PictureFault::TooMuchBesides);
        if (walk == PngWalk::ChunkBeyondFile)
            return fail(status, PictureFault::Incomplete);
        if (walk != PngWalk::End)
            return fail(status, PictureFault::Incomplete); // its chunks end before the end chunk
        keep.leaveOutWhole(leftOut);
        return gather(end, leftOut, 8, end, [](const unsigned char *h) { return 12 + qint64(picdata::be32(h)); });
    }
    if (picdata::formatOf(bytes(data), size_t(data.size())) == picdata::Format::WebP) {
        int64_t end = 0;
        WebPKeep keep{f};
        bool costly = false;
        std::vector<qint64> leftOut;
        const picdata::WebPWalk walk = picdata::walkWebP(size, headAt, &end, sortChunk(keep, leftOut, costly));
        if (costly && keep.noImageFirst)
            return fail(status, PictureFault::Undecodable, QSize(), QStringLiteral("its first chunk is no image"));
        if (costly)
            return fail(status, PictureFault::TooMuchBesides);
        if (walk == picdata::WebPWalk::ChunkBeyondFile)
            return true; // a RIFF size beyond the file: its structure refuses it
        qint64 partsEnd = end;
        if (walk == picdata::WebPWalk::NoChunk) {
            // What follows its chunks to the RIFF size, as it is, within the
            // allowance.
            const qint64 body = picdata::le32(bytes(data) + 4);
            end = std::min<qint64>(size, 8 + body + (body & 1));
            if (!keep.parts.account.take(end - partsEnd))
                return fail(status, PictureFault::TooMuchBesides);
        }
        if (!gather(end, leftOut, 12, partsEnd, [](const unsigned char *h) {
                const qint64 length = picdata::le32(h + 4);
                return 8 + length + (length & 1);
            }))
            return false;
        if (!leftOut.empty())
            keep.markLeftOut(data);
        return true;
    }
    // A TIFF's directories may lie anywhere: after its strips, as libtiff
    // writes them, or a gigabyte in with zeros before them. They and the
    // values its walk reads are read first, out of order, so that the bytes
    // before them are judged by what the directories name before any of
    // them is read; the walk's own bounds on directories, entries and values
    // bound what this reads. A file they let through is read in order below.
    if (picdata::formatOf(bytes(data), size_t(data.size())) == picdata::Format::Tiff) {
        picdata::FilePieces pieces;
        pieces.fileSize = size;
        pieces.read = [&f](int64_t at, int64_t length, unsigned char *out) {
            if (!f.seek(at))
                return false;
            for (int64_t got = 0; got < length;) {
                const qint64 n = f.read(reinterpret_cast<char *>(out) + got, length - got);
                if (n <= 0)
                    return false;
                got += n;
            }
            return true;
        };
        pieces.hold(0, bytes(data), data.size());
        const int64_t verdict = picdata::PictureEndWalk().tiffDirectories(pieces);
        if (verdict == picdata::PictureEndWalk::kCostly)
            return fail(status, PictureFault::TooMuchBesides);
        if (verdict == picdata::PictureEndWalk::kBroken)
            return true; // its structure refuses it
        if (!f.seek(data.size()))
            return fail(status, PictureFault::Unreadable);
    }
    // Any other format its structure ends, read to that end, without the
    // parts its walk leaves out: `skipped` bytes of the file so far, never
    // held and, past what was read with the first bytes, never read.
    picdata::PictureEndWalk walk;
    walk.leaveOut = true;
    walking = &walk;
    qint64 skipped = 0;
    for (;;) {
        const int64_t end = walk.step(bytes(data), size_t(data.size()), size - skipped);
        if (end == picdata::PictureEndWalk::kLeaveOut) {
            if (walk.leaveTo <= data.size()) {
                data.remove(qsizetype(walk.leaveFrom), qsizetype(walk.leaveTo - walk.leaveFrom));
            } else {
                data.resize(qsizetype(walk.leaveFrom));
                if (!f.seek(walk.leaveTo + skipped))
                    return fail(status, PictureFault::Unreadable);
            }
            skipped += walk.leaveTo - walk.leaveFrom;
            continue;
        }
        if (header && walk.atPixels()) {
            // What a reader of the size takes is refused as the picture is.
            if (end == picdata::PictureEndWalk::kMore && beyondCanvas(walk.need))
                return fail(status, PictureFault::TooMuchBesides);
            return true;
        }
        if (end > 0) {
            if (tail)
                *tail = std::max<qint64>(0, size - end); // what was left out too
            data.resize(qsizetype(std::min<qint64>(end, data.size())));
            // A BMP whose header states a file size its picture is not worth
            // is taken without the rest: its header then states its own.
            picdata::BmpHeader bmp;
            if (picdata::readBmpHeader(bytes(data), size_t(data.size()), &bmp)) {
                const qint64 stated = bmp.fileSize;
                if (stated > data.size() && stated <= size)
                    for (int k = 0; k < 4; ++k)
                        data[2 + k] = char(quint32(data.size()) >> (8 * k));
            }
            if (jpegEndFound)
                *jpegEndFound = isJpeg(data);
            return true;
        }
        if (end == picdata::PictureEndWalk::kCostly)
            return fail(status, walk.jpegTooManyScans() ? PictureFault::TooManyScans : PictureFault::TooMuchBesides);
        if (end == picdata::PictureEndWalk::kBroken)
            return true; // its structure refuses it
        if (end == picdata::PictureEndWalk::kUnknown)
            break;
        const qsizetype had = data.size();
        if (beyondCanvas(walk.need))
            return fail(status, PictureFault::TooMuchBesides);
        if (beyondBudget(std::max<qint64>(walk.need, had)))
            return tooManyBytes(data, held(std::max<qint64>(walk.need, had)), status);
        // A walk goes on where it stopped, so it reads each byte once.
        qint64 piece = std::max<qint64>(walk.need - had, kWalkPiece);
        if (budget > 0)
            piece = std::max<qint64>(walk.need - had, std::min(piece, budget / copies - had));
        piece = std::min<qint64>(piece, std::max(walk.need, walk.most) - had);
        if (!readMore(f, data, piece))
            return fail(status, PictureFault::Unreadable);
        if (data.size() == had)
            return true; // the file ends before its picture does
    }
    // A picture whose end no walk tells (a format without one, or a walk
    // that gave up) is read no further than what a picture of its canvas
    // can take, as its reader's header states the canvas, plus the one
    // allowance.
    const qint64 pixels = canvasPixels(data);
    if (pixels < 0 && qint64(data.size()) < size) {
        QBuffer head(&data);
        head.open(QIODevice::ReadOnly);
        QImageReader sniff(&head);
        if (!chooseDecoder(sniff, data) || sniff.format().isEmpty())
            return fail(status, PictureFault::NotPicture);
    }
    return rest(keptBound(pixels));
}

} // namespace

// The bytes of a picture file that hold its picture, read in bounded pieces:
// a file no reader knows is refused by its first bytes, whatever its size, and
// a picture is read to the end its structure says (a JPEG's end marker, a
// PNG's end chunk, a GIF's trailer, the sizes of a BMP's header, what a TIFF's
// directories name, a WebP's RIFF size, a TGA's footer), never what follows.
// The parts a picture goes without beyond its file's allowance (a PNG's or
// WebP's chunks, a JPEG's segments, a GIF's extensions) are left out on the
// way, never held. `*tail` gets how many bytes of the file are no part of
// the picture.
// A JPEG or GIF whose structure goes wrong is read no further: its structure
// refuses it. Whatever is kept counts against the memory one decode may take:
// a picture (or a file whose end no walk knows) of more bytes than that is
// refused before they are read. Only a regular file is a picture: opening a
// FIFO would wait for a writer forever, and a device never ends. `data` keeps
// its memory for the next file.
bool readPictureFile(const QString &path, QByteArray &data, PictureStatus *status, qint64 *tail, bool *jpegEndFound)
{
    return readPicture(path, data, status, tail, jpegEndFound, false);
}

namespace {

// What libtiff only warns about and reads on regardless, though the
// directory is damaged: a tag's count that does not fit it (a page's
// compression, its strips' sizes), a tag whose values lie past the file's
// end, which it cannot read and so ignores, and a field's value no TIFF has, which it refuses to set as an error and
// reads on without (a fill order of 3). Both outside readers refuse such a
// file. Qt's TIFF reader passes libtiff's warnings and errors on to no one,
// so they are heard here: libtiff's handlers are the whole process's, put
// in once (the earlier ones still hear every message not counted), and a
// reading counts only the messages of its own thread.
thread_local int t_tiffDamage = -1; // -1: this thread is not counting
using TiffWarningHandler = void (*)(const char *, const char *, va_list);
TiffWarningHandler s_tiffWarningsBefore = nullptr, s_tiffErrorsBefore = nullptr;

bool tiffWarningTellsDamage(const char *format)
{
    static const char *const damage[] = {"Incorrect count for", "incorrect count for field",
                                         "Bogus \"StripByteCounts\"", "Wrong \"StripByteCounts\""};
    for (const char *d : damage)
        if (std::strncmp(format, d, std::strlen(d)) == 0)
            return true;
    // A tag whose values lie past the file's end: the file is cut short, or
    // names what it does not hold. A tag libtiff ignores for its type or
    // value alone (a date stored as a number) is a writer's slip the
    // picture is drawn right without, and both outside readers read it.
    static const char kCut[] = "IO error during reading of";
    return std::strncmp(format, kCut, sizeof kCut - 1) == 0;
}

void heardTiffWarning(const char *module, const char *format, va_list args)
{
    if (t_tiffDamage >= 0 && format && tiffWarningTellsDamage(format)) {
        ++t_tiffDamage;
        return;
    }
    if (s_tiffWarningsBefore)
        s_tiffWarningsBefore(module, format, args);
}

void heardTiffError(const char *module, const char *format, va_list args)
{
    // Only the error of a field it will not set is one it reads on past. Its
    // others end the reading that meets them (a strip it cannot read), which
    // refuses the file by itself; and a sound TIFF's reading meets one too,
    // from an open of bytes that are no TIFF.
    if (t_tiffDamage >= 0 && module && std::strcmp(module, "_TIFFVSetField") == 0) {
        ++t_tiffDamage;
        return;
    }
    if (s_tiffErrorsBefore)
        s_tiffErrorsBefore(module, format, args);
}

// The damage libtiff tells of while this is alive, on this thread.
class TiffDamageHeard {
public:
    TiffDamageHeard()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            // The libtiff Qt's TIFF reader is linked to: one copy in the
            // process, whoever opens it.
            for (const char *name : {"libtiff.so.6", "libtiff.so.5"}) {
                if (void *lib = dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
                    using Set = TiffWarningHandler (*)(TiffWarningHandler);
                    if (auto set = reinterpret_cast<Set>(dlsym(lib, "TIFFSetWarningHandler")))
                        s_tiffWarningsBefore = set(heardTiffWarning);
                    if (auto set = reinterpret_cast<Set>(dlsym(lib, "TIFFSetErrorHandler")))
                        s_tiffErrorsBefore = set(heardTiffError);
                    break;
                }
            }
        });
        m_before = t_tiffDamage;
        t_tiffDamage = 0;
    }
    ~TiffDamageHeard() { t_tiffDamage = m_before; }
    TiffDamageHeard(const TiffDamageHeard &) = delete;
    TiffDamageHeard &operator=(const TiffDamageHeard &) = delete;
    int count() const { return t_tiffDamage; }

private:
    int m_before = -1;
};

bool turnsQuarter(QImageIOHandler::Transformations t) { return t.testFlag(QImageIOHandler::TransformationRotate90); }

// The reader over data, its upright size and whether it is within bounds.
struct Opened {
    QBuffer buffer;
    QImageReader reader;
    QSize stored;  // as the pixels are stored
    QSize upright; // as they are shown
    QByteArray decoded; // the bytes the reader reads (the data itself, bar a GIF's)
};

bool open(Opened &o, QByteArray &data, PictureStatus *status, bool checkStructure)
{
    if (tiffRefused(data, status))
        return false;
    o.decoded = asQtReadsIt(data);
    o.buffer.setBuffer(&o.decoded);
    o.buffer.open(QIODevice::ReadOnly);
    o.reader.setDevice(&o.buffer);
    o.reader.setAutoTransform(true);
    // Even the header read passes the chunks before the pixel data to the
    // decoder: a damaged length among them must not reach it.
    if (checkStructure && isPng(data) && walkPng(data) == PngWalk::ChunkBeyondFile)
        return fail(status, PictureFault::Incomplete);
    // A file cut before its header ends reads as no picture; its structure
    // may still say what it was.
    auto noPicture = [&] {
        const bool cut = checkStructure && structuralFault(data) != PictureFault::None;
        return fail(status, cut ? PictureFault::Incomplete : PictureFault::NotPicture);
    };
    if (!chooseDecoder(o.reader, data))
        return fail(status, PictureFault::NotPicture);
    if (o.reader.format().isEmpty())
        return noPicture();
    o.stored = canvasSize(o.reader);
    if (!o.stored.isValid() || o.stored.isEmpty())
        return noPicture();
    o.upright = turnsQuarter(o.reader.transformation()) ? o.stored.transposed() : o.stored;
    if (qint64(o.stored.width()) * o.stored.height() > kMaxPicturePixels)
        return fail(status, PictureFault::TooLarge, o.upright);
    if (checkStructure) {
        if (const PictureFault f = structuralFault(data); f != PictureFault::None)
            return fail(status, f, o.upright);
    }
    if (status)
        *status = {PictureFault::None, o.upright, QString()};
    return true;
}

QImage to32Bit(QImage img)
{
    if (img.isNull())
        return img;
    if (img.format() != QImage::Format_ARGB32_Premultiplied && img.format() != QImage::Format_ARGB32
        && img.format() != QImage::Format_RGB32)
        img = img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                        : QImage::Format_RGB32);
    return img;
}

// Qt's orientation steps as its reader takes them: mirror and flip, then the turn.
QImage transformed(QImage img, QImageIOHandler::Transformations t)
{
    if (t == QImageIOHandler::TransformationNone)
        return img;
    img = std::move(img).mirrored(t.testFlag(QImageIOHandler::TransformationMirror),
                                  t.testFlag(QImageIOHandler::TransformationFlip));
    if (turnsQuarter(t))
        img = img.transformed(QTransform().rotate(90));
    return img;
}

qint64 area(QSize s) { return qint64(s.width()) * s.height(); }

// The size libjpeg decodes to for a scaled read: the smallest of its eighths
// that still covers `want`, as the decode asks it.
QSize jpegDctSize(QSize stored, QSize want)
{
    const int k = picdata::jpegScaleEighths(uint32_t(stored.width()), uint32_t(stored.height()),
                                            uint32_t(want.width()), uint32_t(want.height()));
    return QSize((stored.width() * k + 7) / 8, (stored.height() * k + 7) / 8);
}

// How a picture is decoded, and the most memory that takes at once.
struct Plan {
    enum Kind { PngRows, Jpeg, QtReader } kind = QtReader;
    QSize read;       // PngRows: the size the rows are gathered to (a smooth scale does the rest)
    qint64 bytes = 0;
};

// The bytes are what each decode really holds at once: the picture as its
// decoder makes it, the copies on the way to 32-bit pixels, the turn a
// camera's tag asks for, and the result. `want` is in stored orientation,
// empty for the whole picture.
Plan plan(const Opened &o, const QByteArray &data, QSize want)
{
    const qint64 result = want.isEmpty() ? 0 : area(want) * 4;
    const bool turned = o.reader.transformation() != QImageIOHandler::TransformationNone;
    // A quarter turn is a copy of the finished picture.
    const qint64 turn = turnsQuarter(o.reader.transformation()) ? (want.isEmpty() ? area(o.stored) : area(want)) * 4 : 0;
    picdata::PngHeader png;
    if (picdata::readPngHeader(bytes(data), size_t(data.size()), &png)) {
        // Rows gathered at the drawn size, or an interlaced picture whole
        // when its sums for each drawn pixel would take more than that.
        auto cost = [&](QSize read) {
            return area(read) * 4 + (want.isEmpty() || read == want ? 0 : result) + turn
                   + (png.interlaced ? picdata::pngInterlacedSumBytes(png.width, png.height, uint32_t(read.width()),
                                                                      uint32_t(read.height()))
                                     : 0);
        };
        const QSize drawn = want.isEmpty() ? o.stored : want.boundedTo(o.stored);
        Plan p{Plan::PngRows, drawn, cost(drawn)};
        if (cost(o.stored) < p.bytes)
            p = {Plan::PngRows, o.stored, cost(o.stored)};
        return p;
    }
    if (isJpeg(data)) // libjpeg gives 32-bit pixels (8-bit grey at most as few)
        return {Plan::Jpeg, QSize(), area(want.isEmpty() ? o.stored : jpegDctSize(o.stored, want)) * 4 + result + turn};
    // Qt's reader makes the whole picture in its own format (a 16-bit grey
    // TIFF two bytes a pixel), turns it as a copy of that, and the 32-bit copy
    // is made before any scaling: scaled in its own format, a deep picture
    // would be copied at eight bytes a pixel first.
    const QImage::Format format = o.reader.imageFormat();
    const int bits = format == QImage::Format_Invalid ? 64 : QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 native = area(o.stored) * std::max(1, bits / 8);
    return {Plan::QtReader, QSize(), native * (turned ? 2 : 1) + (bits == 32 ? 0 : area(o.stored) * 4) + result};
}

// A PNG read row by row at `read` (scaled down by the mean of the pixels on
// each output pixel, the rest of the way to `want` by Qt's smooth scale).
QImage decodePngRows(const Opened &o, const QByteArray &data, QSize read, QSize want, PictureStatus *status)
{
    QImage img(read, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) {
        fail(status, PictureFault::Undecodable, o.upright, QStringLiteral("not enough memory"));
        return img;
    }
    bool alpha = false;
    std::string why;
    if (!picdata::decodePng(bytes(data), size_t(data.size()), uint32_t(read.width()), uint32_t(read.height()),
                            reinterpret_cast<uint32_t *>(img.bits()), size_t(img.bytesPerLine() / 4), &alpha, &why)) {
        fail(status, PictureFault::Undecodable, o.upright, QString::fromStdString(why));
        return QImage();
    }
    if (!alpha)
        img.reinterpretAsFormat(QImage::Format_RGB32);
    if (!want.isEmpty() && img.size() != want)
        img = img.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return transformed(std::move(img), o.reader.transformation());
}

// The picture libjpeg decodes into: 32-bit, or grey as Qt's reader makes a
// grey JPEG (its smooth scale is then the same).
struct JpegTarget {
    QImage img;
    bool noMemory = false;
};

unsigned char *jpegRows(void *context, uint32_t width, uint32_t height, int bytesPerPixel, size_t *stride)
{
    auto *target = static_cast<JpegTarget *>(context);
    target->img = QImage(int(width), int(height), bytesPerPixel == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (target->img.isNull()) {
        target->noMemory = true;
        return nullptr;
    }
    *stride = size_t(target->img.bytesPerLine());
    return target->img.bits();
}

enum class JpegRead { Done, Refused, NotHere };

// The eighths of its size at which a JPEG is decoded to be drawn at `want` (empty: whole).
int jpegEighths(const Opened &o, QSize want)
{
    return want.isEmpty() ? 8
                          : picdata::jpegScaleEighths(uint32_t(o.stored.width()), uint32_t(o.stored.height()),
                                                      uint32_t(want.width()), uint32_t(want.height()));
}

// A JPEG decoded at the size it is drawn with its data judged in the same
// pass: a damaged one is refused as the verdict-only pass would refuse it, so
// the picture is read once. NotHere (CMYK, or libjpeg gave up): Qt's reader
// is left to read it, or to say why it cannot.
JpegRead decodeJpegOnce(const Opened &o, const QByteArray &data, QSize want, QImage &img, PictureStatus *status)
{
    JpegTarget target;
    const int eighths = jpegEighths(o, want);
    picdata::JpegExtras extras;
    std::string why;
    switch (picdata::decodeJpeg(bytes(data), size_t(data.size()), eighths, &jpegRows, &target, &extras, &why)) {
    case picdata::JpegDecode::Done: break;
    case picdata::JpegDecode::Damaged:
        fail(status, PictureFault::Undecodable, o.upright, QString::fromStdString(why));
        return JpegRead::Refused;
    case picdata::JpegDecode::Failed:
        if (!target.noMemory)
            return JpegRead::NotHere;
        fail(status, PictureFault::Undecodable, o.upright, QStringLiteral("not enough memory"));
        return JpegRead::Refused;
    case picdata::JpegDecode::Unsupported: return JpegRead::NotHere;
    case picdata::JpegDecode::Costly:
        fail(status, PictureFault::TooManyScans, o.upright, QString::fromStdString(why));
        return JpegRead::Refused;
    }
    img = std::move(target.img);
    // What Qt's reader keeps of the file besides the pixels.
    if (extras.densityUnit == 1 || extras.densityUnit == 2) {
        const double perMetre = extras.densityUnit == 1 ? 100. / 2.54 : 100.;
        img.setDotsPerMeterX(int(perMetre * extras.xDensity));
        img.setDotsPerMeterY(int(perMetre * extras.yDensity));
    }
    if (!extras.iccProfile.empty())
        img.setColorSpace(QColorSpace::fromIccProfile(QByteArray::fromStdString(extras.iccProfile)));
    // Qt's reader finishes a scaled read with a smooth scale, then turns.
    if (!want.isEmpty() && img.size() != want)
        img = img.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    img = to32Bit(transformed(std::move(img), o.reader.transformation()));
    return JpegRead::Done;
}

// The verdict of libjpeg on a JPEG's data, every block read at an eighth:
// damaged data, or data it cannot read at all.
bool jpegRefused(const Opened &o, const QByteArray &data, PictureStatus *status)
{
    std::string why;
    switch (picdata::jpegVerdict(bytes(data), size_t(data.size()), kMaxPicturePixels, &why)) {
    case picdata::JpegDecode::Damaged:
    case picdata::JpegDecode::Failed:
        return !fail(status, PictureFault::Undecodable, o.upright, QString::fromStdString(why));
    case picdata::JpegDecode::Costly:
        return !fail(status, PictureFault::TooManyScans, o.upright, QString::fromStdString(why));
    case picdata::JpegDecode::Done:
    case picdata::JpegDecode::Unsupported: break;
    }
    return false;
}

// The verdict on a GIF's or run-length BMP's data, which Qt's readers fill
// with the background where it is damaged, saying nothing.
bool runDataRefused(const Opened &o, const QByteArray &data, PictureStatus *status)
{
    std::string why;
    switch (picdata::runDataVerdict(bytes(data), size_t(data.size()), &why)) {
    case picdata::RunData::Sound: return false;
    case picdata::RunData::EndsShort: return !fail(status, PictureFault::Incomplete, o.upright, QString::fromStdString(why));
    case picdata::RunData::Damaged: return !fail(status, PictureFault::Undecodable, o.upright, QString::fromStdString(why));
    }
    return false;
}

// An icon whose directory names what the file does not hold, before Qt's
// icon reader draws whatever it finds where the directory points. A file of
// no judged format that begins as an icon is Qt's icon (canvasSize takes it
// so too).
bool iconRefused(const Opened &o, const QByteArray &data, PictureStatus *status)
{
    std::string why;
    if (picdata::formatOf(bytes(data), size_t(data.size())) != picdata::Format::Other ||
        !picdata::iconDirectoryDamaged(bytes(data), size_t(data.size()), &why))
        return false;
    return !fail(status, PictureFault::Undecodable, o.upright, QString::fromStdString(why));
}

// A TIFF whose directories tell it damaged, before Qt's reader and libtiff
// allocate the picture and the strips its first page claims.
bool tiffDirectoryRefused(const Opened &o, const QByteArray &data, PictureStatus *status)
{
    std::string why;
    if (!picdata::tiffDamagedByDirectory(bytes(data), size_t(data.size()), picdata::kPictureAllowance, &why))
        return false;
    return !fail(status, PictureFault::Undecodable, o.upright, QString::fromStdString(why));
}

// A TIFF's later pages, and an animated WebP's later frames, are part of the
// picture file as it is copied into an order, and a lab reads them: each is
// decoded as the first is (after it, with the same reader), within the
// memory bound, and damage in any of them (a strip whose data libtiff
// refuses, a frame's bitstream libwebp refuses) refuses the file, by every
// reader alike. Nothing is kept of them. A file whose later pages were found
// sound (`file`, when the bytes are a file's, is that file as it was before
// they were read), or bytes of no file found so, are not judged again:
// drawing them decodes the first page alone.
bool laterPagesRefused(Opened &o, const QByteArray &data, qint64 budget, PictureStatus *status,
                       const SourceIdentity *file)
{
    const picdata::Format kind = picdata::formatOf(bytes(data), size_t(data.size()));
    if (kind != picdata::Format::Tiff && kind != picdata::Format::WebP)
        return false;
    const bool tiff = kind == picdata::Format::Tiff;
    const bool ofFile = file && file->fileKnown;
    if (ofFile && knownSoundLaterPages(*file))
        return false;
    // A TIFF's chain of directories tells the pages there are; Qt's TIFF
    // reader moves to the next page only once it has counted them. Qt's
    // WebP reader counts an animation's frames as it opens it, and each
    // read gives the next.
    picdata::PictureEndWalk walk;
    const int64_t end = tiff ? walk.step(bytes(data), size_t(data.size()), data.size()) : 0;
    const int frames = o.reader.imageCount();
    // Bytes of no file are known by their content, where they hold more
    // pages than one.
    QByteArray digest;
    if (!ofFile && (tiff ? walk.tiffPages > 1 || end == picdata::PictureEndWalk::kUnknown : frames > 1)) {
        digest = contentDigest(data);
        if (knownSoundLaterPages(digest))
            return false;
    }
    int page = 2;
    for (; tiff ? o.reader.jumpToNextImage() : page <= frames; ++page) {
        const QSize size = o.reader.size();
        const QString which = QStringLiteral("%1 %2").arg(tiff ? QStringLiteral("page") : QStringLiteral("frame")).arg(page);
        if (!size.isValid() || size.isEmpty())
            return !fail(status, PictureFault::Undecodable, o.upright, which);
        const QImage::Format format = o.reader.imageFormat();
        const int bits = format == QImage::Format_Invalid ? 64 : QImage::toPixelFormat(format).bitsPerPixel();
        const qint64 bytes = area(size) * std::max(1, bits / 8) + copiesHeld(data) * data.size();
        if (budget > 0 && bytes > budget) {
            fail(status, PictureFault::TooMuchMemory, o.upright);
            if (status)
                status->memory = bytes;
            return true;
        }
        if (o.reader.read().isNull())
            return !fail(status, PictureFault::Undecodable, o.upright, which + QStringLiteral(": ") + o.reader.errorString());
    }
    // A page libtiff cannot read (its directory damaged, or a pointer to it
    // that leads nowhere) ends Qt's pages as the last page does.
    if (tiff && end != picdata::PictureEndWalk::kUnknown && (walk.tiffChainBroken || walk.tiffPages >= page))
        return !fail(status, PictureFault::Undecodable, o.upright, QStringLiteral("page %1").arg(page));
    // Pages whose directories libtiff warned of are no sound pages, though
    // they decoded: the caller refuses the file for the warning, and a read
    // that passes them over would not hear it again.
    if (t_tiffDamage > 0)
        return false;
    if (ofFile)
        rememberSoundLaterPages(*file);
    else if (!digest.isEmpty())
        rememberSoundLaterPages(digest);
    return false;
}

// The upright picture of a file's picture bytes, whole (`size` empty) or
// scaled to `size`.
// Without `pixels`, only whether it would be drawn matters: a JPEG whose
// data the quick reading finds whole gives a 1 x 1 picture, not decoded.
// `file`: the file the bytes were read from, as it was before they were read.
QImage decodeData(QByteArray &data, QSize size, PictureStatus *status, bool checkStructure = true, bool pixels = true,
                  const SourceIdentity *file = nullptr)
{
    const TiffDamageHeard tiffDamage;
    Opened o;
    if (!open(o, data, status, checkStructure))
        return QImage();
    // Damage is told before the memory bound, as for a JPEG.
    if (runDataRefused(o, data, status) || tiffDirectoryRefused(o, data, status) || iconRefused(o, data, status))
        return QImage();
    const QSize want = size.isEmpty() || o.stored == o.upright ? size : size.transposed();
    Plan p = plan(o, data, want);
    p.bytes += copiesHeld(data) * data.size(); // the file's bytes are held while it is decoded
    const qint64 budget = pictureMemoryBudget();
    // A decoder that meets damaged data may fill the rest with grey and only
    // warn: the picture would be shown and printed as if whole. The JPEG
    // decode below judges its data as it reads; where it does not read, the
    // data is judged on its own, damage told before the memory bound.
    if (budget > 0 && p.bytes > budget) {
        if (isJpeg(data) && jpegRefused(o, data, status))
            return QImage();
        fail(status, PictureFault::TooMuchMemory, o.upright);
        if (status)
            status->memory = p.bytes;
        return QImage();
    }
    if (p.kind == Plan::PngRows) {
        QImage img = decodePngRows(o, data, p.read, want, status);
        return img.isNull() ? img : to32Bit(std::move(img));
    }
    if (p.kind == Plan::Jpeg) {
        if (!pixels && picdata::jpegDrawsWhole(bytes(data), size_t(data.size()), jpegEighths(o, want)))
            return QImage(1, 1, QImage::Format_RGB32);
        QImage img;
        switch (decodeJpegOnce(o, data, want, img, status)) {
        case JpegRead::Done: return img;
        case JpegRead::Refused: return QImage();
        case JpegRead::NotHere:
            if (jpegRefused(o, data, status))
                return QImage();
            break;
        }
        if (!size.isEmpty()) {
            // The JPEG reader maps a scaled size onto libjpeg's DCT scaling
            // (the smallest factor that still covers the size) and finishes
            // with a smooth scale when the quality is high enough. The size is
            // the stored picture's: the turn comes after.
            o.reader.setQuality(100);
            o.reader.setScaledSize(want);
        }
    }
    QImage img = o.reader.read();
    if (img.isNull()) {
        fail(status, PictureFault::Undecodable, o.upright, o.reader.errorString());
        return img;
    }
    if (laterPagesRefused(o, data, budget, status, file))
        return QImage();
    if (tiffDamage.count() > 0) {
        fail(status, PictureFault::Undecodable, o.upright, QStringLiteral("a directory tag libtiff finds damaged"));
        return QImage();
    }
    // 32-bit before the scale: Qt's smooth scale would copy a deep picture to
    // 64-bit pixels first.
    img = to32Bit(std::move(img));
    if (!size.isEmpty() && img.size() != size)
        img = img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return img;
}

// The upright picture, whole (`size` empty) or scaled to `size`.
QImage decode(const QString &path, QSize size, PictureStatus *status)
{
    const SourceIdentity file = pictureFileIdentity(path);
    QByteArray data;
    if (!readPictureFile(path, data, status))
        return QImage();
    return decodeData(data, size, status, true, true, &file);
}

// Whether a file's picture bytes are whole, by the decode that draws them at
// the least cost its format allows: a JPEG at an eighth, every
// row of a PNG gathered to one pixel, any other picture whole (within the
// memory bound, as it is drawn).
PictureStatus judge(QByteArray &data, bool jpegEndFound = false, const SourceIdentity *file = nullptr)
{
    PictureStatus status;
    Opened o;
    // A JPEG whose walk found its end is whole by its structure: walking its
    // bytes again (from memory, not the cache) cost as much as the read.
    if (!open(o, data, &status, !(jpegEndFound && isJpeg(data))))
        return status;
    if (isJpeg(data)) {
        // The drawing decode itself at its smallest scale: the colour
        // conversion and upsampling a preview meets are met here too. Its
        // structure was judged just now.
        const QSize eighth((o.upright.width() + 7) / 8, (o.upright.height() + 7) / 8);
        PictureStatus drawn;
        if (decodeData(data, eighth, &drawn, false, false).isNull())
            return drawn;
        return status;
    }
    if (isPng(data)) {
        uint32_t pixel = 0;
        bool alpha = false;
        std::string why;
        if (!picdata::decodePng(bytes(data), size_t(data.size()), 1, 1, &pixel, 1, &alpha, &why))
            fail(&status, PictureFault::Undecodable, o.upright, QString::fromStdString(why));
        return status;
    }
    PictureStatus drawn;
    if (decodeData(data, QSize(), &drawn, true, true, file).isNull())
        return drawn;
    return status;
}

} // namespace

qint64 pictureMemoryBudget() { return qint64(QImageReader::allocationLimit()) << 20; }

QString PictureStatus::text() const
{
    switch (fault) {
    case PictureFault::None: return QString();
    case PictureFault::Unreadable: return QStringLiteral("the file cannot be read");
    case PictureFault::NotPicture: return QStringLiteral("not a picture that can be read");
    case PictureFault::TooLarge:
        return QStringLiteral("%1 x %2 pixels%3, more than the %4 megapixels a picture may have")
            .arg(size.width())
            .arg(size.height())
            .arg(detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail))
            .arg(kMaxPicturePixels / 1'000'000);
    case PictureFault::TooMuchMemory:
        return QStringLiteral("%1 x %2 pixels, %3 MB to read, more than the %4 MB a picture may take")
            .arg(size.width())
            .arg(size.height())
            .arg(memoryMb(memory))
            .arg(memoryMb(pictureMemoryBudget()));
    case PictureFault::Incomplete: return QStringLiteral("damaged: the file ends before the picture does");
    case PictureFault::TooMuchBesides:
        return QStringLiteral("the file carries more besides its picture than the %1 MB a picture may bring along")
            .arg(memoryMb(picdata::kPictureAllowance));
    case PictureFault::TooManyScans:
        return QStringLiteral("stored in more than the %1 passes (scans) a picture may have").arg(picdata::kJpegMostScans);
    case PictureFault::Undecodable:
        return detail.isEmpty() ? QStringLiteral("damaged: the picture data cannot be decoded")
                                : QStringLiteral("damaged: the picture data cannot be decoded (%1)").arg(detail);
    }
    return QString();
}

QSize imageFileSize(const QString &path, PictureStatus *status)
{
    // The header is enough: a picture may be large.
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
        fail(status, PictureFault::Unreadable);
        return QSize();
    }
    // A damaged PNG chunk length must not reach the decoder even for its
    // header; the walk reads only the chunk heads. A file that merely ends
    // early is left for the decode to find.
    QByteArray head = f.peek(18);
    QByteArray data;
    QBuffer picture(&data);
    QIODevice *device = &f;
    if (isPng(head)) {
        // Its reader reads every chunk before the picture data for the
        // header: it is given the chunks before the first data chunk that the
        // picture keeps, never a gigabyte the picture leaves out.
        data = head.left(8);
        // Its chunks' heads unbuffered, eight bytes each (see readPictureFile).
        QFile chunks(path);
        if (!chunks.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            fail(status, PictureFault::Unreadable);
            return QSize();
        }
        PngKeep keep{chunks};
        bool atData = false, costly = false;
        const PngWalk walk = picdata::walkPng(chunks.size(), [&](qint64 at, unsigned char *h) {
            if (!chunks.seek(at) || chunks.read(reinterpret_cast<char *>(h), 8) != 8)
                return false;
            const qint64 length = qint64(h[0]) << 24 | qint64(h[1]) << 16 | qint64(h[2]) << 8 | h[3];
            atData = atData || std::memcmp(h + 4, "IDAT", 4) == 0;
            const picdata::Part part = keep(at, h);
            if (part == picdata::Part::Refused) {
                costly = true;
                return false;
            }
            if (atData || part == picdata::Part::LeftOut || data.size() + 12 + length > kPngHeadChunks)
                return true; // a critical chunk of megabytes before the data is no header's
            const qsizetype had = data.size();
            data.resize(had + qsizetype(12 + length));
            return chunks.seek(at) && chunks.read(data.data() + had, 12 + length) == 12 + length;
        });
        if (costly || walk == PngWalk::ChunkBeyondFile) {
            fail(status, costly ? PictureFault::TooMuchBesides : PictureFault::Incomplete);
            return QSize();
        }
        data.append("\0\0\0\0IDAT", 8);
        picture.open(QIODevice::ReadOnly);
        device = &picture;
    }
    // Qt's GIF and WebP readers take in all their device holds, even for the
    // size (the GIF reader scans for frames to the file's end): they are
    // given the picture's own bytes, read as far as its structure ends it.
    // Qt's TGA reader needs the footer a TGA may lack (asQtReadsIt).
    const picdata::Format format = picdata::formatOf(bytes(head), size_t(head.size()));
    if (format == picdata::Format::Gif || format == picdata::Format::WebP || format == picdata::Format::Tga) {
        if (!readPictureFile(path, data, status))
            return QSize();
        data = asQtReadsIt(data);
        picture.open(QIODevice::ReadOnly);
        device = &picture;
    }
    // Qt's JPEG reader keeps every comment and APPn segment before the
    // picture data, and turns comments into text: it is given the segments
    // the picture keeps, to its first scan.
    if (format == picdata::Format::Jpeg) {
        if (!readPicture(path, data, status, nullptr, nullptr, true))
            return QSize();
        picture.open(QIODevice::ReadOnly);
        device = &picture;
    }
    // libtiff reads every value of the first directory as it opens the
    // file, for its size too: a file whose directories claim more than the
    // picture is worth is refused by their walk first (their values and
    // lists read, never its strips).
    if (format == picdata::Format::Tiff &&
        (!readPicture(path, data, status, nullptr, nullptr, true) || tiffRefused(data, status)))
        return QSize();
    QImageReader reader(device);
    reader.setAutoTransform(true);
    if (!chooseDecoder(reader, head) || reader.format().isEmpty()) {
        fail(status, PictureFault::NotPicture);
        return QSize();
    }
    const QSize stored = canvasSize(reader);
    if (!stored.isValid() || stored.isEmpty()) {
        fail(status, PictureFault::NotPicture);
        return QSize();
    }
    const QSize upright = turnsQuarter(reader.transformation()) ? stored.transposed() : stored;
    if (qint64(stored.width()) * stored.height() > kMaxPicturePixels) {
        fail(status, PictureFault::TooLarge, upright);
        return QSize();
    }
    if (status)
        *status = {PictureFault::None, upright, QString()};
    return upright;
}

void setImageAllocationLimitFromMemory()
{
    // The largest picture allowed at 8 bytes a pixel (16-bit channels), no
    // more than half the machine's memory, never less than Qt's default.
    constexpr qint64 kQtDefaultMb = 256;
    constexpr qint64 kLargestMb = kMaxPicturePixels * 8 / (1024 * 1024) + 1;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    qint64 mb = kLargestMb;
    if (pages > 0 && pageSize > 0)
        mb = std::min<qint64>(mb, qint64(pages) / 2 * pageSize / (1024 * 1024));
    mb = std::max(mb, kQtDefaultMb);
    // Qt takes an int of megabytes.
    QImageReader::setAllocationLimit(int(std::min<qint64>(mb, std::numeric_limits<int>::max())));
}

QImage loadImageFile(const QString &path, PictureStatus *status) { return decode(path, QSize(), status); }

QImage loadImageFile(const QString &path, QString *error)
{
    PictureStatus status;
    QImage img = decode(path, QSize(), &status);
    if (img.isNull() && error)
        *error = status.text();
    return img;
}

namespace {
// Output is drawn on worker threads too (the PDF export's sheets).
QMutex s_outputFailuresMutex;
QStringList s_outputFailures;
} // namespace

void noteOutputFailure(const QString &message)
{
    QMutexLocker lock(&s_outputFailuresMutex);
    s_outputFailures.append(message);
}

QStringList takeOutputFailures()
{
    QStringList out;
    QMutexLocker lock(&s_outputFailuresMutex);
    out.swap(s_outputFailures);
    return out;
}

QImage loadImageFileScaled(const QString &path, QSize size) { return loadImageFileScaledStatus(path, size, nullptr); }

QImage loadImageFileScaledStatus(const QString &path, QSize size, PictureStatus *status)
{
    if (size.isEmpty()) {
        fail(status, PictureFault::NotPicture);
        return QImage();
    }
    return decode(path, size, status);
}

QImage loadImageFileScaledWhy(const QString &path, QSize size, QString *error)
{
    PictureStatus status;
    QImage img = loadImageFileScaledStatus(path, size, &status);
    if (img.isNull() && error)
        *error = status.text();
    return img;
}

PictureStatus checkPictureData(const QByteArray &data, bool jpegEndFound)
{
    QByteArray copy = data; // shared, never written
    return judge(copy, jpegEndFound);
}

PictureStatus checkPictureFile(const QString &path, QByteArray *picture, qint64 *tail)
{
    PictureStatus status;
    QByteArray own;
    QByteArray &data = picture ? *picture : own;
    bool jpegEndFound = false;
    const SourceIdentity file = pictureFileIdentity(path);
    if (!readPictureFile(path, data, &status, tail, &jpegEndFound))
        return status;
    status = judge(data, jpegEndFound, &file);
    // The judge an order's packing would make of it: neither the packing
    // nor a product made for the order decodes it again.
    if (status.ok())
        rememberSoundPictureIfUnchanged(path, file);
    return status;
}

QByteArray pictureFormat(const QByteArray &data)
{
    QByteArray copy = data; // shared, never written
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return chooseDecoder(reader, data) ? reader.format().toLower() : QByteArray();
}

int jpegOrientation(const QByteArray &data, qsizetype *offset)
{
    if (offset)
        *offset = -1;
    const unsigned char *b = bytes(data);
    const qsizetype n = data.size();
    if (!isJpeg(data))
        return 1;
    qsizetype i = 2;
    // The camera data comes first, before the frame: look no further than the
    // start of the picture data.
    while (i + 4 <= n && b[i] == 0xFF) {
        const unsigned char m = b[i + 1];
        if (m == 0xDA || m == 0xD9)
            break;
        const qsizetype length = (qsizetype(b[i + 2]) << 8) | b[i + 3];
        if (length < 2 || i + 2 + length > n)
            break;
        const qsizetype body = i + 4, end = i + 2 + length;
        if (m == 0xE1 && end - body >= 14 && std::memcmp(b + body, "Exif\0\0", 6) == 0) {
            const qsizetype tiff = body + 6;
            picdata::TiffStructure t;
            if (!t.open(b + tiff, end - tiff, false))
                return 1;
            const qint64 ifd = t.firstDirectory();
            if (!t.inside(ifd, 2))
                return 1;
            const qint64 entries = t.entries(ifd);
            for (qint64 k = 0; k < entries; ++k) {
                const qint64 e = t.entryAt(ifd, k);
                if (!t.inside(e, 12))
                    return 1;
                // Orientation: one SHORT, held in the entry itself.
                const picdata::TiffStructure::Entry a = t.entry(e);
                if (a.tag == 0x0112 && a.type == 3) {
                    const int value = int(t.u16(e + 8));
                    if (value < 1 || value > 8)
                        return 1;
                    if (offset)
                        *offset = tiff + e + 8;
                    return value;
                }
            }
            return 1;
        }
        i = end;
    }
    return 1;
}

} // namespace qb
