// The main window over real documents of each product type, built from the
// shipped data folder: window size, workspace rows and columns, menus and
// tooltips from the language file, the frame's own commands and the help file.
#include "QtTestApp.h"

#include "app/Artwork.h"
#include "app/Start.h"
#include "platform/LanguageTexts.h"
#include "app/MainFrame.h"
#include "app/PlaceholderView.h"
#include "document/DrelmoDoc.h"
#include "order/PdfEngine.h"
#include "platform/Desktop.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QTest>
#include <QToolBar>
#include <memory>

namespace {

// One opened product: the document and the frame built on it. Members are destroyed in reverse
// order, so the frame, which was given a plain pointer to the document, goes before the document
// does. Keep the two in this order.
struct Project {
    std::unique_ptr<CDrelmoDoc> doc;
    std::unique_ptr<CMainFrame> frame;
};

// Makes a document and a loaded frame for one product switch, such as "/buch". The switch is set
// on the class before the constructor runs, and it stays set until the next call. A frame that
// fails to load is reported, but the pair is still returned.
Project open(const QString &productSwitch)
{
    Project p;
    CDrelmoDoc::SetCommandLine({productSwitch});
    p.doc = std::make_unique<CDrelmoDoc>();
    setActiveDocument(p.doc.get());
    p.frame = std::make_unique<CMainFrame>(p.doc.get());
    EXPECT_TRUE(p.frame->LoadFrame()) << productSwitch.toStdString();
    // Both objects live on the heap, so handing the pair out moves only the owners: the document's
    // address given to the frame and to setActiveDocument stays good.
    return p;
}

// GetRowInfo hands back two values through references; the first is kept and the minimum is
// dropped.
int rowSize(AW_CMultiViewSplitter &s, int row)
{
    int cur = 0, min = 0;
    s.GetRowInfo(row, cur, min);
    return cur;
}

int columnSize(AW_CMultiViewSplitter &s, int column)
{
    int cur = 0, min = 0;
    s.GetColumnInfo(column, cur, min);
    return cur;
}

// Sends a size to the frame's sizing rules without moving any window.
void sizeTo(CMainFrame &f, int w, int clientH)
{
    // Callers give the height below the menu bar, while a resize event speaks of the whole window,
    // so the menu's height is added back.
    const int menu = f.menuBar()->height();
    QResizeEvent ev(QSize(w, clientH + menu), f.size());
    // sendEvent delivers before it returns, so the event may live on the stack and the splitter
    // sizes can be read straight afterwards. The frame's real geometry stays as it was.
    QCoreApplication::sendEvent(&f, &ev);
}

// A command target standing in for the document.
class FakeDocTarget : public CCmdTarget {
public:
    // The ids this target accepted, in the order they came.
    std::vector<int> ran;
    bool OnCommand(int id) override
    {
        // Any other id is refused with false, which leaves it to the frame. ID_GRID is taken
        // because the frame has a command of its own for it.
        if (id != ID_TERMS && id != ID_GRID)
            return false;
        ran.push_back(id);
        return true;
    }
    // Claims ID_TERMS without touching the CCmdUI, so the returned true alone decides that the
    // command counts as handled.
    bool OnUpdateCommand(int id, CCmdUI &) override { return id == ID_TERMS; }
};

} // namespace

// Width and height are 95 percent and the margins 2.5 percent, each cut to whole pixels. 1920
// gives 1824 with 48 at the left. 1024 gives 972.8, so 972, and a top margin of 25.6, so 25; half
// of the remaining 52 would be 26.
TEST(MainFrame, WindowIsAboutNinetyFivePercentOfTheScreenAndCentred)
{
    EXPECT_EQ(CMainFrame::InitialGeometry(QSize(1920, 1080)), QRect(48, 27, 1824, 1026));
    EXPECT_EQ(CMainFrame::InitialGeometry(QSize(1280, 1024)), QRect(32, 25, 1216, 972));
}

