// A small reader for the RTF our own templates use (order confirmation, terms,
// price list, instructions, about text): groups, \par and \line, \tab, \b, \i,
// \ul, \fs, \plain, \pard, \qc/\qr/\ql, the \f font table, \'xx escapes in
// Windows-1252, \uN with its \ucN fallback count, and the escaped \\ \{ \}.
// Destinations it does not know ({\*...}, colour table, style sheet, info,
// pictures) are skipped whole; other control words are ignored.
//
// Input is bytes as they lie on disk; a file that is not RTF (no "{\rtf"
// at the start) is taken as Windows-1252 plain text. Nesting deeper than
// kMaxDepth is refused rather than followed, so a hostile file cannot
// exhaust memory.
#pragma once
#include <QByteArray>
#include <QString>

class QTextDocument;

namespace qb {

class RtfReader {
public:
    static constexpr int kMaxDepth = 200;

    // Replaces the document's content; false (the document left empty) for
    // input nested too deeply or unbalanced beyond repair.
    static bool toDocument(const QByteArray &rtf, QTextDocument &doc);
    // The text alone: paragraphs end with '\n'.
    static QString toPlainText(const QByteArray &rtf);
    // Reads a file into the document; false when it cannot be read.
    static bool loadFile(const QString &path, QTextDocument &doc);
};

} // namespace qb
