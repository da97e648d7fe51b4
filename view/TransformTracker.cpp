/*
 * Turns a drag on a selection frame into a matrix. SetRect, SetBounds and SetPath feed SetFrame,
 * which lays out the untransformed points in m_base. OnBeginTrack picks handle, mode and reference
 * point, each OnMouseMessage rebuilds m_matrix, and OnUpdate maps m_base through it into m_trans,
 * which DrawFeedback paints. OnEndTrack keeps the matrix for CloneMatrix or resets it. After a
 * gesture that moved, m_trans stays transformed, so the frame must be set again before the next
 * one, or the reference points no longer match.
 */
#include "view/TransformTracker.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// CRect-style extents: right and bottom are coordinates, not last pixels.
int widthOf(const QRect &r) { return r.right() - r.left(); }
// QRect::width() and height() would count one more, because Qt treats right and bottom as the last
// pixel inside.
int heightOf(const QRect &r) { return r.bottom() - r.top(); }

// Halves go up for negative values too (-2.5 gives -2), so rounding does not change direction
// where coordinates cross zero.
QPoint roundPoint(QPointF p) { return QPoint(int(std::floor(p.x() + 0.5)), int(std::floor(p.y() + 0.5))); }

QPoint mid(QPoint a, QPoint b) { return QPoint((a.x() + b.x()) / 2, (a.y() + b.y()) / 2); }

// --- the program's cursors, drawn here ---

QPixmap cursorCanvas()
{
    // A new QPixmap has undefined content, so it has to be filled before anything is drawn on it.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    return pm;
}

// A double-headed arrow through the centre, along the angle (degrees).
QCursor arrowCursor(double angle)
{
    QPixmap pm = cursorCanvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(16, 16);
    p.rotate(angle);
    QPolygonF arrow({{-11, 0}, {-6, -5}, {-6, -2}, {6, -2}, {6, -5}, {11, 0}, {6, 5}, {6, 2}, {-6, 2}, {-6, 5}});
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(Qt::black);
    p.drawPolygon(arrow);
    // The painter must let go of the pixmap before the cursor is made from it.
    p.end();
    return QCursor(pm, 16, 16);
}

QCursor moveCursor()
{
    QPixmap pm = cursorCanvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(16, 16);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(Qt::black);
    for (int i = 0; i < 4; ++i) {
        // One arrow pointing up, drawn four times with a quarter turn between; the square drawn
        // afterwards covers the seams in the middle.
        p.drawPolygon(QPolygonF({{0, -12}, {-5, -7}, {-2, -7}, {-2, -2}, {2, -2}, {2, -7}, {5, -7}}));
        p.rotate(90);
    }
    p.drawRect(QRectF(-2, -2, 4, 4));
    p.end();
    return QCursor(pm, 16, 16);
}

QCursor rotateCursor()
{
    QPixmap pm = cursorCanvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(16, 16);
    p.setBrush(Qt::NoBrush);
    // The wide white arc goes first and the narrower black one over it, which leaves a white edge
    // of one unit on both sides. Qt counts arc angles in sixteenths of a degree.
    for (const auto &[colour, width] : {std::pair{QColor(Qt::white), 4.0}, std::pair{QColor(Qt::black), 2.0}}) {
        p.setPen(QPen(colour, width));
        p.drawArc(QRectF(-9, -9, 18, 18), 30 * 16, 270 * 16);
    }
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygonF({{4, -13}, {12, -8}, {3, -3}}));
    p.end();
    return QCursor(pm, 16, 16);
}

// Created on first use and empty until a constructor or LoadCursor fills it. Pixmaps need a
// running QGuiApplication, so it must not be filled during static initialisation.
std::array<std::optional<QCursor>, QTransformTracker::kCursorEntries> &cursorTable()
{
    static std::array<std::optional<QCursor>, QTransformTracker::kCursorEntries> table;
    return table;
}

std::optional<QCursor> cursorForId(int id)
{
    switch (id) {
    case 30983: return arrowCursor(45);  // top-left / bottom-right
    case 30984: return arrowCursor(-45); // top-right / bottom-left
    case 30985: return arrowCursor(90);  // top and bottom edges
    case 30986: return arrowCursor(0);   // left and right edges
    case 30987: return rotateCursor();
    case 30988: return moveCursor();
    case 173: return rotateCursor();     // the page view's rotation cursor
    default: return std::nullopt;
    }
}

} // namespace