TEST(MainFrame, WorkspaceRowsAndColumnsPerProduct)
{
    struct Case {
        const char *product;
        int pageViewLess; // page view row ideal = client height - this
        // Whether the product shows the second row of the inner splitter.
        bool strip;
    } cases[] = {
        {"/buch", 248, true}, {"/kalender", 248, true}, {"/karte", 338, true}, {"/poster", 81, false},
    };
    for (const Case &c : cases) {
        Project p = open(c.product);
        CMainFrame &f = *p.frame;
        f.resize(1200, 900);
        f.show();
        QCoreApplication::processEvents();
        // The height is read back after the window is shown instead of taken as 900, since the
        // window system may settle on another. The expected rows are reckoned from this value.
        const int h = f.height() - f.menuBar()->height();
        // Runs the sizing rules once more with known numbers: of a width of 1200, the first two
        // columns take 200 and 800 and the third gets what is left.
        sizeTo(f, 1200, h);
        AW_CMultiViewSplitter &outer = f.OuterSplitter();
        AW_CMultiViewSplitter &inner = f.InnerSplitter();
        EXPECT_EQ(columnSize(outer, 0), 200) << c.product;
        EXPECT_EQ(columnSize(outer, 1), 800) << c.product;
        EXPECT_GT(columnSize(outer, 2), 0) << c.product;
        if (c.strip) {
            // With h at 860, for example, the page view of a book would be 612 high and that of a
            // card 522.
            EXPECT_EQ(rowSize(inner, 0), h - c.pageViewLess) << c.product;
            EXPECT_GE(rowSize(inner, 1), 90) << c.product;
            EXPECT_TRUE(inner.GetPane(1, 0)->isVisibleTo(&f)) << c.product;
        } else {
            EXPECT_EQ(rowSize(inner, 1), 0) << c.product;
            // isVisibleTo asks whether the pane would be seen if the frame were, so the answer
            // tells of the pane's own hiding and not of the window's state.
            EXPECT_FALSE(inner.GetPane(1, 0)->isVisibleTo(&f)) << c.product;
            EXPECT_EQ(rowSize(inner, 0), inner.height()) << c.product;
        }

        // The reset gives the same rows; maximising leaves only the page view.
        f.OnResetWorkspace();
        EXPECT_EQ(inner.GetPane(1, 0)->isVisibleTo(&f), c.strip) << c.product;
        f.MaximizeWorkspace();
        EXPECT_FALSE(outer.GetPane(0, 0)->isVisibleTo(&f));
        EXPECT_FALSE(outer.GetPane(0, 2)->isVisibleTo(&f));
        EXPECT_FALSE(inner.GetPane(1, 0)->isVisibleTo(&f));
        EXPECT_EQ(rowSize(inner, 0), inner.height());
        // A reset must also undo the maximising: the tool pane comes back for each product, the
        // strip only where the product has one.
        f.OnResetWorkspace();
        EXPECT_TRUE(outer.GetPane(0, 0)->isVisibleTo(&f));
        EXPECT_EQ(inner.GetPane(1, 0)->isVisibleTo(&f), c.strip) << c.product;
    }
}

TEST(MainFrame, SmallSizesLeaveColumnsOrRowsAsTheyWere)
{
    Project p = open("/buch");
    CMainFrame &f = *p.frame;
    f.resize(1200, 900);
    f.show();
    QCoreApplication::processEvents();
    // A size big enough in both directions sets the values that the two small sizes below must
    // leave alone. Each of those is too small in one direction only, 380 wide at full height and
    // then 500 high at full width, so a failure names the rule at fault.
    sizeTo(f, 1200, 850);
    const int col1 = columnSize(f.OuterSplitter(), 1);
    int ideal0 = 0, min0 = 0;
    f.InnerSplitter().GetRowInfo(0, ideal0, min0);
    sizeTo(f, 380, 850); // too narrow: columns keep their sizes
    EXPECT_EQ(columnSize(f.OuterSplitter(), 1), col1);
    sizeTo(f, 1200, 500); // too low: rows keep theirs
    int now0 = 0;
    f.InnerSplitter().GetRowInfo(0, now0, min0);
    EXPECT_EQ(now0, ideal0);
}

