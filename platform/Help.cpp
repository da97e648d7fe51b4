#include "platform/Help.h"

#include "platform/Desktop.h"
#include "platform/MessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace qb {

QString helpPage(const QString &resFolder, const QString &helpName)
{
    if (helpName.isEmpty())
        return QString();
    const QString file = resFolder.isEmpty() ? helpName : QDir(resFolder).filePath(helpName);
    const QFileInfo fi(file);
    for (const QString &path : {file, fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".html"),
                                fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".htm")})
        if (QFileInfo(path).isFile())
            return QFileInfo(path).absoluteFilePath();
    return QString();
}

bool openHelp(const QString &resFolder, const QString &helpName)
{
    const QString page = helpPage(resFolder, helpName);
    if (!page.isEmpty() && desktop().openAddress(QUrl::fromLocalFile(page)))
        return true;
    const QString wanted = resFolder.isEmpty() ? helpName : QDir(resFolder).filePath(helpName);
    messageBox(QStringLiteral("Die Hilfedatei wurde nicht gefunden:\n%1").arg(wanted), QString(), MsgButtons::Ok,
               MsgIcon::Information);
    return false;
}

} // namespace qb
