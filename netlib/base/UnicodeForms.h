// The Unicode forms the code-page converter does not handle itself: UTF-7
// (RFC 2152), UTF-32 in either byte order, and the per-unit case mapping of
// UTF-16. Converters append to their output; empty input gives true.
#pragma once
#include <cstdint>

class DataBuffer;

// UTF-16LE to UTF-7; always true. A leading U+FEFF is skipped.
bool utf16ToUtf7(const DataBuffer &in, DataBuffer &out);
// UTF-7 to UTF-16LE; false when the input broke a rule (the output is written all the same).
bool utf7ToUtf16(const DataBuffer &in, DataBuffer &out);
// UTF-8 to 4-byte code points. A byte that does not begin a well-formed
// sequence (cut off, overlong, an encoded surrogate, above U+10FFFF) is
// dropped and the result is false.
bool utf8ToUtf32LE(const DataBuffer &in, DataBuffer &out);
bool utf8ToUtf32BE(const DataBuffer &in, DataBuffer &out);
// 4-byte little-endian code points to UTF-8; false for 1 to 3 bytes of input.
// Surrogates and values above U+10FFFF are dropped and make the result false.
bool utf32ToUtf8(const DataBuffer &in, DataBuffer &out);
// Whether the n bytes (1-4) of one UTF-8 sequence are legal. Encoded
// surrogates pass.
bool utf8TailValid(const unsigned char *bytes, int n);
// The length (1-4) of the well-formed UTF-8 sequence at p (at most `avail`
// bytes there) and its code point; 0 when p does not begin one. Surrogates,
// overlong forms and values above U+10FFFF are not well-formed.
int utf8Decode(const unsigned char *p, uint32_t avail, uint32_t &codePoint);
// Whether c is a Unicode scalar value (not a surrogate, at most U+10FFFF).
inline bool isScalarValue(uint32_t c) { return c < 0xD800 || (c >= 0xE000 && c <= 0x10FFFF); }

// The UTF-8 bytes of a value below 0x200000 (surrogates included, as the
// converters want them); answers their count, 0 for larger values.
inline int utf8Encode(uint32_t c, unsigned char out[4])
{
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    if (c < 0x200000) {
        out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 4;
    }
    return 0;
}

uint16_t unicodeToLower(uint16_t u);
uint16_t unicodeToUpper(uint16_t u);
