// The certificate repository, the store finder, the certificate context's
// chain verdicts and the provider layer: serials and key identifiers as
// openssl prints them, NIST PKITS chains in ROOT and CA stores, key blobs
// as openssl writes them (MSBLOB) against openssl's own DER.
#include "PkiFixture.h"

#include "netlib/base/ContentCoding.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/XString.h"
#include "netlib/pki/CertMgr.h"
#include "netlib/pki/CertStore.h"
#include "netlib/pki/Certificate.h"
#include "netlib/pki/CertificateStore.h"
#include "netlib/pki/CryptoSP.h"
#include "netlib/pki/MsCertificate.h"
#include "netlib/pki/SystemCerts.h"

#include "PkiLogAndStores.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace pkitest;

namespace {
// "serial=0123AB" as openssl prints it, without the label.
std::string opensslSerial(const std::string &pem)
{
    // Runs openssl for a reference value that does not depend on the library under test. The
    // checks here are EXPECT because the function returns a value.
    auto r = qbtest::run("openssl x509 -in " + q(pem) + " -noout -serial");
    EXPECT_EQ(r.exitCode, 0) << "openssl x509 -serial did not run";
    std::string s = r.out.substr(r.out.find('=') + 1);
    // Cuts the line end; with it the text would not match as a serial in the lookups.
    s.erase(s.find_last_not_of("\r\n") + 1);
    return s;
}

// The subject key identifier as base64, from openssl's hex text.
std::string opensslSkiBase64(const std::string &pem)
{
    // The heading comes first and the hex pairs stand on the last line, which tail keeps.
    auto r = qbtest::run("openssl x509 -in " + q(pem) + " -noout -ext subjectKeyIdentifier | tail -1");
    EXPECT_EQ(r.exitCode, 0) << "openssl x509 -ext did not run";
    StringBuffer b64;
    // The line still has blanks and colons between the digits, so this relies on fromHex passing
    // over them.
    const std::string bytes = fromHex(r.out);
    ContentCoding::encodeBase64NoCrlf(bytes.data(), static_cast<uint32_t>(bytes.size()), b64);
    return b64.getString();
}

// Mixed on purpose: pem is the path of a file, while der and keyDer hold the octets themselves.
// Paths go to openssl, octets to the library.
struct Made {
    std::string pem, der, keyDer;
};

// A self-signed certificate made by openssl with its own key.
Made makeCert(const qbtest::TempDir &d, const std::string &name, const std::string &subject, const std::string &extra)
{
    // The name becomes the stem of four files in d, so two certificates in one directory need
    // different names.
    Made m;
    m.pem = d / (name + ".pem");
    // The subject is quoted as one shell word, but extra is pasted in as it stands, so it can
    // carry several options and has to bring its own quoting.
    EXPECT_TRUE(sh("openssl req -x509 -newkey rsa:1024 -nodes -keyout " + q(d / (name + ".key")) + " -out " +
                   q(m.pem) + " -days 30 -subj " + q(subject) + " " + extra));
    EXPECT_TRUE(sh("openssl x509 -in " + q(m.pem) + " -outform DER -out " + q(d / (name + ".der"))));
    // The traditional form is PKCS#1, the same form in which the library hands out keys, so the
    // octets can be compared directly.
    EXPECT_TRUE(sh("openssl rsa -in " + q(d / (name + ".key")) + " -traditional -outform DER -out " +
                   q(d / (name + ".kder"))));
    m.der = qbtest::readFile(d / (name + ".der"));
    m.keyDer = qbtest::readFile(d / (name + ".kder"));
    return m;
}

} // namespace

