// One page's arrangement made the arrangement of every page: measured into two
// layouts of the document's own and applied page by page.
#include "document/DrelmoDoc.h"
#include "document/ObjectLayoutPercent.h"
#include "document/PictureObjList.h"

#include <QTransform>
#include <cmath>

namespace qb {

// Turns an object's place into percent of the page, as ApplyPageLayoutToAllPages stores it in its
// layouts. Across, the measure is ref: half the page width for books, cards and "KPH" calendars,
// the full width for other calendars and posters. Down, it is always the page height. A product
// type without a case keeps ref at 0, so the result is returned as constructed, as it is for
// backgrounds.
LayoutPercent objectLayoutPercent(const CPictureObj &o, int productType, const QString &formatCode, int pageWidth,
                                  int pageHeight)
{
    LayoutPercent r;
    const int w = pageWidth, h = pageHeight;
    int ref = 0;
    switch (productType) {
    case ProductBook:
    case ProductCards:
        ref = w / 2;
        break;
    case ProductCalendar:
        ref = formatCode == QLatin1String("KPH") ? w / 2 : w;
        break;
    case ProductPoster:
        ref = w;
        break;
    default:
        break;
    }
    // No reference width or height: no percent to give.
    if (ref <= 0 || h <= 0 || o.m_bBackground)
        return r;
    const PageRect b = o.GetBoundsRect();
    // Only where ref is half the page can an object belong to the right half, and its middle
    // decides. With a page 2000 wide, ref is 1000; an object from 1200 to 1600 has its middle at
    // 1400, so its left is counted from the fold: (1200 - 1000) * 100 / 1000 = 20 percent.
    const bool rightPage = ref != w && ref < (b.right - b.left) / 2 + b.left;
    if (o.m_bText) {
        r.left = rightPage ? float((b.left - ref) * 100) / float(ref) : float(b.left * 100) / float(ref);
        r.top = float(b.top * 100) / float(h);
        r.width = float((b.right - b.left) * 100) / float(ref);
        r.height = float((b.bottom - b.top) * 100) / float(h);
        r.angle = float(o.m_nAngle);
        return r;
    }
    qb::GraphicsPath path = o.m_path;
    // Three points are needed: the first two give the top edge and its angle, the second and third
    // the height.
    if (path.pointCount() < 3)
        return r;
    const QPointF p0 = path.point(0), p1 = path.point(1);
    const double a = std::atan2(p1.y() - p0.y(), p1.x() - p0.x()) * 180.0 / M_PI;
    const QPointF c(b.left + b.Width() / 2.0, b.top + b.Height() / 2.0);
    // The product works from left to right: centre to the origin, turn back by the angle, centre
    // to its old place. The frame is thus measured upright, and its angle is stored separately.
    path.transform(QTransform::fromTranslate(-c.x(), -c.y()) * QTransform().rotate(-a) *
                   QTransform::fromTranslate(c.x(), c.y()));
    const QPointF q0 = path.point(0), q1 = path.point(1), q2 = path.point(2);
    r.left = float(rightPage ? (q0.x() - ref) * 100 / ref : q0.x() * 100 / ref);
    r.top = float(q0.y() * 100 / h);
    r.width = float((q1.x() - q0.x()) * 100 / ref);
    // Signed, so corners running the other way round give a negative height, and
    // ApplyPageLayoutToAllPages leaves such an object out.
    r.height = float((q2.y() - q1.y()) * 100 / h);
    r.angle = float(a);
    return r;
}

} // namespace qb

