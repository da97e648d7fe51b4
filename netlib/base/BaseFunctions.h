// Free helpers of the component library: byte order, text search, wildcard
// match, non-throwing allocation and 64-bit integer text.
#pragma once
#include <cstddef>
#include <cstdint>

class StringBuffer;

void packUInt32(bool littleEndian, uint32_t value, unsigned char *out4);
void packUInt16(bool littleEndian, uint16_t value, unsigned char *out2);
uint32_t unpackUInt32(bool littleEndian, const unsigned char *in4);
uint16_t unpackUInt16(bool littleEndian, const unsigned char *in2);

// First occurrence of pattern in text, folding only a-z to A-Z; null for a
// null or empty text or pattern.
const char *findSubstringNoCase(const char *text, const char *pattern);
// '*' matches any run of bytes; false when text or pattern is null.
bool wildcardMatch(const char *text, const char *pattern, bool caseSensitive);
const char *strchrNullSafe(const char *text, int c);
const char *strchrEither(const char *text, int c1, int c2);

// Null for size 0 or when memory runs out; never throws. Free with free().
void *allocNoThrow(size_t size);

// Overwrites n bytes with zeros in a way the compiler keeps (for secrets).
void secureZero(void *p, size_t n);

// Host byte order: the library runs on little-endian machines only.
inline bool returnTrue0() { return true; }
inline bool returnFalse() { return false; }

inline int64_t makeInt64(uint32_t low, uint32_t high) { return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low); }
inline void splitInt64(int64_t value, uint32_t &low, uint32_t &high)
{
    low = static_cast<uint32_t>(static_cast<uint64_t>(value));
    high = static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32);
}
inline bool int64HasHighPart(int64_t value) { return (static_cast<uint64_t>(value) >> 32) != 0; }
inline uint32_t int64ToUInt32Saturating(int64_t value)
{
    return int64HasHighPart(value) ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}
int64_t atoi64(const char *text);
// Digits 0-9 then a-z; '-' only for radix 10. out must hold 66 chars.
void int64ToText(int64_t value, char *out, int radix);
bool appendInt64ToSb(int64_t value, StringBuffer &sb);
inline int returnFirstArg(int a, int) { return a; }
