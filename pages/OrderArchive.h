// The extensions of a packed offline order: a calendar's archive ends in
// ".dqk", every other product's (books, posters, cards) in ".dqb". Every place
// that packs an order or looks for one waiting in the order folder (the close
// question, the leftover-orders dialogs, the FTP send's remote folder, the
// cart's item lookup) asks here, so a product's order is never packed under a
// name that the senders do not look for.
#pragma once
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

// The extension of the packed project inside an order ("" for an unknown
// product); the product type whose packed project has `extension`, -1 for none.
QString packedProjectExtension(int productType);
int productOfPackedProject(const QString &extension);

// The small file that earlier versions kept in an order folder for the lists
// of waiting orders; an order folder packed then may still hold it, and it
// is never the shop's.
bool isOrderSummaryFile(const QString &fileName);

} // namespace qb
