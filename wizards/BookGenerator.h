// The book generator: turns the photo-book wizard's choices into the pages of
// the project - the cover with its background, pictures, texts and spine text,
// every inner page with its pictures laid out by the chosen layout, and the
// report of pictures printed too large for their resolution. The CC formats
// (one picture a page in a fixed frame, captions, page numbers) have a branch
// of their own.
//
// Everything here works on the document and the plain choice structs, without
// widgets, so the wizard's last page, the starter's fill after Finish and the
// command-line tool run the same code. User-interface thread only; pictures are
// decoded ahead on worker threads (document/PicturePrefetch.h) and taken over here.
#pragma once
#include "document/Colorref.h"
#include "document/PageRect.h"
#include "platform/ImageLoader.h"
#include "wizards/BookPictureCount.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>

class CDrelmoDoc;
class CPictureObj;
struct FormatRecord;
namespace qb {
class ProgressWindow;
}

namespace qb::wizard {

// The cover page's choices: pictures of slots 0-9, texts, fonts and colours of
// slots 10-19 (element s-10) and of the spine (element 10).
struct BookCoverChoices {
    static constexpr int kPictures = 10;
    static constexpr int kTexts = 11;
    static constexpr int kSpine = 10;
    std::array<QString, kPictures> m_strPicture;
    std::array<QString, kTexts> m_strText;
    std::array<QString, kTexts> m_strFont; // empty until the text dialog returned for the slot
    std::array<COLORREF, kTexts> m_crText{};
};

// The caption page's per-page settings of the CC formats, indexed by inner page.
struct BookCaptionChoices {
    static constexpr int kPages = 208;
    static constexpr int kMaxCaption = 75;
    std::array<QString, kPages> m_astrCaptions;
    std::array<int, kPages> m_anRotation{};
    std::array<int, kPages> m_abFileNameCaption{};
    std::array<int, kPages> m_abFullPathCaption{};
    std::array<int, kPages> m_anAlignment{};
    std::array<unsigned char, kPages> m_abPageNumber{};
    int m_nCurrentPage = 0;
    int m_nPageCount = 36;
    // A start-over: every page's caption, rotation, flags, alignment and page number.
    void Reset();
};
// A caption taken from a longer text keeps 72 characters and gets "...".
QString TruncateCaption(const QString &text);

// The last page's page-number settings, which each generation copies into the document.
struct BookPageNumberChoices {
    bool m_bPageNumbers = false;
    int m_nPageNumberPos = 1; // 0 outside, 1 centred, 2 inside
    QString m_strPageNumberFont = QStringLiteral("Arial");
    int m_nPageNumberSize = 56; // four times the size shown
    COLORREF m_crPageNumberColour = 0;
};

// What one generation reads besides the document. Null members count as
// choices left at their defaults.
struct BookInputs {
    const BookPictureChoices *pictures = nullptr;
    const BookCoverChoices *cover = nullptr;
    const BookCaptionChoices *captions = nullptr;
    const BookPageNumberChoices *pageNumbers = nullptr;
    // The running number of new objects; without one a run counts from 0.
    // The starter's fill continues the page view's counter.
    int *objectCounter = nullptr;
    // Given, the photos placed are judged as they are decoded, instead of
    // each being told in a box of its own: their verdicts land here, those
    // not sound are told in one box when the pages stand, and a photo that
    // cannot be used at all ends the run with PicturesRefused.
    qb::PictureVerdicts *verdicts = nullptr;
    // The wizard's preview follows at once: each photo's header is read here,
    // which is all the pages' layout needs, and the previews are left pending
    // for CDrelmoDoc::LoadPendingPreviews, which judges them (the fill after
    // Finish always works so). Only a header that does not read is a verdict
    // here. Off, only the photos not yet found sound (CPictureObj::FoundSound)
    // are decoded; the others are read so too, their previews left pending.
    bool previewsLater = false;
};

// The two runs of the same placement core.
enum class BookRun {
    Wizard,       // the last page's preview and cart: report, CC branch
    StarterFill,  // after Finish: no report, "keine" backgrounds skipped, the view's quality check
};

enum class BookResult {
    Done,      // built, and its quality report (if any) accepted
    Cancelled, // the progress window was cancelled
    Declined,  // the quality report was declined: the caller goes back to the cover page
    // A photo placed cannot be used (see BookInputs::verdicts): the book is
    // undone, for the caller to take it out of the list and make it again
    // with the next photos moved up, as its list would have.
    PicturesRefused,
};

// Builds the book into a fresh project. On Cancelled and Declined the project is
// re-initialised (format, design and scrapbook kept) and the wizard-generated
// flag cleared, so nothing half-built is ever ordered. m_bWarnings is off for
// the run and keeps its value afterwards. A successful run marks the project
// modified.
BookResult GenerateBook(CDrelmoDoc &doc, const BookInputs &inputs, BookRun run = BookRun::Wizard);

// The font sizes texts are fitted with, smallest first.
extern const std::array<int, 30> kFitSizes;

// The rule by which a cover text's size is chosen: a cover frame keeps a
// margin of 200 page units around the text; the spine takes the text to its
// edges, and the fill after Finish measures it against the spine's width.
enum class CoverTextFit { Frame, WizardSpine, FillSpine };
// Lays the text out in `box` (page units) at the largest fit size the rule
// allows (the smallest size when none does) and returns that size, times four.
int FitCoverText(CPictureObj &obj, const QString &font, const QString &text, const PageRect &box, CoverTextFit fit,
                 int spineWidth);
// A cover text as the book gets it: fitted into its frame, centred, in its
// colour and turned by the frame's angle. The wizard's cover preview draws
// the same outline, so the two never differ. An empty font is Arial.
void PlaceCoverText(CPictureObj &obj, QString font, const QString &text, COLORREF colour, const PageRect &box,
                    int angle);

// Whether the centre of a (integer halves) lies inside b.
bool IsCenterInside(PageRect a, PageRect b);
// One line of the quality report for a picture found on inner page `page`:
// name (cut to 12 characters plus "..."), extension, page and verdict, the
// columns parted by tabs. The books' and the calendars' reports share it.
QString QualityReportRow(const QString &picturePath, int page, const QString &verdict);
// The row with the verdict of the quality level (2 poor, else sufficient).
QString QualityReportLine(const QString &picturePath, int page, int level, const CDrelmoDoc &doc);
// The report's first lines (the header text with its escapes turned into characters).
QString QualityReportHeader(const CDrelmoDoc &doc);

// The spine width of a format for a book of `pageSlotCount` page slots: the last
// back-text pair whose page count the book reaches; 0 when none does.
int SpineWidth(const FormatRecord &format, int pageSlotCount);
// Whether the format's cover has a spine that carries a text: the cover page
// offers its spine strip, and the book gets the spine text, only then. A format
// whose first spine width is 0 (the stapled pocket book) has none, and a spine
// text typed for another format stays in the wizard's choices unplaced.
bool FormatHasSpine(const FormatRecord &format);

// The generator's rectangle of a picture placed at its own size on the half
// of a spread (left page or right page), made smaller where that is larger than
// the half: it always lies inside the half.
PageRect NaturalRect(int pixelWidth, int pixelHeight, int spreadWidth, int spreadHeight, bool rightPage);

// The spread and half of inner page m (1-based).
int SpreadOfPage(int m);
bool IsRightPage(int m);

// Re-initialises the project after a generation that is thrown away: a new
// project that keeps format, design and the scrapbook flag.
void ResetGeneratedBook(CDrelmoDoc &doc);

} // namespace qb::wizard