// Fills the shared table when entry 0 is empty, and then only the empty entries, so a cursor set
// earlier by LoadCursor stays. An entry other than 0 that LoadCursor has emptied stays empty while
// entry 0 is filled.
QTransformTracker::QTransformTracker()
{
    auto &table = cursorTable();
    if (!table[0]) {
        // The order is the one CursorEntryForHandle counts on: 0 and 1 corners, 2 and 3 edges, 5
        // and 6 moving, 7 rotating, 8 and 9 shearing.
        static const int ids[kCursorEntries] = {30983, 30984, 30985, 30986, 30987, 30988, 30988, 30987, 30987, 30987};
        for (int i = 0; i < kCursorEntries; ++i)
            if (!table[size_t(i)])
                table[size_t(i)] = cursorForId(ids[i]);
    }
}

bool QTransformTracker::LoadCursor(int entry, int cursorId)
{
    if (entry < 0 || entry >= kCursorEntries)
        return false;
    cursorTable()[size_t(entry)] = cursorForId(cursorId);
    return cursorTable()[size_t(entry)].has_value();
}

// The pointer leads into the shared table, so do not keep it across a LoadCursor of the same
// entry. Null for an entry out of range or without a picture.
const QCursor *QTransformTracker::Cursor(int entry)
{
    if (entry < 0 || entry >= kCursorEntries || !cursorTable()[size_t(entry)])
        return nullptr;
    return &*cursorTable()[size_t(entry)];
}

void QTransformTracker::SetColours(QColor frame, QColor handleBorder, QColor outline, QColor path)
{
    m_crFrame = frame;
    m_crHandleBorder = handleBorder;
    m_crOutline = outline;
    m_crPath = path;
}

void QTransformTracker::SetRect(QRect rect, bool keepAspect)
{
    // A rectangle has no outline of its own: one left from an object tracked
    // before would be hit-tested and drawn with this frame's gestures.
    m_path.reset();
    SetFrame(rect, keepAspect);
}

// Shared end of SetRect and SetPath; it leaves m_path alone, so the caller settles that first.
// With the default style, 100,100 to 300,200 is tracked as 96,96 to 304,204.
void QTransformTracker::SetFrame(QRect rect, bool keepAspect)
{
    m_bKeepAspect = keepAspect;
    int l, t, r, b;
    rect.getCoords(&l, &t, &r, &b);
    m_rcTracked.setCoords(std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b));
    // Tested before the margin is added, since the margin would give even an empty rectangle some
    // size. An empty one leaves the old handles and matrix in place, so callers have to look at
    // m_bVisible.
    m_bVisible = widthOf(m_rcTracked) > 0 && heightOf(m_rcTracked) > 0;
    if (!m_bVisible)
        return;
    m_rcTracked.adjust(-m_nFrameMargin, -m_nFrameMargin, m_nFrameMargin, m_nFrameMargin);
    m_matrix.reset();
    UpdateHandles(true);
}

void QTransformTracker::SetBounds(int x, int y, int width, int height, bool keepAspect)
{
    // Set by coordinates because QRect(x, y, width, height) would put the right edge at x + width
    // - 1.
    QRect r;
    r.setCoords(x, y, x + width, y + height);
    SetRect(r, keepAspect);
}

void QTransformTracker::SetPath(const qb::GraphicsPath &path, bool keepAspect)
{
    m_path = path.toPainterPath();
    const QRectF b = path.bounds();
    QRect r;
    // Rounded outwards so that the frame encloses the whole outline: 10.2 to 20.7 becomes 10 to
    // 21.
    r.setCoords(int(std::floor(b.left())), int(std::floor(b.top())), int(std::ceil(b.right())),
                int(std::ceil(b.bottom())));
    SetFrame(r, keepAspect);
}

