// The photo-book wizard: the starter's outcomes, the count and price rules of
// the picture page, and a walk through the sheet with the shipped data.
#include "app/QtTestApp.h"
#include "ProductFixture.h"
#include "pages/DocFixture.h"

#include "document/PriceText.h"
#include "document/PictureObjList.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Warning.h"
#include "wizards/WizardText.h"
#include "wizards/BookWizard.h"
#include "wizards/PictureListPane.h"
#include "wizards/ThumbnailLoader.h"
#include "wizards/WizardStarter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace qb::wizard;

namespace {

// Four inputs decide the outcome, and the rows pin how they rank. Quit gives Untouched even with a
// main window open. Finish with the generated flag still false gives Fill, with or without a main
// window. Without a main window, the cancel and none rows leave the book Untouched, where the same
// inputs could otherwise reach CcAgain or Backgrounds.
TEST(BookStarter, OutcomeTable)
{
    const int finish = CWizardSheet::kResultFinish, cancel = CWizardSheet::kResultCancel, none = 0,
              quit = CWizardSheet::kResultQuit;
    struct Case {
        int result;
        bool generated, cc, mainWindow;
        BookOutcome outcome;
    } cases[] = {
        {finish, false, false, true, BookOutcome::Fill},
        {finish, false, true, true, BookOutcome::Fill},
        {finish, false, false, false, BookOutcome::Fill},
        {cancel, false, false, false, BookOutcome::Untouched},
        {none, true, true, false, BookOutcome::Untouched},
        {cancel, false, true, true, BookOutcome::CcProperties},
        {cancel, true, true, true, BookOutcome::CcProperties},
        {finish, true, true, true, BookOutcome::CcAgain},
        {none, false, true, true, BookOutcome::CcAgain},
        {cancel, true, false, true, BookOutcome::ResetBook},
        {cancel, false, false, true, BookOutcome::Backgrounds},
        {finish, true, false, true, BookOutcome::Backgrounds},
        {none, false, false, true, BookOutcome::Backgrounds},
        {12324, true, false, true, BookOutcome::Backgrounds},
        // The user quit the program: a ring-bound book is not offered again.
        {quit, true, true, true, BookOutcome::Untouched},
        {quit, false, false, true, BookOutcome::Untouched},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it. The rows carry
    // no label, so the failure text spells out the four inputs.
    for (const Case &c : cases)
        EXPECT_EQ(DecideBookOutcome(c.result, c.generated, c.cc, c.mainWindow), c.outcome)
            << c.result << " generated " << c.generated << " cc " << c.cc << " main " << c.mainWindow;
}

// Gives each test a started document that is also the active one, plus helpers that write straight
// into its format and article tables. A test either works on the shipped catalogue as SetUp leaves
// it, or calls clearCatalogue first and builds its own.
class BookWizardTest : public qbtest::DocTest {
protected:
    // If the document is not startable, ASSERT_TRUE leaves SetUp here. GoogleTest then skips the
    // test body but still runs TearDown, so TearDown has to cope with a document that was never
    // made active.
    void SetUp() override
    {
        DocTest::SetUp();
        qb::clearShownWarnings();
        m_doc = makeDoc({QStringLiteral("/buch")});
        ASSERT_TRUE(m_doc->IsStartable());
        setActiveDocument(m_doc.get());
        m_doc->OnNewDocument();
        m_doc->CompleteStartUp();
        m_doc->m_bWarnings = false;
    }
    void TearDown() override
    {
        // The active document is registered as a raw pointer, so it is cleared before reset
        // destroys the object. The other order would leave it dangling for a moment, and the base
        // class TearDown must not see it either.
        setActiveDocument(nullptr);
        m_doc.reset();
        DocTest::TearDown();
    }
    CDrelmoDoc &doc() { return *m_doc; }

    void setFormat(int i, const char *name, const char *code, int min, int max, int step)
    {
        // Only the five fields below are overwritten; the rest of the record keeps what it held.
        // That is harmless after clearCatalogue, but on the shipped catalogue the other fields of
        // that slot stay in force. The index is not range-checked.
        FormatRecord &f = doc().m_formats[i];
        f.m_strName = QString::fromLatin1(name);
        f.m_strCode = QString::fromLatin1(code);
        f.m_nMinPages = min;
        f.m_nMaxPages = max;
        f.m_nPageStep = step;
    }
    // An article with price rows: pages -> price.
    void setArticle(int i, const char *id, const char *name, std::initializer_list<std::pair<int, float>> rows)
    {
        ArticleRecord &a = doc().m_articles[i];
        // Resets the whole record first, so price rows from an earlier article in this slot cannot
        // survive behind a shorter new list.
        a = ArticleRecord{};
        a.m_strId = QString::fromLatin1(id);
        a.m_strName = QString::fromLatin1(name);
        int r = 0;
        // Page count and price share the index r, which advances only in the second statement;
        // swapping the two would pair each price with the wrong pages. There is no bounds check,
        // so the caller must not pass more rows than the record's arrays hold.
        for (auto [pages, price] : rows) {
            a.m_strPageVariants[r] = QString::number(pages);
            a.m_fPrices[r++] = price;
        }
    }
    // Blanks every format and article, so a lookup can only find what the test adds afterwards.
    // The currency is set to a fixed value rather than blanked, which keeps it independent of the
    // shipped data.
    void clearCatalogue()
    {
        for (FormatRecord &f : doc().m_formats)
            f = FormatRecord{};
        for (ArticleRecord &a : doc().m_articles)
            a = ArticleRecord{};
        doc().m_strCurrency = QStringLiteral("EUR");
    }

    std::unique_ptr<CDrelmoDoc> m_doc;
};

// Every count and price rule of the picture page as one table.
TEST_F(BookWizardTest, CountAndPriceTable)
{
    clearCatalogue();
    // The slot numbers matter: the format column of the table below is an index into this list.
    setFormat(0, "Buch A4", "B4", 24, 100, 2);
    setFormat(1, "Kreativ", "CC", 36, 36, 2);
    setFormat(2, "Kreativ gross", "CCG", 24, 60, 4);
    setFormat(3, "Ohne Schritt", "B0", 24, 60, 0);
    setFormat(4, "Ohne Preis", "BX", 24, 100, 2);
    setFormat(5, "Ohne Artikel", "BN", 24, 100, 2);
    // The priceRow column counts these pairs from 0. A book of 26 pages therefore expects row 1,
    // and one of 100 pages row 2.
    setArticle(0, "B4", "Fotobuch A4", {{24, 19.5f}, {26, 21.0f}, {100, 60.0f}});
    setArticle(1, "CC", "Kreativbuch", {{36, 30.0f}});
    // CCG prices are listed by inner pages: 2 x slots - 4.
    setArticle(2, "CCG", "Kreativbuch gross", {{24, 25.0f}, {28, 27.0f}, {40, 33.0f}});
    setArticle(3, "B0", "Fotobuch fest", {{24, 10.0f}, {60, 40.0f}});
    // The only row is for 200 pages while the format starts at 24, so the lookup runs through the
    // article without a match.
    setArticle(4, "BX", "Fotobuch teuer", {{200, 99.0f}});
    // Beyond the first 20 articles: the right id, but not a book article.
    setArticle(20, "BN", "Falsch", {{24, 1.0f}});

    struct Case {
        int format, pictures, perPage;
        int pageCount;
        const char *missing;
        int needed, shown; // the two numbers of the page-count line
        int priceRow;      // -1: no price shown
        bool capped;
    } cases[] = {
        // 25 pictures, 4 per page: 7 pages needed, the minimum holds; 3 missing.
        {0, 25, 4, 24, "3", 7, 24, 0, false},
        {0, 0, 1, 24, "0", 0, 24, 0, false},
        // Rounded up to the step.
        {0, 25, 1, 26, "0", 25, 26, 1, false},
        // Capped at the maximum.
        {0, 250, 1, 100, "0", 100, 100, 2, true},
        // CC: always 36 pages; the page-count line shows 36.
        {1, 10, 1, 36, "0", 10, 36, 0, false},
        // CCG: limits halved plus 2 (14 to 32, step 2); price row 2 x 16 - 4 = 28.
        {2, 15, 1, 16, "0", 15, 16, 1, false},
        {2, 3, 1, 14, "0", 3, 14, 0, false},
        // Step 0: the minimum, or the maximum when more is needed.
        {3, 30, 1, 24, "0", 30, 24, 0, false},
        {3, 70, 1, 60, "0", 60, 60, 1, true},
        // No price row for the page count: no price (never the row after the last).
        {4, 10, 1, 24, "0", 10, 24, -1, false},
        // No book article for the format: no price (never an unrelated article).
        {5, 10, 1, 24, "0", 10, 24, -1, false},
    };
    for (const Case &c : cases) {
        doc().m_nFormat = c.format;
        doc().m_bScrapbook = false;
        // Fresh choices for each row, so a page count, price or cap from the previous row cannot
        // leak into this one.
        BookPictureChoices ch;
        for (int i = 0; i < c.pictures; ++i)
            ch.chosen << QStringLiteral("/p/%1.jpg").arg(i);
        ActivatePicturePage(ch, doc());
        // Set after ActivatePicturePage, so that the row's value is what UpdatePageCount sees,
        // whatever activation left in the field.
        ch.m_nPicturesPerPage = c.perPage;
        // Messages are collected across calls. Clearing here makes the later size check count only
        // what this one UpdatePageCount call told.
        qb::clearShownMessages();
        UpdatePageCount(ch, doc(), 0, true);
        SCOPED_TRACE(testing::Message() << "format " << c.format << " pictures " << c.pictures << " per page " << c.perPage);
        EXPECT_EQ(ch.m_nPageCount, c.pageCount);
        EXPECT_EQ(ch.m_strMissing.toStdString(), c.missing);
        EXPECT_EQ(ch.m_nNeededPages, c.needed);
        EXPECT_EQ(ch.m_nShownTotal, c.shown);
        EXPECT_EQ(ch.m_nPriceRow, c.priceRow);
        // A missing price must show as no text at all, not as a price of zero.
        EXPECT_EQ(ch.m_strPrice.isEmpty(), c.priceRow < 0);
        // m_nArticle is used as a table index only when a price is expected; in the row without a
        // book article there is nothing valid to look up.
        if (c.priceRow >= 0) {
            // The line names the book article and carries the row's price.
            const ArticleRecord &a = doc().m_articles[ch.m_nArticle];
            EXPECT_TRUE(ch.m_strPrice.startsWith(a.m_strName + QLatin1Char(' '))) << ch.m_strPrice.toStdString();
            EXPECT_TRUE(ch.m_strPrice.contains(qb::priceText(doc(), a.m_fPrices[c.priceRow]))) << ch.m_strPrice.toStdString();
        }
        EXPECT_EQ(ch.m_bCapped, c.capped);
        EXPECT_EQ(qb::shownMessages().size(), c.capped ? 1 : 0);
        // On activation the cap is not told.
        qb::clearShownMessages();
        // The same choices are counted again with the last argument false. For the two capped rows
        // this proves that the flag, not the cap itself, decides whether a message appears.
        UpdatePageCount(ch, doc(), 0, false);
        EXPECT_TRUE(qb::shownMessages().isEmpty());
    }
}

TEST_F(BookWizardTest, ScrapbookCountReadsOnlyTheThemesPairs)
{
    clearCatalogue();
    setFormat(0, "A Scrapbook", "SB", 24, 400, 2);
    setArticle(0, "SB", "Scrapbook", {{24, 1.0f}});
    doc().m_layouts.clear();
    // Two layouts with different image counts, 2 and 3, so the total reveals which theme entries
    // were read and how often.
    LayoutRecord two, three;
    two.m_strFile = QStringLiteral("two.lpg");
    two.m_nImageCount = 2;
    three.m_strFile = QStringLiteral("three.lpg");
    three.m_nImageCount = 3;
    doc().m_layouts << two << three;
    ThemeRecord theme;
    // Even entries name the layout with two images and odd entries the one with three. The theme
    // stores a path with a folder while the layout records hold the bare file name, so the two
    // have to be matched by file name.
    for (int k = 0; k < ThemeRecord::kEntries; ++k)
        theme.m_pageLayouts[size_t(k)] = QStringLiteral("/Layouts/") + (k % 2 ? "three.lpg" : "two.lpg");
    // The filled theme sits at index 1 behind an empty one, matching the 1 passed to
    // UpdatePageCount below. Reading theme 0 by mistake would find no layouts.
    doc().m_themes = {ThemeRecord{}, theme};
    doc().m_bScrapbook = true;
    // A book of n pages counts one single page plus n - 2 pairs of 5 places. For 24 pages that is
    // 2 + 22 x 5 = 112. For 36 pages it is 2 + 34 x 5 = 172, and 200 pages give the same 172.
    struct Case {
        int pageCount;
        int places;
    } cases[] = {
        // Pair 1: right page (entry 0, two); pair 2: entries 1 and 2 (three + two).
        {3, 2 + 5},
        {24, 2 + 22 * 5},
        // Beyond the theme's pairs nothing more is counted.
        {36, 2 + 34 * 5},
        {200, 2 + 34 * 5},
    };
    for (const Case &c : cases) {
        // No pictures are chosen, so the format's minimum becomes the page count and the row can
        // steer it from here. This relies on the document still being on format 0, which the test
        // does not set itself.
        doc().m_formats[0].m_nMinPages = c.pageCount;
        BookPictureChoices ch;
        ActivatePicturePage(ch, doc());
        EXPECT_EQ(ch.m_nPicturesPerPage, 1);
        UpdatePageCount(ch, doc(), 1, false);
        EXPECT_EQ(ch.m_nPageCount, c.pageCount);
        // For a scrapbook this field holds the number of picture places, not a number of pages as
        // in the count and price table.
        EXPECT_EQ(ch.m_nShownTotal, c.places) << c.pageCount;
    }
}

TEST_F(BookWizardTest, NextAndLayoutChoices)
{
    clearCatalogue();
    setFormat(0, "Buch", "B4", 24, 100, 2);
    setFormat(1, "Kreativ", "CC", 20, 36, 2);
    setFormat(2, "Kreativ gross", "CCG", 24, 60, 4);
    doc().m_layouts.clear();
    for (int i = 0; i < 3; ++i) {
        LayoutRecord l;
        l.m_strFile = QStringLiteral("l%1.lpg").arg(i);
        // Layouts 0 and 1 take four pictures and layout 2 takes two. No layout takes 3 or 25,
        // which is what makes the last two rows of the table stay.
        l.m_nImageCount = i == 2 ? 2 : 4;
        l.m_bSinglePage = 1;
        doc().m_layouts << l;
    }
    // The creative formats are tested on both sides of their limit: 36 for CC, and 60 / 2 + 2 = 32
    // for CCG. They go on although no layout takes one picture, so for them only the picture count
    // matters here. The plain format may go on with no pictures at all, provided a layout fits.
    struct Case {
        int format, pictures, perPage;
        PictureNext next;
    } cases[] = {
        {1, 36, 1, PictureNext::CaptionPage}, {1, 37, 1, PictureNext::Stay},
        {2, 32, 1, PictureNext::CaptionPage}, {2, 33, 1, PictureNext::Stay},
        {0, 0, 4, PictureNext::LastPage},     {0, 5, 3, PictureNext::Stay},
        {0, 5, 25, PictureNext::Stay},
    };
    for (const Case &c : cases) {
        doc().m_nFormat = c.format;
        BookPictureChoices ch;
        for (int i = 0; i < c.pictures; ++i)
            ch.chosen << QStringLiteral("/p/%1.jpg").arg(i);
        ch.m_nPicturesPerPage = c.perPage;
        // The list of layouts depends on the pictures per page, so it has to be rebuilt after that
        // value is set and before PicturePageNext is asked.
        RebuildLayoutChoices(ch, doc());
        qb::clearShownMessages();
        EXPECT_EQ(PicturePageNext(ch, doc()), c.next) << c.format << " " << c.pictures << " " << c.perPage;
        EXPECT_EQ(qb::shownMessages().size(), c.next == PictureNext::Stay ? 1 : 0);
    }
    BookPictureChoices ch;
    ch.m_nPicturesPerPage = 4;
    RebuildLayoutChoices(ch, doc());
    // Fatal on mismatch, because the stepping below only makes sense with exactly two choices.
    ASSERT_EQ(ch.m_anLayoutChoices, (std::vector<int>{0, 1}));
    // Going back from the first layout stays there, while going forward past the last one wraps:
    // 0, 1, then 0 again.
    PreviousLayout(ch);
    EXPECT_EQ(ShownLayout(ch), 0);
    NextLayout(ch);
    NextLayout(ch);
    EXPECT_EQ(ShownLayout(ch), 0); // wrapped
    EXPECT_EQ(ClampPicturesPerPage(0), 1);
    EXPECT_EQ(ClampPicturesPerPage(-3), 1);
    // The allowed values are not one unbroken range: 21 falls back to 20, yet 25 is accepted as it
    // is.
    EXPECT_EQ(ClampPicturesPerPage(21), 20);
    EXPECT_EQ(ClampPicturesPerPage(25), 25);
}

TEST_F(BookWizardTest, FormatChoices)
{
    clearCatalogue();
    setFormat(0, "Buch", "B4", 24, 100, 2);
    setFormat(1, "Pocket", "P", 25, 100, 2);
    setFormat(2, "Mein Scrapbook", "S", 30, 100, 2);
    setFormat(3, "Scrapbook", "S2", 30, 100, 2);
    setFormat(4, "Foto", "BF", 20, 100, 2);
    setFormat(5, "Fremd", "F1", 20, 100, 2);
    BookFormatChoices c;
    InitFormatChoices(c, doc());
    // The lists hold indexes into the format table, in table order. The blank slots behind the six
    // formats are left out, and format 4 appears only among the photo formats.
    EXPECT_EQ(c.normalFormats, (std::vector<int>{0, 1, 2, 3, 5}));
    EXPECT_EQ(c.photoFormats, (std::vector<int>{4}));
    EXPECT_TRUE(c.m_bPhotoFormats);
    // The document's count is half the format's minimum plus one: 24 / 2 + 1 = 13.
    EXPECT_EQ(doc().m_nPageCount, 13);
    EXPECT_TRUE(ChooseBookFormat(c, doc(), 1, true));
    EXPECT_FALSE(IsPocketOnActivation(doc())); // activation tests "pocket" only
    // Still 13, though the minimum is now 25: integer division gives 25 / 2 = 12, plus 1.
    EXPECT_EQ(doc().m_nPageCount, 13);
    EXPECT_FALSE(ChooseBookFormat(c, doc(), 2, true));
    EXPECT_TRUE(doc().m_bScrapbook);
    // Choosing a format writes the scrapbook flag both ways, so the true left by format 2 does not
    // stick. A name that is just "Scrapbook" does not set it, while "Mein Scrapbook" does.
    ChooseBookFormat(c, doc(), 3, true);
    EXPECT_FALSE(doc().m_bScrapbook);
}

// Next on the design page: a scrapbook goes on only with a design its format
// has (and is told why not), whatever place that design has in the list; a
// book of another format goes on with the none design.
TEST_F(BookWizardTest, AScrapbookGoesOnOnlyWithADesignOfItsFormat)
{
    // This test uses the shipped catalogue, so formats and designs are looked up instead of
    // assuming positions. The assertions stop the test before a negative result could be used as
    // an index.
    const int scrapbook = qbtest::formatWithCode(doc(), "Sb"), a4 = qbtest::formatWithCode(doc(), "FBA4H");
    ASSERT_GE(scrapbook, 0);
    ASSERT_GE(a4, 0);
    int retro = -1;
    for (int k = 0; k < doc().ThemeCount(); ++k)
        if (doc().m_themes[k].m_strName == QLatin1String("Retro"))
            retro = k;
    const int none = NoneTheme(doc());
    ASSERT_GE(retro, 0);
    ASSERT_GE(none, 0);
    ASSERT_NE(retro, 0) << "the list's first design is a plain one";
    const struct {
        const char *what;
        int format, theme;
        bool allowed;
    } cases[] = {
        {"scrapbook in its design", scrapbook, retro, true},
        {"scrapbook in the list's first design", scrapbook, 0, false},
        {"scrapbook in the none design", scrapbook, none, false},
        {"A4 in the none design", a4, none, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        BookFormatChoices formats;
        InitFormatChoices(formats, doc());
        ChooseBookFormat(formats, doc(), c.format, true);
        // Set after ChooseBookFormat, so the row's design is in force even if choosing the format
        // touches it.
        doc().m_nTheme = c.theme;
        qb::clearShownMessages();
        EXPECT_EQ(ThemeNextAllowed(doc()), c.allowed);
        // Comparing the whole list checks two things at once: an allowed step tells nothing, and a
        // refused one tells exactly one message with the right wording.
        QStringList told;
        for (const qb::MsgRequest &m : qb::shownMessages())
            told << m.text;
        EXPECT_EQ(told, c.allowed ? QStringList() : QStringList{Text(doc(), TextKey::Ass1error1)});
    }
}

// Fills the picture folder of a walk: small pictures and one that cannot be decoded.
QString pictureFolder(const qbtest::TempDir &dir)
{
    for (int i = 0; i < 4; ++i) {
        QImage img(320, 240, QImage::Format_RGB32);
        img.fill(QColor(40 * i, 90, 160));
        img.save(QString::fromStdString(dir / ("bild" + std::to_string(i) + ".jpg")), "JPG");
    }
    QFile bad(QString::fromStdString(dir / "defekt.jpg"));
    // ASSERT_TRUE cannot be used here, since it returns without a value and this function returns
    // a QString.
    EXPECT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\xff\xd8 broken");
    // The broken file is closed, and its bytes written out, when the QFile goes out of scope on
    // return, so the caller finds it complete on disk.
    return QString::fromStdString(dir.path().string());
}

// From the starter to the last page and Finish, with the shipped catalogue.
TEST_F(BookWizardTest, WalkFromTheStarterToTheLastPage)
{
    int normal = -1;
    // Takes the first format that is neither creative nor scrapbook, because only such a book
    // passes through the design and cover pages. The table counts as ended at the first empty
    // name.
    for (int i = 0; i < CDrelmoDoc::kFormats && !doc().m_formats[i].m_strName.isEmpty(); ++i)
        if (!IsCcFormat(doc().m_formats[i]) && !IsScrapbookFormat(doc().m_formats[i]) && normal < 0)
            normal = i;
    ASSERT_GE(normal, 0);
    qbtest::TempDir pics;
    const QString folder = pictureFolder(pics);
    QStringList seen;
    int stripRefreshed = 0;
    StarterHooks hooks;
    hooks.firstStart = true;
    hooks.refreshPageStrip = [&] { ++stripRefreshed; };
    // The hook stands in for showing the sheet. RunBookWizard calls it with the sheet it built,
    // the walk happens inside, and the returned result is what the starter acts on afterwards.
    hooks.runSheet = [&](CAssisten_Buch &sheet) {
        sheet.Start();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kFormatPage);
        CAssistent_Buch0 *formats = sheet.FormatPage();
        EXPECT_GT(formats->m_pNormal->count(), 0);
        formats->OnFormatChanged(normal, true);
        EXPECT_EQ(doc().m_nFormat, normal);
        sheet.PressNext();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kThemePage);
        EXPECT_GT(sheet.ThemePage()->m_pTree->topLevelItemCount(), 0);
        sheet.PressNext();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kCoverPage);
        sheet.PressNext();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
        CAssistent_Buch3 *pictures = sheet.PicturePage();
        pictures->SetFolder(folder);
        // Thumbnails arrive after SetFolder has returned, so the counts below are only reliable
        // once the loader has been waited for.
        qbtest::waitForThumbnails(pictures->m_pLoader);
        EXPECT_EQ(pictures->m_pFolderList->count(), 5);
        // The undecodable file counts as done as well; otherwise the total would stop at 4.
        EXPECT_EQ(pictures->m_pPane->m_nThumbnailsDone, 5);
        qb::clearShownMessages();
        // The numbers are rows of the folder list, so all five files are offered, the broken one
        // among them.
        pictures->AddPictures({0, 1, 2, 3, 4});
        // The undecodable picture is told and not taken.
        EXPECT_EQ(pictures->m_choices.chosen.size(), 4);
        EXPECT_EQ(pictures->m_pChosenList->count(), 4);
        EXPECT_EQ(qb::shownMessages().size(), 1);
        for (const QString &p : pictures->m_choices.chosen)
            EXPECT_FALSE(p.endsWith(QLatin1String("defekt.jpg")));
        EXPECT_FALSE(pictures->m_pPageInfo->text().isEmpty());
        sheet.PressNext();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage) << "no layout for one picture a page?";
        // Back from the last page skips the caption page.
        sheet.PressBack();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
        sheet.PressNext();
        // findChild returns the first push button it meets on the last page, and the walk relies
        // on that being the one that finishes. Another button added ahead of it would change what
        // is clicked.
        sheet.GetActivePage()->findChild<QPushButton *>()->click();
        seen << sheet.windowTitle();
        return sheet.Result();
    };
    RunBookWizard(doc(), hooks);
    EXPECT_EQ(doc().m_nFormat, normal);
    // Four pictures, one a page: the format's minimum.
    EXPECT_EQ(doc().m_nPageCount, doc().m_formats[normal].m_nMinPages / 2 + 1);
    EXPECT_EQ(stripRefreshed, 1);
    EXPECT_EQ(doc().m_selectedPictures.size(), 4);
    EXPECT_FALSE(seen.value(0).isEmpty());
}

