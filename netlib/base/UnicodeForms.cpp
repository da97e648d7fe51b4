/*
 * Converts between UTF-8, UTF-16LE, UTF-7 and UTF-32, and changes the case of single UTF-16 units.
 * The converters walk the input once and append through a ChunkWriter that is flushed at the end.
 * A malformed sequence does not stop a decoder: it goes on and reports the damage in its result.
 * utf8Decode holds the rules for well-formed UTF-8 on which the way to UTF-32 relies. The case
 * functions treat ASCII and most of Latin-1 by arithmetic and leave the rest to sorted pair
 * tables.
 */
#include "netlib/base/UnicodeForms.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/ChunkWriter.h"
#include "netlib/base/CodePageData.h"
#include "netlib/base/DataBuffer.h"

#include <algorithm>
#include <cctype>

namespace {

// Bit 1: a direct character; bit 2: white space; bit 4: a base64 character.
struct Utf7Classes {
    unsigned char cls[128] = {};
    constexpr Utf7Classes()
    {
        // '+' is not listed because it opens a base64 run; utf16ToUtf7 spells it "+-" or encodes
        // it.
        const char direct[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:?";
        for (const char *p = direct; *p; ++p)
            cls[static_cast<unsigned char>(*p)] |= 1;
        cls[static_cast<unsigned char>(' ')] |= 2;
        cls[static_cast<unsigned char>('\t')] |= 2;
        cls[static_cast<unsigned char>('\r')] |= 2;
        cls[static_cast<unsigned char>('\n')] |= 2;
        for (int i = 0; i < 64; ++i)
            cls[static_cast<unsigned char>(kBase64Alphabet[i])] |= 4;
    }
};
constexpr Utf7Classes kUtf7;

bool writtenDirectly(uint16_t u) { return u < 128 && (kUtf7.cls[u] & 3) != 0; }

using ByteOut = ChunkWriter<DataBuffer, 512>;

void putUnit(ByteOut &w, uint32_t u)
{
    w.put(static_cast<unsigned char>(u));
    w.put(static_cast<unsigned char>(u >> 8));
}

bool utf8ToUtf32(const DataBuffer &in, DataBuffer &out, bool bigEndian)
{
    const unsigned char *p = in.getData();
    const uint32_t n = in.getSize();
    ByteOut w(out);
    bool ok = true;
    for (uint32_t i = 0; i < n;) {
        uint32_t c = 0;
        const int len = utf8Decode(p + i, n - i, c);
        if (len == 0) {
            // Only one byte is skipped, so decoding picks up again at the next good lead byte: E2
            // 82 41 loses two bytes and still gives U+0041.
            ok = false;
            ++i;
            continue;
        }
        i += uint32_t(len);
        for (int k = 0; k < 4; ++k)
            w.put(static_cast<unsigned char>(bigEndian ? c >> (24 - 8 * k) : c >> (8 * k)));
    }
    return w.flush() && ok;
}

uint16_t lookupCase(const uint16_t (*pairs)[2], int count, uint16_t u)
{
    // The pairs must be sorted by their first unit for the binary search; a unit without a pair
    // maps to itself.
    const auto *end = pairs + count;
    const auto *it = std::lower_bound(pairs, end, u, [](const uint16_t(&p)[2], uint16_t v) { return p[0] < v; });
    return it != end && (*it)[0] == u ? (*it)[1] : u;
}

} // namespace

bool utf16ToUtf7(const DataBuffer &in, DataBuffer &out)
{
    const unsigned char *p = in.getData();
    const uint32_t units = in.getSize() / 2;
    if (units == 0)
        return true;
    ByteOut w(out);
    bool shifted = false;
    uint32_t bits = 0;
    int nbits = 0;
    auto closeShift = [&]() {
        // One, two or three units leave 4, 2 or 0 bits over, and zeros on the right fill them up
        // to a digit. U+20AC gives 001000, 001010 and a leftover 1100, which becomes 110000, so
        // the output is "+IKw-".
        if (nbits > 0) {
            w.put(static_cast<unsigned char>(kBase64Alphabet[(bits << (6 - nbits)) & 63]));
            nbits = 0;
        }
        w.put('-');
        shifted = false;
    };
    for (uint32_t k = 0; k < units; ++k) {
        const uint16_t u = static_cast<uint16_t>(p[2 * k] | (p[2 * k + 1] << 8));
        if (k == 0 && u == 0xFEFF)
            continue;
        if (!writtenDirectly(u)) {
            if (!shifted) {
                w.put('+');
                // Outside a run a plus sign becomes "+-" and opens nothing; inside one it is
                // encoded like the other units.
                if (u == '+') {
                    w.put('-');
                    continue;
                }
                shifted = true;
            }
            bits = (bits << 16) | u;
            nbits += 16;
            while (nbits >= 6) {
                nbits -= 6;
                w.put(static_cast<unsigned char>(kBase64Alphabet[(bits >> nbits) & 63]));
            }
            bits &= (1u << nbits) - 1;
            continue;
        }
        if (shifted)
            closeShift();
        w.put(static_cast<unsigned char>(u));
    }
    if (shifted)
        closeShift();
    w.flush();
    return true;
}

bool utf7ToUtf16(const DataBuffer &in, DataBuffer &out)
{
    const unsigned char *p = in.getData();
    const uint32_t n = in.getSize();
    ByteOut w(out);
    bool ok = true;
    bool shifted = false;
    bool wroteUnit = false;
    bool justOpened = false;
    uint32_t bits = 0;
    int nbits = 0;
    auto close = [&]() {
        // A run must have produced a unit, and its unused bits must be zero: "+IKw-" carries 18
        // bits of which the last two are 00, while "+IKx-" ends in 01 and makes the result false.
        if (!wroteUnit)
            ok = false;
        if (nbits > 0 && (bits & ((1u << nbits) - 1)) != 0)
            ok = false;
        shifted = false;
        bits = 0;
        nbits = 0;
    };
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (shifted) {
            if (const int v = base64DigitValue(c); v >= 0) {
                bits = (bits << 6) | uint32_t(v);
                nbits += 6;
                justOpened = false;
                if (nbits >= 16) {
                    nbits -= 16;
                    putUnit(w, (bits >> nbits) & 0xFFFF);
                    bits &= (1u << nbits) - 1;
                    wroteUnit = true;
                }
                continue;
            }
            // "+-" stands for a plus sign; justOpened tells it apart from a '-' that ends a run
            // with digits in it.
            if (c == '-' && justOpened) {
                putUnit(w, '+');
                shifted = false;
                justOpened = false;
                continue;
            }
            justOpened = false;
            close();
            // A '-' that ends a run is swallowed. Another character ends it too but is text of its
            // own, so it goes on to the code below, where a '+' may open the next run.
            if (c == '-')
                continue;
        }
        if (c == '+') {
            shifted = true;
            justOpened = true;
            wroteUnit = false;
        } else if (c == 0) {
        } else if (c >= 0x80) {
            putUnit(w, 0xFF00u + c);
            ok = false;
        } else {
            putUnit(w, c);
        }
    }
    if (shifted)
        close();
    w.flush();
    return ok;
}

