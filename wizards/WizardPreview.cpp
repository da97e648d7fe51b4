/*
 * Draws a calendar page into a fixed 450-pixel image and shows that image in a small dialog.
 * RenderCalendarPreview has the page rebuild its grid, gets the mapping from
 * CalendarPreviewTransform and fills the page's paths through it; the dialog repeats all this at
 * each paint, so it shows the page's current state and keeps no image. PreviewIcon stands apart
 * and needs no document.
 */
#include "wizards/WizardPreview.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"

#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cmath>

namespace qb::wizard {

bool CalendarPreviewTransform(const CPictureObjList &page, QTransform &out)
{
    const QRectF y = page.m_rcYear, m = page.m_rcMonth, g = page.m_rcGrid, n = page.m_rcNotes;
    // The notes area is left out of the horizontal extent and counts only for top and bottom, so
    // its width has no influence on the scale.
    const int left = int(std::min({y.x(), m.x(), g.x()}));
    const int right = int(std::max({y.x() + y.width(), m.x() + m.width(), g.x() + g.width()}));
    const int top = int(std::min({y.y(), m.y(), g.y(), n.y()}));
    const int bottom = int(std::max({y.y() + y.height(), m.y() + m.height(), g.y() + g.height(), n.y() + n.height()}));
    // Areas without extent have no scale: nothing is drawn rather than a division by zero.
    if (right <= left || bottom <= top)
        return false;
    // The smaller factor is used for both directions, which keeps the proportions and holds both
    // extents within 445 pixels. Areas 1000 wide and 500 high give 0.445 and 0.89; 0.445 is taken
    // and the drawing becomes 445 by 222.5.
    const float sx = 445.0f / float(right - left), sy = 445.0f / float(bottom - top);
    float scale, shiftX, shiftY;
    if (sy > sx) {
        scale = sx;
        const int margin = int((450.0f - float(bottom - top) * sx) / 2.0f);
        shiftX = 3;
        shiftY = 3.0f * float(margin);
    } else {
        scale = sy;
        const int margin = int((450.0f - float(right - left) * sy) / 2.0f);
        shiftX = 3.0f * float(margin);
        shiftY = 3;
    }
    QTransform t;
    t.scale(scale, scale);
    // Qt applies this shift before the scale above, so it counts in page units: at scale 0.445 a
    // shift of 3 puts the left edge about 1.3 pixels in.
    t.translate(shiftX - left, shiftY - top);
    out = t;
    return true;
}

QImage RenderCalendarPreview(CPictureObjList &page)
{
    QImage img(450, 450, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(233, 233, 233));
    // Must come before the paths are read below; it works on the caller's own page, hence the
    // non-const parameter.
    page.BuildCalendarGrid();
    QTransform t;
    if (!CalendarPreviewTransform(page, t))
        return img;
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    auto fill = [&](const qb::GraphicsPath &path, COLORREF c) {
        // A COLORREF keeps red in its lowest byte: 0x0000FF is pure red, not blue.
        p.setBrush(QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
        p.drawPath(t.map(path.toPainterPath()));
    };
    fill(page.m_pathTitle, page.m_clrTitle);
    fill(page.m_pathDays, page.m_clrDays);
    if (page.m_bShowWeekdays)
        fill(page.m_pathWeekdays, page.m_clrWeekdays);
    if (page.m_bShowTable)
        fill(page.m_pathTable, 0);
    if (page.m_bShowWeekNumbers)
        fill(page.m_pathWeekNumbers, page.m_clrWeekNumbers);
    return img;
}

} // namespace qb::wizard

CAssVorschau::CAssVorschau(CDrelmoDoc *doc, QWidget *parent) : QDialog(parent), m_pDoc(doc)
{
    setWindowTitle(QStringLiteral("Vorschau"));
    // The 40 pixels below the square image hold the OK button.
    setFixedSize(450, 490);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(365, 455, 75, 24);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void CAssVorschau::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(233, 233, 233));
    // Index 1 is drawn, so at least two pages must exist; otherwise only the background appears.
    if (!m_pDoc || m_pDoc->m_pages.size() < 2)
        return;
    p.drawImage(0, 0, qb::wizard::RenderCalendarPreview(*m_pDoc->m_pages[1]));
}

QIcon qb::wizard::PreviewIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(40, 40, 40), 1.6));
    p.setBrush(QColor(210, 230, 250));
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    p.setPen(QPen(QColor(40, 40, 40), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
    // The painter must let go of the pixmap before the icon takes its copy.
    p.end();
    return QIcon(pm);
}
