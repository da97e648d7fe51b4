#include "netlib/base/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {
CpuFeatures detect()
{
    CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
    // Read with cpuid itself, not the compilers' feature tests: their names
    // differ between compilers and versions (clang 14 knows no "adx").
    unsigned a, b, c, d;
    // Wide registers are usable only when the system saves them on a task
    // switch (XCR0): AVX needs the SSE and AVX state, AVX-512 the opmask and
    // upper ZMM state as well.
    unsigned long long xcr0 = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        f.sse2 = d & (1u << 26);
        f.pclmul = c & (1u << 1);
        f.ssse3 = c & (1u << 9);
        f.sse41 = c & (1u << 19);
        f.aes = c & (1u << 25);
        if (c & (1u << 27)) { // the system enabled xgetbv
            unsigned lo, hi;
            __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            xcr0 = (static_cast<unsigned long long>(hi) << 32) | lo;
        }
    }
    const bool avxState = (xcr0 & 0x6) == 0x6;
    const bool avx512State = (xcr0 & 0xE6) == 0xE6;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        f.avx2 = (b & (1u << 5)) && avxState;
        f.bmi2 = b & (1u << 8);
        f.adx = b & (1u << 19);
        f.sha = b & (1u << 29);
        f.avx512f = (b & (1u << 16)) && avx512State;
        f.avx512ifma = (b & (1u << 21)) && avx512State;
    }
#endif
    return f;
}
} // namespace

const CpuFeatures &cpuFeatures()
{
    static const CpuFeatures features = detect();
    return features;
}
