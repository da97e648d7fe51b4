// What the order's texts say in each shipped language: prices with the
// language's decimal separator (German "29,95 EUR", English "29.95 EUR") in
// the confirmation as on the order pages, a calendar's product line in the
// interface's language, and the way out of the wizards spelt one way.
#include "app/QtTestApp.h"
#include "pages/DocFixture.h"

#include "document/DrelmoDoc.h"
#include "document/PriceText.h"
#include "order/OrderConfirmation.h"
#include "order/OrderPricing.h"
#include "platform/LanguageTexts.h"
#include "platform/Profile.h"

#include <QRegularExpression>
#include <QTextDocument>

namespace {

struct Language {
    int id;
    const char *folder;
};
const Language kGerman{1031, "Deutsch"}, kEnglish{2057, "English"};

class PriceTexts : public qbtest::DocTest {
protected:
    // A project of the product (a book unless told) in the language, priced in euros.
    std::unique_ptr<CDrelmoDoc> projectIn(const Language &language, const QString &product = QStringLiteral("/buch"))
    {
        EXPECT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), language.id));
        auto doc = makeDoc({product});
        EXPECT_EQ(doc->m_pTexts->LanguageFolder(doc->m_nLanguage), QLatin1String(language.folder));
        doc->m_strCurrency = QStringLiteral("EUR");
        return doc;
    }
};

TEST_F(PriceTexts, EachLanguageWritesPricesWithItsDecimalSeparator)
{
    struct Row {
        const Language &language;
        const char *price, *shipping, *confirmation;
    } rows[] = {
        {kGerman, "29,95 EUR", "DHL Paket (4,95 EUR)", "3 x 29,95 EUR = 89,85 EUR; -5,00 EUR; DHL Paket (4,95 EUR)"},
        {kEnglish, "29.95 EUR", "DHL Paket (4.95 EUR)", "3 x 29.95 EUR = 89.85 EUR; -5.00 EUR; DHL Paket (4.95 EUR)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.language.folder);
        auto doc = projectIn(row.language);
        EXPECT_EQ(qb::priceText(*doc, 29.95), QLatin1String(row.price));
        EXPECT_EQ(qb::shippingText(*doc, QStringLiteral("DHL Paket"), 4.95f), QLatin1String(row.shipping));

        // The printed confirmation of three books at 29.95 with a 5.00 voucher.
        ArticleRecord &a = doc->m_articles[0];
        a.m_fPrices[0] = 29.95f;
        a.m_strShippingDomestic = QStringLiteral("DHL Paket");
        a.m_fShippingCostDomestic = 4.95f;
        OrderConfirmation::Inputs in;
        in.quantity = QStringLiteral("3");
        in.article = 0;
        in.column = 0;
        in.voucher = 5;
        in.total = 89.8f;
        QTextDocument text;
        text.setPlainText(QStringLiteral("****Menge**** x ****Preis**** = ****GB****; ****Gut****; ****Versandart****"));
        OrderConfirmation::Replace(text, OrderConfirmation::Build(*doc, in));
        EXPECT_EQ(text.toPlainText(), QLatin1String(row.confirmation));
    }
    // Figures read back keep the point whatever the language.
    EXPECT_EQ(OrderPricing::Money(29.95), QStringLiteral("29.95"));
}

// A language file without the separator keeps the point rather than showing
// the key's name inside the number.
TEST_F(PriceTexts, ALanguageWithoutASeparatorKeepsThePoint)
{
    auto doc = projectIn(kGerman);
    doc->m_pTexts->SetDefaults();
    EXPECT_EQ(qb::priceText(*doc, 4.5), QStringLiteral("4.50 EUR"));
}

// A calendar's product line is the calendar's name in the interface's
// language, as the wizards name it: a year planner is no "Kalender
// Jahresplaner ...", an English one no German name, and no blank trails it.
TEST_F(PriceTexts, ACalendarIsNamedInTheInterfaceLanguage)
{
    struct Row {
        const Language &language;
        const char *code, *label;
    } rows[] = {
        {kGerman, "KP3", "Jahresplaner A3 Hochformat"},
        {kEnglish, "KP3", "Year planner A3 portrait"},
        {kGerman, "KPH", "Familienplaner mit Register"},
        {kEnglish, "K5", "Wall calendar A4 portrait"},
        {kGerman, "KXL1", "Küchenkalender 15x42"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        auto doc = projectIn(row.language, QStringLiteral("/kalender"));
        ASSERT_EQ(doc->m_nProductType, ProductCalendar);
        int format = -1;
        for (int f = 0; f < CDrelmoDoc::kFormats && format < 0; ++f)
            if (doc->m_formats[f].m_strCode == QLatin1String(row.code))
                format = f;
        ASSERT_GE(format, 0);
        doc->m_nFormat = format;
        const OrderPricing::Lookup l = OrderPricing::Find(*doc, QString(), 0, QString(), QString());
        EXPECT_EQ(l.label, QString::fromUtf8(row.label));
        EXPECT_EQ(l.product, l.label);
    }
    // A format the catalogue does not name keeps its own name, nothing added.
    auto doc = projectIn(kGerman, QStringLiteral("/kalender"));
    doc->m_formats[doc->m_nFormat].m_strCode = QStringLiteral("ZZ9");
    doc->m_formats[doc->m_nFormat].m_strName = QStringLiteral("Wand A4");
    EXPECT_EQ(OrderPricing::Find(*doc, QString(), 0, QString(), QString()).label, QStringLiteral("Wand A4"));
}

// "Frei gestalten" over the first pages' button says what the button says,
// and no German text puts a blank before its question or exclamation mark.
TEST_F(PriceTexts, GermanTextsSpellTheWayOutOnceAndPunctuateAsGerman)
{
    for (const Language &language : {kGerman, kEnglish}) {
        SCOPED_TRACE(language.folder);
        auto doc = projectIn(language);
        const CLanguageTexts &t = *doc->m_pTexts;
        EXPECT_EQ(t.Text(TextKey::ButtonDesignFreely), t.Text(TextKey::Ass0Text4));
        EXPECT_EQ(t.Text(TextKey::ButtonAssKalCancel), t.Text(TextKey::Ass0Text4));
        const QRegularExpression blankBefore(QStringLiteral("\\s[?!]"));
        for (int k = 0; k < kTextKeyCount; ++k) {
            const QString text = t.Text(static_cast<TextKey>(k));
            EXPECT_FALSE(blankBefore.match(text).hasMatch()) << kTextKeys[k].key << ": " << text.toStdString();
        }
    }
}

} // namespace
