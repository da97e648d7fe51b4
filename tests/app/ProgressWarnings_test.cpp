// The progress windows and the warning dialogs, driven offscreen with scripted
// answers to their confirmation questions.
#include "QtTestApp.h"

#include "app/ActiveProject.h"
#include "app/ProgressDlg.h"
#include "app/ProgressWnd.h"
#include "app/Warnungen.h"
#include "app/WidgetDialogs.h"
#include "platform/Event.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "platform/Warning.h"

#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// Tests the cancellable progress windows, the warning dialogs and the platform layer that opens
// them, with real widgets but no user. Answers to confirmation questions are queued before the key
// or click that raises the question, and the shown messages are read back afterwards. Dialogs that
// block in DoModal() or showWarning() are operated by a zero timer set up beforehand, which fires
// inside their event loop. The tests share process-wide state: the Settings profile section, the
// active warnings flag, the installed handlers and the message lists. A test that changes a flag
// or handler therefore puts it back before it ends.
const QString kSettings = QStringLiteral("Settings");

// With -1 for both coordinates a new CProgressWnd is centred, so a position stored by an earlier
// window cannot leak into the next test.
void clearPosition()
{
    qb::Profile::writeInt(kSettings, QStringLiteral("X"), -1);
    qb::Profile::writeInt(kSettings, QStringLiteral("Y"), -1);
}

// The events are posted, not sent: they lie in the queue until something pumps it, which lets a
// test decide through PeekAndPump() how the key is treated. The queue owns the events and deletes
// them.
void postKey(QWidget *to, int key)
{
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

} // namespace

TEST(ProgressWnd, TitleShowsRoundedPercentOfTheRange)
{
    clearPosition();
    struct Case {
        // The percentage is (pos - lower) / (upper - lower) * 100, plus 0.5, cut to an integer.
        // Position 2 of 3 gives 66.67 + 0.5, so 67; 1 of 200 gives 0.5 + 0.5, so 1; -20 of 100
        // gives -19.5, so -19. Values outside the range are not clamped in the title, and going
        // back to 0 shows 0% and not the plain title.
        int lower, upper;
        std::vector<int> positions;
        std::vector<QString> titles;
    } cases[] = {
        {0, 3, {1, 2, 3}, {"Work [33%]", "Work [67%]", "Work [100%]"}},
        {0, 200, {1, 0}, {"Work [1%]", "Work [0%]"}},
        // Half up by adding 0.5 and truncating: below zero that truncates towards zero.
        {0, 100, {150, -20}, {"Work [150%]", "Work [-19%]"}},
        // An empty range gives 0 percent: the title stays plain.
        {5, 5, {3, 7}, {"Work", "Work"}},
    };
    for (const Case &c : cases) {
        CProgressWnd wnd(nullptr, "Work", "Stop", "Sure?", true, nullptr);
        // This constructor creates the window at once; the default constructor used in other tests
        // leaves that to Create().
        ASSERT_TRUE(wnd.HasWindow());
        EXPECT_EQ(wnd.windowTitle(), "Work");
        wnd.SetRange(c.lower, c.upper, 1);
        for (size_t i = 0; i < c.positions.size(); ++i) {
            wnd.SetPos(c.positions[i]);
            EXPECT_EQ(wnd.windowTitle(), c.titles[i]) << c.lower << ".." << c.upper << " @" << c.positions[i];
        }
    }
}

TEST(ProgressWnd, StepsAndRangeNeedTheWindow)
{
    clearPosition();
    CProgressWnd wnd;
    wnd.SetRange(0, 3, 1); // no window yet: forgotten
    // SetPos() returns the position held before the call, and without a window it stores nothing.
    EXPECT_EQ(wnd.SetPos(2), 0);
    ASSERT_TRUE(wnd.Create(nullptr, "T", "C", "Q"));
    // Two steps lead to 2%, which shows a range of 0 to 100 with steps of 1. Had the earlier
    // SetRange(0, 3, 1) been kept, the title would say 67%.
    wnd.StepIt();
    wnd.StepIt();
    EXPECT_EQ(wnd.windowTitle(), "T [2%]");
    EXPECT_EQ(wnd.ProgressBar()->value(), 2);
    wnd.SetPos(300); // past the end: the bar stays full, the title says so
    EXPECT_EQ(wnd.ProgressBar()->value(), 100);
    EXPECT_EQ(wnd.windowTitle(), "T [300%]");
    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_FALSE(wnd.HasWindow());
    // The last position, 300, outlives the window and is still returned.
    EXPECT_EQ(wnd.SetPos(5), 300);
}

