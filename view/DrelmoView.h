// The page view: the middle column of the main window, above the page strip,
// in which the current page or spread of the open project is drawn and edited.
// There is one per program; it owns no project data, only its buttons, its
// selection (a pointer into the current page), the selection tracker and its
// back buffer.
//
// Drawing goes through one off-screen picture the size of the client area:
// a paint redraws the buffer only inside the region that was invalidated (the
// whole window after a resize or a full update), then copies that region to
// the screen. While a tracker gesture runs the buffer is left alone and the
// gesture's feedback is drawn over it.
//
// Page units (1/300 inch) are mapped to the window by PageMapping. The view
// reaches the project through GetDocument (the document given at construction,
// else the active document) and the windows around it through CPageViewHost.
// User-interface thread only.
#pragma once
#include "view/ColourPicker.h"
#include "view/PageMapping.h"
#include "view/ToolTip2.h"
#include "view/TransformTracker.h"
#include "view/ViewHost.h"

#include "platform/TextKeys.h"

#include "document/PageRect.h"
#include "platform/CommandTarget.h"
#include "platform/GraphicsPath.h"

#include <QHash>
#include <QImage>
#include <QRegion>
#include <QWidget>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>

class CChoiceButton;
class CDrelmoDoc;
class CPictureObj;
class CPictureObjList;
class CPictureWatcher;
class CSplashScreenEx;
class QMimeData;
class QAbstractButton;
class QDialog;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;

class CDrelmoView : public QWidget, public CCmdTarget, public CViewUpdates {
    Q_OBJECT
public:
    // View buttons: ids as the commands know them.
    static constexpr int kButtonIds[15] = {105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 121, 117, 118, 119, 120};

    // Command ids of the view buttons and the context-menu items.
    enum Command {
        CmdPageColour = 104,
        CmdRotatePlusButton = 105,
        CmdRotateMinusButton = 106,
        CmdFlipHorizontalButton = 107,
        CmdFlipVerticalButton = 108,
        CmdOptimalSizeButton = 109,
        CmdAlignToGridButton = 110,
        CmdLayerBackwardButton = 111,
        CmdLayerForwardButton = 112,
        CmdEditObjectButton = 113,
        CmdDeleteButton = 114,
        CmdMaximizeButton = 115,
        CmdCenterButton = 116,
        CmdNextPage = 117,
        CmdPrevPage = 118,
        CmdToggleWorkspace = 119,
        CmdToggleCursorMode = 120,
        CmdFill = 32792,
        CmdFit = 32793,
        CmdMaximizeOff = 32797,
        CmdMaximizeLeftFill = 32798,
        CmdMaximizeLeftFit = 32799,
        CmdMaximizeMiddleFitReset = 32802,
        CmdMaximizeMiddleFillReset = 32803,
        CmdMaximizeRightFill = 32805,
        CmdMaximizeRightFit = 32806,
        CmdRotate15Plus = 32807,
        CmdRotate15Minus = 32808,
        CmdFlipVertical = 32809,
        CmdFlipHorizontal = 32810,
        CmdOptimalSize = 32811,
        CmdAlignToGrid = 32812,
        CmdCenterLeft = 32814,
        CmdCenterMiddle = 32815,
        CmdCenterRight = 32816,
        CmdToggleFullPagePicture = 32817,
        CmdMaximizeMiddleFill = 32820,
        CmdMaximizeMiddleFit = 32821,
        CmdLayerForward = 32823,
        CmdLayerBackward = 32824,
        CmdEditObject = 32825,
        CmdEditWithProgram = 32826,
        CmdDelete = 32828,
        CmdRotate90Plus = 32832,
        CmdRotate90Minus = 32833,
    };

    explicit CDrelmoView(QWidget *parent = nullptr, CDrelmoDoc *doc = nullptr);
    ~CDrelmoView() override;

    CDrelmoDoc *GetDocument() const;
    void SetHost(CPageViewHost *host) { m_pHost = host; }
    CPageViewHost &Host() const;

    // The splash waits this long after the last step (300 ms; tests use 0).
    static void SetSplashDelay(int ms);
    // Whether the start-up splash is shown at all (not by the command-line renderer).
    static void SetSplashShown(bool shown);

    // --- start-up ---
    // The first call builds the buttons, loads the catalogue behind the splash
    // and may start the product wizard; later calls re-synchronise the page colour.
    void OnInitialUpdate();
    void UpdateMenuTexts(bool alternative);

