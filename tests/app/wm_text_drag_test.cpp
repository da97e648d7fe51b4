// A text dragged in the running designer on a real X server under a window
// manager, with the mouse moved by X itself (xdotool): slowly, by the middle
// of the text or by its top handle, up over the tool bar and back, after a
// photo had been selected. Once the button is up, what the X server shows of
// the window must be what a fresh drawing of the window shows: no line of the
// gesture's feedback may stay, wherever it was drawn (the photo's outline,
// kept by the selection frame, was drawn in black with the text's gesture and
// left over the view's bar). Run by tests/support/run_under_openbox.sh.
#include "DesignerWindow.h"
#include "XDotool.h"

#include "view/TransformTracker.h"

#include <QDir>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QScreen>
#include <QToolBar>

namespace {

using qbtest::DesignerWindow;
using qbtest::xdotool;
using qbtest::slowMove;

// Notes when a key reaches the program, to any of its objects.
struct KeyDelivered : QObject {
    explicit KeyDelivered(int key) : key(key) { QCoreApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if ((e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) &&
            static_cast<QKeyEvent *>(e)->key() == key)
            delivered = true;
        return false;
    }
    const int key;
    bool delivered = false;
};

struct XDragCase {
    const char *name;
    bool byTopHandle; // else by the middle
    double photoY;    // where the photo selected before lies, as a part of the page's height
    double toX, toY;  // where the button goes up, as parts of the page's width and height
    // The text lies on the photo and is pressed while the photo is still
    // selected: the press selects the text and starts its gesture at once.
    bool onThePhoto = false;
};

class WmTextDrag : public DesignerWindow, public ::testing::WithParamInterface<XDragCase> {
protected:
    // What the X server shows of the window must be what a fresh drawing of
    // it shows. The page strip draws its new picture of the page in the
    // background, late on a busy machine: the two are compared until they
    // agree or the time is up (a line the gesture left stays until something
    // repaints it).
    void expectScreenAsDrawn(const char *name, const char *step)
    {
        QImage screen, fresh, marked;
        qint64 differing = 0;
        QElapsedTimer waited;
        waited.start();
        do {
            QTest::qWait(200);
            const QRect area(frame()->mapToGlobal(QPoint(0, 0)), frame()->size());
            screen = frame()->screen()->grabWindow(0).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
            fresh = frame()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(screen.size(), fresh.size()) << step;
            marked = screen.copy();
            differing = 0;
            for (int y = 0; y < fresh.height(); ++y)
                for (int x = 0; x < fresh.width(); ++x)
                    if (screen.pixel(x, y) != fresh.pixel(x, y)) {
                        ++differing;
                        marked.setPixel(x, y, qRgb(255, 0, 255));
                    }
        } while (differing && waited.elapsed() < 8000);
        const QString base =
            QDir::temp().filePath(QStringLiteral("qb-wm-drag-%1-%2").arg(QLatin1String(name), QLatin1String(step)));
        if (differing) {
            screen.save(base + QStringLiteral("-screen.png"));
            fresh.save(base + QStringLiteral("-fresh.png"));
            marked.save(base + QStringLiteral("-differing.png"));
        }
        EXPECT_EQ(differing, 0) << "after the step \"" << step
                                << "\": pixels the X server shows apart from a fresh drawing of the window (pictures "
                                << qPrintable(base) << "-*.png)";
    }
};

TEST_P(WmTextDrag, NoOutlineStaysOnTheXScreen)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const XDragCase c = GetParam();
    start("/buch");
    frame()->move(0, 0);
    frame()->resize(1100, 800);
    QTest::qWait(200);
    m_view->GoToPage(2);
    // A photo the user worked on before the text: selecting it gave the
    // selection frame the photo's outline.
    CPictureObj *photo =
        c.onThePhoto ? placePhoto(QStringLiteral("meer.jpg"), QColor(40, 120, 200),
                                  QPointF(0.75 * doc().m_nPageWidth, c.photoY * doc().m_nPageHeight), QSize(2400, 1600))
                     : placePhoto(QStringLiteral("meer.jpg"), QColor(40, 120, 200),
                                  QPointF(0.5 * doc().m_nPageWidth, c.photoY * doc().m_nPageHeight));
    ASSERT_TRUE(photo);
    QTest::qWait(100);
    click(m_view, middleOf(*photo));
    ASSERT_EQ(m_view->Selected(), photo);
    clickBesideThePage();
    CPictureObj *text = insertText(QStringLiteral("Unsere Reise an das Meer"));
    ASSERT_TRUE(text && m_view->Selected() == text);
    QTest::qWait(100);
    if (c.onThePhoto) {
        // The text goes onto the right-hand page's middle, over the photo's
        // upper part; the photo is selected again by its lower part.
        const PageRect t = text->GetBoundsRect(), p = photo->GetBoundsRect();
        ASSERT_TRUE(p.left < t.left && t.right < p.right && p.top < t.top && t.bottom + 300 < p.bottom)
            << "the text lies on the photo, which reaches well below it";
        click(m_view, m_view->Mapping().ToDeviceF(QPointF((p.left + p.right) / 2.0, p.bottom - 100)).toPoint());
        ASSERT_EQ(m_view->Selected(), photo);
        QTest::qWait(100);
    }
    const PageRect before = text->GetBoundsRect();

