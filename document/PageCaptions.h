// Captions of a project's pages that the page strip, the preview's page list
// and the page view's header share, so that the three never disagree.
#pragma once
#include <QString>

class CDrelmoDoc;

// "2. Karte Innen" (in the language's words) for page slot `page` of a card
// project: two slots a card when the format is double-sided.
QString CardPageCaption(const CDrelmoDoc &doc, int page);

// The caption of page slot `page` of a photo book: the cover, "Seite 1", the
// spreads "Doppelseite 2+3" and the last single page. A ring-bound book
// (codes "CC" and "CCG") has no cover and no spreads: each slot is one page,
// numbered from 1.
QString BookPageCaption(const CDrelmoDoc &doc, int page);
