#include "document/OptionArticle.h"

#include "document/DrelmoDoc.h"

namespace qb {

namespace {
// Options stand among the first articles of the catalogue, after the products.
constexpr int kOptionArticles = 50;
} // namespace

QString optionArticleName(const QString &title)
{
    QString name = title;
    const qsizetype open = name.indexOf(QLatin1Char('('));
    if (open > 0)
        name = name.mid(open);
    name.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    return name.trimmed();
}

OptionArticle findOptionArticle(const CDrelmoDoc &doc, const QString &title, const QString &formatCode)
{
    OptionArticle o;
    const QString name = optionArticleName(title);
    // No option is no article (and must not match a catalogue row without a name).
    if (name.isEmpty())
        return o;
    for (int a = 0; a < kOptionArticles && a < CDrelmoDoc::kArticles; ++a) {
        const ArticleRecord &r = doc.m_articles[a];
        if (r.m_strName != name && r.m_strId.trimmed() != name)
            continue;
        o.article = a;
        o.name = r.m_strName;
        for (int k = 0; k < ArticleRecord::kVariants; ++k) {
            const QString &key = r.m_strPageVariants[k];
            if (key.isEmpty())
                continue;
            // "KKA6H#5102"; a key of the code alone prices it without a number.
            const qsizetype hash = key.indexOf(QLatin1Char('#'));
            if ((hash >= 0 ? key.left(hash) : key) == formatCode) {
                o.unitPrice = r.m_fPrices[k];
                o.number = hash >= 0 ? key.mid(hash + 1).trimmed().toInt() : 0;
            }
        }
        break;
    }
    return o;
}

QString optionArticleKey(const CDrelmoDoc &doc, const QString &title)
{
    const QString name = optionArticleName(title);
    if (name.isEmpty())
        return QString();
    // The smallest id of that name, whatever order the table keeps.
    QString key;
    for (auto it = doc.m_catalogueNames.cbegin(); it != doc.m_catalogueNames.cend(); ++it)
        if (it.value() == name && !it.key().isEmpty() && (key.isEmpty() || it.key() < key))
            key = it.key();
    return key.isEmpty() ? name : key;
}

} // namespace qb
