// Captions of a project's pages that the page strip, the preview's page list
// and the page view's header share, so that the three never disagree.
#pragma once
#include <QString>

class CDrelmoDoc;
struct PageRect;

// "2. Karte Innen" (in the language's words) for page slot `page` of a card
// project: two slots a card when the format is double-sided.
QString CardPageCaption(const CDrelmoDoc &doc, int page);

// The caption of page slot `page` of a photo book: the cover, "Seite 1", the
// spreads "Doppelseite 2+3" and the last single page. A ring-bound book
// (codes "CC" and "CCG") has no cover and no spreads: each slot is one page,
// numbered from 1.
QString BookPageCaption(const CDrelmoDoc &doc, int page);

// The caption of page slot `page` of a calendar: the cover sheet, then the
// months from the start month ("Dezember", "Januar" ...) and the sheet after
// the twelfth; a week calendar's pages by their week ("7.KW"). A calendar
// without pages has its one caption.
QString CalendarPageCaption(const CDrelmoDoc &doc, int page);

// Where the user finds an object with these bounds on page slot `slot`, for a
// message that names it: a photo book's cover by its caption, a page of a
// spread by the page under the object's centre ("Seite 3"), a ring-bound
// book's page as its slot is captioned, a calendar's page as the strip names
// it (its cover sheet, its month or its week), any other slot as "Seite n" counted from 1 (a poster has one page).
QString ObjectPageCaption(const CDrelmoDoc &doc, int slot, const PageRect &bounds);
