// The prices of the offline order: which catalogue article and page-count
// column price the project, the quantity discount, shipping, the envelopes of
// a card order, the voucher and the invoice total, and whether the customer
// pays net of VAT. Pure functions over the document's catalogue, so the price
// page, the summary, the confirmation and the tests share one calculation.
#pragma once
#include <QString>

class CDrelmoDoc;

namespace OrderPricing {

// x without VAT.
float NetOf(float x, float vatRate);
// "%.2f" with the C library's point, never the locale's comma: for figures
// that are read back; what the user reads comes from qb::priceText.
QString Money(double amount);
// The number at the start of a text ("29.95 EUR" gives 29.95; none gives 0).
double LeadingNumber(const QString &text);

// Net prices: a VAT id was given, or the customer's country carries no VAT flag.
bool NetPrices(const QString &vatId, bool countryVatFlag);
// The country whose shop serves the customer: the invoice country when the
// invoice goes elsewhere, else the delivery country (profile "Bestellung").
int CustomerCountryIndex();

// The country of the catalogue's list where the desktop's region lies, found
// by the region's name in the list's language, in English or as the region
// itself writes it; -1 when the shop does not ship there.
int RegionCountryIndex(const CDrelmoDoc &doc);
// The country an order starts with for `key` ("Land", "RechnungLand"): the
// one an earlier order stored, else the desktop's region's, else the first.
int StartCountryIndex(const CDrelmoDoc &doc, const QString &key);

// The priced article and column of the project and the product's label.
struct Lookup {
    int article = -1; // -1: no article of the catalogue fits the format
    int column = -1;  // -1: the article has no column for this page count or size
    QString label;    // the price page's label (two lines for cards with envelopes)
    QString product;  // the one-line product text of the summary, confirmation and file
    QString optionName; // the option's article name: a card order's envelopes, a canvas's frame
    int cards = 0;      // cards: the number of cards
    bool Found() const { return article >= 0 && column >= 0; }
};
// pagesWord is the language's word after the page count of a book ("Seiten"),
// piecesWord the one after a count of cards or envelopes ("Stück").
Lookup Find(const CDrelmoDoc &doc, const QString &option, int optionCount, const QString &pagesWord,
            const QString &piecesWord);

// The option's article name as the interface's language names it. Here and
// below, `option` is what the option dialog chose: the entry's title or the
// article's id (qb::optionArticleKey).
QString OptionName(const CDrelmoDoc &doc, const QString &option);

// The pieces of the option an order of `quantity` comes with: a card order's
// envelopes as the envelope dialog counted them, one frame for each framed
// canvas; 0 without an option.
int OptionPieces(const CDrelmoDoc &doc, const QString &option, int optionCount, int quantity);

// The option's line as the summary and the confirmation write it: its name,
// the pieces and what they cost together ("Umschlag Rot (20 Stück): 7,00 EUR").
QString OptionLine(const CDrelmoDoc &doc, const QString &name, int pieces, const QString &piecesWord, double total);

// The unit price of the lookup, net when asked (0 when nothing was found).
float UnitPrice(const CDrelmoDoc &doc, const Lookup &lookup, bool net);

struct Figures {
    double unit = 0;          // the unit price as shown, two decimals
    int discountPercent = 0;
    float discount = 0;       // whole currency units
    float shipping = 0;
    QString shippingName;
    int optionPieces = 0;     // the envelopes or frames ordered
    float optionUnit = 0;     // one of them, net when asked; a frame's to the cent, as shown
    float optionTotal = 0;    // all of them: added to the total, never discounted
    float voucher = 0;
    double total = 0;         // before rounding to the shown text
    float totalShown = 0;     // the total as the text shows it
    QString totalText;        // "%.2f %s", read back for totalShown
};
// The order's figures for quantity n.
Figures Calculate(const CDrelmoDoc &doc, const Lookup &lookup, int n, bool net, bool abroad, float voucher,
                  const QString &option, int optionCount);
// Shipping of the format's article (the summary's own look-up): name and cost.
bool Shipping(const CDrelmoDoc &doc, bool net, bool abroad, QString *name, float *cost);

// Voucher codes of the shop. Two forms carry an amount in hundredths of the
// currency: "G" + 5 decimal digits + 3 serial characters + a check character
// (10 characters), and "H" + 6 hexadecimal digits + 6 serial characters + a
// check character (14 characters). Letters and digits only, compared without
// regard to case; the check character is the weighted sum of the others'
// values (0-9 then A-Z as 10-35, weights 1, 2, 3 ...) modulo 36.
bool CheckVoucherCode(const QString &code);
// The amount of an accepted code; false for anything else.
bool VoucherAmount(const QString &code, float *amount);
// The check character for the characters before it (used to make codes in tests and tools).
QChar VoucherCheckCharacter(const QString &body);

} // namespace OrderPricing
