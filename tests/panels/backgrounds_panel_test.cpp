// The backgrounds and designs panel and the design drop it hands to the page
// view: the page colour by page, the lists by kind, the design files a page
// takes by product and spread, the refusals, and a drag that ends elsewhere.
#include "PanelFixture.h"

#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "view/ColourPicker.h"

#include <QListWidget>
#include <QPushButton>

namespace qbtest {
namespace {

// Drives the backgrounds panel inside the started program and checks what reaches the current
// page. A design travels through the document: the panel sets a drag flag and a design index
// there, the view is armed, and the drop on the view applies or refuses the design and clears the
// flag. A colour goes from the panel's picker straight to the page, and undo and redo must bring
// the pickers along. Each test has to start a product before it touches document, view or panel,
// and has to close the project before it starts another one. Messages and warnings are recorded,
// so refusals can be checked by their text.
class BackgroundsTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // The record of messages is not part of the fixture; clearing it lets a test count from
        // zero.
        qb::clearShownMessages();
    }
    // The first design of the shipped catalogue with a cover and pages for the chosen format.
    int firstDesign() const
    {
        const size_t f = size_t(m_doc->m_nFormat);
        for (int i = 0; i < m_doc->ThemeCount(); ++i) {
            const ThemeRecord &t = m_doc->m_themes[i];
            // A cover name containing "keine" means that the design does not exist for this
            // format. A drop of such a design is refused, so it is of no use to the tests that
            // need a success.
            if (!t.m_coverFiles[f].isEmpty() && !t.m_coverFiles[f].contains(QLatin1String("keine")) &&
                !t.m_pageFiles[f].isEmpty())
                return i;
        }
        // No design fits; the caller must check for -1 before it uses the result as an index.
        return -1;
    }
    // A design drop armed as the panel's drag release does it.
    bool dropDesign(int design)
    {
        // Flag and index must be in the document before the drop, because the view's drop call is
        // given only a position.
        m_doc->m_bDragBackground = true;
        m_doc->m_nDragBackground = design;
        m_view->ArmPanelDrop();
        m_view->OnPanelDrop(QPoint(1, 1));
        // True means only that the drag has ended, which holds for a refused design too. Whether
        // the design was applied has to be read from the page.
        return !m_doc->m_bDragBackground && !m_view->IsDropPending();
    }
};

TEST_F(BackgroundsTest, ColourFillsThePagesPartOfTheSpreadAndUndoReturnsIt)
{
    startWithPanels("/buch");
    m_doc->m_nPageCount = 6;
    // Page 1 has only a right half and the last page, here 6, only a left half. The cover and the
    // spreads between are filled whole.
    enum Part { Whole, RightHalf, LeftHalf };
    struct Case {
        int page;
        Part part;
    } cases[] = {{0, Whole}, {1, RightHalf}, {3, Whole}, {6, LeftHalf}};
    for (const Case &c : cases) {
        m_view->GoToPage(c.page);
        const int W = m_doc->m_nPageWidth, H = m_doc->m_nPageHeight;
        const QRect expected = c.part == Whole ? QRect(0, 0, W, H)
                               : c.part == RightHalf ? QRect(W / 2, 0, W / 2, H)
                                                     : QRect(0, 0, W / 2, H);
        // A design, a file and a selected list entry are put in place first, so that the checks
        // below can see the colour replace all three.
        page().m_nDesign = 3;
        page().m_strBackgroundLeft = QStringLiteral("links.dqu");
        m_backgrounds->List()->addItem(QStringLiteral("x"));
        m_backgrounds->List()->setCurrentRow(0);
        m_backgrounds->Picker()->SetColour(RGBref(250, 240, 200));
        m_backgrounds->OnColourSelEndOK();
        EXPECT_EQ(page().m_clrBackground, RGBref(250, 240, 200)) << c.page;
        EXPECT_EQ(page().m_rcBackground, expected) << c.page;
        EXPECT_EQ(page().m_nDesign, 0);
        EXPECT_TRUE(page().m_strBackgroundLeft.isEmpty());
        EXPECT_TRUE(m_backgrounds->List()->selectedItems().isEmpty());
        EXPECT_TRUE(m_doc->IsModified());
        m_view->Undo();
        EXPECT_EQ(page().m_clrBackground, 0xFFFFFFu) << "undo returns the colour, page " << c.page;
        // The file name was written straight into the page just before the colour was chosen. Its
        // return shows that the undo snapshot is taken at that moment, before the page is changed.
        EXPECT_EQ(page().m_strBackgroundLeft, QStringLiteral("links.dqu"));
        // Both pickers show the colour the page has again.
        EXPECT_EQ(m_backgrounds->Picker()->GetColour(), 0xFFFFFFu) << c.page;
        ASSERT_TRUE(m_view->PageColourPicker());
        EXPECT_EQ(m_view->PageColourPicker()->GetColour(), 0xFFFFFFu) << c.page;
        m_view->Redo();
        EXPECT_EQ(m_backgrounds->Picker()->GetColour(), RGBref(250, 240, 200)) << c.page;
        EXPECT_EQ(m_view->PageColourPicker()->GetColour(), RGBref(250, 240, 200)) << c.page;
        m_view->Undo();
    }
}

