// CMS enveloped and signed data judged by openssl cms and smime: enveloped
// messages made by openssl open with the library's public-key facade and
// the facade's open with openssl; qbtool's cms commands (signed data in
// detail: SignedDataTableTest.cpp).
#include "PkiFixture.h"
#include "PkiLogAndStores.h"

#include "netlib/base/StringBuffer.h"
#include "netlib/crypto/ClsCrypt.h"
#include "netlib/crypto/CryptNames.h"
#include "netlib/pki/Certificate.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/pki/ClsCert.h"
#include "netlib/pki/CertStore.h"
#include "netlib/pki/CryptPkiRoute.h"
#include "netlib/pki/RsaKeyFormats.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pkitest;

namespace {
// Passes encrypted messages between openssl and the ClsCrypt facade in both directions and
// compares the content byte for byte. The helpers wrap the facade: envelope encrypts for one
// certificate, and openWith decrypts with a given certificate and key, both working on plain
// strings. The key and certificate files come from the shared pkiFiles fixture, whose ok flag is
// checked first, and the tests write their own output beside them. Later tests drop the explicit
// key in favour of the user's stores, and run the same work through qbtool.
DataBuffer dbOf(const std::string &s)
{
    DataBuffer b;
    b.append(s.data(), static_cast<uint32_t>(s.size()));
    return b;
}

// Callers test the result for null before use. Parsing messages go to a null log, so a bad
// certificate shows only through the return value.
Certificate *certFromDer(const std::string &der)
{
    LogNull quiet;
    return Certificate::createFromDer(reinterpret_cast<const unsigned char *>(der.data()),
                                      static_cast<uint32_t>(der.size()), quiet, 0);
}

// Envelopes content for certDer with a plain facade; "" when it fails.
bool envelope(const std::string &certDer, const std::string &content, std::string &out, int alg = kCryptAes,
              int bits = 256)
{
    Certificate *cert = certFromDer(certDer);
    if (!cert)
        return false;
    // The facade is set up before the call: "pki" selects public-key encryption, and the route
    // obtained from this same object holds the content cipher and the recipient. The defaults give
    // AES with a 256-bit key.
    ClsCrypt c;
    c.setCryptAlgorithm("pki");
    c.setKeyLength(bits);
    CryptPkiRoute::of(c).setContentAlgorithm(alg);
    CryptPkiRoute::of(c).addEncryptCert(cert);
    DataBuffer in = dbOf(content);
    LogNull quiet;
    std::unique_ptr<DataBuffer> r(c.encryptWhole(in, nullptr, quiet));
    if (!r)
        return false;
    // Copied with an explicit size because DER holds zero bytes. On failure out is left as it was,
    // unlike plain in openWith.
    out.assign(reinterpret_cast<const char *>(r->getData()), r->getSize());
    return true;
}

// Opens der with a chosen certificate and key (any DER or PEM form); the
// facade's log goes to log.
bool openWith(const std::string &der, const std::string &certDer, const std::string &keyDer, std::string &plain,
              Lines &log)
{
    // Cleared before anything can fail, so a string reused from an earlier opening never shows old
    // content after a failure.
    plain.clear();
    Certificate *cert = certFromDer(certDer);
    if (!cert)
        return false;
    ClsCrypt c;
    c.setCryptAlgorithm("pki");
    CryptPkiRoute &route = CryptPkiRoute::of(c);
    // Certificate and key are set separately, which lets a test pair the right certificate with a
    // wrong key.
    route.setDecryptCert(new ClsCert(cert, nullptr, false));
    route.setPrivateKey(dbOf(keyDer));
    DataBuffer in = dbOf(der);
    std::unique_ptr<DataBuffer> r(c.decryptWhole(in, log));
    if (!r)
        return false;
    plain.assign(reinterpret_cast<const char *>(r->getData()), r->getSize());
    return true;
}
} // namespace

