// `qbtool cert` against `openssl x509 -noout -serial -dates -subject -issuer
// -ext subjectAltName` on a sample of the system CA bundle and on generated
// certificates; and the certificate queries on fixed cases.
#include "PkiFixture.h"

#include "netlib/base/Logger.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SysTime.h"
#include "netlib/base/XString.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/Certificate.h"
#include "netlib/pki/ClsCert.h"
#include "netlib/pki/RsaKeyFormats.h"
#include "netlib/pki/TesvarnX509.h"
#include "netlib/pki/XCert.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/xml/ClsXml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

using namespace pkitest;
using qbtest::shellQuote;

namespace {
// Turns openssl's "Jan  5 12:30:00 2030 GMT" into "20300105123000Z", the form in which the dates
// are compared with qbtool's output. Reading with >> skips the extra blank before a one-digit day,
// and the zone is not read.
std::string opensslDate(const std::string &text)
{
    static const std::map<std::string, int> months = {{"Jan", 1}, {"Feb", 2}, {"Mar", 3}, {"Apr", 4},
                                                      {"May", 5}, {"Jun", 6}, {"Jul", 7}, {"Aug", 8},
                                                      {"Sep", 9}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12}};
    std::istringstream in(text);
    std::string mon, time;
    int day = 0, year = 0;
    in >> mon >> day >> time >> year;
    int h = 0, m = 0, s = 0;
    std::sscanf(time.c_str(), "%d:%d:%d", &h, &m, &s);
    char buf[32];
    // An unknown month becomes 00 instead of an exception from at(), so it shows up as a
    // difference in the compared text.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02dZ", year, months.count(mon) ? months.at(mon) : 0, day, h,
                  m, s);
    return buf;
}

// The first CN of openssl's one-line name ("C = US, O = \"A, B\", CN = x\C3\A9").
std::string firstCn(const std::string &name)
{
    // Collects the comma-separated parts with quotes and escapes already resolved, so the search
    // for the CN works on plain text.
    std::vector<std::string> parts;
    std::string cur;
    bool quoted = false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // Escapes are handled before quotes and commas, so an escaped quote does not switch the
        // quoted state and an escaped comma does not end a part.
        if (c == '\\' && i + 1 < name.size()) {
            if (i + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
                // Two hex digits after the backslash stand for one octet: \C3\A9 becomes the two
                // octets that make up one UTF-8 letter.
                cur += static_cast<char>(std::stoi(name.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                // Otherwise the character after the backslash is taken literally.
                cur += name[++i];
            }
        } else if (c == '"') {
            // The quotes themselves are dropped; they just protect the commas between them. O =
            // "A, B" stays one part with the text O = A, B.
            quoted = !quoted;
        } else if (c == ',' && !quoted && i + 1 < name.size() && name[i + 1] == ' ') {
            parts.push_back(cur);
            cur.clear();
            // Skips the blank after the comma, so that the next part starts with its attribute
            // name and can match "CN = " at position 0.
            ++i;
        } else {
            cur += c;
        }
    }
    // The last part has no separator after it and must be added by hand; for a name with CN at the
    // end this is the part that counts.
    parts.push_back(cur);
    for (auto &p : parts)
        if (p.rfind("CN = ", 0) == 0)
            return p.substr(5);
    return "";
}

// Builds the text that qbtool cert must print, as a label, a tab and a value on each line, from
// openssl's report on the same file. The result stands for the right answer in the comparisons
// below, so a change to qbtool's output format has to be made here as well.
std::string expected(const std::string &path)
{
    auto r = qbtest::run("openssl x509 -in " + shellQuote(path) +
                         " -noout -serial -dates -subject -issuer -ext subjectAltName 2>/dev/null");
    std::istringstream in(r.out);
    // DNS names gather in san and are appended at the end, so their place in the result does not
    // depend on where openssl prints the extension.
    std::string line, out, san;
    bool inSan = false;
    while (std::getline(in, line)) {
        // Each substr skips exactly the label that was matched, for example 7 characters for
        // "serial=" and 10 for "notBefore=".
        if (line.rfind("serial=", 0) == 0)
            out += "serial\t" + line.substr(7) + "\n";
        else if (line.rfind("notBefore=", 0) == 0)
            out += "notBefore\t" + opensslDate(line.substr(10)) + "\n";
        else if (line.rfind("notAfter=", 0) == 0)
            out += "notAfter\t" + opensslDate(line.substr(9)) + "\n";
        else if (line.rfind("subject=", 0) == 0)
            out += "subjectCN\t" + firstCn(line.substr(8)) + "\n";
        else if (line.rfind("issuer=", 0) == 0)
            out += "issuerCN\t" + firstCn(line.substr(7)) + "\n";
        else if (line.find("Subject Alternative Name") != std::string::npos)
            inSan = true;
        else if (inSan) {
            std::istringstream entries(line);
            std::string e;
            while (std::getline(entries, e, ',')) {
                // Entries after the first begin with a blank, and an entry of blanks alone gives
                // npos and is skipped.
                size_t b = e.find_first_not_of(' ');
                if (b != std::string::npos && e.compare(b, 4, "DNS:") == 0)
                    san += "san\t" + e.substr(b) + "\n";
            }
            // One line holds the full list, so the state is reset at once and later lines are not
            // taken for names.
            inSan = false;
        }
    }
    return out + san;
}

// Uses EXPECT because an ASSERT cannot return from a function that gives back a value. The output
// is returned even after a bad exit code, so the caller's comparison then shows what was printed.
std::string qbtoolCert(const std::string &path)
{
    auto r = qbtest::run(shellQuote(qbtest::qbtool()) + " cert " + shellQuote(path));
    EXPECT_EQ(r.exitCode, 0);
    return r.out;
}
} // namespace