// One certificate is imported three times: without a source, with a file path, and at last with
// its key. The order matters, since the failing key lookup only means something before the key is
// there.
TEST(CertRepository, FindsCertificatesAndKeysByIssuerSerialAndKeyId)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string der = qbtest::readFile(f.path("cert.der"));
    const std::string key = qbtest::readFile(f.path("key1.der"));
    const std::string serial = opensslSerial(f.path("cert.pem"));
    const std::string ski = opensslSkiBase64(f.path("cert.pem"));
    ASSERT_FALSE(ski.empty());
    CertMgr mgr;
    Lines log;
    ASSERT_TRUE(mgr.importCertificate(nullptr, db(der), nullptr, log, false)) << log.text;
    DataBuffer out, keyOut;
    // Without a key, the key lookup finds nothing.
    EXPECT_FALSE(mgr.findPrivateKey(serial.c_str(), "test.example", keyOut, log, false));
    ASSERT_TRUE(mgr.importCertificate(f.path("cert.der").c_str(), db(der), nullptr, log, false));
    DataBuffer keyDb = db(key);
    // Importing a known certificate again must still attach the key that comes with it.
    ASSERT_TRUE(mgr.importCertificate("memory", db(der), &keyDb, log, false));
    ASSERT_TRUE(mgr.findCertDer(serial.c_str(), "test.example", out, log, false));
    EXPECT_TRUE(str(out) == der);
    // The same entry is reached by a second route, the subject key identifier in base64, and must
    // give the same octets as the lookup by serial and issuer.
    ASSERT_TRUE(mgr.findCertDerBySubjectKeyId(ski.c_str(), out, log, false));
    EXPECT_TRUE(str(out) == der);
    ASSERT_TRUE(mgr.findPrivateKey(serial.c_str(), "test.example", keyOut, log, false));
    EXPECT_TRUE(str(keyOut) == key);
    ASSERT_TRUE(mgr.findPrivateKeyBySubjectId(ski.c_str(), keyOut, log, false));
    EXPECT_TRUE(str(keyOut) == key);
    // The issuer name is compared with regard to case, unlike the hex digits of a serial.
    EXPECT_FALSE(mgr.findCertDer(serial.c_str(), "Test.Example", out, log, false));
    // The document records where each certificate came from.
    StringBuffer xml;
    mgr.getXml(xml);
    EXPECT_TRUE(xml.containsSubstring("<filepath>memory</filepath>"));
    EXPECT_TRUE(xml.containsSubstring(("<filepath>" + f.path("cert.der") + "</filepath>").c_str()));
}

