// Hostile text for the base64 and uu readers: what the lenient base64 reading
// cannot read is counted and reported, a short uu line is damage, and
// `qbtool codec DEC` fails on both, keeping an existing output. Judged by
// GNU base64 (-d -i), uudecode and Python's binascii.
#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/Uu.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace qbtest;

namespace {

std::string bytes(const DataBuffer &d) { return std::string(reinterpret_cast<const char *>(d.getData()), d.getSize()); }

// Runs qbtool codec DEC over text into an output that held "kept".
RunResult decodeCommand(const TempDir &dir, const char *codec, const std::string &text)
{
    writeFile(dir / "in", text);
    writeFile(dir / "out", "kept");
    return run(qbtool() + " codec DEC " + codec + " " + shellQuote(dir / "in") + " " + shellQuote(dir / "out") +
               " 2>&1");
}

} // namespace

TEST(Base64Reading, WhatTheReadingDropsIsReported)
{
    TempDir dir;
    struct Case {
        const char *text;
        std::string read;  // what the lenient reading gives
        uint32_t unread;   // alphabet characters that gave no byte
    } cases[] = {
        {"TWFu", "Man", 0},
        {"TWE=", "Ma", 0},
        {"TQ==", "M", 0},
        {"TWE", "Ma", 0},                // unpadded: nothing lost
        {"TW Fu\r\n", "Man", 0},
        {"TW,Fu", "Man", 0},             // outside the alphabet: skipped, no bits
        {"TWFu====", "Man", 0},          // extra padding carries no data
        {"TWFuT", "Man", 1},             // cut inside the last group
        {"TWFuTWFuT\r\n", "ManMan", 1},
        {"TWFu=TWFu", "Man", 4},         // padding inside the text
        {"TQ==TWFu", "M", 4},            // two texts run together
        {"TWE=\r\nTWFu\r\n", "Ma", 4},
        {"T", "", 1},
        {"=TWFu", "", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        DataBuffer out;
        uint32_t unread = 99;
        ASSERT_TRUE(ContentCoding::decodeBase64Counted(text.data(), uint32_t(text.size()), out, unread));
        EXPECT_EQ(bytes(out), c.read);
        EXPECT_EQ(unread, c.unread);
        // The plain reading is the same reading.
        DataBuffer plain;
        ASSERT_TRUE(ContentCoding::decodeBase64ToDb(text.data(), uint32_t(text.size()), plain));
        EXPECT_EQ(bytes(plain), c.read);
        // GNU base64, skipping what is outside the alphabet: where it reads the
        // text, we read the same and lose nothing; where we report a loss, it
        // refuses the text or reads more of it than we can.
        writeFile(dir / "t", text);
        const RunResult gnu = run("base64 -d -i " + shellQuote(dir / "t") + " 2>/dev/null");
        if (gnu.exitCode == 0 && c.unread == 0) {
            EXPECT_EQ(gnu.out, c.read);
        }
        if (c.unread) {
            EXPECT_TRUE(gnu.exitCode != 0 || gnu.out.size() > c.read.size()) << gnu.out;
        }
        const RunResult cmd = decodeCommand(dir, "base64", text);
        EXPECT_EQ(cmd.exitCode, c.unread ? 1 : 0) << cmd.out;
        EXPECT_EQ(readFile(dir / "out"), c.unread ? std::string("kept") : c.read);
        if (c.unread) {
            EXPECT_NE(cmd.out.find("give no bytes"), std::string::npos) << cmd.out;
        }
    }
}

// A data line shorter than its count announces: the bytes its missing
// characters would carry are not invented (uudecode and binascii make them
// up, as zeros or whatever follows); the bytes its characters do carry are
// kept and the text counts as damaged.
TEST(UuReading, ShortLinesAreDamageAndInventNothing)
{
    TempDir dir;
    struct Case {
        const char *name;
        std::string line;  // the one data line
        std::string read;  // the bytes it carries
        bool whole;
    } cases[] = {
        {"sound", "#0V%T", "Cat", true},
        {"last character missing", "#0V%", "Ca", false},
        {"two characters missing", "#0V", "C", false},
        {"count only", "#", "", false},
        {"45 announced, one group there", "M0V%T", "Cat", false},
        {"six announced, one group and a half", "&0V%T0V", "CatC", false},
        {"two bytes, three characters", "\"0V%", "Ca", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "begin 644 cat.txt\n" + c.line + "\n`\nend\n";
        DataBuffer out;
        StringBuffer mode, file;
        EXPECT_EQ(Uu::uudecode(text.c_str(), out, mode, file), c.whole);
        EXPECT_EQ(bytes(out), c.read);
        EXPECT_STREQ(file.getString(), "cat.txt");
        // Python fills a short line up with zero bits: what we kept is where it starts.
        writeFile(dir / "line", c.line);
        const RunResult py = run("python3 -c 'import binascii,sys; sys.stdout.buffer.write(binascii.a2b_uu("
                                 "open(sys.argv[1],\"rb\").read()))' " + shellQuote(dir / "line"));
        ASSERT_EQ(py.exitCode, 0);
        EXPECT_EQ(py.out.compare(0, c.read.size(), c.read), 0) << "binascii reads differently";
        if (c.whole) {
            writeFile(dir / "u.uu", text);
            EXPECT_EQ(run("uudecode -o " + shellQuote(dir / "u") + " " + shellQuote(dir / "u.uu")).exitCode, 0);
            EXPECT_EQ(readFile(dir / "u"), c.read);
        } else {
            EXPECT_NE(py.out, c.read) << "binascii would invent " << py.out.size() - c.read.size() << " byte(s)";
        }
        const RunResult cmd = decodeCommand(dir, "uu", text);
        EXPECT_EQ(cmd.exitCode, c.whole ? 0 : 1) << cmd.out;
        EXPECT_EQ(readFile(dir / "out"), c.whole ? c.read : std::string("kept"));
    }
}
