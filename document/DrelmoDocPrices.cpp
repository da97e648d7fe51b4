// The price catalogue res/<language>/<word>.db: the articles of the product,
// the delivery countries, the VAT rate and the currency.
#include "platform/LanguageTexts.h"
#include "document/DrelmoDoc.h"
#include "pages/CatalogueXml.h"
#include "platform/MessageBox.h"

#include <cstring>

using tinyxml2::XMLElement;

namespace {

// The name the user is shown for a format, given the names a price
// catalogue gives its articles by id (see CDrelmoDoc::FormatName).
QString shownFormatName(const FormatRecord &f, bool poster, const QHash<QString, QString> &catalogueNames)
{
    // Names are tried in order: the catalogue's article with the format's own code, then for a
    // poster the kind's name with the size, then the format's own name. A format without a code
    // skips the catalogue altogether.
    const QString code = f.m_strCode.trimmed();
    if (code.isEmpty())
        return f.m_strName;
    if (const auto own = catalogueNames.constFind(code); own != catalogueNames.cend())
        return own.value();
    // A poster's catalogue prices its sizes under the article of its kind: the
    // size is named by the kind's name in the language and the size, the
    // format name's last word ("Leinwand 30x40" is "Canvas 30x40").
    if (poster && f.m_nIdNr > 0) {
        // With m_nIdNr 1031, a catalogue name "Canvas" under "1031" and the format name "Leinwand
        // 30x40", the last word "30x40" gives "Canvas 30x40". A name of a single word equals its
        // own last word, so it has no separate size and is returned unchanged.
        const auto kind = catalogueNames.constFind(QString::number(f.m_nIdNr));
        const QString size = f.m_strName.trimmed().section(QLatin1Char(' '), -1);
        if (kind != catalogueNames.cend() && !size.isEmpty() && size != f.m_strName.trimmed())
            return kind.value() + QLatin1Char(' ') + size;
    }
    return f.m_strName;
}

} // namespace