TEST(CertRepository, SerialFormsAndCertificatesWithoutIssuerName)
{
    qbtest::TempDir d;
    // An odd number of digits: DER holds the number 123 as the octets 01 23, so the text to look
    // for is 0123.
    const Made odd = makeCert(d, "odd", "/CN=odd issuer", "-set_serial 0x123");
    // A first bit set: DER leads the serial with a 00 octet, openssl prints it without.
    const Made high = makeCert(d, "high", "/CN=high issuer", "-set_serial 0xBCBF01");
    const Made nocn = makeCert(d, "nocn", "/O=No Common Name", "-set_serial 0x8F01");
    const std::string highSerial = opensslSerial(high.pem);
    // Fixes both spellings before the lookups rely on them: three octets in openssl's text, four
    // in the DER.
    ASSERT_EQ(highSerial, "BCBF01");
    ASSERT_NE(toHex(db(high.der)).find("020400BCBF01"), std::string::npos) << "DER spells the serial 00 BC BF 01";
    CertMgr mgr;
    UserStores home;
    CertStore my = home.open("MY");
    Lines log;
    // The same two certificates go into the repository and into the user's MY store, so each case
    // below can put one question to both searches and expect one answer.
    for (const Made *m : {&odd, &high}) {
        ASSERT_TRUE(mgr.importCertificate(nullptr, db(m->der), nullptr, log, false));
        ASSERT_TRUE(my.addCertificate(m->der));
    }
    SystemCerts stores;
    struct Case {
        // The certificate is held by reference, which is fine because odd and high outlive the
        // table. In the rows with found set to false it is not compared.
        const char *serial, *issuer;
        const Made &cert;
        bool found;
    };
    // The octets of the number in hex, in either case, with or without the
    // 00 octets before them; never an odd count of digits.
    const Case cases[] = {
        {"0123", "odd issuer", odd, true},        {"000123", "odd issuer", odd, true},
        {"123", "odd issuer", odd, false},        {highSerial.c_str(), "high issuer", high, true},
        {"00BCBF01", "high issuer", high, true},  {"bcbf01", "high issuer", high, true},
        {"BCBF01", "odd issuer", high, false},    {"BCBF02", "high issuer", high, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.serial) + " of " + c.issuer);
        // A new buffer for each lookup, so octets from an earlier hit cannot make a later case
        // pass.
        DataBuffer out;
        EXPECT_EQ(mgr.findCertDer(c.serial, c.issuer, out, log, false), c.found);
        if (c.found) {
            EXPECT_TRUE(str(out) == c.cert.der);
        }
        DataBuffer fromStore;
        // The store search has to follow the same rules for serials: 0123 and 000123 are found,
        // 123 is not.
        EXPECT_EQ(stores.findCert(c.serial, c.issuer, fromStore, log, false), c.found);
        if (c.found) {
            EXPECT_TRUE(str(fromStore) == c.cert.der);
        }
    }
    // The document is taken before and after the refused import to see what that import leaves
    // behind.
    StringBuffer before, after;
    mgr.getXml(before);
    EXPECT_FALSE(mgr.importCertificate(nullptr, db(nocn.der), nullptr, log, false));
    EXPECT_TRUE(log.has("Failed to get certificate issuer CN"));
    mgr.getXml(after);
    // Counts the opening <cert> tags, moving on by one character after each hit.
    auto count = [](const StringBuffer &s) {
        std::string t = s.getString();
        size_t n = 0;
        for (size_t at = t.find("<cert>"); at != std::string::npos; at = t.find("<cert>", at + 1))
            ++n;
        return n;
    };
    // The import returns false because there is no issuer CN to file the certificate under, yet
    // its <cert> element is added. The return value is therefore no sign that the document stayed
    // the same.
    EXPECT_EQ(count(after), count(before) + 1);
}

TEST(CertRepository, KeysAreKeptUnderTheCallersOrARandomPassword)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string der = qbtest::readFile(f.path("cert.der"));
    DataBuffer key = db(qbtest::readFile(f.path("key1.der")));
    // The base64 text of the clear key, used below to make sure it does not turn up in the
    // repository's XML.
    StringBuffer keyB64;
    ContentCoding::encodeBase64NoCrlf(key.getData(), key.getSize(), keyB64);
    // Imports the key into the given repository and returns the encrypted element from its opening
    // tag up to its closing tag, or an empty string if either is missing. The ASSERT on ea below
    // catches the empty case, in which equal results would prove nothing.
    auto encrypted = [&](CertMgr &m) {
        LogNull log;
        EXPECT_TRUE(m.importCertificate(nullptr, db(der), &key, log, false));
        StringBuffer xml;
        m.getXml(xml);
        EXPECT_FALSE(xml.containsSubstring(keyB64.getString())) << "the key must not stand in clear";
        std::string t = xml.getString();
        size_t a = t.find("<encryptedPrivKey>"), b = t.find("</encryptedPrivKey>");
        return a == std::string::npos || b == std::string::npos ? std::string() : t.substr(a, b - a);
    };
    // The first two get no password, the last two the same one; key and certificate are identical
    // in all four, so a difference can come only from the password.
    CertMgr a, b, c("the caller's password"), d("the caller's password");
    const std::string ea = encrypted(a), eb = encrypted(b), ec = encrypted(c), ed = encrypted(d);
    ASSERT_FALSE(ea.empty());
    // No word built into the program: two repositories differ unless the
    // caller gives both the same password.
    EXPECT_NE(ea, eb);
    // Equality here means the stored text depends on nothing but the key and the password. A
    // random salt or vector added to the encryption would break this line.
    EXPECT_EQ(ec, ed);
    EXPECT_NE(ea, ec);
}

