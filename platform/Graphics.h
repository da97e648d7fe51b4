// Drawing helpers over QPainter for what the page and object drawing needs:
// pictures drawn onto a parallelogram given by three corners, colour matrices
// applied to pictures, COLORREF colours, and the device-pixel size of a logical
// length. The painter's world transform plays the part of the page's mapping
// mode: callers draw in page units.
#pragma once
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <cstdint>

namespace qb {

enum class Interpolation { NearestNeighbor, Bilinear, HighQuality };

// An opaque (or `alpha`) colour from a COLORREF value 0x00BBGGRR.
QColor colorFromRef(std::uint32_t colorref, int alpha = 255);

// A 5 x 5 colour matrix acting on the row vector (red, green, blue, alpha, 1)
// with components from 0 to 1: row 4 holds the offsets. The result of every
// component is limited to 0-1 and rounded to 8 bits.
using ColorMatrixRows = float[5][5];

// The picture with the matrix applied: opaque 32-bit pictures stay in their
// format when the matrix keeps them opaque, others become premultiplied ARGB.
// Null when the picture is null or memory runs out. A picture handed over
// (std::move) that nothing else shares is changed in place instead of copied.
QImage applyColorMatrix(QImage image, const ColorMatrixRows &m);

// The transform that takes the source rectangle onto the parallelogram whose
// left-top, right-top and left-bottom corners are given; false when the source
// rectangle is empty.
bool parallelogramTransform(const QRectF &source, QPointF leftTop, QPointF rightTop, QPointF leftBottom,
                            QTransform *out);

// Draws the source rectangle of the picture onto the parallelogram, on top of
// the painter's current transform and clip.
void drawImageOnPoints(QPainter &painter, const QImage &image, const QRectF &source, QPointF leftTop,
                       QPointF rightTop, QPointF leftBottom, Interpolation mode);

// How long `devicePixels` device pixels are in the painter's logical units, along x
// and y (16 x 16 icons keep their screen size at every zoom).
QSizeF deviceToLogical(const QPainter &painter, qreal devicePixels);

} // namespace qb