// Takes the old margin off before the new one goes on, so repeated calls do not make the frame
// grow. The rotation handle keeps its place.
void QTransformTracker::SetHandleStyle(int handleSize, int frameMargin, int handleOffset)
{
    const QPoint pivot = m_trans[4];
    m_rcTracked.adjust(m_nFrameMargin, m_nFrameMargin, -m_nFrameMargin, -m_nFrameMargin);
    m_nHandleSize = handleSize;
    m_nFrameMargin = frameMargin;
    m_nHandleOffset = handleOffset;
    m_rcTracked.adjust(-m_nFrameMargin, -m_nFrameMargin, m_nFrameMargin, m_nFrameMargin);
    UpdateHandles(false);
    m_trans[4] = m_base[4] = pivot;
}

void QTransformTracker::GetHandleStyle(int &handleSize, int &frameMargin, int &handleOffset) const
{
    handleSize = m_nHandleSize;
    frameMargin = m_nFrameMargin;
    handleOffset = m_nHandleOffset;
}

// Sets the corners clockwise from top-left, pushed out by the handle offset, while m_rcTracked
// itself stays unchanged. For a tracked 96,96 to 304,204 they span 94,94 to 306,206, and a reset
// puts the rotation handle at 200,214.
void QTransformTracker::UpdateHandles(bool resetPivot)
{
    QRect f = m_rcTracked;
    f.adjust(-m_nHandleOffset, -m_nHandleOffset, m_nHandleOffset, m_nHandleOffset);
    m_base[0] = QPoint(f.left(), f.top());
    m_base[1] = QPoint(f.right(), f.top());
    m_base[2] = QPoint(f.right(), f.bottom());
    m_base[3] = QPoint(f.left(), f.bottom());
    if (resetPivot)
        m_base[4] = QPoint((m_rcTracked.left() + m_rcTracked.right()) / 2, f.top() + 120);
    else
        m_base[4] = m_trans[4];
    // Both sets must start equal, as ToggleReferencePoint takes one reference point from each.
    m_trans = m_base;
}

// Only corners and pivot are stored; edge handles are worked out as midpoints, so they follow a
// transformed frame by themselves. A number outside 0 to 7 gives the pivot, which
// ToggleReferencePoint relies on when it turns handle 8 into 12.
QPoint QTransformTracker::HandlePoint(int handle, bool transformed) const
{
    const auto &p = transformed ? m_trans : m_base;
    switch (handle) {
    case 0: return p[0];
    case 1: return mid(p[0], p[1]);
    case 2: return p[1];
    case 3: return mid(p[1], p[2]);
    case 4: return p[2];
    case 5: return mid(p[2], p[3]);
    case 6: return p[3];
    case 7: return mid(p[3], p[0]);
    default: return p[4];
    }
}

QRect QTransformTracker::HandleRect(int handle) const
{
    const QPoint c = HandlePoint(handle);
    // Integer halving: an odd size of 5 gives the same square as 4.
    const int h = m_nHandleSize / 2;
    QRect r;
    r.setCoords(c.x() - h, c.y() - h, c.x() + h, c.y() + h);
    return r;
}

// Handles are tried before the inside, and where they overlap on a small frame the lowest number
// wins. Does not look at m_bVisible; the callers here do that first.
int QTransformTracker::HitTest(QPoint point) const
{
    auto inside = [](const QRect &r, QPoint p) {
        return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
    };
    int hit = -1;
    for (int h = 0; h <= 8 && hit < 0; ++h)
        if (inside(HandleRect(h), point))
            hit = h;
    if (hit < 0 && inside(m_rcTracked, point))
        hit = 9;
    if (hit == 8 && !(m_nOptions & OptRotationHandle))
        hit = 9;
    // Only an inside hit has to lie on the outline, so handles work even where the outline does
    // not reach them.
    if (hit == 9 && m_path && !m_path->contains(QPointF(point)))
        return -1;
    return hit;
}