// The pane picker's default entry ("Standard") gives the page white, the
// colour of a new page, never the picker's "no colour" value.
TEST_F(BackgroundsTest, TheDefaultColourEntryGivesWhite)
{
    startWithPanels("/buch");
    m_view->GoToPage(3);
    page().m_clrBackground = RGBref(1, 2, 3);
    m_backgrounds->Picker()->SetColour(CLR_DEFAULT);
    m_backgrounds->OnColourSelEndOK();
    EXPECT_EQ(page().m_clrBackground, 0xFFFFFFu);
    // The picker must show white as well, instead of keeping CLR_DEFAULT.
    EXPECT_EQ(m_backgrounds->Picker()->GetColour(), 0xFFFFFFu);
}

TEST_F(BackgroundsTest, AScrapbookRefusesColoursAndThePipette)
{
    startWithPanels("/buch");
    m_doc->m_bScrapbook = true;
    page().m_clrBackground = RGBref(1, 2, 3);
    m_backgrounds->Picker()->SetColour(RGBref(200, 0, 0));
    m_backgrounds->OnColourSelEndOK();
    // The refusal sets the picker to white, not to the page's own colour, while the page keeps its
    // colour.
    EXPECT_EQ(m_backgrounds->Picker()->GetColour(), 0xFFFFFFu);
    EXPECT_EQ(page().m_clrBackground, RGBref(1, 2, 3));
    m_backgrounds->PipetteButton()->click();
    EXPECT_FALSE(m_view->m_bPipettePageColour);
}

TEST_F(BackgroundsTest, ListsShowTheDesignsOfTheirKind)
{
    startWithPanels("/buch");
    ASSERT_GE(m_doc->ThemeCount(), 2) << "the shipped catalogue has designs";
    // A design without a cover for the first format is no cover entry, still a page entry.
    m_doc->m_themes[1].m_coverFiles[0].clear();
    m_doc->m_themes[1].m_pageFiles[0] = QStringLiteral("seite.dqu");
    // The kinds are 0 for the cover, 1 for the first page, 2 for the spreads between and 3 for the
    // last page.
    for (int kind : {0, 1, 2, 3}) {
        m_backgrounds->ShowList(kind);
        // Cover and inner spread show both halves and need wide thumbnails; the first and last
        // page show one half.
        EXPECT_EQ(m_backgrounds->WideThumbs(), kind == 0 || kind == 2);
        QList<int> designs;
        // Each entry carries its design's index in UserRole. The row cannot stand in for it: with
        // design 1 left out of the cover list, the rows after it no longer match the catalogue.
        for (int r = 0; r < m_backgrounds->List()->count(); ++r)
            designs << m_backgrounds->List()->item(r)->data(Qt::UserRole).toInt();
        EXPECT_EQ(designs.contains(1), kind != 0) << "kind " << kind;
        // Dragging any entry arms the design's own index.
        const int last = m_backgrounds->List()->count() - 1;
        // A kind without entries has no last row to drag, and designs.last() needs a list that is
        // not empty.
        if (last >= 0) {
            m_backgrounds->ArmDrag(last);
            EXPECT_TRUE(m_doc->m_bDragBackground);
            EXPECT_EQ(m_doc->m_nDragBackground, designs.last());
        }
    }
    // The loop ended with kind 3, so that is the kind that has to remain.
    m_backgrounds->ShowList(7);
    EXPECT_EQ(m_backgrounds->ListKind(), 3) << "another value changes nothing";

    m_backgrounds->OnItemActivate();
    // Exactly one message also shows that neither filling the lists nor arming the drags has
    // reported anything.
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages().front().text, m_doc->m_pTexts->Text(TextKey::MessagesStrings16));
}

