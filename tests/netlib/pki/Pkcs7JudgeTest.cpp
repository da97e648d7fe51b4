// The PKCS#7 message model judged by openssl: its enveloped data opens with
// the recipient's key and ours opens with openssl cms for every content
// cipher; openssl's PKCS#12 EncryptedData opens with the password; signed
// data through the facade must chain to a ROOT store; the facade's public-key
// route end to end; and the reader's refusals.
#include "PkiFixture.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/XString.h"
#include "netlib/crypto/ClsCrypt.h"
#include "netlib/crypto/CryptNames.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/AsnItem.h"
#include "netlib/pki/CertStore.h"
#include "netlib/pki/Certificate.h"
#include "netlib/pki/ClsCert.h"
#include "netlib/pki/CryptPkiRoute.h"
#include "netlib/pki/Pkcs7.h"
#include "netlib/pki/SystemCerts.h"
#include "netlib/pki/CertMgr.h"
#include "netlib/pki/TesvarnX509.h"
#include "netlib/xml/ClsXml.h"

#include "PkiLogAndStores.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace pkitest;

namespace {
// One certificate holder as the tests need it: the certificate and private key as raw DER, and the
// identity by which a message names its recipient. The strings carry binary data, so they are
// handed on with their size. serial is hex text, while issuerDer is the encoded issuer name that
// unenvelope2 compares.
struct Recipient {
    std::string certDer, keyDer, serial, issuerCn, issuerDer;
};

// Reads both files and takes the identity fields from the parsed certificate, so the expected
// values follow whatever the fixture made. If the certificate does not parse, the expectation
// fails but the function still returns, with serial, issuerCn and issuerDer empty. The key bytes
// are not checked here.
Recipient recipient(const std::string &certPath, const std::string &keyPath)
{
    Recipient r;
    r.certDer = qbtest::readFile(certPath);
    r.keyDer = qbtest::readFile(keyPath);
    LogNull log;
    std::unique_ptr<Certificate> c(Certificate::createFromDer(
        reinterpret_cast<const unsigned char *>(r.certDer.data()), static_cast<uint32_t>(r.certDer.size()), log, 0));
    EXPECT_TRUE(c);
    if (c) {
        XString s, cn;
        c->getSerialNumber(s, log);
        c->getIssuerPart("CN", cn, log);
        r.serial = s.getUtf8();
        r.issuerCn = cn.getUtf8();
        DataBuffer issuer;
        // The issuer is kept in its encoded form as well as by common name, because unenvelope2 is
        // given the whole name in DER, while the signer and repository checks work with the CN.
        EXPECT_TRUE(certificateIssuerDer(*c, issuer, log));
        r.issuerDer.assign(reinterpret_cast<const char *>(issuer.getData()), issuer.getSize());
    }
    return r;
}

// Hands back a raw pointer that the caller must place with an owner: the tests give it to a
// unique_ptr, to an ExtPtrArray set to own its objects, or to the facade's route.
Certificate *certOf(const std::string &der)
{
    LogNull log;
    return Certificate::createFromDer(reinterpret_cast<const unsigned char *>(der.data()),
                                      static_cast<uint32_t>(der.size()), log, 0);
}

// A second RSA recipient, made once.
const std::string &secondDir()
{
    // Function statics keep the directory and its files until the process ends, so the tests that
    // need a second recipient share one key pair and do not pay for key generation again.
    static qbtest::TempDir d;
    static bool made = false;
    if (!made) {
        // Set before the commands run, so a failing openssl is reported once, in the first test
        // that gets here, and is not tried again by later ones.
        made = true;
        EXPECT_TRUE(sh("openssl req -x509 -newkey rsa:1024 -nodes -keyout " + q(d / "k2.pem") + " -out " +
                       q(d / "c2.pem") + " -days 30 -subj '/O=Quen Test/CN=second'"));
        EXPECT_TRUE(sh("openssl x509 -in " + q(d / "c2.pem") + " -outform DER -out " + q(d / "c2.der")));
        // The -traditional switch writes the bare PKCS#1 RSAPrivateKey instead of a PKCS#8
        // wrapper, so k2.der is the RSA key structure itself.
        EXPECT_TRUE(sh("openssl rsa -in " + q(d / "k2.pem") + " -traditional -outform DER -out " + q(d / "k2.der")));
    }
    // The path is static too, since a reference to it is returned and must outlive the call.
    static const std::string path = d.path().string();
    return path;
}
} // namespace

// For each cipher, openssl encrypts to the fixture certificate, the reader parses the result, and
// unenvelope2 picks the recipient by serial and issuer and decrypts with the given key. The tail
// reuses the last message to show that a wrong key and a wrong issuer each yield no content.
TEST(Pkcs7Judge, OpensslEnvelopedOpensWithTheRecipientKey)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const Recipient r = recipient(f.path("cert.der"), f.path("key1.der"));
    const std::string msg = qbtest::randomBytes(700, 3); // long enough for the external octets list
    qbtest::writeFile(f.path("env-in.bin"), msg);
    struct Case {
        const char *args;
    };
    const Case cases[] = {
        {"-aes128"},
        {"-aes192"},
        {"-aes256"},
        {"-des3"},
        {"-rc2 -provider legacy -provider default"},
        {"-aes128 -keyopt rsa_padding_mode:oaep"},
        {"-aes256 -stream"}, // indefinite lengths, content in chunks
    };
    // Each round overwrites env-ossl.p7. The checks after the loop read that file again, so they
    // work on the last case, the streamed AES-256 message; moving or reordering cases changes what
    // they test.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const std::string out = f.path("env-ossl.p7");
        // The case text holds both message options and recipient options, and these go to
        // different places on the command line. For "-aes128 -keyopt rsa_padding_mode:oaep" the
        // recipient part gains "-keyopt rsa_padding_mode:oaep" and args shrinks to "-aes128".
        std::string args = c.args;
        std::string recip = " -recip " + q(f.path("cert.pem"));
        if (args.find("-keyopt") != std::string::npos) {
            // openssl takes -keyopt after the recipient it applies to.
            recip += " " + args.substr(args.find("-keyopt"));
            // Cut only after the tail has been copied to recip, and from the space before -keyopt
            // so that no trailing blank stays. In the other order the padding option would be lost
            // and the case would silently test the default padding.
            args = args.substr(0, args.find(" -keyopt"));
        }
        ASSERT_TRUE(sh("openssl cms -encrypt -binary " + args + " -in " + q(f.path("env-in.bin")) + recip +
                       " -outform DER -out " + q(out)));
        Pkcs7 p;
        // Starts as true so that the expectation below proves the call itself sets it to false;
        // starting from false would prove nothing.
        bool api = true;
        Lines log;
        ASSERT_TRUE(p.ExtractCertsFromSignedData1(db(qbtest::readFile(out)), nullptr, api, nullptr, log, false))
            << log.text;
        EXPECT_FALSE(api);
        // Fatal on a mismatch, because the steps below work on enveloped data and would say
        // nothing useful about another content type.
        ASSERT_EQ(p.contentType(), Pkcs7::kEnvelopedData);
        DataBuffer plain;
        ASSERT_TRUE(p.unenvelope2(r.serial.c_str(), db(r.issuerDer), db(r.keyDer), plain, log, false)) << log.text;
        // Compared inside EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print 700
        // random bytes into the test log.
        EXPECT_TRUE(str(plain) == msg);
        // The serial with a leading "00" still names the recipient.
        plain.clear();
        EXPECT_TRUE(p.unenvelope2(("00" + r.serial).c_str(), db(r.issuerDer), db(r.keyDer), plain, log, false));
    }
    // Another key, another issuer name: no content.
    const std::string other = secondDir();
    Pkcs7 p;
    bool api = false;
    LogNull quiet;
    ASSERT_TRUE(p.ExtractCertsFromSignedData1(db(qbtest::readFile(f.path("env-ossl.p7"))), nullptr, api, nullptr,
                                              quiet, false));
    DataBuffer plain;
    // Serial and issuer are right here, so the recipient is found and the failure must come from
    // the RSA key, which does not belong to the certificate the message was encrypted to.
    EXPECT_FALSE(p.unenvelope2(r.serial.c_str(), db(r.issuerDer), db(qbtest::readFile(other + "/k2.der")), plain,
                               quiet, false));
    Lines log;
    const Recipient second = recipient(other + "/c2.der", other + "/k2.der");
    // The reverse case: the key and the serial are right but the issuer name is the second
    // certificate's. The serial alone must not select a recipient, and the log line shows that the
    // search stopped there, before any decryption.
    EXPECT_FALSE(p.unenvelope2(r.serial.c_str(), db(second.issuerDer), db(r.keyDer), plain, log, false));
    EXPECT_TRUE(log.has("No matching RecipientInfo found."));
}