TEST(CmsJudge, OpensslEnvelopedOpensWithTheFacade)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string msg = qbtest::readFile(f.path("msg.txt"));
    // Streamed messages come with indefinite lengths (BER); smime writes the
    // older PKCS#7 form.
    for (const char *tool : {"cms", "smime"})
        for (const char *stream : {"", " -stream"})
            for (const char *cipher : {"-aes128", "-aes192", "-aes256", "-des3"}) {
                // Streaming is tried with cms only, which leaves twelve combinations: eight for
                // cms and four for smime.
                if (*stream && std::string(tool) == "smime")
                    continue;
                SCOPED_TRACE(std::string(tool) + cipher + stream);
                // Each combination gets its own file, such as envcms-aes128s.p7 for the streamed
                // one, so a failed case can be examined afterwards.
                std::string out = f.path(std::string("env") + tool + cipher + (*stream ? "s" : "") + ".p7");
                // -binary keeps openssl from turning line ends into CRLF, which would break the
                // exact comparison with msg.txt.
                ASSERT_TRUE(sh(std::string("openssl ") + tool + " -encrypt -in " + q(f.path("msg.txt")) + " " +
                               cipher + stream + " -binary -outform DER -out " + q(out) + " " + q(f.path("cert.pem"))));
                const std::string der = qbtest::readFile(out);
                ASSERT_GT(der.size(), 2u);
                // The second byte is the first length byte of the outer SEQUENCE, and 0x80 there
                // means indefinite length. This proves that the streamed cases really exercise BER
                // and the others do not.
                EXPECT_EQ(static_cast<unsigned char>(der[1]) == 0x80, *stream != 0);
                std::string plain;
                Lines log;
                EXPECT_TRUE(openWith(der, derOfFile(f.path("cert.pem")), derOfFile(f.path("key8.pem")), plain, log))
                    << log.text;
                EXPECT_EQ(plain, msg);
            }
}

TEST(CmsJudge, FacadeEnvelopesOpenWithOpensslAndOnlyWithTheRightKey)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string certDer = derOfFile(f.path("cert.pem"));
    // The small sizes sit around the 16-byte AES block: padding takes 15 bytes to 16, but 16 to
    // 32, and empty content still fills one block. The large ones need longer DER lengths, as
    // 150000 does not fit in two length bytes.
    for (size_t size : {0u, 1u, 15u, 16u, 17u, 5000u, 150000u}) {
        SCOPED_TRACE(size);
        std::string content = qbtest::randomBytes(size, static_cast<uint32_t>(size) + 3);
        std::string env;
        ASSERT_TRUE(envelope(certDer, content, env));
        qbtest::writeFile(f.path("ours.p7"), env);
        for (const char *tool : {"cms", "smime"}) {
            auto r = qbtest::run(std::string("openssl ") + tool + " -decrypt -binary -inform DER -in " +
                                 q(f.path("ours.p7")) + " -inkey " + q(f.path("key8.pem")) + " -recip " +
                                 q(f.path("cert.pem")) + " -out " + q(f.path("ours.txt")) + " 2>&1");
            // Must stop here on failure: ours.txt is reused, so a later read could find the output
            // of the previous round.
            ASSERT_EQ(r.exitCode, 0) << tool << r.out;
            EXPECT_EQ(qbtest::readFile(f.path("ours.txt")), content) << tool;
        }
    }
    // Two envelopes of one content differ: fresh key and IV each time.
    std::string a, b;
    ASSERT_TRUE(envelope(certDer, "same", a));
    ASSERT_TRUE(envelope(certDer, "same", b));
    EXPECT_NE(a, b);
    // Another key of the same certificate name cannot open it, and nothing
    // of a failed opening comes back.
    ASSERT_TRUE(sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + q(f.path("other.pem"))));
    std::string plain;
    Lines log;
    // The certificate still matches the recipient entry in the message, so the entry can be found
    // and it is the private key that does not fit.
    EXPECT_FALSE(openWith(a, certDer, derOfFile(f.path("other.pem")), plain, log));
    EXPECT_TRUE(log.has("Failed to unenvelope PKCS7 message")) << log.text;
    EXPECT_TRUE(plain.empty());
    // Opening the same envelope with the right key shows that the refusal above was due to the key
    // and not to a damaged message.
    EXPECT_TRUE(openWith(a, certDer, derOfFile(f.path("key8.pem")), plain, log)) << log.text;
    EXPECT_EQ(plain, "same");
}

