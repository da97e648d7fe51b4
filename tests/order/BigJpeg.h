// A JPEG made larger inside, for the order's size limit: bytes appended after
// its end would not go into the order, and neither do comments beyond what a
// picture may bring along besides its pixels (a megabyte together), so the
// bulk is pixel data, a photo of noise, and comments make up the last bytes.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <jpeglib.h>

namespace qbtest {

// A baseline JPEG of `rows` rows of noise, 512 pixels wide, at quality 100
// (about 1.5 MB a thousand rows).
inline QByteArray noiseJpeg(int rows)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 512;
    c.image_height = JDIMENSION(rows);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    unsigned char row[512 * 3];
    uint32_t state = 12345;
    while (c.next_scanline < c.image_height) {
        for (unsigned char &b : row)
            b = (state = state * 1103515245u + 12345u) >> 24;
        JSAMPROW r = row;
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    const QByteArray bytes(reinterpret_cast<const char *>(out), int(size));
    free(out);
    return bytes;
}

// Comment segments of `bytes` together (at least 4, or none).
inline QByteArray commentsOf(qint64 need)
{
    QByteArray comments;
    while (need > 0) {
        qint64 take = qMin<qint64>(need, 4 + 0xFFFD);
        if (need - take > 0 && need - take < 4)
            take = need - 4; // the last comment needs room for its marker and length
        const int length = int(take - 2);
        comments += QByteArray("\xFF\xFE", 2) + char(length >> 8) + char(length & 0xFF) + QByteArray(int(take - 4), ' ');
        need -= take;
    }
    return comments;
}

// Rewrites the JPEG at path to exactly `bytes` bytes (it must grow by at
// least 8), and appends `after` bytes after its end, which are no part of
// the picture. Up to half a megabyte more are comments after its start
// marker; beyond, the picture becomes a photo of noise of about the size,
// with comments for the rest.
inline bool padJpegTo(const QString &path, qint64 bytes, qint64 after = 0)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray jpeg = f.readAll();
    f.close();
    const qint64 picture = bytes - after;
    constexpr qint64 kComments = 512 * 1024;
    if (picture - jpeg.size() > kComments) {
        // Rows of noise by their measured size, a little short of the size wanted.
        const QByteArray sample = noiseJpeg(64);
        int rows = int(qMax<qint64>(8, (picture - kComments / 2) * 64 / sample.size()));
        do {
            jpeg = noiseJpeg(rows);
            rows = rows * 15 / 16;
        } while (jpeg.size() + 8 > picture && rows > 8);
        if (picture - jpeg.size() > kComments)
            return false;
    }
    const qint64 need = picture - jpeg.size();
    if (need < 8)
        return false;
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(jpeg.left(2) + commentsOf(need) + jpeg.mid(2) + QByteArray(int(after), 'x')) == bytes;
}

// Makes the JPEG at path about `megabytes` (and 64 KiB) larger, still a whole JPEG.
inline bool growJpegInside(const QString &path, int megabytes)
{
    return padJpegTo(path, QFileInfo(path).size() + qint64(megabytes) * 1024 * 1024 + 65536);
}

} // namespace qbtest
