// The card wizard: the counting rules of the format page, the names and how
// they adapt the number of cards, the card generator's placement, names and
// text sizes, the last page's generate-once protocol, the starter's outcomes,
// and the command-line generator run as a separate program.
#include "app/QtTestApp.h"
#include "ProductFixture.h"
#include "pages/DocFixture.h"

#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/Progress.h"
#include "platform/Warning.h"
#include "wizards/CardChoices.h"
#include "wizards/CardGenerator.h"
#include "wizards/CardWizard.h"
#include "wizards/WizardStarter.h"
#include "wizards/WizardText.h"
#include "wizards/WizardTextDialog.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>

using namespace qb::wizard;

namespace {

class CardTest : public qbtest::ProductTest {
protected:
    CardTest() : ProductTest("/karte") {}
    int format(const char *code)
    {
        const int f = qbtest::formatWithCode(doc(), code);
        EXPECT_GE(f, 0) << code;
        return f;
    }
    void setCounts(int f, int min, int max, int step, bool twoSided)
    {
        FormatRecord &r = doc().m_formats[f];
        r.m_nMinPages = min;
        r.m_nMaxPages = max;
        r.m_nPageStep = step;
        r.m_bDoublePage = twoSided;
    }
    // The format's article no longer prices it by numbers of cards.
    void unpriced(int f)
    {
        for (ArticleRecord &a : doc().m_articles)
            if (a.m_strId == doc().m_formats[f].m_strCode)
                for (QString &label : a.m_strPageVariants)
                    label.clear();
    }
    // A layout with one picture frame and one text frame, appended to the document's list.
    int addLayout(PictureFrameRecord picture, TextFrameRecord text, const QString &file = QStringLiteral("test.lpg"))
    {
        LayoutRecord l;
        l.m_strFile = file;
        l.m_imageFrames[0] = picture;
        l.m_textFrames[0] = text;
        doc().m_layouts.append(l);
        return int(doc().m_layouts.size()) - 1;
    }
    QString picture(const char *name, int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        const QString p = qpath(name);
        EXPECT_TRUE(img.save(p));
        return p;
    }
    // The text objects of a page, front first.
    static QStringList texts(const CPictureObjList &page)
    {
        QStringList out;
        for (const CPictureObj *o : page.Objects())
            if (o->m_bText)
                out << o->m_strText;
        return out;
    }
};

// --- format page ------------------------------------------------------------------

// The shipped catalogue sells 10, 15, 20, 25, 30, 40, 50, 75, 100, 150 and
// 200 of every card: the arrows walk these and nothing between them.
TEST_F(CardTest, CountStepsWalkTheCountsSold)
{
    const int f = format("KKA6H");
    struct Case {
        int position, direction;
        int shown;
    } cases[] = {
        {0, +1, 10},   {10, +1, 15},  {30, +1, 40}, {40, -1, 30}, {12, +1, 15}, {12, -1, 10},
        {10, -1, 10},  // never below the fewest sold
        {200, +1, 200}, // nor above the most
        {150, +1, 200},
    };
    doc().m_nFormat = f;
    for (const Case &c : cases) {
        EXPECT_EQ(StepCardCount(doc(), c.position, c.direction), c.shown) << c.position << " " << c.direction;
        EXPECT_EQ(doc().m_nPageCount, 2 * c.shown) << "two sides a card";
    }
}

// A format the catalogue does not price by numbers of cards steps by its own counts.
TEST_F(CardTest, CountStepsFollowTheFormatWithoutPrices)
{
    const int f = format("KKA6H");
    unpriced(f);
    struct Case {
        int min, max, step;
        bool twoSided;
        int position, direction;
        int shown, pages;
    } cases[] = {
        {1, 20, 1, false, 0, +1, 1, 1},       // up from 0 to the smallest count
        {10, 200, 5, true, 0, +1, 10, 20},   // two-sided: two pages a card
        {10, 200, 5, true, 195, +1, 200, 400},
        {10, 200, 5, true, 200, +1, 200, 400}, // beyond the largest keeps the largest
        {10, 200, 5, true, 15, -1, 10, 20},  // never below the smallest
        {10, 500, 10, false, 20, +1, 30, 30}, // a step of ten
        {1, 50, 0, false, 5, +1, 6, 6},       // a step of 0 counts as 1
        {1, 50, 0, false, 5, -1, 4, 4},
        {30, 20, 1, false, 0, +1, 20, 20},    // the largest wins over a larger smallest
        {1, 300, 1, true, 200, +1, 200, 400}, // the 400 page slots bound a two-sided format
        {1, 1000, 1, false, 400, +1, 400, 400},
    };
    doc().m_nFormat = f;
    for (const Case &c : cases) {
        setCounts(f, c.min, c.max, c.step, c.twoSided);
        EXPECT_EQ(StepCardCount(doc(), c.position, c.direction), c.shown) << c.min << "/" << c.max << "/" << c.step << " at " << c.position;
        EXPECT_EQ(doc().m_nPageCount, c.pages) << c.min << "/" << c.max << "/" << c.step << " at " << c.position;
    }
}

TEST_F(CardTest, TakingTheCountNeedsACountSold)
{
    const int twoSided = format("KKA6H"), oneSided = format("PKA6");
    struct Case {
        int format;
        const char *text;
        bool taken;
        int pages;
    } cases[] = {
        {twoSided, "0", false, 77}, {twoSided, "", false, 77},   {twoSided, "zehn", false, 77},
        {twoSided, "10", true, 20}, {oneSided, "10", true, 10},  {oneSided, " 40 ", true, 40},
        {twoSided, "5", false, 77}, {oneSided, "9", false, 77},  // below the fewest sold
        {oneSided, "12", false, 77}, {twoSided, "35", false, 77}, // between counts sold
        {oneSided, "250", false, 77},                              // above the most sold
    };
    for (const Case &c : cases) {
        doc().m_nFormat = c.format;
        doc().m_nPageCount = 77;
        EXPECT_EQ(TakeCardCount(doc(), QString::fromLatin1(c.text)), c.taken) << c.text;
        EXPECT_EQ(doc().m_nPageCount, c.pages) << c.text;
    }
}

TEST_F(CardTest, FormatListKeepsTheFormatOfEachItem)
{
    // The second format loses its article: it is left out, and the items after
    // it still choose their own formats.
    const int missing = 1;
    for (ArticleRecord &a : doc().m_articles)
        if (a.m_strId == doc().m_formats[missing].m_strCode)
            a.m_strId = QStringLiteral("gibt es nicht");
    CAssisten_Kart sheet(QStringLiteral("Karten-Assistent"), &doc());
    sheet.Start();
    CAssistent_Kart0 *page = sheet.CountPage();
    ASSERT_GE(page->m_pFormats->count(), 3);
    for (int row = 0; row < page->m_pFormats->count(); ++row)
        EXPECT_NE(page->m_pFormats->item(row)->data(Qt::UserRole).toInt(), missing);
    page->m_pFormats->setCurrentRow(1);
    EXPECT_EQ(doc().m_nFormat, 2);
    EXPECT_EQ(doc().m_formats[2].m_strName.isEmpty(), false);
    // The info box follows the mouse and returns to the chosen format's article.
    page->OnHotTrack(3);
    EXPECT_EQ(doc().m_articles[page->m_choices.m_nInfoArticle].m_strId, doc().m_formats[3].m_strCode);
    page->OnHotTrack(-1);
    EXPECT_EQ(doc().m_articles[page->m_choices.m_nInfoArticle].m_strId, doc().m_formats[2].m_strCode);
}

TEST_F(CardTest, ZeroCardsHoldTheFirstPage)
{
    doc().m_nFormat = format("KKA6H");
    CAssisten_Kart sheet(QStringLiteral("Karten-Assistent"), &doc());
    sheet.Start();
    CAssistent_Kart0 *page = sheet.CountPage();
    EXPECT_EQ(page->m_pCount->value(), doc().m_formats[doc().m_nFormat].m_nMinPages) << "the box starts at the smallest count";
    page->m_pCount->setValue(0); // the user typed 0
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kCountPage);
    EXPECT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().value(0).startsWith(QStringLiteral("Bitte prüfen!")));
    // Cancel answered yes still needs a number.
    qb::queueWarningAnswer({1, 0});
    sheet.PressCancel();
    EXPECT_FALSE(sheet.IsEnded());
    page->OnDesignFreely();
    EXPECT_FALSE(sheet.IsEnded());
    EXPECT_EQ(messages().size(), 3);

    // The up-down control's own steps follow the format's counts.
    page->m_pCount->stepUp();
    EXPECT_EQ(page->m_pCount->value(), doc().m_formats[doc().m_nFormat].m_nMinPages);
    page->m_pCount->stepUp();
    EXPECT_EQ(page->m_pCount->value(), doc().m_formats[doc().m_nFormat].m_nMinPages + doc().m_formats[doc().m_nFormat].m_nPageStep);
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kThemePage);
    EXPECT_EQ(doc().m_nPageCount, 2 * page->m_pCount->value());
    sheet.PressBack();
    page->OnDesignFreely();
    EXPECT_TRUE(sheet.IsEnded());
    EXPECT_EQ(sheet.Result(), CWizardSheet::kResultNone);
}

