// The shared reader of shop.ini's sections: missing keys and numbers that are
// no numbers or out of range keep their defaults, and a shop with one server
// names it once for both.
#include "TestUtil.h"

#include "platform/ShopIniSection.h"

#include <gtest/gtest.h>

using namespace qbtest;

TEST(ShopIniSection, ValuesFallBackWhereTheFileSaysNothingUsable)
{
    TempDir tmp;
    const std::string ini = (tmp.path() / "shop.ini").string();
    writeFile(ini, "[ftp]\nhost2 = b.example\nPort=abc\nRetries=25\nWait= 7 \nUser=\"kunde\"\nEmpty=\n"
                   "[Http]\nPort=8080\n");
    const qb::ShopIniSection s(QString::fromStdString(ini), QStringLiteral("Ftp"));
    ASSERT_TRUE(s.loaded());
    EXPECT_EQ(s.text("User"), QStringLiteral("kunde"));
    EXPECT_EQ(s.text("Missing", QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(s.text("Empty", QStringLiteral("d")), QString()); // present but empty stays empty
    struct Case { const char *key; int fallback, low, high, expected; } cases[] = {
        {"Port", 21, 1, 65535, 21},  // not a number
        {"Retries", 3, 0, 20, 3},    // out of range
        {"Wait", 1, 0, 20, 7},       // trimmed
        {"Missing", 9, 0, 20, 9},
    };
    for (const Case &c : cases)
        EXPECT_EQ(s.number(c.key, c.fallback, c.low, c.high), c.expected) << c.key;
    EXPECT_EQ(qb::ShopIniSection(QString::fromStdString(ini), QStringLiteral("Http")).port("Port", 80), 8080);

    // One host named: it serves as both; none: both empty.
    EXPECT_EQ(s.hostPair("Host1", "Host2"), std::make_pair(QStringLiteral("b.example"), QStringLiteral("b.example")));
    EXPECT_EQ(s.hostPair("X1", "X2"), std::make_pair(QString(), QString()));

    const qb::ShopIniSection none(QString::fromStdString((tmp.path() / "missing.ini").string()), QStringLiteral("Ftp"));
    EXPECT_FALSE(none.loaded());
    EXPECT_EQ(none.port("Port", 21), 21);
}
