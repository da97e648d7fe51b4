// The option sold with a product (a card order's envelopes, a canvas poster's
// frame) as the option dialog offers it. An entry's title names its article
// in parentheses ("Elegant (Umschlag Creme)") or is the article's name
// itself; the article prices the option per format under keys "format
// code#article number". The dialog, the order wizard's price page, its
// confirmation and the cart all find the option here, so the order carries
// the option and price the dialog showed.
#pragma once
#include <QString>

class CDrelmoDoc;

namespace qb {

// The article name an entry's title stands for: the title from its first
// opening parenthesis on, without parentheses, trimmed ("Elegant (Umschlag
// Creme)" gives "Umschlag Creme"; a title without one is the name itself).
QString optionArticleName(const QString &title);

struct OptionArticle {
    int article = -1;    // the article's index in the document; -1: none
    QString name;        // its name
    int number = 0;      // the article number of the format's price key; 0: none
    float unitPrice = 0; // one piece for the format (0: the format has no price)
    bool Found() const { return article >= 0; }
};

// The article of an entry's title (by name, or by id for a title that names
// the id) and its price for the format code: the last of its keys whose code
// part (the whole key when it has no "#") equals the format's.
OptionArticle findOptionArticle(const CDrelmoDoc &doc, const QString &title, const QString &formatCode);

// The id of the article an entry's title names in the interface language's
// catalogue ("Oak (Frame oak)" gives "5201"): the order wizard prices the
// option in the catalogue of the customer's country, whose names may be of
// another language. A title the catalogue does not name stays its article name.
QString optionArticleKey(const CDrelmoDoc &doc, const QString &title);

} // namespace qb
