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
    if (offset.isNull()) {
        m_points += other.m_points;
    } else {
        // No reserve: a calendar page adds hundreds of texts one by one, and an
        // exact reserve each time would copy the whole path every time.
        for (QPointF p : other.m_points)
            m_points.append(p + offset);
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

QRectF GraphicsPath::bounds() const
{
    if (m_points.isEmpty())
        return QRectF();
    return toPainterPath().boundingRect();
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
