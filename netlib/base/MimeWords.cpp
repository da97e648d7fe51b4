/*
 * Converts header text to and from encoded words, with charset conversion going through UTF-16
 * units. The writers build Q or Base64 text in a temporary block, wrap it with appendWord and free
 * it; encodeMulti takes long values through UTF-16 first so that it can cut them at blanks. The
 * header readers share decodeWords, which splits the value at "=?", decodes each payload and, when
 * asked, turns it into UTF-8. Output is appended piece by piece, so a failure partway can leave
 * earlier pieces in it.
 */
#include "netlib/base/MimeWords.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

namespace {

// Whole names are compared, ignoring case, so each spelling needs its own entry, as with
// "shift_jis" and "shift-jis".
const char *const kBCharsets[] = {"shift_jis", "shift-jis",  "Windows-31J",  "iso-2022-jp", "euc-jp",
                                  "euc-kr",    "iso-2022-kr", "gb2312",      "hz-gb-2312",  "euc-cn",
                                  "cp-936",    "euc-tw",     "big5",         "cp-950",      "cp-932",
                                  "tis-620",   "windows-874", "iso-8859-9",  "windows-1254", "iso-8859-6",
                                  "windows-1256", "cp-1256"};

const char kHex[] = "0123456789ABCDEF";
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 controls, as Windows does.
const uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes that stand for themselves in Q text: printable ASCII except '=' (61), which starts an
// escape, '?' (63), which delimits the parts of a word, and '_' (95), which stands for a blank.
// decodeQEncodingAlloc uses the same set to decide which unescaped characters to keep.
bool qCopyOnWrite(unsigned char c)
{
    return (c >= 33 && c <= 60) || c == 62 || (c >= 64 && c <= 94) || (c >= 96 && c <= 126);
}

int hexVal(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// At worst each byte becomes three characters, hence count * 3 + 1 with the NUL. The bytes C3 A9
// 2C become "=C3=A9," with length 7, or "=C3=A9=2C" with length 9 when commas is set.
char *qEncode(const unsigned char *bytes, uint32_t count, uint32_t &outLen, bool commas)
{
    outLen = 0;
    char *out = static_cast<char *>(allocNoThrow(static_cast<size_t>(count) * 3 + 1));
    if (!out)
        return nullptr;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char c = bytes[i];
        if (c == ' ') {
            out[n++] = '_';
        } else if (qCopyOnWrite(c) && !(commas && c == ',')) {
            out[n++] = static_cast<char>(c);
        } else {
            out[n++] = '=';
            out[n++] = kHex[c >> 4];
            out[n++] = kHex[c & 15];
        }
    }
    out[n] = 0;
    outLen = n;
    return out;
}

} // namespace

