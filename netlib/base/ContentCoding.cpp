/*
 * Turns bytes into base64, base32, quoted-printable and percent-encoded text, and reads these
 * forms back. The encoders and most readers collect output in a ChunkWriter, which has to be
 * flushed at the end to deliver its last part. The base64 readers instead share decodeBase64Block,
 * which fills an allocated block that is returned or handed to a DataBuffer. Only the line-wrapped
 * base64 and quoted-printable writers use object state, the maximum line length.
 */
#include "netlib/base/ContentCoding.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/ChunkWriter.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

using TextOut = ChunkWriter<StringBuffer, 256>;

// One group of 1-3 bytes as four characters, '=' for the missing ones.
void putBase64Group(TextOut &w, const unsigned char *p, uint32_t k, const char *alphabet)
{
    // Bytes past k are not read but taken as zero. The single byte 'M' (0x4D) gives 0x4D0000, so
    // the indexes are 19 and 16 and the group is "TQ==".
    const uint32_t v = (uint32_t(p[0]) << 16) | (k > 1 ? uint32_t(p[1]) << 8 : 0) | (k > 2 ? p[2] : 0);
    w.put(static_cast<unsigned char>(alphabet[(v >> 18) & 63]));
    w.put(static_cast<unsigned char>(alphabet[(v >> 12) & 63]));
    w.put(k > 1 ? static_cast<unsigned char>(alphabet[(v >> 6) & 63]) : '=');
    w.put(k > 2 ? static_cast<unsigned char>(alphabet[v & 63]) : '=');
}

// Accepts both letter cases; '2' to '7' give 26 to 31, and -1 marks a character outside the
// alphabet.
int base32Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= '2' && c <= '7')
        return c - '2' + 26;
    return -1;
}

// unread (when given) counts the alphabet characters that give no byte: a
// last group of a single character, and every one after the '=' that ends
// the reading (the rest of a text with padding inside it).
unsigned char *decodeBase64Block(const char *text, uint32_t n, uint32_t extra, uint32_t &outLen, bool &ok,
                                 uint32_t *unread = nullptr)
{
    outLen = 0;
    ok = true;
    if (unread)
        *unread = 0;
    // Null with ok still true means there was nothing to read, which callers must tell apart from
    // the null of a failed allocation.
    if (!text || n == 0 || text[0] == '\0')
        return nullptr;
    // The extra 4 bytes leave room for a short last group and the closing NUL. n is widened first
    // so that the product does not wrap where size_t has 64 bits.
    auto *block = static_cast<unsigned char *>(allocNoThrow(size_t(n) * 3 / 4 + 4 + extra));
    if (!block) {
        ok = false;
        return nullptr;
    }
    uint32_t acc = 0;
    int have = 0;
    bool padded = false;
    for (uint32_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        padded = c == '=';
        if (c == '=' && unread) {
            // In "QQ==QUJD" the reading ends at the first '=', and the four characters QUJD are
            // counted as unread.
            for (uint32_t k = i + 1; k < n && text[k] != '\0'; ++k)
                *unread += base64DigitValue(static_cast<unsigned char>(text[k])) >= 0 ? 1 : 0;
        }
        if (c == '\0' || c == '=')
            break;
        const int v = base64DigitValue(c);
        // Line breaks and other characters without a value are passed over and do not count as
        // unread.
        if (v < 0)
            continue;
        acc = (acc << 6) | uint32_t(v);
        if (++have == 4) {
            block[outLen++] = static_cast<unsigned char>(acc >> 16);
            block[outLen++] = static_cast<unsigned char>(acc >> 8);
            block[outLen++] = static_cast<unsigned char>(acc);
            acc = 0;
            have = 0;
        }
    }
    // An unpadded last group whose spare bits are not zero was cut: "aGVsbG"
    // is "hello" without its last character, not "hell".
    const bool cutBits = !padded && ((have == 2 && (acc & 0xF)) || (have == 3 && (acc & 0x3)));
    // In "aGVsbG" the last group "bG" gives acc 0x6C6, whose low four bits are 6, so one character
    // is counted. A single leftover character holds only 6 bits and yields no byte.
    if (unread && (have == 1 || cutBits))
        *unread += 1;
    // Two characters hold 12 bits, of which the top 8 make a byte; three hold 18 bits and make two
    // bytes. The spare low bits are dropped.
    if (have == 2) {
        block[outLen++] = static_cast<unsigned char>(acc >> 4);
    } else if (have == 3) {
        block[outLen++] = static_cast<unsigned char>(acc >> 10);
        block[outLen++] = static_cast<unsigned char>(acc >> 2);
    }
    block[outLen] = 0;
    return block;
}