TEST_F(CardTest, DesignPageShowsTheFoldOfTheFormat)
{
    // A design without a front for the format is refused and told.
    const int f = format("KKA6H");
    doc().m_nFormat = f;
    doc().m_nTheme = 0;
    doc().m_themes[1].m_coverFiles[size_t(f)] = QStringLiteral("keine");
    EXPECT_FALSE(ChooseCardTheme(doc(), 1));
    EXPECT_EQ(doc().m_nTheme, 0);
    EXPECT_EQ(messages().last(), doc().m_pTexts->Text(TextKey::Ass_Kart1error1));

    const QColor line(132, 165, 206);
    struct Case {
        int folding;
        bool vertical, horizontal;
    } cases[] = {{1, true, false}, {2, false, true}, {0, false, false}};
    for (const Case &c : cases) {
        doc().m_formats[f].m_nFolding = c.folding;
        CAssisten_Kart sheet(QStringLiteral("Karten-Assistent"), &doc());
        sheet.Start();
        sheet.SetActivePage(CAssisten_Kart::kThemePage);
        CAssistent_Kart1 *page = sheet.ThemePage();
        page->m_front = page->m_inside = QImage(); // only the boxes and the line
        page->resize(620, 523);
        const QImage shot = page->grab().toImage();
        // Both boxes: front at (255,185) and inside at (255,355), 295 x 140.
        for (int top : {185, 355}) {
            EXPECT_EQ(QColor(shot.pixel(255 + 147, top + 30)) == line, c.vertical) << c.folding << " at " << top;
            EXPECT_EQ(QColor(shot.pixel(255 + 60, top + 70)) == line, c.horizontal) << c.folding << " at " << top;
        }
    }
}

// --- names ------------------------------------------------------------------------------

