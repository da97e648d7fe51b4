// The choices of the calendar wizard's pages as plain data, with the rules
// that change them and the document; the pages only show them, and the
// generator and the command-line tool read them without any widget.
#pragma once
#include "document/Colorref.h"

#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

class CDrelmoDoc;
class CPictureObjList;

namespace qb::wizard {

// --- format page ---------------------------------------------------------------
struct CalendarFormatChoices {
    int m_nSelectedItem = 0;
    int m_nInfoArticle = 0;
    bool m_bPhotoFormats = false;
    // The page size of the chosen format: when the document's differs, the
    // page dates set the page size again.
    int m_nPageWidth = 0;
    int m_nPageHeight = 0;
    std::vector<int> normalFormats; // format indices of the normal list, in order
    std::vector<int> photoFormats;  // of the photo list
};

// Lists the formats (up to the first without a name) and chooses format 0.
void InitCalendarFormats(CalendarFormatChoices &c, CDrelmoDoc &doc);
// A list entry was chosen; the normal list also sets the period count.
void ChooseCalendarFormat(CalendarFormatChoices &c, CDrelmoDoc &doc, int format, bool fromNormalList);
// The info box's article when the mouse is over format `format` (-1: over no item).
void HotTrackCalendarFormat(CalendarFormatChoices &c, const CDrelmoDoc &doc, int format);
// The dates of every calendar page, as when the user leaves to design freely.
// A month calendar already dated for this start and page size is left alone.
void AssignCalendarPageDates(const CalendarFormatChoices &c, CDrelmoDoc &doc);

// --- start date and design page ----------------------------------------------------
constexpr int kFirstWizardYear = 1980;
constexpr int kWizardYears = 50; // 1980 to 2029

struct CalendarStartChoices {
    int m_nTheme = 0;
    int m_nFormatAtSelection = 0;
    QString m_strDesignFile;    // the theme's cover picture; empty after a colour pick
    // The plain page colour; it starts as the calendar page's own colour, so
    // the colour dialog offers what the pages have and OK changes nothing.
    COLORREF m_crBackground = 0xFFFFFF;
};

bool IsWeekCalendar(const CDrelmoDoc &doc);
// The year list's row of the document's start year (row 0 when outside the list).
int StartYearRow(const CDrelmoDoc &doc);
// The entries of the month or week list: month names, or "1.KW" up to the
// weeks of the start year.
QStringList PeriodItems(const CDrelmoDoc &doc);
// Year list changed: the start year, holidays and, for week calendars, the
// start week, which follows the week list back to its first row.
void ChooseStartYear(CDrelmoDoc &doc, int row);
// Month or week list changed.
void ChooseStartPeriod(CDrelmoDoc &doc, int row);
// A design was picked; false (after telling the user) when it has no cover for the format.
bool ChooseCalendarTheme(CalendarStartChoices &c, CDrelmoDoc &doc, int theme);
// A colour was picked: the plain background replaces the design picture.
void ChooseCalendarColour(CalendarStartChoices &c, COLORREF colour);
// Activation: the selected theme's cover picture, the page size and the grid
// font sizes of page 1 for the chosen format.
void ActivateStartPage(CalendarStartChoices &c, CDrelmoDoc &doc);
// The themes listed in the design tree, in order.
std::vector<int> CalendarThemeList(const CDrelmoDoc &doc);
// The design file of a theme for a format; empty when the theme has none.
QString ThemeCoverFile(const CDrelmoDoc &doc, int theme, int format);
// The plain cover of a colour: the page proportion fitted into 120 x 145
// (portrait) or 120 x 100 pixels.
QSize PlainCoverSize(int pageWidth, int pageHeight);

// The point size a cover frame's text is shown at: the largest from 40 down
// that fits the frame; the search ends at 1 point, however long the text.
int CoverFramePointSize(const QString &text, const QString &family, QSize frame);

// --- layout page ----------------------------------------------------------------------
struct CalendarLayoutChoices {
    int m_nPosition = 0;
    int m_nWidth = 0, m_nHeight = 0, m_nPageCount = 12; // what the default was applied for
};
constexpr std::array<int, 30> kCalendarSizes = {4,  5,  6,  8,  10, 12,  14,  16,  18,  20,  22,  24,  26,  28,  36,
                                                40, 50, 60, 70, 80, 90, 100, 120, 140, 160, 180, 200, 240, 280, 300};
// The layout list index at a position of the chosen format's layouts; -1 past the last.
int CalendarLayoutAt(const CDrelmoDoc &doc, int position);
bool FormatHasLayouts(const CDrelmoDoc &doc);
// The recommended layout of the chosen format on page 1 with its sizes,
// switches and the default colours, from the layout page's own table. True
// when the title size box keeps the row it showed although the title size was
// set (the year planners).
bool ApplyRecommendedLayout(CalendarLayoutChoices &c, CDrelmoDoc &doc);
// Activation: the recommendation again only when page size or count changed.
// keepTitleBox, when given, receives ApplyRecommendedLayout's answer.
bool ActivateLayoutPage(CalendarLayoutChoices &c, CDrelmoDoc &doc, bool *keepTitleBox = nullptr);
bool HasNextLayout(const CalendarLayoutChoices &c, const CDrelmoDoc &doc);
bool HasPreviousLayout(const CalendarLayoutChoices &c);
// One step forward (+1) or back (-1); false when there is no layout there.
bool StepCalendarLayout(CalendarLayoutChoices &c, CDrelmoDoc &doc, int direction);
// The box around page 1's year, month and day areas (the second day block
// counts for top and bottom), and the scale that fits it into the 350 x 128
// preview less a margin; 0 for a box without extent, which draws nothing.
QRectF CalendarAreaBox(const CPictureObjList &page);
double CalendarPreviewScale(const CPictureObjList &page);
// The sizes a size box offers up to a maximum, and the row SelectSize picks (-1 none).
std::vector<int> SizeList(int maximum);
int SizeRow(int value, int rowsInBox);

// --- picture page ------------------------------------------------------------------------
struct CalendarPictureChoices {
    QStringList chosen; // full paths, in order
    int m_nPicturesPerPage = 1;
    int m_nPageCount = 24;
};
// Frames of the layout at the layout page's position; a layout without
// picture frames counts one picture per page.
int CalendarPicturesPerPage(const CDrelmoDoc &doc, int layoutPosition);
// The page count from the chosen pictures; returns whether it was capped (the
// caller then tells the user).
bool UpdateCalendarPageCount(CalendarPictureChoices &c, const CDrelmoDoc &doc);
// The picture page's counter: pictures chosen / the picture frames the
// calendar fills (CalendarPicturesUsed).
QString CalendarPictureCounter(const CalendarPictureChoices &c, const CDrelmoDoc &doc);
// Moves the selected rows one up or down; returns the rows selected afterwards.
std::vector<int> MoveCalendarPictures(CalendarPictureChoices &c, std::vector<int> selected, bool up);
// How many of the chosen pictures, from the first, the calendar places: its
// pages' frames (a year planner's one page; the 13th page on of a KPH
// calendar holds none). The others stay unused.
int CalendarPicturesUsed(const CalendarPictureChoices &c, const CDrelmoDoc &doc);
// Of a calendar of pageCount pages after the cover, those that hold pictures,
// from the first: a KPH calendar's pages after the twelfth hold none.
int CalendarPagesWithPictures(const CDrelmoDoc &doc, int pageCount);
// Next's warning: fewer pictures than the calendar needs.
bool TooFewCalendarPictures(const CalendarPictureChoices &c, const CDrelmoDoc &doc, int layoutPosition);

// --- last page -------------------------------------------------------------------------------
// Back from the last page after generation: a new project with theme, format,
// page count and size kept, page 1 dated again, the recommended layout.
void ResetGeneratedCalendar(CDrelmoDoc &doc, CalendarLayoutChoices &layout);

} // namespace qb::wizard
