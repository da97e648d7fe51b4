/*
 * Computes where binding holes, wire holes, hanger notches, cut margins, fold lines and bleed
 * strips lie on a page, and paints the holes and notches. The geometry functions return plain
 * rectangles or lines and need no painter, so positions can be had without drawing. A product
 * without a given mark yields an empty result, which the fill functions skip; callers therefore
 * need not test the product first. The draw functions join the two steps.
 */
#include "view/PrintMarks.h"

#include "pages/BookPages.h"
#include "pages/FormatRecord.h"

#include <QFont>
#include <QPainter>

#include <algorithm>

namespace qb::marks {

namespace {
const QColor kMark(0, 0, 0, 150);

// Marks are translucent black discs without outline.
struct MarkPen {
    // Must be a named local that outlives the drawing calls: its destructor restores the painter,
    // so a temporary would lose the brush before the first disc.
    QPainter &p;
    explicit MarkPen(QPainter &painter) : p(painter)
    {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(kMark);
    }
    ~MarkPen() { p.restore(); }
};
} // namespace

QRect holeAt(int x, int y, int diameter) { return QRect(x, y, diameter, diameter); }

// The offsets run from centreX to each hole's left edge, so a mirrored pair needs dxLeft = dxRight
// + 53. A row counts while its top edge is above rowsEnd: with 500, rows start at 99, 198, 297,
// 396 and 495, and the last hole reaches past the limit.
QList<QRect> bindingHoles(int centreX, int dxRight, int dxLeft, int maxRows, int rowsEnd, bool right, bool left)
{
    QList<QRect> out;
    for (int i = 1; i <= maxRows && 99 * i < rowsEnd; ++i) {
        if (right)
            out << holeAt(centreX + dxRight, 99 * i, 53);
        if (left)
            out << holeAt(centreX - dxLeft, 99 * i, 53);
    }
    return out;
}

// 262 is 150 plus the diameter 112, which leaves the same gap of 150 on both sides of the middle.
QList<QRect> largeBindingHoles(int pageWidth)
{
    QList<QRect> out;
    for (int i = 1; i <= 4; ++i)
        out << holeAt(pageWidth / 2 + 150, 726 * i, 112) << holeAt(pageWidth / 2 - 262, 726 * i, 112);
    return out;
}

QList<QRect> ringBookHoles(const QString &code, int pageIndex)
{
    if (!qb::isRingBoundBook(code))
        return {};
    const bool cc = code == QLatin1String("CC");
    // Odd page indexes have their holes at the right, even ones at the left.
    const int x = pageIndex % 2 == 1 ? (cc ? 1655 : 4868) : 40;
    QList<QRect> out;
    for (int k = 1; k <= (cc ? 12 : 38); ++k)
        out << holeAt(x, 90 * k, 53);
    return out;
}

QList<QRect> calendarWireHoles(const QString &code, int centreX, int rowsEnd)
{
    FormatRecord f;
    f.m_strCode = code;
    if (!f.HasWireHoles())
        return {};
    // Beside the notch, or, without one, closer to the middle.
    const bool notch = f.HasHangerNotch();
    const int d = FormatRecord::kWireHoleDiameter, y = FormatRecord::kWireHoleTop;
    QList<QRect> out;
    // Holes run outwards from the middle, a step of two diameters leaving a gap one hole wide.
    // Here rowsEnd limits x, not y.
    for (int x = centreX - (notch ? 190 : 46); x > 53; x -= 2 * d)
        out << holeAt(x, y, d);
    for (int x = centreX + (notch ? 144 : 46); x < rowsEnd; x += 2 * d)
        out << holeAt(x, y, d);
    return out;
}

QRect hangerNotch(const QString &code, int centreX, int bleed)
{
    FormatRecord f;
    f.m_strCode = code;
    if (!f.HasHangerNotch())
        return {};
    // Halving first keeps the square centred on the cut line even for an odd diameter.
    const int r = FormatRecord::kHangerNotchDiameter / 2;
    return holeAt(centreX - r, bleed - r, 2 * r);
}

void fillHoles(QPainter &p, const QList<QRect> &holes)
{
    if (holes.isEmpty())
        return;
    MarkPen pen(p);
    for (const QRect &r : holes)
        p.drawEllipse(r);
}

void fillHangerNotch(QPainter &p, const QRect &square)
{
    if (square.isEmpty())
        return;
    // Qt counts angles in sixteenths of a degree from three o'clock, negative being clockwise, so
    // this fills the lower half.
    MarkPen pen(p);
    // Downwards from the cut line: the sweep runs clockwise on the page.
    p.drawPie(square, 0, -180 * 16);
}

void drawBindingHoles(QPainter &p, int centreX, int dxRight, int dxLeft, int rowsEnd, bool right, bool left)
{
    // At most 70 rows, so none starts below 6930.
    fillHoles(p, bindingHoles(centreX, dxRight, dxLeft, 70, rowsEnd, right, left));
}

void drawLargeBindingHoles(QPainter &p, int pageWidth) { fillHoles(p, largeBindingHoles(pageWidth)); }

void drawProductMarkers(QPainter &p, const FormatRecord &f, int pageWidth, int rowsEnd)
{
    fillHangerNotch(p, hangerNotch(f.m_strCode, pageWidth / 2, f.m_nPageBleed));
    fillHoles(p, calendarWireHoles(f.m_strCode, pageWidth / 2, rowsEnd));
}

QList<QRect> calendarCutMargin(const FormatRecord &f, int w, int h)
{
    const QRect cut = f.CalendarCutRect(w, h);
    // QRect::right() and bottom() would give one less than these sums. A cut of 80 x 180 at (10,
    // 10) on 100 x 200 gives 90 and 190, and four strips that meet without overlapping.
    const int right = cut.x() + cut.width(), bottom = cut.y() + cut.height();
    return {QRect(0, 0, w, cut.y()), QRect(0, cut.y(), cut.x(), cut.height()),
            QRect(right, cut.y(), w - right, cut.height()), QRect(0, bottom, w, h - bottom)};
}

QList<QLine> calendarFoldLines(const QString &code, bool cover, int w, int h, int b)
{
    if (code != QLatin1String("KPH"))
        return {};
    if (cover) {
        // The cover's two folds lie 82 apart and stop short of both edges by the bleed plus 154.
        const int d = b + 154;
        return {QLine(w / 2 - 41, d, w / 2 - 41, h - d), QLine(w / 2 + 41, d, w / 2 + 41, h - d)};
    }
    return {QLine(w / 2, 0, w / 2, h)};
}

// The side strips leave the corners to the top and bottom ones, so a translucent fill never
// doubles. A first spread has only its right half, a last one only its left; first wins if both
// are set.
QList<QRect> bookSpreadBleed(int w, int h, int b, bool first, bool last)
{
    if (first)
        return {QRect(w / 2, 0, w / 2, b), QRect(w - b, b, b, h - 2 * b), QRect(w / 2, h - b, w / 2, b)};
    if (last)
        return {QRect(0, 0, w / 2, b), QRect(0, b, b, h - 2 * b), QRect(0, h - b, w / 2, b)};
    return {QRect(0, 0, w, b), QRect(0, b, b, h - 2 * b), QRect(w - b, b, b, h - 2 * b), QRect(0, h - b, w, b)};
}

namespace {
// A light field with a grey edge and, when given, the maker's name, as the
// page view and the preview show the same places.
QImage labelledField(int w, int h, QColor fill, const QString &label)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    QPainter p(&img);
    p.setPen(QColor(120, 120, 120));
    // A one-pixel outline covers one pixel more than the given size, hence the minus one.
    p.drawRect(0, 0, w - 1, h - 1);
    if (!label.isEmpty()) {
        QFont font(QStringLiteral("Arial"));
        // Qt rejects a pixel size of zero, which a height below 3 would give.
        font.setPixelSize(std::max(1, h / 3));
        p.setFont(font);
        p.setPen(QColor(90, 90, 90));
        p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, label);
    }
    return img;
}
} // namespace

QImage backCoverMark()
{
    // Static locals are made once even when several threads ask at once.
    static const QImage mark = labelledField(125, 63, QColor(255, 255, 255), QStringLiteral("quenbrook"));
    return mark;
}

QImage cardImprintStrip()
{
    static const QImage strip = labelledField(435, 65, QColor(200, 200, 200), QString());
    return strip;
}

} // namespace qb::marks
