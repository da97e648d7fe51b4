/*
 * Converts integers to and from bytes and text, searches C strings, and wraps C library calls so
 * that null pointers are tolerated. Unpacking with the littleEndian flag used for packing returns
 * the packed value on a host of either byte order. The searches return pointers into the caller's
 * text, valid only as long as that text is.
 */
#include "netlib/base/BaseFunctions.h"
#include "netlib/base/AsciiCase.h"

#include "netlib/base/StringBuffer.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

void packUInt32(bool littleEndian, uint32_t value, unsigned char *out4)
{
    if (!out4)
        return;
    // Byte i of the value, counted from the lowest, goes to index i or 3 - i: 0x11223344 becomes
    // 44 33 22 11 little-endian and 11 22 33 44 big-endian.
    for (int i = 0; i < 4; ++i) {
        unsigned char b = static_cast<unsigned char>(value >> (8 * i));
        out4[littleEndian ? i : 3 - i] = b;
    }
}

void packUInt16(bool littleEndian, uint16_t value, unsigned char *out2)
{
    if (!out2)
        return;
    out2[littleEndian ? 0 : 1] = static_cast<unsigned char>(value);
    out2[littleEndian ? 1 : 0] = static_cast<unsigned char>(value >> 8);
}

uint32_t unpackUInt32(bool littleEndian, const unsigned char *in4)
{
    if (!in4)
        return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(in4[littleEndian ? i : 3 - i]) << (8 * i);
    return v;
}

uint16_t unpackUInt16(bool littleEndian, const unsigned char *in2)
{
    if (!in2)
        return 0;
    return littleEndian ? static_cast<uint16_t>(in2[0] | (in2[1] << 8)) : static_cast<uint16_t>(in2[1] | (in2[0] << 8));
}

static inline unsigned char foldAz(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

const char *findSubstringNoCase(const char *text, const char *pattern)
{
    if (!text || !*text || !pattern || !*pattern)
        return nullptr;
    for (const char *t = text; *t; ++t) {
        const char *a = t;
        const char *b = pattern;
        while (*a && *b && foldAz(static_cast<unsigned char>(*a)) == foldAz(static_cast<unsigned char>(*b))) {
            ++a;
            ++b;
        }
        if (!*b)
            return t;
        // The text ended inside a partial match, so each later start has too few bytes left to
        // hold the pattern.
        if (!*a)
            return nullptr;
    }
    return nullptr;
}

namespace {
int cmpN(const char *a, const char *b, size_t n, bool cs)
{
    return cs ? std::strncmp(a, b, n) : asciiCaseCompareN(a, b, n);
}
int cmpAll(const char *a, const char *b, bool cs) { return cs ? std::strcmp(a, b) : asciiCaseCompare(a, b); }

// Leftmost occurrence of seg (n bytes) in text.
const char *findSeg(const char *text, const char *seg, size_t n, bool cs)
{
    // The bound adds n to i instead of subtracting it from tl, because tl - n would wrap for a
    // segment longer than the text.
    size_t tl = std::strlen(text);
    for (size_t i = 0; i + n <= tl; ++i)
        if (cmpN(text + i, seg, n, cs) == 0)
            return text + i;
    return nullptr;
}
} // namespace

bool wildcardMatch(const char *text, const char *pattern, bool caseSensitive)
{
    if (!text || !pattern)
        return false;
    // Empty text matches only a pattern made of nothing but stars, or an empty one.
    if (!*text)
        return std::strspn(pattern, "*") == std::strlen(pattern);
    if (!*pattern)
        return false;
    const char *star = std::strchr(pattern, '*');
    if (!star)
        return cmpAll(text, pattern, caseSensitive) == 0;
    size_t headLen = static_cast<size_t>(star - pattern);
    if (cmpN(text, pattern, headLen, caseSensitive) != 0)
        return false;
    // Equal heads prove that text has at least headLen bytes, so this stays within the string.
    const char *t = text + headLen;
    const char *p = star;
    for (;;) {
        while (*p == '*')
            ++p;
        if (!*p)
            return true;
        const char *next = std::strchr(p, '*');
        size_t segLen = next ? static_cast<size_t>(next - p) : std::strlen(p);
        if (next) {
            const char *hit = findSeg(t, p, segLen, caseSensitive);
            if (!hit)
                return false;
            // Taking the leftmost hit leaves the most text for later segments, so no backtracking
            // is needed.
            t = hit + segLen;
            p = next;
        } else {
            // The last segment must end the text and may not reuse bytes already matched: "ab"
            // fails against "ab*b", as rest is 0 and segLen 1.
            size_t rest = std::strlen(t);
            return rest >= segLen && cmpAll(t + rest - segLen, p, caseSensitive) == 0;
        }
    }
}

const char *strchrNullSafe(const char *text, int c)
{
    return text ? std::strchr(text, c) : nullptr;
}

const char *strchrEither(const char *text, int c1, int c2)
{
    if (!text)
        return nullptr;
    const char *p = std::strchr(text, c1);
    return p ? p : std::strchr(text, c2);
}

void *allocNoThrow(size_t size)
{
    return size ? std::malloc(size) : nullptr;
}

void secureZero(void *p, size_t n)
{
    // The C library's wipe clears at memset's pace (a byte-wise volatile loop
    // cost a private-key operation 6%) and the compiler may not drop it.
    if (p && n)
        explicit_bzero(p, n);
}

int64_t atoi64(const char *text)
{
    return text ? std::strtoll(text, nullptr, 10) : 0;
}

void int64ToText(int64_t value, char *out, int radix)
{
    if (!out)
        return;
    if (radix < 2 || radix > 36)
        radix = 10;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    char *p = out;
    // Work on the magnitude as unsigned so that the most negative value has one.
    bool negative = value < 0 && radix == 10;
    // A negative value in another radix is written as its two's complement bits, so -1 in radix 16
    // gives sixteen f digits.
    uint64_t mag = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        *p++ = digits[mag % static_cast<unsigned>(radix)];
        mag /= static_cast<unsigned>(radix);
    } while (mag);
    if (negative)
        *p++ = '-';
    *p = 0;
    // Digits were produced lowest first with the sign last, so -42 stands as "24-" until this
    // reversal.
    for (char *a = out, *b = p - 1; a < b; ++a, --b) {
        char t = *a;
        *a = *b;
        *b = t;
    }
}

bool appendInt64ToSb(int64_t value, StringBuffer &sb)
{
    char buf[72];
    int64ToText(value, buf, 10);
    return sb.append(buf);
}
