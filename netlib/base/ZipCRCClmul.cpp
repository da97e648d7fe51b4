#include "netlib/base/ZipCRCClmul.h"

#include "netlib/base/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define QB_CRC_X86 1
#endif

namespace {
CpuPathSwitch &pathSwitch()
{
    static CpuPathSwitch s(cpuFeatures().pclmul && cpuFeatures().sse41);
    return s;
}
} // namespace

bool crc32ClmulAvailable() { return pathSwitch().available(); }
void setCrc32ClmulEnabled(bool enabled) { pathSwitch().setEnabled(enabled); }
bool crc32ClmulInUse() { return pathSwitch().inUse(); }

#ifdef QB_CRC_X86

#define QB_CRC_TARGET __attribute__((target("pclmul,sse4.1")))

namespace {
QB_CRC_TARGET inline __m128i load(const unsigned char *q) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q)); }

// One 16-byte fold: acc times the constants k (low and high halves) plus next.
QB_CRC_TARGET inline __m128i fold16(__m128i acc, __m128i k, __m128i next)
{
    const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, next), lo);
}
} // namespace

// Folding constants of the reflected polynomial 0xEDB88320: x^(4*128+32),
// x^(4*128-32) mod P for the 64-byte folds, x^(128+32), x^(128-32) for the
// 16-byte folds, x^64 for the 128-to-64 step, and P with the Barrett
// constant mu for the final reduction (all bit-reflected).
QB_CRC_TARGET uint32_t crc32ClmulFold(uint32_t reg, const unsigned char *p, uint64_t n)
{
    alignas(16) static const uint64_t k1k2[2] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const uint64_t k3k4[2] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const uint64_t k5k0[2] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const uint64_t poly[2] = {0x01db710641, 0x01f7011641};

    __m128i x1 = load(p), x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(k1k2));
    p += 64;
    n -= 64;
    while (n >= 64) {
        x1 = fold16(x1, x0, load(p));
        x2 = fold16(x2, x0, load(p + 16));
        x3 = fold16(x3, x0, load(p + 32));
        x4 = fold16(x4, x0, load(p + 48));
        p += 64;
        n -= 64;
    }
    // Four lanes into one.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(k3k4));
    x1 = fold16(x1, x0, x2);
    x1 = fold16(x1, x0, x3);
    x1 = fold16(x1, x0, x4);
    while (n >= 16) {
        x1 = fold16(x1, x0, load(p));
        p += 16;
        n -= 16;
    }
    // 128 bits to 64.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    // Barrett reduction to 32 bits.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(poly));
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), x0, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask32), x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

#else

uint32_t crc32ClmulFold(uint32_t reg, const unsigned char *, uint64_t) { return reg; }

#endif