TEST(CertRepository, StoreFinderSearchesUserStoresInOrder)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    qbtest::TempDir d;
    // The first two share serial 5, so the issuer alone tells them apart; the third has a comma in
    // its CN.
    const Made first = makeCert(d, "first", "/CN=Issuer One", "-set_serial 5");
    const Made second = makeCert(d, "second", "/CN=Issuer Two", "-set_serial 5");
    const Made comma = makeCert(d, "comma", "/CN=Smith, John", "-set_serial 6");
    UserStores home;
    CertStore my = home.open("MY");
    // "Issuer One" goes in before "Issuer Two", so there is another certificate with the same
    // serial in the store when the second is looked for.
    for (const Made *m : {&first, &second, &comma})
        ASSERT_TRUE(my.addCertificate(m->der));
    // Only the second certificate gets a key, which lets the same search end once with a key and
    // once without.
    ASSERT_TRUE(my.addPrivateKey(second.der, second.keyDer));
    SystemCerts finder;
    Lines log;
    DataBuffer key, cert;
    // Starts as true, so the check for false below proves that the search wrote to it.
    bool notExported = true;
    // The same serial under another issuer is passed over.
    ASSERT_TRUE(finder.findPrivateKey("05", "Issuer Two", key, &cert, notExported, log, false)) << log.text;
    EXPECT_FALSE(notExported);
    EXPECT_TRUE(str(key) == second.keyDer);
    EXPECT_TRUE(str(cert) == second.der);
    EXPECT_TRUE(finder.findCert("05", "Issuer One", cert, log, false));
    EXPECT_TRUE(str(cert) == first.der);
    // A hit without a key ends the search.
    EXPECT_FALSE(finder.findPrivateKey("05", "Issuer One", key, &cert, notExported, log, false));
    EXPECT_TRUE(log.has("Found matching certificate, but no private key is available."));
    // A common name that X.500 text puts in quotes is not matched.
    EXPECT_FALSE(finder.findCert("06", "Smith, John", cert, log, false));
    // By subject key identifier.
    bool ne = false;
    // The caller owns the certificate that comes back, hence the unique_ptr.
    std::unique_ptr<Certificate> byId(
        finder.searchBySubjectKeyId(opensslSkiBase64(second.pem).c_str(), true, false, ne, log, false));
    ASSERT_TRUE(byId);
    DataBuffer got;
    byId->getDer(got, log);
    EXPECT_TRUE(str(got) == second.der);
    // Skipping key access leaves the key untouched and says so.
    std::unique_ptr<Certificate> skipped(finder.SearchRegistryCertificateStores("05", "Issuer Two", true, true, ne,
                                                                                log, false));
    EXPECT_FALSE(skipped);
    EXPECT_TRUE(ne);
    // Certificates handed to the finder are found first; by key identifier
    // their key counts as not exportable.
    const std::string der = qbtest::readFile(f.path("cert.der"));
    DataBuffer k = db(qbtest::readFile(f.path("key1.der")));
    // This certificate is in none of the user's stores, so the hit that follows can come only from
    // what was handed to the finder.
    ASSERT_TRUE(finder.addCertificate("memory", db(der), &k, log, false));
    ASSERT_TRUE(finder.findPrivateKeyBySubjectKeyId(opensslSkiBase64(f.path("cert.pem")).c_str(), key, &cert, ne, log,
                                                    false));
    // The key is delivered and the flag is still true, so on this route the flag does not mean
    // that the buffer is empty.
    EXPECT_TRUE(ne);
    EXPECT_TRUE(key.equals(k));
    // Empty DER is refused and not kept as an empty entry.
    EXPECT_FALSE(finder.addCertificate("memory", DataBuffer(), nullptr, log, false));
}

