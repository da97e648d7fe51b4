#include "wizards/BookPictureCount.h"

#include "document/DrelmoDoc.h"
#include "document/PriceText.h"
#include "pages/BookPages.h"
#include "platform/MessageBox.h"
#include "wizards/WizardText.h"

#include <QFileInfo>

namespace qb::wizard {

bool IsCcFormat(const FormatRecord &f)
{
    return qb::isRingBoundBook(f.m_strCode);
}

bool IsPhotoFormat(const FormatRecord &f) { return f.m_strCode.indexOf(QLatin1Char('F'), 1) > 0; }

bool IsScrapbookFormat(const FormatRecord &f) { return CDrelmoDoc::IsScrapbookBook(f); }

int RingBookPictureLimit(const FormatRecord &f)
{
    if (f.m_strCode == QLatin1String("CC"))
        return BookPictureChoices::kCcPages;
    if (f.m_strCode == QLatin1String("CCG"))
        return f.m_nMaxPages / 2 + 2;
    return -1;
}

int FindArticle(const CDrelmoDoc &doc, const QString &code, int limit)
{
    limit = qBound(0, limit, CDrelmoDoc::kArticles);
    for (int i = 0; i < limit; ++i)
        if (doc.m_articles[i].m_strId == code)
            return i;
    return limit;
}

namespace {

const FormatRecord &chosenFormat(const CDrelmoDoc &doc)
{
    return doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)];
}

int sumImageCounts(const CDrelmoDoc &doc, const QString &name)
{
    if (name.isEmpty())
        return 0;
    // Theme entries may name the layout with its folder; the layouts list holds bare names.
    const QString file = QFileInfo(name).fileName();
    int sum = 0;
    for (const LayoutRecord &l : doc.m_layouts)
        if (l.m_strFile == name || l.m_strFile == file)
            sum += l.m_nImageCount;
    return sum;
}

// Picture places of a scrapbook design: right page of pair 1, both pages of
// the pairs after it. Pair i holds the theme's entries 2i-3 (left) and 2i-2
// (right); pairs past the theme's table count nothing.
int scrapbookPlaces(const CDrelmoDoc &doc, int theme, int pageCount)
{
    if (theme < 0 || theme >= doc.m_themes.size())
        return 0;
    const ThemeRecord &t = doc.m_themes[theme];
    auto entry = [&](int k) { return k >= 0 && k < ThemeRecord::kEntries ? t.m_pageLayouts[size_t(k)] : QString(); };
    int sum = 0;
    const int last = qMin(pageCount - 1, BookPictureChoices::kThemeLayoutPairs - 1);
    for (int i = 1; i <= last; ++i) {
        sum += sumImageCounts(doc, entry(2 * i - 2));
        if (i >= 2)
            sum += sumImageCounts(doc, entry(2 * i - 3));
    }
    return sum;
}

} // namespace

bool TakesOnePicturePerPage(const CDrelmoDoc &doc) { return IsCcFormat(chosenFormat(doc)) || doc.m_bScrapbook; }

void ActivatePicturePage(BookPictureChoices &c, const CDrelmoDoc &doc)
{
    const FormatRecord &f = chosenFormat(doc);
    c.m_nArticle = FindArticle(doc, f.m_strCode, BookPictureChoices::kArticleLimit);
    if (TakesOnePicturePerPage(doc))
        c.m_nPicturesPerPage = 1;
}

namespace {

void countPages(BookPictureChoices &c, const CDrelmoDoc &doc, int theme)
{
    if (c.m_nArticle < 0)
        return;
    const FormatRecord &f = chosenFormat(doc);
    const bool cc = f.m_strCode == QLatin1String("CC");
    const bool ccg = f.m_strCode == QLatin1String("CCG");
    int min = f.m_nMinPages, max = f.m_nMaxPages, step = f.m_nPageStep;
    if (ccg) {
        min = min / 2 + 2;
        max = max / 2 + 2;
        step = step / 2;
    }
    // The pages a ring-bound or scrapbook book counts are those it is made
    // of, one picture a page, as Next and the generator take them.
    if (TakesOnePicturePerPage(doc))
        c.m_nPicturesPerPage = 1;
    const int perPage = qMax(1, c.m_nPicturesPerPage);
    const int n = int(c.chosen.size());
    int pages = n / perPage;
    const bool beyondMax = pages > max;
    c.m_bCapped = false;
    if (!cc && !ccg && !doc.m_bScrapbook && pages > max) {
        pages = max;
        c.m_bCapped = true;
    }
    const int rest = n % perPage;
    if (rest != 0) {
        ++pages;
        c.m_strMissing = QString::number(perPage - rest);
    } else {
        c.m_strMissing = QStringLiteral("0");
    }
    // A count capped at the maximum is still a book that needs the maximum,
    // also for formats without a page step.
    if (pages < min)
        c.m_nPageCount = min;
    else if (pages > max || beyondMax)
        c.m_nPageCount = max;
    else if (step == 0)
        c.m_nPageCount = min;
    else
        c.m_nPageCount = (pages + step - 1) / step * step;
    c.m_nNeededPages = pages;

    if (cc)
        c.m_nShownTotal = BookPictureChoices::kCcPages;
    else if (doc.m_bScrapbook)
        c.m_nShownTotal = scrapbookPlaces(doc, theme, c.m_nPageCount);
    else
        c.m_nShownTotal = c.m_nPageCount;
    // A scrapbook's second figure is the picture places of its design, not a
    // page count: said as a page count it reads as a book other than the one
    // priced beneath it.
    const TextKey line = doc.m_bScrapbook ? TextKey::Ass3ScrapbookPlaces : TextKey::Ass3Text16;
    c.m_strPageInfo = FormatText(Text(doc, line), {pages, c.m_nShownTotal});

    // The price row and its article: an article found among the books only,
    // a row whose page count matches; otherwise no price is shown.
    const bool haveArticle = c.m_nArticle < BookPictureChoices::kArticleLimit;
    const int wanted = qb::bookPriceRowPages(f.m_strCode, c.m_nPageCount);
    c.m_nPriceRow = -1;
    if (haveArticle) {
        const ArticleRecord &a = doc.m_articles[c.m_nArticle];
        for (int r = 0; r < ArticleRecord::kVariants; ++r) {
            bool ok = false;
            if (a.m_strPageVariants[r].trimmed().toInt(&ok) == wanted && ok) {
                c.m_nPriceRow = r;
                break;
            }
        }
    }
    if (cc)
        c.m_nPageCount = BookPictureChoices::kCcPages;
    if (c.m_nPriceRow < 0) {
        c.m_strPrice.clear();
        return;
    }
    const int nameArticle = f.m_strName.isEmpty() ? 0 : FindArticle(doc, f.m_strCode, BookPictureChoices::kArticleLimit);
    const QString name = nameArticle < BookPictureChoices::kArticleLimit ? doc.m_articles[nameArticle].m_strName : QString();
    c.m_strPrice = FormatText(QStringLiteral("%s ") + LineBreaks(Text(doc, TextKey::Ass3Text17)),
                              {name, c.m_nPageCount, qb::priceText(doc, doc.m_articles[c.m_nArticle].m_fPrices[c.m_nPriceRow])});
}

} // namespace

