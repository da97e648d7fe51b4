// The mouse and keys of the X server moved by xdotool, for the tests that run
// the designer under a window manager (tests/support/run_under_openbox.sh):
// the events come through X as a person's hand makes them, and Qt's own
// loops (a drag, a tracker gesture) see them as they see a user's.
#pragma once
#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace qbtest {

// Runs xdotool with these arguments while the event loop goes on, as the
// program runs while a person moves the mouse.
inline bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForStarted(5000))
        return false;
    const bool done = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000);
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// xdotool's words for a slow move in small steps from one screen point to another.
inline void slowMove(QStringList &args, QPoint from, QPoint to, int steps)
{
    for (int i = 1; i <= steps; ++i) {
        const QPoint at = from + (to - from) * i / steps;
        args << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y())
             << QStringLiteral("sleep") << QStringLiteral("0.03");
    }
}

} // namespace qbtest