TEST_F(BackgroundsTest, PageChangesShowTheFittingList)
{
    startWithPanels("/buch");
    m_doc->m_nPageCount = 5;
    // With five pages, page 5 is the last one and gets list 3, while page 2 lies between and gets
    // list 2. Changing the page is enough; the test never calls ShowList.
    const struct {
        int page, kind;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 3}};
    for (const auto &c : cases) {
        m_view->GoToPage(c.page);
        EXPECT_EQ(m_backgrounds->ListKind(), c.kind) << c.page;
    }
}

TEST_F(BackgroundsTest, ABookPageTakesTheDesignFilesOfItsSpread)
{
    startWithPanels("/buch");
    m_doc->m_nPageCount = 6;
    const int d = firstDesign();
    ASSERT_GE(d, 0);
    const ThemeRecord &t = m_doc->m_themes[d];
    const size_t f = size_t(m_doc->m_nFormat);
    // On the cover the left field holds the file for the whole spread and the right field the word
    // "Umschlag" instead of a file. Page 1 has no left file and the last page no right one.
    struct Case {
        int page;
        QString left, right;
    } cases[] = {{0, t.m_coverFiles[f], QStringLiteral("Umschlag")},
                 {1, QString(), t.m_pageRightFiles[f]},
                 {3, t.m_pageFiles[f], t.m_pageRightFiles[f]},
                 {6, t.m_pageFiles[f], QString()}};
    for (const Case &c : cases) {
        m_view->GoToPage(c.page);
        // A colour other than white makes it visible that the drop resets the page to white and
        // that undo brings the old colour back.
        page().m_clrBackground = RGBref(9, 9, 9);
        ASSERT_TRUE(dropDesign(d)) << c.page;
        EXPECT_EQ(page().m_strBackgroundLeft, c.left) << c.page;
        EXPECT_EQ(page().m_strBackgroundRight, c.right) << c.page;
        EXPECT_EQ(page().m_nDesign, d);
        // Unlike a colour, a design covers the whole spread, even on pages 1 and 6 where only one
        // half has a file.
        EXPECT_EQ(page().m_rcBackground, QRect(0, 0, m_doc->m_nPageWidth, m_doc->m_nPageHeight));
        EXPECT_EQ(page().m_clrBackground, 0xFFFFFFu);
        EXPECT_EQ(m_backgrounds->Picker()->GetColour(), 0xFFFFFFu);
        EXPECT_EQ(m_view->PageColourPickerColour(), 0xFFFFFFu);
        m_view->Undo();
        EXPECT_EQ(page().m_clrBackground, RGBref(9, 9, 9)) << "the drop is one undo step";
    }
    EXPECT_TRUE(m_doc->IsModified());
}

