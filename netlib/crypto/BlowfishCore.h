// The Blowfish cipher shared by Blowfish2 and BlowfishOld: the P-array and
// S-boxes, their key schedule and the block function on two 32-bit words.
// The initial tables are the fractional hexadecimal digits of pi, held as a
// constant table.
#pragma once
#include <cstdint>

class BlowfishCore {
public:
    BlowfishCore() = default;
    ~BlowfishCore();
    BlowfishCore(const BlowfishCore &) = delete;
    BlowfishCore &operator=(const BlowfishCore &) = delete;

    // The schedule of the first n bytes of key (n from 1 to 56), taken cyclically.
    void makeKey(const unsigned char *key, int n);
    void encrypt(uint32_t &l, uint32_t &r) const;
    void decrypt(uint32_t &l, uint32_t &r) const;

    // The first 18 + 1024 32-bit words of the fraction of pi.
    static const uint32_t *piWords();

private:
    uint32_t f(uint32_t x) const
    {
        return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 255]) ^ m_s[2][(x >> 8) & 255]) + m_s[3][x & 255];
    }

    uint32_t m_p[18] = {};
    uint32_t m_s[4][256] = {};
};