    // --- drawing ---
    // Draws the whole client picture into a painter over a device of the given
    // size (the back buffer, or an image of the command-line renderer).
    void OnDraw(QPainter &painter, QSize client);
    PageMapping Mapping() const;
    const QImage &BackBuffer() const { return m_buffer; }
    // Invalidates a page rectangle (grown by a margin for handles and frames).
    void InvalidatePageRect(const PageRect &r, int margin = 0);
    void InvalidateObject(CPictureObj *obj);
    void InvalidateAll();
    // Where the running gesture's feedback is drawn now, in device pixels
    // (empty when none is drawn).
    QRect FeedbackArea() const;
    // Whether a redraw gives the view the keyboard: only when no pane holds
    // it (a click in a pane gives that pane the keys) or one of the view's
    // own buttons does, never from a control the mouse is pressing, from an
    // open popup or a dialog.
    bool MayTakeFocus() const;
    // Counts buffer redraws and redrawn pixels since the last reset (bench, tests).
    struct RedrawStats { int redraws = 0; qint64 pixels = 0; };
    RedrawStats Stats() const { return m_stats; }
    void ResetStats() { m_stats = {}; }

    // --- undo ---
    void TakeUndoSnapshot();
    void Undo();
    void Redo();

    // --- object operations ---
    void DeleteSelection();
    // takeSnapshot false: the move joins the undo step taken before it (a run of arrow keys).
    void MoveSelection(int dx, int dy, bool takeSnapshot = true);
    void InsertTextObject();
    void ApplyTextSettings();
    void CheckPrintQuality(CPictureObj *obj);
    // A picture just dropped on the page rated where it now lies, with the
    // poor-quality warning its rating brings: no earlier picture of the frame
    // has warned of this one.
    void RateDroppedPicture(CPictureObj *obj);
    bool GetObjectLayoutPercent(CPictureObj *obj, float &left, float &top, float &width, float &height, float &angle);
    // Selects an object of the current page (null clears the selection).
    void Select(CPictureObj *obj);
    CPictureObj *Selected() const { return m_pSelected; }
    // The page's objects were moved or replaced behind the view's back (a new
    // format): the selection and its frame go, before either is drawn where
    // the object no longer is.
    void ForgetSelection();
    QTransformTracker &Tracker() { return m_Tracker; }
    // Lays the page numbers of the current spread of a book into the path; false
    // (and nothing laid) when the position setting is none of 0 to 2.
    bool DrawPageNumbers(qb::GraphicsPath &path);
    // The same for a document without a view (the packed project for the print shop).
    static bool LayPageNumbers(const CDrelmoDoc &doc, qb::GraphicsPath &path);
    // The same for page `page` of a page size of its own (the preview keeps
    // its own page); false for a position that has no layout.
    static bool LayPageNumbers(const CDrelmoDoc &doc, int page, int width, int height, qb::GraphicsPath &path);
    void BuildHintTextPaths();

    // --- object commands (buttons, choice buttons, context menus) ---
    // Runs one object command by id; false for an id that is not one.
    bool RunObjectCommand(int id);
    void MoveSelectionForward();
    void MoveSelectionBackward();
    void BringSelectionToFront();
    void SendSelectionToBack();
    void RotateSelection(int degrees, bool snapshot);
    void FlipSelection(int request);
    void OnOptimalSize();
    void OnAlignToGrid();
    // 0 left, 1 middle, 2 right (upper and lower half on horizontally folded cards).
    void CenterSelection(int where);
    // Area 0 off, 1 left half, 2 whole page, 3 right half, 4 upper, 5 lower half.
    void MaximizeSelection(int area, bool fill);
    void OnMaximizeOff();
    void OnToggleFullPagePicture();
    void SetPlaceholderFit(bool fit);
    void OnDeleteObject();
    // The grid line an edge is aligned to: the line at or before it, 0 near the start.
    static int GridLine(int edge, int extent, int step);

    // --- view buttons, context menus, hover text ---
    // The action of an entry of the maximise (115) or centre (116) choice button.
    void OnChoice(int buttonId, int position);
    void OnNextPage();
    void OnPrevPage();
    void OnToggleWorkspace();
    void OnToggleCursorMode();
    // The page colour chosen in the view's picker (the picker reports it).
    void OnColourSelEndOK(COLORREF colour);
    COLORREF PageColourPickerColour() const { return m_crPickerColour; }
    void SetPageColourPickerColour(COLORREF colour);
    // The context menu for the selection at a global point ((-1, -1): keyboard);
    // returns the menu that was built (not shown when modal is false), or null.
    QMenu *BuildContextMenu();
    void OnContextMenu(QPoint globalPos);
    QMenu *ObjectMenu() const { return m_ObjectMenu; }
    QMenu *MaximizeMenu() const { return m_MaximizeMenu; }
    QString GetHoverInfoText(QPoint client) const;
    // The cursor while a pipette of the panels or the view is on.
    static const QCursor &PipetteCursor();
    QString ButtonToolTip(int id) const;

