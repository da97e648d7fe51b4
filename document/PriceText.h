// A price as the user reads it, wherever the program shows one (the order
// wizard, the frame and envelope choice, the book wizard, the printed order
// confirmation): two decimals with the decimal separator of the project's
// language ("29,95" in German, "29.95" in English). Figures that programs read
// back (the order files, the shop's requests) keep the C library's point.
#pragma once
#include <QString>

class CDrelmoDoc;

namespace qb {

// The amount alone: "29,95".
QString priceNumber(const CDrelmoDoc &doc, double amount);
// The amount and the catalogue's currency: "29,95 EUR".
QString priceText(const CDrelmoDoc &doc, double amount);
// A way of shipping with its cost: "DHL Paket (4,95 EUR)".
QString shippingText(const CDrelmoDoc &doc, const QString &name, double cost);
// An amount taken off a total (a voucher, a discount): "-5,00 EUR"; when
// nothing is taken off, "0,00 EUR", never a minus before zero.
QString deductionText(const CDrelmoDoc &doc, double amount);

} // namespace qb