// Fills the article records in place from the product's catalogue. Language 0 stands for the
// current one and reads everything; another id reads that language's catalogue but leaves the info
// texts, the countries and the names used by FormatName as they are. False is returned only when
// the catalogue does not load.
bool CDrelmoDoc::LoadPriceCatalogue(int languageId, const QString &productWord)
{
    QString folder = m_strResFolder;
    if (languageId != 0 && m_pTexts) {
        // An id that no language carries falls back to the first language's folder.
        int found = 0;
        for (int i = 0; i < m_pTexts->GetLanguageCount(); ++i)
            if (qb::parseInt(m_pTexts->LanguageID(i)) == languageId)
                found = i;
        folder = GetProgramFile(QStringLiteral("res/") + m_pTexts->LanguageFolder(found), QString(), QString());
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
    }
    const bool current = languageId == 0;

    qb::CatalogueXml x;
    if (!x.load(folder + productWord + QStringLiteral(".db"))) {
        // The load fails before a record is touched, so the earlier catalogue data stays in place.
        // Without language texts the message shows the key itself.
        qb::messageBox(m_pTexts ? m_pTexts->Text(TextKey::MessagesStrings5) : QStringLiteral("MessagesStrings5"),
                       QLatin1String(kAppTitle));
        return false;
    }

    const XMLElement *formats = x.doc().FirstChildElement("formaten");
    // After the loop n is the number of articles read, at most kArticles; the name table below
    // relies on it.
    int n = 0;
    for (const XMLElement *f = formats ? formats->FirstChildElement("format") : nullptr; f && n < kArticles;
         f = f->NextSiblingElement("format"), ++n) {
        ArticleRecord &a = m_articles[n];
        for (const XMLElement *e = f->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const char *name = e->Name();
            const QString t = x.text(e);
            if (!strcmp(name, "name"))
                a.m_strName = t;
            else if (!strcmp(name, "id"))
                a.m_strId = t;
            else if (!strcmp(name, "info")) {
                // The info text is kept from the current language when another language's
                // catalogue is read over the records.
                if (current)
                    a.m_strInfo = t;
            } else if (!strcmp(name, "preise")) {
                // Cleared first, because the file may list fewer variants than the record held
                // before, and the old ones would remain behind the new.
                for (int k = 0; k < ArticleRecord::kVariants; ++k) {
                    a.m_strPageVariants[k].clear();
                    a.m_fPrices[k] = 0;
                }
                int k = 0;
                for (const XMLElement *s = e->FirstChildElement("seite"); s && k < ArticleRecord::kVariants;
                     s = s->NextSiblingElement("seite"), ++k) {
                    QString variant, price;
                    // Each entry holds the page variant before the semicolon and its price after
                    // it.
                    qb::splitAtSemicolon(x.text(s), variant, price);
                    a.m_strPageVariants[k] = variant;
                    a.m_fPrices[k] = static_cast<float>(qb::parseDouble(price));
                }
            } else if (!strcmp(name, "versandart_Inland"))
                a.m_strShippingDomestic = t;
            else if (!strcmp(name, "versandart_Ausland"))
                a.m_strShippingForeign = t;
            else if (!strcmp(name, "versankosten_Inland"))
                a.m_fShippingCostDomestic = static_cast<float>(qb::parseDouble(t));
            else if (!strcmp(name, "versankosten_Ausland"))
                a.m_fShippingCostForeign = static_cast<float>(qb::parseDouble(t));
            else if (!strcmp(name, "lieferzeit"))
                a.m_strDeliveryTime = t;
            else if (!strcmp(name, "rabatt")) {
                // Quantities and values are reset for the same reason as the prices: a shorter
                // discount list must not keep old steps at its end.
                for (int k = 0; k < ArticleRecord::kDiscounts; ++k)
                    a.m_nDiscountQuantity[k] = a.m_nDiscountValue[k] = 0;
                int k = 0;
                for (const XMLElement *s = e->FirstChildElement("anzahl"); s && k < ArticleRecord::kDiscounts;
                     s = s->NextSiblingElement("anzahl"), ++k)
                    qb::splitIntPair(x.text(s), a.m_nDiscountQuantity[k], a.m_nDiscountValue[k]);
            }
        }
    }

    // FormatName looks names up here, so they come from the current language only. Just the first
    // n records are taken, since those beyond were not read from this file. Unnamed articles are
    // left out so that the lookup falls through to the format's own name.
    if (current) {
        m_catalogueNames.clear();
        for (int i = 0; i < n; ++i)
            if (!m_articles[i].m_strName.isEmpty())
                m_catalogueNames.insert(m_articles[i].m_strId.trimmed(), m_articles[i].m_strName);
    }

    // A catalogue without countries still counts as loaded; the VAT rate and the currency then
    // keep their values, as they are looked for only after this element.
    const XMLElement *countries = x.doc().FirstChildElement("laender");
    if (!countries)
        return true;
    if (current) {
        int c = 0;
        for (const XMLElement *l = countries->FirstChildElement("land"); l && c < kCountries;
             l = l->NextSiblingElement("land"), ++c) {
            const QString t = x.text(l);
            const qsizetype semi = t.indexOf(QLatin1Char(';'));
            // An entry without a semicolon is all name, with no flag and code 0.
            if (semi < 0) {
                m_strCountries[c] = t;
                m_bCountryFlags[c] = false;
                m_nCountryCodes[c] = 0;
                continue;
            }
            // The flag is one character and the code starts at a fixed offset behind it: in
            // "Land;1;41" the semicolon is at 4, the flag at 5 and the code from 7, giving true
            // and 41.
            m_strCountries[c] = t.left(semi);
            m_bCountryFlags[c] = t.mid(semi + 1, 1) == QLatin1String("1");
            m_nCountryCodes[c] = qb::parseInt(t.mid(semi + 3));
        }
    }
    // The VAT rate and the currency are siblings that follow the countries, and they are taken
    // over for another language too.
    for (const XMLElement *s = countries->NextSiblingElement(); s; s = s->NextSiblingElement()) {
        if (!strcmp(s->Name(), "steuer"))
            m_fVat = static_cast<float>(qb::parseDouble(x.text(s)));
        else if (!strcmp(s->Name(), "currency"))
            m_strCurrency = x.text(s);
    }
    return true;
}

QString CDrelmoDoc::FormatName(int format) const
{
    if (format < 0 || format >= kFormats)
        return QString();
    return shownFormatName(m_formats[format], m_nProductType == ProductPoster, m_catalogueNames);
}

// Finds the format by its code, ignoring spaces around both. A blank code is turned away first, as
// it would match a format whose code is blank.
QString CDrelmoDoc::OtherProductFormatName(int productType, const QString &code) const
{
    if (code.trimmed().isEmpty())
        return QString();
    return OtherProductFormatName(productType, [&](const FormatRecord &f) { return f.m_strCode.trimmed() == code.trimmed(); });
}

