/*
 * Builds the main window from static tables of menus, keys and toolbar buttons, and routes
 * commands through it. LoadFrame makes the menus first, then the toolbars and the status bar, then
 * the nested splitters, whose panes come from the factories given to SetViews beforehand. Menu
 * entries, shortcuts and buttons of one command share one QAction, which ends in OnCommand: the
 * command targets are asked first, in the order they were added, and the frame answers what they
 * leave. UpdateCommand follows the same path to decide whether a command is enabled, and a timer
 * repeats that for the known actions. Flags, counts and texts come from the document, with
 * fallbacks when there is none.
 */
#include "app/MainFrame.h"

#include "platform/Warning.h"
#include "app/ActiveProject.h"
#include "order/PdfExport.h"
#include "app/Artwork.h"
#include "platform/LanguageTexts.h"
#include "app/PlaceholderView.h"
#include "app/ViewCommands.h"
#include "document/DrelmoDoc.h"
#include "pages/Products.h"
#include "platform/Desktop.h"
#include "platform/Fonts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/Help.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <algorithm>

namespace {

// Shared by the whole process. The pane factories are read while OnCreateClient runs, so SetViews
// must come before LoadFrame; queryClose and runPreview are looked up at the moment they are
// needed and may be empty.
CMainFrame::Views s_views;

const QString kSettingsSection = QStringLiteral("Settings");
// The same grey as in the toolbar style sheet of BuildToolBar. Change both together, or the
// painted strip stands out from the bars.
const QColor kToolArea(233, 233, 233);

struct MenuItem {
    int id; // 0: separator
    const char16_t *text;
};
struct MenuDef {
    const char16_t *title;
    std::vector<MenuItem> items;
};

// The menu resource with its German texts; UpdateMenuTexts relabels it from the
// language file.
const std::vector<MenuDef> &menuResource()
{
    // The order of the menus matters: UpdateMenuTexts pairs them with menuTextKeys by position,
    // and the first one is taken as the file menu. The key names after the tab are only display
    // text; the working shortcuts come from accelerators().
    static const std::vector<MenuDef> menus = {
        {u"&Datei",
         {{ID_FILE_NEW, u"&Neu\tStrg+N"},
          {ID_FILE_OPEN, u"Ö&ffnen...\tStrg+O"},
          {ID_FILE_SAVE, u"&Speichern\tStrg+S"},
          {ID_FILE_SAVE_AS, u"Speichern &unter..."},
          {0, nullptr},
          {ID_FILE_MRU_FILE1, u"Zuletzt geöffnete Datei"},
          {0, nullptr},
          {ID_APP_EXIT, u"&Beenden"}}},
        {u"&Bearbeiten",
         {{ID_EDIT_UNDO, u"&Rückgängig\tStrg+Z"},
          {ID_EDIT_REDO, u"&Wiederholen\tStrg+Y"},
          {0, nullptr},
          {ID_WARNINGS, u"&Warnungen"},
          {ID_WIZARD, u"&Assistent..."},
          {ID_BOOK_PROPERTIES, u"&Bucheigenschaften"},
          {ID_RESET_WORKSPACE, u"&Arbeitsfläche zurücksetzen"},
          {ID_SETTINGS, u"&Einstellungen"}}},
        {u"B&estellen",
         {{ID_PREVIEW, u"&Vorschau..."},
          {0, nullptr},
          {ID_ADD_TO_CART, u"&Produkt in Warenkorb einfügen"},
          {ID_CART, u"&Warenkorb"},
          {ID_DELETE_CART, u"Warenkorb &löschen"},
          {0, nullptr},
          {ID_UPLOAD, u"Datenupload"},
          {ID_BURN_CD, u"Daten auf &CD Brennen"}}},
        {u"&Hilfe", {{ID_HELP_FINDER, u"Hilfe&themen"}, {ID_TERMS, u"&AGB"}, {0, nullptr}, {ID_APP_ABOUT, u"&Info über quenbrook..."}}},
    };
    return menus;
}

// Language keys of the menu: per position the title and the items by command.
struct MenuText {
    int id;
    TextKey key;
};
struct MenuTexts {
    TextKey title;
    std::vector<MenuText> items;
};
const std::vector<MenuTexts> &menuTextKeys()
{
    // Titles are matched by position, items by command id. An id without an entry in the menu at
    // that position is passed over, so the list may name more commands than menuResource does.
    static const std::vector<MenuTexts> keys = {
        {TextKey::File,
         {{ID_FILE_NEW, TextKey::FileNew},
          {ID_FILE_OPEN, TextKey::FileOpen},
          {ID_FILE_SAVE, TextKey::FileSave},
          {ID_FILE_SAVE_AS, TextKey::FileSaveAs},
          {ID_APP_EXIT, TextKey::FileEnd}}},
        {TextKey::Work,
         {{ID_EDIT_UNDO, TextKey::WorkUndo},
          {ID_EDIT_REDO, TextKey::WorkRedo},
          {ID_WARNINGS, TextKey::WorkWarnings},
          {ID_WIZARD, TextKey::WorkAssistent},
          {ID_BOOK_PROPERTIES, TextKey::WorkBookProterity},
          {ID_RESET_WORKSPACE, TextKey::WorkWindows},
          {ID_SETTINGS, TextKey::WorkAttr}}},
        {TextKey::Order,
         {{ID_PREVIEW, TextKey::OrderPreview},
          {ID_EXPORT_PDF, TextKey::OrderPDF},
          {ID_ADD_TO_CART, TextKey::OrderBook},
          {ID_CART, TextKey::CartSelectText0},
          {ID_DELETE_CART, TextKey::OrderDeleteCart},
          {ID_UPLOAD, TextKey::OrderUpload},
          {ID_TRANSFER_FTP, TextKey::OrderFtp},
          {ID_BURN_CD, TextKey::OrderCD}}},
        {TextKey::Help, {{ID_HELP_FINDER, TextKey::Helpth}, {ID_TERMS, TextKey::HelpAGB}, {ID_APP_ABOUT, TextKey::HelpInfo}}},
    };
    return keys;
}

// The two entries that name the product ("Kalendereigenschaften...",
// "Kalender bestellen...") by the project's product; other entries keep their key.
TextKey productMenuKey(int id, int productType, TextKey key)
{
    if (id == ID_BOOK_PROPERTIES)
        return productLabels(productType).propertiesEntry;
    if (id == ID_ADD_TO_CART)
        return productLabels(productType).orderEntry;
    return key;
}

const std::vector<MenuText> &toolTipKeys()
{
    // UpdateMenuTexts applies these to whichever of the commands has an action. The cart's text
    // here is the neutral one, replaced once SetCartToolTip has been called.
    static const std::vector<MenuText> keys = {
        {ID_FILE_NEW, TextKey::TooltipsText5},   {ID_FILE_OPEN, TextKey::TooltipsText6},
        {ID_FILE_SAVE, TextKey::TooltipsText8},  {ID_EDIT_UNDO, TextKey::TooltipsText13},
        {ID_EDIT_REDO, TextKey::TooltipsText14}, {ID_GRID, TextKey::TooltipsText24},
        {ID_PREVIEW, TextKey::TooltipsText37},   {ID_ADD_TO_CART, TextKey::TooltipsText25},
        {ID_CART, TextKey::TooltipsText54},
    };
    return keys;
}

// Accelerator table: keys and the command each sends. The one place of the
// keys: the menu entries are these same actions, and the key a menu text
// names must be here (the view's own Ctrl+Z and Ctrl+Y serve it only where no
// main window is around it).
struct Accelerator {
    int id;
    QKeySequence keys;
};
const std::vector<Accelerator> &accelerators()
{
    // A command may appear more than once: undo has Alt+Backspace and Ctrl+Z. BuildMenus gathers
    // the keys per command before it sets them, because setShortcuts replaces the earlier list
    // instead of adding to it.
    static const std::vector<Accelerator> table = {
        {ID_CONTEXT_HELP, QKeySequence(Qt::SHIFT | Qt::Key_F1)},
        {ID_EDIT_COPY, QKeySequence(Qt::CTRL | Qt::Key_Insert)},
        {ID_EDIT_CUT, QKeySequence(Qt::SHIFT | Qt::Key_Delete)},
        {ID_EDIT_PASTE, QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
        {ID_EDIT_UNDO, QKeySequence(Qt::ALT | Qt::Key_Backspace)},
        {ID_EDIT_UNDO, QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {ID_EDIT_REDO, QKeySequence(Qt::CTRL | Qt::Key_Y)},
        {ID_FILE_NEW, QKeySequence(Qt::CTRL | Qt::Key_N)},
        {ID_FILE_OPEN, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {ID_FILE_SAVE, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {ID_HELP, QKeySequence(Qt::Key_F1)},
        {ID_NEXT_PANE, QKeySequence(Qt::Key_F6)},
        {ID_PREV_PANE, QKeySequence(Qt::SHIFT | Qt::Key_F6)},
    };
    return table;
}

// Toolbar buttons: command, normal, hot and disabled bitmap.
const std::vector<std::array<int, 4>> kMainButtons = {
    {ID_FILE_NEW, 249, 250, 251}, {ID_FILE_OPEN, 252, 253, 254}, {ID_FILE_SAVE, 261, 262, 263},
    {ID_EDIT_UNDO, 264, 265, 266}, {ID_EDIT_REDO, 258, 259, 260}, {ID_GRID, 255, 256, 257},
    {ID_PREVIEW, 267, 268, 269},
};
const std::vector<std::array<int, 4>> kCartButtons = {{ID_ADD_TO_CART, 246, 247, 248}, {ID_CART, 272, 244, 245}};

// Commands the frame answers itself (besides the update rules in FrameUpdate).
bool isFrameCommand(int id)
{
    // UpdateCommand uses this to tell a command without a rule in FrameUpdate from one nobody
    // handles. Keep it in step with the cases of FrameCommand: an id missing both here and in
    // FrameUpdate is greyed, and OnCommand then refuses it before FrameCommand is reached.
    switch (id) {
    case ID_GRID:
    case ID_EDIT_UNDO:
    case ID_EDIT_REDO:
    case ID_WARNINGS:
    case ID_PREVIEW:
    case ID_WIZARD:
    case ID_EXPORT_PDF:
    case ID_RESET_WORKSPACE:
    case ID_HELP_FINDER:
    case ID_HELP:
    case ID_CONTEXT_HELP:
    case ID_DEFAULT_HELP:
    case ID_APP_EXIT:
    case ID_NEXT_PANE:
    case ID_PREV_PANE:
        return true;
    default:
        return false;
    }
}

CMainFrame::ViewFactory orPlaceholder(const CMainFrame::ViewFactory &make, const char *viewClass)
{
    if (make)
        return make;
    const QString name = QString::fromLatin1(viewClass);
    return [name](QWidget *parent) { return new CPlaceholderView(name, parent); };
}

// A toolbar on whose background the frame draws its toolbar-row pictures; the
// buttons are drawn over them.
class CFrameToolBar : public QToolBar {
public:
    CFrameToolBar(CMainFrame *frame, const std::function<void(QPainter &, QPoint)> &decorate)
        : QToolBar(frame), m_frame(frame), m_decorate(decorate)
    {
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QToolBar::paintEvent(event);
        QPainter p(this);
        // The bar's origin in frame coordinates lets PaintToolArea shift its drawing, so that the
        // part falling on this bar lines up with the part painted on the frame. The buttons are
        // child widgets and paint after their parent, which keeps them on top.
        m_decorate(p, mapTo(m_frame, QPoint(0, 0)));
    }

private:
    CMainFrame *m_frame;
    std::function<void(QPainter &, QPoint)> m_decorate;
};

QSize screenSize()
{
    // Without a primary screen a size of 1024 x 768 is assumed, so that the geometry sums still
    // have usable numbers.
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1024, 768);
}

} // namespace

void CMainFrame::SetViews(const Views &views) { s_views = views; }


CMainFrame::CMainFrame(CDrelmoDoc *doc) : QMainWindow(nullptr), m_pDoc(doc)
{
    setObjectName(QStringLiteral("CMainFrame"));
    // Five updates a second. The timer is started at the end of LoadFrame, when the actions and
    // panes it works on exist.
    m_idleUpdate.setInterval(200);
    connect(&m_idleUpdate, &QTimer::timeout, this, &CMainFrame::UpdateCommandStates);
}

CMainFrame::~CMainFrame()
{
    // The outer splitter is a member: take it back before the window deletes its children.
    if (centralWidget() == &m_wndOuterSplitter)
        takeCentralWidget();
    // Clears the registration only if it is still this window's, so a window registered later is
    // not lost.
    if (qb::mainWindow() == this)
        qb::setMainWindow(nullptr);
}

// Takes 95 percent of each screen dimension and centres the result. For 1024 x 768 the height is
// int(729.6) = 729 and the width int(972.8) = 972; the remainders 38 and 51 are halved to top 19
// and left 25.
QRect CMainFrame::InitialGeometry(const QSize &screen)
{
    const double f = 100.0 / 95.0;
    const int height = int(screen.height() / f);
    const int width = int(screen.width() / f);
    const int top = int(height * f - height) / 2;
    const int left = int(width * f - width) / 2;
    return QRect(left, top, width, height);
}

// The order counts. The menus come before the toolbars because the first call of MakeAction for a
// command fixes its text, and the toolbars pass none. The window is registered as the main window
// only after its parts were created, and the states are set once before the timer starts, so they
// are right from the beginning. False means the window is incomplete and must not be used.
bool CMainFrame::LoadFrame()
{
    qb::installFontSubstitutions();
    UpdateTitle();
    setGeometry(InitialGeometry(screenSize()));
    setMinimumSize(800, 575);
    BuildMenus();
    if (!OnCreate() || !OnCreateClient())
        return false;
    qb::setMainWindow(this);
    UpdateMenuTexts();
    UpdateCommandStates();
    m_idleUpdate.start();
    return true;
}

// Keeps one action per command, so that enabling, checking or relabelling it shows in the menu,
// the toolbar and the shortcut alike. If the action exists already, the text passed in is ignored.
QAction *CMainFrame::MakeAction(int id, const QString &text)
{
    auto it = m_actions.find(id);
    if (it != m_actions.end())
        return it->second;
    auto *a = new QAction(text, this);
    a->setData(id);
    if (id == ID_GRID || id == ID_WARNINGS)
        a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    addAction(a); // accelerators work while the menus are closed
    m_actions[id] = a;
    return a;
}

void CMainFrame::BuildMenus()
{
    for (const MenuDef &def : menuResource()) {
        QMenu *menu = menuBar()->addMenu(QString::fromUtf16(def.title));
        for (const MenuItem &item : def.items) {
            if (!item.id) {
                menu->addSeparator();
                continue;
            }
            QAction *a = MakeAction(item.id, QString::fromUtf16(item.text));
            menu->addAction(a);
            if (item.id == ID_FILE_MRU_FILE1)
                m_pRecentAnchor = a;
        }
        // The test against the first menu is made when a menu opens, not here, where m_menus does
        // not hold this one yet. The signal goes out before the update, so recent entries replaced
        // by a directly connected receiver get their state before they are seen.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            if (menu == m_menus.front())
                emit fileMenuAboutToShow();
            UpdateCommandStates();
        });
        m_menus.push_back(menu);
    }
    // Accelerators: menu commands get their keys, the others hidden actions.
    std::map<int, QList<QKeySequence>> keys;
    for (const Accelerator &acc : accelerators())
        keys[acc.id].append(acc.keys);
    // Commands without a menu entry, such as the pane keys, get an action with no text here.
    // MakeAction has added it to the frame, which is enough for its shortcut to work. Qt does not
    // fire the shortcut of a disabled action, so these actions depend on UpdateCommandStates too.
    for (const auto &[id, list] : keys) {
        QAction *a = MakeAction(id, QString());
        a->setShortcuts(list);
        a->setShortcutContext(Qt::WindowShortcut);
    }
}

// Each row holds the command at index 0 and its three bitmaps at 1 to 3. A bitmap that is missing
// or not exactly of the given size makes the whole call fail, and LoadFrame with it. The commands
// that are in a menu reuse that action and give it the icon.
bool CMainFrame::BuildToolBar(QToolBar *&bar, const char *name, const std::vector<std::array<int, 4>> &buttons,
                              QSize size)
{
    bar = new CFrameToolBar(this, [this](QPainter &p, QPoint at) { PaintToolArea(p, at); });
    bar->setObjectName(QString::fromLatin1(name));
    bar->setIconSize(size);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    bar->setMovable(true);
    bar->setStyleSheet(QStringLiteral("QToolBar { background: rgb(233,233,233); border: none; spacing: 2px; }"));
    for (const auto &b : buttons) {
        // Three images per button, as the normal, hot and disabled image lists hold them.
        QIcon icon;
        const QIcon::Mode modes[] = {QIcon::Normal, QIcon::Active, QIcon::Disabled};
        for (int i = 0; i < 3; ++i) {
            const QImage bmp = qb::resourceBitmap(b[size_t(i) + 1]);
            if (bmp.isNull() || bmp.size() != size)
                return false;
            icon.addPixmap(qb::maskedPixmap(bmp), modes[i]);
        }
        QAction *a = MakeAction(b[0], QString());
        a->setIcon(icon);
        bar->addAction(a);
    }
    return true;
}

bool CMainFrame::OnCreate()
{
    // Project files dropped from the file manager open as the project.
    setAcceptDrops(true);
    // Forces the native window into being now; until then windowHandle() may be null and there
    // would be nothing to put the filter on. The filter sits on the native window because drags
    // arrive there before Qt passes them to the child widgets.
    create();
    windowHandle()->installEventFilter(this);
    if (!BuildToolBar(m_wndToolBar, "MainToolBar", kMainButtons, QSize(20, 20)))
        return false;
    if (!BuildToolBar(m_wndCartBar, "CartToolBar", kCartButtons, QSize(45, 20)))
        return false;
    // Both on the top row, the cart bar right of the main toolbar.
    setDockOptions(dockOptions() | QMainWindow::AllowNestedDocks);
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
    addToolBar(Qt::TopToolBarArea, m_wndCartBar);

    m_wndStatusBar = new QStatusBar(this);
    m_wndStatusBar->setObjectName(QStringLiteral("StatusBar"));
    m_wndStatusBar->setStyleSheet(QStringLiteral("QStatusBar { background: rgb(214,214,214); }"));
    m_wndStatusText = new QLabel(QStringLiteral("x:    0.0 y:    0.0"), m_wndStatusBar);
    m_wndStatusBar->addWidget(m_wndStatusText, 1);
    // Caps, num and scroll lock: panes of their own, left empty (the key states
    // are not available to the program on every desktop).
    for (const char *indicator : {"CAP", "NUM", "SCRL"}) {
        auto *l = new QLabel(m_wndStatusBar);
        l->setObjectName(QString::fromLatin1(indicator));
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QString::fromLatin1(indicator)) + 8);
        m_wndStatusBar->addPermanentWidget(l);
    }
    setStatusBar(m_wndStatusBar);
    return true;
}

