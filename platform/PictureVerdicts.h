// Pictures already found sound by a whole decode (the designer's preview
// decode, a wizard's thumbnail, the whole check of a file: checkPictureFile),
// by the identity of the file decoded. Packing an order, and a wizard making
// its product for the order, take that verdict for a file that is still the
// one decoded (device, inode, size, modification and change time) rather
// than decoding it a second time. Only a sound verdict is kept: a
// damaged picture is judged again where it is named. Any thread.
#pragma once
#include "netlib/base/SourceFile.h"

#include <QByteArray>
#include <QString>

namespace qb {

// The identity of the regular file at path now; fileKnown is false when
// there is none.
SourceIdentity pictureFileIdentity(const QString &path);

// Remembers that the file `file` decoded whole without a fault.
void rememberSoundPicture(const SourceIdentity &file);
// Remembers that the file at path, whose identity was `before` as a decode
// began, decoded without a fault, when it is that file still: a file written
// meanwhile keeps no verdict.
void rememberSoundPictureIfUnchanged(const QString &path, const SourceIdentity &before);
// Whether a whole decode found the file `file` sound.
bool knownSoundPicture(const SourceIdentity &file);
// Remembers that every later page of the multi-page file `file` (a TIFF; an
// animated WebP, whose pages are its frames) decoded without a fault, so
// that drawing it again decodes its first page alone.
void rememberSoundLaterPages(const SourceIdentity &file);
// Whether the later pages of the file `file` were found sound.
bool knownSoundLaterPages(const SourceIdentity &file);
// The same for picture bytes that are no file's (held in memory), known by
// their content: contentDigest() of them, a SHA-256, so that bytes made to
// match those of a sound file cannot pass as it.
QByteArray contentDigest(const QByteArray &bytes);
void rememberSoundLaterPages(const QByteArray &digest);
bool knownSoundLaterPages(const QByteArray &digest);
// Forgets every verdict (tests, and a bench that measures the decode).
void forgetPictureVerdicts();

} // namespace qb
