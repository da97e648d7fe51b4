// The poster kinds of the shipped catalogue with ways of their own, as a
// caller of the tool meets them: a scrapbook poster generated in its format
// is laid out by its design (the design's background and its frames, the
// photo in each) and keeps the design through saving and reopening; a large
// poster (its number above 1034) is written with its old-style version code
// and drawn with its mounting corners and the margin they take.
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <regex>
#include <sys/stat.h>

namespace {

using qbtest::run;
using qbtest::shellQuote;

// A shipped poster format's page in page units, as the catalogue gives it.
QSize posterPage(const std::string &code)
{
    QFile file(QStringLiteral(QB_SOURCE_DIR "/data/Formate/Poster/formate.fpg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::string text = file.readAll().toStdString();
    std::smatch m;
    const std::regex format("<id>" + code + "</id>[\\s\\S]*?<seiten>\\s*<width>(\\d+)</width>\\s*<height>(\\d+)</height>");
    if (!std::regex_search(text, m, format))
        return {};
    return QSize(std::stoi(m[1]), std::stoi(m[2]));
}

class ShippedPosters : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::mkdir(runtime().c_str(), 0700);
        for (const auto &[file, size] : {std::pair{photo(), "1200x1800"}, std::pair{square(), "1500x1500"}}) {
            const auto r = run("convert -size " + std::string(size) + " gradient:orange-navy " + shellQuote(file) + " 2>&1");
            ASSERT_EQ(r.exitCode, 0) << r.out;
        }
    }
    std::string runtime() const { return m_dir / "runtime"; }
    std::string photo() const { return m_dir / "foto.jpg"; }
    std::string square() const { return m_dir / "quadrat.jpg"; }
    std::string at(const std::string &name) const { return m_dir / name; }
    qbtest::RunResult tool(const std::string &args) const
    {
        return run("XDG_RUNTIME_DIR=" + shellQuote(runtime()) + " " + qbtest::qbtool() + " " + args + " 2>&1");
    }
    // The poster generated in the format; its project path, empty when the tool failed.
    std::string generate(const std::string &code, const std::string &extra = {}, const std::string &picture = {})
    {
        const std::string out = at(code + ".pos");
        const auto r = tool("generate poster " + shellQuote(picture.empty() ? photo() : picture) + " " + shellQuote(out) +
                            " --format " + code + extra);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        m_generated = r.out;
        return r.exitCode == 0 ? out : std::string();
    }
    QImage render(const std::string &project, const std::string &name, const std::string &size = {})
    {
        const std::string png = at(name + ".png");
        const auto r = tool("render " + shellQuote(project) + " 0 " + shellQuote(png) + (size.empty() ? "" : " --size " + size));
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return QImage(QString::fromStdString(png));
    }
    qbtest::TempDir m_dir;
    std::string m_generated;
};

// The first text of a project file: the archive's Unicode string (FF FE FF,
// a length byte, then UTF-16LE).
std::string firstString(const std::string &file)
{
    const std::string b = qbtest::readFile(file);
    if (b.size() < 4 || (unsigned char)b[0] != 0xFF || (unsigned char)b[1] != 0xFE || (unsigned char)b[2] != 0xFF)
        return {};
    const size_t n = (unsigned char)b[3];
    std::string s;
    for (size_t i = 0; i < n && 4 + 2 * i + 1 < b.size(); ++i)
        s += b[4 + 2 * i];
    return s;
}

// The pixels of the picture whose colour lies within 3 of c in each channel.
int pixelsNear(const QImage &img, QColor c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            n += std::abs(p.red() - c.red()) <= 3 && std::abs(p.green() - c.green()) <= 3 &&
                 std::abs(p.blue() - c.blue()) <= 3;
        }
    return n;
}

