// After a format change every picture, frame and text follows the new page size.
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"

#include <QTransform>
#include <cmath>
#include <cstdlib>

namespace {

int slotsOf(int productType)
{
    switch (productType) {
    case ProductBook:
        return 208;
    case ProductCalendar:
        return 56;
    case ProductPoster:
        return 1;
    case ProductCards:
        return 400;
    default:
        return 0;
    }
}

PageRect wholeBounds(const QRectF &r)
{
    return PageRect(int(std::floor(r.left())), int(std::floor(r.top())), int(std::ceil(r.right())),
                    int(std::ceil(r.bottom())));
}

PageRect mapped(const QTransform &t, const PageRect &r)
{
    const QRectF m = t.mapRect(QRectF(r.left, r.top, r.Width(), r.Height()));
    return PageRect(int(std::lround(m.left())), int(std::lround(m.top())), int(std::lround(m.right())),
                    int(std::lround(m.bottom())));
}

// How far an extent must move to lie on a page of w x h: back from the right
// and bottom edges, then (when it is larger than the page) to the left and top.
QPointF ontoPage(const QRectF &extent, int w, int h)
{
    qreal dx = 0, dy = 0;
    if (extent.right() > w)
        dx = w - extent.right();
    if (extent.left() + dx < 0)
        dx = -extent.left();
    if (extent.bottom() > h)
        dy = h - extent.bottom();
    if (extent.top() + dy < 0)
        dy = -extent.top();
    return {std::round(dx), std::round(dy)};
}

// A text goes where the pictures around it go, at their scale, and stays on
// the page: a text left at its old place lies off a page that became smaller
// in its direction, where it is neither seen nor printed. The text is laid out
// again in its moved box at the scaled size; an empty text frame keeps its
// outline, moved like a picture frame's.
void scaleText(CPictureObj &o, const QTransform &t, float s, int pageW, int pageH)
{
    if (o.m_bPlaceholder) {
        o.m_path.transform(t);
        o.SetBoundsRect(wholeBounds(o.m_path.bounds()));
        o.SetAreaRect(o.GetBoundsRect());
    } else {
        o.SetBoundsRect(mapped(t, o.GetBoundsRect()));
        o.SetAreaRect(mapped(t, o.GetAreaRect()));
        o.m_nFontSize = std::max(1, int(std::lround(float(o.m_nFontSize) * s)));
        o.m_path.clearPoints();
        o.BuildTextPath();
    }
    const PageRect b = o.GetBoundsRect();
    QRectF extent(b.left, b.top, b.Width(), b.Height());
    if (!o.m_path.isEmpty())
        extent = extent.united(o.m_path.bounds());
    const QPointF d = ontoPage(extent, pageW, pageH);
    if (d.isNull())
        return;
    const PageRect a = o.GetAreaRect();
    o.SetBoundsRect(PageRect(b.left + int(d.x()), b.top + int(d.y()), b.right + int(d.x()), b.bottom + int(d.y())));
    o.SetAreaRect(PageRect(a.left + int(d.x()), a.top + int(d.y()), a.right + int(d.x()), a.bottom + int(d.y())));
    o.m_path.translate(d.x(), d.y());
}

} // namespace

void CDrelmoDoc::ScaleObjectsToFormat(int oldFormat, int newFormat)
{
    if (oldFormat < 0 || oldFormat >= kFormats || newFormat < 0 || newFormat >= kFormats)
        return;
    const FormatRecord &of = m_formats[oldFormat];
    const FormatRecord &nf = m_formats[newFormat];
    const int nSlots = std::min<int>(slotsOf(m_nProductType), int(m_pages.size()));
    for (int i = 0; i < nSlots; ++i) {
        const bool cover = m_nProductType == ProductBook && i == 0;
        const int oldW = cover ? of.m_nCoverWidth : of.m_nPageWidth;
        const int oldH = cover ? of.m_nCoverHeight : of.m_nPageHeight;
        const int newW = cover ? nf.m_nCoverWidth : nf.m_nPageWidth;
        const int newH = cover ? nf.m_nCoverHeight : nf.m_nPageHeight;
        for (CPictureObj *o : m_pages[size_t(i)]->Objects()) {
            const PageRect b = o->GetBoundsRect();
            const int cx = b.left + b.Width() / 2;
            const int cy = b.top + b.Height() / 2;
            if (o->m_bBackground && !o->m_bText) {
                const int savedW = m_nPageWidth, savedH = m_nPageHeight;
                m_nPageWidth = newW;
                m_nPageHeight = newH;
                const bool newHorizontal = m_nProductType == ProductCards && nf.m_nFolding == 2;
                // Halves above each other on a horizontally folded card, else side by side.
                const bool oldHorizontal = m_nProductType == ProductCards && of.m_nFolding == 2;
                const int c = oldHorizontal ? cy : cx;
                const int extent = oldHorizontal ? oldH : oldW;
                int area = 2;
                if (std::abs(c - extent / 4) <= 10)
                    area = newHorizontal ? 4 : 1;
                else if (std::abs(c - extent / 2) > 10)
                    area = newHorizontal ? 5 : 3;
                const bool fill = oldHorizontal ? b.Width() >= oldW : b.Height() >= oldH;
                FitPictureToArea(o, area, fill);
                m_nPageWidth = savedW;
                m_nPageHeight = savedH;
                continue;
            }
            // A format without a size gives no ratio: such objects stay as they are.
            if (oldW <= 0 || oldH <= 0 || of.m_nPageWidth <= 0 || of.m_nPageHeight <= 0)
                continue;
            const float rw = float(newW) / float(oldW);
            const float rh = float(newH) / float(oldH);
            // A text grows only as far as the page grows in both directions, so
            // that its box still fits the page.
            const float s = o->m_bText ? std::min(rw, rh) : rw == 1.0f ? rh : rh == 1.0f ? rw : std::min(rw, rh);
            const float dx = float(nf.m_nPageWidth) * float(b.left) / float(of.m_nPageWidth) - float(b.left);
            const float dy = float(nf.m_nPageHeight) * float(b.top) / float(of.m_nPageHeight) - float(b.top);
            const QTransform t = QTransform::fromTranslate(-cx, -cy) * QTransform::fromScale(s, s) *
                                 QTransform::fromTranslate(cx, cy) * QTransform::fromTranslate(dx, dy);
            if (o->m_bText) {
                if (!t.isIdentity())
                    scaleText(*o, t, s, newW, newH);
                continue;
            }
            o->m_path.transform(t);
            const PageRect bounds = wholeBounds(o->m_path.bounds());
            o->SetBoundsRect(bounds);
            o->SetAreaRect(bounds);
        }
    }
}
