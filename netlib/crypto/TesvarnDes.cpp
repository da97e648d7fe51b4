/*
 * Encrypts and decrypts 8-byte blocks with single or triple DES. setKey expands the key into two
 * arrays of round keys, one per direction, already in the order they are used, so desBlock runs
 * the same code both ways and differs just in the array and the number of stages. crypt then wraps
 * the block functions in the chaining mode named by m_mode. The lookup tables are derived from the
 * standard ones on first use and are constant afterwards; setKey has to come before any block is
 * processed.
 */
#include "netlib/crypto/TesvarnDes.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/crypto/BlockCipher.h"

#include <cstring>

namespace {
// FIPS 46-3 tables. Bit positions count from 1 at the most significant bit.
const unsigned char kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                               62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                               57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                               61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
const unsigned char kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                              2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// The first 28 entries fill C, the other 28 fill D. No multiple of 8 appears, so the lowest bit of
// each key byte (parity) has no effect.
const unsigned char kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const unsigned char kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, a full turn, so C and D end where they began.
const unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
const unsigned char kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5,  0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3, 4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2, 12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6, 15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3, 14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4, 7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7, 8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4, 14, 7,  5,  11, 10, 15, 4,  2,  7, 12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4, 10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1, 7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Tables derived once from the ones above: the initial and final permutations
// byte by byte, and each S-box combined with the P permutation, indexed by
// its six input bits in order.
struct DesTables {
    // ip[p][v] holds the output bits that byte p of the input, counted from the most significant,
    // contributes when its value is v.
    uint64_t ip[8][256];
    uint64_t fp[8][256];
    uint32_t sp[8][64];

    static void build(uint64_t t[8][256], const unsigned char perm[64])
    {
        for (int pos = 0; pos < 8; ++pos) {
            for (int v = 0; v < 256; ++v) {
                uint64_t o = 0;
                for (int i = 0; i < 64; ++i) {
                    // For example kIP[0] = 58 gives src 57, which is byte 7 with mask 0x40, so
                    // t[7][v] has its top bit set whenever v contains 0x40.
                    const int src = perm[i] - 1;
                    if (src / 8 == pos && (v & (0x80 >> (src % 8))))
                        o |= uint64_t(1) << (63 - i);
                }
                t[pos][v] = o;
            }
        }
    }

    DesTables()
    {
        unsigned char inverse[64];
        // Swaps position and value to invert the permutation: kIP[0] = 58 makes inverse[57] = 1.
        for (int i = 0; i < 64; ++i)
            inverse[kIP[i] - 1] = static_cast<unsigned char>(i + 1);
        build(ip, kIP);
        build(fp, inverse);
        for (int s = 0; s < 8; ++s) {
            for (int x = 0; x < 64; ++x) {
                // The outer two bits choose the row and the middle four the column. For x = 27
                // (011011) that is row 1, column 13, and the first box gives 5.
                const int row = ((x >> 4) & 2) | (x & 1);
                const int col = (x >> 1) & 15;
                // Box 0 fills the top four bits and box 7 the lowest four. As the boxes never
                // share a bit, P can be applied to each separately and the results XORed in
                // stage().
                const uint32_t pre = uint32_t(kS[s][row * 16 + col]) << (28 - 4 * s);
                uint32_t o = 0;
                for (int i = 0; i < 32; ++i) {
                    if (pre & (0x80000000u >> (kP[i] - 1)))
                        o |= 0x80000000u >> i;
                }
                sp[s][x] = o;
            }
        }
    }
};

const DesTables &tables()
{
    // Built on the first call and by one thread only, as the language guarantees for local
    // statics; later calls just read.
    static const DesTables t;
    return t;
}

// Takes one lookup per input byte. In a permutation different input bits land on different output
// bits, so ORing the eight partial results loses nothing.
uint64_t permute(const uint64_t t[8][256], uint64_t x)
{
    uint64_t o = 0;
    for (int pos = 0; pos < 8; ++pos)
        o |= t[pos][(x >> (56 - 8 * pos)) & 255];
    return o;
}

// The 16 round keys of one DES key, two words a round: the eight 6-bit
// groups, four to a word, each in the low six bits of a byte.
void schedule(const unsigned char key[8], uint32_t out[32])
{
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i)
        k = (k << 8) | key[i];
    uint32_t c = 0, d = 0;
    for (int i = 0; i < 28; ++i) {
        // Table position 1 is bit 63 of k, so position 57 is reached by a shift of 7.
        c = (c << 1) | uint32_t((k >> (64 - kPC1[i])) & 1);
        d = (d << 1) | uint32_t((k >> (64 - kPC1[i + 28])) & 1);
    }
    for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < kShifts[r]; ++s) {
            // Rotates within 28 bits; the mask drops what moved past bit 27. The rotation carries
            // over from round to round, so the rounds must be made in order.
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        const uint64_t cd = (uint64_t(c) << 28) | d;
        unsigned char g[8] = {};
        for (int i = 0; i < 48; ++i) {
            // cd has 56 bits with position 1 at bit 55: kPC2[0] = 14 means a shift of 42. The
            // first bit of a group goes to 0x20, the highest of its six.
            if ((cd >> (56 - kPC2[i])) & 1)
                g[i / 6] |= static_cast<unsigned char>(0x20 >> (i % 6));
        }
        // stage() takes the groups out by shifts of 24, 16, 8 and 0, so this packing and those
        // shifts must change together.
        out[2 * r] = (uint32_t(g[0]) << 24) | (uint32_t(g[1]) << 16) | (uint32_t(g[2]) << 8) | g[3];
        out[2 * r + 1] = (uint32_t(g[4]) << 24) | (uint32_t(g[5]) << 16) | (uint32_t(g[6]) << 8) | g[7];
        secureZero(g, sizeof g);
    }
    k = 0;
    c = d = 0;
}

