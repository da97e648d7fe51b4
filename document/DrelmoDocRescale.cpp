// After a format change every picture, frame and text follows the new page
// size; a calendar page's print is fitted onto its page, below the binding.
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "pages/CalendarTime.h"

#include <QTransform>
#include <algorithm>
#include <array>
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

// How far an extent must move to lie within [left, right] x [top, bottom]:
// back from the right and bottom edges, then (when it is larger) to the left
// and top.
QPointF ontoSpan(const QRectF &extent, qreal left, qreal right, qreal top, qreal bottom)
{
    qreal dx = 0, dy = 0;
    if (extent.right() > right)
        dx = right - extent.right();
    if (extent.left() + dx < left)
        dx = left - extent.left();
    if (extent.bottom() > bottom)
        dy = bottom - extent.bottom();
    if (extent.top() + dy < top)
        dy = top - extent.top();
    // Whole units, and far enough: a part of a unit left over the edge is still over it.
    auto whole = [](qreal d) { return d < 0 ? std::floor(d) : std::ceil(d); };
    return {whole(dx), whole(dy)};
}

// The pages side by side on a page slot, left to right, as spans of its width:
// a book's spread holds a left and a right page, its cover the back, the
// spine and the front (where the guide lines of the print stand); every other
// slot is one page.
std::vector<QRectF> pagesAcross(bool book, bool cover, int w, int h, int spine)
{
    auto span = [h](qreal left, qreal right) { return QRectF(QPointF(left, 0), QPointF(right, h)); };
    if (!book)
        return {span(0, w)};
    if (!cover)
        return {span(0, w / 2), span(w / 2, w)};
    // A cover without a spine keeps an empty one, so that a back is a back and a front a front.
    return {span(0, w / 2 - spine / 2), span(w / 2 - spine / 2, w / 2 + spine / 2), span(w / 2 + spine / 2, w)};
}

// The panels of a folded card's sheet, which are printed, folded and seen
// apart as a book's pages are: the halves on either side of the fold, left
// then right for a vertical fold, top then bottom for a horizontal one (so
// that the front, right or bottom, stays the front). An unfolded card is one
// panel.
std::vector<QRectF> cardPanels(int folding, int w, int h)
{
    if (folding == 1)
        return {QRectF(0, 0, w / 2, h), QRectF(QPointF(w / 2, 0), QPointF(w, h))};
    if (folding == 2)
        return {QRectF(0, 0, w, h / 2), QRectF(QPointF(0, h / 2), QPointF(w, h))};
    return {QRectF(0, 0, w, h)};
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
    QRectF page; // the page it goes to
};

// A slot whose pages are not the same in number in the two formats (a folded
// card made flat) maps whole.
Placement placeOnNewPage(const QRectF &box, const std::vector<QRectF> &was, const std::vector<QRectF> &now, int oldW,
                         int oldH, int newW, int newH)
{
    QRectF from(0, 0, oldW, oldH), to(0, 0, newW, newH);
    // A page holds what lies within it; along a direction in which it spans
    // the whole slot, also what reaches past the slot's edges.
    auto holds = [&](const QRectF &page) {
        const bool across = box.left() >= page.left() && box.right() <= page.right();
        const bool down = (page.top() <= 0 && page.bottom() >= oldH) || (box.top() >= page.top() && box.bottom() <= page.bottom());
        return across && down;
    };
    // A page that is no longer there (the spine of a cover without one) gives its objects the whole slot.
    for (size_t k = 0; was.size() == now.size() && k < was.size(); ++k)
        if (holds(was[k]) && was[k].width() > 0 && now[k].width() > 0 && was[k].height() > 0 && now[k].height() > 0) {
            from = was[k];
            to = now[k];
            break;
        }
    const qreal kx = to.width() / from.width();
    const qreal ky = to.height() / from.height();
    Placement p;
    p.s = float(std::min(kx, ky));
    p.page = to;
    const QPointF c = box.center();
    const QPointF moved(to.left() + (c.x() - from.left()) * kx, to.top() + (c.y() - from.top()) * ky);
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
void scaleText(CPictureObj &o, const Placement &p)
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
    shift(o, ontoSpan(extent, std::ceil(p.page.left()), std::floor(p.page.right()), std::ceil(p.page.top()),
                      std::floor(p.page.bottom())));
}

