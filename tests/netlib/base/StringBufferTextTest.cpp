/*
 * Checks StringBuffer's text operations on short literal strings: splitting, name and parameter
 * lookup, number and hex conversion, cutting, case folding, scrambling and code page changes.
 * Several tests walk a table of cases, make one call on a fresh buffer and compare the text it
 * leaves. Others carry one buffer through a chain of edits, where each step starts from the text
 * the step before left, so those lines cannot be reordered. The code page table takes both its
 * input bytes and its expected bytes from Python's codecs.
 */
#include "netlib/base/DataBuffer.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/NetTestUtil.h"
#include "netlib/base/StringBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

namespace {
// Copies the texts out so that a whole list can be compared and printed at once. at<StringBuffer>
// is told the element type by the caller, so the array must hold StringBuffer objects and nothing
// else.
std::vector<std::string> pieces(const ExtPtrArray &a)
{
    std::vector<std::string> v;
    for (int i = 0; i < a.getCount(); ++i)
        v.emplace_back(a.at<StringBuffer>(i)->getString());
    return v;
}

using Strings = std::vector<std::string>;
} // namespace

TEST(StringBufferText, Split)
{
    struct Case { const char *text; bool quotes, escapes; Strings expected; };
    // A separator at either end yields an empty piece there, but empty text yields no piece at
    // all. Quotes and backslashes only steer the splitting and stay in the pieces: with escapes
    // on, a\,b is one piece that still holds its backslash.
    const Case cases[] = {
        {"a,b,", false, false, {"a", "b", ""}},
        {",a", false, false, {"", "a"}},
        {"", false, false, {}},
        {"x,\"y,z\"", true, false, {"x", "\"y,z\""}},
        {"x,\"y,z\"", false, false, {"x", "\"y", "z\""}},
        {"a\\,b,c", false, true, {"a\\,b", "c"}},
        {"a\\,b,c", false, false, {"a\\", "b", "c"}},
    };
    for (const Case &c : cases) {
        ExtPtrArray out;
        // The array is made the owner before split fills it; nothing else in the test deletes the
        // pieces.
        out.setOwnsObjects(true);
        ASSERT_TRUE(StringBuffer(c.text).split(out, ',', c.quotes, c.escapes));
        EXPECT_EQ(pieces(out), c.expected) << c.text;
    }
    std::string longPiece(700, 'p'); // longer than the local run
    ExtPtrArray out;
    out.setOwnsObjects(true);
    // Here ';' and the space both separate, so the 700-character piece is bounded by two different
    // characters and has to arrive whole.
    StringBuffer(("a;" + longPiece + " b").c_str()).splitOnAnyOf(out, "; ", false, false);
    EXPECT_EQ(pieces(out), (Strings{"a", longPiece, "b"}));
    ExtPtrArray lines;
    lines.setOwnsObjects(true);
    // Both \r\n and a lone \n end a line, and the \r is not left in the piece. The line end after
    // "three" yields an empty fourth piece, like a trailing separator in split.
    StringBuffer("one\r\ntwo\nthree\r\n").splitIntoLines(lines);
    EXPECT_EQ(pieces(lines), (Strings{"one", "two", "three", ""}));
}

TEST(StringBufferText, NameValue)
{
    StringBuffer name("old"), value("old");
    // Spaces around the name and around the value go, and with true the quotes go as well, while
    // the space inside them stays. Both outputs start as "old", so text left over would show.
    StringBuffer("  key  =  \"v 1\"  ").splitNameValue(name, value, true);
    EXPECT_STREQ(name.getString(), "key");
    EXPECT_STREQ(value.getString(), "v 1");
    // Without a '=' the whole text is the name and the value is emptied; it still held "v 1" from
    // the call above.
    StringBuffer("flag").splitNameValue(name, value, false);
    EXPECT_STREQ(name.getString(), "flag");
    EXPECT_STREQ(value.getString(), "");
    StringBuffer("k = ").splitNameValue(name, value, true);
    EXPECT_STREQ(value.getString(), "");

    StringBuffer header("text/html; charset=utf-8; q=1");
    // The name asked for is trimmed before the search, so the padded " charset " still matches.
    EXPECT_TRUE(header.getParamValue(" charset ", value));
    EXPECT_STREQ(value.getString(), "utf-8");
    EXPECT_TRUE(header.getParamValue("q", value));
    EXPECT_STREQ(value.getString(), "1");
    // Parameter names are matched with their case. A miss also empties the output, which held "1".
    EXPECT_FALSE(header.getParamValue("Charset", value));
    EXPECT_TRUE(value.isEmpty());
}

