// The zoom view: its level table, clamping, the wheel, the mouse modes and
// the centring of small content, on the offscreen platform.
#include "view/ZoomView.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Drives a QZoomView through synthetic mouse and wheel events and checks the factor, the level
// index, the scroll bars and the logical point left under the viewport's centre. Each fixture test
// gets a fresh view, shown at 600 by 400, with a ten-entry level table, factor 1.0 and its content
// centred. Points are converted with ToLogical before a gesture, because the gesture changes that
// mapping, and are compared with the new centre afterwards.
struct ZoomFixture : ::testing::Test {
    QZoomView view;
    // The table has to be in place before SetZoomLevel(5), since 5 is an index into it (the 1.0
    // entry). If the table is refused, the fatal assertion ends the set-up and GoogleTest skips
    // the test body.
    void SetUp() override
    {
        view.SetBeep(QZoomView::kSilent);
        view.resize(600, 400);
        view.show();
        const float levels[] = {0.12f, 0.28f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.6f, 2.0f, 4.0f};
        ASSERT_TRUE(view.SetZoomLevels(levels, 10));
        view.SetTotalSize(QSizeF(3000, 2000));
        view.SetZoomLevel(5);
        // The middle of the content, so that points near it can be centred
        // without the scroll range stopping them.
        view.CenterOnPoint(QPointF(1500, 1000));
    }
    // Sends a purely vertical turn with no pixel delta; 120 is one full notch. sendEvent delivers
    // synchronously, so the caller can check the view at once.
    void wheel(int delta, Qt::KeyboardModifiers mods)
    {
        const QPointF at(view.viewport()->rect().center());
        QWheelEvent e(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &e);
    }
    // The logical point under the viewport's centre.
    QPointF centre() const { return view.ToLogical(view.viewport()->rect().center()); }
};

} // namespace

// Needs views whose table was never replaced, so it does without the fixture.
TEST(ZoomView, LevelTablesAreCheckedAndTheOneEntryFound)
{
    QZoomView view;
    EXPECT_EQ(view.CurrentLevel(), -1); // the default table has no 1.0
    // Refused are an entry below 0.05 or above 20, a repeated entry and an empty table. For an
    // accepted table, level is the index of its 1.0 entry, or -1 without one.
    struct Case {
        std::vector<float> levels;
        bool accepted;
        int level;
    } cases[] = {
        {{0.04f, 1.0f}, false, -1}, {{1.0f, 25.0f}, false, -1}, {{1.0f, 1.0f}, false, -1},
        {{0.5f, 1.0f, 2.0f}, true, 1}, {{0.5f, 2.0f}, true, -1}, {{}, false, -1},
    };
    for (const Case &c : cases) {
        QZoomView v;
        // A refused table must leave the previous one installed, so its count is the expected
        // value then.
        const int before = v.LevelCount();
        EXPECT_EQ(v.SetZoomLevels(c.levels.data(), int(c.levels.size())), c.accepted);
        EXPECT_EQ(v.LevelCount(), c.accepted ? int(c.levels.size()) : before);
        if (c.accepted) {
            EXPECT_EQ(v.CurrentLevel(), c.level);
        }
        EXPECT_EQ(v.Zoom(), 1.0f); // the table never changes the factor
    }
}

TEST_F(ZoomFixture, FactorsAreClampedAndTheWheelAccumulatorReset)
{
    // SetZoom returns the factor it replaces, hence 1.0 here although the view goes to 20.
    EXPECT_EQ(view.SetZoom(30.0f), 1.0f);
    EXPECT_EQ(view.Zoom(), 20.0f);
    view.SetZoom(0.001f);
    EXPECT_EQ(view.Zoom(), 0.05f);
    view.SetZoom(1.0f);
    wheel(40, Qt::ControlModifier);
    EXPECT_EQ(view.WheelAccumulator(), 40);
    view.SetZoom(1.0f); // the same factor: only the accumulator is reset
    EXPECT_EQ(view.WheelAccumulator(), 0);
    EXPECT_EQ(view.Zoom(), 1.0f);
}

