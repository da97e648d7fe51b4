// Hostile DER against every reader of it: OID arcs beyond 32 bits, BIT
// STRING unused-bit counts of 8 and more, nesting beyond the bound; each is
// refused with its reason by the DER-to-XML decoder, the Asn1 codec, the
// certificate object and qbtool asn1, never read as something else; the
// chain verifier and the enveloped-data reader refuse a real certificate and
// message carrying one of them (or a certificate that is not exact DER). A
// password-based message asking for two billion iterations is refused at
// once; a large file that is no certificate fails without decoding it.
#include "PkiFixture.h"

#include "netlib/base/LogBase.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/crypto/ClsCrypt.h"
#include "netlib/pki/Certificate.h"
#include "netlib/pki/ClsCert.h"
#include "netlib/pki/CryptPkiRoute.h"
#include "netlib/pki/AsnItem.h"
#include "netlib/pki/Pkcs7.h"
#include "netlib/pki/TesvarnX509.h"

#include <gtest/gtest.h>

#include <memory>
#include <cstdlib>

using namespace pkitest;

namespace {
std::string data(const std::string &name) { return std::string(QB_SOURCE_DIR) + "/tests/data/" + name; }

class Errors : public LogBase {
public:
    std::string text;
    bool logError(const char *t) override
    {
        text += std::string(t ? t : "") + "\n";
        return true;
    }
};

std::string nested(int levels)
{
    std::string der = std::string("\x05\x00", 2);
    for (int i = 0; i < levels; ++i)
        der = std::string(1, '\x30') + static_cast<char>(der.size()) + der;
    return der;
}
} // namespace