    const PageMapping map = m_view->Mapping();
    const QPoint from = m_view->mapToGlobal(c.byTopHandle ? map.ToDeviceF(QPointF(m_view->Tracker().HandlePoint(1))).toPoint()
                                                          : middleOf(*text));
    const QPoint to = m_view->mapToGlobal(
        map.ToDeviceF(QPointF(c.toX * doc().m_nPageWidth, c.toY * doc().m_nPageHeight)).toPoint());
    auto *bar = frame()->findChild<QToolBar *>(QStringLiteral("MainToolBar"));
    ASSERT_TRUE(bar && bar->isVisible());
    const QPoint overBar = bar->mapToGlobal(QPoint(bar->width() / 2, bar->height() / 2));
    ASSERT_LT(overBar.y(), m_view->mapToGlobal(QPoint(0, 0)).y());

    QStringList args{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                     QStringLiteral("sleep"),     QStringLiteral("0.3"),     QStringLiteral("mousedown"),
                     QStringLiteral("1"),         QStringLiteral("sleep"),   QStringLiteral("0.1")};
    qbtest::slowMove(args, from, overBar, 30);
    qbtest::slowMove(args, overBar, to, 30);
    args << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mouseup") << QStringLiteral("1");
    ASSERT_TRUE(qbtest::xdotool(args));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->Tracker().IsTracking(); }, 5000));
    QTest::qWait(400);
    ASSERT_NE(text->GetBoundsRect().top, before.top) << "the gesture did not take the text";

    ASSERT_NO_FATAL_FAILURE(expectScreenAsDrawn(c.name, "drag"));

    // What the gesture left must not come back when the window changes size:
    // by X (a large change, then one of a few pixels, where only the strip
    // uncovered is drawn), by the window manager's own corner grip, then
    // with the dragged text deleted by its key.
    const WId wid = frame()->winId();
    const QString id = QString::number(quint64(wid));
    ASSERT_TRUE(xdotool({QStringLiteral("windowsize"), id, QStringLiteral("1000"), QStringLiteral("720")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame()->size() == QSize(1000, 720); }, 5000))
        << frame()->width() << "x" << frame()->height();
    ASSERT_NO_FATAL_FAILURE(expectScreenAsDrawn(c.name, "smaller"));
    ASSERT_TRUE(xdotool({QStringLiteral("windowsize"), id, QStringLiteral("1003"), QStringLiteral("722")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame()->size() == QSize(1003, 722); }, 5000))
        << frame()->width() << "x" << frame()->height();
    ASSERT_NO_FATAL_FAILURE(expectScreenAsDrawn(c.name, "few-pixels"));

    const QSize bySize = frame()->size();
    const QRect outer = frame()->frameGeometry();
    const QPoint grip = outer.bottomRight() - QPoint(2, 2);
    QStringList edge{QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()),
                     QStringLiteral("sleep"),     QStringLiteral("0.2"),     QStringLiteral("mousedown"),
                     QStringLiteral("1"),         QStringLiteral("sleep"),   QStringLiteral("0.1")};
    slowMove(edge, grip, grip + QPoint(60, 40), 10);
    edge << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mouseup") << QStringLiteral("1");
    ASSERT_TRUE(xdotool(edge));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame()->width() > bySize.width() + 20; }, 5000))
        << "the window manager's grip did not resize the window: " << frame()->width() << "x" << frame()->height()
        << ", the grip at " << grip.x() << "," << grip.y();
    ASSERT_NO_FATAL_FAILURE(expectScreenAsDrawn(c.name, "grip"));

    ASSERT_EQ(m_view->Selected(), text);
    // The key is judged once the window system has delivered it (a shortcut
    // takes it as its override, else it comes as a press), whenever a busy
    // machine gets there: its handling ends within that delivery.
    KeyDelivered deleteKey(Qt::Key_Delete);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Delete")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return deleteKey.delivered; }, 60000)) << "the Delete key never arrived";
    QCoreApplication::processEvents();
    ASSERT_EQ(m_view->Selected(), nullptr) << "Delete took nothing";
    ASSERT_NO_FATAL_FAILURE(expectScreenAsDrawn(c.name, "deleted"));
}

INSTANTIATE_TEST_SUITE_P(XDrags, WmTextDrag,
                         ::testing::Values(XDragCase{"MiddleOverTheToolBarAndBack", false, 0.8, 0.5, 0.1},
                                           XDragCase{"TopHandleOverTheToolBarAndBack", true, 0.45, 0.5, 0.05},
                                           XDragCase{"TextOnTheSelectedPhoto", false, 0.55, 0.3, 0.1, true}),
                         [](const ::testing::TestParamInfo<XDragCase> &i) { return std::string(i.param.name); });

} // namespace