// Encrypts one message to two certificates with each cipher and lets openssl open it with either
// private key, then reads it back to check recipient order and the content algorithm. The last
// part shows that one unusable certificate spoils the whole call.
TEST(Pkcs7Judge, OursOpensWithOpensslForEveryContentCipher)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string other = secondDir();
    const Recipient r2 = recipient(other + "/c2.der", other + "/k2.der");
    struct Case {
        int algId, keyLength;
        const char *oid;
    };
    // The pairs pin how algorithm and key length choose the identifier. An AES length of 100 is no
    // AES size and comes out as AES-128, whose OID ends in 1.2. DES splits at the length: 192
    // gives triple DES, 40 gives single DES. RC2 has one OID for both lengths, because its
    // effective key length travels in the parameters.
    const Case cases[] = {
        {kCryptAes, 100, "2.16.840.1.101.3.4.1.2"}, {kCryptAes, 192, "2.16.840.1.101.3.4.1.22"},
        {kCryptAes, 256, "2.16.840.1.101.3.4.1.42"}, {kCryptDes, 192, "1.2.840.113549.3.7"},
        {kCryptDes, 40, "1.3.14.3.2.7"},            {kCryptRc2, 40, "1.2.840.113549.3.2"},
        {kCryptRc2, 128, "1.2.840.113549.3.2"},
    };
    const std::string msg = "sent to two certificate holders\n" + qbtest::randomBytes(300, 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.oid + std::string(" ") + std::to_string(c.keyLength));
        ExtPtrArray certs;
        // The array frees its certificates when it goes out of scope, which is why the raw
        // pointers from certOf can be appended without being kept anywhere else.
        certs.setOwnsObjects(true);
        certs.appendPtr(certOf(qbtest::readFile(f.path("cert.der"))));
        certs.appendPtr(certOf(r2.certDer));
        DataBuffer der;
        Lines log;
        ASSERT_TRUE(Pkcs7::createEnveloped(db(msg), c.algId, c.keyLength, certs, der, log, false)) << log.text;
        qbtest::writeFile(f.path("ours.p7"), str(der));
        // The same file must open with each key in turn, which shows that the content key was
        // wrapped separately for both holders and not just for the first.
        for (const auto &key : {f.path("key8.pem"), other + "/k2.pem"}) {
            // The legacy provider is needed for RC2 and single DES. Standard error is merged into
            // the output, so an openssl diagnostic also breaks the comparison with msg and shows
            // up in the failure text.
            auto res = qbtest::run("openssl cms -decrypt -binary -provider legacy -provider default -inform DER -in " +
                                   q(f.path("ours.p7")) + " -inkey " + q(key) + " 2>&1");
            EXPECT_EQ(res.exitCode, 0) << res.out;
            EXPECT_TRUE(res.out == msg) << res.out.substr(0, 200);
        }
        // The recipients stand in the certificates' order, and the
        // identifier is the one asked for.
        Pkcs7 p;
        bool api = false;
        ASSERT_TRUE(p.ExtractCertsFromSignedData1(der, nullptr, api, nullptr, log, false));
        ASSERT_EQ(p.envelopedData()->m_recipients.getCount(), 2);
        StringBuffer s;
        // Index 1 is the second recipient, counted from zero, so it must carry the serial of the
        // certificate appended second.
        p.envelopedData()->m_recipients.at<RecipientInfo>(1)->getSerialNumber(s);
        EXPECT_TRUE(s.equalsIgnoreCase(r2.serial.c_str())) << s.getString();
        EXPECT_STREQ(p.envelopedData()->m_contentAlg.m_oid.getString(), c.oid);
    }
    // A recipient without an RSA key fails the whole message.
    ExtPtrArray certs;
    certs.setOwnsObjects(true);
    certs.appendPtr(certOf(qbtest::readFile(f.path("cert.der"))));
    ASSERT_TRUE(sh("openssl req -x509 -key " + q(f.path("dsa.pem")) + " -subj /CN=dsa -days 3 -outform DER -out " +
                   q(f.path("dsa-cert.der"))));
    // The first certificate is a usable RSA one and the DSA one comes after it, so the failure
    // arises when a good recipient already stands in the list. A message that silently left out
    // one holder would be worse than none.
    certs.appendPtr(certOf(qbtest::readFile(f.path("dsa-cert.der"))));
    DataBuffer der;
    Lines log;
    EXPECT_FALSE(Pkcs7::createEnveloped(db(msg), kCryptAes, 128, certs, der, log, false));
    // The buffer was empty before the call and must stay so: a caller that overlooks the return
    // value finds no half-built message to send.
    EXPECT_EQ(der.getSize(), 0u);
    EXPECT_TRUE(log.has("Failed to build PKCS7 enveloped."));
}