// DES decrypts by the same rounds with the round keys in reverse. The two words of a round keep
// their order. The arrays must not overlap, as the first write would destroy a key still to be
// read.
void reverseRounds(const uint32_t in[32], uint32_t out[32])
{
    for (int r = 0; r < 16; ++r) {
        out[2 * r] = in[2 * (15 - r)];
        out[2 * r + 1] = in[2 * (15 - r) + 1];
    }
}

// Without the test, n = 0 would shift a 32-bit value by 32, which is undefined.
inline uint32_t rotl(uint32_t x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

// 16 rounds, then the halves exchanged, as one DES stage.
inline void stage(const DesTables &t, uint32_t &l, uint32_t &r, const uint32_t *ks)
{
    for (int round = 0; round < 16; ++round) {
        // Each rotation brings a six-bit group of r to the top and the shift by 26 brings it down.
        // The mask by 63 comes after the XOR and clears the neighbouring key groups still present
        // in a or b.
        const uint32_t a = ks[2 * round], b = ks[2 * round + 1];
        // Group i of the expansion is input bits 4i .. 4i+5 (bit 0 being bit 32).
        const uint32_t f = t.sp[0][((rotl(r, 31) >> 26) ^ (a >> 24)) & 63] ^ t.sp[1][((rotl(r, 3) >> 26) ^ (a >> 16)) & 63] ^
                           t.sp[2][((rotl(r, 7) >> 26) ^ (a >> 8)) & 63] ^ t.sp[3][((rotl(r, 11) >> 26) ^ a) & 63] ^
                           t.sp[4][((rotl(r, 15) >> 26) ^ (b >> 24)) & 63] ^ t.sp[5][((rotl(r, 19) >> 26) ^ (b >> 16)) & 63] ^
                           t.sp[6][((rotl(r, 23) >> 26) ^ (b >> 8)) & 63] ^ t.sp[7][((rotl(r, 27) >> 26) ^ b) & 63];
        const uint32_t nl = r;
        r = l ^ f;
        l = nl;
    }
    // Undoes the swap of the last round, as DES requires. It also leaves the halves as the next
    // stage wants them.
    const uint32_t x = l;
    l = r;
    r = x;
}

// ks holds 32 words per stage. The initial and final permutations run once even for three stages,
// since between stages they would cancel out. The input is read completely before output is
// written, so in and out may be the same block.
void desBlock(const uint32_t *ks, int stages, const unsigned char in[8], unsigned char out[8])
{
    const DesTables &t = tables();
    uint64_t x = 0;
    for (int i = 0; i < 8; ++i)
        x = (x << 8) | in[i];
    x = permute(t.ip, x);
    uint32_t l = uint32_t(x >> 32), r = uint32_t(x);
    for (int s = 0; s < stages; ++s)
        stage(t, l, r, ks + 32 * s);
    x = permute(t.fp, (uint64_t(l) << 32) | r);
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(x);
        x >>= 8;
    }
}
} // namespace

