// Numbers and ASCII case as the library reads and writes them, in the process
// locale a desktop user's program runs under once Qt has set it from the
// environment: the German one writes "29,95", the Turkish one lowercases 'I'
// to a dotless i. Every locale must give what the "C" locale gives.
#include "TestLocale.h"
#include "netlib/base/AsciiCase.h"
#include "netlib/base/BaseFunctions.h"
#include "netlib/base/NumberText.h"
#include "netlib/base/StringBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

namespace {

const double kLocaleNumbers[] = {0.0,  29.95, 4.95,  34.9,   -0.0,       0.005,  1.005, 2.675, -12.345,
                                 1e21, 1e-7,  0.125, 1e300, 123456.789, 99.995, 7.5,   -0.5,  1.0 / 3};

std::string printfFixedHere(double v, int decimals)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

struct LocaleWritten {
    std::vector<std::string> fixed;
    std::vector<double> read;
};

// What the helpers give in the current locale, for the whole table.
LocaleWritten writeAndReadHere()
{
    LocaleWritten w;
    for (double v : kLocaleNumbers)
        for (int decimals : {0, 1, 2, 3}) {
            w.fixed.push_back(fixedText(v, decimals));
            w.read.push_back(readLeadingDouble(w.fixed.back() + " EUR"));
        }
    return w;
}

class LocaleText : public ::testing::TestWithParam<const char *> {};

TEST_P(LocaleText, NumbersAndCaseAsInTheCLocale)
{
    // The reference, taken in the "C" locale: the C library's own printf.
    LocaleWritten reference;
    {
        qbtest::ScopedLocale c("C");
        ASSERT_TRUE(c.ok());
        for (double v : kLocaleNumbers)
            for (int decimals : {0, 1, 2, 3}) {
                reference.fixed.push_back(printfFixedHere(v, decimals));
                reference.read.push_back(std::strtod(reference.fixed.back().c_str(), nullptr));
            }
    }

    const std::string name = GetParam();
    qbtest::ScopedLocale user(name);
    ASSERT_TRUE(user.ok()) << name << " cannot be loaded (tests/support/make_test_locales.sh makes it)";
    if (name != "C") {
        // The C library really follows the user here, as the earlier price code did.
        EXPECT_EQ(std::strtod("29.95", nullptr), 29.0) << name;
        EXPECT_EQ(printfFixedHere(29.95, 2), "29,95") << name;
    }
    if (name == "tr_TR.UTF-8") {
        // The C library's case rule, which strcasecmp follows: an 'I' does
        // not lower to 'i'. (The address sanitizer's own strcasecmp folds
        // ASCII and cannot show it.)
        EXPECT_NE(std::tolower('I'), 'i');
    }

    const LocaleWritten w = writeAndReadHere();
    EXPECT_EQ(w.fixed, reference.fixed) << name;
    EXPECT_EQ(w.read, reference.read) << name;

    struct LocaleRead {
        const char *text;
        bool whole;
        double value;
    };
    const LocaleRead reads[] = {
        {"29.95", true, 29.95}, {"-0.5", true, -0.5}, {"+7.5", true, 7.5}, {"1e-3", true, 0.001},
        {".5", true, 0.5},      {"12", true, 12},     {"0,5", false, 0},   {" 1", false, 0},
        {"1 ", false, 0},       {"inf", false, 0},    {"nan", false, 0},   {"0x10", false, 0},
        {"", false, 0},         {"-", false, 0},      {"1e999", false, 0},
    };
    for (const LocaleRead &r : reads) {
        double v = -99;
        EXPECT_EQ(readDouble(r.text, v), r.whole) << name << ": " << r.text;
        if (r.whole) {
            EXPECT_EQ(v, r.value) << name << ": " << r.text;
        }
    }
    size_t used = 0;
    EXPECT_EQ(readLeadingDouble("  33.00 EUR", &used), 33.0);
    EXPECT_EQ(used, 7u);
    EXPECT_EQ(readLeadingDouble("EUR 33", &used), 0.0);
    EXPECT_EQ(used, 0u);

    // Case: extensions, names and keywords compare as ASCII.
    EXPECT_EQ(asciiCaseCompare("IMAGE.GIF", "image.gif"), 0) << name;
    EXPECT_EQ(asciiCaseCompareN("CONTENT-DISPOSITION: x", "content-disposition", 19), 0) << name;
    EXPECT_LT(asciiCaseCompare("a", "B"), 0);
    EXPECT_GT(asciiCaseCompare("ab", "A"), 0);
    EXPECT_EQ(asciiLower('I'), 'i');
    EXPECT_EQ(asciiUpper('i'), 'I');
    EXPECT_FALSE(asciiIsAlpha(0xE4)); // a Latin-1 letter is no ASCII letter
    EXPECT_TRUE(wildcardMatch("PICTURES/IMG_0001.TIF", "*img_*.tif", false)) << name;
    StringBuffer sb("INFO.TXT");
    EXPECT_TRUE(sb.equalsIgnoreCase("info.txt")) << name;
    EXPECT_TRUE(sb.beginsWithNoCase("INFO")) << name;
    sb.toLowerCase();
    EXPECT_STREQ(sb.getString(), "info.txt") << name;
    sb.toUpperCase();
    EXPECT_STREQ(sb.getString(), "INFO.TXT") << name;
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleText, ::testing::Values("C", "de_DE.UTF-8", "tr_TR.UTF-8"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

} // namespace