// Builds PKCS#12 files with the older password schemes, digs out the encrypted part that holds the
// certificate, and gives it to the reader with the password. Decryption happens during parsing, so
// the plaintext is then found in the parsed message's m_decrypted.
TEST(Pkcs7Judge, EncryptedDataOfOpensslPkcs12OpensWithThePassword)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string certDer = qbtest::readFile(f.path("cert.der"));
    struct Case {
        const char *pbe;
        std::string password;
    };
    // The passwords vary along with the ciphers: a single character, one with a space that needs
    // shell quoting, some longer than a hash block, and one outside ASCII. PKCS#12 derives its
    // keys from a two-byte character form, so the last one fails if the UTF-8 bytes are used
    // unconverted.
    const Case cases[] = {
        {"PBE-SHA1-3DES", "x"},
        {"PBE-SHA1-2DES", "secret"},
        {"PBE-SHA1-RC2-40", std::string(40, 'k')},
        {"PBE-SHA1-RC2-128", "pass word"},
        {"PBE-SHA1-RC4-128", std::string(100, 'z')}, // longer than the 64 bytes the derivation once cut to
        {"PBE-SHA1-RC4-40", "Grüße"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pbe);
        const std::string p12 = f.path("p.p12");
        ASSERT_TRUE(sh("openssl pkcs12 -export -provider legacy -provider default -in " + q(f.path("cert.pem")) +
                       " -inkey " + q(f.path("key8.pem")) + " -certpbe " + c.pbe + " -keypbe " + c.pbe +
                       " -passout pass:" + q(c.password) + " -out " + q(p12)));
        // PFX { version, ContentInfo(data: AuthenticatedSafe), mac }: take the
        // AuthenticatedSafe's EncryptedData.
        const std::string bytes = qbtest::readFile(p12);
        LogNull quiet;
        std::unique_ptr<Asn1> pfx(
            Asn1::decodeDer(reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                            nullptr, quiet));
        ASSERT_TRUE(pfx);
        DataBuffer safeDer;
        // Step by step: childAt(1) of the PFX is its ContentInfo, childAt(1) of that is the [0]
        // wrapper, and childAt(0) is the OCTET STRING. Its content is itself DER, which is why a
        // second decode follows.
        pfx->childAt(1)->childAt(1)->childAt(0)->appendContent(safeDer);
        std::unique_ptr<Asn1> safe(Asn1::decodeDer(safeDer.getData(), safeDer.getSize(), nullptr, quiet));
        ASSERT_TRUE(safe);
        DataBuffer encryptedDer;
        for (int i = 0; i < safe->numChildren(); ++i) {
            StringBuffer oid;
            safe->childAt(i)->childAt(0)->oidToText(oid);
            // The safe may hold several ContentInfo entries, and the one of type encryptedData is
            // wanted. It is encoded again as a whole, OID included, because the reader expects a
            // complete ContentInfo and not just the encrypted body.
            if (oid.equals("1.2.840.113549.1.7.6"))
                safe->childAt(i)->encodeDer(encryptedDer, false, nullptr, quiet);
        }
        // Without this check a safe holding no encrypted entry would pass an empty buffer on, and
        // the failure would look like a fault of the reader.
        ASSERT_NE(encryptedDer.getSize(), 0u);
        Pkcs7 p;
        bool api = false;
        Lines log;
        ASSERT_TRUE(p.ExtractCertsFromSignedData1(encryptedDer, c.password.c_str(), api, nullptr, log, false))
            << log.text;
        ASSERT_EQ(p.contentType(), Pkcs7::kEncryptedData);
        // The SafeContents holds the certificate bag with the certificate.
        EXPECT_NE(str(p.encryptedData()->m_decrypted).find(certDer), std::string::npos);
        Lines wrong;
        const bool opened =
            p.ExtractCertsFromSignedData1(encryptedDer, (c.password + "!").c_str(), api, nullptr, wrong, false);
        // A wrong password need not be noticed: RC4 has no padding to check, so it just yields
        // other bytes. Either outcome is accepted, refusal or an opened result without the
        // certificate. As p was used for the right password just before, this also catches
        // plaintext left over from that call.
        EXPECT_TRUE(!opened || str(p.encryptedData()->m_decrypted).find(certDer) == std::string::npos);
        if (!opened) {
            // After a refused parse the object must not still claim the type of the message it
            // held before.
            EXPECT_EQ(p.contentType(), Pkcs7::kNone);
        }
    }
    // openssl's own default (PBES2 with AES) is no PKCS#12 PBE: refused by name.
    ASSERT_TRUE(sh("openssl pkcs12 -export -in " + q(f.path("cert.pem")) + " -inkey " + q(f.path("key8.pem")) +
                   " -passout pass:pw -out " + q(f.path("pbes2.p12"))));
    const std::string bytes = qbtest::readFile(f.path("pbes2.p12"));
    LogNull quiet;
    std::unique_ptr<Asn1> pfx(Asn1::decodeDer(reinterpret_cast<const unsigned char *>(bytes.data()),
                                              static_cast<uint32_t>(bytes.size()), nullptr, quiet));
    ASSERT_TRUE(pfx);
    DataBuffer safeDer, encryptedDer;
    pfx->childAt(1)->childAt(1)->childAt(0)->appendContent(safeDer);
    std::unique_ptr<Asn1> safe(Asn1::decodeDer(safeDer.getData(), safeDer.getSize(), nullptr, quiet));
    ASSERT_TRUE(safe && safe->numChildren() > 0);
    // Takes the first entry without looking at its OID, relying on openssl writing the encrypted
    // certificate safe first. A plain data entry here would not lead to the password refusal
    // expected below.
    safe->childAt(0)->encodeDer(encryptedDer, false, nullptr, quiet);
    Pkcs7 p;
    bool api = false;
    Lines log;
    EXPECT_FALSE(p.ExtractCertsFromSignedData1(encryptedDer, "pw", api, nullptr, log, false));
    EXPECT_TRUE(log.has("Cannot password decrypt using this algorithm")) << log.text;
    EXPECT_TRUE(log.has("D:oid=1.2.840.113549.1.5.13")) << log.text;
}

