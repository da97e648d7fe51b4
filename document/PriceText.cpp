/*
 * Builds price strings in layers: priceNumber formats the amount, priceText adds the currency, and
 * the shipping and deduction texts build on that.
 */
#include "document/PriceText.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"
#include "platform/TextFormat.h"

#include <cmath>

namespace qb {

QString priceNumber(const CDrelmoDoc &doc, double amount)
{
    const QString separator = doc.m_pTexts ? doc.m_pTexts->Text(TextKey::MainDecimalSeparator) : QString();
    // asprintf writes a point whatever the locale, so there is exactly one to replace.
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

// An amount of 0.004 gives 0.4, rounds to 0 and so gets no minus.
QString deductionText(const CDrelmoDoc &doc, double amount)
{
    // Judged by what is shown: an amount that rounds to zero takes nothing off.
    if (std::round(amount * 100) == 0)
        return priceText(doc, 0.0);
    return QLatin1Char('-') + priceText(doc, amount);
}

} // namespace qb
