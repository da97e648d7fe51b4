#include "netlib/crypto/Sha512Avx2.h"

#include "netlib/base/CpuFeatures.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define QB_SHA512_AVX2 1
#endif

namespace {
CpuPathSwitch &pathSwitch()
{
    static CpuPathSwitch s(cpuFeatures().avx2 && cpuFeatures().bmi2);
    return s;
}
} // namespace

bool sha512Avx2Available() { return pathSwitch().available(); }
void setSha512Avx2Enabled(bool enabled) { pathSwitch().setEnabled(enabled); }
bool sha512Avx2InUse() { return pathSwitch().inUse(); }

#ifdef QB_SHA512_AVX2

#define QB_AVX2_TARGET __attribute__((target("avx2,bmi2")))

namespace {

// The message words of two blocks side by side: each register holds two
// consecutive words of the first block in its low half and the same two of
// the second block in its high half (FIPS 180-4, 6.4.2 step 1).
QB_AVX2_TARGET inline __m256i ror64(__m256i x, int n)
{
    return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}

// A rotation by whole bytes is one byte shuffle.
QB_AVX2_TARGET inline __m256i ror64By8(__m256i x)
{
    const __m256i order = _mm256_set_epi64x(0x080f0e0d0c0b0a09LL, 0x0007060504030201LL, 0x080f0e0d0c0b0a09LL,
                                            0x0007060504030201LL);
    return _mm256_shuffle_epi8(x, order);
}

QB_AVX2_TARGET inline __m256i smallSigma0(__m256i x)
{
    return _mm256_xor_si256(_mm256_xor_si256(ror64(x, 1), ror64By8(x)), _mm256_srli_epi64(x, 7));
}

QB_AVX2_TARGET inline __m256i smallSigma1(__m256i x)
{
    return _mm256_xor_si256(_mm256_xor_si256(ror64(x, 19), ror64(x, 61)), _mm256_srli_epi64(x, 6));
}

// One step of the schedule: words t and t+1 of both blocks from the sixteen
// before them, kept as a ring of eight registers (w[i % 8] holds words
// 2i, 2i+1). Words t and t+1 need words t-2 and earlier only, so a pair never
// depends on itself.
#define SHA512_SCHEDULE_STEP(w, k)                                                                                 \
    do {                                                                                                           \
        const __m256i w15 = _mm256_alignr_epi8(w[((k) + 1) & 7], w[(k)&7], 8); /* words t-15, t-14 */              \
        const __m256i w7 = _mm256_alignr_epi8(w[((k) + 5) & 7], w[((k) + 4) & 7], 8); /* words t-7, t-6 */         \
        w[(k)&7] = _mm256_add_epi64(_mm256_add_epi64(w[(k)&7], smallSigma0(w15)),                                  \
                                    _mm256_add_epi64(w7, smallSigma1(w[((k) + 7) & 7])));                          \
    } while (0)

// Words 2m and 2m+1 of both blocks plus their round constants, side by side as
// they stand in the register: the first block's pair, then the second's.
QB_AVX2_TARGET inline void storeWk(__m256i w, int m, uint64_t *wk)
{
    const __m256i k = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(kSha512K + 2 * m)));
    _mm256_store_si256(reinterpret_cast<__m256i *>(wk + 4 * m), _mm256_add_epi64(w, k));
}

inline uint64_t rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// One round with the roles of the eight working variables passed in, so that
// eight rounds in a row rotate the names instead of moving the values.
// Ch as g ^ (e & (f ^ g)) and Maj as ((a ^ b) & (b ^ c)) ^ b, where b ^ c is
// the round before's a ^ b (kept in bc): one operation each on the paths from
// e and a; h + wk[t] is ready before e is. t indexes wk as SHA512_WKI gives it.
#define SHA512_ROUND(a, b, c, d, e, f, g, h, t)                                                                    \
    do {                                                                                                           \
        h += wk[t];                                                                                                \
        h += g ^ (e & (f ^ g));                                                                                    \
        h += rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41);                                                              \
        d += h;                                                                                                    \
        const uint64_t ab = a ^ b;                                                                                 \
        h += (ab & bc) ^ b;                                                                                        \
        h += rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39);                                                              \
        bc = ab;                                                                                                   \
    } while (0)

// Where round t + j finds its word: the words go in pairs, the first block's
// pair beside the second's.
#define SHA512_WKI(t, j) (2 * (t) + 2 * (j) - ((j)&1))

