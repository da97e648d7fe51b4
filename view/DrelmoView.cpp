#include "view/DrelmoView.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPolygonF>
#include <cmath>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

namespace {
CPageViewHost s_noHost;
} // namespace

CDrelmoView::CDrelmoView(QWidget *parent, CDrelmoDoc *doc) : QWidget(parent), m_pDoc(doc)
{
    setObjectName(QStringLiteral("CDrelmoView"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    // The whole client area is painted from the back buffer.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // Move with Ctrl, and the page view's rotation cursor.
    QTransformTracker::LoadCursor(6, 30988);
    QTransformTracker::LoadCursor(7, 173);
    m_Tracker.SetOptions(0xB1);
    m_Tracker.SetColours(QColor(255, 131, 6), QColor(100, 100, 100), QColor(100, 0, 0), Qt::black);
    m_pHoverTimer = new QTimer(this);
    m_pHoverTimer->setSingleShot(true);
    m_pHoverTimer->setInterval(1000);
    connect(m_pHoverTimer, &QTimer::timeout, this, &CDrelmoView::ShowHoverInfo);
    m_pHoverHideTimer = new QTimer(this);
    m_pHoverHideTimer->setSingleShot(true);
    m_pHoverHideTimer->setInterval(2000);
    connect(m_pHoverHideTimer, &QTimer::timeout, this, [this] { m_ToolTip.Hide(); });
}

void CDrelmoView::ShowHoverInfo()
{
    m_pHoverTimer->stop();
    m_ToolTip.SetText(GetHoverInfoText(m_ptHover));
    // A tip still standing from the last rest belongs to another point.
    m_ToolTip.Hide();
    m_ptHover += QPoint(10, 10);
    if (m_ToolTip.Show(m_ptHover))
        m_pHoverHideTimer->start();
}

void CDrelmoView::CancelHoverInfo()
{
    m_pHoverTimer->stop();
    m_pHoverHideTimer->stop();
    m_ToolTip.Hide();
}

CDrelmoView::~CDrelmoView() = default;

CDrelmoDoc *CDrelmoView::GetDocument() const { return m_pDoc ? m_pDoc : activeDocument(); }

CPageViewHost &CDrelmoView::Host() const { return m_pHost ? *m_pHost : s_noHost; }

CPictureObjList *CDrelmoView::CurrentPage() const
{
    const CDrelmoDoc *doc = GetDocument();
    if (!doc || doc->m_nCurrentPage < 0 || size_t(doc->m_nCurrentPage) >= doc->m_pages.size())
        return nullptr;
    return doc->m_pages[size_t(doc->m_nCurrentPage)];
}

// --- invalidation and painting ---

void CDrelmoView::InvalidatePageRect(const PageRect &r, int margin)
{
    const PageMapping map = Mapping();
    if (!map.IsValid()) {
        update();
        return;
    }
    PageRect g = r;
    g.NormalizeRect();
    g.InflateRect(margin);
    const QRectF device = map.ToDevice().mapRect(g.toRectF());
    // Handles and anti-aliased edges reach a few pixels beyond the rectangle.
    update(device.toAlignedRect().adjusted(-12, -12, 12, 12));
}

void CDrelmoView::InvalidateObject(CPictureObj *obj)
{
    if (!obj)
        return;
    PageRect r = obj->GetBoundsRect();
    const QRectF b = obj->m_path.bounds();
    if (!obj->m_path.isEmpty())
        r = r.United(PageRect(int(b.left()) - 1, int(b.top()) - 1, int(b.right()) + 2, int(b.bottom()) + 2));
    // The rotation handle sits above the frame's top edge plus its offset.
    InvalidatePageRect(r, 130);
}

void CDrelmoView::InvalidateAll() { update(); }

QRect CDrelmoView::FeedbackArea() const
{
    const QRect drawn = m_Tracker.FeedbackBounds();
    if (drawn.isEmpty())
        return QRect();
    // A cosmetic pen's line reaches a pixel beyond the mapped corners.
    return Mapping().ToDevice().mapRect(QRectF(drawn)).toAlignedRect().adjusted(-2, -2, 2, 2);
}

void CDrelmoView::UpdateFeedback(const QRect &shownBefore)
{
    // Only where the feedback was and where it is now: the buffer beneath is
    // copied, not drawn, so a move costs two small rectangles, not the view.
    update(QRegion(shownBefore).united(FeedbackArea()));
}

void CDrelmoView::paintEvent(QPaintEvent *event)
{
    if (m_buffer.size() != size() || m_buffer.isNull()) {
        m_buffer = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        m_buffer.fill(QColor(233, 233, 233));
    }
    // During a gesture the buffer is drawn once, at the gesture's first paint
    // (the selection it started may have changed the page's frames), then
    // only copied: drawing the page at every mouse move would hold the
    // pointer back.
    const bool tracking = m_Tracker.IsTracking();
    if (!tracking || m_rgnShownWhileTracking.isEmpty()) {
        // Only the invalidated region of the buffer is drawn again.
        QPainter bp(&m_buffer);
        bp.setClipRegion(event->region());
        OnDraw(bp, size());
        NoteEdits();
        ++m_stats.redraws;
        for (const QRect &r : event->region())
            m_stats.pixels += qint64(r.width()) * r.height();
        if (MayTakeFocus())
            setFocus(Qt::OtherFocusReason);
    }
    QPainter wp(this);
    // The buffer is opaque (every paint covers it with the workspace first):
    // copied, not blended pixel by pixel.
    wp.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect &r : event->region())
        wp.drawImage(r, m_buffer, r);
    wp.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (tracking) {
        wp.setTransform(Mapping().ToDevice());
        m_Tracker.DrawFeedback(wp);
        m_rgnShownWhileTracking += event->region();
    }
}

bool CDrelmoView::MayTakeFocus() const
{
    const CDrelmoDoc *doc = GetDocument();
    // The text panel edits the selected text: typing goes there.
    if (!doc || doc->m_bTextSelected || !isVisible() || hasFocus())
        return false;
    // An open popup (a picker's grid, a combo's list) or a dialog holds the keyboard.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    // The keyboard belongs to the pane the user last clicked into (the folder
    // tree's arrow keys walk the tree, not the selected picture); the view
    // takes it back only when no pane holds it, as after the start or a
    // closed dialog, or from one of its own buttons.
    const QWidget *holder = window()->focusWidget();
    if (holder && holder != this && !isAncestorOf(holder))
        return false;
    // A press that gave a control the focus: the control's click ends with the
    // release, and taking the focus now would cancel it.
    return QGuiApplication::mouseButtons() == Qt::NoButton || !holder;
}

void CDrelmoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_bButtonsCreated)
        PlaceButtons();
}

