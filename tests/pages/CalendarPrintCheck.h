// What a calendar page prints, and whether it all lies inside the cut line
// and below the format's wire binding (FormatRecord::CalendarPrintArea): the pictures, frames and texts (their letters
// too) and, on a month, week or year page, the calendar's boxes and every
// layer the grid drew. Objects wholly beside the page are parked there and
// print nothing. A test reports each thing out of place with where it lies.
#pragma once
#include "document/PictureObjList.h"
#include "pages/FormatRecord.h"

#include <QRectF>
#include <QSizeF>
#include <sstream>
#include <string>
#include <vector>

namespace qbtest {

// The things of the page of that size that do not lie within the area, one
// line each; empty when all do.
inline std::string misprinted(const CPictureObjList &page, QSizeF size, const QRectF &area)
{
    std::ostringstream out;
    auto check = [&](const char *what, const QRectF &r) {
        constexpr double e = 0.01;
        if (r.isEmpty() || (r.left() >= area.left() - e && r.top() >= area.top() - e &&
                            r.right() <= area.right() + e && r.bottom() <= area.bottom() + e))
            return;
        out << what << " at " << r.left() << ".." << r.right() << " x " << r.top() << ".." << r.bottom() << " on "
            << size.width() << " x " << size.height() << ", outside " << area.left() << ".." << area.right() << " x "
            << area.top() << ".." << area.bottom() << "\n";
    };
    for (const CPictureObj *o : page.Objects()) {
        if (o->m_bBackground)
            continue;
        const PageRect b = o->GetBoundsRect();
        QRectF e(b.left, b.top, b.Width(), b.Height());
        if (!o->m_path.isEmpty())
            e = e.united(o->m_path.bounds());
        if (e.right() <= 0 || e.bottom() <= 0 || e.left() >= size.width() || e.top() >= size.height())
            continue;
        check(o->m_bText ? "a text with its letters" : "a picture or frame", e);
    }
    if (page.m_nMonthCode <= 0)
        return out.str();
    check("the month name's box", page.m_rcMonth);
    check("the grid's box", page.m_rcGrid);
    if (page.m_bShowYear)
        check("the year's box", page.m_rcYear);
    if (page.m_nNotesSplit > 0)
        check("the notes' box", page.m_rcNotes);
    const struct {
        const char *what;
        const qb::GraphicsPath &path;
    } layers[] = {{"month name and year", page.m_pathTitle},
                  {"weekday names", page.m_pathWeekdays},
                  {"days", page.m_pathDays},
                  {"table", page.m_pathTable},
                  {"week numbers", page.m_pathWeekNumbers},
                  {"week-number cells", page.m_pathWeekNumberCells},
                  {"weekday cells", page.m_pathWeekdayCells},
                  {"holiday cells", page.m_pathHolidayCells},
                  {"day cells", page.m_pathDayCells},
                  {"notes", page.m_pathNotes}};
    for (const auto &layer : layers)
        if (!layer.path.isEmpty())
            check(layer.what, layer.path.bounds());
    return out.str();
}

// The same against the format's print area of a page of that size.
inline std::string misprinted(const CPictureObjList &page, QSizeF size, const FormatRecord &format)
{
    return misprinted(page, size, format.CalendarPrintArea(int(size.width()), int(size.height())));
}

} // namespace qbtest
