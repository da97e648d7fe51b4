/*
 * Turns the open project and the shop's catalogue into the figures of an order: article and price
 * column, unit price, discount, shipping, option cost, total and voucher value. Find picks the
 * article and column for the product type; its Lookup then goes to UnitPrice and Calculate, so it
 * has to be made again once the format, page count or catalogue changes. Catalogue prices include
 * VAT and become net through NetOf when the caller asks for it. Amounts are rounded by printing
 * them with Money and reading that text back with LeadingNumber, so the sums agree with the prices
 * shown. Voucher codes are checked from their own characters alone, without the project.
 */
#include "order/OrderPricing.h"

#include "document/OptionArticle.h"
#include "document/PageUnits.h"
#include "pages/BookPages.h"
#include "document/ShopDataFile.h"

#include "document/DrelmoDoc.h"
#include "document/PriceText.h"
#include "platform/Profile.h"
#include "platform/SystemLanguage.h"
#include "netlib/base/NumberText.h"

#include <algorithm>
#include <cmath>

namespace OrderPricing {

// The rate is in percent and is taken out of the gross price: 119 at a rate of 19 gives 100.
float NetOf(float x, float vatRate) { return x * 100 / (100 + vatRate); }

// The decimal sign is a point whatever the locale, which lets LeadingNumber read the text back.
QString Money(double amount) { return QString::asprintf("%.2f", amount); }

double LeadingNumber(const QString &text)
{
    return readLeadingDouble(text.trimmed().toLatin1().toStdString());
}

// Prices are net as soon as a VAT id is entered, and also without one when the country's flag is
// off.
bool NetPrices(const QString &vatId, bool countryVatFlag) { return !vatId.trimmed().isEmpty() || !countryVatFlag; }

int CustomerCountryIndex() { return qb::customerCountryIndex(); }

// Compares the country list with the system's region names, ignoring case and outer blanks. The
// list ends at its first empty entry, so countries behind a gap are not reached; -1 when none
// matches.
int RegionCountryIndex(const CDrelmoDoc &doc)
{
    const QStringList names = qb::systemRegionNames();
    for (int i = 0; i < CDrelmoDoc::kCountries && !doc.m_strCountries[i].isEmpty(); ++i)
        for (const QString &name : names)
            if (doc.m_strCountries[i].trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return i;
    return -1;
}

int StartCountryIndex(const CDrelmoDoc &doc, const QString &key)
{
    const QString section = QStringLiteral("Bestellung");
    // Asking for the key first keeps a stored 0, the first country, apart from no stored choice,
    // which falls back to the region.
    if (qb::Profile::contains(section, key))
        return qb::Profile::getInt(section, key, 0);
    return std::max(0, RegionCountryIndex(doc));
}

namespace {

// Every article of the catalogue is searched: the calendars' reaches beyond twenty.
constexpr int kCatalogue = CDrelmoDoc::kArticles;

// The index is clamped, so an out-of-range format number yields the first or last record instead
// of reading past the array.
const FormatRecord &format(const CDrelmoDoc &doc)
{
    return doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)];
}

int articleById(const CDrelmoDoc &doc, const QString &id, int bound)
{
    // Unused catalogue slots have empty ids, so an empty id would otherwise match the first of
    // them.
    if (id.isEmpty())
        return -1;
    for (int i = 0; i < bound && i < CDrelmoDoc::kArticles; ++i)
        if (doc.m_articles[i].m_strId == id)
            return i;
    return -1;
}

// A label read as a decimal number, as the catalogue writes page counts.
int labelNumber(const QString &label)
{
    bool ok = false;
    const int v = label.trimmed().toInt(&ok);
    return ok ? v : -1;
}

// Labels are compared as numbers, so " 24" matches 24; the first matching column wins, and -1
// means there is no price for this count.
int columnByNumber(const ArticleRecord &a, int value, int bound)
{
    for (int k = 0; k < bound && k < ArticleRecord::kVariants; ++k)
        if (!a.m_strPageVariants[k].isEmpty() && labelNumber(a.m_strPageVariants[k]) == value)
            return k;
    return -1;
}

// An article's name as the interface's language names it; the catalogue of
// the customer's country, read for its prices, may be of another language.
QString shownName(const CDrelmoDoc &doc, int article)
{
    if (article < 0 || article >= CDrelmoDoc::kArticles)
        return QString();
    const ArticleRecord &a = doc.m_articles[article];
    return doc.m_catalogueNames.value(a.m_strId.trimmed(), a.m_strName);
}

} // namespace

