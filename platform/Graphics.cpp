#include "platform/Graphics.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>
#include <cmath>

namespace qb {

QColor colorFromRef(std::uint32_t colorref, int alpha)
{
    return QColor(int(colorref & 0xFF), int((colorref >> 8) & 0xFF), int((colorref >> 16) & 0xFF), alpha);
}

namespace {

inline std::uint8_t toByte(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    return std::uint8_t(std::lround(v * 255.0f));
}

// Matrices that only scale and offset each component (contrast and brightness)
// are applied through one table per component.
bool isSeparable(const ColorMatrixRows &m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (r != c && m[r][c] != 0.0f)
                return false;
    return true;
}

} // namespace

QImage applyColorMatrix(QImage image, const ColorMatrixRows &m)
{
    if (image.isNull())
        return QImage();
    if (isSeparable(m)) {
        std::array<std::array<std::uint8_t, 256>, 4> lut;
        bool identity = true;
        for (int c = 0; c < 4; ++c)
            for (int v = 0; v < 256; ++v) {
                lut[c][v] = toByte(v / 255.0f * m[c][c] + m[4][c]);
                identity = identity && lut[c][v] == v;
            }
        // Opaque pictures stay opaque when full alpha maps to itself: they are
        // changed in their own format, without conversions.
        const bool opaque = image.format() == QImage::Format_RGB32 && lut[3][255] == 255;
        if (identity && (opaque || image.format() == QImage::Format_ARGB32_Premultiplied))
            return image;
        QImage img = opaque ? std::move(image) : std::move(image).convertToFormat(QImage::Format_ARGB32);
        // bits() makes the picture its own, copying one still shared: null when
        // memory runs out.
        if (img.isNull() || !img.bits())
            return QImage();
        const int w = img.width();
        const int h = img.height();
        for (int y = 0; y < h; ++y) {
            auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const QRgb p = line[x];
                line[x] = qRgba(lut[0][qRed(p)], lut[1][qGreen(p)], lut[2][qBlue(p)], lut[3][qAlpha(p)]);
            }
        }
        return opaque ? img : img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QImage img = std::move(image).convertToFormat(QImage::Format_ARGB32);
    if (img.isNull() || !img.bits())
        return QImage();
    const int w = img.width();
    const int h = img.height();
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = line[x];
            const float v[4] = {qRed(p) / 255.0f, qGreen(p) / 255.0f, qBlue(p) / 255.0f, qAlpha(p) / 255.0f};
            std::uint8_t out[4];
            for (int c = 0; c < 4; ++c) {
                float s = m[4][c];
                for (int j = 0; j < 4; ++j)
                    s += v[j] * m[j][c];
                out[c] = toByte(s);
            }
            line[x] = qRgba(out[0], out[1], out[2], out[3]);
        }
    }
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool parallelogramTransform(const QRectF &source, QPointF leftTop, QPointF rightTop, QPointF leftBottom,
                            QTransform *out)
{
    if (source.width() == 0 || source.height() == 0)
        return false;
    const qreal ax = (rightTop.x() - leftTop.x()) / source.width();
    const qreal ay = (rightTop.y() - leftTop.y()) / source.width();
    const qreal bx = (leftBottom.x() - leftTop.x()) / source.height();
    const qreal by = (leftBottom.y() - leftTop.y()) / source.height();
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
        return false;
    // Maps (sx, sy) to leftTop + (sx - left) * a + (sy - top) * b.
    const QTransform toOrigin = QTransform::fromTranslate(-source.left(), -source.top());
    *out = toOrigin * QTransform(ax, ay, bx, by, leftTop.x(), leftTop.y());
    return true;
}

namespace {
// Pictures already reduced to the device pixels they cover, per thread (pages
// are drawn on the interface thread and on output workers alike). A repaint
// at the same zoom then copies pixels instead of filtering the preview again,
// which was most of a full repaint's time.
struct Reduced {
    qint64 image;
    QRectF source;
    QSize size;
    QImage pixels;
};
constexpr qint64 kReducedBytes = qint64(48) << 20;

const QImage &reduced(const QImage &image, const QRectF &source, QSize size)
{
    thread_local std::vector<Reduced> cache; // most recent first
    for (size_t i = 0; i < cache.size(); ++i)
        if (cache[i].image == image.cacheKey() && cache[i].source == source && cache[i].size == size) {
            std::rotate(cache.begin(), cache.begin() + qsizetype(i), cache.begin() + qsizetype(i) + 1);
            return cache.front().pixels;
        }
    QImage pixels = image.copy(source.toAlignedRect()).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    cache.insert(cache.begin(), Reduced{image.cacheKey(), source, size, std::move(pixels)});
    qint64 bytes = 0;
    for (size_t i = 0; i < cache.size(); ++i) {
        bytes += cache[i].pixels.sizeInBytes();
        if (i > 0 && bytes > kReducedBytes) {
            cache.resize(i);
            break;
        }
    }
    return cache.front().pixels;
}

bool onPixels(const QPainter &painter)
{
    const QPaintDevice *d = painter.device();
    const int type = d ? d->devType() : 0;
    return (type == QInternal::Image || type == QInternal::Pixmap || type == QInternal::Widget) &&
           d->devicePixelRatio() == 1.0;
}
} // namespace

void drawImageOnPoints(QPainter &painter, const QImage &image, const QRectF &source, QPointF leftTop,
                       QPointF rightTop, QPointF leftBottom, Interpolation mode)
{
    if (image.isNull())
        return;
    QTransform t;
    if (!parallelogramTransform(source, leftTop, rightTop, leftBottom, &t))
        return;
    // Upright and smaller than its source on a bitmap: drawn from the picture
    // reduced once to the pixels it covers (whole-pixel source edges only, so
    // the reduction shows exactly that part).
    const QTransform whole = t * painter.combinedTransform();
    if (mode != Interpolation::NearestNeighbor && onPixels(painter) && whole.type() <= QTransform::TxScale &&
        whole.m11() > 0 && whole.m22() > 0 && source.toAlignedRect() == source) {
        const QRectF target = whole.mapRect(source);
        const QSize size(int(std::lround(target.width())), int(std::lround(target.height())));
        if (size.width() > 0 && size.height() > 0 && size.width() < source.width() &&
            size.height() < source.height()) {
            const QImage &pixels = reduced(image, source, size);
            painter.save();
            painter.resetTransform();
            // One to one at whole pixels smoothing changes no pixel, but with
            // the hint set the painter samples every pixel on its general
            // path instead of blending the rows straight.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(QPoint(int(std::lround(target.left())), int(std::lround(target.top()))), pixels);
            painter.restore();
            return;
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, mode != Interpolation::NearestNeighbor);
    painter.setTransform(t, true);
    painter.drawImage(source, image, source);
    painter.restore();
}

QSizeF deviceToLogical(const QPainter &painter, qreal devicePixels)
{
    const QTransform inv = painter.combinedTransform().inverted();
    const QLineF dx = inv.map(QLineF(0, 0, devicePixels, 0));
    const QLineF dy = inv.map(QLineF(0, 0, 0, devicePixels));
    return QSizeF(dx.length(), dy.length());
}

} // namespace qb
