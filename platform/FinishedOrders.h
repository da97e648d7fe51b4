// The folder of finished orders and the move into it, one rule for every
// route that sends orders (the order wizard's FTP send, the cart's and the
// leftover orders' FTP and HTTP sends, qbtool). A sent order leaves the order
// folder for "abgeschlossenen Bestellungen" beside it, under a name that ends
// in "_" for a file, so that nothing there is ever taken for an order still
// waiting to go out.
#pragma once
#include <QString>

namespace qb {

// "abgeschlossenen Bestellungen" in the folder that holds the order.
QString finishedOrdersFolderFor(const QString &orderPath);

// Moves a sent order (an archive file or an order folder) into finishedFolder
// under the first free name: a file 1234.dqb as "1234.dqb_", "1234_1.dqb_",
// "1234_2.dqb_"; a folder B as "B", "B_1", "B_2". Nothing there is ever
// replaced. When none of these can be taken the order is renamed where it
// lies with "_" appended, so it is not offered again. Returns the new path,
// or empty when the order could not be moved at all.
QString moveToFinishedOrders(const QString &orderPath, const QString &finishedFolder);

} // namespace qb