TEST(MainFrame, SixToolPanesOneShownAtATime)
{
    Project p = open("/buch");
    CMainFrame &f = *p.frame;
    EXPECT_EQ(f.CurrentToolPane(), 1);
    static const char *const classes[] = {"CDlgFile", "CDlgText", "CDlgLayout", "CDlgHGB", "CDlgKal", "CDlgColor"};
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(f.ToolPaneId(n), n);
        auto *v = qobject_cast<CPlaceholderView *>(f.OuterSplitter().GetView(n));
        // The cast gives null for a view of another class, and the next line would then read
        // through it.
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->ViewClass(), classes[n - 1]);
    }
    // GetView finds a view by its number even when it is not on show, while GetPane gives what
    // stands at a row and column. Equal pointers therefore mean that this view is the one shown.
    EXPECT_EQ(f.OuterSplitter().GetPane(0, 0), f.OuterSplitter().GetView(1));
    f.ShowToolPane(4);
    EXPECT_EQ(f.CurrentToolPane(), 4);
    EXPECT_EQ(f.OuterSplitter().GetPane(0, 0), f.OuterSplitter().GetView(4));
    // 0 and 7 lie outside the panes 1 to 6, and 4 is shown already. None of the three may change
    // the current pane or blank its place.
    for (int n : {0, 7, 4}) {
        f.ShowToolPane(n);
        EXPECT_EQ(f.CurrentToolPane(), 4) << n;
        EXPECT_EQ(f.OuterSplitter().GetPane(0, 0), f.OuterSplitter().GetView(4)) << n;
    }
    EXPECT_EQ(qobject_cast<CPlaceholderView *>(f.InnerSplitter().GetPane(0, 0))->ViewClass(), "CDrelmoView");
    EXPECT_EQ(qobject_cast<CPlaceholderView *>(f.InnerSplitter().GetPane(1, 0))->ViewClass(), "CSeitenVorschau");
    EXPECT_EQ(qobject_cast<CPlaceholderView *>(f.OuterSplitter().GetPane(0, 2))->ViewClass(), "CPicListForm");
}

TEST(MainFrame, MenusAndTooltipsFollowTheLanguageWithoutRestart)
{
    Project p = open("/kalender");
    CMainFrame &f = *p.frame;
    CLanguageTexts &texts = *p.doc->m_pTexts;
    ASSERT_GE(texts.GetLanguageCount(), 2);
    // The order in which the languages are found is not taken for granted: the name of the first
    // one decides which index is German. Subtracting from 1 then gives the other, so only indexes
    // 0 and 1 are used.
    const int german = texts.LanguageName(0).contains("Deutsch") ? 0 : 1;
    const int english = 1 - german;

    struct Expect {
        const char *file, *work, *order, *help, *newItem, *newTip, *cartTip, *upload, *deleteCart;
    };
    // Entry 0 is German and entry 1 English, whatever index the loader gave them. The tab in an
    // item's text parts the label from the key shown at its right.
    const Expect byLanguage[2] = {
        {"&Datei", "&Bearbeiten", "B&estellen", "&Hilfe", "&Neu\tStrg+N", "Neues Projekt", "Warenkorb", "Daten&upload",
         "Warenkorb &löschen"},
        {"&File", "&Edit", "&Order", "&Help", "&New\tCtrl+N", "New project", "Cart", "Data &upload", "&Empty the cart"},
    };
    // German comes round a second time to show that texts can be changed back, and it is the
    // language still loaded for the cart tips below.
    for (int lang : {german, english, german}) {
        texts.Load(lang);
        EXPECT_EQ(f.UpdateMenuTexts(), 0);
        const Expect &e = byLanguage[lang == german ? 0 : 1];
        EXPECT_EQ(f.Menu(0)->title(), e.file);
        EXPECT_EQ(f.Menu(1)->title(), e.work);
        EXPECT_EQ(f.Menu(2)->title(), e.order);
        EXPECT_EQ(f.Menu(3)->title(), e.help);
        EXPECT_EQ(f.menuBar()->actions()[0]->text(), e.file);
        EXPECT_EQ(f.Action(ID_FILE_NEW)->text(), e.newItem);
        EXPECT_EQ(f.Action(ID_FILE_NEW)->toolTip(), e.newTip);
        EXPECT_EQ(f.Action(ID_CART)->toolTip(), e.cartTip);
        EXPECT_EQ(f.Action(ID_FILE_MRU_FILE1)->text(), "-----");
        EXPECT_EQ(f.Action(ID_UPLOAD)->text(), QString::fromUtf8(e.upload));
        EXPECT_EQ(f.Action(ID_DELETE_CART)->text(), QString::fromUtf8(e.deleteCart));
    }
    EXPECT_EQ(f.Action(ID_EXPORT_PDF), nullptr); // no item, no button, no key
    f.SetCartToolTip(true);
    EXPECT_EQ(f.Action(ID_CART)->toolTip(), "sie haben Projekte");
    f.SetCartToolTip(false);
    EXPECT_EQ(f.Action(ID_CART)->toolTip(), "keine Projekte");
    EXPECT_EQ(f.windowTitle(), "quenbrookweb Designer");
    EXPECT_EQ(f.StatusText(), "x:    0.0 y:    0.0");
    // actions() counts separators along with buttons, so a separator added to either bar changes
    // these numbers.
    EXPECT_EQ(f.ToolBar()->actions().size(), 7);
    EXPECT_EQ(f.CartBar()->actions().size(), 2);
}

