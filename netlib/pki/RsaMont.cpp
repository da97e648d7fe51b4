#include "netlib/pki/RsaMont.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/CpuFeatures.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/SystemServices.h"
#include "netlib/pki/RsaKey.h"
#include "netlib/pki/RsaMont52.h"

#include <atomic>
#include <immintrin.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {
using u64 = uint64_t;
using u128 = unsigned __int128;

constexpr int kMaxLimbs = 128; // 8192 bits
constexpr int kWindow = 5;
constexpr int kTable = 1 << kWindow;

// Little-endian 64-bit words of a non-negative integer, n words
// (zero-filled), read straight from libtommath's digits: its byte
// conversions shift the whole number once per byte.
bool toLimbs(const mp_int &a, u64 *out, int n)
{
    std::memset(out, 0, sizeof(u64) * static_cast<size_t>(n));
    if (mp_count_bits(&a) > 64 * n)
        return false;
    size_t bit = 0;
    for (int i = 0; i < a.used; ++i, bit += MP_DIGIT_BIT) {
        const u64 d = static_cast<u64>(a.dp[i]);
        const size_t w = bit / 64, s = bit % 64;
        if (w < static_cast<size_t>(n))
            out[w] |= d << s;
        if (s + MP_DIGIT_BIT > 64 && s != 0 && w + 1 < static_cast<size_t>(n))
            out[w + 1] |= d >> (64 - s);
    }
    return true;
}

bool fromLimbs(const u64 *in, int n, mp_int &out)
{
    const int digits = (64 * n + MP_DIGIT_BIT - 1) / MP_DIGIT_BIT;
    if (mp_grow(&out, digits) != MP_OKAY)
        return false;
    const u64 mask = (u64(1) << MP_DIGIT_BIT) - 1;
    size_t bit = 0;
    for (int i = 0; i < digits; ++i, bit += MP_DIGIT_BIT) {
        const size_t w = bit / 64, s = bit % 64;
        u64 d = in[w] >> s;
        if (s + MP_DIGIT_BIT > 64 && w + 1 < static_cast<size_t>(n))
            d |= in[w + 1] << (64 - s);
        out.dp[i] = static_cast<mp_digit>(d & mask);
    }
    for (int i = digits; i < out.used; ++i)
        out.dp[i] = 0;
    out.used = digits;
    out.sign = MP_ZPOS;
    mp_clamp(&out);
    return true;
}

bool pathAvailable(MontPath path)
{
    static const bool adx = cpuFeatures().bmi2 && cpuFeatures().adx;
    static const bool ifma = adx && mont52::cpuHasIfma();
    switch (path) {
    case MontPath::Portable: return true;
    case MontPath::Adx: return adx;
    case MontPath::Ifma: return ifma;
    }
    return false;
}

MontPath bestPath()
{
    return pathAvailable(MontPath::Ifma) ? MontPath::Ifma
           : pathAvailable(MontPath::Adx) ? MontPath::Adx
                                          : MontPath::Portable;
}

std::atomic<MontPath> &chosenPath()
{
    static std::atomic<MontPath> path{bestPath()};
    return path;
}

// One odd modulus: its words, -m^-1 mod 2^64, R mod m and R^2 mod m (R = 2^(64 L)).
struct Modulus {
    int L = 0;
    u64 m[kMaxLimbs] = {};
    u64 n0 = 0;
    u64 one[kMaxLimbs] = {};
    u64 r2[kMaxLimbs] = {};
    // The same modulus in 52-bit limbs, when the processor has IFMA.
    bool has52 = false;
    mont52::Modulus52 m52;

    bool init(const mp_int &mod)
    {
        if (mp_isneg(&mod) || mp_iseven(&mod) || mp_cmp_d(&mod, 1) != MP_GT)
            return false;
        const int bits = mp_count_bits(&mod);
        L = (bits + 63) / 64;
        if (L > kMaxLimbs || !toLimbs(mod, m, L))
            return false;
        u64 inv = m[0]; // correct to 3 bits for an odd number; each step doubles them
        for (int i = 0; i < 6; ++i)
            inv *= 2 - m[0] * inv;
        n0 = ~inv + 1;
        mp_int t;
        if (mp_init(&t) != MP_OKAY)
            return false;
        bool ok = mp_2expt(&t, 64 * L) == MP_OKAY && mp_mod(&t, &mod, &t) == MP_OKAY && toLimbs(t, one, L) &&
                  mp_2expt(&t, 128 * L) == MP_OKAY && mp_mod(&t, &mod, &t) == MP_OKAY && toLimbs(t, r2, L);
        const int L52 = mont52::limbsForBits(bits);
        if (ok && L52 && pathAvailable(MontPath::Ifma)) {
            m52.L = L52;
            m52.NR = (L52 + 7) / 8;
            mont52::pack52(m, L, m52.m, L52);
            u64 inv52 = m52.m[0];
            for (int i = 0; i < 6; ++i)
                inv52 *= 2 - m52.m[0] * inv52;
            m52.k0 = (~inv52 + 1) & ((u64(1) << 52) - 1);
            u64 w[kMaxLimbs];
            has52 = mp_2expt(&t, 52 * L52) == MP_OKAY && mp_mod(&t, &mod, &t) == MP_OKAY && toLimbs(t, w, L);
            if (has52)
                mont52::pack52(w, L, m52.one, L52);
            has52 = has52 && mp_2expt(&t, 104 * L52) == MP_OKAY && mp_mod(&t, &mod, &t) == MP_OKAY && toLimbs(t, w, L);
            if (has52)
                mont52::pack52(w, L, m52.r2, L52);
        }
        mp_clear(&t);
        return ok;
    }
};

