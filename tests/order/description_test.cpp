// The partner data file and the order description file's lines and bytes.
#include "order/OrderDescription.h"
#include "order/ShopData.h"

#include "TestUtil.h"
#include "pages/ProductType.h"

#include <gtest/gtest.h>

using namespace qbtest;

namespace {

// Covers both directions of the tagged text format: partner data bytes are parsed into ShopData
// fields, and order values are turned into description lines and then into bytes. One test reads
// the partner files in the source tree, so it depends on their contents; the others use literals.
TEST(ShopData, TagsValuesAndLastLineWins)
{
    ShopData d;
    // One blank after the tag is the separator, so "FKO  lead" keeps its second blank. The
    // lower-case "fla" is not taken as a tag. The literal is split after \xDF because the hex
    // escape would otherwise swallow the following "e".
    d.Parse(QByteArray("FBI text\r\nFKO  lead\nPNR 1\nPNR 22\nfla lower\nFLA\nFST Stra\xDF" "e 1\nFPL"));
    EXPECT_EQ(d.bic, QStringLiteral("text"));
    EXPECT_EQ(d.account, QStringLiteral(" lead"));
    EXPECT_EQ(d.partner, QStringLiteral("22"));
    EXPECT_EQ(d.country, QString());
    EXPECT_EQ(d.street, QStringLiteral("Straße 1"));
    EXPECT_EQ(d.postcode, QString());
}

TEST(ShopData, ShippedLanguageFoldersCarryAPartnerNumber)
{
    for (const char *lang : {"Deutsch", "English"}) {
        const QString folder = QStringLiteral(QB_SOURCE_DIR "/data/res/") + QLatin1String(lang) + QLatin1Char('/');
        EXPECT_FALSE(ShopData::PartnerNumber(folder).isEmpty()) << lang;
        ShopData d;
        ASSERT_TRUE(d.Read(folder + QStringLiteral("dqgp.db"))) << lang;
        EXPECT_FALSE(d.company.isEmpty());
        EXPECT_FALSE(d.iban.isEmpty());
        EXPECT_FALSE(d.town.isEmpty());
    }
    EXPECT_TRUE(ShopData::PartnerNumber(QStringLiteral("/nonexistent/")).isEmpty());
}

TEST(OrderDescription, PageFigureByProduct)
{
    // The figure is not always the page count: 24 pages give 25 for "CC" but 46 for "A4", and a
    // poster carries its code instead.
    struct Case {
        int product;
        const char *code;
        int pages;
        bool twoUp;
        const char *line;
    };
    const Case cases[] = {
        {ProductBook, "CC", 24, false, "PAG 25\n"},   {ProductBook, "CCG", 24, false, "PAG 25\n"},
        {ProductBook, "A4", 24, false, "PAG 46\n"},   {ProductCalendar, "KPH", 3, false, "PAG 40\n"},
        {ProductCalendar, "K4", 13, false, "PAG 14\n"}, {ProductCards, "KA", 5, true, "PAG 2\n"},
        {ProductCards, "KA", 5, false, "PAG 5\n"},    {ProductPoster, "P60", 1, false, "PAG P60\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OrderDescription::PageFigureLine(c.product, QLatin1String(c.code), c.pages, c.twoUp),
                  QLatin1String(c.line))
            << c.product << c.code;
}

TEST(OrderDescription, OneBytePerCharacterAndCrLf)
{
    // "ü" must become the single byte FC, not two UTF-8 bytes. An empty value still leaves the tag
    // and its blank.
    const QByteArray bytes = OrderDescription::Encode(OrderDescription::Line("NAM", QStringLiteral("Müller")) +
                                                      OrderDescription::Line("PNR", QString()));
    EXPECT_EQ(bytes, QByteArray("NAM M\xFCller\r\nPNR \r\n"));
}

} // namespace
