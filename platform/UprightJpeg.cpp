/*
 * Turns a JPEG upright by the cheaper of two ways. An orientation of 1 returns the input as it is.
 * Otherwise the compressed data is transformed and its tag rewritten to 1; only when that fails
 * are the pixels decoded, turned and encoded anew.
 */
#include "platform/UprightJpeg.h"

#include "platform/ImageLoader.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <turbojpeg.h>

namespace qb {

namespace {

// The lossless turn for each orientation tag value, index 1 to 8.
constexpr int kTurns[9] = {TJXOP_NONE, TJXOP_NONE,      TJXOP_HFLIP, TJXOP_ROT180, TJXOP_VFLIP,
                           TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};

// The tag is one 16-bit value in either byte order; 1 says upright.
void markUpright(QByteArray &data)
{
    qsizetype at = -1;
    if (jpegOrientation(data, &at) == 1 || at < 0)
        return;
    // The value is not 1 here and fits in one byte, so the place of the nonzero byte tells the
    // order: 6 stored as 06 00 is little-endian and becomes 01 00, while 00 06 becomes 00 01.
    const bool little = data[at] != 0;
    data[at] = little ? 1 : 0;
    data[at + 1] = little ? 0 : 1;
}

// Moves the compressed blocks; false when the edges do not fall on whole blocks.
bool turnLosslessly(const QByteArray &data, int orientation, QByteArray &out, QString *error)
{
    tjhandle tj = tjInitTransform();
    if (!tj) {
        if (error)
            *error = QStringLiteral("the JPEG library cannot start");
        return false;
    }
    tjtransform t{};
    t.op = kTurns[orientation];
    // Without this flag the library would leave partial blocks at an edge unturned and still
    // report success; with it the call fails and the caller decodes instead.
    t.options = TJXOPT_PERFECT;
    // Null with size 0 makes the library allocate the result, which therefore goes back through
    // tjFree.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    const int rc = tjTransform(tj, reinterpret_cast<const unsigned char *>(data.constData()),
                               static_cast<unsigned long>(data.size()), 1, &buffer, &size, &t, 0);
    if (rc == 0 && buffer)
        out = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
    if (buffer)
        tjFree(buffer);
    tjDestroy(tj);
    return rc == 0 && !out.isEmpty();
}

QByteArray turnByDecoding(const QByteArray &data, QString *error)
{
    QByteArray in = data;
    QBuffer source(&in);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source, "jpeg");
    // The reader applies the tag itself, so the pixels arrive upright and no tag needs rewriting.
    reader.setAutoTransform(true);
    const QImage upright = reader.read();
    if (upright.isNull()) {
        if (error)
            *error = reader.errorString();
        return QByteArray();
    }
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, "jpeg");
    writer.setQuality(95);
    if (!writer.write(upright)) {
        if (error)
            *error = writer.errorString();
        return QByteArray();
    }
    return out;
}

} // namespace

QByteArray uprightJpeg(const QByteArray &data, QString *error)
{
    const int orientation = jpegOrientation(data);
    if (orientation == 1)
        return data;
    QByteArray out;
    if (turnLosslessly(data, orientation, out, error)) {
        markUpright(out);
        return out;
    }
    return turnByDecoding(data, error);
}

} // namespace qb