// One row of three columns: the six tool panes share the left cell, a second splitter with page
// view above page strip fills the middle, and the picture list is on the right. Any failure ends
// the method before m_bClientReady is set, so the sizing methods stay inactive.
bool CMainFrame::OnCreateClient()
{
    if (!m_wndOuterSplitter.CreateStatic(this, 1, 3))
        return false;
    setCentralWidget(&m_wndOuterSplitter);

    // The position here fixes the pane's number: ShowToolPane(1) shows the first entry. The names
    // serve only for the placeholders.
    static const char *const toolPaneClasses[6] = {"CDlgFile", "CDlgText", "CDlgLayout", "CDlgHGB", "CDlgKal", "CDlgColor"};
    for (int i = 0; i < 6; ++i) {
        m_nToolPaneIds[i] = m_wndOuterSplitter.AddView(0, 0, orPlaceholder(s_views.toolPanes[size_t(i)], toolPaneClasses[i]));
        if (m_nToolPaneIds[i] < 0)
            return false;
    }

    m_wndInnerSplitter = new AW_CMultiViewSplitter(&m_wndOuterSplitter);
    if (!m_wndInnerSplitter->CreateStatic(&m_wndOuterSplitter, 2, 1, AW_CMultiViewSplitter::IdFromRowCol(0, 1)))
        return false;
    const int screenHeight = screenSize().height();
    if (!m_wndInnerSplitter->CreateView(0, 0, orPlaceholder(s_views.pageView, "CDrelmoView"),
                                        QSize(500, screenHeight - 290))
        || !m_wndInnerSplitter->CreateView(1, 0, orPlaceholder(s_views.pageStrip, "CSeitenVorschau"), QSize(500, 100))
        || !m_wndOuterSplitter.CreateView(0, 2, orPlaceholder(s_views.pictureList, "CPicListForm"), QSize(200, 0)))
        return false;
    // The page view takes part in command routing if it is a CCmdTarget. Being added here, it is
    // asked before targets that are added later.
    if (auto *target = dynamic_cast<CCmdTarget *>(PageView()))
        AddCommandTarget(target);

    m_wndOuterSplitter.RecalcLayout();
    ShowToolPane(1);
    // Set last: OnSize, OnResetWorkspace and MaximizeWorkspace use the inner splitter without
    // testing its pointer, and a resize event may arrive before it exists.
    m_bClientReady = true;
    return true;
}