// The largest of the offered point sizes whose em size (four times it) is
// not above em; em itself, at least 1, when it is below every one.
template <size_t N>
int offeredEmNotAbove(qreal em, const std::array<int, N> &points)
{
    int best = 0;
    for (int p : points)
        if (4 * p <= em + 1e-6)
            best = 4 * p;
    return best > 0 ? best : std::max(1, int(std::floor(em)));
}

QRectF unitedWith(const QRectF &extent, const QRectF &r) { return extent.isNull() ? r : extent.united(r); }

QRectF objectExtent(const CPictureObj &o)
{
    const PageRect b = o.GetBoundsRect();
    QRectF e(b.left, b.top, b.Width(), b.Height());
    if (!o.m_path.isEmpty())
        e = e.united(o.m_path.bounds());
    return e;
}

// Parked beside the page: nothing of it is printed.
bool whollyOff(const QRectF &e, const QSizeF &page)
{
    return e.right() <= 0 || e.bottom() <= 0 || e.left() >= page.width() || e.top() >= page.height();
}

bool hasCalendar(const CPictureObjList &page) { return page.m_nMonthCode > 0; }

std::vector<QRectF *> calendarBoxes(CPictureObjList &page)
{
    std::vector<QRectF *> boxes{&page.m_rcMonth, &page.m_rcGrid};
    if (page.m_bShowYear)
        boxes.push_back(&page.m_rcYear);
    if (page.m_nNotesSplit > 0)
        boxes.push_back(&page.m_rcNotes);
    return boxes;
}

// What a calendar's grid prints: its boxes and every layer the grid drew.
QRectF calendarExtent(CPictureObjList &page)
{
    QRectF extent;
    for (const QRectF *r : calendarBoxes(page))
        if (r->width() > 0 && r->height() > 0)
            extent = unitedWith(extent, *r);
    for (const qb::GraphicsPath *path :
         {&page.m_pathTitle, &page.m_pathWeekdays, &page.m_pathDays, &page.m_pathTable, &page.m_pathWeekNumbers,
          &page.m_pathWeekNumberCells, &page.m_pathWeekdayCells, &page.m_pathHolidayCells, &page.m_pathDayCells,
          &page.m_pathNotes})
        if (!path->isEmpty())
            extent = unitedWith(extent, path->bounds());
    return extent;
}

// What a calendar page prints: its pictures, frames and texts (letters
// included) and, on a month, week or year page, its calendar's boxes and what
// the grid drew.
QRectF printedExtent(CPictureObjList &page, const QSizeF &size)
{
    QRectF extent;
    for (const CPictureObj *o : page.Objects()) {
        if (o->m_bBackground)
            continue;
        const QRectF e = objectExtent(*o);
        if (!whollyOff(e, size))
            extent = unitedWith(extent, e);
    }
    if (!hasCalendar(page))
        return extent;
    const QRectF grid = calendarExtent(page);
    return grid.isNull() ? extent : unitedWith(extent, grid);
}

// The other periods a calendar page's fit measures besides its own: every
// month of its year on a month page; on a week page a week of every month,
// whose month names differ; none on a year page. Rows, days and names differ
// from month to month, and the grid caps some letter sizes by the cells of
// the month it draws: measured over all of them, every page of a calendar
// gets the same fit and the same letters, whatever month it shows.
std::vector<int> otherPeriods(const CPictureObjList &page)
{
    std::vector<int> codes;
    const int code = page.m_nMonthCode, year = page.m_nYear;
    if (year < qb::kFirstCalendarYear || year > qb::kLastCalendarYear)
        return codes;
    for (int m = 1; m <= 12; ++m) {
        int other = 0;
        if (code >= 1 && code <= 12)
            other = m;
        else if (code >= 101 && code <= 999)
            other = 100 + qb::CalendarDate(year, m, 15).isoWeek();
        if (other != 0 && other != code)
            codes.push_back(other);
    }
    return codes;
}

