#include "platform/ImageLoader.h"

#include <QImageReader>

namespace qb {

namespace {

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
    QImageReader reader(path);
    prepare(reader);
    const QSize s = reader.size();
    if (!s.isValid() || s.isEmpty())
        return QSize();
    return s;
}

QImage loadImageFile(const QString &path)
{
    QImageReader reader(path);
    prepare(reader);
    return to32Bit(reader.read());
}

QImage loadImageFileScaled(const QString &path, QSize size)
{
    if (size.isEmpty())
        return QImage();
    QImageReader reader(path);
    prepare(reader);
    // The JPEG reader maps a scaled size onto libjpeg's DCT scaling (the smallest
    // factor that still covers the size) and finishes with a smooth scale when
    // the quality is high enough.
    reader.setQuality(100);
    reader.setScaledSize(size);
    QImage img = reader.read();
    if (!img.isNull() && img.size() != size)
        img = img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return to32Bit(img);
}

} // namespace qb
