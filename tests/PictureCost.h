// What a piece of the picture reader's work costs the process: the bytes it
// reads from files and the most memory it holds at once. Include it in one
// source file of a test program.
#pragma once
#include "platform/ImageLoader.h"

#include <QImageReader>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <fstream>
#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define QB_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QB_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(QB_ADDRESS_SANITIZER)
// The sanitizer's allocator interface (GCC installs no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *);
#endif

namespace qbtest {

// The peak resident memory of the process while `work` runs, above what it
// held when it began, in bytes.
[[maybe_unused]] inline qint64 peakSinceReset(const std::function<void()> &work)
{
    {
        std::ofstream("/proc/self/clear_refs") << "5";
    }
    auto hwm = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0)
                return qint64(std::stoll(line.substr(6))) * 1024;
        return qint64(-1);
    };
    const qint64 before = hwm();
    work();
    return hwm() - before;
}

#if defined(QB_ADDRESS_SANITIZER)
// The sanitizer's allocator keeps freed memory resident in its quarantine
// (256 MB) until that is full: the process's peak counts every byte freed
// since, not what the reader holds. Its hooks count the bytes held.
inline std::atomic<qint64> s_held{0}, s_mostHeld{0};
inline void countMalloc(const volatile void *, size_t size)
{
    const qint64 now = s_held += qint64(size);
    for (qint64 most = s_mostHeld; now > most && !s_mostHeld.compare_exchange_weak(most, now);) {
    }
}
inline void countFree(const volatile void *p) { s_held -= qint64(__sanitizer_get_allocated_size(p)); }
#endif

// The bytes the process reads from files (and pipes) so far.
inline qint64 bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    qint64 value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// What `work` costs: the bytes it reads, and the most memory it holds at
// once besides what was held before: the process's peak, or under the
// address sanitizer the bytes its allocations hold.
struct Cost {
    qint64 read = 0, memory = 0;
};
inline Cost costOf(const std::function<void()> &work)
{
    Cost cost;
    const qint64 readBefore = bytesRead();
#if defined(QB_ADDRESS_SANITIZER)
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(countMalloc, countFree) != 0;
    EXPECT_TRUE(hooked);
    const qint64 before = s_held;
    s_mostHeld = before;
    work();
    cost.memory = s_mostHeld - before;
#else
    cost.memory = peakSinceReset(work);
#endif
    cost.read = bytesRead() - readBefore;
    return cost;
}

// As the program bounds a decode while it lives: gigabytes pass the bound
// Qt sets.
struct ProgramsDecodeBound {
    int was = QImageReader::allocationLimit();
    ProgramsDecodeBound() { qb::setImageAllocationLimitFromMemory(); }
    ~ProgramsDecodeBound() { QImageReader::setAllocationLimit(was); }
};

} // namespace qbtest