TesvarnDes::TesvarnDes() : EightByteCipher({1024, 1029, 1025, 1026, 1027, 1030, 1031, 1032}) {}

TesvarnDes::~TesvarnDes()
{
    secureZero(m_encKeys, sizeof m_encKeys);
    secureZero(m_decKeys, sizeof m_decKeys);
}

void TesvarnDes::setKey(DataBuffer &key, int bits, LogBase &)
{
    int need;
    // Sizes between the standard ones are rounded to a kind: 64 gives single DES, 128 gives two
    // keys from 16 bytes, 168 and above three keys from 24 bytes.
    if (bits < 112) {
        need = 8;
        m_keyBits = 56;
    } else if (bits > 167) {
        need = 24;
        m_keyBits = 168;
    } else {
        need = 16;
        m_keyBits = 112;
    }
    // A zeroed copy stands in for the zero bytes appended to a short key, so the caller's buffer never changes.
    unsigned char k[24] = {};
    copyUpTo(k, key.getData(), key.getSize(), uint32_t(need));
    uint32_t s1[32], s2[32], s3[32];
    schedule(k, s1);
    if (m_keyBits == 56) {
        std::memcpy(m_encKeys, s1, sizeof s1);
        reverseRounds(s1, m_decKeys);
        // One stage uses just the first 32 words; clearing the rest removes round keys left by an
        // earlier triple DES key.
        std::memset(m_encKeys + 32, 0, 64 * sizeof(uint32_t));
        std::memset(m_decKeys + 32, 0, 64 * sizeof(uint32_t));
    } else {
        schedule(k + 8, s2);
        // With two keys the third stage repeats the first key.
        schedule(m_keyBits == 168 ? k + 16 : k, s3);
        // Encryption E(K1) D(K2) E(K3); decryption D(K3) E(K2) D(K1).
        std::memcpy(m_encKeys, s1, sizeof s1);
        // The middle stage runs backwards, so if all the keys are equal two stages cancel and the
        // result is that of single DES.
        reverseRounds(s2, m_encKeys + 32);
        std::memcpy(m_encKeys + 64, s3, sizeof s3);
        reverseRounds(s3, m_decKeys);
        std::memcpy(m_decKeys + 32, s2, sizeof s2);
        reverseRounds(s1, m_decKeys + 64);
    }
    secureZero(k, sizeof k);
    secureZero(s1, sizeof s1);
    secureZero(s2, sizeof s2);
    secureZero(s3, sizeof s3);
}



void TesvarnDes::encryptBlock(const unsigned char in[8], unsigned char out[8]) const
{
    desBlock(m_encKeys, m_keyBits == 56 ? 1 : 3, in, out);
}

void TesvarnDes::decryptBlock(const unsigned char in[8], unsigned char out[8]) const
{
    // The stage count must match the layout setKey stored, so both derive from m_keyBits.
    desBlock(m_decKeys, m_keyBits == 56 ? 1 : 3, in, out);
}

void TesvarnDes::crypt(bool encrypt, const unsigned char *in, unsigned char *out, uint32_t blocks,
                       unsigned char *chain) const
{
    auto enc = [this](const unsigned char *a, unsigned char *b) { encryptBlock(a, b); };
    auto dec = [this](const unsigned char *a, unsigned char *b) { decryptBlock(a, b); };
    // Mode 1 is ECB and ignores chain, 2 is CFB, and any other value is CBC. CFB gets the
    // encrypting function in both directions, because it XORs the data with encrypted chain
    // values; the flag alone tells it the direction.
    if (m_mode == 1)
        encrypt ? cipher_modes::ecb<8>(in, out, blocks, enc) : cipher_modes::ecb<8>(in, out, blocks, dec);
    else if (m_mode == 2)
        cipher_modes::cfb<8>(in, out, blocks, chain, !encrypt, enc);
    else if (encrypt)
        cipher_modes::cbcEncrypt<8>(in, out, blocks, chain, enc);
    else
        cipher_modes::cbcDecrypt<8>(in, out, blocks, chain, dec);
}
