/*
 * Checks the text side of DataBuffer and the file functions around it, mostly against an
 * independent judge. For encodings, charsets and case mapping that judge is Python, run through
 * the shell with quoted arguments, so python3 must be installed. Non-ASCII text is spelled as
 * UTF-8 escapes; utf16le turns it into UTF-16LE bytes, which are also passed as uint16_t paths and
 * so presume a little-endian host. Tests that touch the disk work in a TempDir of their own, and
 * log text is examined where the error path taken matters.
 */
#include "netlib/NetTestUtil.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/Logger.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <unistd.h>
#include <string>

using qbtest::logText;
using qbtest::str;

namespace {

// Runs a Python snippet with the arguments; its standard output.
std::string python(const std::string &code, const std::vector<std::string> &args)
{
    // The variable fixes Python's output encoding, so results do not depend on the locale of the
    // machine. Quoting keeps blanks, quotes and line ends of an argument together in the shell.
    std::string cmd = "PYTHONIOENCODING=utf-8 python3 -c " + qbtest::shellQuote(code);
    for (const std::string &a : args)
        cmd += " " + qbtest::shellQuote(a);
    auto r = qbtest::run(cmd);
    // EXPECT and not ASSERT, because a fatal assertion cannot stand in a function that returns a
    // value.
    EXPECT_EQ(r.exitCode, 0) << code;
    return r.out;
}

// Hex carries arbitrary bytes through a command line, where a NUL would end the argument.
std::string hexOf(const std::string &s)
{
    return qbtest::hexLower(reinterpret_cast<const unsigned char *>(s.data()), s.size());
}

// UTF-16LE units of UTF-8 text, as Python encodes them.
std::string utf16le(const std::string &utf8) { return qbtest::pyEncode(utf8, "utf-16-le").bytes; }

} // namespace

TEST(DataBufferText, EncodingsUtf16AndXmlDeclarations)
{
    DataBuffer db;
    // Surrounding blanks and line ends are dropped from the text, and the encoding name matches in
    // any case. AAEC gives 00 01 02, and ff then adds a fourth byte.
    EXPECT_TRUE(db.appendEncoded(" AAEC\r\n", "Base64"));
    EXPECT_TRUE(db.equalsBytes("\x00\x01\x02", 3));
    EXPECT_TRUE(db.appendEncoded("ff", "  HEX "));
    EXPECT_EQ(db.getSize(), 4u);
    // An unknown encoding name counts as success here but adds nothing, so a caller cannot learn
    // of it from the return value.
    EXPECT_TRUE(db.appendEncoded("zzz", "rot13"));
    EXPECT_EQ(db.getSize(), 4u);

    StringBuffer out("keep:");
    // A known name appends to the output and keeps what was there, while an unknown one empties
    // it, as the next call shows.
    encodeBytes("hex", db.getData(), db.getSize(), out);
    EXPECT_STREQ(out.getString(), "keep:000102FF");
    encodeBytes("nonsense", db.getData(), db.getSize(), out);
    EXPECT_STREQ(out.getString(), "");
    db.encodeDb("base-64", out);
    EXPECT_STREQ(out.getString(), "AAEC/w==");
    out.clear();
    encodeBytes("asc", reinterpret_cast<const unsigned char *>("ab"), 2, out);
    EXPECT_STREQ(out.getString(), "ab");
    std::string big(1000, '\xAB');
    out.clear();
    bytesToHexUpper(reinterpret_cast<const unsigned char *>(big.data()), 1000, out);
    EXPECT_EQ(out.getLength(), 2000);

    DataBuffer u;
    // The terminating zero unit is appended too: four units, eight bytes.
    const uint16_t abc[] = {'A', 'B', 'C', 0};
    u.appendUtf16Str(abc);
    EXPECT_EQ(u.getSize(), 8u);
    u.replaceUtf16Char('C', 'D');
    // Byte 4 is the low half of the third unit, where C stood.
    EXPECT_EQ(u.getData()[4], 'D');
    // The cut puts a zero unit in the place of B, so A and a terminator remain, four bytes.
    u.chopAtUtf16Char('B');
    EXPECT_EQ(u.getSize(), 4u);
    EXPECT_EQ(u.getData()[2], 0);
    DataBuffer odd;
    // Five bytes are two units and a spare byte. Even though the character is not found, the spare
    // byte is dropped.
    odd.append("abcde", 5);
    odd.chopAtUtf16Char('z');
    EXPECT_EQ(odd.getSize(), 4u);

    // Either kind of quote, blanks around the equals sign and any case of the attribute name are
    // accepted, while the value is returned as written.
    EXPECT_TRUE(getXmlDeclEncoding("<?xml version='1.0' encoding='UTF-8'?>", out));
    EXPECT_STREQ(out.getString(), "UTF-8");
    EXPECT_TRUE(getXmlDeclEncoding("<?xml ENCODING = \"iso-8859-1\"?>", out));
    EXPECT_STREQ(out.getString(), "iso-8859-1");
    // A failed lookup also empties the output, so the iso-8859-1 of the call before cannot be
    // mistaken for an answer.
    EXPECT_FALSE(getXmlDeclEncoding("<?xml version='1.0'?>", out));
    EXPECT_EQ(out.getLength(), 0);
    EXPECT_FALSE(getXmlDeclEncoding("encoding=utf-8", out));
}