TEST(MainFrame, GridAndWarningsToggleAndWriteTheSettings)
{
    Project p = open("/buch");
    CMainFrame &f = *p.frame;
    // Sets a known start, so that the first toggle must switch the grid on whatever the stored
    // setting was.
    p.doc->m_bGrid = false;
    EXPECT_TRUE(f.OnCommand(ID_GRID));
    EXPECT_TRUE(p.doc->m_bGrid);
    EXPECT_EQ(qb::Profile::getString("Settings", "Raster"), "1");
    EXPECT_TRUE(f.Action(ID_GRID)->isChecked());
    f.OnCommand(ID_GRID);
    EXPECT_FALSE(p.doc->m_bGrid);
    EXPECT_EQ(qb::Profile::getString("Settings", "Raster"), "0");

    p.doc->m_bWarnings = true;
    // Goes through the menu action, as a click does, and not straight to OnCommand. Qt flips the
    // mark of a checkable action by itself on a trigger, so the mark is compared as well: it must
    // end up agreeing with the document's flag.
    f.Action(ID_WARNINGS)->trigger();
    EXPECT_FALSE(p.doc->m_bWarnings);
    EXPECT_EQ(qb::Profile::getString("Settings", "Warnungen"), "0");
    EXPECT_FALSE(f.Action(ID_WARNINGS)->isChecked());
    f.Action(ID_WARNINGS)->trigger();
    EXPECT_TRUE(p.doc->m_bWarnings);
    EXPECT_EQ(qb::Profile::getString("Settings", "Warnungen"), "1");
    EXPECT_TRUE(f.Action(ID_WARNINGS)->isChecked());
}

TEST(MainFrame, CommandStatesPerProduct)
{
    struct Case {
        const char *product;
        // -1 means there is nothing to undo or redo; 0 already enables the command, as the second
        // and fourth rows show.
        int undoCount, redoCount;
        bool undo, redo, grid, wizard;
    } cases[] = {
        {"/buch", -1, -1, false, false, true, true},
        {"/buch", 0, 3, true, true, true, true},
        {"/poster", 2, -1, true, false, true, false},
        {"/karte", -1, 0, false, true, true, true},
        // Photo prints: no undo, redo or grid whatever the counts; no wizard to start.
        {"/fotos", 5, 5, false, false, false, false},
    };
    for (const Case &c : cases) {
        Project p = open(c.product);
        CMainFrame &f = *p.frame;
        p.doc->m_nUndoCount = c.undoCount;
        p.doc->m_nRedoCount = c.redoCount;
        EXPECT_EQ(f.UpdateCommand(ID_EDIT_UNDO).m_bEnabled, c.undo) << c.product << c.undoCount;
        EXPECT_EQ(f.UpdateCommand(ID_EDIT_REDO).m_bEnabled, c.redo) << c.product << c.redoCount;
        EXPECT_EQ(f.UpdateCommand(ID_GRID).m_bEnabled, c.grid) << c.product;
        EXPECT_EQ(f.UpdateCommand(ID_WIZARD).m_bEnabled, c.wizard) << c.product;
        // The menu action must follow the answer just given, with no call of UpdateCommandStates
        // in between.
        EXPECT_EQ(f.Action(ID_EDIT_UNDO)->isEnabled(), c.undo) << c.product;
        EXPECT_EQ(f.OnCommand(ID_WIZARD), c.wizard) << c.product; // nothing visible yet
    }
}

