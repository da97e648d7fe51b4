#include "platform/ImageLoader.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>

#include <algorithm>
#include <limits>
#include <unistd.h>

namespace qb {

namespace {

// The PNG decoder reserves what a chunk's length field claims before it reads
// the chunk, so one damaged length would cost gigabytes: every chunk must fit
// in the file before the decoder sees it.
bool pngChunksFit(QFile &f)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (f.read(8) != QByteArray(signature, 8))
        return true; // not a PNG: nothing to check here
    const qint64 size = f.size();
    qint64 at = 8;
    while (at < size) {
        if (!f.seek(at))
            return false;
        const QByteArray head = f.read(8);
        if (head.size() < 8)
            return true; // a cut end is the decoder's to judge
        const auto *b = reinterpret_cast<const unsigned char *>(head.constData());
        const qint64 length = qint64(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
        if (length > size - at - 12)
            return false;
        if (head.mid(4) == "IEND")
            return true;
        at += 12 + length;
    }
    return true;
}

// Only a regular file is a picture (opening a FIFO would wait for a writer
// forever, and a device never ends), and only one whose chunks fit in it.
bool isReadablePicture(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && pngChunksFit(f);
}

void prepare(QImageReader &reader)
{
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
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

} // namespace

QSize imageFileSize(const QString &path)
{
    if (!isReadablePicture(path))
        return QSize();
    QImageReader reader(path);
    prepare(reader);
    const QSize s = reader.size();
    if (!s.isValid() || s.isEmpty())
        return QSize();
    return s;
}

void setImageAllocationLimitFromMemory()
{
    constexpr qint64 kQtDefaultMb = 256;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    qint64 mb = kQtDefaultMb;
    if (pages > 0 && pageSize > 0)
        mb = std::max<qint64>(kQtDefaultMb, qint64(pages) / 2 * pageSize / (1024 * 1024));
    // Qt takes an int of megabytes.
    QImageReader::setAllocationLimit(int(std::min<qint64>(mb, std::numeric_limits<int>::max())));
}

QImage loadImageFile(const QString &path, QString *error)
{
    if (!isReadablePicture(path))
        return QImage();
    QImageReader reader(path);
    prepare(reader);
    QImage img = to32Bit(reader.read());
    if (img.isNull() && error)
        *error = reader.errorString();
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

QImage loadImageFileScaled(const QString &path, QSize size) { return loadImageFileScaledWhy(path, size, nullptr); }

QImage loadImageFileScaledWhy(const QString &path, QSize size, QString *error)
{
    if (size.isEmpty() || !isReadablePicture(path))
        return QImage();
    QImageReader reader(path);
    prepare(reader);
    // The JPEG reader maps a scaled size onto libjpeg's DCT scaling (the smallest
    // factor that still covers the size) and finishes with a smooth scale when
    // the quality is high enough.
    reader.setQuality(100);
    reader.setScaledSize(size);
    QImage img = reader.read();
    if (img.isNull() && error)
        *error = reader.errorString();
    if (!img.isNull() && img.size() != size)
        img = img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return to32Bit(img);
}

} // namespace qb