// Feeds the reader the content types that have no encryption or signature, and hand-made malformed
// structures, checking the result, the remaining content type and the logged reason. Plain data is
// accepted; digested data is well formed but still refused.
TEST(Pkcs7Judge, ReaderTypesAndRefusals)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(sh("openssl cms -data_create -binary -in " + q(f.path("msg.txt")) + " -outform DER -out " +
                   q(f.path("data.p7"))));
    ASSERT_TRUE(sh("openssl cms -digest_create -binary -in " + q(f.path("msg.txt")) + " -outform DER -out " +
                   q(f.path("digest.p7"))));
    // The hand-made cases are complete DER, so their lengths must add up when one is edited. In
    // the first, 0x11 is 17 octets: 11 for the OID with its header and 6 for the [0] element. In
    // the last, 0x0b is 11, the OID alone.
    auto hexDer = [](const std::string &hex) { return db(fromHex(hex)); };
    struct Case {
        const char *name;
        DataBuffer der;
        bool ok;
        int type;
        const char *logLine;
    };
    Case cases[] = {
        {"data", db(qbtest::readFile(f.path("data.p7"))), true, Pkcs7::kData, ""},
        {"digested", db(qbtest::readFile(f.path("digest.p7"))), false, Pkcs7::kNone, ""},
        // SEQUENCE { OID 1.2.840.113549.1.7.4, [0] { SEQUENCE {} } }
        {"signed and enveloped", hexDer("3011 0609 2a864886f70d010704 a004 3002 0500"), false, Pkcs7::kNone, ""},
        {"first child not an OID", hexDer("3005 0203 010001"), false, Pkcs7::kNone,
         "Expected oid tag for 1st child in PKCS7"},
        {"unknown content type", hexDer("300b 0609 2a864886f70d010709"), false, Pkcs7::kNone, "UnexpectedOid"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pkcs7 p;
        bool api = false;
        Lines log;
        EXPECT_EQ(p.ExtractCertsFromSignedData1(c.der, nullptr, api, nullptr, log, false), c.ok) << log.text;
        // The type is checked on refusals too: a failed parse has to leave kNone, so that later
        // calls do not take the object for a usable message.
        EXPECT_EQ(p.contentType(), c.type);
        EXPECT_TRUE(log.has(c.logLine)) << log.text;
        if (c.type == Pkcs7::kData) {
            EXPECT_EQ(str(p.data()->m_content), qbtest::readFile(f.path("msg.txt")));
        }
    }
}

// Checks algorithm identifiers in both directions. Reading goes from DER to the XML form and from
// there into the struct; writing goes from the struct to an ASN.1 tree, whose DER is judged by
// openssl and then read back.
TEST(Pkcs7Judge, AlgorithmIdentifierParametersRoundTrip)
{
    // RC2 versions name the effective key length; others are refused.
    const std::pair<int, int> rc2[] = {{160, 40}, {52, 56}, {120, 64}, {58, 128}, {256, -1}, {59, -1}};
    // A value of -1 marks a version that must be refused. For the others the expected number is
    // the key length in bits, so version 160 must read as 40 and version 58 as 128; the version is
    // a code and not the length itself.
    for (auto [version, bits] : rc2) {
        SCOPED_TRACE(version);
        LogNull log;
        std::unique_ptr<Asn1> node(Asn1::newSequence());
        node->appendChild(Asn1::newOid("1.2.840.113549.3.2"));
        Asn1 *params = Asn1::newSequence();
        params->appendChild(Asn1::newIntegerFromInt(version));
        params->appendChild(Asn1::newOctetString(reinterpret_cast<const unsigned char *>("12345678"), 8));
        // The parameters are attached to the sequence and not freed here; the unique_ptr holds
        // just the root, and the tree is relied on to release what was appended to it.
        node->appendChild(params);
        DataBuffer der;
        ASSERT_TRUE(node->encodeDer(der, false, nullptr, log));
        const std::string d = str(der);
        StringBuffer xml;
        ASSERT_TRUE(derToAsnXml(db(d), true, xml, nullptr, log, false));
        ClsXml x;
        ASSERT_TRUE(x.LoadXml(xml.getString(), false));
        AlgorithmIdentifier back;
        EXPECT_EQ(loadAlgorithmIdentifierXml(back, x, log, false), bits > 0);
        if (bits > 0) {
            EXPECT_EQ(back.m_keyLength, bits);
            EXPECT_EQ(str(back.m_iv), "12345678");
        }
    }
    // An RC2 IV of the wrong length becomes 8 random bytes, kept; a PBE
    // identifier's salt and 2048 iterations come back as written.
    AlgorithmIdentifier a;
    a.m_oid.setString("1.2.840.113549.3.2");
    a.m_keyLength = 40;
    a.m_iv.append("123456", 6);
    LogNull log;
    std::unique_ptr<Asn1> rc2node(algorithmIdentifierToAsn(a, log));
    ASSERT_TRUE(rc2node);
    // The call changes the struct it is given: six octets went in and eight are there afterwards.
    // Whoever encrypts the content must therefore take the IV from the struct after this call, or
    // the message would announce a different one from that used.
    EXPECT_EQ(a.m_iv.getSize(), 8u);
    AlgorithmIdentifier pbe;
    pbe.m_oid.setString("1.2.840.113549.1.12.1.3");
    pbe.m_salt.append("saltsalt", 8);
    pbe.m_iterations = 2048;
    std::unique_ptr<Asn1> node(algorithmIdentifierToAsn(pbe, log));
    ASSERT_TRUE(node);
    DataBuffer der;
    node->encodeDer(der, false, nullptr, log);
    qbtest::TempDir d;
    qbtest::writeFile(d / "alg.der", str(der));
    auto parsed = qbtest::run("openssl asn1parse -inform DER -in " + q(d / "alg.der"));
    EXPECT_NE(parsed.out.find("pbeWithSHA1And3-KeyTripleDES-CBC"), std::string::npos) << parsed.out;
    // asn1parse prints integers in hex, so the 2048 iterations appear as 0800.
    EXPECT_NE(parsed.out.find(":0800"), std::string::npos) << parsed.out;
    StringBuffer xml;
    ASSERT_TRUE(derToAsnXml(der, true, xml, nullptr, log, false));
    ClsXml x;
    ASSERT_TRUE(x.LoadXml(xml.getString(), false));
    AlgorithmIdentifier back;
    ASSERT_TRUE(loadAlgorithmIdentifierXml(back, x, log, false));
    EXPECT_EQ(back.m_iterations, 2048);
    EXPECT_EQ(str(back.m_salt), "saltsalt");
    AlgorithmIdentifier unknown;
    unknown.m_oid.setString("1.2.3.4");
    Lines lines;
    // An OID the writer does not know gives a null node along with the log line, so callers have
    // to test the result before appending it to a tree.
    EXPECT_EQ(algorithmIdentifierToAsn(unknown, lines), nullptr);
    EXPECT_TRUE(lines.has("Unrecognized encryption algorithm OID"));
}

