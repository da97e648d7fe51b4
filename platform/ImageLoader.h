// Reading pictures. The format is always recognised from the file's content, not
// its name: design pictures carry extensions of their own. Embedded orientation
// and colour profiles are not applied; a picture is shown as its pixels are stored.
#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace qb {

// The picture's pixel size from its header, without decoding; an empty size when
// the file is missing or not a picture that can be read.
QSize imageFileSize(const QString &path);

// Qt refuses to decode a picture above a process-wide allocation limit (256 MB
// by default, a 64-megapixel photo). Called once at start-up, before any
// picture is read: the limit becomes half the machine's memory, at least Qt's
// default, so pictures print at full resolution. Previews stay small anyway,
// as they are decoded scaled.
void setImageAllocationLimitFromMemory();

// The whole picture, in a 32-bit format; a null image on failure (missing file,
// unknown format, damaged data, not enough memory), with the reason in *error
// when given.
QImage loadImageFile(const QString &path, QString *error = nullptr);

// Pictures that output drawing (print, export, order files) could not decode
// at full resolution, one clear message each. Drawing goes on without them; the
// caller of the output takes the messages and fails the output with them.
// Safe from any thread.
void noteOutputFailure(const QString &message);
QStringList takeOutputFailures();

// The picture scaled smoothly to exactly `size`. JPEG pictures are decoded at the
// smallest DCT scale (1/8 ... 1) whose result still covers `size`, so a small
// preview of a large photo never decodes every pixel. Null image on failure.
QImage loadImageFileScaled(const QString &path, QSize size);
// The same, with the reason for a null image in *error.
QImage loadImageFileScaledWhy(const QString &path, QSize size, QString *error);

} // namespace qb