// Measures the source page's objects into a right and a left layout, appends both to m_layouts and
// applies them to the other pages by the rules of the product type. The result is true on every
// path, also for a source outside the pages and for a declined question, so it does not tell
// whether pages changed.
bool CDrelmoDoc::ApplyPageLayoutToAllPages(int source, bool refreshStrip, bool undoable)
{
    if (source < 0 || source >= int(m_pages.size()))
        return true;
    const QString code = m_nFormat >= 0 && m_nFormat < kFormats ? m_formats[m_nFormat].m_strCode : QString();
    const bool kph = code == QLatin1String("KPH");

    LayoutRecord right, left;
    right.m_strFile = QStringLiteral("eigene Rechts");
    left.m_strFile = QStringLiteral("eigene Links");
    right.m_bSinglePage = left.m_bSinglePage = 1;
    int pictures[2] = {0, 0}, texts[2] = {0, 0}; // left, right
    for (const CPictureObj *o : m_pages[size_t(source)]->Objects()) {
        const qb::LayoutPercent p = qb::objectLayoutPercent(*o, m_nProductType, code, m_nPageWidth, m_nPageHeight);
        // Written as a negation so that a NaN size is dropped as well.
        if (!(p.width > 0) || !(p.height > 0))
            continue;
        int side = 0;
        // Calendars other than "KPH" are measured against the whole width, so all their frames go
        // into the left layout. For the halves, the test has to agree with rightPage in
        // objectLayoutPercent; otherwise a frame would be filed on one side with percents counted
        // from the other.
        if (!(m_nProductType == ProductCalendar && !kph)) {
            const PageRect b = o->GetBoundsRect();
            side = b.left + (b.right - b.left) / 2 > m_nPageWidth / 2 ? 1 : 0;
        }
        LayoutRecord &rec = side ? right : left;
        // A half with more frames than a layout holds keeps the first twenty of each kind.
        if (o->m_bText) {
            int &n = texts[side];
            if (n < LayoutRecord::kFrames) {
                TextFrameRecord &t = rec.m_textFrames[size_t(n++)];
                t.m_fLeft = p.left;
                t.m_fTop = p.top;
                t.m_fWidth = p.width;
                t.m_fHeight = p.height;
                t.m_fAngle = p.angle;
            }
        } else {
            int &n = pictures[side];
            if (n < LayoutRecord::kFrames)
                rec.m_imageFrames[size_t(n++)] = {p.left, p.top, p.width, p.height, p.angle};
        }
    }
    left.m_nImageCount = pictures[0];
    right.m_nImageCount = pictures[1];
    m_layouts.append(right);
    m_layouts.append(left);
    // Indices are taken after both appends, because appending may move the records. The order of
    // the appends fixes them: right is last but one, left is last.
    const int rightIndex = int(m_layouts.size()) - 2;
    const int leftIndex = int(m_layouts.size()) - 1;

    // Books and cards change without a question, a calendar after it (below).
    if (undoable && m_nProductType != ProductCalendar)
        TakeUndoSnapshot(true);

    // The rectangles are worked out at each call and not once, because SetPageSize changes the
    // page size within the book loop.
    auto leftHalf = [this] { return PageRect(0, 0, m_nPageWidth / 2, m_nPageHeight); };
    auto rightHalf = [this] { return PageRect(m_nPageWidth / 2, 0, m_nPageWidth, m_nPageHeight); };
    auto wholePage = [this] { return PageRect(0, 0, m_nPageWidth, m_nPageHeight); };

    switch (m_nProductType) {
    case ProductBook: {
        const int current = m_nCurrentPage;
        for (int n = 0; n < 100 && n < int(m_pages.size()); ++n) {
            CPictureObjList &page = *m_pages[size_t(n)];
            // SetPageSize goes by m_nCurrentPage, so that is moved along for a moment. Page 0
            // brings the cover size, page 1 the inner size, which then holds for the pages after
            // it.
            if (n == 0 || n == 1 || n == m_nPageCount) {
                m_nCurrentPage = n;
                SetPageSize();
            }
            // The first page stands alone on the right, the last alone on the left.
            if (n != m_nPageCount || n == 0 || n == 1)
                page.ApplyLayout(*this, rightIndex, rightHalf(), false);
            // With m_nPageCount at 20, page 0 (the cover) gets both halves, page 1 only the right,
            // pages 2 to 19 both, and page 20 only the left.
            if (n != 1)
                page.ApplyLayout(*this, leftIndex, leftHalf(), false);
        }
        m_nCurrentPage = current;
        break;
    }
    case ProductCalendar: {
        bool shown = false;
        // The question comes before the undo snapshot, so declining leaves no undo step and no
        // modified flag.
        if (!ConfirmCopyToAllPages(shown))
            return true;
        if (undoable)
            TakeUndoSnapshot(true);
        const CPictureObjList &src = *m_pages[size_t(source)];
        // The own layouts carry the source's calendar areas as well, measured
        // against the rectangle each is applied to.
        src.StoreCalendarItem(m_layouts[rightIndex], rightHalf());
        // Has to be the same rectangle that ApplyLayout gets for this layout below, or the
        // calendar areas would land elsewhere.
        src.StoreCalendarItem(m_layouts[leftIndex], kph ? leftHalf() : wholePage());
        // Above 50 pages the loop starts at 55, otherwise at 12, but never beyond the last page:
        // with 13 pages it runs from 12 down to 1, with 7 pages from 6. Page 0, the cover, is left
        // as it is.
        const int first = m_nPageCount > 50 ? 55 : 12;
        for (int n = std::min<int>(first, int(m_pages.size()) - 1); n >= 1; --n) {
            if (n == source)
                continue;
            CPictureObjList &page = *m_pages[size_t(n)];
            if (!kph) {
                page.ApplyLayout(*this, leftIndex, wholePage(), false);
            } else {
                page.ApplyLayout(*this, leftIndex, leftHalf(), false);
                page.ApplyLayout(*this, rightIndex, rightHalf(), false);
            }
            src.CopyCalendarPresentationTo(page);
            // The grid is built last, once the layout and the copied presentation are in place on
            // the page.
            page.BuildCalendarGrid(&m_holidayDates);
        }
        if (kph && m_nPageCount <= 50)
            RegisterCaptionsAtFirstPageSize();
        FitCalendarPagesToPrint();
        break;
    }
    case ProductCards:
        for (int n = 0; n < 400 && n < int(m_pages.size()); ++n) {
            // Only pages of the same parity as the source follow it: source 3 changes 1, 5, 7 and
            // so on, and leaves the even pages alone.
            if (n == source || n % 2 != source % 2)
                continue;
            m_pages[size_t(n)]->ApplyLayout(*this, rightIndex, rightHalf(), false);
            m_pages[size_t(n)]->ApplyLayout(*this, leftIndex, leftHalf(), false);
        }
        break;
    default:
        break;
    }
    SetModifiedFlag();
    PagesRebuilt(refreshStrip);
    return true;
}