TEST_F(BackgroundsTest, AScrapbookSpreadTakesItsOwnPageFilesWithoutASnapshot)
{
    startWithPanels("/buch");
    m_doc->m_nPageCount = 8;
    m_doc->m_bScrapbook = true;
    ASSERT_GE(m_doc->ThemeCount(), 1);
    ThemeRecord &t = m_doc->m_themes[0];
    // Every entry gets its own file name, so the name found on the page tells which entry the drop
    // has read.
    for (int k = 0; k < 8; ++k) {
        t.m_pageFiles[size_t(k)] = pictureFile(qPrintable(QStringLiteral("links%1.png").arg(k)), Qt::blue, QSize(50, 70));
        t.m_pageRightFiles[size_t(k)] =
            pictureFile(qPrintable(QStringLiteral("rechts%1.png").arg(k)), Qt::green, QSize(50, 70));
    }
    // The entry of the chosen format gets the right file of entry 0, so spread 1 expects
    // rechts0.png from either of the two entries.
    t.m_pageRightFiles[size_t(m_doc->m_nFormat)] = t.m_pageRightFiles[0];
    const QString cover = pictureFile("deckel.png", Qt::gray, QSize(100, 70));
    t.m_coverFiles[size_t(m_doc->m_nFormat)] = cover;
    // In these cases the left file comes from entry spread - 2 and the right one from spread - 1:
    // spread 3 gives links1 and rechts2, spread 8 gives links6 and no right file. The cover is
    // still chosen by format.
    struct Case {
        int spread;
        QString left, right;
    } cases[] = {{3, qpath("links1.png"), qpath("rechts2.png")},
                 {1, QString(), qpath("rechts0.png")},
                 {8, qpath("links6.png"), QString()},
                 {0, cover, QStringLiteral("Umschlag")}};
    for (const Case &c : cases) {
        m_view->GoToPage(c.spread);
        page().m_clrBackground = RGBref(5, 5, 5);
        ASSERT_TRUE(dropDesign(0)) << c.spread;
        EXPECT_EQ(page().m_strBackgroundLeft, c.left) << c.spread;
        EXPECT_EQ(page().m_strBackgroundRight, c.right) << c.spread;
        EXPECT_EQ(page().m_clrBackground, 0xFFFFFFu);
        EXPECT_EQ(m_doc->m_nUndoCount, -1) << "a scrapbook design takes no snapshot";
    }
}

TEST_F(BackgroundsTest, DesignsWithoutAFileForTheFormatAreRefused)
{
    // The word "keine" is found inside a path, before an ending or alone. A book also refuses an
    // empty cover name. Books report in the language text, calendars and cards in a fixed German
    // sentence.
    struct Case {
        const char *product;
        QString cover;
        QString message; // empty: the language text of the format message
    } cases[] = {
        {"/buch", QStringLiteral("ordner/keine.jpg"), QString()},
        {"/buch", QString(), QString()},
        {"/kalender", QStringLiteral("keine.dqu"), QStringLiteral("Dieses Design ist für das gewählte Format nicht verfügbar.")},
        {"/karte", QStringLiteral("keine"), QStringLiteral("Dieses Design ist für das gewählte Format nicht verfügbar.")},
    };
    for (const Case &c : cases) {
        startWithPanels(c.product);
        ASSERT_GE(m_doc->ThemeCount(), 1) << c.product;
        m_doc->m_themes[0].m_coverFiles[size_t(m_doc->m_nFormat)] = c.cover;
        // An older background is set so that a refusal can be seen to leave it alone.
        page().m_strBackgroundLeft = QStringLiteral("alt.dqu");
        // Removes what the previous case and the start of the program may have recorded, since
        // exactly one message is expected below.
        qb::clearShownMessages();
        EXPECT_TRUE(dropDesign(0)) << "every refusal ends the drag";
        EXPECT_EQ(page().m_strBackgroundLeft, QStringLiteral("alt.dqu")) << c.product;
        ASSERT_EQ(qb::shownMessages().size(), 1) << c.product;
        EXPECT_EQ(qb::shownMessages().front().text,
                  c.message.isEmpty() ? m_doc->m_pTexts->Text(TextKey::MessagesStrings8) : c.message);
        // Gives the borrowed pointers back before the next start. Otherwise the reset calls in
        // startWithPanels would delete the document, view and panes that belong to the program.
        closeProject();
    }
}

