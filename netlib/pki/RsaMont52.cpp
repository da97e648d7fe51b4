/*
 * Raises numbers to powers modulo odd moduli on 52-bit limbs, one modulus at a time or two side by
 * side. The register count in the modulus selects a compiled engine, whose run brings x into
 * Montgomery form, walks the exponent from its top bit down, and leaves the form with a product by
 * 1 and one subtraction. Each product is accumulated in lanes that may exceed 52 bits and is
 * normalised before it is used again. Callers check the processor first, size the modulus with
 * limbsForBits, and repack words to limbs and back around the call.
 */
#include "netlib/pki/RsaMont52.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/CpuFeatures.h"

#include <cstring>
#include <immintrin.h>

// GCC 12 reports the intrinsics' deliberately undefined pass-through operand
// (_mm512_undefined_epi32) as uninitialised once inlined; clang neither does
// nor knows the second warning's name.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace mont52 {
namespace {
using u64 = uint64_t;
using u128 = unsigned __int128;

// The 52-bit multiply-add reads just the low 52 bits of its factors, so limbs must be masked to
// this width before they are multiplied again.
constexpr u64 kMask = (u64(1) << 52) - 1;
constexpr int kWindow = 5;
constexpr int kTable = 1 << kWindow;

// Enables the instructions per function, so the rest of the file needs no AVX512 compiler flags.
// Code marked this way may run only after cpuHasIfma has answered true.
#define QB_IFMA __attribute__((target("avx512f,avx512ifma")))

// NR is the registers per number and S the runs interleaved, both compile-time constants so that
// the short inner loops unroll completely. W is the padded length: buffers hold W limbs even where
// the modulus uses fewer.
template <int NR, int S>
struct Engine {
    static constexpr int W = NR * 8;

    // Carries of 64-bit lanes into 52-bit limbs: first each lane's excess
    // moves one lane up, then the single-bit carries left are resolved at
    // once from the lanes that make one and the lanes that pass one on.
    QB_IFMA static inline void normalise(__m512i *X, u64 *out)
    {
        const __m512i mask = _mm512_set1_epi64(static_cast<long long>(kMask));
        const __m512i zero = _mm512_setzero_si512();
        __m512i C[NR];
#pragma GCC unroll 16
        for (int k = 0; k < NR; ++k) {
            C[k] = _mm512_srli_epi64(X[k], 52);
            X[k] = _mm512_and_si512(X[k], mask);
        }
#pragma GCC unroll 16
        // Lane 7 of the register below becomes lane 0 here, moving the excess up one limb across
        // register borders. Nothing is lost at the top, because the whole value is below 2m and
        // fits the limbs.
        for (int k = NR - 1; k >= 1; --k)
            X[k] = _mm512_add_epi64(X[k], _mm512_alignr_epi64(C[k], C[k - 1], 7));
        X[0] = _mm512_add_epi64(X[0], _mm512_alignr_epi64(C[0], zero, 7));
        // A lane now exceeds the mask by less than 2^12, so it passes on at most a single 1. There
        // can be 80 lanes, hence 128-bit masks.
        u128 gen = 0, pass = 0;
#pragma GCC unroll 16
        for (int k = 0; k < NR; ++k) {
            gen |= u128(_mm512_cmpgt_epu64_mask(X[k], mask)) << (8 * k);
            pass |= u128(_mm512_cmpeq_epu64_mask(X[k], mask)) << (8 * k);
        }
        // The addition ripples a carry through runs of full lanes, and the xor leaves the lanes
        // that receive one. With lane 0 overflowing and lane 1 full, gen is 001 and pass 010: 010
        // + 010 = 100, xor 010 gives 110, so lanes 1 and 2 get a carry.
        const u128 carryIn = ((gen << 1) + pass) ^ pass;
        const __m512i one = _mm512_set1_epi64(1);
#pragma GCC unroll 16
        for (int k = 0; k < NR; ++k) {
            const __mmask8 in = static_cast<__mmask8>(carryIn >> (8 * k));
            X[k] = _mm512_and_si512(_mm512_mask_add_epi64(X[k], in, X[k], one), mask);
            _mm512_store_si512(reinterpret_cast<__m512i *>(out + 8 * k), X[k]);
        }
    }

