// The StringBuffer operations that treat its bytes as text.
#include "netlib/base/BaseFunctions.h"
#include "netlib/base/AsciiCase.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/Md5.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
inline bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isSpaceTab(char c) { return c == ' ' || c == '\t'; }
const char kHexLower[] = "0123456789abcdef";
} // namespace

// ---- cutting and removing ----

template <class Pred> static void trimBoth(StringBuffer &sb, Pred white)
{
    // The tail is cut before the head, so end still counts from the old start of the text. With "
    // ab ", end is 4 and start is 2: shorten(1) leaves "  ab" and removeChunk(0, 2) leaves "ab".
    // Text that is all white ends with end at 0, and shorten alone empties it.
    const char *d = sb.getString();
    int len = sb.getLength();
    int end = len;
    while (end > 0 && white(d[end - 1]))
        --end;
    int start = 0;
    while (start < end && white(d[start]))
        ++start;
    if (start == 0 && end == len)
        return;
    sb.shorten(len - end);
    sb.removeChunk(0, start);
}

void StringBuffer::trimWhitespace() { trimBoth(*this, isWhite); }
void StringBuffer::trimSpacesTabs() { trimBoth(*this, isSpaceTab); }

void StringBuffer::collapseWhitespace()
{
    // Compacts in place: out never passes i, so no unread byte is overwritten. Each white
    // character becomes a blank and is dropped if the output already ends in one, so "a \t\nb"
    // gives "a b". A run at either end shrinks to one blank but is not removed.
    int out = 0;
    for (int i = 0; i < m_length; ++i) {
        char c = isWhite(m_data[i]) ? ' ' : m_data[i];
        if (c == ' ' && out > 0 && m_data[out - 1] == ' ')
            continue;
        m_data[out++] = c;
    }
    m_length = out;
    writeTerminator();
}

void StringBuffer::chopAtSubstr(const char *text, bool keep)
{
    if (!text || !*text)
        return;
    // The search stops at the first NUL byte, so a match behind one is not found. With keep, the
    // cut falls behind the match: "a--b" cut at "--" gives "a--", otherwise "a".
    char *p = std::strstr(m_data, text);
    if (!p)
        return;
    if (keep)
        p += std::strlen(text);
    m_length = static_cast<int>(p - m_data);
    writeTerminator();
}

// Returns the length after the call, which is the old length when c does not occur. The search
// covers all m_length bytes, NUL bytes included.
int StringBuffer::chopAtFirstChar(char c)
{
    auto *p = static_cast<char *>(std::memchr(m_data, c, static_cast<size_t>(m_length)));
    if (p) {
        m_length = static_cast<int>(p - m_data);
        writeTerminator();
    }
    return m_length;
}

// Returns the index of the cut, which is also the new length, or -1 when c does not occur and the
// text stays as it was. Empty text answers 0.
int StringBuffer::chopAtLastChar(char c)
{
    if (m_length == 0)
        return 0;
    for (int i = m_length - 1; i >= 0; --i) {
        if (m_data[i] == c) {
            m_length = i;
            writeTerminator();
            return i;
        }
    }
    return -1;
}

void StringBuffer::shorten(int n)
{
    if (n <= 0)
        return;
    m_length = n >= m_length ? 0 : m_length - n;
    writeTerminator();
}

void StringBuffer::removeChunk(int index, int count)
{
    // A range that reaches past the end is refused as a whole, not shortened. The sum is taken in
    // 64 bits because index + count could overflow an int.
    if (index < 0 || index >= m_length || count <= 0 || static_cast<int64_t>(index) + count > m_length)
        return;
    std::memmove(m_data + index, m_data + index + count, static_cast<size_t>(m_length - index - count));
    m_length -= count;
    writeTerminator();
}

