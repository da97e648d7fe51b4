// The RSA arithmetic on machine words: private (CRT, blinded) and public
// operations on raw values judged by `openssl pkeyutl` without padding (the raw private operation is
// its decryption, the raw public one its encryption), for
// moduli of the sizes with their own word counts and for odd sizes; repeated
// private operations past the blinding's renewal giving the same answer; and
// a key whose CRT parts disagree refused rather than answered wrongly.
#include "PkiFixture.h"
#include "netlib/NetTestUtil.h"

#include "netlib/base/Logger.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/pki/RsaKey.h"
#include "netlib/pki/RsaKeyFormats.h"

#include <gtest/gtest.h>

using qbtest::shellQuote;

namespace {
bool loadKey(const std::string &path, RsaKey &key)
{
    DataBuffer der;
    StringBuffer label;
    Logger log;
    DataBuffer pem;
    const std::string text = qbtest::readFile(path);
    pem.append(text.data(), static_cast<uint32_t>(text.size()));
    return pemOrDerToDer(pem, der, label) && rsaAnyDerToKey(der, key, log);
}

std::string str(const DataBuffer &b) { return std::string(reinterpret_cast<const char *>(b.getData()), b.getSize()); }

std::string op(RsaKey &key, const std::string &in, int choice, bool &ok)
{
    DataBuffer out;
    LogNull log;
    ok = rsaExptMod(reinterpret_cast<const unsigned char *>(in.data()), static_cast<uint32_t>(in.size()), choice, key,
                    true, out, log);
    return str(out);
}
} // namespace

TEST(RsaArithmetic, RawOperationsAgreeWithOpenssl)
{
    qbtest::TempDir dir;
    for (int bits : {1024, 1300, 2048, 3072, 4096}) {
        const std::string key = dir / ("k" + std::to_string(bits) + ".pem");
        ASSERT_EQ(qbtest::run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
                              " -out " + shellQuote(key) + " 2>/dev/null")
                      .exitCode,
                  0);
        RsaKey k;
        ASSERT_TRUE(loadKey(key, k)) << bits;
        const size_t len = k.modulusBytes();
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            // A value below the modulus: a leading zero byte, then noise.
            std::string x = std::string(1, '\0') + qbtest::randomBytes(len - 1, seed * 31 + bits);
            const std::string xf = dir / "x", sf = dir / "s", vf = dir / "v";
            qbtest::writeFile(xf, x);
            ASSERT_EQ(qbtest::run("openssl pkeyutl -decrypt -inkey " + shellQuote(key) +
                                  " -pkeyopt rsa_padding_mode:none -in " + xf + " -out " + sf)
                          .exitCode,
                      0);
            bool ok = false;
            const std::string ours = op(k, x, 1, ok);
            ASSERT_TRUE(ok) << bits;
            EXPECT_EQ(ours, qbtest::readFile(sf)) << bits << " private, seed " << seed;
            ASSERT_EQ(qbtest::run("openssl pkeyutl -encrypt -inkey " + shellQuote(key) +
                                  " -pkeyopt rsa_padding_mode:none -in " + sf + " -out " + vf)
                          .exitCode,
                      0);
            const std::string back = op(k, ours, 0, ok);
            ASSERT_TRUE(ok) << bits;
            EXPECT_EQ(back, qbtest::readFile(vf)) << bits << " public, seed " << seed;
            EXPECT_EQ(back, x) << bits;
        }
    }
}

TEST(RsaArithmetic, BlindedPrivateOperationsStayDeterministicAndFaultsAreRefused)
{
    qbtest::TempDir dir;
    const std::string key = dir / "k.pem";
    ASSERT_EQ(qbtest::run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + shellQuote(key) +
                          " 2>/dev/null")
                  .exitCode,
              0);
    RsaKey k;
    ASSERT_TRUE(loadKey(key, k));
    const std::string x = std::string(1, '\0') + qbtest::randomBytes(255, 77);
    bool ok = false;
    const std::string first = op(k, x, 1, ok);
    ASSERT_TRUE(ok);
    // More uses than one blinding factor serves: each answer is the same.
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(op(k, x, 1, ok), first) << i;
        EXPECT_TRUE(ok);
    }
    // A CRT exponent that does not belong to the key would give a wrong
    // answer, one that reveals a prime; it is refused instead.
    ASSERT_EQ(mp_add_d(&k.dP, 2, &k.dP), MP_OKAY);
    DataBuffer out;
    Logger log;
    EXPECT_FALSE(rsaExptMod(reinterpret_cast<const unsigned char *>(x.data()), 256, 1, k, true, out, log));
    EXPECT_EQ(out.getSize(), 0u);
}