QString OptionName(const CDrelmoDoc &doc, const QString &option)
{
    return shownName(doc, qb::findOptionArticle(doc, option, format(doc).m_strCode).article);
}

// Posters are found by the number in the article id and priced by the column labelled with the
// format code. The other types are found by the code itself and priced by a page or card count.
// The names are for display only and play no part in the pricing.
Lookup Find(const CDrelmoDoc &doc, const QString &option, int optionCount, const QString &pagesWord,
            const QString &piecesWord)
{
    Lookup r;
    const FormatRecord &f = format(doc);
    const int p = doc.m_nPageCount;
    const QString code = f.m_strCode;
    QString productName;
    if (!f.m_strName.isEmpty())
        productName = shownName(doc, articleById(doc, code, kCatalogue));
    switch (doc.m_nProductType) {
    case ProductBook: {
        r.article = articleById(doc, code, kCatalogue);
        // Priced at the pages the label names (and the order file carries).
        const int shown = qb::bookShownPages(code, p);
        // Two page counts are at work: the label shows the pages of the book, while the price
        // column comes from bookPriceRowPages, which may map them to another count.
        if (r.article >= 0)
            r.column = columnByNumber(doc.m_articles[r.article], qb::bookPriceRowPages(code, shown),
                                      ArticleRecord::kVariants);
        r.label = QStringLiteral("%1 (%2 %3)").arg(productName).arg(shown).arg(pagesWord);
        r.product = r.label;
        break;
    }
    case ProductCalendar:
        r.article = articleById(doc, code, kCatalogue);
        if (r.article >= 0)
            r.column = columnByNumber(doc.m_articles[r.article], p, ArticleRecord::kVariants);
        // Named as the wizards and the format lists name it in the interface's
        // language; every name says what it is ("Wandkalender A4", "Year
        // planner A3 portrait"), so no word goes before it.
        r.label = doc.FormatName(qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)).trimmed();
        r.product = r.label;
        break;
    case ProductPoster: {
        for (int i = 0; i < kCatalogue; ++i)
            if (!doc.m_articles[i].m_strId.isEmpty() && labelNumber(doc.m_articles[i].m_strId) == f.m_nIdNr) {
                r.article = i;
                break;
            }
        if (r.article >= 0) {
            const ArticleRecord &a = doc.m_articles[r.article];
            for (int k = 0; k < ArticleRecord::kVariants; ++k)
                if (!code.isEmpty() && a.m_strPageVariants[k] == code) {
                    r.column = k;
                    break;
                }
        }
        auto cm = [&](int units) { return QString::asprintf("%.0f", qb::posterPrintedCm(units, f.m_nIdNr)); };
        // All three texts go in with one arg call, so a percent sign followed by a digit in the
        // article name is not taken for a placeholder.
        r.label = QStringLiteral("%1 (%2 cm x %3 cm)")
                      .arg(shownName(doc, r.article), cm(doc.m_nPageWidth), cm(doc.m_nPageHeight));
        r.product = r.label;
        r.optionName = OptionName(doc, option);
        break;
    }
    case ProductCards: {
        r.article = articleById(doc, code, kCatalogue);
        // A double page format uses two pages for each card: 20 pages are 10 cards, and the price
        // column is looked up by 10.
        r.cards = f.m_bDoublePage ? p / 2 : p;
        if (r.article >= 0)
            r.column = columnByNumber(doc.m_articles[r.article], r.cards, ArticleRecord::kVariants);
        r.optionName = OptionName(doc, option);
        r.product = QStringLiteral("%1 (%2 %3)").arg(productName).arg(r.cards).arg(piecesWord);
        r.label = r.product;
        // Only the label gets the option as a second line; r.product stays the product alone.
        if (optionCount != 0)
            r.label += QStringLiteral("\n%1 (%2 %3)").arg(r.optionName).arg(optionCount).arg(piecesWord);
        break;
    }
    default:
        break;
    }
    return r;
}