TEST(HostileDer, RefusedByEveryReaderWithItsReason)
{
    struct Case {
        const char *file;
        const char *reason;
    };
    const Case cases[] = {
        {"der_oid_arc_over_32_bits.der", "OBJECT IDENTIFIER arc does not fit 32 bits"},
        {"der_oid_ends_inside_arc.der", "OBJECT IDENTIFIER ends inside an arc"},
        {"der_bit_string_unused_bits_8.der", "BIT STRING unused-bit count must be 0 to 7"},
        {"der_nesting_100_levels.der", "ASN.1 nesting too deep."},
        {"der_null_with_content.der", "NULL with content"},
        {"der_indefinite_length_without_end_marker.der", "indefinite length without its end-of-contents marker"},
        {"der_oid_arc_not_minimal.der", "OBJECT IDENTIFIER arc not in its shortest form"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string der = qbtest::readFile(data(c.file));
        ASSERT_FALSE(der.empty());
        for (bool single : {true, false}) {
            Errors log;
            StringBuffer xml;
            ExtPtrArray ext;
            ext.setOwnsObjects(true);
            EXPECT_FALSE(derToAsnXml(db(der), single, xml, &ext, log, false)) << xml.getString();
            EXPECT_NE(log.text.find(c.reason), std::string::npos) << log.text;
        }
        Errors log;
        std::unique_ptr<Asn1> a(
            Asn1::decodeDer(reinterpret_cast<const unsigned char *>(der.data()), static_cast<uint32_t>(der.size()),
                            nullptr, log));
        EXPECT_FALSE(a);
        EXPECT_NE(log.text.find(c.reason), std::string::npos) << log.text;
        auto r = qbtest::run(q(qbtest::qbtool()) + " asn1 " + q(data(c.file)) + " 2>&1");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
        // openssl reads the same bytes without complaint (for the arcs) or
        // refuses them too: either way never as a different value of ours.
    }
}

TEST(HostileDer, BoundsAreExact)
{
    // The deepest nesting taken, and one more.
    for (int levels : {63, 64}) {
        SCOPED_TRACE(levels);
        Errors log;
        StringBuffer xml;
        const bool ok = derToAsnXml(db(nested(levels)), true, xml, nullptr, log, false);
        EXPECT_EQ(ok, levels == 63) << log.text;
        LogNull quiet;
        const std::string der = nested(levels);
        std::unique_ptr<Asn1> a(Asn1::decodeDer(reinterpret_cast<const unsigned char *>(der.data()),
                                                static_cast<uint32_t>(der.size()), nullptr, quiet));
        EXPECT_EQ(a != nullptr, levels == 63);
    }
    // The largest 32-bit arc is an arc; unused bits 7 are bits.
    struct Case {
        const char *hex, *xml;
    };
    const Case ok[] = {
        {"06 06 2A 8F FF FF FF 7F", "<oid>1.2.4294967295</oid>"},
        {"03 02 07 80", "<bits n=\"1\">80</bits>"},
        {"03 02 07 FF", "<bits n=\"1\">80</bits>"},
    };
    for (const Case &c : ok) {
        SCOPED_TRACE(c.hex);
        Errors log;
        StringBuffer xml;
        EXPECT_TRUE(derToAsnXml(db(fromHex(c.hex)), true, xml, nullptr, log, false)) << log.text;
        EXPECT_STREQ(xml.getString(), c.xml);
        const std::string der = fromHex(c.hex);
        std::unique_ptr<Asn1> a(Asn1::decodeDer(reinterpret_cast<const unsigned char *>(der.data()),
                                                static_cast<uint32_t>(der.size()), nullptr, log));
        ASSERT_TRUE(a);
        StringBuffer dotted;
        if (a->isOid()) {
            EXPECT_TRUE(a->oidToText(dotted));
            EXPECT_STREQ(dotted.getString(), "1.2.4294967295");
        }
    }
}

// The chain verifier and the enveloped-data reader keep the reader's bounds on
// a real certificate and message with one hostile change each: deep nesting,
// an arc over 32 bits, a length of five octets; a certificate must be DER (no
// indefinite length, no bytes after it).
TEST(HostileDer, CertificatesAndEnvelopesKeepTheBounds)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string deep = qbtest::readFile(data("der_nesting_100_levels.der"));
    ASSERT_FALSE(deep.empty());
    const std::string rsaOid = fromHex("2A 86 48 86 F7 0D 01 01"), hugeArc = fromHex("2A 8F FF FF FF FF 7F 01");
    auto withHugeArc = [&](std::string der) {
        const size_t at = der.find(rsaOid);
        EXPECT_NE(at, std::string::npos);
        return at == std::string::npos ? der : der.replace(at, rsaOid.size(), hugeArc);
    };
    auto fiveOctetLength = [](const std::string &der) {
        EXPECT_EQ(static_cast<unsigned char>(der[1]), 0x82);
        return der.substr(0, 1) + fromHex("85 00 00 00") + der.substr(2);
    };

    const std::string cert = qbtest::readFile(f.path("cert.der"));
    std::unique_ptr<Asn1> c = asnDecodeDerExact(cert);
    ASSERT_TRUE(c && c->numChildren() == 3);
    const Asn1 *tbs = c->childAt(0);
    {
        ChainVerifier v;
        ASSERT_TRUE(v.addTrusted(cert));
        EXPECT_EQ(v.verify(cert), "");
    }
    const struct {
        const char *change;
        std::string der;
        const char *reason;
    } certs[] = {
        {"nesting of 100 levels in the signed part",
         splice(cert, tbs->derOffset() + tbs->derSize(), 0, deep, {0, tbs->derOffset()}), "ASN.1 nesting too deep."},
        {"signature OID arc over 32 bits", withHugeArc(cert), "OBJECT IDENTIFIER arc does not fit 32 bits"},
        {"length of five octets", fiveOctetLength(cert), "length cannot be more than 4 bytes"},
        {"indefinite length", cert.substr(0, 1) + '\x80' + cert.substr(4) + std::string(2, '\0'),
         "Indefinite length where DER is required."},
        {"a byte after the certificate", cert + '\x05', "Bytes follow the DER element."},
    };
    for (const auto &bad : certs) {
        SCOPED_TRACE(bad.change);
        ASSERT_GT(bad.der.size(), 100u);
        Errors log;
        std::unique_ptr<Asn1> a(Asn1::decodeDerExact(reinterpret_cast<const unsigned char *>(bad.der.data()),
                                                     static_cast<uint32_t>(bad.der.size()), log));
        EXPECT_FALSE(a);
        EXPECT_NE(log.text.find(bad.reason), std::string::npos) << log.text;
        ChainVerifier v;
        EXPECT_FALSE(v.addTrusted(bad.der));
        EXPECT_FALSE(v.addUntrusted(bad.der));
        EXPECT_EQ(v.verify(bad.der), "unable to decode certificate");
        // Nor can a certificate beyond the reader's bounds become a recipient
        // of an envelope (the certificate object reads BER leniently).
        if (bad.reason == std::string("Indefinite length where DER is required.") ||
            bad.reason == std::string("Bytes follow the DER element."))
            continue;
        LogNull quiet;
        EXPECT_EQ(Certificate::createFromDer(reinterpret_cast<const unsigned char *>(bad.der.data()),
                                             static_cast<uint32_t>(bad.der.size()), quiet, 0),
                  nullptr);
    }

    const std::string env = qbtest::readFile(f.path("enveloped.p7"));
    std::unique_ptr<Asn1> e = asnDecodeBer(env);
    ASSERT_TRUE(e && e->numChildren() == 2 && e->childAt(1)->numChildren() == 1);
    const Asn1 *body = e->childAt(1)->childAt(0);
    const std::string keyDer = qbtest::readFile(f.path("key8.der"));
    // Opens with the facade's public-key route and the recipient's own key.
    auto open = [&](const std::string &der, std::string &plain, Errors &log) {
        ClsCrypt c;
        c.setCryptAlgorithm("pki");
        CryptPkiRoute &route = CryptPkiRoute::of(c);
        LogNull quiet;
        route.setDecryptCert(new ClsCert(
            Certificate::createFromDer(reinterpret_cast<const unsigned char *>(cert.data()),
                                       static_cast<uint32_t>(cert.size()), quiet, 0),
            nullptr, false));
        DataBuffer key, in;
        key.append(keyDer.data(), static_cast<uint32_t>(keyDer.size()));
        route.setPrivateKey(key);
        in.append(der.data(), static_cast<uint32_t>(der.size()));
        std::unique_ptr<DataBuffer> r(c.decryptWhole(in, log));
        plain = r ? std::string(reinterpret_cast<const char *>(r->getData()), r->getSize()) : "";
        return r != nullptr;
    };
    {
        std::string plain;
        Errors log;
        EXPECT_TRUE(open(env, plain, log)) << log.text;
        EXPECT_EQ(plain.rfind("a message to sign", 0), 0u) << plain; // as text, CR LF
    }
    const struct {
        const char *change;
        std::string der;
    } envs[] = {
        {"nesting of 100 levels after the encrypted content",
         splice(env, body->derOffset() + body->derSize(), 0, deep,
                {0, e->childAt(1)->derOffset(), body->derOffset()})},
        {"key transport OID arc over 32 bits", withHugeArc(env)},
        {"length of five octets", fiveOctetLength(env)},
    };
    for (const auto &bad : envs) {
        SCOPED_TRACE(bad.change);
        ASSERT_GT(bad.der.size(), 100u);
        std::string plain;
        Errors log;
        EXPECT_FALSE(open(bad.der, plain, log));
        EXPECT_NE(log.text.find("Not PKCS7 DER"), std::string::npos) << log.text;
        EXPECT_TRUE(plain.empty());
    }
}