// A scrapbook poster of each shipped format, by each way of naming its
// design: the poster shows the design's background around the frames of the
// design's layout, the photo in every frame; saved again and reopened it still
// does, and the file holds no photo poster's background picture.
TEST_F(ShippedPosters, AScrapbookPosterIsLaidOutByItsDesign)
{
    const struct {
        const char *code;
        const char *design; // --design; nullptr: the first design made for the format
        const char *shown;  // the design the poster takes
        const char *picture; // the design's background picture
    } rows[] = {{"SBP3045", nullptr, "Rahmen", "rahmen_fenster_SBP3045.png"},
                {"SBP5075", "Sammelalbum", "Sammelalbum", "scrap_poster_SBP5075.png"},
                {"SBP3045", "Sammelalbum", "Sammelalbum", "scrap_poster_SBP3045.png"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.code) + " " + row.shown);
        const std::string project =
            generate(row.code, row.design ? std::string(" --design ") + shellQuote(row.design) : std::string());
        ASSERT_FALSE(project.empty());
        std::smatch frames;
        ASSERT_TRUE(std::regex_search(m_generated, frames, std::regex("design (\\S+), the photo in (\\d+) frames")))
            << m_generated;
        EXPECT_EQ(frames[1], row.shown);
        EXPECT_GT(std::stoi(frames[2]), 0);

        // The design's paper at its corner, outside every frame of its layout,
        // in its two shades (the paper is patterned; white pages are not).
        const QImage design(QString::fromStdString(std::string(QB_SOURCE_DIR) + "/data/Themen/Poster/" + row.picture));
        ASSERT_FALSE(design.isNull());
        const QColor paper[] = {design.pixelColor(1, 1), design.pixelColor(5, 1)};
        ASSERT_NE(paper[0], paper[1]);
        // The paper is stretched over the whole poster: it has the poster's
        // shape and pixels enough to print well there, a pixel to at most
        // 1.5 page units as a photo needs (the papers were 60 x 84 pixels).
        const QSize page = posterPage(row.code);
        ASSERT_FALSE(page.isEmpty());
        EXPECT_LE(double(page.width()) / design.width(), 1.5) << design.width() << " pixels across " << page.width();
        EXPECT_LE(double(page.height()) / design.height(), 1.5) << design.height() << " pixels down " << page.height();
        EXPECT_NEAR(double(design.width()) / design.height(), double(page.width()) / page.height(), 0.01);

        const std::string again = at(std::string(row.code) + "_again.pos");
        ASSERT_EQ(tool("project resave " + shellQuote(project) + " " + shellQuote(again)).exitCode, 0);
        for (const std::string &file : {project, again}) {
            SCOPED_TRACE(file);
            const auto dump = tool("project dump " + shellQuote(file));
            ASSERT_EQ(dump.exitCode, 0) << dump.out;
            EXPECT_NE(dump.out.find(std::string("/Themen/Poster/") + row.picture + "\""), std::string::npos)
                << "the page's background is not the design's\n" << dump.out;
            EXPECT_EQ(dump.out.find("  background "), std::string::npos) << "a photo poster's background picture\n" << dump.out;
            std::ptrdiff_t photos = 0;
            for (size_t p = dump.out.find("  picture "); p != std::string::npos; p = dump.out.find("  picture ", p + 1))
                photos += dump.out.compare(dump.out.find("path=\"", p) + 6, photo().size(), photo()) == 0;
            EXPECT_EQ(photos, std::stoi(frames[2])) << dump.out;
            // A good part of the drawn page shows the design's paper.
            const QImage drawn = render(file, std::string(row.code) + "_drawn");
            ASSERT_FALSE(drawn.isNull());
            for (const QColor &shade : paper)
                EXPECT_GT(pixelsNear(drawn, shade), drawn.width() * drawn.height() / 50) << "no design drawn";
        }
    }
    // A photo poster takes no design.
    const auto refused = tool("generate poster " + shellQuote(photo()) + " " + shellQuote(at("x.pos")) +
                              " --format PO4060 --design Sammelalbum");
    EXPECT_EQ(refused.exitCode, 2) << refused.out;
    const auto unknown = tool("generate poster " + shellQuote(photo()) + " " + shellQuote(at("x.pos")) +
                              " --format SBP3045 --design Keins");
    EXPECT_EQ(unknown.exitCode, 2) << unknown.out;
}

