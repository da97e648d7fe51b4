/*
 * Runs the Blowfish block function and its key schedule on pairs of 32-bit words. The starting
 * tables are the fraction of pi, worked out by fixed-point arithmetic on first use and shared
 * through piWords from then on. makeKey copies them, mixes in the key and then refills both tables
 * by encrypting with them as they change, so it has to run before encrypt or decrypt give keyed
 * results.
 */
#include "netlib/crypto/BlowfishCore.h"

#include "netlib/base/BaseFunctions.h"

#include <cstring>
#include <vector>

namespace {
constexpr size_t kWords = 18 + 1024;
// Fixed point: word 0 the integer part, then fraction words, then guard words
// that absorb the rounding of the series.
constexpr size_t kLen = 1 + kWords + 4;
using Big = std::vector<uint32_t>;

void divSmall(Big &a, uint32_t d)
{
    // Long division from the most significant word down. The remainder stays below d, so cur / d
    // fits in 32 bits.
    uint64_t rest = 0;
    for (uint32_t &w : a) {
        const uint64_t cur = (rest << 32) | w;
        w = static_cast<uint32_t>(cur / d);
        rest = cur % d;
    }
}

void addTo(Big &a, const Big &b, bool subtract)
{
    uint64_t carry = 0;
    for (size_t i = kLen; i-- > 0;) {
        if (subtract) {
            const uint64_t v = uint64_t(a[i]) - b[i] - carry;
            a[i] = static_cast<uint32_t>(v);
            carry = (v >> 32) ? 1 : 0;
        } else {
            const uint64_t v = uint64_t(a[i]) + b[i] + carry;
            a[i] = static_cast<uint32_t>(v);
            carry = v >> 32;
        }
    }
}

bool isZero(const Big &a)
{
    for (uint32_t w : a)
        if (w)
            return false;
    return true;
}

void mulSmall(Big &a, uint32_t m)
{
    uint64_t carry = 0;
    for (size_t i = kLen; i-- > 0;) {
        const uint64_t v = uint64_t(a[i]) * m + carry;
        a[i] = static_cast<uint32_t>(v);
        carry = v >> 32;
    }
}

// arctan(1/x) by its series.
Big arctanInverse(uint32_t x)
{
    Big sum(kLen, 0), term(kLen, 0), part(kLen, 0);
    term[0] = 1;
    divSmall(term, x);
    sum = term;
    const uint32_t x2 = x * x;
    // The signs alternate, 1/x - 1/(3x^3) + 1/(5x^5), so odd k subtracts. The loop ends once the
    // power of 1/x has shrunk to zero in every word.
    for (uint32_t k = 1;; ++k) {
        divSmall(term, x2);
        if (isZero(term))
            break;
        part = term;
        divSmall(part, 2 * k + 1);
        addTo(sum, part, k & 1);
    }
    return sum;
}

// pi = 16 arctan(1/5) - 4 arctan(1/239) (Machin).
std::vector<uint32_t> computePi()
{
    Big a = arctanInverse(5), b = arctanInverse(239);
    mulSmall(a, 16);
    mulSmall(b, 4);
    addTo(a, b, true);
    return std::vector<uint32_t>(a.begin() + 1, a.begin() + 1 + kWords);
}
} // namespace

const uint32_t *BlowfishCore::piWords()
{
    static const std::vector<uint32_t> words = computePi();
    return words.data();
}

BlowfishCore::~BlowfishCore()
{
    secureZero(m_p, sizeof m_p);
    secureZero(m_s, sizeof m_s);
}

void BlowfishCore::makeKey(const unsigned char *key, int n)
{
    const uint32_t *pi = piWords();
    std::memcpy(m_p, pi, sizeof m_p);
    std::memcpy(m_s, pi + 18, sizeof m_s);
    int pos = 0;
    // The key repeats over all 18 words: with n = 5 the first word takes bytes 0 to 3 and the
    // second bytes 4, 0, 1, 2. n must not be 0, since pos is reduced modulo n.
    for (uint32_t &p : m_p) {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) {
            w = (w << 8) | key[pos];
            pos = (pos + 1) % n;
        }
        p ^= w;
    }
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        encrypt(l, r);
        m_p[i] = l;
        m_p[i + 1] = r;
    }
    for (auto &box : m_s) {
        for (int i = 0; i < 256; i += 2) {
            encrypt(l, r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
}

void BlowfishCore::encrypt(uint32_t &l, uint32_t &r) const
{
    uint32_t a = l, b = r;
    // Each pass does two rounds with the halves trading roles instead of being swapped, hence the
    // crossed assignment at the end.
    for (int i = 0; i < 16; i += 2) {
        a ^= m_p[i];
        b ^= f(a);
        b ^= m_p[i + 1];
        a ^= f(b);
    }
    a ^= m_p[16];
    b ^= m_p[17];
    l = b;
    r = a;
}

void BlowfishCore::decrypt(uint32_t &l, uint32_t &r) const
{
    uint32_t a = l, b = r;
    // The same rounds with the subkeys taken backwards: 17 down to 2, then 1 and 0.
    for (int i = 17; i > 1; i -= 2) {
        a ^= m_p[i];
        b ^= f(a);
        b ^= m_p[i - 1];
        a ^= f(b);
    }
    a ^= m_p[1];
    b ^= m_p[0];
    l = b;
    r = a;
}