// Finds the format by its stored name and its number together; both must agree, with spaces around
// the names ignored.
QString CDrelmoDoc::OtherProductFormatName(int productType, const QString &storedName, int idNr) const
{
    if (storedName.trimmed().isEmpty())
        return QString();
    return OtherProductFormatName(productType, [&](const FormatRecord &f) {
        return f.m_nIdNr == idNr && f.m_strName.trimmed() == storedName.trimmed();
    });
}

// Reads the other product's format list and catalogue into locals, so the open product's formats
// and articles stay as they are. The first format the predicate accepts is named by the same rules
// as FormatName. An unknown product, an unreadable list or no match gives an empty string.
QString CDrelmoDoc::OtherProductFormatName(int productType, const std::function<bool(const FormatRecord &)> &wanted) const
{
    if (productType < 0)
        return QString();
    qb::CatalogueXml formats;
    const XMLElement *root =
        formats.load(GetProgramFile(QStringLiteral("Formate/") + ProductFolderWord(productType), QStringLiteral("formate"),
                                    QStringLiteral("fpg")))
            ? formats.root("formaten")
            : nullptr;
    FormatRecord found;
    for (const XMLElement *f = root ? root->FirstChildElement("format") : nullptr; f; f = f->NextSiblingElement("format")) {
        FormatRecord read;
        // A format without an id is passed over and never reaches the predicate.
        if (!qb::childText(f, "id", read.m_strCode))
            continue;
        qb::childText(f, "name", read.m_strName);
        qb::readChildInt(f, "idNr", read.m_nIdNr);
        if (wanted(read)) {
            found = read;
            break;
        }
    }
    if (found.m_strName.trimmed().isEmpty())
        return QString();
    // The article names of the product's catalogue in the interface's language.
    QHash<QString, QString> names;
    // If this catalogue does not load, the name table stays empty and the format's own name is
    // used.
    qb::CatalogueXml catalogue;
    if (catalogue.load(m_strResFolder + ProductWord(productType) + QStringLiteral(".db")))
        if (const XMLElement *articles = catalogue.root("formaten"))
            for (const XMLElement *a = articles->FirstChildElement("format"); a; a = a->NextSiblingElement("format")) {
                const QString name = qb::CatalogueXml::text(a, "name");
                if (!name.isEmpty())
                    names.insert(qb::CatalogueXml::text(a, "id").trimmed(), name);
            }
    return shownFormatName(found, productType == ProductPoster, names).trimmed();
}

// Lists the named articles that are not options, in catalogue order, each with its place in
// m_articles and its kind number, or -1 where it has none.
std::vector<CDrelmoDoc::PosterKind> CDrelmoDoc::PosterKinds() const
{
    // The older catalogues number their kinds from this one on, six of them.
    constexpr int kFirstOlderNumber = 1031, kOlderKinds = 6;
    std::vector<PosterKind> kinds;
    bool older = false;
    for (int a = 0; a < kArticles; ++a) {
        const ArticleRecord &article = m_articles[a];
        if (article.m_strName.isEmpty() || article.IsOption())
            continue;
        // One article with id 1031 marks the whole catalogue as older. It may come after kinds
        // already collected, so the renumbering waits for the end of the loop.
        older = older || article.m_strId.trimmed() == QLatin1String("1031");
        bool ok = false;
        const int n = article.m_strId.trimmed().toInt(&ok);
        kinds.push_back({a, ok && n > 0 ? n : -1});
    }
    // In an older catalogue the position among the kinds decides, not the id: the third kind gets
    // 1033, the sixth 1036, and a seventh gets -1.
    if (older)
        for (size_t k = 0; k < kinds.size(); ++k)
            kinds[k].number = int(k) < kOlderKinds ? kFirstOlderNumber + int(k) : -1;
    return kinds;
}

// The place counts the kinds in PosterKinds, not the articles, since unnamed articles and options
// are skipped there. A place outside the list gives -1, the same as a kind without a number.
int CDrelmoDoc::PosterKindNumber(int place) const
{
    const std::vector<PosterKind> kinds = PosterKinds();
    return place >= 0 && place < int(kinds.size()) ? kinds[size_t(place)].number : -1;
}
