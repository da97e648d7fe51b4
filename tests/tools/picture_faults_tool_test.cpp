// The command-line tool meets damaged, oversized and sideways photos as the
// designer does: a half JPEG (baseline or progressive) or a small PNG that
// claims 400 megapixels fails every command that reads it, naming the file and
// the fault; a phone photo tagged "turned" comes upright, also in the order's
// copy, as djpeg (which ignores the tag) shows.
#include "PictureTool.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>

using qbtest::have;
using qbtest::Outcome;
using qbtest::tool;
using qbtest::readFile;
using qbtest::run;
using qbtest::shellQuote;
using qbtest::TempDir;
using qbtest::writeFile;

namespace {

// 320 x 240 in quadrants (red, green / blue, yellow) as a PPM for cjpeg.
std::string quadrantsPpm()
{
    std::string s = "P6\n320 240\n255\n";
    const unsigned char c[4][3] = {{220, 30, 30}, {30, 200, 30}, {30, 30, 220}, {230, 220, 30}};
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            s.append(reinterpret_cast<const char *>(c[(y >= 120) * 2 + (x >= 160)]), 3);
    return s;
}

// The upright quadrants at the picture's quadrant centres (within JPEG noise).
bool upright(const QImage &img)
{
    const QColor want[4] = {QColor(220, 30, 30), QColor(30, 200, 30), QColor(30, 30, 220), QColor(230, 220, 30)};
    if (img.isNull())
        return false;
    for (int k = 0; k < 4; ++k) {
        const QColor got = img.pixelColor(img.width() * ((k % 2) * 2 + 1) / 4, img.height() * ((k / 2) * 2 + 1) / 4);
        if (std::abs(got.red() - want[k].red()) > 24 || std::abs(got.green() - want[k].green()) > 24 ||
            std::abs(got.blue() - want[k].blue()) > 24)
            return false;
    }
    return true;
}

QImage djpeg(const std::string &path)
{
    const auto r = run("djpeg -pnm " + shellQuote(path) + " 2>/dev/null");
    QImage img;
    img.loadFromData(QByteArray(r.out.data(), qsizetype(r.out.size())), "PPM");
    return img;
}

class PictureFaultsTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have("cjpeg") || !have("jpegtran") || !have("djpeg"))
            GTEST_SKIP() << "libjpeg-turbo-progs are missing";
        writeFile(m_dir / "q.ppm", quadrantsPpm());
        ASSERT_EQ(run("cjpeg -outfile " + shellQuote(m_dir / "whole.jpg") + " " + shellQuote(m_dir / "q.ppm")).exitCode, 0);
        ASSERT_EQ(run("cjpeg -progressive -outfile " + shellQuote(m_dir / "prog.jpg") + " " + shellQuote(m_dir / "q.ppm"))
                      .exitCode,
                  0);
        for (const char *name : {"whole", "prog"}) {
            const std::string all = readFile(m_dir / (std::string(name) + ".jpg"));
            writeFile(m_dir / (std::string("half-") + name + ".jpg"), all.substr(0, all.size() / 2));
        }
        // A 20000 x 20000 grey PNG of some 390 KB.
        ASSERT_TRUE(qbtest::writeGreyPng(m_dir / "huge.png", 20000, 20000, 8, 0x80));
        // The phone's way: pixels stored turned a quarter to the left, the tag saying "turn right".
        ASSERT_EQ(run("jpegtran -perfect -rotate 270 -outfile " + shellQuote(m_dir / "stored.jpg") + " " +
                      shellQuote(m_dir / "whole.jpg"))
                      .exitCode,
                  0);
        const std::string stored = readFile(m_dir / "stored.jpg");
        const std::string app1 = std::string("\xFF\xE1\x00\x22"
                                             "Exif\0\0"
                                             "II*\0\x08\0\0\0"
                                             "\x01\0"
                                             "\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"
                                             "\0\0\0\0",
                                             36);
        writeFile(m_dir / "phone.jpg", stored.substr(0, 2) + app1 + stored.substr(2));
    }
    std::string newBookWith(const std::string &picture) { return qbtest::newBookWith(m_dir, picture); }
    TempDir m_dir;
};