// The PDF export has no menu item, button or key; the command itself reaches
// the export, and only while the engine plug-in is there.
TEST(MainFrame, ExportPdfCommandReachesTheExport)
{
    Project p = open("/buch");
    CMainFrame &f = *p.frame;
    EXPECT_EQ(f.Action(ID_EXPORT_PDF), nullptr);
    qb::clearShownMessages();
    // The counter runs on across the tests of the program, so only the difference from this value
    // counts.
    const int dialogs = qb::fileDialogsShown();
    // With no library at this path the command is greyed, and running it all the same returns
    // false before a file dialog appears.
    CPdfEngine::SetLibraryOverride(QStringLiteral("/nowhere/libqbpdfengine.so"));
    EXPECT_FALSE(f.UpdateCommand(ID_EXPORT_PDF).m_bEnabled);
    EXPECT_FALSE(f.OnCommand(ID_EXPORT_PDF));
    EXPECT_EQ(qb::fileDialogsShown(), dialogs);
    CPdfEngine::SetLibraryOverride(QStringLiteral(QB_PDFENGINE));
    EXPECT_TRUE(f.UpdateCommand(ID_EXPORT_PDF).m_bEnabled);
    EXPECT_TRUE(f.OnCommand(ID_EXPORT_PDF)); // the save dialog, declined
    EXPECT_EQ(qb::fileDialogsShown(), dialogs + 1);
    EXPECT_TRUE(qb::shownMessages().isEmpty());
    // The override belongs to the class and outlives this test, so the path set above must not
    // stay for the tests that follow.
    CPdfEngine::SetLibraryOverride(QString());
}

TEST(MainFrame, CommandsGoToTargetsFirstAndUnhandledOnesAreDisabled)
{
    Project p = open("/buch");
    CMainFrame &f = *p.frame;
    // With no target added yet nobody handles ID_TERMS, and a command without a handler is shown
    // disabled.
    EXPECT_FALSE(f.UpdateCommand(ID_TERMS).m_bEnabled);
    EXPECT_FALSE(f.OnCommand(ID_TERMS));
    FakeDocTarget doc;
    f.AddCommandTarget(&doc);
    EXPECT_TRUE(f.UpdateCommand(ID_TERMS).m_bEnabled);
    EXPECT_TRUE(f.OnCommand(ID_TERMS));
    // A target that takes a frame command first keeps the frame from running it.
    const bool grid = p.doc->m_bGrid;
    // True here says only that somebody took the command. The unchanged grid flag and the list in
    // the target show that it was not the frame.
    EXPECT_TRUE(f.OnCommand(ID_GRID));
    EXPECT_EQ(p.doc->m_bGrid, grid);
    EXPECT_EQ(doc.ran, (std::vector<int>{ID_TERMS, ID_GRID}));
    // The frame was given the address of a local that is destroyed before the frame is, so the
    // target is taken out first.
    f.RemoveCommandTarget(&doc);
    EXPECT_FALSE(f.UpdateCommand(ID_TERMS).m_bEnabled);
}

