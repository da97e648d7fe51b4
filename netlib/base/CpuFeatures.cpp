#include "netlib/base/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {
CpuFeatures detect()
{
    CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        f.sse2 = d & (1u << 26);
        f.pclmul = c & (1u << 1);
        f.ssse3 = c & (1u << 9);
        f.sse41 = c & (1u << 19);
        f.aes = c & (1u << 25);
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        f.avx2 = b & (1u << 5);
        f.bmi2 = b & (1u << 8);
        f.sha = b & (1u << 29);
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