    // r[s] = a[s] b[s] / R mod m[s], below 2 m[s] for a, b below 2 m[s];
    // r may be a or b. Word-serial: each limb of b adds a b_i and the multiple
    // of m that clears the lowest limb, and the accumulator moves down a limb.
    // Only the lowest limb's value is on the path from one limb to the next:
    // its carry is kept in a scalar (the vector's lowest lane leaves it out
    // until the end), and the high halves of the products gather in a
    // register of their own, added once the low halves have moved down.
    QB_IFMA static inline void mul(u64 *const *r, const u64 *const *a, const u64 *const *b,
                                   const Modulus52 *const *M)
    {
        const int L = M[0]->L;
        const __m512i zero = _mm512_setzero_si512();
        // A lane gains at most four 52-bit halves per step and is shifted out after at most 80
        // steps, so it stays below 320 * 2^52, under 2^61, and needs no carry handling inside the
        // loop.
        __m512i X[S][NR];
        u64 carry[S];
#pragma GCC unroll 2
        for (int s = 0; s < S; ++s) {
            carry[s] = 0;
#pragma GCC unroll 16
            for (int k = 0; k < NR; ++k)
                X[s][k] = zero;
        }
        for (int i = 0; i < L; ++i) {
#pragma GCC unroll 2
            for (int s = 0; s < S; ++s) {
                const u64 bi = b[s][i];
                const __m512i B = _mm512_set1_epi64(static_cast<long long>(bi));
                const u64 x0 = static_cast<u64>(_mm_cvtsi128_si64(_mm512_castsi512_si128(X[s][0])));
                const u64 t = x0 + carry[s] + ((a[s][0] * bi) & kMask);
                // q makes t + m[0] q divisible by 2^52. The same in radix 10 with m[0] = 7, whose
                // k0 is 7: t = 4 gives q = 8, 7 * 8 ends in 6, and 4 + 6 = 10 leaves digit 0 and
                // carry 1.
                const u64 q = (t * M[s]->k0) & kMask;
                carry[s] = (t + ((M[s]->m[0] * q) & kMask)) >> 52;
                __m512i H[NR];
#pragma GCC unroll 16
                for (int k = 0; k < NR; ++k) {
                    const __m512i Ak = _mm512_load_si512(a[s] + 8 * k);
                    X[s][k] = _mm512_madd52lo_epu64(X[s][k], Ak, B);
                    H[k] = _mm512_madd52hi_epu64(zero, Ak, B);
                }
                const __m512i Q = _mm512_set1_epi64(static_cast<long long>(q));
#pragma GCC unroll 16
                for (int k = 0; k < NR; ++k) {
                    const __m512i Mk = _mm512_load_si512(M[s]->m + 8 * k);
                    X[s][k] = _mm512_madd52lo_epu64(X[s][k], Mk, Q);
                    H[k] = _mm512_madd52hi_epu64(H[k], Mk, Q);
                }
#pragma GCC unroll 16
                // High halves weigh one limb more than low ones, so they fit the same lanes once
                // the sum has moved down by one. The loop must go upwards, since it reads register
                // k + 1 before that one is shifted.
                for (int k = 0; k < NR - 1; ++k)
                    X[s][k] = _mm512_add_epi64(_mm512_alignr_epi64(X[s][k + 1], X[s][k], 1), H[k]);
                X[s][NR - 1] = _mm512_add_epi64(_mm512_alignr_epi64(zero, X[s][NR - 1], 1), H[NR - 1]);
            }
        }
#pragma GCC unroll 2
        // r is first written here, after the last read of a and b, which is what allows it to
        // alias them.
        for (int s = 0; s < S; ++s) {
            X[s][0] = _mm512_add_epi64(X[s][0], _mm512_maskz_set1_epi64(1, static_cast<long long>(carry[s])));
            normalise(X[s], r[s]);
        }
    }

    // The row of the table at index w, reading every row alike.
    QB_IFMA static inline void select(u64 *out, const u64 *table, unsigned w)
    {
        // The comparison gives a mask of all lanes or none, so a row that does not match is still
        // visited but leaves P as it was. w must be below kTable, otherwise the result is zero.
        const __m512i want = _mm512_set1_epi64(w);
        __m512i P[NR];
        for (int k = 0; k < NR; ++k)
            P[k] = _mm512_setzero_si512();
        for (int row = 0; row < kTable; ++row) {
            const __mmask8 hit = _mm512_cmpeq_epi64_mask(want, _mm512_set1_epi64(row));
#pragma GCC unroll 16
            for (int k = 0; k < NR; ++k)
                P[k] = _mm512_mask_load_epi64(P[k], hit, table + static_cast<size_t>(row) * W + 8 * k);
        }
        for (int k = 0; k < NR; ++k)
            _mm512_store_si512(reinterpret_cast<__m512i *>(out + 8 * k), P[k]);
    }

