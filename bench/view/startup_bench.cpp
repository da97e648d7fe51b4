// The designer's start, in fresh processes as a user starts it: to the first
// paint of the main window's page view, and to the moment the event loop is
// free again after it (the window takes input). Two starts: a plain one (a new
// book, no wizard) and one opening a 100-page book of 300 photos of 24 MP.
// For the book, key presses posted every 8 ms from a thread of their own to
// the page view while the previews load give the input latency (sent to
// handled, as a user's keys wait while the interface thread is busy) with its
// worst stall; run it on two cores to see the decoders compete with the user:
//   build/bench/view/bench_startup [rounds] [cores]   (defaults 5, all)
// Posted keys skip the window system. With --x11 the starts run on the X
// server the bench finds (run it under tests/support/run_under_openbox.sh,
// which starts Xvfb and openbox), and a third start of the book gets its keys
// the way a user's come: arrow keys pressed through X by xdotool (XTest) every
// 8 ms while the previews load, each timed from the X server's time stamp of
// the press (its millisecond clock is the monotonic one; truncated, so up to
// 1 ms short) to the page view's key handler:
//   QB_BENCH_CACHE=~/.cache/quenbrook-bench tests/support/run_under_openbox.sh
//     build/bench/view/bench_startup --x11 [rounds] [cores]
// (the script gives the program a home of its own: the cache is named, or the
// book's photos are made anew).
// Beside the times it gives the processor time each start took to usable,
// which the machine's other work does not change.
// Settings live in a folder on the disk under the bench cache, so the start
// pays real syncs where it makes any. Every child checks that the page view
// drew something; a blank one fails the bench.
#include "app/DrelmoApp.h"
#include "app/ProgramSeams.h"
#include "bench/order/BookBench.h"
#include "document/DrelmoDoc.h"
#include "platform/Profile.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "panels/SeitenVorschau.h"
#include "view/DrelmoView.h"
#include "wizards/BookGenerator.h"
#include "wizards/BookPictureCount.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDevice>
#include <QKeyEvent>
#include <QListWidget>
#include <QMainWindow>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

double clockMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double monotonicMs() { return clockMs(CLOCK_MONOTONIC); }

using bookbench::cacheDir;

// ---- the child: one start, as main() does it ----

// The keys a start is given while its previews load.
enum class Keys { None, Posted, ThroughX, TurnThroughX };

struct KeyProbe : QObject {
    std::vector<double> latencies;
    Keys keys = Keys::None;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        const auto *k = static_cast<QKeyEvent *>(e);
        if (keys == Keys::Posted && k->key() == Qt::Key_F24) {
            latencies.push_back(monotonicMs() - k->timestamp() / 1e3);
            return true;
        }
        // An X key's time stamp is the server's, in milliseconds. The key is
        // taken here: the page stays as it is for every start.
        if (keys == Keys::ThroughX && (k->key() == Qt::Key_Right || k->key() == Qt::Key_Left)) {
            latencies.push_back(monotonicMs() - double(k->timestamp()));
            return true;
        }
        return false;
    }
};

// xdotool's words for arrow keys pressed every 8 ms for at most `ms`.
QStringList xKeyPresses(int ms)
{
    QStringList args;
    for (int i = 0; i < ms / 8; ++i)
        args << QStringLiteral("key") << QStringLiteral("--delay")
             << QStringLiteral("0") << (i % 2 ? QStringLiteral("Left") : QStringLiteral("Right"))
             << QStringLiteral("sleep") << QStringLiteral("0.008");
    return args;
}