void MimeWords::decodeBase64(const char *text, uint32_t len, DataBuffer &out)
{
    uint32_t acc = 0;
    int bits = 0;
    for (uint32_t i = 0; i < len && text; ++i) {
        const char c = text[i];
        if (c == '=')
            break;
        const char *p = std::strchr(kB64, c);
        // strchr also finds the terminating NUL of the alphabet, so without the test of c a zero
        // byte would count as value 64.
        if (!p || !c)
            continue;
        acc = (acc << 6) | static_cast<uint32_t>(p - kB64);
        bits += 6;
        if (bits >= 8) {
            // bits counts the bits waiting in acc. For "TW" the values 19 and 22 make acc 1238
            // with 12 bits; 1238 >> 4 is 77, 'M', and the 4 bits left, value 6, wait for the next
            // character. Bits left over at the end of the text are dropped.
            bits -= 8;
            out.appendChar(static_cast<unsigned char>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
}

namespace {

// The lead byte shows the length and each later byte carries six bits: U+20AC splits into 2, 2 and
// 0x2C and is written E2 82 AC.
void appendUtf8(uint32_t cp, DataBuffer &out)
{
    unsigned char b[4];
    uint32_t n;
    if (cp < 0x80) {
        b[0] = static_cast<unsigned char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        b[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        b[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        b[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        b[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        b[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        b[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        b[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        b[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        b[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    out.append(b, n);
}

// One code point from UTF-8 at i; false on a malformed sequence.
bool nextUtf8(const unsigned char *s, uint32_t n, uint32_t &i, uint32_t &cp)
{
    const unsigned char c = s[i];
    uint32_t need;
    if (c < 0x80) {
        cp = c;
        ++i;
        return true;
    } else if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F;
        need = 1;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F;
        need = 2;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07;
        need = 3;
    } else {
        return false;
    }
    // i + need is the index of the last byte of the sequence, so it must stay below n. A sequence
    // cut off by the end is malformed, and i is left unmoved.
    if (i + need >= n)
        return false;
    for (uint32_t k = 1; k <= need; ++k) {
        if ((s[i + k] & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    i += need + 1;
    // Four-byte forms can spell values above 0x10FFFF, which a surrogate pair cannot express.
    return cp <= 0x10FFFF;
}

struct WordSplit {
    bool ok = false;
    size_t end = 0; // index after "?="
    std::string charset;
    char form = 'Q';
    std::string payload;
};

// Reads the word starting at start ("=?"); ok false when it is malformed.
WordSplit readWord(const std::string &s, size_t start)
{
    WordSplit w;
    const size_t q1 = s.find('?', start + 2);
    if (q1 == std::string::npos || q1 + 1 >= s.size())
        return w;
    w.charset = s.substr(start + 2, q1 - start - 2);
    w.form = (s[q1 + 1] == 'B' || s[q1 + 1] == 'b') ? 'B' : 'Q';
    if (q1 + 2 >= s.size() || s[q1 + 2] != '?' || q1 + 3 >= s.size())
        return w;
    // The search starts behind the second delimiter, because its '?' followed by a payload
    // beginning with '=' would look like the end mark. In "=?utf-8?Q?=41?=" q1 is 7, the search
    // starts at 10 and finds 13, so the payload is "=41" and end is 15.
    const size_t close = s.find("?=", q1 + 3);
    if (close == std::string::npos)
        return w;
    w.payload = s.substr(q1 + 3, close - q1 - 3);
    w.end = close + 2;
    w.ok = true;
    return w;
}

bool isFoldingSpace(const std::string &s)
{
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

// The common reader. convert: charset conversion to UTF-8; commas: protect them.
void decodeWords(const std::string &s, bool convert, bool commas, bool &hadComma, DataBuffer &out)
{
    hadComma = false;
    size_t pos = 0;
    // Needs no reset: once a word has been read, each pass starts right behind one, so between is
    // then exactly the text between two words.
    bool prevWasWord = false;
    while (pos < s.size()) {
        const size_t at = s.find("=?", pos);
        const std::string between = s.substr(pos, at == std::string::npos ? std::string::npos : at - pos);
        if (at == std::string::npos) {
            out.append(between.data(), static_cast<uint32_t>(between.size()));
            return;
        }
        WordSplit w = readWord(s, at);
        if (!w.ok) {
            // The malformed word and everything after it are dropped.
            out.append(between.data(), static_cast<uint32_t>(between.size()));
            return;
        }
        // Two words parted by a line fold join directly, while "a" between them keeps its
        // surrounding blanks. Whitespace after the last word is kept, since the branch for no
        // further "=?" copies it.
        if (!(prevWasWord && isFoldingSpace(between)))
            out.append(between.data(), static_cast<uint32_t>(between.size()));
        // An empty payload adds nothing, and decodeQEncodingAlloc would take count 0 as a request
        // to read up to the NUL.
        if (!w.payload.empty()) {
            DataBuffer raw;
            if (w.form == 'B') {
                MimeWords::decodeBase64(w.payload.data(), static_cast<uint32_t>(w.payload.size()), raw);
            } else {
                uint32_t n = 0;
                unsigned char *b = MimeWords::decodeQEncodingAlloc(w.payload.data(), static_cast<int>(w.payload.size()), n);
                if (b) {
                    raw.append(b, n);
                    std::free(b);
                }
            }
            DataBuffer text;
            std::string cs = w.charset;
            if (strcasecmp(cs.c_str(), "8bit") == 0)
                cs = "utf-8";
            const int cp = mimecs::codePageOfName(cs.c_str());
            // Bytes that are UTF-8 already, have an unknown charset or fail to convert are passed
            // on as decoded.
            if (!convert || cp == 65001 || cp == 0 || !mimecs::toUtf8(cp, raw.getData(), raw.getSize(), text))
                text.takeFrom(raw);
            // Commas in the plain text between words were copied as they are, so a caller can
            // still split a list at those. Marking follows the conversion and so sees the final
            // UTF-8 text.
            if (commas) {
                for (uint32_t i = 0; i < text.getSize(); ++i) {
                    const unsigned char c = text.getData()[i];
                    if (c == ',') {
                        out.append("_COMMA_", 7);
                        hadComma = true;
                    } else {
                        out.appendChar(c);
                    }
                }
            } else {
                out.appendDb(text);
            }
        }
        pos = w.end;
        prevWasWord = true;
    }
}

std::string sbString(const StringBuffer &sb) { return std::string(sb.getString(), static_cast<size_t>(sb.getLength())); }

void appendWord(StringBuffer &out, const char *charset, char form, const char *payload, uint32_t len)
{
    out.append("=?");
    out.append(charset);
    out.append(form == 'B' ? "?B?" : "?Q?");
    out.appendN(payload, static_cast<int>(len));
    out.append("?=");
}

} // namespace

namespace mimecs {

// A caller has to tell the 0 for an unknown name apart before converting, since toUtf16 and
// fromUtf16 take code page 0 as UTF-8.
int codePageOfName(const char *charset)
{
    if (!charset || !*charset)
        return 0;
    struct Name {
        const char *name;
        int cp;
    };
    static const Name names[] = {
        {"utf-8", 65001},      {"utf8", 65001},         {"us-ascii", 20127},   {"ascii", 20127},
        {"iso-8859-1", 28591}, {"iso8859-1", 28591},    {"latin1", 28591},     {"iso_8859-1", 28591},
        {"windows-1252", 1252}, {"cp1252", 1252},       {"cp-1252", 1252},
    };
    for (const Name &n : names)
        if (strcasecmp(charset, n.name) == 0)
            return n.cp;
    return 0;
}

// Units are appended as two bytes each in machine order, which is why callers can read the buffer
// back as uint16_t. On false, units may already hold the characters before the bad one.
bool toUtf16(int codePage, const unsigned char *bytes, uint32_t count, DataBuffer &units)
{
    auto put = [&units](uint32_t u) {
        const uint16_t v = static_cast<uint16_t>(u);
        units.append(&v, 2);
    };
    switch (codePage) {
    case 0:
    case 65001:
        for (uint32_t i = 0; i < count;) {
            uint32_t cp;
            if (!nextUtf8(bytes, count, i, cp))
                return false;
            // Code points from 0x10000 up take two units: U+1F600 less 0x10000 is 0xF600, whose
            // upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                put(0xD800 + (cp >> 10));
                put(0xDC00 + (cp & 0x3FF));
            } else {
                put(cp);
            }
        }
        return true;
    case 20127:
    case 28591:
        for (uint32_t i = 0; i < count; ++i)
            put(bytes[i]);
        return true;
    case 1252:
        // Only 0x80 to 0x9F differ from ISO-8859-1, so the table covers just those: 0x92 is entry
        // 18, U+2019.
        for (uint32_t i = 0; i < count; ++i)
            put(bytes[i] >= 0x80 && bytes[i] < 0xA0 ? kCp1252High[bytes[i] - 0x80] : bytes[i]);
        return true;
    default:
        return false;
    }
}

bool fromUtf16(int codePage, const uint16_t *u, uint32_t n, DataBuffer &out)
{
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t cp = u[i];
        // i + 1 < n is tested first so that u[i + 1] is not read past the end. D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600, and ++i skips the second half. A half without its
        // partner goes on as a code point of its own.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        }
        switch (codePage) {
        case 0:
        case 65001:
            appendUtf8(cp, out);
            break;
        case 20127:
        case 28591:
            if (cp > (codePage == 20127 ? 0x7Fu : 0xFFu))
                return false;
            out.appendChar(static_cast<unsigned char>(cp));
            break;
        case 1252: {
            if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
                out.appendChar(static_cast<unsigned char>(cp));
                break;
            }
            // The table is searched backwards from code point to byte: U+20AC at entry 0 gives
            // 0x80. A code point found nowhere, such as U+0100, ends the conversion.
            int found = -1;
            for (int k = 0; k < 32; ++k)
                if (kCp1252High[k] == cp)
                    found = k;
            if (found < 0)
                return false;
            out.appendChar(static_cast<unsigned char>(0x80 + found));
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

bool toUtf8(int codePage, const unsigned char *bytes, uint32_t count, DataBuffer &out)
{
    DataBuffer units;
    if (!toUtf16(codePage, bytes, count, units))
        return false;
    return fromUtf16(65001, reinterpret_cast<const uint16_t *>(units.getData()), units.getSize() / 2, out);
}

} // namespace mimecs

char *MimeWords::encodeQEncoding(const unsigned char *bytes, uint32_t count, uint32_t &outLen)
{
    return qEncode(bytes, count, outLen, false);
}

char *MimeWords::encodeQEncodingNoComma(const unsigned char *bytes, uint32_t count, uint32_t &outLen)
{
    return qEncode(bytes, count, outLen, true);
}

// Decoding never lengthens the text, so n + 1 bytes are enough. Use outLen rather than the NUL for
// the length, because "=00" decodes to a zero byte.
unsigned char *MimeWords::decodeQEncodingAlloc(const char *text, int count, uint32_t &outLen)
{
    outLen = 0;
    if (!text)
        return nullptr;
    const size_t n = count > 0 ? static_cast<size_t>(count) : std::strlen(text);
    unsigned char *out = static_cast<unsigned char *>(allocNoThrow(n + 1));
    if (!out)
        return nullptr;
    uint32_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '_') {
            out[k++] = ' ';
        } else if (c == '=') {
            // Both digits must lie inside the text. An '=' without two hex digits is kept and the
            // characters after it are read as usual, so "=4G" stays "=4G".
            int hi = i + 2 < n ? hexVal(text[i + 1]) : -1;
            int lo = i + 2 < n ? hexVal(text[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                out[k++] = static_cast<unsigned char>(hi * 16 + lo);
                i += 2;
            } else {
                out[k++] = '=';
            }
        } else if (c == ' ' || qCopyOnWrite(c) || c >= 160) {
            out[k++] = c;
        }
    }
    out[k] = 0;
    outLen = k;
    return out;
}

char *MimeWords::encodeBase64Alloc(const unsigned char *bytes, uint32_t count, uint32_t &outLen)
{
    outLen = 0;
    // Each started group of three bytes takes four characters: 4 bytes make 2 groups, so 8
    // characters and the NUL need 9.
    const size_t need = (static_cast<size_t>(count) + 2) / 3 * 4 + 1;
    char *out = static_cast<char *>(allocNoThrow(need));
    if (!out)
        return nullptr;
    uint32_t k = 0;
    for (uint32_t i = 0; i < count; i += 3) {
        const uint32_t rem = count - i;
        // Missing bytes of the last group count as zero and their characters become '='. "Ma"
        // gives v 0x4D6100, whose six-bit values 19, 22 and 4 write "TWE=".
        const uint32_t v = (bytes[i] << 16) | (rem > 1 ? bytes[i + 1] << 8 : 0) | (rem > 2 ? bytes[i + 2] : 0);
        out[k++] = kB64[(v >> 18) & 63];
        out[k++] = kB64[(v >> 12) & 63];
        out[k++] = rem > 1 ? kB64[(v >> 6) & 63] : '=';
        out[k++] = rem > 2 ? kB64[v & 63] : '=';
    }
    out[k] = 0;
    outLen = k;
    return out;
}

bool MimeWords::isBEncodingCharset(const char *charset)
{
    if (!charset)
        return false;
    for (const char *c : kBCharsets)
        if (strcasecmp(charset, c) == 0)
            return true;
    return false;
}

bool MimeWords::qEncodeWord(const unsigned char *bytes, uint32_t count, const char *charset, StringBuffer &out) const
{
    if (!bytes || count == 0)
        return true;
    uint32_t n = 0;
    char *q = m_protectCommas ? encodeQEncodingNoComma(bytes, count, n) : encodeQEncoding(bytes, count, n);
    if (!q)
        return false;
    appendWord(out, (charset && *charset) ? charset : "utf-8", 'Q', q, n);
    std::free(q);
    return true;
}

bool MimeWords::encodeBEncodedWord(const unsigned char *bytes, uint32_t count, const char *charset, StringBuffer &out)
{
    // A null charset writes nothing and still answers true, whereas qEncodeWord falls back to
    // "utf-8".
    if (!bytes || count == 0 || !charset)
        return true;
    uint32_t n = 0;
    char *b = encodeBase64Alloc(bytes, count, n);
    if (!b)
        return false;
    appendWord(out, charset, 'B', b, n);
    std::free(b);
    return true;
}

bool MimeWords::encodeMimeHeaderValue(const unsigned char *bytes, uint32_t count, const char *charset,
                                      StringBuffer &out) const
{
    if (!bytes || count == 0)
        return true;
    // The copy supplies the NUL that the search needs. Only the first 100 bytes are examined, so a
    // mark further in does not stop the value from being encoded.
    const std::string head(reinterpret_cast<const char *>(bytes), count < 100 ? count : 100);
    if (findSubstringNoCase(head.c_str(), "?Q?") || findSubstringNoCase(head.c_str(), "?B?"))
        return out.appendN(reinterpret_cast<const char *>(bytes), static_cast<int>(count));
    if (isBEncodingCharset(charset))
        return encodeBEncodedWord(bytes, count, charset, out);
    return qEncodeWord(bytes, count, charset, out);
}

namespace {

// The multi-word writers: form 'Q' or 'B'.
bool encodeMulti(const MimeWords &mw, char form, const unsigned char *bytes, uint32_t count, int codePage,
                 const char *charset, StringBuffer &out)
{
    if (!bytes || count == 0)
        return true;
    bool onlyBlanks = true;
    for (uint32_t i = 0; i < count; ++i)
        if (bytes[i] != ' ' && bytes[i] != '\t')
            onlyBlanks = false;
    if (onlyBlanks)
        return out.appendN(reinterpret_cast<const char *>(bytes), static_cast<int>(count));
    // The code page governs the cutting only, while charset is written into the words unchecked,
    // so the caller must pass a pair that belongs together.
    if (codePage == 0)
        codePage = 65001;
    if (form == 'B') {
        bool needs = false;
        // In the B form plain ASCII is copied unencoded; the Q form has no such test. These code
        // pages can carry other characters in 7-bit escape sequences, so looking for bytes from
        // 128 up is not enough, and ESC (27), '$' and '[' count too. "Cost $5" is therefore
        // encoded under 50220 but copied under 65001.
        const bool iso2022jp = codePage >= 50220 && codePage <= 50225;
        for (uint32_t i = 0; i < count; ++i)
            if (bytes[i] >= 128 || (iso2022jp && (bytes[i] == 27 || bytes[i] == '$' || bytes[i] == '[')))
                needs = true;
        if (!needs)
            return out.appendN(reinterpret_cast<const char *>(bytes), static_cast<int>(count));
    }
    auto word = [&](const unsigned char *b, uint32_t n) {
        return form == 'B' ? MimeWords::encodeBEncodedWord(b, n, charset, out) : mw.qEncodeWord(b, n, charset, out);
    };
    if (count <= 60)
        return word(bytes, count);

    DataBuffer units;
    if (!mimecs::toUtf16(codePage, bytes, count, units)) {
        // Without a converter for this code page the value cannot be cut at
        // characters; one long word keeps it whole rather than losing it.
        return word(bytes, count);
    }
    const uint16_t *u = reinterpret_cast<const uint16_t *>(units.getData());
    const uint32_t total = units.getSize() / 2;
    uint32_t start = 0;
    bool first = true;
    while (start < total) {
        uint32_t end = total;
        if (total - start > 30) {
            end = total;
            // The cut falls at the first blank 30 or more units on, so a surrogate pair is never
            // split and each piece makes progress. The blank opens the next piece, because readers
            // drop whitespace between words and it would be lost outside one. With 70 units and
            // blanks at 12, 34 and 50, the pieces are 0 to 33 and 34 to 69: from 34 the search
            // begins at 64 and finds none.
            for (uint32_t k = start + 30; k < total; ++k)
                if (u[k] == ' ') {
                    end = k;
                    break;
                }
        }
        DataBuffer piece;
        // Each piece goes back into the original code page, so that its bytes fit the charset
        // named in the word.
        if (!mimecs::fromUtf16(codePage, u + start, end - start, piece))
            return false;
        // The tab makes the next line a continuation of the header, and decodeWords drops the
        // whole separator again between two words.
        if (!first)
            out.append("\r\n\t");
        first = false;
        if (!word(piece.getData(), piece.getSize()))
            return false;
        start = end;
    }
    return true;
}

} // namespace

bool MimeWords::encodeMimeHeaderQ(const unsigned char *bytes, uint32_t count, int codePage, const char *charset,
                                  StringBuffer &out) const
{
    return encodeMulti(*this, 'Q', bytes, count, codePage, charset, out);
}

bool MimeWords::encodeMimeHeaderB(const unsigned char *bytes, uint32_t count, int codePage, const char *charset,
                                  StringBuffer &out) const
{
    return encodeMulti(*this, 'B', bytes, count, codePage, charset, out);
}

void MimeWords::decodeMimeHeaderToUtf8(StringBuffer &sb, LogBase &)
{
    DataBuffer out;
    bool hadComma = false;
    // sbString copies the text, so sb can be cleared and refilled once decoding is done.
    decodeWords(sbString(sb), true, false, hadComma, out);
    sb.clear();
    sb.appendN(reinterpret_cast<const char *>(out.getData()), static_cast<int>(out.getSize()));
    sb.setCharsetHint(2);
}

void MimeWords::decodeMimeHeaderProtectCommas(StringBuffer &sb, LogBase &, bool &hadComma)
{
    DataBuffer out;
    decodeWords(sbString(sb), true, true, hadComma, out);
    sb.clear();
    sb.appendN(reinterpret_cast<const char *>(out.getData()), static_cast<int>(out.getSize()));
}

void MimeWords::decodeEncodedWordsRaw(const StringBuffer &sb, DataBuffer &out)
{
    bool hadComma = false;
    // With convert off, words in different charsets leave their bytes side by side in out, with
    // nothing to mark where one charset ends.
    decodeWords(sbString(sb), false, false, hadComma, out);
}
