// The folder pane's switch row on a real X server with a window manager
// (openbox), clicked through X itself (xdotool), as a user clicks. Under a
// window manager a click also re-activates the window, which hands the focus
// back to the widget that had it; a switch that took the focus on the click
// lost it again while pressed and dropped the click. Run by
// tests/support/run_under_openbox.sh, which starts the X server and the window manager.
#include "document/DrelmoDoc.h"
#include "pages/ProductType.h"
#include "panels/DlgFile.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

void clickThroughX(QWidget *w)
{
    const QPoint at = w->mapToGlobal(w->rect().center());
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                              QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("click"),
                                              QStringLiteral("1")});
    ASSERT_TRUE(xdotool.waitForFinished(10000));
    ASSERT_EQ(xdotool.exitCode(), 0);
}

TEST(PaneSwitchUnderWindowManager, EveryClickShowsItsPane)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("switch test"));
    auto *layout = new QVBoxLayout(&window);
    std::vector<int> shown;
    // A calendar has all six panes; a book would hide the calendar and colour switches.
    CDrelmoDoc doc;
    doc.m_nProductType = ProductCalendar;
    auto *pane = new CDlgFile(&window, [&doc] { return &doc; }, [&shown](int n) { shown.push_back(n); });
    auto *edit = new QLineEdit(&window); // where the focus was before the click
    layout->addWidget(pane);
    layout->addWidget(edit);
    window.resize(260, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }, 5000));
    std::vector<int> expected;
    for (int n : {2, 3, 4, 5, 6, 2}) {
        edit->setFocus();
        auto *b = pane->findChild<QPushButton *>(QStringLiteral("switch%1").arg(1000 + n));
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isVisible()) << n;
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
        clickThroughX(b);
        expected.push_back(n);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown.size() >= expected.size(); }, 5000)) << n;
        EXPECT_EQ(shown, expected);
        EXPECT_TRUE(edit->hasFocus()) << "the switch leaves the focus where it was";
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