QString OptionLine(const CDrelmoDoc &doc, const QString &name, int pieces, const QString &piecesWord, double total)
{
    return QStringLiteral("%1 (%2 %3): %4").arg(name).arg(pieces).arg(piecesWord, qb::priceText(doc, total));
}

// Gives 0 for an incomplete lookup, before article and column are used as indexes. The result is
// not rounded; Calculate does that.
float UnitPrice(const CDrelmoDoc &doc, const Lookup &lookup, bool net)
{
    if (!lookup.Found())
        return 0;
    const float price = doc.m_articles[lookup.article].m_fPrices[lookup.column];
    return net ? NetOf(price, doc.m_fVat) : price;
}

// For cards the count is the option's own and is not multiplied by the quantity; 0 makes Calculate
// leave out the option cost.
int OptionPieces(const CDrelmoDoc &doc, const QString &option, int optionCount, int quantity)
{
    if (doc.m_nProductType == ProductCards)
        return optionCount;
    // Each canvas ordered is framed: the frame dialog showed the price of one.
    if (doc.m_nProductType == ProductPoster && !option.trimmed().isEmpty())
        return quantity;
    return 0;
}

Figures Calculate(const CDrelmoDoc &doc, const Lookup &lookup, int n, bool net, bool abroad, float voucher,
                  const QString &option, int optionCount)
{
    Figures fig;
    fig.voucher = voucher;
    if (lookup.article < 0)
        return fig;
    const ArticleRecord &a = doc.m_articles[lookup.article];
    // Searches from the last tier down and takes the first one reached, so thresholds must ascend:
    // with tiers at 5 and 10, a quantity of 12 gets the one at 10. A threshold of 0 marks an
    // unused tier.
    for (int i = ArticleRecord::kDiscounts - 1; i >= 0; --i) {
        const int t = a.m_nDiscountQuantity[i];
        if (t != 0 && n >= t) {
            fig.discountPercent = a.m_nDiscountValue[i];
            break;
        }
    }
    fig.shipping = abroad ? a.m_fShippingCostForeign : a.m_fShippingCostDomestic;
    if (net)
        fig.shipping = NetOf(fig.shipping, doc.m_fVat);
    fig.shippingName = abroad ? a.m_strShippingForeign : a.m_strShippingDomestic;
    // Rounded to the cent before multiplying: 19.95 gross at 19 percent is 16.7647 net, charged as
    // 16.76, so three cost 50.28 and not 50.29.
    fig.unit = LeadingNumber(Money(UnitPrice(doc, lookup, net)));
    // The discount is cut to whole currency units: 5 pieces at 19.95 with 10 percent give 9.975,
    // of which 9 is taken off.
    fig.discount = float(std::trunc(fig.unit * n * fig.discountPercent / 100.0));
    fig.optionPieces = OptionPieces(doc, option, optionCount, n);
    if (fig.optionPieces != 0) {
        // The option dialog's own price of one piece for the format.
        fig.optionUnit = qb::findOptionArticle(doc, option, format(doc).m_strCode).unitPrice;
        if (doc.m_nProductType == ProductPoster) {
            // The frames' line shows one frame's price and the count: what
            // they cost is that price to the cent times the count, as the
            // product's own unit price is charged.
            if (net)
                fig.optionUnit = NetOf(fig.optionUnit, doc.m_fVat);
            fig.optionUnit = float(LeadingNumber(Money(fig.optionUnit)));
            fig.optionTotal = float(double(fig.optionPieces) * double(fig.optionUnit));
        } else {
            // The total is formed from the gross price before either value is made net; converting
            // the unit first would take the VAT out of the total twice.
            fig.optionTotal = float(fig.optionPieces) * fig.optionUnit;
            if (net) {
                fig.optionUnit = NetOf(fig.optionUnit, doc.m_fVat);
                fig.optionTotal = NetOf(fig.optionTotal, doc.m_fVat);
            }
        }
    }
    // The voucher is subtracted at its face value, whether the prices are net or gross.
    fig.total = fig.unit * n + double(fig.shipping) - double(fig.discount) - double(fig.voucher) +
                double(fig.optionTotal);
    fig.totalText = Money(fig.total) + QLatin1Char(' ') + doc.m_strCurrency;
    // Read back from the text, so the number equals the total the customer sees, to the cent.
    fig.totalShown = float(LeadingNumber(fig.totalText));
    return fig;
}