TEST(StringBufferText, Numbers)
{
    struct Case { const char *text; int value; };
    // Reading stops at the first character that is not a digit and does not skip leading spaces,
    // so " 5" gives 0. Too many digits wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1.
    for (Case c : {Case{"-007x", -7}, Case{" 5", 0}, Case{"", 0}, Case{"+42", 42}, Case{"2147483647", INT_MAX},
                   Case{"-2147483648", INT_MIN}, Case{"4294967297", 1}, Case{"12ab34", 12}})
        EXPECT_EQ(StringBuffer(c.text).intValue(), c.value) << c.text;
    StringBuffer sb;
    // INT_MIN and INT64_MIN have no positive counterpart in their own types, so code that simply
    // negates the value before taking digits would overflow on them.
    sb.appendInt(INT_MIN);
    sb.appendChar(' ');
    sb.appendUInt(4294967295u);
    sb.appendChar(' ');
    sb.appendInt64(INT64_MIN);
    sb.appendChar(' ');
    sb.appendInt(0);
    EXPECT_STREQ(sb.getString(), "-2147483648 4294967295 -9223372036854775808 0");
    char buf[40];
    // The result is the number of characters written without the ending zero, 4 for "-305"; a null
    // buffer gives 0.
    EXPECT_EQ(intToDecimal(-305, buf), 4);
    EXPECT_STREQ(buf, "-305");
    EXPECT_EQ(intToDecimal(1, nullptr), 0);
}

TEST(StringBufferText, Hex)
{
    // 17 is 0x11, so bytes 0 to 15 read 00, 11, 22 up to FF. Byte 16 is 272, cut to 0x10, which is
    // why the second dump line starts with 1021.
    std::vector<unsigned char> b(34);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<unsigned char>(i * 17);
    StringBuffer dump;
    // A space follows each pair of bytes, even the last one here. After the sixteenth byte a
    // newline takes its place.
    dump.appendHexDump(b.data(), 2);
    EXPECT_STREQ(dump.getString(), "0011 ");
    dump.clear();
    dump.appendHexDump(b.data(), 16);
    EXPECT_STREQ(dump.getString(), "0011 2233 4455 6677 8899 AABB CCDD EEFF\n");
    dump.clear();
    dump.appendHexDump(b.data(), 19);
    EXPECT_STREQ(dump.getString(), "0011 2233 4455 6677 8899 AABB CCDD EEFF\n1021 32");
    dump.clear();
    dump.appendHexDump(b.data(), 34); // longer than the local run
    // A full line is 32 digits, 7 spaces and a newline, 40 characters. Two of them cover 32 bytes,
    // and the last two bytes add four digits and a space.
    EXPECT_EQ(dump.getLength(), 40 + 40 + 5);

    StringBuffer s;
    // Bytes 10 to 12 are AA, BB and CC. The spaced form is lower case and puts a space after the
    // last byte too; null data adds nothing, although the count says 3.
    s.appendHexUpper(b.data() + 10, 3);
    s.appendHexSpaced(b.data() + 10, 2);
    s.appendHexUpper(nullptr, 3);
    EXPECT_STREQ(s.getString(), "AABBCCaa bb ");

    // Odd counts and non-digits still give the lenient reading, but are reported.
    struct Case { const char *hex; std::vector<unsigned char> bytes; bool ok; };
    // With an odd count the first digit stands alone as a byte: "abc" is read as 0a bc.
    const Case cases[] = {
        {"00ff10", {0x00, 0xff, 0x10}, true}, {"abc", {0x0a, 0xbc}, false}, {"AbCd", {0xab, 0xcd}, true},
        {"", {}, true},
        {"g0", {0x00}, false}, // 'g' - 55 = 48, shifted into the high nibble and cut to a byte
    };
    for (const Case &c : cases) {
        DataBuffer db;
        EXPECT_EQ(StringBuffer(c.hex).hexDecodeInto(db), c.ok) << c.hex;
        EXPECT_EQ(std::vector<unsigned char>(db.getData(), db.getData() + db.getSize()), c.bytes) << c.hex;
    }
    std::string longHex;
    for (int i = 0; i < 1200; ++i)
        longHex += "5a";
    DataBuffer db;
    // The count passed is in digits, 2400 of them, and gives 1200 bytes.
    hexToBytes(longHex.c_str(), static_cast<int>(longHex.size()), db);
    EXPECT_EQ(db.getSize(), 1200u);
    EXPECT_EQ(db.lastByte(), 0x5a);

    StringBuffer odd("abc");
    // The '0' goes in front, which keeps the value of a hex number. A second call finds an even
    // length and changes nothing.
    odd.padToEvenLength();
    EXPECT_STREQ(odd.getString(), "0abc");
    odd.padToEvenLength();
    EXPECT_STREQ(odd.getString(), "0abc");
}

