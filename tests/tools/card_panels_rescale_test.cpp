// A folded card moved to another folded format with `qbtool rescale`, as its
// properties move it: each panel's pictures and texts go onto the same panel
// of the new sheet (the front onto the front), whole and clear of the fold,
// whichever way the two formats fold. The cards are made by `qbtool generate
// cards` from the shipped catalogue and read back with `project dump`.
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>

namespace {

using qbtest::run;
using qbtest::shellQuote;

struct Box {
    int left, top, right, bottom;
};

// The shipped card format's index, sheet size and fold (1 vertical, 2 horizontal).
struct Sheet {
    int index = -1, width = 0, height = 0, fold = 0;
    // The panel a box lies on whole: 0 left or top, 1 right or bottom; -1 across the fold.
    int panelOf(const Box &b) const
    {
        const bool vertical = fold == 1;
        const int lo = vertical ? b.left : b.top, hi = vertical ? b.right : b.bottom;
        const int line = (vertical ? width : height) / 2;
        if (hi <= line)
            return 0;
        if (lo >= line)
            return 1;
        return -1;
    }
    bool holds(const Box &b) const { return b.left >= 0 && b.top >= 0 && b.right <= width && b.bottom <= height; }
};

Sheet shippedSheet(const std::string &code)
{
    std::ifstream in(std::string(QB_SOURCE_DIR) + "/data/Formate/Karte/formate.fpg", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    const std::regex format(R"(<format>[\s\S]*?<id>([^<]*)</id>[\s\S]*?<width>(\d+)</width>\s*<height>(\d+)</height>[\s\S]*?<folding>([^<]*)</folding>[\s\S]*?</format>)");
    int i = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), format); it != std::sregex_iterator(); ++it, ++i)
        if ((*it)[1] == code)
            return {i, std::stoi((*it)[2]), std::stoi((*it)[3]), (*it)[4] == "vert" ? 1 : (*it)[4] == "horz" ? 2 : 0};
    return {};
}

// The boxes of the pictures and texts on one page of a dump, with their kinds.
std::vector<std::pair<std::string, Box>> objectsOnPage(const std::string &dump, int page)
{
    const std::string head = "page " + std::to_string(page) + ":";
    const size_t from = dump.find(head);
    const size_t to = dump.find("\npage ", from + 1);
    const std::string part = dump.substr(from, to == std::string::npos ? std::string::npos : to - from);
    std::vector<std::pair<std::string, Box>> out;
    const std::regex line(R"(\n  (picture|text) bounds=(-?\d+),(-?\d+),(-?\d+),(-?\d+))");
    for (auto it = std::sregex_iterator(part.begin(), part.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back({(*it)[1], Box{std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4]), std::stoi((*it)[5])}});
    return out;
}

class CardPanelsRescale : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::mkdir(runtime().c_str(), 0700);
        ::mkdir((m_dir / "bilder").c_str(), 0700);
        const auto r = run("convert -size 1800x1200 gradient:orange-navy " + shellQuote(m_dir / "bilder/foto.jpg") + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        qbtest::writeFile(m_dir / "namen.txt", "Anna\nBen\n");
    }
    std::string runtime() const { return m_dir / "runtime"; }
    qbtest::RunResult tool(const std::string &args) const
    {
        return run("XDG_RUNTIME_DIR=" + shellQuote(runtime()) + " " + qbtest::qbtool() + " " + args + " 2>&1");
    }
    qbtest::TempDir m_dir;
};

TEST_F(CardPanelsRescale, EachPanelGoesOntoItsPanelOfTheNewSheet)
{
    const std::pair<const char *, const char *> moves[] = {
        {"KKA6H", "KKA6Q"}, // the reported move: folded down the middle to folded across
        {"KKA6Q", "KKA6H"},
        {"KKA6H", "KKQ"},   // both folded down the middle, the panels wider
        {"K16", "K15"},
    };
    for (const auto &[fromCode, toCode] : moves) {
        SCOPED_TRACE(std::string(fromCode) + " to " + toCode);
        const Sheet from = shippedSheet(fromCode), to = shippedSheet(toCode);
        ASSERT_GE(from.index, 0);
        ASSERT_GE(to.index, 0);
        ASSERT_NE(from.fold, 0);
        ASSERT_NE(to.fold, 0);
        const std::string was = m_dir / (std::string(fromCode) + ".qkr");
        const std::string now = m_dir / (std::string(fromCode) + "_" + toCode + ".qkr");
        auto r = tool("generate cards " + shellQuote(m_dir / "bilder") + " " + shellQuote(was) + " --format " + fromCode +
                      " --names " + shellQuote(m_dir / "namen.txt"));
        ASSERT_EQ(r.exitCode, 0) << r.out;
        r = tool("rescale " + shellQuote(was) + " " + std::to_string(to.index) + " " + shellQuote(now));
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const auto before = tool("project dump " + shellQuote(was));
        const auto after = tool("project dump " + shellQuote(now));
        ASSERT_EQ(after.exitCode, 0) << after.out;
        // The outside and the inside of the first card.
        for (int page : {0, 1}) {
            SCOPED_TRACE("page " + std::to_string(page));
            const auto objectsBefore = objectsOnPage(before.out, page);
            const auto objectsAfter = objectsOnPage(after.out, page);
            ASSERT_EQ(objectsAfter.size(), objectsBefore.size());
            for (size_t i = 0; i < objectsAfter.size(); ++i) {
                const Box &b = objectsAfter[i].second;
                SCOPED_TRACE(objectsAfter[i].first + " " + std::to_string(b.left) + "," + std::to_string(b.top) + "-" +
                             std::to_string(b.right) + "," + std::to_string(b.bottom));
                const int panel = from.panelOf(objectsBefore[i].second);
                if (panel < 0)
                    continue; // it lay across the fold already
                EXPECT_TRUE(to.holds(b)) << "on the sheet";
                EXPECT_EQ(to.panelOf(b), panel) << "on its own panel, clear of the fold";
            }
            if (page == 0) {
                ASSERT_FALSE(objectsBefore.empty()) << "the front has its photo and name";
            }
        }
    }
}

} // namespace