// Every shipped language has a help page the help command finds: the
// compiled help named by the language file has an HTML page beside it.
TEST(MainFrame, ShippedLanguagesHaveAHelpPage)
{
    for (const char *lang : {"Deutsch", "English"}) {
        const QString res = QStringLiteral(QB_SOURCE_DIR "/data/res/") + QLatin1String(lang) + QLatin1Char('/');
        // The language file is read directly as an INI file, with section LangOptions and key
        // LanguageHelp, so the check rests on what is shipped and not on the program's own loader.
        QSettings lng(res + QStringLiteral("quenbrook.lng"), QSettings::IniFormat);
        const QFileInfo help(res + lng.value(QStringLiteral("LangOptions/LanguageHelp")).toString());
        // Only the last suffix is replaced and the folder stays: a name such as a.b.chm leads to
        // a.b.html beside it.
        const QString page = help.path() + QLatin1Char('/') + help.completeBaseName() + QStringLiteral(".html");
        ASSERT_TRUE(QFileInfo(page).isFile()) << page.toStdString();
        // With --noout the tool prints nothing for a page it can read, and its complaints are led
        // into the output, so an empty string means a well-formed page.
        EXPECT_EQ(qbtest::run("xmllint --html --noout " + qbtest::shellQuote(page.toStdString()) + " 2>&1").out, "")
            << lang;
    }
}

TEST(MainFrame, HelpOpensTheLanguagesHelpFileWhenPresent)
{
    Project p = open("/buch");
    CMainFrame &f = *p.frame;
    // The desktop the help opens through, recording what it is asked.
    struct HelpDesktop : qb::Desktop {
        // Each address asked for, kept even when the answer is false.
        std::vector<QUrl> opened;
        bool answer = true;
        bool openAddress(const QUrl &u) override
        {
            opened.push_back(u);
            return answer;
        }
    } desktop;
    qb::setDesktop(&desktop);
    std::vector<QUrl> &opened = desktop.opened;
    qbtest::TempDir res;
    // The trailing slash is needed because the help file's name is appended to the folder as it
    // stands.
    p.doc->m_strResFolder = QString::fromStdString(res.path().string()) + "/";
    const QString helpName = p.doc->m_pTexts->Text(TextKey::LanguageHelp);
    ASSERT_FALSE(helpName.isEmpty());

    qb::clearShownMessages();
    // The command counts as handled although there was no page to open; the message is what tells
    // the user.
    EXPECT_TRUE(f.OnCommand(ID_HELP)); // no file: the user is told, nothing opens
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_TRUE(qb::shownMessages()[0].text.contains(helpName));

    qbtest::writeFile(res / helpName.toStdString(), "help");
    // The second help command must open the same page. The file's content does not matter, as the
    // recording desktop never reads it.
    EXPECT_TRUE(f.OnCommand(ID_HELP_FINDER));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile(), p.doc->m_strResFolder + helpName);

    // The F1 key sends the help command.
    EXPECT_TRUE(f.Action(ID_HELP)->shortcuts().contains(QKeySequence(Qt::Key_F1)));
    f.Action(ID_HELP)->trigger();
    EXPECT_EQ(opened.size(), 2u);

    // A desktop with no program for the page: the user learns that, with the
    // page's path, not that the page is missing.
    qb::clearShownMessages();
    desktop.answer = false;
    EXPECT_TRUE(f.OnCommand(ID_HELP));
    ASSERT_EQ(qb::shownMessages().size(), 1);
    const QString text = qb::shownMessages()[0].text;
    EXPECT_TRUE(text.contains(p.doc->m_strResFolder + helpName)) << text.toStdString();
    // Only the first line of that message is looked for, as section() cuts at the first line
    // break.
    EXPECT_FALSE(text.contains(p.doc->m_pTexts->MessageText(TextKey::MessagesStrings42).section('\n', 0, 0)))
        << text.toStdString();
    // The desktop is a local of this test, so the program must let go of the pointer before it is
    // destroyed.
    qb::setDesktop(nullptr);
    qb::clearShownMessages();
}

