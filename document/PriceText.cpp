#include "document/PriceText.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"
#include "platform/TextFormat.h"

namespace qb {

QString priceNumber(const CDrelmoDoc &doc, double amount)
{
    const QString separator = doc.m_pTexts ? doc.m_pTexts->Text(TextKey::MainDecimalSeparator) : QString();
    return QString::asprintf("%.2f", amount).replace(u'.', DecimalSeparator(separator));
}

QString shippingText(const CDrelmoDoc &doc, const QString &name, double cost)
{
    return QStringLiteral("%1 (%2)").arg(name, priceText(doc, cost));
}

QString priceText(const CDrelmoDoc &doc, double amount)
{
    return priceNumber(doc, amount) + QLatin1Char(' ') + doc.m_strCurrency;
}

} // namespace qb
