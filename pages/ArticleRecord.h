// One priced article of the price catalogue. It belongs to the format whose
// code equals m_strId; callers find it by comparing the two, never by index.
#pragma once
#include <QString>

struct ArticleRecord {
    static constexpr int kVariants = 70;
    static constexpr int kDiscounts = 10;

    QString m_strName;
    QString m_strId;
    QString m_strInfo; // "\n" (backslash, n) marks a line break for whoever shows it
    QString m_strPageVariants[kVariants];
    float m_fPrices[kVariants] = {};
    QString m_strShippingDomestic;
    QString m_strShippingForeign;
    float m_fShippingCostDomestic = 0;
    float m_fShippingCostForeign = 0;
    QString m_strDeliveryTime;
    int m_nDiscountQuantity[kDiscounts] = {};
    int m_nDiscountValue[kDiscounts] = {};

    // An option sold with a product (a canvas poster's frame, a card order's
    // envelopes) rather than a product kind: its prices are keyed "format
    // code#article number", a kind's by the page count or the format alone.
    // The choices of a kind (the poster kinds) leave options out.
    bool IsOption() const
    {
        for (const QString &key : m_strPageVariants)
            if (key.contains(QLatin1Char('#')))
                return true;
        return false;
    }
};
