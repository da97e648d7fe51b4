/*
 * Converts a layout's percentage boxes to page units and copies its split, line, position,
 * alignment and frame values unchanged onto a page, overwriting what those fields held.
 */
#include "document/CalendarPageSetup.h"

#include "document/PictureObjList.h"

namespace qb {

static QRectF toUnits(const PercentRect &r, int w, int h)
{
    // Left and width scale with the page width, top and height with its height: a left of 10 on a
    // page 2000 wide gives 200.0.
    return QRectF(r.fLeft * w / 100.0, r.fTop * h / 100.0, r.fWidth * w / 100.0, r.fHeight * h / 100.0);
}

void setCalendarGeometry(CPictureObjList &page, const LayoutRecord &l, int w, int h)
{
    page.m_rcYear = toUnits(l.m_rcYear, w, h);
    page.m_bYearVertical = l.m_bYearVertical;
    page.m_nYearAlign = l.m_nYearAlign;
    page.m_rcMonth = toUnits(l.m_rcMonth, w, h);
    page.m_bMonthVertical = l.m_bMonthVertical;
    page.m_nMonthAlign = l.m_nMonthAlign;
    page.m_nGridSplit = l.m_nCalSplit;
    page.m_nGridLines = l.m_nCalLines;
    page.m_rcGrid = toUnits(l.m_rcCal, w, h);
    page.m_nWeekdayPos = l.m_nWeekdayPos;
    page.m_nWeekNumberPos = l.m_nWeekNrPos;
    page.m_nGridAlign = l.m_nCalAlign;
    page.m_nGridVAlign = l.m_nCalVAlign;
    page.m_nGridFrame = l.m_nCalFrame;
    page.m_nNotesSplit = l.m_nTabSplit;
    page.m_nNotesLines = l.m_nTabLines;
    page.m_rcNotes = toUnits(l.m_rcTab, w, h);
    page.m_nNotesFrame = l.m_nTabFrame;
}

} // namespace qb
