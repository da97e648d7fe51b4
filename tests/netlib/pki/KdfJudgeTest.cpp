// PBKDF2 and the PKCS#12 key derivation judged by openssl kdf and Python's
// hashlib.pbkdf2_hmac, for every password length from 1 to 100 characters
// (the PKCS#12 one crosses its 64-octet block several times).
#include "PkiTestUtil.h"

#include "netlib/base/LogBase.h"
#include "netlib/crypto/HashId.h"
#include "netlib/crypto/Pbes.h"
#include "netlib/pki/Pkcs12Kdf.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace pkitest;

namespace {
// Character i is '!' + (i * 7 + n) % 90, so the text stays within '!' to 'z': ASCII, with no NUL
// to cut short the c_str() handed to pbkdf2. n shifts the start as well as setting the length: 2
// gives "#*".
std::string password(size_t n)
{
    std::string p;
    for (size_t i = 0; i < n; ++i)
        p += static_cast<char>('!' + (i * 7 + n) % 90);
    return p;
}

std::string hexOf(const std::string &s) { return toHex(db(s)); }

// openssl kdf output "AB:CD:..." without colons.
std::string opensslKdf(const std::string &args)
{
    auto r = qbtest::run("openssl kdf " + args + " 2>/dev/null");
    std::string out;
    // Keeping only hex digits drops the newline along with the colons; upper case matches what
    // toHex is compared with.
    for (char c : r.out)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The failure text is no hex string, so a failed openssl run shows up as a mismatch in the
    // caller's EXPECT_EQ.
    return r.exitCode == 0 ? out : "openssl failed";
}
} // namespace

TEST(KdfJudge, Pkcs12KdfEqualsOpensslForEveryPasswordLength)
{
    const std::string salt = fromHex("0A58CF64530D823F");
    struct Hash {
        int id;
        const char *name;
    } hashes[] = {{kHashSha1, "SHA1"}, {kHashSha256, "SHA256"}, {kHashSha512, "SHA512"}};
    for (size_t len = 1; len <= 100; ++len) {
        // Hash and id move together with len % 3: SHA1 with id 1, SHA256 with 2, SHA512 with 3.
        // Length 47 takes SHA512 and 67 octets of output, past its 64-octet digest.
        const Hash &h = hashes[len % 3];
        const int id = 1 + static_cast<int>(len % 3);
        const unsigned n = 20 + static_cast<unsigned>(len % 50); // crosses the digest length
        std::string bmp;
        ASSERT_TRUE(pkcs12Password(password(len), bmp));
        DataBuffer ours;
        ASSERT_TRUE(pkcs12Kdf(bmp, salt, id, 3, h.id, n, ours));
        // openssl gets the already converted password, as hex because it holds zero octets; 31
        // characters make 2 * 31 + 2 = 64 octets.
        std::string theirs = opensslKdf("-keylen " + std::to_string(n) + " -kdfopt hexpass:" + hexOf(bmp) +
                                        " -kdfopt hexsalt:" + hexOf(salt) + " -kdfopt iter:3 -kdfopt digest:" + h.name +
                                        " -kdfopt id:" + std::to_string(id) + " PKCS12KDF");
        EXPECT_EQ(toHex(ours), theirs) << "password length " << len;
    }
}

TEST(KdfJudge, Pkcs12PasswordIsBigEndianUtf16WithTerminator)
{
    std::string bmp;
    ASSERT_TRUE(pkcs12Password("a\xC3\xA9\xF0\x9F\x98\x80", bmp)); // a, e-acute, U+1F600
    // U+1F600 lies beyond 16 bits and becomes the surrogate pair D83D DE00; the last 0000 is the
    // terminator.
    EXPECT_EQ(hexOf(bmp), "006100E9D83DDE000000");
    // A lone UTF-8 lead byte is refused.
    EXPECT_FALSE(pkcs12Password("\xC3", bmp));
}

TEST(KdfJudge, Pbkdf2EqualsHashlibAndOpensslForEveryPasswordLength)
{
    const std::string salt = "quenbrook salt";
    std::ostringstream py;
    // One Python process prints all 100 keys, one per line in length order, which the loop below
    // reads back in step. 40 octets need a second SHA-256 block, cut to 8.
    py << "import hashlib\n";
    for (size_t len = 1; len <= 100; ++len)
        py << "print(hashlib.pbkdf2_hmac('sha256', bytes.fromhex('" << hexOf(password(len)) << "'), b'" << salt
           << "', 7, 40).hex().upper())\n";
    auto r = qbtest::run("python3 -c " + qbtest::shellQuote(py.str()));
    ASSERT_EQ(r.exitCode, 0);
    std::istringstream lines(r.out);
    LogNull log;
    for (size_t len = 1; len <= 100; ++len) {
        std::string expected;
        std::getline(lines, expected);
        DataBuffer ours;
        ASSERT_TRUE(pbkdf2(password(len).c_str(), "sha256", db(salt), 7, 40, ours, log));
        EXPECT_EQ(toHex(ours), expected) << "password length " << len;
        // Ten lengths, 1, 12, 23 up to 100, also go to openssl, each in its own process; from 67
        // on they exceed HMAC's 64-octet block.
        if (len % 11 == 1) {
            std::string theirs = opensslKdf("-keylen 40 -kdfopt hexpass:" + hexOf(password(len)) +
                                            " -kdfopt hexsalt:" + hexOf(salt) +
                                            " -kdfopt iter:7 -kdfopt digest:SHA256 PBKDF2");
            EXPECT_EQ(toHex(ours), theirs) << "password length " << len;
        }
    }
}
