// The counting half of the book wizard's picture page, kept apart from the
// widgets: from the number of chosen pictures and the pictures-per-page count
// it settles the inner page count within the format's limits, the pictures
// missing on the last page, the page-count and price lines, the layouts that
// hold the per-page count, and where Next leads.
#pragma once
#include <QString>
#include <QStringList>
#include <vector>

class CDrelmoDoc;
struct FormatRecord;
struct LayoutRecord;

namespace qb::wizard {

// Kinds of book formats, told by the chosen format alone (exact, case-sensitive).
bool IsCcFormat(const FormatRecord &f);         // code "CC" or "CCG"
bool IsPhotoFormat(const FormatRecord &f);      // an "F" after the code's first character
bool IsScrapbookFormat(const FormatRecord &f);  // "Scrapbook" after the name's first character
// Ring-bound ("CC", "CCG") and scrapbook books take one picture a page,
// whatever the per-page field says.
bool TakesOnePicturePerPage(const CDrelmoDoc &doc);
// The most pictures a ring-bound book takes (one a page): 36 for "CC", its
// largest page count / 2 + 2 for "CCG"; -1 for every other format.
int RingBookPictureLimit(const FormatRecord &f);
// The first article below `limit` whose identifier equals `code`; `limit` when none does.
int FindArticle(const CDrelmoDoc &doc, const QString &code, int limit);

struct BookPictureChoices {
    static constexpr int kArticleLimit = 20; // only the first 20 articles are books
    static constexpr int kMaxLayoutChoices = 200;
    static constexpr int kCcPages = 36;
    // The theme's page-layout pairs a scrapbook count may read.
    static constexpr int kThemeLayoutPairs = 36;

    QStringList chosen; // full paths, in the chosen list's order
    int m_nArticle = kArticleLimit;
    QString m_strPageInfo;
    QString m_strMissing;
    QString m_strPrice; // empty when the catalogue has no price for the book
    int m_nPicturesPerPage = 1;
    int m_nPageCount = 24;
    std::vector<int> m_anLayoutChoices;
    int m_nLayoutChoice = 0;
    int m_nLayout = -1;
    // The two yes/no options the CC formats offer: every page's caption is its
    // picture's file name; every page shows its number. Read by the caption page.
    bool m_bCcFileNameCaptions = false;
    bool m_bCcPageNumbers = false;

    // Results of the last count, for the page's lines and for tests.
    int m_nNeededPages = 0; // pages the pictures need (after the cap)
    int m_nShownTotal = 0;  // the second number of the page-count line
    int m_nPriceRow = -1;   // -1 when no row of the article matches
    bool m_bCapped = false; // the pictures needed more pages than the format allows
};

// Taken at each activation of the picture page: article and, for CC and
// scrapbook formats, one picture per page.
void ActivatePicturePage(BookPictureChoices &c, const CDrelmoDoc &doc);
// Settles page count, missing pictures, page-count and price lines. With
// `messages` a capped count is told to the user. `theme` is the design chosen
// on the theme page (read for scrapbook counts).
void UpdatePageCount(BookPictureChoices &c, const CDrelmoDoc &doc, int theme, bool messages);
// The note that the pictures need more pages than the format allows and the
// count was capped at its maximum. The picture page shows it after its lines
// show the capped count.
void TellCappedCount(const CDrelmoDoc &doc);
// A typed or stepped per-page count: 0 or less is 1, 21 is 20.
int ClampPicturesPerPage(int count);
// A layout a book page with `pictures` pictures can take: one page, exactly that many frames.
bool LayoutHoldsPictures(const LayoutRecord &layout, int pictures);
// The layouts holding exactly the per-page count; the shown choice goes back to the first.
void RebuildLayoutChoices(BookPictureChoices &c, const CDrelmoDoc &doc);
void NextLayout(BookPictureChoices &c);     // wraps to the first
void PreviousLayout(BookPictureChoices &c); // stops at the first
int ShownLayout(const BookPictureChoices &c); // -1 when there is none

// Whether Next from the picture page leads on to the caption page (a ring
// book's), which shows the chosen pictures page by page and keeps each
// caption with its place.
bool CaptionPageFollows(const CDrelmoDoc &doc);
// Where Next leads from the picture page.
enum class PictureNext { Stay, CaptionPage, LastPage };
PictureNext PicturePageNext(BookPictureChoices &c, const CDrelmoDoc &doc);

} // namespace qb::wizard
