/*
 * Turns a page name into an existing local file and hands it to the desktop, or tells the user why
 * that failed. openHelp only picks the two message texts; openPage does the work and asks helpPage
 * for the path. When the result is false, a message box has already been shown.
 */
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
    // completeBaseName drops only the last suffix: "guide.en.chm" is tried as named, then as
    // "guide.en.html", then "guide.en.htm", and the first that is a file wins.
    const QFileInfo fi(file);
    for (const QString &path : {file, fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".html"),
                                fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".htm")})
        if (QFileInfo(path).isFile())
            return QFileInfo(path).absoluteFilePath();
    return QString();
}

bool openPage(const CLanguageTexts *texts, const QString &resFolder, const QString &pageName, TextKey missing,
              TextKey noProgram)
{
    const QString page = helpPage(resFolder, pageName);
    if (!page.isEmpty()) {
        if (desktop().openAddress(QUrl::fromLocalFile(page)))
            return true;
        // The page is there, but the desktop has no program for it: saying
        // that it is missing would send the user looking for the wrong fault.
        messageBox(texts ? texts->MessageText(noProgram, QDir::toNativeSeparators(page)) : page, QString(), MsgButtons::Ok,
                   MsgIcon::Information);
        return false;
    }
    // helpPage gave back nothing, so the path is built again from the name as asked; without texts
    // the box shows it bare.
    const QString wanted = resFolder.isEmpty() ? pageName : QDir(resFolder).filePath(pageName);
    messageBox(texts ? texts->MessageText(missing, QDir::toNativeSeparators(wanted)) : wanted, QString(), MsgButtons::Ok,
               MsgIcon::Information);
    return false;
}

bool openHelp(const CLanguageTexts *texts, const QString &resFolder, const QString &helpName)
{
    return openPage(texts, resFolder, helpName, TextKey::MessagesStrings42, TextKey::MessagesStrings43);
}

} // namespace qb
