/*
 * Keeps one zoom factor and the scroll bar positions, and derives every mapping between logical
 * units and viewport pixels from them. All zooming, whether by level, wheel, band or fit, ends in
 * SetZoom, which refreshes the scroll ranges before it reports the change; callers then scroll
 * with CenterOnPoint, because the new ranges must exist first. A left press starts a band or a
 * pan, later mouse and key events feed that drag, and EndDrag closes it. Painting reads the same
 * mapping, so drawn content and mouse positions agree.
 */
#include "view/ZoomView.h"
#include "view/Tracker.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
// Shared by every zoom view of the program and never destroyed, so no cursor
// outlives the application object in a static destructor.
std::array<std::optional<QCursor>, QZoomView::kCursorEntries> &modeCursors()
{
    static auto *table = new std::array<std::optional<QCursor>, QZoomView::kCursorEntries>();
    return *table;
}

// The view's default levels; none is exactly 1.0.
const float kDefaultLevels[] = {0.12019f, 0.360576f, 0.841346f, 1.201923f, 1.6f,
                                2.4038f,  3.0048f,   6.0096f,   12.01923f, 18.0288f};
} // namespace

// Strong focus lets the view take the keyboard by click or Tab; without focus the Space, Ctrl and
// Esc handling below would get no key events.
QZoomView::QZoomView(QWidget *parent) : QAbstractScrollArea(parent)
{
    SetZoomLevels(kDefaultLevels, int(std::size(kDefaultLevels)));
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

QZoomView::~QZoomView() = default;

bool QZoomView::SetZoomLevels(const float *levels, int count)
{
    // Checking only the two ends against the limits is enough, because the loop below proves that
    // the entries ascend between them.
    if (!levels || count <= 0 || levels[0] < kMinZoom || levels[count - 1] > kMaxZoom)
        return false;
    // The negated comparison refuses equal neighbours and also a NaN beside another entry, for
    // which a plain "less or equal" test would be false.
    for (int i = 1; i < count; ++i)
        if (!(levels[i] > levels[i - 1]))
            return false;
    m_levels.assign(levels, levels + count);
    m_level = -1;
    for (int i = 0; i < count; ++i) {
        if (levels[i] == 1.0f) {
            m_level = i;
            break;
        }
    }
    return true;
}

double QZoomView::UnitScale() const
{
    // Tenths of a millimetre: 254 to the inch.
    return logicalDpiX() / 254.0;
}

// Truncation makes the drawn scale slightly smaller than m_zoom. For example, level 0.841346 draws
// at 0.841, which at 96 dpi gives 0.841 * 96 / 254, about 0.318 pixels per unit.
double QZoomView::Scale() const
{
    // The factor is applied to a precision of 0.001.
    return std::trunc(1000.0 * m_zoom) / 1000.0 * UnitScale();
}

QSizeF QZoomView::DeviceTotal() const
{
    return m_total * Scale();
}

// Works on each axis separately: content 300 pixels wide in a 500 pixel viewport starts at x =
// 100, while an axis that fills the viewport starts at 0.
QPointF QZoomView::Origin() const
{
    const QSizeF total = DeviceTotal();
    const QSize port = viewport()->size();
    return {total.width() < port.width() ? (port.width() - total.width()) / 2 : 0.0,
            total.height() < port.height() ? (port.height() - total.height()) / 2 : 0.0};
}

// Centring and scrolling never add up on one axis: where Origin is above 0, UpdateScrollBars has
// left a range of 0 to 0. Both painting and hit positions must go through this transform to stay
// in step.
QTransform QZoomView::LogicalToDevice() const
{
    const double s = Scale();
    const QPointF o = Origin();
    return QTransform(s, 0, 0, s, o.x() - horizontalScrollBar()->value(), o.y() - verticalScrollBar()->value());
}

QPointF QZoomView::ToLogical(const QPoint &viewportPoint) const
{
    return LogicalToDevice().inverted().map(QPointF(viewportPoint));
}

// Must run after each change of viewport size, total size or zoom, since the ranges are in pixels
// at the current scale. Content 2000 pixels wide in an 800 pixel viewport gets the range 0 to
// 1200, a page step of 200 and a single step of 20. The lower limit of 1 keeps the steps usable
// for tiny or empty content.
void QZoomView::UpdateScrollBars()
{
    const QSizeF total = DeviceTotal();
    const QSize port = viewport()->size();
    const int tw = int(std::ceil(total.width())), th = int(std::ceil(total.height()));
    horizontalScrollBar()->setRange(0, std::max(0, tw - port.width()));
    verticalScrollBar()->setRange(0, std::max(0, th - port.height()));
    horizontalScrollBar()->setPageStep(std::max(1, std::min(port.width(), tw / 10)));
    verticalScrollBar()->setPageStep(std::max(1, std::min(port.height(), th / 10)));
    horizontalScrollBar()->setSingleStep(std::max(1, horizontalScrollBar()->pageStep() / 10));
    verticalScrollBar()->setSingleStep(std::max(1, verticalScrollBar()->pageStep() / 10));
}

void QZoomView::SetTotalSize(const QSizeF &logical)
{
    m_total = logical;
    UpdateScrollBars();
    viewport()->update();
}

// m_level is left alone, so a caller that moves to or off a table level has to set it itself, as
// SetZoomLevel and ZoomToRect do.
float QZoomView::SetZoom(float factor)
{
    const float old = m_zoom;
    m_wheel = 0;
    factor = std::clamp(factor, kMinZoom, kMaxZoom);
    if (factor != m_zoom) {
        m_zoom = factor;
        // The ranges are brought up to date before the hook and the signal, so a listener that
        // scrolls works with the limits of the new factor.
        UpdateScrollBars();
        OnZoomChanged(factor, old);
        emit zoomChanged(factor, old);
        viewport()->update();
    }
    return old;
}

void QZoomView::SetZoomLevel(int index, const QPointF *point)
{
    if (index < 0 || index >= LevelCount())
        return;
    // Taken before the zoom changes: ToLogical uses the current scale, so afterwards the window's
    // centre would map to a different logical point.
    const QPointF keep = point ? *point : ToLogical(viewport()->rect().center());
    m_level = index;
    SetZoom(m_levels[size_t(index)]);
    CenterOnPoint(keep);
}

// Searches by factor instead of stepping m_level, so it also works from a factor between two
// levels. With the default table, 1.0 goes in to 1.201923 and out to 0.841346.
bool QZoomView::ZoomIn(const QPointF *point)
{
    for (int i = 0; i < LevelCount(); ++i) {
        if (m_levels[size_t(i)] > m_zoom) {
            SetZoomLevel(i, point);
            return true;
        }
    }
    Beep();
    return false;
}

bool QZoomView::ZoomOut(const QPointF *point)
{
    for (int i = LevelCount() - 1; i >= 0; --i) {
        if (m_levels[size_t(i)] < m_zoom) {
            SetZoomLevel(i, point);
            return true;
        }
    }
    Beep();
    return false;
}

void QZoomView::ZoomToRect(const QRectF &rect)
{
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // The room the window has with both scroll bars shown.
    double W = viewport()->width() - (verticalScrollBar()->isVisible() ? 0 : bar);
    double H = viewport()->height() - (horizontalScrollBar()->isVisible() ? 0 : bar);
    const QRectF r = rect.normalized();
    const double w = r.width() * UnitScale(), h = r.height() * UnitScale();
    if (w <= 0 || h <= 0)
        return;
    double zoom;
    // Cross-multiplied form of w / W < h / H: true when the height is the tighter side and
    // therefore decides the zoom. The zero sizes returned above would otherwise reach the
    // divisions below.
    if (w * H < h * W) {
        if (w < W)
            H += bar; // no horizontal bar will be needed
        // One pixel is held back, so that rounding up in UpdateScrollBars does not push the
        // rectangle past the window.
        zoom = (H - 1) / h;
    } else {
        if (h < H)
            W += bar;
        zoom = (W - 1) / w;
    }
    SetZoom(float(zoom));
    // The factor comes from the rectangle and not from the table, so no level is current.
    m_level = -1;
    CenterOnPoint(r.center());
}

void QZoomView::ZoomToFit(bool bothMargins)
{
    const QSizeF t = m_total;
    // Without a size there is nothing to fit: the margins alone would zoom
    // into empty space.
    if (t.width() <= 0 || t.height() <= 0)
        return;
    ZoomToRect(bothMargins ? QRectF(0, 0, t.width() + 300, t.height() + 300)
                           : QRectF(0, 0, t.width() + 100, t.height()));
}

// Scrolls by the distance between where the point is now and the viewport's centre. The scroll
// bars clamp the value, so a point near the content's edge comes only as close to the centre as
// the range allows.
void QZoomView::CenterOnPoint(const QPointF &point)
{
    const QPointF device = LogicalToDevice().map(point);
    const QPointF delta = device - QPointF(viewport()->rect().center());
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + int(std::lround(delta.x())));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::lround(delta.y())));
}

