/*
 * Carries out the photo-book wizard's format and theme rules on plain choice structs and the
 * document, so that both change together. InitFormatChoices sorts the formats into two lists and
 * puts the document on format 0; ChooseBookFormat later moves format, scrapbook flag and page
 * count in one go. The theme functions find a cover file by the document's current format, so a
 * theme tree or cover file obtained earlier no longer holds once the format changes.
 */
#include "wizards/BookChoices.h"

#include "document/DrelmoDoc.h"
#include "platform/MessageBox.h"
#include "wizards/BookPictureCount.h"
#include "wizards/WizardText.h"
#include "pages/ThemeReader.h"

#include <QFileInfo>

namespace qb::wizard {

// Slot 0 (the cover) is not counted: 26 inner pages give 26 / 2 + 1 = 14, page 1 lying on spread 1
// and page 26 on spread 14.
int PageSlotsOf(const CDrelmoDoc &doc, int format)
{
    return doc.m_formats[qBound(0, format, CDrelmoDoc::kFormats - 1)].m_nMinPages / 2 + 1;
}

void InitFormatChoices(BookFormatChoices &c, CDrelmoDoc &doc)
{
    // A fresh struct keeps a second call from appending the same indices again, and its selected
    // row 0 agrees with the format 0 set below.
    c = BookFormatChoices{};
    for (int i = 0; i < CDrelmoDoc::kFormats && !doc.m_formats[i].m_strName.isEmpty(); ++i) {
        if (IsPhotoFormat(doc.m_formats[i])) {
            c.photoFormats.push_back(i);
            c.m_bPhotoFormats = true;
        } else {
            c.normalFormats.push_back(i);
        }
    }
    doc.m_nFormat = 0;
    doc.m_nPageCount = PageSlotsOf(doc, 0);
}

namespace {
// The article telling about a format: the first whose identifier is the
// format's code, the first article when none is.
int infoArticleOf(const CDrelmoDoc &doc, int format)
{
    // A result of kArticles or more is a miss and becomes article 0, so callers can store the
    // index untested.
    const int a = FindArticle(doc, doc.m_formats[qBound(0, format, CDrelmoDoc::kFormats - 1)].m_strCode,
                              CDrelmoDoc::kArticles);
    return a < CDrelmoDoc::kArticles ? a : 0;
}
} // namespace

bool ChooseBookFormat(BookFormatChoices &c, CDrelmoDoc &doc, int format, bool fromNormalList)
{
    const auto pocket = [&](int f) {
        const QString &n = doc.m_formats[f].m_strName;
        return n == QLatin1String("pocket") || (fromNormalList && n == QLatin1String("Pocket"));
    };
    if (format < 0 || format >= CDrelmoDoc::kFormats)
        return pocket(qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1));
    // The information shown is the chosen row's, also when the first row is
    // taken, whose format the book has from the start: a row reached with the
    // keys passes no mouse over it.
    c.m_nInfoArticle = infoArticleOf(doc, format);
    // Choosing the selected row again must not reach the lines below, which would put the page
    // count back to the format's minimum.
    if (format == c.m_nSelectedItem)
        return pocket(qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1));
    c.m_nSelectedItem = format;
    doc.m_nFormat = format;
    doc.m_bScrapbook = IsScrapbookFormat(doc.m_formats[format]);
    doc.m_nPageCount = PageSlotsOf(doc, format);
    return pocket(format);
}

bool IsPocketOnActivation(const CDrelmoDoc &doc)
{
    return doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)].m_strName == QLatin1String("pocket");
}

void HotTrackFormat(BookFormatChoices &c, const CDrelmoDoc &doc, int format)
{
    // Over no row, a miss leaves the article on show; over a row, infoArticleOf turns a miss into
    // article 0.
    if (format < 0) {
        const QString &code = doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)].m_strCode;
        const int a = FindArticle(doc, code, CDrelmoDoc::kArticles);
        if (a < CDrelmoDoc::kArticles)
            c.m_nInfoArticle = a;
        return;
    }
    c.m_nInfoArticle = infoArticleOf(doc, format);
}

void FallBackToFormat0(CDrelmoDoc &doc)
{
    doc.m_nCurrentPage = 0;
    doc.m_nFormat = 0;
    doc.m_nTheme = 0;
    doc.m_bScrapbook = false;
    doc.m_nPageCount = PageSlotsOf(doc, 0);
}

namespace {
QString coverOf(const CDrelmoDoc &doc, int theme)
{
    if (theme < 0 || theme >= doc.m_themes.size())
        return QString();
    return doc.m_themes[theme].m_coverFiles[size_t(qBound(0, doc.m_nFormat, ThemeRecord::kEntries - 1))];
}
// Only the name is tested, not whether the file exists: "x/keine.jpg" means no cover, while
// "keine.a.jpg" has the base name "keine.a" and counts as one.
bool hasCover(const CDrelmoDoc &doc, int theme)
{
    const QString file = coverOf(doc, theme);
    return !file.isEmpty() && QFileInfo(file).completeBaseName() != QLatin1String("keine");
}
const QString kNone = qb::noneDesignCategory();
} // namespace

bool ThemeHasCover(const CDrelmoDoc &doc, int theme) { return hasCover(doc, theme); }

int NoneTheme(const CDrelmoDoc &doc)
{
    if (!doc.m_themeCategories.contains(kNone))
        return -1;
    return qb::noneDesignIndex(doc.m_themes);
}

std::vector<ThemeCategory> ThemeTree(const CDrelmoDoc &doc)
{
    std::vector<ThemeCategory> tree;
    QString last;
    for (const QString &cat : doc.m_themeCategories) {
        // Only a repeat directly after itself is dropped: A, A, B gives A, B.
        if (cat == kNone || cat == last)
            continue;
        last = cat;
        ThemeCategory entry{cat, {}};
        QString lastName;
        for (int k = 0; k < doc.m_themes.size(); ++k) {
            const ThemeRecord &t = doc.m_themes[k];
            // lastName changes only when a theme is taken, so if the first of two neighbours of
            // one name has no cover for this format, the second still gets its chance.
            if (t.m_strCategory != cat || t.m_strName == lastName || !hasCover(doc, k))
                continue;
            entry.themes.push_back(k);
            lastName = t.m_strName;
        }
        if (!entry.themes.empty())
            tree.push_back(std::move(entry));
    }
    return tree;
}

bool ChooseBookTheme(BookThemeChoices &c, CDrelmoDoc &doc, int theme)
{
    if (theme == c.m_nTheme)
        return true;
    c.m_nTheme = theme;
    if (!hasCover(doc, theme)) {
        qb::messageBox(Text(doc, TextKey::Ass1error1), QString(), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
        return false;
    }
    // A refused theme never gets here, so the document's theme and m_strCoverFile keep belonging
    // together.
    doc.m_nTheme = theme;
    c.m_strCoverFile = coverOf(doc, theme);
    return true;
}

bool ThemeNextAllowed(const CDrelmoDoc &doc)
{
    // A scrapbook is laid out by its design: it goes on only with one the
    // format has. The first design of the list is a design like any other.
    if (doc.m_bScrapbook && !hasCover(doc, doc.m_nTheme)) {
        qb::messageBox(Text(doc, TextKey::Ass1error1));
        return false;
    }
    return true;
}

} // namespace qb::wizard
