// Fills the pages of a new card project from the card wizard's choices: each
// side gets the page size and the design's background, the chosen pictures in
// the picture frames of the side's layout and the texts in its text frames,
// with "<NAME>" replaced by the card's recipient. Runs on the user-interface
// thread under a progress window the user can cancel. The wizard's last page
// and the command-line tool call it; the pages must be empty.
#pragma once
#include "wizards/CardChoices.h"

#include <QStringList>

class CDrelmoDoc;
class CPictureObj;

namespace qb::wizard {

// The text sizes tried when a card text is fitted into its frame.
inline constexpr int kCardFontSizes[30] = {12,  14,  16,  18,  20,  22,  24,  26,  28,  36,
                                           40,  50,  60,  70,  80,  90,  100, 120, 140, 160,
                                           180, 200, 220, 240, 260, 280, 300, 350, 400, 450};

struct CardGeneration {
    bool done = false;        // false: the user cancelled
    QStringList unreadable;   // picture files that could not be decoded, not placed
};

// names: the text page's list in list order (the generator takes it from the
// last item backwards, one name per card). A cancel tells the user, clears the
// wizard-generated flag and starts the project anew with its format, design and
// number of cards. Unreadable pictures are reported once at the end.
CardGeneration GenerateCards(CDrelmoDoc &doc, const CardSlotChoices &choices, const QStringList &names);

// The new project a cancelled generation or the last page's Back leaves: the
// chosen format, design, restricted-edit state and page count are kept.
void RestartCardProject(CDrelmoDoc &doc);


// "<NAME>" replaced by the name; without a name the placeholder goes, with the
// comma and blanks that would have led up to it.
QString ReplaceNamePlaceholder(QString text, const QString &name);

} // namespace qb::wizard
