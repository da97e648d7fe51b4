// The address label: the shop address from the partner data file of the
// country's language, and the label printed to PDF with its blocks where
// they belong, read back by pdftotext -bbox.
#include "order/AddressLabel.h"

#include "pages/DocFixture.h"
#include "platform/LanguageTexts.h"

#include <QDir>
#include <QPrinter>
#include <regex>

using namespace qbtest;

namespace {

class AddressLabelTest : public DocTest {
protected:
    void TearDown() override
    {
        AddressLabel::setPrintHandler({});
        DocTest::TearDown();
    }
    std::unique_ptr<CDrelmoDoc> doc()
    {
        auto d = makeDoc({QStringLiteral("/buch")});
        d->OnNewDocument();
        d->CompleteStartUp();
        return d;
    }
    void setCustomer(int land, int invoice, int invoiceLand)
    {
        const QString b = QStringLiteral("Bestellung");
        qb::Profile::writeString(b, "Vorname", "Erika");
        qb::Profile::writeString(b, "Name", "Muster");
        qb::Profile::writeString(b, "Strasse", "Weg 1");
        qb::Profile::writeString(b, "PLZ", "12345");
        qb::Profile::writeString(b, "Ort", "Dorf");
        qb::Profile::writeInt(b, "Land", land);
        qb::Profile::writeInt(b, "Rechnung", invoice);
        qb::Profile::writeInt(b, "RechnungLand", invoiceLand);
    }
    // A data folder whose two language folders hold these partner files.
    void partnerFiles(const std::string &deutsch, const std::string &english)
    {
        for (const auto &[lang, content] : {std::pair{"Deutsch", deutsch}, std::pair{"English", english}}) {
            QDir().mkpath(qpath(std::string("data/res/") + lang));
            if (!content.empty())
                writeFile(path(std::string("data/res/") + lang + "/dqgp.db"), content);
        }
        qb::setDataFolder(qpath("data"));
    }
};

TEST_F(AddressLabelTest, ShopAddressFollowsTheCountrysLanguage)
{
    auto d = doc();
    // Two countries whose codes are the language folders' LanguageID values.
    const int de = 0, en = 1;
    d->m_strCountries[de] = QStringLiteral("Deutschland");
    d->m_nCountryCodes[de] = 1031;
    d->m_strCountries[en] = QStringLiteral("United Kingdom");
    d->m_nCountryCodes[en] = 2057;
    partnerFiles("FFI Laden DE\nFKO 1\nFST Strasse 1\r\nFPL 10115\nFOR Berlin\nFLA Deutschland\n",
                 "FST Lost Street\nFFI Shop UK\nFPL SW1\nFOR London\nFLA United Kingdom\n");
    struct Case {
        int land, invoice, invoiceLand;
        const char *address;
    } cases[] = {
        {de, 0, en, "Laden DE\r\nStrasse 1\r\n10115\r\nBerlin\r\nDeutschland"}, // five lines, CR LF
        {en, 0, de, "Shop UK\r\nSW1\r\nLondon\r\nUnited Kingdom"},              // FST before FFI is lost
        {de, 1, en, "Shop UK\r\nSW1\r\nLondon\r\nUnited Kingdom"},              // the invoice country decides
        {-5, 0, 0, "Laden DE\r\nStrasse 1\r\n10115\r\nBerlin\r\nDeutschland"},  // no match: the first folder
    };
    for (const Case &c : cases) {
        setCustomer(c.land, c.invoice, c.invoiceLand);
        EXPECT_EQ(AddressLabel::GetShopAddress(*d), QString::fromUtf8(c.address)) << c.land << " " << c.invoice;
    }
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(AddressLabelTest, MissingPartnerFileSaysSoAndLeavesTheRecipientEmpty)
{
    auto d = doc();
    partnerFiles("", "");
    setCustomer(0, 0, 0);
    EXPECT_EQ(AddressLabel::GetShopAddress(*d), QString());
    EXPECT_EQ(messages(), QStringList({"Die Daten des Shops konnten nicht gelesen werden."}));
}

// Printed at 600 dpi the recipient heading starts at (2325, 1144) and its
// lines at (2325, 1286) device units, the sender's at (318, 436) and (318,
// 530): in points, units x 72 / 600.
TEST_F(AddressLabelTest, PrintedLabelPutsTheBlocksWhereTheyBelong)
{
    auto d = doc();
    setCustomer(0, 0, 0);
    const std::string pdf = path("label.pdf");
    AddressLabel::setPrintHandler([&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        printer.setResolution(600);
        printer.setPageSize(QPageSize(QPageSize::A4));
        return true;
    });
    ASSERT_TRUE(AddressLabel::PrintAddressLabel(*d));
    const auto r = run("pdftotext -bbox " + shellQuote(pdf) + " - 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    auto wordAt = [&](const std::string &word, double &x, double &y) {
        std::smatch m;
        const std::regex re("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>" + word + "</word>");
        if (!std::regex_search(r.out, m, re))
            return false;
        x = std::stod(m[1]);
        y = std::stod(m[2]);
        return true;
    };
    struct Case {
        const char *word;
        int x, y; // device units at 600 dpi
    } cases[] = {
        {"Empfänger:", 2325, 1144}, {"quenbrook", 2325, 1286}, {"Absender:", 318, 436},
        {"Erika", 318, 530},        {"Adressaufkleber", 200, 100},
    };
    for (const Case &c : cases) {
        double x = 0, y = 0;
        ASSERT_TRUE(wordAt(c.word, x, y)) << c.word << "\n" << r.out;
        EXPECT_NEAR(x, c.x * 72.0 / 600, 3.0) << c.word;
        EXPECT_NEAR(y, c.y * 72.0 / 600, 4.0) << c.word;
    }
    // The recipient block lies in the frame's lower right part, below and right of the sender's.
    double sx = 0, sy = 0, rx = 0, ry = 0;
    ASSERT_TRUE(wordAt("Erika", sx, sy) && wordAt("quenbrook", rx, ry));
    EXPECT_GT(rx, sx + 150);
    EXPECT_GT(ry, sy + 50);
}

TEST_F(AddressLabelTest, CancelledPrintDialogPrintsNothing)
{
    auto d = doc();
    AddressLabel::setPrintHandler([](QPrinter &) { return false; });
    EXPECT_FALSE(AddressLabel::PrintAddressLabel(*d));
    EXPECT_TRUE(messages().isEmpty());
}

} // namespace
