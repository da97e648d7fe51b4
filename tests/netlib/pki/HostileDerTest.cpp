// Hostile DER against every reader of it: OID arcs beyond 32 bits, BIT
// STRING unused-bit counts of 8 and more, nesting beyond the bound; each is
// refused with its reason by the DER-to-XML decoder, the Asn1 codec, the
// certificate object and qbtool asn1, never read as something else. A
// password-based message asking for two billion iterations is refused at
// once; a large file that is no certificate fails without decoding it.
#include "PkiFixture.h"

#include "netlib/base/LogBase.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/AsnItem.h"
#include "netlib/pki/Pkcs7.h"
#include "netlib/pki/TesvarnX509.h"

#include <gtest/gtest.h>

#include <memory>
#include <cstdlib>

using namespace pkitest;

namespace {
std::string q(const std::string &s) { return qbtest::shellQuote(s); }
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
