/*
 * Builds one icon from PNG files, one per pixel size.
 */
#include "platform/AppIcon.h"

#include "platform/DataFolder.h"

#include <QFileInfo>

namespace qb {

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString path = dataPath(QStringLiteral("desktop/quenbrook-%1.png").arg(size));
        // Missing sizes are skipped; if none exists, the returned icon is null.
        if (QFileInfo(path).isFile())
            icon.addFile(path, QSize(size, size));
    }
    return icon;
}

} // namespace qb