TEST(ProgressWnd, EscapeCancelsOnlyWhenThePumpIsAskedTo)
{
    clearPosition();
    qb::clearShownMessages();
    CProgressWnd wnd(nullptr, "T", "C", "Wirklich?", true, nullptr);
    ASSERT_TRUE(wnd.GoModal());

    postKey(&wnd, Qt::Key_Escape);
    // With false the pump handles the Escape as an ordinary key: no question comes up. The key is
    // also used up, since the next pump asks only once.
    wnd.PeekAndPump(false);
    EXPECT_FALSE(wnd.IsCancelled());
    EXPECT_TRUE(qb::shownMessages().isEmpty());

    // The user answers No: the work goes on.
    qb::queueMessageAnswer(qb::MsgResult::No);
    postKey(&wnd, Qt::Key_Escape);
    wnd.PeekAndPump(true);
    EXPECT_FALSE(wnd.IsCancelled());
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].text, "Wirklich?");
    EXPECT_EQ(qb::shownMessages()[0].buttons, qb::MsgButtons::YesNo);

    qb::queueMessageAnswer(qb::MsgResult::Yes);
    postKey(&wnd, Qt::Key_Escape);
    wnd.PeekAndPump(true);
    EXPECT_TRUE(wnd.IsCancelled());
    // Hiding happens within the cancel, but the window still exists at this point; it is gone only
    // after another turn of the event loop, so HasWindow() is checked after processEvents().
    EXPECT_FALSE(wnd.isVisible());
    // A modal window closes itself after a confirmed cancel.
    QCoreApplication::processEvents();
    EXPECT_FALSE(wnd.HasWindow());
    qb::clearShownMessages();
}

TEST(ProgressWnd, CancelButtonAsksAndRemembersThePosition)
{
    clearPosition();
    qb::clearShownMessages();
    CProgressWnd wnd(nullptr, "T", "C", "Q", true, nullptr);
    // Moved off the centre so that the stored coordinates can only come from the window's real
    // position.
    wnd.move(40, 30);
    // Has to be queued before the click, because the question is asked and answered while the
    // click is being handled.
    qb::queueMessageAnswer(qb::MsgResult::Yes);
    QTest::mouseClick(wnd.CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(wnd.IsCancelled());
    // The position is in the profile as soon as the cancel is confirmed, while the window object
    // still lives. It stays there after this test, so tests that count on the centre clear it
    // first.
    EXPECT_EQ(qb::Profile::getInt(kSettings, "X", -1), 40);
    EXPECT_EQ(qb::Profile::getInt(kSettings, "Y", -1), 30);
    qb::clearShownMessages();
}

TEST(ProgressWnd, RememberedPositionOrCentre)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint centre = screen.center() - QPoint(205, 99);
    // A stored point is used only if it lies on the primary screen: x may run to width() - 1 and y
    // to height() - 1. One coordinate out of range discards both, so {width(), 10} is centred and
    // does not keep the 10. Only the top left corner counts: a window that starts at the last
    // pixel is accepted although nearly all of it is off the screen.
    struct Case {
        int x, y;
        QPoint expected;
    } cases[] = {
        {12, 34, {12, 34}},
        {-1, -1, centre},
        {screen.width(), 10, centre},
        {10, screen.height(), centre},
        {screen.width() - 1, screen.height() - 1, {screen.width() - 1, screen.height() - 1}},
    };
    for (const Case &c : cases) {
        qb::Profile::writeInt(kSettings, "X", c.x);
        qb::Profile::writeInt(kSettings, "Y", c.y);
        CProgressWnd wnd(nullptr, "T", "C", "Q", true, nullptr);
        EXPECT_EQ(wnd.pos(), c.expected) << c.x << "," << c.y;
        wnd.m_bRememberPosition = false; // leave the stored value for the next case
    }
    clearPosition();
}