TEST(CertRepository, ContextChainVerdictsFollowTheStores)
{
    // The chains come from a separate package; without it the test is skipped, not failed.
    if (!std::filesystem::exists(kPkits + "TrustAnchorRootCertificate.crt"))
        GTEST_SKIP() << "python3-cryptography-vectors is not installed";
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    auto der = [](const std::string &n) { return qbtest::readFile(kPkits + n + ".crt"); };
    // The trust anchor lies in ROOT and the issuing CA in CA, so a chain from an end certificate
    // runs through GoodCACert up to the anchor. Without the CA store the middle link would be
    // missing.
    UserStores home;
    ASSERT_TRUE(home.open("ROOT").addCertificate(der("TrustAnchorRootCertificate")));
    ASSERT_TRUE(home.open("CA").addCertificate(der("GoodCACert")));
    // Three verdicts that are kept apart: a bad signature can still lead to a trusted root, and an
    // expired certificate can have a valid signature and a trusted root.
    struct Case {
        std::string cert;
        bool signatureValid, trustedRoot, expired;
    };
    const Case cases[] = {
        {der("ValidCertificatePathTest1EE"), true, true, false},
        {der("InvalidEESignatureTest3EE"), false, true, false},
        {der("InvalidEEnotAfterDateTest6EE"), true, true, true},
        // Self-signed and in no ROOT store.
        {qbtest::readFile(f.path("cert.der")), true, false, false},
    };
    for (const Case &c : cases) {
        Lines log;
        std::unique_ptr<MsCertificate> m(MsCertificate::createFromDer(
            reinterpret_cast<const unsigned char *>(c.cert.data()), static_cast<uint32_t>(c.cert.size()), log));
        ASSERT_TRUE(m);
        // Names the case in a failure by the certificate's subject, since the table itself has no
        // labels.
        SCOPED_TRACE(m->subjectName());
        EXPECT_EQ(m->isSignatureValid(log), c.signatureValid);
        EXPECT_EQ(m->hasTrustedRoot(log), c.trustedRoot);
        EXPECT_EQ(m->isExpired(log), c.expired);
        // The same verdicts through the certificate object, as a TLS client asks.
        std::unique_ptr<Certificate> cert(Certificate::createFromDer(
            reinterpret_cast<const unsigned char *>(c.cert.data()), static_cast<uint32_t>(c.cert.size()), log, 0));
        ASSERT_TRUE(cert);
        EXPECT_EQ(cert->isExpired(log), c.expired);
        // This call answers the signature question and isVerified the root question. For
        // InvalidEESignatureTest3EE they give false and true, so a caller that needs both has to
        // ask both.
        EXPECT_EQ(cert->checkBuildMsCertificate(log), c.signatureValid);
        EXPECT_EQ(cert->isVerified(log), c.trustedRoot);
    }
    Lines log;
    const std::string ca = der("GoodCACert");
    std::unique_ptr<MsCertificate> m(
        MsCertificate::createFromDer(reinterpret_cast<const unsigned char *>(ca.data()), uint32_t(ca.size()), log));
    ASSERT_TRUE(m);
    // Key usage as openssl prints it: Certificate Sign, CRL Sign.
    EXPECT_TRUE(m->keyCertSign && m->cRLSign);
    EXPECT_FALSE(m->digitalSignature || m->keyEncipherment);
    EXPECT_EQ(m->issuerName(), "C=US, O=Test Certificates 2011, CN=Trust Anchor");
    // Octets that are no certificate give null and a log message, so callers have to test the
    // pointer.
    EXPECT_EQ(MsCertificate::createFromDer(reinterpret_cast<const unsigned char *>("junk"), 4, log), nullptr);
    EXPECT_TRUE(log.has("Microsoft CertCreateCertificateContext function failed."));
    // A context without a key container says so once in detail, then briefly.
    Lines keys;
    StringBuffer container;
    EXPECT_FALSE(m->getKeyContainerName(container, keys));
    EXPECT_TRUE(keys.has("CertGetCertificateContextProperty - CERT_KEY_PROV_INFO_PROP_ID failed."));
    Lines again;
    EXPECT_FALSE(m->getKeyContainerName(container, again));
    // The context remembers the first failure: the second call on the same object gives the short
    // message and not the detailed one.
    EXPECT_TRUE(again.has("No key provider info is available."));
    EXPECT_FALSE(again.has("CERT_KEY_PROV_INFO_PROP_ID failed"));
}