TEST_F(PictureFaultsTool, DamagedAndOversizedPicturesFailEveryCommandByName)
{
    const struct {
        const char *file;
        const char *fault;
    } cases[] = {{"half-whole.jpg", "damaged"}, {"half-prog.jpg", "damaged"}, {"huge.png", "200 megapixels"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string pic = m_dir / c.file;
        const Outcome preview = tool("preview " + shellQuote(pic) + " " + shellQuote(m_dir / "p.png"));
        EXPECT_EQ(preview.code, 1);
        EXPECT_NE(preview.err.find(c.file), std::string::npos) << preview.err;
        EXPECT_NE(preview.err.find(c.fault), std::string::npos) << preview.err;

        const std::string project = newBookWith(m_dir / "whole.jpg");
        const Outcome place = tool("project place " + shellQuote(project) + " 1 " + shellQuote(pic) + " 100 100 900 700");
        EXPECT_EQ(place.code, 1);
        EXPECT_NE(place.err.find(c.file), std::string::npos) << place.err;
        EXPECT_NE(place.err.find(c.fault), std::string::npos) << place.err;
    }

    // A project whose photo was damaged after it was placed (a copy cut short).
    const std::string broken = m_dir / "later.jpg";
    writeFile(broken, readFile(m_dir / "whole.jpg"));
    const std::string project = newBookWith(broken);
    ASSERT_EQ(tool("render " + shellQuote(project) + " 1 " + shellQuote(m_dir / "r.png")).code, 0);
    writeFile(broken, readFile(m_dir / "half-whole.jpg"));
    const Outcome render = tool("render " + shellQuote(project) + " 1 " + shellQuote(m_dir / "r.png"));
    EXPECT_EQ(render.code, 1);
    EXPECT_NE(render.err.find("later.jpg"), std::string::npos) << render.err;
    EXPECT_NE(render.err.find("damaged"), std::string::npos) << render.err;
    // Packing names it with its page and says to replace it; nothing is left behind.
    const Outcome pack = tool("pack " + shellQuote(project) + " 4711 --into " + shellQuote(m_dir / "out"));
    EXPECT_EQ(pack.code, 1);
    EXPECT_NE(pack.err.find("later.jpg"), std::string::npos) << pack.err;
    EXPECT_NE(pack.err.find("ersetzen"), std::string::npos) << pack.err;
    EXPECT_EQ(run("find " + shellQuote(m_dir / "out") + " -name 'Pix*'").out, "");
}

TEST_F(PictureFaultsTool, APhotoTaggedTurnedComesUprightIntoTheOrder)
{
    // Stored 240 x 320, shown 320 x 240.
    const auto preview = run(qbtest::qbtool() + " preview " + shellQuote(m_dir / "phone.jpg") + " " +
                             shellQuote(m_dir / "p.png") + " 2>/dev/null");
    ASSERT_EQ(preview.exitCode, 0);
    EXPECT_EQ(preview.out, "picture 320x240 preview 500x375\n");
    EXPECT_TRUE(upright(QImage(QString::fromStdString(m_dir / "p.png"))));

    const std::string project = newBookWith(m_dir / "phone.jpg");
    const Outcome pack = tool("pack " + shellQuote(project) + " 4711 --into " + shellQuote(m_dir / "out"));
    ASSERT_EQ(pack.code, 0) << pack.err;
    const std::string copy = run("find " + shellQuote(m_dir / "out") + " -name Pix1.jpg").out;
    ASSERT_FALSE(copy.empty());
    const QImage shopSees = djpeg(copy.substr(0, copy.size() - 1));
    EXPECT_EQ(shopSees.size(), QSize(320, 240));
    EXPECT_TRUE(upright(shopSees));
}

} // namespace