// Letters, digits and the characters in keep pass through, a blank becomes the space text, and the
// rest becomes %XX. With an empty keep and "+" for the blank, "a b&" becomes "a+b%26".
bool urlEncodeWith(const void *bytes, uint32_t n, const char *keep, const char *space, StringBuffer &out)
{
    if (!bytes || n == 0)
        return true;
    ChunkWriter<StringBuffer, 50> w(out);
    const auto *p = static_cast<const unsigned char *>(bytes);
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // NUL is excluded first because strchr would find it as the terminator of keep and let it
        // through unescaped.
        if (alnum || (c != 0 && std::strchr(keep, c))) {
            w.put(c);
        } else if (c == ' ') {
            w.put(space, static_cast<int>(std::strlen(space)));
        } else {
            w.put('%');
            w.put(static_cast<unsigned char>(kHexDigitsUpper[c >> 4]));
            w.put(static_cast<unsigned char>(kHexDigitsUpper[c & 15]));
        }
    }
    return w.flush();
}

} // namespace

bool ContentCoding::encodeBase64(const void *bytes, uint32_t n, StringBuffer &out) const
{
    if (!bytes || n == 0)
        return true;
    TextOut w(out);
    const auto *p = static_cast<const unsigned char *>(bytes);
    int column = 0;
    for (uint32_t i = 0; i < n; i += 3) {
        putBase64Group(w, p + i, n - i >= 3 ? 3 : n - i, kBase64Alphabet);
        column += 4;
        // Tested after a whole group, so a line may run past the limit: 76 gives lines of 76
        // characters from 57 bytes, while 10 gives lines of 12.
        if (column >= m_maxLineLen) {
            w.put("\r\n", 2);
            column = 0;
        }
    }
    w.put("\r\n", 2);
    return w.flush();
}

// Empty input succeeds before the alphabet is looked at. Only the first 64 characters of a longer
// alphabet are used, and padding is '=' whatever the alphabet.
bool ContentCoding::encodeBase64WithAlphabet(const void *bytes, uint32_t n, const char *alphabet64, StringBuffer &out)
{
    if (!bytes || n == 0)
        return true;
    if (!alphabet64 || std::strlen(alphabet64) < 64)
        return false;
    TextOut w(out);
    const auto *p = static_cast<const unsigned char *>(bytes);
    for (uint32_t i = 0; i < n; i += 3)
        putBase64Group(w, p + i, n - i >= 3 ? 3 : n - i, alphabet64);
    return w.flush();
}

bool ContentCoding::encodeBase64NoCrlf(const void *bytes, uint32_t n, StringBuffer &out)
{
    return encodeBase64WithAlphabet(bytes, n, kBase64Alphabet, out);
}

bool ContentCoding::encodeBase64Url(const void *bytes, uint32_t n, StringBuffer &out)
{
    // The URL alphabet changes only the last two characters and keeps the padding: the byte 0xFF
    // becomes "_w==".
    return encodeBase64WithAlphabet(bytes, n, kBase64Url, out);
}

unsigned char *ContentCoding::decodeBase64Flagged(const char *text, uint32_t n, uint32_t &outLen, bool &ok)
{
    return decodeBase64Block(text, n, 0, outLen, ok);
}

