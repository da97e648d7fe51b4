// The command-line tool meets JPEGs damaged inside and a PNG that is small on
// disc but large in memory as the designer does. A JPEG whose picture data is
// damaged (djpeg, the judge, exits 2 on each) fails preview, place and render
// by name, as a cut one does; the sound originals pass. A 406 KB 16-bit grey
// PNG of 196 megapixels is previewed, placed and rendered at the size it is
// drawn, in a small part of the memory a whole decode takes.
#include "DamagedJpeg.h"
#include "PictureTool.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace qbtest;

namespace {

// The peak resident memory of one qbtool run, in megabytes, and its exit code:
// the child's own figure, apart from every earlier child of the test.
std::pair<long, int> peakMbOf(const std::string &args)
{
    const auto r = run("python3 -c " + shellQuote(R"(
import resource, subprocess, sys
code = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024, code)
)") + " " + qbtest::qbtool() + " " + args);
    long mb = -1;
    int code = -1;
    std::sscanf(r.out.c_str(), "%ld %d", &mb, &code);
    return {mb, code};
}

class PictureDamageMemoryTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have("cjpeg") || !have("djpeg"))
            GTEST_SKIP() << "libjpeg-turbo-progs are missing";
        writeFile(m_dir / "d.ppm", detailPpm());
        for (const char *kind : {"", "-progressive", "-restart 1"}) {
            const std::string name = std::string(kind).empty() ? "base" : std::string(kind).substr(1, 4);
            ASSERT_EQ(run(std::string("cjpeg ") + kind + " -outfile " + shellQuote(m_dir / (name + ".jpg")) + " " +
                          shellQuote(m_dir / "d.ppm"))
                          .exitCode,
                      0);
        }
    }
    std::string newBookWith(const std::string &picture) { return qbtest::newBookWith(m_dir, picture); }
    TempDir m_dir;
};

TEST_F(PictureDamageMemoryTool, JpegDamagedInsideFailsEveryCommandByName)
{
    const std::string base = readFile(m_dir / "base.jpg"), prog = readFile(m_dir / "prog.jpg"),
                      rest = readFile(m_dir / "rest.jpg");
    auto spoilt = [&](std::string j, char fill) {
        for (size_t i = dataMiddle(j); i < dataMiddle(j) + 100; ++i)
            j[i] = fill ? char((i * 131 + 17) % 255) : '\0';
        return j;
    };
    // One restart interval (a block run between two restart markers) taken out.
    std::vector<size_t> markers;
    for (size_t i = scanData(rest); i + 1 < rest.size(); ++i)
        if (uint8_t(rest[i]) == 0xFF && (uint8_t(rest[i + 1]) & 0xF8) == 0xD0)
            markers.push_back(i);
    ASSERT_GE(markers.size(), 4u);
    const struct {
        const char *name;
        std::string data;
    } damaged[] = {
        {"missing-block.jpg", rest.substr(0, markers[2]) + rest.substr(markers[3])},
        {"zeroed.jpg", spoilt(base, 0)},
        {"random.jpg", spoilt(base, 1)},
        {"zeroed-progressive.jpg", spoilt(prog, 0)},
        {"cut-with-end.jpg", cutWithEnd(base)},
        {"cut-with-end-progressive.jpg", cutWithEnd(prog)},
    };
    for (const char *sound : {"base.jpg", "prog.jpg", "rest.jpg"}) {
        ASSERT_EQ(run("djpeg " + shellQuote(m_dir / sound) + " >/dev/null 2>&1").exitCode, 0) << sound;
        const Outcome preview = tool("preview " + shellQuote(m_dir / sound) + " " + shellQuote(m_dir / "p.png"));
        EXPECT_EQ(preview.code, 0) << sound << ": " << preview.err;
    }
    const std::string later = m_dir / "later.jpg";
    writeFile(later, base);
    const std::string project = newBookWith(later);
    ASSERT_EQ(tool("render " + shellQuote(project) + " 1 " + shellQuote(m_dir / "r.png")).code, 0);
    for (const auto &c : damaged) {
        SCOPED_TRACE(c.name);
        const std::string pic = m_dir / c.name;
        writeFile(pic, c.data);
        // djpeg judges the fixture damaged: it warns and exits 2.
        ASSERT_EQ(run("djpeg " + shellQuote(pic) + " >/dev/null 2>&1").exitCode, 2);

        const Outcome preview = tool("preview " + shellQuote(pic) + " " + shellQuote(m_dir / "p.png"));
        EXPECT_EQ(preview.code, 1);
        EXPECT_NE(preview.err.find(c.name), std::string::npos) << preview.err;
        EXPECT_NE(preview.err.find("damaged"), std::string::npos) << preview.err;

        const Outcome place = tool("project place " + shellQuote(project) + " 1 " + shellQuote(pic) + " 100 100 900 700");
        EXPECT_EQ(place.code, 1);
        EXPECT_NE(place.err.find(c.name), std::string::npos) << place.err;
        EXPECT_NE(place.err.find("damaged"), std::string::npos) << place.err;

        // The placed photo damaged afterwards (a copy gone wrong).
        writeFile(later, c.data);
        const Outcome render = tool("render " + shellQuote(project) + " 1 " + shellQuote(m_dir / "r.png"));
        EXPECT_EQ(render.code, 1);
        EXPECT_NE(render.err.find("later.jpg"), std::string::npos) << render.err;
        writeFile(later, base);
    }
}

TEST_F(PictureDamageMemoryTool, LargeSixteenBitGreyPngIsDrawnInLittleMemory)
{
    // 14000 x 14000 grey at 16 bits (0x8000), some 406 KB: under the pixel
    // limit, 392 MB as Qt's reader holds it, 784 MB at 32 bits.
    const std::string png = m_dir / "grey16.png";
    ASSERT_TRUE(qbtest::writeGreyPng(png, 14000, 14000, 16, 0x8000));
    ASSERT_LT(std::filesystem::file_size(png), 420u * 1024);
    const std::string project = newBookWith(m_dir / "base.jpg");
    const struct {
        const char *what;
        std::string args;
    } runs[] = {
        {"preview", "preview " + shellQuote(png) + " " + shellQuote(m_dir / "p.png")},
        {"place", "project place " + shellQuote(project) + " 1 " + shellQuote(png) + " 100 100 900 700"},
        {"render", "render " + shellQuote(project) + " 1 " + shellQuote(m_dir / "r.png")},
    };
    for (const auto &r : runs) {
        const auto [mb, code] = peakMbOf(r.args);
        EXPECT_EQ(code, 0) << r.what;
        EXPECT_GT(mb, 0) << r.what;
        EXPECT_LT(mb, 300) << r.what;
    }
    // The preview is the picture's grey, 0x8000 of 0xFFFF.
    QImage preview(QString::fromStdString(m_dir / "p.png"));
    ASSERT_EQ(preview.size(), QSize(500, 500));
    EXPECT_NEAR(qGray(preview.pixel(250, 250)), 128, 1);
    EXPECT_NEAR(qGray(preview.pixel(0, 499)), 128, 1);
}

} // namespace
