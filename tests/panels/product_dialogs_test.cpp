// The product-properties dialog and the scrapbook design picker, driven
// through their handlers on a real project; week counts judged by python3.
#include "view/ViewFixture.h"

#include "panels/BuchProterity.h"
#include "panels/ScrapbookDesign.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "view/ColourPicker.h"
#include "view/FontPreviewCombo.h"
#include "view/HyperLink.h"

#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

namespace qbtest {
namespace {

class ProductDialogsTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        qb::clearShownMessages();
    }
    // A format of the test's own at index i.
    void setFormat(int i, const char *name, const char *code, int minPages, int maxPages, int step, bool doublePage = false)
    {
        FormatRecord &f = m_doc->m_formats[i];
        f.m_strName = QString::fromUtf8(name);
        f.m_strCode = QString::fromLatin1(code);
        f.m_nMinPages = minPages;
        f.m_nMaxPages = maxPages;
        f.m_nPageStep = step;
        f.m_bDoublePage = doublePage;
    }
    void choose(QComboBox *combo, int index) { combo->setCurrentIndex(index); }
};

TEST_F(ProductDialogsTest, BookCountAndPageNumberingStartAsTheProjectHasThem)
{
    start("/buch");
    setFormat(m_doc->m_nFormat, "Fotobuch A4", "TESTA4", 24, 96, 8);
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
        {14, "24", 1000, "100", 1000, true}, // 26 pages is no entry: the first; an unknown size: the last
    };
    for (const Case &c : cases) {
        m_doc->m_nPageCount = c.pageCount;
        CBuchProterity dlg(*m_doc);
        dlg.m_bPageNumbers = c.numbers;
        dlg.m_nPageNumberPosition = 2;
        dlg.m_strPageNumberFont = QStringLiteral("No Such Font Installed");
        dlg.m_nPageNumberSize = c.size;
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.CountCombo()->currentText(), c.selected) << c.pageCount;
        EXPECT_EQ(dlg.CountCombo()->itemText(dlg.CountCombo()->count() - 1), QStringLiteral("96"));
        EXPECT_EQ(dlg.SizeCombo()->currentText(), c.sizeShown);
        EXPECT_EQ(dlg.m_nPageNumberSize, c.sizeAfter);
        EXPECT_EQ(dlg.FontCombo()->currentIndex(), dlg.FontCombo()->count() - 1) << "an unknown font: the last entry";
        EXPECT_TRUE(dlg.PositionButton(2)->isChecked());
        for (QWidget *w : {static_cast<QWidget *>(dlg.PositionButton(0)), static_cast<QWidget *>(dlg.FontCombo()),
                           static_cast<QWidget *>(dlg.SizeCombo()), static_cast<QWidget *>(dlg.ColourPicker())})
            EXPECT_EQ(w->isEnabled(), c.numbers);
        EXPECT_EQ(dlg.YesButton()->isChecked(), c.numbers);
        EXPECT_FALSE(dlg.YesButton()->text().isEmpty());
        EXPECT_NE(dlg.windowTitle(), QStringLiteral("BookPropertiesCaption"));
    }
}

TEST_F(ProductDialogsTest, BookFormatChoiceSetsTheScrapbookFlagAndRefusesTheWizardOnlyFormats)
{
    start("/buch");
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

    choose(dlg.FormatCombo(), 3);
    dlg.OnFormatChanged();
    EXPECT_EQ(m_doc->m_nFormat, 2) << "refused: the previous format stays";
    EXPECT_EQ(dlg.FormatCombo()->currentIndex(), 2);
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages().front().text, m_doc->m_pTexts->Text(TextKey::BookPropertiesText8));

    dlg.accept();
    EXPECT_EQ(dlg.m_strCount, dlg.CountCombo()->currentText());
}

TEST_F(ProductDialogsTest, WeeklyCalendarFollowsTheWeeksOfTheChosenYear)
{
    start("/kalender");
    // python3 counts the ISO weeks of each year as the second judge.
    QProcess py;
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                         QStringLiteral("import datetime\nfor y in (2015,2019,2020,2021,2026):"
                                                        " print(datetime.date(y,12,28).isocalendar()[1])")});
    ASSERT_TRUE(py.waitForFinished(30000));
    const QStringList weeks = QString::fromLatin1(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(weeks, (QStringList{"53", "52", "53", "52", "53"}));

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

    struct Step {
        int year, week;
    } steps[] = {{2020, 53}, {2021, 52}, {2026, 53}, {2015, 53}, {2019, 52}};
    for (const Step &s : steps) {
        choose(dlg.CountCombo(), s.year - 1980);
        dlg.OnCountChanged();
        EXPECT_EQ(m_doc->m_nStartYear, s.year);
        EXPECT_EQ(m_doc->m_nStartMonth, s.week) << s.year;
        const int judged = int(QList<int>{2015, 2019, 2020, 2021, 2026}.indexOf(s.year));
        EXPECT_EQ(QString::number(dlg.StartCombo()->count()), weeks[judged]) << s.year;
        EXPECT_EQ(dlg.StartCombo()->currentIndex(), s.week - 1);
    }
    choose(dlg.StartCombo(), 9);
    dlg.OnStartChanged();
    EXPECT_EQ(m_doc->m_nStartMonth, 10);
}

TEST_F(ProductDialogsTest, InformationTextShowsItsLineBreaks)
{
    start("/buch");
    m_doc->m_articles[m_doc->m_nFormat].m_strInfo = QStringLiteral("Hardcover\\n24 bis 96 Seiten");
    CBuchProterity dlg(*m_doc);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.InfoText(), QStringLiteral("Hardcover\n24 bis 96 Seiten"));
    dlg.resize(700, 400);
    dlg.grab(); // paints the box
}

class DesignPickerTest : public ProductDialogsTest {
protected:
    // Designs of three categories; "Herbst" has no cover for the format.
    void designs()
    {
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
        m_doc->m_themes = {design("Sommer", "Strand", red), design("Herbst", "Laub", QStringLiteral("x/keine.jpg")),
                           design("Sommer", "Meer", blue), design("Winter", "Schnee", blue)};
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
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    EXPECT_EQ(m_doc->m_nTheme, 2);
    EXPECT_TRUE(qb::shownMessages().isEmpty());
    dlg.grab();
}

TEST_F(DesignPickerTest, ADesignWithoutCoverIsRefusedAndTheProjectKeepsItsDesign)
{
    designs();
    // The picker starts at the first design, here one without a cover for the format.
    std::swap(m_doc->m_themes[0], m_doc->m_themes[1]);
    m_doc->m_nTheme = 0;
    CScrapbookDesign dlg(*m_doc);
    dlg.OnInitDialog();
    EXPECT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(dlg.Choice(), 0);
    EXPECT_EQ(m_doc->m_nTheme, 1) << "the first listed design, never the one without a cover";

    // Choosing a listed design and then the same one again shows it once, without a message.
    dlg.Tree()->setCurrentItem(dlg.Tree()->topLevelItem(1)->child(0));
    EXPECT_EQ(m_doc->m_nTheme, 3);
    dlg.OnSelChangedTree(dlg.Tree()->topLevelItem(1)->child(0));
    EXPECT_EQ(qb::shownMessages().size(), 1);
}

TEST(DesignPicker, PicturesAreLetterboxedInTheirBoxes)
{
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

} // namespace
} // namespace qbtest