// Numbers run from 1 to 6, while the stored ids start at index 0. A number out of range or the
// pane already shown changes nothing.
void CMainFrame::ShowToolPane(int n)
{
    if (n < 1 || n > 6 || n == m_nCurrentToolPane)
        return;
    m_wndOuterSplitter.ShowView(m_nToolPaneIds[n - 1]);
    m_nCurrentToolPane = n;
}

// A queryClose that returns false keeps the window open; with none set it closes at once. File >
// Exit comes through here as well, since FrameCommand calls close().
void CMainFrame::closeEvent(QCloseEvent *event)
{
    if (s_views.queryClose && !s_views.queryClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// The splitter sizes are reckoned on the area below the menu bar, so its height is taken off; a
// hidden menu bar counts as 0.
void CMainFrame::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    const int menu = menuBar() && !menuBar()->isHidden() ? menuBar()->height() : 0;
    OnSize(event->size().width(), event->size().height() - menu);
}

void CMainFrame::OnSize(int w, int h)
{
    if (!m_bClientReady)
        return;
    // The pictures are loaded with the first size that comes after the panes are ready. If a file
    // cannot be read, its image stays null and PaintToolArea leaves it out.
    if (m_bFirstSize) {
        m_bFirstSize = false;
        const QString folder = ResFolder();
        m_bmpLogo.load(folder + QStringLiteral("images/toollogo.bmp"));
        m_bmpBanner.load(folder + QStringLiteral("images/bildleiste.bmp"));
    }
    // The side columns get 200 each and the middle the rest: w = 1200 gives 200, 800, 200. In a
    // smaller frame the columns keep the sizes they had, and the rows do likewise at a height of
    // 500 or less.
    if (w > 380) {
        m_wndOuterSplitter.SetColumnInfo(0, 200, 190);
        m_wndOuterSplitter.SetColumnInfo(1, w - 400, 0);
        m_wndOuterSplitter.SetColumnInfo(2, 200, 0);
        m_wndOuterSplitter.RecalcLayout();
    }
    if (h > 500)
        SetRows(h);
}

// In each case the two rows add up to h - 81. With h = 700 a book gets 452 + 167, cards 362 + 257
// for their taller strip, and a poster 619 + 0. When one row's number changes, the other must
// change by the same amount.
void CMainFrame::SetRows(int h)
{
    switch (ProductType()) {
    case ProductBook:
    case ProductCalendar:
        m_wndInnerSplitter->SetRowInfo(0, h - 248, 150);
        m_wndInnerSplitter->SetRowInfo(1, 167, 90);
        break;
    case ProductCards:
        m_wndInnerSplitter->SetRowInfo(0, h - 338, 150);
        m_wndInnerSplitter->SetRowInfo(1, 257, 90);
        break;
    default: // posters and photo prints: no page strip
        m_wndInnerSplitter->SetRowInfo(0, h - 81, 150);
        m_wndInnerSplitter->SetRowInfo(1, 0, h);
        break;
    }
    m_wndInnerSplitter->RecalcLayout();
}

// Works out the sizes from the frame itself, as no resize event supplies them, and applies them
// without the lower limits that OnSize has.
void CMainFrame::OnResetWorkspace()
{
    if (!m_bClientReady)
        return;
    const int w = width();
    const int h = height() - (menuBar() && !menuBar()->isHidden() ? menuBar()->height() : 0);
    m_wndOuterSplitter.SetColumnInfo(0, 200, 190);
    m_wndOuterSplitter.SetColumnInfo(1, w - 400, 0);
    m_wndOuterSplitter.SetColumnInfo(2, 180, 0);
    m_wndOuterSplitter.RecalcLayout();
    SetRows(h);
}

// Gives the page view the whole area by setting the side columns and the page strip to 0. The
// earlier sizes are not remembered: OnResetWorkspace brings the panes back, and so does the next
// resize that is large enough for OnSize to act.
void CMainFrame::MaximizeWorkspace()
{
    if (!m_bClientReady)
        return;
    const int w = width();
    const int h = height() - (menuBar() && !menuBar()->isHidden() ? menuBar()->height() : 0);
    m_wndOuterSplitter.SetColumnInfo(0, 0, 190);
    m_wndOuterSplitter.SetColumnInfo(1, w, 0);
    m_wndOuterSplitter.SetColumnInfo(2, 0, 0);
    m_wndOuterSplitter.RecalcLayout();
    m_wndInnerSplitter->SetRowInfo(0, h, 150);
    m_wndInnerSplitter->SetRowInfo(1, 0, 90);
    m_wndInnerSplitter->RecalcLayout();
}

void CMainFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    PaintToolArea(p, QPoint(0, 0));
}