TEST(CardNames, FileLinesBecomeTheListInTheirOrder)
{
    struct Case {
        QByteArray bytes;
        QStringList list;
    } cases[] = {
        {"Anna\n\n   Bernd  \n", {"Anna", "Bernd"}},
        {"Anna\r\nBernd\r\n", {"Anna", "Bernd"}},
        {"\xEF\xBB\xBFM\xC3\xBCller\n", {QStringLiteral("Müller")}},
        {"M\xC3\xBCller\n", {QStringLiteral("Müller")}},
        {"M\xFCller\n", {QStringLiteral("Müller")}}, // Windows-1252
        {"\n \t \n", {}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NamesFromFile(c.bytes), c.list) << c.bytes.toStdString();
}

// Names ask for the fewest cards sold that take them all, and only where a
// yes changes the count.
TEST_F(CardTest, NamesAdaptTheNumberOfCards)
{
    using A = CardCountAdaption;
    const int oneSided = format("PKA6"), twoSided = format("KKA6H");
    struct Case {
        int format, pages, names;
        A::Ask ask;
        int newPages;
        bool capped;
    } cases[] = {
        {oneSided, 10, 1, A::Nothing, 10, false},  // one name on ten cards: ten are the fewest sold
        {oneSided, 10, 10, A::Nothing, 10, false},
        {oneSided, 10, 0, A::Nothing, 10, false},
        {oneSided, 20, 1, A::FewerCards, 10, false},
        {oneSided, 10, 11, A::MoreCards, 15, false},
        {oneSided, 10, 33, A::MoreCards, 40, false}, // 35 is not sold
        {oneSided, 50, 33, A::FewerCards, 40, false},
        {oneSided, 40, 33, A::Nothing, 40, false},
        {oneSided, 10, 1000, A::MoreCards, 200, true}, // the most sold
        {oneSided, 200, 1000, A::Nothing, 200, true},
        {oneSided, 3, 2, A::Nothing, 3, false},         // an older, smaller project is not made larger
        {twoSided, 20, 11, A::MoreCards, 30, false},    // two sides a card
        {twoSided, 40, 2, A::FewerCards, 20, false},
    };
    for (const Case &c : cases) {
        doc().m_nFormat = c.format;
        doc().m_nPageCount = c.pages;
        const CardCountAdaption a = AdaptCardCount(doc(), c.names);
        EXPECT_EQ(a.ask, c.ask) << c.names << " names, " << c.pages << " pages";
        EXPECT_EQ(a.pages, c.newPages) << c.names << " names, " << c.pages << " pages";
        EXPECT_EQ(a.capped, c.capped) << c.names << " names, " << c.pages << " pages";
    }
}

// Without prices by numbers of cards, the format's steps.
TEST_F(CardTest, NamesAdaptTheNumberOfCardsWithoutPrices)
{
    const int f = format("PKA6");
    unpriced(f);
    struct Case {
        int min, max, step;
        bool twoSided;
        int pages, names;
        CardCountAdaption::Ask ask;
        int newPages;
        bool capped;
    } cases[] = {
        {1, 200, 5, false, 5, 7, CardCountAdaption::MoreCards, 10, false},
        {1, 200, 5, false, 5, 3, CardCountAdaption::Nothing, 5, false},
        {1, 200, 1, false, 5, 3, CardCountAdaption::FewerCards, 3, false},
        {1, 200, 1, true, 6, 4, CardCountAdaption::MoreCards, 8, false},
        {1, 200, 0, false, 5, 3, CardCountAdaption::FewerCards, 3, false}, // step 0 counts as 1
        // More names than the project can hold: the largest count, then the slots.
        {10, 200, 10, false, 10, 1000, CardCountAdaption::MoreCards, 200, true},
        {10, 500, 10, false, 10, 1000, CardCountAdaption::MoreCards, 400, true},
        {10, 500, 10, true, 20, 1000, CardCountAdaption::MoreCards, 400, true},
        {10, 200, 10, false, 200, 1000, CardCountAdaption::Nothing, 200, true},
        // Never below the format's smallest count, and no question whose yes changes nothing.
        {10, 200, 5, true, 20, 2, CardCountAdaption::Nothing, 20, false},
        {10, 200, 5, true, 40, 2, CardCountAdaption::FewerCards, 20, false},
        {10, 200, 5, true, 10, 7, CardCountAdaption::MoreCards, 20, false},
    };
    doc().m_nFormat = f;
    for (const Case &c : cases) {
        setCounts(f, c.min, c.max, c.step, c.twoSided);
        doc().m_nPageCount = c.pages;
        const CardCountAdaption a = AdaptCardCount(doc(), c.names);
        EXPECT_EQ(a.ask, c.ask) << c.names << " names, " << c.pages << " pages";
        EXPECT_EQ(a.pages, c.newPages) << c.names << " names, " << c.pages << " pages";
        EXPECT_EQ(a.capped, c.capped) << c.names << " names, " << c.pages << " pages";
    }
}

TEST_F(CardTest, NamesPageKeepsTypedAndImportedNames)
{
    doc().m_nFormat = format("PKA6");
    doc().m_nPageCount = 10;
    CAssisten_Kart sheet(QStringLiteral("Karten-Assistent"), &doc());
    sheet.Start();
    sheet.SetActivePage(CAssisten_Kart::kNamesPage);
    CAssistent_Kart2 *page = sheet.NamesPage();
    page->m_pEdit->setText(QStringLiteral("Anna"));
    page->OnInsertName();
    page->m_pEdit->setText(QStringLiteral("Bernd"));
    page->OnInsertName();
    page->m_pEdit->clear();
    page->OnInsertName(); // nothing to insert
    EXPECT_EQ(page->Names(), (QStringList{"Anna", "Bernd"})); // in card order
    EXPECT_TRUE(page->m_pEdit->text().isEmpty());
    // Selecting copies, typing then renames in place.
    page->m_pNames->setCurrentRow(0);
    EXPECT_EQ(page->m_pEdit->text(), QStringLiteral("Anna"));
    page->m_pEdit->setText(QStringLiteral("Anne"));
    EXPECT_EQ(page->Names(), (QStringList{"Anne", "Bernd"}));
    page->OnDeleteName();
    EXPECT_EQ(page->Names(), (QStringList{"Bernd"}));
    page->OnDeleteName(); // nothing remembered: only the edit box empties
    EXPECT_EQ(page->Names(), (QStringList{"Bernd"}));

    // An import that cannot be read changes nothing.
    qb::queueFileDialogAnswer(qpath("fehlt.txt"));
    page->OnImportNames();
    EXPECT_EQ(page->Names(), (QStringList{"Bernd"}));
    EXPECT_TRUE(messages().contains(doc().m_pTexts->Text(TextKey::Ass_Kart2Text12)));

    // A thousand names: yes to more cards gives the most the shop sells, and says so.
    std::string lines;
    for (int i = 1; i <= 1000; ++i)
        lines += "Gast " + std::to_string(i) + "\n";
    qbtest::writeFile(path("gaeste.txt"), lines);
    qb::queueFileDialogAnswer(qpath("gaeste.txt"));
    page->OnImportNames();
    ASSERT_EQ(page->m_pNames->count(), 1000);
    EXPECT_EQ(page->Names().first(), QStringLiteral("Gast 1")); // the file's order
    EXPECT_EQ(page->Names().last(), QStringLiteral("Gast 1000"));
    qb::clearShownMessages();
    qb::queueWarningAnswer({1, 0});
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kLayoutPage);
    EXPECT_EQ(doc().m_nPageCount, 200) << "the most postcards the shop sells";
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].contains(QStringLiteral("200"))) << messages()[0].toStdString();
    EXPECT_EQ(qb::shownWarnings().size(), 1);
    EXPECT_EQ(qb::shownWarnings()[0].message, LineBreaks(doc().m_pTexts->Text(TextKey::Ass_Kart2Text13)));
}