TEST(StringBufferText, CuttingAndRemoving)
{
    struct Trim { const char *in, *white, *spacesTabs, *collapsed; };
    // trimSpacesTabs stops at a \r or \n, so "\r\n\t " keeps its line end and loses only the tab
    // and space behind it. collapseWhitespace turns a run into one space and does not trim the
    // ends.
    const Trim trims[] = {
        {" \t a b \r\n", "a b", "a b \r\n", " a b "},
        {"\r\n\t ", "", "\r\n", " "},
        {"", "", "", ""},
        {"x\t\ty", "x\t\ty", "x\t\ty", "x y"},
    };
    for (const Trim &t : trims) {
        // Each method edits in place, so each gets its own copy of the input.
        StringBuffer a(t.in), b(t.in), c(t.in);
        a.trimWhitespace();
        b.trimSpacesTabs();
        c.collapseWhitespace();
        EXPECT_STREQ(a.getString(), t.white);
        EXPECT_STREQ(b.getString(), t.spacesTabs);
        EXPECT_STREQ(c.getString(), t.collapsed);
    }
    StringBuffer sb("key: value: more");
    // With true the text found is kept and only what follows it goes; a text that is not found
    // leaves the buffer alone.
    sb.chopAtSubstr(": ", true);
    EXPECT_STREQ(sb.getString(), "key: ");
    sb.chopAtSubstr("zz", false);
    EXPECT_STREQ(sb.getString(), "key: ");
    EXPECT_EQ(sb.chopAtFirstChar(':'), 3);
    // A missing character gives the unchanged length, 3 for "key". chopAtLastChar below answers -1
    // instead, and 0 for an empty buffer.
    EXPECT_EQ(sb.chopAtFirstChar('#'), 3);
    StringBuffer path("a/b/c.txt");
    EXPECT_EQ(path.chopAtLastChar('#'), -1);
    EXPECT_STREQ(path.getString(), "a/b/c.txt");
    EXPECT_EQ(path.chopAtLastChar('/'), 3);
    EXPECT_STREQ(path.getString(), "a/b");
    EXPECT_EQ(StringBuffer().chopAtLastChar('/'), 0);

    StringBuffer dir("C:\\photos/2024\\img.jpg");
    // Either slash counts as a separator and the cut is after the last one. A bare file name has
    // none and stays as it is.
    dir.stripDirectory();
    EXPECT_STREQ(dir.getString(), "img.jpg");
    dir.stripDirectory();
    EXPECT_STREQ(dir.getString(), "img.jpg");

    StringBuffer r("a-b-c-d");
    // Position 4 is the 'c', so only the dash at 5 goes and those at 1 and 3 stay.
    r.removeCharFrom('-', 4);
    EXPECT_STREQ(r.getString(), "a-b-cd");
    r.removeChar('-');
    EXPECT_STREQ(r.getString(), "abcd");
    r.removeChunk(1, 2);
    EXPECT_STREQ(r.getString(), "ad");
    // The range 1 to 5 runs past the two characters left, and then nothing is removed; it is not
    // clipped to the end. shorten, by contrast, empties a text shorter than its count.
    r.removeChunk(1, 5);
    EXPECT_STREQ(r.getString(), "ad");
    r.shorten(5);
    EXPECT_STREQ(r.getString(), "");

    StringBuffer name("a b/c!d-e.f:g_h\xc3\xa9$%");
    // The space, '/', '$' and '%' go, while '!', '-', '.', ':', '_' and the two UTF-8 bytes above
    // 0x7F stay.
    name.removeInvalidNameChars();
    EXPECT_STREQ(name.getString(), "abc!d-e.f:g_h\xc3\xa9");
}

