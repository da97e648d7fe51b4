// The order description file ".qbu": "KEY value" lines, one byte per
// character (ISO 8859-1) and CR LF line ends, as the print shop reads them.
#pragma once
#include <QByteArray>
#include <QString>

namespace OrderDescription {
// The page-figure line ("PAG ...\n") by product type; formatCode, number of
// pages in use and the format's two-up flag. Photo prints have none: empty.
QString PageFigureLine(int productType, const QString &formatCode, int pages, bool twoUp);
// One "KEY value\n" line.
QString Line(const char *key, const QString &value);
// The file's bytes: "\n" becomes CR LF; characters beyond U+00FF, which the
// 8-bit file cannot hold, become '?'.
QByteArray Encode(const QString &lines);
} // namespace OrderDescription
