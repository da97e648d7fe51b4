// The DER-to-XML decoder and the Asn1 codec on hand-made encodings, with the
// expected XML or octets as data.
#include "PkiTestUtil.h"

#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/Logger.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/AsnItem.h"
#include "netlib/xml/ClsXml.h"

#include <gtest/gtest.h>

#include <memory>

using pkitest::db;
using pkitest::fromHex;
using pkitest::toHex;
using qbtest::logText;

namespace {
// One table row: the encoding as spaced hex text and the XML it must give. Whether xml is null
// also decides which half of the check in DerToXmlTable runs.
struct XmlCase {
    const char *der;
    const char *xml; // null: the conversion must log an error (text may be partial)
};

// Gives back whatever text was written to out, even after a failed conversion, so callers judge
// success from the text or from log. With ext left null there is no external list to receive large
// octet strings.
std::string toXml(const std::string &der, bool single, Logger &log, ExtPtrArray *ext = nullptr)
{
    StringBuffer out;
    derToAsnXml(db(der), single, out, ext, log, false);
    return out.getString();
}
} // namespace

// Each row is converted with single set to false. That is why the two integers in "02 01 01 02 01
// 02" come back inside a sequence that the octets themselves do not contain.
TEST(AsnItem, DerToXmlTable)
{
    // Some rows worked out. In 03 03 06 6E 40 the first content octet says 6 bits are unused, so 2
    // * 8 - 6 = 10 bits. In 06 01 78 the octet is 120, and 120 - 80 = 40 gives 2.40. In 0D 03 81
    // 34 03 the octets 81 34 give 1 * 128 + 52 = 180. The 24 80 row joins AA BB and CC into one
    // value before base64. Among the failing rows, 30 05 02 01 promises five content octets but
    // brings two.
    const XmlCase cases[] = {
        {"30 05 30 03 02 01 05", "<sequence><sequence><int>05</int></sequence></sequence>"},
        {"02 01 00", "<int>00</int>"},
        {"02 02 00 FF", "<int>00FF</int>"},
        {"03 03 06 6E 40", "<bits n=\"10\">6E40</bits>"},
        {"01 01 01", "<bool>0</bool>"},
        {"01 01 FF", "<bool>1</bool>"},
        {"06 03 55 04 03", "<oid>2.5.4.3</oid>"},
        {"06 01 78", "<oid>2.40</oid>"},
        {"05 00", "<null />"},
        {"30 80 02 01 07 00 00", "<sequence><int>07</int></sequence>"},
        {"24 80 04 02 AA BB 04 01 CC 00 00", "<octets>qrvM\r\n</octets>"},
        {"A0 03 02 01 02", "<contextSpecific tag=\"0\" constructed=\"1\"><int>02</int></contextSpecific>"},
        {"18 0F 32 30 35 31 30 31 30 31 30 30 30 30 30 30 5A",
         "<universal tag=\"24\" constructed=\"0\">MjA1MTAxMDEwMDAwMDBa\r\n</universal>"},
        {"02 01 01 02 01 02", "<sequence><int>01</int><int>02</int></sequence>"},
        {"0C 02 C3 A9", "<utf8>\xC3\xA9</utf8>"},
        {"9F 1F 01 AA", "<contextSpecific tag=\"31\" constructed=\"0\">qg==\r\n</contextSpecific>"},
        {"0D 03 81 34 03", "<relativeOid>180.3</relativeOid>"},
        {"03 01 00", nullptr},
        {"01 02 FF FF", nullptr},
        {"0C 00", nullptr},
        {"0C 01 80", nullptr},
        {"30 05 02 01", nullptr},
        {"30 84 FF FF FF FF 02", nullptr},
        {"30 85 01 00 00 00 00 02", nullptr},
        {"1F 00 00", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.der);
        // A fresh log for each row, so that a message from one failing row cannot decide the
        // verdict on the next.
        Logger log;
        std::string xml = toXml(fromHex(c.der), false, log);
        if (c.xml) {
            EXPECT_EQ(xml, c.xml);
            // Searching for "rror" matches both "Error" and "error".
            EXPECT_EQ(logText(log).find("rror"), std::string::npos) << logText(log);
        } else {
            // For the failing rows the XML is left unchecked, since it may stop part-way; what
            // counts is that the log holds text.
            StringBuffer errs;
            log.getText(errs);
            EXPECT_FALSE(errs.isEmpty());
        }
    }
}

