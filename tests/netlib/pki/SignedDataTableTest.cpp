// Signed data as openssl writes it (cms -sign and smime -sign), judged by the
// library's verifier: streamed (indefinite-length BER) or DER, the signer's
// certificate in the message or only in a certificate store (-nocerts), one
// signer or two of which one has a broken signature, with SHA-1, SHA-256 and
// MD5; then changed content and changed signed attributes. One passing signer
// is enough, where openssl wants every signer to pass: the table says so.
#include "PkiFixture.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/XString.h"
#include "netlib/crypto/ClsCrypt.h"
#include "netlib/crypto/HashId.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/CertStore.h"
#include "netlib/pki/CryptPkiRoute.h"
#include "netlib/pki/Pkcs7.h"
#include "netlib/pki/SystemCerts.h"
#include "netlib/pki/TesvarnX509.h"

#include "PkiLogAndStores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace pkitest;

namespace {
// A second signer, made once.
const std::string &second()
{
    static qbtest::TempDir d;
    static bool made = false;
    if (!made) {
        made = true;
        EXPECT_TRUE(sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + q(d / "k2.pem") + " -out " +
                       q(d / "c2.pem") + " -days 30 -subj '/O=Quen Test/CN=second signer'"));
        EXPECT_TRUE(sh("openssl x509 -in " + q(d / "c2.pem") + " -outform DER -out " + q(d / "c2.der")));
    }
    static const std::string path = d.path().string();
    return path;
}

struct Verdict {
    bool ok = false;
    std::string content, log;
};

Verdict verify(const std::string &der)
{
    Verdict v;
    Pkcs7 p;
    SystemCerts finder;
    Lines log;
    bool api = false;
    DataBuffer out;
    if (p.ExtractCertsFromSignedData1(db(der), nullptr, api, &finder, log, false))
        v.ok = p.verifyOpaqueSignature(out, finder, log, true);
    v.content = str(out);
    v.log = log.text;
    return v;
}

// Flips one byte of the signature of the signer named by its issuer CN: the
// signature bytes are found in the message as they stand, so the message
// keeps its encoding (streamed or not).
std::string breakSignatureOf(const std::string &der, const char *issuerCn)
{
    Pkcs7 p;
    LogNull log;
    bool api = false;
    EXPECT_TRUE(p.ExtractCertsFromSignedData1(db(der), nullptr, api, nullptr, log, false));
    std::string out = der;
    for (int i = 0; p.signedData() && i < p.signedData()->m_signers.getCount(); ++i) {
        SignerInfo *si = p.signedData()->m_signers.at<SignerInfo>(i);
        if (!si->m_issuerCN.equals(issuerCn))
            continue;
        const size_t at = out.find(str(si->m_encryptedDigest));
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            out[at + 17] ^= 0x20;
    }
    return out;
}
} // namespace

