// Every format the shipped catalogue sells, as a caller of the tool meets it:
// for each format code of each product's format file, `qbtool generate` makes
// the product from a folder of photos, `render` draws its first page, `pdf`
// exports the proof and `pack` packs the order - and each one succeeds. The
// codes are read from the shipped format files, so a format added there is
// taken up here without a change. The outside tools judge the results:
// pdfinfo the proof, pngcheck the drawing.
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QImage>
#include <map>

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
    std::string generate(const Product &p, const Format &f, std::string &report)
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
        report = r.out;
        return r.exitCode == 0 ? out : std::string();
    }
    qbtest::TempDir m_dir;
};

// What the tool made of one format.
struct Made {
    std::string generated; // generate's report
    int pdfPages = 0;
    std::string order;     // the packed order's description
    QImage drawn;          // render's picture of the page drawn
};

TEST_F(ShippedFormats, EveryFormatGeneratesDrawsExportsAndPacks)
{
    std::map<std::string, Made> made;
    for (const Product &p : kProducts) {
        const std::vector<Format> codes = shippedFormats(p.folder);
        ASSERT_FALSE(codes.empty()) << p.folder;
        for (const Format &f : codes) {
            SCOPED_TRACE(std::string(p.folder) + " " + f.code);
            Made &m = made[f.code];
            const std::string project = generate(p, f, m.generated);
            if (project.empty())
                continue;
            // The page drawn: the first inner page, or the one page of a year planner.
            const int page = std::string(p.kind) == "calendar" && f.minPages == 0 ? 0 : p.page;
            const std::string png = m_dir / (f.code + ".png");
            const auto drawn = tool("render " + shellQuote(project) + " " + std::to_string(page) + " " + shellQuote(png));
            EXPECT_EQ(drawn.exitCode, 0) << drawn.out;
            const auto image = run("pngcheck " + shellQuote(png) + " 2>&1");
            EXPECT_EQ(image.exitCode, 0) << image.out;
            m.drawn = QImage(QString::fromStdString(png));

            const std::string pdf = m_dir / (f.code + ".pdf");
            const auto exported = tool("pdf " + shellQuote(project) + " " + shellQuote(pdf));
            EXPECT_EQ(exported.exitCode, 0) << exported.out;
            const auto info = run("pdfinfo " + shellQuote(pdf) + " 2>&1");
            EXPECT_EQ(info.exitCode, 0) << info.out;
            std::smatch pages;
            EXPECT_TRUE(std::regex_search(info.out, pages, std::regex(R"(Pages:\s+(\d+))"))) << info.out;
            m.pdfPages = pages.empty() ? 0 : std::stoi(pages[1]);
            EXPECT_GT(m.pdfPages, 0);

            const std::string order = m_dir / ("order_" + f.code);
            const auto packed = tool("pack " + shellQuote(project) + " 4711 --into " + shellQuote(order));
            EXPECT_EQ(packed.exitCode, 0) << packed.out;
            m.order = run("cat " + shellQuote(order) + "/Bestellungen/4711/4711.qbu_ 2>&1").out;
            EXPECT_NE(m.order.find("BNR 4711"), std::string::npos) << m.order;
            run("rm -rf " + shellQuote(order) + " " + shellQuote(pdf) + " " + shellQuote(png) + " " + shellQuote(project));
        }
    }
    EXPECT_GT(made.size(), 50u);

    // The marks of the formats with their own ways. A ring-bound book has a
    // sheet a page and orders its pages one by one: "CC" its 36, "CCG" its
    // smallest count of pictures.
    for (const auto &[code, count] : {std::pair{"CC", 36}, std::pair{"CCG", 14}}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(made.count(code)) << "not shipped";
        const Made &m = made[code];
        EXPECT_NE(m.generated.find(std::to_string(count) + " page slots"), std::string::npos) << m.generated;
        EXPECT_EQ(m.pdfPages, count);
        EXPECT_TRUE(std::regex_search(m.order, std::regex("(^|\n)PAG " + std::to_string(count) + "\r?\n"))) << m.order;
    }
    // The imprint card K18 shows its imprint band at the foot of its outside:
    // the same card without the imprint (K15, of the same size and design)
    // differs there. K18's photo ends above the band, so the two differ
    // higher up too; that the photo keeps clear of the band is the card
    // wizard's test.
    ASSERT_TRUE(made.count("K18") && made.count("K15")) << "not shipped";
    const QImage &band = made["K18"].drawn, &plain = made["K15"].drawn;
    ASSERT_FALSE(band.isNull() || plain.isNull());
    ASSERT_EQ(band.size(), plain.size());
    int lower = 0;
    const int top = 60, bottom = band.height() - 60; // clear of the title and the status line
    for (int y = (top + bottom) / 2; y < bottom; ++y)
        for (int x = 0; x < band.width(); ++x)
            if (band.pixel(x, y) != plain.pixel(x, y))
                ++lower;
    EXPECT_GT(lower, 1000) << "no imprint band";

    // A large poster (a number above 1034) shows the mounting corners and the
    // margin they take, drawn over the photo: the plain poster of the same
    // proportions (PO4060, of a page 2:3 as GP90140's) is drawn alike but for them. The
    // lower left quarter of the page is compared, clear of the title and of
    // the photo's quality mark at its upper right.
    ASSERT_TRUE(made.count("GP90140") && made.count("PO4060")) << "not shipped";
    const QImage &large = made["GP90140"].drawn, &plainPoster = made["PO4060"].drawn;
    ASSERT_FALSE(large.isNull() || plainPoster.isNull());
    ASSERT_EQ(large.size(), plainPoster.size());
    int marked = 0;
    for (int y = large.height() / 2; y < large.height() - 60; ++y)
        for (int x = 0; x < large.width() / 2; ++x)
            marked += large.pixel(x, y) != plainPoster.pixel(x, y);
    EXPECT_GT(marked, 100) << "no mounting corners";
}

} // namespace