bool utf8TailValid(const unsigned char *bytes, int n)
{
    if (n < 1 || n > 4)
        return false;
    // n is not compared with the lead byte, so the caller must pass the length that the lead calls
    // for.
    const unsigned char lead = bytes[0];
    if (n >= 4 && (bytes[3] < 0x80 || bytes[3] > 0xBF))
        return false;
    if (n >= 3 && (bytes[2] < 0x80 || bytes[2] > 0xBF))
        return false;
    if (n >= 2) {
        const unsigned char a = bytes[1];
        if (a > 0xBF)
            return false;
        // The limits on the second byte keep out overlong forms and values past the end: E0 A0
        // begins U+0800, F0 90 begins U+10000, and F4 8F still holds U+10FFFF.
        switch (lead) {
        case 0xE0:
            if (a < 0xA0)
                return false;
            break;
        case 0xF0:
            if (a < 0x90)
                return false;
            break;
        case 0xF4:
            if (a < 0x80 || a > 0x8F)
                return false;
            break;
        default:
            if (a < 0x80)
                return false;
        }
    }
    if (lead >= 0x80 && lead < 0xC2)
        return false;
    return lead <= 0xF4;
}

bool utf8ToUtf32LE(const DataBuffer &in, DataBuffer &out) { return utf8ToUtf32(in, out, false); }
bool utf8ToUtf32BE(const DataBuffer &in, DataBuffer &out) { return utf8ToUtf32(in, out, true); }