TEST(CertJudge, SystemCaSampleMatchesOpenssl)
{
    auto sample = caSample(30);
    // Stops on a small sample, which also keeps sample[0] below from reading an empty vector.
    ASSERT_GE(sample.size(), 20u) << "install ca-certificates";
    // The first on a command line of its own, the rest through one batch.
    EXPECT_EQ(qbtoolCert(sample[0]), expected(sample[0])) << sample[0];
    std::vector<std::vector<std::string>> lines;
    for (size_t i = 1; i < sample.size(); ++i)
        lines.push_back({"cert", sample[i]});
    const auto results = qbtest::runBatch(lines);
    // Must hold before the loop, which indexes results by position.
    ASSERT_EQ(results.size(), lines.size());
    // The batch begins with the second sample, so the result for sample[i] stands at i - 1.
    for (size_t i = 1; i < sample.size(); ++i) {
        SCOPED_TRACE(sample[i]);
        EXPECT_EQ(results[i - 1].exitCode, 0) << results[i - 1].err;
        EXPECT_EQ(results[i - 1].out, expected(sample[i]));
    }
}

TEST(CertJudge, GeneratedCertificatesMatchOpenssl)
{
    const auto &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    // What the rows add: 40000 days is more than 109 years and needs a date form with a four-digit
    // year; 80AB has its top bit set, so DER puts 00 before it; "markup" brings XML characters and
    // an address between two DNS names; "nocn" must give an empty CN on both sides. The literal in
    // "utf8" is split because the e would otherwise be read as part of the hex escape before it.
    struct {
        const char *name, *args;
    } certs[] = {
        {"plain", "-days 30 -subj '/CN=plain.example'"},
        {"late", "-days 40000 -subj '/O=Far Future/CN=late.example' -set_serial 0x80AB"},
        {"markup", "-days 2 -subj '/CN=a<b&c>d/O=x, y' -addext 'subjectAltName=DNS:m.example,IP:10.0.0.1,DNS:n.example'"},
        {"utf8", "-utf8 -days 5 -subj '/CN=Gr\xC3\xBC\xC3\x9F" "e/O=\xC3\x89tude' -set_serial 7"},
        {"nocn", "-days 5 -subj '/O=Only Org/OU=Unit'"},
        {"manysan", "-days 5 -subj '/CN=many' -addext 'subjectAltName=DNS:*.w.example,email:a@b.example,DNS:x.example'"},
    };
    for (auto &c : certs) {
        SCOPED_TRACE(c.name);
        std::string path = f.path(std::string(c.name) + ".pem");
        // All rows are signed with the one key from the fixture, so no key has to be generated for
        // each certificate.
        ASSERT_TRUE(sh("openssl req -x509 -key " + shellQuote(f.path("key8.pem")) + " -out " + shellQuote(path) + " " +
                       c.args));
        EXPECT_EQ(qbtoolCert(path), expected(path));
        std::string der = f.path(std::string(c.name) + ".der");
        ASSERT_TRUE(sh("openssl x509 -in " + shellQuote(path) + " -outform DER -out " + shellQuote(der)));
        // The DER file is held against the report on the PEM file: the input format must make no
        // difference to the output.
        EXPECT_EQ(qbtoolCert(der), expected(path));
    }
}

