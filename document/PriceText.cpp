#include "document/PriceText.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"

namespace qb {

QString priceNumber(const CDrelmoDoc &doc, double amount)
{
    QString text = QString::asprintf("%.2f", amount);
    // A language file without the separator (or with more than one
    // character there) keeps the point.
    const QString separator = doc.m_pTexts ? doc.m_pTexts->Text(TextKey::MainDecimalSeparator) : QString();
    if (separator.size() == 1)
        text.replace(QLatin1Char('.'), separator[0]);
    return text;
}

QString priceText(const CDrelmoDoc &doc, double amount)
{
    return priceNumber(doc, amount) + QLatin1Char(' ') + doc.m_strCurrency;
}

} // namespace qb
