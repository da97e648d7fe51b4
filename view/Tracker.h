// Mouse gestures that take over the mouse from a button press until the button
// is released or the gesture is cancelled, and end with a result code for the
// window that started them:
//    1 released, 2 released with Ctrl, 3 released without any movement (a click),
//   -1 cancelled (right button, Esc), -2 refused or interrupted (another window
//   holds the mouse, the window lost it, or the tracker refused to start).
//
// The gesture is driven by the owner's events, not by a loop of its own: the
// owner calls BeginTrack from its button-press handler, then feeds every mouse
// and key event to MouseMessage and KeyMessage (and Interrupt when it loses the
// mouse) until one of them returns a code other than 0. While a gesture runs
// the owner grabs the mouse and repaints; the feedback is drawn by the tracker
// on the owner's picture (DrawFeedback), never into it, so nothing has to be
// erased. Points are in the owner's logical units (page units in the page view).
// User-interface thread only.
#pragma once
#include <QPoint>
#include <Qt>
#include <QRect>

class QPainter;

// Key flags of a mouse message, as the gesture reports them to its hooks.
enum TrackKeyFlags : unsigned {
    TK_LBUTTON = 0x01,
    TK_RBUTTON = 0x02,
    TK_SHIFT = 0x04,
    TK_CONTROL = 0x08,
    TK_MBUTTON = 0x10,
};

enum class TrackMessage { MouseMove, LButtonDown, LButtonUp, RButtonDown, RButtonUp, MButtonDown, MButtonUp };

// The key flags of a Qt mouse event's buttons and modifiers.
unsigned TrackKeyFlagsOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

// Update flags of OnUpdate; the low seven bits carry the key flags of the step.
enum TrackUpdate : unsigned {
    TU_RECOMPUTE = 0x0400,
    TU_FIRST = 0x0800,
    TU_ERASE = 0x1000,
    TU_DRAW = 0x2000,
    TU_FINAL = 0x4000,
};

// The keys a gesture asks about besides the message's flags.
struct TrackKeyState {
    bool alt = false;
    bool space = false;
    bool ctrl = false;
};

class QTracker {
public:
    QTracker() = default;
    virtual ~QTracker() = default;
    QTracker(const QTracker &) = delete;
    QTracker &operator=(const QTracker &) = delete;

    // Starts a gesture at the press point. 0: the gesture runs and the owner now
    // feeds it events; anything else: it did not start (nothing to undo).
    int BeginTrack(unsigned keyFlags, QPoint point, bool mouseHeldElsewhere = false);
    // 0 while the gesture goes on, else its final result; the gesture has then ended.
    int MouseMessage(TrackMessage message, unsigned keyFlags, QPoint point);
    int KeyMessage(bool down, int qtKey);
    // The owner lost the mouse (another window took it, a dialog opened): ends with -2.
    int Interrupt();

    bool IsTracking() const { return m_bTracking; }
    bool Moved() const { return m_bMoved; }
    QPoint CurrentPoint() const { return m_ptCurrent; }
    QPoint PreviousPoint() const { return m_ptPrevious; }
    QPoint StartPoint() const { return m_ptStart; }

    // The owner keeps these current from its key events (or tests set them).
    void SetKeyState(const TrackKeyState &keys) { m_keys = keys; }
    const TrackKeyState &KeyState() const { return m_keys; }

    // Squares a point against an anchor: with squareOnly false a nearly
    // horizontal or vertical move snaps to that axis first; otherwise the
    // smaller extent wins for both.
    static QPoint ConstrainPoint(QPoint point, QPoint anchor, bool squareOnly);

protected:
    virtual int OnBeginTrack(unsigned keyFlags, QPoint point) { return 0; }
    virtual int OnEndTrack(int result) { return result; }
    virtual int OnMouseMessage(TrackMessage message, unsigned keyFlags, QPoint point);
    virtual int OnKeyMessage(bool down, int qtKey);
    virtual void OnUpdate(unsigned flags) {}

    void SetCurrentPoint(QPoint p) { m_ptCurrent = p; }

private:
    int Finish(int result);

    QPoint m_ptCurrent;
    QPoint m_ptPrevious;
    QPoint m_ptStart;
    unsigned m_nKeyFlags = 0;
    bool m_bTracking = false;
    bool m_bMoved = false;
    TrackKeyState m_keys;
};

// A rubber-band rectangle (zoom to a rectangle). Space moves the band, Shift
// makes it a square, Alt grows it about its centre.
class QSelectTracker : public QTracker {
public:
    // The band as dragged: left and top at the anchor corner, right and bottom
    // at the mouse (not normalised); a null rectangle after a cancel.
    QRect Band() const { return m_rcBand; }
    void DrawFeedback(QPainter &painter) const;
    int CrossHalfSize() const { return m_nCrossHalf; }
    // The centre cross shows only on a band wider and higher than twice its half-size.
    bool ShowsCross() const;

protected:
    int OnBeginTrack(unsigned keyFlags, QPoint point) override;
    int OnEndTrack(int result) override;
    int OnMouseMessage(TrackMessage message, unsigned keyFlags, QPoint point) override;

private:
    QRect m_rcBand; // left/top = anchor corner, right/bottom = the point (not normalised)
    int m_nCrossHalf = 4;
};