TEST_F(BookWizardTest, CcFormatNextLandsOnThePicturePage)
{
    // Overwrites one slot of the shipped catalogue and leaves the others, so the sheet still opens
    // with a full list of formats.
    setFormat(3, "Kreativ", "CC", 20, 36, 2);
    CAssisten_Buch sheet(QStringLiteral("Buch-Assistent"), &doc());
    sheet.Start();
    sheet.FormatPage()->OnFormatChanged(3, true);
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
    // Goes back to the format page so that the second way forward, OnContinueWizard, starts from
    // the same place as Next. Both must skip the design and cover pages.
    sheet.SetActivePage(CAssisten_Buch::kFormatPage);
    sheet.FormatPage()->OnContinueWizard();
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
}

TEST_F(BookWizardTest, CancelAfterGenerationEmptiesTheBook)
{
    // Answers are used up in the order they are queued, so they must follow the order of the
    // questions: restart first, then saving.
    qb::queueMessageAnswer(qb::MsgResult::Yes); // restart question
    qb::queueMessageAnswer(qb::MsgResult::No);  // no saving
    StarterHooks hooks;
    hooks.firstStart = false;
    // With a main window, a finished generation and a format that is not creative, Cancel falls on
    // the ResetBook row of the outcome table.
    hooks.hasMainWindow = [] { return true; };
    int saved = 0;
    hooks.saveProject = [&] { ++saved; };
    hooks.runSheet = [&](CAssisten_Buch &sheet) {
        sheet.Start();
        // Imitates what a generating run leaves behind. The values differ from the ones expected
        // after the reset, so a field the reset forgot would show up below.
        doc().m_nFormat = 1;
        doc().m_nTheme = 2;
        doc().m_bWizardFinished = true;
        doc().m_pages[1]->m_clrBackground = 0x123456;
        doc().m_bPageNumbers = false;
        qb::queueWarningAnswer({1, 0});
        sheet.PressCancel();
        return sheet.Result();
    };
    RunBookWizard(doc(), hooks);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(doc().m_nFormat, 0);
    EXPECT_EQ(doc().m_nTheme, 0);
    EXPECT_EQ(doc().m_nPageCount, doc().m_formats[0].m_nMinPages / 2 + 1);
    EXPECT_TRUE(doc().m_bPageNumbers);
    EXPECT_EQ(doc().m_nPageNumberPosition, 1);
    EXPECT_EQ(doc().m_strPageNumberFont, QStringLiteral("Arial"));
    EXPECT_EQ(doc().m_nPageNumberSize, 56);
    EXPECT_EQ(doc().m_pages[1]->m_clrBackground, 0xFFFFFFu);
    EXPECT_EQ(doc().m_nUndoCount, -1);
}

