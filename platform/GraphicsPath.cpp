#include "platform/GraphicsPath.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace qb {

void GraphicsPath::reset()
{
    clearPoints();
    m_fillMode = FillMode::Alternate;
}

void GraphicsPath::clearPoints()
{
    m_points.clear();
    m_types.clear();
    m_figureOpen = false;
}

void GraphicsPath::append(QPointF p, std::uint8_t type)
{
    m_points.append(p);
    m_types.append(type);
}

void GraphicsPath::addLine(QPointF from, QPointF to)
{
    // Both points are always stored, so a figure of two lines has four points
    // even when the lines meet; stored outlines rely on that count.
    append(from, m_figureOpen ? PathPointLine : PathPointStart);
    append(to, PathPointLine);
    m_figureOpen = true;
}

void GraphicsPath::closeFigure()
{
    if (m_figureOpen && !m_types.isEmpty())
        m_types.last() |= PathPointCloseSubpath;
    m_figureOpen = false;
}

void GraphicsPath::addPath(const GraphicsPath &other, QPointF offset)
{
    // A calendar page adds hundreds of texts one by one: grow by doubling, as
    // an exact reserve each time would copy the whole path every time, and
    // copy the points in one block and move them there rather than append
    // them one by one.
    const qsizetype had = m_points.size(), n = other.m_points.size();
    if (m_points.capacity() < had + n) {
        m_points.reserve(std::max(had + n, 2 * m_points.capacity()));
        m_types.reserve(std::max(had + n, 2 * m_types.capacity()));
    }
    m_points += other.m_points;
    if (!offset.isNull()) {
        QPointF *moved = m_points.data() + had;
        for (qsizetype i = 0; i < n; ++i)
            moved[i] += offset;
    }
    m_types += other.m_types;
    m_figureOpen = false;
}

void GraphicsPath::addPainterPath(const QPainterPath &path)
{
    int figureStart = -1; // index in m_points of the open subpath's first point
    auto finishFigure = [&]() {
        if (figureStart < 0)
            return;
        const int last = int(m_points.size()) - 1;
        if (last > figureStart && m_points[last] == m_points[figureStart]) {
            // Qt closes a contour with a line back to its start; the stored form
            // marks the figure closed instead.
            if ((m_types[last] & PathPointTypeMask) == PathPointLine && last - 1 > figureStart) {
                m_points.removeLast();
                m_types.removeLast();
            }
            m_types.last() |= PathPointCloseSubpath;
        }
        figureStart = -1;
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            finishFigure();
            figureStart = int(m_points.size());
            append(QPointF(e.x, e.y), PathPointStart);
            break;
        case QPainterPath::LineToElement:
            append(QPointF(e.x, e.y), PathPointLine);
            break;
        case QPainterPath::CurveToElement:
        case QPainterPath::CurveToDataElement:
            append(QPointF(e.x, e.y), PathPointBezier);
            break;
        }
    }
    finishFigure();
    m_figureOpen = false;
}

bool GraphicsPath::setPointsAndTypes(const QVector<QPointF> &points, const QVector<std::uint8_t> &types)
{
    if (points.size() != types.size())
        return false;
    int bezierRun = 0;
    for (qsizetype i = 0; i < types.size(); ++i) {
        const int t = types[i] & PathPointTypeMask;
        if (t == PathPointBezier) {
            if (i == 0 || (types[i - 1] & PathPointCloseSubpath))
                return false;
            ++bezierRun;
            continue;
        }
        if (bezierRun % 3 != 0)
            return false;
        bezierRun = 0;
        if (t == PathPointStart)
            continue;
        if (t != PathPointLine || i == 0)
            return false;
    }
    if (bezierRun % 3 != 0)
        return false;
    if (!types.isEmpty() && (types[0] & PathPointTypeMask) != PathPointStart)
        return false;
    m_points = points;
    m_types = types;
    m_figureOpen = false;
    return true;
}

void GraphicsPath::transform(const QTransform &t)
{
    for (QPointF &p : m_points)
        p = t.map(p);
}