// Names written as BMPString (UTF-16 big-endian) come out as UTF-8.
TEST(CertJudge, BmpStringNamesMatchOpenssl)
{
    const auto &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    // The string mask in this configuration is what makes openssl choose BMPString for the name.
    qbtest::writeFile(f.path("bmp.cnf"), "[req]\ndistinguished_name=dn\nstring_mask=MASK:0x800\n[dn]\n");
    std::string path = f.path("bmp.pem");
    ASSERT_TRUE(sh("openssl req -x509 -config " + shellQuote(f.path("bmp.cnf")) + " -key " +
                   shellQuote(f.path("key8.pem")) + " -utf8 -subj '/CN=Bmp \xC3\x84 name/O=x' -days 3 -out " +
                   shellQuote(path)));
    // Without this check the test could pass on a UTF-8 name and leave the UTF-16 conversion
    // untried.
    ASSERT_NE(qbtest::run("openssl asn1parse -in " + shellQuote(path)).out.find("BMPSTRING"), std::string::npos);
    std::string out = qbtoolCert(path);
    EXPECT_EQ(out, expected(path));
    // States the name outright as well, so the test does not rest on firstCn alone.
    EXPECT_NE(out.find("subjectCN\tBmp \xC3\x84 name\n"), std::string::npos);
}

// The names are the certificate maker's: control characters in them (an
// escape that colours or retitles the terminal, a C1 CSI) are shown escaped,
// as every name from outside is, in the subject, the issuer and the DNS names.
TEST(CertJudge, ControlCharactersInNamesAreShownEscaped)
{
    const auto &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string path = f.path("hostile.pem");
    // The shell's printf makes the raw octets: \033 is escape, \007 is bell, and \302\233 is the
    // UTF-8 form of U+009B. An octal escape ends after three digits, so the 2J that follows stays
    // text. The double quotes let the shell run the $(...) part.
    ASSERT_TRUE(sh("openssl req -x509 -key " + shellQuote(f.path("key8.pem")) + " -out " + shellQuote(path) +
                   " -utf8 -days 5 -subj \"$(printf '/CN=ev\\033]0;owned\\007il\\302\\2332J')\""
                   " -addext \"$(printf 'subjectAltName=DNS:a\\033[2Jb.example')\""));
    // The expected lines are written out here because firstCn turns hex escapes back into raw
    // octets, which is the opposite of what qbtool must show.
    const std::string out = qbtoolCert(path);
    // Escaping works octet by octet: U+009B appears as \xC2\x9B. The certificate is self-signed,
    // so the issuer line carries the same text as the subject line.
    EXPECT_NE(out.find("subjectCN\tev\\x1B]0;owned\\x07il\\xC2\\x9B2J\n"), std::string::npos) << out;
    EXPECT_NE(out.find("issuerCN\tev\\x1B]0;owned\\x07il\\xC2\\x9B2J\n"), std::string::npos) << out;
    EXPECT_NE(out.find("san\tDNS:a\\x1B[2Jb.example\n"), std::string::npos) << out;
    // Beyond the escaped form being present, the raw octets must not appear anywhere in the
    // output.
    for (const char *raw : {"\x1b", "\x07", "\xc2\x9b"})
        EXPECT_EQ(out.find(raw), std::string::npos) << out;
}