TEST_F(BackgroundsTest, CalendarsAndCardsTakeCoverOrPageFiles)
{
    startWithPanels("/kalender");
    m_doc->m_nPageCount = 14;
    const size_t f = size_t(m_doc->m_nFormat);
    int d = 0;
    // Looks for the first design with a page file for this format. If there is none, d ends at
    // ThemeCount, and the assertion stops the test before d is used as an index.
    while (d < m_doc->ThemeCount() && m_doc->m_themes[d].m_pageFiles[f].isEmpty())
        ++d;
    ASSERT_LT(d, m_doc->ThemeCount());
    m_doc->m_themes[d].m_coverFiles[f] = QStringLiteral("deckblatt.png"); // a design with a title page
    ASSERT_TRUE(dropDesign(d));
    EXPECT_EQ(page().m_strBackgroundLeft, m_doc->m_themes[d].m_coverFiles[f]);
    // A calendar page has one file, kept on the left. The right field holds a word for the kind of
    // page: "Umschlag" on the title page, "Seite" on the others.
    EXPECT_EQ(page().m_strBackgroundRight, QStringLiteral("Umschlag"));
    m_view->GoToPage(4);
    ASSERT_TRUE(dropDesign(d));
    EXPECT_EQ(page().m_strBackgroundLeft, m_doc->m_themes[d].m_pageFiles[f]);
    EXPECT_EQ(page().m_strBackgroundRight, QStringLiteral("Seite"));
    // The note pages of a monthly calendar take no design.
    m_view->GoToPage(13);
    // Emptied first, so that a design taken by mistake would show.
    page().m_strBackgroundLeft.clear();
    ASSERT_TRUE(dropDesign(d));
    EXPECT_TRUE(page().m_strBackgroundLeft.isEmpty());
    // This refusal comes as a warning, not as a message box, so it is found in the other record.
    ASSERT_FALSE(qb::shownWarnings().isEmpty());
    EXPECT_EQ(qb::shownWarnings().last().message, QStringLiteral("Sie können kein Hintergrundbild auf dieser Seite einfügen."));
    closeProject();

    startWithPanels("/poster");
    page().m_strBackgroundLeft.clear();
    // The drop returns without a design on the page, but the flag must still be cleared.
    EXPECT_TRUE(dropDesign(0)) << "a poster ends the drag";
    EXPECT_TRUE(page().m_strBackgroundLeft.isEmpty());
}

TEST_F(BackgroundsTest, ADragReleasedElsewhereLeavesNothingArmed)
{
    startWithPanels("/buch");
    m_backgrounds->ShowList(0);
    ASSERT_GT(m_backgrounds->List()->count(), 0);
    const QString before = page().m_strBackgroundLeft;
    m_backgrounds->ArmDrag(0);
    ASSERT_TRUE(m_doc->m_bDragBackground);
    // The view never sees this release, so the panel itself has to clear the flag. If it stayed
    // set, the next drop on the view would be taken for a design.
    m_backgrounds->OnDragEndedOutside();
    EXPECT_FALSE(m_doc->m_bDragBackground);
    // The next drop armed on the view (a picture drag's release) applies no design.
    m_view->ArmPanelDrop();
    m_view->OnPanelDrop(QPoint(1, 1));
    EXPECT_EQ(page().m_strBackgroundLeft, before);
}