namespace {

// Widens [lo, hi] by the cubic's values at the inner extremes of one
// coordinate: where the derivative 3(a t² + b t + c) is zero for 0 < t < 1.
void widenByCubicExtremes(qreal p0, qreal p1, qreal p2, qreal p3, qreal &lo, qreal &hi)
{
    // The curve keeps within its control points: with its ends taken, inner
    // points already inside [lo, hi] cannot widen it, as most of a glyph's
    // curves cannot.
    if (p1 >= lo && p1 <= hi && p2 >= lo && p2 <= hi)
        return;
    const qreal a = -p0 + 3 * p1 - 3 * p2 + p3;
    const qreal b = 2 * (p0 - 2 * p1 + p2);
    const qreal c = p1 - p0;
    auto at = [&](qreal t) {
        if (!(t > 0 && t < 1))
            return;
        const qreal u = 1 - t;
        const qreal v = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    if (qFuzzyIsNull(a)) {
        if (!qFuzzyIsNull(b))
            at(-c / b);
        return;
    }
    const qreal d = b * b - 4 * a * c;
    if (d < 0)
        return;
    const qreal r = std::sqrt(d);
    at((-b + r) / (2 * a));
    at((-b - r) / (2 * a));
}

} // namespace

QRectF GraphicsPath::bounds() const
{
    // Measured on the points themselves, curves at their extremes, as the
    // drawn outline is: building a QPainterPath for this cost more than the
    // rest of laying out a calendar page of several thousand glyph points.
    const qsizetype n = m_points.size();
    if (n == 0)
        return QRectF();
    qreal x0 = m_points[0].x(), x1 = x0, y0 = m_points[0].y(), y1 = y0;
    auto take = [&](QPointF p) {
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    };
    // Walks the figures as toPainterPath() does, so that a short Bézier run
    // at the end counts as the line it is drawn as.
    for (qsizetype i = 0; i < n; ++i) {
        const int t = m_types[i] & PathPointTypeMask;
        if (t == PathPointBezier && i > 0 && i + 2 < n) {
            const QPointF p0 = m_points[i - 1], p1 = m_points[i], p2 = m_points[i + 1], p3 = m_points[i + 2];
            take(p3);
            widenByCubicExtremes(p0.x(), p1.x(), p2.x(), p3.x(), x0, x1);
            widenByCubicExtremes(p0.y(), p1.y(), p2.y(), p3.y(), y0, y1);
            i += 2;
        } else {
            take(m_points[i]);
        }
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

QPainterPath GraphicsPath::toPainterPath() const
{
    QPainterPath out;
    out.setFillRule(m_fillMode == FillMode::Winding ? Qt::WindingFill : Qt::OddEvenFill);
    const qsizetype n = m_points.size();
    // Text outlines run to thousands of points; a closed figure may take one
    // more for the line back to its start.
    out.reserve(int(std::min<qsizetype>(n + n / 4 + 1, std::numeric_limits<int>::max())));
    for (qsizetype i = 0; i < n; ++i) {
        const int t = m_types[i] & PathPointTypeMask;
        if (t == PathPointStart) {
            out.moveTo(m_points[i]);
        } else if (t == PathPointBezier && i + 2 < n) {
            out.cubicTo(m_points[i], m_points[i + 1], m_points[i + 2]);
            i += 2;
        } else {
            out.lineTo(m_points[i]);
        }
        if (m_types[i] & PathPointCloseSubpath)
            out.closeSubpath();
    }
    return out;
}

namespace {

QFont makeFont(const QString &family, int style, qreal emSize)
{
    QFont font(family);
    font.setPixelSize(std::max(1, int(std::lround(emSize))));
    font.setBold(style & FontBold);
    font.setItalic(style & FontItalic);
    font.setUnderline(style & FontUnderline);
    font.setStrikeOut(style & FontStrikeout);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::ForceOutline | QFont::NoFontMerging));
    return font;
}

// Whether the family has a face of this weight and slant. Families the font
// database does not know by name (aliases such as "Arial") are resolved to the
// family that replaces them; one without a style list is taken as complete.
bool lookUpFace(const QString &family, int style)
{
    QString real = family;
    if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive))
        real = QFontInfo(QFont(family)).family();
    const QStringList styles = QFontDatabase::styles(real);
    if (styles.isEmpty())
        return true;
    const bool wantBold = style & FontBold;
    const bool wantItalic = style & FontItalic;
    for (const QString &s : styles) {
        const bool bold = QFontDatabase::weight(real, s) >= QFont::DemiBold;
        if (bold == wantBold && QFontDatabase::italic(real, s) == wantItalic)
            return true;
    }
    return false;
}

