// XString, the facade root's last-error text, the string-array facade, the
// text cursor, the random generator and the system services.
#include "netlib/base/ClsBase.h"
#include "netlib/base/ClsStringArray.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/ParseEngine.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/TesvarnRand.h"
#include "netlib/base/XString.h"
#include "netlib/base/vqCharset.h"

#include "netlib/NetTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

using qbtest::str;

TEST(XString, FormsAndSizes)
{
    XString x;
    // One character takes two bytes in either form. The sizes are in bytes and leave out the
    // ending zero.
    x.setFromUtf8("\xC3\xA4");
    EXPECT_EQ(x.getNumChars(), 1);
    EXPECT_EQ(x.getSizeUtf8(), 2);
    EXPECT_EQ(x.getSizeUtf16(), 2);
    EXPECT_STREQ(x.getAnsi(), "\xE4");
    // Asked again because getAnsi has just made another form, which must not change the count.
    EXPECT_EQ(x.getNumChars(), 1);
    EXPECT_TRUE(x.isAnsiCompatible());

    // These three bytes are the UTF-8 byte order mark, which is dropped. The first two alone are
    // no mark and are kept.
    x.setFromUtf8N("\xEF\xBB\xBF", 3);
    EXPECT_TRUE(x.isEmpty());
    x.setFromUtf8N("\xEF\xBB", 2);
    EXPECT_EQ(x.getSizeUtf8(), 2);

    x.setFromAnsi("Gr\xFC\xDF");
    EXPECT_STREQ(x.getUtf8(), "Gr\xC3\xBC\xC3\x9F");
    const uint16_t tail[] = {0x20AC, 0};
    // The euro sign is added after the UTF-8 form has been read, so that form has to be made anew:
    // E2 82 AC in UTF-8, 0x80 in Windows-1252.
    x.appendUtf16(tail);
    EXPECT_STREQ(x.getUtf8(), "Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC");
    EXPECT_STREQ(x.getAnsi(), "Gr\xFC\xDF\x80");
}

TEST(XString, AnsiCompatibility)
{
    XString x;
    x.setFromUtf8("\xE2\x89\xA2");  // not in Windows-1252
    // Called only for its effect: the conversion loses the character, and ansiState then reports
    // 2.
    x.getAnsi();
    EXPECT_EQ(x.ansiState(), 2);
    EXPECT_FALSE(x.isAnsiCompatible());
    // An append after a lossless answer must not leave a stale "compatible".
    x.setFromAnsi("abc");
    EXPECT_TRUE(x.isAnsiCompatible());
    x.appendUtf8("\xE2\x89\xA2");
    EXPECT_FALSE(x.isAnsiCompatible());
    // The lossy ANSI form does not outlive a comparison on it.
    EXPECT_FALSE(x.beginsWithAnsi("zz"));
    EXPECT_STREQ(x.getUtf8(), "abc\xE2\x89\xA2");
}

TEST(XString, CompareSearchEdit)
{
    XString x;
    // A null text equals an empty string but not one with content.
    EXPECT_TRUE(x.equalsUtf8(nullptr));
    // The literal is broken after \x9F because the 'e' behind it would be read as another hex
    // digit.
    x.setFromUtf8("Stra\xC3\x9F" "e \xC3\x84rger");
    EXPECT_FALSE(x.equalsUtf8(nullptr));
    EXPECT_EQ(x.indexOfUtf8("Stra"), 0);
    EXPECT_EQ(x.indexOfUtf8("\xC3\x84r"), 7);  // counted in UTF-16 units
    EXPECT_EQ(x.indexOfUtf8("nope"), -1);
    // This comparison folds a-umlaut as well, unlike the substring search below. The sharp s is
    // the same in both texts.
    EXPECT_TRUE(x.equalsIgnoreCaseUtf8("STRA\xC3\x9F" "E \xC3\xA4RGER"));
    EXPECT_TRUE(x.containsSubstringNoCaseUtf8("\xC3\x84RG"));  // ASCII letters only fold
    EXPECT_FALSE(x.containsSubstringNoCaseUtf8("\xC3\xA4rg"));
    // The sharp s has no single capital here and stays, while the umlaut changes case both ways.
    x.toUpperCase();
    EXPECT_STREQ(x.getUtf8(), "STRA\xC3\x9F" "E \xC3\x84RGER");
    x.toLowerCase();
    EXPECT_STREQ(x.getUtf8(), "stra\xC3\x9F" "e \xC3\xA4rger");
    x.chopAtFirstChar(' ');
    EXPECT_STREQ(x.getUtf8(), "stra\xC3\x9F" "e");
    x.replaceCharUtf16('s', 'S');
    EXPECT_STREQ(x.getUtf8(), "Stra\xC3\x9F" "e");
    // The length is counted in characters: the word has 6, though 7 bytes in UTF-8, and stays.
    // With the '7' appended it has 7 and gets a '0' in front.
    x.padToEvenLength();
    EXPECT_STREQ(x.getUtf8(), "Stra\xC3\x9F" "e");
    x.appendInt(7);
    x.padToEvenLength();
    EXPECT_STREQ(x.getUtf8(), "0Stra\xC3\x9F" "e7");

    XString a, b;
    a.setFromAnsi("\xE4");
    const uint16_t u[] = {0xE4, 0};
    b.setFromUtf16(u);
    // One side was set from ANSI and the other from UTF-16, so equality must not depend on the
    // form each holds.
    EXPECT_TRUE(a.equalsX(b));
}

