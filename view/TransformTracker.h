// The selection frame of one page object and the gesture that moves, scales or
// rotates it. The frame is a rectangle with eight square handles and a round
// rotation handle; a gesture builds a matrix and the owner, once the gesture
// has ended with a positive result, applies that matrix to the object itself
// (the tracker never changes an object).
//
// Handles, numbered as hit results: 0 top-left, 1 top, 2 top-right, 3 right,
// 4 bottom-right, 5 bottom, 6 bottom-left, 7 left, 8 rotation handle, 9 inside.
// With the page view's options 0xB1: inside moves, a corner or edge scales
// about the opposite handle (corners keep the proportions unless Shift is
// held), Ctrl on a corner or the rotation handle rotates about the frame's
// centre in steps of 5 degrees (1 with Shift). Esc or the right button cancel.
// A press and release without movement leaves the matrix the identity, so a
// click never changes the object.
//
// Cursors and handles are drawn by the program; the cursor table is shared by
// all trackers. User-interface thread only.
#pragma once
#include "view/Tracker.h"

#include "platform/GraphicsPath.h"

#include <QColor>
#include <QCursor>
#include <QPainterPath>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <QTransform>
#include <array>
#include <optional>

class QTransformTracker : public QTracker {
public:
    enum Option {
        OptRotateWithCtrl = 0x01,
        OptShear = 0x02,
        OptNegativeScale = 0x04,
        OptAltToggles = 0x08,
        OptRotationHandle = 0x10,
        OptInvertToggleInRotation = 0x20,
        OptDottedFrame = 0x40,
        OptDottedOutline = 0x80,
        OptDottedPath = 0x100,
    };
    enum Mode { ModeIdle = 0, ModeMove = 1, ModeScale = 2, ModeRotate = 3, ModeShear = 4 };
    static constexpr int kCursorEntries = 10;

    QTransformTracker();
    ~QTransformTracker() override = default;

    // The frame around a rectangle (left, top, right, bottom; normalised here),
    // without an outline. An empty rectangle hides the tracker.
    void SetRect(QRect rect, bool keepAspect);
    // The same from x, y, width, height.
    void SetBounds(int x, int y, int width, int height, bool keepAspect);
    // The frame around an outline: hit-testing then uses the outline itself.
    void SetPath(const qb::GraphicsPath &path, bool keepAspect);
    void SetLimitRect(int left, int top, int right, int bottom) { m_rcLimit.setCoords(left, top, right, bottom); m_bLimit = !(left == 0 && top == 0 && right == 0 && bottom == 0); }
    void Hide() { m_bVisible = false; }
    bool IsVisible() const { return m_bVisible; }
    // The static frame and handles (when visible); not during a gesture.
    void Draw(QPainter &painter) const;
    // The gesture's transformed corners and outline (only during a gesture).
    void DrawFeedback(QPainter &painter) const;
    // What DrawFeedback draws now, in the painter's logical units (empty when
    // it draws nothing); an owner repaints where it was and where it is after
    // each step of the gesture.
    QRect FeedbackBounds() const;

    void SetHandleStyle(int handleSize, int frameMargin, int handleOffset);
    void GetHandleStyle(int &handleSize, int &frameMargin, int &handleOffset) const;
    void SetOptions(int options) { m_nOptions = options; }
    int Options() const { return m_nOptions; }
    void SetColours(QColor frame, QColor handleBorder, QColor outline, QColor path);

    // -1 for none, else the handle number above.
    int HitTest(QPoint point) const;
    // The cursor table entry for a point over the frame, or -1 (the owner's cursor).
    int CursorEntryAt(QPoint point) const;
    int CursorEntryForHandle(int handle) const;
    static const QCursor *Cursor(int entry);
    // Loads a cursor of the program into the shared table; false for an id it
    // has no picture for (the entry is then empty).
    static bool LoadCursor(int entry, int cursorId);

    QTransform CloneMatrix() const { return m_matrix; }
    QString GetStatusText() const { return m_strStatus; }
    virtual void UpdateStatusText(int type, float a, float b);
    int Mode() const { return m_nMode; }
    int HitHandle() const { return m_nHit; }
    // The tracked rectangle: the object's rectangle grown by the frame margin.
    QRect TrackedRect() const { return m_rcTracked; }
    QPoint BasePoint(int i) const { return m_base[size_t(i)]; }
    QPoint TransformedPoint(int i) const { return m_trans[size_t(i)]; }
    // The point of a handle 0 to 8 in the frame as it stands (or as transformed).
    QPoint HandlePoint(int handle, bool transformed = false) const;
    // Device-independent region the frame covers, for repainting it.
    QRect FrameBounds() const;
    // The cursor entry the gesture asks for now (-1 none).
    int GestureCursor() const { return m_nGestureCursor; }
    // The angle of the running (or last) rotation in degrees, clockwise.
    int GestureAngle() const { return m_nAngle; }

protected:
    int OnBeginTrack(unsigned keyFlags, QPoint point) override;
    int OnEndTrack(int result) override;
    int OnMouseMessage(TrackMessage message, unsigned keyFlags, QPoint point) override;
    int OnKeyMessage(bool down, int qtKey) override;
    void OnUpdate(unsigned flags) override;

private:
    void SetFrame(QRect rect, bool keepAspect);
    QPolygon TransformedFrame() const;
    void UpdateHandles(bool resetPivot);
    void ToggleReferencePoint(bool usePivot);
    bool CurrentToggle() const;
    QRect HandleRect(int handle) const;
    void ClampToLimitRect(QPoint &point, QPoint anchor, bool forMove) const;

    int m_nOptions = 0xB1;
    QColor m_crFrame = QColor(192, 192, 192);
    QColor m_crHandleBorder = Qt::black;
    QColor m_crOutline = Qt::black;
    QColor m_crPath = Qt::black;
    bool m_bVisible = false;
    bool m_bSpaceMoved = false;
    bool m_bMirrored = false;
    bool m_bRefToggle = false;
    bool m_bKeepAspect = false;
    int m_nMode = ModeIdle;
    int m_nHit = -1;
    std::optional<QPainterPath> m_path;       // the object's outline
    QPainterPath m_transformedPath;           // during a gesture
    QRect m_rcTracked;                        // coordinates as left, top, right, bottom
    QRect m_rcLimit{QPoint(0, 0), QPoint(0, 0)}; // all zero: no limit
    bool m_bLimit = false;
    bool m_bClamped = false;
    std::array<QPoint, 5> m_base{};
    std::array<QPoint, 5> m_trans{};
    QPoint m_ptBaseRef;
    QPoint m_ptCurRef;
    QTransform m_matrix;
    float m_fStartAngle = 0;
    int m_nHandleSize = 4;
    int m_nFrameMargin = 4;
    int m_nHandleOffset = 2;
    QString m_strStatus;
    int m_nGestureCursor = -1;
    int m_nAngle = 0;
};