// --- layout page ------------------------------------------------------------------

TEST_F(CardTest, LayoutPageFindsLayoutsAndEditsSlots)
{
    const int f = format("KKA6H");
    doc().m_nFormat = f;
    CardSlotChoices c;
    FindCardLayouts(c, doc());
    EXPECT_EQ(c.m_nInsideLayout, -1) << "no inside layout is shipped";
    const int inside = addLayout({0, 0, 50, 50, 0}, {}, QStringLiteral("KKA6H.lpg"));
    FindCardLayouts(c, doc());
    EXPECT_EQ(c.m_nInsideLayout, inside);
    // The design names its outside layout.
    doc().m_nTheme = 0;
    doc().m_themes[0].m_pageLayouts[size_t(f)] = QStringLiteral("/irgendwo/KKA6H.lpg");
    FindCardLayouts(c, doc());
    EXPECT_EQ(c.m_nOutsideLayout, inside);

    // A text frame over a picture frame takes the click.
    doc().m_themes[0].m_pageLayouts[size_t(f)].clear();
    const int overlap = addLayout({10, 10, 60, 60, 0}, {20, 20, 30, 10, 0});
    CAssisten_Kart sheet(QStringLiteral("Karten-Assistent"), &doc());
    sheet.Start();
    CAssistent_Kart3 *page = sheet.LayoutPage();
    page->m_choices.m_nOutsideLayout = overlap;
    sheet.SetActivePage(CAssisten_Kart::kLayoutPage);
    ASSERT_EQ(page->m_choices.m_nOutsideLayout, overlap);
    const QRect text = page->m_slotRegion[10], pic = page->m_slotRegion[0];
    ASSERT_FALSE(text.isEmpty());
    ASSERT_FALSE(pic.isEmpty());
    EXPECT_EQ(page->SlotAt(text.center()), 10);
    EXPECT_EQ(page->SlotAt(QPoint(pic.left() + 2, pic.top() + 2)), 0);
    EXPECT_EQ(page->SlotAt(QPoint(2, 2)), -1);
    EXPECT_TRUE(page->m_pOutside->isVisibleTo(page));
    EXPECT_TRUE(page->m_pInside->isVisibleTo(page));
    // The inside slots are not clickable while the outside shows.
    page->OnInside();
    EXPECT_EQ(page->SlotAt(text.center()), 5) << "the inside picture frame lies there";

    // A picture that cannot be decoded is told and not kept.
    page->OnOutside();
    qbtest::writeFile(path("defekt.jpg"), "kein Bild");
    EXPECT_FALSE(page->SetSlotPicture(0, qpath("defekt.jpg")));
    EXPECT_TRUE(page->m_choices.m_strPicture[0].isEmpty());
    EXPECT_TRUE(messages().last().contains(qpath("defekt.jpg")));
    EXPECT_TRUE(page->SetSlotPicture(0, picture("gut.png", 40, 30)));
    EXPECT_EQ(page->m_choices.m_strPicture[0], qpath("gut.png"));
    page->SetSlotText(0, QStringLiteral("Hallo <NAME>"), QStringLiteral("Arial"), RGBref(200, 0, 0));
    EXPECT_EQ(page->m_choices.m_strText[0], QStringLiteral("Hallo <NAME>"));
    EXPECT_EQ(page->m_choices.m_crText[0], RGBref(200, 0, 0));

    // A click on the text frame opens the wizards' text dialog preset with the
    // frame's text; its name button appends the placeholder, and the lines
    // come back as the card keeps them.
    QString preset;
    bool nameOffered = false;
    QTimer::singleShot(0, page, [&] {
        auto *dlg = qobject_cast<CAssistentText *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        preset = dlg->m_pEdit->toPlainText();
        nameOffered = dlg->m_pNameButton->isVisible();
        dlg->m_pEdit->setFocus();
        dlg->m_pEdit->moveCursor(QTextCursor::End);
        QTest::keyClicks(dlg->m_pEdit, QStringLiteral(","));
        QTest::keyClick(dlg->m_pEdit, Qt::Key_Return);
        QTest::keyClicks(dlg->m_pEdit, QStringLiteral("liebe "));
        QTest::mouseClick(dlg->m_pNameButton, Qt::LeftButton);
        QTest::mouseClick(dlg->m_pOk, Qt::LeftButton);
    });
    QTest::mouseClick(page, Qt::LeftButton, {}, text.center());
    EXPECT_EQ(preset, QStringLiteral("Hallo <NAME>"));
    EXPECT_TRUE(nameOffered);
    EXPECT_EQ(page->m_choices.m_strText[0], QStringLiteral("Hallo <NAME>,\nliebe <NAME>"));
    EXPECT_EQ(page->m_choices.m_crText[0], RGBref(200, 0, 0));

    // One-sided cards have no inside to show; the filled slots stay filled.
    doc().m_nFormat = format("PKA6");
    sheet.SetActivePage(CAssisten_Kart::kThemePage);
    sheet.SetActivePage(CAssisten_Kart::kLayoutPage);
    EXPECT_FALSE(page->m_pOutside->isVisibleTo(page));
    EXPECT_FALSE(page->m_pInside->isVisibleTo(page));
    EXPECT_TRUE(page->m_bOutside);
    EXPECT_EQ(page->m_choices.m_strPicture[0], qpath("gut.png"));
}

