// The processor's instruction-set extensions, read once, and the switch every
// fast path chosen at run time carries: on when the processor can run it, and
// off on request so tests can compare it with the portable code.
#pragma once
#include <atomic>

struct CpuFeatures {
    bool sse2 = false, ssse3 = false, sse41 = false, pclmul = false, aes = false, sha = false, avx2 = false,
         bmi2 = false, adx = false, avx512f = false, avx512ifma = false;
};

// Read at the first call; all false on processors other than x86.
const CpuFeatures &cpuFeatures();

class CpuPathSwitch {
public:
    explicit CpuPathSwitch(bool available) : m_available(available) {}
    bool available() const { return m_available; }
    void setEnabled(bool enabled) { m_enabled.store(enabled, std::memory_order_relaxed); }
    bool inUse() const { return m_available && m_enabled.load(std::memory_order_relaxed); }

private:
    const bool m_available;
    std::atomic<bool> m_enabled{true};
};
