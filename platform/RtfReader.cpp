/*
 * Turns RTF bytes into a formatted QTextDocument or plain text, reading a small set of control
 * words and passing over the rest. parse walks the bytes once, gathers text in run and ansi, and
 * flushes it to a Sink with the CharState in force. Braces push and pop that state, so a format, a
 * font table or a skipped destination ends with its group. Text must be flushed before the state
 * changes, or it would take the new format. Input without the RTF opening is read as plain text.
 */
#include "platform/RtfReader.h"

#include "platform/TextCodec.h"

#include <QFile>
#include <QFont>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVector>
#include <map>

namespace qb {

namespace {

struct CharState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 24; // RTF's default size, 12 pt
    int font = -1;
    int align = 0; // 0 left, 1 centre, 2 right
    int ucSkip = 1;
    bool skip = false; // inside a destination we do not show
    bool fontTable = false;
};

// The output of the parse: either a document with formats, or plain text.
class Sink {
public:
    // A null doc chooses plain text; a given one is emptied first and must outlive the sink.
    explicit Sink(QTextDocument *doc) : m_doc(doc)
    {
        if (m_doc) {
            m_doc->clear();
            m_cursor = QTextCursor(m_doc);
        }
    }
    void text(const QString &t, const CharState &st, const std::map<int, QString> &fonts)
    {
        if (t.isEmpty())
            return;
        if (!m_doc) {
            m_plain += t;
            return;
        }
        // Alignment belongs to the whole block, so the last text put into a paragraph decides it.
        // insertBlock carries the old block's format over, which is why left is set back here too.
        QTextBlockFormat bf = m_cursor.blockFormat();
        const Qt::Alignment a = st.align == 1 ? Qt::AlignHCenter : st.align == 2 ? Qt::AlignRight : Qt::AlignLeft;
        if (bf.alignment() != a) {
            bf.setAlignment(a);
            m_cursor.setBlockFormat(bf);
        }
        QTextCharFormat cf;
        cf.setFontWeight(st.bold ? QFont::Bold : QFont::Normal);
        cf.setFontItalic(st.italic);
        cf.setFontUnderline(st.underline);
        cf.setFontPointSize(st.halfPoints / 2.0);
        // A font number without a table entry sets no family, leaving the document's default.
        if (auto it = fonts.find(st.font); it != fonts.end() && !it->second.isEmpty())
            cf.setFontFamilies({it->second});
        m_cursor.insertText(t, cf);
    }
    void paragraph()
    {
        if (m_doc)
            m_cursor.insertBlock();
        else
            m_plain += QLatin1Char('\n');
    }
    QString plain() const { return m_plain; }

private:
    QTextDocument *m_doc = nullptr;
    QTextCursor m_cursor;
    QString m_plain;
};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// False means the groups nest too deep; the sink may by then hold part of the text, which the
// callers drop.
bool parse(const QByteArray &in, Sink &sink)
{
    if (!in.startsWith("{\\rtf")) {
        // Not RTF: plain text, one paragraph per line.
        const QStringList lines = fromCp1252(in).split(QLatin1Char('\n'));
        CharState st;
        std::map<int, QString> none;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QString line = lines[i];
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            sink.text(line, st, none);
            if (i + 1 < lines.size())
                sink.paragraph();
        }
        return true;
    }

    QVector<CharState> stack;
    CharState st;
    std::map<int, QString> fonts;
    int tableFont = -1;
    QString tableName;
    QString run;      // text waiting in the current state
    QByteArray ansi;  // \'xx bytes waiting to be decoded together
    int pendingSkip = 0; // characters to drop after a \uN

    auto flushAnsi = [&] {
        if (!ansi.isEmpty()) {
            run += fromCp1252(ansi);
            ansi.clear();
        }
    };
    // Font table text is gathered as a name, skipped text is dropped, and the rest goes to the
    // sink.
    auto flush = [&] {
        flushAnsi();
        if (run.isEmpty())
            return;
        if (st.fontTable)
            tableName += run;
        else if (!st.skip)
            sink.text(run, st, fonts);
        run.clear();
    };
    auto addChar = [&](QChar c) {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        // The bytes in ansi came before c, so they must join run first or the characters would
        // change places.
        flushAnsi();
        run += c;
    };

