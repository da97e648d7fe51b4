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

// Rewrites the JPEG at path to exactly `bytes` bytes by comments after its
// start marker (it must grow by at least 8 bytes), and appends `after` bytes
// after its end, which are no part of the picture.
inline bool padJpegTo(const QString &path, qint64 bytes, qint64 after = 0)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray jpeg = f.readAll();
    f.close();
    qint64 need = bytes - after - jpeg.size();
    if (need < 8)
        return false;
    QByteArray comments;
    while (need > 0) {
        qint64 take = qMin<qint64>(need, 4 + 0xFFFD);
        if (need - take > 0 && need - take < 4)
            take = need - 4; // the last comment needs room for its marker and length
        const int length = int(take - 2);
        comments += QByteArray("\xFF\xFE", 2) + char(length >> 8) + char(length & 0xFF) + QByteArray(int(take - 4), ' ');
        need -= take;
    }
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(jpeg.left(2) + comments + jpeg.mid(2) + QByteArray(int(after), 'x')) == bytes;
}

} // namespace qbtest
