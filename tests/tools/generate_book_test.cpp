// "qbtool generate book" on pictures made by ImageMagick: the project it saves
// has the pages and picture order of the wizard's defaults, reads back and
// resaves byte for byte (cmp judges), and bad arguments give the right codes.
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

using qbtest::run;
using qbtest::shellQuote;

class GenerateBookTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::mkdir(runtime().c_str(), 0700);
        ::mkdir(pictures().c_str(), 0700);
    }
    std::string runtime() const { return m_dir / "runtime"; }
    std::string pictures() const { return m_dir / "pics"; }
    std::string tool() const { return "XDG_RUNTIME_DIR=" + shellQuote(runtime()) + " " + qbtest::qbtool(); }
    void picture(const std::string &name, const char *size)
    {
        const auto r = run("convert -size " + std::string(size) + " gradient:red-blue " +
                           shellQuote(pictures() + "/" + name) + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.out;
    }
    // The dump's picture paths per page slot.
    static std::map<int, std::set<std::string>> picturesBySlot(const std::string &dump)
    {
        std::map<int, std::set<std::string>> out;
        std::istringstream lines(dump);
        std::string line;
        int slot = -1;
        const std::regex page(R"(^page (\d+):)"), pic(R"re(^\s+picture .* path="([^"]*)")re");
        std::smatch m;
        while (std::getline(lines, line)) {
            if (std::regex_search(line, m, page))
                slot = std::stoi(m[1]);
            else if (std::regex_search(line, m, pic))
                out[slot].insert(m[1]);
        }
        return out;
    }
    qbtest::TempDir m_dir;
};

TEST_F(GenerateBookTool, BookFromAFolderSavesReopensAndResavesTheSame)
{
    // Names sort as the picture page lists them: a, b, c, d, e.
    picture("a.jpg", "800x600");
    picture("b.jpg", "600x800");
    picture("c.png", "640x480");
    picture("d.jpg", "1200x400");
    picture("e.jpg", "500x500");
    qbtest::writeFile(pictures() + "/kaputt.jpg", "\xff\xd8 not a picture");
    const std::string out = m_dir / "buch.qgb", again = m_dir / "again.qgb";
    const auto r = run(tool() + " generate book " + shellQuote(pictures()) + " " + shellQuote(out) +
                       " --today 2026-05-01 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("qbtool generate: kaputt.jpg cannot be decoded"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("5 pictures placed"), std::string::npos) << r.out;

    const auto dump = run(tool() + " project dump " + shellQuote(out) + " 2>/dev/null");
    ASSERT_EQ(dump.exitCode, 0);
    EXPECT_NE(dump.out.find("format=0 "), std::string::npos);
    // The shipped first format's minimum of 24 pages: cover and 13 spreads.
    EXPECT_NE(dump.out.find("pageCount=13"), std::string::npos) << dump.out;
    // One picture a page: page 1 on spread 1's right, pages 2 and 3 on spread 2, ...
    const auto slots = picturesBySlot(dump.out);
    const std::string p = pictures() + "/";
    EXPECT_EQ(slots.at(1), (std::set<std::string>{p + "a.jpg"}));
    EXPECT_EQ(slots.at(2), (std::set<std::string>{p + "b.jpg", p + "c.png"}));
    EXPECT_EQ(slots.at(3), (std::set<std::string>{p + "d.jpg", p + "e.jpg"}));
    EXPECT_EQ(slots.count(4), 0u);

    ASSERT_EQ(run(tool() + " project resave " + shellQuote(out) + " " + shellQuote(again) + " 2>&1").exitCode, 0);
    EXPECT_EQ(run("cmp " + shellQuote(out) + " " + shellQuote(again)).exitCode, 0);

    // The same folder again gives the same file: nothing depends on the run.
    const std::string twice = m_dir / "twice.qgb";
    ASSERT_EQ(run(tool() + " generate book " + shellQuote(pictures()) + " " + shellQuote(twice) +
                  " --today 2026-05-01 2>/dev/null").exitCode, 0);
    EXPECT_EQ(run("cmp " + shellQuote(out) + " " + shellQuote(twice)).exitCode, 0);

    // Another format by its code.
    const std::string wide = m_dir / "quer.qgb";
    ASSERT_EQ(run(tool() + " generate book " + shellQuote(pictures()) + " " + shellQuote(wide) +
                  " --format FBA4Q 2>/dev/null").exitCode, 0);
    EXPECT_NE(run(tool() + " project dump " + shellQuote(wide) + " 2>/dev/null").out.find("format=1 "), std::string::npos);
}

TEST_F(GenerateBookTool, BadArgumentsAndFolders)
{
    picture("a.jpg", "80x60");
    const std::string empty = m_dir / "leer";
    ::mkdir(empty.c_str(), 0700);
    const std::string out = shellQuote(m_dir / "x.qgb");
    const std::string pics = shellQuote(pictures());
    struct Case {
        std::string args;
        int code;
    } cases[] = {
        {"", 2},
        {pics, 2},
        {shellQuote(m_dir / "nosuch") + " " + out, 1},
        {shellQuote(empty) + " " + out, 1},
        {pics + " " + shellQuote(m_dir / "x.qgk"), 2},
        {pics + " " + out + " --format NOSUCH", 2},
        {pics + " " + out + " --design 999", 2},
        {pics + " " + out + " --design -1", 2},
        {pics + " " + out + " --today 2026-13-01", 2},
        {pics + " " + out + " --format", 2},
        {pics + " " + out + " --colour red", 2},
    };
    for (const Case &c : cases) {
        const auto r = run(tool() + " generate book " + c.args + " 2>&1 >/dev/null");
        EXPECT_EQ(r.exitCode, c.code) << c.args << ": " << r.out;
        EXPECT_TRUE(r.out.rfind("qbtool generate: ", 0) == 0 || r.out.rfind("usage: qbtool generate", 0) == 0)
            << c.args << ": " << r.out;
    }
    // Nothing is left behind by a failed run.
    EXPECT_NE(run("test -e " + out).exitCode, 0);
    EXPECT_EQ(run(tool() + " generate book --help").exitCode, 0);
}

// The folder given relative to the working folder: the book names its
// pictures by their full paths, so it opens and packs from another working
// folder with every picture found and copied into the order.
TEST_F(GenerateBookTool, ARelativeFolderGivesPathsThatHoldFromAnywhere)
{
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        picture(name, "800x600");
    // The book goes into a folder of its own, so a path relative to the
    // working folder is no path relative to the book either.
    const std::string out = m_dir / "buecher/buch.qgb", elsewhere = m_dir / "anderswo";
    ::mkdir(elsewhere.c_str(), 0700);
    ::mkdir((m_dir / "buecher").c_str(), 0700);
    const auto made = run("cd " + shellQuote(m_dir.path().string()) + " && " + tool() +
                          " generate book pics buecher/buch.qgb --today 2026-05-01 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;

    const auto dump = run("cd " + shellQuote(elsewhere) + " && " + tool() + " project dump " + shellQuote(out) +
                          " 2>/dev/null");
    ASSERT_EQ(dump.exitCode, 0);
    std::set<std::string> placed;
    for (const auto &[slot, paths] : picturesBySlot(dump.out))
        placed.insert(paths.begin(), paths.end());
    const std::string p = pictures() + "/";
    EXPECT_EQ(placed, (std::set<std::string>{p + "a.jpg", p + "b.jpg", p + "c.jpg"})) << dump.out;

    const auto packed = run("cd " + shellQuote(elsewhere) + " && " + tool() + " pack " + shellQuote(out) +
                            " 4711 --into order 2>&1");
    ASSERT_EQ(packed.exitCode, 0) << packed.out;
    const auto copies = run("find " + shellQuote(elsewhere + "/order") + " -name '*.jpg' | wc -l");
    EXPECT_EQ(std::stoi(copies.out), 3) << "every picture copied into the order";
}

} // namespace
