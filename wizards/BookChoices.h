// The choices of the photo-book wizard's format and theme pages as plain data,
// with the rules that change them; the pages only show them.
#pragma once
#include <QString>
#include <QStringList>
#include <vector>

class CDrelmoDoc;

namespace qb::wizard {

struct BookFormatChoices {
    int m_nSelectedItem = 0;
    int m_nInfoArticle = 0;
    bool m_bPhotoFormats = false;
    std::vector<int> normalFormats; // format indices of list 1063, in order
    std::vector<int> photoFormats;  // of list 1064
};

// Fills both lists (up to the first format without a name) and chooses format 0.
void InitFormatChoices(BookFormatChoices &c, CDrelmoDoc &doc);
// A list entry was chosen. Returns whether "Freigestalten" and Cancel are to be disabled (pocket).
bool ChooseBookFormat(BookFormatChoices &c, CDrelmoDoc &doc, int format, bool fromNormalList);
// Pocket test on activation ("pocket" only).
bool IsPocketOnActivation(const CDrelmoDoc &doc);
// The info box's article when the mouse is over format `format` (-1: over no item).
void HotTrackFormat(BookFormatChoices &c, const CDrelmoDoc &doc, int format);
// Back to format 0, theme 0, page 0, no scrapbook.
void FallBackToFormat0(CDrelmoDoc &doc);
// The minimum page count of a format as page slots (inner pages / 2 + 1).
int PageSlotsOf(const CDrelmoDoc &doc, int format);

struct ThemeCategory {
    QString name;
    std::vector<int> themes;
};
struct BookThemeChoices {
    int m_nTheme = 0;
    QString m_strCoverFile;
};
// The none entry (-1 when the list has none) and the categories with the themes
// that have a cover background for the chosen format.
int NoneTheme(const CDrelmoDoc &doc);
// The theme has a cover background for the chosen format (and may be chosen).
bool ThemeHasCover(const CDrelmoDoc &doc, int theme);
std::vector<ThemeCategory> ThemeTree(const CDrelmoDoc &doc);
// A theme was selected; false (after telling the user) when it has no cover for the format.
bool ChooseBookTheme(BookThemeChoices &c, CDrelmoDoc &doc, int theme);
// Theme page's Next: false (after telling the user) for a scrapbook whose
// design is none the format has.
bool ThemeNextAllowed(const CDrelmoDoc &doc);

} // namespace qb::wizard
