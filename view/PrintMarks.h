// The marks of the print shop's finishing that the page view and the preview
// both draw (binding holes, the calendars' hanger notch and rings), in page
// units. Each caller passes its own page width and row limits, which differ
// slightly between the two.
#pragma once
#include <QImage>
#include <QLine>
#include <QList>
#include <QRect>
#include <QString>

class QPainter;
struct FormatRecord;

namespace qb::marks {

// Columns of holes at centreX + dxRight and centreX - dxLeft, a row every 99
// units while 99 * row stays below rowsEnd (at most 70 rows).
void drawBindingHoles(QPainter &p, int centreX, int dxRight, int dxLeft, int rowsEnd, bool right, bool left);
// The four large holes of the cover of the wide-spine bindings.
void drawLargeBindingHoles(QPainter &p, int pageWidth);
// A calendar's hanger notch and ring holes: centred on pageWidth, the
// right-hand row ending before rowsEnd. Nothing for the "KP" formats.
void drawProductMarkers(QPainter &p, const FormatRecord &format, int pageWidth, int rowsEnd);

// The fold lines of a calendar page of w x h with bleed b, as the page view
// and the preview both show them: only the "KPH" calendars fold, their cover
// on both sides of its spine (two lines 82 apart), their other pages in the
// middle. Every other calendar page is a single sheet and has none.
QList<QLine> calendarFoldLines(const QString &code, bool cover, int w, int h, int b);

// The outer bleed strips of a book spread of w x h with bleed b: the first
// spread has only its right page, the last only its left one.
QList<QRect> bookSpreadBleed(int w, int h, int b, bool first, bool last);

// The printed-product pictures the guides stretch onto a page: where the print
// shop puts its imprint on a back cover (125 x 63), and the imprint strip of
// the "K18" cards (435 x 65). Made once; safe to use from any thread.
QImage backCoverMark();
QImage cardImprintStrip();

} // namespace qb::marks