TEST(CardPreview, FitsTheSideIntoTheBox)
{
    struct Case {
        int w, h;
        int W, H, offX, offY;
    } cases[] = {
        {1000, 500, 555, 277, 0, 31},
        {500, 1000, 170, 340, 192, 0},
        {555, 340, 555, 340, 0, 0},
        {0, 0, 555, 340, 0, 0}, // no picture: the whole box
    };
    for (const Case &c : cases) {
        const CardPreviewBox b = CardPreview(c.w, c.h);
        EXPECT_EQ(QRect(b.offX, b.offY, b.W, b.H), QRect(c.offX, c.offY, c.W, c.H)) << c.w << "x" << c.h;
    }
    const CardPreviewBox b = CardPreview(1000, 500);
    EXPECT_EQ(CardFrameRect(b, 10, 20, 50, 50), QRect(30 + 55, 120 + 31 + 55, 277, 138));
}

// --- generator -------------------------------------------------------------------------

TEST_F(CardTest, NamesGoOnTheCardsFirstNameFirst)
{
    const int f = format("KKA6H");
    doc().m_nFormat = f;
    doc().m_nTheme = 0;
    doc().m_nPageCount = 6; // three two-sided cards
    const int l = addLayout({10, 10, 40, 40, 0}, {0, 60, 100, 30, 0});
    CardSlotChoices c;
    c.m_nOutsideLayout = c.m_nInsideLayout = l;
    c.m_strText[0] = QStringLiteral("Hallo <NAME>!");
    c.m_strText[5] = QStringLiteral("Innen <NAME>");
    c.m_strFont[0] = c.m_strFont[5] = QStringLiteral("Arial");
    const CardGeneration g = GenerateCards(doc(), c, {QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_TRUE(g.done);
    // Past the names the greeting reads as written without a name.
    const char *expected[] = {"Hallo A!", "Innen A", "Hallo B!", "Innen B", "Hallo!", "Innen"};
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ(texts(*doc().m_pages[size_t(p)]), QStringList{QString::fromUtf8(expected[p])}) << p;
    EXPECT_TRUE(doc().m_pages[6]->IsEmpty());
    // Outside pages take the front picture, inside pages the inside one.
    const ThemeRecord &t = doc().m_themes[0];
    EXPECT_EQ(doc().m_pages[0]->m_strBackgroundLeft, t.m_coverFiles[size_t(f)]);
    EXPECT_EQ(doc().m_pages[1]->m_strBackgroundLeft, t.m_pageFiles[size_t(f)]);
    EXPECT_EQ(doc().m_pages[0]->m_rcBackground, QRect(0, 0, doc().m_formats[f].m_nPageWidth, doc().m_formats[f].m_nPageHeight));
    EXPECT_TRUE(doc().IsModified());

    // One-sided cards: the outside everywhere, one name a page.
    doc().OnNewDocument();
    const int one = format("PKA6");
    doc().m_nFormat = one;
    doc().m_nPageCount = 3;
    c.m_strText[0] = QStringLiteral("Wort <NAME>,");
    GenerateCards(doc(), c, {});
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(texts(*doc().m_pages[size_t(p)]), QStringList{QStringLiteral("Wort,")}) << p;
        EXPECT_EQ(doc().m_pages[size_t(p)]->m_strBackgroundLeft, doc().m_themes[0].m_coverFiles[size_t(one)]) << p;
    }
}

TEST_F(CardTest, TextsAreFittedOneSizeBelowTheFirstThatFits)
{
    doc().m_nFormat = format("PKA6");
    doc().m_nPageCount = 2;
    struct Case {
        TextFrameRecord frame;
        const char *text;
        int size;
        bool fits; // else it is marked as not fitting
    } cases[] = {
        {{0, 0, 100, 100, 0}, "Hi", 240 * 4, true},                          // fits at once at 260
        {{0, 0, 1, 1, 0}, "Ein sehr langer Text, der nirgends passt", 12 * 4, false}, // never fits
    };
    for (const Case &k : cases) {
        doc().OnNewDocument();
        doc().m_nFormat = format("PKA6");
        doc().m_nPageCount = 1;
        CardSlotChoices c;
        c.m_nOutsideLayout = addLayout({}, k.frame);
        c.m_strText[0] = QString::fromUtf8(k.text);
        c.m_strFont[0] = QStringLiteral("Arial");
        c.m_crText[0] = RGBref(10, 20, 30);
        GenerateCards(doc(), c, {});
        const CPictureObj *o = doc().m_pages[0]->GetHead();
        ASSERT_NE(o, nullptr) << k.text;
        EXPECT_EQ(o->m_nFontSize, k.size) << k.text;
        EXPECT_EQ(o->m_nTextStyle, TextAlignCenter);
        EXPECT_EQ(o->m_crText, RGBref(10, 20, 30));
        EXPECT_TRUE(o->m_bText);
        EXPECT_FALSE(k.fits && o->m_path.isEmpty()) << k.text;
        EXPECT_EQ(o->TextLeftOut(), !k.fits) << k.text;
    }
}

// A long name is fitted into its text frame like any text: the text drawn
// stays inside the frame and on the card, whatever the frame's place and turn.
TEST_F(CardTest, LongNamesStayInsideTheirFrame)
{
    struct Case {
        TextFrameRecord frame;
        const char *text;
    } cases[] = {
        {{10, 70, 80, 12, 0}, "Vielen Dank, <NAME>!"},
        {{5, 80, 90, 8, 0}, "<NAME>"},
        {{60, 10, 35, 30, 0}, "Liebe <NAME>, wir freuen uns auf Dich"},
        {{40, 20, 20, 60, 90}, "Vielen Dank, <NAME>!"}, // turned: fitted to the frame's own width
    };
    const QString name = QStringLiteral("Maximiliane-Alexandra von Hohenzollern-Sigmaringen");
    for (const Case &k : cases) {
        doc().OnNewDocument();
        doc().m_nFormat = format("PKA6");
        doc().m_nPageCount = 1;
        CardSlotChoices c;
        c.m_nOutsideLayout = addLayout({}, k.frame);
        c.m_strText[0] = QString::fromUtf8(k.text);
        c.m_strFont[0] = QStringLiteral("Arial");
        GenerateCards(doc(), c, {name});
        const CPictureObj *o = doc().m_pages[0]->GetHead();
        ASSERT_NE(o, nullptr) << k.text;
        ASSERT_TRUE(o->m_strText.contains(name)) << k.text;
        const double W = doc().m_nPageWidth, H = doc().m_nPageHeight;
        const QRectF drawn = o->m_path.bounds();
        ASSERT_FALSE(drawn.isEmpty()) << k.text;
        if (k.frame.m_fAngle == 0) {
            EXPECT_TRUE(QRectF(0, 0, W, H).contains(drawn))
                << k.text << ": " << drawn.left() << "," << drawn.top() << " " << drawn.width() << "x" << drawn.height();
            const QRectF frame(k.frame.m_fLeft * W / 100, k.frame.m_fTop * H / 100, k.frame.m_fWidth * W / 100,
                               k.frame.m_fHeight * H / 100);
            EXPECT_TRUE(frame.adjusted(-1, -1, 1, 1).contains(drawn))
                << k.text << ": " << drawn.left() << "," << drawn.top() << " " << drawn.width() << "x" << drawn.height();
        }
    }
}

TEST_F(CardTest, PicturesAreCroppedTurnedAndNumbered)
{
    const int f = format("KKA6H");
    doc().m_nFormat = f;
    doc().m_nPageCount = 1;
    const float W = float(doc().m_formats[f].m_nPageWidth), H = float(doc().m_formats[f].m_nPageHeight);
    LayoutRecord l;
    l.m_strFile = QStringLiteral("vier.lpg");
    l.m_imageFrames[0] = {10, 10, 40, 40, 0};
    l.m_imageFrames[1] = {50, 10, 40, 40, 90};
    l.m_imageFrames[2] = {0, 0, 10, 10, 0};
    l.m_textFrames[0] = {0, 60, 100, 30, 0};
    doc().m_layouts.append(l);
    CardSlotChoices c;
    c.m_nOutsideLayout = int(doc().m_layouts.size()) - 1;
    c.m_strPicture[0] = picture("breit.png", 200, 100);
    c.m_strPicture[1] = picture("hoch.png", 100, 200);
    // slot 2 stays empty, slot 3 has a frame of no size in the layout
    c.m_strPicture[4] = qpath("fehlt.png");
    c.m_strText[0] = QStringLiteral("Text");
    c.m_strFont[0] = QStringLiteral("Arial");
    const CardGeneration g = GenerateCards(doc(), c, {});
    EXPECT_TRUE(g.done);
    const std::vector<CPictureObj *> objs = doc().m_pages[0]->Objects();
    ASSERT_EQ(objs.size(), 3u);
    // Texts in front, then the higher picture frame; numbers run without gaps.
    EXPECT_TRUE(objs[0]->m_bText);
    EXPECT_EQ(objs[0]->m_nReserved1, 2);
    EXPECT_EQ(objs[1]->m_nReserved1, 1);
    EXPECT_EQ(objs[2]->m_nReserved1, 0);
    // The wide picture keeps its left part, the tall one its top part.
    const float fw = W * 40 / 100, fh = H * 40 / 100;
    EXPECT_EQ(objs[2]->m_rcCrop, QRect(0, 0, int(100 * fw / fh), 100));
    EXPECT_EQ(objs[1]->m_rcCrop, QRect(0, 0, 100, int(100 * fh / fw)));
    // The turned frame: its bounds are the turned box about the frame's centre.
    const PageRect b = objs[1]->GetBoundsRect();
    const double cx = int(fw / 2 + W * 50 / 100), cy = int(fh / 2 + H * 10 / 100);
    EXPECT_NEAR(b.Width(), fh, 2);
    EXPECT_NEAR(b.Height(), fw, 2);
    EXPECT_NEAR((b.left + b.right) / 2.0, cx, 2);
    EXPECT_NEAR((b.top + b.bottom) / 2.0, cy, 2);
    const PageRect s = objs[2]->GetBoundsRect();
    EXPECT_EQ(s, PageRect(int(W * 10 / 100), int(H * 10 / 100), int(W * 10 / 100) + int(fw), int(H * 10 / 100) + int(fh)));
    // The missing picture is reported, placed nowhere and not counted as used.
    EXPECT_EQ(g.unreadable, QStringList{qpath("fehlt.png")});
    EXPECT_FALSE(doc().m_usedPictures.contains(qpath("fehlt.png")));
    EXPECT_TRUE(doc().m_usedPictures.contains(qpath("breit.png")));
    EXPECT_TRUE(messages().last().contains(qpath("fehlt.png")));
}

TEST(CardQuality, RatesPixelsPerPageUnit)
{
    struct Case {
        int size, pixels, level;
    } cases[] = {{300, 100, 2}, {200, 100, 1}, {150, 100, 0}, {100, 100, 0}};
    for (const Case &c : cases) {
        CPictureObj o;
        o.SetImageSize(c.pixels, c.pixels);
        o.SetCorners(QPointF(0, 0), QPointF(c.size, 0), QPointF(c.size, c.size), QPointF(0, c.size));
        RateObjectQuality(&o);
        EXPECT_EQ(o.m_nQuality, c.level) << c.size;
    }
}

TEST_F(CardTest, CancelledGenerationStartsTheProjectAnew)
{
    const int f = format("PKA6");
    doc().m_nFormat = f;
    doc().m_nTheme = 1;
    doc().m_nPageCount = 10;
    doc().m_bWizardFinished = true;
    CardSlotChoices c;
    c.m_nOutsideLayout = addLayout({}, {0, 0, 100, 100, 0});
    c.m_strText[0] = QStringLiteral("Gruß");
    qb::setProgressCancelAfter(350); // during the fourth card
    const CardGeneration g = GenerateCards(doc(), c, {});
    EXPECT_FALSE(g.done);
    EXPECT_FALSE(doc().m_bWizardFinished);
    for (int p = 0; p < 10; ++p)
        EXPECT_TRUE(doc().m_pages[size_t(p)]->IsEmpty()) << p;
    EXPECT_EQ(doc().m_nFormat, f);
    EXPECT_EQ(doc().m_nTheme, 1);
    EXPECT_EQ(doc().m_nPageCount, 10);
    EXPECT_TRUE(messages().contains(doc().m_pTexts->Text(TextKey::progressedabort)));
}

// --- last page and starter ------------------------------------------------------------------

TEST_F(CardTest, LastPageGeneratesOnceAndBackStartsAnew)
{
    const int f = format("KKA6H");
    doc().m_nFormat = f;
    doc().m_nTheme = 1;
    doc().m_nPageCount = 4;
    CAssisten_Kart sheet(QStringLiteral("Karten-Assistent"), &doc());
    int previews = 0;
    sheet.showPreview = [&] { ++previews; };
    sheet.Start();
    CAssistent_Kart3 *layout = sheet.LayoutPage();
    layout->m_choices.m_nOutsideLayout = addLayout({}, {0, 0, 100, 50, 0});
    layout->m_choices.m_strText[0] = QStringLiteral("Hallo");
    sheet.SetActivePage(CAssisten_Kart::kLastPage);
    CAssistent_Kart4 *last = sheet.LastPage();
    last->OnPreview();
    EXPECT_TRUE(doc().m_bWizardFinished);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(doc().m_pages[0]->GetCount(), 1);
    last->OnPreview();
    EXPECT_EQ(previews, 2);
    EXPECT_EQ(doc().m_pages[0]->GetCount(), 1) << "generated a second time";

    sheet.PressBack();
    EXPECT_FALSE(doc().m_bWizardFinished);
    EXPECT_TRUE(doc().m_pages[0]->IsEmpty());
    EXPECT_EQ(doc().m_nFormat, f);
    EXPECT_EQ(doc().m_nTheme, 1);
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kLayoutPage);

    sheet.PressNext();
    last->OnEdit();
    EXPECT_EQ(doc().m_pages[0]->GetCount(), 1);
    EXPECT_TRUE(sheet.IsEnded());
    EXPECT_EQ(sheet.Result(), CWizardSheet::kResultFinish);
}

