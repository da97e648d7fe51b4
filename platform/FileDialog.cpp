/*
 * Answers a request for a path from queued answers first, then from the installed handler, and
 * with neither returns an empty path. Separately it works out where a dialog starts:
 * RememberFolder stores the chosen file's folder under DialogKey, and StartName reads it back and
 * fits it to a folder that exists. openFileDialog does neither itself. Handler, queue and count
 * are process-wide and kept without a lock.
 */
#include "platform/FileDialog.h"

#include "platform/Desktop.h"
#include "platform/Profile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <deque>

namespace qb {

namespace {
const QString kSection = QStringLiteral("Dialogordner");
FileDialogHandler s_handler;
std::deque<QString> s_answers;
int s_shown = 0;
} // namespace

QString openFileDialog(const FileDialogRequest &request)
{
    // Counted before the answer is looked for, so queued answers and requests without a handler
    // count too.
    ++s_shown;
    if (!s_answers.empty()) {
        QString answer = s_answers.front();
        s_answers.pop_front();
        return answer;
    }
    return s_handler ? s_handler(request) : QString();
}

void setFileDialogHandler(FileDialogHandler handler) { s_handler = std::move(handler); }

void queueFileDialogAnswer(const QString &path) { s_answers.push_back(path); }

int fileDialogsShown() { return s_shown; }

QString DialogKey(const FileDialogRequest &request)
{
    // The prefix keeps open and save dialogs with the same filter apart. The filter's text is part
    // of the key, so changing it loses the remembered folder.
    const QByteArray what = (request.save ? "save|" : "open|") + request.filter.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(what, QCryptographicHash::Sha1).toHex().left(16));
}

namespace {
// A start the dialog can open: a folder that does not exist (yet: the
// documents folder of a first start) gives way to its nearest existing
// parent, and a start naming no folder to the documents folder, else the home
// folder. The program's working folder, where the dialog would otherwise
// open, is no place of the user's.
QString inExistingFolder(const QString &start)
{
    // A trailing slash marks a pure folder: "/a/b/" has no name, while "/a/b.x" splits into "/a"
    // and "b.x".
    const bool folderOnly = start.isEmpty() || start.endsWith(QLatin1Char('/'));
    const QString name = folderOnly ? QString() : QFileInfo(start).fileName();
    QString folder = folderOnly ? start : (start.contains(QLatin1Char('/')) ? QFileInfo(start).path() : QString());
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        folder = desktop().documentsFolder();
    folder = QDir::cleanPath(folder);
    // Climbs one level a round: with only "/a" present, "/a/b/c" becomes "/a/b", then "/a". A path
    // that is its own parent ends the climb.
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder || parent.isEmpty()) {
            folder = QDir::homePath();
            break;
        }
        folder = parent;
    }
    if (name.isEmpty())
        return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return QDir(folder).filePath(name);
}

QString rememberedOrGiven(const FileDialogRequest &request)
{
    const QString remembered = Profile::getString(kSection, DialogKey(request));
    if (remembered.isEmpty() || !QFileInfo(remembered).isDir())
        return request.initialName;
    const QString initial = request.initialName;
    const bool folderOnly = initial.isEmpty() || initial.endsWith(QLatin1Char('/'));
    const QFileInfo info(initial);
    const QString folder = folderOnly ? initial : (initial.contains(QLatin1Char('/')) ? info.path() : QString());
    const QString clean = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    // Both sides are cleaned before comparing, so "/home/u/" and "/home/u" count as the same
    // folder.
    const bool ownFolder = !request.initialIsDefault && !clean.isEmpty() && QFileInfo(clean).isDir() &&
                           clean != QDir::cleanPath(QDir::homePath()) &&
                           clean != QDir::cleanPath(desktop().documentsFolder());
    if (ownFolder)
        return initial;
    const QString name = folderOnly ? QString() : info.fileName();
    return QDir(remembered).filePath(name);
}
} // namespace

QString StartName(const FileDialogRequest &request) { return inExistingFolder(rememberedOrGiven(request)); }

void RememberFolder(const FileDialogRequest &request, const QString &chosen)
{
    if (chosen.isEmpty())
        return;
    Profile::writeString(kSection, DialogKey(request), QFileInfo(chosen).absolutePath());
}

QString qtFileFilter(const QString &windowsFilter)
{
    const QStringList parts = windowsFilter.split(QLatin1Char('|'));
    QStringList out;
    // Labels and patterns come in pairs. "A|*.a;*.b|" splits into three parts; the empty last one
    // has no partner and is left out, giving "A (*.a *.b)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            continue;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

} // namespace qb
