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

// Every hole and notch of the print shop's finishing is given by the corner
// of the square it is punched in: a hole "at (x, y)" of diameter d is the disc
// inside QRect(x, y, d, d). That is how the print proof places them, and only
// so do the two columns beside a spine lie alike on either side of it; the
// page view and the preview take the same squares from here.
QRect holeAt(int x, int y, int diameter);

// Holes of 53 in columns at centreX + dxRight and centreX - dxLeft, a row
// every 99 units from 99 on, at most maxRows rows and only while 99 * row
// stays below rowsEnd.
QList<QRect> bindingHoles(int centreX, int dxRight, int dxLeft, int maxRows, int rowsEnd, bool right, bool left);
// The four large holes of 112 beside the spine of the wide-spine bindings' cover.
QList<QRect> largeBindingHoles(int pageWidth);
// The ring binding's holes of 53 along the page's bound edge ("CC", "CCG"):
// at the left on even page indexes, at the right on odd ones.
QList<QRect> ringBookHoles(const QString &code, int pageIndex);
// A calendar's wire holes of 46 at the top, left of centreX while above 53
// and right of it while below rowsEnd. None for the year planners.
QList<QRect> calendarWireHoles(const QString &code, int centreX, int rowsEnd);
// The square of a calendar's hanger notch, whose lower half is cut out below
// the top cut line; empty where the format has none (year planners, "KT").
QRect hangerNotch(const QString &code, int centreX, int bleed);

// Translucent black discs in the squares, and the lower half of the notch's.
void fillHoles(QPainter &p, const QList<QRect> &holes);
void fillHangerNotch(QPainter &p, const QRect &square);

// The binding holes the page view and the preview draw on a book spread.
void drawBindingHoles(QPainter &p, int centreX, int dxRight, int dxLeft, int rowsEnd, bool right, bool left);
void drawLargeBindingHoles(QPainter &p, int pageWidth);
// A calendar's hanger notch and wire holes: centred on pageWidth, the
// right-hand row ending before rowsEnd.
void drawProductMarkers(QPainter &p, const FormatRecord &format, int pageWidth, int rowsEnd);

// The hatched margin of a calendar page of w x h that the cut takes off:
// the strips outside the format's cut line, top, left, right and bottom.
QList<QRect> calendarCutMargin(const FormatRecord &f, int w, int h);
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