TEST(CardStarter, OutcomeTable)
{
    const int finish = CWizardSheet::kResultFinish, cancel = CWizardSheet::kResultCancel;
    struct Case {
        int result;
        bool generated;
        CardOutcome outcome;
    } cases[] = {
        {finish, false, CardOutcome::SetPageSize}, {finish, true, CardOutcome::Keep},
        {cancel, true, CardOutcome::Discard},      {cancel, false, CardOutcome::Keep},
        {0, true, CardOutcome::Keep},              {0, false, CardOutcome::Keep},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecideCardOutcome(c.result, c.generated), c.outcome) << c.result << " " << c.generated;
}

TEST_F(CardTest, StarterRunsTheWizardToTheEnd)
{
    const int f = format("KKA6Q"); // folded horizontally
    std::vector<bool> relabelled;
    int strip = 0;
    StarterHooks hooks;
    hooks.firstStart = true;
    hooks.refreshPageStrip = [&] { ++strip; };
    hooks.updateMenuTexts = [&](bool horizontal) { relabelled.push_back(horizontal); };
    hooks.runCardSheet = [&](CAssisten_Kart &sheet) {
        sheet.Start();
        EXPECT_EQ(sheet.windowTitle(), doc().m_pTexts->Text(TextKey::Ass_Kart0Caption));
        CAssistent_Kart0 *count = sheet.CountPage();
        for (int row = 0; row < count->m_pFormats->count(); ++row)
            if (count->m_pFormats->item(row)->data(Qt::UserRole).toInt() == f)
                count->m_pFormats->setCurrentRow(row);
        // The box shows the format's smallest count already.
        count->OnUseWizard();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kThemePage);
        EXPECT_GT(sheet.ThemePage()->m_pTree->topLevelItemCount(), 0);
        sheet.PressNext();
        sheet.NamesPage()->m_pEdit->setText(QStringLiteral("Clara"));
        sheet.NamesPage()->OnInsertName();
        sheet.PressNext(); // one name: the smallest count stays, nothing to ask
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kLayoutPage);
        sheet.LayoutPage()->SetSlotText(0, QStringLiteral("Für <NAME>"), QStringLiteral("Arial"), 0);
        sheet.PressNext();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kLastPage);
        sheet.GetActivePage()->findChild<QPushButton *>(QStringLiteral("card0"))->click();
        return sheet.Result();
    };
    RunCardWizard(doc(), hooks);
    const int cards = doc().m_formats[f].m_nMinPages;
    EXPECT_EQ(doc().m_nFormat, f);
    EXPECT_EQ(doc().m_nPageCount, 2 * cards);
    EXPECT_EQ(doc().m_nPageWidth, doc().m_formats[f].m_nPageWidth);
    EXPECT_EQ(strip, 1);
    EXPECT_EQ(relabelled, std::vector<bool>{true});
    // The shipped layout's first text frame carries the name on the first card only.
    EXPECT_EQ(texts(*doc().m_pages[0]), QStringList{QStringLiteral("Für Clara")});
    EXPECT_EQ(texts(*doc().m_pages[2]), QStringList{QStringLiteral("Für")}); // past the names: no blank name

    // Cancel after a preview throws the cards away.
    qb::queueMessageAnswer(qb::MsgResult::Yes);
    qb::queueMessageAnswer(qb::MsgResult::No);
    hooks.firstStart = false;
    hooks.runCardSheet = [&](CAssisten_Kart &sheet) {
        sheet.Start();
        doc().m_nFormat = f;
        doc().m_nPageCount = 2;
        sheet.LayoutPage()->m_choices.m_nOutsideLayout = addLayout({}, {0, 0, 100, 50, 0});
        sheet.LayoutPage()->m_choices.m_strText[0] = QStringLiteral("weg");
        sheet.SetActivePage(CAssisten_Kart::kLastPage);
        sheet.LastPage()->OnPreview();
        EXPECT_FALSE(doc().m_pages[0]->IsEmpty());
        sheet.PressCancel(); // no question on the last page
        return sheet.Result();
    };
    RunCardWizard(doc(), hooks);
    EXPECT_TRUE(doc().m_pages[0]->IsEmpty());
    EXPECT_EQ(doc().m_nFormat, 0);
    EXPECT_TRUE(qb::shownWarnings().size() <= 1);
}

