// The designer's main window: menus, two toolbars, a status bar and a workspace
// of three columns. The outer splitter (1 row x 3 columns) holds the six tool
// panes in column 0 (view ids m_nToolPaneIds[0..5], one shown at a time), the
// inner splitter in column 1 and the picture list in column 2; the inner
// splitter (2 rows) holds the page view over the page strip. Other code reaches
// the panes only by these positions and ids.
//
// Commands from menus, toolbars and accelerators go first to the registered
// command targets (page view, document, application object), then to the
// frame's own handlers; a command nobody handles is disabled. The frame reads
// the product type, the language texts, the grid and warnings flags and the undo
// counts from the document it was made for. User-interface thread only.
#pragma once
#include "app/MultiViewSplitter.h"
#include "platform/CommandTarget.h"

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <array>
#include <functional>
#include <map>
#include <vector>

class CDrelmoDoc;
class CLanguageTexts;
class QLabel;
class QMenu;
class QPainter;
class QToolBar;
class QStatusBar;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    using ViewFactory = AW_CMultiViewSplitter::ViewFactory;

    // How the workspace's views are made. Every entry may be empty: the pane then
    // gets an empty placeholder named after the view class it stands for.
    struct Views {
        std::array<ViewFactory, 6> toolPanes; // CDlgFile, CDlgText, CDlgLayout, CDlgHGB, CDlgKal, CDlgColor
        ViewFactory pageView;                 // CDrelmoView
        ViewFactory pageStrip;                // CSeitenVorschau
        ViewFactory pictureList;              // CPicListForm
        std::function<void()> runPreview;     // the preview dialog CVorschau, modal
        std::function<bool()> queryClose;     // false keeps the window open (unsaved project ...)
    };
    static void SetViews(const Views &views);

    // doc null: a frame for a photo book with the built-in texts and flags of its own.
    explicit CMainFrame(CDrelmoDoc *doc);
    ~CMainFrame() override;

    // Builds window, toolbars, status bar and panes; false when any part fails.
    bool LoadFrame();

    // Window rectangle for a screen: about 95 % of it, centred.
    static QRect InitialGeometry(const QSize &screen);

    void ShowToolPane(int n);
    int CurrentToolPane() const { return m_nCurrentToolPane; }
    int UpdateMenuTexts();
    void SetCartToolTip(bool hasProjects);
    void OnResetWorkspace();
    void MaximizeWorkspace();

    AW_CMultiViewSplitter &OuterSplitter() { return m_wndOuterSplitter; }
    AW_CMultiViewSplitter &InnerSplitter() { return *m_wndInnerSplitter; }
    int ToolPaneId(int n) const { return (n >= 1 && n <= 6) ? m_nToolPaneIds[n - 1] : -1; }

    // Command routing.
    void AddCommandTarget(CCmdTarget *target);
    void RemoveCommandTarget(CCmdTarget *target);
    bool OnCommand(int id);
    CCmdUI UpdateCommand(int id);
    void UpdateCommandStates();
    // "name.qgb - quenbrookweb Designer" for a project with a file, the
    // program's name alone before the first save.
    void UpdateTitle();
    static QString TitleFor(const QString &projectPath);
    QAction *Action(int id) const;
    QMenu *Menu(int position) const;
    QToolBar *ToolBar() const { return m_wndToolBar; }
    QToolBar *CartBar() const { return m_wndCartBar; }
    QStatusBar *StatusBar() const { return m_wndStatusBar; }
    // The text pane of the status bar (indicator 129), for the page view's position.
    void SetStatusText(const QString &text);
    QString StatusText() const;

    // The recent-file entries of the File menu (commands 57616 onward), set by the
    // application object when the File menu is about to show (fileMenuAboutToShow).
    // A command target that knows these ids rules on their state and runs them;
    // otherwise they keep the states given here.
    void SetRecentFileEntries(const QStringList &texts, const std::vector<bool> &enabled);

    int ProductType() const;
    const CLanguageTexts &Texts() const;

signals:
    void fileMenuAboutToShow();
    // Local files dropped on the window: project files anywhere, other files
    // outside the page view (which takes pictures): the application opens
    // them as projects.
    void filesDropped(const QStringList &paths);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Project files dragged over the window are the window's, whatever lies
    // under the mouse: no pane, list or text field takes them for its own.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_nCartTip = -1; // the cart tip's state: -1 not known yet, 0 no projects, 1 projects
    bool m_bProjectDrag = false; // the drag over the window carries project files only
    bool OnCreate();
    bool OnCreateClient();
    void BuildMenus();
    QAction *MakeAction(int id, const QString &text);
    bool BuildToolBar(QToolBar *&bar, const char *name, const std::vector<std::array<int, 4>> &buttons, QSize size);
    void OnSize(int w, int h);
    void PaintToolArea(QPainter &p, QPoint at);
    void SetRows(int h);
    bool FrameCommand(int id);
    bool FrameUpdate(int id, CCmdUI &ui);
    void OnGrid();
    void OnWarnings();
    void OnWizard();
    void OnHelpTopics();
    void OnNextPane(bool forward);
    QWidget *PageView() const;
    bool &GridFlag();
    bool &WarningsFlag();
    int UndoCount() const;
    int RedoCount() const;
    QString ResFolder() const;

    CDrelmoDoc *m_pDoc;
    // Stand-ins while no document is given.
    bool m_bOwnGrid = false;
    bool m_bOwnWarnings = true;

    AW_CMultiViewSplitter m_wndOuterSplitter;
    AW_CMultiViewSplitter *m_wndInnerSplitter = nullptr;
    int m_nToolPaneIds[6] = {-1, -1, -1, -1, -1, -1};
    int m_nCurrentToolPane = 0;
    QImage m_bmpLogo;
    QImage m_bmpBanner;
    bool m_bClientReady = false;
    bool m_bFirstSize = true;
    QStatusBar *m_wndStatusBar = nullptr;
    QLabel *m_wndStatusText = nullptr;
    QToolBar *m_wndToolBar = nullptr;
    QToolBar *m_wndCartBar = nullptr;

    std::map<int, QAction *> m_actions;
    std::vector<QMenu *> m_menus;
    QAction *m_pRecentAnchor = nullptr;
    std::vector<QAction *> m_recentEntries;
    std::vector<CCmdTarget *> m_targets;
    QTimer m_idleUpdate;
};