TEST(ProgressWnd, GoModalDisablesTheTopMostEnabledOwnerAndOnlyThat)
{
    clearPosition();
    QWidget top;
    // A window of its own that still has `top` as parent, which gives an owner chain of two.
    // Declared after its parent, it is destroyed first, so the parent does not try to delete an
    // object on the stack.
    QWidget child(&top, Qt::Window);
    top.show();
    child.show();
    {
        CProgressWnd wnd;
        ASSERT_TRUE(wnd.Create(&child, "T", "C", "Q"));
        ASSERT_TRUE(wnd.GoModal());
        // The window was created with `child` as owner, yet GoModal() goes up the chain and
        // disables the outermost enabled one; Qt then disables its children along with it. The
        // progress window has to stay enabled, or its cancel button could not be used.
        EXPECT_EQ(wnd.DisabledOwner(), &top);
        EXPECT_FALSE(top.isEnabled());
        EXPECT_TRUE(wnd.isEnabled());
    }
    // Leaving the block destroys the progress window, which enables the owner again.
    EXPECT_TRUE(top.isEnabled());

    // An owner chain already disabled: nothing further is disabled or enabled.
    top.setEnabled(false);
    {
        CProgressWnd wnd;
        ASSERT_TRUE(wnd.Create(&child, "T", "C", "Q"));
        ASSERT_TRUE(wnd.GoModal());
        // A null owner records that this window disabled nothing, so its destruction must not
        // enable `top`, which someone else had disabled.
        EXPECT_EQ(wnd.DisabledOwner(), nullptr);
        EXPECT_TRUE(wnd.isEnabled());
    }
    EXPECT_FALSE(top.isEnabled());
}

TEST(ProgressDlg, TitleBarAndWrapping)
{
    // Unlike CProgressWnd this dialog cuts the fraction off, so 2 of 3 is 66 and not 67. Past the
    // end it starts over: 150 of 100 shows 50 and 200 shows 0, while exactly 100 still shows 100.
    // The bar is set to the percentage, so its maximum is 100 whatever the upper value.
    struct Case {
        int upper, pos;
        QString title;
        int bar;
    } cases[] = {
        {100, 50, "50% Senden", 50}, {100, 100, "100% Senden", 100}, {100, 150, "50% Senden", 50},
        {100, 200, "0% Senden", 0},  {3, 1, "33% Senden", 33},       {3, 2, "66% Senden", 66},
    };
    for (const Case &c : cases) {
        // Declared before the dialog so that it outlives it; the dialog is given its address and
        // sets it on a confirmed cancel.
        qb::ManualResetEvent cancel;
        CProgressDlg dlg;
        ASSERT_TRUE(dlg.Create(nullptr, &cancel));
        dlg.SetCaption("Senden");
        dlg.SetRange(c.upper);
        dlg.SetPos(c.pos);
        EXPECT_EQ(dlg.windowTitle(), c.title) << c.pos << "/" << c.upper;
        EXPECT_EQ(dlg.ProgressBar()->value(), c.bar);
        EXPECT_EQ(dlg.ProgressBar()->maximum(), 100);
    }
}

TEST(ProgressDlg, SamePercentDoesNotRetitleAndZeroUpperDoesNothing)
{
    qb::ManualResetEvent cancel;
    CProgressDlg dlg;
    ASSERT_TRUE(dlg.Create(nullptr, &cancel));
    dlg.SetCaption("x");
    // Installed after SetCaption(), so that only title changes made by SetPos() are counted.
    QSignalSpy spy(&dlg, &QWidget::windowTitleChanged);
    dlg.SetPos(40);
    dlg.SetPos(40);
    EXPECT_EQ(spy.count(), 1);
    // An upper value of 0 would mean a division by zero; SetPos() then returns without touching
    // the title, which stays at the 40% shown before. The first positions ran without any
    // SetRange(), against an upper value of 100.
    dlg.SetRange(0);
    dlg.SetPos(70);
    EXPECT_EQ(dlg.windowTitle(), "40% x");
}

