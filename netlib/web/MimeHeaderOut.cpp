// Writing MimeHeader fields back out: plainly for HTTP, or as MIME header
// lines whose UTF-8 values are converted to a charset, RFC 2047-encoded where
// needed, with addresses and parameters kept readable, folded to stay short.
#include "netlib/web/MimeHeader.h"

#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/vqCharset.h"

#include <cstring>
#include <string>

namespace {

// Names compare ignoring ASCII case, so the lists here can be spelled in mixed case. An empty name
// matches none of them.
bool nameIn(const StringBuffer &name, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (name.equalsIgnoreCase(n))
            return true;
    return false;
}

// Fields holding address lists. Their items are split at '<' and ',', trimmed, and put on separate
// lines when folding is on.
bool isAddressName(const StringBuffer &n) { return nameIn(n, {"to", "cc", "bcc", "from"}); }

// Values of these fields are free text: a ';' in them doesn't start a parameter, so
// encodeWithParameters passes them on in one piece and foldText may break them at blanks alone.
bool isTextualName(const StringBuffer &n)
{
    return nameIn(n, {"subject", "Content-Location", "User-Agent", "Accept-Language", "X-UIDL", "Thread-Topic"});
}

// Close to isTextualName but not the same list: X-UIDL is absent and names containing "-Ham-" or
// "-Spam-" are added. A match stops encodeSegment from looking for addresses in a value that must
// be encoded.
bool isTextualSegmentName(const StringBuffer &n)
{
    return nameIn(n, {"subject", "Content-Location", "Accept-Language", "User-Agent", "Thread-Topic"}) ||
           n.containsSubstringNoCase("-Ham-") || n.containsSubstringNoCase("-Spam-");
}

bool isVerbatimName(const StringBuffer &n) { return nameIn(n, {"received", "content-transfer-encoding"}); }

// For these names a value without separable address items goes out as raw bytes even when it is
// 8-bit, because an encoded word in place of a bare address would make the address unusable.
bool isRawAddressName(const StringBuffer &n)
{
    return nameIn(n, {"return-path", "VQX-Bounce-Address"}) || isAddressName(n);
}

// Values that are never folded: clients and servers read them as one token list.
bool isNeverFolded(const StringBuffer &n) { return nameIn(n, {"User-Agent", "Accept", "Accept-Charset"}); }

bool is7bit(const std::string &s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

bool isIso2022Cp(int cp) { return cp >= 50220 && cp <= 50230; }

// ISO-2022 text consists of 7-bit bytes, so is7bit can't tell that it needs encoding. The byte
// pairs "(B" and "$)" from its escape sequences serve as the sign instead.
bool hasIso2022Designation(const std::string &s)
{
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if ((s[i] == '(' && s[i + 1] == 'B') || (s[i] == '$' && s[i + 1] == ')'))
            return true;
    return false;
}

// Strips blanks, tabs, CR and LF at both ends, so it also removes a line break left hanging at the
// end of a text. All-blank input gives an empty string.
std::string trimWs(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Column of the end of the text: bytes since its last line break.
size_t columnOf(const std::string &s)
{
    size_t lf = s.rfind('\n');
    // For "ab\r\n cd" the size is 7 and the LF is at 3, so the column is 7 - 3 - 1 = 3, which
    // counts the leading blank of the continuation line.
    return lf == std::string::npos ? s.size() : s.size() - lf - 1;
}

// One field being written: its name, its fold switch, the output charset and coder.
struct FieldWriter {
    // encodeFieldValue fills this struct by position, so the order of the members must match its
    // initializer. The field and the log are references and must outlive the writer.
    const MimeField &field;
    // Drives the UTF-7 and ISO-2022 tests. It keeps the requested code page even when charset is
    // switched to a fallback.
    int cp;
    std::string charset; // name under which encoded words are written
    ContentCoding coder;
    bool noFold;
    LogBase &log;

    void encodeWords(char mode, const std::string &bytes, std::string &out)
    {
        StringBuffer sb;
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
        uint32_t n = static_cast<uint32_t>(bytes.size());
        // The code page comes from the charset name and not from cp, so a caller that falls back
        // to another charset has to change only the name for label and bytes to agree.
        int wordCp = codePageFromCharsetName(charset.c_str());
        bool ok = mode == 'B' ? coder.encodeMimeHeaderB(p, n, wordCp, charset.c_str(), sb)
                              : coder.encodeMimeHeaderQ(p, n, wordCp, charset.c_str(), sb);
        // If the coder fails or yields nothing, the bytes are written unencoded, so the value
        // isn't lost.
        if (!ok || sb.isEmpty())
            sb.appendN(bytes.data(), static_cast<int>(bytes.size()));
        out.append(sb.getString(), static_cast<size_t>(sb.getLength()));
    }

    // Appends text to out and breaks it where needed, counting from the column out has already
    // reached. With foldMode 1 blanks are the sole break points; otherwise ';' counts too, and ','
    // in a long text that looks like an address list.
    void foldText(std::string &out, int foldMode, const std::string &text)
    {
        size_t col = columnOf(out);
        if (col + text.size() <= 78 || noFold) {
            out += text;
            return;
        }
        bool addressList = text.size() > 60 && text.find('@') != std::string::npos &&
                           text.find(',') != std::string::npos;
        bool inQuotes = false;
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            bool more = i + 1 < text.size();
            if (c == '"')
                inQuotes = !inQuotes;
            // Any blank outside quotes may carry a fold; textual values use nothing else.
            if (c == ' ' && col > 68 && more && !inQuotes) {
                // The blank that starts the continuation line stands in for the one just read, so
                // unfolding restores the text. A blank at the very end never folds, which avoids a
                // continuation line with nothing on it.
                out += "\r\n ";
                col = 1;
                continue;
            }
            out += c;
            ++col;
            if (inQuotes || foldMode == 1)
                continue;
            // Breaking after a separator needs more than 20 columns, so a short start such as the
            // field name isn't left alone on its line. A ';' directly before '>' stays attached to
            // it.
            if ((c == ';' && col > 20 && more && text[i + 1] != '>') ||
                (c == ',' && col > 20 && more && addressList)) {
                out += "\r\n ";
                col = 1;
            }
        }
    }

    // Folding for 7-bit us-ascii values, which skip the segment and parameter steps. Behaviour 4
    // breaks at blanks past column 60 and after ';'. Behaviour 1, for address lists, breaks after
    // ',' and ';' but not at blanks, which keeps a display name with its address.
    void foldValue(std::string &out, const std::string &value)
    {
        size_t col = columnOf(out);
        if (col + value.size() <= 78 || noFold) {
            out += value;
            return;
        }
        int behaviour = 4;
        if (!nameIn(field.m_name, {"subject", "Content-Location", "X-UIDL", "received", "DKIM-Signature",
                                   "DomainKey-Signature"}) &&
            value.size() > 60 && value.find('@') != std::string::npos && value.find(',') != std::string::npos)
            behaviour = 1;
        log.logDataLong("foldBehavior", behaviour);
        bool inQuotes = false;
        for (size_t i = 0; i < value.size(); ++i) {
            char c = value[i];
            bool more = i + 1 < value.size();
            if (c == '"')
                inQuotes = !inQuotes;
            if (!inQuotes && behaviour == 4 && col > 60 && (c == ' ' || c == '\t') && more) {
                // The blank or tab just read becomes the first character of the continuation line,
                // so folding adds nothing to the value.
                out += "\r\n";
                out += c;
                col = 1;
                continue;
            }
            out += c;
            ++col;
            // Past this test value[i + 1] exists, which the lines below rely on.
            if (inQuotes || !more)
                continue;
            if (col > 20 && ((c == ';' && value[i + 1] != '>') || (behaviour == 1 && c == ','))) {
                out += "\r\n";
                // A blank already following the separator is moved behind the break and skipped in
                // the input. Without one a blank must be added, since a continuation line has to
                // start with white space.
                if (value[i + 1] == ' ' || value[i + 1] == '\t')
                    out += value[++i];
                else
                    out += ' ';
                col = 1;
            }
        }
    }

    void encodeSegment(char mode, bool isoCheck, int foldMode, std::string bytes, std::string &out)
    {
        const StringBuffer &name = field.m_name;
        bool address = isAddressName(name);
        for (;;) {
            bool mustEncode = false;
            // UTF-7 (65000) and ISO-2022 bytes are all below 0x80, so the 7-bit test further down
            // would let them through unlabelled. These rules force encoding for them.
            if (cp == 65000 || isIso2022Cp(cp)) {
                if (nameIn(name, {"subject", "Thread-Topic"}) || (isoCheck && isIso2022Cp(cp) &&
                                                                   hasIso2022Designation(bytes)))
                    mustEncode = true;
                if (address && bytes.find('<') != std::string::npos &&
                    trimWs(bytes).find(' ') != std::string::npos)
                    mustEncode = true;
            }
            if (isVerbatimName(name)) {
                out += bytes;
                return;
            }
            bool seven = is7bit(bytes);
            if (seven && !mustEncode) {
                if (columnOf(out) + bytes.size() <= 65) {
                    out += bytes;
                } else {
                    std::string t = bytes;
                    // The tab of the break already separates this item from the last, so its own
                    // leading blanks are dropped.
                    if (address && out.size() >= 3 && out.compare(out.size() - 3, 3, "\r\n\t") == 0)
                        t = trimWs(t);
                    foldText(out, foldMode, t);
                }
                return;
            }
            auto whole = [&] {
                if ((seven && !mustEncode) || isRawAddressName(name))
                    out += bytes;
                else
                    encodeWords(mode, bytes, out);
            };
            if (isTextualSegmentName(name)) {
                whole();
                return;
            }
            // Address items: a display name before '<' or an address ended by ','.
            size_t lt = std::string::npos, comma = std::string::npos;
            bool seenAt = false, doubleByte = false;
            for (size_t i = 0; i < bytes.size(); ++i) {
                char c = bytes[i];
                // After ESC '$' the bytes are halves of double-byte characters and may equal '<',
                // ',' or '@' by chance. They are passed over until ESC '(' returns to single-byte
                // text.
                if (isIso2022Cp(cp) && c == 0x1B && i + 1 < bytes.size()) {
                    if (bytes[i + 1] == '$')
                        doubleByte = true;
                    else if (bytes[i + 1] == '(')
                        doubleByte = false;
                }
                if (doubleByte)
                    continue;
                if (c == '@')
                    seenAt = true;
                if (c == '<') {
                    lt = i;
                    break;
                }
                if (c == ',' && seenAt) {
                    comma = i;
                    break;
                }
            }
            // When just a comma was found, lt is npos and lt + 1 wraps to 0, which can't equal the
            // size of a text that holds a comma. The last test therefore applies to a '<' that is
            // the final byte.
            if ((lt == std::string::npos && comma == std::string::npos) || lt + 1 == bytes.size()) {
                whole();
                return;
            }
            size_t itemEnd;
            size_t nameEnd;
            if (lt != std::string::npos) {
                size_t gt = bytes.find('>', lt);
                // With no '>' or no '@' between the brackets this isn't an address, so the
                // remaining text is encoded as a whole.
                if (gt == std::string::npos || bytes.find('@', lt) > gt) {
                    encodeWords(mode, bytes, out);
                    return;
                }
                itemEnd = gt + 1;
                nameEnd = lt;
                // The blank before '<' is left out of the name, so it is copied unencoded and
                // keeps the encoded word apart from the address.
                if (nameEnd > 0 && bytes[nameEnd - 1] == ' ')
                    --nameEnd;
                std::string display = bytes.substr(0, nameEnd);
                std::string encoded;
                // The quotes are syntax, not part of the name, so they don't go into the encoded
                // word. A name that needs no encoding is copied from bytes with its quotes.
                if (display.size() > 2 && display.front() == '"' && display.back() == '"')
                    display = display.substr(1, display.size() - 2);
                if (!display.empty()) {
                    if (is7bit(display) && !mustEncode)
                        encoded = bytes.substr(0, nameEnd);
                    else
                        encodeWords(mode, display, encoded);
                }
                if (address)
                    encoded = trimWs(encoded);
                out += encoded;
            } else {
                itemEnd = comma + 1;
                nameEnd = 0;
            }
            // Separators after the item are copied with it, so the next pass starts at the next
            // address and bytes shrinks on each pass.
            while (itemEnd < bytes.size() && (bytes[itemEnd] == ' ' || bytes[itemEnd] == ','))
                ++itemEnd;
            out += bytes.substr(nameEnd, itemEnd - nameEnd);
            bytes.erase(0, itemEnd);
            if (bytes.empty())
                return;
            // Address items get a line each; other values break here only past column 40. Trailing
            // blanks go first, because the break supplies its own white space.
            if (!noFold && (address || columnOf(out) > 40)) {
                while (!out.empty() && out.back() == ' ')
                    out.pop_back();
                out += "\r\n\t";
            }
        }
    }

    // Moves the current line to the end of output and empties it. The first line goes in without a
    // break. Later ones follow the break, or one blank when folding is off, and lose their leading
    // tabs since the break brings its own.
    void flushLine(std::string &output, std::string &line, const char *breakText)
    {
        if (!output.empty()) {
            output = trimWs(output);
            output += noFold ? " " : breakText;
            size_t t = line.find_first_not_of('\t');
            output += t == std::string::npos ? std::string() : line.substr(t);
        } else {
            output += line;
        }
        line.clear();
    }

    // Decides on the written form, so an encoded word is quoted because of its '=', and "utf-8"
    // because of its '-', while "5" stays bare. An empty value stays empty.
    static std::string quoteIfNeeded(const std::string &v)
    {
        if (v.empty())
            return v;
        bool need = v[0] == '=' || v[0] == '-' || v[0] == '.' || v.find_first_of(" \t'()-./;=") != std::string::npos;
        return need ? "\"" + v + "\"" : v;
    }

    // Walks the text after the first ';' and builds one parameter at a time in pending, which
    // joinPending then places. For ' name="a b.txt"; size=5' the first parameter is joined with
    // its ';', while ' size=5' is still in pending on return. The caller must write that
    // remainder.
    void encodeParameters(char mode, const std::string &bytes, std::string &output, std::string &line,
                          std::string &pending)
    {
        size_t i = 0;
        while (i < bytes.size()) {
            size_t d = bytes.find_first_of("=;", i);
            if (d == std::string::npos) {
                pending += bytes.substr(i);
                return;
            }
            pending += bytes.substr(i, d - i + 1);
            i = d + 1;
            // A ';' reached before any '=' ends a parameter without a value, which is passed on
            // unchanged.
            if (bytes[d] == ';') {
                joinPending(output, line, pending, "\r\n ");
                continue;
            }
            // The value runs to the next ';' outside double quotes.
            size_t j = i;
            bool q = false;
            while (j < bytes.size() && (q || bytes[j] != ';')) {
                if (bytes[j] == '"')
                    q = !q;
                ++j;
            }
            // The outer quotes are removed before encoding and quoteIfNeeded puts them back where
            // the written form calls for them. The repeated empty tests cover a value that is a
            // lone quote.
            std::string v = trimWs(bytes.substr(i, j - i));
            if (!v.empty() && v.front() == '"')
                v.erase(0, 1);
            if (!v.empty() && v.back() == '"')
                v.pop_back();
            if (!v.empty()) {
                std::string written;
                // isoCheck is set here so that ISO-2022 parameter values are encoded although
                // their bytes are 7-bit. The empty target makes columns count from the start of
                // the value.
                encodeSegment(mode, true, 0, v, written);
                pending += quoteIfNeeded(written);
            }
            i = j;
            if (i < bytes.size()) {
                pending += ';';
                ++i;
                if (i < bytes.size())
                    joinPending(output, line, pending, "\r\n\t");
            }
        }
    }

    // Adds pending to the current line if both fit in 64 bytes or folding is off. Otherwise the
    // line moves to output and pending starts the next one.
    void joinPending(std::string &output, std::string &line, std::string &pending, const char *breakText)
    {
        if (line.size() + pending.size() > 64 && !noFold) {
            if (!output.empty()) {
                // If line was empty at an earlier overflow, output ends in a bare break. Trimming
                // removes it before the new one is added; two in a row would leave a line of white
                // space.
                output = trimWs(output);
                output += breakText;
            }
            output += line;
            line = pending;
        } else {
            line += pending;
        }
        pending.clear();
    }

    // The text already in out is the current line; the result replaces it.
    void encodeWithParameters(char mode, const std::string &bytes, std::string &out)
    {
        const StringBuffer &name = field.m_name;
        bool textual = isTextualName(name);
        // In ISO-2022 text a ';' byte may be half of a character, so such values aren't split.
        // Content-Type and Content-Disposition are still split, as their parameters must stay
        // readable.
        if (textual || (isIso2022Cp(cp) && !nameIn(name, {"Content-Type", "Content-Disposition"}) &&
                        hasIso2022Designation(bytes))) {
            encodeSegment(mode, false, textual ? 1 : 0, bytes, out);
            return;
        }
        size_t semi = bytes.find(';');
        if (semi == std::string::npos) {
            encodeSegment(mode, false, 0, bytes, out);
            return;
        }
        // Starting from out, which normally holds "Name: ", makes the field name count towards the
        // line length.
        std::string line = out;
        std::string output;
        encodeSegment(mode, false, 0, bytes.substr(0, semi), line);
        line += ';';
        if (semi + 1 == bytes.size()) {
            out = line;
            return;
        }
        // "Content-Disposition: attachment;" has 32 bytes and leaves room for a parameter on the
        // same line; "Content-Type: application/octet-stream;" has 39, so its parameters start on
        // the next line.
        if (line.size() >= 35)
            flushLine(output, line, "\r\n\t");
        std::string pending;
        encodeParameters(mode, bytes.substr(semi + 1), output, line, pending);
        if (!pending.empty()) {
            if (line.size() + pending.size() <= 64 || noFold) {
                // Restores a separating blank when the source had none after the ';'.
                if (!line.empty() && line.back() == ';' && pending[0] != ' ')
                    line += ' ';
                line += pending;
            } else {
                flushLine(output, line, "\r\n\t");
                line = pending;
            }
        }
        if (!line.empty())
            flushLine(output, line, "\r\n\t");
        out = output;
    }
};

// Returns false with out untouched when the conversion fails. The converter gets a silent log
// because callers answer a failure with another charset.
bool convertFromUtf8(int cp, const std::string &utf8, std::string &out, LogBase &log)
{
    EncodingConvert conv;
    DataBuffer db;
    LogNull quiet;
    if (!conv.EncConvert(65001, cp, reinterpret_cast<const unsigned char *>(utf8.data()),
                         static_cast<uint32_t>(utf8.size()), db, quiet))
        return false;
    (void)log;
    out.assign(reinterpret_cast<const char *>(db.getDataPtr()), db.getSize());
    return true;
}

// Appends the value of f to out, which should already hold the start of the line. It picks the
// charset and the encoding, B or Q, and falls back to UTF-8 when the value can't be converted. A
// charset without a code page is treated as UTF-8.
void encodeFieldValue(const MimeField &f, std::string &out, const _vqCharset &cs, bool noFold, LogBase &log)
{
    int cp = cs.getCodePage();
    std::string csName = cs.getName() ? cs.getName() : "";
    if (cp == 0) {
        cp = 65001;
        csName = "utf-8";
    }
    std::string value(f.m_value.getString() ? f.m_value.getString() : "", static_cast<size_t>(f.m_value.getLength()));
    FieldWriter w{f, cp, csName, ContentCoding(), noFold || f.m_noFold || isNeverFolded(f.m_name), log};
    // Commas separate addresses in these fields, so the coder has to be told before it writes a
    // word.
    if (isAddressName(f.m_name))
        w.coder.setProtectCommas(1);
    // Code pages mostly of Asian and Arabic scripts, for which B is used: Q would spell out most
    // bytes as three characters.
    bool direct = cp == 874 || cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 1200 || cp == 1201 ||
                  cp == 1256 || cp == 1361 || cp == 28596 || cp == 52936 || (cp > 50000 && cp < 65000);
    if (direct) {
        log.logDataLong("codePage", cp);
        if (cp >= 50220 && cp <= 50225 && is7bit(value)) {
            log.logInfo("Appending 7bit value and returning.");
            out += value;
            return;
        }
        std::string converted;
        // UTF-16 (1200 and 1201) would put zero bytes into the header, so its values are written
        // as UTF-8 words, as are those that fail to convert.
        if (cp != 1200 && cp != 1201 && convertFromUtf8(cp, value, converted, log)) {
            w.encodeWithParameters('B', converted, out);
        } else {
            w.charset = "utf-8";
            w.encodeWithParameters('B', value, out);
        }
        return;
    }
    if (cp == 20127) {
        if (is7bit(value)) {
            log.logInfo("Appending 7bit value. (us-ascii)");
            w.foldValue(out, value);
        } else {
            log.logInfo("Appending 8bit utf-8 value. (us-ascii email)");
            w.charset = "utf-8";
            w.encodeWithParameters('B', value, out);
        }
        return;
    }
    if (cp == 65001) {
        w.encodeWithParameters('B', value, out);
        return;
    }
    std::string converted;
    if (convertFromUtf8(cp, value, converted, log)) {
        w.encodeWithParameters('Q', converted, out);
        return;
    }
    // A value that doesn't fit Western Latin may fit ISO 8859-2, for example one with "ő". It is
    // tried before UTF-8, and the label changes with it.
    if ((cp == 28591 || cp == 1252) && convertFromUtf8(28592, value, converted, log)) {
        w.charset = "iso-8859-2";
        w.encodeWithParameters('Q', converted, out);
        return;
    }
    w.charset = "utf-8";
    std::string scratch;
    w.encodeWithParameters('Q', value, scratch);
    out += scratch;
}

// Builds the line in its own string so that columns count from the field name, then appends it to
// out without CR LF.
void emitLine(const MimeField &f, StringBuffer &out, const _vqCharset &cs, bool noFold, LogBase &log, bool verbose)
{
    std::string line(f.m_name.getString() ? f.m_name.getString() : "");
    line += ": ";
    encodeFieldValue(f, line, cs, noFold, log);
    // Trimming turns an empty value into "Name:" without the blank. A subject keeps its outer
    // blanks, as they are part of its text.
    if (!f.m_name.equalsIgnoreCase("subject"))
        line = trimWs(line);
    if (verbose) {
        log.enterContext("MimeField", true);
        log.logData("name", f.m_name.getString());
        log.logData("m_value", f.m_value.getString());
        log.logData("encodedValue", line.c_str());
        log.leaveContext();
    }
    out.appendN(line.data(), static_cast<int>(line.size()));
}

// Works on a copy, leaving the caller's charset alone. If neither source has a code page it stays
// 0, which encodeFieldValue takes as UTF-8. UTF-7 is replaced by UTF-8.
void effectiveCharset(const _vqCharset &given, uint32_t headerCp, _vqCharset &out)
{
    out.copyFrom(given);
    if (out.getCodePage() == 0 && headerCp != 0)
        out.setByCodePage(static_cast<int>(headerCp));
    if (out.getCodePage() == 65000)
        out.setByCodePage(65001);
}

// Takes two bytes per LF, so line ends must be CR LF. It works on the whole buffer: if no field
// was written, line ends the caller had there before are removed as well.
void dropTrailingLineEnds(StringBuffer &out)
{
    while (out.getLength() >= 2 && out.lastChar() == '\n')
        out.shorten(2);
}

} // namespace

void MimeField::encodeValue(StringBuffer &out, const _vqCharset &charset, LogBase &log, bool) const
{
    // The text already in out is handed over too, because folding depends on the column it ends
    // in. The result then replaces the buffer.
    std::string s(out.getString() ? out.getString() : "", static_cast<size_t>(out.getLength()));
    encodeFieldValue(*this, s, charset, false, log);
    out.clear();
    out.appendN(s.data(), static_cast<int>(s.size()));
}

void MimeField::emitHeaderLine(StringBuffer &out, const _vqCharset &charset, LogBase &log, bool verbose) const
{
    emitLine(*this, out, charset, false, log, verbose);
}

void MimeHeader::getMimeHeaderHttp(StringBuffer &out, const _vqCharset &charset, bool skipContentType,
                                   bool skipContentLength, LogBase &log, bool verbose) const
{
    if (verbose)
        log.enterContext("getMimeHeaderHttp", true);
    _vqCharset cs;
    effectiveCharset(charset, m_codePage, cs);
    for (const auto &f : m_fields) {
        if ((skipContentType && f->nameEquals("Content-Type")) ||
            (skipContentLength && f->nameEquals("Content-Length")))
            continue;
        StringBuffer scratch;
        std::string value(f->m_value.getString() ? f->m_value.getString() : "",
                          static_cast<size_t>(f->m_value.getLength()));
        // 7-bit values bypass the encoder, so the charset matters for 8-bit values alone.
        if (is7bit(value)) {
            // Request values are tokens the server reads as they stand (Accept's
            // q=0.7, cookie values): no quoting is added to them.
            scratch.appendSb(f->m_name);
            scratch.append(": ");
            scratch.append(trimWs(value).c_str());
            scratch.trimWhitespace();
        } else {
            emitLine(*f, scratch, cs, true, log, verbose);
        }
        // An encoded value may still span words joined by a fold; HTTP gets one line.
        scratch.replaceAllOccurrences("\r\n\t", " ");
        // Breaks must become blanks before the next two calls delete stray CR and LF, or the words
        // around a fold would lose their plain blank. A bare break inside a value just vanishes:
        // "a\r\nb" becomes "ab", which keeps the field on one line.
        scratch.replaceAllOccurrences("\r\n ", " ");
        scratch.removeChar('\r');
        scratch.removeChar('\n');
        out.appendSb(scratch);
        out.append("\r\n");
    }
    dropTrailingLineEnds(out);
    if (verbose)
        log.leaveContext();
}

// Appends the chosen fields to out in their stored order, folded where allowed. A null or empty
// excludePrefix excludes nothing; otherwise the prefix is compared ignoring case, and both filters
// apply together.
void MimeHeader::AssembleMimeHeader(StringBuffer &out, const char *excludePrefix, const _vqCharset &charset,
                                    bool contentFieldsOnly, LogBase &log, bool verbose) const
{
    if (verbose)
        log.enterContext("AssembleMimeHeader", true);
    _vqCharset cs;
    effectiveCharset(charset, m_codePage, cs);
    for (const auto &f : m_fields) {
        if (excludePrefix && *excludePrefix && f->m_name.beginsWithNoCase(excludePrefix))
            continue;
        if (contentFieldsOnly && !f->nameEquals("Content-Type") && !f->nameEquals("Content-Transfer-Encoding") &&
            !f->nameEquals("Content-Disposition"))
            continue;
        StringBuffer scratch;
        emitLine(*f, scratch, cs, false, log, verbose);
        out.appendSb(scratch);
        out.append("\r\n");
    }
    // The last line has no CR LF, so the caller must add the line end and the blank line that
    // closes a header.
    dropTrailingLineEnds(out);
    if (verbose)
        log.leaveContext();
}