// One axis of the fit: where the scaled extent [lo, lo + length * k] goes in
// [from, to]. The edge that crossed a border comes to it; an extent that
// crossed neither keeps its centre (it only shrinks for the other axis); one
// that crossed both is centred.
qreal placeOnAxis(qreal lo, qreal hi, qreal from, qreal to, qreal k)
{
    const qreal length = (hi - lo) * k;
    qreal start;
    if (lo < from && hi > to)
        start = (from + to - length) / 2;
    else if (lo < from)
        start = from;
    else if (hi > to)
        start = to - length;
    else
        start = (lo + hi) / 2 - length / 2;
    return std::clamp(start, from, std::max(from, to - length));
}

// The one factor the extent must shrink by to fit the area (1 when it fits as is).
qreal shrinkFor(const QRectF &extent, const QRectF &area)
{
    if (extent.isEmpty())
        return 1;
    return std::min<qreal>({1, area.width() / extent.width(), area.height() / extent.height()});
}

bool liesWithin(const QRectF &extent, const QRectF &area)
{
    constexpr qreal kSlack = 1e-3;
    return extent.isEmpty() || (extent.left() >= area.left() - kSlack && extent.top() >= area.top() - kSlack &&
                                extent.right() <= area.right() + kSlack && extent.bottom() <= area.bottom() + kSlack);
}

void moveText(CPictureObj &o, const QTransform &t, qreal k, bool letters)
{
    if (o.m_bPlaceholder) {
        o.m_path.transform(t);
        o.SetBoundsRect(wholeBoundsOf(o.m_path.bounds()));
        o.SetAreaRect(o.GetBoundsRect());
        return;
    }
    o.SetBoundsRect(mapped(t, o.GetBoundsRect()));
    o.SetAreaRect(mapped(t, o.GetAreaRect()));
    if (letters)
        o.m_nFontSize = offeredEmNotAbove(o.m_nFontSize * k, CPictureObj::kTextPointSizes);
    o.m_path.clearPoints();
    o.BuildTextPath();
}

// Transforms what the page prints (the objects counted in its extent and the
// calendar boxes); with letters its texts' and calendar's fixed letter sizes
// shrink with k.
void transformPage(CPictureObjList &page, const QSizeF &size, const QTransform &t, qreal k, bool letters)
{
    for (CPictureObj *o : page.Objects()) {
        if (o->m_bBackground || whollyOff(objectExtent(*o), size))
            continue;
        if (o->m_bText) {
            moveText(*o, t, k, letters);
            continue;
        }
        o->m_path.transform(t);
        const PageRect bounds = wholeBoundsOf(o->m_path.bounds());
        o->SetBoundsRect(bounds);
        o->SetAreaRect(bounds);
    }
    if (!hasCalendar(page))
        return;
    for (QRectF *r : {&page.m_rcMonth, &page.m_rcYear, &page.m_rcGrid, &page.m_rcNotes})
        if (r->width() > 0 && r->height() > 0)
            *r = t.mapRect(*r);
    // Below 10 an em size is the grid's own choice, fitted to the box anew.
    if (letters)
        for (int *em : {&page.m_nTitleFontSize, &page.m_nWeekdayFontSize, &page.m_nDayFontSize,
                        &page.m_nWeekNumberFontSize})
            if (*em >= 10)
                *em = std::max(10, offeredEmNotAbove(*em * k, CPictureObjList::kCalendarPointSizes));
}

// Whether a month name or year the page sets upright (a letter a line) stands
// in a box wider than high. A year page sets its twelve month names in a
// twelfth of the month box: side by side along a flat grid, else one above
// the other.
bool uprightInFlatBox(const CPictureObjList &page, bool month)
{
    if (!month)
        return page.m_bShowYear && page.m_bYearVertical && page.m_rcYear.width() > page.m_rcYear.height();
    if (!page.m_bMonthVertical)
        return false;
    QSizeF box = page.m_rcMonth.size();
    if (page.m_nMonthCode >= 1001) {
        if (page.m_rcGrid.height() <= page.m_rcGrid.width())
            box.setWidth(box.width() / 12);
        else
            box.setHeight(page.m_rcGrid.height() / 12);
    }
    return box.width() > box.height();
}

} // namespace