TEST(CmsJudge, PlainFacadeFindsTheRecipientKeyInTheStores)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(sh("openssl cms -encrypt -binary -aes256 -in " + q(f.path("msg.txt")) + " -outform DER -out " +
                   q(f.path("stores.p7")) + " " + q(f.path("cert.pem"))));
    DataBuffer in = dbOf(qbtest::readFile(f.path("stores.p7")));
    // Created before the first attempt, so that both openings look in this test's stores and not
    // in those of whoever runs it.
    UserStores home;
    // Each call uses a new facade, so nothing set or found in the first attempt can help the
    // second. errors and plain are overwritten each time.
    auto open = [&](std::string &plain, std::string &errors) {
        ClsCrypt c; // nothing but the algorithm chosen
        c.setCryptAlgorithm("pki");
        Lines log;
        std::unique_ptr<DataBuffer> r(c.decryptWhole(in, log));
        errors = log.text;
        plain = r ? std::string(reinterpret_cast<const char *>(r->getData()), r->getSize()) : "";
        return r != nullptr;
    };
    std::string plain, errors;
    // The stores hold no matching key yet. The failure must be the ordinary one for a message that
    // cannot be opened, and the log must not say that something is "not available".
    EXPECT_FALSE(open(plain, errors));
    EXPECT_NE(errors.find("Failed to unenvelope PKCS7 message"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("not available"), std::string::npos) << errors;
    CertStore my = home.open("MY");
    const std::string certDer = qbtest::readFile(f.path("cert.der"));
    ASSERT_TRUE(my.addCertificate(certDer));
    // The key is filed under its certificate, so the same certDer goes to both calls. The search
    // needs the pair: the certificate to match the recipient and the key to decrypt.
    ASSERT_TRUE(my.addPrivateKey(certDer, qbtest::readFile(f.path("key1.der"))));
    ASSERT_TRUE(open(plain, errors)) << errors;
    EXPECT_EQ(plain, qbtest::readFile(f.path("msg.txt")));
    // qbtool's decrypt without a key takes the same search.
    const std::string tool = qbtest::shellQuote(qbtest::qbtool()) + " cms decrypt ";
    // The tool runs as its own process, so the store folder is passed to it through XDG_DATA_HOME
    // on the command line.
    auto r = qbtest::run("XDG_DATA_HOME=" + q(home.home()) + " " + tool + q(f.path("stores.p7")) + " " +
                         q(f.path("stores.txt")) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(qbtest::readFile(f.path("stores.txt")), qbtest::readFile(f.path("msg.txt")));
}

TEST(CmsJudge, QbtoolCmsCommands)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string tool = qbtest::shellQuote(qbtest::qbtool()) + " cms ";
    // The arguments are certificate, input, output; decrypt below takes the private key in front
    // of these.
    ASSERT_EQ(qbtest::run(tool + "encrypt " + q(f.path("cert.pem")) + " " + q(f.path("msg.txt")) + " " +
                          q(f.path("q.p7")))
                  .exitCode,
              0);
    // AES-256: openssl opens it without its legacy provider.
    ASSERT_TRUE(sh("openssl cms -decrypt -binary -inform DER -in " + q(f.path("q.p7")) + " -inkey " +
                   q(f.path("key8.pem")) + " -out " + q(f.path("q.txt"))));
    EXPECT_EQ(qbtest::readFile(f.path("q.txt")), qbtest::readFile(f.path("msg.txt")));
    EXPECT_TRUE(sh("openssl cms -cmsout -print -inform DER -in " + q(f.path("q.p7")) + " | grep -q aes-256-cbc"));
    // A wrong key fails with a reason and writes nothing.
    ASSERT_TRUE(sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + q(f.path("wrong.pem"))));
    auto bad = qbtest::run(tool + "decrypt " + q(f.path("wrong.pem")) + " " + q(f.path("cert.pem")) + " " +
                           q(f.path("q.p7")) + " " + q(f.path("qbad.txt")) + " 2>&1");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.out.find("qbtool cms: "), std::string::npos) << bad.out;
    // No other command here writes qbad.txt, so its absence shows that the failed decrypt created
    // no output file.
    EXPECT_FALSE(std::filesystem::exists(f.path("qbad.txt")));
    // This message comes from the fixture and not from qbtool, so decrypt is also tested on input
    // the tool did not make itself.
    ASSERT_EQ(qbtest::run(tool + "decrypt " + q(f.path("key8.pem")) + " " + q(f.path("cert.pem")) + " " +
                          q(f.path("enveloped.p7")) + " " + q(f.path("q2.txt")))
                  .exitCode,
              0);
    EXPECT_NE(qbtest::readFile(f.path("q2.txt")).find("a message to sign"), std::string::npos);
    // The signer's own certificate is given as the CA, which makes it the anchor. The content is
    // also written out, and must keep its CRLF line end exactly.
    auto r = qbtest::run(tool + "verify --ca " + q(f.path("cert.pem")) + " " + q(f.path("signed.p7")) + " " +
                         q(f.path("q3.txt")));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(qbtest::readFile(f.path("q3.txt")), "a message to sign\r\n");
    // The same signed file with the system's CA bundle as anchors, which does not include the test
    // certificate. Only the trust differs, so the reason must be about the chain. No output file
    // is named, so that argument is optional.
    r = qbtest::run(tool + "verify --ca /etc/ssl/certs/ca-certificates.crt " + q(f.path("signed.p7")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("reason: self-signed certificate\n"), std::string::npos) << r.out;
}
