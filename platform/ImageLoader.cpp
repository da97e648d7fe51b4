#include "platform/ImageLoader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace qb {

namespace {

const unsigned char *bytes(const QByteArray &data) { return reinterpret_cast<const unsigned char *>(data.constData()); }

bool isJpeg(const QByteArray &data) { return data.size() >= 3 && data.startsWith("\xFF\xD8\xFF"); }
bool isPng(const QByteArray &data) { return data.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)); }

// Walks a JPEG's markers to its end-of-image marker; false when the file ends
// before it (a copy or download cut short). The decoder fills what is missing
// with grey and only warns, so the page and the print would show it.
bool jpegComplete(const QByteArray &data)
{
    const unsigned char *b = bytes(data);
    const qsizetype n = data.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    qsizetype i = 2;
    while (i + 1 < n) {
        if (b[i] != 0xFF)
            return false;
        const unsigned char m = b[i + 1];
        if (m == 0xFF) { // fill bytes before a marker
            ++i;
            continue;
        }
        i += 2;
        if (m == 0xD9)
            return true;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7))
            continue; // markers without a length
        if (i + 1 >= n)
            return false;
        const qsizetype length = (qsizetype(b[i]) << 8) | b[i + 1];
        if (length < 2 || i + length > n)
            return false;
        i += length;
        if (m != 0xDA)
            continue;
        // Entropy-coded data runs to the next marker that is neither a
        // stuffed zero nor a restart marker.
        for (;;) {
            const void *ff = std::memchr(b + i, 0xFF, size_t(n - i));
            if (!ff)
                return false;
            i = static_cast<const unsigned char *>(ff) - b;
            if (i + 1 >= n)
                return false;
            const unsigned char next = b[i + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                i += next == 0xFF ? 1 : 2;
                continue;
            }
            break;
        }
    }
    return false;
}

// Where a walk over a PNG's chunk heads ends.
enum class PngWalk { End, ChunkBeyondFile, NoEnd };

