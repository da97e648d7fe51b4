// Files that must never be left half-written: the content goes to a temporary
// file in the same folder, which is renamed over the real name only when
// complete. A symbolic link is followed to its target; a FIFO or device is
// written directly (the rules of netlib/base/FileReplacer.h).
#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

namespace qb {

bool writeFileAtomically(const QString &path, const QByteArray &content, QString *error = nullptr);

enum class CopyOutcome { Copied, Cancelled, Failed };

// Copies source to destination at the disk's pace (the kernel's copy where it
// can, else large blocks), under the same rules: the destination appears only
// whole, and a cancel or a failure leaves it as it was. Between blocks, at
// most ten times a second and once at the end, progress is told the bytes
// copied so far; it returns true to cancel. It may pump the event loop.
CopyOutcome copyFileWhole(const QString &source, const QString &destination,
                          const std::function<bool(qint64 copied)> &progress, QString *error = nullptr);

} // namespace qb