// --- CViewUpdates ---

void CDrelmoView::OnProjectReset(bool alternativeLabels)
{
    UpdateMenuTexts(alternativeLabels);
    m_pSelected = nullptr;
    // A text of the project before no longer holds the text pane.
    if (CDrelmoDoc *doc = GetDocument(); doc && doc->m_bTextSelected) {
        doc->m_bTextSelected = false;
        Host().ResetTextPanel();
    }
    m_pRedoTop.reset();
    if (!m_bFirstUpdate)
        OnInitialUpdate(); // a later update: drop flag, page colour, tracker
    m_Tracker.Hide();
    m_bRefreshPending = true;
    ScheduleStripRender();
    EnableObjectButtons(false);
    update();
}

void CDrelmoView::OnProjectOpened()
{
    CDrelmoDoc *doc = GetDocument();
    // As for a new project: no selection, the strip made anew, the hint texts at the next drawing.
    OnProjectReset(doc && doc->m_formats[doc->m_nFormat].m_nFolding == 2);
    if (!doc || m_bFirstUpdate)
        return;
    // The opened project's current page with everything that shows it: page
    // size, page colour, hint texts, the panels of the page and the strip's choice.
    if (doc->m_nProductType != ProductPoster)
        GoToPage(doc->m_nCurrentPage);
    Host().UpdateStripButtons(doc->m_nCurrentPage);
}

