// Whether a file lies on removable media, by Linux's rule: under a mount point
// for removable media (/media, /run/media), or on a block device the kernel
// marks removable (/sys/class/block/<device>/removable, or its disk's).
#pragma once
#include <QString>

namespace qb {

bool isOnRemovableMedia(const QString &path);
// The rule's parts, for tests: the mount-point test alone, and the sysfs test
// for a device node ("/dev/sdb1") under a given sysfs block folder.
bool isUnderRemovableMountPoint(const QString &path);
bool isRemovableDevice(const QString &deviceNode, const QString &sysBlockFolder = QStringLiteral("/sys/class/block"));

} // namespace qb