// Serves both hovering and a running gesture. Testing m_nMode besides Ctrl keeps the rotation or
// shear cursor when Ctrl is let go in mid-gesture.
int QTransformTracker::CursorEntryForHandle(int handle) const
{
    const bool ctrl = KeyState().ctrl;
    if (KeyState().space)
        handle = 9;
    int entry = -1;
    if (handle == 9)
        entry = ctrl ? 6 : 5;
    else if (handle == 8)
        entry = 7;
    else if (handle >= 0 && handle < 8 && (handle & 1)) {
        // Handles 1 and 5 give 0 (vertical arrow), 3 and 7 give 1 (horizontal arrow).
        const int b = (handle >> 1) & 1;
        entry = ((ctrl && (m_nOptions & OptShear)) || m_nMode == ModeShear) ? b + 8 : b + 2;
    } else if (handle >= 0 && handle < 8) {
        entry = ((ctrl && (m_nOptions & OptRotateWithCtrl)) || m_nMode == ModeRotate)
                    ? 7
                    : (((handle >> 1) & 1) ^ int(m_bMirrored));
    }
    // An emptied table entry gives -1, so the caller never gets an entry without a cursor.
    return Cursor(entry) ? entry : -1;
}

int QTransformTracker::CursorEntryAt(QPoint point) const
{
    if (!m_bVisible)
        return -1;
    const int hit = HitTest(point);
    return hit < 0 ? -1 : CursorEntryForHandle(hit);
}

// True means the pivot is the reference point, false the opposite handle. With options 0xB1, Alt
// is ignored, so scaling gets false and rotating gets true.
bool QTransformTracker::CurrentToggle() const
{
    bool toggle = (m_nOptions & OptAltToggles) ? KeyState().alt : false;
    if (m_nMode == ModeRotate && (m_nOptions & OptInvertToggleInRotation))
        toggle = !toggle;
    return toggle;
}

// Chooses the point that stays put and stores it twice: in the untouched frame (m_ptBaseRef) and
// where it is now (m_ptCurRef). The matrices carry the first onto the second.
void QTransformTracker::ToggleReferencePoint(bool usePivot)
{
    m_bRefToggle = usePivot;
    if (m_nHit < 0 || m_nHit > 8)
        return; // a move has no reference point
    // Flipping bit 2 gives the opposite handle: 0 and 4, 1 and 5, 2 and 6, 3 and 7.
    const int r = usePivot ? 8 : (m_nHit ^ 4);
    m_ptBaseRef = HandlePoint(r, false);
    m_ptCurRef = HandlePoint(r, true);
    if (m_nMode == ModeRotate) {
        // Rotation takes its height from the middle of the frame instead of the handle. With the
        // pivot at 200,214 and corners from 94 to 206, the centre becomes 200,150.
        m_ptBaseRef.setY(m_base[1].y() + (m_base[2].y() - m_base[1].y()) / 2);
        m_ptCurRef.setY(m_trans[1].y() + (m_trans[2].y() - m_trans[1].y()) / 2);
        const int c = m_nHit / 2;
        const QPoint d = m_base[size_t(c)] - m_ptBaseRef;
        m_fStartAngle = float(std::atan2(double(d.y()), double(d.x() + 20)) * (180.0 / (4.0 * std::atan(1.0))));
    }
}

int QTransformTracker::OnBeginTrack(unsigned keyFlags, QPoint point)
{
    m_matrix.reset();
    if (!m_bVisible)
        return -2;
    m_nHit = HitTest(point);
    if (m_nHit < 0)
        return -2;
    m_bClamped = false;
    m_bSpaceMoved = false;
    if (m_nHit == 9) {
        m_nMode = ModeMove;
    } else {
        m_nMode = ModeScale;
        const bool edge = m_nHit < 8 && (m_nHit & 1);
        if (keyFlags & TK_CONTROL) {
            if (edge && (m_nOptions & OptShear))
                m_nMode = ModeShear;
            else if (!edge && (m_nOptions & OptRotateWithCtrl))
                m_nMode = ModeRotate;
        }
        if (m_nHit == 8 && heightOf(m_rcLimit) == 0)
            m_nMode = ModeRotate;
    }
    // The mode must be settled before this line, because CurrentToggle, ToggleReferencePoint and
    // CursorEntryForHandle all read it.
    ToggleReferencePoint(CurrentToggle());
    m_nGestureCursor = CursorEntryForHandle(m_nHit);
    return 0;
}

