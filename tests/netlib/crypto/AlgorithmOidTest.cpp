// The facade's PKCS#7 content-encryption identifiers: what getAlgorithmOid
// writes for each id and key length, and a facade set from an identifier
// encrypting exactly as openssl enc does with the same algorithm, key and IV.
#include "CipherTestUtil.h"
#include "netlib/base/LogBase.h"
#include "netlib/crypto/AlgorithmIdentifier.h"
#include "netlib/crypto/ClsCrypt.h"
#include "netlib/crypto/CryptNames.h"

#include <gtest/gtest.h>

using namespace cipher_test;

// Calls getAlgorithmOid on identifiers that already hold data and checks each field it writes,
// then calls it again to compare IVs.
TEST(AlgorithmOid, IdAndKeyLengthGiveTheIdentifier)
{
    struct Case {
        int id, keyLength;
        bool ok;
        const char *oid;
        int writtenLength;
        uint32_t ivBytes;
    };
    // AES lengths round up to the next size that has an identifier: 100 becomes 128, 160 becomes
    // 192 and 193 becomes 256. DES at 64 bits is written as triple DES with 192, while 40 bits has
    // an identifier of its own. RC2 and RC4 keep the length asked for.
    const Case cases[] = {
        {kCryptAes, 100, true, "2.16.840.1.101.3.4.1.2", 128, 16},
        {kCryptAes, 128, true, "2.16.840.1.101.3.4.1.2", 128, 16},
        {kCryptAes, 160, true, "2.16.840.1.101.3.4.1.22", 192, 16},
        {kCryptAes, 193, true, "2.16.840.1.101.3.4.1.42", 256, 16},
        {kCryptDes, 64, true, "1.2.840.113549.3.7", 192, 8},
        {kCryptDes, 40, true, "1.3.14.3.2.7", 40, 8},
        {kCryptRc2, 56, true, "1.2.840.113549.3.2", 56, 8},
        {kCryptArc4, 128, true, "1.2.840.113549.3.4", 128, 0},
        {kCryptTwofish, 128, false, "", 0, 0},
        {kCryptPbes2, 128, false, "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.keyLength));
        AlgorithmIdentifier a, b;
        // Stale salt and iteration values are put in first, so the checks below prove that they
        // are cleared and not merely left at their defaults.
        a.m_salt.append("salt", 4);
        a.m_iterations = 7;
        LogNull log;
        ASSERT_EQ(ClsCrypt::getAlgorithmOid(c.id, c.keyLength, a, log), c.ok);
        if (!c.ok)
            continue;
        EXPECT_STREQ(a.m_oid.getString(), c.oid);
        EXPECT_EQ(a.m_keyLength, c.writtenLength);
        EXPECT_EQ(a.m_iv.getSize(), c.ivBytes);
        EXPECT_EQ(a.m_salt.getSize(), 0u);
        EXPECT_EQ(a.m_iterations, 0);
        // Every identifier gets an IV of its own.
        ASSERT_TRUE(ClsCrypt::getAlgorithmOid(c.id, c.keyLength, b, log));
        // RC4 has no IV, so both would be empty and compare equal.
        if (c.ivBytes) {
            EXPECT_FALSE(a.m_iv.equals(b.m_iv));
        }
    }
}

TEST(AlgorithmOid, FacadeSetFromIdentifierEncryptsAsOpenssl)
{
    struct Case {
        const char *oid;
        int keyLength; // the identifier's (RC2, RC4 only)
        const char *openssl;
        size_t keyBytes, ivBytes;
        bool legacy;
    };
    const Case cases[] = {
        {"2.16.840.1.101.3.4.1.2", 0, "aes-128-cbc", 16, 16, false},
        {"2.16.840.1.101.3.4.1.22", 0, "aes-192-cbc", 24, 16, false},
        {"2.16.840.1.101.3.4.1.42", 0, "aes-256-cbc", 32, 16, false},
        {"1.2.840.113549.3.7", 0, "des-ede3-cbc", 24, 8, false},
        {"1.2.840.113549.3.2", 128, "rc2-cbc", 16, 8, true},
        {"1.2.840.113549.3.4", 128, "rc4", 16, 0, true},
    };
    const std::string plain = "content of a PKCS#7 message, longer than one block of any cipher";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.oid);
        AlgorithmIdentifier a;
        a.m_oid.setString(c.oid);
        // For AES and triple DES the OID alone fixes the key length, so 0 is passed and must not
        // matter.
        a.m_keyLength = c.keyLength;
        const std::string key = qbtest::randomBytes(c.keyBytes, 11);
        // An IV longer than 16 bytes sets only its first 16.
        const std::string iv = qbtest::randomBytes(c.ivBytes ? 20 : 0, 12);
        a.m_iv.append(iv.data(), static_cast<uint32_t>(iv.size()));
        ClsCrypt crypt;
        // Starts from ECB, so that finding CBC afterwards shows the identifier changed the mode.
        crypt.setCipherMode(kCipherModeEcb);
        LogNull log;
        ASSERT_TRUE(crypt.setByAlgorithmIdentifier(a, log));
        EXPECT_EQ(crypt.getCipherMode(), kCipherModeCbc);
        crypt.setSecretKeyDb(db(key));
        DataBuffer in = db(plain), out;
        ASSERT_TRUE(crypt.encryptBytes(in, out, nullptr, log, false));
        std::string cmd = "openssl enc -" + std::string(c.openssl) + " -K " + hex(key);
        // The identifier holds 20 IV bytes, but openssl is given just what the cipher uses: the
        // first 16 for AES, the first 8 for triple DES and RC2.
        if (c.ivBytes)
            cmd += " -iv " + hex(iv.substr(0, c.ivBytes));
        // OpenSSL 3 keeps RC2 and RC4 in the legacy provider. Naming one provider stops the
        // default one from loading by itself, so both are named.
        if (c.legacy)
            cmd += " -provider legacy -provider default";
        qbtest::TempDir d;
        qbtest::writeFile(d / "in", plain);
        // The -v makes od print repeated lines instead of a star, and tr joins the digits into one
        // string that can be compared with hex().
        auto r = qbtest::run(cmd + " -in " + qbtest::shellQuote(d / "in") + " | od -An -v -tx1 | tr -d ' \\n'");
        ASSERT_EQ(r.exitCode, 0);
        EXPECT_EQ(hex(str(out)), r.out);
    }
}

TEST(AlgorithmOid, UnknownOidIsRefusedAndRc4KeepsTheIv)
{
    ClsCrypt crypt;
    // This IV must survive: the RC4 identifier below carries eight other bytes, which have to be
    // ignored.
    crypt.setIVDb(db("0123456789abcdef"));
    AlgorithmIdentifier a;
    a.m_oid.setString("1.2.840.113549.3.4");
    a.m_keyLength = 40;
    a.m_iv.append("zzzzzzzz", 8);
    LogNull log;
    ASSERT_TRUE(crypt.setByAlgorithmIdentifier(a, log));
    EXPECT_EQ(crypt.getCryptAlgorithmId(), kCryptArc4);
    EXPECT_EQ(crypt.getKeyLength(), 40);
    DataBuffer iv;
    crypt.getIVDb(iv);
    EXPECT_EQ(str(iv), "0123456789abcdef");
    a.m_oid.setString("1.2.840.113549.3.99");
    EXPECT_FALSE(crypt.setByAlgorithmIdentifier(a, log));
    // A refused identifier leaves the earlier algorithm in place.
    EXPECT_EQ(crypt.getCryptAlgorithmId(), kCryptArc4);
}