TEST(ProgressDlg, EnterDoesNothingEscapeAsksAndOnlyYesSetsTheEvent)
{
    qb::clearShownMessages();
    qb::ManualResetEvent cancel;
    CProgressDlg dlg;
    ASSERT_TRUE(dlg.Create(nullptr, &cancel));
    dlg.SetStatus("Datei 1");
    EXPECT_EQ(dlg.StatusText(), "Datei 1");

    // In a QDialog the Return key would normally press a default button; here it must neither ask
    // nor close the dialog.
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_TRUE(qb::shownMessages().isEmpty());
    EXPECT_TRUE(dlg.isVisible());

    qb::queueMessageAnswer(qb::MsgResult::No);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_TRUE(qb::shownMessages()[0].text.contains("Wollen Sie die Datenübertragung wirklich abbrechen?"));
    EXPECT_FALSE(cancel.IsSet());

    // The button takes the same way as Escape: the event is set only after a Yes.
    qb::queueMessageAnswer(qb::MsgResult::Yes);
    QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(cancel.IsSet());
    EXPECT_TRUE(dlg.isVisible()); // the caller closes it when it sees the event
    qb::clearShownMessages();
}

namespace {

// Runs a warning dialog modally and acts on it once it shows.
int runModal(CWarnungBase &dlg, const std::function<void(CWarnungBase &)> &act)
{
    // Set up before DoModal(), which blocks: the timer fires once the dialog's own event loop
    // runs. The captured references stay valid because this function does not return before the
    // dialog is closed. `act` has to close the dialog, or DoModal() does not come back.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(QApplication::activeModalWidget(), &dlg);
        act(dlg);
    });
    return dlg.DoModal();
}

// The tests write a known value first, so reading that value back proves that the dialog did not
// store one.
QString storedWarnings() { return qb::Profile::getString(kSettings, "Warnungen", "unset"); }

} // namespace

TEST(Warnungen2, TickedBoxSwitchesWarningsOffOnlyWithOk)
{
    // The results are 1 for OK and 2 for Cancel. Only a tick together with OK clears the flag and
    // stores "0"; a tick followed by Cancel, or OK without a tick, leaves both as they were.
    struct Case {
        bool tick;
        bool ok;
        int result;
        bool warningsAfter;
        QString stored;
    } cases[] = {
        {true, true, 1, false, "0"},
        {true, false, 2, true, "unset"},
        {false, true, 1, true, "unset"},
    };
    for (const Case &c : cases) {
        bool warnings = true;
        // The dialog changes the flag through this pointer, and it points at a local variable. It
        // is set back to null before the variable goes out of scope.
        qb::setActiveWarningsFlag(&warnings);
        qb::Profile::writeString(kSettings, "Warnungen", "unset");
        {
            CWarnungen2 dlg;
            dlg.m_strMessage = "Seite wirklich löschen?";
            const int r = runModal(dlg, [&](CWarnungBase &d) {
                EXPECT_EQ(d.MessageEdit()->toPlainText(), "Seite wirklich löschen?");
                EXPECT_TRUE(d.CheckBox()->isVisible());
                d.CheckBox()->setChecked(c.tick);
                (c.ok ? d.OkButton() : d.CancelButton())->click();
            });
            // Checked in the block that holds the dialog, while the flag and the profile are
            // checked after it is destroyed, so that a change made as late as its destruction
            // would show too.
            EXPECT_EQ(r, c.result);
        }
        EXPECT_EQ(warnings, c.warningsAfter) << c.tick << c.ok;
        EXPECT_EQ(storedWarnings(), c.stored) << c.tick << c.ok;
        qb::setActiveWarningsFlag(nullptr);
    }
}