void QTransformTracker::ClampToLimitRect(QPoint &p, QPoint anchor, bool forMove) const
{
    const QRect &R = m_rcTracked;
    const QRect &L = m_rcLimit;
    // A move holds the frame inside the limit, not the mouse. Frame left 96, limit left 0, press
    // at x 150, mouse at 40: the frame would land at -14, so x becomes 54 and it stops at 0. If
    // the frame is larger than the limit, the later bottom and right tests win.
    if (forMove) {
        const QPoint d = p - anchor;
        if (R.top() + d.y() < L.top())
            p.setY(anchor.y() + L.top() - R.top());
        if (R.left() + d.x() < L.left())
            p.setX(anchor.x() + L.left() - R.left());
        if (L.bottom() < R.bottom() + d.y())
            p.setY(anchor.y() + L.bottom() - R.bottom());
        if (L.right() < R.right() + d.x())
            p.setX(anchor.x() + L.right() - R.right());
        return;
    }
    // Scaling clamps the mouse point itself, and only along the axes the grabbed handle can
    // change.
    const bool corner = m_nHit % 2 == 0 || m_nHit == 8;
    const bool horizontalEdge = m_nHit == 1 || m_nHit == 5;
    if (corner || !horizontalEdge)
        p.setX(std::max(std::min(p.x(), L.right()), L.left()));
    if (corner || horizontalEdge)
        p.setY(std::max(std::min(p.y(), L.bottom()), L.top()));
}