TEST(HostileDer, PbeIterationCountIsBounded)
{
    const std::string der = qbtest::readFile(data("pkcs7_pbe_iterations_2147483647.der"));
    ASSERT_FALSE(der.empty());
    Pkcs7 p;
    Errors log;
    bool api = false;
    EXPECT_FALSE(p.ExtractCertsFromSignedData1(db(der), "password", api, nullptr, log, false));
    EXPECT_NE(log.text.find("PBE iteration count is not between 1 and the limit."), std::string::npos) << log.text;
    EXPECT_EQ(p.contentType(), Pkcs7::kNone);
    // The derivation itself refuses beyond the bound, whoever calls it.
    DataBuffer out;
    Errors log2;
    EXPECT_FALSE(pkcs12DeriveKeyAndIv("pw", "sha1", "3des", 192, db("saltsalt"), kMaxPbeIterations + 1,
                                      db(std::string(16, 'x')), out, log2));
    EXPECT_NE(log2.text.find("above the limit"), std::string::npos);
}

// A 3 MB file of many small items that is no certificate: the certificate
// reader and qbtool cert refuse it without building its XML form, in memory
// of a few times the file.
TEST(HostileDer, LargeNonCertificateFailsSmall)
{
    qbtest::TempDir dir;
    std::string body;
    for (int i = 0; i < 1000000; ++i)
        body += std::string("\x02\x01\x07", 3);
    std::string der = std::string("\x30\x84", 2);
    for (int s = 24; s >= 0; s -= 8)
        der += static_cast<char>((body.size() >> s) & 0xFF);
    der += body;
    const std::string path = dir / "big.der";
    qbtest::writeFile(path, der);
    TesvarnX509 x;
    Errors log;
    EXPECT_FALSE(x.der_to_xml(db(der), log, false));
    EXPECT_NE(log.text.find("outline of an X.509 certificate"), std::string::npos) << log.text;
    EXPECT_FALSE(x.loadAny(reinterpret_cast<const unsigned char *>(der.data()), static_cast<uint32_t>(der.size()), log,
                           false));
    // qbtool cert: its peak memory beside that for a file of 3 bytes.
    qbtest::writeFile(dir / "small.der", std::string("\x02\x01\x07", 3));
    auto peakKb = [&](const std::string &file, std::string &out) {
        auto r = qbtest::run("python3 -c 'import resource,subprocess,sys; "
                             "p=subprocess.run(sys.argv[1:],capture_output=True,text=True); "
                             "print(p.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, p.stderr)' " +
                             q(qbtest::qbtool()) + " cert " + q(file));
        out = r.out;
        return std::atol(r.out.substr(r.out.find(' ') + 1).c_str());
    };
    std::string bigOut, smallOut;
    const long big = peakKb(path, bigOut), small = peakKb(dir / "small.der", smallOut);
    EXPECT_EQ(bigOut.rfind("1 ", 0), 0u) << bigOut;
    EXPECT_NE(bigOut.find("is not a certificate"), std::string::npos) << bigOut;
    EXPECT_GT(small, 0) << smallOut;
    // A few copies of the file (reading, PEM check; more under the address
    // sanitizer, which keeps freed blocks a while); decoding it into the XML
    // form took over 200 bytes per input byte.
    EXPECT_LT(big - small, 10 * 3072) << "peak kB: " << big << " against " << small;
}
