// Reading pictures. The format is always recognised from the file's content, not
// its name: design pictures carry extensions of their own. Embedded orientation
// and colour profiles are not applied; a picture is shown as its pixels are stored.
#pragma once
#include <QImage>
#include <QSize>
#include <QString>

namespace qb {

// The picture's pixel size from its header, without decoding; an empty size when
// the file is missing or not a picture that can be read.
QSize imageFileSize(const QString &path);

// The whole picture, in a 32-bit format; a null image on failure (missing file,
// unknown format, damaged data, not enough memory).
QImage loadImageFile(const QString &path);

// The picture scaled smoothly to exactly `size`. JPEG pictures are decoded at the
// smallest DCT scale (1/8 ... 1) whose result still covers `size`, so a small
// preview of a large photo never decodes every pixel. Null image on failure.
QImage loadImageFileScaled(const QString &path, QSize size);

} // namespace qb
