/*
 * Computes MD5 digests. md5Transform mixes one 64-byte block into the four-word state, while the
 * Md5 class passes the running hash to m_core. A hash goes through initialize, then update for the
 * data, then final; the digest methods make these three calls themselves for input that is in
 * memory as a whole.
 */
#include "netlib/base/Md5.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/MdCore.h"

#include <cstring>

// The four auxiliary functions and the step of RFC 1321, section 3.4. Each
// step waits for b, the previous step's result, so the sums are ordered to
// leave as little as possible after it: the word and the constant are added
// first, and what needs b comes last. G's two terms never share a bit, so
// their OR is a sum, and the term without b is added before b is known.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The grouping matters for speed only: y ^ z does not involve b, so it can be computed while b is
// still pending.
#define MD5_H(x, y, z) ((x) ^ ((y) ^ (z)))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expects a variable named block where it is used. Each step overwrites only its first argument,
// so the calls below rotate the names a, b, c, d instead of moving values between variables.
#define MD5_STEP(f, a, b, c, d, k, s, t) a = b + mdRotl(a + mdWord(block, k) + (t) + f(b, c, d), s)
#define MD5_STEP_G(a, b, c, d, k, s, t) a = b + mdRotl(a + mdWord(block, k) + (t) + ((c) & ~(d)) + ((b) & (d)), s)

