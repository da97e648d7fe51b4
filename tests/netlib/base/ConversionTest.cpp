// Code-page conversion: the converter's steps, charset names, the ISO-2022
// coders, UTF-7/UTF-32, case mapping and the conversion tables.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/HashConvert.h"
#include "netlib/base/Japanese.h"
#include "netlib/base/Korean.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/UnicodeForms.h"
#include "netlib/base/vqCharset.h"
#include "netlib/base/XString.h"

#include "netlib/NetTestUtil.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using qbtest::db;
using qbtest::str;

namespace {

struct Result {
    bool ok;
    std::string bytes;
};

Result conv(int from, int to, const std::string &in)
{
    EncodingConvert c;
    LogNull log;
    DataBuffer out;
    const bool ok = c.EncConvert(from, to, reinterpret_cast<const unsigned char *>(in.data()),
                                 static_cast<uint32_t>(in.size()), out, log);
    return {ok, str(out)};
}

std::string S(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

} // namespace

TEST(EncodingConvert, Steps)
{
    struct Case {
        int from, to;
        std::string in;
        bool ok;
        std::string out;
    };
    const Case cases[] = {
        {4711, 4711, "\x01\xff", true, "\x01\xff"},  // equal pages copy, also unknown ones
        {0, 1252, "\x80", true, "\x80"},
        {1200, 65001, S({0xFF, 0xFE, 0x41, 0}), true, "A"},
        // The named byte order stands: a mark in it is dropped, one in the
        // other order is the character U+FFFE the text begins with.
        {1200, 65001, S({0xFE, 0xFF, 0x41, 0, 0x42, 0}), true, "\xEF\xBF\xBE" "AB"},
        {1201, 65001, S({0xFF, 0xFE, 0, 0x41, 0, 0x42}), true, "\xEF\xBF\xBE" "AB"},
        {1201, 65001, S({0xFE, 0xFF, 0, 0x41}), true, "A"},
        {1200, 65001, S({0xFF, 0xFE}), true, ""},
        {1201, 1200, S({0, 0x41, 0, 0x42}), true, S({0x41, 0, 0x42, 0})},
        {65001, 1200, "\xEF\xBB\xBF" "A", true, S({0x41, 0})},
        {65001, 1200, "\xF0\x9F\x98\x80", true, S({0x3D, 0xD8, 0x00, 0xDE})},  // beyond U+FFFF: a pair
        {1200, 65001, S({0x3D, 0xD8, 0x00, 0xDE}), true, "\xF0\x9F\x98\x80"},  // ... and back in four bytes
        {1200, 65001, S({0, 0, 0x41, 0}), true, "A"},
        {1200, 65001, S({0x41, 0, 0x42}), false, "A"},
        {1252, 1200, "\x81", false, ""},   // an unmapped byte, one step: reported
        {1252, 65001, "\x81" "A", false, "A"},  // two steps: a byte the first drops is reported too
        {1200, 1252, S({0x3B, 0x26}), false, ""},
        {1200, 1252, S({0, 0}), true, S({0})},
        {1200, 1252, S({0xAC, 0x20}), true, "\x80"},
        {1200, 28591, S({0xAC, 0x20}), false, ""},  // ISO-8859-1 has no euro sign
        {28591, 65001, "\x80", true, "\xC2\x80"},   // ... and maps 0x80 to U+0080
        {1200, 1256, S({0x63, 0x06}), true, "3"},
        {1200, 20000, S({0x41, 0}), false, ""},
        {20000, 1252, "A", false, ""},
        {1200, 1201, S({0x41, 0, 0x42}), true, S({0, 0x41})},
        {1200, 1201, S({0xFE, 0xFF, 0x41, 0}), true, S({0xFF, 0xFE, 0, 0x41})},
        {10004, 1200, S({0xA0, 0xB1, 0xB2, 0x41}), true, S({0x32, 0, 0x31, 0, 0x20, 0, 0x41, 0})},
        {65001, 65005, "A\xE2\x82\xAC", true, S({0x41, 0, 0, 0, 0xAC, 0x20, 0, 0})},
        {65006, 65001, S({0, 1, 0xF6, 0}), true, "\xF0\x9F\x98\x80"},
        {65001, 65000, "A\xE2\x89\xA2\xCE\x91.", true, "A+ImIDkQ-."},
        {65000, 65001, "Hi +AOk-", true, "Hi \xC3\xA9"},
        {65001, 932, "\xE6\x97\xA5", true, "\x93\xFA"},
        {932, 65001, "\x93\xFA" "A", true, "\xE6\x97\xA5" "A"},
        {65001, 50220, "\xE4\xBA\x9C", true, "\x1B$B0!\x1B(B"},
        {50225, 65001, "\x1B$)C\x0E\x30\x21\x0F" "A", true, "\xEA\xB0\x80" "A"},
        {65001, 51936, "\xE4\xB8\xAD", true, "\xD6\xD0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const Result r = conv(c.from, c.to, c.in);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.bytes, c.out);
    }
}

// Code pages without a mapping source here are refused both ways, with an
// error naming the page, and nothing is produced: Mac Japanese is not
// Shift_JIS, and an empty table is no conversion.
// UTF-8 to UTF-16 (either order) and back keeps every character, whatever
// the text begins with. The fuzzer checks the same over any bytes, but text
// beginning with U+FFFE took it 83,480 runs to meet; here the characters are
// drawn from those at the edges (the marks, surrogate neighbours, the last
// of each plane) so that every start comes up in a short run.
TEST(EncodingConvert, Utf16AndBackKeepsEveryCharacterWhateverTheTextBeginsWith)
{
    const uint32_t edges[] = {0x41,   0x00E9, 0xFEFF, 0xFFFE, 0xFFFD, 0xFFFF, 0xD7FF,  0xE000,
                              0xFF,   0x100,  0x7FF,  0x800,  0x10000, 0x10FFFF, 0x1F600, 0xFFEF};
    std::mt19937 random(1201);
    EncodingConvert c;
    LogNull log;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int n = 1 + int(random() % 4);
        for (int k = 0; k < n; ++k) {
            const uint32_t cp = edges[random() % std::size(edges)];
            // The leading U+FEFF of UTF-8 is a mark, no part of the text.
            if (text.empty() && cp == 0xFEFF)
                continue;
            unsigned char u[4];
            const int len = utf8Encode(cp, u);
            text.append(reinterpret_cast<const char *>(u), size_t(len));
        }
        for (int page : {1200, 1201}) {
            SCOPED_TRACE(::testing::PrintToString(text) + " through " + std::to_string(page));
            const Result there = conv(65001, page, text);
            ASSERT_TRUE(there.ok);
            const Result back = conv(page, 65001, there.bytes);
            ASSERT_TRUE(back.ok);
            ASSERT_EQ(back.bytes, text);
        }
    }
}

// A charset name that gives no byte order ("utf-16", as a MIME label or an
// XML declaration) leaves it to the text's mark; a name or page that gives
// one keeps it.
TEST(EncodingConvert, OnlyANameWithoutByteOrderIsReadByTheMark)
{
    const struct {
        const char *name;
        std::string in, out;
    } cases[] = {
        {"utf-16", S({0xFE, 0xFF, 0, 0x41}), "A"},
        {"UTF-16", S({0xFF, 0xFE, 0x41, 0}), "A"},
        {"utf-16", S({0x41, 0}), "A"},
        {"utf-16le", S({0xFE, 0xFF, 0x41, 0}), "\xEF\xBF\xBE" "A"},
        {"utf-16be", S({0xFF, 0xFE, 0, 0x41}), "\xEF\xBF\xBE" "A"},
    };
    EncodingConvert c;
    LogNull log;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        DataBuffer out;
        EXPECT_TRUE(c.convertFromName(k.name, 65001, reinterpret_cast<const unsigned char *>(k.in.data()),
                                      uint32_t(k.in.size()), out, log));
        EXPECT_EQ(str(out), k.out);
        XString x;
        EXPECT_TRUE(db(k.in).toXString(k.name, x));
        EXPECT_STREQ(x.getUtf8(), k.out.c_str());
    }
}

