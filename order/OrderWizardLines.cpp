/*
 * Builds the order's description as one text of short keys with values, drawn from three sources:
 * the document's format and product, the customer data stored in the profile section, and the
 * inputs the caller hands over. Free texts pass through SingleLine on their way in, so a value
 * cannot break the line structure. Keys without a value are still written, empty, and only the
 * keys of the product's option depend on the product type. Nothing is stored here; the profile
 * must hold the customer's entries before Lines is called.
 */
#include "order/OrderWizardLines.h"

#include "document/DrelmoDoc.h"
#include "order/OrderDescription.h"
#include "order/OrderPricing.h"
#include "order/ShopData.h"
#include "platform/Profile.h"

namespace OrderWizardLines {

// Breaks are removed, not replaced by a blank: "a", a line feed and "b" give "ab".
QString SingleLine(const QString &value)
{
    QString s = value;
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    return s;
}

// The words are fixed German, whatever the interface's language. A value other than 1 or 2 gives
// "Herr", which includes the 0 of an unset entry.
QString Salutation(int value)
{
    switch (value) {
    case 1: return QStringLiteral("Frau");
    case 2: return QStringLiteral("Firma");
    default: return QStringLiteral("Herr");
    }
}

// A value outside 0 to 5 falls back to entry 4, so -1 and 9 both give the advance transfer. The
// names are read as UTF-8 because of the umlaut, and the line brings its own line feed.
QString PaymentLine(int value)
{
    static const char *const kinds[] = {"ELV", "PayPal", "Click&Buy", "Lastschrift", "Vorab-Überweisung", "Kreditkarte"};
    const char *kind = value >= 0 && value <= 5 ? kinds[value] : kinds[4];
    return QStringLiteral("KZA ") + QString::fromUtf8(kind) + QLatin1Char('\n');
}

namespace {

const QString kSection = QStringLiteral("Bestellung");

QString text(const char *key) { return SingleLine(qb::Profile::getString(kSection, QLatin1String(key))); }
// The default is 0, which the callers read as "Herr", "ELV", the first country and no separate
// invoice address.
int number(const char *key) { return qb::Profile::getInt(kSection, QLatin1String(key), 0); }

QString country(const CDrelmoDoc &doc, int index)
{
    // An index outside the table names no country.
    return index >= 0 && index < CDrelmoDoc::kCountries ? SingleLine(doc.m_strCountries[index]) : QString();
}

} // namespace

QString Lines(const CDrelmoDoc &doc, const Inputs &in)
{
    using OrderDescription::Line;
    const FormatRecord &f = doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)];
    QString s = Line("PID", QString::number(f.m_nIdNr));
    s += QStringLiteral("VER 2.5.0\n");
    const QString pag = OrderDescription::PageFigureLine(doc.m_nProductType, SingleLine(f.m_strCode),
                                                         doc.m_nPageCount, f.m_bDoublePage != 0);
    // Photo prints have no page figure; the line repeats the product number as before.
    s += pag.isEmpty() ? Line("PID", QString::number(f.m_nIdNr)) : pag;
    s += QStringLiteral("KAR ") + Salutation(number("Anrede")) + QLatin1Char('\n');
    s += Line("KVN", text("Vorname"));
    s += Line("KNN", text("Name"));
    s += Line("KFI", text("Firma"));
    s += Line("KA1", text("Strasse"));
    s += Line("KA2", QString());
    s += Line("KPL", text("PLZ"));
    s += Line("KOR", text("Ort"));
    s += Line("KLA", country(doc, number("Land")));
    s += Line("KTE", text("Telefon"));
    s += Line("KFA", text("Fax"));
    s += Line("KEM", text("Email"));
    s += Line("KNR", text("KundenNr"));
    s += Line("KGC", SingleLine(in.voucher));
    s += PaymentLine(number("Zahlungsart"));
    s += Line("KIH", SingleLine(in.accountHolder));
    s += Line("KKN", SingleLine(in.iban));
    s += Line("KBZ", SingleLine(in.bic));
    s += Line("KBK", SingleLine(in.bankName));
    // These keys get no value from the profile or the inputs and are written empty.
    for (const char *key : {"KCN", "KCD", "KCI", "KC1", "KC2"})
        s += Line(key, QString());
    s += Line("ANR", SingleLine(in.orderNumber));
    s += Line("BMG", SingleLine(in.quantity));
    s += Line("PFW", QString());
    s += Line("PNR", SingleLine(ShopData::PartnerNumber(doc.m_strResFolder)));
    // Both branches write the same eight keys in the same order; without a separate invoice
    // address their values are empty.
    if (number("Rechnung") == 0) {
        for (const char *key : {"RAR", "RFI", "RVN", "RNN", "RA1", "RPL", "ROR", "RLA"})
            s += Line(key, QString());
    } else {
        s += QStringLiteral("RAR ") + Salutation(number("RechnungAnrede")) + QLatin1Char('\n');
        s += Line("RFI", text("RechnungFirma"));
        s += Line("RVN", text("RechnungVorname"));
        s += Line("RNN", text("RechnungName"));
        s += Line("RA1", text("RechnungStrasse"));
        s += Line("RPL", text("RechnungPLZ"));
        s += Line("ROR", text("RechnungOrt"));
        s += Line("RLA", country(doc, number("RechnungLand")));
    }
    s += Line("UST", SingleLine(in.vatId));
    // A poster without a frame still gets its line, with an empty option. Other products than
    // posters and cards get none of these keys.
    if (doc.m_nProductType == ProductPoster)
        s += Line("RAM", SingleLine(in.option));
    if (doc.m_nProductType == ProductCards) {
        s += Line("UMS", SingleLine(in.option));
        s += Line("UMA", QString::number(in.optionCount));
    }
    // The last line ends without a line feed, so text appended by a caller would run on in it.
    s += QStringLiteral("KVA 0");
    return s;
}

} // namespace OrderWizardLines