TEST_F(CardTest, NoToTheRestartQuestionChangesNothing)
{
    doc().m_nFormat = 2;
    qb::queueMessageAnswer(qb::MsgResult::No);
    StarterHooks hooks;
    bool ran = false;
    hooks.runCardSheet = [&](CAssisten_Kart &) { ran = true; return 0; };
    RunCardWizard(doc(), hooks);
    EXPECT_FALSE(ran);
    EXPECT_EQ(doc().m_nFormat, 2);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].startsWith(QStringLiteral("Sie sollten erst das aktuelle Projekt speichern.")));
}

// --- the command-line generator ---------------------------------------------------------------

TEST(CardTool, ThousandNamesMakeTheCappedNumberOfCards)
{
    qbtest::TempDir tmp;
    QImage img(120, 80, QImage::Format_RGB32);
    img.fill(Qt::red);
    std::filesystem::create_directories(tmp / "bilder");
    ASSERT_TRUE(img.save(QString::fromStdString(tmp / "bilder/a.png")));
    std::string lines;
    for (int i = 1; i <= 1000; ++i)
        lines += "Gast " + std::to_string(i) + "\r\n";
    qbtest::writeFile(tmp / "namen.txt", lines);
    const std::string tool = qbtest::qbtool();
    const auto r = qbtest::run(tool + " generate cards " + qbtest::shellQuote(tmp / "bilder") + " " +
                               qbtest::shellQuote(tmp / "k.qkr") + " --format PKA6 --names " +
                               qbtest::shellQuote(tmp / "namen.txt") + " 2>" + qbtest::shellQuote(tmp / "err.txt"));
    ASSERT_EQ(r.exitCode, 0) << qbtest::readFile(tmp / "err.txt");
    const std::string err = qbtest::readFile(tmp / "err.txt");
    EXPECT_NE(err.find("200"), std::string::npos) << err; // the most postcards the shop sells
    const auto dump = qbtest::run(tool + " project dump " + qbtest::shellQuote(tmp / "k.qkr"));
    ASSERT_EQ(dump.exitCode, 0);
    EXPECT_NE(dump.out.find("pageCount=200\n"), std::string::npos);
    EXPECT_NE(dump.out.find("text=\"Gast 1\""), std::string::npos) << dump.out.substr(0, 2000);
    EXPECT_NE(dump.out.find("text=\"Gast 200\""), std::string::npos);
    EXPECT_EQ(dump.out.find("text=\"Gast 201\""), std::string::npos);
    EXPECT_NE(dump.out.find("a.png"), std::string::npos);
}

