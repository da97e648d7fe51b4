// After a format change every picture and frame follows the new page size.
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
            if (o->m_bText)
                continue;
            const PageRect b = o->GetBoundsRect();
            const int cx = b.left + b.Width() / 2;
            const int cy = b.top + b.Height() / 2;
            if (o->m_bBackground) {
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
            const float s = rw == 1.0f ? rh : rh == 1.0f ? rw : std::min(rw, rh);
            const float dx = float(nf.m_nPageWidth) * float(b.left) / float(of.m_nPageWidth) - float(b.left);
            const float dy = float(nf.m_nPageHeight) * float(b.top) / float(of.m_nPageHeight) - float(b.top);
            const QTransform t = QTransform::fromTranslate(-cx, -cy) * QTransform::fromScale(s, s) *
                                 QTransform::fromTranslate(cx, cy) * QTransform::fromTranslate(dx, dy);
            o->m_path.transform(t);
            const QRectF r = o->m_path.bounds();
            const PageRect bounds(int(std::floor(r.left())), int(std::floor(r.top())), int(std::ceil(r.right())),
                                  int(std::ceil(r.bottom())));
            o->SetBoundsRect(bounds);
            o->SetAreaRect(bounds);
        }
    }
}
