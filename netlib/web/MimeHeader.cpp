/*
 * Parses MIME and HTTP header text into an ordered list of name and value fields, and offers
 * lookup, replacement and output on that list. Parsing isolates the header block, chooses one code
 * page for all of it, joins folded lines and builds a field from each joined line. The code page
 * stays in the object and is applied by the field builder to lines with 8-bit characters, so it
 * has to be settled before the first field is built. The list owns its fields: a pointer obtained
 * from it is valid until that field is removed or the header is cleared, copied into or parsed
 * again.
 */
#include "netlib/web/MimeHeader.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/vqCharset.h"
#include "netlib/web/Rfc822Address.h"

#include <cstring>
#include <strings.h>

namespace {

bool isAllAscii(const char *p, int n)
{
    // The cast matters where char is signed: a byte such as 0xE9 would be negative there and never
    // reach 0x80.
    for (int i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    return true;
}

// A trial conversion to UTF-8 whose output is thrown away; only the converter's verdict counts.
// The null log keeps failed trials out of the caller's log, since detection may try several code
// pages in a row.
bool convertsCleanly(int codePage, const StringBuffer &text)
{
    EncodingConvert conv;
    DataBuffer out;
    LogNull quiet;
    return conv.EncConvert(codePage, 65001, reinterpret_cast<const unsigned char *>(text.getString()),
                           static_cast<uint32_t>(text.getLength()), out, quiet);
}

// Converts text in place; whatever the conversion produced stands.
void convertToUtf8(int codePage, StringBuffer &text)
{
    EncodingConvert conv;
    DataBuffer out;
    LogNull quiet;
    conv.EncConvert(codePage, 65001, reinterpret_cast<const unsigned char *>(text.getString()),
                    static_cast<uint32_t>(text.getLength()), out, quiet);
    text.clear();
    text.appendN(reinterpret_cast<const char *>(out.getData()), static_cast<int>(out.getSize()));
}

const char *findNoCase(const char *hay, const char *needle) { return strcasestr(hay, needle); }

void trimWs(StringBuffer &sb) { sb.trimWhitespace(); }

bool isAddressField(const StringBuffer &n)
{
    return n.equalsIgnoreCase("to") || n.equalsIgnoreCase("cc") || n.equalsIgnoreCase("bcc") ||
           n.equalsIgnoreCase("from");
}

bool hasEncodedWords(const StringBuffer &v)
{
    // Looks only for the marker in the middle of an RFC 2047 word, as in =?utf-8?Q?text?=, so true
    // means that decoding is worth trying, not that a well-formed word is present.
    return v.containsSubstringNoCase("?Q?") || v.containsSubstringNoCase("?B?");
}

void toAnsi(const StringBuffer &utf8, StringBuffer &out)
{
    // The conversion works in place, so it runs on a copy and the stored UTF-8 text stays as it
    // was. The result is appended to out.
    StringBuffer copy(utf8);
    copy.convertEncoding(65001, ansiCodePage());
    out.appendSb(copy);
}

// The decoded list written again as name <address> items, so a comma or a
// blank inside a decoded display name stays inside its quotes.
void rebuildAddressList(StringBuffer &value, LogBase &log, bool verbose)
{
    ExtPtrArray list;
    list.setOwnsObjects(true);
    parseAddressList(value.getString(), true, list, false, log);
    if (verbose)
        log.enterContext("rfc822_addresses");
    StringBuffer out;
    for (int i = 0; i < list.getCount(); ++i) {
        auto *a = static_cast<Rfc822Address *>(list.elementAt(i));
        StringBuffer name;
        a->getNameDecoded(name);
        std::string n = name.getString();
        // Strips escaped quotes left at the ends of the name, because quotes are added again below
        // where needed: \"Jane Doe\" becomes Jane Doe. A lone backslash at the end goes too.
        if (n.rfind("\\\"", 0) == 0)
            n.erase(0, 2);
        while (!n.empty() && (n.back() == '\\' || (n.size() >= 2 && n.compare(n.size() - 2, 2, "\\\"") == 0)))
            n.erase(n.size() - (n.back() == '\\' ? 1 : 2));
        StringBuffer nb(n.c_str());
        // The placeholder stood in for commas while the list was split; now that each name is on
        // its own, the real comma can return.
        nb.replaceAllOccurrences("_COMMA_", ",");
        if (verbose) {
            log.logDataLong("index", i);
            log.logDataSb("name", nb);
            log.logDataSb("addr", a->addressBuffer());
        }
        if (i)
            out.appendChar(',');
        if (nb.isEmpty()) {
            out.appendSb(a->addressBuffer());
            continue;
        }
        const bool quote = nb.containsChar(',') || nb.containsChar(' ');
        if (quote)
            out.appendChar('"');
        out.appendSb(nb);
        if (quote)
            out.appendChar('"');
        out.append(" <");
        out.appendSb(a->addressBuffer());
        out.appendChar('>');
    }
    if (verbose)
        log.leaveContext();
    // When no address could be parsed the original value stays, rather than being replaced by an
    // empty string.
    if (list.getCount())
        value.setSb(out);
}

} // namespace

void MimeField::setNameValue(const char *name, const char *value, LogBase &log)
{
    // A null name or value is stored as an empty string.
    m_name.setString(name ? name : "");
    m_value.setString(value ? value : "");
    if (m_value.containsSubstringNoCase("?Q?"))
        ContentCoding::decodeMimeHeaderToUtf8(m_value, log);
    // Tested after the Q pass, on the value as that pass left it, so a second decoding runs only
    // if a B marker is still there.
    if (m_value.containsSubstringNoCase("?B?"))
        ContentCoding::decodeMimeHeaderToUtf8(m_value, log);
    if (m_value.containsChar('\n')) {
        m_value.replaceAllOccurrences("\r\n\t", "");
        m_value.replaceAllOccurrences("\r\n ", "");
    }
    if (m_name.equalsIgnoreCase("user-agent") || m_name.equalsIgnoreCase("accept") ||
        m_name.equalsIgnoreCase("accept-charset"))
        m_noFold = true;
}

// Splits one unfolded line at its first colon and decodes the value. Without a colon it returns
// false and leaves name and value empty. The steps depend on their order: encoded words are
// decoded before separators and white space are normalised.
bool MimeField::parseHeaderLine(const StringBuffer &line, LogBase &log, bool verbose)
{
    m_name.clear();
    m_value.clear();
    if (verbose) {
        log.enterContext("MimeField");
        log.logDataSb("rawField", line);
    }
    const char *text = line.getString();
    const char *colon = std::strchr(text, ':');
    if (!colon) {
        if (verbose)
            log.leaveContext();
        return false;
    }
    m_name.appendN(text, static_cast<int>(colon - text));
    trimWs(m_name);
    const char *v = colon + 1;
    // One blank after the colon belongs to the syntax. A subject keeps any further blanks, while
    // other values are trimmed at both ends.
    if (*v == ' ' || *v == '\t')
        ++v;
    m_value.append(v);
    if (!m_name.equalsIgnoreCase("subject"))
        trimWs(m_value);
    // Turns characters that do not belong in a field name into hyphens, so "My Field" is stored,
    // and later looked up, as "My-Field".
    for (char c : {' ', '<', '>', '"', '\''})
        m_name.replaceChar(c, '-');
    if (hasEncodedWords(m_value)) {
        // Commas inside decoded display names would split the address list.
        bool hadComma = false;
        if (isAddressField(m_name)) {
            StringBuffer before(m_value);
            ContentCoding::decodeMimeHeaderProtectCommas(m_value, log, hadComma);
            if (verbose)
                log.logDataSb("afterQB_decoding", m_value);
            // The list is parsed and rewritten only if decoding changed something; otherwise the
            // sender's own form is kept.
            if (!m_value.equalsSb(before))
                rebuildAddressList(m_value, log, verbose);
            // Restores the commas of a value that was not rebuilt, or whose address list came out
            // empty.
            m_value.replaceAllOccurrences("_COMMA_", ",");
        } else {
            ContentCoding::decodeMimeHeaderToUtf8(m_value, log);
        }
    }
    if (m_value.containsChar('\n')) {
        m_value.replaceAllOccurrences("\r\n\t", "");
        m_value.replaceAllOccurrences("\r\n ", "");
    }
    if (m_name.equalsIgnoreCase("user-agent"))
        m_noFold = true;
    if (m_name.equalsIgnoreCase("to") || m_name.equalsIgnoreCase("cc") || m_name.equalsIgnoreCase("bcc"))
        m_value.replaceChar(';', ',');
    // These fields are often folded over several lines; tabs and leftover line ends become blanks
    // and runs of blanks are collapsed, which leaves the value on one line.
    if (m_name.equalsIgnoreCase("received") || m_name.equalsIgnoreCase("DKIM-Signature") ||
        m_name.equalsIgnoreCase("DomainKey-Signature")) {
        m_value.replaceChar('\t', ' ');
        m_value.replaceChar('\r', ' ');
        m_value.replaceChar('\n', ' ');
        m_value.collapseWhitespace();
    }
    if (verbose) {
        log.logDataSb("name", m_name);
        log.logDataSb("value", m_value);
        log.leaveContext();
    }
    return true;
}

void MimeField::getNameAnsi(StringBuffer &out) const { toAnsi(m_name, out); }
void MimeField::getValueAnsi(StringBuffer &out) const { toAnsi(m_value, out); }

MimeField *MimeField::clone() const
{
    auto *f = new MimeField;
    f->m_name.setSb(m_name);
    f->m_value.setSb(m_value);
    f->m_noFold = m_noFold;
    return f;
}

void MimeHeader::clear()
{
    m_fields.clear();
    m_codePage = 0;
}

// Takes ownership of f, which must come from new and must not be deleted by the caller. Null is
// ignored.
void MimeHeader::addField(MimeField *f)
{
    if (f)
        m_fields.emplace_back(f);
}

void MimeHeader::insertFieldFirst(MimeField *f)
{
    if (f)
        m_fields.emplace(m_fields.begin(), f);
}

void MimeHeader::copyFrom(const MimeHeader &other)
{
    // Without this test, copying a header onto itself would clear the source before it was read.
    if (&other == this)
        return;
    clear();
    for (const auto &f : other.m_fields) {
        auto *c = new MimeField;
        c->m_name.setSb(f->m_name);
        c->m_value.setSb(f->m_value);
        addField(c);
    }
}

// Returns null for an index outside the list, which the ANSI getters below turn into false. The
// field remains owned by the header.
const MimeField *MimeHeader::fieldAt(int i) const
{
    return i >= 0 && i < getNumFields() ? m_fields[static_cast<size_t>(i)].get() : nullptr;
}

bool MimeHeader::hasField(const char *name) const
{
    for (const auto &f : m_fields)
        if (f->nameEquals(name))
            return true;
    return false;
}

// Appends the value of the first field with that name, so a caller that wants the value alone has
// to pass an empty buffer. When nothing matches, out is left untouched.
bool MimeHeader::getFieldValue(const char *name, StringBuffer &out) const
{
    if (!name || !*name)
        return false;
    for (const auto &f : m_fields)
        if (f->nameEquals(name)) {
            out.appendSb(f->m_value);
            return true;
        }
    return false;
}

bool MimeHeader::getFieldNameAnsi(int index, StringBuffer &out) const
{
    const MimeField *f = fieldAt(index);
    if (!f)
        return false;
    f->getNameAnsi(out);
    return true;
}

bool MimeHeader::getFieldValueAnsi(int index, StringBuffer &out) const
{
    const MimeField *f = fieldAt(index);
    if (!f)
        return false;
    f->getValueAnsi(out);
    return true;
}

bool MimeHeader::fieldValueMatches(const char *name, const char *pattern, bool caseInsensitive) const
{
    // Every field of that name is tried, not just the first. wildcardMatch takes a case-sensitive
    // flag, hence the negation.
    for (const auto &f : m_fields)
        if (f->nameEquals(name) && wildcardMatch(f->m_value.getString(), pattern, !caseInsensitive))
            return true;
    return false;
}

bool MimeHeader::fieldValueEquals(const char *name, const char *text) const
{
    for (const auto &f : m_fields) {
        if (!f->nameEquals(name))
            continue;
        // The stored value is converted before comparing, so text is expected in the system's ANSI
        // code page.
        StringBuffer ansi;
        f->getValueAnsi(ansi);
        if (ansi.equalsIgnoreCase(text))
            return true;
    }
    return false;
}

bool MimeHeader::getSubFieldValue(const char *fieldName, const char *paramName, StringBuffer &out) const
{
    out.clear();
    StringBuffer value;
    // A quick way out before splitting: if the parameter name occurs nowhere in the value, no
    // piece can match.
    if (!getFieldValue(fieldName, value) || !value.containsSubstringNoCase(paramName))
        return false;
    ExtPtrArray pieces;
    pieces.setOwnsObjects(true);
    value.split(pieces, ';', true, true);
    for (int i = 0; i < pieces.getCount(); ++i) {
        auto *piece = static_cast<StringBuffer *>(pieces.elementAt(i));
        // For "text/html; charset=utf-8" the first piece has no equals sign and is passed over;
        // the second splits into charset and utf-8, and utf-8 is returned.
        if (!piece || !piece->containsChar('='))
            continue;
        StringBuffer n, v;
        piece->splitNameValue(n, v, true);
        if (n.equalsIgnoreCase(paramName)) {
            out.setSb(v);
            return true;
        }
    }
    return false;
}

void MimeHeader::removeField(const char *name, bool all)
{
    for (auto it = m_fields.begin(); it != m_fields.end();) {
        if ((*it)->nameEquals(name)) {
            // erase returns the position after the removed field, so the iterator advances only in
            // the other branch; advancing here as well would skip a field.
            it = m_fields.erase(it);
            if (!all)
                return;
        } else {
            ++it;
        }
    }
}

void MimeHeader::replaceFieldEx(const char *name, const char *value, bool insertFirst, bool allowEmpty, LogBase &log)
{
    // Removal comes first, so a null value, or a blank one when allowEmpty is false, simply
    // deletes the field. It also frees the old fields, so value must not point into a field of
    // this name.
    removeField(name, true);
    if (!value)
        return;
    StringBuffer trimmed(value);
    trimmed.trimWhitespace();
    if (!allowEmpty && trimmed.isEmpty())
        return;
    auto *f = new MimeField;
    f->setNameValue(name, value, log);
    if (insertFirst)
        insertFieldFirst(f);
    else
        addField(f);
}

// Appends the fields in list order with their stored bytes, without folding or encoding. The blank
// line that ends a header is left to the caller.
void MimeHeader::getMimeHeaderHttp(StringBuffer &out) const
{
    for (const auto &f : m_fields) {
        out.appendSb(f->m_name);
        out.append(": ");
        out.appendSb(f->m_value);
        out.append("\r\n");
    }
}

// Picks the code page that buildField uses for 8-bit lines, from the strongest evidence to the
// weakest: an encoded word, the caller's default, a charset name in the text, UTF-8 byte pairs,
// then trial conversions. A result of 0 means undecided, and buildField then falls back to the
// ANSI code page.
void MimeHeader::detectCodePage(StringBuffer &headerText, const StringBuffer &input, int defaultCodePage, LogBase &log)
{
    m_codePage = 0;
    const char *h = headerText.getString();
    auto fromEncodedWord = [&](const char *marker, const char *info, const char *item) {
        log.logInfo(info);
        // The charset name lies between "=?" and the marker: in =?iso-8859-2?Q?text?= it is
        // iso-8859-2. An unknown name gives 0.
        const char *start = std::strstr(h, "=?");
        if (!start)
            return;
        const char *end = findNoCase(start + 2, marker);
        if (!end)
            return;
        std::string name(start + 2, static_cast<size_t>(end - start - 2));
        const int cp = codePageFromCharsetName(name.c_str());
        m_codePage = cp > 0 ? static_cast<uint32_t>(cp) : 0;
        log.logDataLong(item, static_cast<int32_t>(m_codePage));
    };
    if (findNoCase(h, "?Q?")) {
        fromEncodedWord("?Q?", "Header contains Q-encoding.", "DetectedCodePageQ");
    } else if (findNoCase(h, "?B?")) {
        fromEncodedWord("?B?", "Header contains B-encoding.", "DetectedCodePageB");
    } else if (isAllAscii(h, headerText.getLength())) {
        log.logInfo("Header is entirely 7-bit");
        // ISO-2022-JP switches character sets with escape sequences made of 7-bit bytes, so it
        // passes the ASCII test. The header is converted here at once, and 65001 (UTF-8) keeps
        // buildField from converting it a second time.
        if (std::strstr(h, "\x1b$B") || std::strstr(h, "\x1b(B")) {
            convertToUtf8(50222, headerText);
            m_codePage = 65001;
            log.logInfo("Detected iso-2022-jp in 7bit header.");
        }
    } else {
        log.logInfo("Header contains 8bit chars");
        if (defaultCodePage > 0) {
            m_codePage = static_cast<uint32_t>(defaultCodePage);
        } else {
            int cp = 0;
            const char *w = findNoCase(h, "windows-125");
            const char *iso = findNoCase(h, "iso-8859-");
            // "windows-125" is 11 characters long, so index 11 holds the last digit: windows-1251
            // gives 1250 + 1 = 1251. Likewise index 9 follows "iso-8859-", and iso-8859-2 gives
            // 28590 + 2 = 28592.
            if (w && w[11] >= '0' && w[11] <= '8') {
                log.logInfo("Detecting windows-125* code page.");
                cp = 1250 + (w[11] - '0');
            } else if (!w && iso && iso[9] >= '1' && iso[9] <= '8') {
                log.logInfo("Detecting iso-8859-* code page.");
                cp = 28590 + (iso[9] - '0');
            } else if (!w && !iso && findNoCase(h, "koi8-r")) {
                cp = 20866;
            } else if (!w && !iso && findNoCase(h, "koi8-u")) {
                cp = 21866;
            }
            // A name found in the text is only a hint; it counts if the header also converts
            // without error.
            if (cp && convertsCleanly(cp, headerText))
                m_codePage = static_cast<uint32_t>(cp);
            if (!m_codePage) {
                static const struct {
                    const char *name;
                    int cp;
                } probes[] = {{"GB2312", 936},   {"shift_jis", 932}, {"Windows-31J", 932}, {"ks_c_5601-1987", 949},
                              {"windows-874", 874}, {"big5", 950},     {"euc-kr", 51949}};
                // The names are sought in the whole input, which may run on past the header into a
                // body that names its charset. The order of the table decides, not the order in
                // the text.
                for (const auto &p : probes) {
                    if (findNoCase(input.getString(), p.name) && convertsCleanly(p.cp, headerText)) {
                        m_codePage = static_cast<uint32_t>(p.cp);
                        log.logDataLong("DetectedCodePage", p.cp);
                        break;
                    }
                }
            }
            if (!m_codePage) {
                const auto *b = reinterpret_cast<const unsigned char *>(h);
                for (int i = 0; i + 1 < headerText.getLength(); ++i)
                    if ((b[i] == 0xC2 || b[i] == 0xC3) && b[i + 1] >= 0x80) {
                        m_codePage = 65001;
                        log.logInfo("Probably utf-8");
                        break;
                    }
            }
            if (!m_codePage) {
                log.logInfo("No code page detected yet, check to see if header is valid ANSI...");
                m_codePage = static_cast<uint32_t>(ansiCodePage());
                if (!convertsCleanly(ansiCodePage(), headerText)) {
                    log.logInfo("Not ANSI, checking some common code pages...");
                    // Latin-1 is tried before Latin-2; if neither converts cleanly the result is
                    // 0.
                    m_codePage = convertsCleanly(28591, headerText)   ? 28591
                                 : convertsCleanly(28592, headerText) ? 28592
                                                                      : 0;
                }
            }
        }
    }
    log.logDataLong("FinalCodePageDecision", static_cast<int32_t>(m_codePage));
}

// Converts one unfolded line to UTF-8 where needed, parses it and adds the field to the list. A
// line without a colon is dropped. The last flag only selects the log tag.
void MimeHeader::buildField(StringBuffer &text, bool last, LogBase &log, bool verbose)
{
    if (!isAllAscii(text.getString(), text.getLength()) && m_codePage != 65001) {
        // A byte order mark shows that the line is UTF-8 already, so the mark is removed and the
        // conversion is skipped.
        if (text.containsSubstring("\xEF\xBB\xBF")) {
            text.replaceAllOccurrences("\xEF\xBB\xBF", "");
            if (verbose)
                log.logInfo("Detected utf-8 BOM in header field.");
        } else {
            if (verbose) {
                log.logDataLong("detectedCodePage", static_cast<int32_t>(m_codePage));
                log.logInfo("Converting header field to utf-8 (1)");
            }
            convertToUtf8(m_codePage ? static_cast<int>(m_codePage) : ansiCodePage(), text);
        }
    }
    if (verbose)
        log.logDataSb(last ? "unfoldedHeaderField2" : "unfoldedHeaderField1", text);
    auto f = std::make_unique<MimeField>();
    LogNull quiet;
    if (!f->parseHeaderLine(text, verbose ? log : quiet, verbose))
        return;
    if (f->nameEquals("content-type")) {
        // Keeps at most one Content-Type: a later one replaces the earlier and moves to the end of
        // the list, and a blank one removes the earlier without adding anything.
        removeField("Content-Type", true);
        StringBuffer trimmed(f->m_value);
        trimmed.trimWhitespace();
        if (trimmed.isEmpty())
            return;
        auto *c = new MimeField;
        c->setNameValue(f->m_name.getString(), f->m_value.getString(), log);
        addField(c);
        return;
    }
    m_fields.push_back(std::move(f));
}

void MimeHeader::ParseMimeHeader(const char *text, int defaultCodePage, LogBase &log, bool verbose)
{
    clear();
    if (!text)
        return;
    LogNull quiet;
    LogBase &vlog = verbose ? log : quiet;
    if (verbose)
        log.enterContext("ParseMimeHeader");
    StringBuffer input(text);
    StringBuffer header;
    const char *t = input.getString();
    // The end of the header is also recognised with a damaged blank line. The patterns are tried
    // in turn, so a proper double CRLF wins even if another form occurs earlier.
    const char *end = std::strstr(t, "\r\n\r\n");
    if (!end)
        end = std::strstr(t, "\n\r\n");
    if (!end)
        end = std::strstr(t, "\r\n\r");
    auto normalise = [](StringBuffer &sb) {
        // CRLF is reduced to LF first; otherwise the second step would turn it into CR CR LF.
        sb.replaceAllOccurrences("\r\n", "\n");
        sb.replaceAllOccurrences("\n", "\r\n");
    };
    if (end) {
        header.appendN(t, static_cast<int>(end - t));
        if (!header.containsSubstring("\r\n")) {
            vlog.logInfo("No CRLF's found in header.  Converting line endings to CRLF.");
            normalise(header);
        }
    } else {
        vlog.logInfo("No end-of-header double CRLF found.");
        // Covers headers with bare LF line ends: "A: b\n\nbody" becomes "A: b\r\n\r\nbody", and
        // the search below then finds the blank line. The text pointer is fetched again because
        // the buffer has changed.
        normalise(input);
        const char *n = input.getString();
        const char *e = std::strstr(n, "\r\n\r\n");
        header.appendN(n, e ? static_cast<int>(e - n) : input.getLength());
    }
    // Has to run before the split, as it may rewrite the header text in UTF-8.
    detectCodePage(header, input, defaultCodePage, vlog);

    ExtPtrArray lines;
    lines.setOwnsObjects(true);
    header.splitOnAnyOf(lines, "\r\n", false, false);
    StringBuffer acc;
    for (int i = 0; i < lines.getCount(); ++i) {
        auto *line = static_cast<StringBuffer *>(lines.elementAt(i));
        if (!line || line->isEmpty())
            continue;
        // This is the separator line of an mbox file, not a field; a From field has a colon there
        // and is kept.
        if (line->beginsWith("From "))
            continue;
        const char first = line->charAt(0);
        if (first == ' ' || first == '\t') {
            const char *p = line->getString();
            while (*p == ' ' || *p == '\t')
                ++p;
            // Blanks before an encoded word are dropped, since white space between adjacent
            // encoded words is not part of the text. Before ordinary text they are kept and
            // separate the words.
            acc.append(p[0] == '=' && p[1] == '?' ? p : line->getString());
            continue;
        }
        // A field is complete only once a line without a leading blank follows, so the collected
        // one is built here, and the last one after the loop.
        if (!acc.isEmpty())
            buildField(acc, false, vlog, verbose);
        acc.setSb(*line);
    }
    if (!acc.isEmpty())
        buildField(acc, true, vlog, verbose);
    if (verbose)
        log.leaveContext();
}