// Montgomery reduction of the 2L-word product p (destroyed): r = p R^-1 mod m
// for p < m R. Separated operand scanning with a running top carry; the
// final subtraction is chosen by a mask, not a branch.
template <int N>
inline void reduceFixed(u64 *r, u64 *p, const Modulus &M, int Lrun)
{
    const int L = N ? N : Lrun;
    const u64 *m = M.m;
    u64 top = 0;
    for (int i = 0; i < L; ++i) {
        const u64 q = p[i] * M.n0;
        u64 c = 0;
        for (int j = 0; j < L; ++j) {
            const u128 s = u128(q) * m[j] + p[i + j] + c;
            p[i + j] = u64(s);
            c = u64(s >> 64);
        }
        const u128 s = u128(p[i + L]) + c + top;
        p[i + L] = u64(s);
        top = u64(s >> 64);
    }
    u64 d[kMaxLimbs];
    u64 borrow = 0;
    for (int j = 0; j < L; ++j) {
        const u128 s = u128(p[L + j]) - m[j] - borrow;
        d[j] = u64(s);
        borrow = u64(s >> 64) & 1;
    }
    // p - m is the answer unless it went below zero (no top word to absorb the borrow).
    const u64 useD = u64(0) - ((top | (borrow ^ 1)) & 1);
    for (int j = 0; j < L; ++j)
        r[j] = (d[j] & useD) | (p[L + j] & ~useD);
}

// r = a b R^-1 mod m, for a, b < m (r may be a or b).
template <int N>
inline void montMulFixed(u64 *r, const u64 *a, const u64 *b, const Modulus &M, int Lrun)
{
    const int L = N ? N : Lrun;
    u64 p[2 * kMaxLimbs + 1];
    for (int j = 0; j < 2 * L; ++j)
        p[j] = 0;
    for (int i = 0; i < L; ++i) {
        const u64 bi = b[i];
        u64 c = 0;
        for (int j = 0; j < L; ++j) {
            const u128 s = u128(a[j]) * bi + p[i + j] + c;
            p[i + j] = u64(s);
            c = u64(s >> 64);
        }
        p[i + L] = c;
    }
    reduceFixed<N>(r, p, M, L);
}

// r = a a R^-1 mod m: the cross products once, doubled, then the squares.
template <int N>
inline void montSqrFixed(u64 *r, const u64 *a, const Modulus &M, int Lrun)
{
    const int L = N ? N : Lrun;
    u64 p[2 * kMaxLimbs + 1];
    for (int j = 0; j < 2 * L; ++j)
        p[j] = 0;
    for (int i = 0; i < L - 1; ++i) {
        const u64 ai = a[i];
        u64 c = 0;
        for (int j = i + 1; j < L; ++j) {
            const u128 s = u128(a[j]) * ai + p[i + j] + c;
            p[i + j] = u64(s);
            c = u64(s >> 64);
        }
        p[i + L] = c;
    }
    u64 carry = 0;
    for (int j = 0; j < 2 * L; ++j) {
        const u64 v = p[j];
        p[j] = (v << 1) | carry;
        carry = v >> 63;
    }
    u64 c = 0;
    for (int i = 0; i < L; ++i) {
        const u128 sq = u128(a[i]) * a[i];
        u128 s = u128(p[2 * i]) + u64(sq) + c;
        p[2 * i] = u64(s);
        s = u128(p[2 * i + 1]) + u64(sq >> 64) + u64(s >> 64);
        p[2 * i + 1] = u64(s);
        c = u64(s >> 64);
    }
    reduceFixed<N>(r, p, M, L);
}

#define QB_MONT_SIZES(F, ...)                                                                                          \
    switch (M.L) {                                                                                                     \
    case 16: F<16>(__VA_ARGS__, M, 16); break;                                                                         \
    case 24: F<24>(__VA_ARGS__, M, 24); break;                                                                         \
    case 32: F<32>(__VA_ARGS__, M, 32); break;                                                                         \
    case 48: F<48>(__VA_ARGS__, M, 48); break;                                                                         \
    case 64: F<64>(__VA_ARGS__, M, 64); break;                                                                         \
    default: F<0>(__VA_ARGS__, M, M.L); break;                                                                         \
    }

#define QB_ADX __attribute__((target("bmi2,adx")))

