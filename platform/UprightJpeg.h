// A JPEG written upright for the print shop, whose software does not read the
// camera's orientation tag: the project's crop was made on the upright
// picture, so the file the shop gets must hold that picture.
#pragma once
#include <QByteArray>
#include <QString>

namespace qb {

// The JPEG turned as its orientation tag asks, the tag then saying upright;
// the same bytes when it is upright already or is no JPEG. Lossless (the
// compressed blocks are moved, not decoded) when the picture's edges fall on
// whole blocks, as camera and phone sizes do, keeping every other marker;
// otherwise decoded, turned and encoded again at quality 95, without the
// camera data. Empty, with the reason in *error, when it cannot be turned.
QByteArray uprightJpeg(const QByteArray &data, QString *error = nullptr);

} // namespace qb