TEST(StringBufferText, CaseAndTexts)
{
    // Bytes above 0x7F are folded too, by a shift of 0x20: 0xC4 becomes 0xE4. Bytes already in the
    // target case stay.
    StringBuffer lower("ABC\xC4\xDF\xE4\xFF");
    lower.toLowerCase();
    EXPECT_STREQ(lower.getString(), "abc\xE4\xFF\xE4\xFF");
    StringBuffer upper("abc\xFF\xE4\xC4");
    upper.toUpperCase();
    EXPECT_STREQ(upper.getString(), "ABC\xDF\xC4\xC4");

    StringBuffer x("a<b>&\"c\"");
    x.encodeXmlEntities();
    EXPECT_STREQ(x.getString(), "a&lt;b&gt;&amp;&quot;c&quot;");
    StringBuffer crlf("a\r\nb\nc\rd");
    // A lone \n gains a \r, an existing pair is not doubled, and a \r without \n is dropped. toLF
    // differs in the last point and keeps a lone \r.
    crlf.toCRLF();
    EXPECT_STREQ(crlf.getString(), "a\r\nb\r\ncd");
    StringBuffer lf("a\r\nb\rc");
    lf.toLF();
    EXPECT_STREQ(lf.getString(), "a\nb\rc");

    // The argument limits the check to that many leading bytes, so the 0xE9 at position 3 is not
    // seen. With 0 the whole text is checked.
    EXPECT_TRUE(StringBuffer("abc\xe9").is7bit(3));
    EXPECT_FALSE(StringBuffer("abc\xe9").is7bit(0));
    StringBuffer err;
    // The wording depends on the system, so the test asks only for some text that does not end in
    // a space.
    err.appendWindowsErrorText(2);
    EXPECT_FALSE(err.isEmpty());
    EXPECT_NE(err.lastChar(), ' ');
}

TEST(StringBufferText, ScrambleIsUndoneByUnscramble)
{
    // The fixed seed gives the same texts in each run, so a failing length can be repeated.
    std::mt19937 rng(12345);
    for (int len : {0, 1, 2, 3, 16, 17, 255, 1000}) {
        std::string original;
        for (int i = 0; i < len; ++i)
            original += static_cast<char>('a' + rng() % 26);
        StringBuffer sb(original.c_str());
        sb.scramble();
        // Lengths 2 and 3 are held to neither check, only to the round trip; texts of 0 or 1
        // characters must come through scramble unchanged.
        if (len >= 16) {
            EXPECT_NE(std::string(sb.getString()), original);
        }
        if (len < 2) {
            EXPECT_EQ(std::string(sb.getString()), original);
        }
        sb.unscramble();
        EXPECT_EQ(std::string(sb.getString()), original) << len;
    }
}