// t[0..L] += v f for L >= 1 words of v; returns what carries into t[L+1]
// (0 to 2). One pass of mulx with two carry chains at once: adcx adds the low
// halves, adox the high halves one word up, and the loop's own bookkeeping
// (lea, jrcxz) leaves both flags alone. Compilers do not keep two chains
// apart, hence the assembly.
QB_ADX inline u64 rowAddAdx(u64 *t, const u64 *v, u64 f, int L)
{
    u64 cur = t[0], lo, hi, count = static_cast<u64>(L);
    unsigned char cf, of;
    u64 *tp = t;
    const u64 *vp = v;
    __asm__ volatile("xor %%eax, %%eax\n\t" // clears CF and OF
                     "1:\n\t"
                     "mulx (%[v]), %[lo], %[hi]\n\t"
                     "adcx %[cur], %[lo]\n\t"
                     "mov %[lo], (%[t])\n\t"
                     "mov 8(%[t]), %[cur]\n\t"
                     "adox %[hi], %[cur]\n\t"
                     "lea 8(%[v]), %[v]\n\t"
                     "lea 8(%[t]), %[t]\n\t"
                     "lea -1(%[n]), %[n]\n\t"
                     "jrcxz 2f\n\t"
                     "jmp 1b\n\t"
                     "2:\n\t"
                     "mov $0, %[lo]\n\t"
                     "adcx %[lo], %[cur]\n\t"
                     "mov %[cur], (%[t])\n\t"
                     "setc %[cf]\n\t"
                     "seto %[of]\n\t"
                     : [t] "+r"(tp), [v] "+r"(vp), [cur] "+r"(cur), [lo] "=&r"(lo), [hi] "=&r"(hi), [n] "+c"(count),
                       [cf] "=r"(cf), [of] "=r"(of)
                     : "d"(f)
                     : "rax", "cc", "memory");
    return static_cast<u64>(cf) + of;
}

// Fully unrolled rows for the limb counts RSA meets most (halves of 1024-,
// 1536- and 2048-bit moduli, and those moduli themselves for the public
// operation): the loop above spends more on its own bookkeeping than on the
// products. The assembler repeats the word step (.rept), so one template
// serves every length; the high halves alternate between two registers so
// that no move sits on the carry chains.
//
// Word step k: lo:hi = v[k] f; t[k] += lo (adcx chain) + the previous hi (adox chain).
// A first row (add = 0) writes t[k] = lo + the previous hi on the adcx chain alone.
#define QB_ROW_WORD(HI_NEW, HI_PREV)                                                                                   \
    "mulx .Lqbk*8(%[v]), %[lo], %" HI_NEW "\n\t"                                                                     \
    ".if %c[add]\n\t"                                                                                                 \
    "adcx .Lqbk*8(%[t]), %[lo]\n\t"                                                                                  \
    "adox %" HI_PREV ", %[lo]\n\t"                                                                                   \
    ".else\n\t"                                                                                                       \
    "adcx %" HI_PREV ", %[lo]\n\t"                                                                                   \
    ".endif\n\t"                                                                                                      \
    "mov %[lo], .Lqbk*8(%[t])\n\t"                                                                                   \
    ".set .Lqbk, .Lqbk+1\n\t"
// The C word steps, ending with the last high half in h0 (C odd) or h1 (C even).
#define QB_ROW_WORDS                                                                                                   \
    ".set .Lqbk, 0\n\t"                                                                                              \
    ".rept %c[c] / 2\n\t" QB_ROW_WORD("[h0]", "[h1]") QB_ROW_WORD("[h1]", "[h0]") ".endr\n\t"                      \
    ".if %c[c] %% 2\n\t" QB_ROW_WORD("[h0]", "[h1]") ".endif\n\t"

// t[0..C-1] += v f (Add) or = v f (the first row: t need not be cleared),
// and t[C] = what that carries out (t[C] is written, not added to: nothing
// is there yet when a product is built row by row).
template <int C, bool Add = true>
QB_ADX inline void rowMulFresh(u64 *t, const u64 *v, u64 f)
{
    static_assert(C >= 1);
    u64 lo, h0, h1;
    __asm__ volatile("xor %k[h1], %k[h1]\n\t"
                     "xor %%eax, %%eax\n\t" // rax = 0, CF = OF = 0
                     QB_ROW_WORDS
                     ".if %c[c] %% 2\n\t"
                     "adcx %%rax, %[h0]\n\t"
                     "adox %%rax, %[h0]\n\t"
                     "mov %[h0], %c[c]*8(%[t])\n\t"
                     ".else\n\t"
                     "adcx %%rax, %[h1]\n\t"
                     "adox %%rax, %[h1]\n\t"
                     "mov %[h1], %c[c]*8(%[t])\n\t"
                     ".endif\n\t"
                     : [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1), "+d"(f)
                     : [t] "r"(t), [v] "r"(v), [c] "i"(C), [add] "i"(Add ? 1 : 0)
                     : "rax", "cc", "memory");
}

