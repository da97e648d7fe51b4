/*
 * Follows a mouse drag from BeginTrack through mouse and key messages to Finish, with overridable
 * hooks deciding what each step does. A hook's 0 keeps the drag going and anything else ends it;
 * callers get 1 for a finished drag, 2 with Control held, 3 when the mouse never moved, -1 for a
 * cancel and -2 when no drag runs or one is refused or interrupted. QSelectTracker builds a rubber
 * band on these hooks.
 */
#include "view/Tracker.h"

#include <QPainter>
#include <Qt>
#include <cstdlib>

unsigned TrackKeyFlagsOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    unsigned f = 0;
    if (buttons & Qt::LeftButton)
        f |= TK_LBUTTON;
    if (buttons & Qt::RightButton)
        f |= TK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        f |= TK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        f |= TK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        f |= TK_CONTROL;
    return f;
}

int QTracker::BeginTrack(unsigned keyFlags, QPoint point, bool mouseHeldElsewhere)
{
    if (m_bTracking)
        return -2;
    if (mouseHeldElsewhere)
        return -2;
    // A hook that refuses leaves the tracker's state untouched, as nothing is stored before it
    // agrees.
    const int r = OnBeginTrack(keyFlags, point);
    if (r != 0)
        return r;
    m_bMoved = false;
    m_ptCurrent = m_ptPrevious = m_ptStart = point;
    m_nKeyFlags = keyFlags & 0x7F;
    m_bTracking = true;
    OnUpdate(m_nKeyFlags | TU_RECOMPUTE | TU_FIRST);
    return 0;
}

int QTracker::MouseMessage(TrackMessage message, unsigned keyFlags, QPoint point)
{
    if (!m_bTracking)
        return -2;
    // The erase notice goes out before the points change, so a handler still finds the state it
    // last drew.
    OnUpdate(m_nKeyFlags | TU_ERASE);
    m_ptPrevious = m_ptCurrent;
    m_ptCurrent = point;
    if (m_ptCurrent != m_ptPrevious)
        m_bMoved = true;
    m_nKeyFlags = keyFlags & 0x7F;
    const int result = OnMouseMessage(message, m_nKeyFlags, point);
    OnUpdate(m_nKeyFlags | TU_RECOMPUTE | TU_DRAW);
    return result ? Finish(result) : 0;
}

int QTracker::KeyMessage(bool down, int qtKey)
{
    if (!m_bTracking)
        return -2;
    const int result = OnKeyMessage(down, qtKey);
    return result ? Finish(result) : 0;
}

int QTracker::Interrupt() { return m_bTracking ? Finish(-2) : -2; }

int QTracker::Finish(int result)
{
    m_bTracking = false;
    // Tracking is already off here, so a DrawFeedback made from this update paints nothing.
    OnUpdate(m_nKeyFlags | TU_FINAL);
    // Only successful ends become 3; a cancel or interruption keeps its negative code.
    if (result > 0 && !m_bMoved)
        result = 3;
    return OnEndTrack(result);
}

int QTracker::OnMouseMessage(TrackMessage message, unsigned keyFlags, QPoint)
{
    switch (message) {
    case TrackMessage::LButtonUp:
        return (keyFlags & TK_CONTROL) ? 2 : 1;
    case TrackMessage::RButtonDown:
        return -1;
    default:
        return 0;
    }
}

int QTracker::OnKeyMessage(bool down, int qtKey) { return down && qtKey == Qt::Key_Escape ? -1 : 0; }

QPoint QTracker::ConstrainPoint(QPoint point, QPoint anchor, bool squareOnly)
{
    const int dx = point.x() - anchor.x();
    const int dy = point.y() - anchor.y();
    // An offset more than twice as long one way as the other snaps to that axis: 10, 4 becomes 10,
    // 0. Otherwise the longer side shrinks to the shorter and keeps its sign: -10, 6 becomes -6,
    // 6.
    if (!squareOnly) {
        if (2 * std::abs(dy) < std::abs(dx)) {
            point.setY(anchor.y());
            return point;
        }
        if (2 * std::abs(dx) < std::abs(dy)) {
            point.setX(anchor.x());
            return point;
        }
    }
    if (std::abs(dy) < std::abs(dx))
        point.setX(anchor.x() + (dx < 0 ? -std::abs(dy) : std::abs(dy)));
    else
        point.setY(anchor.y() + (dy < 0 ? -std::abs(dx) : std::abs(dx)));
    return point;
}

// --- QSelectTracker ---

int QSelectTracker::OnBeginTrack(unsigned, QPoint point)
{
    // The corners are kept as dragged, not sorted, so right may be less than left; setCoords and
    // getCoords carry them through unchanged.
    m_rcBand.setCoords(point.x(), point.y(), point.x(), point.y());
    return 0;
}

int QSelectTracker::OnEndTrack(int result)
{
    if (result <= 0)
        m_rcBand = QRect();
    return result;
}

int QSelectTracker::OnMouseMessage(TrackMessage message, unsigned keyFlags, QPoint point)
{
    int l, t, r, b;
    m_rcBand.getCoords(&l, &t, &r, &b);
    const QPoint centre((l + r) / 2, (t + b) / 2);
    if (KeyState().space) {
        if (keyFlags & TK_SHIFT) {
            point = ConstrainPoint(point, StartPoint(), false);
            SetCurrentPoint(point);
        }
        // With space held the band moves by the last step and keeps its size.
        const QPoint d = point - PreviousPoint();
        m_rcBand.setCoords(l + d.x(), t + d.y(), r + d.x(), b + d.y());
    } else {
        if (keyFlags & TK_SHIFT) {
            point = ConstrainPoint(point, centre, true);
            SetCurrentPoint(point);
        }
        // Mirroring the point keeps the centre fixed: for a band from 10 to 30 and a point at 34,
        // the left side goes to 6 and the centre stays 20.
        if (KeyState().alt) {
            l = 2 * centre.x() - point.x();
            t = 2 * centre.y() - point.y();
        }
        m_rcBand.setCoords(l, t, point.x(), point.y());
    }
    return QTracker::OnMouseMessage(message, keyFlags, point);
}

bool QSelectTracker::ShowsCross() const
{
    int l, t, r, b;
    m_rcBand.getCoords(&l, &t, &r, &b);
    // Both sides must exceed the cross's full length: with a half of 5, a side of 11 passes and 10
    // does not. A half of 0 turns the cross off.
    return m_nCrossHalf != 0 && std::abs(r - l) > 2 * m_nCrossHalf && std::abs(b - t) > 2 * m_nCrossHalf;
}

void QSelectTracker::DrawFeedback(QPainter &painter) const
{
    if (!IsTracking())
        return;
    int l, t, r, b;
    m_rcBand.getCoords(&l, &t, &r, &b);
    painter.save();
    QPen pen(Qt::black, 0, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(std::min(l, r), std::min(t, b)), QPoint(std::max(l, r), std::max(t, b))));
    if (ShowsCross()) {
        const int cx = (l + r) / 2, cy = (t + b) / 2, n = m_nCrossHalf;
        painter.setPen(QPen(Qt::black, 0));
        painter.drawLine(cx - n, cy, cx + n, cy);
        painter.drawLine(cx, cy - n, cx, cy + n);
    }
    painter.restore();
}