    // --- drops from the panels ---
    // Where a new picture of iw x ih pixels dropped at (x, y) goes on a page or
    // spread W x H; smallSides counts the sides raised to the 200-unit minimum.
    static PageRect NewPictureRect(int x, int y, int iw, int ih, int W, int H, int *smallSides = nullptr);
    // A panel's drag ended over the view: the next mouse move performs it.
    void ArmPanelDrop();
    bool IsDropPending() const { return m_bDropPending; }
    // Performs the armed drops (picture, then layout and design) at a client point.
    void OnPanelDrop(QPoint client);
    // The picture drop of the document's m_nDragPicture; true when a picture was placed.
    bool DropPicture(QPoint client);
    // The layout drop of the document's m_nDragLayout; true when a layout was applied.
    bool DropLayout(QPoint client);
    // The design drop of the document's m_nDragBackground; true when the page took the design.
    bool DropDesign();
    // The page half of a spread W x H that a single-page layout dropped at pt
    // takes: 1 left, 2 right, 0 none (the spine, outside the spread).
    static int LayoutHalfAt(QPoint pt, int W, int H);

    // --- picture files from outside ---
    // The local files of a file manager's drop (text/uri-list); empty for any other drop.
    static QStringList DroppedFiles(const QMimeData *data);
    // Files dropped at a client point: the first onto a picture or empty frame
    // under it replaces that picture, the others become new pictures in front;
    // project files are opened afterwards through the host; any other file
    // is refused with a message. Returns the number of pictures placed or replaced.
    int OnDropFiles(const QStringList &files, QPoint client);
    // The refusal of a file that is no picture, naming it.
    QString NotAPictureText(const QString &path) const;
    // Opens the selected picture in the outside picture program of the
    // settings and watches the project's pictures for its saves from then on;
    // false when nothing was started (no picture selected, the program failed).
    bool OnEditWithProgram();
    // The files the watcher looks at: every picture on every page, and the
    // picture list's files.
    QStringList WatchedFiles() const;
    // Starts a watcher run now; false when there is no watcher or a run is under way.
    bool StartWatcherRun();
    CPictureWatcher *Watcher() const { return m_pWatcher; }
    // Reloads the pictures of these files wherever they are placed (the
    // watcher's report), keeping the crop when the pixel size stayed.
    void ReloadChangedPictures(const QStringList &files);

    // --- clipboard and keys ---
    // The private clipboard type of a copied page object.
    static const char *const kClipboardMime;
    // A picture or text (never an empty frame) to the clipboard; false when
    // refused (scrapbook, nothing selected, an empty frame, no clipboard).
    bool CopySelection();
    // The clipboard's object in front on the current page, selected; 100
    // units down and right when it was copied from this page. False when
    // nothing was pasted (refused, no object, a damaged record).
    bool PasteObject();
    // The clipboard record of an object copied from sourcePage, and back: null
    // for a record that is short, or whose sizes or coordinates cannot be right.
    static QByteArray WriteObjectRecord(const CPictureObj &obj, int sourcePage);
    static std::unique_ptr<CPictureObj> ReadObjectRecord(const QByteArray &record, int *sourcePage);
    // The key table; true when the key was one of the view's.
    bool OnKeyDown(int key, Qt::KeyboardModifiers mods);
    // The step from an edge to the next grid line (spacing g, lines below
    // extent), backwards or forwards; 0 when no line lies ahead.
    static int GridStep(int edge, int extent, int g, bool forward);
    // Writes the current page's objects as two single-page layouts (left and
    // right half) into LayoutExportFolder(); returns the files written.
    QStringList ExportLayout();
    static QString LayoutExportFolder();

    // --- object dialogs ---
    // The double-click: the picture or text dialog for the object under the
    // point; keyFlags 100 takes the current selection without a hit test.
    void OnLButtonDblClk(unsigned keyFlags, QPoint client);
    // Runs a dialog modally; tests install a runner that drives it instead.
    using DialogRunner = std::function<int(QDialog &)>;
    static void SetDialogRunner(DialogRunner runner);