// Calendars lay out hundreds of texts in few fonts: the answer is kept per
// family and style.
bool familyHasFace(const QString &family, int style)
{
    static QMutex mutex;
    static QHash<QString, bool> known;
    const QString key = family + QLatin1Char('/') + QString::number(style & (FontBold | FontItalic));
    QMutexLocker lock(&mutex);
    auto it = known.constFind(key);
    if (it != known.constEnd())
        return *it;
    const bool has = lookUpFace(family, style);
    known.insert(key, has);
    return has;
}

// Splits one paragraph into lines no wider than maxWidth (0 or below: one line).
QStringList breakParagraph(const QString &para, const QFontMetricsF &fm, qreal maxWidth)
{
    if (maxWidth <= 0 || fm.horizontalAdvance(para) <= maxWidth)
        return {para};
    auto width = [&](const QString &s) {
        QString t = s;
        while (t.endsWith(QLatin1Char(' ')))
            t.chop(1);
        return fm.horizontalAdvance(t);
    };
    // Tokens: a word with the blanks that follow it.
    QStringList tokens;
    for (qsizetype i = 0; i < para.size();) {
        qsizetype j = i;
        while (j < para.size() && para[j] != QLatin1Char(' '))
            ++j;
        while (j < para.size() && para[j] == QLatin1Char(' '))
            ++j;
        tokens << para.mid(i, j - i);
        i = j;
    }
    QStringList lines;
    QString line;
    for (qsizetype k = 0; k < tokens.size(); ++k) {
        QString tok = tokens[k];
        if (line.isEmpty()) {
            // A word alone wider than the box breaks between characters.
            while (width(tok) > maxWidth && tok.trimmed().size() > 1) {
                qsizetype n = 1;
                while (n < tok.size() && fm.horizontalAdvance(tok.left(n + 1)) <= maxWidth)
                    ++n;
                lines << tok.left(n);
                tok = tok.mid(n);
            }
            line = tok;
        } else if (width(line + tok) <= maxWidth) {
            line += tok;
        } else {
            lines << line;
            line.clear();
            --k;
        }
    }
    if (!line.isEmpty() || lines.isEmpty())
        lines << line;
    for (QString &l : lines) {
        while (l.endsWith(QLatin1Char(' ')))
            l.chop(1);
    }
    return lines;
}

} // namespace

GpStatus GraphicsPath::addString(const QString &text, const QString &family, int style, qreal emSize,
                                 const QRectF &box, TextAlign align, bool wholeLines, bool *leftOut)
{
    if (leftOut)
        *leftOut = false;
    if (emSize <= 0)
        return GpStatus::InvalidParameter;
    if (!familyHasFace(family, style))
        return GpStatus::FontStyleNotFound;
    const QFont font = makeFont(family, style, emSize);
    const QFontMetricsF fm(font);
    // The font is built at a whole pixel size; glyphs are scaled to the exact em size.
    const qreal scale = emSize / font.pixelSize();

    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines;
    for (const QString &para : normalised.split(QLatin1Char('\n')))
        lines += breakParagraph(para, fm, box.width() / scale);

    const qreal lineHeight = fm.lineSpacing() * scale;
    QPainterPath glyphs;
    for (int i = 0; i < lines.size(); ++i) {
        const qreal top = box.top() + i * lineHeight;
        // A line ends at its descent (a hair of rounding is no reason to hide it).
        const bool outside = wholeLines ? top + (fm.ascent() + fm.descent()) * scale > box.bottom() + 0.01
                                        : top >= box.bottom();
        if (box.height() > 0 && outside) {
            // Blank lines at the end lose nothing.
            if (leftOut)
                for (int k = i; k < lines.size() && !*leftOut; ++k)
                    *leftOut = !lines[k].trimmed().isEmpty();
            break;
        }
        const qreal w = fm.horizontalAdvance(lines[i]) * scale;
        qreal x = box.left();
        if (align == TextAlign::Center)
            x += (box.width() - w) / 2;
        else if (align == TextAlign::Far)
            x += box.width() - w;
        QPainterPath line;
        line.addText(QPointF(0, 0), font, lines[i]);
        glyphs.addPath(QTransform(scale, 0, 0, scale, x, top + fm.ascent() * scale).map(line));
    }
    addPainterPath(glyphs);
    return GpStatus::Ok;
}

qreal measureTextWidth(const QString &text, const QString &family, int style, qreal emSize)
{
    if (emSize <= 0)
        return 0;
    const QFont font = makeFont(family, style, emSize);
    return QFontMetricsF(font).horizontalAdvance(text) * emSize / font.pixelSize();
}

} // namespace qb