// Drops the ok flag, so a null result may mean empty input or a failed allocation. The block has 8
// more spare bytes than the flagged form's.
unsigned char *ContentCoding::decodeBase64(const char *text, uint32_t n, uint32_t &outLen)
{
    bool ok = true;
    return decodeBase64Block(text, n, 8, outLen, ok);
}

bool ContentCoding::decodeBase64ToDb(const char *text, uint32_t n, DataBuffer &out)
{
    uint32_t unread = 0;
    return decodeBase64Counted(text, n, out, unread);
}

bool ContentCoding::decodeBase64Counted(const char *text, uint32_t n, DataBuffer &out, uint32_t &unread)
{
    uint32_t len = 0;
    bool ok = true;
    unsigned char *block = decodeBase64Block(text, n, 0, len, ok, &unread);
    if (!ok)
        return false;
    // Nothing to read is a success, and out is emptied so that it does not keep older content.
    if (!block) {
        out.clear();
        return true;
    }
    out.takeOwnership(block, len);
    return true;
}

// "QUJDR" leaves one character without a byte, so the answer is false with unread 1, while out
// holds "ABC".
bool ContentCoding::decodeBase64Whole(const char *text, uint32_t n, DataBuffer &out, uint32_t &unread)
{
    unread = 0;
    return decodeBase64Counted(text, n, out, unread) && unread == 0;
}

bool ContentCoding::encodeBase32(const void *bytes, uint32_t n, StringBuffer &out)
{
    if (!bytes || n == 0)
        return true;
    // Indexed by the number of input bytes in the group: one byte needs 2 value characters, four
    // need 7, and '=' fills the rest up to 8.
    static const int kChars[6] = {0, 2, 4, 5, 7, 8};
    ChunkWriter<StringBuffer, 400> w(out);
    const auto *p = static_cast<const unsigned char *>(bytes);
    for (uint32_t i = 0; i < n; i += 5) {
        const uint32_t k = n - i >= 5 ? 5 : n - i;
        uint64_t v = 0;
        // A short group is filled with zero bytes to 40 bits, so the shifts below are the same for
        // each length. The byte 0x66 gives the indexes 12 and 24, hence "MY======".
        for (uint32_t j = 0; j < 5; ++j)
            v = (v << 8) | (j < k ? p[i + j] : 0);
        for (int j = 0; j < 8; ++j)
            w.put(j < kChars[k] ? static_cast<unsigned char>(kBase32[(v >> (35 - 5 * j)) & 31]) : '=');
    }
    return w.flush();
}

bool ContentCoding::decodeBase32(const char *text, uint32_t n, DataBuffer &out)
{
    if (!text || n == 0)
        return true;
    ChunkWriter<DataBuffer, 400> w(out);
    uint64_t v = 0;
    int chars = 0;   // characters of the current group, pads included
    int data = 0;    // value characters before the first pad of the group
    bool padded = false;
    auto finishGroup = [&]() {
        // Moves a short group up as if it were padded to eight characters. "MY" holds 408 in 10
        // bits; shifted left by 30, its top byte is 0x66, and data 2 allows one byte.
        v <<= 5 * (8 - chars);
        const int bytes = data * 5 / 8;
        for (int j = 0; j < bytes; ++j)
            w.put(static_cast<unsigned char>(v >> (32 - 8 * j)));
        v = 0;
        chars = data = 0;
        padded = false;
    };
    for (uint32_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        int value;
        // A pad takes a place as five zero bits but is not counted in data, so the group still
        // closes at eight characters and the next one starts aligned.
        if (c == '=') {
            padded = true;
            value = 0;
        } else if ((value = base32Value(c)) < 0) {
            continue;
        } else if (!padded) {
            ++data;
        }
        v = (v << 5) | uint64_t(value);
        if (++chars == 8)
            finishGroup();
    }
    // After a complete last group chars is 0 and nothing is left to write.
    if (chars > 0)
        finishGroup();
    return w.flush();
}

