#include "TestUtil.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/MimeWords.h"
#include "netlib/base/StringBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string decode(const std::string &in)
{
    StringBuffer sb;
    sb.appendN(in.data(), static_cast<int>(in.size()));
    LogNull log;
    MimeWords::decodeMimeHeaderToUtf8(sb, log);
    EXPECT_EQ(sb.getCharsetHint(), 2);
    return std::string(sb.getString(), static_cast<size_t>(sb.getLength()));
}

// Python's reading of a header value, joined into one UTF-8 text.
std::string pythonDecode(const std::string &in)
{
    auto r = qbtest::run("PYTHONIOENCODING=utf-8 python3 -c " + qbtest::shellQuote(
        "import sys\n"
        "from email.header import decode_header\n"
        "parts = decode_header(sys.argv[1])\n"
        "sys.stdout.write(''.join(b.decode(c or 'ascii') if isinstance(b, bytes) else b for b, c in parts))\n")
        + " " + qbtest::shellQuote(in));
    EXPECT_EQ(r.exitCode, 0) << in;
    return r.out;
}

std::string enc(const MimeWords &mw, const std::string &value, bool multiB, const char *charset, int cp)
{
    StringBuffer out;
    const auto *b = reinterpret_cast<const unsigned char *>(value.data());
    const auto n = static_cast<uint32_t>(value.size());
    if (multiB)
        mw.encodeMimeHeaderB(b, n, cp, charset, out);
    else
        mw.encodeMimeHeaderQ(b, n, cp, charset, out);
    return out.getString();
}

} // namespace

TEST(MimeWords, DecodingEqualsPython)
{
    const char *values[] = {
        "=?ISO-8859-1?Q?J=F6rg?= =?utf-8?B?w7Y=?=",
        "Subject: =?windows-1252?Q?=80_100_=96_caf=E9?= and =?UTF-8?B?4oKsIGV1cm8=?= end",
        "=?iso-8859-1?b?SvZyZw==?=\r\n\t=?utf-8?q?M=C3=BCller?=",
        "Hello =?utf-8?q?W=C3=B6rld?= again",
        "=?utf-8?q?a?= b =?utf-8?Q?c_d?=",
        "=?us-ascii?Q?plain=20text?=",
        "x =?WINDOWS-1252?B?k2ZhbmN5lA==?=\t=?iso-8859-1?Q?=A9=AE?= y",
    };
    for (const char *v : values)
        EXPECT_EQ(decode(v), pythonDecode(v)) << v;
}

TEST(MimeWords, DecodingEdges)
{
    EXPECT_EQ(decode("Hello =?utf-8?Q?broken"), "Hello ");
    EXPECT_EQ(decode("a =?utf-8?Q"), "a ");
    EXPECT_EQ(decode("=?utf-8?Q?a?= tail =?utf-8?Q?" "?= end"), "a tail  end");
    EXPECT_EQ(decode("=?8bit?Q?=C3=A4?="), "\xC3\xA4");
    // An unknown charset leaves the bytes as they are.
    EXPECT_EQ(decode("=?x-unknown?Q?=E4?="), "\xE4");
    // Q reading drops controls, '?', 127 and 128..159; keeps a lone '='.
    EXPECT_EQ(decode("=?iso-8859-1?Q?a=3Gb?="), "a=3Gb");
    uint32_t n = 0;
    unsigned char *raw = MimeWords::decodeQEncodingAlloc("a\x01?\x7f\x85_b=4", 0, n);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(raw), n), "a b=4");
    std::free(raw);

    StringBuffer sb("=?utf-8?Q?a,b?= x,y");
    LogNull log;
    bool had = false;
    MimeWords::decodeMimeHeaderProtectCommas(sb, log, had);
    EXPECT_STREQ(sb.getString(), "a_COMMA_b x,y");
    EXPECT_TRUE(had);
    StringBuffer sb2("a,b");
    MimeWords::decodeMimeHeaderProtectCommas(sb2, log, had);
    EXPECT_STREQ(sb2.getString(), "a,b");
    EXPECT_FALSE(had);

    StringBuffer rawIn("=?iso-8859-1?Q?J=F6rg?= =?utf-8?B?w7Y=?=");
    DataBuffer db;
    MimeWords::decodeEncodedWordsRaw(rawIn, db);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(db.getData()), db.getSize()), "J\xF6rg\xC3\xB6");
}

