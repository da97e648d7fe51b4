// The DER-to-XML form against `openssl asn1parse` on certificates, keys and
// CMS messages (same depth, class, tag and primitive values, item by item),
// and Asn1 decode-then-encode giving back the same bytes.
#include "PkiFixture.h"

#include "netlib/base/Logger.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/AsnItem.h"
#include "netlib/pki/RsaKeyFormats.h"
#include "netlib/xml/ClsXml.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

using namespace pkitest;

namespace {
// One item: "depth class tag c|p" and, for INTEGERs and strings, the value.
using Items = std::vector<std::string>;

// Both sides build their lines here, so equal elements give equal strings: depth 1, class 0, tag
// 2, primitive, value 05 becomes "1 0 2 p =05". An empty value adds nothing, which is how types
// whose values are not compared still match.
std::string item(int depth, int cls, int tag, bool constructed, const std::string &value = "")
{
    std::ostringstream s;
    s << depth << ' ' << cls << ' ' << tag << ' ' << (constructed ? 'c' : 'p');
    if (!value.empty())
        s << " =" << value;
    return s.str();
}

// DER puts a 00 byte before a positive INTEGER whose top bit is set, and openssl prints the number
// without it. Digits go in pairs and the last pair stays: "0080" becomes "80", "00" remains "00".
std::string stripZeros(std::string hex)
{
    while (hex.size() > 2 && hex.compare(0, 2, "00") == 0)
        hex.erase(0, 2);
    return hex;
}

// Adds the element before its children, the order in which asn1parse prints them, so the two lists
// can be compared by index.
void walk(ClsXml &x, int depth, Items &out)
{
    static const std::map<std::string, int> universal = {
        {"bool", 1}, {"int", 2}, {"bits", 3}, {"octets", 4}, {"null", 5}, {"oid", 6}, {"relativeOid", 13},
        {"utf8", 12}, {"printable", 19}, {"t61", 20}, {"ia5", 22}, {"utctime", 23}, {"sequence", 16}, {"set", 17}};
    std::string tag = x.getTagPtr();
    StringBuffer content;
    x.getContentSb(content);
    auto u = universal.find(tag);
    if (u != universal.end()) {
        std::string value;
        if (tag == "int")
            value = stripZeros(content.getString());
        else if (tag == "printable" || tag == "ia5" || tag == "utctime" || tag == "utf8")
            value = content.getString();
        // Elements named by type are marked constructed by tag number alone: in DER, SEQUENCE (16)
        // and SET (17) are constructed and the other types in this table are primitive.
        out.push_back(item(depth, 0, u->second, u->second == 16 || u->second == 17, value));
    } else {
        // Other elements are named after their class and carry the tag number and the constructed
        // flag as attributes. A name missing from both tables makes at() throw, which fails the
        // test.
        static const std::map<std::string, int> classes = {
            {"universal", 0}, {"application", 1}, {"contextSpecific", 2}, {"private", 3}};
        StringBuffer cons;
        x.getAttrValue("constructed", cons);
        out.push_back(item(depth, classes.at(tag), x.getAttrValueInt("tag"), cons.equals("1")));
    }
    for (int i = 0; i < x.getNumChildren(); ++i) {
        std::unique_ptr<ClsXml> c(x.getChild(i));
        walk(*c, depth + 1, out);
    }
}

Items ourItems(const std::string &derPath)
{
    DataBuffer raw = db(qbtest::readFile(derPath)), der;
    StringBuffer label, xml;
    pemOrDerToDer(raw, der, label);
    Logger log;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
    EXPECT_TRUE(derToAsnXml(der, true, xml, nullptr, log, false));
    ClsXml x;
    EXPECT_TRUE(x.LoadXml(xml.getString(), false)) << xml.getString();
    Items out;
    walk(x, 0, out);
    return out;
}

// Reads the text that asn1parse prints. A line ending in "d=1  hl=2 l=   1 prim: INTEGER
// :02" becomes "1 0 2 p =02".
Items openssls(const std::string &path, bool pem)
{
    static const std::map<std::string, int> names = {
        {"BOOLEAN", 1},  {"INTEGER", 2},    {"BIT STRING", 3}, {"OCTET STRING", 4}, {"NULL", 5},
        {"OBJECT", 6},   {"ENUMERATED", 10}, {"UTF8STRING", 12}, {"SEQUENCE", 16},  {"SET", 17},
        {"NUMERICSTRING", 18}, {"PRINTABLESTRING", 19}, {"T61STRING", 20}, {"IA5STRING", 22},
        {"UTCTIME", 23}, {"GENERALIZEDTIME", 24}, {"VISIBLESTRING", 26}, {"UNIVERSALSTRING", 28}, {"BMPSTRING", 30}};
    auto r = qbtest::run("openssl asn1parse " + std::string(pem ? "" : "-inform DER ") + "-in " +
                         qbtest::shellQuote(path));
    Items out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        auto d = line.find(":d=");
        auto kind = line.find(" cons: ");
        bool cons = kind != std::string::npos;
        if (!cons)
            kind = line.find(" prim: ");
        // Lines without both a depth and a cons/prim mark describe no element.
        if (d == std::string::npos || kind == std::string::npos)
            continue;
        int depth = std::stoi(line.substr(d + 3));
        // " cons: " and " prim: " are both seven characters long, so one offset serves either.
        std::string rest = line.substr(kind + 7);
        // Only the first colon separates type from value; later ones belong to the value.
        auto colon = rest.find(':');
        std::string type = rest.substr(0, colon), value = colon == std::string::npos ? "" : rest.substr(colon + 1);
        // "OCTET STRING      [HEX DUMP]:0414" must lose the marker first and then the padding, or
        // the name lookup below would miss.
        auto dump = type.find("[HEX DUMP]");
        if (dump != std::string::npos)
            type.erase(dump);
        while (!type.empty() && type.back() == ' ')
            type.pop_back();
        // EOC closes an indefinite-length value and is not an element of its own.
        if (type == "EOC")
            continue;
        // A type name that is not recognised keeps tag -1 and stays in the list, so it shows up as
        // a difference instead of vanishing.
        int cls = 0, tag = -1;
        // "cont [ 0 ]" gives class 2 and tag 0: the prefix is six characters, and stoi skips the
        // space and stops at the bracket.
        if (type.rfind("cont [", 0) == 0 || type.rfind("appl [", 0) == 0 || type.rfind("priv [", 0) == 0) {
            cls = type[0] == 'c' ? 2 : type[0] == 'a' ? 1 : 3;
            tag = std::stoi(type.substr(6));
        } else if (names.count(type)) {
            tag = names.at(type);
        } else if (type.rfind("<ASN1 ", 0) == 0) {
            tag = std::stoi(type.substr(6));
        }
        std::string v;
        // These tags must stay in step with the types whose values walk() keeps. The class check
        // matters because a context-specific [2] is not an INTEGER.
        if (tag == 2 && cls == 0)
            v = stripZeros(value);
        else if (cls == 0 && (tag == 19 || tag == 22 || tag == 23 || tag == 12))
            v = value;
        out.push_back(item(depth, cls, tag, cons, v));
    }
    return out;
}
// The first item where the two lists part, for a readable failure.
std::string firstDifference(const Items &a, const Items &b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (i == a.size() && i == b.size())
        return "";
    // A list that is a prefix of the other reports "(end)" at its own length.
    return "item " + std::to_string(i) + ": ours '" + (i < a.size() ? a[i] : "(end)") + "' openssl '" +
           (i < b.size() ? b[i] : "(end)") + "'";
}
} // namespace