// One reduction row: q = t[0] n0 clears t[0] by adding q m to t[0..C]; what
// the row before carried past t[C] (top) comes in here, and what this one
// carries past it is returned for the next row.
template <int C>
QB_ADX inline u64 rowReduce(u64 *t, const u64 *m, u64 n0, u64 top)
{
    u64 lo, h0, h1, q;
    __asm__ volatile("mov (%[t]), %%rdx\n\t"
                     "imul %[n0], %%rdx\n\t"
                     "xor %k[h1], %k[h1]\n\t"
                     "xor %%eax, %%eax\n\t" QB_ROW_WORDS
                     ".if %c[c] %% 2\n\t"
                     "adcx %c[c]*8(%[t]), %[h0]\n\t"
                     "adox %[top], %[h0]\n\t"
                     "mov %[h0], %c[c]*8(%[t])\n\t"
                     ".else\n\t"
                     "adcx %c[c]*8(%[t]), %[h1]\n\t"
                     "adox %[top], %[h1]\n\t"
                     "mov %[h1], %c[c]*8(%[t])\n\t"
                     ".endif\n\t"
                     "mov $0, %[top]\n\t" // mov leaves the flags alone
                     "adcx %%rax, %[top]\n\t"
                     "adox %%rax, %[top]\n\t"
                     : [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1), [top] "+r"(top), "=&d"(q)
                     : [t] "r"(t), [v] "r"(m), [n0] "r"(n0), [c] "i"(C), [add] "i"(1)
                     : "rax", "cc", "memory");
    return top;
}

// t[0..2N-1] = 2 t + the squares of a's words on the diagonal: the doubling
// rides the adcx chain and the squares the adox chain.
template <int N>
QB_ADX inline void doubleAddSquares(u64 *t, const u64 *a)
{
    u64 lo, hi, r0, r1, d;
    __asm__ volatile(".set .Lqbk, 0\n\t"
                     "xor %%eax, %%eax\n\t"
                     ".rept %c[n]\n\t"
                     "mov .Lqbk*8(%[a]), %[d]\n\t"
                     "mulx %[d], %[lo], %[hi]\n\t"
                     "mov .Lqbk*16(%[t]), %[r0]\n\t"
                     "mov .Lqbk*16+8(%[t]), %[r1]\n\t"
                     "adcx %[r0], %[r0]\n\t"
                     "adcx %[r1], %[r1]\n\t"
                     "adox %[lo], %[r0]\n\t"
                     "adox %[hi], %[r1]\n\t"
                     "mov %[r0], .Lqbk*16(%[t])\n\t"
                     "mov %[r1], .Lqbk*16+8(%[t])\n\t"
                     ".set .Lqbk, .Lqbk+1\n\t"
                     ".endr\n\t"
                     : [lo] "=&r"(lo), [hi] "=&r"(hi), [r0] "=&r"(r0), [r1] "=&r"(r1), [d] "=&d"(d)
                     : [t] "r"(t), [a] "r"(a), [n] "i"(N)
                     : "rax", "cc", "memory");
}
#undef QB_ROW_WORDS
#undef QB_ROW_WORD

// The cross products a[i] a[j], i < j, of N words: row i adds a[i+1..N-1] a[i]
// at t[2i+1], each row of its own length. Only row 0 meets words nothing has
// written yet, so it writes instead of adding.
template <int N, size_t... I>
QB_ADX inline void crossRows(u64 *t, const u64 *a, std::index_sequence<I...>)
{
    (rowMulFresh<N - 1 - int(I), I != 0>(t + 2 * I + 1, a + I + 1, a[I]), ...);
}

// r = t[L..2L] - m unless that goes below zero, chosen by mask: t[L..2L] < 2m
// holds after a reduction, and the choice must not branch on secret values.
// top is the word above t[2L - 1].
template <int N>
QB_ADX inline void finalSubtractAdx(u64 *r, const u64 *t, u64 top, const u64 *m, int Lrun)
{
    const int L = N ? N : Lrun;
    u64 d[kMaxLimbs];
    unsigned char borrow = 0;
    for (int j = 0; j < L; ++j) {
        unsigned long long diff;
        borrow = _subborrow_u64(borrow, t[L + j], m[j], &diff);
        d[j] = diff;
    }
    const u64 useD = u64(0) - ((top | (borrow ^ 1)) & 1);
    for (int j = 0; j < L; ++j)
        r[j] = (d[j] & useD) | (t[L + j] & ~useD);
}

// Whether a limb count has the unrolled rows; the others take the loop.
constexpr bool unrolledAdx(int N) { return N == 16 || N == 24 || N == 32 || N == 48 || N == 64; }

// The Montgomery reduction of t[0..2L-1] (t[2L] is scratch): leaves
// t[L..2L-1] and the returned word above it, below 2m.
template <int N>
QB_ADX inline u64 reduceAdx(u64 *t, const Modulus &M, int Lrun)
{
    const int L = N ? N : Lrun;
    u64 top = 0;
    for (int i = 0; i < L; ++i) {
        if constexpr (unrolledAdx(N)) {
            top = rowReduce<N>(t + i, M.m, M.n0, top);
        } else {
            // The loop row ends at t[i + L]; what it carries out, and what the
            // row before carried past t[i + L], go into t[i + L + 1].
            const u64 out = rowAddAdx(t + i, M.m, t[i] * M.n0, L);
            if (i + 1 < L) {
                const u128 v = u128(t[i + L + 1]) + out + top;
                t[i + L + 1] = u64(v);
                top = u64(v >> 64);
            } else {
                top += out;
            }
        }
    }
    return top;
}