void CDrelmoView::OnPageChanged() { update(); }

// --- commands ---

bool CDrelmoView::OnCommand(int id)
{
    switch (id) {
    case ID_EDIT_UNDO:
        Undo();
        return true;
    case ID_EDIT_REDO:
        Redo();
        return true;
    default:
        return RunObjectCommand(id);
    }
}

bool CDrelmoView::OnUpdateCommand(int, CCmdUI &)
{
    return false; // the frame enables Undo and Redo from the document's counts
}

// --- undo and redo ---

void CDrelmoView::TakeUndoSnapshot()
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    if (!doc || !page)
        return;
    m_pRedoTop.reset();
    ++m_nUndoSteps;
    doc->TakeUndoSnapshot();
}

void CDrelmoView::RestorePage(const CPictureObjList &from)
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    if (!doc || !page)
        return;
    ++m_nUndoSteps;
    page->DeleteAll();
    from.CopyTo(page, doc->m_nProductType);
    doc->SetModifiedFlag(); // undone or redone, the page differs from the saved one
    m_pSelected = nullptr;
    Host().SetPanelPageColour(page->m_clrBackground);
    SetPageColourPickerColour(page->m_clrBackground);
    m_Tracker.Hide();
    EnableObjectButtons(false);
    update();
    emit pageEdited();
}

void CDrelmoView::Undo()
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    if (!doc || !page || doc->m_nUndoCount < 0)
        return;
    // The first Undo after an edit keeps the page as it is, so the last Redo
    // comes back to exactly this state rather than to an older snapshot.
    if (doc->m_nRedoCount < 0) {
        m_pRedoTop = std::make_unique<CPictureObjList>();
        page->CopyTo(m_pRedoTop.get(), doc->m_nProductType);
    }
    doc->m_nUndoPos = (doc->m_nUndoPos + CDrelmoDoc::kUndoPages - 1) % CDrelmoDoc::kUndoPages;
    RestorePage(*doc->m_undoRing[doc->m_nUndoPos]);
    doc->ExchangeUndoOtherPages(doc->m_nUndoPos);
    doc->m_nUndoCount -= 1;
    doc->m_nRedoCount += 1;
}

void CDrelmoView::Redo()
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    if (!doc || !page || doc->m_nRedoCount < 0)
        return;
    const int step = doc->m_nUndoPos; // the step undone last, redone now
    doc->m_nUndoPos = (doc->m_nUndoPos + 1) % CDrelmoDoc::kUndoPages;
    if (doc->m_nRedoCount == 0 && m_pRedoTop)
        RestorePage(*m_pRedoTop); // the page the first Undo left
    else
        RestorePage(*doc->m_undoRing[doc->m_nUndoPos]);
    doc->ExchangeUndoOtherPages(step);
    doc->m_nUndoCount = std::min(doc->m_nUndoCount + 1, CDrelmoDoc::kUndoPages - 1);
    doc->m_nRedoCount -= 1;
}

// --- selection and the tracker gesture ---

void CDrelmoView::Select(CPictureObj *obj)
{
    if (m_pSelected)
        InvalidateObject(m_pSelected);
    m_pSelected = obj;
    m_pKeyMoveObject = nullptr; // a new selection starts a new run of arrow keys
    TrackSelection();
    EnableObjectButtons(obj != nullptr);
    if (obj)
        InvalidateObject(obj);
}