// Runs the facade's "pki" mode both ways: encryption to an added certificate, decryption with a
// certificate and key set on the route, and decryption that finds both in the user's store. The
// one message made at the start is opened by all three readers: openssl, the explicit route and
// the store.
TEST(Pkcs7Judge, FacadePublicKeyRouteEnvelopesAndOpens)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const Recipient r = recipient(f.path("cert.der"), f.path("key1.der"));
    const std::string msg = "through the facade\n";
    LogNull quiet;
    // No recipient: refused, no key needed.
    {
        ClsCrypt c;
        c.setCryptAlgorithm("pki");
        Lines log;
        DataBuffer in = db(msg);
        // Without a recipient nobody could ever open the message, so a null result is expected
        // rather than an envelope with an empty recipient list.
        EXPECT_EQ(c.encryptWhole(in, nullptr, log), nullptr);
        EXPECT_TRUE(log.has("No encryption certificates were specified."));
    }
    ClsCrypt enc;
    enc.setCryptAlgorithm("pki");
    enc.setKeyLength(128);
    CryptPkiRoute::of(enc).addEncryptCert(certOf(r.certDer));
    DataBuffer in = db(msg);
    std::unique_ptr<DataBuffer> der(enc.encryptWhole(in, nullptr, quiet));
    ASSERT_TRUE(der);
    XString subject;
    enc.getCertSubject(subject);
    // After encrypting, the facade reports the recipient's certificate as the one of the
    // operation, though no certificate was set for decryption or signing.
    EXPECT_NE(std::string(subject.getUtf8()).find("test.example"), std::string::npos);
    qbtest::writeFile(f.path("facade.p7"), str(*der));
    // The default content cipher is RC2, which openssl keeps in its legacy provider.
    auto res = qbtest::run("openssl cms -decrypt -binary -provider legacy -provider default -inform DER -in " +
                           q(f.path("facade.p7")) + " -inkey " + q(f.path("key8.pem")) + " 2>&1");
    EXPECT_EQ(res.out, msg);
    // Opened with a chosen certificate and key.
    {
        ClsCrypt dec;
        dec.setCryptAlgorithm("pki");
        CryptPkiRoute &route = CryptPkiRoute::of(dec);
        // Certificate and key are set separately: the ClsCert is made from the bare certificate,
        // so without the next line there would be no key to unwrap the content key with.
        route.setDecryptCert(new ClsCert(certOf(r.certDer), nullptr, false));
        route.setPrivateKey(db(r.keyDer));
        Lines log;
        std::unique_ptr<DataBuffer> plain(dec.decryptWhole(*der, log));
        ASSERT_TRUE(plain) << log.text;
        EXPECT_EQ(str(*plain), msg);
        ASSERT_TRUE(route.lastDecryptCert());
    }
    // Opened with the key the user's MY store keeps beside the certificate.
    {
        UserStores home;
        CertStore my = home.open("MY");
        ASSERT_TRUE(my.addCertificate(r.certDer));
        ClsCrypt dec;
        dec.setCryptAlgorithm("pki");
        Lines log;
        std::unique_ptr<DataBuffer> plain(dec.decryptWhole(*der, log));
        // The certificate alone is in the store, so the recipient can be recognised but not
        // served. The same object is used again after the key is added, which shows that a failed
        // attempt does not stop a later one.
        EXPECT_FALSE(plain) << "no key stored yet";
        ASSERT_TRUE(my.addPrivateKey(r.certDer, r.keyDer));
        std::unique_ptr<DataBuffer> plain2(dec.decryptWhole(*der, log));
        ASSERT_TRUE(plain2) << log.text;
        EXPECT_EQ(str(*plain2), msg);
        XString who;
        dec.getCertSubject(who);
        EXPECT_NE(std::string(who.getUtf8()).find("test.example"), std::string::npos);
    }
}

// Verifies two openssl signatures through the facade, one over signed attributes and one made with
// -noattr directly over the content. Each goes through the same three steps: refused while no
// store holds the signer, opened once it is in ROOT, refused again when the content is altered.
TEST(Pkcs7Judge, SignedMessageOpensOnlyWhenItsSignerChainsToARootStore)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string content = qbtest::readFile(f.path("msg.txt"));
    ASSERT_TRUE(sh("openssl cms -sign -binary -noattr -in " + q(f.path("msg.txt")) + " -signer " + q(f.path("cert.pem")) +
                   " -inkey " + q(f.path("key8.pem")) + " -outform DER -nodetach -out " + q(f.path("noattr.p7"))));
    for (const char *file : {"signed.p7", "noattr.p7"}) {
        SCOPED_TRACE(file);
        const std::string signedDer = qbtest::readFile(f.path(file));
        // Made anew for each file, because the first expectation needs a ROOT store that does not
        // yet hold the signer from the round before.
        UserStores home;
        // Each call builds its own ClsCrypt, so no outcome can rest on a certificate remembered
        // from an earlier one. body is emptied on failure, which keeps a previous message from
        // being compared by mistake.
        auto open = [&](const std::string &der, std::string &body) {
            ClsCrypt c;
            c.setCryptAlgorithm("pki");
            DataBuffer in = db(der);
            Lines log;
            std::unique_ptr<DataBuffer> out(c.decryptWhole(in, log));
            body = out ? str(*out) : "";
            return out != nullptr;
        };
        std::string body;
        EXPECT_FALSE(open(signedDer, body)) << "the signer is trusted by no store";
        CertStore root = home.open("ROOT");
        // The signer's certificate is self-signed, so placing it in ROOT makes it its own trust
        // anchor and completes the chain in one step.
        ASSERT_TRUE(root.addCertificate(qbtest::readFile(f.path("cert.der"))));
        ASSERT_TRUE(open(signedDer, body));
        // The fixture's message was signed as text, with its line end as CRLF.
        EXPECT_EQ(body, std::string(file) == "signed.p7" ? "a message to sign\r\n" : content);
        std::string tampered = signedDer;
        const size_t at = tampered.find("a message");
        ASSERT_NE(at, std::string::npos);
        // One letter changes inside the embedded content and the length stays the same. The DER is
        // still well formed, so the refusal has to come from the digest or signature and not from
        // the parser.
        tampered[at] = 'A';
        EXPECT_FALSE(open(tampered, body));
    }
}