int child(int argc, char **argv, const QStringList &args, Keys keys)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    double painted = -1;
    CDrelmoView *view = nullptr;
    struct PaintProbe : QObject {
        double *painted;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (*painted < 0 && e->type() == QEvent::Paint && qobject_cast<CDrelmoView *>(o))
                *painted = monotonicMs();
            return false;
        }
    } paintProbe;
    paintProbe.painted = &painted;
    app.installEventFilter(&paintProbe);
    CDrelmoApp theApp;
    if (!qb::startProgram(theApp, args)) {
        std::printf("FAILED start\n");
        return 1;
    }
    view = theApp.MainWindow() ? theApp.MainWindow()->findChild<CDrelmoView *>() : nullptr;
    while (painted < 0)
        app.processEvents(QEventLoop::WaitForMoreEvents, 5);
    double idle = -1, threadCpu = 0, processCpu = 0;
    QTimer::singleShot(0, [&] {
        idle = monotonicMs();
        // What the start cost in processor time, apart from what the machine's
        // other work took from it: the interface thread's (from the program's
        // loading on) and the whole process's.
        threadCpu = clockMs(CLOCK_THREAD_CPUTIME_ID);
        processCpu = clockMs(CLOCK_PROCESS_CPUTIME_ID);
    });
    while (idle < 0)
        app.processEvents(QEventLoop::WaitForMoreEvents, 5);
    KeyProbe probe;
    probe.keys = keys;
    if (keys == Keys::ThroughX && view) {
        // The window manager gives the new window the keyboard; the page view
        // holds it in the window, as after a click on the page.
        QWidget *top = view->window();
        top->activateWindow();
        view->setFocus(Qt::OtherFocusReason);
        const double ready = monotonicMs() + 2000;
        while (!(top->isActiveWindow() && view->hasFocus()) && monotonicMs() < ready)
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        view->installEventFilter(&probe);
        QProcess sender;
        sender.start(QStringLiteral("xdotool"), xKeyPresses(4000));
        const double until = monotonicMs() + 4000;
        while (theApp.Document()->PicturesOutstanding() > 0 && monotonicMs() < until)
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        sender.kill();
        sender.waitForFinished(2000);
        // Keys the server had already sent are still taken and timed.
        const double drain = monotonicMs() + 200;
        while (monotonicMs() < drain)
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    double turnDrawn = -1, turnSharp = -1, turnStall = 0;
    int turnedTo = -1;
    if (keys == Keys::TurnThroughX && view) {
        // What a user sees of a page turn right after the book opened: the
        // page strip holds the keyboard (as after a click on it) and End,
        // pressed through X, turns to the last spread, whose previews are the
        // last to load. Timed from the X server's time stamp of the press to
        // the end of the page view's first paint of the new page (stand-ins
        // for the photos still loading), and to the end of the paint that
        // draws every photo of that page sharp; with the longest time the
        // interface thread did not come round to its 5 ms timer meanwhile.
        auto *pages = view->window()->findChild<CSeitenVorschau *>();
        QListWidget *strip = pages ? pages->List() : nullptr;
        QWidget *top = view->window();
        top->activateWindow();
        if (strip)
            strip->setFocus(Qt::OtherFocusReason);
        const double ready = monotonicMs() + 2000;
        while (strip && !(top->isActiveWindow() && strip->hasFocus()) && monotonicMs() < ready)
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        struct TurnProbe : QObject {
            CDrelmoView *view = nullptr;
            CDrelmoDoc *doc = nullptr;
            double pressed = -1, *drawn = nullptr, *sharp = nullptr;
            int from = -1;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::KeyPress && pressed < 0 && static_cast<QKeyEvent *>(e)->key() == Qt::Key_End)
                    pressed = double(static_cast<QKeyEvent *>(e)->timestamp());
                if (e->type() != QEvent::Paint || o != view || pressed < 0 || doc->m_nCurrentPage == from || *sharp >= 0)
                    return false;
                bool allSharp = true;
                for (CPictureObj *obj : doc->m_pages[size_t(doc->m_nCurrentPage)]->Objects())
                    allSharp = allSharp && (obj->m_bText || obj->m_bPlaceholder || obj->GetPreview());
                // The paint runs once this returns; the timer fires after it.
                QTimer::singleShot(0, [this, allSharp] {
                    if (*drawn < 0)
                        *drawn = monotonicMs();
                    if (allSharp && *sharp < 0)
                        *sharp = monotonicMs();
                });
                return false;
            }
        } turn;
        turn.view = view;
        turn.doc = theApp.Document();
        turn.drawn = &turnDrawn;
        turn.sharp = &turnSharp;
        turn.from = theApp.Document()->m_nCurrentPage;
        app.installEventFilter(&turn);
        double lastTick = monotonicMs();
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double now = monotonicMs();
            if (turn.pressed >= 0 && turnSharp < 0)
                turnStall = std::max(turnStall, now - lastTick);
            lastTick = now;
        });
        ticker.start();
        QProcess sender;
        sender.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("End")});
        // The last spread's photos come after every other: all 300 decode first.
        const double until = monotonicMs() + 90000;
        while (turnSharp < 0 && monotonicMs() < until)
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        sender.waitForFinished(2000);
        app.removeEventFilter(&turn);
        turnedTo = theApp.Document()->m_nCurrentPage;
        if (turn.pressed >= 0) {
            turnDrawn -= turn.pressed;
            turnSharp -= turn.pressed;
        }
        if (turn.pressed < 0 || turnSharp < 0 || turnedTo == turn.from) {
            std::printf("FAILED: End through X did not turn the page (from %d to %d, pressed %s, focus on %s) or its "
                        "photos were never drawn\n",
                        turn.from, turnedTo, turn.pressed >= 0 ? "seen" : "not seen",
                        QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
            std::fflush(stdout);
            _exit(1);
        }
    }
    if (keys == Keys::Posted && view) {
        // Keys while the previews come in, for at most 4 s.
        view->installEventFilter(&probe);
        // The keys come from a thread of their own every 8 ms, as the window
        // system delivers a user's keys whatever the interface thread is
        // doing: a stall of the interface thread holds them in the queue and
        // shows in their latency. (A timer on the interface thread would only
        // fire once the stall is over and never see it.) The key event's
        // timestamp carries the time of posting (microseconds).
        // The keyboard device the events name is made here, on the thread
        // that owns the application, not by the first event on the sender.
        QInputDevice::primaryKeyboard();
        std::atomic<bool> sending{true};
        std::thread sender([&] {
            while (sending.load()) {
                auto *e = new QKeyEvent(QEvent::KeyPress, Qt::Key_F24, Qt::NoModifier);
                e->setTimestamp(quint64(monotonicMs() * 1e3));
                QCoreApplication::postEvent(view, e);
                std::this_thread::sleep_for(std::chrono::milliseconds(8));
            }
        });
        const double until = monotonicMs() + 4000;
        while (theApp.Document()->PicturesOutstanding() > 0 && monotonicMs() < until)
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        sending = false;
        sender.join();
        app.processEvents();
    }
    const qint64 drawn = view ? bookbench::nonWhitePixels(view->grab().toImage()) : 0;
    std::sort(probe.latencies.begin(), probe.latencies.end());
    // A key handled before it was pressed: the server's clock is another one.
    if (keys == Keys::ThroughX && !probe.latencies.empty() && probe.latencies.front() < -2) {
        std::printf("FAILED: the X server's time stamps are not on the monotonic clock (%.0f ms apart)\n",
                    probe.latencies.front());
        std::fflush(stdout);
        _exit(1);
    }
    auto at = [&](double q) {
        return probe.latencies.empty() ? 0.0
                                       : probe.latencies[std::min(probe.latencies.size() - 1,
                                                                  size_t(q * double(probe.latencies.size())))];
    };
    std::printf("RESULT %.3f %.3f %lld %zu %.3f %.3f %d %.3f %.3f\n", painted, idle, static_cast<long long>(drawn),
                probe.latencies.size(), at(0.99), probe.latencies.empty() ? 0.0 : probe.latencies.back(),
                theApp.Document()->PicturesOutstanding(), threadCpu, processCpu);
    if (keys == Keys::TurnThroughX)
        std::printf("TURN %.3f %.3f %.3f %d\n", turnDrawn, turnSharp, turnStall, turnedTo);
    std::fflush(stdout);
    _exit(0); // the figures are taken; the teardown is not what a user waits for
}