void CDrelmoView::ForgetSelection()
{
    // Not invalidated through the object: it may be gone.
    m_pSelected = nullptr;
    m_pKeyMoveObject = nullptr;
    m_Tracker.Hide();
    EnableObjectButtons(false);
    if (CDrelmoDoc *doc = GetDocument(); doc && doc->m_bTextSelected) {
        doc->m_bTextSelected = false;
        Host().ResetTextPanel();
    }
    update();
}

void CDrelmoView::TrackSelection()
{
    if (!m_pSelected) {
        m_Tracker.Hide();
        return;
    }
    // The view's frame has no margin and no offset; the rotation handle then
    // sits 120 units below the object's top edge.
    m_Tracker.SetHandleStyle(Mapping().LogicalLength(10), 0, 0);
    const PageRect r = m_pSelected->GetBoundsRect();
    if (m_pSelected->m_bText || m_pSelected->m_path.pointCount() < 4) {
        QRect q;
        q.setCoords(r.left, r.top, r.right, r.bottom);
        m_Tracker.SetRect(q, false);
    } else {
        m_Tracker.SetPath(m_pSelected->m_path, true);
    }
}

unsigned CDrelmoView::KeyFlags(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) const
{
    return TrackKeyFlagsOf(buttons, mods);
}

void CDrelmoView::SyncKeys(Qt::KeyboardModifiers mods)
{
    TrackKeyState k;
    k.alt = mods & Qt::AltModifier;
    k.ctrl = mods & Qt::ControlModifier;
    k.space = m_bSpaceDown;
    m_Tracker.SetKeyState(k);
}

void CDrelmoView::mousePressEvent(QMouseEvent *event)
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    const PageMapping map = Mapping();
    SyncKeys(event->modifiers());
    if (m_Tracker.IsTracking()) {
        const TrackMessage msg = event->button() == Qt::RightButton ? TrackMessage::RButtonDown
                                 : event->button() == Qt::MiddleButton ? TrackMessage::MButtonDown
                                                                       : TrackMessage::LButtonDown;
        const int r = m_Tracker.MouseMessage(msg, KeyFlags(event->modifiers(), event->buttons()),
                                             map.ToPage(event->position().toPoint()));
        if (r)
            EndGesture(r);
        return;
    }
    if (!doc || !page || !map.IsValid())
        return;
    // A press beside the page tells nothing about the half the user works on.
    m_ptLastPress = map.ToPage(event->position().toPoint());
    const bool onPage = m_ptLastPress.x() >= 0 && m_ptLastPress.x() <= doc->m_nPageWidth && m_ptLastPress.y() >= 0 &&
                        m_ptLastPress.y() <= doc->m_nPageHeight;
    m_nLastPressPage = onPage ? doc->m_nCurrentPage : -1;
    const unsigned flags = KeyFlags(event->modifiers(), event->buttons());
    CancelHoverInfo();
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(flags, event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        OnRButtonDown(flags, event->position().toPoint());
}

void CDrelmoView::mouseMoveEvent(QMouseEvent *event)
{
    const PageMapping map = Mapping();
    if (!map.IsValid())
        return;
    SyncKeys(event->modifiers());
    const QPoint pt = map.ToPage(event->position().toPoint());
    if (m_Tracker.IsTracking()) {
        const QRect shownBefore = FeedbackArea();
        const int r = m_Tracker.MouseMessage(TrackMessage::MouseMove, KeyFlags(event->modifiers(), event->buttons()), pt);
        Host().SetStatusText(m_Tracker.GetStatusText());
        if (const QCursor *c = QTransformTracker::Cursor(m_Tracker.GestureCursor()))
            setCursor(*c);
        UpdateFeedback(shownBefore);
        if (r)
            EndGesture(r);
        return;
    }
    if (m_bDropPending) {
        OnPanelDrop(event->position().toPoint());
        return;
    }
    m_ptHover = event->position().toPoint();
    m_pHoverTimer->start();
    if (m_bPipettePageColour || m_bPipetteTextColour) {
        setCursor(PipetteCursor());
        // The panel's picker shows the colour under the pipette; a click applies it.
        const QPoint at = event->position().toPoint();
        if (m_buffer.rect().contains(at)) {
            const QColor c = m_buffer.pixelColor(at);
            const COLORREF colour = RGBref(c.red(), c.green(), c.blue());
            if (m_bPipettePageColour)
                Host().SetPanelPageColour(colour);
            else
                Host().SetTextPanelColour(colour);
        }
        return;
    }
    const int entry = m_Tracker.CursorEntryAt(pt);
    if (const QCursor *c = QTransformTracker::Cursor(entry))
        setCursor(*c);
    else
        unsetCursor();
}