// Pins the boundary on both sides: 256 octets still stand inline as base64, 257 go to the list and
// leave a reference behind.
TEST(AsnItem, LargeOctetStringsGoToTheExternalList)
{
    for (int n : {256, 257}) {
        // Octet string tag, then 82 for a length written in the two octets that follow.
        std::string der = "\x04\x82";
        // The length goes in high octet first: 256 becomes 01 00 and 257 becomes 01 01. Adding
        // single characters keeps the zero octet of 256, which would end a C string.
        der += static_cast<char>(n >> 8);
        der += static_cast<char>(n & 0xFF);
        der += std::string(static_cast<size_t>(n), 'x');
        ExtPtrArray ext;
        Logger log;
        std::string xml = toXml(der, true, log, &ext);
        if (n == 256) {
            EXPECT_EQ(ext.getCount(), 0);
            EXPECT_EQ(xml.rfind("<octets>", 0), 0u);
        } else {
            // The element text is the position in the list: 0 here, and the 257 octets are read
            // back from ext at index 0.
            EXPECT_EQ(xml, "<octets src=\"ext\">0</octets>");
            ASSERT_EQ(ext.getCount(), 1);
            EXPECT_EQ(ext.at<DataBuffer>(0)->getSize(), 257u);
        }
        ext.removeAllObjects();
    }
}

// Text in a certificate may hold markup characters; the XML must still load
// and give the text back unchanged.
TEST(AsnItem, MarkupInStringsIsEscaped)
{
    // SEQUENCE { UTF8String "a<b>&c", PrintableString "x<y" }
    std::string der = fromHex("30 0D 0C 06 61 3C 62 3E 26 63 13 03 78 3C 79");
    Logger log;
    // The sequence length 0D covers both strings with their headers: 2 + 6 and 2 + 3 make 13.
    std::string xml = toXml(der, true, log);
    ClsXml x;
    // Loading is the real check on the escaping: an unescaped "a<b>&c" would bring a stray tag and
    // a bare ampersand into the document. It is an assertion because the reads below need a loaded
    // tree.
    ASSERT_TRUE(x.LoadXml(xml.c_str(), false)) << xml;
    StringBuffer a, b;
    x.getChildContent("utf8", a);
    x.getChildContent("printable", b);
    EXPECT_STREQ(a.getString(), "a<b>&c");
    EXPECT_STREQ(b.getString(), "x<y");
}

// Hostile nesting stops with an error instead of exhausting the stack.
TEST(AsnItem, DeepNestingStopsOrderly)
{
    // Each level is a sequence of indefinite length that is not closed, so 100000 levels take just
    // 200000 octets.
    const int depth = 100000;
    std::string der;
    for (int i = 0; i < depth; ++i)
        der += "\x30\x80";
    Logger log;
    std::string xml = toXml(der, true, log);
    // Two separate entry points are tried on the same octets: the XML converter must name the
    // reason in the log, and decodeBer must return false.
    EXPECT_NE(logText(log).find("nesting too deep"), std::string::npos);
    uint32_t consumed = 0;
    ExtPtrArray out;
    EXPECT_FALSE(Asn1::decodeBer(reinterpret_cast<const unsigned char *>(der.data()),
                                 static_cast<uint32_t>(der.size()), out, 0, true, consumed, nullptr, log));
    out.removeAllObjects();
}

// Decoding and encoding again must give the input octet for octet, including the way lengths and
// tags were written.
TEST(Asn1, DecodeEncodeRoundTrip)
{
    // The rows mix definite and indefinite lengths and high tag numbers. In A0 80 30 80 00 00 00
    // 00 each of the two open levels has its own 00 00. In BF 81 00 the tag number is 1 * 128 + 0
    // = 128.
    for (const char *hex : {"30 03 02 01 05", "30 80 02 01 05 00 00", "A0 80 30 80 00 00 00 00",
                            "30 0C 06 03 55 04 03 0C 05 68 65 6C 6C 6F", "9F 1F 01 AA", "BF 81 00 03 02 01 01"}) {
        SCOPED_TRACE(hex);
        std::string der = fromHex(hex);
        Logger log;
        std::unique_ptr<Asn1> a(Asn1::decodeDer(reinterpret_cast<const unsigned char *>(der.data()),
                                                static_cast<uint32_t>(der.size()), nullptr, log));
        ASSERT_TRUE(a);
        DataBuffer again;
        // The true allows indefinite lengths; without it 30 80 would come back as a definite
        // length and the comparison would fail.
        ASSERT_TRUE(a->encodeDer(again, true, nullptr, log));
        EXPECT_EQ(toHex(again), toHex(db(der)));
    }
    // Without allowIndefinite the definite form is written.
    std::string ber = fromHex("30 80 02 01 05 00 00");
    Logger log;
    std::unique_ptr<Asn1> a(Asn1::decodeDer(reinterpret_cast<const unsigned char *>(ber.data()),
                                            static_cast<uint32_t>(ber.size()), nullptr, log));
    ASSERT_TRUE(a);
    DataBuffer der;
    // The value 02 01 05 takes three octets, so 80 becomes 03 and the closing 00 00 disappears.
    a->encodeDer(der, false, nullptr, log);
    EXPECT_EQ(toHex(der), "3003020105");
}