TEST(Warnungen2, EscapeAfterTickingLeavesWarningsOn)
{
    bool warnings = true;
    qb::setActiveWarningsFlag(&warnings);
    qb::Profile::writeString(kSettings, "Warnungen", "1");
    {
        CWarnungen2 dlg;
        // Escape counts as Cancel with result 2, so the tick made just before is dropped.
        EXPECT_EQ(runModal(dlg,
                           [](CWarnungBase &d) {
                               d.CheckBox()->setChecked(true);
                               QTest::keyClick(&d, Qt::Key_Escape);
                           }),
                  2);
    }
    EXPECT_TRUE(warnings);
    EXPECT_EQ(storedWarnings(), "1");
    qb::setActiveWarningsFlag(nullptr);
}

TEST(Warnungen2, QuestionModeHasNoBoxAndNeverChangesTheSetting)
{
    bool warnings = true;
    qb::setActiveWarningsFlag(&warnings);
    qb::Profile::writeString(kSettings, "Warnungen", "1");
    for (bool yes : {true, false}) {
        CWarnungen2 dlg;
        // Has to be set before DoModal(), since the dialog's layout, without the box and with Yes
        // and No on its buttons, depends on it.
        dlg.m_bQuestion = 1;
        const int r = runModal(dlg, [&](CWarnungBase &d) {
            EXPECT_FALSE(d.CheckBox()->isVisible());
            EXPECT_EQ(d.OkButton()->text(), "ButtonYes");
            EXPECT_EQ(d.CancelButton()->text(), "ButtonNo");
            d.CheckBox()->setChecked(true); // even a box ticked behind the scenes is ignored
            (yes ? d.OkButton() : d.CancelButton())->click();
        });
        // Yes and No come back as the same 1 and 2 that OK and Cancel give in the other mode.
        EXPECT_EQ(r, yes ? 1 : 2);
    }
    EXPECT_TRUE(warnings);
    EXPECT_EQ(storedWarnings(), "1");
    qb::setActiveWarningsFlag(nullptr);
}

TEST(Warnungen, ReportsTheBoxAndLeavesTheSettingToTheCaller)
{
    bool warnings = true;
    qb::setActiveWarningsFlag(&warnings);
    qb::Profile::writeString(kSettings, "Warnungen", "1");
    {
        CWarnungen dlg;
        dlg.m_strMessage = "Bild fehlt";
        const int r = runModal(dlg, [](CWarnungBase &d) {
            EXPECT_EQ(d.windowTitle(), "WarnungenCaption");
            EXPECT_EQ(d.OkButton()->text(), "ButtonClose");
            EXPECT_EQ(d.CheckBox()->text(), "WarnungenText2");
            // This dialog has no cancel button, and CancelButton() returns null, so code that
            // works on a CWarnungBase has to allow for that.
            EXPECT_EQ(d.CancelButton(), nullptr);
            d.CheckBox()->setChecked(true);
            // A click into the message leaves the focus on OK, so Enter closes with OK.
            d.activateWindow();
            // hasFocus() is true only in the active window, so the focus checks have to wait for
            // the activation.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
            d.MessageEdit()->setFocus();
            EXPECT_TRUE(d.OkButton()->hasFocus());
            QTest::keyClick(d.focusWidget(), Qt::Key_Return);
        });
        EXPECT_EQ(r, 1);
        // The tick is only reported in this member. The flag and the stored value stay as they
        // were, and it is up to the caller to act on it.
        EXPECT_EQ(dlg.m_bDontShowAgain, 1);
    }
    EXPECT_TRUE(warnings);
    EXPECT_EQ(storedWarnings(), "1");
    qb::setActiveWarningsFlag(nullptr);
}

