// RFC 2047 encoded words: the Q and B writers and the readers of ContentCoding.
#include "netlib/base/ContentCoding.h"
#include "netlib/base/AsciiCase.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/vqCharset.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Names that isBEncodingCharset accepts, which makes encodeMimeHeaderValue write base64; a name
// missing here, utf-8 for instance, gets the Q form. Whole names are compared, so each spelling
// needs its own entry, as shift_jis and shift-jis show.
const char *const kBCharsets[] = {"shift_jis", "shift-jis",  "Windows-31J",  "iso-2022-jp", "euc-jp",
                                  "euc-kr",    "iso-2022-kr", "gb2312",      "hz-gb-2312",  "euc-cn",
                                  "cp-936",    "euc-tw",     "big5",         "cp-950",      "cp-932",
                                  "tis-620",   "windows-874", "iso-8859-9",  "windows-1254", "iso-8859-6",
                                  "windows-1256", "cp-1256"};

// Pieces of a long value hold at least this many UTF-16 units before the space that ends them.
constexpr uint32_t kPieceUnits = 30;

// Printable ASCII except '=', '?' and '_': '=' starts a hex escape, '?' could close the word early
// and '_' stands for a space. decodeQEncodingAlloc uses the same test to decide which literal
// bytes it keeps, so a changed range alters reading as well as writing.
bool qCopyOnWrite(unsigned char c)
{
    return (c >= 33 && c <= 60) || c == 62 || (c >= 64 && c <= 94) || (c >= 96 && c <= 126);
}

// Returns a NUL-terminated block that the caller releases with std::free, or null with outLen 0
// when memory runs out. With commas set, a comma is written as =2C instead of standing for itself.
char *qEncode(const unsigned char *bytes, uint32_t count, uint32_t &outLen, bool commas)
{
    outLen = 0;
    // The worst case is three characters for each byte, plus the NUL. The count is widened before
    // the multiplication so that the product is not formed in 32 bits where size_t is wider.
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
            // The high four bits come first: byte 0xC3 gives 12 and 3, written "=C3". A literal
            // underscore also lands here and becomes "=5F", or it would be read back as a space.
            out[n++] = '=';
            out[n++] = kHexDigitsUpper[c >> 4];
            out[n++] = kHexDigitsUpper[c & 15];
        }
    }
    out[n] = 0;
    outLen = n;
    return out;
}

// Filled by readWord. When ok is false, charset and form may already hold parts of the rejected
// text, so test ok before using the other fields.
struct WordSplit {
    bool ok = false;
    size_t end = 0; // index after "?="
    std::string charset;
    char form = 'Q';
    std::string payload;
};

// Reads the word starting at start ("=?"); ok false when it is not a
// complete encoded word (the form is B or Q, closed by "?=").
WordSplit readWord(const std::string &s, size_t start)
{
    // For "=?utf-8?Q?a_b?=" at start 0, q1 is 7, the form is at 8 and the payload starts at 10;
    // the closing "?=" is found at 13, which makes end 15.
    WordSplit w;
    const size_t q1 = s.find('?', start + 2);
    if (q1 == std::string::npos || q1 + 1 >= s.size())
        return w;
    w.charset = s.substr(start + 2, q1 - start - 2);
    const char form = s[q1 + 1];
    if (form != 'B' && form != 'b' && form != 'Q' && form != 'q')
        return w;
    w.form = (form == 'B' || form == 'b') ? 'B' : 'Q';
    if (q1 + 2 >= s.size() || s[q1 + 2] != '?' || q1 + 3 >= s.size())
        return w;
    // The search starts behind the '?' that follows the form. Otherwise a payload that begins with
    // an escape, as in "?Q?=C3", would supply a false "?=" right there.
    const size_t close = s.find("?=", q1 + 3);
    if (close == std::string::npos)
        return w;
    w.payload = s.substr(q1 + 3, close - q1 - 3);
    w.end = close + 2;
    w.ok = true;
    return w;
}