int utf8Decode(const unsigned char *p, uint32_t avail, uint32_t &codePoint)
{
    if (avail == 0)
        return 0;
    const unsigned char b = p[0];
    if (b < 0x80) {
        codePoint = b;
        return 1;
    }
    int len;
    uint32_t c;
    unsigned char lo = 0x80, hi = 0xBF; // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        c = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        c = b & 0x0Fu;
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F; // D800-DFFF are surrogates, not characters
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        c = b & 0x07u;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, so p[1] is not read beyond avail. codePoint stays untouched
    // whenever the answer is 0.
    if (avail < uint32_t(len) || p[1] < lo || p[1] > hi)
        return 0;
    for (int k = 1; k < len; ++k) {
        if (p[k] < 0x80 || p[k] > 0xBF)
            return 0;
        // For E2 82 AC, c goes from 2 to 2 << 6 | 2 = 0x82 and then to 0x82 << 6 | 0x2C = 0x20AC.
        c = (c << 6) | (p[k] & 0x3Fu);
    }
    codePoint = c;
    return len;
}

bool utf32ToUtf8(const DataBuffer &in, DataBuffer &out)
{
    const uint32_t n = in.getSize();
    if (n == 0)
        return true;
    if (n < 4)
        return false;
    const unsigned char *p = in.getData();
    ByteOut w(out);
    bool ok = true;
    // One to three bytes after the last whole group of four are ignored.
    for (uint32_t i = 0; i + 4 <= n; i += 4) {
        const uint32_t c = p[i] | (uint32_t(p[i + 1]) << 8) | (uint32_t(p[i + 2]) << 16) | (uint32_t(p[i + 3]) << 24);
        if (!isScalarValue(c)) {
            ok = false;
            continue;
        }
        unsigned char seq[4];
        w.put(reinterpret_cast<const char *>(seq), utf8Encode(c, seq));
    }
    return w.flush() && ok;
}

uint16_t unicodeToLower(uint16_t u)
{
    if (u == 0)
        return 0;
    if (u < 0x80)
        return static_cast<uint16_t>(u >= 'A' && u <= 'Z' ? u + 32 : u);
    // These capitals lie 0x20 below their small letters, as U+00C9 and U+00E9 do; U+00D7 is the
    // multiplication sign and has no case.
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7)
        return static_cast<uint16_t>(u + 0x20);
    return lookupCase(kLowerCasePairs, kLowerCasePairsCount, u);
}

uint16_t unicodeToUpper(uint16_t u)
{
    if (u == 0)
        return 0;
    if (u < 0x80)
        return static_cast<uint16_t>(u >= 'a' && u <= 'z' ? u - 32 : u);
    // U+00F7 is the division sign. U+00DF and U+00FF stay outside this range, since their capitals
    // are not 0x20 below them.
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7)
        return static_cast<uint16_t>(u - 0x20);
    return lookupCase(kUpperCasePairs, kUpperCasePairsCount, u);
}
