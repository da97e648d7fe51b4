/*
 * Finds the program's data folder and builds paths below it. dataFolder() resolves the location on
 * first use and keeps it in s_folder, which setDataFolder() can replace at any time. Paths already
 * handed out do not follow such a change.
 */
#include "platform/DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef QB_INSTALL_PREFIX
#define QB_INSTALL_PREFIX "/usr/local"
#endif

namespace qb {

static QString s_folder;

static QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object the path comes from Linux's /proc link; dropping the last
    // section turns /opt/q/bin/app into /opt/q/bin.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section('/', 0, -2);
}

static QString resolve()
{
    // Taken as given, with no check that the folder exists or holds res/.
    const QByteArray env = qgetenv("QUENBROOK_HOME");
    if (!env.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(env));
    // An install under any prefix keeps the data in share/quenbrook beside bin/.
    const QString installed = QDir::cleanPath(executableFolder() + QStringLiteral("/../share/quenbrook"));
    if (QFileInfo(installed + QStringLiteral("/res")).isDir())
        return installed;
    QDir dir(executableFolder());
    // Walk up from the executable: an installed tree keeps res/ beside it,
    // a build tree finds the repository's data/ a few levels up.
    for (int up = 0; up < 4; ++up) {
        // Four folders are tried, the executable's own and three parents. From /src/build/app/bin
        // the last is /src, where data/res yields /src/data.
        if (QFileInfo(dir.filePath(QStringLiteral("res"))).isDir())
            return QDir::cleanPath(dir.absolutePath());
        if (QFileInfo(dir.filePath(QStringLiteral("data/res"))).isDir())
            return QDir::cleanPath(dir.filePath(QStringLiteral("data")));
        if (!dir.cdUp())
            break;
    }
    return QStringLiteral(QB_INSTALL_PREFIX "/share/quenbrook");
}

QString dataFolder()
{
    // Empty means not yet resolved, so setDataFolder() with an empty string makes the next call
    // resolve again.
    if (s_folder.isEmpty())
        s_folder = resolve();
    return s_folder;
}

void setDataFolder(const QString &folder) { s_folder = QDir::cleanPath(folder); }

QString dataPath(const QString &relative)
{
    QString rel = relative;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Leading slashes go, so "\res\a.bmp" and "res/a.bmp" give the same path.
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    return dataFolder() + QLatin1Char('/') + rel;
}

QString programBitmapPath(int resourceId)
{
    return dataPath(QStringLiteral("res/bitmaps/%1.bmp").arg(resourceId));
}

QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quenbrook");
}

QString findProgramModule(const QString &fileName, const QString &override)
{
    // An override is final: when it names no file, the usual folders are not searched.
    if (!override.isEmpty())
        return QFileInfo(override).isFile() ? QFileInfo(override).absoluteFilePath() : QString();
    QStringList folders;
    if (QCoreApplication::instance()) {
        const QString bin = QCoreApplication::applicationDirPath();
        folders << bin << bin + QStringLiteral("/../lib/quenbrook");
    }
    folders << dataFolder();
    for (const QString &folder : folders) {
        const QFileInfo info(folder + QLatin1Char('/') + fileName);
        if (info.isFile())
            return info.absoluteFilePath();
    }
    return QString();
}

} // namespace qb