// A drag under way is not affected: it goes on with the mode stored in m_dragMode at the press,
// and its cursor stays until EndDrag.
int QZoomView::SetMode(int mode)
{
    const int old = m_mode;
    m_mode = mode;
    UpdateModeCursor();
    return old;
}

void QZoomView::SetModeCursor(int entry, const QCursor &cursor)
{
    if (entry >= 0 && entry < kCursorEntries)
        modeCursors()[size_t(entry)] = cursor;
}

void QZoomView::OnZoomChanged(float, float) {}

void QZoomView::OnDraw(QPainter &) {}

void QZoomView::Beep() const
{
    if (m_beep != kSilent)
        QApplication::beep();
}

// Space wins over the set mode, and Ctrl swaps the two zoom directions; Ctrl has no effect on
// panning or on ModeNone.
int QZoomView::EffectiveMode(Qt::KeyboardModifiers modifiers, bool spaceDown) const
{
    int mode = spaceDown ? int(ModePan) : m_mode;
    if ((modifiers & Qt::ControlModifier) && (mode == ModeZoomIn || mode == ModeZoomOut))
        mode = mode == ModeZoomIn ? ModeZoomOut : ModeZoomIn;
    return mode;
}

// Does nothing during a drag, whose own cursor must stay. The range test keeps ModeNone away from
// entry 0, the band cursor.
void QZoomView::UpdateModeCursor()
{
    if (m_drag != Drag::None)
        return;
    const int mode = EffectiveMode(QApplication::keyboardModifiers(), m_spaceDown);
    if (mode >= ModeZoomIn && mode <= ModePan && modeCursors()[size_t(mode)])
        viewport()->setCursor(*modeCursors()[size_t(mode)]);
}