// The toolbar row right of the buttons, with the logo and the picture strip, in
// the frame's client coordinates (below the menu bar); `at` is where the painted
// widget lies in the frame.
void CMainFrame::PaintToolArea(QPainter &p, QPoint at)
{
    const int top = menuBar() && !menuBar()->isHidden() ? menuBar()->height() : 0;
    p.save();
    // Moves the origin to the frame's client area as seen from the painted widget. With a menu bar
    // 25 high, the frame at (0, 0) is shifted down by 25, while a toolbar at (0, 25) is shifted by
    // 0, so both draw the same picture at the same place.
    p.translate(-at.x(), top - at.y());
    p.fillRect(QRect(QPoint(295, 2), QPoint(1600, 30)), kToolArea);
    // In a wide frame the pictures move with the width, in a narrow one they stay put. At 1600 the
    // logo is at 780 and the strip at 1139; at 1200 the logo's formula gives 580, just its fixed
    // place, so it does not jump at the limit.
    const int w = width();
    if (!m_bmpLogo.isNull())
        p.drawImage(QPoint(w >= 1200 ? w / 2 - 20 : 580, 2), m_bmpLogo, QRect(0, 0, 75, 20));
    if (!m_bmpBanner.isNull())
        p.drawImage(QPoint(w >= 1212 ? w - 461 : 750, 2), m_bmpBanner, QRect(0, 0, 461, 20));
    p.restore();
}