TEST(SignedDataTable, OpensslMessagesVerify)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string two = second();
    const std::string content = qbtest::readFile(f.path("msg.txt"));
    UserStores stores;
    // Trust: both signers are self-signed roots of the user's ROOT store,
    // where the verifier also finds them when the message carries none.
    stores.add("ROOT", qbtest::readFile(f.path("cert.der")));
    stores.add("ROOT", qbtest::readFile(two + "/c2.der"));
    int row = 0;
    for (const char *tool : {"cms", "smime"})
        for (bool streamed : {false, true})
            for (bool embedded : {true, false})
                for (bool twoSigners : {false, true})
                    for (const char *md : {"sha1", "sha256", "md5"}) {
                        const std::string name = std::string(tool) + (streamed ? " streamed" : " DER") +
                                                 (embedded ? " cert embedded" : " cert in store") +
                                                 (twoSigners ? " two signers, second broken" : " one signer") +
                                                 " " + md;
                        SCOPED_TRACE(name);
                        const std::string out = f.path("t" + std::to_string(row++) + ".p7");
                        std::string cmd = std::string("openssl ") + tool + " -sign -binary -nodetach -md " + md +
                                          " -in " + q(f.path("msg.txt")) + " -signer " + q(f.path("cert.pem")) +
                                          " -inkey " + q(f.path("key8.pem"));
                        if (twoSigners)
                            cmd += " -signer " + q(two + "/c2.pem") + " -inkey " + q(two + "/k2.pem");
                        if (streamed)
                            cmd += " -stream";
                        if (!embedded)
                            cmd += " -nocerts";
                        ASSERT_TRUE(sh(cmd + " -outform DER -out " + q(out)));
                        std::string der = qbtest::readFile(out);
                        if (streamed) {
                            // Indefinite length from the outer ContentInfo on.
                            ASSERT_EQ(static_cast<unsigned char>(der[1]), 0x80);
                        }
                        if (twoSigners) {
                            der = breakSignatureOf(der, "second signer");
                            qbtest::writeFile(out, der);
                            // openssl wants every signer to pass; one is enough here.
                            EXPECT_FALSE(sh("openssl cms -verify -binary -inform DER -in " + q(out) + " -CAfile " +
                                            q(f.path("cert.pem")) + " -certfile " + q(two + "/c2.pem") +
                                            " -out /dev/null"));
                        }
                        Verdict v = verify(der);
                        EXPECT_TRUE(v.ok) << v.log;
                        EXPECT_EQ(v.content, content);
                        EXPECT_NE(v.log.find("I:Computing " +
                                             std::string(md == std::string("sha1")     ? "SHA1"
                                                         : md == std::string("sha256") ? "SHA256"
                                                                                       : "MD5") +
                                             " message digest."),
                                  std::string::npos);
                        EXPECT_NE(v.log.find("D:NumBytesDigested=18"), std::string::npos);
                        EXPECT_NE(v.log.find("I:Digest of authenticated attributes DER matches."), std::string::npos);
                        if (twoSigners) {
                            EXPECT_NE(v.log.find("C:Signer_1"), std::string::npos) << "both signers are checked";
                            EXPECT_NE(v.log.find("I:Failed to decrypt digest."), std::string::npos) << v.log;
                        }

                        // A changed content byte: the message digest no longer matches.
                        std::string tampered = der;
                        const size_t at = tampered.find("a message to sign");
                        ASSERT_NE(at, std::string::npos);
                        tampered[at] = 'A';
                        v = verify(tampered);
                        EXPECT_FALSE(v.ok);
                        EXPECT_NE(v.log.find("message digest does not match."), std::string::npos) << v.log;

                        // A changed signed attribute (a digit of the signing
                        // time): the signature over the attributes fails. Each
                        // signer has its own time (two signers can be a second
                        // apart), and every one is changed.
                        Pkcs7 p;
                        LogNull quiet;
                        bool api = false;
                        ASSERT_TRUE(p.ExtractCertsFromSignedData1(db(der), nullptr, api, nullptr, quiet, false));
                        std::vector<std::string> times;
                        const ExtPtrArray &signers = p.signedData()->m_signers;
                        for (int i = 0; i < signers.getCount(); ++i) {
                            const std::string when = signers.at<SignerInfo>(i)->m_signingTime.getString();
                            ASSERT_EQ(when.size(), 13u);
                            if (std::find(times.begin(), times.end(), when) == times.end())
                                times.push_back(when);
                        }
                        ASSERT_EQ(signers.getCount(), twoSigners ? 2 : 1);
                        // Every place first, then the changes: a changed time
                        // can read as the other signer's.
                        std::vector<size_t> places;
                        for (const std::string &when : times)
                            for (size_t pos = der.find(when); pos != std::string::npos; pos = der.find(when, pos + 1))
                                places.push_back(pos);
                        tampered = der;
                        for (size_t pos : places)
                            tampered[pos + 11] = tampered[pos + 11] == '0' ? '1' : '0';
                        v = verify(tampered);
                        EXPECT_FALSE(v.ok);
                        EXPECT_NE(v.log.find("Authenticated attributes DER digest does not match"), std::string::npos)
                            << v.log;
                    }
}

TEST(SignedDataTable, SignerCertificateMustBeFoundAndTrusted)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(sh("openssl cms -sign -binary -nodetach -nocerts -in " + q(f.path("msg.txt")) + " -signer " +
                   q(f.path("cert.pem")) + " -inkey " + q(f.path("key8.pem")) + " -outform DER -out " +
                   q(f.path("nocerts.p7"))));
    const std::string nocerts = qbtest::readFile(f.path("nocerts.p7"));
    const std::string embedded = qbtest::readFile(f.path("signed.p7"));
    {
        // Nowhere to find the certificate.
        UserStores stores;
        Verdict v = verify(nocerts);
        EXPECT_FALSE(v.ok);
        EXPECT_NE(v.log.find("I:Cannot find matching certificate."), std::string::npos) << v.log;
        // Carried by the message, but trusted by no store.
        v = verify(embedded);
        EXPECT_FALSE(v.ok);
        EXPECT_NE(v.log.find("The signer's certificate is not trusted."), std::string::npos) << v.log;
    }
    {
        // Found in the address book, but nothing makes it a root.
        UserStores stores;
        stores.add("AddressBook", qbtest::readFile(f.path("cert.der")));
        Verdict v = verify(nocerts);
        EXPECT_FALSE(v.ok);
        EXPECT_NE(v.log.find("The signer's certificate is not trusted."), std::string::npos) << v.log;
    }
    {
        // Through the facade's public-key route with the certificate in ROOT.
        UserStores stores;
        stores.add("ROOT", qbtest::readFile(f.path("cert.der")));
        ClsCrypt crypt;
        crypt.setCryptAlgorithm("pki");
        DataBuffer in = db(nocerts);
        Lines log;
        std::unique_ptr<DataBuffer> out(crypt.decryptWhole(in, log));
        ASSERT_TRUE(out) << log.text;
        EXPECT_EQ(str(*out), "a message to sign\n");
    }
}

