// Files that must never be left half-written: the content goes to a temporary
// file in the same folder, which is renamed over the real name only when
// complete. A symbolic link is followed to its target; a FIFO or device is
// written directly (the rules of netlib/base/FileReplacer.h).
#pragma once
#include <QByteArray>
#include <QString>

namespace qb {

bool writeFileAtomically(const QString &path, const QByteArray &content, QString *error = nullptr);

} // namespace qb
