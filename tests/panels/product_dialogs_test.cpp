// The product-properties dialog and the scrapbook design picker, driven
// through their handlers on a real project; week counts judged by python3.
#include "view/ViewFixture.h"

#include "panels/BuchProterity.h"
#include "panels/DlgClose.h"
#include "panels/DlgFormatPoster.h"
#include "panels/DlgRahmen.h"
#include "panels/ScrapbookDesign.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "view/ColourPicker.h"
#include "view/FontPreviewCombo.h"
#include "view/HyperLink.h"
#include "app/WindowTexts.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QTest>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

namespace qbtest {
namespace {

// Every test of this fixture first opens a project of one product with start, because that is what
// fills m_doc. It then bends a few records of the project, builds the dialog on *m_doc, calls
// OnInitDialog and drives the handlers. Results are read in three places: the controls, the fields
// of m_doc, and the list of shown messages.
class ProductDialogsTest : public ViewTest {
protected:
    void SetUp() override
    {
        // The list of shown messages is reached through free functions and belongs to no fixture,
        // so it is emptied here. Without this, a message left by an earlier test would upset the
        // checks on its size.
        ViewTest::SetUp();
        qb::clearShownMessages();
    }
    // A format of the test's own at index i.
    void setFormat(int i, const char *name, const char *code, int minPages, int maxPages, int step, bool doublePage = false)
    {
        // The record is changed in place and just these six fields are set. Everything else, such
        // as the format number or the page width, keeps what the project already has at that
        // index. The name may hold umlauts, since it is read as UTF-8, but the code is read as
        // Latin-1.
        FormatRecord &f = m_doc->m_formats[i];
        f.m_strName = QString::fromUtf8(name);
        f.m_strCode = QString::fromLatin1(code);
        f.m_nMinPages = minPages;
        f.m_nMaxPages = maxPages;
        f.m_nPageStep = step;
        f.m_bDoublePage = doublePage;
    }
    // Moving the index from code is not a user action for QComboBox, which emits activated for
    // user input alone. The tests therefore call the matching handler themselves right after it.
    void choose(QComboBox *combo, int index) { combo->setCurrentIndex(index); }
};

TEST_F(ProductDialogsTest, BookCountAndPageNumberingStartAsTheProjectHasThem)
{
    start("/buch");
    // Counting from 24 to 96 in steps of 8 gives the entries 24, 32, 40 and so on up to 96.
    setFormat(m_doc->m_nFormat, "Fotobuch A4", "TESTA4", 24, 96, 8);
    // A stored count n stands for (n - 1) * 2 inner pages: 13 gives 24, 17 gives 32 and 14 gives
    // 26. The stored size is four times the number shown, so 88 reads "22". A size of 0 is
    // replaced by 72 and reads "18", while 1000 stays in the field although the list can show no
    // more than "100".
    struct Case {
        int pageCount;
        QString selected;
        int size;
        QString sizeShown;
        int sizeAfter;
        bool numbers;
    } cases[] = {
        {13, "24", 88, "22", 88, true}, // 24 inner pages
        {17, "32", 0, "18", 72, false},
        {14, "26", 1000, "100", 1000, true}, // 26 pages is no entry: listed as it is; an unknown size: the last
    };
    for (const Case &c : cases) {
        m_doc->m_nPageCount = c.pageCount;
        // The numbering fields are set between the constructor and OnInitDialog, because
        // OnInitDialog carries them into the controls. Set any later, they would not reach the
        // combos and buttons checked below.
        CBuchProterity dlg(*m_doc);
        dlg.m_bPageNumbers = c.numbers;
        dlg.m_nPageNumberPosition = 2;
        dlg.m_strPageNumberFont = QStringLiteral("No Such Font Installed");
        dlg.m_nPageNumberSize = c.size;
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.CountCombo()->currentText(), c.selected) << c.pageCount;
        // This also holds for the project with 26 pages: the extra entry is not put at the end of
        // the list.
        EXPECT_EQ(dlg.CountCombo()->itemText(dlg.CountCombo()->count() - 1), QStringLiteral("96"));
        EXPECT_EQ(dlg.SizeCombo()->currentText(), c.sizeShown);
        EXPECT_EQ(dlg.m_nPageNumberSize, c.sizeAfter);
        EXPECT_EQ(dlg.FontCombo()->currentIndex(), dlg.FontCombo()->count() - 1) << "an unknown font: the last entry";
        EXPECT_TRUE(dlg.PositionButton(2)->isChecked());
        // The position buttons, font, size and colour can be used exactly when page numbers are
        // on. The stored position is still shown as checked when they are off, as the line before
        // proves.
        for (QWidget *w : {static_cast<QWidget *>(dlg.PositionButton(0)), static_cast<QWidget *>(dlg.FontCombo()),
                           static_cast<QWidget *>(dlg.SizeCombo()), static_cast<QWidget *>(dlg.ColourPicker())})
            EXPECT_EQ(w->isEnabled(), c.numbers);
        EXPECT_EQ(dlg.YesButton()->isChecked(), c.numbers);
        EXPECT_FALSE(dlg.YesButton()->text().isEmpty());
        // A title equal to the name of its text key would mean that the text had not been looked
        // up.
        EXPECT_NE(dlg.windowTitle(), QStringLiteral("BookPropertiesCaption"));
    }
}

TEST_F(ProductDialogsTest, BookFormatChoiceSetsTheScrapbookFlagAndRefusesTheWizardOnlyFormats)
{
    start("/buch");
    // The five records are chosen by their edges: a plain book, a name that ends in "Scrapbook"
    // with a step of 0, a name that begins with it, a format that is refused, and an empty name.
    // The empty name at index 4 closes the list, whatever the later records still hold.
    setFormat(0, "Fotobuch A4", "TESTA4", 24, 96, 8);
    setFormat(1, "A4 Scrapbook", "TESTSB", 20, 60, 0);
    setFormat(2, "Scrapbook first", "TESTSF", 20, 60, 10);
    setFormat(3, "Cover only", "CC", 2, 2, 1);
    setFormat(4, "", "", 0, 0, 0);
    m_doc->m_nFormat = 0;
    m_doc->m_nPageCount = 13;
    CBuchProterity dlg(*m_doc);
    dlg.OnInitDialog();
    ASSERT_EQ(dlg.FormatCombo()->count(), 4) << "the list ends at the first format without a name";
    EXPECT_TRUE(dlg.DesignButton()->isHidden());

    // Format 1 starts at 20 pages, so with the substitute step of 10 its second entry is 30.
    // Taking the step of 0 as it stands would not move the count on at all.
    choose(dlg.FormatCombo(), 1);
    dlg.OnFormatChanged();
    EXPECT_EQ(m_doc->m_nFormat, 1);
    EXPECT_TRUE(m_doc->m_bScrapbook);
    EXPECT_FALSE(dlg.DesignButton()->isHidden());
    EXPECT_EQ(dlg.CountCombo()->itemText(1), QStringLiteral("30")) << "a step of 0 counts in tens";

    choose(dlg.FormatCombo(), 2);
    dlg.OnFormatChanged();
    EXPECT_FALSE(m_doc->m_bScrapbook) << "a name that begins with it does not count";
    EXPECT_TRUE(dlg.DesignButton()->isHidden());

    // A refusal has to undo the choice on both sides: the project keeps format 2 and the combo
    // goes back to it. The single message also proves that the two accepted changes before it
    // raised none.
    choose(dlg.FormatCombo(), 3);
    dlg.OnFormatChanged();
    EXPECT_EQ(m_doc->m_nFormat, 2) << "refused: the previous format stays";
    EXPECT_EQ(dlg.FormatCombo()->currentIndex(), 2);
    // This is an ASSERT since front() on an empty list is undefined; the test has to stop before
    // reading it.
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages().front().text, m_doc->m_pTexts->Text(TextKey::BookPropertiesText8));