TEST(Asn1, Constructors)
{
    // Values at the edges of the shortest two's complement form. 128 needs a leading 00, because
    // 80 alone means -128; -129 does not fit one octet and becomes FF 7F.
    struct {
        int v;
        const char *hex;
    } ints[] = {{0, "020100"}, {127, "02017F"}, {128, "02020080"}, {-128, "020180"}, {-129, "0202FF7F"},
                {-1, "0201FF"}, {2147483647, "02047FFFFFFF"}};
    Logger log;
    for (auto &c : ints) {
        std::unique_ptr<Asn1> a(Asn1::newIntegerFromInt(c.v));
        DataBuffer out;
        a->encodeDer(out, false, nullptr, log);
        EXPECT_EQ(toHex(out), c.hex) << c.v;
    }
    // The first two arcs share one number: 1.2 gives 1 * 40 + 2 = 42, or 2A, and 2.100 gives 2 *
    // 40 + 100 = 180, or 81 34 in base 128. A null hex marks text that newOid must refuse by
    // returning null.
    struct {
        const char *text, *hex;
    } oids[] = {{"1.2.840.113549.1.1.1", "06092A864886F70D010101"}, {"2.100.3", "0603813403"}, {"1.2", "06012A"},
                {" 2.5.4.3 ", "0603550403"}, {"1.2.abc", nullptr}, {"1", nullptr}, {"1..2", nullptr}};
    for (auto &c : oids) {
        std::unique_ptr<Asn1> a(Asn1::newOid(c.text));
        if (!c.hex) {
            EXPECT_FALSE(a) << c.text;
            continue;
        }
        ASSERT_TRUE(a) << c.text;
        DataBuffer out;
        a->encodeDer(out, false, nullptr, log);
        EXPECT_EQ(toHex(out), c.hex);
        StringBuffer back;
        a->oidToText(back);
        // Blanks around the input are accepted but not given back, so the input is trimmed before
        // it is compared with oidToText.
        StringBuffer trimmed(c.text);
        trimmed.trimWhitespace();
        EXPECT_STREQ(back.getString(), trimmed.getString());
    }
    // newInteger takes the octets as an unsigned number, so FF is 255 and gains a leading 00,
    // whereas newIntegerFromInt(-1) above gives a plain FF.
    unsigned char ff = 0xFF;
    std::unique_ptr<Asn1> i(Asn1::newInteger(&ff, 1));
    DataBuffer out;
    i->encodeDer(out, false, nullptr, log);
    EXPECT_EQ(toHex(out), "020200FF");
    // Tag number 31 no longer fits the low five bits of the first octet, hence 9F followed by 1F.
    // The null content gives length 00.
    std::unique_ptr<Asn1> ctx(Asn1::newContextPrimitive(31, nullptr));
    out.clear();
    ctx->encodeDer(out, false, nullptr, log);
    EXPECT_EQ(toHex(out), "9F1F00");
}

// The unknown element leaves no trace in the DER. The universal element with tag 30 holds 00 61 00
// 62, which is "ab" in UTF-16, and comes out as the UTF-8 string 0C 02 61 62. The lengths follow:
// 5 + 4 = 9 for the set, 3 + 11 + 5 = 19 or 13 hex for the sequence.
TEST(Asn1, XmlFormReadsBack)
{
    ClsXml x;
    ASSERT_TRUE(x.LoadXml("<sequence><int>05</int><unknown /><set><oid>2.5.4.3</oid>"
                          "<universal tag=\"30\" constructed=\"0\">AGEAYg==</universal></set>"
                          "<contextSpecific tag=\"3\" constructed=\"1\"><bool>1</bool></contextSpecific></sequence>",
                          false));
    Logger log;
    std::unique_ptr<Asn1> a(asnXmlToAsn1(x, log));
    ASSERT_TRUE(a);
    DataBuffer der;
    ASSERT_TRUE(a->encodeDer(der, false, nullptr, log));
    EXPECT_EQ(toHex(der), "3013020105310906035504030C026162A3030101FF");
}

// Fuzz findings kept as fixtures: decoding, encoding, decoding again and
// encoding again must give the same DER.
TEST(Asn1, FuzzFindingsReencodeStably)
{
    // File names below tests/data; another fixture is added by naming it here.
    for (const char *name : {"der_high_form_tag_zero.der"}) {
        SCOPED_TRACE(name);
        std::string der = qbtest::readFile(std::string(QB_SOURCE_DIR) + "/tests/data/" + name);
        ASSERT_FALSE(der.empty());
        Logger log;
        std::unique_ptr<Asn1> a(Asn1::decodeDer(reinterpret_cast<const unsigned char *>(der.data()),
                                                static_cast<uint32_t>(der.size()), nullptr, log));
        ASSERT_TRUE(a);
        DataBuffer once, twice;
        // The fixture need not be in the form the encoder writes, so the first output, not the
        // file, is the reference for the second round.
        ASSERT_TRUE(a->encodeDer(once, false, nullptr, log));
        std::unique_ptr<Asn1> b(Asn1::decodeDer(once.getData(), once.getSize(), nullptr, log));
        ASSERT_TRUE(b) << toHex(once) << logText(log);
        ASSERT_TRUE(b->encodeDer(twice, false, nullptr, log));
        EXPECT_EQ(toHex(twice), toHex(once));
        StringBuffer xml;
        // The XML converter also runs on the raw fixture. Its text is not compared; the call just
        // has to return.
        derToAsnXml(db(der), false, xml, nullptr, log, false);
    }
}
