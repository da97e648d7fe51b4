// Esc in the print preview: during a zoom band or a pan it ends only that
// gesture (the band zooms nothing, the window stays open); with no gesture
// running it closes the preview, as Esc closes any dialog.
#include "DesignerWindow.h"
#include "ModalDriver.h"

#include "platform/CommandTarget.h"
#include "view/Buttons.h"
#include "view/PreviewDlg.h"
#include "view/PreviewView.h"

#include <QAction>

namespace {

using qbtest::DesignerWindow;

TEST_F(DesignerWindow, EscEndsThePreviewsGestureNotThePreview)
{
    start("/buch");
    qbtest::ModalDriver driver;
    bool walked = false;
    QPointer<QDialog> preview;
    driver.then("CVorschau", [&](QWidget *w) {
        auto *dlg = static_cast<CVorschau *>(w);
        preview = dlg;
        QTest::qWait(100); // fitted on its first tick
        CVorschauView *view = dlg->View();
        auto at = [&](QWidget *on, QPoint local) { return dlg->mapFromGlobal(on->mapToGlobal(local)); };
        const struct {
            const char *gesture;
            int tool; // the tool bar's button: 0 the zoom-in band, 2 the hand
        } cases[] = {{"zoom band", 0}, {"pan", 2}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.gesture);
            QAbstractButton *tool = dlg->ToolButton(c.tool);
            QTest::mouseClick(dlg->windowHandle(), Qt::LeftButton, Qt::NoModifier, at(tool, tool->rect().center()));
            QTest::qWait(30);
            const float zoom = view->Zoom();
            QPoint p = at(view->viewport(), view->viewport()->rect().center());
            QTest::mousePress(dlg->windowHandle(), Qt::LeftButton, Qt::NoModifier, p);
            for (int i = 0; i < 5; ++i) {
                p += QPoint(12, 9);
                QTest::mouseMove(dlg->windowHandle(), p);
                QTest::qWait(20);
            }
            QTest::keyClick(dlg->windowHandle(), Qt::Key_Escape);
            QTest::qWait(50);
            EXPECT_TRUE(dlg->isVisible()) << "Esc during the gesture closed the preview";
            QTest::mouseRelease(dlg->windowHandle(), Qt::LeftButton, Qt::NoModifier, p);
            QTest::qWait(30);
            EXPECT_EQ(view->Zoom(), zoom) << "the cancelled gesture zoomed";
        }
        walked = true;
        // No gesture: Esc closes the preview.
        QTest::keyClick(dlg->windowHandle(), Qt::Key_Escape);
    });
    frame()->Action(ID_PREVIEW)->trigger();
    EXPECT_TRUE(walked);
    EXPECT_TRUE(!preview || !preview->isVisible()) << "Esc with no gesture left the preview open";
}

} // namespace