TEST(StringBufferText, CodePageConversionsEqualPythonCodecs)
{
    // Each text is first brought into the source code page by Python's codec,
    // converted in place, and compared with Python's encoding into the target
    // (characters the target cannot hold dropped, and the result false).
    struct Case { int from; const char *fromCodec; int to; const char *toCodec; const char *utf8; };
    const Case cases[] = {
        {65001, "utf-8", 1251, "cp1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80"},
        {1251, "cp1251", 65001, "utf-8", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {65001, "utf-8", 932, "cp932", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88"},
        {936, "gbk", 1200, "utf-16-le", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6"},
        {28592, "iso8859_2", 65001, "utf-8", "\xC5\xBB\xC3\xB3\xC5\x82\xC4\x87"},
        {65001, "utf-8", 1252, "cp1252", "\xE2\x82\xAC and \xE2\x98\x83 and \xC3\xA9"},  // the snowman is dropped
        {437, "cp437", 65001, "utf-8", "gr\xC3\xBC\xC3\x9F"},
        {1252, "cp1252", 28597, "iso8859_7", "caf\xC3\xA9 \xE2\x80\x94"},
    };
    // Each case adds two requests, source first and target second, so case k finds its bytes at 2k
    // and 2k + 1.
    std::vector<std::pair<std::string, std::string>> asks;
    for (const Case &c : cases) {
        asks.emplace_back(c.utf8, c.fromCodec);
        asks.emplace_back(c.utf8, c.toCodec);
    }
    const std::vector<qbtest::PyEncoded> encoded = qbtest::pyEncodeAll(asks); // one Python run
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case &c = cases[k];
        const qbtest::PyEncoded &src = encoded[2 * k], &want = encoded[2 * k + 1];
        // If the source code page could not hold the whole text, the input would no longer be the
        // text the case names.
        ASSERT_TRUE(src.complete) << c.utf8;
        StringBuffer sb;
        sb.appendN(src.bytes.data(), static_cast<int>(src.bytes.size()));
        EXPECT_EQ(sb.convertEncoding(c.from, c.to), want.complete) << c.from << " -> " << c.to;
        // The length is taken from the buffer because UTF-16 output may hold zero bytes, at which
        // a C string would end.
        EXPECT_EQ(std::string(sb.getString(), static_cast<size_t>(sb.getLength())), want.bytes)
            << c.from << " -> " << c.to;
    }
}

TEST(StringBufferText, CodePageConversionEdgesAndAnsiForms)
{
    // Nothing to do: empty text, a code page 0, 7-bit text from 437 to the Latin pages.
    StringBuffer sb;
    EXPECT_TRUE(sb.convertEncoding(65001, 1200));
    EXPECT_EQ(sb.getLength(), 0);
    sb.setString("caf\xC3\xA9");
    EXPECT_TRUE(sb.convertEncoding(0, 1252));
    EXPECT_TRUE(sb.convertEncoding(65001, 0));
    EXPECT_STREQ(sb.getString(), "caf\xC3\xA9");
    for (int to : {1252, 28591, 65001}) {
        sb.setString("plain 7-bit");
        EXPECT_TRUE(sb.convertEncoding(437, to));
        EXPECT_STREQ(sb.getString(), "plain 7-bit");
    }

    // The ANSI code page is Windows-1252.
    sb.setString("\xE2\x82\xAC caf\xC3\xA9");
    EXPECT_TRUE(sb.convertUtf8ToAnsi());
    EXPECT_STREQ(sb.getString(), "\x80 caf\xE9");
    EXPECT_TRUE(sb.convertFromAnsi(65001));
    EXPECT_STREQ(sb.getString(), "\xE2\x82\xAC caf\xC3\xA9");
    sb.setString("\xC1\xE1 \xE4");  // ISO-8859-7: capital and small alpha, small delta
    // A false result does not mean the text was left alone: the letters that do not fit are
    // dropped and the rest is converted, here just the space.
    EXPECT_FALSE(sb.convertToAnsi(28597)); // Greek letters do not fit Windows-1252
    EXPECT_STREQ(sb.getString(), " ");
    sb.setString("\xD0\xB4\xD0\xB0 \xC3\xA4");  // Cyrillic "da" and a-umlaut
    EXPECT_FALSE(sb.convertUtf8ToAnsi());
    EXPECT_STREQ(sb.getString(), " \xE4");
}