void QZoomView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().color(QPalette::Window));
    p.setTransform(LogicalToDevice());
    OnDraw(p);
    // The zoom band over the content, in viewport pixels.
    if (m_band && m_band->IsTracking()) {
        p.resetTransform();
        m_band->DrawFeedback(p);
    }
}

// The base class goes first; the ranges are then computed from the viewport's new size.
void QZoomView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

// Repaints the whole viewport instead of shifting its pixels; paintEvent reads the new scroll
// values through LogicalToDevice.
void QZoomView::scrollContentsBy(int, int)
{
    viewport()->update();
}

// Common end of band and pan, finished or cancelled. The saved cursor is the one shown before the
// press, and it is cleared so that it cannot be restored a second time.
void QZoomView::EndDrag()
{
    m_drag = Drag::None;
    if (m_savedCursor)
        viewport()->setCursor(*m_savedCursor);
    m_savedCursor.reset();
    viewport()->update();
}

// The key state is set before the message, so the tracker handles this event with the keys held
// now. A result of 0 means that the band goes on; any other value ends it.
void QZoomView::FeedBand(TrackMessage message, QMouseEvent *event)
{
    // Space moves the band, Shift squares it, Alt grows it about its centre.
    m_band->SetKeyState({event->modifiers().testFlag(Qt::AltModifier), m_spaceDown,
                         event->modifiers().testFlag(Qt::ControlModifier)});
    const QPoint pos = event->position().toPoint();
    const int result = m_band->MouseMessage(message, TrackKeyFlagsOf(event->buttons(), event->modifiers()), pos);
    viewport()->update();
    if (result != 0)
        BandEnded(result, event->modifiers());
}

// The band is read first, then the drag is closed, then the zoom is made. The press point is
// turned into logical units before zooming, while the scale it was clicked at still holds.
void QZoomView::BandEnded(int result, Qt::KeyboardModifiers modifiers)
{
    const QRect band = m_band->Band();
    EndDrag();
    if (result < 0)
        return; // cancelled: nothing zooms
    const QPointF press = ToLogical(m_pressPoint);
    // A band narrower than a drag is a click that slipped.
    const bool click = result == 3 || (std::abs(band.right() - band.left()) < QApplication::startDragDistance() &&
                                       std::abs(band.bottom() - band.top()) < QApplication::startDragDistance());
    if (click) {
        // Ctrl is read when the button is released, and it reverses clicks only; a band dragged in
        // zoom-in mode zooms in even with Ctrl held.
        int mode = m_dragMode;
        if (modifiers & Qt::ControlModifier)
            mode = mode == ModeZoomIn ? ModeZoomOut : ModeZoomIn;
        mode == ModeZoomIn ? ZoomIn(&press) : ZoomOut(&press);
    } else if (m_dragMode == ModeZoomIn) {
        int l, t, r, b;
        band.getCoords(&l, &t, &r, &b);
        // The band may have been dragged up or to the left, so the mapped corners are normalized
        // before use.
        ZoomToRect(QRectF(ToLogical(QPoint(l, t)), ToLogical(QPoint(r, b))).normalized());
    } else {
        // Zoom out never zooms to a band: one level out about the press point.
        ZoomOut(&press);
    }
    UpdateModeCursor();
}