    // The chosen count reaches m_strCount on accept, as the text of the combo's entry and not as a
    // number.
    dlg.accept();
    EXPECT_EQ(dlg.m_strCount, dlg.CountCombo()->currentText());
}

TEST_F(ProductDialogsTest, WeeklyCalendarFollowsTheWeeksOfTheChosenYear)
{
    start("/kalender");
    // python3 counts the ISO weeks of each year as the second judge.
    QProcess py;
    // 28 December lies in the last ISO week of its year by the rules of the calendar, so its week
    // number is the number of weeks in that year. The years are printed one to a line in ascending
    // order, and the lookup in the loop below relies on that order.
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                         QStringLiteral("import datetime\nfor y in (2015,2019,2020,2021,2026):"
                                                        " print(datetime.date(y,12,28).isocalendar()[1])")});
    ASSERT_TRUE(py.waitForFinished(30000));
    const QStringList weeks = QString::fromLatin1(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Pinning the answer here keeps a Python that printed an error or nothing from being used as
    // the judge, and makes sure that weeks has the five entries indexed later.
    ASSERT_EQ(weeks, (QStringList{"53", "52", "53", "52", "53"}));

    // For this product the controls change their meaning: the count combo lists years, the start
    // combo lists weeks, and m_nStartMonth holds a week number instead of a month. The project
    // starts in week 52 of 2019, the last week of that year.
    setFormat(m_doc->m_nFormat, "Wochenkalender", "TESTWK", 53, 60, 1);
    m_doc->m_nPageCount = 53;
    m_doc->m_nStartYear = 2019;
    m_doc->m_nStartMonth = 52;
    CBuchProterity dlg(*m_doc);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.CountCombo()->currentText(), QStringLiteral("2019"));
    EXPECT_EQ(dlg.StartCombo()->count(), 52);
    EXPECT_EQ(dlg.StartCombo()->currentText(), QStringLiteral("52.KW"));
    EXPECT_EQ(dlg.Label(2)->text(), QStringLiteral("Kalenderwoche:"));
    EXPECT_TRUE(dlg.YesButton()->isHidden());

    // Each expected week is the last one of its year. The order of the years makes the list grow
    // from 52 to 53 weeks, shrink again, grow once more, stay at 53 and shrink at the end, so a
    // week 53 left over from a longer year would show up.
    struct Step {
        int year, week;
    } steps[] = {{2020, 53}, {2021, 52}, {2026, 53}, {2015, 53}, {2019, 52}};
    for (const Step &s : steps) {
        // The years in the combo begin with 1980 at index 0, so 2020 is entry 40.
        choose(dlg.CountCombo(), s.year - 1980);
        dlg.OnCountChanged();
        EXPECT_EQ(m_doc->m_nStartYear, s.year);
        EXPECT_EQ(m_doc->m_nStartMonth, s.week) << s.year;
        // This list must hold the same years in the same order as the Python command. A year
        // missing from it would give -1, which is no valid index into weeks.
        const int judged = int(QList<int>{2015, 2019, 2020, 2021, 2026}.indexOf(s.year));
        EXPECT_EQ(QString::number(dlg.StartCombo()->count()), weeks[judged]) << s.year;
        EXPECT_EQ(dlg.StartCombo()->currentIndex(), s.week - 1);
    }
    // Entries count from 0 and weeks from 1: entry 9 is week 10.
    choose(dlg.StartCombo(), 9);
    dlg.OnStartChanged();
    EXPECT_EQ(m_doc->m_nStartMonth, 10);
}

