// Files held back where a slow disk holds them: while a hold is on, a file
// whose path contains the hold's text, opened on any thread but the one that
// put the hold on, waits until it is let go. The test program stands in for
// open64, with which Qt and the libraries open files (the linker exports it
// from the program, so they bind to it). Include it in one source file of a
// test program.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qbtest {

enum class HeldThreads { All, BelowUserInterface, NotBelowUserInterface };

inline std::atomic<bool> g_readsHeld{false};
inline std::atomic<HeldThreads> g_heldThreads{HeldThreads::All};
inline std::atomic<const char *> g_heldPart{""};
inline std::atomic<std::thread::id> g_holdingThread{};
// How many opens wait at the hold now: a test that wants every worker at
// its read waits for their number.
inline std::atomic<int> g_waitingAtHold{0};

// Opens of files whose path contains `part` (a literal: it is kept) wait
// from now on, on every thread but this one, until releaseReads.
inline void holdReads(const char *part, HeldThreads which = HeldThreads::All)
{
    g_heldPart = part;
    g_heldThreads = which;
    g_holdingThread = std::this_thread::get_id();
    g_readsHeld = true;
}

inline void releaseReads() { g_readsHeld = false; }

// Whether the calling thread is one a hold holds: a worker lowered below
// the user-interface thread has a higher nice value than the process's
// first thread.
inline bool heldThread()
{
    const HeldThreads which = g_heldThreads.load();
    if (which == HeldThreads::All)
        return true;
    const bool below = getpriority(PRIO_PROCESS, id_t(gettid())) > getpriority(PRIO_PROCESS, id_t(getpid()));
    return below == (which == HeldThreads::BelowUserInterface);
}

} // namespace qbtest

extern "C" int open64(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    using Open = int (*)(const char *, int, ...);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open64"));
    bool waited = false;
    while (qbtest::g_readsHeld.load() && std::strstr(path, qbtest::g_heldPart.load()) &&
           std::this_thread::get_id() != qbtest::g_holdingThread.load() && qbtest::heldThread()) {
        if (!waited)
            ++qbtest::g_waitingAtHold;
        waited = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (waited)
        --qbtest::g_waitingAtHold;
    return real(path, flags, mode);
}
