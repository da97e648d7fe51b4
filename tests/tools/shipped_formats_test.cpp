// Every format the shipped catalogue sells, as a caller of the tool meets it:
// for each format code of each product's format file, `qbtool generate` makes
// the product from a folder of photos, `render` draws its first page, `pdf`
// exports the proof and `pack` packs the order - and each one succeeds. The
// codes are read from the shipped format files, so a format added there is
// taken up here without a change. The outside tools judge the results:
// pdfinfo the proof, pngcheck the drawing.
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

using qbtest::run;
using qbtest::shellQuote;

struct Product {
    const char *folder;    // under data/Formate
    const char *kind;      // qbtool generate's product
    const char *extension; // of the project file
    int page;              // the page slot drawn
};
const Product kProducts[] = {
    {"Buch", "book", "qgb", 1}, {"Kalender", "calendar", "qka", 1}, {"Poster", "poster", "pos", 0}, {"Karte", "cards", "qkr", 0}};

struct Format {
    std::string code;
    int minPages = 0;
};

// The formats of a shipped format file in its order: code and minimum page count.
std::vector<Format> shippedFormats(const char *folder)
{
    std::ifstream in(std::string(QB_SOURCE_DIR) + "/data/Formate/" + folder + "/formate.fpg", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::vector<Format> out;
    const std::regex format(R"(<format>[\s\S]*?<id>([^<]*)</id>[\s\S]*?<min>(-?\d+)</min>[\s\S]*?</format>)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), format); it != std::sregex_iterator(); ++it)
        out.push_back({(*it)[1], std::stoi((*it)[2])});
    return out;
}

class ShippedFormats : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::mkdir(runtime().c_str(), 0700);
        ::mkdir(pictures().c_str(), 0700);
        int n = 0;
        for (const char *size : {"1800x1200", "1200x1800", "1500x1500", "2400x1200"}) {
            const std::string name = pictures() + "/foto" + std::to_string(n++) + ".jpg";
            const auto r = run("convert -size " + std::string(size) + " gradient:orange-navy " + shellQuote(name) + " 2>&1");
            ASSERT_EQ(r.exitCode, 0) << r.out;
        }
    }
    std::string runtime() const { return m_dir / "runtime"; }
    std::string pictures() const { return m_dir / "pics"; }
    qbtest::RunResult tool(const std::string &args) const
    {
        return run("XDG_RUNTIME_DIR=" + shellQuote(runtime()) + " " + qbtest::qbtool() + " " + args + " 2>&1");
    }
    // The product made by `qbtool generate` for one format; its project path.
    std::string generate(const Product &p, const Format &f)
    {
        const std::string out = m_dir / (f.code + "." + p.extension);
        std::string args = std::string("generate ") + p.kind + " ";
        if (std::string(p.kind) == "poster")
            args += shellQuote(pictures() + "/foto0.jpg");
        else
            args += shellQuote(pictures());
        args += " " + shellQuote(out) + " --format " + shellQuote(f.code);
        if (std::string(p.kind) == "calendar")
            args += f.minPages > 50 ? " --start 2027-W01" : " --start 2027-01";
        const auto r = tool(args);
        EXPECT_EQ(r.exitCode, 0) << args << "\n" << r.out;
        return r.exitCode == 0 ? out : std::string();
    }
    qbtest::TempDir m_dir;
};

TEST_F(ShippedFormats, EveryFormatGeneratesDrawsExportsAndPacks)
{
    int formats = 0;
    for (const Product &p : kProducts) {
        const std::vector<Format> codes = shippedFormats(p.folder);
        ASSERT_FALSE(codes.empty()) << p.folder;
        for (const Format &f : codes) {
            SCOPED_TRACE(std::string(p.folder) + " " + f.code);
            ++formats;
            const std::string project = generate(p, f);
            if (project.empty())
                continue;
            const std::string png = m_dir / (f.code + ".png");
            const auto drawn = tool("render " + shellQuote(project) + " " + std::to_string(p.page) + " " + shellQuote(png));
            EXPECT_EQ(drawn.exitCode, 0) << drawn.out;
            const auto image = run("pngcheck " + shellQuote(png) + " 2>&1");
            EXPECT_EQ(image.exitCode, 0) << image.out;

            const std::string pdf = m_dir / (f.code + ".pdf");
            const auto exported = tool("pdf " + shellQuote(project) + " " + shellQuote(pdf));
            EXPECT_EQ(exported.exitCode, 0) << exported.out;
            const auto info = run("pdfinfo " + shellQuote(pdf) + " 2>&1");
            EXPECT_EQ(info.exitCode, 0) << info.out;
            EXPECT_TRUE(std::regex_search(info.out, std::regex(R"(Pages:\s+[1-9])"))) << info.out;

            const std::string order = m_dir / ("order_" + f.code);
            const auto packed = tool("pack " + shellQuote(project) + " 4711 --into " + shellQuote(order));
            EXPECT_EQ(packed.exitCode, 0) << packed.out;
            const auto files = run("find " + shellQuote(order) + " -type f | wc -l");
            EXPECT_GT(std::stoi(files.out), 0) << "nothing packed";
            run("rm -rf " + shellQuote(order) + " " + shellQuote(pdf) + " " + shellQuote(png) + " " + shellQuote(project));
        }
    }
    EXPECT_GT(formats, 50);
}

} // namespace
