// "qbtool pdf" on a book generated from ImageMagick pictures: the proof has a
// sheet per spread plus the cover, every sheet one 1169 x 828 bitmap on
// 841.68 x 596.16 points (pdfinfo, pdfimages), qpdf finds it sound, and
// failures leave OUT.pdf alone with the right exit codes.
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

namespace {

using qbtest::run;
using qbtest::shellQuote;

// Every test starts from its own book in its own directory, since gtest builds a fresh fixture for
// each one. A fatal failure in SetUp keeps the test body from running, so the tests may rely on
// the project and on m_sheets.
class PdfTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::mkdir(runtime().c_str(), 0700);
        ::mkdir(pictures().c_str(), 0700);
        // Exactly one picture is a PNG, d.png, because the damage test needs an IDAT chunk to
        // spoil.
        for (const char *n : {"a.jpg", "b.jpg", "c.jpg", "d.png"}) {
            const auto r = run("convert -size 640x480 gradient:orange-navy " + shellQuote(pictures() + "/" + n) + " 2>&1");
            ASSERT_EQ(r.exitCode, 0) << r.out;
        }
        const auto g = run(tool() + " generate book " + shellQuote(pictures()) + " " + shellQuote(project()) + " 2>&1");
        ASSERT_EQ(g.exitCode, 0) << g.out;
        std::smatch m;
        // The expected count follows the page number the tool prints, not a fixed one. With 24
        // inner pages there are 1 + 11 + 1 spreads and the cover, 14 sheets, which is 24 / 2 + 2.
        ASSERT_TRUE(std::regex_search(g.out, m, std::regex(R"((\d+) inner pages)"))) << g.out;
        // Spreads: page 1, the double pages between, the last page; plus the cover.
        m_sheets = std::stoi(m[1]) / 2 + 2;
    }
    std::string runtime() const { return m_dir / "runtime"; }
    std::string pictures() const { return m_dir / "pics"; }
    std::string project() const { return m_dir / "book.qgb"; }
    std::string tool() const { return "XDG_RUNTIME_DIR=" + shellQuote(runtime()) + " " + qbtest::qbtool(); }
    // Counts matches that do not overlap, so a pattern starting with a newline must not also
    // consume the one that ends its row, or every second row would be missed.
    static int count(const std::string &text, const std::regex &re)
    {
        return int(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
    }
    qbtest::TempDir m_dir;
    int m_sheets = 0;
};

TEST_F(PdfTool, BookProofHasOneBitmapSheetPerSpreadAndCover)
{
    const std::string out = m_dir / "book.pdf";
    const auto r = run(tool() + " pdf " + shellQuote(project()) + " " + shellQuote(out) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // With a page range pdfinfo prints a size line for each page instead of a single one; 9999
    // merely lies past the last page.
    const auto info = run("pdfinfo -f 1 -l 9999 " + shellQuote(out) + " 2>&1");
    std::smatch pages;
    ASSERT_TRUE(std::regex_search(info.out, pages, std::regex(R"(Pages:\s+(\d+))"))) << info.out;
    EXPECT_EQ(std::stoi(pages[1]), m_sheets) << info.out;
    EXPECT_EQ(count(info.out, std::regex(R"(size:\s+841\.68 x 596\.16 pts)")), m_sheets) << info.out;
    const auto images = run("pdfimages -list " + shellQuote(out) + " 2>&1");
    EXPECT_EQ(count(images.out, std::regex(R"(\n\s*\d+\s+\d+\s+image\s+1169\s+828 )")), m_sheets) << images.out;
    // Counts the rows again whatever their size and with masks included. Equal totals mean that no
    // further image or mask accompanies the full-size bitmaps.
    EXPECT_EQ(count(images.out, std::regex(R"(\n\s*\d+\s+\d+\s+(image|smask|mask) )")), m_sheets) << images.out;
    const auto check = run("qpdf --check " + shellQuote(out) + " 2>&1");
    EXPECT_EQ(check.exitCode, 0) << check.out;
    // pdftotext reads text objects, not pixels, so the label has to be real text on the second
    // sheet.
    const auto text = run("pdftotext -f 2 -l 2 " + shellQuote(out) + " - 2>&1");
    EXPECT_NE(text.out.find("Seite 1"), std::string::npos) << text.out;
}

// A picture whose header reads but whose data no longer decodes is a missing
// picture, as when the designer opens the project: the proof is made without
// it rather than refused.
TEST_F(PdfTool, PictureThatNoLongerDecodesIsLeftOutAsInTheDesigner)
{
    std::string png = qbtest::readFile(pictures() + "/d.png");
    const size_t idat = png.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // Starting at idat + 8 skips the four type letters and the first four data bytes, so the
    // chunk's length and the image header before it stay intact. XOR with a non-zero value changes
    // each byte it touches, whatever it held.
    for (size_t i = idat + 8; i < idat + 40 && i < png.size(); ++i)
        png[i] = char(png[i] ^ 0x5A);
    qbtest::writeFile(pictures() + "/d.png", png);
    const std::string out = m_dir / "damaged.pdf";
    const auto r = run(tool() + " pdf " + shellQuote(project()) + " " + shellQuote(out) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const auto info = run("pdfinfo " + shellQuote(out) + " 2>&1");
    std::smatch pages;
    ASSERT_TRUE(std::regex_search(info.out, pages, std::regex(R"(Pages:\s+(\d+))"))) << info.out;
    EXPECT_EQ(std::stoi(pages[1]), m_sheets) << info.out;
}

TEST_F(PdfTool, FailuresKeepTheOutputAndSayWhy)
{
    const std::string out = m_dir / "kept.pdf";
    qbtest::writeFile(out, "older");
    // Code 2 goes with an incomplete command line, 1 with a library or project file that does not
    // exist.
    struct Case {
        std::string args;
        int code;
        const char *says;
    } cases[] = {
        {"pdf " + shellQuote(project()), 2, "usage"},
        {"pdf " + shellQuote(project()) + " " + shellQuote(out) + " --engine", 2, "usage"},
        {"pdf " + shellQuote(project()) + " " + shellQuote(out) + " --engine " + shellQuote(m_dir / "none.so"), 1,
         "qbtool pdf: the PDF engine is not available"},
        {"pdf " + shellQuote(m_dir / "missing.qgb") + " " + shellQuote(out), 1, "qbtool pdf:"},
    };
    for (const Case &c : cases) {
        // The order of the redirections matters: stderr takes over the captured pipe before stdout
        // is discarded, so r.out holds the error text alone. Swapped, both would be lost.
        const auto r = run(tool() + " " + c.args + " 2>&1 >/dev/null");
        EXPECT_EQ(r.exitCode, c.code) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_EQ(qbtest::readFile(out), "older") << c.args;
    }
}

} // namespace
