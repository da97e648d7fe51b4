// An enveloped message names each recipient by issuer Name and serial. Two
// issuers that share a CN can give out the same serial: the recipient is the
// one whose whole issuer Name matches, as openssl has it, and a key that is
// not the recipient's never yields content (only a failure).
#include "PkiFixture.h"

#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/XString.h"
#include "netlib/crypto/CryptNames.h"
#include "netlib/pki/Certificate.h"
#include "netlib/pki/Pkcs7.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

using namespace pkitest;

namespace {
// Two CAs "CN=Shared CA" under different organisations, each with one
// recipient certificate of serial 4660; a message made by openssl for both.
struct TwoIssuers {
    qbtest::TempDir dir;
    bool ok = false;
    std::string path(const std::string &n) const { return dir / n; }
};

const TwoIssuers &twoIssuers()
{
    static TwoIssuers t;
    static bool made = false;
    if (made)
        return t;
    made = true;
    auto p = [&](const std::string &n) { return q(t.path(n)); };
    qbtest::writeFile(t.path("msg.bin"), qbtest::randomBytes(3000, 86));
    t.ok = true;
    for (int i : {1, 2}) {
        const std::string n = std::to_string(i);
        const std::string org = i == 1 ? "First Issuer" : "Second Issuer";
        t.ok = t.ok &&
               sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + p("ca" + n + ".key") + " -out " +
                  p("ca" + n + ".pem") + " -days 30 -subj '/O=" + org + "/CN=Shared CA'") &&
               sh("openssl req -new -newkey rsa:2048 -nodes -keyout " + p("r" + n + ".key") + " -out " +
                  p("r" + n + ".csr") + " -subj '/CN=reader " + n + "'") &&
               sh("openssl x509 -req -in " + p("r" + n + ".csr") + " -CA " + p("ca" + n + ".pem") + " -CAkey " +
                  p("ca" + n + ".key") + " -set_serial 4660 -days 30 -out " + p("r" + n + ".pem")) &&
               sh("openssl x509 -in " + p("r" + n + ".pem") + " -outform DER -out " + p("r" + n + ".der")) &&
               sh("openssl pkey -in " + p("r" + n + ".key") + " -outform DER -out " + p("r" + n + "key.der"));
    }
    t.ok = t.ok && sh("openssl cms -encrypt -binary -aes256 -in " + p("msg.bin") + " -outform DER -out " +
                      p("two.p7") + " " + p("r1.pem") + " " + p("r2.pem"));
    return t;
}

Certificate *recipientCertOf(const std::string &der)
{
    LogNull quiet;
    return Certificate::createFromDer(reinterpret_cast<const unsigned char *>(der.data()),
                                      static_cast<uint32_t>(der.size()), quiet, 0);
}
} // namespace

TEST(CmsRecipientMatch, EachRecipientOfASharedSerialAndCnOpensItsOwnPart)
{
    const TwoIssuers &t = twoIssuers();
    ASSERT_TRUE(t.ok);
    const std::string msg = qbtest::readFile(t.path("msg.bin"));
    // openssl opens it as either recipient: the message is as the case needs.
    for (const char *n : {"1", "2"}) {
        const std::string out = t.path(std::string("ossl") + n + ".bin");
        ASSERT_TRUE(sh("openssl cms -decrypt -binary -inform DER -in " + q(t.path("two.p7")) + " -recip " +
                       q(t.path(std::string("r") + n + ".pem")) + " -inkey " +
                       q(t.path(std::string("r") + n + ".key")) + " -out " + q(out)));
        ASSERT_TRUE(qbtest::readFile(out) == msg) << n;
    }
    struct Case {
        const char *key, *cert;
        bool opens;
    } cases[] = {
        {"r1.key", "r1.pem", true},
        {"r2.key", "r2.pem", true},  // the second recipient, whose CN and serial the first has too
        {"r2.key", "r1.pem", false}, // the first's part with the second's key
        {"r1.key", "r2.pem", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.cert);
        const std::string out = t.path("qb-out.bin");
        std::remove(out.c_str());
        auto r = qbtest::run(q(qbtest::qbtool()) + " cms decrypt " + q(t.path(c.key)) + " " + q(t.path(c.cert)) +
                             " " + q(t.path("two.p7")) + " " + q(out) + " 2>&1");
        EXPECT_EQ(r.exitCode, c.opens ? 0 : 1) << r.out;
        if (c.opens) {
            EXPECT_TRUE(qbtest::readFile(out) == msg) << qbtest::readFile(out).size() << " bytes";
        } else {
            EXPECT_FALSE(std::filesystem::exists(out)) << r.out;
        }
    }
}

// The first recipient's serial and issuer with the second's key: the content
// key comes out as noise, and noise must fail every time, never pass as a key
// of the wrong length or slip through the padding.
TEST(CmsRecipientMatch, AWrongKeyNeverGivesContent)
{
    const TwoIssuers &t = twoIssuers();
    ASSERT_TRUE(t.ok);
    const std::string cert1 = qbtest::readFile(t.path("r1.der"));
    const DataBuffer wrongKey = db(qbtest::readFile(t.path("r2key.der")));
    std::unique_ptr<Certificate> c(recipientCertOf(cert1));
    ASSERT_TRUE(c);
    LogNull quiet;
    DataBuffer issuer;
    ASSERT_TRUE(certificateIssuerDer(*c, issuer, quiet));
    XString serial;
    c->getSerialNumber(serial, quiet);
    const DataBuffer plain = db(std::string(40, 'p'));
    int opened = 0;
    const int runs = 2000;
    for (int i = 0; i < runs; ++i) {
        ExtPtrArray certs;
        certs.appendPtr(c.get());
        DataBuffer der;
        ASSERT_TRUE(Pkcs7::createEnveloped(plain, kCryptAes, 256, certs, der, quiet, false));
        certs.removeAt(0);
        Pkcs7 p;
        bool api = false;
        ASSERT_TRUE(p.ExtractCertsFromSignedData1(der, nullptr, api, nullptr, quiet, false));
        DataBuffer out;
        if (p.unenvelope2(serial.getUtf8(), issuer, wrongKey, out, quiet, false))
            ++opened;
        else
            EXPECT_EQ(out.getSize(), 0u);
    }
    EXPECT_EQ(opened, 0) << "of " << runs;
}
