/*
 * Implements Twofish as table lookups. Tables that do not depend on the key are built on first
 * use; makeKey then folds the key into 40 subkeys and four key-dependent tables, from which both
 * block functions work. The whole-buffer and chunk operations all pass through encryptWith or
 * decryptWith, which hand a 16-byte chain block on to crypt; they differ in where that chain comes
 * from, where it goes afterwards and whether padding applies. Middle and last chunks run on
 * whatever schedule m_ki holds, so a run has to begin with its first-chunk call.
 */
#include "netlib/crypto/TwoFish.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/LogBase.h"
#include "netlib/crypto/BlockCipher.h"

#include <cstring>

// Any fixed value serves; this one spells a text so it is recognisable in a dump.
const unsigned char TwoFish::kDefaultIv[16] = {'q', 'u', 'e', 'n', 'b', 'r', 'o', 'o',
                                               'k', ' ', 't', 'w', 'o', 'f', 'i', 's'};

namespace {
// The 4-bit permutations that define q0 and q1.
const unsigned char kQ0t[4][16] = {
    {0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
    {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
    {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
    {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA},
};
const unsigned char kQ1t[4][16] = {
    {0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
    {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
    {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
    {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA},
};
// Indexed [row][column]; the table constructor multiplies one column at a time by a permuted byte.
const unsigned char kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
// Maps eight key bytes to the four bytes of one S-box key word in makeKey, again as [row][column].
const unsigned char kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                                 {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                                 {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                                 {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// Multiplies in GF(2^8) by shift and add. poly includes the x^8 bit, so the xor also clears the
// overflow and keeps x below 256. With a = 0x80, b = 2 and poly 0x169, x becomes 0x100, is reduced
// to 0x69, and that is the result.
unsigned char gfMul(unsigned char a, unsigned char b, unsigned poly)
{
    unsigned r = 0, x = a;
    while (b) {
        if (b & 1)
            r ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= poly;
        b >>= 1;
    }
    return static_cast<unsigned char>(r);
}

// Computes one entry of q0 or q1 by two rounds of mixing nibbles and looking them up in t. For q0
// and x = 0 the first lookups give 8 and 14, mixing turns them into 6 and 15, and the second
// lookups give 9 and 10. The halves are joined in swapped order, so the entry is 0xA9.
unsigned char qPerm(const unsigned char t[4][16], unsigned char x)
{
    auto ror4 = [](unsigned v) { return ((v >> 1) | (v << 3)) & 15; };
    unsigned a = x >> 4, b = x & 15;
    // 8 * a under the mask leaves just the lowest bit of a, moved to bit 3.
    unsigned a1 = a ^ b, b1 = (a ^ ror4(b) ^ (8 * a)) & 15;
    unsigned a2 = t[0][a1], b2 = t[1][b1];
    unsigned a3 = a2 ^ b2, b3 = (a2 ^ ror4(b2) ^ (8 * a2)) & 15;
    unsigned a4 = t[2][a3], b4 = t[3][b3];
    return static_cast<unsigned char>(16 * b4 + a4);
}

// q0, q1 and the MDS columns applied to the last permutation of each byte
// position; shared by every object, built once.
struct TwofishTables {
    unsigned char q[2][256];
    // mds[col][x] already contains the last permutation, so hChain has to stop one permutation
    // short.
    uint32_t mds[4][256];
    TwofishTables()
    {
        for (int x = 0; x < 256; ++x) {
            q[0][x] = qPerm(kQ0t, static_cast<unsigned char>(x));
            q[1][x] = qPerm(kQ1t, static_cast<unsigned char>(x));
        }
        // The last permutation of byte positions 0..3 is q1, q0, q1, q0.
        const int last[4] = {1, 0, 1, 0};
        for (int col = 0; col < 4; ++col) {
            for (int x = 0; x < 256; ++x) {
                const unsigned char y = q[last[col]][x];
                uint32_t z = 0;
                // Each row's product lands in its own byte, so xoring one entry from each of the
                // four columns gives the whole matrix product.
                for (int row = 0; row < 4; ++row)
                    z |= uint32_t(gfMul(kMds[row][col], y, 0x169)) << (8 * row);
                mds[col][x] = z;
            }
        }
    }
};

const TwofishTables &twofishTables()
{
    static const TwofishTables t;
    return t;
}

// n must lie between 1 and 31 here and in rotr; 0 would shift by 32, which is undefined.
inline uint32_t twofishRotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
// Assembling the word byte by byte makes the result independent of host byte order and of the
// alignment of p.
inline uint32_t load32le(const unsigned char *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void store32le(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
inline unsigned char byteOf(uint32_t w, int i) { return static_cast<unsigned char>(w >> (8 * i)); }

// The byte of position j after every permutation but the last, with L the
// list of k key words (L[0] used last).
unsigned char hChain(const TwofishTables &t, unsigned char x, int j, const uint32_t *l, int k)
{
    const auto &q0 = t.q[0];
    const auto &q1 = t.q[1];
    unsigned char y = x;
    // Longer keys add steps in front: four key words start here, three at the next test, two at
    // the common steps below. With k = 4 both conditional steps run.
    if (k == 4)
        y = static_cast<unsigned char>((j == 0 || j == 3 ? q1[y] : q0[y]) ^ byteOf(l[3], j));
    if (k >= 3)
        y = static_cast<unsigned char>((j <= 1 ? q1[y] : q0[y]) ^ byteOf(l[2], j));
    static const int first[4] = {0, 1, 0, 1}, second[4] = {0, 0, 1, 1};
    y = static_cast<unsigned char>(t.q[first[j]][y] ^ byteOf(l[1], j));
    y = static_cast<unsigned char>(t.q[second[j]][y] ^ byteOf(l[0], j));
    return y;
}

// The full key-dependent function, used for the subkeys. makeKey tabulates the same computation
// per byte position for the block functions.
uint32_t h(const TwofishTables &t, uint32_t x, const uint32_t *l, int k)
{
    uint32_t z = 0;
    for (int j = 0; j < 4; ++j)
        z ^= t.mds[j][hChain(t, byteOf(x, j), j, l, k)];
    return z;
}
} // namespace

TwoFish::TwoFish() { std::memcpy(m_iv, kDefaultIv, 16); }

TwoFish::~TwoFish()
{
    m_key.secureClear();
    secureZero(&m_ki, sizeof m_ki);
    secureZero(m_iv, sizeof m_iv);
}

// Rounds up to a supported size: 129 gives 192, 193 gives 256, and anything up to 128, negative
// values included, gives 128. The schedule changes at the next makeKey.
int TwoFish::setKeyLength(int bits)
{
    m_keyBits = bits > 192 ? 256 : bits > 128 ? 192 : 128;
    return m_keyBits;
}

void TwoFish::setKeyBytes(const DataBuffer &key) { replaceSecret(m_key, key.getData(), key.getSize()); }

void TwoFish::setKeyFromPassword(const char *text) { passwordToKey(text, m_key); }

// A null pointer keeps the current IV; any other must point to 16 bytes. The operations chain in a
// local copy, so m_iv keeps its value from one message to the next.
void TwoFish::setIV(const unsigned char *iv16)
{
    if (iv16)
        std::memcpy(m_iv, iv16, 16);
}

void TwoFish::makeKey(int direction)
{
    const TwofishTables &t = twofishTables();
    KeyInstance &ki = m_ki;
    ki.direction = direction;
    ki.keyBits = (m_keyBits + 63) / 64 * 64;
    ki.rounds = 16;
    // The zero fill supplies the padding of a short key. Only the first 8 * k bytes are read
    // below, so with 128 bits key bytes from the 17th on have no effect.
    unsigned char work[64] = {};
    copyUpTo(work, m_key.getData(), m_key.getSize(), 64);
    const int k = ki.keyBits / 64;
    std::memset(ki.keyWords, 0, sizeof ki.keyWords);
    for (int i = 0; i < 2 * k; ++i)
        ki.keyWords[i] = load32le(work + 4 * i);
    uint32_t me[4] = {}, mo[4] = {}, sv[4] = {};
    // Even key words feed one half of the subkeys and odd words the other, while each 8-byte group
    // also yields one S-box key word.
    for (int i = 0; i < k; ++i) {
        me[i] = ki.keyWords[2 * i];
        mo[i] = ki.keyWords[2 * i + 1];
        uint32_t s = 0;
        for (int row = 0; row < 4; ++row) {
            unsigned char acc = 0;
            for (int c = 0; c < 8; ++c)
                acc ^= gfMul(kRs[row][c], work[8 * i + c], 0x14D);
            s |= uint32_t(acc) << (8 * row);
        }
        ki.sboxKeys[i] = s;
        sv[k - 1 - i] = s; // the S-box keys are used in reverse order
    }
    // Multiplying by rho repeats an index in all four bytes: for i = 3 the inputs to h are
    // 0x06060606 and 0x07070707.
    const uint32_t rho = 0x01010101u;
    for (int i = 0; i < 20; ++i) {
        const uint32_t a = h(t, 2 * i * rho, me, k);
        const uint32_t b = twofishRotl(h(t, (2 * i + 1) * rho, mo, k), 8);
        // Each pass makes two subkeys. Numbers 0 to 7 whiten input and output, and 8 to 39 serve
        // the sixteen rounds in pairs.
        ki.subkeys[2 * i] = a + b;
        ki.subkeys[2 * i + 1] = twofishRotl(a + 2 * b, 9);
    }
    // Working the S-box keys into tables costs 1024 chain evaluations per makeKey but reduces the
    // g function of each round to four lookups. The tables must be rebuilt whenever the key
    // changes.
    for (int j = 0; j < 4; ++j) {
        for (int x = 0; x < 256; ++x)
            ki.sbox[j][x] = t.mds[j][hChain(t, static_cast<unsigned char>(x), j, sv, k)];
    }
    secureZero(work, sizeof work);
    secureZero(me, sizeof me);
    secureZero(mo, sizeof mo);
    secureZero(sv, sizeof sv);
}

// Needs a schedule from makeKey. The input is fully loaded before the first store, so in and out
// may be the same buffer.
void TwoFish::encryptBlock(const unsigned char in[16], unsigned char out[16]) const
{
    const KeyInstance &ki = m_ki;
    const uint32_t *k = ki.subkeys;
    auto g = [&ki](uint32_t x) {
        return ki.sbox[0][x & 255] ^ ki.sbox[1][(x >> 8) & 255] ^ ki.sbox[2][(x >> 16) & 255] ^ ki.sbox[3][x >> 24];
    };
    uint32_t r0 = load32le(in) ^ k[0], r1 = load32le(in + 4) ^ k[1], r2 = load32le(in + 8) ^ k[2],
             r3 = load32le(in + 12) ^ k[3];
    // Two rounds per pass with the halves trading roles, so no words need swapping. Round r takes
    // subkeys 2r + 8 and 2r + 9; the last pass, r = 14, ends with subkey 39.
    for (int r = 0; r < 16; r += 2) {
        uint32_t t0 = g(r0), t1 = g(twofishRotl(r1, 8));
        r2 = rotr(r2 ^ (t0 + t1 + k[2 * r + 8]), 1);
        r3 = twofishRotl(r3, 1) ^ (t0 + 2 * t1 + k[2 * r + 9]);
        t0 = g(r2);
        t1 = g(twofishRotl(r3, 8));
        r0 = rotr(r0 ^ (t0 + t1 + k[2 * r + 10]), 1);
        r1 = twofishRotl(r1, 1) ^ (t0 + 2 * t1 + k[2 * r + 11]);
    }
    // Writing r2 and r3 first undoes the swap of the final round; decryptBlock loads its words in
    // the same order.
    store32le(out, r2 ^ k[4]);
    store32le(out + 4, r3 ^ k[5]);
    store32le(out + 8, r0 ^ k[6]);
    store32le(out + 12, r1 ^ k[7]);
}

// Runs the rounds of encryptBlock backwards. Each rotation is inverted and moves to the other side
// of the xor, and the second round of a pair is undone first because its g inputs are the words
// still known.
void TwoFish::decryptBlock(const unsigned char in[16], unsigned char out[16]) const
{
    const KeyInstance &ki = m_ki;
    const uint32_t *k = ki.subkeys;
    auto g = [&ki](uint32_t x) {
        return ki.sbox[0][x & 255] ^ ki.sbox[1][(x >> 8) & 255] ^ ki.sbox[2][(x >> 16) & 255] ^ ki.sbox[3][x >> 24];
    };
    uint32_t r2 = load32le(in) ^ k[4], r3 = load32le(in + 4) ^ k[5], r0 = load32le(in + 8) ^ k[6],
             r1 = load32le(in + 12) ^ k[7];
    for (int r = 14; r >= 0; r -= 2) {
        uint32_t t0 = g(r2), t1 = g(twofishRotl(r3, 8));
        r0 = twofishRotl(r0, 1) ^ (t0 + t1 + k[2 * r + 10]);
        r1 = rotr(r1 ^ (t0 + 2 * t1 + k[2 * r + 11]), 1);
        t0 = g(r0);
        t1 = g(twofishRotl(r1, 8));
        r2 = twofishRotl(r2, 1) ^ (t0 + t1 + k[2 * r + 8]);
        r3 = rotr(r3 ^ (t0 + 2 * t1 + k[2 * r + 9]), 1);
    }
    store32le(out, r0 ^ k[0]);
    store32le(out + 4, r1 ^ k[1]);
    store32le(out + 8, r2 ^ k[2]);
    store32le(out + 12, r3 ^ k[3]);
}

void TwoFish::crypt(bool encrypt, const unsigned char *in, unsigned char *out, uint32_t blocks,
                    unsigned char *chain) const
{
    auto enc = [this](const unsigned char *a, unsigned char *b) { encryptBlock(a, b); };
    auto dec = [this](const unsigned char *a, unsigned char *b) { decryptBlock(a, b); };
    // ECB leaves the chain untouched; any mode value other than kModeEcb is handled as CBC.
    if (m_mode == kModeEcb)
        encrypt ? cipher_modes::ecb<16>(in, out, blocks, enc) : cipher_modes::ecb<16>(in, out, blocks, dec);
    else if (encrypt)
        cipher_modes::cbcEncrypt<16>(in, out, blocks, chain, enc);
    else
        cipher_modes::cbcDecrypt<16>(in, out, blocks, chain, dec);
}

DataBuffer *TwoFish::encryptWith(DataBuffer &in, unsigned char *chain, bool pad, int failurePoint, LogBase &log)
{
    return padAndEncipher(in, pad, m_paddingScheme, 16, failurePoint, log,
                          [this, chain](const unsigned char *src, unsigned char *dst, uint32_t bytes) { crypt(true, src, dst, bytes / 16, chain); });
}

DataBuffer *TwoFish::decryptWith(DataBuffer &in, unsigned char *chain, bool unpad, int failurePoint, LogBase &log)
{
    const uint32_t n = in.getSize();
    if (n == 0)
        return newEmptyCipherOutput();
    DataBuffer *out = newCipherOutput(n, failurePoint, log);
    if (!out)
        return nullptr;
    // For n = 20 this is 16: one block is deciphered and the last four output bytes are zeros.
    const uint32_t whole = n & ~15u;
    // Only whole blocks are deciphered; a trailing partial block comes out as zeros.
    std::memset(out->getData() + whole, 0, n - whole);
    crypt(false, in.getData(), out->getData(), whole / 16, chain);
    // The swap has to precede the padding check, which reads the final bytes of the output.
    if (m_swapOutputWords)
        out->swapBytes32();
    if (unpad && !removeCipherPadding(*out, m_paddingScheme, 16, log)) {
        delete out;
        return nullptr;
    }
    return out;
}

DataBuffer *TwoFish::encryptDb(DataBuffer &in, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    makeKey(0);
    unsigned char chain[16] = {};
    if (m_mode == kModeCbc)
        std::memcpy(chain, m_iv, 16);
    // The chain is a local copy of the IV, or zeros in ECB, and is dropped after the call.
    return encryptWith(in, chain, true, 1057, log);
}

DataBuffer *TwoFish::decryptDb(DataBuffer &in, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    makeKey(1);
    unsigned char chain[16] = {};
    if (m_mode == kModeCbc)
        std::memcpy(chain, m_iv, 16);
    return decryptWith(in, chain, true, 1058, log);
}

namespace {
// The starting value of a middle or last chunk: the chain buffer's 16 bytes,
// zero when it holds fewer.
void chainFrom(const DataBuffer &chain, int mode, unsigned char out[16])
{
    std::memset(out, 0, 16);
    if (mode == TwoFish::kModeCbc && chain.getSize() >= 16)
        std::memcpy(out, chain.getData(), 16);
}

// Replaces the old content, so the buffer holds exactly one block for the next chunk.
bool storeChain(DataBuffer &chain, const unsigned char value[16])
{
    chain.clear();
    return chain.append(value, 16);
}
} // namespace

// Starts a run from the IV and adds no padding, since more data follows. The chain block left by
// encryptWith goes to the caller's buffer.
DataBuffer *TwoFish::encryptFirstChunk(DataBuffer &in, DataBuffer &chain, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    makeKey(0);
    unsigned char c[16] = {};
    if (m_mode == kModeCbc)
        std::memcpy(c, m_iv, 16);
    DataBuffer *out = encryptWith(in, c, false, 1051, log);
    // Without the stored chain the next chunk could not continue, so the output is discarded and
    // the call fails as a whole.
    if (out && !storeChain(chain, c)) {
        delete out;
        return nullptr;
    }
    return out;
}

DataBuffer *TwoFish::encryptMiddleChunk(DataBuffer &in, DataBuffer &chain, LogBase &log)
{
    // Nothing was enciphered, so the chain stays as it is and the next chunk continues from the
    // same block.
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    unsigned char c[16];
    chainFrom(chain, m_mode, c);
    DataBuffer *out = encryptWith(in, c, false, 1052, log);
    if (out && !storeChain(chain, c)) {
        delete out;
        return nullptr;
    }
    return out;
}

// Empty input is passed on instead of returning early, because padding is applied here even when
// no data is left. The chain buffer is read but not updated, as the run ends.
DataBuffer *TwoFish::encryptLastChunk(DataBuffer &in, DataBuffer &chain, LogBase &log)
{
    unsigned char c[16];
    chainFrom(chain, m_mode, c);
    return encryptWith(in, c, true, 1053, log);
}

DataBuffer *TwoFish::decryptFirstChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    makeKey(1);
    unsigned char c[16] = {};
    if (m_mode == kModeCbc)
        std::memcpy(c, m_iv, 16);
    DataBuffer *out = decryptWith(in, c, false, 1054, log);
    // A null chainBlock means the caller does not want the chaining value; otherwise it must have
    // room for 16 bytes.
    if (out && chainBlock)
        std::memcpy(chainBlock, c, 16);
    return out;
}

// Padding is left in place, as only the end of the message can carry it. Chunks should be
// multiples of 16 bytes, because a trailing partial block is not carried into the next call.
DataBuffer *TwoFish::decryptMiddleChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    unsigned char c[16] = {};
    if (m_mode == kModeCbc && chainBlock)
        std::memcpy(c, chainBlock, 16);
    DataBuffer *out = decryptWith(in, c, false, 1055, log);
    if (out && chainBlock)
        std::memcpy(chainBlock, c, 16);
    return out;
}

DataBuffer *TwoFish::decryptLastChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    unsigned char c[16] = {};
    if (m_mode == kModeCbc && chainBlock)
        std::memcpy(c, chainBlock, 16);
    return decryptWith(in, c, true, 1056, log);
}