TEST(MainFrame, AcceleratorsAsTheTableGivesThem)
{
    Project p = open("/buch");
    CMainFrame &f = *p.frame;
    // Pairs and not a map, since one command may have several keys: undo is listed with both
    // Alt+Backspace and Ctrl+Z.
    const std::pair<int, QKeySequence> keys[] = {
        {ID_CONTEXT_HELP, QKeySequence("Shift+F1")}, {ID_EDIT_COPY, QKeySequence("Ctrl+Ins")},
        {ID_EDIT_CUT, QKeySequence("Shift+Del")},    {ID_EDIT_PASTE, QKeySequence("Shift+Ins")},
        {ID_EDIT_UNDO, QKeySequence("Alt+Backspace")}, {ID_EDIT_UNDO, QKeySequence("Ctrl+Z")},
        {ID_FILE_NEW, QKeySequence("Ctrl+N")},       {ID_FILE_OPEN, QKeySequence("Ctrl+O")},
        {ID_FILE_SAVE, QKeySequence("Ctrl+S")},      {ID_HELP, QKeySequence("F1")},
        {ID_NEXT_PANE, QKeySequence("F6")},          {ID_PREV_PANE, QKeySequence("Shift+F6")},
        {ID_EDIT_REDO, QKeySequence("Ctrl+Y")},
    };
    for (const auto &[id, seq] : keys) {
        ASSERT_NE(f.Action(id), nullptr) << id;
        EXPECT_TRUE(f.Action(id)->shortcuts().contains(seq)) << id << " " << seq.toString().toStdString();
    }
}

TEST(MainFrame, RecentFileEntriesTakeThePlaceHoldersPlace)
{
    Project p = open("/kalender");
    CMainFrame &f = *p.frame;
    QMenu *file = f.Menu(0);
    // Lists the entries as a user sees them, without separators and hidden items, so the indexes
    // below count visible lines only.
    auto texts = [&] {
        QStringList t;
        for (QAction *a : file->actions())
            if (!a->isSeparator() && a->isVisible())
                t << a->text();
        return t;
    };
    EXPECT_FALSE(f.UpdateCommand(ID_FILE_MRU_FILE1).m_bEnabled); // empty list: greyed place holder
    f.SetRecentFileEntries({"1 a.qka", "2 b.qgb"}, {false, true});
    // The refresh of all command states must not overwrite the flags given with the entries: the
    // first stays greyed and the second enabled.
    f.UpdateCommandStates();
    const QStringList shown = texts();
    ASSERT_GE(shown.size(), 7);
    // Index 4, the fifth visible line, is where the place holder stands. Entries fill in from
    // there, the one at position n having the id ID_FILE_MRU_FILE1 + n.
    EXPECT_EQ(shown[4], "1 a.qka");
    EXPECT_EQ(shown[5], "2 b.qgb");
    EXPECT_FALSE(f.Action(ID_FILE_MRU_FILE1)->isEnabled());
    EXPECT_TRUE(f.Action(ID_FILE_MRU_FILE1 + 1)->isEnabled());

    // A shorter list removes the entries that are gone.
    f.SetRecentFileEntries({"1 c.qka"}, {true});
    EXPECT_EQ(f.Action(ID_FILE_MRU_FILE1 + 1), nullptr);
    EXPECT_EQ(texts()[4], "1 c.qka");
    f.SetRecentFileEntries({}, {});
    // An emptied list brings the place holder back to the same line.
    EXPECT_EQ(texts()[4], f.Action(ID_FILE_MRU_FILE1)->text());
}

TEST(MainFrame, ToolbarImagesAreCutOutOnTheirMaskColour)
{
    for (int id : {249, 250, 251, 255, 264, 267, 246, 272, 244}) {
        const QImage bmp = qb::resourceBitmap(id);
        ASSERT_FALSE(bmp.isNull()) << id;
        EXPECT_EQ(bmp.pixel(0, 0), qb::kMaskColour) << id; // drawn on the mask colour
        const QImage cut = qb::maskedPixmap(bmp).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(qAlpha(cut.pixel(0, 0)), 0) << id;
        int opaque = 0;
        for (int y = 0; y < cut.height(); ++y)
            for (int x = 0; x < cut.width(); ++x)
                if (qAlpha(cut.pixel(x, y)) == 255) {
                    ++opaque;
                    // The other direction of the cut: a pixel that stayed opaque must not have the
                    // mask colour, or remains of the background would show on the toolbar.
                    EXPECT_NE(bmp.pixel(x, y), qb::kMaskColour) << id;
                }
        // A picture cut away entirely would pass the loop above, so some opaque pixels are
        // required.
        EXPECT_GT(opaque, 20) << id;
    }
    EXPECT_EQ(qb::resourceBitmap(249).size(), QSize(20, 20));
    EXPECT_EQ(qb::resourceBitmap(246).size(), QSize(45, 20));
    // An unknown id gives a null image, which callers can test for.
    EXPECT_TRUE(qb::resourceBitmap(1).isNull());
}

