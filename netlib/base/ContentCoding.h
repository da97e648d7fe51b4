// Byte-to-text codecs: base64 (with line breaks, on one line, URL-safe),
// base32, quoted-printable and the RFC 2047 encoded words of mail and HTTP
// headers in ContentCoding, the URL percent-encodings as free functions.
// Encoders append text to a StringBuffer and write nothing for empty input;
// decoders skip or copy what they cannot read (the URL reader reports it).
// Blocks returned by the base64 readers and the *Alloc and
// encodeQEncoding* functions are the caller's (free()).
//
// Encoded words ("=?" charset "?Q?" or "?B?" payload "?="):
// - Charsets of the east-Asian, Thai, Turkish and Arabic families are written
//   in the B form, every other one in the Q form. Long values are folded into
//   several words joined by CR LF TAB, cut at spaces.
// - Readers convert every charset the library knows to UTF-8 with its own
//   converter; an unknown charset (or one the converter cannot read) leaves
//   the decoded bytes as they are. Text that is not a complete encoded word
//   (a lone "=?", a form other than B or Q, no closing "?=") stays as it is.
// - Whitespace (blanks, tabs, line folding) between two adjacent encoded
//   words is not part of the text and is dropped, as RFC 2047 asks; text
//   outside encoded words is copied unchanged.
#pragma once
#include "netlib/base/TesvarnObject.h"

#include <cstdint>

class DataBuffer;
class LogBase;
class StringBuffer;

class ContentCoding : public TesvarnObject {
public:
    ContentCoding() = default;
    ~ContentCoding() override = default;

    // Values of 10 and below become 10.
    void setMaxLineLen(int n) { m_maxLineLen = n <= 10 ? 10 : n; }
    int getMaxLineLen() const { return m_maxLineLen; }
    // Makes the Q writer encode ',' as well: address headers set it around
    // one call so that a display name cannot split the address list.
    void setProtectCommas(int on) { m_protectCommas = on; }
    int getProtectCommas() const { return m_protectCommas; }

    // Base64 with CR LF after each line of (at least) the maximum length and at the end.
    bool encodeBase64(const void *bytes, uint32_t n, StringBuffer &out) const;
    static bool encodeBase64NoCrlf(const void *bytes, uint32_t n, StringBuffer &out);
    static bool encodeBase64Url(const void *bytes, uint32_t n, StringBuffer &out);
    static bool encodeBase64WithAlphabet(const void *bytes, uint32_t n, const char *alphabet64, StringBuffer &out);

    // Reads up to n characters, a NUL or the first '='. Null for empty input
    // (ok stays true) or when memory is short (ok false). The block is
    // NUL-terminated after its outLen bytes.
    static unsigned char *decodeBase64Flagged(const char *text, uint32_t n, uint32_t &outLen, bool &ok);
    static unsigned char *decodeBase64(const char *text, uint32_t n, uint32_t &outLen);
    // The decoded bytes replace what out held; false only when memory is short.
    static bool decodeBase64ToDb(const char *text, uint32_t n, DataBuffer &out);
    // The same reading, and the loss it makes reported: unread counts the
    // base64 characters that gave no byte (a last group of one character, a
    // text cut there, or an unpadded last group whose spare bits are not zero,
    // cut a character later; and those after the '=' that ends the reading,
    // padding inside a text). Callers that must not lose data treat unread > 0 as failure.
    static bool decodeBase64Counted(const char *text, uint32_t n, DataBuffer &out, uint32_t &unread);
    // The reading of callers that must not lose data: false when memory is
    // short or when any base64 character gave no byte (unread says how many;
    // out then holds what was read).
    static bool decodeBase64Whole(const char *text, uint32_t n, DataBuffer &out, uint32_t &unread);

    static bool encodeBase32(const void *bytes, uint32_t n, StringBuffer &out);
    // Appends; white space and characters outside the alphabet are skipped and
    // a last group shorter than eight characters counts as padded.
    static bool decodeBase32(const char *text, uint32_t n, DataBuffer &out);

    bool encodeQuotedPrintable(const void *bytes, uint32_t n, StringBuffer &out) const;
    // Appends; false only for empty input.
    static bool decodeQuotedPrintable(const char *text, uint32_t n, DataBuffer &out);

    // ---- RFC 2047 encoded words ----
    // The Q text of the bytes (',' also encoded by the NoComma form).
    static char *encodeQEncoding(const unsigned char *bytes, uint32_t count, uint32_t &outLen);
    static char *encodeQEncodingNoComma(const unsigned char *bytes, uint32_t count, uint32_t &outLen);
    // count 0 or less reads up to the text's NUL.
    static unsigned char *decodeQEncodingAlloc(const char *text, int count, uint32_t &outLen);
    // One-line base64 in a NUL-terminated block.
    static char *encodeBase64Alloc(const unsigned char *bytes, uint32_t count, uint32_t &outLen);

    // One word appended ("utf-8" when the charset is missing or empty).
    bool qEncodeWord(const unsigned char *bytes, uint32_t count, const char *charset, StringBuffer &out) const;
    static bool encodeBEncodedWord(const unsigned char *bytes, uint32_t count, const char *charset,
                                   StringBuffer &out);
    // One word in the charset's form; a value that already looks encoded is copied.
    bool encodeMimeHeaderValue(const unsigned char *bytes, uint32_t count, const char *charset,
                               StringBuffer &out) const;
    // One or more words; codePage is the charset's (0 means UTF-8). A value
    // that does not convert writes nothing and answers false.
    bool encodeMimeHeaderQ(const unsigned char *bytes, uint32_t count, int codePage, const char *charset,
                           StringBuffer &out) const;
    bool encodeMimeHeaderB(const unsigned char *bytes, uint32_t count, int codePage, const char *charset,
                           StringBuffer &out) const;

    // Replaces sb with its UTF-8 reading and marks it as UTF-8.
    static void decodeMimeHeaderToUtf8(StringBuffer &sb, LogBase &log);
    // The same with every ',' of a decoded word written as "_COMMA_".
    static void decodeMimeHeaderProtectCommas(StringBuffer &sb, LogBase &log, bool &hadComma);
    // Decoded bytes appended as they are, whatever their charset.
    static void decodeEncodedWordsRaw(const StringBuffer &sb, DataBuffer &out);

    static bool isBEncodingCharset(const char *charset);

private:
    bool encodeMultiWord(char form, const unsigned char *bytes, uint32_t count, int codePage, const char *charset,
                         StringBuffer &out) const;

    int m_maxLineLen = 76;
    int m_protectCommas = 0;
};

// URL percent-encodings: letters and digits stay, and the characters each
// variant names; other bytes become %XX (upper case).
bool urlEncodeBytes(const void *bytes, uint32_t n, StringBuffer &out);    // "url": space as '+'
bool urlEncodeDb(const DataBuffer &db, StringBuffer &out);
bool urlEncodeRfc1738(const void *bytes, uint32_t n, StringBuffer &out);
bool urlEncodeRfc2396(const void *bytes, uint32_t n, StringBuffer &out);
bool urlEncodeRfc3986(const void *bytes, uint32_t n, StringBuffer &out);  // also "url_oauth"
// '+' is a space, %XX a byte. A '%' not followed by two hex digits (%ZZ, or
// cut off at the end) is copied as it is and makes the result false.
bool urlDecodeToDb(const StringBuffer &text, DataBuffer &out);