// An empty string counts as folding space too, so two encoded words that touch are treated like
// two words with blanks between them.
bool isFoldingSpace(const std::string &s)
{
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

// The payload's bytes in UTF-8 (convert) or as they are.
void wordText(const WordSplit &w, bool convert, DataBuffer &text, LogBase &log)
{
    DataBuffer raw;
    if (w.form == 'B') {
        ContentCoding::decodeBase64ToDb(w.payload.data(), static_cast<uint32_t>(w.payload.size()), raw);
    } else {
        uint32_t n = 0;
        unsigned char *b = ContentCoding::decodeQEncodingAlloc(w.payload.data(), static_cast<int>(w.payload.size()), n);
        if (b) {
            raw.append(b, n);
            std::free(b);
        }
    }
    // A word labelled 8bit is read as if it said utf-8, so its bytes pass through without
    // conversion.
    const char *charset = asciiCaseCompare(w.charset.c_str(), "8bit") == 0 ? "utf-8" : w.charset.c_str();
    const int codePage = EncodingConvert::codePageForText(charset, raw.getData(), raw.getSize());
    // Code page 0 means the charset is not known; those bytes and text already in UTF-8 skip the
    // converter and are handed over unchanged below.
    if (convert && codePage != 0 && asciiCaseCompare(charset, "utf-8") != 0) {
        EncodingConvert conv;
        const bool ok = conv.EncConvert(codePage, 65001, raw.getData(), raw.getSize(), text, log);
        // A charset the library names but cannot read counts as unknown.
        if (ok || text.getSize() > 0 || raw.getSize() == 0)
            return;
        text.clear();
    }
    // Moves the block instead of copying it. This also replaces whatever text held before, so the
    // function sets text rather than adding to it.
    text.takeFrom(raw);
}

// The common reader. convert: charset conversion to UTF-8; commas: protect them.
void decodeWords(const StringBuffer &in, bool convert, bool commas, bool &hadComma, DataBuffer &out, LogBase &log)
{
    // The input is copied first and out is only appended to. Each turn of the loop moves pos at
    // least two characters on, past either a whole word or a stray "=?", so the reading ends on
    // malformed input too.
    const std::string s(in.getString(), static_cast<size_t>(in.getLength()));
    hadComma = false;
    size_t pos = 0;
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
            // Not a complete encoded word: the "=?" is plain text, and the
            // reading goes on after it.
            out.append(between.data(), static_cast<uint32_t>(between.size()));
            out.append("=?", 2);
            pos = at + 2;
            prevWasWord = false;
            continue;
        }
        // Blanks between two encoded words only fold the line and are dropped: "=?utf-8?Q?a?=
        // =?utf-8?Q?b?=" gives "ab". Blanks next to plain text, or after a rejected "=?", are
        // content and stay.
        if (!(prevWasWord && isFoldingSpace(between)))
            out.append(between.data(), static_cast<uint32_t>(between.size()));
        if (!w.payload.empty()) {
            DataBuffer text;
            wordText(w, convert, text, log);
            // Only commas that come out of a decoded word are replaced. Commas in the plain text
            // between words stay as they are, so a caller can still tell separators from commas
            // inside a name.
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
        // A word with an empty payload adds nothing but still counts as a word, so the blanks
        // between it and the next one are dropped.
        pos = w.end;
        prevWasWord = true;
    }
}

// The string is emptied before the text is copied in, so text must not point into sb. The callers
// meet this by decoding into a buffer of their own.
void replaceText(StringBuffer &sb, const DataBuffer &text)
{
    sb.clear();
    sb.appendN(reinterpret_cast<const char *>(text.getData()), static_cast<int>(text.getSize()));
}

void appendWord(StringBuffer &out, const char *charset, char form, const char *payload, uint32_t len)
{
    out.append("=?");
    out.append(charset);
    out.append(form == 'B' ? "?B?" : "?Q?");
    out.appendN(payload, static_cast<int>(len));
    out.append("?=");
}

// Where the piece of a long value that starts at `start` ends: at the end when
// the rest holds at most kPieceUnits units, else just before the first space
// at unit kPieceUnits or later (or at the end when there is none). unitsOf
// tells how many UTF-16 units the element at an index begins (0 for the inner
// bytes of a character); isSpace whether it is a space.
template <typename UnitsOf, typename IsSpace>
uint32_t pieceEnd(uint32_t start, uint32_t total, UnitsOf unitsOf, IsSpace isSpace)
{
    // With 40 one-unit characters and spaces at 10 and 32, the first space comes too early and the
    // second ends the piece at 32. The next piece starts on that space and, with 8 units left,
    // runs to the end.
    uint32_t units = 0;
    uint32_t space = total;
    for (uint32_t k = start; k < total; ++k) {
        // Units are tested before those of k are added, so the space that opens a piece sees 0 and
        // cannot end it. Each piece is therefore longer than nothing, which the callers' loops
        // depend on to finish.
        if (space == total && units >= kPieceUnits && isSpace(k))
            space = k;
        units += unitsOf(k);
    }
    return units <= kPieceUnits ? total : space;
}

} // namespace

char *ContentCoding::encodeQEncoding(const unsigned char *bytes, uint32_t count, uint32_t &outLen)
{
    return qEncode(bytes, count, outLen, false);
}

char *ContentCoding::encodeQEncodingNoComma(const unsigned char *bytes, uint32_t count, uint32_t &outLen)
{
    return qEncode(bytes, count, outLen, true);
}

