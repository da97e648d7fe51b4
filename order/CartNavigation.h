// What the cart wizard reads from the addresses the shop's pages navigate to,
// and what it does with the packed order files once the shop reports an order
// placed. The browser itself lives elsewhere (order/shopweb/); this part needs
// no browser, so it is tested on its own.
//
// Only addresses of the shop itself count: the same scheme, host and port as
// the shop's base address and exactly one of the watched script paths. A page
// of another site that merely carries a script name in its address, query or
// fragment triggers nothing. Item names taken from an address must be cart
// item numbers ("123456-00042"), since they become file names in the order
// folder.
#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>

namespace CartNav {

constexpr int kItems = 50;

enum class Script { None, NewClientSaved, Checkout, Success, CloseWindow };

// The watched script an address opens; None for every other address.
Script Classify(const QUrl &address, const QUrl &shopBase);
// The script path of a watched script ("/Drelmo/drelmo_success.php").
QString ScriptPath(Script script);

// The address after its script path as the shop wrote it: "?" and the query
// (percent-escapes decoded), or empty without a query.
QString Tail(const QUrl &address);

// The new client number of the "customer saved" page: the tail without its
// first 7 characters ("?cl_id=").
QString NewClientNumber(const QString &tail);

// The success page's report: after the first 12 characters of the tail
// ("?item_names=") come the item names, each followed by ";", and perhaps
// "prepayment=1" and "express_delivery=1". At most 50 items; text after the
// last ";" is no item. A name that is not an item number leaves its slot
// empty and is listed in refused.
struct Success {
    QString items[kItems];
    bool prepayment = false;
    bool express = false;
    QStringList refused;
};
Success ParseSuccess(const QString &tail);

// Gives an item's packed files their final names: in the item's folder the
// order description "N.qbu_" becomes "N.qbu"; only when that fails the order
// file "N.dqb_" becomes "N.dqb"; only when that fails too, an order file
// "N.dqb_" directly in the order folder (the envelopes' marker) becomes
// "N.dqb". False when nothing could be renamed.
bool ReleaseItem(const QString &orderFolder, const QString &item);

// An item's order data: "N.dqb" in the order folder when it opens, else
// "N.dqk", else the folder "N"; empty when none exists.
QString FindItemPath(const QString &orderFolder, const QString &item);

// Looks up every named item's order data and adds up its bytes. A found item
// gets its path in paths[i] and transfer[i]; slots of items not found keep
// what they held. An empty order file is deleted and its name emptied in
// items. Files of an item folder count, its subfolders do not. The names of
// items without order data are listed in missing.
quint64 ScanItems(const QString &orderFolder, QString (&items)[kItems], QString (&paths)[kItems],
                  QString (&transfer)[kItems], QStringList *missing);

// The transfer time of total bytes at a line speed in kbit/s (of 1024 bits),
// as whole hours and the minutes beyond them.
void TransferTime(quint64 total, unsigned kbits, quint64 &hours, quint64 &minutes);

} // namespace CartNav
