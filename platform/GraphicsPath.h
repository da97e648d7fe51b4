// A vector path kept the way the project file stores outlines: a flat list of
// points, each with a one-byte type (start of a figure, line, cubic Bézier
// point, plus a flag on the last point of a closed figure), and a fill mode.
// Picture outlines are four points; text outlines are glyph contours. Drawing
// converts to QPainterPath; the stored form stays exact, so a saved outline
// reads back with the same points.
//
// Text is laid out into a path here too (addString): the text is broken into
// lines that fit the layout box, aligned in it, and turned into glyph outlines.
#pragma once
#include "platform/GpStatus.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVector>
#include <cstdint>

namespace qb {

enum class FillMode { Alternate, Winding };

// Point types.
enum PathPointType : std::uint8_t {
    PathPointStart = 0,
    PathPointLine = 1,
    PathPointBezier = 3,
    PathPointTypeMask = 0x07,
    PathPointCloseSubpath = 0x80,
};

// Font style bits of a text object.
enum FontStyleBits { FontBold = 1, FontItalic = 2, FontUnderline = 4, FontStrikeout = 8 };

enum class TextAlign { Near, Center, Far };

class GraphicsPath {
public:
    GraphicsPath() = default;

    void reset(); // empties the path and returns to the alternate fill mode
    void clearPoints(); // empties the path, keeps the fill mode
    FillMode fillMode() const { return m_fillMode; }
    void setFillMode(FillMode mode) { m_fillMode = mode; }

    // Adds a line to the current figure; a new figure starts when none is open.
    void addLine(QPointF from, QPointF to);
    void closeFigure();
    void startFigure() { m_figureOpen = false; }
    // Appends the other path's figures unconnected, moved by offset (the same
    // points as translate() on a copy would give).
    void addPath(const GraphicsPath &other, QPointF offset = QPointF());
    void addPainterPath(const QPainterPath &path);

    // Builds a path from stored points and types; false (path unchanged) when the
    // types do not describe figures (a Bézier run not in threes, an unknown type).
    bool setPointsAndTypes(const QVector<QPointF> &points, const QVector<std::uint8_t> &types);

    int pointCount() const { return int(m_points.size()); }
    const QVector<QPointF> &points() const { return m_points; }
    const QVector<std::uint8_t> &types() const { return m_types; }
    QPointF point(int i) const { return m_points.value(i); }
    bool isEmpty() const { return m_points.isEmpty(); }

    void transform(const QTransform &t);
    void translate(qreal dx, qreal dy) { transform(QTransform::fromTranslate(dx, dy)); }
    // Bounds of the outline as drawn (a curve to its extremes, not to its
    // control points); empty rectangle at 0,0 when empty.
    QRectF bounds() const;

    QPainterPath toPainterPath() const;

    // Lays text out into the box (width or height 0 or below: no limit in that
    // direction) and appends its glyph outlines. Lines break at line feeds (a
    // carriage return before one is dropped) and between words where a line would
    // grow wider than the box; a word wider than the box breaks between characters.
    // Lines whose top lies below the box are left out; with wholeLines also every
    // line that would reach below the box, so that nothing is drawn outside it.
    // leftOut (when given) tells whether any line was left out. Fails with
    // FontStyleNotFound when the font family has no face of the asked weight and
    // slant.
    GpStatus addString(const QString &text, const QString &family, int style, qreal emSize,
                       const QRectF &box, TextAlign align, bool wholeLines = false, bool *leftOut = nullptr);

    friend bool operator==(const GraphicsPath &a, const GraphicsPath &b)
    {
        return a.m_fillMode == b.m_fillMode && a.m_points == b.m_points && a.m_types == b.m_types;
    }

private:
    void append(QPointF p, std::uint8_t type);

    QVector<QPointF> m_points;
    QVector<std::uint8_t> m_types;
    FillMode m_fillMode = FillMode::Alternate;
    bool m_figureOpen = false;
};

// Width of a single line of text as the layout above measures it, trailing blanks
// included.
qreal measureTextWidth(const QString &text, const QString &family, int style, qreal emSize);

} // namespace qb