// A count of zero or less means that text is NUL-terminated and its length is measured. The result
// ends in a NUL but may contain others from "=00", so use outLen for its length. The caller
// releases it with std::free.
unsigned char *ContentCoding::decodeQEncodingAlloc(const char *text, int count, uint32_t &outLen)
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
            // An escape needs two more characters inside the text, so "=4" at the very end is no
            // escape. An '=' without two hex digits is kept as itself, and the characters after it
            // are then read normally.
            const int hi = i + 2 < n ? hexDigitValue(static_cast<unsigned char>(text[i + 1])) : -1;
            const int lo = i + 2 < n ? hexDigitValue(static_cast<unsigned char>(text[i + 2])) : -1;
            if (hi >= 0 && lo >= 0) {
                out[k++] = static_cast<unsigned char>(hi * 16 + lo);
                i += 2;
            } else {
                out[k++] = '=';
            }
        } else if (c == ' ' || qCopyOnWrite(c) || c >= 160) {
            // Literal control characters, '?' and bytes 127 to 159 match no branch and are
            // dropped; bytes from 160 up are kept although the encoder would have escaped them.
            out[k++] = c;
        }
    }
    out[k] = 0;
    outLen = k;
    return out;
}

// Copies the base64 text out of a temporary string into a block that the caller releases with
// std::free. On failure the result is null and outLen stays 0.
char *ContentCoding::encodeBase64Alloc(const unsigned char *bytes, uint32_t count, uint32_t &outLen)
{
    outLen = 0;
    StringBuffer text;
    if (!encodeBase64NoCrlf(bytes, count, text))
        return nullptr;
    const auto len = static_cast<size_t>(text.getLength());
    char *out = static_cast<char *>(allocNoThrow(len + 1));
    if (out) {
        std::memcpy(out, text.getString(), len + 1);
        outLen = static_cast<uint32_t>(len);
    }
    return out;
}

bool ContentCoding::isBEncodingCharset(const char *charset)
{
    if (!charset)
        return false;
    for (const char *c : kBCharsets)
        if (asciiCaseCompare(charset, c) == 0)
            return true;
    return false;
}

// Appends one whole word, however long the input is; cutting is left to encodeMultiWord. Empty
// input appends nothing and counts as success. A null or empty charset is labelled utf-8, without
// any conversion of the bytes.
bool ContentCoding::qEncodeWord(const unsigned char *bytes, uint32_t count, const char *charset,
                                StringBuffer &out) const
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

