/*
 * Recognises the shop's watched pages by address, takes item names and flags out of their queries,
 * and handles the matching order files on disk. Classify decides whether an address counts; Tail
 * then supplies the text that NewClientNumber and ParseSuccess cut up by fixed prefix lengths.
 * ReleaseItem gives packed files their final names, while FindItemPath and ScanItems locate order
 * data and ScanItems adds up the bytes that TransferTime turns into a duration. No state is kept
 * between calls, so the results live in the caller's variables and in the order folder.
 */
#include "order/CartNavigation.h"

#include "order/Cart.h"
#include "pages/OrderArchive.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace CartNav {

namespace {

int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
}

// A found at position 1 or later of text, as the shop's flags are looked for.
bool containsAfterStart(const QString &text, const QString &what) { return text.indexOf(what) >= 1; }

} // namespace

QString ScriptPath(Script script)
{
    switch (script) {
    case Script::NewClientSaved: return QStringLiteral("/Drelmo/new_client_saved.php");
    case Script::Checkout: return QStringLiteral("/Drelmo/checkout.php");
    case Script::Success: return QStringLiteral("/Drelmo/drelmo_success.php");
    case Script::CloseWindow: return QStringLiteral("/Drelmo/drelmo_closeWindow.php");
    case Script::None: break;
    }
    // None has no path. Classify leaves it out of its loop, so an address with an empty path
    // cannot match it.
    return QString();
}

Script Classify(const QUrl &address, const QUrl &shopBase)
{
    // Scheme and host are compared without regard to case; the script path below must match
    // exactly, including case.
    if (!address.isValid() || !shopBase.isValid() || address.scheme().toLower() != shopBase.scheme().toLower() ||
        address.host().toLower() != shopBase.host().toLower() || effectivePort(address) != effectivePort(shopBase) ||
        effectivePort(address) < 0)
        return Script::None;
    // Dot segments are resolved and percent-escapes decoded before the comparison, so
    // "/Drelmo/./checkout.php" is recognised as the checkout page.
    const QString path = address.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyDecoded);
    for (Script s : {Script::NewClientSaved, Script::Checkout, Script::Success, Script::CloseWindow})
        if (path == ScriptPath(s))
            return s;
    return Script::None;
}

QString Tail(const QUrl &address)
{
    return address.hasQuery() ? QLatin1Char('?') + address.query(QUrl::FullyDecoded) : QString();
}

// Cut by length: "?cl_id=4711" gives "4711", and a tail of 7 characters or fewer gives an empty
// string.
QString NewClientNumber(const QString &tail) { return tail.mid(7); }

Success ParseSuccess(const QString &tail)
{
    Success s;
    QString rest = tail.mid(12);
    // The flags are read before the loop, because the loop shortens rest item by item.
    s.prepayment = containsAfterStart(rest, QStringLiteral("prepayment=1"));
    s.express = containsAfterStart(rest, QStringLiteral("express_delivery=1"));
    for (int i = 0; i < kItems; ++i) {
        const qsizetype semicolon = rest.indexOf(QLatin1Char(';'));
        if (semicolon < 0)
            break;
        const QString item = rest.left(semicolon);
        rest = rest.mid(semicolon + 1);
        // An empty name still uses up its slot: with names A and B, "A;;B;" fills slots 0 and 2.
        if (item.isEmpty())
            continue;
        // The name becomes a file name in the order folder.
        if (CartDetail::IsItemNumber(item))
            s.items[i] = item;
        else
            s.refused << item;
    }
    return s;
}

bool ReleaseItem(const QString &orderFolder, const QString &item)
{
    // The check comes before any path is built, so a name containing separators or ".." never
    // reaches the file system.
    if (!CartDetail::IsItemNumber(item))
        return false;
    const QString inFolder = orderFolder + QLatin1Char('/') + item + QLatin1Char('/') + item;
    // The first successful rename ends the call. QFile::rename does not overwrite, so an existing
    // target counts as a failure and the next candidate is tried.
    if (QFile::rename(inFolder + QStringLiteral(".qbu_"), inFolder + QStringLiteral(".qbu")))
        return true;
    if (QFile::rename(inFolder + QStringLiteral(".dqb_"), inFolder + QStringLiteral(".dqb")))
        return true;
    // The envelopes ordered with cards are a marker file beside the item folders.
    const QString marker = orderFolder + QLatin1Char('/') + item;
    return QFile::rename(marker + QStringLiteral(".dqb_"), marker + QStringLiteral(".dqb"));
}

QString FindItemPath(const QString &orderFolder, const QString &item)
{
    const QString base = orderFolder + QLatin1Char('/') + item;
    // Looked at, not opened: whatever else sits under an order's name (a FIFO
    // that would hold the open, a device) is no order.
    for (const QString &ext : qb::orderArchiveExtensions())
        if (qb::regularFileSize(base + ext) >= 0)
            return base + ext;
    return QFileInfo(base).isDir() ? base : QString();
}

// Each slot is looked up as ".dqb", then ".dqk", then a folder, and the first hit wins, so an
// item's bytes are counted from one source only.
quint64 ScanItems(const QString &orderFolder, QString (&items)[kItems], QString (&paths)[kItems],
                  QString (&transfer)[kItems], QStringList *missing)
{
    quint64 total = 0;
    for (int i = 0; i < kItems; ++i) {
        if (items[i].isEmpty())
            continue;
        const QString base = orderFolder + QLatin1Char('/') + items[i];
        // Sizes are taken from the folder's entries, regular files only:
        // nothing is opened, so nothing planted there can hold the cart.
        const QString order = base + QStringLiteral(".dqb");
        if (const qint64 size = qb::regularFileSize(order); size >= 0) {
            if (size > 0) {
                total += quint64(size);
                paths[i] = transfer[i] = order;
            } else {
                // An empty order file is what is left of an item the shop dropped.
                QFile::remove(order);
                // Clearing the name frees the slot; the item is not reported as missing.
                items[i].clear();
            }
            continue;
        }
        const QString calendar = base + QStringLiteral(".dqk");
        if (const qint64 size = qb::regularFileSize(calendar); size >= 0) {
            total += quint64(size);
            paths[i] = transfer[i] = calendar;
            continue;
        }
        if (QFileInfo(base).isDir()) {
            QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::System);
            // The iterator does not descend into subfolders. A negative size, for an entry that is
            // no regular file, is raised to 0, since casting it to unsigned would add a huge
            // number to the total.
            while (it.hasNext())
                total += quint64(qMax<qint64>(0, qb::regularFileSize(it.next())));
            paths[i] = transfer[i] = base;
            continue;
        }
        if (missing)
            *missing << items[i];
    }
    return total;
}

void TransferTime(quint64 total, unsigned kbits, quint64 &hours, quint64 &minutes)
{
    // Without a speed the result is 0:00, which also avoids dividing by zero.
    if (kbits == 0) {
        hours = minutes = 0;
        return;
    }
    // Bytes / 128 are units of 1024 bits. 691200000 bytes at 1000 kbit/s take 5400 seconds: 1
    // hour, then 90 - 60 = 30 minutes. Divisions round down, so under a minute gives 0 and 0.
    hours = total / 128 / kbits / 3600;
    minutes = total / 128 / kbits / 60 - 60 * hours;
}

} // namespace CartNav