TEST(XString, ConvertedOutput)
{
    _vqCharset cs;
    cs.setByName("utf-16be");
    DataBuffer out;
    // Old content shows whether a call replaces the output or adds to it.
    out.append("old", 3);
    XString x;
    const uint16_t u[] = {'A', 0};
    x.setFromUtf16(u);
    x.getConverted(cs, out);
    EXPECT_EQ(str(out), std::string("\0A", 2));  // UTF-16 current: output emptied first
    x.setFromUtf8("A");
    x.getConverted(cs, out);
    EXPECT_EQ(str(out), std::string("\0A\0A", 4));  // UTF-8 current: appended
    // The four bytes of the last call are replaced, not added to, and the byte order mark FE FF
    // comes first.
    x.getConvertedWithPreamble(cs, out);
    EXPECT_EQ(str(out), std::string("\xFE\xFF\0A", 4));
    XString y;
    // Spaces around the charset name are ignored.
    y.appendFromCharset("\xE4", " latin1 ");
    EXPECT_STREQ(y.getUtf8(), "\xC3\xA4");
}

// A minimal facade with one public call. The ClsOperation opens the log entry under the call's
// name, lines logged while it lives belong to that call, and finish records the outcome and passes
// it on as the result.
class TestFacade : public ClsBase {
public:
    bool run(bool ok)
    {
        ClsOperation op(*this, "RunSomething");
        m_log.logInfo("working");
        return op.finish(ok);
    }
};

TEST(ClsBase, LastErrorTextShape)
{
    TestFacade f;
    EXPECT_TRUE(f.isValidObject());
    f.run(false);
    StringBuffer text;
    f.getLastErrorTextSb(text);
    const std::string t = text.getString();
    EXPECT_EQ(t.find("TesvarnLog"), 0u) << t;
    const size_t name = t.find("RunSomething");
    ASSERT_NE(name, std::string::npos) << t;
    // The lines are searched from the call's name onward, so they must stand below it; their order
    // among themselves is not checked.
    for (const char *line : {"DllDate: Aug  5 2012", "Username: ", "Architecture: Little Endian; ", "Language: ",
                             "VerboseLogging: 0", "working", "Failed."}) {
        EXPECT_NE(t.find(line, name), std::string::npos) << line << "\n" << t;
    }
    StringBuffer user, host;
    getUserName(user);
    getComputerName(host);
    // The expected text is built from the same two system calls, as host:user. Without a host name
    // the line is not compared.
    if (!host.isEmpty()) {
        EXPECT_NE(t.find(std::string("Username: ") + host.getString() + ":" + user.getString()), std::string::npos);
    }

    f.put_VerboseLogging(true);
    f.run(true);
    XString x;
    f.getLastErrorText(x, true);
    const std::string t2 = x.getUtf8();
    EXPECT_NE(t2.find("Success."), std::string::npos);
    EXPECT_EQ(t2.find("Failed."), std::string::npos);  // the log holds only the latest call
    EXPECT_NE(t2.find("VerboseLogging: 1"), std::string::npos);
    EXPECT_NE(t2.find("\r\n"), std::string::npos);

    // A blank or null path is refused and gives false.
    EXPECT_FALSE(f.saveLastError("   "));
    EXPECT_FALSE(f.saveLastError(nullptr));
    qbtest::TempDir dir;
    EXPECT_TRUE(f.saveLastError((dir / "log.xml").c_str()));
    EXPECT_NE(qbtest::readFile(dir / "log.xml").find("RunSomething"), std::string::npos);
}