bool ContentCoding::encodeBEncodedWord(const unsigned char *bytes, uint32_t count, const char *charset,
                                       StringBuffer &out)
{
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

// Chooses between copying, base64 and Q by looking at the value and the charset name. A null
// charset is not in the table and so takes the Q route.
bool ContentCoding::encodeMimeHeaderValue(const unsigned char *bytes, uint32_t count, const char *charset,
                                          StringBuffer &out) const
{
    if (!bytes || count == 0)
        return true;
    // Only the first 100 bytes are searched for the mark of an existing encoded word; a value that
    // has one is copied as it is, so that it is not encoded twice. The copy supplies the NUL that
    // the search needs.
    const std::string head(reinterpret_cast<const char *>(bytes), count < 100 ? count : 100);
    if (findSubstringNoCase(head.c_str(), "?Q?") || findSubstringNoCase(head.c_str(), "?B?"))
        return out.appendN(reinterpret_cast<const char *>(bytes), static_cast<int>(count));
    if (isBEncodingCharset(charset))
        return encodeBEncodedWord(bytes, count, charset, out);
    return qEncodeWord(bytes, count, charset, out);
}

// Writes a short value as one word and a long one as several words on folded lines. Bytes are
// expected in codePage, with charset being the label put into each word; the two must agree, since
// nothing here compares them.
bool ContentCoding::encodeMultiWord(char form, const unsigned char *bytes, uint32_t count, int codePage,
                                    const char *charset, StringBuffer &out) const
{
    if (!bytes || count == 0)
        return true;
    bool onlyBlanks = true;
    for (uint32_t i = 0; i < count && onlyBlanks; ++i)
        onlyBlanks = bytes[i] == ' ' || bytes[i] == '\t';
    if (onlyBlanks)
        return out.appendN(reinterpret_cast<const char *>(bytes), static_cast<int>(count));
    if (codePage == 0)
        codePage = 65001;
    if (form == 'B') {
        bool needs = false;
        // These encodings switch character sets with escape sequences of seven-bit bytes, so a
        // test for bytes of 128 and above would take such text for plain ASCII. The Q form has no
        // such shortcut and encodes plain ASCII as well.
        const bool iso2022jp = codePage >= 50220 && codePage <= 50225;
        for (uint32_t i = 0; i < count && !needs; ++i)
            needs = bytes[i] >= 128 || (iso2022jp && (bytes[i] == 27 || bytes[i] == '$' || bytes[i] == '['));
        if (!needs)
            return out.appendN(reinterpret_cast<const char *>(bytes), static_cast<int>(count));
    }
    auto word = [&](const unsigned char *b, uint32_t n, StringBuffer &to) {
        return form == 'B' ? encodeBEncodedWord(b, n, charset, to) : qEncodeWord(b, n, charset, to);
    };
    // This limit counts bytes, not UTF-16 units: up to 60 bytes make a single word, even where a
    // longer value would have been cut at a space.
    if (count <= 2 * kPieceUnits)
        return word(bytes, count, out);

    // Words are gathered apart so that a value that fails half-way writes nothing.
    StringBuffer words;
    auto addPiece = [&](const unsigned char *b, uint32_t n) {
        // decodeWords drops this fold between words. The space at which a piece was cut is not
        // lost with it, because it is encoded as the first character of the following word.
        if (words.getLength() > 0 && !words.append("\r\n\t"))
            return false;
        return word(b, n, words);
    };
    if (codePage == 65001) {
        // UTF-8 is cut on its own bytes: a space is never inside a character,
        // and characters beyond U+FFFF (two units) survive, which the
        // converter's UTF-8 reading would drop.
        auto unitsOf = [bytes](uint32_t k) {
            const unsigned char b = bytes[k];
            // Continuation bytes count 0, so a character is counted once at its lead byte: C3 A9
            // gives 1 and 0, and a four-byte character gives 2, 0, 0, 0.
            return (b & 0xC0) == 0x80 ? 0u : (b >= 0xF0 ? 2u : 1u);
        };
        auto isSpace = [bytes](uint32_t k) { return bytes[k] == ' '; };
        for (uint32_t start = 0; start < count;) {
            const uint32_t end = pieceEnd(start, count, unitsOf, isSpace);
            if (!addPiece(bytes + start, end - start))
                return false;
            start = end;
        }
        return out.appendSb(words);
    }

    EncodingConvert conv;
    LogNull quiet;
    DataBuffer utf16;
    // In other charsets a byte need not be a character, so the cuts are sought in UTF-16. Each
    // piece is converted back by itself, which lets each word be decoded without the one before
    // it.
    if (!conv.EncConvert(codePage, 1200, bytes, count, utf16, quiet))
        return false;
    const unsigned char *u = utf16.getData();
    const uint32_t total = utf16.getSize() / 2;
    auto unitsOf = [](uint32_t) { return 1u; };
    // Indexes count units, so the bytes of unit k are at 2k and 2k + 1, low byte first. The second
    // byte must be 0, or a character such as U+0120 would pass for a space.
    auto isSpace = [u](uint32_t k) { return u[2 * k] == ' ' && u[2 * k + 1] == 0; };
    for (uint32_t start = 0; start < total;) {
        const uint32_t end = pieceEnd(start, total, unitsOf, isSpace);
        DataBuffer piece;
        if (!conv.EncConvert(1200, codePage, u + 2 * start, 2 * (end - start), piece, quiet) ||
            !addPiece(piece.getData(), piece.getSize()))
            return false;
        start = end;
    }
    return out.appendSb(words);
}

bool ContentCoding::encodeMimeHeaderQ(const unsigned char *bytes, uint32_t count, int codePage, const char *charset,
                                      StringBuffer &out) const
{
    return encodeMultiWord('Q', bytes, count, codePage, charset, out);
}

bool ContentCoding::encodeMimeHeaderB(const unsigned char *bytes, uint32_t count, int codePage, const char *charset,
                                      StringBuffer &out) const
{
    return encodeMultiWord('B', bytes, count, codePage, charset, out);
}

// Decodes into a separate buffer and then replaces the content of sb, since the input must stay
// readable until the last word is done.
void ContentCoding::decodeMimeHeaderToUtf8(StringBuffer &sb, LogBase &log)
{
    DataBuffer out;
    bool hadComma = false;
    decodeWords(sb, true, false, hadComma, out, log);
    replaceText(sb, out);
    sb.setCharsetHint(2);
}

// hadComma reports whether a "_COMMA_" was written, so the caller knows if there is anything to
// turn back after splitting the value.
void ContentCoding::decodeMimeHeaderProtectCommas(StringBuffer &sb, LogBase &log, bool &hadComma)
{
    DataBuffer out;
    decodeWords(sb, true, true, hadComma, out, log);
    replaceText(sb, out);
}

// Appends to out without emptying it. The bytes keep the charset of the word they came from, so
// words in different charsets give mixed bytes.
void ContentCoding::decodeEncodedWordsRaw(const StringBuffer &sb, DataBuffer &out)
{
    bool hadComma = false;
    LogNull quiet;
    decodeWords(sb, false, false, hadComma, out, quiet);
}
