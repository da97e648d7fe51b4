/*
 * Decides by two tests, the cheaper first: the path's text against the removable mount points,
 * then the sysfs flag of the device holding the file's folder.
 */
#include "platform/RemovableMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace qb {

bool isUnderRemovableMountPoint(const QString &path)
{
    // Only the text is cleaned, links are not resolved: /media/../home/a becomes /home/a and does
    // not match.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (const char *root : {"/media/", "/run/media/"})
        if (clean.startsWith(QLatin1String(root)))
            return true;
    return false;
}

static bool readsOne(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "1";
}

bool isRemovableDevice(const QString &deviceNode, const QString &sysBlockFolder)
{
    if (!deviceNode.startsWith(QLatin1String("/dev/")))
        return false;
    const QString name = deviceNode.mid(5);
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return false;
    const QString entry = sysBlockFolder + QLatin1Char('/') + name;
    if (readsOne(entry + QStringLiteral("/removable")))
        return true;
    // A partition carries no flag of its own; its disk is the folder above it.
    const QString real = QFileInfo(entry).canonicalFilePath();
    // For /dev/sdb1 the entry is a link that resolves to a folder sdb1 inside sdb; the partition
    // file there marks it as a partition, and sdb/removable is read.
    if (real.isEmpty() || !QFileInfo::exists(real + QStringLiteral("/partition")))
        return false;
    return readsOne(QFileInfo(real).path() + QStringLiteral("/removable"));
}

bool isOnRemovableMedia(const QString &path)
{
    if (isUnderRemovableMountPoint(path))
        return true;
    const QStorageInfo storage(QFileInfo(path).absolutePath());
    return storage.isValid() && isRemovableDevice(QString::fromLocal8Bit(storage.device()));
}

} // namespace qb