TEST_F(BackgroundsTest, ForAllAppliesTheChosenDesignThenCopiesTheBackground)
{
    startWithPanels("/buch");
    m_doc->m_nPageCount = 4;
    m_view->GoToPage(2);
    // Called with no entry selected: it must not fall back to some design of the list.
    m_backgrounds->OnApplyToAll();
    EXPECT_TRUE(page().m_strBackgroundLeft.isEmpty()) << "nothing chosen: no design on the page";
    m_backgrounds->ShowList(2);
    ASSERT_GT(m_backgrounds->List()->count(), 0);
    m_backgrounds->List()->setCurrentRow(0);
    const int d = m_backgrounds->List()->item(0)->data(Qt::UserRole).toInt();
    m_backgrounds->ApplyToAllButton()->click();
    EXPECT_EQ(page().m_nDesign, d);
    // Page 3 was never visited, so its design can only have come from the copy.
    EXPECT_EQ(m_doc->m_pages[3]->m_nDesign, d) << "copied to the other pages";
    // Page 2 lies between the first and last page, so the left side has the design's page file and
    // not its cover.
    EXPECT_EQ(m_doc->m_pages[3]->m_strBackgroundLeft, m_doc->m_themes[d].m_pageFiles[size_t(m_doc->m_nFormat)]);
    // A flag left set here would let the next drop on the view apply the design once more.
    EXPECT_FALSE(m_doc->m_bDragBackground);
}

TEST_F(BackgroundsTest, OwnBackgroundAsksFillOrFit)
{
    startWithPanels("/buch");
    m_view->GoToPage(2);
    const QString file = pictureFile("eigen.png", QColor(10, 100, 200), QSize(400, 200));
    const int before = page().GetCount();
    // Answers are queued before the call that uses them. An empty file name ends the action before
    // the fill or fit question, so no message answer is queued for it.
    qb::queueFileDialogAnswer(QString()); // cancelled
    m_backgrounds->OnOwnBackground();
    qb::queueFileDialogAnswer(file);
    // Cancel at the question must also add nothing; the count below covers both ways of giving up.
    qb::queueMessageAnswer(qb::MsgResult::Cancel);
    m_backgrounds->OnOwnBackground();
    EXPECT_EQ(page().GetCount(), before);
    qb::queueFileDialogAnswer(file);
    qb::queueMessageAnswer(qb::MsgResult::No);
    m_backgrounds->OwnBackgroundButton()->click();
    ASSERT_EQ(page().GetCount(), before + 1);
    // The new picture is expected at the end of the page's object list.
    const CPictureObj *bg = page().Objects().back();
    EXPECT_TRUE(bg->m_bBackground);
    EXPECT_TRUE(bg->m_bFit) << "No fits the picture into the page";
    EXPECT_EQ(qb::shownMessages().last().text, m_doc->m_pTexts->Text(TextKey::MessagesStrings54));
}

TEST_F(BackgroundsTest, DesignModeAndPostersHideWhatDoesNotApply)
{
    startWithPanels("/buch");
    // Qt reports a child of a hidden widget as not visible. Without show() the checks for hidden
    // controls would pass whatever the design mode does.
    m_backgrounds->show();
    m_backgrounds->SetDesignMode(true);
    EXPECT_FALSE(m_backgrounds->Picker()->isVisible());
    EXPECT_FALSE(m_backgrounds->ApplyToAllButton()->isVisible());
    EXPECT_FALSE(m_backgrounds->OwnBackgroundButton()->isVisible());
    EXPECT_TRUE(m_backgrounds->List()->isVisible());
    // Leaving the design mode must bring the controls back for a book.
    m_backgrounds->SetDesignMode(false);
    EXPECT_TRUE(m_backgrounds->Picker()->isVisible());
    EXPECT_TRUE(m_backgrounds->ApplyToAllButton()->isVisible());
    closeProject();

    startWithPanels("/poster");
    m_backgrounds->show();
    // Even outside the design mode a poster keeps the design list and the button for all pages
    // hidden; only the own background stays on offer.
    m_backgrounds->SetDesignMode(false);
    EXPECT_FALSE(m_backgrounds->ApplyToAllButton()->isVisible());
    EXPECT_FALSE(m_backgrounds->List()->isVisible());
    EXPECT_TRUE(m_backgrounds->OwnBackgroundButton()->isVisible());
}

} // namespace
} // namespace qbtest