TEST(EncodingConvert, PagesWithoutMappingAreRefused)
{
    struct Logged : LogBase {
        std::string errors;
        bool logError(const char *s) override
        {
            errors += s;
            errors += '\n';
            return true;
        }
    };
    for (const int page : {10001, 10005, 10021, 20838, 20924}) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(isUnavailableCodePage(page));
        for (const bool toPage : {true, false}) {
            EncodingConvert c;
            Logged log;
            DataBuffer out;
            const std::string in = "AB";
            EXPECT_FALSE(c.EncConvert(toPage ? 65001 : page, toPage ? page : 65001,
                                      reinterpret_cast<const unsigned char *>(in.data()), 2, out, log));
            EXPECT_EQ(out.getSize(), 0u);
            EXPECT_NE(log.errors.find("Code page " + std::to_string(page) + " is not available"), std::string::npos)
                << log.errors;
        }
    }
    for (const int page : {932, 1252, 10000, 51936, 20127})
        EXPECT_FALSE(isUnavailableCodePage(page)) << page;
}

// Damaged Unicode: what is no character is dropped and reported, whichever
// way the text goes; supplementary characters pass whole.
TEST(EncodingConvert, DamagedUnicodeIsDroppedAndReported)
{
    struct Fixture {
        const char *file;
        int from;
        std::string clean;  // the characters that are there, as UTF-8
    };
    const Fixture fixtures[] = {
        {"utf8_encoded_surrogate.txt", 65001, "AB"},
        {"utf8_overlong_forms.txt", 65001, "AB"},
        {"utf8_above_10ffff.txt", 65001, "AB"},
        {"utf8_cut_sequence.txt", 65001, "AB"},
        {"utf16le_lone_high_surrogate.bin", 1200, "AB"},
        {"utf16le_low_before_high.bin", 1200, "A"},
        {"utf32le_surrogate.bin", 65005, "A"},
    };
    for (const Fixture &f : fixtures) {
        SCOPED_TRACE(f.file);
        const std::string in = qbtest::readFile(std::string(QB_SOURCE_DIR "/tests/data/") + f.file);
        ASSERT_FALSE(in.empty());
        for (int to : {65001, 1200, 1201, 1252, 65000, 65005}) {
            // UTF-16 to UTF-16 (or UTF-7, which carries units) and UTF-32 to itself
            // are copies, not readings.
            if ((f.from == 1200 && (to == 1200 || to == 1201 || to == 65000)) || (f.from == to && to != 65001))
                continue;
            const Result r = conv(f.from, to, in);
            EXPECT_FALSE(r.ok) << "to " << to;
            EXPECT_EQ(r.bytes, conv(65001, to, f.clean).bytes) << "to " << to;
        }
    }
    struct Case {
        int from, to;
        std::string in;
        bool ok;
        std::string out;
    };
    const Case cases[] = {
        {65001, 1200, "\xF4\x8F\xBF\xBF", true, S({0xFF, 0xDB, 0xFF, 0xDF})},  // U+10FFFF, the last one
        {1200, 65001, S({0xFF, 0xDB, 0xFF, 0xDF}), true, "\xF4\x8F\xBF\xBF"},
        {65001, 1200, "\xED\x9F\xBF\xEE\x80\x80", true, S({0xFF, 0xD7, 0x00, 0xE0})},  // around the surrogates
        {65001, 1200, "\x80\xBF" "A", false, S({0x41, 0})},                            // lone continuation bytes
        {65001, 1200, "\xF8\x88\x80\x80\x80" "A", false, S({0x41, 0})},              // the old 5-byte form
        {1200, 65001, S({0x3D, 0xD8}), false, ""},                                    // a high surrogate at the end
        {1200, 65001, S({0x00, 0xDE, 0x00, 0xDE}), false, ""},                        // two low ones
        {1200, 65001, S({0x3D, 0xD8, 0x00, 0x00, 0x00, 0xDE}), false, ""},            // a zero between the halves
        {1201, 65001, S({0xD8, 0x3D, 0xDE, 0x00}), true, "\xF0\x9F\x98\x80"},
        {65001, 65001, "A\xED\xA0\x80" "B", false, "AB"},   // copying UTF-8 to UTF-8 checks it too
        {65001, 65001, "A\xF0\x9F\x98\x80", true, "A\xF0\x9F\x98\x80"},
        {65000, 65001, "+2D0-", false, ""},                 // UTF-7 may carry half a pair
        {65000, 65001, "+2D3eAA-", true, "\xF0\x9F\x98\x80"},
        {65005, 65001, S({0, 0, 0x11, 0, 0x41, 0, 0, 0}), false, "A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const Result r = conv(c.from, c.to, c.in);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.bytes, c.out);
    }
    // Code points are whole in XString as well: a supplementary character is
    // one pair of units and comes back as the same four bytes.
    XString x;
    x.setFromUtf8("a\xF0\x9F\x98\x80");
    EXPECT_EQ(x.getSizeUtf16(), 6);
    XString y;
    y.setFromUtf16N(x.getUtf16(), 3);
    EXPECT_STREQ(y.getUtf8(), "a\xF0\x9F\x98\x80");
}

TEST(EncodingConvert, AppendsAndNamedEntries)
{
    EncodingConvert c;
    LogNull log;
    DataBuffer out;
    out.append("x", 1);
    EXPECT_TRUE(c.convertWithPreamble(65001, 0, reinterpret_cast<const unsigned char *>("A"), 1, out, log));
    EXPECT_EQ(str(out), "x\xEF\xBB\xBF" "A");
    out.clear();
    EXPECT_FALSE(c.convertByNames("no-such", "utf-8", reinterpret_cast<const unsigned char *>("A"), 1, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(c.convertByNames("latin1", "UTF_16BE", reinterpret_cast<const unsigned char *>("\xe4"), 1, out, log));
    EXPECT_EQ(str(out), S({0, 0xE4}));
}

TEST(Charset, Names)
{
    struct Case {
        const char *name;
        int codePage;
    };
    const Case cases[] = {
        {"  UTF_8\r\n", 65001}, {"Utf8", 65001}, {"ab", 0}, {"u8", 0}, {"ANSI", 1252},
        {"utf-32le", 0}, {"iso-8859-10", 0}, {"iso-8859", 0}, {"iso-8859-11", 874},
        {"shift_jis", 932}, {"euc-jp", 51932}, {"gb18030", 936}, {nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(codePageFromCharsetName(c.name), c.codePage) << (c.name ? c.name : "null");

    _vqCharset cs;
    EXPECT_TRUE(cs.setByName("latin1"));
    EXPECT_EQ(cs.getCodePage(), 28591);
    EXPECT_STREQ(cs.getName(), "iso-8859-1");
    EXPECT_TRUE(cs.setByName("shift-jis"));
    EXPECT_STREQ(cs.getName(), "shift_jis");
    EXPECT_TRUE(cs.setByName("cp50227"));
    EXPECT_STREQ(cs.getName(), "x-cp50227");
    EXPECT_TRUE(cs.setByName("asmo-449"));
    EXPECT_EQ(cs.getCodePage(), 709);
    EXPECT_STREQ(cs.getName(), "");
    EXPECT_TRUE(cs.setByName(" ansi"));
    EXPECT_EQ(cs.getCodePage(), 1252);
    EXPECT_FALSE(cs.setByName("Default"));
    EXPECT_EQ(cs.getCodePage(), 0);
    cs.setByCodePage(65001);
    EXPECT_FALSE(cs.setByName("no-such-charset"));
    EXPECT_EQ(cs.getCodePage(), 0);
    EXPECT_TRUE(cs.setByName("default"));
    EXPECT_TRUE(cs.setByName("OEM"));
    EXPECT_EQ(cs.getCodePage(), 437);
    cs.setByCodePage(709);
    EXPECT_EQ(cs.getCodePage(), 0);
    cs.setByCodePage(65000);
    EXPECT_STREQ(cs.getName(), "utf-7");
    StringBuffer name("junk");
    EXPECT_FALSE(charsetNameFromCodePage(0, name));
    EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(charsetNameFromCodePage(50222, name));
    EXPECT_STREQ(name.getString(), "iso-2022-jp");
}

TEST(Iso2022, JapaneseBytes)
{
    auto to = [](const std::string &s) {
        DataBuffer out;
        Japanese::toIso2022Jp(reinterpret_cast<const unsigned char *>(s.data()), static_cast<uint32_t>(s.size()), out);
        return str(out);
    };
    auto from = [](const std::string &s) {
        DataBuffer out;
        Japanese::fromIso2022Jp(reinterpret_cast<const unsigned char *>(s.data()), static_cast<uint32_t>(s.size()), out);
        return str(out);
    };
    EXPECT_EQ(to("\x88\x9F"), "\x1B$B0!\x1B(B");
    EXPECT_EQ(to("A\r\n"), "A\r\n");
    EXPECT_EQ(to("\x88\x9F\r"), "\x1B$B0!\x1B(B\r");
    EXPECT_EQ(to("\xB6\xDE"), "\x1B$B%,\x1B(B");
    EXPECT_EQ(to("\xB1"), "\x1B$B%\"\x1B(B");
    EXPECT_EQ(to("\xB3\xDE"), "\x1B$B%t\x1B(B");  // U+30F4
    EXPECT_EQ(to("\xCA\xDF"), "\x1B$B%Q\x1B(B");  // U+30D1
    EXPECT_EQ(to("\xFA\x5C"), "\x1B$By!\x1B(B");
    EXPECT_EQ(to("\xFC\x40"), "\x1B$B|c\x1B(B");
    EXPECT_EQ(from("\x1B$B0!\x1B(B" "A"), "\x88\x9F" "A");
    EXPECT_EQ(from("\x1B(I1"), "\xB1");
    EXPECT_EQ(from("\x0E" "1\x0F" "A"), "\xB1" "A");
    EXPECT_EQ(from("\x1B$By!"), "\xFA\x5C");  // the first IBM-extension cell
    // Every IBM-extension pair survives the trip through ISO-2022-JP.
    for (int lead = 0xFA; lead <= 0xFC; ++lead) {
        for (int t = 0x40; t <= 0xFC; ++t) {
            const std::string pair = S({lead, t});
            const std::string jis = to(pair);
            if (jis.empty())
                continue;
            const std::string back = from(jis);
            if (back != pair) {
                // A cell whose character has a standard code comes back as that code.
                EXPECT_EQ(conv(932, 65001, back).bytes, conv(932, 65001, pair).bytes) << lead << " " << t;
            }
        }
    }
}

TEST(Iso2022, KoreanBytes)
{
    DataBuffer out;
    Korean::eucKrToIso2022Kr(reinterpret_cast<const unsigned char *>("\xB0\xA1" "A"), 3, out);
    EXPECT_EQ(str(out), "\x1B$)C\x0E\x30\x21\x0F" "A");
    out.clear();
    Korean::eucKrToIso2022Kr(reinterpret_cast<const unsigned char *>("\xB0"), 1, out);
    EXPECT_EQ(str(out), "\x1B$)C");
    out.clear();
    Korean::iso2022KrToEucKr(reinterpret_cast<const unsigned char *>("\x1B$)C\x0E\x30\x21\x0F" "A"), 9, out);
    EXPECT_EQ(str(out), "\xB0\xA1" "A");
}

TEST(UnicodeForms, Utf7)
{
    auto enc = [](const std::string &utf16) {
        DataBuffer out;
        EXPECT_TRUE(utf16ToUtf7(db(utf16), out));
        return str(out);
    };
    EXPECT_EQ(enc(S({'A', 0, 0x62, 0x22, 0x91, 0x03, '.', 0})), "A+ImIDkQ-.");
    EXPECT_EQ(enc(S({'+', 0})), "+-");
    EXPECT_EQ(enc(S({0xE9, 0})), "+AOk-");
    EXPECT_EQ(enc(S({0xFF, 0xFE})), "");

    struct Case {
        std::string in;
        bool ok;
        std::string out;
    };
    const Case cases[] = {
        {"A+ImIDkQ.", true, S({'A', 0, 0x62, 0x22, 0x91, 0x03, '.', 0})},
        {"+-", true, S({'+', 0})},
        {"+", false, ""},
        {"+AGE", true, S({'a', 0})},
        {"\xE9", false, S({0xE9, 0xFF})},
        {"+AGF-", false, S({'a', 0})},  // leftover bits that are not zero
        {"+!", false, S({'!', 0})},
    };
    for (const Case &c : cases) {
        DataBuffer out;
        EXPECT_EQ(utf7ToUtf16(db(c.in), out), c.ok) << c.in;
        EXPECT_EQ(str(out), c.out) << c.in;
    }
}

TEST(UnicodeForms, Utf32)
{
    DataBuffer out;
    EXPECT_TRUE(utf8ToUtf32LE(db("A\xE2\x82\xAC"), out));
    EXPECT_EQ(str(out), S({0x41, 0, 0, 0, 0xAC, 0x20, 0, 0}));
    out.clear();
    EXPECT_FALSE(utf8ToUtf32LE(db("A\xE2\x82"), out));
    EXPECT_EQ(str(out), S({0x41, 0, 0, 0}));
    out.clear();
    EXPECT_TRUE(utf8ToUtf32BE(db("\xF0\x9F\x98\x80"), out));
    EXPECT_EQ(str(out), S({0, 1, 0xF6, 0}));
    out.clear();
    EXPECT_FALSE(utf32ToUtf8(db(S({0, 0, 0x11, 0})), out));  // above U+10FFFF: no character
    EXPECT_EQ(str(out), "");
    out.clear();
    EXPECT_FALSE(utf32ToUtf8(db(S({0, 0, 0x20, 0})), out));
    EXPECT_EQ(str(out), "");
    EXPECT_FALSE(utf32ToUtf8(db("abc"), out));
    const unsigned char overlong[] = {0xC0, 0x80}, e0bad[] = {0xE0, 0x80, 0x80}, f4big[] = {0xF4, 0x90, 0x80, 0x80};
    const unsigned char surrogate[] = {0xED, 0xA0, 0x80};
    EXPECT_FALSE(utf8TailValid(overlong, 2));
    EXPECT_FALSE(utf8TailValid(e0bad, 3));
    EXPECT_FALSE(utf8TailValid(f4big, 4));
    EXPECT_TRUE(utf8TailValid(surrogate, 3));
}

TEST(UnicodeForms, CaseMapping)
{
    EXPECT_EQ(unicodeToLower(0x00C9), 0x00E9);
    EXPECT_EQ(unicodeToLower(0x00BF), 0x00BF);
    EXPECT_EQ(unicodeToLower(0x0130), 0x0069);
    EXPECT_EQ(unicodeToLower(0x0391), 0x03B1);
    EXPECT_EQ(unicodeToLower(0x0410), 0x0430);
    EXPECT_EQ(unicodeToLower(0x01C5), 0x01C5);  // titlecase digraphs stay
    EXPECT_EQ(unicodeToLower(0x24B6), 0x24B6);
    EXPECT_EQ(unicodeToUpper(0x00FF), 0x0178);
    EXPECT_EQ(unicodeToUpper(0x00DF), 0x00DF);
    EXPECT_EQ(unicodeToUpper(0x00B5), 0x039C);
    EXPECT_EQ(unicodeToUpper('a'), 'A');
    EXPECT_EQ(unicodeToUpper(0), 0);
}

TEST(HashConvert, EntriesAndReverse)
{
    HashConvert t;
    ASSERT_TRUE(t.allocBuckets(7));
    const unsigned char k[2] = {1, 2}, v1[1] = {9}, v2[2] = {8, 8};
    t.addEntry(k, 2, v1, 1);
    t.addEntry(k, 2, v2, 2);
    unsigned char out[256];
    int len = 0;
    t.lookup(k, 2, out, len);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(out[0], 9);
    const unsigned char k5[5] = {1, 2, 3, 4, 5}, k5b[5] = {1, 2, 3, 4, 6};
    t.addEntry(k5, 5, v1, 1);
    t.lookup(k5b, 5, out, len);  // same bucket (first four bytes), other key
    EXPECT_EQ(len, 0);
    HashConvert r;
    r.allocBuckets(11);
    t.buildReverse(r);
    r.lookup(v2, 2, out, len);
    ASSERT_EQ(len, 2);
    EXPECT_EQ(out[1], 2);
    t.removeEntry(k, 2);
    t.lookup(k, 2, out, len);
    EXPECT_EQ(len, 0);
    t.lookup(k5, 5, out, len);
    EXPECT_EQ(len, 1);
    HashConvert none;
    none.addEntry(k, 2, v1, 1);
    none.lookup(k, 2, out, len);
    EXPECT_EQ(len, 0);
}

TEST(HashConvert, StoredBodies)
{
    LogNull log;
    // A complete body whose first section is empty: only double-byte pairs.
    const unsigned char body[] = {0, 0x41, 0x88, 0x00, 0x30, 0x01, 0x00, 0x01, 0x00, 0, 0};
    HashConvert to;
    to.allocBuckets(13);
    ASSERT_TRUE(buildFromComplete(body, sizeof body, to, false, log));
    unsigned char out[256];
    int len = 0;
    const unsigned char code[2] = {0x88, 0x41}, next[2] = {0x88, 0x42};
    to.lookup(code, 2, out, len);
    ASSERT_EQ(len, 2);
    EXPECT_EQ(out[0] | (out[1] << 8), 0x3000);
    to.lookup(next, 2, out, len);
    ASSERT_EQ(len, 2);
    EXPECT_EQ(out[0] | (out[1] << 8), 0x3001);
    // A difference list only applies to from-Unicode tables.
    HashConvert t;
    t.allocBuckets(13);
    EXPECT_TRUE(loadHashConvertTable("xYWQAAAAAAA==", t, false, log));  // "ad" + empty lists
    for (uint32_t b = 0; b < 13; ++b) {
        const unsigned char key = static_cast<unsigned char>(b);
        t.lookup(&key, 1, out, len);
        EXPECT_EQ(len, 0);
    }
    EXPECT_TRUE(t.getFlag());
}

// Table pages reach UTF-8 straight, without the UTF-16 copy in between, and
// long inputs are converted piece by piece. Both must give exactly the bytes
// and the verdict of the two-step road over the whole input, for every page:
// random bytes hit unmapped codes, NUL, lone lead bytes and pairs.
TEST(EncodingConvert, StraightRoadAndPiecesEqualTheTwoStepRoad)
{
    std::mt19937 rng(12);
    int pages = 0, doubleByte = 0;
    for (int cp = 1; cp < 65536; ++cp) {
        if (!isTableCodePage(cp) || cp == 10004)
            continue;
        ++pages;
        doubleByte += !isSingleByteTableCodePage(cp);
        std::string in(20000, '\0');
        for (char &c : in) {
            // Mostly text-like bytes so that pairs and ASCII both occur.
            const unsigned r = rng() % 4;
            c = static_cast<char>(r == 0 ? 0x20 + rng() % 0x20 : 0x40 + rng() % 0xC0);
        }
        EncodingConvert c;
        LogNull log;
        DataBuffer utf16, expected;
        const bool firstOk = c.toUnicode(cp, reinterpret_cast<const unsigned char *>(in.data()),
                                         static_cast<uint32_t>(in.size()), utf16, log);
        const bool secondOk = EncodingConvert::utf16ToUtf8(utf16.getData(), utf16.getSize(), expected);
        const Result straight = conv(cp, 65001, in);
        EXPECT_EQ(straight.bytes, str(expected)) << cp;
        EXPECT_EQ(straight.ok, firstOk && secondOk) << cp;

        for (int to : {65001, 1200}) {
            const Result whole = conv(cp, to, in);
            std::string joined;
            bool ok = true;
            size_t at = 0;
            while (at < in.size()) {
                // Uneven windows so that cuts land on lead bytes too.
                const size_t window = std::min<size_t>(in.size() - at, 1 + rng() % 3000);
                const auto *p = reinterpret_cast<const unsigned char *>(in.data() + at);
                uint32_t cut = at + window == in.size()
                                   ? static_cast<uint32_t>(window)
                                   : c.independentPrefix(cp, to, p, static_cast<uint32_t>(window), log);
                if (cut == 0)
                    cut = static_cast<uint32_t>(in.size() - at);
                const Result piece = conv(cp, to, in.substr(at, cut));
                joined += piece.bytes;
                ok = ok && piece.ok;
                at += cut;
            }
            EXPECT_EQ(joined, whole.bytes) << cp << " to " << to;
            EXPECT_EQ(ok, whole.ok) << cp << " to " << to;
        }
    }
    EXPECT_GT(pages, 30);
    EXPECT_GE(doubleByte, 4);
    // Stateful targets are never cut.
    EncodingConvert c;
    LogNull log;
    const std::string text = "abc";
    for (int to : {65000, 50220, 50225})
        EXPECT_EQ(c.independentPrefix(1252, to, reinterpret_cast<const unsigned char *>(text.data()), 3, log), 0u);
}