TEST_F(BookWizardTest, NoToTheRestartQuestionChangesNothing)
{
    // A value other than 0, so that an unwanted reset of the format would be noticed.
    doc().m_nFormat = 2;
    qb::queueMessageAnswer(qb::MsgResult::No);
    StarterHooks hooks;
    bool ran = false;
    hooks.runSheet = [&](CAssisten_Buch &) { ran = true; return 0; };
    RunBookWizard(doc(), hooks);
    EXPECT_FALSE(ran);
    EXPECT_EQ(doc().m_nFormat, 2);
}

} // namespace

// The first pages show an article's information with its "\n" as line
// breaks; showing it never rewrites the catalogue the document holds.
TEST_F(BookWizardTest, ArticleInfoBreaksLinesAndLeavesTheCatalogueAlone)
{
    // The doubled backslash puts two characters, a backslash and an n, into the stored text.
    // ArticleInfo must turn them into one real line break in what it returns, while the record
    // keeps both.
    m_doc->m_articles[3].m_strInfo = QStringLiteral("300 g\\nseidenmatt");
    EXPECT_EQ(qb::wizard::ArticleInfo(*m_doc, 3), QStringLiteral("300 g\nseidenmatt"));
    EXPECT_EQ(m_doc->m_articles[3].m_strInfo, QStringLiteral("300 g\\nseidenmatt"));
    // Out-of-table indexes read the nearest entry, never past the table.
    EXPECT_EQ(qb::wizard::ArticleInfo(*m_doc, -4), qb::wizard::ArticleInfo(*m_doc, 0));
    EXPECT_EQ(qb::wizard::ArticleInfo(*m_doc, 500), qb::wizard::ArticleInfo(*m_doc, CDrelmoDoc::kArticles - 1));
}