// ---- the parent ----

struct Result {
    double paint = 0, usable = 0, p99 = 0, worst = 0, threadCpu = 0, processCpu = 0;
    double turnDrawn = -1, turnSharp = -1, turnStall = 0;
    long long drawn = 0;
    size_t keys = 0;
    bool ok = false;
};

Result runChild(const std::string &self, const std::string &cores, const std::vector<std::string> &extra,
               bool xKeys = false, bool xTurn = false)
{
    std::string cmd = xTurn ? "QB_BENCH_KEYS=turn " : xKeys ? "QB_BENCH_KEYS=x " : "";
    cmd += cores.empty() ? "" : "taskset -c " + cores + " ";
    cmd += "'" + self + "' --child";
    for (const std::string &a : extra)
        cmd += " '" + a + "'";
    const double start = monotonicMs();
    FILE *p = popen(cmd.c_str(), "r");
    Result r;
    if (!p)
        return r;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        double turnDrawn, turnSharp, turnStall;
        int turnedTo;
        if (std::sscanf(line, "TURN %lf %lf %lf %d", &turnDrawn, &turnSharp, &turnStall, &turnedTo) == 4) {
            r.turnDrawn = turnDrawn;
            r.turnSharp = turnSharp;
            r.turnStall = turnStall;
            continue;
        }
        if (std::strncmp(line, "FAILED", 6) == 0)
            std::printf("  child: %s", line);
        double painted, idle, p99, worst, threadCpu, processCpu;
        long long drawn;
        size_t keys;
        int outstanding;
        if (std::sscanf(line, "RESULT %lf %lf %lld %zu %lf %lf %d %lf %lf", &painted, &idle, &drawn, &keys, &p99,
                        &worst, &outstanding, &threadCpu, &processCpu) == 9) {
            r.threadCpu = threadCpu;
            r.processCpu = processCpu;
            r.paint = painted - start;
            r.usable = idle - start;
            r.drawn = drawn;
            r.keys = keys;
            r.p99 = p99;
            r.worst = worst;
            r.ok = drawn > 0;
        }
    }
    r.ok = pclose(p) == 0 && r.ok;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QUENBROOK_HOME"))
        qputenv("QUENBROOK_HOME", QB_SOURCE_DIR "/data");
    // The cache stays where it is when HOME below points elsewhere.
    qputenv("QB_BENCH_CACHE", cacheDir().toUtf8());
    const QString home = cacheDir() + QStringLiteral("/startup-home");
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
    qputenv("HOME", (home + QStringLiteral("/home")).toUtf8());
    if (argc >= 2 && std::string(argv[1]) == "--child") {
        QStringList args;
        for (int i = 2; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        const QByteArray mode = qgetenv("QB_BENCH_KEYS");
        const Keys keys = args.isEmpty()                             ? Keys::None
                          : mode == QByteArrayLiteral("x")           ? Keys::ThroughX
                          : mode == QByteArrayLiteral("turn")        ? Keys::TurnThroughX
                                                                     : Keys::Posted;
        return child(1, argv, args, keys);
    }
    const bool x11 = argc > 1 && std::string(argv[1]) == "--x11";
    if (x11) {
        if (qgetenv("QT_QPA_PLATFORM") != QByteArrayLiteral("xcb") || qEnvironmentVariableIsEmpty("DISPLAY")) {
            std::printf("FAILED: --x11 needs an X server: tests/support/run_under_openbox.sh %s --x11 ...\n", argv[0]);
            return 1;
        }
        --argc;
        ++argv;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string cores = argc > 2 ? argv[2] : "";
    std::string self(4096, '\0');
    self.resize(size_t(std::max<ssize_t>(0, readlink("/proc/self/exe", self.data(), self.size() - 1))));
    std::string book;
    {
        QGuiApplication app(argc, argv);
        QDir().mkpath(home + QStringLiteral("/home"));
        // The plain start without its product wizard, as a user who turned it off.
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("0"));
        qb::Profile::flush();
        book = bookbench::cachedBook().toStdString();
        if (book.empty()) {
            std::printf("FAILED: the book could not be made\n");
            return 1;
        }
    }
    std::printf("%d rounds each, alternating; cores: %s; platform: %s\n", rounds, cores.empty() ? "all" : cores.c_str(),
                x11 ? "X server (xcb)" : qgetenv("QT_QPA_PLATFORM").constData());
    std::vector<double> paint[2], usable[2], threadCpu[2], processCpu[2], p99, worst, xP99, xWorst, xKeys;
    std::vector<double> turnDrawn, turnSharp, turnStall;
    bool failed = false;
    for (int round = 0; round < rounds; ++round) {
        if (x11) {
            const Result r = runChild(self, cores, {book}, true);
            if (!r.ok || r.keys == 0) {
                std::printf("FAILED: the book's start with keys through X drew nothing, failed or saw no key\n");
                failed = true;
            } else {
                xP99.push_back(r.p99);
                xWorst.push_back(r.worst);
                xKeys.push_back(double(r.keys));
            }
            const Result t = runChild(self, cores, {book}, false, true);
            if (!t.ok || t.turnSharp < 0) {
                std::printf("FAILED: the book's start with a page turn through X failed\n");
                failed = true;
            } else {
                turnDrawn.push_back(t.turnDrawn);
                turnSharp.push_back(t.turnSharp);
                turnStall.push_back(t.turnStall);
            }
        }
        for (int kind = 0; kind < 2; ++kind) {
            const Result r = runChild(self, cores, kind == 0 ? std::vector<std::string>{} : std::vector<std::string>{book});
            if (!r.ok) {
                std::printf("FAILED: %s start drew nothing or failed\n", kind == 0 ? "the plain" : "the book's");
                failed = true;
                continue;
            }
            paint[kind].push_back(r.paint);
            usable[kind].push_back(r.usable);
            threadCpu[kind].push_back(r.threadCpu);
            processCpu[kind].push_back(r.processCpu);
            if (kind == 1) {
                p99.push_back(r.p99);
                worst.push_back(r.worst);
            }
        }
    }
    auto med = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    std::printf("%-40s first paint %7.0f ms   usable %7.0f ms   goal <= 1000 ms\n", "plain start (median)",
                med(paint[0]), med(usable[0]));
    std::printf("%-40s first paint %7.0f ms   usable %7.0f ms   goal <= 1000 ms\n", "opening the 100-page book (median)",
                med(paint[1]), med(usable[1]));
    for (int kind = 0; kind < 2; ++kind)
        std::printf("%-40s processor time to usable: interface thread %5.0f ms, process %5.0f ms\n",
                    kind == 0 ? "plain start (median)" : "opening the 100-page book (median)", med(threadCpu[kind]),
                    med(processCpu[kind]));
    std::printf("%-40s p99 %7.1f ms   worst stall %7.1f ms (medians over rounds)   goal p99 <= 16 ms\n",
                "keys while the previews load", med(p99), med(worst));
    if (x11) {
        std::printf("%-40s p99 %7.1f ms   worst stall %7.1f ms (medians over rounds)   goal p99 <= 16 ms\n",
                    "keys through X while the previews load", med(xP99), med(xWorst));
        std::printf("  (arrow keys pressed by xdotool every 8 ms, from the X server's time stamp of each press to the\n"
                    "   page view's key handler; a median of %.0f keys a start; the keys above are posted from a\n"
                    "   thread of the program and never pass the window system)\n",
                    med(xKeys));
        std::printf("%-40s page drawn %7.1f ms   photos sharp %7.1f ms   longest stall %7.1f ms (medians)\n",
                    "page turn by End through X at the open", med(turnDrawn), med(turnSharp), med(turnStall));
        std::printf("  (the page strip holds the keyboard once the window is usable; End pressed by xdotool turns to\n"
                    "   the last spread, whose previews load last; from the X server's time stamp of the press to the\n"
                    "   end of the page view's first paint of that spread, and to the end of the paint that draws\n"
                    "   all its photos from their previews; the stall is the interface thread's longest absence\n"
                    "   from its 5 ms timer in between)\n");
    }
    return failed ? 1 : 0;
}