// Covers the entry points that take a provider name. Encryption with an unavailable provider must
// go on with the default one and say so in the log, and decryption finds its key in the user's
// store.
TEST(Pkcs7Judge, MessageServicesFallBackToTheDefaultProvider)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const Recipient r = recipient(f.path("cert.der"), f.path("key1.der"));
    ExtPtrArray certs;
    certs.setOwnsObjects(true);
    certs.appendPtr(certOf(r.certDer));
    const std::string msg = "through the message services\n";
    Lines log;
    DataBuffer out;
    // Empty input is refused before the provider or the certificates matter; the log names the
    // size as the reason.
    EXPECT_FALSE(Pkcs7::msEncrypt("", "", nullptr, 0, out, certs, log));
    EXPECT_TRUE(log.has("Nothing to encrypt, data size is zero"));
    // A smart-card provider does not exist here: the default one encrypts.
    ASSERT_TRUE(Pkcs7::msEncrypt("Gemplus GemSAFE Card CSP v1.0", "card", reinterpret_cast<const unsigned char *>(msg.data()),
                                 static_cast<uint32_t>(msg.size()), out, certs, log))
        << log.text;
    EXPECT_TRUE(log.has("(warning) Unable to acquire requested CSP."));
    // With no cipher chosen by the caller the content is encrypted with RC2, which is why openssl
    // needs its legacy provider to open it below.
    EXPECT_TRUE(log.has("D:encryptOid=1.2.840.113549.3.2"));
    qbtest::writeFile(f.path("ms.p7"), str(out));
    auto res = qbtest::run("openssl cms -decrypt -binary -provider legacy -provider default -inform DER -in " +
                           q(f.path("ms.p7")) + " -inkey " + q(f.path("key8.pem")) + " 2>&1");
    EXPECT_EQ(res.out, msg);
    // Opened with the key of the user's MY store; a signed message is refused.
    UserStores home;
    CertStore my = home.open("MY");
    ASSERT_TRUE(my.addCertificate(r.certDer));
    ASSERT_TRUE(my.addPrivateKey(r.certDer, r.keyDer));
    DataBuffer plain;
    Certificate *who = nullptr;
    ASSERT_TRUE(Pkcs7::msDecrypt(out, plain, &who, log)) << log.text;
    // msDecrypt passes the certificate out as a raw pointer that the caller must free. It is taken
    // over right after the fatal check, so the later expectations cannot leak it.
    std::unique_ptr<Certificate> owned(who);
    EXPECT_EQ(str(plain), msg);
    EXPECT_TRUE(who);
    Lines low;
    // A signed message needs no key to read, but this function decrypts, so it must turn the
    // message away by its type instead of handing out content whose signature it has not checked.
    EXPECT_FALSE(Pkcs7::msDecryptLowLevel(db(qbtest::readFile(f.path("signed.p7"))), plain, nullptr, low));
    EXPECT_TRUE(low.has("Not a PKCS7 enveloped message."));
}

// With -keyid openssl names the recipient by subject key identifier and leaves out issuer and
// serial. The usual lookup has nothing to compare then, so the facade has to find the certificate
// in the stores by that identifier and use the key kept with it.
TEST(Pkcs7Judge, RecipientNamedByKeyIdentifierIsFoundInTheStores)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const Recipient r = recipient(f.path("cert.der"), f.path("key1.der"));
    ASSERT_TRUE(sh("openssl cms -encrypt -binary -aes256 -keyid -in " + q(f.path("msg.txt")) + " -recip " +
                   q(f.path("cert.pem")) + " -outform DER -out " + q(f.path("keyid.p7"))));
    const DataBuffer der = db(qbtest::readFile(f.path("keyid.p7")));
    Pkcs7 p;
    bool api = false;
    Lines log;
    ASSERT_TRUE(p.ExtractCertsFromSignedData1(der, nullptr, api, nullptr, log, false)) << log.text;
    ASSERT_EQ(p.envelopedData()->m_recipients.getCount(), 1);
    // Confirms that the message really takes the key identifier form; otherwise the rest would
    // pass by the ordinary issuer and serial match.
    EXPECT_FALSE(p.envelopedData()->m_recipients.at<RecipientInfo>(0)->m_subjectKeyId.isEmpty());
    UserStores home;
    auto open = [&](std::string &body, Lines &lines) {
        ClsCrypt c;
        c.setCryptAlgorithm("pki");
        DataBuffer in;
        in.appendDb(der);
        std::unique_ptr<DataBuffer> out(c.decryptWhole(in, lines));
        body = out ? str(*out) : "";
        return out != nullptr;
    };
    std::string body;
    Lines none;
    // Run while the stores are still empty, to show that the success further down comes from the
    // MY store and from nothing set on the facade.
    EXPECT_FALSE(open(body, none));
    EXPECT_TRUE(none.has("No certificate with private key found.")) << none.text;
    CertStore my = home.open("MY");
    ASSERT_TRUE(my.addCertificate(r.certDer));
    ASSERT_TRUE(my.addPrivateKey(r.certDer, r.keyDer));
    Lines found;
    ASSERT_TRUE(open(body, found)) << found.text;
    EXPECT_EQ(body, qbtest::readFile(f.path("msg.txt")));
}