    // --- selection and mouse editing ---
    void OnLButtonDown(unsigned keyFlags, QPoint client);
    void OnRButtonDown(unsigned keyFlags, QPoint client);
    // The point size an empty text frame of this height is edited at.
    static int EmptyFrameFontSize(int frameHeight);
    // The bleed and edge warnings after a drag; true when one was shown.
    bool CheckBleedWarning(const CPictureObj &obj);
    bool CheckTextEdgeWarning(const CPictureObj &obj);

    // --- navigation, calendar attributes, settings ---
    void GoToPage(int page);
    struct CalendarAttribute {
        int code = 0;
        QString text;
        int number = 0;
        COLORREF colour = 0;
    };
    void SetCalendarAttribute(const CalendarAttribute &a);
    // The caption of the current page or spread in the title bar (empty for posters).
    QString PageCaption() const;
    // The summary line right of the caption (format and page count).
    QString SummaryText() const;
    // The footer's hint as it is drawn in a client of `client`'s size: in the
    // strip right of the object buttons, at the footer's font where it fits
    // there, else smaller, else on two lines, and cut short ("…") only where
    // even that is too wide. No lines where the strip is too narrow for any.
    struct FooterHint {
        QRect box;
        int pixelSize = 12;
        QStringList lines;
    };
    FooterHint FooterHintIn(QSize client) const;
    // The spine width of a book cover of the current page count.
    int SpineWidth() const;
    void OnSettingsChanged();
    void RelabelContextMenus();

    // --- CViewUpdates ---
    void OnProjectReset(bool alternativeLabels) override;
    void OnProjectOpened() override;
    void OnPageChanged() override;

    // --- CCmdTarget: Edit Undo and Redo; the frame rules on their state ---
    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, CCmdUI &ui) override;

    // The view's state that other operations read.
    bool m_bDropPending = false;
    bool m_bFirstUpdate = true;
    bool m_bWizardPending = true;
    // The hint texts are rebuilt at the next drawing (the project was rebuilt).
    bool m_bRefreshPending = true;
    bool m_bButtonsCreated = false;
    bool m_bPipettePageColour = false;
    bool m_bPipetteTextColour = false;
    bool m_bWorkspaceMaximized = false;
    // The workspace button's picture for the state it toggles from.
    void ShowWorkspaceTab();
    int m_nNextObjectId = 0;
    qb::GraphicsPath m_HintPath;
    qb::GraphicsPath m_SpineHintPath;

    // Buttons by id (null before the first update); the choice buttons' menus.
    QAbstractButton *Button(int id) const;
    QMenu *ChoiceMenu(int id) const;
    CChoiceButton *ChoiceButton(int id) const;
    // The hover information window (created by the first update).
    CToolTip2 &HoverTip() { return m_ToolTip; }
    CColourPicker *PageColourPicker() const { return m_pPageColourPicker; }
    // Enables or disables the object buttons (105-110, 116, 115, 111-114).
    void EnableObjectButtons(bool on);