void StringBuffer::removeCharFrom(char c, int start)
{
    if (start < 0)
        start = 0;
    if (start >= m_length)
        return;
    // Kept bytes slide down over the removed ones in a single pass. Bytes before start are not
    // touched.
    int out = start;
    for (int i = start; i < m_length; ++i)
        if (m_data[i] != c)
            m_data[out++] = m_data[i];
    m_length = out;
    writeTerminator();
}

void StringBuffer::removeChar(char c) { removeCharFrom(c, 0); }

void StringBuffer::removeInvalidNameChars()
{
    int out = 0;
    for (int i = 0; i < m_length; ++i) {
        unsigned char c = static_cast<unsigned char>(m_data[i]);
        // strchr also matches the terminator of its set, so a NUL byte needs the separate test or
        // it would be kept. Bytes from 0x80 up stay, which leaves UTF-8 sequences whole.
        bool keep = c >= 0x80 || asciiIsAlnum(c) || (c != 0 && std::strchr("!-.:_", c) != nullptr);
        if (keep)
            m_data[out++] = static_cast<char>(c);
    }
    m_length = out;
    writeTerminator();
}

void StringBuffer::stripDirectory()
{
    // Scans from the end so that only the part behind the last separator of either kind stays:
    // "a/b\c.txt" becomes "c.txt". Text that ends in a separator becomes empty.
    for (int i = m_length - 1; i >= 0; --i) {
        if (m_data[i] == '/' || m_data[i] == '\\') {
            removeChunk(0, i + 1);
            return;
        }
    }
}

// ---- case ----

void StringBuffer::toLowerCase()
{
    for (char *p = m_data; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80)
            *p = asciiLower(static_cast<char>(c));
        else if (c >= 0xC0 && c <= 0xDF)
            *p = static_cast<char>(c + 32);
    }
}

void StringBuffer::toUpperCase()
{
    for (char *p = m_data; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80)
            *p = asciiUpper(static_cast<char>(c));
        else if (c >= 0xE0)
            *p = static_cast<char>(c - 32);
    }
}

// ---- numbers ----

void reverseChars(char *chars, int n)
{
    if (!chars || n <= 0)
        return;
    for (int i = 0, j = n - 1; i < j; ++i, --j)
        std::swap(chars[i], chars[j]);
}

// The buffer's size is not passed, so the caller must supply enough room: the longest int,
// -2147483648, takes 11 characters and the NUL.
int intToDecimal(int value, char *out)
{
    if (!out)
        return 0;
    int64ToText(value, out, 10);
    return static_cast<int>(std::strlen(out));
}

void int64ToDecimal(int64_t value, char *out)
{
    if (out)
        int64ToText(value, out, 10);
}

bool StringBuffer::appendInt(int value)
{
    char buf[40];
    intToDecimal(value, buf);
    return append(buf);
}

