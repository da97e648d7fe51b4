// RFC 2047 encoded words: "=?" charset "?Q?" or "?B?" payload "?=".
//
// Writers make one word, or fold a long value into several words joined by
// CR LF TAB; readers turn a header value holding encoded words into UTF-8
// (or raw bytes). Charsets of the east-Asian, Thai, Turkish and Arabic
// families are written in the B form, every other one in the Q form.
//
// What callers must know:
// - Nothing is reported: a malformed word ends the reading (that word and the
//   rest are dropped), an unknown charset leaves the decoded bytes as they
//   are, and writers write nothing for empty input.
// - Whitespace (blanks, tabs, line folding) between two adjacent encoded
//   words is not part of the text and is dropped, as RFC 2047 asks; text
//   outside encoded words is copied unchanged.
// - The protect-commas flag makes the Q writer encode ',' too; address
//   headers set it around the call so a display name cannot split the list.
// - Blocks returned by the *Alloc and encodeQEncoding* functions are freed
//   with free().
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class StringBuffer;

class MimeWords {
public:
    MimeWords() = default;
    virtual ~MimeWords() = default;

    void setProtectCommas(bool on) { m_protectCommas = on; }
    bool getProtectCommas() const { return m_protectCommas; }

    // The Q text of the bytes (',' also encoded by the NoComma form).
    static char *encodeQEncoding(const unsigned char *bytes, uint32_t count, uint32_t &outLen);
    static char *encodeQEncodingNoComma(const unsigned char *bytes, uint32_t count, uint32_t &outLen);
    // count 0 or less reads up to the text's NUL.
    static unsigned char *decodeQEncodingAlloc(const char *text, int count, uint32_t &outLen);
    static char *encodeBase64Alloc(const unsigned char *bytes, uint32_t count, uint32_t &outLen);
    // Base64 reading that skips characters outside the alphabet; appends.
    static void decodeBase64(const char *text, uint32_t len, DataBuffer &out);

    // One word appended ("utf-8" when the charset is missing or empty).
    bool qEncodeWord(const unsigned char *bytes, uint32_t count, const char *charset, StringBuffer &out) const;
    static bool encodeBEncodedWord(const unsigned char *bytes, uint32_t count, const char *charset,
                                   StringBuffer &out);
    // One word in the charset's form; a value that already looks encoded is copied.
    bool encodeMimeHeaderValue(const unsigned char *bytes, uint32_t count, const char *charset,
                               StringBuffer &out) const;
    // One or more words; codePage 0 means UTF-8.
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
    bool m_protectCommas = false;
};

// Charset conversion used by the encoded-word readers and writers. Covers
// UTF-8, US-ASCII, ISO-8859-1 and Windows-1252 (names and code pages); the
// library's code-page converter takes over the rest when it is present.
namespace mimecs {
// Code page of a charset name, 0 when unknown here.
int codePageOfName(const char *charset);
// Appends the UTF-8 form of bytes in the code page; false when the code page is not covered.
bool toUtf8(int codePage, const unsigned char *bytes, uint32_t count, DataBuffer &out);
// UTF-16 units of bytes in the code page; false when not covered or invalid.
bool toUtf16(int codePage, const unsigned char *bytes, uint32_t count, DataBuffer &units);
// Bytes in the code page of UTF-16 units; false when a character does not fit.
bool fromUtf16(int codePage, const uint16_t *units, uint32_t n, DataBuffer &out);
} // namespace mimecs
