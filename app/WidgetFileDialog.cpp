#include "app/WidgetFileDialog.h"

#include "app/ActiveProject.h"
#include "platform/Desktop.h"
#include "platform/FileDialog.h"
#include "platform/Profile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace qb {

namespace {
const QString kSection = QStringLiteral("Dialogordner");
}

QString DialogKey(const FileDialogRequest &request)
{
    const QByteArray what = (request.save ? "save|" : "open|") + request.filter.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(what, QCryptographicHash::Sha1).toHex().left(16));
}

QString StartName(const FileDialogRequest &request)
{
    const QString remembered = Profile::getString(kSection, DialogKey(request));
    if (remembered.isEmpty() || !QFileInfo(remembered).isDir())
        return request.initialName;
    const QString initial = request.initialName;
    const bool folderOnly = initial.isEmpty() || initial.endsWith(QLatin1Char('/'));
    const QFileInfo info(initial);
    const QString folder = folderOnly ? initial : (initial.contains(QLatin1Char('/')) ? info.path() : QString());
    const QString clean = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    const bool ownFolder = !clean.isEmpty() && QFileInfo(clean).isDir() && clean != QDir::cleanPath(QDir::homePath()) &&
                           clean != QDir::cleanPath(desktop().documentsFolder());
    if (ownFolder)
        return initial;
    const QString name = folderOnly ? QString() : info.fileName();
    return QDir(remembered).filePath(name);
}

void RememberFolder(const FileDialogRequest &request, const QString &chosen)
{
    if (chosen.isEmpty())
        return;
    Profile::writeString(kSection, DialogKey(request), QFileInfo(chosen).absolutePath());
}

void installWidgetFileDialog()
{
    setFileDialogHandler([](const FileDialogRequest &r) {
        const QString start = StartName(r);
        const QString chosen = r.save ? QFileDialog::getSaveFileName(mainWindow(), r.title, start, qtFileFilter(r.filter))
                                      : QFileDialog::getOpenFileName(mainWindow(), r.title, start, qtFileFilter(r.filter));
        RememberFolder(r, chosen);
        return chosen;
    });
}

} // namespace qb
