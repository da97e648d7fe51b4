// The object tracker's gestures, fed as the page view feeds them: a press,
// moves and a release (or a key), with the frame set up as the view sets it
// (options 0xB1, handle size 10, no margin, no offset).
#include "view/TransformTracker.h"

#include <QtMath>
#include <gtest/gtest.h>

namespace {

// A frame around the rectangle, as the page view prepares it.
struct Frame {
    QTransformTracker t;
    explicit Frame(QRect r, bool keepAspect = false)
    {
        t.SetHandleStyle(10, 0, 0);
        t.SetRect(r, keepAspect);
    }
    int press(QPoint p, unsigned flags = TK_LBUTTON) { return t.BeginTrack(flags, p); }
    int move(QPoint p, unsigned flags = TK_LBUTTON) { return t.MouseMessage(TrackMessage::MouseMove, flags, p); }
    int release(QPoint p, unsigned flags = 0) { return t.MouseMessage(TrackMessage::LButtonUp, flags, p); }
    // Where the matrix takes a point.
    QPointF map(QPointF p) const { return t.CloneMatrix().map(p); }
};

QRect rect(int l, int t, int r, int b)
{
    QRect q;
    q.setCoords(l, t, r, b);
    return q;
}

TEST(TransformTrackerTest, ResultCodes)
{
    {
        Frame f(rect(0, 0, 1000, 500));
        EXPECT_EQ(f.press({500, 250}), 0);
        EXPECT_EQ(f.move({600, 300}), 0);
        EXPECT_EQ(f.release({600, 300}), 1);
    }
    {
        Frame f(rect(0, 0, 1000, 500));
        f.press({500, 250});
        f.move({600, 300});
        EXPECT_EQ(f.release({600, 300}, TK_CONTROL), 2) << "released with Ctrl";
    }
    {
        Frame f(rect(0, 0, 1000, 500));
        f.press({500, 250});
        EXPECT_EQ(f.release({500, 250}, TK_CONTROL), 3) << "a click, whatever the hook said";
        EXPECT_TRUE(f.t.CloneMatrix().isIdentity());
    }
    {
        Frame f(rect(0, 0, 1000, 500));
        f.press({500, 250});
        f.move({700, 250});
        EXPECT_EQ(f.t.MouseMessage(TrackMessage::RButtonDown, TK_LBUTTON | TK_RBUTTON, {700, 250}), -1);
    }
    {
        Frame f(rect(0, 0, 1000, 500));
        f.press({500, 250});
        f.move({700, 250});
        EXPECT_EQ(f.t.Interrupt(), -2) << "the window lost the mouse";
        EXPECT_TRUE(f.t.CloneMatrix().isIdentity());
        EXPECT_FALSE(f.t.IsTracking());
    }
    Frame outside(rect(0, 0, 1000, 500));
    EXPECT_EQ(outside.press({2000, 2000}), -2) << "a press outside every handle is refused";
    EXPECT_FALSE(outside.t.IsTracking());
    Frame held(rect(0, 0, 1000, 500));
    EXPECT_EQ(held.t.BeginTrack(TK_LBUTTON, {500, 250}, true), -2) << "another window holds the mouse";
    QTransformTracker hidden;
    EXPECT_EQ(hidden.BeginTrack(TK_LBUTTON, {0, 0}), -2) << "nothing selected";
}

TEST(TransformTrackerTest, MovesAndShiftKeepsOneAxis)
{
    Frame f(rect(100, 100, 1100, 600));
    f.press({500, 300});
    f.move({800, 450});
    f.release({800, 450});
    EXPECT_EQ(f.map({100, 100}), QPointF(400, 250));

    Frame s(rect(100, 100, 1100, 600));
    s.press({500, 300});
    s.move({800, 350}, TK_LBUTTON | TK_SHIFT);
    s.release({800, 350}, TK_SHIFT);
    EXPECT_EQ(s.map({100, 100}), QPointF(400, 100)) << "mostly horizontal: y stays";
}

// Corner drags: (keep-aspect flag, Shift, drag of the bottom-right corner to) ->
// the frame's new size.
TEST(TransformTrackerTest, CornerScalingTable)
{
    struct Case {
        bool keepAspect;
        bool shift;
        QPoint to;
        QSizeF size;
        const char *what;
    } cases[] = {
        {false, false, {1600, 1500}, {1500, 750}, "proportions kept: the smaller factor wins"},
        {false, false, {1300, 700}, {1200, 600}, "shrinking keeps them too"},
        {false, true, {1600, 1500}, {1500, 1400}, "Shift frees the two axes"},
        {true, true, {1600, 1500}, {1500, 750}, "with the keep-aspect flag Shift has no effect"},
        {false, false, {-500, 50}, {40, 20}, "past the opposite corner: no flip; 20 units on the shorter side"},
        {true, false, {-500, 50}, {400, 200}, "the keep-aspect minimum is 200 units in each direction"},
    };
    for (const Case &c : cases) {
        // The frame is 1000 x 500 from (100, 100); the bottom-right handle sits at (1100, 600).
        Frame f(rect(100, 100, 1100, 600), c.keepAspect);
        ASSERT_EQ(f.press({1100, 600}), 0) << c.what;
        EXPECT_EQ(f.t.Mode(), QTransformTracker::ModeScale);
        const unsigned keys = c.shift ? unsigned(TK_SHIFT) : 0u;
        f.move(c.to, TK_LBUTTON | keys);
        EXPECT_EQ(f.release(c.to, keys), 1) << c.what;
        const QPointF tl = f.map({100, 100}), br = f.map({1100, 600});
        EXPECT_EQ(tl, QPointF(100, 100)) << c.what << ": the opposite corner stays";
        EXPECT_NEAR(br.x() - tl.x(), c.size.width(), 0.01) << c.what;
        EXPECT_NEAR(br.y() - tl.y(), c.size.height(), 0.01) << c.what;
    }
}

TEST(TransformTrackerTest, EdgeBelowMinimumShrinksBothAxes)
{
    // A tall object; its right edge dragged until the width would fall below 20.
    Frame f(rect(0, 0, 100, 2000));
    ASSERT_EQ(f.press({100, 1000}), 0);
    f.move({5, 1000});
    f.release({5, 1000});
    const QPointF tl = f.map({0, 0}), br = f.map({100, 2000});
    EXPECT_NEAR(br.x() - tl.x(), 20, 0.01);
    EXPECT_NEAR(br.y() - tl.y(), 400, 0.01) << "both factors become 20 / W";
}

TEST(TransformTrackerTest, RotationSnapsToFiveDegrees)
{
    // A square frame of 1012 units: the rotation handle lies 386 units above its middle.
    const QPoint handle(506, 120);
    {
        Frame f(rect(0, 0, 1012, 1012));
        ASSERT_EQ(f.press(handle), 0);
        EXPECT_EQ(f.t.Mode(), QTransformTracker::ModeRotate);
        f.move(handle); // same point: computes without moving
        EXPECT_EQ(f.t.GestureAngle(), 0);
        EXPECT_EQ(f.t.GetStatusText(), QStringLiteral("0\u00b0"));
        EXPECT_EQ(f.release(handle), 2) << "a rotation always ends with 2";
        EXPECT_TRUE(f.t.CloneMatrix().isIdentity()) << "a click never turns the object";
    }
    {
        Frame f(rect(0, 0, 1012, 1012));
        f.press(handle);
        f.move(handle, TK_LBUTTON | TK_SHIFT);
        EXPECT_EQ(f.t.GestureAngle(), 4) << "whole degrees with Shift";
        f.release(handle, TK_SHIFT);
    }
    {
        // Ctrl on the exact top-left corner: 5 degrees about the centre, but a
        // click leaves the object as it was.
        Frame f(rect(0, 0, 1012, 1012));
        f.press({0, 0}, TK_LBUTTON | TK_CONTROL);
        EXPECT_EQ(f.t.Mode(), QTransformTracker::ModeRotate);
        f.move({0, 0}, TK_LBUTTON | TK_CONTROL);
        EXPECT_EQ(f.t.GestureAngle(), 5);
        EXPECT_EQ(f.release({0, 0}, TK_CONTROL), 2);
        EXPECT_TRUE(f.t.CloneMatrix().isIdentity());
    }
    // Around the whole circle: multiples of 5 in -175..180, whole degrees with Shift.
    for (bool shift : {false, true}) {
        Frame f(rect(0, 0, 1012, 1012));
        f.press(handle);
        for (int deg = 0; deg < 360; deg += 7) {
            const QPoint p(506 + int(600 * std::cos(qDegreesToRadians(double(deg)))),
                           506 + int(600 * std::sin(qDegreesToRadians(double(deg)))));
            f.move(p, TK_LBUTTON | (shift ? unsigned(TK_SHIFT) : 0u));
            const int a = f.t.GestureAngle();
            EXPECT_GT(a, shift ? -180 : -176) << deg;
            EXPECT_LE(a, 180) << deg;
            if (!shift) {
                EXPECT_EQ(a % 5, 0) << deg;
            }
            // The matrix turns the frame about its centre by that angle.
            const QPointF c = f.map({506, 506});
            EXPECT_NEAR(c.x(), 506, 0.01);
            EXPECT_NEAR(c.y(), 506, 0.01);
        }
        f.release({506, 1106});
    }
}

TEST(TransformTrackerTest, EscapeRestores)
{
    {
        Frame f(rect(0, 0, 1000, 500));
        f.press({500, 250});
        f.move({900, 900});
        EXPECT_FALSE(f.t.CloneMatrix().isIdentity());
        EXPECT_EQ(f.t.KeyMessage(true, Qt::Key_Escape), -1);
        EXPECT_TRUE(f.t.CloneMatrix().isIdentity());
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(f.t.TransformedPoint(i), f.t.BasePoint(i));
    }
    {
        Frame f(rect(0, 0, 1012, 1012));
        f.press({506, 120});
        f.move({1200, 506});
        EXPECT_EQ(f.t.KeyMessage(true, Qt::Key_Escape), 2) << "a cancelled rotation still ends with 2";
        EXPECT_TRUE(f.t.CloneMatrix().isIdentity());
    }
}

TEST(TransformTrackerTest, SpaceMovesTheScaledShape)
{
    Frame f(rect(0, 0, 1000, 1000));
    f.press({1000, 1000});
    f.move({500, 500}); // half size about the top-left corner
    f.t.SetKeyState({false, true, false});
    f.move({700, 500}); // Space: the whole shape follows the mouse
    const QPointF tl = f.map({0, 0});
    EXPECT_NEAR(tl.x(), 200, 0.01);
    EXPECT_NEAR(tl.y(), 0, 0.01);
    f.t.SetKeyState({});
    f.move({700, 700}); // scaling goes on from the moved reference
    f.release({700, 700});
    EXPECT_NEAR(f.map({0, 0}).x(), 200, 0.01);
}

TEST(TransformTrackerTest, HitTestUsesTheOutline)
{
    // A diamond inside its bounding box: the box's corner area is not inside it.
    qb::GraphicsPath diamond;
    diamond.addLine({500, 0}, {1000, 500});
    diamond.addLine({1000, 500}, {500, 1000});
    diamond.addLine({500, 1000}, {0, 500});
    diamond.closeFigure();
    QTransformTracker t;
    t.SetHandleStyle(10, 0, 0);
    t.SetPath(diamond, true);
    EXPECT_EQ(t.HitTest({500, 500}), 9);
    EXPECT_EQ(t.HitTest({100, 900}), -1);
    EXPECT_EQ(t.BeginTrack(TK_LBUTTON, {100, 900}), -2);
    EXPECT_EQ(t.HitTest({0, 0}), 0);
    EXPECT_EQ(t.HitTest({1000, 500}), 3);
    EXPECT_EQ(t.HitTest({500, 120}), 8);
}

TEST(SelectTrackerTest, ConstrainAndSquare)
{
    struct Case {
        QPoint point, anchor;
        bool square;
        QPoint out;
    } cases[] = {
        {{100, 10}, {0, 0}, false, {100, 0}},   // nearly horizontal
        {{10, -100}, {0, 0}, false, {0, -100}}, // nearly vertical
        {{100, 80}, {0, 0}, false, {80, 80}},   // diagonal: the smaller extent wins
        {{100, 10}, {0, 0}, true, {10, 10}},
        {{-30, 100}, {0, 0}, true, {-30, 30}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QTracker::ConstrainPoint(c.point, c.anchor, c.square), c.out);

    QSelectTracker band;
    band.BeginTrack(TK_LBUTTON, {0, 0});
    for (int i = 0; i < 40; ++i)
        band.MouseMessage(TrackMessage::MouseMove, TK_LBUTTON | TK_SHIFT, {400, 100});
    const QRect b = band.Band();
    EXPECT_LE(std::abs(std::abs(b.right() - b.left()) - std::abs(b.bottom() - b.top())), 2) << "converges to a square";
    EXPECT_EQ(band.MouseMessage(TrackMessage::RButtonDown, TK_RBUTTON, {400, 100}), -1);
    EXPECT_TRUE(band.Band().isNull()) << "a cancelled band is empty";
}

} // namespace