void UpdatePageCount(BookPictureChoices &c, const CDrelmoDoc &doc, int theme, bool messages)
{
    if (c.m_nArticle < 0)
        return;
    countPages(c, doc, theme);
    if (messages && c.m_bCapped)
        TellCappedCount(doc);
}

void TellCappedCount(const CDrelmoDoc &doc)
{
    qb::messageBox(LineBreaks(Text(doc, TextKey::Ass3Text14)), Text(doc, TextKey::Ass3Text13));
}

int ClampPicturesPerPage(int count)
{
    if (count <= 0)
        return 1;
    if (count == 21)
        return 20;
    return count;
}

bool LayoutHoldsPictures(const LayoutRecord &layout, int pictures)
{
    return layout.m_bSinglePage && layout.m_nImageCount == pictures;
}

void RebuildLayoutChoices(BookPictureChoices &c, const CDrelmoDoc &doc)
{
    c.m_nLayoutChoice = 0;
    c.m_anLayoutChoices.clear();
    // Only the book's own layouts: a scrapbook's layouts are no choice for an
    // A4 book. A layout that names no format at all is for every book.
    const int format = doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)].m_nIdNr;
    for (int i = 0; i < doc.m_layouts.size(); ++i) {
        const LayoutRecord &l = doc.m_layouts[i];
        const bool forThisBook = l.m_strProductIds.trimmed().isEmpty() || l.ServesFormat(format);
        if (LayoutHoldsPictures(l, c.m_nPicturesPerPage) && forThisBook
            && int(c.m_anLayoutChoices.size()) < BookPictureChoices::kMaxLayoutChoices)
            c.m_anLayoutChoices.push_back(i);
    }
}

void NextLayout(BookPictureChoices &c)
{
    if (c.m_anLayoutChoices.empty())
        return;
    if (++c.m_nLayoutChoice >= int(c.m_anLayoutChoices.size()))
        c.m_nLayoutChoice = 0;
}

void PreviousLayout(BookPictureChoices &c)
{
    if (c.m_nLayoutChoice > 0)
        --c.m_nLayoutChoice;
}

int ShownLayout(const BookPictureChoices &c)
{
    return c.m_nLayoutChoice >= 0 && c.m_nLayoutChoice < int(c.m_anLayoutChoices.size())
               ? c.m_anLayoutChoices[size_t(c.m_nLayoutChoice)]
               : -1;
}

bool CaptionPageFollows(const CDrelmoDoc &doc) { return RingBookPictureLimit(chosenFormat(doc)) >= 0; }

PictureNext PicturePageNext(BookPictureChoices &c, const CDrelmoDoc &doc)
{
    c.m_nLayout = ShownLayout(c);
    const FormatRecord &f = chosenFormat(doc);
    const int n = int(c.chosen.size());
    auto tooMany = [&](int limit) {
        qb::messageBox(LineBreaks(FormatText(Text(doc, TextKey::Ass3TextCC12), {limit})), Text(doc, TextKey::Ass3Text13));
        return PictureNext::Stay;
    };
    if (CaptionPageFollows(doc)) {
        const int limit = RingBookPictureLimit(f);
        return n > limit ? tooMany(limit) : PictureNext::CaptionPage;
    }
    if (c.m_nLayout < 0) {
        qb::messageBox(QString::fromUtf8("Leider steht für diese Bildanzahl kein Layout zur Verfügung.\n"
                                         "Bitte wählen Sie ein anderes Layout aus."),
                       QLatin1String(CDrelmoDoc::kAppTitle));
        return PictureNext::Stay;
    }
    return PictureNext::LastPage;
}

} // namespace qb::wizard