signals:
    // A gesture, undo or redo changed the page (the panels may follow).
    void pageEdited();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    CPictureObjList *CurrentPage() const;
    void DrawBook(QPainter &p, CDrelmoDoc &doc, CPictureObjList &page, QSize client);
    void DrawCalendar(QPainter &p, CDrelmoDoc &doc, CPictureObjList &page, QSize client);
    void DrawPoster(QPainter &p, CDrelmoDoc &doc, CPictureObjList &page, QSize client);
    void DrawCards(QPainter &p, CDrelmoDoc &doc, CPictureObjList &page, QSize client);
    void DrawGrid(QPainter &p, const CDrelmoDoc &doc) const;
    void DrawTracker(QPainter &p);
    void DrawOverlays(QPainter &p);
    void DrawCutOverlay(QPainter &p);
    void DrawPageCaptions(QPainter &p, QSize client);
    void DrawBindingMarks(QPainter &p);
    void DrawBindingMarksLarge(QPainter &p);
    void DrawProductMarkers(QPainter &p);
    void SetButtonsEnabled(std::initializer_list<int> ids, bool on);
    void SetMaximisedButtons();
    void ApplyTrackedText(CPictureObj *obj, int result, const QTransform &m);
    void ShowWarningText(TextKey key);
    void LoadTextPanelFrom(const CPictureObj &obj, int fontSize);
    void CreateMenus();
    void SyncPanels();
    // The project was rebuilt: the page strip draws all its thumbnails anew,
    // once the operation that rebuilt it has returned to the event loop
    // (several rebuilds in one turn cost one render; drawing starts none).
    void ScheduleStripRender();
    // Repaints the feedback after it moved from where it was shown before.
    void UpdateFeedback(const QRect &shownBefore);
    void HatchHalf(QPainter &p, const QRectF &pageRect) const;
    // Tells the host once per drawn edit which page changed (not for a
    // selection, handle or scroll repaint).
    void NoteEdits();
    void RestorePage(const CPictureObjList &from);
    void TrackSelection();
    void EndGesture(int result);
    void CreateButtons();
    void PlaceButtons();
    // The hover information: shown when the mouse rested, hidden on a click.
    void ShowHoverInfo();
    void CancelHoverInfo();
    void LoadCatalogue(CSplashScreenEx *splash);
    unsigned KeyFlags(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) const;
    void SyncKeys(Qt::KeyboardModifiers mods);
    void ReleasePicture(const QString &path);
    // A picture file into a frame or picture on the page, for both drops:
    // the frame keeps its place and the picture is cropped to fill it, in one
    // undo step; a file that cannot be read changes nothing. A drop from the
    // picture list also gives it the frame settings last chosen.
    bool PutPictureInFrame(CPictureObj *obj, const QString &path, bool lastFrameSettings);
    bool PlaceNewPicture(QPoint pt, const QString &path);
    // The placement both drops share: a new picture from `path` at pt, sized
    // from its pixels within the page, at the front of the current page after
    // an undo snapshot; a panel drop onto an empty poster asks whether it
    // becomes the background. Null when the picture cannot be read.
    CPictureObj *AddPictureAt(QPoint pt, const QString &path, bool shellDrop);
    bool PlaceDroppedPicture(QPoint pt, const QString &path);
    void MoveSelectionByKey(int key, bool shift);
    void EditPicture(CPictureObj *obj);
    void EditText(CPictureObj *obj);

    CDrelmoDoc *m_pDoc = nullptr;
    CPageViewHost *m_pHost = nullptr;
    CPictureObj *m_pSelected = nullptr;
    QTransformTracker m_Tracker;
    // What the window showed while the running gesture went on (device
    // pixels): the buffer as it stood, with the feedback over it. Whatever
    // was asked to be drawn meanwhile, and the feedback itself, is drawn when
    // the gesture ends. Empty until the gesture's first paint, which draws
    // the buffer anew (the selection frame gives way to the feedback).
    QRegion m_rgnShownWhileTracking;
    bool m_bStripRenderQueued = false;
    QImage m_buffer;
    RedrawStats m_stats;
    quint64 m_nNotedEdits = 0; // the document's edit count the host last heard of
    bool m_bSpaceDown = false;
    // The page as it stood before the first Undo of a run: the last Redo returns to it.
    std::unique_ptr<CPictureObjList> m_pRedoTop;
    // Undo steps taken or restored so far; a run of arrow keys on one
    // selection with none between its presses is one step.
    quint64 m_nUndoSteps = 0;
    const CPictureObj *m_pKeyMoveObject = nullptr;
    quint64 m_nKeyMoveStep = 0;

    std::array<QAbstractButton *, 15> m_ViewButtons{};
    CChoiceButton *m_MaximizeButton = nullptr;
    CChoiceButton *m_CenterButton = nullptr;
    CColourPicker *m_pPageColourPicker = nullptr;
    COLORREF m_crPickerColour = 0xFFFFFF;
    QTimer *m_pHoverTimer = nullptr; // hover info one second after the mouse stops
    QTimer *m_pHoverHideTimer = nullptr; // and hidden two seconds after it showed
    QPoint m_ptHover;
    // Where the user last pressed a button on a page (page units), and on which
    // page: a new text goes onto that half of a spread.
    int m_nLastPressPage = -1;
    QPoint m_ptLastPress;
    CToolTip2 m_ToolTip;
    QMenu *m_ObjectMenu = nullptr;
    QMenu *m_MaximizeMenu = nullptr;
    QMenu *m_FillFitMenu = nullptr;
    CPictureWatcher *m_pWatcher = nullptr; // from the first outside edit on
    QTimer *m_pWatcherTimer = nullptr;
    QHash<QString, int> m_reloadTries; // failed reloads of a changed file
};

// The index of the image writer for a MIME type ("image/png"), with the format
// name for QImageWriter when asked; -1 when no writer has that type, and the
// caller gives up its export.
int GetEncoderClsid(const QString &mime, QByteArray *format);
