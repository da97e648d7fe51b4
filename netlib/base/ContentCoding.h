// Byte-to-text codecs: base64 (with line breaks, on one line, URL-safe),
// base32 and quoted-printable in ContentCoding, the URL percent-encodings as
// free functions. Encoders append text to a StringBuffer and write nothing for
// empty input; decoders never report malformed text, they skip or copy what
// they cannot read. Blocks returned by the base64 readers are the caller's
// (free()).
#pragma once
#include "netlib/base/TesvarnObject.h"

#include <cstdint>

class DataBuffer;
class StringBuffer;

class ContentCoding : public TesvarnObject {
public:
    ContentCoding() = default;
    ~ContentCoding() override = default;

    // Values of 10 and below become 10.
    void setMaxLineLen(int n) { m_maxLineLen = n <= 10 ? 10 : n; }
    int getMaxLineLen() const { return m_maxLineLen; }
    // Read by the quoted encoded words of mail headers; callers set it around one call.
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

    static bool encodeBase32(const void *bytes, uint32_t n, StringBuffer &out);
    // Appends; white space and characters outside the alphabet are skipped and
    // a last group shorter than eight characters counts as padded.
    static bool decodeBase32(const char *text, uint32_t n, DataBuffer &out);

    bool encodeQuotedPrintable(const void *bytes, uint32_t n, StringBuffer &out) const;
    // Appends; false only for empty input.
    static bool decodeQuotedPrintable(const char *text, uint32_t n, DataBuffer &out);

private:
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
// '+' is a space, %XX a byte; a '%' without two characters after it ends the text.
bool urlDecodeToDb(const StringBuffer &text, DataBuffer &out);