// Relabels the menus and tips in the current language and for the current product, so it must be
// called after either changes. It can be repeated at will and returns 0 in every case.
int CMainFrame::UpdateMenuTexts()
{
    const CLanguageTexts &texts = Texts();
    const auto &keys = menuTextKeys();
    for (size_t pos = 0; pos < keys.size() && pos < m_menus.size(); ++pos) {
        m_menus[pos]->setTitle(texts.Text(keys[pos].title));
        for (const MenuText &item : keys[pos].items) {
            auto it = m_actions.find(item.id);
            // Only items of the menu; toolbar-only or missing ids are left alone.
            if (it != m_actions.end() && m_menus[pos]->actions().contains(it->second))
                it->second->setText(texts.Text(productMenuKey(item.id, ProductType(), item.key)));
        }
    }
    if (m_pRecentAnchor)
        m_pRecentAnchor->setText(QStringLiteral("-----"));
    // The general tips go first, because this loop also writes the cart's neutral text; the step
    // after it puts the known cart state back.
    for (const MenuText &tip : toolTipKeys())
        if (QAction *a = Action(tip.id))
            a->setToolTip(texts.Text(tip.key));
    // Once the cart's state is known its tip tells it, in the new language too.
    if (m_nCartTip >= 0)
        SetCartToolTip(m_nCartTip != 0);
    menuBar()->update();
    return 0;
}