// Walks a PNG's chunks to IEND, reading only the heads (`head(at)` gives the
// eight bytes at `at`). The PNG decoder reserves what a chunk's length field
// claims before it reads the chunk, so one damaged length would cost
// gigabytes: every chunk must fit in the file before the decoder sees it.
template <typename Head>
PngWalk walkPng(qint64 size, Head head)
{
    qint64 at = 8;
    while (at + 8 <= size) {
        const QByteArray h = head(at);
        if (h.size() < 8)
            return PngWalk::ChunkBeyondFile;
        const auto *b = bytes(h);
        const qint64 length = qint64(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
        if (length > size - at - 12)
            return PngWalk::ChunkBeyondFile;
        if (std::memcmp(b + 4, "IEND", 4) == 0)
            return PngWalk::End;
        at += 12 + length;
    }
    return PngWalk::NoEnd;
}

PngWalk walkPng(const QByteArray &data)
{
    return walkPng(data.size(), [&](qint64 at) { return QByteArray::fromRawData(data.constData() + at, 8); });
}

bool pngComplete(const QByteArray &data) { return walkPng(data) == PngWalk::End; }

// An uncompressed BMP's rows must all be in the file: the decoder stops
// quietly where the file does and leaves the rest of the picture blank.
bool bmpComplete(const QByteArray &data)
{
    const unsigned char *b = bytes(data);
    if (data.size() < 54)
        return false;
    auto u32 = [b](int at) { return quint32(b[at]) | quint32(b[at + 1]) << 8 | quint32(b[at + 2]) << 16 | quint32(b[at + 3]) << 24; };
    auto u16 = [b](int at) { return quint32(b[at]) | quint32(b[at + 1]) << 8; };
    const quint32 header = u32(14);
    if (header < 40)
        return true; // the old OS/2 header: left to the decoder
    const quint32 compression = u32(30);
    if (compression != 0 && compression != 3)
        return true; // run-length data has no fixed size
    const qint64 width = qint32(u32(18)), height = qint32(u32(22));
    const qint64 bits = u16(28);
    const qint64 rowBytes = (std::abs(width) * bits + 31) / 32 * 4;
    return qint64(u32(10)) + rowBytes * std::abs(height) <= data.size();
}

// Walks a GIF's blocks to its trailer: the decoder shows a cut GIF as far as
// it goes and says nothing.
bool gifComplete(const QByteArray &data)
{
    const unsigned char *b = bytes(data);
    const qsizetype n = data.size();
    if (n < 13)
        return false;
    auto table = [](unsigned char flags) { return flags & 0x80 ? qsizetype(3) << ((flags & 7) + 1) : 0; };
    qsizetype i = 13 + table(b[10]);
    auto skipSubBlocks = [&] {
        while (i < n && b[i] != 0)
            i += 1 + b[i];
        ++i; // the terminator
    };
    while (i < n) {
        const unsigned char kind = b[i];
        if (kind == 0x3B)
            return true;
        if (kind == 0x21) {
            i += 2;
            skipSubBlocks();
        } else if (kind == 0x2C) {
            if (i + 10 > n)
                return false;
            i += 10 + table(b[i + 9]) + 1; // descriptor, local table, code size
            skipSubBlocks();
        } else {
            return false;
        }
    }
    return false;
}

// A TIFF's first directory and every strip or tile it names must lie in the
// file; libtiff reads a cut strip as far as it goes.
bool tiffComplete(const QByteArray &data)
{
    const unsigned char *b = bytes(data);
    const qint64 n = data.size();
    const bool little = b[0] == 'I';
    auto u16 = [&](qint64 at) -> quint32 {
        return little ? quint32(b[at]) | quint32(b[at + 1]) << 8 : quint32(b[at]) << 8 | quint32(b[at + 1]);
    };
    auto u32 = [&](qint64 at) -> quint32 { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
    if (n < 8)
        return false;
    const qint64 ifd = u32(4);
    if (ifd + 2 > n)
        return false;
    const qint64 count = u16(ifd);
    if (ifd + 2 + count * 12 > n)
        return false;
    // Offsets (strips 273, tiles 324) and their byte counts (279, 325).
    struct Array {
        quint32 type = 0, count = 0;
        qint64 at = -1;
    } offsets, sizes;
    for (qint64 k = 0; k < count; ++k) {
        const qint64 e = ifd + 2 + k * 12;
        const quint32 tag = u16(e);
        Array a{u16(e + 2), u32(e + 4), -1};
        const qint64 width = a.type == 3 ? 2 : 4;
        a.at = qint64(a.count) * width <= 4 ? e + 8 : qint64(u32(e + 8));
        if (tag == 273 || tag == 324)
            offsets = a;
        else if (tag == 279 || tag == 325)
            sizes = a;
    }
    if (offsets.at < 0 || sizes.at < 0 || offsets.count != sizes.count)
        return true; // nothing to judge: the decoder's call
    auto value = [&](const Array &a, qint64 k) -> qint64 {
        return a.type == 3 ? u16(a.at + 2 * k) : u32(a.at + 4 * k);
    };
    const qint64 width = offsets.type == 3 ? 2 : 4, sizeWidth = sizes.type == 3 ? 2 : 4;
    if (offsets.at + offsets.count * width > n || sizes.at + sizes.count * sizeWidth > n)
        return false;
    for (qint64 k = 0; k < offsets.count; ++k)
        if (value(offsets, k) + value(sizes, k) > n)
            return false;
    return true;
}

// The fault the file's structure shows before any decoding, or None.
PictureFault structuralFault(const QByteArray &data)
{
    if (isJpeg(data))
        return jpegComplete(data) ? PictureFault::None : PictureFault::Incomplete;
    if (isPng(data))
        return pngComplete(data) ? PictureFault::None : PictureFault::Incomplete;
    if (data.startsWith("BM"))
        return bmpComplete(data) ? PictureFault::None : PictureFault::Incomplete;
    if (data.startsWith("GIF8"))
        return gifComplete(data) ? PictureFault::None : PictureFault::Incomplete;
    if (data.startsWith(QByteArray("II*\0", 4)) || data.startsWith(QByteArray("MM\0*", 4)))
        return tiffComplete(data) ? PictureFault::None : PictureFault::Incomplete;
    return PictureFault::None;
}

bool fail(PictureStatus *status, PictureFault fault, QSize size = QSize(), const QString &detail = QString())
{
    if (status) {
        status->fault = fault;
        status->size = size;
        status->detail = detail;
    }
    return false;
}

// Only a regular file is a picture: opening a FIFO would wait for a writer
// forever, and a device never ends.
bool readPictureFile(const QString &path, QByteArray &data, PictureStatus *status)
{
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return fail(status, PictureFault::Unreadable);
    data = f.readAll();
    return true;
}

bool turnsQuarter(QImageIOHandler::Transformations t) { return t.testFlag(QImageIOHandler::TransformationRotate90); }

// The reader over data, its upright size and whether it is within bounds.
struct Opened {
    QBuffer buffer;
    QImageReader reader;
    QSize stored;  // as the pixels are stored
    QSize upright; // as they are shown
};

bool open(Opened &o, QByteArray &data, PictureStatus *status, bool checkStructure)
{
    o.buffer.setBuffer(&data);
    o.buffer.open(QIODevice::ReadOnly);
    o.reader.setDevice(&o.buffer);
    o.reader.setDecideFormatFromContent(true);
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
    if (o.reader.format().isEmpty())
        return noPicture();
    o.stored = o.reader.size();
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

// The upright picture, whole (`size` empty) or scaled to `size`.
QImage decode(const QString &path, QSize size, PictureStatus *status)
{
    QByteArray data;
    if (!readPictureFile(path, data, status))
        return QImage();
    Opened o;
    if (!open(o, data, status, true))
        return QImage();
    if (!size.isEmpty()) {
        // The JPEG reader maps a scaled size onto libjpeg's DCT scaling (the
        // smallest factor that still covers the size) and finishes with a
        // smooth scale when the quality is high enough. The size is the
        // stored picture's: the turn comes after.
        o.reader.setQuality(100);
        o.reader.setScaledSize(o.stored == o.upright ? size : size.transposed());
    }
    QImage img = o.reader.read();
    if (img.isNull()) {
        fail(status, PictureFault::Undecodable, o.upright, o.reader.errorString());
        return img;
    }
    if (!size.isEmpty() && img.size() != size)
        img = img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return to32Bit(std::move(img));
}

} // namespace

QString PictureStatus::text() const
{
    switch (fault) {
    case PictureFault::None: return QString();
    case PictureFault::Unreadable: return QStringLiteral("the file cannot be read");
    case PictureFault::NotPicture: return QStringLiteral("not a picture that can be read");
    case PictureFault::TooLarge:
        return QStringLiteral("%1 x %2 pixels, more than the %3 megapixels a picture may have")
            .arg(size.width())
            .arg(size.height())
            .arg(kMaxPicturePixels / 1'000'000);
    case PictureFault::Incomplete: return QStringLiteral("damaged: the file ends before the picture does");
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
    QByteArray head = f.peek(8);
    if (isPng(head)) {
        const PngWalk walk = walkPng(f.size(), [&](qint64 at) {
            f.seek(at);
            return f.read(8);
        });
        if (walk == PngWalk::ChunkBeyondFile) {
            fail(status, PictureFault::Incomplete);
            return QSize();
        }
        f.seek(0);
    }
    QImageReader reader(&f);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (reader.format().isEmpty()) {
        fail(status, PictureFault::NotPicture);
        return QSize();
    }
    const QSize stored = reader.size();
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

PictureStatus checkPictureData(const QByteArray &data)
{
    PictureStatus status;
    QByteArray copy = data; // shared, never written
    Opened o;
    if (!open(o, copy, &status, true))
        return status;
    if (isJpeg(data) || isPng(data))
        return status;
    if (o.reader.read().isNull())
        fail(&status, PictureFault::Undecodable, o.upright, o.reader.errorString());
    return status;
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
            const bool little = b[tiff] == 'I' && b[tiff + 1] == 'I';
            if (!little && !(b[tiff] == 'M' && b[tiff + 1] == 'M'))
                return 1;
            auto u16 = [&](qsizetype at) -> quint32 {
                return little ? quint32(b[at]) | quint32(b[at + 1]) << 8 : quint32(b[at]) << 8 | quint32(b[at + 1]);
            };
            auto u32 = [&](qsizetype at) -> quint32 {
                return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
            };
            const qint64 ifd = tiff + qint64(u32(tiff + 4));
            if (ifd + 2 > end)
                return 1;
            const quint32 entries = u16(ifd);
            for (quint32 k = 0; k < entries; ++k) {
                const qint64 e = ifd + 2 + qint64(k) * 12;
                if (e + 12 > end)
                    return 1;
                // Orientation: one SHORT, held in the entry itself.
                if (u16(e) == 0x0112 && u16(e + 2) == 3) {
                    const int value = int(u16(e + 8));
                    if (value < 1 || value > 8)
                        return 1;
                    if (offset)
                        *offset = e + 8;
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