TEST(SignedDataTable, SignerWithoutAttributesIsCheckedOverTheContent)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    UserStores stores;
    stores.add("ROOT", qbtest::readFile(f.path("cert.der")));
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed);
        ASSERT_TRUE(sh("openssl cms -sign -binary -nodetach -noattr -md sha256 " + std::string(streamed ? "-stream " : "") +
                       "-in " + q(f.path("msg.txt")) + " -signer " + q(f.path("cert.pem")) + " -inkey " +
                       q(f.path("key8.pem")) + " -outform DER -out " + q(f.path("noattr2.p7"))));
        const std::string der = qbtest::readFile(f.path("noattr2.p7"));
        Verdict v = verify(der);
        EXPECT_TRUE(v.ok) << v.log;
        EXPECT_EQ(v.content, "a message to sign\n");
        std::string tampered = der;
        tampered[tampered.find("a message")] = 'A';
        v = verify(tampered);
        EXPECT_FALSE(v.ok) << "without attributes the signature itself covers the content";
    }
}

// MD2 is no longer made by openssl; the signature is: PKCS#1 type 1 over a
// DigestInfo naming MD2, by openssl pkeyutl, in a message built here.
TEST(SignedDataTable, Md2SignerWithoutAttributes)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    LogNull log;
    const std::string content = "md2 signed content\n";
    DataBuffer md2;
    ASSERT_TRUE(hashBytes(reinterpret_cast<const unsigned char *>(content.data()), static_cast<uint32_t>(content.size()),
                          kHashMd2, md2));
    // RFC 1319's value for "abc".
    DataBuffer abc;
    ASSERT_TRUE(hashBytes(reinterpret_cast<const unsigned char *>("abc"), 3, kHashMd2, abc));
    EXPECT_EQ(toHex(abc), "DA853B0D3F88D99B30283A69E6DED6BB");
    // DigestInfo { md2 with NULL parameters, the digest } (RFC 8017, 9.2).
    const std::string info = fromHex("30 20 30 0C 06 08 2A 86 48 86 F7 0D 02 02 05 00 04 10") + str(md2);
    qbtest::writeFile(f.path("md2info.der"), info);
    ASSERT_TRUE(sh("openssl pkeyutl -sign -inkey " + q(f.path("key8.pem")) + " -in " + q(f.path("md2info.der")) +
                   " -out " + q(f.path("md2.sig"))));
    const std::string sig = qbtest::readFile(f.path("md2.sig"));
    const std::string certDer = qbtest::readFile(f.path("cert.der"));
    std::unique_ptr<Asn1> cert(Asn1::decodeDer(reinterpret_cast<const unsigned char *>(certDer.data()),
                                               static_cast<uint32_t>(certDer.size()), nullptr, log));
    ASSERT_TRUE(cert);
    Asn1 *tbs = cert->childAt(0);
    const int v3 = tbs->childAt(0)->asnClass() == 2 ? 1 : 0;
    DataBuffer issuerDer, serialDer;
    ASSERT_TRUE(tbs->childAt(v3 + 2)->encodeDer(issuerDer, false, nullptr, log));
    ASSERT_TRUE(tbs->childAt(v3)->encodeDer(serialDer, false, nullptr, log));
    auto node = [&](const DataBuffer &d) { return Asn1::decodeDer(d.getData(), d.getSize(), nullptr, log); };
    auto algId = [](const char *oid) {
        Asn1 *a = Asn1::newSequence();
        a->appendChild(Asn1::newOid(oid));
        a->appendChild(Asn1::newNull());
        return a;
    };
    auto octets = [](const std::string &s) {
        return Asn1::newOctetString(reinterpret_cast<const unsigned char *>(s.data()), static_cast<uint32_t>(s.size()));
    };
    Asn1 *ias = Asn1::newSequence();
    ias->appendChild(node(issuerDer));
    ias->appendChild(node(serialDer));
    Asn1 *si = Asn1::newSequence();
    si->appendChild(Asn1::newIntegerFromInt(1));
    si->appendChild(ias);
    si->appendChild(algId("1.2.840.113549.2.2"));
    si->appendChild(algId("1.2.840.113549.1.1.1"));
    si->appendChild(octets(sig));
    Asn1 *algs = Asn1::newSet();
    algs->appendChild(algId("1.2.840.113549.2.2"));
    Asn1 *eci = Asn1::newSequence();
    eci->appendChild(Asn1::newOid("1.2.840.113549.1.7.1"));
    Asn1 *body = Asn1::newContextConstructed(0);
    body->appendChild(octets(content));
    eci->appendChild(body);
    Asn1 *certs = Asn1::newContextConstructed(0);
    certs->appendChild(cert.release());
    Asn1 *signers = Asn1::newSet();
    signers->appendChild(si);
    Asn1 *sd = Asn1::newSequence();
    sd->appendChild(Asn1::newIntegerFromInt(1));
    sd->appendChild(algs);
    sd->appendChild(eci);
    sd->appendChild(certs);
    sd->appendChild(signers);
    Asn1 *e0 = Asn1::newContextConstructed(0);
    e0->appendChild(sd);
    std::unique_ptr<Asn1> ci(Asn1::newSequence());
    ci->appendChild(Asn1::newOid("1.2.840.113549.1.7.2"));
    ci->appendChild(e0);
    DataBuffer der;
    ASSERT_TRUE(ci->encodeDer(der, false, nullptr, log));

    UserStores stores;
    stores.add("ROOT", certDer);
    Verdict v = verify(str(der));
    EXPECT_TRUE(v.ok) << v.log;
    EXPECT_NE(v.log.find("I:Computing MD2 message digest."), std::string::npos);
    EXPECT_EQ(v.content, content);
    std::string tampered = str(der);
    tampered[tampered.find("md2 signed")] = 'M';
    EXPECT_FALSE(verify(tampered).ok);
}

