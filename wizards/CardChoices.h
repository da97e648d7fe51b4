// The choices of the card wizard's pages as plain data, with the rules that
// change them: the format list and the number of cards, the recipient names and
// how they adapt the number of cards, the layouts and slots of the card sides,
// and the geometry of the side preview. The pages only show them; the card
// generator reads them.
#pragma once
#include "document/Colorref.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

class CDrelmoDoc;
struct FormatRecord;

namespace qb::wizard {

// --- formats and number of cards ---------------------------------------------

struct CardCountChoices {
    int m_nFormatItem = 0;  // format index last taken as the document's format
    int m_nInfoArticle = 0; // article whose info text the page shows
    // The format index of each list item, in list order. Formats without an
    // article are left out, so an item's position is not its format index.
    std::vector<int> listFormats;
};

// The first of the first 20 articles whose identifier is the format's code; -1 for none.
int CardArticleOf(const CDrelmoDoc &doc, int format);
// Lists the first 20 named formats that have an article.
void InitCardFormatList(CardCountChoices &c, const CDrelmoDoc &doc);
// A list item (by its format index) became the chosen one.
void ChooseCardFormat(CardCountChoices &c, CDrelmoDoc &doc, int format);
// The info box follows the format under the mouse (-1: over no item).
void HotTrackCardFormat(CardCountChoices &c, const CDrelmoDoc &doc, int format);
// Card sides of a number of cards: two per card for two-sided formats.
int CardPagesFor(const FormatRecord &f, int cards);
// The most and the fewest cards a project of the format can hold and the
// shop sells (qb::cardCountsSold).
int MaxCards(const CDrelmoDoc &doc, int format);
int MinCards(const CDrelmoDoc &doc, int format);
// One step of the up-down control from the shown number of cards in
// direction d: the next count the shop sells that way, the smallest or the
// largest at the ends; the page count follows.
int StepCardCount(CDrelmoDoc &doc, int position, int direction);
// The number in the count box as the page count; false (the page count then
// stays) for no number or a count the shop does not sell for the format.
bool TakeCardCount(CDrelmoDoc &doc, const QString &countText);
// Shown when no card is asked for.
QString ZeroCardsMessage(const CDrelmoDoc &doc);

// --- design ---------------------------------------------------------------------

// The design's front (cover) or inside picture for the chosen format; empty for
// none ("keine" or no file).
QString CardThemeFile(const CDrelmoDoc &doc, int theme, bool cover);
// A design was selected: the document takes it when it has a front for the
// chosen format; otherwise the user is told and false returned.
bool ChooseCardTheme(CDrelmoDoc &doc, int theme);

// --- recipient names -----------------------------------------------------------

// The names of a text file as the list holds them after an import: each line
// trimmed, empty ones dropped, the last line first. UTF-8 when the bytes are
// valid UTF-8, else Windows-1252.
QStringList NamesFromFile(const QByteArray &bytes);
// Reads a names file into `list`; false (list unchanged) when it cannot be read.
bool ImportNamesFile(const QString &path, QStringList &list);

struct CardCountAdaption {
    enum Ask { Nothing, MoreCards, FewerCards } ask = Nothing;
    int pages = 0;        // the page count a yes gives
    bool capped = false;  // more names than the most cards sold
    int maxCards = 0;     // the most cards sold
};
// What Next on the names page proposes for `names` names: the fewest cards
// sold that take them all. Nothing is asked where a yes would leave the
// count as it is.
CardCountAdaption AdaptCardCount(const CDrelmoDoc &doc, int names);

// --- layouts and slots of the card sides ---------------------------------------

struct CardSlotChoices {
    static constexpr int kElements = 10; // 0-4 outside, 5-9 inside
    QString m_strPicture[kElements];
    QString m_strText[kElements];
    QString m_strFont[kElements];
    COLORREF m_crText[kElements] = {};
    int m_nOutsideLayout = 0;
    int m_nInsideLayout = 0; // -1: the format has no inside layout
};
// The outside layout named by the chosen design (kept when none has the name)
// and the inside layout "<format code>.lpg" (-1 when none).
void FindCardLayouts(CardSlotChoices &c, const CDrelmoDoc &doc);

// The preview of a side fitted into the 555 x 340 box at (30, 120).
struct CardPreviewBox {
    int W = 555, H = 340, offX = 0, offY = 0;
    QRect rect() const { return QRect(30 + offX, 120 + offY, W, H); }
};
// For a reference picture of that size; a picture without size fills the box.
CardPreviewBox CardPreview(int pictureWidth, int pictureHeight);
// A layout frame (percent of the page) in page client coordinates.
QRect CardFrameRect(const CardPreviewBox &box, float left, float top, float width, float height);

} // namespace qb::wizard