TEST_F(ProductDialogsTest, InformationTextShowsItsLineBreaks)
{
    start("/buch");
    // The doubled backslash puts two characters into the text, a backslash and an n, and no line
    // break. The dialog has to turn them into a real one. The information text is taken from the
    // article at the same index as the format.
    m_doc->m_articles[m_doc->m_nFormat].m_strInfo = QStringLiteral("Hardcover\\n24 bis 96 Seiten");
    CBuchProterity dlg(*m_doc);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.InfoText(), QStringLiteral("Hardcover\n24 bis 96 Seiten"));
    // grab renders the dialog without showing it on screen. The picture is thrown away, so this
    // proves that the painting code runs and says nothing about how it looks.
    dlg.resize(700, 400);
    dlg.grab(); // paints the box
}

class DesignPickerTest : public ProductDialogsTest {
protected:
    // Designs of three categories; "Herbst" has no cover for the format.
    void designs()
    {
        // The cover and page files are kept per format, and the designs below fill slot 0, so the
        // project has to stand on format 0. The two pictures differ in shape, 400 x 100 and 100 x
        // 400, so that a test can tell from the size of an image which design is shown.
        start("/buch");
        m_doc->m_nFormat = 0;
        const QString red = pictureFile("red.png", Qt::red, QSize(400, 100));
        const QString blue = pictureFile("blue.png", Qt::blue, QSize(100, 400));
        auto design = [&](const char *category, const char *name, const QString &cover) {
            ThemeRecord r;
            r.m_strCategory = QString::fromLatin1(category);
            r.m_strName = QString::fromLatin1(name);
            r.m_coverFiles[0] = cover;
            r.m_pageFiles[0] = blue;
            r.m_pageRightFiles[0] = red;
            return r;
        };
        // The index in this list is what m_nTheme stores: Strand 0, Laub 1, Meer 2, Schnee 3. The
        // two summer designs are deliberately not neighbours, so a position in the tree cannot
        // pass for an index in the list.
        m_doc->m_themes = {design("Sommer", "Strand", red), design("Herbst", "Laub", QStringLiteral("x/keine.jpg")),
                           design("Sommer", "Meer", blue), design("Winter", "Schnee", blue)};
        // The first category has no design at all, and "Herbst" has one whose cover file does not
        // exist. Neither may appear in the tree, though for different reasons.
        m_doc->m_themeCategories = {QStringLiteral("1_keine"), QStringLiteral("Sommer"), QStringLiteral("Herbst"),
                                    QStringLiteral("Winter")};
    }
};

TEST_F(DesignPickerTest, ListsOnlyDesignsWithACoverAndFollowsTheSelection)
{
    designs();
    m_doc->m_nTheme = 0;
    CScrapbookDesign dlg(*m_doc);
    dlg.OnInitDialog();
    QTreeWidget *tree = dlg.Tree();
    // The items read below are dereferenced directly, so the number of categories has to be right
    // before the test goes on.
    ASSERT_EQ(tree->topLevelItemCount(), 2) << "a category without a usable design is left out";
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Sommer"));
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("Winter"));
    EXPECT_EQ(m_doc->m_nTheme, 0);
    EXPECT_EQ(dlg.Image(0).size(), QSize(400, 100));

    // A category stands for its first design.
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_EQ(m_doc->m_nTheme, 3);
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(1)->child(0));
    EXPECT_EQ(dlg.Image(0).size(), QSize(100, 400));
    // The second child under "Sommer" is Meer, theme 2. Laub at index 1 lies between the two in
    // the project's list, so counting children would give the wrong design. No handler is called
    // here: changing the current item must be enough to reach the project.
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    EXPECT_EQ(m_doc->m_nTheme, 2);
    EXPECT_TRUE(qb::shownMessages().isEmpty());
    dlg.grab();
}

