#include "platform/FinishedOrders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qb {

QString finishedOrdersFolderFor(const QString &orderPath)
{
    return QFileInfo(orderPath).absolutePath() + QStringLiteral("/abgeschlossenen Bestellungen");
}

namespace {
// A rename that never replaces: a folder rename would take an empty folder's
// place, so a taken name is skipped before trying.
bool renameFresh(const QString &from, const QString &to)
{
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return false;
    return QDir().rename(from, to);
}
} // namespace

QString moveToFinishedOrders(const QString &orderPath, const QString &finishedFolder)
{
    const QFileInfo fi(orderPath);
    if (!fi.exists())
        return QString();
    QString name = fi.fileName();
    QString tail;
    if (!fi.isDir()) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot > 0) {
            tail = name.mid(dot);
            name.truncate(dot);
        }
        tail += QLatin1Char('_');
    }
    for (const QString &candidate : {name + tail, name + QStringLiteral("_1") + tail, name + QStringLiteral("_2") + tail})
        if (renameFresh(orderPath, QDir(finishedFolder).filePath(candidate)))
            return QDir(finishedFolder).filePath(candidate);
    // The order went out: marked where it lies it is no longer taken for a waiting one.
    const QString inPlace = fi.absolutePath() + QLatin1Char('/') + fi.fileName() + QLatin1Char('_');
    if (renameFresh(orderPath, inPlace))
        return inPlace;
    return QString();
}

} // namespace qb
