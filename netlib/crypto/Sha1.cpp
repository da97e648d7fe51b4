/*
 * Computes SHA-1 over a message fed in pieces of arbitrary length. Input flows through process,
 * which tops up a partly filled 64-byte buffer, compresses whole blocks straight from the caller's
 * memory and keeps the tail; final pads that tail and writes the state out big-endian. Compression
 * runs either on the processor's SHA instructions or on the portable rounds, chosen at each call,
 * and both work on the same five state words. Between calls the buffer holds fewer than 64 bytes,
 * which the fill and padding arithmetic relies on.
 */
#include "netlib/crypto/Sha1.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/crypto/ShaExtensions.h"

#include <cstring>

namespace {
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t be32(const unsigned char *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// FIPS 180-4, 6.1.2, with the schedule kept in a ring of sixteen words and
// five rounds in a row rotating the names of the working variables.
#define SHA1_ROUND(a, b, c, d, e, t, f, k)                                                                         \
    do {                                                                                                           \
        if ((t) >= 16)                                                                                             \
            w[(t)&15] = rotl(w[((t)-3) & 15] ^ w[((t)-8) & 15] ^ w[((t)-14) & 15] ^ w[(t)&15], 1);                 \
        e += rotl(a, 5) + (f) + (k) + w[(t)&15];                                                                   \
        b = rotl(b, 30);                                                                                           \
    } while (0)

// Each line shifts the roles by one place, so after five rounds every name is back in its own role
// and the next group can use the same text. The macro works on a to e and w of the enclosing
// function and expands t several times, so t must have no side effects.
#define SHA1_FIVE(t, F, k)                                                                                         \
    SHA1_ROUND(a, b, c, d, e, (t), F(b, c, d), k);                                                                 \
    SHA1_ROUND(e, a, b, c, d, (t) + 1, F(a, b, c), k);                                                             \
    SHA1_ROUND(d, e, a, b, c, (t) + 2, F(e, a, b), k);                                                             \
    SHA1_ROUND(c, d, e, a, b, (t) + 3, F(d, e, a), k);                                                             \
    SHA1_ROUND(b, c, d, e, a, (t) + 4, F(c, d, e), k)

// Takes the bit of y where x is 1 and the bit of z where x is 0.
#define SHA1_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define SHA1_PARITY(x, y, z) ((x) ^ (y) ^ (z))
#define SHA1_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))

void compressPortable(uint32_t h[5], const unsigned char *block)
{
    uint32_t w[16];
    for (int t = 0; t < 16; ++t)
        w[t] = be32(block + 4 * t);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 20; t += 5) {
        SHA1_FIVE(t, SHA1_CH, 0x5a827999u);
    }
    for (int t = 20; t < 40; t += 5) {
        SHA1_FIVE(t, SHA1_PARITY, 0x6ed9eba1u);
    }
    for (int t = 40; t < 60; t += 5) {
        SHA1_FIVE(t, SHA1_MAJ, 0x8f1bbcdcu);
    }
    for (int t = 60; t < 80; t += 5) {
        SHA1_FIVE(t, SHA1_PARITY, 0xca62c1d6u);
    }
    // The result is added to the state the block started from, modulo 2^32, so h must stay
    // untouched during the rounds.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}
} // namespace

Sha1::Sha1() : m_bitCount(0), m_state{}, m_buffered(0), m_buffer{} {}

void Sha1::initialize()
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_state[4] = 0xc3d2e1f0;
    m_bitCount = 0;
    m_buffered = 0;
}

void Sha1::compress(const unsigned char *blocks, uint32_t n)
{
    if (shaExtensionsInUse()) {
        sha1CompressNi(m_state, blocks, n);
    } else {
        for (uint32_t i = 0; i < n; ++i)
            compressPortable(m_state, blocks + 64 * i);
    }
    // Counts padding blocks too, which is why final works out the message length before it pads.
    // The ull keeps the product in 64 bits: 2^23 blocks already make 2^32 bits.
    m_bitCount += 512ull * n;
}

void Sha1::process(const unsigned char *data, uint32_t count)
{
    if (!data || count == 0)
        return;
    // With 10 bytes buffered and 150 arriving, 54 complete the block, 64 of the remaining 96 are
    // compressed in place and 32 are kept.
    if (m_buffered) {
        uint32_t n = 64 - m_buffered < count ? 64 - m_buffered : count;
        std::memcpy(m_buffer + m_buffered, data, n);
        m_buffered += n;
        data += n;
        count -= n;
        if (m_buffered < 64)
            return;
        compress(m_buffer, 1);
        m_buffered = 0;
    }
    // Whole blocks are compressed where they lie.
    if (count >= 64) {
        compress(data, count / 64);
        data += count & ~63u;
        count &= 63;
    }
    std::memcpy(m_buffer, data, count);
    m_buffered = count;
}

void Sha1::final(unsigned char *out)
{
    if (!out)
        return;
    // compress has counted only whole blocks, so the buffered bytes are added here: for the
    // message "abc" this gives 0 + 8 * 3 = 24.
    uint64_t bits = m_bitCount + 8ull * m_buffered;
    m_buffer[m_buffered++] = 0x80;
    // The length takes the last 8 bytes of a block. With 55 buffered bytes the 0x80 makes 56 and
    // one block is enough; with 56 it makes 57, so this block is filled with zeros and the length
    // goes into a second one.
    if (m_buffered > 56) {
        std::memset(m_buffer + m_buffered, 0, 64 - m_buffered);
        compress(m_buffer, 1);
        m_buffered = 0;
    }
    std::memset(m_buffer + m_buffered, 0, 56 - m_buffered);
    for (int i = 0; i < 8; ++i)
        m_buffer[56 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    compress(m_buffer, 1);
    // Puts the message length back, since compressing the padding raised the counter.
    m_bitCount = bits;
    m_buffered = 0;
    for (int w = 0; w < 5; ++w)
        for (int k = 0; k < 4; ++k)
            out[4 * w + k] = static_cast<unsigned char>(m_state[w] >> (24 - 8 * k));
}

bool Sha1::finalDb(DataBuffer &out)
{
    unsigned char d[20];
    final(d);
    return out.append(d, 20);
}

void Sha1::copy(const Sha1 &other)
{
    m_bitCount = other.m_bitCount;
    m_buffered = other.m_buffered;
    std::memcpy(m_state, other.m_state, sizeof m_state);
    std::memcpy(m_buffer, other.m_buffer, sizeof m_buffer);
}

// A message in progress is dropped. Null data or a zero count gives the digest of the empty
// message.
bool Sha1::digestBytes(const unsigned char *data, uint32_t count, DataBuffer &out)
{
    initialize();
    process(data, count);
    return finalDb(out);
}

bool Sha1::digestDb(const DataBuffer &input, DataBuffer &out)
{
    return digestBytes(input.getData(), input.getSize(), out);
}