void CMainFrame::SetCartToolTip(bool hasProjects)
{
    // Remembered as 1 or 0 so that UpdateMenuTexts can repeat the tip in another language; a
    // negative value there means that the state is not known.
    m_nCartTip = hasProjects ? 1 : 0;
    if (QAction *a = Action(ID_CART))
        a->setToolTip(Texts().Text(hasProjects ? TextKey::TooltipsText62 : TextKey::TooltipsText63));
}

void CMainFrame::SetRecentFileEntries(const QStringList &texts, const std::vector<bool> &enabled)
{
    if (!m_pRecentAnchor || m_menus.empty())
        return;
    QMenu *file = m_menus.front();
    // The old entries leave the map before they are deleted; otherwise the next state update would
    // use a dangling pointer. Their ids are read from the actions' data.
    for (QAction *a : m_recentEntries) {
        m_actions.erase(a->data().toInt());
        file->removeAction(a);
        delete a;
    }
    m_recentEntries.clear();
    // Texts beyond the reserved id range are dropped, so an entry never takes the id of another
    // command.
    const int count = int(qMin<qsizetype>(texts.size(), ID_FILE_MRU_LAST - ID_FILE_MRU_FILE1 + 1));
    // With entries, the anchor's place is taken by them; without, it shows greyed.
    m_pRecentAnchor->setVisible(count == 0);
    // The anchor and the first entry share this id, and the map can hold just one of them: the
    // anchor while the list is empty, otherwise the entry put in by the loop below.
    m_actions.erase(ID_FILE_MRU_FILE1);
    if (count == 0)
        m_actions[ID_FILE_MRU_FILE1] = m_pRecentAnchor;
    for (int i = 0; i < count; ++i) {
        const int id = ID_FILE_MRU_FILE1 + i;
        auto *a = new QAction(texts[i], this);
        a->setData(id);
        // An entry without a flag of its own counts as enabled.
        a->setEnabled(size_t(i) < enabled.size() ? enabled[size_t(i)] : true);
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        // Each entry goes directly in front of the anchor and so behind the one before it, which
        // keeps the order of the texts.
        file->insertAction(m_pRecentAnchor, a);
        m_actions[id] = a;
        m_recentEntries.push_back(a);
    }
}

void CMainFrame::AddCommandTarget(CCmdTarget *target)
{
    // Null and a target already in the list are not added. The order of the list is the order of
    // asking, so an earlier target wins a command that two of them handle.
    if (target && std::find(m_targets.begin(), m_targets.end(), target) == m_targets.end())
        m_targets.push_back(target);
    // The commands the new target rules on were greyed as unhandled; left to
    // the idle update they would stay greyed, shortcuts included, for its
    // first interval after the start.
    UpdateCommandStates();
}

// The list does not own its targets and the timer calls them again and again, so a target that
// dies while the window runs must be taken out first.
void CMainFrame::RemoveCommandTarget(CCmdTarget *target)
{
    m_targets.erase(std::remove(m_targets.begin(), m_targets.end(), target), m_targets.end());
    UpdateCommandStates();
}

bool CMainFrame::OnCommand(int id)
{
    // A disabled command never runs, whichever way it was sent.
    if (!UpdateCommand(id).m_bEnabled)
        return false;
    bool done = false;
    // Goes through a copy, because a handler may add or remove targets and that would invalidate
    // the iterators of the real list.
    for (CCmdTarget *t : std::vector<CCmdTarget *>(m_targets))
        if ((done = t->OnCommand(id)))
            break;
    if (!done)
        done = FrameCommand(id);
    UpdateCommandStates();
    return done;
}

// Asks the targets in order and stops at the first that rules on the command; after them come the
// frame's rules. The answer is written to the action and also returned, which is how OnCommand can
// check a command that has no action.
CCmdUI CMainFrame::UpdateCommand(int id)
{
    CCmdUI ui;
    ui.m_nID = id;
    bool known = false;
    for (CCmdTarget *t : m_targets)
        if ((known = t->OnUpdateCommand(id, ui)))
            break;
    // A frame command without a rule of its own counts as known and keeps the state a new CCmdUI
    // starts with.
    if (!known)
        known = FrameUpdate(id, ui) || isFrameCommand(id);
    QAction *a = Action(id);
    const bool recentEntry = id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST;
    if (!known && recentEntry) {
        // Recent entries nobody rules on keep the state they were given.
        ui.m_bEnabled = a && a->isEnabled();
        return ui;
    }
    if (!known)
        ui.m_bEnabled = false; // nobody handles it
    if (a) {
        a->setEnabled(ui.m_bEnabled);
        if (a->isCheckable())
            a->setChecked(ui.m_nCheck != 0);
        if (ui.m_bTextSet)
            a->setText(ui.m_strText);
    }
    return ui;
}

