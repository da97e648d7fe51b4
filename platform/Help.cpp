#include "platform/Help.h"

#include "platform/Desktop.h"
#include "platform/LanguageTexts.h"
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

bool openHelp(const CLanguageTexts *texts, const QString &resFolder, const QString &helpName)
{
    const QString page = helpPage(resFolder, helpName);
    if (!page.isEmpty()) {
        if (desktop().openAddress(QUrl::fromLocalFile(page)))
            return true;
        // The page is there, but the desktop has no program for it: saying
        // that it is missing would send the user looking for the wrong fault.
        messageBox(texts ? texts->MessageText(TextKey::MessagesStrings43, QDir::toNativeSeparators(page)) : page,
                   QString(), MsgButtons::Ok, MsgIcon::Information);
        return false;
    }
    const QString wanted = resFolder.isEmpty() ? helpName : QDir(resFolder).filePath(helpName);
    messageBox(texts ? texts->MessageText(TextKey::MessagesStrings42, QDir::toNativeSeparators(wanted)) : wanted,
               QString(), MsgButtons::Ok, MsgIcon::Information);
    return false;
}

} // namespace qb