void md5Transform(uint32_t state[4], const unsigned char block[64])
{
    // The message words are read from the block where it lies; no copy of
    // them is kept that would need wiping.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Round one takes the message words in order, 0 to 15. F picks the bit of y where x has a 1
    // and the bit of z elsewhere, with one operation fewer than the textbook form.
    MD5_STEP(MD5_F, a, b, c, d, 0, 7, 0xd76aa478);
    MD5_STEP(MD5_F, d, a, b, c, 1, 12, 0xe8c7b756);
    MD5_STEP(MD5_F, c, d, a, b, 2, 17, 0x242070db);
    MD5_STEP(MD5_F, b, c, d, a, 3, 22, 0xc1bdceee);
    MD5_STEP(MD5_F, a, b, c, d, 4, 7, 0xf57c0faf);
    MD5_STEP(MD5_F, d, a, b, c, 5, 12, 0x4787c62a);
    MD5_STEP(MD5_F, c, d, a, b, 6, 17, 0xa8304613);
    MD5_STEP(MD5_F, b, c, d, a, 7, 22, 0xfd469501);
    MD5_STEP(MD5_F, a, b, c, d, 8, 7, 0x698098d8);
    MD5_STEP(MD5_F, d, a, b, c, 9, 12, 0x8b44f7af);
    MD5_STEP(MD5_F, c, d, a, b, 10, 17, 0xffff5bb1);
    MD5_STEP(MD5_F, b, c, d, a, 11, 22, 0x895cd7be);
    MD5_STEP(MD5_F, a, b, c, d, 12, 7, 0x6b901122);
    MD5_STEP(MD5_F, d, a, b, c, 13, 12, 0xfd987193);
    MD5_STEP(MD5_F, c, d, a, b, 14, 17, 0xa679438e);
    MD5_STEP(MD5_F, b, c, d, a, 15, 22, 0x49b40821);

    // Round two starts at word 1 and moves on by 5 modulo 16: 1, 6, 11, then 16, which is 0.
    MD5_STEP_G(a, b, c, d, 1, 5, 0xf61e2562);
    MD5_STEP_G(d, a, b, c, 6, 9, 0xc040b340);
    MD5_STEP_G(c, d, a, b, 11, 14, 0x265e5a51);
    MD5_STEP_G(b, c, d, a, 0, 20, 0xe9b6c7aa);
    MD5_STEP_G(a, b, c, d, 5, 5, 0xd62f105d);
    MD5_STEP_G(d, a, b, c, 10, 9, 0x02441453);
    MD5_STEP_G(c, d, a, b, 15, 14, 0xd8a1e681);
    MD5_STEP_G(b, c, d, a, 4, 20, 0xe7d3fbc8);
    MD5_STEP_G(a, b, c, d, 9, 5, 0x21e1cde6);
    MD5_STEP_G(d, a, b, c, 14, 9, 0xc33707d6);
    MD5_STEP_G(c, d, a, b, 3, 14, 0xf4d50d87);
    MD5_STEP_G(b, c, d, a, 8, 20, 0x455a14ed);
    MD5_STEP_G(a, b, c, d, 13, 5, 0xa9e3e905);
    MD5_STEP_G(d, a, b, c, 2, 9, 0xfcefa3f8);
    MD5_STEP_G(c, d, a, b, 7, 14, 0x676f02d9);
    MD5_STEP_G(b, c, d, a, 12, 20, 0x8d2a4c8a);

    // Round three starts at word 5 and moves on by 3 modulo 16: 5, 8, 11, 14, then 17, which is 1.
    MD5_STEP(MD5_H, a, b, c, d, 5, 4, 0xfffa3942);
    MD5_STEP(MD5_H, d, a, b, c, 8, 11, 0x8771f681);
    MD5_STEP(MD5_H, c, d, a, b, 11, 16, 0x6d9d6122);
    MD5_STEP(MD5_H, b, c, d, a, 14, 23, 0xfde5380c);
    MD5_STEP(MD5_H, a, b, c, d, 1, 4, 0xa4beea44);
    MD5_STEP(MD5_H, d, a, b, c, 4, 11, 0x4bdecfa9);
    MD5_STEP(MD5_H, c, d, a, b, 7, 16, 0xf6bb4b60);
    MD5_STEP(MD5_H, b, c, d, a, 10, 23, 0xbebfbc70);
    MD5_STEP(MD5_H, a, b, c, d, 13, 4, 0x289b7ec6);
    MD5_STEP(MD5_H, d, a, b, c, 0, 11, 0xeaa127fa);
    MD5_STEP(MD5_H, c, d, a, b, 3, 16, 0xd4ef3085);
    MD5_STEP(MD5_H, b, c, d, a, 6, 23, 0x04881d05);
    MD5_STEP(MD5_H, a, b, c, d, 9, 4, 0xd9d4d039);
    MD5_STEP(MD5_H, d, a, b, c, 12, 11, 0xe6db99e5);
    MD5_STEP(MD5_H, c, d, a, b, 15, 16, 0x1fa27cf8);
    MD5_STEP(MD5_H, b, c, d, a, 2, 23, 0xc4ac5665);

    // Round four starts at word 0 and moves on by 7 modulo 16: 0, 7, 14, then 21, which is 5.
    MD5_STEP(MD5_I, a, b, c, d, 0, 6, 0xf4292244);
    MD5_STEP(MD5_I, d, a, b, c, 7, 10, 0x432aff97);
    MD5_STEP(MD5_I, c, d, a, b, 14, 15, 0xab9423a7);
    MD5_STEP(MD5_I, b, c, d, a, 5, 21, 0xfc93a039);
    MD5_STEP(MD5_I, a, b, c, d, 12, 6, 0x655b59c3);
    MD5_STEP(MD5_I, d, a, b, c, 3, 10, 0x8f0ccc92);
    MD5_STEP(MD5_I, c, d, a, b, 10, 15, 0xffeff47d);
    MD5_STEP(MD5_I, b, c, d, a, 1, 21, 0x85845dd1);
    MD5_STEP(MD5_I, a, b, c, d, 8, 6, 0x6fa87e4f);
    MD5_STEP(MD5_I, d, a, b, c, 15, 10, 0xfe2ce6e0);
    MD5_STEP(MD5_I, c, d, a, b, 6, 15, 0xa3014314);
    MD5_STEP(MD5_I, b, c, d, a, 13, 21, 0x4e0811a1);
    MD5_STEP(MD5_I, a, b, c, d, 4, 6, 0xf7537e82);
    MD5_STEP(MD5_I, d, a, b, c, 11, 10, 0xbd3af235);
    MD5_STEP(MD5_I, c, d, a, b, 2, 15, 0x2ad7d2bb);
    MD5_STEP(MD5_I, b, c, d, a, 9, 21, 0xeb86d391);

    // state still holds the values from before the block, as the rounds worked on copies. The sums
    // wrap modulo 2^32, as MD5 requires.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Md5::transform(uint32_t state[4], const unsigned char block[64])
{
    md5Transform(state, block);
}

void Md5::initialize()
{
    m_core.initialize();
}

void Md5::update(const unsigned char *data, uint32_t count)
{
    m_core.update(data, count);
}

void Md5::final(unsigned char out[16])
{
    m_core.final(out);
}

// Replaces this object's running hash with the other's, so anything hashed here before is lost.
void Md5::copyState(const Md5 &other)
{
    m_core = other.m_core;
}

void Md5::digestBytes(const unsigned char *data, uint32_t count, unsigned char out[16])
{
    // Starting afresh keeps data from an earlier unfinished hash out of the digest and lets one
    // object serve many calls.
    initialize();
    update(data, count);
    final(out);
}

void Md5::digestSb(const StringBuffer &text, unsigned char out[16])
{
    // Hashes the bytes as the buffer stores them, with no charset conversion, so the same text in
    // another encoding gives another digest.
    digestBytes(reinterpret_cast<const unsigned char *>(text.getString()), static_cast<uint32_t>(text.getLength()), out);
}

void Md5::digestDb(const DataBuffer &buffer, unsigned char out[16])
{
    digestBytes(buffer.getData(), buffer.getSize(), out);
}