TEST(MimeWords, OneWordWriters)
{
    MimeWords mw;
    StringBuffer out;
    const std::string muller = "M\xC3\xBCller";
    mw.qEncodeWord(reinterpret_cast<const unsigned char *>(muller.data()), 7, "utf-8", out);
    EXPECT_STREQ(out.getString(), "=?utf-8?Q?M=C3=BCller?=");
    out.clear();
    mw.qEncodeWord(reinterpret_cast<const unsigned char *>("a b,c"), 5, nullptr, out);
    EXPECT_STREQ(out.getString(), "=?utf-8?Q?a_b,c?=");
    out.clear();
    mw.setProtectCommas(true);
    mw.qEncodeWord(reinterpret_cast<const unsigned char *>("a b,c"), 5, "", out);
    EXPECT_STREQ(out.getString(), "=?utf-8?Q?a_b=2Cc?=");
    mw.setProtectCommas(false);

    out.clear();
    mw.qEncodeWord(reinterpret_cast<const unsigned char *>("=?_\x7f"), 4, "utf-8", out);
    EXPECT_STREQ(out.getString(), "=?utf-8?Q?=3D=3F=5F=7F?=");

    out.clear();
    mw.encodeMimeHeaderValue(reinterpret_cast<const unsigned char *>("\xA4\x40"), 2, "BIG5", out);
    EXPECT_STREQ(out.getString(), "=?BIG5?B?pEA=?=");
    out.clear();
    mw.encodeMimeHeaderValue(reinterpret_cast<const unsigned char *>("=?x?q?y?="), 9, "utf-8", out);
    EXPECT_STREQ(out.getString(), "=?x?q?y?=");
    out.clear();
    MimeWords::encodeBEncodedWord(reinterpret_cast<const unsigned char *>("ab"), 2, nullptr, out);
    EXPECT_STREQ(out.getString(), "");
}

TEST(MimeWords, MultiWordWritersFoldAndRoundTrip)
{
    MimeWords mw;
    // 61 bytes without a space from the 31st character on: one word.
    const std::string solid = std::string(30, 'a') + std::string(31, 'b');
    std::string w = enc(mw, solid, false, "utf-8", 65001);
    EXPECT_EQ(w.find("\r\n\t"), std::string::npos);
    EXPECT_EQ(decode(w), solid);

    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e aus der sch\xC3\xB6nen Stadt am Flu\xC3\x9F, "
                             "wo die B\xC3\xA4ume im Fr\xC3\xBChling bl\xC3\xBChen und alle V\xC3\xB6gel singen";
    for (bool b : {false, true}) {
        w = enc(mw, text, b, "utf-8", 0);
        ASSERT_NE(w.find("\r\n\t"), std::string::npos) << w;
        // Every word after the first begins with the encoded space.
        size_t at = 0;
        while ((at = w.find("\r\n\t", at)) != std::string::npos) {
            at += 3;
            const std::string next = w.substr(at, w.find("?=", at + 10) - at);
            EXPECT_TRUE(next.starts_with(b ? "=?utf-8?B?I" : "=?utf-8?Q?_")) << next;
        }
        EXPECT_EQ(decode(w), text);
        EXPECT_EQ(pythonDecode(w), text);
    }
    // Latin-1 input is cut by characters and written back in Latin-1.
    const std::string latin = "Stra\xDF" "e und Pl\xE4tze in einer ganz langen Zeile mit vielen W\xF6rtern darin";
    w = enc(mw, latin, false, "iso-8859-1", 28591);
    EXPECT_EQ(decode(w), pythonDecode(w));
    EXPECT_EQ(pythonDecode(w).size(), latin.size() + 3);

    // A code page without a converter here is not cut: one word keeps it whole.
    const std::string big5(80, '\xA4');
    w = enc(mw, big5, true, "big5", 950);
    EXPECT_EQ(w.find("\r\n\t"), std::string::npos);
    StringBuffer wsb(w.c_str());
    DataBuffer raw;
    MimeWords::decodeEncodedWordsRaw(wsb, raw);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw.getData()), raw.getSize()), big5);

    // B writer: nothing to encode leaves the value as it is; blanks are copied.
    EXPECT_EQ(enc(mw, "plain ascii", true, "utf-8", 65001), "plain ascii");
    EXPECT_EQ(enc(mw, " \t ", false, "utf-8", 65001), " \t ");
    EXPECT_EQ(enc(mw, "a$b", true, "iso-2022-jp", 50220), "=?iso-2022-jp?B?YSRi?=");
    EXPECT_EQ(enc(mw, "", false, "utf-8", 65001), "");
}

TEST(MimeWords, QbtoolDecode)
{
    auto r = qbtest::run(qbtest::qbtool() + " mimeword DECODE " +
                         qbtest::shellQuote("=?ISO-8859-1?Q?J=F6rg?= =?utf-8?B?w7Y=?= <j@example.org>"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "J\xC3\xB6rg\xC3\xB6 <j@example.org>\n");
    EXPECT_EQ(qbtest::run(qbtest::qbtool() + " mimeword ENCODE x 2>/dev/null").exitCode, 2);
}