// r = a b R^-1 mod m on mulx/adcx/adox rows: the product row by row, then
// its reduction.
template <int N>
QB_ADX void montMulAdx(u64 *r, const u64 *a, const u64 *b, const Modulus &M, int Lrun)
{
    const int L = N ? N : Lrun;
    u64 t[2 * kMaxLimbs + 2];
    if constexpr (unrolledAdx(N)) {
        rowMulFresh<N, false>(t, a, b[0]);
        for (int i = 1; i < L; ++i)
            rowMulFresh<N>(t + i, a, b[i]);
    } else {
        for (int j = 0; j < L + 2; ++j)
            t[j] = 0;
        for (int i = 0; i < L; ++i) {
            t[i + L + 1] = 0;
            rowAddAdx(t + i, a, b[i], L); // carries nothing past t[i + L]: t < 2^(64 (i + L + 1))
        }
    }
    const u64 top = reduceAdx<N>(t, M, L);
    finalSubtractAdx<N>(r, t, top, M.m, L);
}

// r = a a R^-1 mod m: the cross products once, doubled, the squares added,
// then the reduction.
template <int N>
QB_ADX void montSqrAdx(u64 *r, const u64 *a, const Modulus &M, int Lrun)
{
    const int L = N ? N : Lrun;
    u64 t[2 * kMaxLimbs + 2];
    if constexpr (unrolledAdx(N)) {
        t[0] = 0;
        t[2 * N - 1] = 0;
        crossRows<N>(t, a, std::make_index_sequence<N - 1>{});
        doubleAddSquares<N>(t, a);
    } else {
        for (int j = 0; j < 2 * L + 2; ++j)
            t[j] = 0;
        for (int i = 0; i + 1 < L; ++i)
            t[i + L + 1] = rowAddAdx(t + 2 * i + 1, a + i + 1, a[i], L - 1 - i);
        u64 carry = 0;
        for (int j = 0; j < 2 * L; ++j) {
            const u64 v = t[j];
            t[j] = (v << 1) | carry;
            carry = v >> 63;
        }
        unsigned char c = 0;
        for (int i = 0; i < L; ++i) {
            unsigned long long hi, sum;
            const unsigned long long lo = _mulx_u64(a[i], a[i], &hi);
            c = _addcarry_u64(c, t[2 * i], lo, &sum);
            t[2 * i] = sum;
            c = _addcarry_u64(c, t[2 * i + 1], hi, &sum);
            t[2 * i + 1] = sum;
        }
    }
    const u64 top = reduceAdx<N>(t, M, L);
    finalSubtractAdx<N>(r, t, top, M.m, L);
}

bool wordsOnAdx()
{
    // The 52-bit engine's callers still use word products (blinding, sizes it
    // does not take); they get mulx too.
    const MontPath p = chosenPath().load(std::memory_order_relaxed);
    return p != MontPath::Portable;
}

inline void montMul(u64 *r, const u64 *a, const u64 *b, const Modulus &M)
{
    if (wordsOnAdx()) {
        QB_MONT_SIZES(montMulAdx, r, a, b)
    } else {
        QB_MONT_SIZES(montMulFixed, r, a, b)
    }
}

inline void montSqr(u64 *r, const u64 *a, const Modulus &M)
{
    if (wordsOnAdx()) {
        QB_MONT_SIZES(montSqrAdx, r, a)
    } else {
        QB_MONT_SIZES(montSqrFixed, r, a)
    }
}

// A small per-thread cache of moduli, so a key used again costs no division.
const Modulus *cachedModulus(const mp_int &mod)
{
    struct Entry {
        std::unique_ptr<Modulus> m;
        unsigned long long lastUse = 0;
    };
    thread_local Entry entries[6];
    thread_local unsigned long long clock = 0;
    u64 words[kMaxLimbs];
    const int bits = mp_count_bits(&mod);
    const int L = (bits + 63) / 64;
    if (L == 0 || L > kMaxLimbs || !toLimbs(mod, words, L))
        return nullptr;
    Entry *victim = &entries[0];
    for (Entry &e : entries) {
        if (e.m && e.m->L == L && std::memcmp(e.m->m, words, sizeof(u64) * L) == 0) {
            e.lastUse = ++clock;
            return e.m.get();
        }
        if (!e.m || e.lastUse < victim->lastUse)
            victim = &e;
    }
    auto fresh = std::make_unique<Modulus>();
    if (!fresh->init(mod))
        return nullptr;
    victim->m = std::move(fresh);
    victim->lastUse = ++clock;
    return victim->m.get();
}