TEST_F(DesignPickerTest, ADesignWithoutCoverIsRefusedAndTheProjectKeepsItsDesign)
{
    designs();
    // The project's design, here one without a cover for the format: the
    // picker opens on the first listed design without a word, as the user has
    // chosen nothing yet.
    std::swap(m_doc->m_themes[0], m_doc->m_themes[1]);
    // After the swap Laub is theme 0 and Strand theme 1, while Meer and Schnee keep 2 and 3. The
    // project thus points to a design that the tree does not list, and opening the dialog moves it
    // to 1.
    m_doc->m_nTheme = 0;
    CScrapbookDesign dlg(*m_doc);
    dlg.OnInitDialog();
    EXPECT_EQ(qb::shownMessages().size(), 0);
    EXPECT_EQ(dlg.Choice(), 1);
    EXPECT_EQ(m_doc->m_nTheme, 1) << "the first listed design, never the one without a cover";
    EXPECT_EQ(dlg.Tree()->currentItem(), dlg.Tree()->topLevelItem(0)->child(0));

    // Choosing a listed design and then the same one again shows it once, without a message.
    dlg.Tree()->setCurrentItem(dlg.Tree()->topLevelItem(1)->child(0));
    EXPECT_EQ(m_doc->m_nTheme, 3);
    // The tree reports no change when the same item is set again, so the handler is called
    // directly to stand for the repeated choice.
    dlg.OnSelChangedTree(dlg.Tree()->topLevelItem(1)->child(0));
    EXPECT_EQ(qb::shownMessages().size(), 0);

    // A design without a cover chosen is refused, and the project keeps its design.
    QTreeWidgetItem without;
    // The tree holds no item for Laub, so one is made by hand outside it. The handler reads the
    // theme index from the user role of column 0, and 0 is Laub after the swap.
    without.setData(0, Qt::UserRole, 0);
    dlg.OnSelChangedTree(&without);
    EXPECT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(m_doc->m_nTheme, 3);
}

TEST(DesignPicker, PicturesAreLetterboxedInTheirBoxes)
{
    // The arguments are box height, box width, picture height, picture width, with height before
    // width. For the first case the full width of 295 gives a height of 295 * 100 / 400 = 73,
    // rounded down, and (140 - 73) / 2 = 33 above it. In the second, 140 * 100 / 400 = 35 wide
    // leaves 55 at the left. The square shows that small pictures are enlarged to fill the box.
    struct Case {
        int bh, bw, ih, iw;
        QRect r;
    } cases[] = {
        {140, 295, 100, 400, QRect(0, 33, 295, 73)},  // wide: full width, centred vertically
        {140, 145, 400, 100, QRect(55, 0, 35, 140)},  // tall: full height, centred across
        {140, 140, 50, 50, QRect(0, 0, 140, 140)},
        {140, 145, 0, 100, QRect()},                  // no size: nothing drawn
    };
    for (const Case &c : cases)
        EXPECT_EQ(CScrapbookDesign::FitImageRect(c.bh, c.bw, c.ih, c.iw), c.r) << c.ih << "x" << c.iw;
}

