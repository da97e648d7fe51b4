// What the object tracker draws during a gesture, and where: only the tracked
// object's frame (and its own outline), all of it inside FeedbackBounds, which
// the page view repaints as the feedback moves. A text's frame set after a
// picture's outline kept that outline: the text's gestures drew the picture's
// rectangle in black and the view left it on the screen.
#include "view/TransformTracker.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QRect corners(int l, int t, int r, int b)
{
    QRect q;
    q.setCoords(l, t, r, b);
    return q;
}

// A picture's outline: a rectangle beside the text below, a little lower.
qb::GraphicsPath pictureOutline()
{
    qb::GraphicsPath p;
    p.addLine({2400, 1500}, {2800, 1500});
    p.addLine({2800, 1500}, {2800, 1700});
    p.addLine({2800, 1700}, {2400, 1700});
    p.closeFigure();
    return p;
}

// The device pixels a painter at this scale drew of the running gesture's feedback.
QRect drawnPixels(const QTransformTracker &t, double scale)
{
    QImage img(1200, 1000, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setTransform(QTransform::fromScale(scale, scale));
        t.DrawFeedback(p);
    }
    QRect drawn;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != qRgb(255, 255, 255))
                drawn |= QRect(x, y, 1, 1);
    return drawn;
}

struct FeedbackCase {
    const char *name;
    bool pictureFirst; // a picture's outline was tracked before the text
    bool textHasOutline; // the frame is set from an outline of its own
    QPoint press, to;    // the gesture, page units
};

class TrackerFeedback : public ::testing::TestWithParam<FeedbackCase> {};

TEST_P(TrackerFeedback, DrawsOnlyTheTrackedFrameInsideItsBounds)
{
    const FeedbackCase c = GetParam();
    const QRect text = corners(1000, 1000, 2000, 1400);
    QTransformTracker t;
    t.SetHandleStyle(10, 0, 0);
    if (c.pictureFirst)
        t.SetPath(pictureOutline(), true);
    if (c.textHasOutline) {
        qb::GraphicsPath own;
        own.addLine({1000, 1000}, {2000, 1000});
        own.addLine({2000, 1000}, {2000, 1400});
        own.addLine({2000, 1400}, {1000, 1400});
        own.closeFigure();
        t.SetPath(own, false);
    } else {
        t.SetRect(text, false);
    }
    ASSERT_EQ(t.BeginTrack(TK_LBUTTON, c.press), 0) << "the gesture starts on the text";
    for (int i = 1; i <= 10; ++i)
        ASSERT_EQ(t.MouseMessage(TrackMessage::MouseMove, TK_LBUTTON, c.press + (c.to - c.press) * i / 10), 0);

    // Nothing is drawn beyond the text's transformed frame.
    const double scale = 0.25;
    QPolygonF frame;
    for (int i = 0; i < 4; ++i)
        frame << QPointF(t.TransformedPoint(i)) * scale;
    const QRect frameArea = frame.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    const QRect drawn = drawnPixels(t, scale);
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_TRUE(frameArea.contains(drawn)) << "drawn " << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x"
                                           << drawn.height() << " beyond the frame";
    // And the bounds an owner repaints hold all of it.
    const QRect bounds = QTransform::fromScale(scale, scale).mapRect(t.FeedbackBounds()).adjusted(-2, -2, 2, 2);
    EXPECT_TRUE(bounds.contains(drawn));

    EXPECT_EQ(t.MouseMessage(TrackMessage::LButtonUp, 0, c.to), 1);
    EXPECT_TRUE(t.FeedbackBounds().isEmpty()) << "nothing is drawn once the gesture ended";
}

INSTANTIATE_TEST_SUITE_P(
    Tracker, TrackerFeedback,
    ::testing::Values(
        // The middle of the text lies outside the picture's outline: it must still move the text.
        FeedbackCase{"TextAfterPictureMoved", true, false, {1500, 1200}, {1700, 600}},
        // The top handle stretches the text upward: the picture's outline must not stretch with it.
        FeedbackCase{"TextAfterPictureStretchedByTheTopHandle", true, false, {1500, 1000}, {1500, 300}},
        FeedbackCase{"TextAloneMoved", false, false, {1500, 1200}, {1700, 600}},
        FeedbackCase{"OutlineOfItsOwnMoved", true, true, {1500, 1200}, {1700, 600}}),
    [](const ::testing::TestParamInfo<FeedbackCase> &i) { return std::string(i.param.name); });

} // namespace