// acc = base^e in Montgomery form (base given in Montgomery form). With
// secret, every window multiplies (by the table's one for a zero window) and
// the table is read whole for each window, so neither time nor the memory
// touched follows the exponent's bits; only its length shows.
void montPower(u64 *acc, const u64 *baseM, const mp_int &e, const Modulus &M, bool secret)
{
    const int L = M.L;
    const int bits = mp_count_bits(&e);
    std::memcpy(acc, M.one, sizeof(u64) * L);
    if (bits == 0)
        return;
    std::vector<u64> exp(static_cast<size_t>((bits + 63) / 64) + 1, 0);
    toLimbs(e, exp.data(), static_cast<int>(exp.size()));
    auto windowAt = [&](int lowBit) {
        const int w = lowBit / 64, s = lowBit % 64;
        u64 v = exp[static_cast<size_t>(w)] >> s;
        if (s + kWindow > 64 && static_cast<size_t>(w + 1) < exp.size())
            v |= exp[static_cast<size_t>(w + 1)] << (64 - s);
        return static_cast<unsigned>(v & (kTable - 1));
    };
    if (!secret && bits <= 64) {
        // Short public exponents (65537): square and multiply, left to right,
        // from the top bit (a one) rather than squaring the one before it.
        std::memcpy(acc, baseM, sizeof(u64) * L);
        for (int i = bits - 2; i >= 0; --i) {
            montSqr(acc, acc, M);
            if ((exp[0] >> i) & 1)
                montMul(acc, acc, baseM, M);
        }
        return;
    }
    std::vector<u64> table(static_cast<size_t>(kTable) * L);
    std::memcpy(&table[0], M.one, sizeof(u64) * L);
    std::memcpy(&table[static_cast<size_t>(L)], baseM, sizeof(u64) * L);
    for (int k = 2; k < kTable; ++k)
        montMul(&table[static_cast<size_t>(k) * L], &table[static_cast<size_t>(k - 1) * L], baseM, M);
    u64 pick[kMaxLimbs];
    const int top = (bits + kWindow - 1) / kWindow * kWindow;
    for (int low = top - kWindow; low >= 0; low -= kWindow) {
        if (low != top - kWindow)
            for (int s = 0; s < kWindow; ++s)
                montSqr(acc, acc, M);
        const unsigned w = windowAt(low);
        if (secret) {
            for (int j = 0; j < L; ++j)
                pick[j] = 0;
            for (unsigned k = 0; k < unsigned(kTable); ++k) {
                const u64 mask = u64(0) - u64(k == w);
                const u64 *row = &table[static_cast<size_t>(k) * L];
                for (int j = 0; j < L; ++j)
                    pick[j] |= row[j] & mask;
            }
            montMul(acc, acc, pick, M);
        } else if (w) {
            montMul(acc, acc, &table[static_cast<size_t>(w) * L], M);
        }
    }
    secureZero(pick, sizeof(u64) * L);
    secureZero(table.data(), table.size() * sizeof(u64));
    secureZero(exp.data(), exp.size() * sizeof(u64));
}

// y = x^e mod M for x < m.
bool power(const mp_int &x, const mp_int &e, const Modulus &M, mp_int &y, bool secret)
{
    const int L = M.L;
    u64 xw[kMaxLimbs], xm[kMaxLimbs], acc[kMaxLimbs], plain[kMaxLimbs] = {};
    if (!toLimbs(x, xw, L))
        return false;
    montMul(xm, xw, M.r2, M);
    montPower(acc, xm, e, M, secret);
    plain[0] = 1;
    montMul(acc, acc, plain, M);
    const bool ok = fromLimbs(acc, L, y);
    // Only the first L words were ever used; wiping byte by byte costs.
    secureZero(xw, sizeof(u64) * L);
    secureZero(xm, sizeof(u64) * L);
    secureZero(acc, sizeof(u64) * L);
    return ok;
}

// The same on the IFMA engine, for one or two moduli of one limb count at once.
bool power52(int count, const mp_int *const *x, const mp_int *const *e, const Modulus *const *M, mp_int *const *y,
             bool secret)
{
    constexpr int kExpWords = kMaxLimbs + 1;
    alignas(64) u64 x52[2][mont52::kMaxLimbs] = {}, y52[2][mont52::kMaxLimbs] = {};
    u64 w[kMaxLimbs], ew[2][kExpWords];
    int expBits = 0;
    for (int s = 0; s < count; ++s)
        expBits = std::max(expBits, mp_count_bits(e[s]));
    bool ok = expBits <= 64 * kExpWords;
    const mont52::Modulus52 *m52[2] = {};
    const u64 *xs[2] = {}, *es[2] = {};
    u64 *ys[2] = {};
    for (int s = 0; s < count && ok; ++s) {
        ok = toLimbs(*x[s], w, M[s]->L) && toLimbs(*e[s], ew[s], kExpWords);
        mont52::pack52(w, M[s]->L, x52[s], M[s]->m52.L);
        m52[s] = &M[s]->m52;
        xs[s] = x52[s];
        es[s] = ew[s];
        ys[s] = y52[s];
    }
    if (ok)
        mont52::power(count, m52, xs, es, expBits, ys, secret);
    for (int s = 0; s < count && ok; ++s) {
        mont52::unpack52(y52[s], M[s]->m52.L, w, M[s]->L);
        ok = fromLimbs(w, M[s]->L, *y[s]);
    }
    secureZero(w, sizeof w);
    secureZero(ew, sizeof ew);
    secureZero(x52, sizeof x52);
    secureZero(y52, sizeof y52);
    return ok;
}

