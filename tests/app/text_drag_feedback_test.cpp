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

#include <QPaintEvent>
#include <QScreen>

#include <vector>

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

// Records the regions the page view paints while a gesture runs.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(CDrelmoView *view) : m_view(view) { view->installEventFilter(this); }
    std::vector<QRegion> painted;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == m_view && e->type() == QEvent::Paint && m_view->Tracker().IsTracking())
            painted.push_back(static_cast<QPaintEvent *>(e)->region());
        return false;
    }

private:
    CDrelmoView *m_view;
};

// While a text is dragged, a move of the mouse repaints where the outline was
// and where it is now, not the whole view (the page beneath is only copied,
// yet a full copy at every move holds the pointer back on a large window);
// and no trace of the outline's earlier places stays on the screen.
class TextDragRepaint : public DesignerWindow {};

TEST_F(TextDragRepaint, AMoveRepaintsOnlyTheOutlinesPlaces)
{
    start("/buch");
    m_view->GoToPage(2);
    clickBesideThePage();
    CPictureObj *text = insertText(QStringLiteral("Unsere Reise an das Meer"));
    ASSERT_TRUE(text && m_view->Selected() == text);
    QTest::qWait(50);

    const PageMapping map = m_view->Mapping();
    const QPoint from = middleOf(*text);
    const QPoint to = map.ToDeviceF(QPointF(0.3 * doc().m_nPageWidth, 0.75 * doc().m_nPageHeight)).toPoint();
    QWindow *win = window();
    PaintRecorder recorder(m_view);
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, pointOver(m_view, from));
    QTest::qWait(30);
    ASSERT_TRUE(m_view->Tracker().IsTracking());
    const std::size_t atPress = recorder.painted.size();
    const qint64 viewArea = qint64(m_view->width()) * m_view->height();
    const int steps = 20;
    for (int i = 1; i <= steps; ++i) {
        const QPoint at = from + (to - from) * i / steps;
        const std::size_t before = recorder.painted.size();
        QTest::mouseMove(win, pointOver(m_view, at), 15);
        QTest::qWait(10);
        ASSERT_GT(recorder.painted.size(), before) << "move " << i << " painted nothing";
        // The outline's device pixels, by where the tracker says it draws.
        const QRect outline = m_view->Mapping().ToDevice().mapRect(QRectF(m_view->Tracker().FeedbackBounds())).toAlignedRect();
        ASSERT_FALSE(outline.isEmpty());
        for (std::size_t k = before; k < recorder.painted.size(); ++k) {
            qint64 area = 0;
            for (const QRect &r : recorder.painted[k])
                area += qint64(r.width()) * r.height();
            EXPECT_LT(area, viewArea / 4) << "move " << i << " repainted " << area << " of the view's " << viewArea
                                          << " pixels";
        }
        EXPECT_TRUE(recorder.painted.back().contains(outline)) << "move " << i << ": the outline's place was not painted";
        if (i == steps / 2 || i == steps) {
            // Outside the outline's place the screen shows the page as drawn
            // before the gesture (the buffer), nothing of its earlier places.
            const QImage shown =
                win->screen()->grabWindow(win->winId()).toImage().convertToFormat(QImage::Format_RGB32);
            const QImage onScreen = shown.copy(QRect(m_view->mapTo(frame(), QPoint(0, 0)), m_view->size()));
            const QImage buffer = m_view->BackBuffer().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(onScreen.size(), buffer.size());
            const QRect grown = outline.adjusted(-1, -1, 1, 1);
            qint64 stale = 0, drawn = 0;
            for (int y = 0; y < buffer.height(); ++y)
                for (int x = 0; x < buffer.width(); ++x) {
                    const bool differs = onScreen.pixel(x, y) != buffer.pixel(x, y);
                    const bool inChild = m_view->childAt(x, y) != nullptr;
                    if (differs && !inChild && !grown.contains(x, y))
                        ++stale;
                    if (differs && grown.contains(x, y))
                        ++drawn;
                }
            EXPECT_EQ(stale, 0) << "move " << i << ": pixels of the outline's earlier places on the screen";
            EXPECT_GT(drawn, 0) << "move " << i << ": the outline is not on the screen";
        }
    }
    EXPECT_GT(recorder.painted.size(), atPress);
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, pointOver(m_view, to), 15);
    QTest::qWait(100);
    ASSERT_FALSE(m_view->Tracker().IsTracking());
}

INSTANTIATE_TEST_SUITE_P(Drags, TextDragFeedback,
                         ::testing::Values(DragCase{"MiddleToTheTopEdge", false, 0.5, 0.02},
                                           DragCase{"MiddleAcrossThePage", false, 0.3, 0.7},
                                           DragCase{"TopHandleUpward", true, 0.5, 0.05}),
                         [](const ::testing::TestParamInfo<DragCase> &i) { return std::string(i.param.name); });

} // namespace
