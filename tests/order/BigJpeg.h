// A JPEG made larger by comments inside it, for the order's size limit: bytes
// appended after its end would not go into the order.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

namespace qbtest {

// Rewrites the JPEG at path with about `megabytes` of comments after its start marker.
inline bool growJpegInside(const QString &path, int megabytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray jpeg = f.readAll();
    f.close();
    QByteArray comments;
    for (int k = 0; k < megabytes * 16 + 1; ++k)
        comments += QByteArray("\xFF\xFE\xFF\xFF", 4) + QByteArray(0xFFFD, ' ');
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(jpeg.left(2) + comments + jpeg.mid(2)) > 0;
}

} // namespace qbtest