TEST(DataBufferText, EncodingsByNameAgreeWithPython)
{
    // Random bytes (without CR and LF, which Python's quopri writes raw) go
    // both ways: our text must decode in Python to the bytes, and Python's
    // text must decode here to them.
    std::string data = qbtest::randomBytes(700, 7);
    for (char &c : data)
        if (c == '\r' || c == '\n')
            c = 'x';
    // Quoted-printable has to escape a blank at the very end, since decoders drop bare trailing
    // blanks.
    data += "  trailing blank ";
    // One run checks both directions. The snippet decodes our text and prints 1 or 0 for whether
    // it equals the raw bytes, then prints its own encoding right behind that digit. Plus signs
    // are turned into blanks first because unquote_to_bytes leaves them alone.
    const char *decodeAndEncode =
        "import sys, base64, quopri, urllib.parse\n"
        "name, ours, raw = sys.argv[1], sys.argv[2].encode('latin-1'), bytes.fromhex(sys.argv[3])\n"
        "dec = {'base64': base64.b64decode, 'qp': quopri.decodestring, 'hex': lambda t: bytes.fromhex(t.decode()),\n"
        "       'url': lambda t: urllib.parse.unquote_to_bytes(t.replace(b'+', b' '))}[name]\n"
        "enc = {'base64': base64.b64encode, 'qp': lambda b: quopri.encodestring(b, quotetabs=True),\n"
        "       'hex': lambda b: b.hex().encode(), 'url': lambda b: urllib.parse.quote_plus(b).encode()}[name]\n"
        "print('1' if dec(ours) == raw else '0', enc(raw).decode('latin-1'), sep='')\n";
    // python is the key into the snippet's tables; names holds two spellings the library must
    // treat as one encoding.
    struct Case { const char *python; const char *names[2]; };
    const Case cases[] = {
        {"base64", {"base64", " Base-64 "}},
        {"qp", {"qp", "Quoted-Printable"}},
        {"hex", {"hex", "HEXIDECIMAL"}},
        {"url", {"url", "URL"}},
    };
    for (const Case &c : cases) {
        for (const char *name : c.names) {
            StringBuffer ours("kept:");
            encodeBytes(name, reinterpret_cast<const unsigned char *>(data.data()), static_cast<uint32_t>(data.size()),
                        ours);
            ASSERT_TRUE(ours.beginsWith("kept:")) << name;
            // Skips the five characters of the prefix, which the encoder must have left in front.
            const std::string text(ours.getString() + 5, static_cast<size_t>(ours.getLength() - 5));
            const std::string py = python(decodeAndEncode, {c.python, text, hexOf(data)});
            ASSERT_FALSE(py.empty());
            EXPECT_EQ(py[0], '1') << name << ": Python reads our text otherwise";
            // Drops the verdict digit in front and the newline print adds at the end; line breaks
            // inside the encoded text stay.
            const std::string pyText = py.substr(1, py.size() - 2);
            DataBuffer db;
            // The x placed first shows that decoding appends and does not replace.
            db.append("x", 1);
            EXPECT_TRUE(db.appendEncoded(pyText.c_str(), name)) << name;
            EXPECT_EQ(str(db), "x" + data) << name;
        }
    }
    // Base64 and QP decoding trim the text; URL decoding does not.
    DataBuffer db;
    // The first text loses its outer blanks and =3D becomes an equals sign, giving a=b. The second
    // keeps its leading blank, and + and %21 become a blank and an exclamation mark.
    EXPECT_TRUE(db.appendEncoded(" a=3Db \r\n", "qp"));
    EXPECT_TRUE(db.appendEncoded(" a+b%21", "url"));
    EXPECT_EQ(str(db), "a=b a b!");
    // One encoding object per call: QP lines stay within 76 characters.
    StringBuffer qp;
    const std::string longLine(200, 'q');
    encodeBytes("qp", reinterpret_cast<const unsigned char *>(longLine.data()), 200, qp);
    // A full line holds 75 characters and the = of a soft break at index 75, so the line end
    // starts at 76.
    const std::string qpText = qp.getString();
    EXPECT_EQ(qpText.find("\r\n"), 76u);
    EXPECT_EQ(qpText[75], '=');
}