TEST(AsnJudge, AgreesWithOpensslAsn1parse)
{
    const auto &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    struct {
        std::string path;
        bool pem;
    } files[] = {{f.path("cert.der"), false},   {f.path("key1.der"), false},    {f.path("key8.der"), false},
                 {f.path("pub.der"), false},    {f.path("pub1.der"), false},    {f.path("signed.p7"), false},
                 {f.path("enveloped.p7"), false}, {f.path("dsapub.der"), false}};
    for (auto &file : files) {
        SCOPED_TRACE(file.path);
        Items a = ourItems(file.path), b = openssls(file.path, file.pem);
        // Without this stop, two empty lists would compare as equal.
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(firstDifference(a, b), "");
    }
    // The CA files are PEM, so openssl is called without "-inform DER".
    for (auto &ca : caSample(30)) {
        SCOPED_TRACE(ca);
        Items a = ourItems(ca), b = openssls(ca, true);
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(firstDifference(a, b), "");
    }
}

TEST(AsnJudge, DecodeThenEncodeIsByteEqual)
{
    const auto &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    std::vector<std::string> paths = {f.path("cert.der"), f.path("key1.der"), f.path("key8.der"),  f.path("pub.der"),
                                      f.path("signed.p7"), f.path("enveloped.p7"), f.path("dsapub.der")};
    for (auto &ca : caSample(30))
        paths.push_back(ca);
    for (auto &path : paths) {
        SCOPED_TRACE(path);
        DataBuffer raw = db(qbtest::readFile(path)), der;
        StringBuffer label;
        ASSERT_TRUE(pemOrDerToDer(raw, der, label));
        Logger log;
        std::unique_ptr<Asn1> a(Asn1::decodeDer(der.getData(), der.getSize(), nullptr, log));
        ASSERT_TRUE(a);
        DataBuffer again;
        ASSERT_TRUE(a->encodeDer(again, true, nullptr, log));
        // The comparison is with the DER taken out of the file, since for PEM input the file's own
        // bytes are text.
        EXPECT_TRUE(again.equals(der));
    }
}
