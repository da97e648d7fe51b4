/*
 * Gives the program its access to the surrounding desktop through one replaceable object.
 * desktop() returns the installed object or the built-in one. Starting a program goes through
 * startProgram(), which flushes the profile and then calls the virtual launch().
 */
#include "platform/Desktop.h"

#include "platform/Profile.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace qb {

namespace {
Desktop s_system;
Desktop *s_installed = nullptr;
} // namespace

QString Desktop::documentsFolder() const
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

QString Desktop::pictureEditor() const
{
    // The picture editors a Linux desktop usually has, best first.
    static const char *const editors[] = {"gimp", "krita", "pinta"};
    for (const char *e : editors) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(e));
        if (!path.isEmpty())
            return path;
    }
    return QStringLiteral("xdg-open");
}

// Not virtual, so an implementation that overrides launch() still gets the flush beforehand.
bool Desktop::startProgram(const QString &program, const QStringList &arguments)
{
    Profile::flush();
    return launch(program, arguments);
}

bool Desktop::launch(const QString &program, const QStringList &arguments)
{
    // True means only that the process started; it runs on independently and its exit code is not
    // seen.
    return !program.isEmpty() && QProcess::startDetached(program, arguments);
}

bool Desktop::openAddress(const QUrl &address)
{
    return address.isValid() && QDesktopServices::openUrl(address);
}

Desktop &desktop() { return s_installed ? *s_installed : s_system; }

void setDesktop(Desktop *d) { s_installed = d; }

} // namespace qb