TEST(CardTool, RefusesBadArguments)
{
    qbtest::TempDir tmp;
    std::filesystem::create_directories(tmp / "leer");
    const std::string tool = qbtest::qbtool() + " generate cards ";
    struct Case {
        std::string args;
        int code;
    } cases[] = {
        {qbtest::shellQuote(tmp / "leer") + " " + qbtest::shellQuote(tmp / "o.qkr"), 2},
        {qbtest::shellQuote(tmp / "leer") + " " + qbtest::shellQuote(tmp / "o.qkr") + " --format NIX", 2},
        {qbtest::shellQuote(tmp / "fehlt") + " " + qbtest::shellQuote(tmp / "o.qkr") + " --format PKA6", 1},
        {qbtest::shellQuote(tmp / "leer") + " " + qbtest::shellQuote(tmp / "o.qkr") + " --format PKA6 --names " +
             qbtest::shellQuote(tmp / "fehlt.txt"), 1},
    };
    for (const Case &c : cases) {
        const auto r = qbtest::run(tool + c.args + " 2>/dev/null");
        EXPECT_EQ(r.exitCode, c.code) << c.args;
    }
    EXPECT_FALSE(std::filesystem::exists(tmp / "o.qkr"));
    // Without pictures the cards show their design only.
    const auto r = qbtest::run(tool + qbtest::shellQuote(tmp / "leer") + " " + qbtest::shellQuote(tmp / "o.qkr") +
                               " --format KKA6H 2>/dev/null");
    EXPECT_EQ(r.exitCode, 0);
    const auto dump = qbtest::run(qbtest::qbtool() + " project dump " + qbtest::shellQuote(tmp / "o.qkr"));
    EXPECT_NE(dump.out.find("product=cards"), std::string::npos);
    EXPECT_NE(dump.out.find("pageCount=20\n"), std::string::npos) << dump.out.substr(0, 500);
}

} // namespace