TEST(CertRepository, ProviderNamesTypesAndAlgorithmOids)
{
    // Below the full provider names are names that are matched by a word inside them, whatever its
    // case: "aes" gives 24, "FORTEZZA" 4 and "schannel" 12. A name with no known word falls back
    // to 1.
    const std::pair<const char *, int> types[] = {
        {"Microsoft Enhanced RSA and AES Cryptographic Provider", 24},
        {"Microsoft Base DSS Cryptographic Provider", 3},
        {"Crypto-Pro GOST R 34.10-2001 Cryptographic Service Provider", 75},
        {"Some New aes Provider", 24},
        {"Some FORTEZZA card", 4},
        {"my schannel", 12},
        {"Unknown Provider", 1},
    };
    for (auto [name, type] : types)
        EXPECT_EQ(providerTypeForName(name), type) << name;
    // ok and oid are separate because getOid can return false and still write an identifier.
    struct AlgCase {
        uint32_t algId;
        int bits;
        const char *name;
        bool ok;
        const char *oid;
    };
    // The key length picks the AES identifier: 256 bits give .42 and 128 give .2. The name "rc5"
    // returns false with the identifier of RC2, "whirl" returns false with that of SHA-1, and
    // "RSA_KEYX" returns false with no text. A caller that ignores the result would take the wrong
    // algorithm.
    const AlgCase algs[] = {
        {0x6610, 256, "AES 256", true, "2.16.840.1.101.3.4.1.42"},
        {0x660e, 128, "AES", true, "2.16.840.1.101.3.4.1.2"},
        {0x6801, 128, "RC4", true, "1.2.840.113549.3.4"},
        {0x6602, 128, "rc5", false, "1.2.840.113549.3.2"},
        {0x800c, 256, "SHA-256", true, "2.16.840.1.101.3.4.2.1"},
        {0x8004, 160, "sha-1", true, "1.3.14.3.2.26"},
        {0x8099, 0, "whirl", false, "1.3.14.3.2.26"},
        {0xa400, 1024, "RSA_KEYX", false, ""},
    };
    for (const AlgCase &a : algs) {
        // Starts empty for each row, which is what lets the last row check that nothing was
        // written.
        StringBuffer oid;
        EXPECT_EQ(CryptoAlg(a.algId, a.bits, a.name).getOid(oid), a.ok) << a.name;
        EXPECT_STREQ(oid.getString(), a.oid) << a.name;
    }
    Lines log;
    std::unique_ptr<CryptoSP> card(CryptoSP::AcquireCSP("Schlumberger Cryptographic Service Provider", "c", false,
                                                        false, log));
    // For this provider name AcquireCSP must give null.
    EXPECT_FALSE(card);
    // The container name " box " is passed together with true for a verify context; the check
    // below expects it to be dropped, not trimmed and kept.
    std::unique_ptr<CryptoSP> sp(CryptoSP::acquireUserOrMachine("Microsoft Enhanced RSA and AES Cryptographic Provider",
                                                                " box ", true, log));
    ASSERT_TRUE(sp);
    EXPECT_EQ(sp->providerType, 24);
    EXPECT_TRUE(sp->containerName.isEmpty()) << "a verify context names no container";
    // The returned algorithm belongs to the caller, separately from the provider.
    std::unique_ptr<CryptoAlg> first(sp->firstEncryptionAlg());
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->name.getString(), "RC2");
}