    // The aligned loads and stores fault on addresses that are not multiples of 64, hence the
    // alignas. The destructor wipes the powers of x and the accumulator when run returns.
    struct State {
        alignas(64) u64 table[kTable][W];
        alignas(64) u64 acc[W];
        alignas(64) u64 base[W];
        alignas(64) u64 pick[W];
        ~State() { secureZero(this, sizeof *this); }
    };

    // Computes the S powers in step: all share expBits and the limb count, while exponents and
    // moduli differ. The secret flag chooses between plain square-and-multiply and the fixed
    // window.
    QB_IFMA static void run(const Modulus52 *const *M, const u64 *const *x, const u64 *const *e, int expBits,
                            u64 *const *y, bool secret)
    {
        State st[S];
        u64 *acc[S], *base[S], *pick[S];
        const u64 *r2[S], *accC[S], *baseC[S], *pickC[S];
        alignas(64) u64 xin[S][W];
        for (int s = 0; s < S; ++s) {
            acc[s] = st[s].acc;
            base[s] = st[s].base;
            pick[s] = st[s].pick;
            accC[s] = acc[s];
            baseC[s] = base[s];
            pickC[s] = pick[s];
            r2[s] = M[s]->r2;
            // x supplies L limbs, but mul loads whole registers, so the rest must be zero.
            std::memset(xin[s], 0, sizeof xin[s]);
            std::memcpy(xin[s], x[s], sizeof(u64) * static_cast<size_t>(M[s]->L));
            // R mod m is 1 in Montgomery form, so an exponent of zero bits yields 1 without a
            // special case.
            std::memcpy(acc[s], M[s]->one, sizeof st[s].acc);
        }
        const u64 *xinC[S];
        for (int s = 0; s < S; ++s)
            xinC[s] = xin[s];
        // x times R^2 divided by R is x R, the Montgomery form of x.
        mul(base, xinC, r2, M);
        auto bit = [&](int s, int i) { return static_cast<unsigned>((e[s][i / 64] >> (i % 64)) & 1); };
        // Here the multiplications follow the exponent's bits, so this branch suits public
        // exponents. Bits may differ between the two runs, so each multiplies alone through the
        // single engine.
        if (!secret) {
            for (int i = expBits - 1; i >= 0; --i) {
                mul(acc, accC, accC, M);
                for (int s = 0; s < S; ++s)
                    if (bit(s, i))
                        Engine<NR, 1>::mul(&acc[s], &accC[s], &baseC[s], &M[s]);
            }
        } else if (expBits > 0) {
            // Row k holds base^k. Row 0 is 1, so a zero window costs the same multiplication as
            // any other.
            for (int s = 0; s < S; ++s) {
                std::memcpy(st[s].table[0], M[s]->one, sizeof st[s].table[0]);
                std::memcpy(st[s].table[1], base[s], sizeof st[s].table[1]);
            }
            for (int k = 2; k < kTable; ++k) {
                u64 *row[S];
                const u64 *prev[S];
                for (int s = 0; s < S; ++s) {
                    row[s] = st[s].table[k];
                    prev[s] = st[s].table[k - 1];
                }
                mul(row, prev, baseC, M);
            }
            // Bits at or above expBits count as zero and are not read from e. That test depends on
            // the position, not on the exponent's value.
            auto windowAt = [&](int s, int low) {
                unsigned v = 0;
                for (int b = 0; b < kWindow && low + b < expBits; ++b)
                    v |= bit(s, low + b) << b;
                return v;
            };
            // Rounds up to whole windows: 1024 bits give top = 1025, and the first window starts
            // at 1020 with four real bits and one zero.
            const int top = (expBits + kWindow - 1) / kWindow * kWindow;
            for (int low = top - kWindow; low >= 0; low -= kWindow) {
                // The accumulator is still 1 before the first window, so squaring it would be
                // wasted; the skip depends on position alone.
                if (low != top - kWindow)
                    for (int sq = 0; sq < kWindow; ++sq)
                        mul(acc, accC, accC, M);
                for (int s = 0; s < S; ++s)
                    select(pick[s], &st[s].table[0][0], windowAt(s, low));
                mul(acc, accC, pickC, M);
            }
        }
        // Out of Montgomery form: a product with 1 is at most m; equal to m
        // only for zero, which the subtraction below makes.
        for (int s = 0; s < S; ++s) {
            std::memset(xin[s], 0, sizeof xin[s]);
            xin[s][0] = 1;
        }
        mul(acc, accC, xinC, M);
        for (int s = 0; s < S; ++s) {
            const int L = M[s]->L;
            u64 diff[W];
            u64 borrow = 0;
            for (int j = 0; j < L; ++j) {
                // Both limbs are below 2^52, so a negative difference wraps and sets bit 63, which
                // becomes the next borrow.
                const u64 v = acc[s][j] - M[s]->m[j] - borrow;
                borrow = v >> 63;
                diff[j] = v & kMask;
            }
            const u64 keep = u64(0) - borrow; // all ones when acc < m
            // Both candidates are read and mixed by mask instead of branching on the comparison.
            // Just L limbs of y are written.
            for (int j = 0; j < L; ++j)
                y[s][j] = (acc[s][j] & keep) | (diff[j] & ~keep);
            secureZero(diff, sizeof diff);
        }
        secureZero(xin, sizeof xin);
    }
};

template <int NR>
void runCount(int count, const Modulus52 *const *M, const u64 *const *x, const u64 *const *e, int expBits,
              u64 *const *y, bool secret)
{
    if (count == 2)
        Engine<NR, 2>::run(M, x, e, expBits, y, secret);
    else
        Engine<NR, 1>::run(M, x, e, expBits, y, secret);
}
} // namespace

