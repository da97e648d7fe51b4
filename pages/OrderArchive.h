// The extensions of a packed offline order: a calendar's archive ends in
// ".dqk", every other product's (books, posters, cards) in ".dqb". Every place
// that packs an order or looks for one waiting in the order folder (the close
// question, the leftover-orders dialogs, the FTP send's remote folder, the
// cart's item lookup) asks here, so a product's order is never packed under a
// name that the senders do not look for.
#pragma once
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

namespace qb {

// The archive extension (with its dot) that an order of this product type gets.
QString orderArchiveExtension(int productType);

// Every archive extension, the one of ordinary products first.
const QStringList &orderArchiveExtensions();

// The name ends exactly (case-sensitively) in an archive extension and has a
// name before it. "1234.dqb_" (sent, or awaiting the shop's answer) and
// "1234.DQB" are not waiting orders.
bool isOrderArchiveName(const QString &fileName);

// What a list of waiting orders shows of an order, so that two orders of one
// book (an earlier one to another address, say) are told apart without
// opening them: the product, the day it was packed and the recipient. The
// packing keeps it in the archive's comment, which unpacking leaves alone.
struct OrderSummary {
    QString product;
    QDate date;
    QString recipient;
    bool known() const { return date.isValid(); }
};
// The comment's bytes (UTF-8, a marker line first), and the summary read back
// from the end of an archive file; not known() for a file without one.
QByteArray orderSummaryComment(const OrderSummary &summary);
OrderSummary readOrderSummary(const QString &archivePath);

} // namespace qb