TEST(DataBufferText, TextInNamedCharsetsEqualsPython)
{
    // charset is the name given to the library and codec is Python's name for the table to compare
    // with. They need not look alike: Shift_JIS is held against cp932.
    struct Case { const char *charset; const char *codec; const char *utf8; };
    const Case cases[] = {
        {"Shift_JIS", "cp932", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87"},
        {"koi8-r", "koi8_r", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"ISO-8859-2", "iso8859_2", "\xC5\xBB\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9B"},
        {"big5", "big5", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"euc-kr", "euc_kr", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
        {"windows-1252", "cp1252", "\xE2\x82\xAC caf\xC3\xA9"},
        {"utf-8", "utf-8", "\xC3\xBC\xE2\x82\xAC"},
    };
    for (const Case &c : cases) {
        const std::string bytes = qbtest::pyEncode(c.utf8, c.codec).bytes;
        DataBuffer db;
        db.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
        XString x;
        // Old content shows that the conversion replaces the string and does not append to it.
        x.setFromUtf8("old");
        EXPECT_TRUE(db.toXString(c.charset, x)) << c.charset;
        EXPECT_STREQ(x.getUtf8(), c.utf8) << c.charset;
    }
    DataBuffer db;
    db.append("ab", 2);
    XString x;
    x.setFromUtf8("old");
    // Failure empties the target. An empty buffer below gives an empty string as well but returns
    // true, so the return value must be used to tell them apart.
    EXPECT_FALSE(db.toXString("x-no-such-charset", x));
    EXPECT_TRUE(x.isEmpty());
    DataBuffer empty;
    EXPECT_TRUE(empty.toXString("utf-8", x));
    EXPECT_TRUE(x.isEmpty());
}

TEST(DataBufferText, Utf16CaseMappingEqualsPythonPerCharacter)
{
    // Characters with one-to-one case pairs (Python maps ß and some others to
    // two characters; the library keeps those as they are).
    const std::string text = "\xC3\xA9lan \xC4\x8D""e\xC5\xA1tina \xC5\xBD\xC3\x84\xC3\x96 \xCE\xB1\xCE\xB2\xCE\xB3 "
                             "\xCE\xA3\xCE\xA9 \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xC3\xBF \xC5\x92\xC3\xA6 1-2";
    // Mapping one character at a time keeps out Python's context rules, such as the other form of
    // a small sigma at the end of a word. write is used because print would add a newline to the
    // result.
    const std::string code = "import sys\n"
                             "t = sys.argv[1]\n"
                             "f = str.upper if sys.argv[2] == 'u' else str.lower\n"
                             "sys.stdout.write(''.join(f(c) for c in t))\n";
    for (bool upper : {true, false}) {
        DataBuffer db;
        const std::string units = utf16le(text);
        db.append(units.data(), static_cast<uint32_t>(units.size()));
        if (upper)
            db.toUpperUtf16();
        else
            db.toLowerUtf16();
        EXPECT_EQ(str(db), utf16le(python(code, {text, upper ? "u" : "l"}))) << upper;
    }
    DataBuffer odd;
    odd.append("a", 1);
    odd.toUpperUtf16(); // a lone byte is no unit
    EXPECT_EQ(str(odd), "a");
}

TEST(DataBufferText, LoadingFilesByUtf8AnsiAndUtf16Paths)
{
    qbtest::TempDir dir;
    const std::string ansiName = dir / "caf\xC3\xA9.txt";                 // fits Windows-1252
    const std::string wideName = dir / "\xE6\x97\xA5\xE6\x9C\xAC.txt";   // does not
    qbtest::writeFile(ansiName, "latin");
    // The length is given so that the NUL belongs to the file; a loader that stopped at NUL would
    // return four bytes.
    qbtest::writeFile(wideName, std::string("wide\0", 5));

    DataBuffer db;
    Logger log;
    // loadFile takes a UTF-8 path and picks the ANSI or the Unicode loader by whether the name
    // fits Windows-1252. Both routes are taken here, and the log of the missing files below names
    // them.
    ASSERT_TRUE(db.loadFile(ansiName.c_str(), log)) << logText(log);
    EXPECT_EQ(str(db), "latin");
    ASSERT_TRUE(db.loadFile(wideName.c_str(), log)) << logText(log);
    EXPECT_EQ(str(db), std::string("wide\0", 5));
    // Five bytes of file plus four spare.
    EXPECT_EQ(db.getCapacity(), 9u);

    const std::string ansiPath = dir / "caf\xE9.txt";
    ASSERT_TRUE(db.loadFileAnsi(ansiPath.c_str(), log));
    EXPECT_EQ(str(db), "latin");
    // The two zero bytes form the UTF-16 terminator; a std::string supplies just one NUL of its
    // own.
    const std::string units = utf16le(wideName) + std::string(2, '\0');
    ASSERT_TRUE(db.loadFileUnicode(reinterpret_cast<const uint16_t *>(units.data()), log));
    EXPECT_EQ(str(db), std::string("wide\0", 5));

    // Missing files: the context tells which form was taken, the content is gone.
    log.clear();
    EXPECT_FALSE(db.loadFile((dir / "caf\xC3\xA9-missing").c_str(), log));
    EXPECT_EQ(db.getSize(), 0u);
    EXPECT_NE(logText(log).find("loadFileAnsi:"), std::string::npos);
    log.clear();
    EXPECT_FALSE(db.loadFile((dir / "\xE6\x97\xA5-missing").c_str(), log));
    EXPECT_NE(logText(log).find("loadFileUnicode:"), std::string::npos);
    XString xpath;
    xpath.setFromUtf8(wideName.c_str());
    ASSERT_TRUE(db.loadFile(xpath, log));
    EXPECT_EQ(db.getSize(), 5u);
}

TEST(DataBufferText, FilesBeyondFourGigabytesAreRefusedNotCut)
{
    // A sparse file of 4 GB + 10 bytes: its low 32 bits of size would be 10.
    qbtest::TempDir dir;
    const std::string big = dir / "big.bin";
    {
        std::FILE *f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The cast comes before the shift because shifting a 32-bit int by 32 is undefined.
        // ftruncate extends the file without writing its contents.
        ASSERT_EQ(ftruncate(fileno(f), (int64_t(1) << 32) + 10), 0);
        std::fclose(f);
    }
    struct Case { bool unicode; const char *error; };
    for (const Case &c : {Case{false, "Out of memory for data buffer"},
                          Case{true, "Out of memory when loading Unicode file into data buffer."}}) {
        DataBuffer db;
        // Old content must be gone after the refusal, or a caller could take it for the file.
        db.append("old", 3);
        Logger log;
        const std::string units = utf16le(big) + std::string(2, '\0');
        const bool ok = c.unicode ? db.loadFileUnicode(reinterpret_cast<const uint16_t *>(units.data()), log)
                                  : db.loadFileAnsi(big.c_str(), log);
        EXPECT_FALSE(ok);
        EXPECT_EQ(db.getSize(), 0u);
        EXPECT_NE(logText(log).find(c.error), std::string::npos) << logText(log);
        // The log has to show the full 64-bit size, 2^32 + 10, and not the 10 left in its low
        // half.
        EXPECT_NE(logText(log).find("fileSize: 4294967306"), std::string::npos);
    }
}

TEST(DataBufferText, FileFunctionsOnXStringPaths)
{
    qbtest::TempDir dir;
    LogNull log;
    XString path, moved;
    path.setFromUtf8((dir / "\xE6\x97\xA5 notes.txt").c_str());
    moved.setFromUtf8((dir / "\xE6\x97\xA5 moved.txt").c_str());
    // Five bytes written and two appended give the size 7 expected below, and the content must
    // survive the move.
    ASSERT_TRUE(FileSys::writeFile(path, "12345", 5, log));
    EXPECT_TRUE(FileSys::appendToFile(path, "67", 2, log));
    EXPECT_TRUE(FileSys::fileExists(path, log));
    bool exists = false;
    EXPECT_EQ(FileSys::getFileSize64(path, log, exists), 7);
    EXPECT_TRUE(exists);
    EXPECT_TRUE(FileSys::moveFileX(path, moved, log));
    EXPECT_FALSE(FileSys::fileExists(path, log));
    EXPECT_EQ(qbtest::readFile(dir / "\xE6\x97\xA5 moved.txt"), "1234567");
    EXPECT_TRUE(FileSys::deleteFileX(moved, log));
    EXPECT_FALSE(FileSys::fileExists(moved, log));

    // The ANSI forms read their path in Windows-1252.
    qbtest::writeFile(dir / "caf\xC3\xA9", "x");
    // The byte E9 is é in Windows-1252, so this names the file just written under its UTF-8 name.
    // Likewise byte 80 is the euro sign, E2 82 AC in UTF-8.
    EXPECT_TRUE(FileSys::fileExistsAnsi((dir / "caf\xE9").c_str(), log));
    EXPECT_TRUE(FileSys::writeFileAnsi((dir / "\x80.txt").c_str(), "e", 1, log));
    EXPECT_EQ(qbtest::readFile(dir / "\xE2\x82\xAC.txt"), "e");
    EXPECT_TRUE(FileSys::deleteFileAnsi((dir / "\x80.txt").c_str(), log));
    EXPECT_FALSE(FileSys::fileExists((dir / "\xE2\x82\xAC.txt").c_str(), log));

    // Path functions give what their UTF-8 forms give.
    for (const char *p : {"C:\\data\\con.txt", "abcdefgh:x", "dir/\xC3\xA9t\xC3\xA9|*.txt"}) {
        // The two overloads are compared with each other, so they have to be changed together; the
        // resulting name itself is not fixed here.
        XString x;
        x.setFromUtf8(p);
        FileSys::makeValidWindowsFilename(x);
        StringBuffer sb(p);
        FileSys::makeValidWindowsFilename(sb);
        EXPECT_STREQ(x.getUtf8(), sb.getString()) << p;
    }
    XString d, f, out;
    d.setFromUtf8(dir.path().c_str());
    f.setFromUtf8("sub/r\xC3\xA9sum\xC3\xA9.pdf");
    // The directory part of the file argument is dropped: sub/ does not appear in the result.
    FileSys::combineDirAndFile(d, f, out);
    EXPECT_EQ(std::string(out.getUtf8()), dir / "r\xC3\xA9sum\xC3\xA9.pdf");
    XString base;
    base.setFromUtf8("r\xC3\xA9sum\xC3\xA9.pdf");
    // The name gets an underscore and four capitals or digits before its extension, and the file
    // already exists when the call returns.
    ASSERT_TRUE(FileSys::getTempFilename(base, d, out, log));
    EXPECT_TRUE(std::regex_match(std::string(out.getUtf8()),
                                 std::regex(".*/r\xC3\xA9sum\xC3\xA9_[A-Z0-9]{4}\\.pdf")))
        << out.getUtf8();
    EXPECT_TRUE(FileSys::fileExists(out, log));
}