TEST(PlatformWarnings, ScriptedWithoutWindowsAndDialogsOnceInstalled)
{
    // Without windows: queued answers, else OK.
    qb::clearShownWarnings();
    // With no answer queued the result is 1, as for OK. A queued answer holds the result and the
    // don't-show-again value in that order, and is used by the next call.
    EXPECT_EQ(qb::showWarning("a", qb::WarningKind::Confirm).result, 1);
    qb::queueWarningAnswer({2, 0});
    EXPECT_EQ(qb::showWarning("b", qb::WarningKind::Question).result, 2);
    ASSERT_EQ(qb::shownWarnings().size(), 2);
    EXPECT_EQ(qb::shownWarnings()[1].kind, qb::WarningKind::Question);

    // With the dialogs: a ticked Confirm switches the active warnings off.
    qb::installWidgetWarningsAndProgress();
    bool warnings = true;
    qb::setActiveWarningsFlag(&warnings);
    // showWarning() blocks while the dialog is open, so the timer that ticks and confirms has to
    // be set up first.
    QTimer::singleShot(0, [] {
        auto *d = qobject_cast<CWarnungen2 *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->MessageEdit()->toPlainText(), "Seite löschen?");
        d->CheckBox()->setChecked(true);
        d->OkButton()->click();
    });
    const qb::WarningAnswer a = qb::showWarning("Seite löschen?", qb::WarningKind::Confirm);
    EXPECT_EQ(a.result, 1);
    // With Confirm the answer reports the tick and the dialog has already switched the flag off
    // and stored "0"; the caller has nothing left to do.
    EXPECT_EQ(a.dontShowAgain, 1);
    EXPECT_FALSE(warnings);
    EXPECT_EQ(qb::Profile::getString(kSettings, "Warnungen"), "0");

    QTimer::singleShot(0, [] {
        // A Notice comes up as CWarnungen, a Confirm as CWarnungen2. The box is left alone here,
        // hence the 0 in the answer.
        auto *d = qobject_cast<CWarnungen *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->OkButton()->click();
    });
    EXPECT_EQ(qb::showWarning("Bild fehlt", qb::WarningKind::Notice).dontShowAgain, 0);
    // Takes the dialogs out again, so that later warnings are answered from the queue and do not
    // wait for a click.
    qb::setWarningHandler(nullptr);
    qb::setActiveWarningsFlag(nullptr);
    qb::clearShownWarnings();
}

TEST(PlatformProgress, SilentStandInCancelsWhenToldAndWindowOnceInstalled)
{
    // Without a factory createProgressWindow() returns a progress object that has no window.
    qb::setProgressFactory(nullptr);
    qb::setProgressCancelAfter(3);
    auto silent = qb::createProgressWindow({});
    int steps = 0;
    // Each pass steps and pumps once, and the cancel comes with the third. The limit of 10 turns a
    // cancel that does not come into a failed check instead of an endless loop.
    while (!silent->IsCancelled() && steps < 10) {
        silent->StepIt();
        silent->PeekAndPump();
        ++steps;
    }
    EXPECT_EQ(steps, 3);
    qb::setProgressCancelAfter(-1);

    clearPosition();
    qb::installWidgetWarningsAndProgress();
    auto wnd = qb::createProgressWindow({"Speichern", "Abbrechen", "Sicher?", QImage(), true, {}, true});
    ASSERT_TRUE(wnd->GoModal());
    wnd->SetRange(0, 3, 1);
    wnd->StepIt();
    CProgressWnd *window = nullptr;
    // The platform interface does not give access to its widget, so the window is looked up among
    // the top-level ones. HasWindow() passes over objects whose window has been closed.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<CProgressWnd *>(w); p && p->HasWindow())
            window = p;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Speichern [33%]");
    qb::queueMessageAnswer(qb::MsgResult::Yes);
    postKey(window, Qt::Key_Escape);
    wnd->PeekAndPump(true);
    EXPECT_TRUE(wnd->IsCancelled());
    // Destroys the window while the widget factory is still installed; only then are the factory
    // and the warning handler taken out.
    wnd.reset();
    qb::setProgressFactory(nullptr);
    qb::setWarningHandler(nullptr);
    qb::clearShownMessages();
}

