/*
 * Compresses whole message blocks into a SHA-1 or SHA-256 state with the x86 SHA instructions. One
 * switch, built from the processor's features and shared by both hashes, tells whether this path
 * may run; the compress functions don't consult it, so the caller asks first. Both turn the state
 * into the lane order the instructions want, keep it in registers across the n blocks and restore
 * the plain order at the end. Padding and length counting are left to the caller.
 */
#include "netlib/crypto/ShaExtensions.h"

#include "netlib/base/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QB_SHA_X86 1
#endif

namespace {
CpuPathSwitch &shaExtPathSwitch()
{
    // A local static is built once, on the first call, even when several threads arrive together.
    // SSSE3 is needed for the byte shuffles and alignr, SSE4.1 for the blends and the lane
    // extract.
    static CpuPathSwitch s(cpuFeatures().ssse3 && cpuFeatures().sse41 && cpuFeatures().sha);
    return s;
}
} // namespace

bool shaExtensionsAvailable() { return shaExtPathSwitch().available(); }
void setShaExtensionsEnabled(bool enabled) { shaExtPathSwitch().setEnabled(enabled); }
bool shaExtensionsInUse() { return shaExtPathSwitch().inUse(); }

#ifdef QB_SHA_X86

// Lets these functions use the instructions without building the whole file for them; run on a
// processor that lacks them, they would fault.
#define QB_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// SHA-1: four rounds per instruction; the message schedule through
// sha1msg1/sha1msg2 on four words at a time (FIPS 180-4, 6.1.2).
#define SHA1_GROUP(i, f)                                                                                             \
    do {                                                                                                             \
        if ((i) >= 4)                                                                                                \
            w[(i) & 3] = _mm_sha1msg2_epu32(                                                                         \
                _mm_xor_si128(_mm_sha1msg1_epu32(w[(i) & 3], w[((i) + 1) & 3]), w[((i) + 2) & 3]), w[((i) + 3) & 3]); \
        __m128i e = (i) == 0 ? _mm_add_epi32(e0, w[0]) : _mm_sha1nexte_epu32(prev, w[(i) & 3]);                      \
        prev = abcd;                                                                                                 \
        abcd = _mm_sha1rnds4_epu32(abcd, e, f);                                                                      \
    } while (0)

QB_SHA_TARGET void sha1CompressNi(uint32_t state[5], const unsigned char *blocks, size_t n)
{
    // Reverses all 16 bytes, which makes the words big-endian and also puts the earliest word in
    // the top lane, where the SHA-1 instructions expect it.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0x1B);
    // E sits in the top lane, the one sha1nexte works on and the final extract reads.
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; n > 0; --n, blocks += 64) {
        const __m128i abcdSave = abcd;
        const __m128i eSave = e0;
        // A ring of the last sixteen words: from group 4 on, w[i & 3] still holds the words
        // sixteen back when the new four replace them.
        __m128i w[4];
        for (int k = 0; k < 4; ++k)
            w[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks + 16 * k)), byteSwap);
        __m128i prev = abcd;
        SHA1_GROUP(0, 0);
        SHA1_GROUP(1, 0);
        SHA1_GROUP(2, 0);
        SHA1_GROUP(3, 0);
        SHA1_GROUP(4, 0);
        // The second argument picks round function and constant and must be a compile-time
        // constant. It changes every 20 rounds, so at groups 5, 10 and 15.
        SHA1_GROUP(5, 1);
        SHA1_GROUP(6, 1);
        SHA1_GROUP(7, 1);
        SHA1_GROUP(8, 1);
        SHA1_GROUP(9, 1);
        SHA1_GROUP(10, 2);
        SHA1_GROUP(11, 2);
        SHA1_GROUP(12, 2);
        SHA1_GROUP(13, 2);
        SHA1_GROUP(14, 2);
        SHA1_GROUP(15, 3);
        SHA1_GROUP(16, 3);
        SHA1_GROUP(17, 3);
        SHA1_GROUP(18, 3);
        SHA1_GROUP(19, 3);
        // E of the next block: rotl30 of A before the last four rounds, plus the saved E.
        e0 = _mm_sha1nexte_epu32(prev, eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

// SHA-256: two rounds per instruction on the (ABEF, CDGH) halves of the state.
QB_SHA_TARGET void sha256CompressNi(uint32_t state[8], const unsigned char *blocks, size_t n)
{
    // Swaps bytes within each word but leaves the words in order, unlike the SHA-1 mask: here the
    // earliest word belongs in the lowest lane.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i t = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0xB1);
    __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4)), 0x1B);
    __m128i s0 = _mm_alignr_epi8(t, s1, 8);   // ABEF
    s1 = _mm_blend_epi16(s1, t, 0xF0);        // CDGH
    for (; n > 0; --n, blocks += 64) {
        const __m128i s0Save = s0;
        const __m128i s1Save = s1;
        __m128i w[4];
        // Unrolled, the schedule stays in registers and runs beside the
        // rounds; as a loop, each step went through the stack and the
        // schedule, not the rounds, set the pace.
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) {
            if (i < 4) {
                w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks + 16 * i)), byteSwap);
            } else {
                __m128i m = _mm_sha256msg1_epu32(w[i & 3], w[(i + 1) & 3]);
                // Adds words t-7 to t-4. For i = 4 (t = 16) the pair of registers holds words 8 to
                // 15, and the shift by one word yields 9 to 12.
                m = _mm_add_epi32(m, _mm_alignr_epi8(w[(i + 3) & 3], w[(i + 2) & 3], 4));
                w[i & 3] = _mm_sha256msg2_epu32(m, w[(i + 3) & 3]);
            }
            __m128i msg = _mm_add_epi32(w[i & 3], _mm_loadu_si128(reinterpret_cast<const __m128i *>(kSha256K + 4 * i)));
            // Two rounds turn the old ABEF into the new CDGH, so the result goes into s1 and the
            // two names trade roles; the second call trades them back.
            s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
            s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(msg, 0x0E));
        }
        s0 = _mm_add_epi32(s0, s0Save);
        s1 = _mm_add_epi32(s1, s1Save);
    }
    t = _mm_shuffle_epi32(s0, 0x1B);          // FEBA
    s1 = _mm_shuffle_epi32(s1, 0xB1);         // DCHG
    s0 = _mm_blend_epi16(t, s1, 0xF0);        // DCBA
    s1 = _mm_alignr_epi8(s1, t, 8);           // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), s0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), s1);
}

#else

void sha1CompressNi(uint32_t *, const unsigned char *, size_t) {}
void sha256CompressNi(uint32_t *, const unsigned char *, size_t) {}

#endif
