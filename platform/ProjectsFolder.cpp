/*
 * Keeps the projects folder's path in the profile and checks on each read that it still is a
 * folder, so a vanished one reads as empty.
 */
#include "platform/ProjectsFolder.h"

#include "platform/Profile.h"

#include <QFileInfo>

namespace qb {

namespace {
const QString kSettings = QStringLiteral("Settings");
const QString kKey = QStringLiteral("ProjectFolder");
} // namespace

QString storedProjectsFolder()
{
    const QString stored = Profile::getString(kSettings, kKey);
    return !stored.isEmpty() && QFileInfo(stored).isDir() ? stored : QString();
}

void storeProjectsFolder(const QString &folder) { Profile::writeString(kSettings, kKey, folder); }

} // namespace qb
