// Hand-made deflate streams for the tests: a bit writer and canonical codes;
// and what the inflate engine passes on, collected.
#pragma once
#include "netlib/compress/InflateState2.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qbtest {

class BitWriter {
public:
    // n bits of v, least significant first (header fields, extra bits).
    void bits(uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            bit((v >> i) & 1);
    }
    // A Huffman code of n bits, most significant first.
    void code(uint32_t c, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bit((c >> i) & 1);
    }
    void alignByte()
    {
        while (m_nbits)
            bit(0);
    }
    void byte(unsigned char c) { bits(c, 8); }
    std::string data() const
    {
        std::string s = m_out;
        if (m_nbits)
            s += static_cast<char>(m_cur);
        return s;
    }

private:
    void bit(uint32_t b)
    {
        m_cur |= b << m_nbits;
        if (++m_nbits == 8) {
            m_out += static_cast<char>(m_cur);
            m_cur = 0;
            m_nbits = 0;
        }
    }
    std::string m_out;
    uint32_t m_cur = 0;
    int m_nbits = 0;
};

// Canonical codes (RFC 1951, 3.2.2) for the given lengths.
inline std::vector<uint32_t> canonicalCodes(const std::vector<int> &lens)
{
    int count[16] = {};
    for (int l : lens)
        if (l)
            ++count[l];
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int b = 1; b < 16; ++b) {
        code = (code + count[b - 1]) << 1;
        next[b] = code;
    }
    std::vector<uint32_t> codes(lens.size());
    for (size_t i = 0; i < lens.size(); ++i)
        if (lens[i])
            codes[i] = next[lens[i]]++;
    return codes;
}

// The fixed literal/length code of symbol sym.
inline void fixedSymbol(BitWriter &w, int sym)
{
    if (sym < 144)
        w.code(0x30 + sym, 8);
    else if (sym < 256)
        w.code(0x190 + sym - 144, 9);
    else if (sym < 280)
        w.code(sym - 256, 7);
    else
        w.code(0xC0 + sym - 280, 8);
}

// Writes a dynamic block header that gives every length plainly (no runs)
// and returns the codes of the block.
struct DynamicCodes {
    std::vector<int> lit, dist;
    std::vector<uint32_t> litCodes, distCodes;
};

inline DynamicCodes writeDynamicHeader(BitWriter &w, const std::vector<int> &lit, const std::vector<int> &dist,
                                       bool final)
{
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.bits(final ? 1 : 0, 1);
    w.bits(2, 2);
    w.bits(static_cast<uint32_t>(lit.size() - 257), 5);
    w.bits(static_cast<uint32_t>(dist.size() - 1), 5);
    // Code-length code: every symbol gets a code; 13 of 4 bits and 6 of 5
    // bits make it complete (13/16 + 6/32 = 1).
    std::vector<int> cl(19, 0);
    for (int i = 0; i < 19; ++i)
        cl[i] = i < 13 ? 4 : 5;
    w.bits(19 - 4, 4);
    for (int i = 0; i < 19; ++i)
        w.bits(static_cast<uint32_t>(cl[order[i]]), 3);
    std::vector<uint32_t> clCodes = canonicalCodes(cl);
    for (int l : lit)
        w.code(clCodes[l], cl[l]);
    for (int l : dist)
        w.code(clCodes[l], cl[l]);
    DynamicCodes d{lit, dist, canonicalCodes(lit), canonicalCodes(dist)};
    return d;
}

// Keeps what the engine passes on and the size of each piece; refuses it
// when asked to.
struct Collect : InflateWindowOut {
    std::string data;
    std::vector<uint32_t> calls;
    bool refuse = false;
    bool takeBytes(const unsigned char *p, uint32_t n) override
    {
        if (refuse)
            return false;
        calls.push_back(n);
        data.append(reinterpret_cast<const char *>(p), n);
        return true;
    }
};

inline const unsigned char *bytes(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

} // namespace qbtest