TEST_F(ZoomFixture, CtrlWheelZoomsOnceEveryFullNotchAndOutwardsAwayFromTheUser)
{
    // Two events add up to 80, short of 120; the third reaches it and steps from level 5 to 4.
    wheel(40, Qt::ControlModifier);
    wheel(40, Qt::ControlModifier);
    EXPECT_EQ(view.Zoom(), 1.0f);
    wheel(40, Qt::ControlModifier);
    EXPECT_EQ(view.Zoom(), 0.8f); // the third notch zooms out one level
    EXPECT_EQ(view.CurrentLevel(), 4);
    // One whole notch the other way steps back at once. Had the earlier 120 stayed in the
    // accumulator, the sum would be 0 and nothing would happen.
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(view.Zoom(), 1.0f);
    // Without Ctrl the wheel scrolls and leaves the factor.
    const int before = view.verticalScrollBar()->value();
    wheel(-120, Qt::NoModifier);
    EXPECT_EQ(view.Zoom(), 1.0f);
    EXPECT_GT(view.verticalScrollBar()->value(), before);
}

TEST_F(ZoomFixture, ClicksZoomAboutThePointAndCtrlSwapsTheTool)
{
    view.SetMode(QZoomView::ModeZoomIn);
    const QPoint at(340, 230);
    const QPointF logical = view.ToLogical(at);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(view.Zoom(), 1.2f);
    EXPECT_NEAR(centre().x(), logical.x(), 5);
    EXPECT_NEAR(centre().y(), logical.y(), 5);
    // The first click recentred the view, so the same pixel now shows another logical point; only
    // the factor is checked.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    EXPECT_EQ(view.Zoom(), 1.0f); // zoom-in tool with Ctrl zooms out
}

TEST_F(ZoomFixture, ABandZoomsInToItButOutOnlyOneLevelAboutThePress)
{
    view.SetMode(QZoomView::ModeZoomIn);
    const QPoint from(260, 170), to(380, 250);
    const QRectF band(view.ToLogical(from), view.ToLogical(to));
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view.viewport(), to);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_GT(view.Zoom(), 2.0f);
    // The factor comes from the band's size, not from the table, so no level is current.
    EXPECT_EQ(view.CurrentLevel(), -1);
    EXPECT_NEAR(centre().x(), band.center().x(), 5);
    EXPECT_NEAR(centre().y(), band.center().y(), 5);

    // The band zoom changed both factor and centre. Restoring them makes one level out mean 5 to
    // 4, which is 0.8.
    view.SetZoomLevel(5);
    view.CenterOnPoint(QPointF(1500, 1000));
    view.SetMode(QZoomView::ModeZoomOut);
    // Zooming out centres on where the button went down, not on the middle of the band, so this
    // point is kept for comparison.
    const QPointF press = view.ToLogical(from);
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view.viewport(), to);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(view.Zoom(), 0.8f);
    EXPECT_NEAR(centre().x(), press.x(), 5);
}

TEST_F(ZoomFixture, SmallContentIsCentredAndFitLeavesTheMargins)
{
    view.SetZoom(0.1f);
    const QRectF drawn = view.LogicalToDevice().mapRect(QRectF(QPointF(0, 0), view.TotalSize()));
    const QRect port = view.viewport()->rect();
    EXPECT_NEAR(drawn.center().x(), port.center().x(), 1.5);
    EXPECT_NEAR(drawn.center().y(), port.center().y(), 1.5);

    view.ZoomToFit(true);
    EXPECT_EQ(view.CurrentLevel(), -1);
    // The content plus 300 units each way fits the window, and just so.
    const QRectF fitted = view.LogicalToDevice().mapRect(QRectF(0, 0, 3300, 2300));
    EXPECT_LE(fitted.width(), port.width() + 1.0 + 20);
    EXPECT_LE(fitted.height(), port.height() + 1.0 + 20);
    // One axis limits the fit and the other may have room to spare, so only one needs to come
    // within 25 pixels of the viewport.
    EXPECT_TRUE(fitted.width() >= port.width() - 25 || fitted.height() >= port.height() - 25);
}

TEST_F(ZoomFixture, PanningMovesTheContentWithTheMouse)
{
    view.SetZoom(2.0f);
    view.SetMode(QZoomView::ModePan);
    // Read after SetZoom, because a new factor changes the scroll positions.
    const int h = view.horizontalScrollBar()->value(), v = view.verticalScrollBar()->value();
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
    QTest::mouseMove(view.viewport(), QPoint(250, 170));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 170));
    // The mouse went 50 left and 30 up, so the bars advance by the same pixels, not scaled by the
    // factor of 2.
    EXPECT_EQ(view.horizontalScrollBar()->value(), h + 50);
    EXPECT_EQ(view.verticalScrollBar()->value(), v + 30);
    EXPECT_EQ(view.Zoom(), 2.0f);
}
