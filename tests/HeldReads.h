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

namespace qbtest {

inline std::atomic<bool> g_readsHeld{false};
inline std::atomic<const char *> g_heldPart{""};
inline std::atomic<std::thread::id> g_holdingThread{};

// Opens of files whose path contains `part` (a literal: it is kept) wait
// from now on, on every thread but this one, until releaseReads.
inline void holdReads(const char *part)
{
    g_heldPart = part;
    g_holdingThread = std::this_thread::get_id();
    g_readsHeld = true;
}

inline void releaseReads() { g_readsHeld = false; }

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
    while (qbtest::g_readsHeld.load() && std::strstr(path, qbtest::g_heldPart.load()) &&
           std::this_thread::get_id() != qbtest::g_holdingThread.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return real(path, flags, mode);
}