// y[s] = x[s]^e[s] mod M[s] for s < count (at most two), on the chosen path.
bool powerMany(int count, const mp_int *const *x, const mp_int *const *e, const Modulus *const *M, mp_int *const *y,
               bool secret)
{
    if (chosenPath().load(std::memory_order_relaxed) == MontPath::Ifma) {
        bool all52 = true;
        for (int s = 0; s < count; ++s)
            all52 = all52 && M[s]->has52 && mp_count_bits(e[s]) <= 64 * kMaxLimbs;
        if (all52 && count == 2 && M[0]->m52.L == M[1]->m52.L)
            return power52(2, x, e, M, y, secret);
        if (all52) {
            for (int s = 0; s < count; ++s)
                if (!power52(1, &x[s], &e[s], &M[s], &y[s], secret))
                    return false;
            return true;
        }
    }
    for (int s = 0; s < count; ++s)
        if (!power(*x[s], *e[s], *M[s], *y[s], secret))
            return false;
    return true;
}

bool powerOne(const mp_int &x, const mp_int &e, const Modulus &M, mp_int &y, bool secret)
{
    const mp_int *xs[1] = {&x}, *es[1] = {&e};
    const Modulus *ms[1] = {&M};
    mp_int *ys[1] = {&y};
    return powerMany(1, xs, es, ms, ys, secret);
}

// The blinding factor of one key: A = r^e and Ai = r^-1, both in Montgomery
// form mod n, renewed by squaring after each use.
struct Blinding {
    u64 n[kMaxLimbs] = {};
    int L = 0;
    u64 aM[kMaxLimbs] = {};
    u64 aiM[kMaxLimbs] = {};
    int uses = 0;
    unsigned long long lastUse = 0;
    ~Blinding()
    {
        secureZero(aM, sizeof aM);
        secureZero(aiM, sizeof aiM);
    }
};

bool freshBlinding(Blinding &b, const mp_int &e, const mp_int &nInt, const Modulus &N)
{
    mp_int r, ri, a;
    if (mp_init_multi(&r, &ri, &a, nullptr) != MP_OKAY)
        return false;
    bool ok = false;
    for (int attempt = 0; attempt < 8 && !ok; ++attempt) {
        unsigned char bytes[kMaxLimbs * 8];
        const size_t nb = static_cast<size_t>(N.L) * 8;
        if (!systemRandomBytes(nb, bytes))
            break;
        const bool made = mp_from_ubin(&r, bytes, nb) == MP_OKAY && mp_mod(&r, &nInt, &r) == MP_OKAY;
        secureZero(bytes, nb);
        if (!made || mp_cmp_d(&r, 1) != MP_GT || mp_invmod(&r, &nInt, &ri) != MP_OKAY)
            continue;
        u64 w[kMaxLimbs];
        ok = powerOne(r, e, N, a, false) && toLimbs(a, w, N.L);
        if (ok) {
            montMul(b.aM, w, N.r2, N);
            ok = toLimbs(ri, w, N.L);
            if (ok)
                montMul(b.aiM, w, N.r2, N);
        }
        secureZero(w, sizeof w);
    }
    mp_clear_multi(&r, &ri, &a, nullptr);
    b.uses = 0;
    return ok;
}

Blinding *blindingFor(const RsaKey &key, const Modulus &N)
{
    thread_local Blinding slots[4];
    thread_local unsigned long long clock = 0;
    Blinding *victim = &slots[0];
    for (Blinding &b : slots) {
        if (b.L == N.L && std::memcmp(b.n, N.m, sizeof(u64) * N.L) == 0) {
            b.lastUse = ++clock;
            if (b.uses >= 32 && !freshBlinding(b, key.e, key.n, N))
                return nullptr;
            return &b;
        }
        if (b.lastUse < victim->lastUse)
            victim = &b;
    }
    victim->L = 0;
    if (!freshBlinding(*victim, key.e, key.n, N))
        return nullptr;
    std::memcpy(victim->n, N.m, sizeof(u64) * N.L);
    victim->L = N.L;
    victim->lastUse = ++clock;
    return victim;
}
} // namespace

bool mpFromBytes(const unsigned char *bytes, size_t n, mp_int &out)
{
    if (n > static_cast<size_t>(kMaxLimbs) * 8)
        return mp_from_ubin(&out, bytes, n) == MP_OKAY;
    u64 w[kMaxLimbs] = {};
    for (size_t i = 0; i < n; ++i)
        w[i / 8] |= u64(bytes[n - 1 - i]) << (8 * (i % 8));
    const int words = n ? static_cast<int>((n + 7) / 8) : 1;
    const bool ok = fromLimbs(w, words, out);
    secureZero(w, sizeof(u64) * words);
    return ok;
}