// openssl writes each key twice, as a blob and as PKCS#1 DER, and the converted blob must equal
// the DER octet for octet. That covers the byte order of the numbers and the leading 00 octets
// that DER needs.
TEST(CertRepository, KeyBlobsConvertAsOpensslWritesThem)
{
    qbtest::TempDir d;
    struct Case {
        const char *genArgs;
    };
    // The last row is the awkward size: a 1000-bit key has primes of 500 bits, or 62.5 octets, so
    // their fields must be rounded up to 63. The third row gives a public exponent of 3 in place
    // of the default.
    const Case cases[] = {
        {"-pkeyopt rsa_keygen_bits:1024"},
        {"-pkeyopt rsa_keygen_bits:2048"},
        {"-pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_keygen_pubexp:3"},
        {"-pkeyopt rsa_keygen_bits:1000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.genArgs);
        ASSERT_TRUE(sh("openssl genpkey -algorithm RSA " + std::string(c.genArgs) + " -out " + q(d / "k.pem")));
        ASSERT_TRUE(sh("openssl rsa -in " + q(d / "k.pem") + " -outform MSBLOB -out " + q(d / "k.blob")));
        ASSERT_TRUE(sh("openssl rsa -in " + q(d / "k.pem") + " -traditional -outform DER -out " + q(d / "k.der")));
        DataBuffer out;
        // Set to the opposite of the expected value before each conversion, so a flag that is not
        // written shows up.
        bool notExported = true;
        Lines log;
        ASSERT_TRUE(exportPrivateKeyBlob(db(qbtest::readFile(d / "k.blob")), out, notExported, log)) << log.text;
        EXPECT_FALSE(notExported);
        // Compared as hex, so a failure prints readable text.
        EXPECT_EQ(toHex(out), toHex(db(qbtest::readFile(d / "k.der"))));
    }
    DataBuffer out;
    bool ne = false;
    Lines log;
    // Uses the blob left in the directory by the last row. Cut to 100 octets it still starts with
    // a proper header, but the numbers announced there run past the end.
    EXPECT_FALSE(exportPrivateKeyBlob(db(qbtest::readFile(d / "k.blob").substr(0, 100)), out, ne, log));
}

// Follows the key through the layers: MY store, certificate context, key container, DER. The
// second half does the same with a context that did not come from a store.
TEST(CertRepository, KeyContainerGivesTheStoredKeyAsPkcs1)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string der = qbtest::readFile(f.path("cert.der"));
    UserStores home;
    CertStore my = home.open("MY");
    // The certificate is passed again with the key on the next step, which is how the store knows
    // which certificate the key belongs to.
    ASSERT_TRUE(my.addCertificate(der));
    // Kept as PKCS#8 PEM, handed out as PKCS#1 DER.
    ASSERT_TRUE(my.addPrivateKey(der, qbtest::readFile(f.path("key8.pem"))));
    Lines log;
    // Opened after the certificate and key are in place, and while home is still alive to provide
    // the user stores.
    std::unique_ptr<CertificateStore> store(CertificateStore::openCurrentUserMy(true, log));
    ASSERT_TRUE(store);
    StringBuffer description;
    store->getDescription(description);
    EXPECT_STREQ(description.getString(), "(registry) HKEY_CURRENT_USER/[Current User Certificate Store]");
    std::unique_ptr<Certificate> c(Certificate::createFromDer(reinterpret_cast<const unsigned char *>(der.data()),
                                                              uint32_t(der.size()), log, 0));
    // The serial is taken from the certificate itself, so the search gets the spelling that the
    // library produces.
    XString serial;
    c->getSerialNumber(serial, log);
    std::unique_ptr<MsCertificate> m(store->FindCertBySerialAndIssuerCN(serial.getUtf8(), "test.example", log, true));
    ASSERT_TRUE(m) << log.text;
    std::unique_ptr<KeyContainer> k(KeyContainer::openCertKeyContainer(*m, log));
    ASSERT_TRUE(k);
    DataBuffer key;
    // Starts as true; the final check on ne follows a later call, so here the proof is the key
    // itself.
    bool ne = true;
    ASSERT_TRUE(k->GetPrivateKeyToDER(true, key, ne, log));
    EXPECT_EQ(toHex(key), toHex(db(qbtest::readFile(f.path("key1.der")))));
    DataBuffer none;
    // With true the call succeeds without giving the key: it returns true, sets ne and leaves the
    // buffer empty. The copy below passes false and gets the key. Callers have to look at the
    // flag, not just at the result.
    EXPECT_TRUE(m->exportPrivateKeyToDer(true, none, ne, log));
    EXPECT_TRUE(ne);
    EXPECT_EQ(none.getSize(), 0u);
    // A context made from the DER alone finds the key once linked to the store.
    std::unique_ptr<MsCertificate> bare(
        MsCertificate::createFromDer(reinterpret_cast<const unsigned char *>(der.data()), uint32_t(der.size()), log));
    ASSERT_TRUE(bare);
    Lines check;
    // Before linking, the context knows no store and therefore no key, so the check must fail and
    // say why.
    EXPECT_FALSE(bare->checkPrivateKey(check));
    EXPECT_TRUE(check.has("Cannot acquire private key via CryptoAPI"));
    // Takes the folder of the store in which certificate and key lie; afterwards the same check on
    // the same object succeeds.
    ASSERT_TRUE(bare->linkPrivateKey(my.folder(), false, false, log));
    EXPECT_TRUE(bare->checkPrivateKey(log));
    // A clone keeps the link to the store and can export the key by itself.
    std::unique_ptr<MsCertificate> copy(bare->clone());
    DataBuffer viaCopy;
    ASSERT_TRUE(copy->exportPrivateKeyToDer(false, viaCopy, ne, log));
    EXPECT_EQ(toHex(viaCopy), toHex(db(qbtest::readFile(f.path("key1.der")))));
}