bool StringBuffer::appendUInt(unsigned value)
{
    char buf[24];
    int n = 0;
    // Digits come out lowest first, so 305 is stored as "503" and then reversed. The do loop runs
    // at least once, which makes 0 print as "0".
    do {
        buf[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    buf[n] = 0;
    reverseChars(buf, n);
    return append(buf);
}

bool StringBuffer::appendInt64(int64_t value)
{
    return appendInt64ToSb(value, *this);
}

int StringBuffer::intValue() const
{
    // Blanks are not skipped, one sign is accepted, and reading ends at the first character that
    // is not a digit: "-042x" gives -42, and text without leading digits gives 0.
    const char *p = m_data;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    while (*p == '0')
        ++p;
    uint32_t v = 0; // wraps in 32 bits like the C run-time's int arithmetic would
    for (; *p >= '0' && *p <= '9'; ++p)
        v = v * 10u + static_cast<uint32_t>(*p - '0');
    if (negative)
        v = 0u - v;
    return static_cast<int>(v);
}

// ---- hexadecimal ----

// Builds output in a local run and appends it one run at a time.
class RunAppender {
public:
    explicit RunAppender(StringBuffer &sb) : m_sb(sb) {}
    // False means that an append found no memory. Runs flushed earlier stay in the StringBuffer,
    // so a caller that fails halfway leaves partial output behind. The run is emptied as soon as
    // it is full, so there is always room for the next character.
    bool put(char c)
    {
        m_run[m_n++] = c;
        return m_n < static_cast<int>(sizeof m_run) || flush();
    }
    // Must be called once after the last put: there is no destructor to do it, and up to 127
    // characters may still wait in the run.
    bool flush()
    {
        bool ok = m_sb.appendN(m_run, m_n);
        m_n = 0;
        return ok;
    }

private:
    StringBuffer &m_sb;
    char m_run[128];
    int m_n = 0;
};

static bool appendHexWith(StringBuffer &sb, const unsigned char *bytes, int n, const char *digits, bool spaced)
{
    if (!bytes || n <= 0)
        return true;
    RunAppender run(sb);
    for (int i = 0; i < n; ++i) {
        // The high half of the byte goes first, so 0x4F gives "4F". In the spaced form a blank
        // follows every byte, the last one included.
        if (!run.put(digits[bytes[i] >> 4]) || !run.put(digits[bytes[i] & 15]) || (spaced && !run.put(' ')))
            return false;
    }
    return run.flush();
}

bool StringBuffer::appendHexUpper(const unsigned char *bytes, int n)
{
    return appendHexWith(*this, bytes, n, kHexDigitsUpper, false);
}

bool StringBuffer::appendHexSpaced(const unsigned char *bytes, int n)
{
    return appendHexWith(*this, bytes, n, kHexLower, true);
}

bool StringBuffer::appendHexDump(const unsigned char *bytes, int n)
{
    if (!bytes || n <= 0)
        return true;
    RunAppender run(*this);
    for (int i = 0; i < n; ++i) {
        // Bytes are grouped in pairs, sixteen to a row: a blank follows each odd column except 15,
        // where the line break takes its place. A last row that is not full gets no line break.
        int col = i % 16;
        bool ok = run.put(kHexDigitsUpper[bytes[i] >> 4]) && run.put(kHexDigitsUpper[bytes[i] & 15]);
        if (col == 15)
            ok = ok && run.put('\n');
        else if (col % 2 == 1)
            ok = ok && run.put(' ');
        if (!ok)
            return false;
    }
    return run.flush();
}

bool StringBuffer::padToEvenLength()
{
    // The zero goes in front because there it leaves the value of a hex number alone: "ABC"
    // becomes "0ABC".
    return (m_length % 2) ? prepend("0") : true;
}

void hexToBytes(const char *text, int count, DataBuffer &out)
{
    if (!text || count <= 0)
        return;
    // Lower case is folded to upper first; then '7' gives 55 - 48 = 7 and 'A' gives 65 - 55 = 10.
    // Nothing is checked here, so other characters yield meaningless values; hexDecodeInto does
    // the checking.
    auto nibble = [](char ch) {
        int c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'f')
            c -= 32;
        return c <= '9' ? c - 48 : c - 55;
    };
    unsigned char piece[500];
    int n = 0;
    int i = 0;
    // With an odd count the first digit forms a byte of its own, as if a zero stood before it:
    // "ABC" gives 0A BC.
    if (count % 2) {
        piece[n++] = static_cast<unsigned char>(nibble(text[0]));
        i = 1;
    }
    for (; i + 1 < count; i += 2) {
        piece[n++] = static_cast<unsigned char>((nibble(text[i]) << 4) + nibble(text[i + 1]));
        // n grows by one per byte, so the test for equality cannot miss the full mark, even when
        // the odd digit has shifted the count.
        if (n == static_cast<int>(sizeof piece)) {
            out.append(piece, static_cast<uint32_t>(n));
            n = 0;
        }
    }
    out.append(piece, static_cast<uint32_t>(n));
}

bool StringBuffer::hexDecodeInto(DataBuffer &out) const
{
    uint32_t before = out.getSize();
    hexToBytes(m_data, m_length, out);
    // The bytes above are the lenient reading; an odd count or anything but
    // hex digits (a blank, a line break) means they are not the data's.
    bool digitsOnly = m_length % 2 == 0;
    for (int i = 0; digitsOnly && i < m_length; ++i)
        digitsOnly = hexDigitValue(static_cast<unsigned char>(m_data[i])) >= 0;
    // The size comparison catches an append in hexToBytes that did not add its bytes, since
    // hexToBytes itself reports nothing.
    return out.getSize() - before == (static_cast<uint32_t>(m_length) + 1u) / 2 && digitsOnly;
}

// ---- splitting ----

namespace {
// Gathers one piece in a local run of 255 bytes and hands it to the array.
class PieceBuilder {
public:
    explicit PieceBuilder(ExtPtrArray &out) : m_out(out) {}
    // The builder owns the piece until the array has accepted it, so a split that breaks off early
    // does not leak the unfinished one.
    ~PieceBuilder() { delete m_piece; }
    bool add(char c)
    {
        if (!m_piece && !(m_piece = StringBuffer::createNewSB()))
            return false;
        m_run[m_n++] = c;
        if (m_n == static_cast<int>(sizeof m_run))
            return flushRun();
        return true;
    }
    bool finish()
    {
        // A piece is created here even if no character was added, so two delimiters in a row
        // produce an empty StringBuffer.
        if (!m_piece && !(m_piece = StringBuffer::createNewSB()))
            return false;
        if (!flushRun())
            return false;
        m_piece->shrinkToFit();
        if (!m_out.appendPtr(m_piece))
            return false;
        // The array holds the pointer now. Without this reset the destructor would delete a piece
        // that the array still refers to, and the next add would write into it.
        m_piece = nullptr;
        return true;
    }

private:
    bool flushRun()
    {
        bool ok = m_piece->appendN(m_run, m_n);
        m_n = 0;
        return ok;
    }
    ExtPtrArray &m_out;
    StringBuffer *m_piece = nullptr;
    char m_run[255];
    int m_n = 0;
};
} // namespace

bool StringBuffer::splitImpl(ExtPtrArray &out, const char *delims, int ndelims, bool quoteAware,
                             bool escapeAware) const
{
    // Empty text yields no piece at all, while a delimiter at the end yields an empty last one:
    // "a,b," gives "a", "b" and "". When false is returned, the pieces finished so far remain in
    // out.
    if (m_length == 0 || m_data[0] == 0)
        return true;
    PieceBuilder piece(out);
    bool inQuotes = false;
    bool escaped = false;
    for (const char *p = m_data; *p; ++p) {
        char c = *p;
        bool ok;
        // The escape test comes first so that an escaped quote does not switch inQuotes and an
        // escaped delimiter does not split. Backslashes and quotes stay in the pieces: a\,b,c
        // gives a\,b and c. A quote that is never closed keeps the rest of the text together.
        if (escaped) {
            escaped = false;
            ok = piece.add(c);
        } else if (escapeAware && c == '\\') {
            escaped = true;
            ok = piece.add(c);
        } else if (quoteAware && c == '"') {
            inQuotes = !inQuotes;
            ok = piece.add(c);
        } else if (!inQuotes && std::memchr(delims, c, static_cast<size_t>(ndelims))) {
            ok = piece.finish();
        } else {
            ok = piece.add(c);
        }
        if (!ok)
            return false;
    }
    return piece.finish();
}

bool StringBuffer::split(ExtPtrArray &out, char delimiter, bool quoteAware, bool escapeAware) const
{
    return splitImpl(out, &delimiter, 1, quoteAware, escapeAware);
}

bool StringBuffer::splitOnAnyOf(ExtPtrArray &out, const char *delimiters, bool quoteAware, bool escapeAware) const
{
    // Without delimiters nothing matches, and the whole text up to its first NUL becomes one
    // piece.
    if (!delimiters)
        delimiters = "";
    return splitImpl(out, delimiters, static_cast<int>(std::strlen(delimiters)), quoteAware, escapeAware);
}

bool StringBuffer::splitIntoLines(ExtPtrArray &out) const
{
    // Works on a copy because the line ends are rewritten and this object is const. A CR without
    // an LF is no line end here and stays in its line.
    StringBuffer copy(static_cast<unsigned>(m_length) + 4u);
    if (!copy.appendN(m_data, m_length))
        return false;
    copy.replaceAllOccurrences("\r\n", "\n");
    return copy.splitOnAnyOf(out, "\n", false, false);
}

// ---- name and value ----

void StringBuffer::splitNameValue(StringBuffer &name, StringBuffer &value, bool stripQuotes) const
{
    // Both outputs are emptied before the text is read, so neither may be this object.
    name.clear();
    value.clear();
    const char *p = m_data;
    while (*p && isWhite(*p))
        ++p;
    const char *eq = std::strchr(p, '=');
    // The first '=' divides the text; later ones belong to the value. Without any, the whole text
    // is the name and the value stays empty.
    name.appendN(p, eq ? static_cast<int>(eq - p) : static_cast<int>(std::strlen(p)));
    name.trimWhitespace();
    if (!eq)
        return;
    p = eq + 1;
    while (*p && isWhite(*p))
        ++p;
    if (!*p)
        return;
    if (stripQuotes && *p == '"')
        ++p;
    value.append(p);
    // Trimming must come before the look at the last character, or a blank behind the closing
    // quote would hide it. Each quote is removed on its own, without checking for its partner.
    value.trimWhitespace();
    if (stripQuotes && value.lastChar() == '"')
        value.shorten(1);
}

bool StringBuffer::getParamValue(const char *name, StringBuffer &value) const
{
    // value is emptied first, so it must not be this object, nor may name point into its text.
    value.clear();
    if (!name)
        return false;
    StringBuffer key(name);
    key.trimWhitespace();
    key.appendChar('=');
    const char *p = std::strstr(m_data, key.getString());
    if (!p)
        return false;
    // The value runs to the next ';' or the end of the text and is neither trimmed nor unquoted:
    // in "a=1;b=2" the name b gives "2".
    p += key.getLength();
    const char *end = std::strchr(p, ';');
    value.appendN(p, end ? static_cast<int>(end - p) : static_cast<int>(std::strlen(p)));
    return true;
}

// ---- conversions and texts ----

void StringBuffer::encodeXmlEntities()
{
    // The ampersand has to go first; later it would also hit those of the new entities and turn
    // "&lt;" into "&amp;lt;". For the same reason a second call encodes the text again.
    replaceAllOccurrences("&", "&amp;");
    replaceAllOccurrences("<", "&lt;");
    replaceAllOccurrences(">", "&gt;");
    replaceAllOccurrences("\"", "&quot;");
}

void StringBuffer::toCRLF()
{
    // Removing every CR first keeps an existing CRLF from growing to CR CR LF. A CR that stands
    // alone is lost as well.
    removeChar('\r');
    replaceAllOccurrences("\n", "\r\n");
}

void StringBuffer::toLF()
{
    replaceAllOccurrences("\r\n", "\n");
}

bool StringBuffer::replaceByConversion(int from, int to)
{
    if (!isValidObject())
        return false;
    DataBuffer converted;
    LogNull quiet;
    EncodingConvert conv;
    const bool ok = conv.EncConvert(from, to, reinterpret_cast<const unsigned char *>(m_data),
                                    static_cast<uint32_t>(m_length), converted, quiet);
    // The length is a signed 32-bit number, and the terminator needs one byte more: 0x7FFFFFFE + 1
    // is the largest int.
    if (converted.getSize() > 0x7FFFFFFEu)
        return false;
    StringBuffer result;
    if (!result.appendN(reinterpret_cast<const char *>(converted.getData()), static_cast<int>(converted.getSize())))
        return false;
    // The swap comes last, so each early return above leaves the text as it was.
    swapContents(result);
    return ok;
}

bool StringBuffer::convertEncoding(int fromCodePage, int toCodePage)
{
    if (m_length == 0 || fromCodePage == 0 || toCodePage == 0)
        return true;
    // ASCII bytes mean the same in these code pages, so 7-bit text needs no conversion.
    if (fromCodePage == 437 && (toCodePage == 1252 || toCodePage == 28591 || toCodePage == 65001) && is7bit(0))
        return true;
    return replaceByConversion(fromCodePage, toCodePage);
}

bool StringBuffer::convertUtf8ToAnsi() { return replaceByConversion(65001, ansiCodePage()); }

bool StringBuffer::convertToAnsi(int fromCodePage) { return replaceByConversion(fromCodePage, ansiCodePage()); }

bool StringBuffer::convertFromAnsi(int toCodePage) { return replaceByConversion(ansiCodePage(), toCodePage); }

bool StringBuffer::is7bit(int n) const
{
    // An n of 0 or less, or one beyond the text, means the whole text.
    int end = (n <= 0 || n > m_length) ? m_length : n;
    for (int i = 0; i < end; ++i)
        if (static_cast<unsigned char>(m_data[i]) >= 0x80)
            return false;
    return true;
}

bool StringBuffer::appendWindowsErrorText(int code)
{
    StringBuffer text;
    // A code for which no message is found counts as success and appends nothing. The trim that
    // follows works on the whole buffer, so white space in front of the earlier text goes too.
    const bool ok = !formatSystemMessage(code, text) || appendSb(text);
    trimWhitespace();
    return ok;
}

bool StringBuffer::appendLastWindowsError()
{
    // errno holds the latest error only, so this must be called before anything else can change
    // it.
    return appendWindowsErrorText(errno);
}

void StringBuffer::shuffle(bool forward)
{
    const int n = m_length;
    if (n < 2)
        return;
    // The key comes from the byte sum and the length, which reordering does not change, so
    // unscramble finds the same key from the scrambled text. For "ab" and "ba" alike the sum is
    // 195 and v is 390.
    uint64_t sum = 0;
    for (int i = 0; i < n; ++i)
        sum += static_cast<unsigned char>(m_data[i]);
    uint64_t v = sum * static_cast<uint64_t>(n);
    unsigned char vb[8];
    // The byte order is fixed by shifting, so the key does not depend on the machine: 390 gives
    // 0x86, 0x01 and six zeros.
    for (int i = 0; i < 8; ++i)
        vb[i] = static_cast<unsigned char>(v >> (8 * i));
    unsigned char key[16];
    Md5 md5;
    md5.digestBytes(vb, 8, key);

    auto *perm = static_cast<uint32_t *>(allocNoThrow(static_cast<size_t>(n) * sizeof(uint32_t)));
    // Without memory the text stays as it is, and the caller is not told.
    if (!perm)
        return;
    for (int i = 0; i < n; ++i)
        perm[i] = static_cast<uint32_t>(i);
    uint64_t d = 0;
    for (int i = 0, j = 0; i < n; ++i, j = (j + 1) % 16) {
        // The remainder keeps d below n, so perm[d] is always inside the table.
        d = (d + key[j] + perm[i]) % static_cast<uint64_t>(n);
        std::swap(perm[i], perm[d]);
    }
    // Each swap is its own inverse, so running the same swaps from last to first restores the
    // text. The two loops must stay mirror images.
    if (forward) {
        for (int i = 0; i < n; ++i)
            std::swap(m_data[i], m_data[perm[i]]);
    } else {
        for (int i = n - 1; i >= 0; --i)
            std::swap(m_data[i], m_data[perm[i]]);
    }
    std::free(perm);
}

void StringBuffer::scramble() { shuffle(true); }
void StringBuffer::unscramble() { shuffle(false); }