bool ContentCoding::encodeQuotedPrintable(const void *bytes, uint32_t n, StringBuffer &out) const
{
    if (!bytes || n == 0)
        return true;
    ChunkWriter<StringBuffer, 2000> w(out);
    const auto *p = static_cast<const unsigned char *>(bytes);
    const int limit = m_maxLineLen;
    int column = 0;
    auto crlfAt = [&](uint32_t k) { return k + 1 < n && p[k] == '\r' && p[k + 1] == '\n'; };
    // The reader takes "=FFFFFF" and two more characters as one sign-extended
    // byte, so an "=FF" must not be followed on its line by a plain 'F'.
    bool afterFF = false;
    // Breaks the line before an escape that would not fit, so that its three characters are never
    // split by a soft line break.
    auto triple = [&](unsigned char c) {
        if (column >= limit - 3) {
            w.put("=\r\n", 3);
            column = 0;
        }
        w.put('=');
        w.put(static_cast<unsigned char>(kHexDigitsUpper[c >> 4]));
        w.put(static_cast<unsigned char>(kHexDigitsUpper[c & 15]));
        column += 3;
    };
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        const bool wasFF = afterFF;
        afterFF = false;
        if (wasFF && c == 'F') {
            // The bytes FF 46 are written "=FF=46"; the escaped 'F' keeps the reader's
            // sign-extended form from matching.
            triple(c);
        } else if (column == 0 && c == '.') {
            // A dot at the start of a line is escaped because SMTP gives it a special meaning
            // there, a lone one ending the message.
            w.put("=2E", 3);
            column = 3;
        } else if (column == 0 && c == 'F' && n - i >= 5 && std::memcmp(p + i, "From ", 5) == 0) {
            // Mailbox files use "From " at the start of a line to separate messages, so its first
            // letter is escaped.
            w.put("=46", 3);
            column = 3;
        } else if ((c >= 33 && c <= 60) || (c >= 62 && c <= 126)) {
            w.put(c);
            ++column;
        } else if (c == ' ' || c == '\t') {
            // A blank before a line end or at the end of the data must be escaped, since
            // decodeQuotedPrintable trims trailing blanks.
            if (i + 1 == n || crlfAt(i + 1)) {
                triple(c);
            } else {
                w.put(c);
                ++column;
            }
        } else if (crlfAt(i)) {
            // Only a complete CR LF is a real line break and is copied; a lone CR or LF falls to
            // the last branch and becomes =0D or =0A.
            w.put("\r\n", 2);
            column = 0;
            ++i;
            continue;
        } else {
            triple(c);
            afterFF = c == 0xFF;
        }
        // Leaves a column for the '=' of the soft break: with limit 76 the line breaks once 75
        // columns are filled. No soft break is needed when a real one follows. The new line also
        // separates an earlier "=FF" from the next byte, so the mark is cleared.
        if (column >= limit - 1 && !crlfAt(i + 1)) {
            w.put("=\r\n", 3);
            column = 0;
            afterFF = false;
        }
    }
    return w.flush();
}