bool mpToBytes(const mp_int &m, DataBuffer &out)
{
    const int bits = mp_count_bits(&m);
    if (bits == 0)
        return true;
    const int L = (bits + 63) / 64;
    if (L > kMaxLimbs) {
        std::vector<unsigned char> tmp(mp_ubin_size(&m));
        size_t written = 0;
        const bool ok = mp_to_ubin(&m, tmp.data(), tmp.size(), &written) == MP_OKAY &&
                        out.append(tmp.data(), static_cast<uint32_t>(written));
        secureZero(tmp.data(), tmp.size());
        return ok;
    }
    u64 w[kMaxLimbs];
    unsigned char b[kMaxLimbs * 8];
    toLimbs(m, w, L);
    const size_t n = (static_cast<size_t>(bits) + 7) / 8;
    for (size_t i = 0; i < n; ++i)
        b[n - 1 - i] = static_cast<unsigned char>(w[i / 8] >> (8 * (i % 8)));
    const bool ok = out.append(b, static_cast<uint32_t>(n));
    secureZero(w, sizeof(u64) * L);
    secureZero(b, n);
    return ok;
}

MontResult montExptMod(const mp_int &x, const mp_int &e, const mp_int &m, mp_int &y)
{
    if (mp_iseven(&m) || mp_count_bits(&m) > 64 * kMaxLimbs || mp_isneg(&x) || mp_cmp(&x, &m) != MP_LT)
        return MontResult::NotHandled;
    const Modulus *M = cachedModulus(m);
    if (!M)
        return MontResult::NotHandled;
    return powerOne(x, e, *M, y, false) ? MontResult::Done : MontResult::Failed;
}

MontResult rsaPrivateOp(const mp_int &x, RsaKey &key, mp_int &y)
{
    if (mp_iseven(&key.n) || mp_iseven(&key.p) || mp_iseven(&key.q) || mp_count_bits(&key.n) > 64 * kMaxLimbs ||
        mp_iszero(&key.e) || mp_isneg(&x) || mp_cmp(&x, &key.n) != MP_LT)
        return MontResult::NotHandled;
    const Modulus *N = cachedModulus(key.n);
    if (!N)
        return MontResult::NotHandled;
    Blinding *b = blindingFor(key, *N);
    // The moduli of the primes come after the blinding, which may replace cache entries.
    const Modulus *P = cachedModulus(key.p);
    const Modulus *Q = cachedModulus(key.q);
    N = cachedModulus(key.n);
    if (!b || !P || !Q || !N)
        return MontResult::Failed;
    const int L = N->L;
    mp_int xb, m1, m2, h, check;
    if (mp_init_multi(&xb, &m1, &m2, &h, &check, nullptr) != MP_OKAY)
        return MontResult::Failed;
    u64 w[kMaxLimbs];
    bool ok = toLimbs(x, w, L);
    if (ok) {
        // x r^e mod n: a Montgomery product with A R gives it in plain form.
        montMul(w, w, b->aM, *N);
        ok = fromLimbs(w, L, xb);
    }
    // m1 = xb^dP mod p, m2 = xb^dQ mod q, y = m2 + q ((m1 - m2) qInv mod p).
    const mp_int *halves[2] = {&m1, &m2}, *exps[2] = {&key.dP, &key.dQ};
    const Modulus *primes[2] = {P, Q};
    mp_int *outs[2] = {&m1, &m2};
    ok = ok && mp_mod(&xb, &key.p, &m1) == MP_OKAY && mp_mod(&xb, &key.q, &m2) == MP_OKAY &&
         powerMany(2, halves, exps, primes, outs, true) && mp_sub(&m1, &m2, &h) == MP_OKAY &&
         mp_mulmod(&h, &key.qInv, &key.p, &h) == MP_OKAY && mp_mul(&h, &key.q, &h) == MP_OKAY &&
         mp_add(&h, &m2, &h) == MP_OKAY;
    // A result that does not give the blinded input back (a fault, or a key
    // whose parts disagree) is never released: it would betray the primes.
    ok = ok && mp_cmp(&h, &key.n) == MP_LT && powerOne(h, key.e, *N, check, false) && mp_cmp(&check, &xb) == MP_EQ;
    if (ok) {
        // Unblind: y = h r^-1 mod n.
        ok = toLimbs(h, w, L);
        if (ok) {
            montMul(w, w, b->aiM, *N);
            ok = fromLimbs(w, L, y);
        }
        montSqr(b->aM, b->aM, *N);
        montSqr(b->aiM, b->aiM, *N);
        ++b->uses;
    }
    secureZero(w, sizeof(u64) * L);
    mp_clear_multi(&xb, &m1, &m2, &h, &check, nullptr);
    return ok ? MontResult::Done : MontResult::Failed;
}

bool montPathAvailable(MontPath path) { return pathAvailable(path); }

MontPath montPathInUse() { return chosenPath().load(); }

bool montUsePath(MontPath path)
{
    if (!pathAvailable(path))
        return false;
    chosenPath().store(path);
    return true;
}
