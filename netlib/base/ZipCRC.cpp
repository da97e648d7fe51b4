#include "netlib/base/ZipCRC.h"

#include "netlib/base/ZipCRCClmul.h"

#include <cstring>
#include <mutex>

namespace {
// g_table[0] is the standard byte table; g_table[k][b] advances byte b through
// k further zero bytes, so that 16 bytes fold into the register per round.
uint32_t g_table[16][256];
std::once_flag g_tableOnce;

void computeTables()
{
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = ZipCRC::reflectBits(i, 8) << 24;
        for (int k = 0; k < 8; ++k)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        g_table[0][i] = ZipCRC::reflectBits(r, 32);
    }
    for (int k = 1; k < 16; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            g_table[k][i] = (g_table[k - 1][i] >> 8) ^ g_table[0][g_table[k - 1][i] & 0xFF];
}

inline uint32_t load32le(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t update(uint32_t reg, const unsigned char *p, uint32_t n)
{
    const auto &t = g_table;
    // Below a few hundred bytes the set-up of the folding costs more than it saves.
    if (n >= 256 && crc32ClmulInUse()) {
        const uint32_t whole = n & ~15u;
        reg = crc32ClmulFold(reg, p, whole);
        p += whole;
        n -= whole;
    }
    while (n >= 16) {
        uint32_t a = load32le(p) ^ reg;
        uint32_t b = load32le(p + 4);
        uint32_t c = load32le(p + 8);
        uint32_t d = load32le(p + 12);
        reg = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        p += 16;
        n -= 16;
    }
    while (n--)
        reg = (reg >> 8) ^ t[0][(reg ^ *p++) & 0xFF];
    return reg;
}
} // namespace

uint32_t ZipCRC::reflectBits(uint32_t value, int n)
{
    // Over more than 32 bits a bit lands at n - 1 - i, beyond the word for
    // the lowest bits: those are dropped (a shift by 32 or more is undefined).
    uint32_t r = 0;
    for (int i = 0; i < n && i < 32; ++i) {
        const int to = n - 1 - i;
        if (to < 32 && (value & (1u << i)))
            r |= 1u << to;
    }
    return r;
}

void ZipCRC::buildTable()
{
    std::call_once(g_tableOnce, computeTables);
}

ZipCRC::ZipCRC()
{
    buildTable();
}

void ZipCRC::moreData(const unsigned char *data, uint32_t length)
{
    if (!data || length == 0)
        return;
    m_reg = update(m_reg, data, length);
}

uint32_t ZipCRC::getCRC(const unsigned char *data, uint32_t length, uint16_t *isBinary)
{
    if (length == 0 || !data)
        return 0;
    buildTable();
    if (isBinary) {
        uint32_t counts[256] = {};
        for (uint32_t i = 0; i < length; ++i)
            ++counts[data[i]];
        uint32_t text = 0;
        uint32_t other = 0;
        for (int b = 0; b < 256; ++b)
            (b >= 7 && b <= 127 ? text : other) += counts[b];
        *isBinary = (text >> 2) < other ? 1 : 0;
    }
    return ~update(0xFFFFFFFFu, data, length);
}
