// The port a test's local server announces on its first output line.
#pragma once
#include <QElapsedTimer>
#include <QProcess>

namespace qbtest {

// Waited for while the server runs, up to two minutes: a busy machine starts
// an interpreter slowly, and a server that has ended will not announce one.
inline int portFromFirstLine(QProcess &server)
{
    QElapsedTimer clock;
    clock.start();
    while (!server.canReadLine() && server.state() != QProcess::NotRunning && clock.elapsed() < 120000)
        server.waitForReadyRead(500);
    return server.canReadLine() ? server.readLine().trimmed().toInt() : 0;
}

} // namespace qbtest