void CDrelmoView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_Tracker.IsTracking())
        return;
    SyncKeys(event->modifiers());
    const TrackMessage msg = event->button() == Qt::LeftButton    ? TrackMessage::LButtonUp
                             : event->button() == Qt::RightButton ? TrackMessage::RButtonUp
                                                                  : TrackMessage::MButtonUp;
    // The released button is no longer in buttons(); the flags carry the keys.
    const int r = m_Tracker.MouseMessage(msg, KeyFlags(event->modifiers(), event->buttons()),
                                         Mapping().ToPage(event->position().toPoint()));
    if (r)
        EndGesture(r);
}

void CDrelmoView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        m_bSpaceDown = true;
    SyncKeys(event->modifiers());
    if (m_Tracker.IsTracking()) {
        const QRect shownBefore = FeedbackArea();
        const int r = m_Tracker.KeyMessage(true, event->key());
        if (r)
            EndGesture(r);
        else
            UpdateFeedback(shownBefore);
        return;
    }
    // Undo and redo also work where no main window gives them shortcuts.
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_Z) {
        Undo();
        return;
    }
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_Y) {
        Redo();
        return;
    }
    if (OnKeyDown(event->key(), event->modifiers()))
        return;
    QWidget::keyPressEvent(event);
}

void CDrelmoView::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        m_bSpaceDown = false;
    SyncKeys(event->modifiers());
    if (m_Tracker.IsTracking()) {
        const int r = m_Tracker.KeyMessage(false, event->key());
        if (r)
            EndGesture(r);
        return;
    }
    // Delete acts when the key comes up, not while it is held.
    if (event->key() == Qt::Key_Delete && !event->isAutoRepeat() && event->modifiers() == Qt::NoModifier) {
        OnDeleteObject();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void CDrelmoView::focusOutEvent(QFocusEvent *event)
{
    // Losing the keyboard to another window interrupts a gesture.
    if (m_Tracker.IsTracking())
        EndGesture(m_Tracker.Interrupt());
    QWidget::focusOutEvent(event);
}

void CDrelmoView::ApplyTrackedText(CPictureObj *obj, int result, const QTransform &m)
{
    // The tracker worked on the bounding rectangle; the text keeps its unrotated
    // box and its angle apart, so both are read back from the moved box.
    const PageRect b = obj->m_rcBounds, area = obj->m_rcArea;
    const int bw = area.Width(), bh = area.Height();
    QPolygonF box({QPointF(b.left, b.top), QPointF(b.left + bw, b.top), QPointF(b.left + bw, b.top + bh),
                   QPointF(b.left, b.top + bh)});
    const QPointF c(b.left + bw / 2, b.top + bh / 2);
    QTransform t;
    t.translate(b.Width() / 2 - bw / 2, b.Height() / 2 - bh / 2);
    t.translate(c.x(), c.y());
    t.rotate(obj->m_nAngle);
    t.translate(-c.x(), -c.y());
    box = (t * m).map(box);
    const QRectF world = box.boundingRect();
    const double pi = 4 * std::atan(1.0);
    int a = std::abs(obj->m_nAngle) % 360;
    if (a >= 180)
        a -= 180;
    const double rad = a * pi / 180;
    auto edge = [&](QPointF d, bool heightEdge) {
        if (d.y() == 0)
            return std::abs(d.x());
        const bool middle = a >= 45 && a < 135;
        if (!heightEdge)
            return middle ? std::abs(d.y() / std::sin(rad)) : std::abs(d.x() / std::cos(rad));
        return middle ? std::abs(d.x() / std::sin(rad)) : std::abs(d.y() / std::cos(rad));
    };
    const QPointF e1 = box[1] - box[0], e3 = box[3] - box[0];
    const int newW = int(edge(e1, false)), newH = int(edge(e3, true));
    const PageRect nb(qRound(world.left()), qRound(world.top()), qRound(world.right()), qRound(world.bottom()));
    if (result == 2) {
        obj->m_nAngle = int(std::lround(180 * std::atan2(e1.y(), e1.x()) / pi));
    } else {
        int w = bw, h = bh;
        if (!(std::abs(bw - newW) <= 3 && std::abs(b.Width() - nb.Width()) <= 3))
            w = newW;
        else if (!(std::abs(bh - newH) <= 3 && std::abs(b.Height() - nb.Height()) <= 3))
            h = newH;
        obj->m_rcArea = PageRect(area.left, area.top, area.left + w, area.top + h);
    }
    obj->m_rcBounds = nb;
    obj->m_path.clearPoints();
    obj->BuildTextPath();
}

void CDrelmoView::EndGesture(int result)
{
    // The object's old and new places below need not hold all the feedback
    // drew, nor what changed beside them while the buffer was only copied
    // (the frame of an object selected before the press, pictures arrived).
    update(m_rgnShownWhileTracking);
    m_rgnShownWhileTracking = QRegion();
    Host().SetStatusText(QString());
    unsetCursor();
    CDrelmoDoc *doc = GetDocument();
    CPictureObj *obj = m_pSelected;
    const QTransform m = m_Tracker.CloneMatrix();
    const int mode = m_Tracker.Mode(); // idle by now; the angle tells a rotation
    Q_UNUSED(mode);
    if (result == -2 && doc) {
        // The tracker refused: select again by what lies under the press point.
        if (CPictureObjList *page = CurrentPage()) {
            int handle = 0, margin = 0, offset = 0;
            m_Tracker.GetHandleStyle(handle, margin, offset);
            m_pSelected = page->HitTest(m_Tracker.StartPoint(), handle / 2, doc->m_bScrapbook);
            TrackSelection();
        }
    }
    if (result <= 0 || !obj || !doc || m.isIdentity() || !m_Tracker.Moved()) {
        update();
        return;
    }
    const int angle = m_Tracker.GestureAngle();
    TakeUndoSnapshot();
    InvalidateObject(obj);
    if (obj->m_bText) {
        ApplyTrackedText(obj, result, m);
    } else if (m.isRotating()) {
        // The unrotated rectangle keeps its place; the outline carries the turn.
        obj->m_path.transform(m);
        obj->m_nAngle = ((obj->m_nAngle + angle) % 360 + 360) % 360;
    } else {
        obj->m_path.transform(m);
        const QRectF b = m.mapRect(obj->GetBoundsRect().toRectF());
        const PageRect nb(qRound(b.left()), qRound(b.top()), qRound(b.right()), qRound(b.bottom()));
        const QRectF a = m.mapRect(obj->GetAreaRect().toRectF());
        obj->SetBoundsRect(nb);
        obj->SetAreaRect(PageRect(qRound(a.left()), qRound(a.top()), qRound(a.right()), qRound(a.bottom())));
    }
    if (!obj->m_bText)
        CheckPrintQuality(obj);
    TrackSelection();
    InvalidateObject(obj);
    if (obj->m_bText)
        CheckTextEdgeWarning(*obj);
    else
        CheckBleedWarning(*obj);
    emit pageEdited();
}