// A path ending in "Plakat.pos" gives "Plakat.pos - " and the application title; an empty path
// gives the title alone.
QString CMainFrame::TitleFor(const QString &projectPath)
{
    const QString app = QLatin1String(CDrelmoDoc::kAppTitle);
    const QString name = QFileInfo(projectPath).fileName();
    return name.isEmpty() ? app : name + QStringLiteral(" - ") + app;
}

void CMainFrame::UpdateTitle()
{
    // This runs with every timed update, so the title is set only when it differs.
    const QString title = TitleFor(m_pDoc ? m_pDoc->m_strPathName : QString());
    if (title != windowTitle())
        setWindowTitle(title);
}

void CMainFrame::UpdateCommandStates()
{
    UpdateTitle();
    // The ids are copied first, because a target asked by UpdateCommand could change the recent
    // entries, and with them the map being walked.
    std::vector<int> ids;
    ids.reserve(m_actions.size());
    for (const auto &[id, a] : m_actions)
        ids.push_back(id);
    for (int id : ids)
        UpdateCommand(id);
}

QAction *CMainFrame::Action(int id) const
{
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

QMenu *CMainFrame::Menu(int position) const
{
    return position >= 0 && size_t(position) < m_menus.size() ? m_menus[size_t(position)] : nullptr;
}

void CMainFrame::SetStatusText(const QString &text)
{
    if (m_wndStatusText)
        m_wndStatusText->setText(text);
}

QString CMainFrame::StatusText() const { return m_wndStatusText ? m_wndStatusText->text() : QString(); }

bool CMainFrame::FrameUpdate(int id, CCmdUI &ui)
{
    const bool photoPrints = ProductType() == ProductPhotoPrints;
    switch (id) {
    case ID_GRID:
        ui.Enable(!photoPrints);
        ui.SetCheck(GridFlag() ? 1 : 0);
        return true;
    case ID_EDIT_UNDO:
        // Here -1 stands for nothing to undo, so a value of 0 already enables the command. Redo
        // follows the same rule.
        ui.Enable(!photoPrints && UndoCount() >= 0);
        return true;
    case ID_EDIT_REDO:
        ui.Enable(!photoPrints && RedoCount() >= 0);
        return true;
    case ID_WARNINGS:
        ui.SetCheck(WarningsFlag() ? 1 : 0);
        return true;
    case ID_WIZARD:
        // Photo prints have no wizard: the entry is greyed rather than doing nothing.
        ui.Enable(ProductType() != ProductPoster && !photoPrints);
        return true;
    case ID_EXPORT_PDF:
        // Without the engine plug-in the export is not offered.
        ui.Enable(m_pDoc && PdfExport::IsAvailable());
        return true;
    case ID_FILE_MRU_FILE1:
        // The place holder of an empty recent-file list.
        if (m_recentEntries.empty()) {
            ui.Enable(false);
            return true;
        }
        // With entries present the id belongs to the first of them; answering false leaves its
        // state to the recent-entry branch of UpdateCommand.
        return false;
    default:
        return false;
    }
}

// True means that the command belongs to the frame, not that something happened: undo without a
// fitting page view and preview without a callback also count as done.
bool CMainFrame::FrameCommand(int id)
{
    switch (id) {
    case ID_GRID:
        OnGrid();
        return true;
    case ID_EDIT_UNDO:
    case ID_EDIT_REDO:
        if (auto *view = dynamic_cast<CViewCommands *>(PageView()))
            id == ID_EDIT_UNDO ? view->Undo() : view->Redo();
        return true;
    case ID_WARNINGS:
        OnWarnings();
        return true;
    case ID_PREVIEW:
        if (s_views.runPreview)
            s_views.runPreview();
        return true;
    case ID_WIZARD:
        OnWizard();
        return true;
    case ID_EXPORT_PDF:
        if (m_pDoc)
            PdfExport::OnExportPdf(*m_pDoc);
        return true;
    case ID_RESET_WORKSPACE:
        OnResetWorkspace();
        return true;
    case ID_HELP_FINDER:
    case ID_HELP:
        OnHelpTopics();
        return true;
    case ID_CONTEXT_HELP:
    case ID_DEFAULT_HELP:
        return true; // context help on windows is off
    case ID_APP_EXIT:
        close();
        return true;
    case ID_NEXT_PANE:
    case ID_PREV_PANE:
        OnNextPane(id == ID_NEXT_PANE);
        return true;
    default:
        return false;
    }
}

void CMainFrame::OnGrid()
{
    // The reference leads to the document's flag, or to the frame's own when there is no document,
    // so the change is made in place. It is then stored in the profile as "1" or "0".
    bool &grid = GridFlag();
    grid = !grid;
    if (QWidget *view = PageView())
        view->update();
    qb::Profile::writeString(kSettingsSection, QStringLiteral("Raster"), grid ? QStringLiteral("1") : QStringLiteral("0"));
}

void CMainFrame::OnWarnings()
{
    bool &warnings = WarningsFlag();
    qb::setWarningsShown(warnings, !warnings);
}

void CMainFrame::OnWizard()
{
    auto *view = dynamic_cast<CViewCommands *>(PageView());
    if (!view)
        return;
    switch (ProductType()) {
    case ProductBook:
        view->RunBookWizard();
        break;
    case ProductCalendar:
        view->RunCalendarWizard();
        break;
    case ProductPoster:
        view->RunPosterWizard();
        break;
    case ProductCards:
        view->RunCardWizard();
        break;
    default:
        break; // photo prints have no wizard
    }
}

void CMainFrame::OnHelpTopics()
{
    qb::openHelp(&Texts(), ResFolder(), Texts().Text(TextKey::LanguageHelp));
}

void CMainFrame::OnNextPane(bool forward)
{
    std::vector<QWidget *> panes;
    // This order is the round the focus makes: tool pane, page view, page strip, picture list.
    // Hidden panes are left out, so the strip is skipped while it is not visible.
    for (QWidget *w : {m_wndOuterSplitter.GetPane(0, 0), m_wndInnerSplitter->GetPane(0, 0),
                       m_wndInnerSplitter->GetPane(1, 0), m_wndOuterSplitter.GetPane(0, 2)})
        if (w && w->isVisible())
            panes.push_back(w);
    if (panes.empty())
        return;
    int current = -1;
    QWidget *focus = QApplication::focusWidget();
    // Focus in a control inside a pane counts as being in that pane, so the step starts from
    // there.
    for (size_t i = 0; i < panes.size(); ++i)
        if (focus && (focus == panes[i] || panes[i]->isAncestorOf(focus)))
            current = int(i);
    const int n = int(panes.size());
    // Going back adds n - 1 so that the remainder never turns negative: with four panes, 0 goes to
    // (0 + 3) % 4 = 3, and forward from 3 to 4 % 4 = 0. If no pane has the focus, both directions
    // begin at the first. The empty list was turned away above, as % 0 is undefined.
    const int next = current < 0 ? 0 : (current + (forward ? 1 : n - 1)) % n;
    panes[size_t(next)]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// Null until OnCreateClient has made the inner splitter, so callers test the result.
QWidget *CMainFrame::PageView() const { return m_wndInnerSplitter ? m_wndInnerSplitter->GetPane(0, 0) : nullptr; }

int CMainFrame::ProductType() const { return m_pDoc ? m_pDoc->m_nProductType : ProductBook; }

const CLanguageTexts &CMainFrame::Texts() const
{
    return m_pDoc && m_pDoc->m_pTexts ? *m_pDoc->m_pTexts : qb::activeTexts();
}

// Both flag methods return references, so that callers can write through them to wherever the flag
// is kept.
bool &CMainFrame::GridFlag() { return m_pDoc ? m_pDoc->m_bGrid : m_bOwnGrid; }
bool &CMainFrame::WarningsFlag() { return m_pDoc ? m_pDoc->m_bWarnings : m_bOwnWarnings; }
// Without a document the -1 keeps undo greyed, and redo likewise.
int CMainFrame::UndoCount() const { return m_pDoc ? m_pDoc->m_nUndoCount : -1; }
int CMainFrame::RedoCount() const { return m_pDoc ? m_pDoc->m_nRedoCount : -1; }
QString CMainFrame::ResFolder() const { return m_pDoc ? m_pDoc->m_strResFolder : QString(); }

namespace {
// Keeps the local files and passes over other addresses, so a drag holding only web links gives an
// empty list and is not accepted.
QStringList droppedFiles(const QMimeData *data)
{
    QStringList paths;
    if (data && data->hasUrls())
        for (const QUrl &url : data->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
    return paths;
}
} // namespace

// Drags made up wholly of project files are taken by eventFilter before they get here. This
// handler sees what the filter let through and the child widgets did not take, and accepts it if
// there is at least one local file.
void CMainFrame::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent *event)
{
    const QStringList paths = droppedFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    emit filesDropped(paths);
}

// Takes drags of project files for the whole window, whichever pane is under the pointer. The
// decision falls at DragEnter and is kept in m_bProjectDrag for the events that follow; returning
// true stops them from reaching the panes.
bool CMainFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != windowHandle())
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *e = static_cast<QDragEnterEvent *>(event);
        const QStringList paths = droppedFiles(e->mimeData());
        // The test for an empty list is needed because all_of is true for one. A project dragged
        // together with a photo fails the test, and the drag goes to the widgets as usual.
        m_bProjectDrag = !paths.isEmpty() && std::all_of(paths.begin(), paths.end(), [](const QString &p) {
            return CDrelmoDoc::IsProjectFile(p);
        });
        if (!m_bProjectDrag)
            break;
        e->acceptProposedAction();
        return true;
    }
    case QEvent::DragMove:
        if (!m_bProjectDrag)
            break;
        static_cast<QDragMoveEvent *>(event)->acceptProposedAction();
        return true;
    case QEvent::DragLeave:
        if (!m_bProjectDrag)
            break;
        m_bProjectDrag = false;
        return true;
    case QEvent::Drop: {
        if (!m_bProjectDrag)
            break;
        // Reset before the drop is handled, so that the next drag is judged afresh at its own
        // DragEnter.
        m_bProjectDrag = false;
        auto *e = static_cast<QDropEvent *>(event);
        // Accepted while the event still exists. The paths are copied into the timer's closure for
        // the same reason: the drop's data cannot be relied on once this call has returned.
        e->acceptProposedAction();
        // Opened once the drop has finished: the file manager is not kept
        // waiting while the save question is open.
        QTimer::singleShot(0, this, [this, paths = droppedFiles(e->mimeData())] { emit filesDropped(paths); });
        return true;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