// Long octet strings can be kept outside the XML, in a list, with the element holding an index
// instead of data. The test resolves such references and inline base64 through the same function.
TEST(Pkcs7Judge, ExternalOctetsNeedTheirEntry)
{
    ExtPtrArray external;
    external.setOwnsObjects(true);
    for (const char *s : {"zero", "one"}) {
        auto *d = new DataBuffer;
        d->append(s, static_cast<uint32_t>(strlen(s)));
        external.appendPtr(d);
    }
    struct Case {
        const char *xml;
        bool ok;
        const char *bytes;
    };
    // With src="ext" the text is a zero-based index: 1 selects "one", and 3 lies past the two
    // entries, so the call fails and leaves the output empty. Without src the text is base64, so
    // the same characters would mean something else.
    const Case cases[] = {
        {"<octets src=\"ext\">1</octets>", true, "one"},
        {"<octets src=\"ext\">3</octets>", false, ""},
        {"<octets>aGVsbG8=</octets>", true, "hello"},
        {"<contextSpecific tag=\"0\" constructed=\"0\">aGk=</contextSpecific>", true, "hi"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        ClsXml x;
        ASSERT_TRUE(x.LoadXml(c.xml, false));
        DataBuffer out;
        EXPECT_EQ(asnXmlOctets(x, &external, out), c.ok);
        EXPECT_EQ(str(out), c.bytes);
    }
}

namespace {
// Builds an AlgorithmIdentifier: the OID, with an explicit NULL as parameters if asked. The node
// belongs to whichever tree it is appended to.
Asn1 *algId(const char *oid, bool withNull)
{
    Asn1 *a = Asn1::newSequence();
    a->appendChild(Asn1::newOid(oid));
    if (withNull)
        a->appendChild(Asn1::newNull());
    return a;
}

Asn1 *octets(const std::string &s)
{
    return Asn1::newOctetString(reinterpret_cast<const unsigned char *>(s.data()), static_cast<uint32_t>(s.size()));
}

// A SignedData whose one signer signs attributes holding messageDigest
// (openssl dgst makes the signature); decoded back from DER so the
// attribute SET can be re-tagged [0].
std::string signedWithDigestAttribute(const PkiFiles &f, const std::string &content, const std::string &digest)
{
    LogNull log;
    const std::string certDer = qbtest::readFile(f.path("cert.der"));
    std::unique_ptr<Certificate> cert(certOf(certDer));
    auto attr = [](const char *oid, Asn1 *value) {
        Asn1 *a = Asn1::newSequence();
        a->appendChild(Asn1::newOid(oid));
        Asn1 *set = Asn1::newSet();
        set->appendChild(value);
        a->appendChild(set);
        return a;
    };
    std::unique_ptr<Asn1> attrs(Asn1::newSet());
    attrs->appendChild(attr("1.2.840.113549.1.9.3", Asn1::newOid("1.2.840.113549.1.7.1")));
    attrs->appendChild(attr("1.2.840.113549.1.9.4", octets(digest)));
    DataBuffer attrsDer;
    attrs->encodeDer(attrsDer, false, nullptr, log);
    // The signature is made over the attributes encoded as a SET, with tag 0x31, although the
    // message stores them under [0]. Signing the stored form instead would give a signature that
    // no verifier accepts.
    qbtest::writeFile(f.path("attrs.der"), str(attrsDer));
    EXPECT_TRUE(sh("openssl dgst -sha256 -sign " + q(f.path("key8.pem")) + " -out " + q(f.path("attrs.sig")) + " " +
                   q(f.path("attrs.der"))));
    // [0] IMPLICIT: the same content under the context tag.
    std::string implicitAttrs = str(attrsDer);
    // Only the tag octet differs, 0x31 becoming 0xA0; the length and everything after it stay
    // valid, so the copy decodes as it stands.
    implicitAttrs[0] = static_cast<char>(0xA0);
    std::unique_ptr<Asn1> signedAttrs(Asn1::decodeDer(reinterpret_cast<const unsigned char *>(implicitAttrs.data()),
                                                      static_cast<uint32_t>(implicitAttrs.size()), nullptr, log));
    XString serialHex;
    cert->getSerialNumber(serialHex, log);
    DataBuffer serial;
    // The serial comes as hex text but an INTEGER needs its octets. Issuer and serial together
    // have to match the embedded certificate, or the verifier could not tell whose key to use.
    StringBuffer(serialHex.getUtf8()).hexDecodeInto(serial);
    Asn1 *ias = Asn1::newSequence();
    ias->appendChild(cert->getIssuerAsn(log));
    ias->appendChild(Asn1::newInteger(serial.getData(), serial.getSize()));
    // The order of these appends is the order of the SignerInfo fields: version, issuer and
    // serial, digest algorithm, signed attributes, signature algorithm, signature. The fields are
    // told apart by position, so none of them can be moved.
    Asn1 *si = Asn1::newSequence();
    si->appendChild(Asn1::newIntegerFromInt(1));
    si->appendChild(ias);
    si->appendChild(algId("2.16.840.1.101.3.4.2.1", true));
    // release() gives the node to the tree; keeping it in the unique_ptr as well would free it
    // twice.
    si->appendChild(signedAttrs.release());
    si->appendChild(algId("1.2.840.113549.1.1.1", true));
    si->appendChild(octets(qbtest::readFile(f.path("attrs.sig"))));
    Asn1 *digestAlgs = Asn1::newSet();
    digestAlgs->appendChild(algId("2.16.840.1.101.3.4.2.1", true));
    Asn1 *eci = Asn1::newSequence();
    eci->appendChild(Asn1::newOid("1.2.840.113549.1.7.1"));
    Asn1 *body = Asn1::newContextConstructed(0);
    body->appendChild(octets(content));
    eci->appendChild(body);
    Asn1 *certs = Asn1::newContextConstructed(0);
    // The certificate sits directly under [0], with no SET around it, because the context tag
    // replaces the SET tag here. The content above is different: its [0] wraps a complete OCTET
    // STRING.
    certs->appendChild(Asn1::decodeDer(reinterpret_cast<const unsigned char *>(certDer.data()),
                                       static_cast<uint32_t>(certDer.size()), nullptr, log));
    Asn1 *signers = Asn1::newSet();
    signers->appendChild(si);
    Asn1 *sd = Asn1::newSequence();
    sd->appendChild(Asn1::newIntegerFromInt(1));
    sd->appendChild(digestAlgs);
    sd->appendChild(eci);
    sd->appendChild(certs);
    sd->appendChild(signers);
    Asn1 *explicit0 = Asn1::newContextConstructed(0);
    explicit0->appendChild(sd);
    std::unique_ptr<Asn1> ci(Asn1::newSequence());
    ci->appendChild(Asn1::newOid("1.2.840.113549.1.7.2"));
    ci->appendChild(explicit0);
    DataBuffer out;
    ci->encodeDer(out, false, nullptr, log);
    return str(out);
}
} // namespace

// Three messages with correctly made signatures differ in the digest they state for the content.
// openssl and the facade both judge each one, so the expected result does not rest on the facade
// alone.
TEST(Pkcs7Judge, SignerWithEmptyMessageDigestFails)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string content = "signed content\n";
    DataBuffer sha;
    LogNull log;
    // The digest as openssl computes it.
    qbtest::writeFile(f.path("content.txt"), content);
    // The digest is fetched as hex text rather than raw octets. The -v switch matters: without it
    // od would replace repeated lines with an asterisk and digits would be missing.
    auto r = qbtest::run("openssl dgst -sha256 -binary " + q(f.path("content.txt")) + " | od -An -v -tx1");
    const std::string digest = fromHex(r.out);
    ASSERT_EQ(digest.size(), 32u);
    UserStores home;
    // The signer is made trusted beforehand, so a refusal below is caused by the digest and not by
    // a missing chain.
    ASSERT_TRUE(home.open("ROOT").addCertificate(qbtest::readFile(f.path("cert.der"))));
    struct Case {
        const char *name;
        std::string digest;
        bool ok;
    };
    // The empty digest is the sharp case: a comparison running over the length of the attribute
    // would compare nothing and succeed. The last case has the right length of 32 octets but other
    // values.
    const Case cases[] = {{"right digest", digest, true}, {"empty digest", "", false}, {"other digest", std::string(32, 'x'), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string der = signedWithDigestAttribute(f, content, c.digest);
        qbtest::writeFile(f.path("made.p7"), der);
        // openssl judges the same message the same way.
        const bool opensslOk = sh("openssl cms -verify -binary -inform DER -in " + q(f.path("made.p7")) +
                                  " -CAfile " + q(f.path("cert.pem")));
        EXPECT_EQ(opensslOk, c.ok);
        ClsCrypt crypt;
        crypt.setCryptAlgorithm("pki");
        DataBuffer in = db(der);
        Lines lines;
        std::unique_ptr<DataBuffer> out(crypt.decryptWhole(in, lines));
        EXPECT_EQ(out != nullptr, c.ok) << lines.text;
        if (out) {
            EXPECT_EQ(str(*out), content);
        }
    }
}

// Cuts and alters good messages and sends the results through the parser and both opening routes.
// The results are not checked, because some changes leave a message readable; what counts is that
// each call returns.
TEST(Pkcs7Judge, DamagedMessagesAreRefusedWithoutHarm)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const Recipient r = recipient(f.path("cert.der"), f.path("key1.der"));
    for (const char *name : {"enveloped.p7", "signed.p7"}) {
        SCOPED_TRACE(name);
        const std::string whole = qbtest::readFile(f.path(name));
        ASSERT_FALSE(whole.empty());
        UserStores home;
        SystemCerts finder;
        // Uses a fresh Pkcs7 for each input, so damage cannot carry over. Messages that still
        // parse go on to both opening functions whatever their content type, which also tries the
        // enveloped path on signed data.
        auto tryOne = [&](const std::string &der) {
            Pkcs7 p;
            bool api = false;
            LogNull quiet;
            if (!p.ExtractCertsFromSignedData1(db(der), "pw", api, &finder, quiet, false))
                return;
            DataBuffer out, certDer;
            bool ne = false, wasSigned = false;
            p.unenvelope2(r.serial.c_str(), db(r.issuerDer), db(r.keyDer), out, quiet, false);
            p.unenvelope3(finder, out, certDer, ne, wasSigned, quiet, false);
        };
        // Every cut, and one changed byte at every position of the first part.
        for (size_t n = 0; n < whole.size(); n += 5)
            tryOne(whole.substr(0, n));
        for (size_t i = 0; i < std::min<size_t>(whole.size(), 300); ++i) {
            std::string d = whole;
            // XOR with a value other than zero changes the octet for certain, so no round repeats
            // the intact message; a SEQUENCE tag of 0x30, for instance, becomes 0x6A. Working on a
            // copy keeps the changes from adding up.
            d[i] = static_cast<char>(d[i] ^ 0x5A);
            tryOne(d);
        }
    }
}

