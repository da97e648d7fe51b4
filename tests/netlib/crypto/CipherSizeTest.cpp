// Every cipher and mode at the sizes where a length counted in bits or in 32
// bits would wrap: just below and above 2^28, 2^29 and 2^32 bytes, through
// qbtool enc/dec (the library's facade, streamed) beside `openssl enc`. The
// inputs are generated (an AES-CTR keystream) and piped, so nothing large is
// stored: the plaintext, our ciphertext, openssl's and our decryption of
// openssl's are compared by their SHA-256. Twofish and the older Blowfish,
// which openssl does not offer, are judged by the round trip.
//
// Labelled long: the whole table takes many minutes (triple DES at 4 GiB).
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
struct SizeCase {
    const char *alg, *mode; // qbtool's names
    const char *openssl;    // openssl enc's cipher; empty: round trip only
    bool legacy;            // openssl needs its legacy provider
    int keyBytes, ivBytes;
    uint64_t size;
};

std::string hexBytes(int n, int salt)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) {
        const int v = (i * 37 + salt * 11 + 5) & 255;
        s += d[v >> 4];
        s += d[v & 15];
    }
    return s;
}

std::vector<SizeCase> cases()
{
    const struct {
        const char *alg, *mode, *openssl;
        bool legacy;
        int keyBytes, ivBytes;
    } ciphers[] = {
        {"aes", "cbc", "aes-128-cbc", false, 16, 16}, {"aes", "cbc", "aes-256-cbc", false, 32, 16},
        {"aes", "ecb", "aes-192-ecb", false, 24, 0},  {"des", "cbc", "des-cbc", true, 8, 8},
        {"des", "ecb", "des-ecb", true, 8, 0},        {"3des", "cbc", "des-ede3-cbc", false, 24, 8},
        {"3des", "ecb", "des-ede3-ecb", false, 24, 0}, {"rc2", "cbc", "rc2-cbc", true, 16, 8},
        {"rc2", "ecb", "rc2-ecb", true, 16, 0},       {"arc4", "-", "rc4", true, 16, 0},
        {"blowfish2", "cbc", "bf-cbc", true, 16, 8},  {"blowfish2", "ecb", "bf-ecb", true, 16, 0},
        {"twofish", "cbc", "", false, 32, 16},        {"twofish", "ecb", "", false, 16, 0},
        {"blowfish", "ecb", "", false, 16, 0},
    };
    const uint64_t sizes[] = {(1ull << 28) - 1, (1ull << 28) + 1, (1ull << 29) - 1,
                              (1ull << 29) + 1, (1ull << 32) - 1, (1ull << 32) + 1};
    std::vector<SizeCase> out;
    for (uint64_t n : sizes)
        for (const auto &c : ciphers)
            out.push_back({c.alg, c.mode, c.openssl, c.legacy, c.keyBytes, c.ivBytes, n});
    return out;
}

class CipherSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CipherSize, AgreesWithOpensslAndRoundTrips)
{
    const SizeCase &c = GetParam();
    const std::string key = hexBytes(c.keyBytes, 1), iv = c.ivBytes ? hexBytes(c.ivBytes, 2) : "-";
    const std::string ours = qbtest::shellQuote(qbtest::qbtool());
    const std::string args = std::string(c.alg) + " " + c.mode + " " + key + " " + iv + " - -";
    std::string theirs;
    if (c.openssl[0])
        theirs = std::string("openssl enc -") + c.openssl + " -K " + key + (c.ivBytes ? " -iv " + iv : "") +
                 (c.legacy ? " -provider legacy -provider default" : "");
    // bash for pipefail: a failing qbtool anywhere in a pipe fails the case.
    std::string script = "set -o pipefail\n"
                         "gen() { (openssl enc -aes-128-ctr -K 000102030405060708090a0b0c0d0e0f -iv 00000000000000000000000000000000"
                         " -in /dev/zero 2>/dev/null || true) | head -c " +
                         std::to_string(c.size) + "; }\n"
                         "p=$(gen | sha256sum) || exit 3\n"
                         "a=$(gen | " + ours + " enc " + args + " | sha256sum) || exit 4\n";
    if (!theirs.empty())
        script += "b=$(gen | " + theirs + " | sha256sum) || exit 5\n"
                  "d=$(gen | " + theirs + " | " + ours + " dec " + args + " | sha256sum) || exit 6\n";
    else
        script += "b=\"$a\"\n"
                  "d=$(gen | " + ours + " enc " + args + " | " + ours + " dec " + args + " | sha256sum) || exit 6\n";
    script += "echo \"$p|$a|$b|$d\"\n";
    const auto r = qbtest::run("bash -c " + qbtest::shellQuote(script));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string &o = r.out;
    const size_t s1 = o.find('|'), s2 = o.find('|', s1 + 1), s3 = o.find('|', s2 + 1);
    ASSERT_NE(s3, std::string::npos) << o;
    const std::string p = o.substr(0, s1), a = o.substr(s1 + 1, s2 - s1 - 1), b = o.substr(s2 + 1, s3 - s2 - 1),
                      d = o.substr(s3 + 1, o.find('\n', s3) - s3 - 1);
    EXPECT_EQ(a, b) << "our ciphertext differs from openssl's";
    EXPECT_EQ(d, p) << "the decryption does not give the plaintext back";
    EXPECT_NE(a, p);
}

INSTANTIATE_TEST_SUITE_P(AroundWrapSizes, CipherSize, ::testing::ValuesIn(cases()), [](const auto &info) {
    std::string name = std::string(info.param.alg) + "_" + info.param.mode + "_" + std::to_string(info.param.keyBytes * 8) +
                       "_" + std::to_string(info.param.size);
    for (char &ch : name)
        if (ch == '-')
            ch = 'x';
    return name;
});
} // namespace