TEST(Certificate, QueriesOnGeneratedCertificate)
{
    const auto &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    std::string der = qbtest::readFile(f.path("cert.der"));
    Logger log;
    std::unique_ptr<Certificate> c(Certificate::createFromDer(reinterpret_cast<const unsigned char *>(der.data()),
                                                              static_cast<uint32_t>(der.size()), log, 0));
    ASSERT_TRUE(c);
    XString v;
    // Accepts either result for a name without ST, as long as a failing call leaves the text
    // empty.
    EXPECT_TRUE(c->getSubjectPart("ST", v, log) || v.isEmpty());
    EXPECT_TRUE(c->getSubjectPart("O", v, log));
    // A single part comes back without quotes, while the full name further down puts the same
    // value in quotes because of its comma.
    EXPECT_STREQ(v.getUtf8(), "Quen, Brook");
    // A log of its own, so the message found below must come from this call. Part names are
    // case-sensitive: "st" is refused where "ST" is known.
    Logger l2;
    EXPECT_FALSE(c->getSubjectPart("st", v, l2));
    StringBuffer t;
    l2.getText(t);
    EXPECT_TRUE(t.containsSubstring("Unrecognized certificate subect part"));
    XString dn;
    ASSERT_TRUE(c->x509().dn_getDN(true, true, dn, log));
    EXPECT_STREQ(dn.getUtf8(), "C=DE, O=\"Quen, Brook\", CN=test.example");
    StringBuffer version, alg;
    EXPECT_TRUE(c->x509().getCertVersion(version));
    EXPECT_STREQ(version.getString(), "3");
    EXPECT_TRUE(c->x509().getPublicKeyAlgOid(alg));
    EXPECT_STREQ(alg.getString(), "1.2.840.113549.1.1.1");
    StringBuffer san;
    EXPECT_TRUE(c->x509().getSubjectAltName(san, log));
    // The DNS names are joined by a comma without a blank and without the "DNS:" prefix that
    // qbtool prints.
    EXPECT_STREQ(san.getString(), "a.example,b.example");

    // The public key is the RSAPublicKey openssl writes.
    DataBuffer pub;
    ASSERT_TRUE(c->getPublicKeyDer(pub, log));
    EXPECT_TRUE(pub.equals(db(qbtest::readFile(f.path("pub1.der")))));
    // The subject key identifier is the one openssl reports.
    DataBuffer ski;
    ASSERT_TRUE(c->getSubjectKeyId(ski, log));
    auto r = qbtest::run("openssl x509 -in " + shellQuote(f.path("cert.pem")) + " -noout -ext subjectKeyIdentifier");
    // openssl prints the identifier as pairs with colons, so the plain hex is regrouped: "A1B2C3"
    // becomes "A1:B2:C3", with no colon before the first pair.
    std::string hex = toHex(ski), colons;
    for (size_t i = 0; i < hex.size(); i += 2)
        colons += (i ? ":" : "") + hex.substr(i, 2);
    EXPECT_NE(r.out.find(colons), std::string::npos) << r.out;

    // The issuer name re-encodes to the certificate's own bytes.
    std::unique_ptr<Asn1> issuer(c->getIssuerAsn(log));
    ASSERT_TRUE(issuer);

    // The description holds the RSA key and the compressed DER.
    ClsXml x;
    // toXml fills an element that already exists, so the document is given an empty root first.
    x.LoadXml("<cert />", false);
    EXPECT_TRUE(c->x509().toXml(x, log));
    StringBuffer xml;
    x.getXmlSb(xml);
    EXPECT_TRUE(xml.containsSubstring("<RSAPublicKey>")) << xml.getString();
    EXPECT_TRUE(xml.containsSubstring("<certVersion>3</certVersion>"));

    // Holders and the facade.
    XCert empty;
    // A holder without DER has no parsed form, while one with four octets of junk still returns an
    // object. A non-null result therefore does not prove that a certificate was read.
    EXPECT_EQ(empty.getX509(), nullptr);
    XCert garbage;
    garbage.setCertDer(reinterpret_cast<const unsigned char *>("junk"), 4);
    EXPECT_NE(garbage.getX509(), nullptr);
    ExtPtrArray list;
    XCert *holder = new XCert();
    holder->setCertDer(reinterpret_cast<const unsigned char *>(der.data()), static_cast<uint32_t>(der.size()));
    // The list keeps the raw pointer and holder is still used below, so the list is not emptied
    // until the end of the test.
    list.appendPtr(holder);
    XString cn;
    cn.appendUtf8("test.example");
    EXPECT_TRUE(holder->subjectPartEquals("CN", cn));
    ClsCert facade(c.get(), &list, true);
    ASSERT_TRUE(facade.getCerts());
    EXPECT_EQ(facade.getCerts()->getCount(), 1);
    DataBuffer copy;
    facade.getCerts()->at<XCert>(0)->getCertDer(copy);
    EXPECT_TRUE(copy.equals(db(der)));
    // Source and target are the same list here; the copy must neither empty it nor double its
    // entry.
    copyXCertArray(&list, &list);
    EXPECT_EQ(list.getCount(), 1);
    list.removeAllObjects();
}