TEST(ManualResetEvent, StaysSetUntilResetAndWakesAWaitingThread)
{
    qb::ManualResetEvent ev;
    EXPECT_FALSE(ev.IsSet());
    // A wait of 0 does not block and only reports the state.
    EXPECT_FALSE(ev.Wait(0));
    EXPECT_FALSE(ev.Wait(20)); // times out
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ev.Set();
    });
    // The 10 seconds are only an upper limit: the wait ends as soon as the other thread sets the
    // event, after about 30 ms.
    EXPECT_TRUE(ev.Wait(10000));
    // Joined before the event goes out of scope, because the thread works on it by reference.
    setter.join();
    // The wait that was woken did not use the event up, so any number of waiting threads or later
    // waits would see it until Reset().
    EXPECT_TRUE(ev.Wait(0)); // manual reset: still set
    EXPECT_TRUE(ev.IsSet());
    ev.Reset();
    EXPECT_FALSE(ev.IsSet());
}

// Work run from a modal window (a wizard's page, the upload list) shows its
// progress over it: a click at the cancel button's place in either progress
// window reaches the button, asks, and cancels. Owned by the main window
// behind the modal one, neither took the click.
TEST(PlatformProgress, ACancelClickOverAModalWindowReachesTheButton)
{
    clearPosition();
    qb::installWidgetWarningsAndProgress();
    QWidget mainWindow;
    mainWindow.resize(400, 300);
    mainWindow.show();
    // Registers the window behind the modal one as the main window, so that a progress window
    // which simply took the main window as its owner would be blocked here.
    qb::setMainWindow(&mainWindow);
    // Owned by `mainWindow` and declared after it, so it is destroyed first and is not deleted by
    // its parent as well.
    QDialog modal(&mainWindow);
    modal.setWindowModality(Qt::ApplicationModal);
    modal.resize(300, 200);
    modal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&modal));
    ASSERT_EQ(QApplication::activeModalWidget(), &modal);

    // The events go to the native window handle, not to the button, so they pass through Qt's
    // check for modal windows as real input does; sent to the widget directly they would arrive
    // even in a blocked window. The point is the button's centre, converted through global to
    // window coordinates. The short waits let the event loop deliver the press, the release and
    // the question that follows.
    auto clickCancel = [](QWidget *button) {
        QWidget *top = button->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
        const QPoint at = top->mapFromGlobal(button->mapToGlobal(button->rect().center()));
        QTest::mousePress(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(50);
        QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(50);
    };
    for (const bool transfer : {false, true}) {
        SCOPED_TRACE(transfer ? "transfer dialog" : "progress window");
        qb::clearShownMessages();
        qb::queueMessageAnswer(qb::MsgResult::Yes);
        const qb::ProgressRequest request{"Senden", "Abbrechen", "Sicher?", QImage(), true, {}, true};
        auto progress = transfer ? qb::createTransferProgress(request) : qb::createProgressWindow(request);
        ASSERT_TRUE(progress);
        ASSERT_TRUE(progress->GoModal());
        progress->SetRange(0, 10, 1);
        progress->StepIt();
        QPushButton *cancel = nullptr;
        // Finds the cancel button by the class and visibility of the window, so a round with the
        // wrong kind of window leaves the pointer null and stops at the assertion below.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *p = qobject_cast<CProgressWnd *>(w); p && p->isVisible() && !transfer)
                cancel = p->CancelButton();
            if (auto *d = qobject_cast<CProgressDlg *>(w); d && d->isVisible() && transfer)
                cancel = d->CancelButton();
        }
        ASSERT_NE(cancel, nullptr);
        clickCancel(cancel);
        progress->PeekAndPump();
        EXPECT_TRUE(progress->IsCancelled());
        EXPECT_EQ(qb::shownMessages().size(), 1) << "the cancel asks first";
        // Closes this round's window before the next round searches the top-level widgets, and
        // before the main window it was opened over is destroyed.
        progress.reset();
    }
    qb::clearShownMessages();
    // The registered window is a local variable, so the pointer is cleared before it goes out of
    // scope.
    qb::setMainWindow(nullptr);
}
