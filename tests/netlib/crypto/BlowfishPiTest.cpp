// Blowfish's initial tables are a constant in the library; a wrong word there
// would still give a cipher that round-trips, just not Blowfish. Work the
// digits of pi out again (Machin's formula on fixed-point words) and compare
// every word.
#include "netlib/crypto/BlowfishCore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace blowfish_pi_test {
constexpr size_t kWords = 18 + 1024;
// Word 0 the integer part, then the fraction, then guard words that absorb
// the rounding of the series.
constexpr size_t kLen = 1 + kWords + 4;
using Big = std::vector<uint32_t>;

void divSmall(Big &a, uint32_t d)
{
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
        const uint64_t v = subtract ? uint64_t(a[i]) - b[i] - carry : uint64_t(a[i]) + b[i] + carry;
        a[i] = static_cast<uint32_t>(v);
        carry = subtract ? ((v >> 32) ? 1 : 0) : v >> 32;
    }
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

bool isZero(const Big &a)
{
    for (uint32_t w : a)
        if (w)
            return false;
    return true;
}

// arctan(1/x) by its series.
Big arctanInverse(uint32_t x)
{
    Big sum(kLen, 0), term(kLen, 0);
    term[0] = 1;
    divSmall(term, x);
    sum = term;
    for (uint32_t k = 1;; ++k) {
        divSmall(term, x * x);
        if (isZero(term))
            break;
        Big part = term;
        divSmall(part, 2 * k + 1);
        addTo(sum, part, k & 1);
    }
    return sum;
}
} // namespace blowfish_pi_test

TEST(BlowfishTables, AreTheDigitsOfPi)
{
    using namespace blowfish_pi_test;
    Big pi = arctanInverse(5), b = arctanInverse(239);
    mulSmall(pi, 16);
    mulSmall(b, 4);
    addTo(pi, b, true);
    ASSERT_EQ(pi[0], 3u);
    const uint32_t *table = BlowfishCore::piWords();
    size_t wrong = 0;
    for (size_t i = 0; i < kWords; ++i)
        if (table[i] != pi[1 + i] && wrong++ < 5)
            ADD_FAILURE() << "word " << i << ": table " << std::hex << table[i] << ", pi " << pi[1 + i];
    EXPECT_EQ(wrong, 0u);
}