TEST(ClsBase, ConvertToCharsetFailure)
{
    TestFacade f;
    // convertToCharset is called directly on the object's log here, so the context that run() gets
    // from its ClsOperation is opened by hand.
    f.enterContextBase("Convert");
    XString text;
    text.setFromUtf8("\xE2\x82\xAC");
    _vqCharset latin1;
    latin1.setByName("iso-8859-1");
    DataBuffer out;
    // ISO-8859-1 has no euro sign, so one character goes in and no byte comes out, and both counts
    // are logged. Windows-1252 below holds it as 0x80.
    EXPECT_FALSE(f.convertToCharset(latin1, text, out, false, true, true, f.log()));
    StringBuffer t;
    f.getLastErrorTextSb(t);
    for (const char *line : {"Character encoding conversion failed.", "NumCharsIn: 1", "Charset: iso-8859-1",
                             "ConvertedToNumBytes: 0", "Failed."})
        EXPECT_NE(std::string(t.getString()).find(line), std::string::npos) << line;
    _vqCharset cp1252;
    cp1252.setByName("windows-1252");
    EXPECT_TRUE(f.convertToCharset(cp1252, text, out, false, false, false, f.log()));
    EXPECT_EQ(str(out), "\x80");
}

TEST(ClsStringArray, CountsAndLineEnds)
{
    ClsStringArray a;
    a.appendString("one\ntwo");
    a.appendString("x");
    a.appendString("x");
    ASSERT_EQ(a.count(), 3);
    // A lone \n is stored as \r\n, so the text read back is longer than the text put in.
    EXPECT_STREQ(a.stringAt(0), "one\r\ntwo");
    EXPECT_STREQ(a.stringAt(2), "x");
    // Duplicates are kept as entries of their own, and clear must bring this count back to 0 as
    // well.
    EXPECT_EQ(a.countOf("x"), 2);
    EXPECT_TRUE(a.clear());
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.countOf("x"), 0);
}

TEST(ParseEngine, Scans)
{
    ParseEngine p;
    StringBuffer out;
    p.setString("abc def");
    // The result is the number of characters captured, and the cursor stops on the character that
    // ended the run, not behind it.
    EXPECT_EQ(p.captureUntilAnyOf(" \t\r\n", out), 3);
    EXPECT_STREQ(out.getString(), "abc");
    EXPECT_EQ(p.current(), ' ');
    // Position 7 is the end of the text, where there is nothing left to capture.
    p.setPosition(7);
    EXPECT_EQ(p.captureUntilAnyOf(" ", out), 0);

    out.clear();
    p.setString("a\\'b'c");
    // The quote after the backslash does not stop the scan, and both characters are kept: a, \, '
    // and b make 4.
    EXPECT_EQ(p.captureUntilAnyOfUnescaped("'", out), 4);
    EXPECT_STREQ(out.getString(), "a\\'b");

    out.clear();
    p.setString("a='x>y'>z");
    // The first '>' lies inside the quotes and is passed over. In the next text the quote is never
    // closed, and the capture ends at the first '>' instead.
    EXPECT_EQ(p.captureToCharOutsideQuotes('>', out), 7);
    out.clear();
    p.setString("a='x>y>z");
    p.captureToCharOutsideQuotes('>', out);
    EXPECT_STREQ(out.getString(), "a='x");

    p.setString("ab<c>");
    // The stop character comes before the one sought, so the cursor rests on '<' and the result is
    // false.
    EXPECT_FALSE(p.seekCharStopAt('>', '<'));
    EXPECT_EQ(p.current(), '<');
    p.setString("x?>y");
    EXPECT_TRUE(p.seekPast("?>"));
    EXPECT_EQ(p.current(), 'y');
    // A failed search leaves the cursor where it was. A found one puts it at the start of the
    // match, whereas seekPast puts it behind.
    EXPECT_FALSE(p.seekNoCase("zz"));
    EXPECT_EQ(p.current(), 'y');
    p.setString("abcDEF");
    EXPECT_TRUE(p.seekNoCase("def"));
    EXPECT_EQ(p.position(), 3);

    out.clear();
    p.setString("a<b>c>d");
    // The depth starts at 1, as if one '<' had been read already: '<' makes it 2, the first '>' 1
    // and the second 0, which ends the capture. If it never reaches 0 the result is false, but the
    // text is still captured.
    EXPECT_TRUE(p.captureNested('<', '>', 1, out));
    EXPECT_STREQ(out.getString(), "a<b>c>");
    out.clear();
    p.setString("a<b");
    EXPECT_FALSE(p.captureNested('<', '>', 1, out));
    EXPECT_STREQ(out.getString(), "a<b");

    DataBuffer db;
    // The text ends at the zero byte, so "cd" is not seen and the appended "xy" follows "ab"
    // directly.
    db.append("ab\0cd", 5);
    ParseEngine q(db);
    EXPECT_STREQ(q.text(), "ab");
    q.appendText("xy");
    out.clear();
    q.captureToChar('y', out);
    EXPECT_STREQ(out.getString(), "abx");
    out.clear();
    q.setString("  \tz");
    // The call takes four characters; the unused places repeat the space.
    q.skipChars(' ', '\t', ' ', ' ');
    EXPECT_EQ(q.current(), 'z');
    out.clear();
    q.setString("k=V; rest");
    EXPECT_TRUE(q.captureThroughNoCase("v;", out));
    EXPECT_STREQ(out.getString(), "k=V;");
}

