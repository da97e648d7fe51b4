#include "netlib/NetTestUtil.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/ContentCoding.h"
#include "netlib/base/StringBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string decode(const std::string &in)
{
    StringBuffer sb;
    sb.appendN(in.data(), static_cast<int>(in.size()));
    LogNull log;
    ContentCoding::decodeMimeHeaderToUtf8(sb, log);
    EXPECT_EQ(sb.getCharsetHint(), 2);
    return std::string(sb.getString(), static_cast<size_t>(sb.getLength()));
}

// Python's reading of header values, each joined into one UTF-8 text; one
// interpreter reads them all.
std::vector<std::string> pythonDecode(const std::vector<std::string> &in)
{
    std::string args;
    for (const std::string &v : in)
        args += " " + qbtest::shellQuote(v);
    auto r = qbtest::run("PYTHONIOENCODING=utf-8 python3 -c " + qbtest::shellQuote(
        "import sys\n"
        "from email.header import decode_header\n"
        "for v in sys.argv[1:]:\n"
        "    parts = decode_header(v)\n"
        "    sys.stdout.write(''.join(b.decode(c or 'ascii') if isinstance(b, bytes) else b for b, c in parts) + '\\0')\n")
        + args);
    EXPECT_EQ(r.exitCode, 0);
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = r.out.find('\0', at)) != std::string::npos; at = end + 1)
        out.push_back(r.out.substr(at, end - at));
    EXPECT_EQ(out.size(), in.size());
    out.resize(in.size());
    return out;
}

std::string enc(const ContentCoding &mw, const std::string &value, bool multiB, const char *charset, int cp)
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
        // Every charset goes through the library's converter.
        "=?Shift_JIS?B?k/qWe4zq?= =?KOI8-R?Q?=F0=D2=C9=D7=C5=D4_=CD=C9=D2?=",
        "To: =?iso-8859-2?Q?=AF=F3=B3=E6?= <a@b.c>, =?GB2312?B?1tDOxA==?= <d@e.f>",
        "=?big5?B?pKSk5Q==?= / =?EUC-KR?B?x9Gxub7u?= / =?windows-1251?Q?=C4=E0?=",
        "=?iso-2022-jp?B?GyRCRnxLXBsoQg==?= end",
    };
    const std::vector<std::string> all(std::begin(values), std::end(values));
    const std::vector<std::string> python = pythonDecode(all);
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(decode(all[i]), python[i]) << all[i];
}

// Values with a lone "=?", a word without its end, or a form other than B
// or Q (one a line in the fixture): nothing after them is lost, and the
// reading is Python's email.header reading.
TEST(MimeWords, TextThatIsNotAnEncodedWordStays)
{
    std::ifstream in(QB_SOURCE_DIR "/tests/data/mimeword_not_complete.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::vector<std::string> python = pythonDecode(lines);
    int values = 0;
    for (const std::string &line : lines) {
        const std::string got = decode(line);
        EXPECT_EQ(got, python[size_t(values++)]) << line;
        if (line.find("?=") == std::string::npos || line.find("?X?") != std::string::npos) {
            EXPECT_EQ(got, line);
            // The raw reader keeps such text in the same way.
            DataBuffer raw;
            ContentCoding::decodeEncodedWordsRaw(StringBuffer(line.c_str()), raw);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw.getData()), raw.getSize()), line);
        }
    }
    EXPECT_GE(values, 5);
}

TEST(MimeWords, DecodingEdges)
{
    // Text that is not a complete encoded word stays as it is.
    EXPECT_EQ(decode("Hello =?utf-8?Q?broken"), "Hello =?utf-8?Q?broken");
    EXPECT_EQ(decode("a =?utf-8?Q"), "a =?utf-8?Q");
    EXPECT_EQ(decode("=?utf-8?Q?a?= tail =?utf-8?Q?" "?= end"), "a tail  end");
    EXPECT_EQ(decode("=?8bit?Q?=C3=A4?="), "\xC3\xA4");
    // An unknown charset leaves the bytes as they are.
    EXPECT_EQ(decode("=?x-unknown?Q?=E4?="), "\xE4");
    // Q reading drops controls, '?', 127 and 128..159; keeps a lone '='.
    EXPECT_EQ(decode("=?iso-8859-1?Q?a=3Gb?="), "a=3Gb");
    uint32_t n = 0;
    unsigned char *raw = ContentCoding::decodeQEncodingAlloc("a\x01?\x7f\x85_b=4", 0, n);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(raw), n), "a b=4");
    std::free(raw);

    StringBuffer sb("=?utf-8?Q?a,b?= x,y");
    LogNull log;
    bool had = false;
    ContentCoding::decodeMimeHeaderProtectCommas(sb, log, had);
    EXPECT_STREQ(sb.getString(), "a_COMMA_b x,y");
    EXPECT_TRUE(had);
    StringBuffer sb2("a,b");
    ContentCoding::decodeMimeHeaderProtectCommas(sb2, log, had);
    EXPECT_STREQ(sb2.getString(), "a,b");
    EXPECT_FALSE(had);

    StringBuffer rawIn("=?iso-8859-1?Q?J=F6rg?= =?utf-8?B?w7Y=?=");
    DataBuffer db;
    ContentCoding::decodeEncodedWordsRaw(rawIn, db);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(db.getData()), db.getSize()), "J\xF6rg\xC3\xB6");
}

