// After a format change every picture, frame and text follows the new page size.
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"

#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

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

PageRect mapped(const QTransform &t, const PageRect &r)
{
    const QRectF m = t.mapRect(QRectF(r.left, r.top, r.Width(), r.Height()));
    return PageRect(int(std::lround(m.left())), int(std::lround(m.top())), int(std::lround(m.right())),
                    int(std::lround(m.bottom())));
}

// How far an extent must move to lie within [left, right] x [0, h]: back from
// the right and bottom edges, then (when it is larger) to the left and top.
QPointF ontoSpan(const QRectF &extent, qreal left, qreal right, qreal h)
{
    qreal dx = 0, dy = 0;
    if (extent.right() > right)
        dx = right - extent.right();
    if (extent.left() + dx < left)
        dx = left - extent.left();
    if (extent.bottom() > h)
        dy = h - extent.bottom();
    if (extent.top() + dy < 0)
        dy = -extent.top();
    // Whole units, and far enough: a part of a unit left over the edge is still over it.
    auto whole = [](qreal d) { return d < 0 ? std::floor(d) : std::ceil(d); };
    return {whole(dx), whole(dy)};
}

// The pages side by side on a page slot, left to right, as spans of its width:
// a book's spread holds a left and a right page, its cover the back, the
// spine and the front (where the guide lines of the print stand); every other
// slot is one page.
std::vector<std::pair<qreal, qreal>> pagesAcross(bool book, bool cover, int w, int spine)
{
    if (!book)
        return {{0, w}};
    if (!cover)
        return {{0, w / 2}, {w / 2, w}};
    // A cover without a spine keeps an empty one, so that a back is a back and a front a front.
    return {{0, w / 2 - spine / 2}, {w / 2 - spine / 2, w / 2 + spine / 2}, {w / 2 + spine / 2, w}};
}

// Where an object goes on the page slot of the new format: into the same page
// it lay on (the one that holds it whole; the whole slot for one that lies
// across pages or off them), at the same place relative to that page, its
// centre moved with the page and its size scaled by one factor for both
// directions. The factor is the smaller of the page's two ratios, so that
// whatever lay on a page lies on it afterwards, and what lay side by side
// does not come to overlap.
struct Placement {
    QTransform t;
    float s = 1;
    qreal left = 0, right = 0; // the page it goes to, along the width
};

Placement placeOnNewPage(const QRectF &box, const std::vector<std::pair<qreal, qreal>> &was,
                         const std::vector<std::pair<qreal, qreal>> &now, int oldW, int oldH, int newW, int newH)
{
    std::pair<qreal, qreal> from{0, oldW}, to{0, newW};
    // A page that is no longer there (the spine of a cover without one) gives its objects the whole slot.
    for (size_t k = 0; k < was.size() && k < now.size(); ++k)
        if (box.left() >= was[k].first && box.right() <= was[k].second && was[k].second > was[k].first &&
            now[k].second > now[k].first) {
            from = was[k];
            to = now[k];
            break;
        }
    const qreal kx = (to.second - to.first) / (from.second - from.first);
    const qreal ky = qreal(newH) / qreal(oldH);
    Placement p;
    p.s = float(std::min(kx, ky));
    p.left = to.first;
    p.right = to.second;
    const QPointF c = box.center();
    const QPointF moved(to.first + (c.x() - from.first) * kx, c.y() * ky);
    p.t = QTransform::fromTranslate(-c.x(), -c.y()) * QTransform::fromScale(p.s, p.s) *
          QTransform::fromTranslate(moved.x(), moved.y());
    return p;
}

// Whole units around a mapped outline; what the arithmetic leaves past a whole
// unit by its rounding alone does not count.
PageRect wholeBoundsOf(const QRectF &r)
{
    constexpr qreal kSlack = 1e-3;
    return PageRect(int(std::floor(r.left() + kSlack)), int(std::floor(r.top() + kSlack)),
                    int(std::ceil(r.right() - kSlack)), int(std::ceil(r.bottom() - kSlack)));
}

void shift(CPictureObj &o, QPointF d)
{
    if (d.isNull())
        return;
    const PageRect b = o.GetBoundsRect(), a = o.GetAreaRect();
    const int dx = int(d.x()), dy = int(d.y());
    o.SetBoundsRect(PageRect(b.left + dx, b.top + dy, b.right + dx, b.bottom + dy));
    o.SetAreaRect(PageRect(a.left + dx, a.top + dy, a.right + dx, a.bottom + dy));
    o.m_path.translate(d.x(), d.y());
}

// A text goes where the pictures around it go, at their scale, and stays on
// its page: a text left at its old place lies off a page that became smaller
// in its direction, or across the spine, where it is neither seen whole nor
// printed. The text is laid out again in its moved box at the scaled size; an
// empty text frame keeps its outline, moved like a picture frame's. Letters
// that the new layout puts past the page's edge move the text back onto it.
void scaleText(CPictureObj &o, const Placement &p, int pageH)
{
    if (o.m_bPlaceholder) {
        o.m_path.transform(p.t);
        o.SetBoundsRect(wholeBoundsOf(o.m_path.bounds()));
        o.SetAreaRect(o.GetBoundsRect());
    } else {
        o.SetBoundsRect(mapped(p.t, o.GetBoundsRect()));
        o.SetAreaRect(mapped(p.t, o.GetAreaRect()));
        o.m_nFontSize = std::max(1, int(std::lround(float(o.m_nFontSize) * p.s)));
        o.m_path.clearPoints();
        o.BuildTextPath();
    }
    const PageRect b = o.GetBoundsRect();
    QRectF extent(b.left, b.top, b.Width(), b.Height());
    if (!o.m_path.isEmpty())
        extent = extent.united(o.m_path.bounds());
    shift(o, ontoSpan(extent, std::ceil(p.left), std::floor(p.right), pageH));
}