int QTransformTracker::OnMouseMessage(TrackMessage message, unsigned keyFlags, QPoint point)
{
    // Compared on each message, so a toggle key pressed or released in mid-gesture changes the
    // reference point at once.
    const bool toggle = CurrentToggle();
    if (toggle != m_bRefToggle)
        ToggleReferencePoint(toggle);

    if (KeyState().space) {
        const QPoint d = point - PreviousPoint();
        // Adds just the latest step after the matrix built so far, so the scale or rotation
        // already reached is kept while the frame is carried along.
        m_matrix = m_matrix * QTransform::fromTranslate(d.x(), d.y());
        UpdateStatusText(1, float(point.x()), float(point.y()));
        m_bSpaceMoved = true;
        return QTracker::OnMouseMessage(message, keyFlags, point);
    }
    if (m_bSpaceMoved) {
        // The current reference point now includes the space offset.
        m_trans[0] = roundPoint(m_matrix.map(QPointF(m_base[0])));
        for (size_t i = 0; i < 5; ++i)
            m_trans[i] = roundPoint(m_matrix.map(QPointF(m_base[i])));
        // Has to follow the remapping above, since it reads m_ptCurRef from m_trans.
        ToggleReferencePoint(m_bRefToggle);
        m_bSpaceMoved = false;
    }

    switch (m_nMode) {
    case ModeMove: {
        if (keyFlags & TK_SHIFT) {
            const QPoint s = StartPoint();
            // Horizontal wins only if it is more than twice the vertical distance: 100 by 40 stays
            // horizontal, 100 by 50 already goes vertical.
            if (2 * std::abs(point.y() - s.y()) < std::abs(point.x() - s.x()))
                point.setY(s.y());
            else
                point.setX(s.x());
        }
        // Comes after the Shift constraint so that the limit has the last word.
        if (m_bLimit && widthOf(m_rcLimit) != 0)
            ClampToLimitRect(point, StartPoint(), true);
        const QPoint d = point - StartPoint();
        m_matrix = QTransform::fromTranslate(d.x(), d.y());
        UpdateStatusText(1, float(m_trans[0].x()), float(m_trans[0].y()));
        break;
    }
    case ModeScale: {
        if (m_bLimit && widthOf(m_rcLimit) != 0) {
            ClampToLimitRect(point, StartPoint(), false);
            m_bClamped = true;
        }
        // The factors compare the mouse's distance from the reference now with that at the press,
        // so they start at 1 even if the handle was not hit in its centre.
        const QPoint d = point - m_ptCurRef;
        const QPoint e = StartPoint() - m_ptBaseRef;
        double sx = 1, sy = 1;
        auto factor = [&](int num, int den) {
            // A press level with the reference point gives no distance to divide by; that axis
            // then keeps its size.
            double f = den != 0 ? double(num) / den : 1.0;
            if (!(m_nOptions & OptNegativeScale) && f < 0)
                f = 0;
            return f;
        };
        const bool corner = m_nHit % 2 == 0 || m_nHit == 8;
        if (corner) {
            sx = factor(d.x(), e.x());
            sy = factor(d.y(), e.y());
            if (m_bKeepAspect || !(keyFlags & TK_SHIFT)) {
                // The smaller factor wins: 1.5 and 1 become 1 and 1. Each axis keeps its own sign.
                if (std::abs(sx) > std::abs(sy))
                    sx = std::copysign(std::abs(sy), sx);
                else
                    sy = std::copysign(std::abs(sx), sy);
            }
            // Each mirrored axis swaps the two diagonals, so mirroring both brings the first arrow
            // back.
            const int entry = ((m_nHit >> 1) & 1) ^ int(m_bMirrored) ^ int(sx < 0) ^ int(sy < 0);
            if (Cursor(entry))
                m_nGestureCursor = entry;
        } else if (m_nHit == 1 || m_nHit == 5) {
            sy = factor(d.y(), e.y());
            if (m_bKeepAspect)
                sx = sy;
        } else {
            sx = factor(d.x(), e.x());
            if (m_bKeepAspect)
                sy = sx;
        }
        // Smallest size, measured with the frame margin. Either test replaces both factors: at 208
        // by 108 and factor 0.1 the width of 20.8 passes, but the height of 10.8 raises both to
        // about 0.185, giving 38.5 by 20.
        const double m = (m_bKeepAspect && !m_bClamped) ? 200 : 20;
        const int W = widthOf(m_rcTracked);
        const int H = heightOf(m_rcTracked);
        if (W != 0 && W * sx < m)
            sx = sy = m / W;
        if (H != 0 && H * sy < m)
            sx = sy = m / H;
        // QTransform products apply the left operand first: reference point to the origin, scale
        // there, then out to its current place. Another order would make the reference point
        // drift.
        m_matrix = QTransform::fromTranslate(-m_ptBaseRef.x(), -m_ptBaseRef.y()) * QTransform::fromScale(sx, sy) *
                   QTransform::fromTranslate(m_ptCurRef.x(), m_ptCurRef.y());
        UpdateStatusText(2, float(W * sx), float(H * sy));
        break;
    }
    case ModeRotate: {
        // With a limit of some width, rotation leaves the matrix as it is.
        if (m_bLimit && widthOf(m_rcLimit) != 0)
            break;
        const QPoint d = point - m_ptCurRef;
        double a = std::atan2(double(d.y()), double(d.x())) * 180.0 / kPi - m_fStartAngle;
        while (a <= -180)
            a += 360;
        const int step = (keyFlags & TK_SHIFT) ? 1 : 5;
        int n = int((a + 367.5) / step) * step;
        while (n > 180)
            n -= 360;
        QTransform rot;
        rot.rotate(n);
        m_matrix = QTransform::fromTranslate(-m_ptBaseRef.x(), -m_ptBaseRef.y()) * rot *
                   QTransform::fromTranslate(m_ptCurRef.x(), m_ptCurRef.y());
        m_nAngle = n;
        // The matrix turns clockwise for a positive n, while the text counts the other way: a turn
        // of 15 reads as -15 unless mirrored.
        UpdateStatusText(3, float(m_bMirrored ? n : -n), 0);
        break;
    }
    default:
        break;
    }
    // Passes on the point as changed by Shift and the limit, not the raw mouse position.
    return QTracker::OnMouseMessage(message, keyFlags, point);
}

int QTransformTracker::OnKeyMessage(bool down, int qtKey)
{
    // The cursor is chosen from KeyState(), so the owner has to call SetKeyState before it passes
    // on the key event.
    if (qtKey == Qt::Key_Control || qtKey == Qt::Key_Space)
        m_nGestureCursor = CursorEntryForHandle(m_nHit);
    return QTracker::OnKeyMessage(down, qtKey);
}

void QTransformTracker::OnUpdate(unsigned flags)
{
    if (!(flags & TU_RECOMPUTE))
        return;
    // Always maps from m_base with the whole matrix, so rounding to whole units does not add up
    // over a long drag.
    for (size_t i = 0; i < 5; ++i)
        m_trans[i] = roundPoint(m_matrix.map(QPointF(m_base[i])));
    if (m_path)
        m_transformedPath = m_matrix.map(*m_path);
}