// The start window shows its two pictures where the template places them,
// inside the window and clear of its texts' controls, in both languages.
TEST(MainFrame, StartWindowShowsItsTwoPictures)
{
    EXPECT_EQ(qb::resourceBitmap(366).size(), QSize(104, 90));
    EXPECT_EQ(qb::resourceBitmap(369).size(), QSize(98, 78));
    const QString res = QStringLiteral(QB_SOURCE_DIR "/data/res/");
    // utf16() points into the string's own buffer, so the folder is held in a named variable and
    // not in a temporary.
    CLanguageTexts texts(reinterpret_cast<const char16_t *>(res.utf16()), u"*.lng");
    ASSERT_GE(texts.GetLanguageCount(), 2);
    for (int language = 0; language < 2; ++language) {
        ASSERT_TRUE(texts.Load(language));
        CStart start(texts);
        start.show();
        // The shot and the pictures are brought to the same format without alpha, so that they can
        // be compared pixel by pixel.
        const QImage shot = start.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int id : {366, 369}) {
            SCOPED_TRACE(id);
            const QImage bmp = qb::resourceBitmap(id).convertToFormat(QImage::Format_RGB32);
            const QRect at = CStart::PictureRect(id);
            // Checked before the copy, because copying outside the image fills the missing part
            // with blank pixels and the comparison would then mislead.
            ASSERT_TRUE(start.rect().contains(at));
            EXPECT_EQ(shot.copy(at), bmp) << "drawn in place and in full";
            // A picture, not a plain fill.
            QSet<QRgb> colours;
            for (int y = 0; y < bmp.height(); ++y)
                for (int x = 0; x < bmp.width(); ++x)
                    colours.insert(bmp.pixel(x, y));
            EXPECT_GT(colours.size(), 5);
            // The casts give both controls one pointer type, which the list in the braces needs.
            for (QWidget *control : {static_cast<QWidget *>(start.DontShowBox()), static_cast<QWidget *>(start.NextButton())})
                EXPECT_FALSE(control->geometry().intersects(at));
        }
    }
}

TEST(MainFrame, ExitAsksBeforeTheWindowCloses)
{
    Project p = open("/buch");
    CMainFrame &f = *p.frame;
    f.show();
    bool allow = false;
    int asked = 0;
    // The sixth entry is the question asked before closing. It refers to the locals above, so it
    // is taken out again at the end of the test.
    CMainFrame::SetViews({{}, {}, {}, {}, {}, [&] {
                              ++asked;
                              return allow;
                          }});
    // A refused exit still counts as a handled command; that the window stays open is the sign of
    // the refusal.
    EXPECT_TRUE(f.OnCommand(ID_APP_EXIT));
    EXPECT_TRUE(f.isVisible());
    allow = true;
    f.OnCommand(ID_APP_EXIT);
    EXPECT_FALSE(f.isVisible());
    // One question for each exit: the close that follows a yes must not ask again.
    EXPECT_EQ(asked, 2);
    CMainFrame::SetViews({});
}

TEST(MainFrame, F6WalksThePanesThatAreShown)
{
    Project p = open("/poster"); // no page strip
    CMainFrame &f = *p.frame;
    f.resize(1200, 900);
    f.show();
    f.activateWindow();
    // focusWidget() gives null while no window of the program is active, so the walk can start
    // only after this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    QWidget *tool = f.OuterSplitter().GetPane(0, 0);
    QWidget *view = f.InnerSplitter().GetPane(0, 0);
    QWidget *list = f.OuterSplitter().GetPane(0, 2);
    tool->setFocus();
    // From the tool pane the walk goes to the page view, the list and back to the tool pane; the
    // fourth step shows that it starts over. The hidden strip is passed by.
    const std::vector<QWidget *> forward = {view, list, tool, view};
    for (QWidget *expected : forward) {
        f.OnCommand(ID_NEXT_PANE);
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }
    f.OnCommand(ID_PREV_PANE);
    EXPECT_EQ(QApplication::focusWidget(), tool);
}
