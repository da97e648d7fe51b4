#include "view/PrintMarks.h"

#include "pages/FormatRecord.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace qb::marks {

namespace {
const QColor kMark(0, 0, 0, 150);

void disc(QPainter &p, double cx, double cy, double d) { p.drawEllipse(QRectF(cx - d / 2, cy - d / 2, d, d)); }

// Marks are translucent black discs without outline.
struct MarkPen {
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

void drawBindingHoles(QPainter &p, int centreX, int dxRight, int dxLeft, int rowsEnd, bool right, bool left)
{
    MarkPen pen(p);
    for (int i = 1; i <= 70 && 99 * i < rowsEnd; ++i) {
        if (right)
            disc(p, centreX + dxRight, 99 * i, 53);
        if (left)
            disc(p, centreX - dxLeft, 99 * i, 53);
    }
}

void drawLargeBindingHoles(QPainter &p, int pageWidth)
{
    MarkPen pen(p);
    for (int i = 1; i <= 4; ++i) {
        disc(p, pageWidth / 2 + 150, 726 * i, 112);
        disc(p, pageWidth / 2 - 262, 726 * i, 112);
    }
}

void drawProductMarkers(QPainter &p, const FormatRecord &f, int pageWidth, int rowsEnd)
{
    if (f.m_strCode.contains(QLatin1String("KP")))
        return;
    MarkPen pen(p);
    const int w = pageWidth;
    int leftStart = w / 2 - 46, rightStart = w / 2 + 46;
    if (!f.m_strCode.contains(QLatin1String("KT"))) {
        // The hanger notch: the lower half of a disc centred on the cut line.
        QPainterPath notch;
        const QRectF r(w / 2 - 118, f.m_nPageBleed - 118, 236, 236);
        notch.moveTo(r.center());
        notch.arcTo(r, 0, -180);
        notch.closeSubpath();
        p.drawPath(notch);
        leftStart = w / 2 - 190;
        rightStart = w / 2 + 144;
    }
    for (int x = leftStart; x > 53; x -= 92)
        disc(p, x, 70, 46);
    for (int x = rightStart; x < rowsEnd; x += 92)
        disc(p, x, 70, 46);
}

QList<QLine> calendarFoldLines(const QString &code, bool cover, int w, int h, int b)
{
    if (code != QLatin1String("KPH"))
        return {};
    if (cover) {
        const int d = b + 154;
        return {QLine(w / 2 - 41, d, w / 2 - 41, h - d), QLine(w / 2 + 41, d, w / 2 + 41, h - d)};
    }
    return {QLine(w / 2, 0, w / 2, h)};
}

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
    p.drawRect(0, 0, w - 1, h - 1);
    if (!label.isEmpty()) {
        QFont font(QStringLiteral("Arial"));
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