TEST(TesvarnRand, RangesBytesAndTable)
{
    for (int i = 0; i < 2000; ++i) {
        EXPECT_LE(TesvarnRand::randomInt(0, 255), 255u);
        const uint32_t v = TesvarnRand::randomInt(10, 12);
        EXPECT_TRUE(v >= 10 && v <= 12);
    }
    // The range ends at the largest 32-bit value, where an upper bound plus one would wrap to 0.
    const uint32_t top = TesvarnRand::randomInt(0xFFFFFF00u, 0xFFFFFFFFu);
    EXPECT_GE(top, 0xFFFFFF00u);
    EXPECT_EQ(TesvarnRand::randomInt(5, 5), 5u);

    DataBuffer db;
    // Ten bytes are there already, and the six new ones must be added behind them.
    db.appendCharN(1, 10);
    EXPECT_TRUE(TesvarnRand::appendRandomBytes(6, db));
    EXPECT_EQ(db.getSize(), 16u);
    DataBuffer nz;
    // Among 256 plain random bytes a zero would turn up in about 63 of 100 runs, 1 -
    // (255/256)^256, so a missing filter soon shows.
    EXPECT_TRUE(TesvarnRand::appendNonZeroRandomBytes(256, nz));
    ASSERT_EQ(nz.getSize(), 256u);
    for (uint32_t i = 0; i < 256; ++i)
        EXPECT_NE(nz.getData()[i], 0);

    // Two words of the table are fixed whatever the seed: the top bit of word 3 here, and word
    // 220, which is 1 after either way of filling.
    TesvarnRand::seed(1);
    EXPECT_NE(TesvarnRand::tableWordForTest(3) & 0x80000000u, 0u);
    EXPECT_EQ(TesvarnRand::tableWordForTest(220), 1u);
    TesvarnRand::fillTableFromCrtForTest(12345);
    EXPECT_EQ(TesvarnRand::tableWordForTest(220), 1u);
    EXPECT_NE(TesvarnRand::randomUInt32(), TesvarnRand::randomUInt32());
}

TEST(SystemServices, NamesRandomAndRegistry)
{
    StringBuffer user, host;
    getUserName(user);
    getComputerName(host);
    EXPECT_FALSE(user.isEmpty());
    char expectedHost[256] = {};
    // gethostname need not write the ending zero when it cuts a name, so the last byte of the
    // zeroed array is kept out of its reach.
    gethostname(expectedHost, sizeof expectedHost - 1);
    EXPECT_STREQ(host.getString(), expectedHost);

    unsigned char a[32] = {}, b[32] = {};
    EXPECT_TRUE(systemRandomBytes(sizeof a, a));
    EXPECT_TRUE(systemRandomBytes(sizeof b, b));
    // The length is given because random bytes may hold a zero.
    EXPECT_NE(std::string(reinterpret_cast<char *>(a), 32), std::string(reinterpret_cast<char *>(b), 32));
    EXPECT_FALSE(systemRandomBytes(4, nullptr));

    StringBuffer msg;
    EXPECT_TRUE(formatSystemMessage(2, msg));
    EXPECT_FALSE(msg.isEmpty());

    LogNull log;
    // No key is found here, with or without a path: the handle is null, the lookups give false and
    // the value stays empty. The lookup also takes a null log.
    EXPECT_EQ(regOpenCurrentUserKey("Software//quenbrook", true, log), nullptr);
    EXPECT_EQ(regOpenCurrentUserKey(nullptr, true, log), nullptr);
    StringBuffer value;
    EXPECT_FALSE(regGetCurrentUserString("Software/quenbrook", "language", value, nullptr));
    EXPECT_FALSE(regGetCurrentUserString(nullptr, "language", value, nullptr));
    EXPECT_TRUE(value.isEmpty());
    EXPECT_FALSE(WindowsVersion().isMajorVersion4());
    // The ANSI forms expected in the XString tests, such as 0x80 for the euro sign, rest on this
    // code page.
    EXPECT_EQ(ansiCodePage(), 1252);
}
