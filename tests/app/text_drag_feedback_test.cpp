// What the screen shows after a text was dragged: the outline drawn during the
// gesture must be gone once it ends, everywhere it was drawn. The window's own
// pixels (the backing store, as the screen shows them) are compared with a
// fresh full drawing of the page view; a grab of the view alone would draw it
// anew and hide what the screen still shows.
#include "DesignerWindow.h"

#include "panels/DlgText.h"
#include "view/Buttons.h"
#include "view/DrelmoView.h"
#include "view/TransformTracker.h"

#include <QPlainTextEdit>

#include <QScreen>

namespace {

using qbtest::DesignerWindow;

struct DragCase {
    const char *name;
    bool byTopHandle; // else by the middle
    double toX, toY;  // where the drag ends, as parts of the page's width and height
};

class TextDragFeedback : public DesignerWindow, public ::testing::WithParamInterface<DragCase> {};

TEST_P(TextDragFeedback, NoOutlineStaysOnTheScreen)
{
    const DragCase c = GetParam();
    start("/buch");
    m_view->GoToPage(2);
    clickBesideThePage();
    CPictureObj *text = insertText(QStringLiteral("Unsere Reise an das Meer"));
    ASSERT_TRUE(text && m_view->Selected() == text);
    QTest::qWait(50);

    const PageMapping map = m_view->Mapping();
    const QPoint from = c.byTopHandle ? map.ToDeviceF(QPointF(m_view->Tracker().HandlePoint(1))).toPoint()
                                      : middleOf(*text);
    const QPoint to =
        map.ToDeviceF(QPointF(c.toX * doc().m_nPageWidth, c.toY * doc().m_nPageHeight)).toPoint();
    QWindow *win = window();
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, pointOver(m_view, from));
    // Slowly, as a hand moves: many small steps with paints between them.
    const int steps = 24;
    for (int i = 1; i <= steps; ++i) {
        const QPoint at = from + (to - from) * i / steps;
        QTest::mouseMove(win, pointOver(m_view, at), 15);
    }
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, pointOver(m_view, to), 15);
    QTest::qWait(100);
    ASSERT_FALSE(m_view->Tracker().IsTracking());

    const QImage shown = win->screen()->grabWindow(win->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QRect viewArea(m_view->mapTo(frame(), QPoint(0, 0)), m_view->size());
    const QImage onScreen = shown.copy(viewArea);
    const QImage fresh = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(onScreen.size(), fresh.size());
    qint64 differing = 0;
    for (int y = 0; y < fresh.height(); ++y)
        for (int x = 0; x < fresh.width(); ++x)
            if (onScreen.pixel(x, y) != fresh.pixel(x, y))
                ++differing;
    EXPECT_EQ(differing, 0) << "pixels the screen shows apart from a fresh drawing of the page view";
}

INSTANTIATE_TEST_SUITE_P(Drags, TextDragFeedback,
                         ::testing::Values(DragCase{"MiddleToTheTopEdge", false, 0.5, 0.02},
                                           DragCase{"MiddleAcrossThePage", false, 0.3, 0.7},
                                           DragCase{"TopHandleUpward", true, 0.5, 0.05}),
                         [](const ::testing::TestParamInfo<DragCase> &i) { return std::string(i.param.name); });

} // namespace
