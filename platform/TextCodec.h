// 8-bit text of the program's files. The Windows program's "ANSI code page" is
// Windows-1252 here, fixed in one place; UTF-8 and UTF-16 files are recognised
// by their byte-order marks.
#pragma once
#include <QByteArray>
#include <QString>

namespace qb {

QString fromCp1252(const QByteArray &bytes);
QString fromCp1252(const char *data, qsizetype len);
// Characters outside Windows-1252 become '?'.
QByteArray toCp1252(const QString &text);

// Decodes a whole text file: UTF-16 (either byte order) or UTF-8 with a byte-order
// mark; without a mark, Windows-1252.
QString decodeTextFile(const QByteArray &bytes);

} // namespace qb