void QZoomView::mousePressEvent(QMouseEvent *event)
{
    // While a drag runs, other buttons start nothing new; the right button goes to the tracker for
    // a band or ends a pan directly.
    if (m_drag == Drag::Band) {
        if (event->button() == Qt::RightButton)
            FeedBand(TrackMessage::RButtonDown, event);
        return;
    }
    if (m_drag == Drag::Pan) {
        // The right button cancels a pan.
        if (event->button() == Qt::RightButton)
            EndDrag();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const int mode = m_spaceDown ? int(ModePan) : m_mode;
    m_pressPoint = m_lastPoint = event->position().toPoint();
    // The mode is fixed for the whole gesture, so releasing Space during a pan does not turn it
    // into something else.
    m_dragMode = mode;
    auto useCursor = [this](int entry) {
        m_savedCursor = viewport()->cursor();
        if (modeCursors()[size_t(entry)])
            viewport()->setCursor(*modeCursors()[size_t(entry)]);
    };
    if (mode == ModeZoomIn || mode == ModeZoomOut) {
        if (!m_band)
            m_band = std::make_unique<QSelectTracker>();
        // A result other than 0 means that no band was started, so m_drag stays None and later
        // moves are not fed to the tracker.
        if (m_band->BeginTrack(TrackKeyFlagsOf(event->buttons(), event->modifiers()), m_pressPoint) != 0)
            return;
        m_drag = Drag::Band;
        useCursor(0);
        viewport()->update();
    } else if (mode == ModePan) {
        m_drag = Drag::Pan;
        useCursor(4);
    }
}

void QZoomView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_drag == Drag::Band) {
        FeedBand(TrackMessage::MouseMove, event);
    } else if (m_drag == Drag::Pan) {
        // The content follows the mouse.
        const QPoint d = m_lastPoint - pos;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + d.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() + d.y());
    }
    m_lastPoint = pos;
}

void QZoomView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_drag == Drag::None || event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    if (m_drag == Drag::Band)
        FeedBand(TrackMessage::LButtonUp, event);
    else
        EndDrag();
}

// Small steps from fine wheels add up: three turns of 40 reach 120 and zoom one level. Without
// Ctrl the base class scrolls as usual.
void QZoomView::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier))
        return QAbstractScrollArea::wheelEvent(event);
    // Turning the wheel away from the user zooms out; a zoom resets the sum, a
    // beep at the end of the table does not.
    m_wheel += event->angleDelta().y();
    if (m_wheel >= 120)
        ZoomOut();
    else if (m_wheel <= -120)
        ZoomIn();
    event->accept();
}

void QZoomView::keyPressEvent(QKeyEvent *event)
{
    // Auto-repeat is ignored on press and release alike, so holding Space counts as one long press
    // even where the system sends repeated releases.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        m_spaceDown = true;
    // Esc ends only the gesture it interrupts: passed on, it would also
    // close the window the view lies in.
    if (event->key() == Qt::Key_Escape && m_drag == Drag::Band) {
        const int result = m_band->KeyMessage(true, Qt::Key_Escape);
        if (result != 0)
            BandEnded(result, event->modifiers());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_drag == Drag::Pan) {
        EndDrag();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Control || event->key() == Qt::Key_Space)
        UpdateModeCursor();
    QAbstractScrollArea::keyPressEvent(event);
}

void QZoomView::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        m_spaceDown = false;
    if (event->key() == Qt::Key_Control || event->key() == Qt::Key_Space)
        UpdateModeCursor();
    QAbstractScrollArea::keyReleaseEvent(event);
}

// Ctrl may have changed while the mouse was elsewhere, so the cursor is chosen again on entry.
void QZoomView::enterEvent(QEnterEvent *event)
{
    UpdateModeCursor();
    QAbstractScrollArea::enterEvent(event);
}