// A photo too small for the poster is still placed, and the warning names
// the program the user has in front of them.
// A scrapbook poster's paper is made for print (4725 x 6693 pixels for
// 50 x 75 cm, 126 MB decoded): the poster is made with it decoded once, for
// its page, where the tool also looks for the windows the photos show through.
TEST_F(ShippedPosters, AScrapbookPostersPaperIsDecodedOnce)
{
    const QSize paper =
        QImageReader(QString::fromStdString(std::string(QB_SOURCE_DIR) + "/data/Themen/Poster/scrap_poster_SBP5075.png")).size();
    ASSERT_FALSE(paper.isEmpty());
    const qint64 decoded = qint64(paper.width()) * paper.height() * 4;
    // The tool's peak memory, as its parent reads it once it has ended.
    const auto r = run("XDG_RUNTIME_DIR=" + shellQuote(runtime()) +
                       " /usr/bin/python3 -c 'import resource, subprocess, sys; "
                       "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True); "
                       "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' " +
                       qbtest::qbtool() + " generate poster " + shellQuote(photo()) + " " + shellQuote(at("scrap.pos")) +
                       " --format SBP5075 --design Sammelalbum 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const qint64 peak = std::stoll(r.out.substr(r.out.find_last_of('\n', r.out.size() - 2) + 1)) * 1024;
    EXPECT_LT(peak, decoded * 8 / 5) << peak / (1 << 20) << " MB at most, the paper decoded " << decoded / (1 << 20) << " MB";
}

TEST_F(ShippedPosters, TheLowResolutionWarningNamesTheProgram)
{
    const std::string small = at("klein.jpg");
    const auto made = run("convert -size 160x240 gradient:orange-navy " + shellQuote(small) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    ASSERT_FALSE(generate("PO6090", {}, small).empty());
    EXPECT_NE(m_generated.find("Auflösung für den Druck gering"), std::string::npos) << m_generated;
    EXPECT_NE(m_generated.find("Vorschau in quenbrook erwarten"), std::string::npos) << m_generated;
    EXPECT_EQ(m_generated.find("Vederi"), std::string::npos) << m_generated;
}

// The large posters beside the other kinds, each as written and drawn: the
// file's version carries the old-style code of its number (1035 is 4) and
// the other kinds their own numbers. A square photo fitted into the upright
// page leaves its corners free: the large poster alone shows the mounting
// corners there (in their colour, beneath the photo) and, inside its edges,
// the dotted line of the margin they take, drawn over the photo.
TEST_F(ShippedPosters, LargePostersAreWrittenAndDrawnAsMounted)
{
    const struct {
        const char *code;
        const char *name;
        const char *version;
        bool large;
    } rows[] = {{"GP90140", "Gro\u00dfposter 90x140", "Version 1.1.6;4", true},
                {"GP110170", "Gro\u00dfposter 110x170", "Version 1.1.6;4", true},
                {"PO4060", "Poster 40x60", "Version 1.1.6;9", false},
                {"LW4060", "Leinwand 40x60", "Version 1.1.6;22", false}};
    const QColor corner(110, 125, 154), cutLine(214, 214, 214);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        const std::string project = generate(row.code, " --fit", square());
        ASSERT_FALSE(project.empty());
        EXPECT_EQ(firstString(project), row.version);
        // Read back, the code finds the format again.
        const auto dump = tool("project dump " + shellQuote(project));
        EXPECT_TRUE(std::regex_search(dump.out, std::regex(std::string("format=\\d+ ") + row.name + "\n"))) << dump.out;
        const QImage drawn = render(project, row.code, "2400x2400");
        ASSERT_FALSE(drawn.isNull());
        int cornerPixels = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                cornerPixels += drawn.pixelColor(x, y) == corner;
        if (row.large)
            EXPECT_GE(cornerPixels, 4 * 40) << "no mounting corners";
        else
            EXPECT_EQ(cornerPixels, 0);
        // The dotted lines down the middle third of the drawing, far from every
        // corner: the page's outline at both edges, and the large poster's
        // margin inside each.
        int lines = 0;
        for (int x = 0; x < drawn.width(); ++x) {
            int dots = 0;
            for (int y = drawn.height() / 3; y < drawn.height() * 2 / 3; ++y)
                dots += drawn.pixelColor(x, y) == cutLine;
            lines += dots >= 20;
        }
        EXPECT_EQ(lines, row.large ? 4 : 2);
    }
}

} // namespace