TEST(MimeWords, OneWordWriters)
{
    ContentCoding mw;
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
    ContentCoding::encodeBEncodedWord(reinterpret_cast<const unsigned char *>("ab"), 2, nullptr, out);
    EXPECT_STREQ(out.getString(), "");
}

TEST(MimeWords, MultiWordWritersFoldAndRoundTrip)
{
    ContentCoding mw;
    // Python's readings are gathered and asked for at the end, in one run.
    struct Judged {
        std::string word, want, what;
    };
    std::vector<Judged> judged;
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
        judged.push_back({w, text, b ? "utf-8 B" : "utf-8 Q"});
    }
    // Latin-1 input is cut by characters and written back in Latin-1.
    const std::string latin = "Stra\xDF" "e und Pl\xE4tze in einer ganz langen Zeile mit vielen W\xF6rtern darin";
    w = enc(mw, latin, false, "iso-8859-1", 28591);
    EXPECT_EQ(decode(w).size(), latin.size() + 3);
    judged.push_back({w, decode(w), "latin-1"});

    // East-Asian values are cut by characters in their own code page and
    // written back in it: each word decodes on its own.
    struct Folded { const char *charset; const char *codec; int codePage; };
    const std::string cjk = "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB8\xAC\xE8\xA9\xA6 "; // four ideographs and a space
    std::string longCjk;
    for (int i = 0; i < 12; ++i)
        longCjk += cjk;
    longCjk += "end";
    for (const Folded &f : {Folded{"big5", "big5", 950}, Folded{"shift_jis", "cp932", 932},
                            Folded{"gbk", "gbk", 936}, Folded{"iso-2022-jp", "iso2022_jp", 50220},
                            Folded{"euc-kr", "euc_kr", 949}}) {
        const std::string bytes = qbtest::pyEncode(longCjk, f.codec).bytes;
        ASSERT_FALSE(bytes.empty());
        w = enc(mw, bytes, true, f.charset, f.codePage);
        EXPECT_NE(w.find("\r\n\t"), std::string::npos) << f.charset;
        judged.push_back({w, longCjk, f.charset});
        EXPECT_EQ(decode(w), longCjk) << f.charset;
    }
    // UTF-8 beyond U+FFFF survives the cutting (four bytes, two units each).
    std::string emoji;
    for (int i = 0; i < 20; ++i)
        emoji += "\xF0\x9F\x98\x80 ok";
    for (bool b : {false, true}) {
        w = enc(mw, emoji, b, "utf-8", 65001);
        EXPECT_NE(w.find("\r\n\t"), std::string::npos);
        judged.push_back({w, emoji, b ? "emoji B" : "emoji Q"});
    }
    // A value that does not convert writes nothing.
    StringBuffer none;
    const std::string badSjis = std::string(70, 'a') + "\x81";  // a lead byte without its trail byte
    EXPECT_FALSE(mw.encodeMimeHeaderB(reinterpret_cast<const unsigned char *>(badSjis.data()),
                                      static_cast<uint32_t>(badSjis.size()), 932, "shift_jis", none));
    EXPECT_EQ(none.getLength(), 0);

    // B writer: nothing to encode leaves the value as it is; blanks are copied.
    EXPECT_EQ(enc(mw, "plain ascii", true, "utf-8", 65001), "plain ascii");
    EXPECT_EQ(enc(mw, " \t ", false, "utf-8", 65001), " \t ");
    EXPECT_EQ(enc(mw, "a$b", true, "iso-2022-jp", 50220), "=?iso-2022-jp?B?YSRi?=");
    EXPECT_EQ(enc(mw, "", false, "utf-8", 65001), "");

    std::vector<std::string> words;
    for (const Judged &j : judged)
        words.push_back(j.word);
    const std::vector<std::string> python = pythonDecode(words);
    for (size_t i = 0; i < judged.size(); ++i)
        EXPECT_EQ(python[i], judged[i].want) << judged[i].what << ": " << judged[i].word;
}

TEST(MimeWords, QbtoolDecode)
{
    auto r = qbtest::run(qbtest::qbtool() + " mimeword DECODE " +
                         qbtest::shellQuote("=?ISO-8859-1?Q?J=F6rg?= =?utf-8?B?w7Y=?= <j@example.org>"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "J\xC3\xB6rg\xC3\xB6 <j@example.org>\n");
    EXPECT_EQ(qbtest::run(qbtest::qbtool() + " mimeword ENCODE x 2>/dev/null").exitCode, 2);
}