TEST(SignedDataTable, QbtoolVerifiesStreamedAndCertificateLessMessages)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string tool = q(qbtest::qbtool()) + " cms verify ";
    ASSERT_TRUE(sh("openssl cms -sign -binary -nodetach -stream -nocerts -in " + q(f.path("msg.txt")) + " -signer " +
                   q(f.path("cert.pem")) + " -inkey " + q(f.path("key8.pem")) + " -outform DER -out " +
                   q(f.path("sn.p7"))));
    ASSERT_TRUE(sh("openssl cms -sign -binary -nodetach -stream -in " + q(f.path("msg.txt")) + " -signer " +
                   q(f.path("cert.pem")) + " -inkey " + q(f.path("key8.pem")) + " -outform PEM -out " +
                   q(f.path("s.pem"))));
    UserStores stores;
    const std::string env = "XDG_DATA_HOME=" + q(stores.home()) + " ";
    // Streamed, certificate carried, trusted through --ca.
    auto r = qbtest::run(env + tool + "--ca " + q(f.path("cert.pem")) + " " + q(f.path("s.pem")) + " " +
                         q(f.path("s.txt")));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(qbtest::readFile(f.path("s.txt")), "a message to sign\n");
    // Streamed without certificates: --ca names the signer's own certificate.
    r = qbtest::run(env + tool + "--ca " + q(f.path("cert.pem")) + " " + q(f.path("sn.p7")));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // No certificate anywhere: the reason is shown.
    r = qbtest::run(env + tool + "--ca " + q(second() + "/c2.pem") + " " + q(f.path("sn.p7")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Failed to verify signature."), std::string::npos) << r.out;
    // The certificate in the user's address book store, the root given by --ca.
    stores.add("AddressBook", qbtest::readFile(f.path("cert.der")));
    r = qbtest::run(env + tool + "--ca " + q(second() + "/c2.pem") + " " + q(f.path("sn.p7")));
    EXPECT_EQ(r.exitCode, 1) << "found, but not trusted";
    EXPECT_NE(r.out.find("reason: "), std::string::npos) << r.out;
    stores.add("ROOT", qbtest::readFile(f.path("cert.der")));
    r = qbtest::run(env + tool + q(f.path("sn.p7")) + " " + q(f.path("sn.txt")));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(qbtest::readFile(f.path("sn.txt")), "a message to sign\n");
    // Not signed data at all.
    r = qbtest::run(env + tool + q(f.path("enveloped.p7")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "not signed data\n");
}

namespace {
size_t endOf(const Asn1 *n) { return n->derOffset() + n->derSize(); }
} // namespace

// Each structural failure of the certificate extraction, from a real
// openssl-signed message with one change. An end-of-contents marker followed
// by a stray byte inside a definite-length element is where the message
// loader (which stops at the marker) and the extraction's decoder (which
// finds the element's content unreadable) part, so the message loads and
// the extraction reports its number. The other numbers name structures the
// loader itself refuses before any extraction: those messages fail to load
// and log no extraction number.
TEST(SignedDataTable, CertificateExtractionFailuresLogTheirNumber)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    UserStores stores; // empty: the signer is found only in the message
    const std::string der = qbtest::readFile(f.path("signed.p7"));
    std::unique_ptr<Asn1> root = asnDecodeBer(der);
    ASSERT_TRUE(root && root->numChildren() == 2);
    const Asn1 *oid = root->childAt(0), *explicit0 = root->childAt(1);
    ASSERT_EQ(explicit0->numChildren(), 1);
    const Asn1 *sd = explicit0->childAt(0);
    // version, digest algorithms, content, certificates [0], signer infos
    ASSERT_EQ(sd->numChildren(), 5);
    const Asn1 *certs = sd->childAt(3), *ci = sd->childAt(2);
    ASSERT_EQ(certs->identifierOctet(), 0xA0);
    const std::string strayAfterEnd("\x00\x00\x05", 3);

    struct Case {
        int number;
        const char *change;
        std::string message;
        bool loads;
    };
    const Case cases[] = {
        {1, "last byte cut: the message does not decode", der.substr(0, der.size() - 1), false},
        {2, "contents marker and a stray byte after the SignedData wrapper",
         splice(der, endOf(root.get()), 0, strayAfterEnd, {0}), true},
        {4, "first element an OCTET STRING instead of the OID",
         der.substr(0, oid->derOffset()) + '\x04' + der.substr(oid->derOffset() + 1), false},
        {5, "OID of data (…7.1) instead of signed data",
         der.substr(0, endOf(oid) - 1) + '\x01' + der.substr(endOf(oid)), false},
        {6, "the [0] wrapper cut", splice(der, explicit0->derOffset(), explicit0->derSize(), "", {0}),
         false},
        {7, "contents marker and a stray byte after the SignedData",
         splice(der, endOf(explicit0), 0, strayAfterEnd, {0, explicit0->derOffset()}), true},
        {9, "contents marker and a stray byte after the signer infos",
         splice(der, endOf(sd), 0, strayAfterEnd, {0, explicit0->derOffset(), sd->derOffset()}), true},
        {10, "content and certificates cut: three elements",
         splice(der, ci->derOffset(), endOf(certs) - ci->derOffset(), "", {0, explicit0->derOffset(), sd->derOffset()}), true},
        {11, "certificates cut to an empty set",
         splice(der, certs->derOffset(), certs->derSize(), std::string("\xA0\x00", 2), {0, explicit0->derOffset(), sd->derOffset()}),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + ": " + c.change);
        Pkcs7 p;
        Lines log;
        bool api = false;
        SystemCerts finder;
        const bool loaded = p.ExtractCertsFromSignedData1(db(c.message), nullptr, api, &finder, log, false);
        const size_t at = log.text.find("D:extractCertsFromSignedDataAsnError=");
        if (!c.loads) {
            EXPECT_TRUE(!loaded || p.contentType() != Pkcs7::kSignedData) << log.text;
            EXPECT_EQ(at, std::string::npos) << log.text;
            continue;
        }
        EXPECT_TRUE(loaded) << log.text;
        EXPECT_EQ(p.contentType(), Pkcs7::kSignedData);
        EXPECT_TRUE(log.has("D:extractCertsFromSignedDataAsnError=" + std::to_string(c.number) + "\n")) << log.text;
        EXPECT_EQ(log.text.find("D:extractCertsFromSignedDataAsnError=", at + 1), std::string::npos) << log.text;
        // Extraction ends there: no certificate is kept, and the message
        // cannot be checked without its signer's certificate.
        EXPECT_EQ(p.extractedCerts().getCount(), 0);
        DataBuffer out;
        EXPECT_FALSE(p.verifyOpaqueSignature(out, finder, log, false));
    }
    // The message as openssl wrote it extracts its certificate without error.
    Pkcs7 p;
    Lines log;
    bool api = false;
    ASSERT_TRUE(p.ExtractCertsFromSignedData1(db(der), nullptr, api, nullptr, log, false)) << log.text;
    EXPECT_FALSE(log.has("extractCertsFromSignedDataAsnError")) << log.text;
    EXPECT_EQ(p.extractedCerts().getCount(), 1);
}