    const qsizetype n = in.size();
    qsizetype i = 0;
    bool sawFirstGroup = false;
    while (i < n) {
        const char c = in[i];
        if (c == '{') {
            flush();
            // The bound keeps a file of nothing but opening braces from growing the stack without
            // end.
            if (stack.size() >= RtfReader::kMaxDepth)
                return false;
            stack.push_back(st);
            sawFirstGroup = true;
            pendingSkip = 0;
            ++i;
            // A destination marked ignorable is skipped when we do not know it.
            if (i + 1 < n && in[i] == '\\' && in[i + 1] == '*')
                st.skip = true;
            continue;
        }
        if (c == '}') {
            flush();
            // In {\fonttbl{\f0 Arial;}} the inner brace finds tableFont 0 and tableName "Arial;"
            // and stores Arial as font 0.
            if (st.fontTable && tableFont >= 0) {
                QString name = tableName.trimmed();
                if (name.endsWith(QLatin1Char(';')))
                    name.chop(1);
                if (!name.isEmpty())
                    fonts[tableFont] = name;
            }
            if (stack.isEmpty())
                break; // the closing brace of the document
            st = stack.takeLast();
            // Back in the table itself, the next entry starts clean, and the table's own closing
            // brace does not store the last name again.
            if (st.fontTable) {
                tableFont = -1;
                tableName.clear();
            }
            pendingSkip = 0;
            ++i;
            // The outermost group has closed, so bytes after it are ignored.
            if (stack.isEmpty())
                break;
            continue;
        }
        // Raw line ends only wrap the source and are no text, so they do not count as fallback
        // characters either.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            if (uchar(c) >= 0x80 && pendingSkip == 0)
                ansi.append(c); // 8-bit text outside escapes is the ANSI code page too
            else
                addChar(QChar(uchar(c)));
            ++i;
            continue;
        }
        // A control symbol or word.
        ++i;
        if (i >= n)
            break;
        const char d = in[i];
        if (d == '\\' || d == '{' || d == '}') {
            addChar(QChar(uchar(d)));
            ++i;
            continue;
        }
        if (d == '\'') {
            // Both hex digits must be there: \'e4 gives the byte 0xE4, decoded later to ä. Digits
            // that are not hex drop the whole escape; a cut-off one ends the parse.
            if (i + 2 < n) {
                bool ok = false;
                const int v = QByteArray(in.constData() + i + 1, 2).toInt(&ok, 16);
                i += 3;
                if (ok) {
                    if (pendingSkip > 0)
                        --pendingSkip;
                    else
                        ansi.append(char(v));
                }
            } else {
                i = n;
            }
            continue;
        }
        if (d == '~') {
            addChar(QChar(0x00A0));
            ++i;
            continue;
        }
        if (d == '-' || d == '_' || d == '*') {
            // The non-breaking hyphen shows as a plain one; the optional hyphen and the \* mark
            // give nothing.
            if (d == '_')
                addChar(QChar(u'-'));
            ++i;
            continue;
        }
        if (d == '\r' || d == '\n') { // "\" before a line end is a paragraph
            flush();
            if (!st.skip && !st.fontTable)
                sink.paragraph();
            ++i;
            continue;
        }
        if (!isLetter(d)) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && isLetter(in[j]) && j - i < 32)
            ++j;
        const QByteArray word = in.mid(i, j - i);
        bool hasParam = false;
        long long param = 0;
        bool neg = false;
        if (j < n && in[j] == '-') {
            neg = true;
            ++j;
        }
        qsizetype digits = 0;
        while (j < n && in[j] >= '0' && in[j] <= '9') {
            // Digits past the tenth are read but not added, so param cannot overflow.
            // \fs99999999999 gives 9999999999, is bounded to 2147483647 below, and as a size above
            // 3276 falls back to 24.
            if (digits < 10)
                param = param * 10 + (in[j] - '0');
            ++digits;
            ++j;
            hasParam = true;
        }
        if (neg)
            param = -param;
        // Just one space is taken; a second one is text.
        if (j < n && in[j] == ' ')
            ++j; // the delimiter belongs to the word
        i = j;
        const int p = int(qBound(-2147483647LL, param, 2147483647LL));

        if (word == "u") {
            int code = p < 0 ? p + 65536 : p;
            addChar(QChar(char16_t(code & 0xFFFF)));
            pendingSkip = st.ucSkip;
            continue;
        }
        if (pendingSkip > 0) {
            // A control word stands for one fallback character too.
            --pendingSkip;
            continue;
        }
        if (word == "par" || word == "line" || word == "sect" || word == "page") {
            flush();
            if (!st.skip && !st.fontTable)
                sink.paragraph();
        } else if (word == "tab") {
            addChar(QChar(u'\t'));
        } else if (word == "b" || word == "i" || word == "ul" || word == "ulnone" || word == "fs" ||
                   word == "f" || word == "plain" || word == "pard" || word == "qc" || word == "qr" ||
                   word == "ql" || word == "qj" || word == "uc") {
            flush();
            // \b and \b1 switch on, \b0 switches off.
            const bool on = !hasParam || p != 0;
            if (word == "b")
                st.bold = on;
            else if (word == "i")
                st.italic = on;
            else if (word == "ul")
                st.underline = on;
            else if (word == "ulnone")
                st.underline = false;
            else if (word == "fs")
                st.halfPoints = hasParam && p > 0 && p <= 3276 ? p : 24;
            else if (word == "f") {
                // In "\f0 Arial;\f1 Times;" the flush above has put "Arial;" in tableName when \f1
                // comes, so it is stored as font 0 before the number becomes 1; Times is stored at
                // the closing brace. With inner groups tableFont is -1 here and nothing is stored.
                if (st.fontTable) {
                    // A table without inner groups: "\f0 Arial;\f1 Times;".
                    QString name = tableName.trimmed();
                    if (name.endsWith(QLatin1Char(';')))
                        name.chop(1);
                    if (tableFont >= 0 && !name.isEmpty())
                        fonts[tableFont] = name;
                    tableFont = p;
                    tableName.clear();
                } else {
                    st.font = p;
                }
            } else if (word == "plain") {
                // \plain resets the characters' format and leaves the alignment, which \pard
                // resets.
                st.bold = st.italic = st.underline = false;
                st.halfPoints = 24;
                st.font = -1;
            } else if (word == "pard" || word == "ql" || word == "qj")
                st.align = 0;
            else if (word == "qc")
                st.align = 1;
            else if (word == "qr")
                st.align = 2;
            else if (word == "uc")
                st.ucSkip = qBound(0, p, 8);
        } else if (word == "fonttbl") {
            flush();
            st.fontTable = true;
        } else if (word == "colortbl" || word == "stylesheet" || word == "info" || word == "pict" ||
                   word == "header" || word == "footer" || word == "object" || word == "listtable" ||
                   word == "listoverridetable" || word == "generator") {
            flush();
            // Groups inside copy the flag, so everything nested is dropped too, until this group's
            // brace brings back the state from before.
            st.skip = true;
        } else if (word == "emdash") {
            addChar(QChar(0x2014));
        } else if (word == "endash") {
            addChar(QChar(0x2013));
        } else if (word == "bullet") {
            addChar(QChar(0x2022));
        } else if (word == "lquote") {
            addChar(QChar(0x2018));
        } else if (word == "rquote") {
            addChar(QChar(0x2019));
        } else if (word == "ldblquote") {
            addChar(QChar(0x201C));
        } else if (word == "rdblquote") {
            addChar(QChar(0x201D));
        }
        // Every other control word changes nothing we show.
    }
    // A file cut off before its last brace still delivers the text read so far.
    flush();
    return sawFirstGroup;
}

} // namespace

bool RtfReader::toDocument(const QByteArray &rtf, QTextDocument &doc)
{
    Sink sink(&doc);
    if (!parse(rtf, sink)) {
        // Removes what was put in before the parse failed.
        doc.clear();
        return false;
    }
    return true;
}

QString RtfReader::toPlainText(const QByteArray &rtf)
{
    Sink sink(nullptr);
    if (!parse(rtf, sink))
        return QString();
    return sink.plain();
}

bool RtfReader::loadFile(const QString &path, QTextDocument &doc)
{
    QFile f(path);
    // Each failure leaves doc empty, so no earlier content stays on show.
    if (!f.open(QIODevice::ReadOnly)) {
        doc.clear();
        return false;
    }
    // Templates are a few kilobytes; anything far beyond is not one of ours.
    if (f.size() > 16 * 1024 * 1024) {
        doc.clear();
        return false;
    }
    return toDocument(f.readAll(), doc);
}

} // namespace qb