// What a calendar page prints: its pictures, frames and texts (letters
// included) and, on a month or week page, its calendar's boxes.
QRectF printedExtent(const CPictureObjList &page)
{
    QRectF extent;
    for (const CPictureObj *o : page.Objects()) {
        if (o->m_bBackground)
            continue;
        const PageRect b = o->GetBoundsRect();
        extent = extent.united(QRectF(b.left, b.top, b.Width(), b.Height()));
        if (o->m_bText && !o->m_path.isEmpty())
            extent = extent.united(o->m_path.bounds());
    }
    if (page.m_nMonthCode > 0)
        for (const QRectF *r : {&page.m_rcMonth, &page.m_rcYear, &page.m_rcGrid, &page.m_rcNotes})
            if (r->width() > 0 && r->height() > 0)
                extent = extent.united(*r);
    return extent;
}

} // namespace

void CDrelmoDoc::KeepCalendarClearOfBinding()
{
    if (m_nProductType != ProductCalendar || m_nFormat < 0 || m_nFormat >= kFormats)
        return;
    const FormatRecord &f = m_formats[m_nFormat];
    const int W = f.m_nPageWidth, H = f.m_nPageHeight;
    // Half a hole's width below the holes: what touches them looks punched.
    const int clear = f.BindingDepth() + FormatRecord::kWireHoleDiameter / 2;
    if (f.BindingDepth() <= 0 || W <= 0 || H <= clear)
        return;
    const int nPages = std::min<int>(std::min<int>(kCalendarSlots, int(m_pages.size())), m_nPageCount + 1);
    for (int i = 0; i < nPages; ++i) {
        CPictureObjList &page = *m_pages[size_t(i)];
        const QRectF c = printedExtent(page);
        if (c.isEmpty() || c.top() >= clear)
            continue;
        // The page's arrangement as a whole goes below the binding: its lower
        // edge stays (on the page), its upper edge comes down to the clear
        // line, and it shrinks by one factor where it does not fit otherwise,
        // so that nothing on it comes to overlap and each picture keeps its
        // proportions.
        const qreal bottom = std::min<qreal>(c.bottom(), H);
        const qreal k = std::min<qreal>(1, (bottom - clear) / c.height());
        if (k <= 0)
            continue;
        qreal left = c.center().x() - c.width() * k / 2;
        left = std::clamp<qreal>(left, 0, std::max<qreal>(0, W - c.width() * k));
        const QTransform t = QTransform::fromTranslate(-c.left(), -c.top()) * QTransform::fromScale(k, k) *
                             QTransform::fromTranslate(left, clear);
        for (CPictureObj *o : page.Objects()) {
            if (o->m_bBackground)
                continue;
            if (o->m_bText) {
                Placement p;
                p.t = t;
                p.s = float(k);
                p.left = 0;
                p.right = W;
                scaleText(*o, p, H);
                continue;
            }
            o->m_path.transform(t);
            const PageRect bounds = wholeBoundsOf(o->m_path.bounds());
            o->SetBoundsRect(bounds);
            o->SetAreaRect(bounds);
        }
        if (page.m_nMonthCode <= 0)
            continue;
        for (QRectF *r : {&page.m_rcMonth, &page.m_rcYear, &page.m_rcGrid, &page.m_rcNotes})
            if (r->width() > 0 && r->height() > 0)
                *r = t.mapRect(*r);
        // The calendar's letters shrink with its boxes (the grid fits its
        // point sizes to the boxes again).
        for (int *em : {&page.m_nTitleFontSize, &page.m_nWeekdayFontSize, &page.m_nDayFontSize,
                        &page.m_nWeekNumberFontSize})
            if (*em > 0)
                *em = std::max(4, int(std::lround(*em * k)));
        page.BuildCalendarGrid(&m_holidayDates);
    }
}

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
        const bool book = m_nProductType == ProductBook;
        const auto was = pagesAcross(book, cover, oldW, of.SpineWidth(m_nPageCount));
        const auto now = pagesAcross(book, cover, newW, nf.SpineWidth(m_nPageCount));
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
            if (oldW <= 0 || oldH <= 0 || newW <= 0 || newH <= 0)
                continue;
            const QRectF box(b.left, b.top, b.Width(), b.Height());
            const Placement p = placeOnNewPage(box, was, now, oldW, oldH, newW, newH);
            if (o->m_bText) {
                if (!p.t.isIdentity())
                    scaleText(*o, p, newH);
                continue;
            }
            o->m_path.transform(p.t);
            const PageRect bounds = wholeBoundsOf(o->m_path.bounds());
            o->SetBoundsRect(bounds);
            o->SetAreaRect(bounds);
        }
    }
}

void CDrelmoDoc::ChangeFormat(int oldFormat)
{
    if (m_nFormat < 0 || m_nFormat >= kFormats)
        return;
    if (m_nProductType == ProductCalendar) {
        ChangeCalendarFormat(oldFormat);
        return;
    }
    // The objects go onto the new pages first: a scrapbook's design lays each
    // page out anew and takes for a page's frames the pictures that lie on
    // that page of the new format, not those that lay there in the old one.
    ScaleObjectsToFormat(oldFormat, m_nFormat);
    ApplyThemeBackgrounds();
}
