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
// packing keeps it in the archive's comment, which unpacking leaves alone; an
// order laid loose into a folder (a cart item, an order too large for one
// archive) keeps the same lines in a small file of that folder, which is the
// list's and never the shop's: the senders leave it out. A cart item's
// recipient is the shop's customer, unknown when it is packed: empty.
struct OrderSummary {
    QString product;
    QDate date;
    QString recipient;
    bool known() const { return date.isValid(); }
};
// The comment's bytes (UTF-8, a marker line first).
QByteArray orderSummaryComment(const OrderSummary &summary);
// The summary file of an order folder: its name, whether a file of a folder
// is it (the senders skip it), and writing it (true when it was written).
const QString &orderSummaryFileName();
bool isOrderSummaryFile(const QString &fileName);
bool writeOrderSummary(const QString &orderFolder, const OrderSummary &summary);
// The summary of a waiting order, read back from the end of an archive file or
// from an order folder's summary file; not known() for one without it.
OrderSummary readOrderSummary(const QString &orderPath);

} // namespace qb
