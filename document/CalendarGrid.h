// The calendar of a calendar page: month and year captions, weekday names, day
// numbers and week numbers as glyph outlines, the table lines, and the cell
// areas the page drawing fills with the page's area colours. Everything is
// built into the page's ten calendar paths from its month code, year and the
// calendar geometry its layout gave it; a build empties the paths first, so it
// may run any number of times. Besides the paths a build writes the page's
// last-week field, the automatic em sizes, the point sizes shown in the
// calendar pane and clears the weekday and week-number switches when their
// position code is 0.
//
// The operations are those of the page (CPictureObjList::BuildCalendarGrid and
// its helpers); they live here, above the calendar arithmetic, and take the
// page they work on. Holidays are the document's list of "%d.%m.%Y" dates;
// without a list (no document) no day is a holiday.
//
// Needs a QGuiApplication (fonts). User-interface thread only.
#pragma once
#include "pages/CalendarTime.h"

#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <vector>

class CPictureObjList;

namespace qb {

class GraphicsPath;

// One text a build placed: its layer ("title", "weekdays", "days",
// "weeknumbers", "captions"), the text, its layout box (a point for centred
// week numbers) and its style (0 regular, 1 bold).
struct PlacedText {
    QString layer;
    QString text;
    QRectF box;
    int style = 0;
};

class CalendarGrid {
public:
    explicit CalendarGrid(CPictureObjList &page, const QStringList *holidayDates = nullptr);
    // Records every text placed from now on (for the command-line tool and tests).
    void setTrace(std::vector<PlacedText> *trace) { m_trace = trace; }

    // False for month code 0 or -1 (every path empty), when the search for the
    // last December day outside week 1 fails, when a date of the page lies
    // outside 1970-3000 (the paths built so far stay), and when a split or line
    // count lies outside -366..366, a box is no number or beyond a million page
    // units, or an em size beyond 10000 (paths empty); true otherwise.
    bool BuildCalendarGrid();
    // The em size (at most 499) at which the text's outline fits two thirds of
    // the box's width and height; 0 when none does.
    static int GetFittingFontSize(int width, int height, const QString &family, const QString &text);
    // The ruled columns and letter captions of a register page; nothing for two empty texts.
    bool SetPageCaptions(int pageWidth, int pageHeight, const QString &left, const QString &right);
    // One day cell of the page's month layout; (0, 0) when the December search fails.
    QSize GetGridCellSize() const;

    static int GetIsoWeek(const CalendarDate &date) { return date.isoWeek(); }
    static int GetMonthOfWeek(int day, int week, int year);
    static int GetYearOfWeek(bool keepYear, int week, int year);
    bool IsHoliday(int day, int month, int year) const;

    // The layers; public for the register captions and tests.
    bool DrawTableLines(int rows, int cols, float rowHeight, float colWidth, float x, float y, int mask);
    // A column of names whose column of days ends before its last row names,
    // from row `endedAt` on, the day of the column before in that row.
    bool DrawWeekdayNames(int rows, int cols, float rowHeight, float colWidth, float x, float y, int firstWeekday,
                          int hAlign, int vAlign, int endedAt = -1);
    bool DrawWeekNumbers(int rows, int cols, float rowHeight, float colWidth, float x, float y, int firstWeek,
                         int firstWeekday);
    bool DrawMonthDays(int rows, int cols, float rowHeight, float colWidth, float x, float y, int month, int year,
                       int hAlign, int vAlign);
    bool DrawWeekDays(int rows, int cols, float rowHeight, float colWidth, float x, float y, int week, int year,
                      int hAlign, int vAlign);
    bool DrawMonthCaption(int month, int x, int y, int w, int h, bool vertical, int align);
    bool DrawYearCaption(int value, int x, int y, int w, int h, bool vertical, int align, bool yearPage);

private:
    // GetFittingFontSize without its memory of earlier fits.
    static int fitFontSize(int width, int height, const QString &family, const QString &text);
    struct Shape;
    bool buildMonthPage();
    bool buildYearPage();
    void buildWeekPage();
    bool monthShape(int month, int year, bool yearPage, Shape &shape) const;
    void countHeaders(Shape &shape, bool yearPage);
    void addHeaderRowsAndColumns(Shape &shape) const;
    // The em size a layer draws with, updating the page's size fields.
    enum class AutoRule { SmallestAbove, LargestNotAbove, FittedOnly };
    int layerEmSize(int &emField, int &pointsField, const QString &family, const QString &sample, int w, int h,
                    int autoBelow, AutoRule rule, bool cap, bool pointsFallback);
    // The platform weekday of the first day in the column of days that a
    // column of weekday names stands beside, and the row where that column's
    // days end (-1: they fill it).
    struct NamesBeside {
        int firstWeekday = 1;
        int endedAt = -1;
    };
    NamesBeside weekdayBesideNames(const Shape &shape, int month, int year) const;
    // The largest em size, at most em, at which every month name of a year
    // page fits a box of w x h as the grid fits its texts.
    int monthNamesFitting(int em, int w, int h, bool vertical) const;
    // The Monday of an ISO week of a year.
    static CalendarDate mondayOfWeek(int week, int year);

    void place(GraphicsPath &path, const char *layer, const QString &text, const QString &family, int style, int em,
               const QRectF &box, int hAlign, int vAlign);
    // A day's number in its cell; on pages that show the year, bold on a
    // Sunday line, and bold on a holiday cell on a holiday.
    void placeDay(const QRectF &cell, int day, int month, int year, bool sunday, int em, int hAlign, int vAlign);

    CPictureObjList &m_page;
    static constexpr long long dateKey(int day, int month, int year)
    {
        return (static_cast<long long>(year) * 100 + month) * 100 + day;
    }
    std::vector<long long> m_holidays; // year, month and day as yyyymmdd
    std::vector<PlacedText> *m_trace = nullptr;
    // A year page's month names: no larger than this when above 0.
    int m_monthNamesEm = 0;
};

} // namespace qb