// Reads a message with two signers, checks the fields parsed for each, then verifies it and
// follows the signers' certificates to the places where they are kept: the parsed message, the
// finder's repository and the facade.
TEST(Pkcs7Judge, SignersAreReadAndTheirCertificatesKeptAfterVerifying)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string other = secondDir();
    ASSERT_TRUE(sh("openssl cms -sign -binary -md sha384 -in " + q(f.path("msg.txt")) + " -signer " + q(f.path("cert.pem")) +
                   " -inkey " + q(f.path("key8.pem")) + " -signer " + q(other + "/c2.pem") + " -inkey " +
                   q(other + "/k2.pem") + " -outform DER -nodetach -out " + q(f.path("two.p7"))));
    const std::string der = qbtest::readFile(f.path("two.p7"));
    UserStores home;
    CertStore root = home.open("ROOT");
    ASSERT_TRUE(root.addCertificate(qbtest::readFile(f.path("cert.der"))));
    ASSERT_TRUE(root.addCertificate(qbtest::readFile(other + "/c2.der")));
    Pkcs7 p;
    bool api = false;
    SystemCerts finder;
    Lines log;
    ASSERT_TRUE(p.ExtractCertsFromSignedData1(db(der), nullptr, api, &finder, log, false)) << log.text;
    ASSERT_EQ(p.contentType(), Pkcs7::kSignedData);
    EXPECT_EQ(p.extractedCerts().getCount(), 2);
    // A reference into p, used again after verification; p has to stay alive and must not parse
    // another message in the meantime.
    const ExtPtrArray &signers = p.signedData()->m_signers;
    ASSERT_EQ(signers.getCount(), 2);
    const Recipient a = recipient(f.path("cert.der"), f.path("key1.der"));
    const Recipient b = recipient(other + "/c2.der", other + "/k2.der");
    // A DER SET: openssl sorts the signers by their encoding.
    for (int i = 0; i < 2; ++i) {
        SignerInfo *si = signers.at<SignerInfo>(i);
        // The signer is identified by issuer CN before its other fields are compared, since the
        // position depends on the encoding and the generated certificates differ from run to run.
        const Recipient *want = si->m_issuerCN.equals("second") ? &b : &a;
        EXPECT_TRUE(si->m_serial.equalsIgnoreCase(want->serial.c_str())) << si->m_serial.getString();
        EXPECT_STREQ(si->m_issuerCN.getString(), want->issuerCn.c_str());
        EXPECT_STREQ(si->m_digestAlgOid.getString(), "2.16.840.1.101.3.4.2.2");
        // SHA-384 gives 384 / 8 = 48 octets, in line with the digest OID checked just above.
        EXPECT_EQ(si->m_messageDigest.getSize(), 48u);
        EXPECT_EQ(si->m_signingTime.getLength(), 13) << si->m_signingTime.getString(); // YYMMDDHHMMSSZ
        EXPECT_STREQ(si->m_contentType.getString(), "1.2.840.113549.1.7.1");
    }
    DataBuffer content;
    ASSERT_TRUE(p.verifyOpaqueSignature(content, finder, log, false)) << log.text;
    // Signed with -binary, so the line end stays a bare LF, unlike in the fixture's own signed.p7.
    EXPECT_EQ(str(content), "a message to sign\n");
    ASSERT_EQ(p.signedData()->m_signerCerts.getCount(), 2);
    for (int i = 0; i < 2; ++i) {
        XString cn; // self-signed: the subject is the issuer the signer names
        p.signedData()->m_signerCerts.at<TesvarnX509>(i)->getSubjectCN(cn, log);
        // The certificates are compared index by index with the signers: entry i has to belong to
        // signer i, so a mere set of the right certificates would not do.
        EXPECT_STREQ(cn.getUtf8(), signers.at<SignerInfo>(i)->m_issuerCN.getString());
    }
    // The signers' certificates went to the finder's repository.
    DataBuffer found;
    // The lookup uses serial and issuer CN, as a signer is named. The repository is tested for
    // null first, so a missing one fails the expectation instead of crashing the test.
    EXPECT_TRUE(finder.repository() && finder.repository()->findCertDer(b.serial.c_str(), "second", found, log, false));
    // Through the facade the first signer becomes the certificate of the operation.
    ClsCrypt crypt;
    crypt.setCryptAlgorithm("pki");
    DataBuffer in = db(der);
    std::unique_ptr<DataBuffer> out(crypt.decryptWhole(in, log));
    ASSERT_TRUE(out);
    XString subject;
    crypt.getCertSubject(subject);
    // Which signer comes first is not known beforehand, so the expected name is read from the
    // parsed message. Looking for an issuer's name in a subject works because both certificates
    // are self-signed.
    EXPECT_NE(std::string(subject.getUtf8()).find(signers.at<SignerInfo>(0)->m_issuerCN.getString()),
              std::string::npos)
        << subject.getUtf8();
}