TEST(DesignPicker, TheGalleryLinkTakesOnlyWebAddresses)
{
    struct Case {
        const char *address;
        bool ok;
    } cases[] = {
        {"https://shop.example/galerie", true}, {"http://shop.example/", true},
        {"file:///etc/passwd", false},          {"javascript:alert(1)", false},
        {"ftp://shop.example/", false},         {"https://", false},
        {"/usr/bin/xterm", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CScrapbookDesign::IsGalleryAddress(QString::fromLatin1(c.address)), c.ok) << c.address;
}

class PosterFormatTest : public ProductDialogsTest {
protected:
    // Two kinds: posters (1031) and wall pictures (1036 is past 1034).
    void kinds()
    {
        start("/poster");
        // All records of the loaded catalogue are emptied first, so that the lists hold just the
        // kinds and formats written below and the counts in the test do not depend on the
        // catalogue.
        for (ArticleRecord &a : m_doc->m_articles)
            a = ArticleRecord{};
        for (FormatRecord &f : m_doc->m_formats)
            f = FormatRecord{};
        m_doc->m_articles[0].m_strName = QStringLiteral("Poster");
        m_doc->m_articles[0].m_strId = QStringLiteral("1031");
        m_doc->m_articles[1].m_strName = QStringLiteral("Wandbild");
        m_doc->m_articles[1].m_strId = QStringLiteral("1036");
        auto format = [&](int i, const char *name, int number, int w, int h) {
            m_doc->m_formats[i].m_strName = QString::fromLatin1(name);
            m_doc->m_formats[i].m_nIdNr = number;
            m_doc->m_formats[i].m_nPageWidth = w;
            m_doc->m_formats[i].m_nPageHeight = h;
        };
        // An article carries its number as text and a format carries it as an integer; the dialog
        // has to bring the two together. Three formats belong to the first kind and one, numbered
        // 1032, to the second.
        format(0, "A3", 1031, 3508, 4961);
        format(1, "30x40", 1032, 3543, 4724);
        format(2, "A2", 1031, 4961, 7016);
        format(3, "A2", 1031, 5000, 7100); // the same name again: the last one wins
        m_doc->m_nFormat = 0;
    }
};

TEST_F(PosterFormatTest, KindAndSizeGoIntoTheProject)
{
    kinds();
    CDlgFormatPoster dlg(*m_doc);
    dlg.OnInitDialog();
    ASSERT_EQ(dlg.KindCombo()->count(), 2);
    ASSERT_EQ(dlg.FormatList()->count(), 3);
    EXPECT_EQ(dlg.PageWidth(), 3508);

    // Row 1 was listed from format 2, yet the project gets format 3 with 5000 x 7100, because the
    // size is found again by its name and both are called "A2".
    dlg.FormatList()->setCurrentRow(1);
    dlg.OnFormatChanged();
    EXPECT_EQ(m_doc->m_nFormat, 3);
    EXPECT_EQ(QSize(m_doc->m_nPageWidth, m_doc->m_nPageHeight), QSize(5000, 7100));

    // The second kind lists the formats numbered 1032; it is titled a poster.
    dlg.KindCombo()->setCurrentIndex(1);
    dlg.OnKindChanged();
    ASSERT_EQ(dlg.FormatList()->count(), 1);
    EXPECT_EQ(dlg.FormatList()->item(0)->text(), QStringLiteral("30x40"));
    EXPECT_EQ(m_doc->m_nFormat, 1);
    EXPECT_EQ(QSize(m_doc->m_nPageWidth, m_doc->m_nPageHeight), QSize(3543, 4724));
    EXPECT_EQ(m_doc->m_strDefaultName, m_doc->m_pTexts->Text(TextKey::MainText30));
    // Taking the number 1032 away from the last format that had it leaves the second kind without
    // formats. The handler then has nothing to take a page size from, so the size of the earlier
    // choice must survive.
    m_doc->m_formats[1].m_nIdNr = 1036; // a wall picture at the kind's index, and no format of kind 1 is left
    dlg.OnKindChanged();
    EXPECT_EQ(m_doc->m_strDefaultName, m_doc->m_pTexts->Text(TextKey::MainText30))
        << "the title follows the kind, not the format at the kind's index";
    EXPECT_EQ(dlg.FormatList()->count(), 0);
    EXPECT_EQ(m_doc->m_nFormat, 1) << "no format of the kind: the kind's index stays";
    EXPECT_EQ(QSize(m_doc->m_nPageWidth, m_doc->m_nPageHeight), QSize(3543, 4724)) << "the page size stays";
    dlg.resize(420, 460);
    dlg.grab();
}

// Today's catalogue (the one shipped) gives each kind's article the number its
// formats carry (9 for posters): the kind lists them all, and a size goes into
// the project.
TEST_F(PosterFormatTest, ShippedKindListsItsFormats)
{
    start("/poster");
    CDlgFormatPoster dlg(*m_doc);
    dlg.OnInitDialog();
    // Posters, canvas prints, scrapbook posters and large posters.
    ASSERT_EQ(dlg.KindCombo()->count(), 4);
    ASSERT_EQ(dlg.FormatList()->count(), 6);
    EXPECT_EQ(dlg.FormatList()->item(0)->text(), m_doc->m_formats[0].m_strName);
    // Running the handler again for the same kind must rebuild the list and not add to it: it
    // still holds 6 entries and not 12.
    dlg.OnKindChanged();
    ASSERT_EQ(dlg.FormatList()->count(), 6);
    EXPECT_EQ(m_doc->m_strDefaultName, m_doc->m_pTexts->Text(TextKey::MainText30));
    // The posters stand first in the catalogue, so row 4 of the list is also format 4 of the
    // project.
    dlg.FormatList()->setCurrentRow(4);
    dlg.OnFormatChanged();
    EXPECT_EQ(m_doc->m_nFormat, 4);
    EXPECT_EQ(QSize(m_doc->m_nPageWidth, m_doc->m_nPageHeight),
              QSize(m_doc->m_formats[4].m_nPageWidth, m_doc->m_formats[4].m_nPageHeight));

    // The canvas prints: kind 22, whose orders ask for a frame.
    dlg.KindCombo()->setCurrentIndex(1);
    // A change of kind picks a format by itself: m_nFormat already points to a canvas print
    // without a call of OnFormatChanged.
    dlg.OnKindChanged();
    ASSERT_EQ(dlg.FormatList()->count(), 3);
    EXPECT_EQ(m_doc->m_formats[m_doc->m_nFormat].m_nIdNr, 22);
    EXPECT_EQ(m_doc->m_formats[m_doc->m_nFormat].m_strCode, QStringLiteral("LW3040"));
}

TEST(CloseQuestion, TheRightButtonAnswersOkEverythingElseCancel)
{
    struct Case {
        const char *what;
        std::function<void(CDlgClose &)> act;
        int result;
    } cases[] = {
        {"right button", [](CDlgClose &d) { d.RightButton()->click(); }, QDialog::Accepted},
        {"left button", [](CDlgClose &d) { d.LeftButton()->click(); }, QDialog::Rejected},
        {"Esc", [](CDlgClose &d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
        {"closed", [](CDlgClose &d) { d.close(); }, QDialog::Rejected},
    };
    for (const Case &c : cases) {
        CDlgClose dlg;
        dlg.m_strQuestion = QStringLiteral("Es warten noch Bestellungen. Trotzdem beenden?");
        dlg.m_strLeft = QStringLiteral("Zurück");
        dlg.m_strRight = QStringLiteral("Beenden");
        dlg.OnInitDialog();
        // A new QDialog already has the result 0, which is also the value of Rejected. Starting
        // from -1 makes sure that a Rejected found below was set by the action under test.
        dlg.setResult(-1);
        // The dialog has to be visible for the last case: QDialog turns a close into a rejection
        // while it is shown.
        dlg.show();
        EXPECT_EQ(dlg.Question()->text(), dlg.m_strQuestion);
        EXPECT_EQ(dlg.LeftButton()->text(), QStringLiteral("Zurück"));
        c.act(dlg);
        EXPECT_EQ(dlg.result(), c.result) << c.what;
    }
}

class FrameChoiceTest : public ProductDialogsTest {
protected:
    // Card options in a language folder of the test's own; "Glanz" has no price for the format.
    void cardOptions()
    {
        start("/karte");
        // The folder is set after start, so that it replaces the one the project came with. It
        // must end in a slash, as file names are appended to it directly.
        m_doc->m_strResFolder = qpath("res") + QLatin1Char('/');
        QDir().mkpath(m_doc->m_strResFolder);
        pictureFile("res/Matt (Karte matt).kru", Qt::gray, QSize(40, 30));
        pictureFile("res/Glanz (Karte glanz).kru", Qt::white, QSize(40, 30));
        // This file has the extension of an option but its content is no picture. It serves to
        // show that such an option is still listed and priced.
        QFile bad(m_doc->m_strResFolder + QStringLiteral("Karte leinen.kru"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("no picture");
        bad.close();
        const QString code = m_doc->m_formats[m_doc->m_nFormat].m_strCode;
        ASSERT_FALSE(code.isEmpty());
        // A key and its price share the same slot in two parallel arrays, so k may move on only
        // after both are written. The record is emptied first, which removes any keys of the
        // article that stood there.
        auto article = [&](int i, const char *name, std::initializer_list<std::pair<QString, float>> prices) {
            ArticleRecord &a = m_doc->m_articles[i];
            a = ArticleRecord{};
            a.m_strName = QString::fromUtf8(name);
            int k = 0;
            for (const auto &p : prices) {
                a.m_strPageVariants[k] = p.first;
                a.m_fPrices[k++] = p.second;
            }
        };
        // A key is the code of a format, a # and an article number. "XX#1" belongs to another
        // format and has to be passed over, and the blank in "# 4711" must not spoil the number.
        // The second article has no key for this format at all.
        article(0, "Karte matt", {{"XX#1", 9.0f}, {code + "# 4711", 1.5f}});
        article(1, "Karte glanz", {{"XX#2", 2.0f}});
        article(2, "Karte leinen", {{code + "#12", 2.0f}, {code + "#13", 2.25f}}); // the later key wins
        m_doc->m_strCurrency = QStringLiteral("EUR");
    }
};

TEST_F(FrameChoiceTest, PriceRuleFindsTheArticleAndTheFormatsKey)
{
    cardOptions();
    // The article is named by the text in brackets, or by the whole choice if there are none. The
    // price is count times unit price: 10 * 1.50 = 15.00 and 4 * 2.25 = 9.00. A count of 0 costs
    // nothing but still yields the number 4711, whereas an article or key that is not found gives
    // 0 for both.
    struct Case {
        const char *choice;
        int count;
        float price;
        int number;
    } cases[] = {
        {"Matt (Karte matt)", 10, 15.0f, 4711}, {"Karte leinen", 4, 9.0f, 13},
        {"Glanz (Karte glanz)", 10, 0.0f, 0},   {"Unbekannt", 3, 0.0f, 0},
        {"Matt (Karte matt)", 0, 0.0f, 4711},
    };
    for (const Case &c : cases) {
        // Starting from -1 shows that the number is written in each case, also when nothing is
        // found and the answer is 0.
        int number = -1;
        EXPECT_FLOAT_EQ(CDlgRahmen::Price(*m_doc, QString::fromUtf8(c.choice), c.count, &number), c.price) << c.choice;
        EXPECT_EQ(number, c.number) << c.choice;
    }
    // The blank after the closing bracket must not end up in the name or keep the brackets from
    // being found.
    EXPECT_EQ(CDlgRahmen::ArticleName(QStringLiteral("Rahmen  (Eiche natur) ")), QStringLiteral("Eiche natur"));
}

// The shipped data offers envelopes with every card format and frames with
// every canvas print, in both languages: each entry shows its picture and
// (for cards) has a price for the format, so the dialog never refuses one.
// Plain posters have no frame choice.
TEST_F(ProductDialogsTest, ShippedOptionsAreListedPricedAndDrawn)
{
    struct Case {
        int language;
        const char *product, *format;
        QStringList entries;
    } const cases[] = {
        {1031, "/karte", "KKA6H",
         {"Elegant (Umschlag Creme)", "Festlich (Umschlag Rot)", "Schlicht (Umschlag Natur)"}},
        {2057, "/karte", "PKA6", {"Elegant (Envelope cream)", "Festive (Envelope red)", "Plain (Envelope natural)"}},
        // A canvas may also go without a frame: the last entry, which names no file.
        {1031, "/poster", "LW4060",
         {"Eiche (Rahmen Eiche)", "Schwarz (Rahmen Schwarz)", "Silber (Rahmen Silber)", "ohne Rahmen"}},
        {2057, "/poster", "LW3040", {"Black (Frame black)", "Oak (Frame oak)", "Silver (Frame silver)", "without frame"}},
        {1031, "/poster", "PO4060", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.format + " " + std::to_string(c.language));
        // The language has to be stored before start, because the project opened there takes its
        // texts and options from it.
        ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), c.language));
        start(c.product);
        qb::clearShownMessages();
        const int f = qbtest::formatWithCode(*m_doc, c.format);
        ASSERT_GE(f, 0);
        m_doc->m_nFormat = f;
        // A two-sided format counts two pages for each card, so 20 pages and 10 pages both stand
        // for ten cards.
        m_doc->m_nPageCount = m_doc->m_formats[f].m_bDoublePage ? 20 : 10;
        if (QByteArray(c.product) == "/poster") {
            EXPECT_EQ(m_doc->m_formats[f].m_nIdNr, c.entries.isEmpty() ? 9 : 22);
        }
        CDlgRahmen dlg(*m_doc);
        dlg.OnInitDialog();
        dlg.show();
        QStringList listed;
        for (int i = 0; i < dlg.ChoiceCombo()->count(); ++i)
            listed << dlg.ChoiceCombo()->itemText(i);
        EXPECT_EQ(listed, c.entries);
        for (int i = 0; i < listed.size(); ++i) {
            // Chosen as a user does: the combo's popup list, then Return.
            dlg.ChoiceCombo()->setFocus();
            // Home goes to the first entry and each Down one further, so i presses end on entry i.
            // The keys go to the combo itself and the choice reaches the dialog through its
            // signals; OnChoiceChanged is not called here.
            QTest::keyClick(dlg.ChoiceCombo(), Qt::Key_Home);
            for (int k = 0; k < i; ++k)
                QTest::keyClick(dlg.ChoiceCombo(), Qt::Key_Down);
            // The last entry of a canvas print means no frame. It is stored as an empty choice and
            // has no picture. A plain poster has no entries, so this loop does not run for it.
            const bool noFrame = QByteArray(c.product) == "/poster" && i == listed.size() - 1;
            EXPECT_EQ(dlg.m_strChoice, noFrame ? QString() : listed[i]);
            EXPECT_EQ(dlg.IsPictureLoaded(), !noFrame) << listed[i].toStdString();
            if (QByteArray(c.product) == "/karte") {
                int number = 0;
                const float price = CDlgRahmen::Price(*m_doc, listed[i], 1, &number);
                EXPECT_GT(price, 0.0f) << listed[i].toStdString();
                EXPECT_GT(number, 5000) << listed[i].toStdString();
            }
        }
        // This is checked after the walk through all entries, so it covers the opening of the
        // dialog and each choice made in it.
        EXPECT_TRUE(qb::shownMessages().empty()) << "an entry without a price was refused";
        if (QByteArray(c.product) == "/karte" && !listed.isEmpty()) {
            EXPECT_NE(dlg.PriceLabel()->text(), QStringLiteral("0,00 ") + m_doc->m_strCurrency);
        }
        // Each pass opens another product or language, so view and project are given up before the
        // next start makes new ones.
        m_view.reset();
        m_doc.reset();
    }
}

// A canvas print's frame shows its price as a card option does, once for the
// one poster; a frame the catalogue does not price comes with the canvas and
// shows none (no refusal, no count to choose). The dialog's buttons speak the
// project's language.
TEST_F(FrameChoiceTest, CanvasFrameShowsItsPriceWhereTheCatalogueHasOne)
{
    start("/poster");
    const int f = qbtest::formatWithCode(*m_doc, "LW4060");
    ASSERT_GE(f, 0);
    m_doc->m_nFormat = f;
    m_doc->m_strResFolder = qpath("res") + QLatin1Char('/');
    QDir().mkpath(m_doc->m_strResFolder);
    pictureFile("res/Eiche (Rahmen Eiche).ppr", Qt::darkYellow, QSize(40, 30));
    pictureFile("res/Schwarz (Rahmen Schwarz).ppr", Qt::black, QSize(40, 30));
    // The shipped catalogue prices its frames; here only oak is priced, and
    // black comes with the canvas.
    for (ArticleRecord &a : m_doc->m_articles)
        if (a.IsOption())
            a = ArticleRecord{};
    // After the catalogue's own articles, among the first 50 the price rule reads.
    int free = 0;
    // The first record without a name is the first free one. The options emptied above may have
    // left such a gap, and the new article then goes there.
    while (!m_doc->m_articles[free].m_strName.isEmpty())
        ++free;
    ASSERT_LT(free, 50);
    ArticleRecord &oak = m_doc->m_articles[free];
    oak = ArticleRecord{};
    oak.m_strName = QStringLiteral("Rahmen Eiche");
    // The key of the smaller canvas comes first with its own price, so taking the first key
    // without comparing the code would give 14,50 and 6100 instead of 19,90 and 6101.
    oak.m_strPageVariants[0] = QStringLiteral("LW3040#6100");
    oak.m_fPrices[0] = 14.5f;
    oak.m_strPageVariants[1] = QStringLiteral("LW4060#6101");
    oak.m_fPrices[1] = 19.9f;
    m_doc->m_strCurrency = QStringLiteral("EUR");
    qb::clearShownMessages();
    CDlgRahmen dlg(*m_doc);
    dlg.OnInitDialog();
    dlg.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(dlg.ChoiceCombo()->count(), 3); // the two frames and "ohne Rahmen"
    EXPECT_FALSE(dlg.CountSpin()->isVisible());
    // Entry 1 is a frame without a price and entry 2 is no frame; both must hide the label and set
    // the number back to 0. Going back to entry 0 at the end proves that the price and the number
    // return after having been hidden.
    const struct {
        int entry;
        bool priced;
        const char *price;
        int number;
    } cases[] = {{0, true, "19,90 EUR", 6101}, {1, false, "", 0}, {2, false, "", 0}, {0, true, "19,90 EUR", 6101}};
    for (const auto &c : cases) {
        dlg.ChoiceCombo()->setFocus();
        QTest::keyClick(dlg.ChoiceCombo(), Qt::Key_Home);
        for (int k = 0; k < c.entry; ++k)
            QTest::keyClick(dlg.ChoiceCombo(), Qt::Key_Down);
        EXPECT_EQ(dlg.PriceLabel()->isVisible(), c.priced) << c.entry;
        if (c.priced) {
            EXPECT_EQ(dlg.PriceLabel()->text(), QString::fromLatin1(c.price));
            // The caption beside the price is looked for among the texts drawn in the dialog, not
            // in a label of its own.
            EXPECT_TRUE(qbtest::wasDrawn(qbtest::drawnTexts(dlg), m_doc->m_pTexts->Text(TextKey::DlgRahmenText6)));
        }
        EXPECT_EQ(dlg.m_nArticleNumber, c.number);
    }
    EXPECT_EQ(messages(), QStringList());
    QStringList buttons;
    // Hidden buttons are left out, so the texts found are those a user can see.
    for (auto *b : dlg.findChildren<QPushButton *>())
        if (b->isVisible())
            buttons << b->text();
    EXPECT_TRUE(buttons.contains(m_doc->m_pTexts->Text(TextKey::ButtonNext))) << buttons.join('|').toStdString();
    EXPECT_TRUE(buttons.contains(m_doc->m_pTexts->Text(TextKey::ButtonCancel)));
}

TEST_F(FrameChoiceTest, CardOptionsWithCountPriceAndRefusal)
{
    cardOptions();
    const bool twoSided = m_doc->m_formats[m_doc->m_nFormat].m_bDoublePage;
    m_doc->m_nPageCount = twoSided ? 20 : 10;
    CDlgRahmen dlg(*m_doc);
    dlg.OnInitDialog();
    ASSERT_EQ(dlg.ChoiceCombo()->count(), 3);
    EXPECT_EQ(dlg.ChoiceCombo()->itemText(0), QStringLiteral("Glanz (Karte glanz)")) << "sorted by name";
    // The first entry has no price: refused once, and it stays the choice.
    EXPECT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(dlg.m_nCount, 10);
    EXPECT_EQ(dlg.CountSpin()->value(), 10);

    // The entries are sorted as Glanz, Karte leinen, Matt, so index 2 is Matt. Ten cards at 1.50
    // make 15,00.
    dlg.ChoiceCombo()->setCurrentIndex(2);
    dlg.OnChoiceChanged();
    EXPECT_EQ(dlg.m_strChoice, QStringLiteral("Matt (Karte matt)"));
    EXPECT_TRUE(dlg.IsPictureLoaded());
    EXPECT_EQ(dlg.PriceLabel()->text(), QStringLiteral("15,00 EUR"));
    EXPECT_EQ(dlg.m_nArticleNumber, 4711);

    dlg.ChoiceCombo()->setCurrentIndex(1);
    dlg.OnChoiceChanged();
    // The unreadable file costs the option its picture but not its price: ten cards at 2.25 make
    // 22,50.
    EXPECT_FALSE(dlg.IsPictureLoaded()) << "a file that is no picture shows nothing";
    EXPECT_EQ(dlg.PriceLabel()->text(), QStringLiteral("22,50 EUR"));

    // Setting the spin box updates m_nCount without a handler call. Both 0 and 200 are accepted as
    // they are. The row with 7 comes last because the price checked after the loop belongs to it:
    // 7 * 2.25 = 15,75.
    struct Spin {
        int set, count;
    } spins[] = {{0, 0}, {1, 1}, {199, 199}, {200, 200}, {7, 7}};
    for (const Spin &s : spins) {
        dlg.CountSpin()->setValue(s.set);
        EXPECT_EQ(dlg.m_nCount, s.count);
    }
    EXPECT_EQ(dlg.PriceLabel()->text(), QStringLiteral("15,75 EUR"));

    // The refusal at the opening is still in the list, so the check compares with the number
    // reached so far. An increase of exactly one shows that the refusal is not repeated, and the
    // refused entry stays selected.
    const int before = int(qb::shownMessages().size());
    dlg.ChoiceCombo()->setCurrentIndex(0);
    dlg.OnChoiceChanged();
    EXPECT_EQ(int(qb::shownMessages().size()), before + 1) << "the option without a price is refused";
    EXPECT_EQ(dlg.ChoiceCombo()->currentIndex(), 0);
    dlg.grab();
}

} // namespace
} // namespace qbtest