int QTransformTracker::OnEndTrack(int result)
{
    // A click (the mouse never moved) changes nothing, whatever the hook said.
    if (result < 0 || !Moved()) {
        m_matrix.reset();
        m_trans = m_base;
        m_nAngle = 0;
    }
    // Saved because the return value still needs it. Going back to ModeIdle matters for hovering,
    // where CursorEntryForHandle would otherwise go on showing the last gesture's cursor.
    const int mode = m_nMode;
    m_nMode = ModeIdle;
    m_strStatus.clear();
    m_nGestureCursor = -1;
    // A rotation ends with 2 even when cancelled; the matrix is then the identity, so applying it
    // changes nothing.
    return mode == ModeRotate ? 2 : result;
}

// Values are cut to whole numbers, not rounded: 12.9 shows as 12. An unknown type leaves the
// previous text.
void QTransformTracker::UpdateStatusText(int type, float a, float b)
{
    switch (type) {
    case 1:
    case 5:
        m_strStatus = QStringLiteral("x:%1  y:%2").arg(int(a)).arg(int(b));
        break;
    case 2:
        m_strStatus = QStringLiteral("%1 \u00d7 %2").arg(int(a)).arg(int(b));
        break;
    case 3:
        m_strStatus = QStringLiteral("%1\u00b0").arg(int(a));
        break;
    case 4:
        m_strStatus = QStringLiteral("%1%").arg(int(a));
        break;
    default:
        break;
    }
}

void QTransformTracker::Draw(QPainter &painter) const
{
    if (!m_bVisible || IsTracking())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A pen of width 0 is cosmetic in Qt: one pixel wide at every zoom.
    QPen frame(m_crFrame, 0, (m_nOptions & OptDottedFrame) ? Qt::DotLine : Qt::SolidLine);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(m_rcTracked.left(), m_rcTracked.top(), widthOf(m_rcTracked), heightOf(m_rcTracked)));
    painter.setPen(QPen(m_crHandleBorder, 0));
    painter.setBrush(QColor(255, 131, 6));
    for (int h = 0; h < 8; ++h) {
        const QRect r = HandleRect(h);
        painter.drawRect(QRectF(r.left(), r.top(), widthOf(r), heightOf(r)));
    }
    // The same test as in OnBeginTrack: with a limit of some height, handle 8 does not start a
    // rotation by itself, so its circle is left out.
    if (heightOf(m_rcLimit) == 0) {
        const QRect r = HandleRect(8);
        painter.drawEllipse(QRectF(r.left(), r.top(), widthOf(r), heightOf(r)));
    }
    painter.restore();
}

void QTransformTracker::DrawFeedback(QPainter &painter) const
{
    if (!IsTracking())
        return;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(m_crOutline, 0, (m_nOptions & OptDottedOutline) ? Qt::DotLine : Qt::SolidLine));
    painter.drawPolygon(TransformedFrame());
    if (m_path) {
        painter.setPen(QPen(m_crPath, 0, (m_nOptions & OptDottedPath) ? Qt::DotLine : Qt::SolidLine));
        painter.drawPath(m_transformedPath);
    }
    painter.restore();
}

// Four separate points, because a rotated frame no longer fits a QRect. The pivot in m_trans[4] is
// left out.
QPolygon QTransformTracker::TransformedFrame() const { return QPolygon({m_trans[0], m_trans[1], m_trans[2], m_trans[3]}); }

QRect QTransformTracker::FeedbackBounds() const
{
    if (!IsTracking())
        return QRect();
    QRectF drawn = QPolygonF(TransformedFrame()).boundingRect();
    if (m_path)
        drawn = drawn.united(m_transformedPath.boundingRect());
    // Rounds outwards, so fractions of the outline still fall inside the area to repaint.
    return drawn.toAlignedRect();
}

QRect QTransformTracker::FrameBounds() const
{
    QRect r = m_rcTracked;
    const int grow = m_nHandleOffset + m_nHandleSize + 2;
    r.adjust(-grow, -grow, grow, grow);
    // The rotation handle sits a fixed distance below the top and can lie under a short frame.
    // Tracked from 96 to 204 with the pivot at 214, the bottom goes from 212 to 218.
    r.setTop(std::min(r.top(), m_base[4].y() - m_nHandleSize));
    r.setBottom(std::max(r.bottom(), m_base[4].y() + m_nHandleSize));
    return r;
}