bool ContentCoding::decodeQuotedPrintable(const char *text, uint32_t n, DataBuffer &out)
{
    if (!text)
        return false;
    uint32_t len = 0;
    // The text ends at n or at its first NUL, whichever comes first.
    while (len < n && text[len] != '\0')
        ++len;
    if (len == 0)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    ChunkWriter<DataBuffer, 2000> w(out);
    uint32_t start = 0;
    while (start < len) {
        uint32_t end = start;
        while (end < len && p[end] != '\n')
            ++end;
        const bool hadLf = end < len;
        uint32_t contentEnd = end;
        // Trailing blanks and the CR are not content, as transport may have added them. A blank
        // that matters arrives as "=20" and survives the trimming.
        while (contentEnd > start) {
            const unsigned char t = p[contentEnd - 1] & 0x7F;
            if (t != '\t' && t != '\r' && t != '\n' && t != ' ')
                break;
            --contentEnd;
        }
        bool soft = false;
        for (uint32_t i = start; i < contentEnd; ++i) {
            const unsigned char c = p[i];
            if (c != '=') {
                w.put(c);
                continue;
            }
            // An '=' that ends the trimmed line is a soft break: it is dropped and the next line
            // is joined on without CR LF.
            if (i + 1 == contentEnd) {
                soft = true;
                break;
            }
            // The form takes nine characters, '=' included, and all must lie on this line.
            // "=FFFFFFE9" gives the one byte 0xE9; a character that is not a hex digit counts as
            // 0.
            if (contentEnd - i > 8 && std::memcmp(p + i + 1, "FFFFFF", 6) == 0) {
                const int hi = hexDigitValue(p[i + 7]), lo = hexDigitValue(p[i + 8]);
                w.put(static_cast<unsigned char>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo)));
                i += 8;
                continue;
            }
            const int hi = i + 2 < contentEnd ? hexDigitValue(p[i + 1]) : -1;
            const int lo = i + 2 < contentEnd ? hexDigitValue(p[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                w.put(static_cast<unsigned char>((hi << 4) | lo));
                i += 2;
            } else {
                // Only the '=' is copied here, and the characters after it are read as usual, so
                // "=ZZ" comes out unchanged.
                w.put('=');
            }
        }
        // A line that ended in a bare LF also gets CR LF, and a last line without LF gets nothing
        // added.
        if (hadLf && !soft)
            w.put("\r\n", 2);
        start = hadLf ? end + 1 : end;
    }
    w.flush();
    return true;
}

bool urlEncodeBytes(const void *bytes, uint32_t n, StringBuffer &out)
{
    // With nothing kept, a literal '+' becomes %2B and cannot be mistaken for the '+' that stands
    // for a blank.
    return urlEncodeWith(bytes, n, "", "+", out);
}

bool urlEncodeDb(const DataBuffer &db, StringBuffer &out)
{
    return urlEncodeWith(db.getData(), db.getSize(), "", "+", out);
}

bool urlEncodeRfc1738(const void *bytes, uint32_t n, StringBuffer &out)
{
    return urlEncodeWith(bytes, n, "!$'()*+,-._", "%20", out);
}

bool urlEncodeRfc2396(const void *bytes, uint32_t n, StringBuffer &out)
{
    // Unlike the RFC 1738 variant this one keeps '~' and escapes '$', '+' and ','.
    return urlEncodeWith(bytes, n, "!'()*-._~", "%20", out);
}

bool urlEncodeRfc3986(const void *bytes, uint32_t n, StringBuffer &out)
{
    return urlEncodeWith(bytes, n, "-._~", "%20", out);
}

bool urlDecodeToDb(const StringBuffer &text, DataBuffer &out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.getString());
    ChunkWriter<DataBuffer, 50> w(out);
    bool ok = true;
    for (; *p; ++p) {
        if (*p == '+') {
            w.put(' ');
        } else if (*p == '%') {
            // Each digit is checked for the terminating NUL before the next is looked at, so "%"
            // or "%4" at the end does not read past the string.
            const int hi = p[1] ? hexDigitValue(p[1]) : -1;
            const int lo = hi >= 0 && p[2] ? hexDigitValue(p[2]) : -1;
            if (lo < 0) {
                // Not an escape (%ZZ, or cut off at the end): the '%' stays as
                // it is, and the text is reported as not URL-encoded.
                ok = false;
                w.put('%');
                // The loop goes on right after the '%', so "%%41" gives "%A" and the result is
                // false.
                continue;
            }
            w.put(static_cast<unsigned char>((hi << 4) | lo));
            p += 2;
        } else {
            w.put(*p);
        }
    }
    // A false result does not withdraw the output: the text that was read has still been appended.
    return w.flush() && ok;
}
