// Hostile text for the base64 and uu readers: what the lenient base64 reading
// cannot read is counted and reported, a short uu line is damage, and
// `qbtool codec DEC` fails on both, keeping an existing output (all the
// command's runs of a table go through one qbtool batch). Judged by
// GNU base64 (-d -i), uudecode and Python's binascii.
#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/Uu.h"

#include "netlib/NetTestUtil.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace qbtest;

namespace {

// Runs qbtool codec DEC over each text (one qbtool batch) into outputs that
// held "kept"; the exit codes, and what the runs wrote to stderr.
std::vector<int> decodeCommands(const TempDir &dir, const char *codec, const std::vector<std::string> &texts,
                                std::string &errors)
{
    std::string list;
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string n = std::to_string(i);
        writeFile(dir / ("in" + n), texts[i]);
        writeFile(dir / ("out" + n), "kept");
        list += std::string("codec\tDEC\t") + codec + "\t" + (dir / ("in" + n)) + "\t" + (dir / ("out" + n)) + "\n";
    }
    writeFile(dir / "list", list);
    const RunResult r = run(qbtool() + " batch " + shellQuote(dir / "list") + " 2>" + shellQuote(dir / "err"));
    errors = readFile(dir / "err");
    std::vector<int> codes;
    std::istringstream in(r.out);
    for (int c; in >> c;)
        codes.push_back(c);
    return codes;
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
        {"aGVsbG", "hell", 1},           // "hello" cut: bits left over that are not zero
        {"aGVsbA", "hell", 0},           // unpadded, its spare bits zero
        {"TWFuTR", "ManM", 1},
        {"TWF", "Ma", 1},
        {"TWF=", "Ma", 0},               // padded: ended, not cut
        {"T", "", 1},
        {"=TWFu", "", 4},
    };
    std::vector<std::string> texts;
    for (const Case &c : cases)
        texts.push_back(c.text);
    std::string errors;
    const std::vector<int> codes = decodeCommands(dir, "base64", texts, errors);
    ASSERT_EQ(codes.size(), std::size(cases)) << errors;
    size_t losses = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        DataBuffer out;
        uint32_t unread = 99;
        ASSERT_TRUE(ContentCoding::decodeBase64Counted(text.data(), uint32_t(text.size()), out, unread));
        EXPECT_EQ(str(out), c.read);
        EXPECT_EQ(unread, c.unread);
        // The plain reading is the same reading.
        DataBuffer plain;
        ASSERT_TRUE(ContentCoding::decodeBase64ToDb(text.data(), uint32_t(text.size()), plain));
        EXPECT_EQ(str(plain), c.read);
        // GNU base64, skipping what is outside the alphabet: where it reads the
        // text, we read the same and lose nothing; where we report a loss, it
        // refuses the text or reads more of it than we can.
        const RunResult gnu = run("base64 -d -i " + shellQuote(dir / ("in" + std::to_string(i))) + " 2>/dev/null");
        if (gnu.exitCode == 0 && c.unread == 0) {
            EXPECT_EQ(gnu.out, c.read);
        }
        if (c.unread) {
            EXPECT_TRUE(gnu.exitCode != 0 || gnu.out.size() > c.read.size()) << gnu.out;
            ++losses;
        }
        // qbtool codec DEC fails on a loss and leaves the output as it was.
        EXPECT_EQ(codes[i], c.unread ? 1 : 0);
        EXPECT_EQ(readFile(dir / ("out" + std::to_string(i))), c.unread ? std::string("kept") : c.read);
    }
    size_t named = 0;
    for (size_t at = errors.find("give no bytes"); at != std::string::npos; at = errors.find("give no bytes", at + 1))
        ++named;
    EXPECT_EQ(named, losses) << errors;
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
    // Python fills a short line up with zero bits (one run for all lines).
    std::string lines;
    std::vector<std::string> texts;
    for (const Case &c : cases) {
        lines += c.line + "\n";
        texts.push_back("begin 644 cat.txt\n" + c.line + "\n`\nend\n");
    }
    writeFile(dir / "lines", lines);
    const RunResult py = run("python3 -c 'import binascii,sys\nfor l in open(sys.argv[1],\"rb\").read().split(b\"\\n\")[:-1]:"
                             " print(binascii.a2b_uu(l).hex())' " + shellQuote(dir / "lines"));
    ASSERT_EQ(py.exitCode, 0);
    std::istringstream pyLines(py.out);
    std::string errors;
    const std::vector<int> codes = decodeCommands(dir, "uu", texts, errors);
    ASSERT_EQ(codes.size(), std::size(cases)) << errors;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string &text = texts[i];
        DataBuffer out;
        StringBuffer mode, file;
        EXPECT_EQ(Uu::uudecode(text.c_str(), out, mode, file), c.whole);
        EXPECT_EQ(str(out), c.read);
        EXPECT_STREQ(file.getString(), "cat.txt");
        std::string hex, pyBytes;
        std::getline(pyLines, hex);
        for (size_t k = 0; k + 1 < hex.size(); k += 2)
            pyBytes += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
        EXPECT_EQ(pyBytes.compare(0, c.read.size(), c.read), 0) << "binascii reads differently";
        if (c.whole) {
            writeFile(dir / "u.uu", text);
            EXPECT_EQ(run("uudecode -o " + shellQuote(dir / "u") + " " + shellQuote(dir / "u.uu")).exitCode, 0);
            EXPECT_EQ(readFile(dir / "u"), c.read);
        } else {
            EXPECT_NE(pyBytes, c.read) << "binascii would invent " << pyBytes.size() - c.read.size() << " byte(s)";
        }
        EXPECT_EQ(codes[i], c.whole ? 0 : 1);
        EXPECT_EQ(readFile(dir / ("out" + std::to_string(i))), c.whole ? c.read : std::string("kept"));
    }
}