void CDrelmoDoc::FitCalendarPageToPrint(int page, QSizeF size)
{
    if (page < 0 || page >= int(m_pages.size()))
        return;
    FitCalendarPageToPrint(*m_pages[size_t(page)], size);
}

void CDrelmoDoc::FitCalendarPageToPrint(CPictureObjList &page, QSizeF size) const
{
    if (m_nProductType != ProductCalendar || m_nFormat < 0 || m_nFormat >= kFormats || !(size.width() > 0) ||
        !(size.height() > 0))
        return;
    const FormatRecord &f = m_formats[m_nFormat];
    const QRectF area = f.CalendarPrintArea(int(size.width()), int(size.height()));
    if (area.isEmpty())
        return;
    // Whole units of the objects' bounds and the grid's integer boxes may
    // round a little outwards: the fit aims a unit inside.
    const QRectF aim = area.adjusted(1, 1, -1, -1);
    const std::vector<int> others = hasCalendar(page) ? otherPeriods(page) : std::vector<int>{};
    // The page's grid built for the other periods, then for its own last:
    // what all of them print, around the page's own objects.
    auto measure = [&] {
        QRectF grids;
        if (hasCalendar(page)) {
            const int own = page.m_nMonthCode;
            for (int code : others) {
                page.m_nMonthCode = code;
                page.BuildCalendarGrid(&m_holidayDates);
                const QRectF e = calendarExtent(page);
                if (!e.isNull())
                    grids = unitedWith(grids, e);
            }
            page.m_nMonthCode = own;
            page.BuildCalendarGrid(&m_holidayDates);
        }
        const QRectF own = printedExtent(page, size);
        return grids.isNull() ? own : unitedWith(own, grids);
    };
    QRectF extent = measure();
    if (liesWithin(extent, area))
        return;
    // A name set a letter a line in a flat box runs past it; set across it
    // may need no shrinking, or less.
    for (bool month : {true, false}) {
        if (!hasCalendar(page) || !uprightInFlatBox(page, month))
            continue;
        bool &vertical = month ? page.m_bMonthVertical : page.m_bYearVertical;
        vertical = false;
        const QRectF across = measure();
        if (shrinkFor(across, aim) > shrinkFor(extent, aim) || liesWithin(across, area)) {
            extent = across;
        } else {
            vertical = true;
            measure();
        }
    }
    // Letters come back from their new boxes at offered sizes, a little
    // smaller than the scale alone: a second round takes what is left over.
    for (int round = 0; round < 4 && !liesWithin(extent, area); ++round) {
        const qreal k = shrinkFor(extent, aim);
        if (!(k > 0))
            return;
        const qreal x = placeOnAxis(extent.left(), extent.right(), aim.left(), aim.right(), k);
        const qreal y = placeOnAxis(extent.top(), extent.bottom(), aim.top(), aim.bottom(), k);
        const QTransform t = QTransform::fromTranslate(-extent.left(), -extent.top()) * QTransform::fromScale(k, k) *
                             QTransform::fromTranslate(x, y);
        // A mere unit's rounding left over moves the boxes, not the letters down a size.
        transformPage(page, size, t, k, k < 0.99);
        extent = measure();
    }
}

void CDrelmoDoc::FitCalendarPagesToPrint()
{
    if (m_nProductType != ProductCalendar || m_nFormat < 0 || m_nFormat >= kFormats)
        return;
    const int nPages = std::min<int>(std::min<int>(kCalendarSlots, int(m_pages.size())), m_nPageCount + 1);
    for (int i = 0; i < nPages; ++i)
        FitCalendarPageToPrint(i, CalendarPageSize(i));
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
        const bool cards = m_nProductType == ProductCards;
        const auto was = cards ? cardPanels(of.m_nFolding, oldW, oldH)
                               : pagesAcross(book, cover, oldW, oldH, of.SpineWidth(m_nPageCount));
        const auto now = cards ? cardPanels(nf.m_nFolding, newW, newH)
                               : pagesAcross(book, cover, newW, newH, nf.SpineWidth(m_nPageCount));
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
                    scaleText(*o, p);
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