bool cpuHasIfma()
{
    return cpuFeatures().avx512f && cpuFeatures().avx512ifma;
}

int limbsForBits(int bits)
{
    // The two extra bits ensure 4m < R. 2048 bits give 2101 / 52 = 40 limbs; 4158 bits give 80,
    // the limit, and 4159 give 81 and so 0.
    const int L = (bits + 2 + 51) / 52;
    return L <= kMaxLimbs ? L : 0;
}

void pack52(const uint64_t *in, int inWords, uint64_t *out, int outLimbs)
{
    for (int j = 0; j < outLimbs; ++j) {
        // Limb 1 starts at bit 52: word 0 supplies 12 bits and word 1 the other 40. A second word
        // is needed only when s > 12, which also keeps the shift by 64 - s below 64.
        const int bit = 52 * j, w = bit / 64, s = bit % 64;
        u64 v = w < inWords ? in[w] >> s : 0;
        if (s > 12 && w + 1 < inWords)
            v |= in[w + 1] << (64 - s);
        out[j] = v & kMask;
    }
}

void unpack52(const uint64_t *in, int inLimbs, uint64_t *out, int outWords)
{
    std::memset(out, 0, sizeof(u64) * static_cast<size_t>(outWords));
    // Limbs are merged with OR, so they must already be below 2^52. Bits beyond outWords are
    // dropped.
    for (int j = 0; j < inLimbs; ++j) {
        const int bit = 52 * j, w = bit / 64, s = bit % 64;
        if (w < outWords)
            out[w] |= in[j] << s;
        if (s > 12 && w + 1 < outWords)
            out[w + 1] |= in[j] >> (64 - s);
    }
}

void power(int count, const Modulus52 *const *M, const uint64_t *const *x, const uint64_t *const *e, int expBits,
           uint64_t *const *y, bool secret)
{
    // The template needs a constant, so the run-time register count is mapped here. M[0] decides
    // for both runs, and a count outside 1 to 10 leaves y unwritten.
    switch (M[0]->NR) {
    case 1: runCount<1>(count, M, x, e, expBits, y, secret); break;
    case 2: runCount<2>(count, M, x, e, expBits, y, secret); break;
    case 3: runCount<3>(count, M, x, e, expBits, y, secret); break;
    case 4: runCount<4>(count, M, x, e, expBits, y, secret); break;
    case 5: runCount<5>(count, M, x, e, expBits, y, secret); break;
    case 6: runCount<6>(count, M, x, e, expBits, y, secret); break;
    case 7: runCount<7>(count, M, x, e, expBits, y, secret); break;
    case 8: runCount<8>(count, M, x, e, expBits, y, secret); break;
    case 9: runCount<9>(count, M, x, e, expBits, y, secret); break;
    case 10: runCount<10>(count, M, x, e, expBits, y, secret); break;
    default: break;
    }
}

} // namespace mont52