#define SHA512_ROUNDS16(t)                                                                                         \
    do {                                                                                                           \
        SHA512_ROUND(a, b, c, d, e, f, g, h, SHA512_WKI(t, 0));                                                    \
        SHA512_ROUND(h, a, b, c, d, e, f, g, SHA512_WKI(t, 1));                                                    \
        SHA512_STEP(0);                                                                                            \
        SHA512_ROUND(g, h, a, b, c, d, e, f, SHA512_WKI(t, 2));                                                    \
        SHA512_ROUND(f, g, h, a, b, c, d, e, SHA512_WKI(t, 3));                                                    \
        SHA512_STEP(1);                                                                                            \
        SHA512_ROUND(e, f, g, h, a, b, c, d, SHA512_WKI(t, 4));                                                    \
        SHA512_ROUND(d, e, f, g, h, a, b, c, SHA512_WKI(t, 5));                                                    \
        SHA512_STEP(2);                                                                                            \
        SHA512_ROUND(c, d, e, f, g, h, a, b, SHA512_WKI(t, 6));                                                    \
        SHA512_ROUND(b, c, d, e, f, g, h, a, SHA512_WKI(t, 7));                                                    \
        SHA512_STEP(3);                                                                                            \
        SHA512_ROUND(a, b, c, d, e, f, g, h, SHA512_WKI(t, 8));                                                    \
        SHA512_ROUND(h, a, b, c, d, e, f, g, SHA512_WKI(t, 9));                                                    \
        SHA512_STEP(4);                                                                                            \
        SHA512_ROUND(g, h, a, b, c, d, e, f, SHA512_WKI(t, 10));                                                   \
        SHA512_ROUND(f, g, h, a, b, c, d, e, SHA512_WKI(t, 11));                                                   \
        SHA512_STEP(5);                                                                                            \
        SHA512_ROUND(e, f, g, h, a, b, c, d, SHA512_WKI(t, 12));                                                   \
        SHA512_ROUND(d, e, f, g, h, a, b, c, SHA512_WKI(t, 13));                                                   \
        SHA512_STEP(6);                                                                                            \
        SHA512_ROUND(c, d, e, f, g, h, a, b, SHA512_WKI(t, 14));                                                   \
        SHA512_ROUND(b, c, d, e, f, g, h, a, SHA512_WKI(t, 15));                                                   \
        SHA512_STEP(7);                                                                                            \
    } while (0)

// The first block's 80 rounds with the schedule of both blocks woven in: the
// schedule runs on the vector units eight steps (sixteen rounds) ahead of the
// rounds that use it, so it fills the units the scalar rounds leave idle.
// Both blocks' words, constants added, go to wk as SHA512_WKI arranges them.
QB_AVX2_TARGET void firstBlock(uint64_t s[8], const unsigned char *blockA, const unsigned char *blockB, uint64_t *wk)
{
    const __m256i byteSwap = _mm256_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL, 0x08090a0b0c0d0e0fLL,
                                               0x0001020304050607LL);
    __m256i w[8];
    for (int i = 0; i < 8; ++i) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blockA + 16 * i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blockB + 16 * i));
        w[i] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), byteSwap);
        storeWk(w[i], i, wk);
    }
    uint64_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    uint64_t bc = b ^ c;
    for (int t = 0; t < 64; t += 16) {
        const int m = t / 2 + 8;
#define SHA512_STEP(k)                                                                                             \
    do {                                                                                                           \
        SHA512_SCHEDULE_STEP(w, k);                                                                                \
        storeWk(w[k], m + (k), wk);                                                                                \
    } while (0)
        SHA512_ROUNDS16(t);
#undef SHA512_STEP
    }
#define SHA512_STEP(k) (void)0
    SHA512_ROUNDS16(64);
#undef SHA512_STEP
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
    s[5] += f;
    s[6] += g;
    s[7] += h;
}

// 80 rounds from words whose constants are already added.
QB_AVX2_TARGET void rounds(uint64_t s[8], const uint64_t *wk)
{
    uint64_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    uint64_t bc = b ^ c;
#define SHA512_STEP(k) (void)0
    for (int t = 0; t < 80; t += 16)
        SHA512_ROUNDS16(t);
#undef SHA512_STEP
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
    s[5] += f;
    s[6] += g;
    s[7] += h;
}

} // namespace

QB_AVX2_TARGET void sha512CompressAvx2(uint64_t state[8], const unsigned char *blocks, size_t n)
{
    alignas(32) uint64_t wk[160];
    for (; n >= 2; n -= 2, blocks += 256) {
        firstBlock(state, blocks, blocks + 128, wk);
        rounds(state, wk + 2);
    }
    if (n) {
        // A last single block: its schedule beside a copy of itself.
        firstBlock(state, blocks, blocks, wk);
    }
}

#else

void sha512CompressAvx2(uint64_t *, const unsigned char *, size_t) {}

#endif
