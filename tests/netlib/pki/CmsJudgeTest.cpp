// CMS enveloped and signed data judged by openssl cms: its enveloped
// messages decrypt with ours and ours with it; qbtool's cms commands (signed
// data in detail: SignedDataTableTest.cpp).
#include "PkiFixture.h"

#include "netlib/base/StringBuffer.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/pki/CmsEnveloped.h"
#include "netlib/pki/RsaKeyFormats.h"

#include <gtest/gtest.h>

using namespace pkitest;

TEST(CmsJudge, OpensslEnvelopedDecryptsWithOurs)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string msg = qbtest::readFile(f.path("msg.txt"));
    // Streamed messages come with indefinite lengths (BER).
    for (const char *stream : {"", " -stream"})
        for (const char *cipher : {"-aes128", "-aes192", "-aes256"}) {
            SCOPED_TRACE(std::string(cipher) + stream);
            std::string out = f.path(std::string("env") + cipher + (*stream ? "s" : "") + ".p7");
            ASSERT_TRUE(sh("openssl cms -encrypt -in " + q(f.path("msg.txt")) + " -recip " + q(f.path("cert.pem")) +
                           " " + cipher + stream + " -binary -outform DER -out " + q(out)));
            const std::string der = qbtest::readFile(out);
            ASSERT_GT(der.size(), 2u);
            EXPECT_EQ(static_cast<unsigned char>(der[1]) == 0x80, *stream != 0);
            std::string plain, error;
            EXPECT_TRUE(cmsDecryptEnveloped(der, derOfFile(f.path("cert.pem")), derOfFile(f.path("key8.pem")), plain, error))
                << error;
            EXPECT_EQ(plain, msg);
        }
}

TEST(CmsJudge, OursDecryptsWithOpensslAndWrongKeyFails)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    for (size_t size : {0u, 1u, 15u, 16u, 17u, 5000u}) {
        SCOPED_TRACE(size);
        std::string content = qbtest::randomBytes(size, static_cast<uint32_t>(size) + 3);
        std::string env, error;
        ASSERT_TRUE(cmsEnvelope({derOfFile(f.path("cert.pem"))}, content, env, error)) << error;
        qbtest::writeFile(f.path("ours.p7"), env);
        auto r = qbtest::run("openssl cms -decrypt -binary -inform DER -in " + q(f.path("ours.p7")) + " -inkey " +
                             q(f.path("key8.pem")) + " -recip " + q(f.path("cert.pem")) + " -out " +
                             q(f.path("ours.txt")) + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(qbtest::readFile(f.path("ours.txt")), content);
    }
    // Two envelopes of one content differ: fresh key and IV each time.
    std::string a, b, error;
    ASSERT_TRUE(cmsEnvelope({derOfFile(f.path("cert.pem"))}, "same", a, error));
    ASSERT_TRUE(cmsEnvelope({derOfFile(f.path("cert.pem"))}, "same", b, error));
    EXPECT_NE(a, b);
    // Another key of the same certificate name cannot open it.
    ASSERT_TRUE(sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + q(f.path("other.pem"))));
    std::string plain;
    EXPECT_FALSE(cmsDecryptEnveloped(a, derOfFile(f.path("cert.pem")), derOfFile(f.path("other.pem")), plain, error));
    EXPECT_TRUE(plain.empty());
    // Something that is not a certificate fails the creation.
    EXPECT_FALSE(cmsEnvelope({"not a certificate"}, "x", a, error));
}

TEST(CmsJudge, QbtoolCmsCommands)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string tool = qbtest::shellQuote(qbtest::qbtool()) + " cms ";
    ASSERT_EQ(qbtest::run(tool + "encrypt " + q(f.path("cert.pem")) + " " + q(f.path("msg.txt")) + " " +
                          q(f.path("q.p7")))
                  .exitCode,
              0);
    ASSERT_TRUE(sh("openssl cms -decrypt -binary -inform DER -in " + q(f.path("q.p7")) + " -inkey " +
                   q(f.path("key8.pem")) + " -out " + q(f.path("q.txt"))));
    EXPECT_EQ(qbtest::readFile(f.path("q.txt")), qbtest::readFile(f.path("msg.txt")));
    ASSERT_EQ(qbtest::run(tool + "decrypt " + q(f.path("key8.pem")) + " " + q(f.path("cert.pem")) + " " +
                          q(f.path("enveloped.p7")) + " " + q(f.path("q2.txt")))
                  .exitCode,
              0);
    EXPECT_NE(qbtest::readFile(f.path("q2.txt")).find("a message to sign"), std::string::npos);
    auto r = qbtest::run(tool + "verify --ca " + q(f.path("cert.pem")) + " " + q(f.path("signed.p7")) + " " +
                         q(f.path("q3.txt")));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(qbtest::readFile(f.path("q3.txt")), "a message to sign\r\n");
    r = qbtest::run(tool + "verify --ca /etc/ssl/certs/ca-certificates.crt " + q(f.path("signed.p7")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("reason: self-signed certificate\n"), std::string::npos) << r.out;
}
