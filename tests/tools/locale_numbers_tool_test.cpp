// qbtool on a German or Turkish desktop: the numbers it reads from its command
// line and writes to its output are those it reads and writes in the "C"
// locale, byte for byte (the tool is a Qt application, which takes the
// user's locale from the environment on its start).
#include "TestLocale.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The command line under a locale as a user's desktop sets it.
std::string underLocale(const std::string &locale, const std::string &cmd)
{
    return "LC_ALL=" + locale + " LANG=" + locale + " " + qbtest::locpathFor(locale) + cmd;
}

TEST(QbtoolLocale, NumbersAsInTheCLocale)
{
    qbtest::TempDir dir;
    const std::string picture = dir / "picture.png";
    ASSERT_TRUE(qbtest::writeGreyPng(picture, 320, 240, 8, 90));
    const std::string q = qbtest::qbtool();
    // The calendar grid's traced boxes (written with one decimal) at a
    // fractional scale; a picture turned by a fractional angle.
    const std::string grid = q + " grid --month 3 --year 2027 --scale 0.25 --trace --out " +
                             qbtest::shellQuote(dir / "grid.png") + " 2>&1";
    auto objdraw = [&](const char *angle) {
        return q + " objdraw " + qbtest::shellQuote(dir / "turned.png") + " --picture " + qbtest::shellQuote(picture) +
               " --page 400x400 --rect 100,120,300,280 --angle " + angle + " 2>&1";
    };

    const auto cGrid = qbtest::run("LC_ALL=C " + grid);
    ASSERT_EQ(cGrid.exitCode, 0) << cGrid.out;
    ASSERT_NE(cGrid.out.find(".5,"), std::string::npos) << "a box with a fraction: " << cGrid.out;
    const std::string cGridPng = qbtest::readFile(dir / "grid.png");
    // The PNG's width, from its header: 2480 page units at a quarter.
    ASSERT_GT(cGridPng.size(), 24u);
    EXPECT_EQ((uint8_t(cGridPng[18]) << 8) | uint8_t(cGridPng[19]), 620);
    auto r = qbtest::run("LC_ALL=C " + objdraw("7"));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string wholeDegrees = qbtest::readFile(dir / "turned.png");
    r = qbtest::run("LC_ALL=C " + objdraw("7.5"));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string cTurned = qbtest::readFile(dir / "turned.png");
    ASSERT_NE(cTurned, wholeDegrees) << "the half degree turns the picture's corners";

    for (const std::string locale : {"de_DE.UTF-8", "tr_TR.UTF-8"}) {
        ASSERT_TRUE(qbtest::makeLocaleLoadable(locale)) << locale << " (tests/support/make_test_locales.sh makes it)";
        const auto g = qbtest::run(underLocale(locale, grid));
        ASSERT_EQ(g.exitCode, 0) << locale << ": " << g.out;
        EXPECT_EQ(g.out, cGrid.out) << locale;
        EXPECT_EQ(qbtest::readFile(dir / "grid.png"), cGridPng) << locale;
        r = qbtest::run(underLocale(locale, objdraw("7.5")));
        ASSERT_EQ(r.exitCode, 0) << locale << ": " << r.out;
        EXPECT_EQ(qbtest::readFile(dir / "turned.png"), cTurned) << locale;
    }
    // A number written the German way is no number to the tool.
    r = qbtest::run(underLocale("de_DE.UTF-8", objdraw("7,5")));
    EXPECT_EQ(r.exitCode, 2) << r.out;
    r = qbtest::run(underLocale("de_DE.UTF-8", q + " grid --month 3 --year 2027 --scale 0,25 --out " +
                                                   qbtest::shellQuote(dir / "grid.png") + " 2>&1"));
    EXPECT_EQ(r.exitCode, 2) << r.out;
}

} // namespace
