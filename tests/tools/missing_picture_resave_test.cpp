// A project whose photo lies on a USB stick that is not plugged in, opened
// and saved again ("qbtool project resave" declines the file dialog, as a
// user who cancels it): the file keeps the picture's path byte for byte, and
// once the stick is back the picture is there again.
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

using qbtest::run;
using qbtest::shellQuote;

class MissingPictureResave : public ::testing::Test {
protected:
    void SetUp() override { ::mkdir(runtime().c_str(), 0700); }
    std::string runtime() const { return m_dir / "runtime"; }
    std::string tool() const { return "XDG_RUNTIME_DIR=" + shellQuote(runtime()) + " " + qbtest::qbtool(); }
    qbtest::TempDir m_dir;
};

TEST_F(MissingPictureResave, ADeclinedPictureKeepsItsPathAndReturnsWithItsFile)
{
    struct Case {
        const char *product;
        const char *ext;
        int page; // the page the photo is on
    };
    const Case cases[] = {{"book", ".qgb", 1}, {"calendar", ".qka", 1}, {"poster", ".pos", 0}, {"cards", ".qkr", 0}};
    const std::string stick = m_dir / "usbstick", unplugged = m_dir / "unplugged";
    std::filesystem::create_directories(stick + "/Urlaub");
    const std::string photo = stick + "/Urlaub/IMG_0001.jpg";
    const auto made = run("convert -size 640x480 gradient:orange-navy " + shellQuote(photo) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.product);
        const std::string project = (m_dir / "Reise") + c.ext, again = (m_dir / "again") + c.ext,
                          twice = (m_dir / "twice") + c.ext;
        ASSERT_EQ(run(tool() + " project new " + c.product + " " + shellQuote(project) + " 2>&1").exitCode, 0);
        const auto placed = run(tool() + " project place " + shellQuote(project) + " " + std::to_string(c.page) + " " +
                                shellQuote(photo) + " 300 300 1500 1200 2>&1");
        ASSERT_EQ(placed.exitCode, 0) << placed.out;

        std::filesystem::rename(stick, unplugged);
        const auto resaved = run(tool() + " project resave " + shellQuote(project) + " " + shellQuote(again) + " 2>&1");
        ASSERT_EQ(resaved.exitCode, 0) << resaved.out;
        EXPECT_NE(resaved.out.find("IMG_0001.jpg"), std::string::npos) << "the user was asked for it: " << resaved.out;
        EXPECT_EQ(run("cmp " + shellQuote(project) + " " + shellQuote(again) + " 2>&1").exitCode, 0)
            << "the resaved project still names " << photo;
        // Asked again at the next opening, and again nothing changes.
        const auto second = run(tool() + " project resave " + shellQuote(again) + " " + shellQuote(twice) + " 2>&1");
        ASSERT_EQ(second.exitCode, 0) << second.out;
        EXPECT_NE(second.out.find("IMG_0001.jpg"), std::string::npos) << second.out;
        EXPECT_EQ(run("cmp " + shellQuote(project) + " " + shellQuote(twice) + " 2>&1").exitCode, 0);

        std::filesystem::rename(unplugged, stick);
        const auto back = run(tool() + " project dump " + shellQuote(twice) + " 2>&1");
        ASSERT_EQ(back.exitCode, 0) << back.out;
        EXPECT_NE(back.out.find("picture bounds=300,300,1500,1200 points=4 path=\"" + photo + "\""), std::string::npos)
            << back.out;
        EXPECT_EQ(back.out.find("message:"), std::string::npos) << "nothing asked with the stick back: " << back.out;
    }
}

} // namespace
