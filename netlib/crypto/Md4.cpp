/*
 * Supplies the MD4 compression function that the streaming core calls for each 64-byte block, and
 * a one-shot digest over UTF-16LE bytes. The transform mixes one block into four 32-bit words in
 * three rounds of sixteen steps. Buffering, padding and length are left to the core.
 */
#include "netlib/crypto/Md4.h"

#include "netlib/base/DataBuffer.h"

// The three rounds of RFC 1320, section 3.4.
#define MD4_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Majority function: each result bit is the value held by at least two of the three inputs.
#define MD4_G(x, y, z) (((x) & (y)) | ((x) & (z)) | ((y) & (z)))
#define MD4_H(x, y, z) ((x) ^ (y) ^ (z))
// Reads the message through a variable named block, which must be in scope where the macro is
// used.
#define MD4_STEP(f, a, b, c, d, k, s, t) a = mdRotl(a + f(b, c, d) + mdWord(block, k) + (t), s)
#define MD4_ROUND1(a, b, c, d, k, s) MD4_STEP(MD4_F, a, b, c, d, k, s, 0u)
#define MD4_ROUND2(a, b, c, d, k, s) MD4_STEP(MD4_G, a, b, c, d, k, s, 0x5a827999u)
#define MD4_ROUND3(a, b, c, d, k, s) MD4_STEP(MD4_H, a, b, c, d, k, s, 0x6ed9eba1u)

void md4Transform(uint32_t state[4], const unsigned char block[64])
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    MD4_ROUND1(a, b, c, d, 0, 3);
    MD4_ROUND1(d, a, b, c, 1, 7);
    MD4_ROUND1(c, d, a, b, 2, 11);
    MD4_ROUND1(b, c, d, a, 3, 19);
    MD4_ROUND1(a, b, c, d, 4, 3);
    MD4_ROUND1(d, a, b, c, 5, 7);
    MD4_ROUND1(c, d, a, b, 6, 11);
    MD4_ROUND1(b, c, d, a, 7, 19);
    MD4_ROUND1(a, b, c, d, 8, 3);
    MD4_ROUND1(d, a, b, c, 9, 7);
    MD4_ROUND1(c, d, a, b, 10, 11);
    MD4_ROUND1(b, c, d, a, 11, 19);
    MD4_ROUND1(a, b, c, d, 12, 3);
    MD4_ROUND1(d, a, b, c, 13, 7);
    MD4_ROUND1(c, d, a, b, 14, 11);
    MD4_ROUND1(b, c, d, a, 15, 19);

    // Round 2 takes the words by column: 0, 4, 8, 12, then 1, 5, 9, 13 and so on.
    MD4_ROUND2(a, b, c, d, 0, 3);
    MD4_ROUND2(d, a, b, c, 4, 5);
    MD4_ROUND2(c, d, a, b, 8, 9);
    MD4_ROUND2(b, c, d, a, 12, 13);
    MD4_ROUND2(a, b, c, d, 1, 3);
    MD4_ROUND2(d, a, b, c, 5, 5);
    MD4_ROUND2(c, d, a, b, 9, 9);
    MD4_ROUND2(b, c, d, a, 13, 13);
    MD4_ROUND2(a, b, c, d, 2, 3);
    MD4_ROUND2(d, a, b, c, 6, 5);
    MD4_ROUND2(c, d, a, b, 10, 9);
    MD4_ROUND2(b, c, d, a, 14, 13);
    MD4_ROUND2(a, b, c, d, 3, 3);
    MD4_ROUND2(d, a, b, c, 7, 5);
    MD4_ROUND2(c, d, a, b, 11, 9);
    MD4_ROUND2(b, c, d, a, 15, 13);

    MD4_ROUND3(a, b, c, d, 0, 3);
    MD4_ROUND3(d, a, b, c, 8, 9);
    MD4_ROUND3(c, d, a, b, 4, 11);
    MD4_ROUND3(b, c, d, a, 12, 15);
    MD4_ROUND3(a, b, c, d, 2, 3);
    MD4_ROUND3(d, a, b, c, 10, 9);
    MD4_ROUND3(c, d, a, b, 6, 11);
    MD4_ROUND3(b, c, d, a, 14, 15);
    MD4_ROUND3(a, b, c, d, 1, 3);
    MD4_ROUND3(d, a, b, c, 9, 9);
    MD4_ROUND3(c, d, a, b, 5, 11);
    MD4_ROUND3(b, c, d, a, 13, 15);
    MD4_ROUND3(a, b, c, d, 3, 3);
    MD4_ROUND3(d, a, b, c, 11, 9);
    MD4_ROUND3(c, d, a, b, 7, 11);
    MD4_ROUND3(b, c, d, a, 15, 15);

    // Adding the old state back makes the result depend on the blocks before this one.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

bool Md4::digestUtf16(const unsigned char *utf16le, uint32_t byteLength, DataBuffer &out)
{
    // Starting afresh discards input from earlier update calls. The length counts bytes, so three
    // UTF-16 units are passed as 6.
    initialize();
    update(utf16le, byteLength);
    unsigned char d[16];
    final(d);
    return out.append(d, 16);
}