// Matches the article as Find does but needs no price column, so shipping is known even for a page
// count without a price. Both pointers must be valid: they are written on failure too, with an
// empty name and 0.
bool Shipping(const CDrelmoDoc &doc, bool net, bool abroad, QString *name, float *cost)
{
    const FormatRecord &f = format(doc);
    int a = -1;
    for (int i = 0; i < kCatalogue; ++i) {
        const QString &id = doc.m_articles[i].m_strId;
        if (id.isEmpty())
            continue;
        if (doc.m_nProductType == ProductPoster ? labelNumber(id) == f.m_nIdNr : id == f.m_strCode) {
            a = i;
            break;
        }
    }
    if (a < 0) {
        *name = QString();
        *cost = 0;
        return false;
    }
    const ArticleRecord &r = doc.m_articles[a];
    *cost = abroad ? r.m_fShippingCostForeign : r.m_fShippingCostDomestic;
    if (net)
        *cost = NetOf(*cost, doc.m_fVat);
    *name = abroad ? r.m_strShippingForeign : r.m_strShippingDomestic;
    return true;
}

namespace {

// Knows capital letters only, so callers convert to upper case first; -1 rejects everything else.
int charValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'A' && c <= u'Z')
        return c.unicode() - 'A' + 10;
    return -1;
}

// The order must match charValue, since the check sum is used as an index here.
const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

} // namespace

// Each character's value is weighted by its position counted from 1, and the sum is taken modulo
// 36. For "G1" that is 1 * 16 + 2 * 1 = 18, giving I. An invalid character gives a null QChar.
QChar VoucherCheckCharacter(const QString &body)
{
    const QString b = body.toUpper();
    int sum = 0;
    for (int i = 0; i < b.size(); ++i) {
        const int v = charValue(b[i]);
        if (v < 0)
            return QChar();
        sum = (sum + (i + 1) * v) % 36;
    }
    return QChar(QLatin1Char(kAlphabet[sum]));
}

// Accepts ten characters starting with G, whose next five are the amount in decimal hundredths, or
// fourteen starting with H, with six hexadecimal ones. G02500 and H0009C4 both begin a code worth
// 25.00. The last character must be the check character of all those before it.
bool VoucherAmount(const QString &code, float *amount)
{
    const QString c = code.toUpper();
    int digits = 0, base = 10;
    if (c.size() == 10 && c.startsWith(QLatin1Char('G')))
        digits = 5;
    else if (c.size() == 14 && c.startsWith(QLatin1Char('H'))) {
        digits = 6;
        base = 16;
    } else
        return false;
    // This runs before toInt, which would accept a sign or blanks among the amount's digits.
    for (const QChar ch : c)
        if (charValue(ch) < 0)
            return false;
    if (VoucherCheckCharacter(c.left(c.size() - 1)) != c.back())
        return false;
    bool ok = false;
    const int hundredths = c.mid(1, digits).toInt(&ok, base);
    if (!ok)
        return false;
    // The amount is optional and is written only for a valid code; CheckVoucherCode passes null to
    // get the verdict alone.
    if (amount)
        *amount = float(hundredths) / 100.0f;
    return true;
}

bool CheckVoucherCode(const QString &code) { return VoucherAmount(code, nullptr); }

} // namespace OrderPricing