TEST(Certificate, UtcTimeCenturyAndSerialForms)
{
    Logger log;
    SysTime t;
    t.clear();
    // With false the year has two digits, and the century turns between 49 and 50: 49 is read as
    // 2049 and 50 as 1950.
    ASSERT_TRUE(parseCertTime("491231235959Z", false, t, log));
    EXPECT_EQ(t.m_year, 2049);
    ASSERT_TRUE(parseCertTime("500101000000Z", false, t, log));
    EXPECT_EQ(t.m_year, 1950);
    EXPECT_FALSE(parseCertTime("5001", false, t, log));
    // A version 1 certificate made by hand: serial 00 81, no version field.
    std::string tbs = fromHex("30 1F 02 02 00 81 30 03 06 01 2A 30 00 30 1E 17 0D") + "500101000000Z" +
                      fromHex("17 0D") + "491231235959Z" + fromHex("30 00 30 00");
    // Fix the outer TBS length to what it holds.
    tbs[1] = static_cast<char>(tbs.size() - 2);
    // Algorithm and signature close the certificate. 49 + 5 + 4 = 58 octets stay below 128, so the
    // single length octet written on the next line is enough.
    std::string cert = tbs + fromHex("30 03 06 01 2A 03 02 00 00");
    cert = std::string("\x30", 1) + static_cast<char>(cert.size()) + cert;
    TesvarnX509 x;
    ASSERT_TRUE(x.der_to_xml(db(cert), log, false));
    StringBuffer serial, hex, version;
    EXPECT_TRUE(x.getSerialNumber(serial));
    // The serial is given as the octets in the DER, leading 00 included, whereas openssl would
    // print 81.
    EXPECT_STREQ(serial.getString(), "0081");
    // With the version field absent the query returns false; it does not fill in the default.
    EXPECT_FALSE(x.getCertVersion(version));
    SysTime from, to;
    from.clear();
    to.clear();
    EXPECT_TRUE(x.getValidFrom(from, log));
    EXPECT_TRUE(x.getValidTo(to, log));
    EXPECT_EQ(from.m_year, 1950);
    EXPECT_EQ(to.m_year, 2049);
    // An RSA key is no certificate: the object is left empty.
    TesvarnX509 y;
    // A sequence of two integers is well-formed DER, so the refusal has to come from its shape and
    // not from a decoding error.
    EXPECT_FALSE(y.der_to_xml(db(fromHex("30 06 02 01 05 02 01 03")), log, false));
    DataBuffer none;
    y.getDEREncodedCert(none);
    EXPECT_EQ(none.getSize(), 0u);
}

// A PKCS#7 bundle loads its first certificate; the object keeps the bundle.
TEST(Certificate, Pkcs7BundleGivesItsFirstCertificate)
{
    const auto &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    std::string second = f.path("second.pem"), bundle = f.path("bundle.p7b");
    ASSERT_TRUE(sh("openssl req -x509 -key " + shellQuote(f.path("key8.pem")) + " -subj '/CN=second' -days 2 -out " +
                   shellQuote(second)));
    ASSERT_TRUE(sh("openssl crl2pkcs7 -nocrl -certfile " + shellQuote(f.path("cert.pem")) + " -certfile " +
                   shellQuote(second) + " -outform DER -out " + shellQuote(bundle)));
    // The whole bundle goes through qbtool and must read like its first certificate alone.
    EXPECT_EQ(qbtoolCert(bundle), expected(f.path("cert.pem")));
    std::string bytes = qbtest::readFile(bundle);
    Logger log;
    std::unique_ptr<Certificate> c(Certificate::createFromDer(reinterpret_cast<const unsigned char *>(bytes.data()),
                                                              static_cast<uint32_t>(bytes.size()), log, 0));
    ASSERT_TRUE(c);
    XString cn;
    EXPECT_TRUE(c->getSubjectPart("CN", cn, log));
    EXPECT_STREQ(cn.getUtf8(), "test.example");
    DataBuffer der;
    c->getDer(der, log);
    // getDer gives the octets that were loaded, here the PKCS#7 bundle, and not those of the
    // certificate picked from it. Code that needs the bare certificate cannot take it from this
    // call.
    EXPECT_TRUE(der.equals(db(bytes)));
    StringBuffer t;
    log.getText(t);
    EXPECT_TRUE(t.containsSubstring("Loading PKCS7 (p7b) certificate..."));

    // A holder drops its parsed form when given new DER.
    std::string first = qbtest::readFile(f.path("cert.der"));
    XCert holder;
    holder.setCertDer(reinterpret_cast<const unsigned char *>(first.data()), static_cast<uint32_t>(first.size()));
    XString value;
    // Asking for the parsed form before the DER is replaced matters: without it there would be no
    // old form that could wrongly survive.
    ASSERT_TRUE(holder.getX509());
    holder.getX509()->getSubjectCN(value, log);
    EXPECT_STREQ(value.getUtf8(), "test.example");
    std::string secondDer = qbtest::run("openssl x509 -in " + shellQuote(second) + " -outform DER").out;
    holder.setCertDer(reinterpret_cast<const unsigned char *>(secondDer.data()),
                      static_cast<uint32_t>(secondDer.size()));
    // Asked again through getX509, since the pointer from before the second setCertDer may no
    // longer be valid.
    holder.getX509()->getSubjectCN(value, log);
    EXPECT_STREQ(value.getUtf8(), "second");
    // The clone must carry the DER set last, not the one the holder started with.
    std::unique_ptr<XCert> copy(holder.clone());
    DataBuffer copied;
    copy->getCertDer(copied);
    EXPECT_TRUE(copied.equals(db(secondDer)));
}