TEST(CertRepository, ContextRecordsNamesPurposesAndMailAddress)
{
    using Parts = std::vector<std::pair<std::string, std::string>>;
    // One name component may hold several attributes joined by +. With true the known attribute CN
    // is kept from it and the OID one dropped; with false, on the next line, the whole component
    // goes and just O=B is left.
    EXPECT_EQ(MsCertificate::splitName("CN=A + OID.1.2.3.4=7, O=B", true), (Parts{{"CN", "A"}, {"O", "B"}}));
    EXPECT_EQ(MsCertificate::splitName("CN=A + OID.1.2.3.4=7, O=B", false), (Parts{{"O", "B"}}));
    // Attribute names are turned to upper case and blanks around names and values are cut, but the
    // quotes around a value with a comma stay part of the value.
    EXPECT_EQ(MsCertificate::splitName("c=DE, O=\"Quen, Brook\", cn = x ", true),
              (Parts{{"C", "DE"}, {"O", "\"Quen, Brook\""}, {"CN", "x"}}));
    qbtest::TempDir d;
    // Two purposes that have flags of their own and one given as a bare identifier, which must not
    // set any of the flags checked below. Two mail addresses stand around a DNS name.
    const Made m = makeCert(d, "eku", "/CN=purposes",
                            "-addext extendedKeyUsage=serverAuth,emailProtection,1.3.6.1.5.5.7.3.5 "
                            "-addext subjectAltName=email:first@example.org,DNS:x.example,email:last@example.org");
    Lines log;
    std::unique_ptr<MsCertificate> ms(
        MsCertificate::createFromDer(reinterpret_cast<const unsigned char *>(m.der.data()), uint32_t(m.der.size()), log));
    ASSERT_TRUE(ms);
    // Besides the single flags there is one that says the extension is present at all, so a
    // certificate without it can be told from one that lists other purposes.
    EXPECT_TRUE(ms->hasExtendedKeyUsage && ms->serverAuth && ms->emailProtection);
    EXPECT_FALSE(ms->clientAuth || ms->codeSigning || ms->timeStamping);
    // Of several mail addresses the last one is kept, and the DNS name between them is passed
    // over.
    EXPECT_EQ(ms->rfc822Name, "last@example.org");
    EXPECT_EQ(ms->subjectParts, (Parts{{"CN", "purposes"}}));
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string plain = qbtest::readFile(f.path("cert.der"));
    // The counterpart: a certificate with neither purposes nor a mail address must leave the flag
    // false and the address empty.
    std::unique_ptr<MsCertificate> none(
        MsCertificate::createFromDer(reinterpret_cast<const unsigned char *>(plain.data()), uint32_t(plain.size()), log));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->hasExtendedKeyUsage);
    EXPECT_EQ(none->rfc822Name, "");
}
