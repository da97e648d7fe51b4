// The page's calendar grid operations. The grid itself lives beside the
// calendar arithmetic (pages/CalendarGrid); the page hands it itself and the
// holiday list that marks its days.
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "document/CalendarGrid.h"

namespace {

// Hands out a pointer into the active document, not a copy, so it must not be kept beyond the call
// it was fetched for. Null means no document is active.
const QStringList *activeHolidays()
{
    const CDrelmoDoc *doc = activeDocument();
    return doc ? &doc->m_holidayDates : nullptr;
}

// Makes a new grid for each call and looks up the active document's holidays at that moment. The
// grid is a temporary, so nothing held in it alone carries over from one layer call to the next.
qb::CalendarGrid grid(CPictureObjList &page) { return qb::CalendarGrid(page, activeHolidays()); }
// The grid's read-only questions take the page as the grid takes every page.
qb::CalendarGrid grid(const CPictureObjList &page) { return grid(const_cast<CPictureObjList &>(page)); }

} // namespace

bool CPictureObjList::BuildCalendarGrid() { return BuildCalendarGrid(activeHolidays()); }

// Builds the grid directly instead of through grid(), which would put the active document's
// holidays in place of the list passed in.
bool CPictureObjList::BuildCalendarGrid(const QStringList *holidayDates)
{
    return qb::CalendarGrid(*this, holidayDates).BuildCalendarGrid();
}

// Needs no page. ApplyCalendarItem takes a quarter of the result and picks the largest offered
// size strictly below it: 100 gives 25, so 24 points and an em size of 96.
int CPictureObjList::GetFittingFontSize(int width, int height, const QString &family, const QString &text)
{
    return qb::CalendarGrid::GetFittingFontSize(width, height, family, text);
}

bool CPictureObjList::SetPageCaptions(int pageWidth, int pageHeight, const QString &left, const QString &right)
{
    return grid(*this).SetPageCaptions(pageWidth, pageHeight, left, right);
}

// The const overload of grid() casts const away, so the compiler will not object if the grid call
// behind a const method here starts to change the page.
QSize CPictureObjList::GetGridCellSize() const { return grid(*this).GetGridCellSize(); }

int CPictureObjList::GetIsoWeek(const qb::CalendarDate &date) { return qb::CalendarGrid::GetIsoWeek(date); }

int CPictureObjList::WeekNumber() const
{
    // Week pages carry 100 + their ISO week; the year beside it is the week's
    // own year, so counting on from a neighbouring page is never needed.
    const int week = m_nMonthCode - 100;
    // Codes 101 to 153 give weeks 1 to 53. Month code 12 gives -88 and code 154 gives 54, and both
    // return 0.
    return week < 1 || week > 53 ? 0 : week;
}

int CPictureObjList::GetMonthOfWeek(int day, int week, int year)
{
    return qb::CalendarGrid::GetMonthOfWeek(day, week, year);
}

int CPictureObjList::GetYearOfWeek(bool keepYear, int week, int year)
{
    return qb::CalendarGrid::GetYearOfWeek(keepYear, week, year);
}

// Asks the active document's list, even when the page's grid was built with another one.
bool CPictureObjList::IsHoliday(int day, int month, int year) const
{
    return grid(*this).IsHoliday(day, month, year);
}

bool CPictureObjList::DrawTableLines(int rows, int cols, float rowHeight, float colWidth, float x, float y, int mask)
{
    return grid(*this).DrawTableLines(rows, cols, rowHeight, colWidth, x, y, mask);
}

bool CPictureObjList::DrawWeekdayNames(int rows, int cols, float rowHeight, float colWidth, float x, float y,
                                       int firstWeekday, int hAlign, int vAlign)
{
    return grid(*this).DrawWeekdayNames(rows, cols, rowHeight, colWidth, x, y, firstWeekday, hAlign, vAlign);
}

bool CPictureObjList::DrawWeekNumbers(int rows, int cols, float rowHeight, float colWidth, float x, float y,
                                      int firstWeek, int firstWeekday)
{
    return grid(*this).DrawWeekNumbers(rows, cols, rowHeight, colWidth, x, y, firstWeek, firstWeekday);
}

bool CPictureObjList::DrawMonthDays(int rows, int cols, float rowHeight, float colWidth, float x, float y, int month,
                                    int year, int hAlign, int vAlign)
{
    return grid(*this).DrawMonthDays(rows, cols, rowHeight, colWidth, x, y, month, year, hAlign, vAlign);
}

// Like the other single layers, this takes no holiday list; only BuildCalendarGrid can be given
// one.
bool CPictureObjList::DrawWeekDays(int rows, int cols, float rowHeight, float colWidth, float x, float y, int week,
                                   int year, int hAlign, int vAlign)
{
    return grid(*this).DrawWeekDays(rows, cols, rowHeight, colWidth, x, y, week, year, hAlign, vAlign);
}

bool CPictureObjList::DrawMonthCaption(int month, int x, int y, int w, int h, bool vertical, int align)
{
    return grid(*this).DrawMonthCaption(month, x, y, w, h, vertical, align);
}

bool CPictureObjList::DrawYearCaption(int value, int x, int y, int w, int h, bool vertical, int align, bool yearPage)
{
    return grid(*this).DrawYearCaption(value, x, y, w, h, vertical, align, yearPage);
}
