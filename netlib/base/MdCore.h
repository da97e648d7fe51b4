// The buffering, bit counting and padding shared by MD4 and MD5 (RFC 1320 and
// RFC 1321 use the same procedure around different compressions). Internal to
// the digest classes.
#pragma once
#include <cstdint>
#include <cstring>

using MdTransform = void (*)(uint32_t state[4], const unsigned char block[64]);

template <MdTransform Transform> struct MdCore {
    uint32_t state[4];
    uint32_t count[2]; // message bits, low word first
    unsigned char buffer[64];

    void initialize()
    {
        // MD4 and MD5 start from the same four words.
        state[0] = 0x67452301;
        state[1] = 0xefcdab89;
        state[2] = 0x98badcfe;
        state[3] = 0x10325476;
        count[0] = count[1] = 0;
    }

    void update(const unsigned char *data, uint32_t n)
    {
        if (!data || n == 0)
            return;
        uint32_t index = (count[0] >> 3) & 63;
        uint32_t bits = n << 3;
        count[0] += bits;
        if (count[0] < bits)
            ++count[1];
        count[1] += n >> 29;
        uint32_t part = 64 - index;
        uint32_t i = 0;
        if (n >= part) {
            std::memcpy(buffer + index, data, part);
            Transform(state, buffer);
            // Whole blocks are compressed where they lie.
            for (i = part; i + 63 < n; i += 64)
                Transform(state, data + i);
            index = 0;
        }
        std::memcpy(buffer + index, data + i, n - i);
    }

    void final(unsigned char out[16])
    {
        static const unsigned char padding[64] = {0x80};
        unsigned char bits[8];
        for (int w = 0; w < 2; ++w)
            for (int k = 0; k < 4; ++k)
                bits[4 * w + k] = static_cast<unsigned char>(count[w] >> (8 * k));
        uint32_t index = (count[0] >> 3) & 63;
        update(padding, index < 56 ? 56 - index : 120 - index);
        update(bits, 8);
        for (int w = 0; w < 4; ++w)
            for (int k = 0; k < 4; ++k)
                out[4 * w + k] = static_cast<unsigned char>(state[w] >> (8 * k));
    }
};

// Little-endian word i of a block.
inline uint32_t mdWord(const unsigned char *p, int i)
{
    p += 4 * i;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline uint32_t mdRotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
