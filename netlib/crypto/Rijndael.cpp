/*
 * Implements AES with 128, 192 and 256-bit keys, using combined lookup tables or the processor's
 * AES instructions when these are in use. Setters just store key, IV and options; makeKey turns
 * them into a round-key schedule for one direction, and runWhole refuses to work without a
 * matching one. The buffer-level methods add padding, IV handling and output allocation on top of
 * it. For data in pieces, the first-chunk methods build the schedule and the middle and last ones
 * reuse it, with the CBC chain block passed between calls.
 */
#include "netlib/crypto/Rijndael.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/LogBase.h"
#include "netlib/crypto/AesNi.h"
#include "netlib/crypto/BlockCipher.h"

#include <cstring>

namespace {
// The FIPS-197 tables, computed once from the field GF(2^8) mod x^8+x^4+x^3+x+1:
// the S-box (inverse then affine map), its inverse, the round constants and
// the four combined round tables per direction.
struct AesTables {
    unsigned char sbox[256];
    unsigned char inv[256];
    uint32_t te[4][256];
    uint32_t td[4][256];
    uint32_t rcon[10];

    // Multiplies in the field by shift and add. A bit shifted out of a is folded back with 0x1B:
    // mul(0x80, 2) doubles 0x80 to 0x100, which reduces to 0x1B.
    static unsigned char mul(unsigned char a, unsigned char b)
    {
        unsigned char r = 0;
        while (b) {
            if (b & 1)
                r ^= a;
            a = static_cast<unsigned char>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
            b >>= 1;
        }
        return r;
    }
    static uint32_t ror8(uint32_t x) { return (x >> 8) | (x << 24); }

    AesTables()
    {
        // Powers of 3 run through the 255 nonzero field elements, so exp and log together give
        // inverses by subtraction. Entry exp[255] is never filled, and log[0] has no meaning.
        unsigned char exp[256], log[256] = {};
        unsigned char x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = x;
            log[x] = static_cast<unsigned char>(i);
            x = mul(x, 3);
        }
        for (int i = 0; i < 256; ++i) {
            // The remainder matters for i = 1: its log is 0, and 255 % 255 leads to exp[0] = 1
            // rather than the unfilled entry. Zero has no inverse and is mapped to 0.
            unsigned char b = i ? exp[(255 - log[i]) % 255] : 0;
            unsigned char s = b;
            // The affine map XORs b with itself rotated left by 1 to 4 bits, then with 0x63. For i
            // = 0 this gives sbox[0] = 0x63 and so inv[0x63] = 0.
            for (int k = 1; k <= 4; ++k)
                s ^= static_cast<unsigned char>((b << k) | (b >> (8 - k)));
            s ^= 0x63;
            sbox[i] = s;
            inv[s] = static_cast<unsigned char>(i);
        }
        for (int i = 0; i < 256; ++i) {
            const unsigned char s = sbox[i], v = inv[i];
            // Each entry joins the S-box with a MixColumns column (2, 1, 1, 3 times s), so a round
            // needs only lookups and XORs. For i = 0, s is 0x63 and e is 0xC66363A5. The
            // decryption entry does the same with the inverse S-box and factors 14, 9, 13, 11.
            uint32_t e = (uint32_t(mul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | mul(s, 3);
            uint32_t d = (uint32_t(mul(v, 14)) << 24) | (uint32_t(mul(v, 9)) << 16) | (uint32_t(mul(v, 13)) << 8) |
                         mul(v, 11);
            // Table t serves the byte in row t, whose column is the first one rotated by t bytes:
            // te[1][0] is 0xA5C66363.
            for (int t = 0; t < 4; ++t) {
                te[t][i] = e;
                td[t][i] = d;
                e = ror8(e);
                d = ror8(d);
            }
        }
        unsigned char r = 1;
        // Ten constants are enough: AES-128 uses the last at word 40, and longer keys need fewer.
        // Doubling passes 0x80 and wraps to 0x1B, then 0x36.
        for (int i = 0; i < 10; ++i) {
            rcon[i] = uint32_t(r) << 24;
            r = mul(r, 2);
        }
    }
};

const AesTables &tables()
{
    // Built on first use; the language guarantees that concurrent first callers wait for one
    // construction.
    static const AesTables t;
    return t;
}

// Reads big-endian whatever the host's byte order, which the table indexing by v >> 24 and so on
// depends on.
inline uint32_t load32(const unsigned char *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void store32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
} // namespace

Rijndael::Rijndael() = default;

Rijndael::~Rijndael()
{
    m_key.secureClear();
    secureZero(m_rk, sizeof m_rk);
    secureZero(m_rkBytes, sizeof m_rkBytes);
    secureZero(m_iv, sizeof m_iv);
}

// Rounds the request up to a supported size and returns it: 160 gives 192, and anything above 192
// gives 256. An existing round-key schedule stays as it is until makeKey runs again.
int Rijndael::setKeyLength(int bits)
{
    m_keySizeCode = bits <= 128 ? 0 : bits <= 192 ? 1 : 2;
    return 128 + 64 * m_keySizeCode;
}

void Rijndael::setKeyDb(const DataBuffer &key) { replaceSecret(m_key, key.getData(), key.getSize()); }

// A null key is stored as an empty one, which makeKey then expands from zeros.
void Rijndael::setKeyBytes(const unsigned char *key, uint32_t n) { replaceSecret(m_key, key, key ? n : 0); }

void Rijndael::setKeyFromPassword(const char *text) { passwordToKey(text, m_key); }

void Rijndael::getKey(DataBuffer &out) const { replaceSecret(out, m_key.getData(), m_key.getSize()); }

// Null leaves the current IV in place.
void Rijndael::setIV(const unsigned char *iv16)
{
    if (iv16)
        std::memcpy(m_iv, iv16, 16);
}

// Builds the schedule for direction 0 (encrypt) or 1 (decrypt) from the stored key. A key shorter
// than the chosen size is filled with zeros, and bytes beyond that size are not used.
bool Rijndael::makeKey(int mode, int direction)
{
    // Marked unusable first, so a refused mode or direction cannot leave an older schedule in
    // service.
    m_notKeyed = 1;
    unsigned char work[32] = {};
    copyUpTo(work, m_key.getData(), m_key.getSize(), 32);
    if ((mode != kModeEcb && mode != kModeCbc && mode != kModeCtr) || (direction != 0 && direction != 1) ||
        m_keySizeCode < 0 || m_keySizeCode > 2) {
        secureZero(work, sizeof work);
        return false;
    }
    const AesTables &t = tables();
    m_mode = mode;
    m_direction = direction;
    m_rounds = 10 + 2 * m_keySizeCode;
    // Key words, rounds and schedule words go together: 4, 10 and 44 for AES-128; 6, 12 and 52 for
    // AES-192; 8, 14 and 60 for AES-256.
    const int nk = 4 + 2 * m_keySizeCode;
    const int total = 4 * (m_rounds + 1);
    uint32_t *w = m_rk;
    for (int i = 0; i < nk; ++i)
        w[i] = load32(work + 4 * i);
    auto subWord = [&t](uint32_t v) {
        return (uint32_t(t.sbox[v >> 24]) << 24) | (uint32_t(t.sbox[(v >> 16) & 255]) << 16) |
               (uint32_t(t.sbox[(v >> 8) & 255]) << 8) | t.sbox[v & 255];
    };
    for (int i = nk; i < total; ++i) {
        uint32_t temp = w[i - 1];
        // Every nk-th word is rotated, substituted and given a round constant. AES-256 alone also
        // substitutes the word halfway between, where i % 8 is 4.
        if (i % nk == 0)
            temp = subWord((temp << 8) | (temp >> 24)) ^ t.rcon[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            temp = subWord(temp);
        w[i] = w[i - nk] ^ temp;
    }
    if (direction == 1) {
        // The equivalent inverse cipher: InvMixColumns on the inner round keys
        // (the decryption tables hold InvSubBytes, which the S-box undoes).
        for (int i = 4; i < 4 * m_rounds; ++i) {
            const uint32_t v = w[i];
            w[i] = t.td[0][t.sbox[v >> 24]] ^ t.td[1][t.sbox[(v >> 16) & 255]] ^ t.td[2][t.sbox[(v >> 8) & 255]] ^
                   t.td[3][t.sbox[v & 255]];
        }
    }
    // The byte form is what the AES-NI routines take. It is written after the inverse step, so
    // both code paths hold the same schedule.
    for (int i = 0; i < total; ++i)
        store32(m_rkBytes + 4 * i, w[i]);
    secureZero(work, sizeof work);
    m_notKeyed = 0;
    return true;
}

// Encrypts one block and needs a schedule made for direction 0, which it does not check. The input
// is fully read before output is written, so in and out may be the same block.
void Rijndael::encryptBlock(const unsigned char in[16], unsigned char out[16]) const
{
    const AesTables &t = tables();
    const uint32_t *rk = m_rk;
    uint32_t s0 = load32(in) ^ rk[0], s1 = load32(in + 4) ^ rk[1], s2 = load32(in + 8) ^ rk[2],
             s3 = load32(in + 12) ^ rk[3];
    for (int r = 1; r < m_rounds; ++r) {
        rk += 4;
        // Taking the four bytes from successive words does ShiftRows. The results go to
        // temporaries because each new word still needs the old values of all four.
        const uint32_t t0 = t.te[0][s0 >> 24] ^ t.te[1][(s1 >> 16) & 255] ^ t.te[2][(s2 >> 8) & 255] ^ t.te[3][s3 & 255] ^ rk[0];
        const uint32_t t1 = t.te[0][s1 >> 24] ^ t.te[1][(s2 >> 16) & 255] ^ t.te[2][(s3 >> 8) & 255] ^ t.te[3][s0 & 255] ^ rk[1];
        const uint32_t t2 = t.te[0][s2 >> 24] ^ t.te[1][(s3 >> 16) & 255] ^ t.te[2][(s0 >> 8) & 255] ^ t.te[3][s1 & 255] ^ rk[2];
        const uint32_t t3 = t.te[0][s3 >> 24] ^ t.te[1][(s0 >> 16) & 255] ^ t.te[2][(s1 >> 8) & 255] ^ t.te[3][s2 & 255] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const unsigned char *S = t.sbox;
    // The last round has no MixColumns, so it uses the plain S-box instead of the combined tables.
    auto last = [S](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return (uint32_t(S[a >> 24]) << 24) | (uint32_t(S[(b >> 16) & 255]) << 16) | (uint32_t(S[(c >> 8) & 255]) << 8) |
               S[d & 255];
    };
    store32(out, last(s0, s1, s2, s3) ^ rk[0]);
    store32(out + 4, last(s1, s2, s3, s0) ^ rk[1]);
    store32(out + 8, last(s2, s3, s0, s1) ^ rk[2]);
    store32(out + 12, last(s3, s0, s1, s2) ^ rk[3]);
}

// Walks the schedule from its last round key back to the first and needs one made for direction 1,
// whose inner keys are already transformed.
void Rijndael::decryptBlock(const unsigned char in[16], unsigned char out[16]) const
{
    const AesTables &t = tables();
    const uint32_t *rk = m_rk + 4 * m_rounds;
    uint32_t s0 = load32(in) ^ rk[0], s1 = load32(in + 4) ^ rk[1], s2 = load32(in + 8) ^ rk[2],
             s3 = load32(in + 12) ^ rk[3];
    for (int r = 1; r < m_rounds; ++r) {
        rk -= 4;
        // The words are taken in the opposite order to encryption (s0, s3, s2, s1), which undoes
        // ShiftRows.
        const uint32_t t0 = t.td[0][s0 >> 24] ^ t.td[1][(s3 >> 16) & 255] ^ t.td[2][(s2 >> 8) & 255] ^ t.td[3][s1 & 255] ^ rk[0];
        const uint32_t t1 = t.td[0][s1 >> 24] ^ t.td[1][(s0 >> 16) & 255] ^ t.td[2][(s3 >> 8) & 255] ^ t.td[3][s2 & 255] ^ rk[1];
        const uint32_t t2 = t.td[0][s2 >> 24] ^ t.td[1][(s1 >> 16) & 255] ^ t.td[2][(s0 >> 8) & 255] ^ t.td[3][s3 & 255] ^ rk[2];
        const uint32_t t3 = t.td[0][s3 >> 24] ^ t.td[1][(s2 >> 16) & 255] ^ t.td[2][(s1 >> 8) & 255] ^ t.td[3][s0 & 255] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk -= 4;
    const unsigned char *I = t.inv;
    auto last = [I](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return (uint32_t(I[a >> 24]) << 24) | (uint32_t(I[(b >> 16) & 255]) << 16) | (uint32_t(I[(c >> 8) & 255]) << 8) |
               I[d & 255];
    };
    store32(out, last(s0, s3, s2, s1) ^ rk[0]);
    store32(out + 4, last(s1, s0, s3, s2) ^ rk[1]);
    store32(out + 8, last(s2, s1, s0, s3) ^ rk[2]);
    store32(out + 12, last(s3, s2, s1, s0) ^ rk[3]);
}

// Common gate to the ciphers for whole blocks. It returns 1 on success, 0 for no input, -5 without
// a schedule, -6 when the schedule is for the other direction and -1 for a mode other than ECB or
// CBC. Callers treat 0 and below as failure. ECB leaves chain alone.
int Rijndael::runWhole(bool encrypt, const unsigned char *in, size_t blocks, unsigned char *out, unsigned char *chain)
{
    if (!in || blocks == 0)
        return 0;
    if (m_notKeyed)
        return -5;
    if (m_direction != (encrypt ? 0 : 1))
        return -6;
    if (m_mode != kModeEcb && m_mode != kModeCbc)
        return -1;
    const bool ni = aesNiInUse();
    if (m_mode == kModeEcb) {
        if (ni)
            (encrypt ? aesNiEncryptEcb : aesNiDecryptEcb)(m_rkBytes, m_rounds, in, out, blocks);
        else if (encrypt)
            cipher_modes::ecb<16>(in, out, blocks, [this](const unsigned char *a, unsigned char *b) { encryptBlock(a, b); });
        else
            cipher_modes::ecb<16>(in, out, blocks, [this](const unsigned char *a, unsigned char *b) { decryptBlock(a, b); });
    } else if (ni) {
        (encrypt ? aesNiEncryptCbc : aesNiDecryptCbc)(m_rkBytes, m_rounds, in, out, blocks, chain);
    } else if (encrypt) {
        cipher_modes::cbcEncrypt<16>(in, out, blocks, chain,
                                     [this](const unsigned char *a, unsigned char *b) { encryptBlock(a, b); });
    } else {
        cipher_modes::cbcDecrypt<16>(in, out, blocks, chain,
                                     [this](const unsigned char *a, unsigned char *b) { decryptBlock(a, b); });
    }
    return 1;
}

int Rijndael::cryptFromIV(bool encrypt, const unsigned char *in, size_t n, unsigned char *out)
{
    // The copy keeps m_iv unchanged, so repeated calls start from the same IV. Trailing bytes are
    // dropped: 40 bytes are handled as two blocks.
    unsigned char chain[16];
    std::memcpy(chain, m_iv, 16);
    return runWhole(encrypt, in, n / 16, out, chain);
}

// Encrypts one piece of a longer message. Unless useObjectIV is set, the first 16 bytes of chain
// replace the object's IV, after a short chain has been extended with zeros. chain is not advanced
// here, so the caller must store the last ciphertext block in it before the next piece.
int Rijndael::encryptChained(const unsigned char *in, size_t n, unsigned char *out, DataBuffer &chain, bool useObjectIV)
{
    if (chain.getSize() < 16) {
        const unsigned char zeros[16] = {};
        chain.append(zeros, 16);
    }
    if (!useObjectIV && chain.getSize() >= 16)
        std::memcpy(m_iv, chain.getData(), 16);
    return cryptFromIV(true, in, n, out);
}

int Rijndael::decryptChained(const unsigned char *in, size_t n, unsigned char *out, unsigned char *chainBlock,
                             bool useObjectIV)
{
    unsigned char chain[16] = {};
    if (useObjectIV)
        std::memcpy(chain, m_iv, 16);
    else if (chainBlock)
        std::memcpy(chain, chainBlock, 16);
    const int r = runWhole(false, in, n / 16, out, chain);
    // Unlike encryption, the chain block is handed back for the next piece, and m_iv is left
    // alone. It is written only after success in CBC mode, even when this piece started from the
    // object's IV.
    if (r > 0 && m_mode == kModeCbc && chainBlock)
        std::memcpy(chainBlock, chain, 16);
    return r;
}

namespace {
// The bit-count interface's answer for n bytes done: 128 x the blocks, or the failure.
int bitsDone(int r, int lengthBits) { return r > 0 ? lengthBits / 128 * 128 : r; }
// A negative length becomes 0, so nothing is processed. 300 bits give 37 bytes, hence two blocks,
// and bitsDone reports 256.
size_t bytesOf(int lengthBits) { return lengthBits > 0 ? static_cast<size_t>(lengthBits) / 8 : 0; }
} // namespace

int Rijndael::encryptBlocks(const unsigned char *in, int lengthBits, unsigned char *out)
{
    return bitsDone(cryptFromIV(true, in, bytesOf(lengthBits), out), lengthBits);
}

int Rijndael::decryptBlocks(const unsigned char *in, int lengthBits, unsigned char *out)
{
    return bitsDone(cryptFromIV(false, in, bytesOf(lengthBits), out), lengthBits);
}

int Rijndael::encryptBlocksChained(const unsigned char *in, int lengthBits, unsigned char *out, DataBuffer &chain,
                                   bool useObjectIV)
{
    return bitsDone(encryptChained(in, bytesOf(lengthBits), out, chain, useObjectIV), lengthBits);
}

int Rijndael::decryptBlocksChained(const unsigned char *in, int lengthBits, unsigned char *out,
                                   unsigned char *chainBlock, bool useObjectIV)
{
    return bitsDone(decryptChained(in, bytesOf(lengthBits), out, chainBlock, useObjectIV), lengthBits);
}

// XORs data with encrypted counter values, so the same call encrypts and decrypts; it needs a
// direction 0 schedule either way. The caller keeps counter, keystream and position between calls,
// which lets a stream be split at arbitrary points.
void Rijndael::ctrXor(unsigned char *data, uint32_t n, unsigned char counter[16], unsigned char keystream[16],
                      int &position, LogBase &)
{
    for (uint32_t i = 0; i < n; ++i) {
        // Position 16 means the keystream block is used up. The counter is raised before it is
        // encrypted, as a little-endian number in its first 8 bytes: FF 00 becomes 00 01.
        if (position >= 16) {
            for (int k = 0; k < 8; ++k) {
                if (++counter[k] != 0)
                    break;
            }
            if (aesNiInUse())
                aesNiEncryptEcb(m_rkBytes, m_rounds, counter, keystream, 1);
            else
                encryptBlock(counter, keystream);
            position = 0;
        }
        data[i] ^= keystream[position++];
    }
}

// Callers run this before removing padding, so that the padding is read in the final byte order.
void Rijndael::afterDecrypt(DataBuffer &out) const
{
    if (m_swapOutputWords)
        out.swapBytes32();
}

namespace {
// What the block operations leave of a trailing partial block: zeros, so a
// short ciphertext never passes its own bytes through as plaintext.
void zeroTail(DataBuffer &out, uint32_t whole)
{
    if (out.getSize() > whole)
        std::memset(out.getData() + whole, 0, out.getSize() - whole);
}
} // namespace

DataBuffer *Rijndael::encryptDb(DataBuffer &in, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    // The result needs no check here: after a refusal m_notKeyed stays 1 and runWhole reports -5.
    makeKey(m_mode, 0);
    unsigned char chain[16];
    std::memcpy(chain, m_iv, 16);
    return encipherPadded(in, true, chain, 1003, log);
}

DataBuffer *Rijndael::encipherPadded(DataBuffer &in, bool pad, unsigned char *chain, int failurePoint, LogBase &log)
{
    int status = 1;
    DataBuffer *out = padAndEncipher(in, pad, m_paddingScheme, 16, failurePoint, log,
                                     [&](const unsigned char *src, unsigned char *dst, uint32_t bytes) {
                                         // The callback has no return value, so a failure is kept
                                         // in status and the output is thrown away afterwards.
                                         const int r = runWhole(true, src, bytes / 16, dst, chain);
                                         if (r <= 0)
                                             status = r;
                                     });
    if (out && status <= 0) {
        delete out;
        return newEmptyCipherOutput();
    }
    return out;
}

// Null means that no buffer could be made or the padding was not valid. Empty input and a failed
// cipher run give an empty buffer instead.
DataBuffer *Rijndael::decryptDb(DataBuffer &in, LogBase &log)
{
    if (in.getSize() == 0) {
        log.logInfo("Input data size is 0.");
        return newEmptyCipherOutput();
    }
    makeKey(m_mode, 1);
    DataBuffer *out = newCipherOutput(in.getSize(), 1006, log);
    if (!out)
        return nullptr;
    // The mask rounds down to whole blocks: of 40 bytes, 32 are deciphered and the last 8 become
    // zeros.
    zeroTail(*out, in.getSize() & ~15u);
    const int r = cryptFromIV(false, in.getData(), in.getSize(), out->getData());
    if (r <= 0) {
        log.logError("Decryption failed");
        log.logDataLong("error_code", r);
        delete out;
        return newEmptyCipherOutput();
    }
    afterDecrypt(*out);
    const uint32_t n = out->getSize();
    if (!removeCipherPadding(*out, m_paddingScheme, 16, log)) {
        delete out;
        return nullptr;
    }
    if (n > 0 && out->getSize() == 0) {
        log.logDataLong("outSizeBeforeUnpadding", static_cast<int32_t>(n));
        log.logDataLong("outSizeAfterUnpadding", 0);
    }
    return out;
}

bool Rijndael::encryptInto(DataBuffer &in, DataBuffer &out, LogBase &log)
{
    if (in.getSize() == 0)
        return true;
    makeKey(m_mode, 0);
    unsigned char chain[16];
    std::memcpy(chain, m_iv, 16);
    DataBuffer *r = encipherPadded(in, true, chain, 1070, log);
    if (!r)
        return false;
    // encipherPadded signals a cipher failure by an empty buffer, so the size decides success.
    const bool ok = r->getSize() > 0;
    out.takeFrom(*r);
    delete r;
    return ok;
}

bool Rijndael::decryptInto(DataBuffer &in, DataBuffer &out, LogBase &log)
{
    if (in.getSize() == 0)
        return true;
    makeKey(m_mode, 1);
    if (!out.ensureCapacity(in.getSize() + 32)) {
        log.logOutOfMemory(1071, static_cast<int>(in.getSize() + 32));
        return false;
    }
    out.setSize(in.getSize());
    zeroTail(out, in.getSize() & ~15u);
    if (cryptFromIV(false, in.getData(), in.getSize(), out.getData()) <= 0) {
        out.clear();
        return false;
    }
    afterDecrypt(out);
    if (!removeCipherPadding(out, m_paddingScheme, 16, log)) {
        // By now out holds deciphered bytes, so it is wiped rather than merely emptied.
        out.secureClear();
        return false;
    }
    return true;
}

// Builds the schedule and starts from the object's IV. No padding is added, so pieces before the
// last should be multiples of 16 bytes; a remainder comes out as zeros.
DataBuffer *Rijndael::encryptFirstChunk(DataBuffer &in, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    makeKey(m_mode, 0);
    DataBuffer *out = newCipherOutput(in.getSize(), 1000, log);
    if (!out)
        return nullptr;
    zeroTail(*out, in.getSize() & ~15u);
    // Just fills the chain parameter, whose contents are not used when the object's IV is.
    DataBuffer scratch;
    if (encryptChained(in.getData(), in.getSize(), out->getData(), scratch, true) <= 0) {
        delete out;
        return newEmptyCipherOutput();
    }
    return out;
}

// Relies on the schedule from the first chunk; without one the result is an empty buffer.
DataBuffer *Rijndael::encryptMiddleChunk(DataBuffer &in, DataBuffer &chain, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    DataBuffer *out = newCipherOutput(in.getSize(), 1001, log);
    if (!out)
        return nullptr;
    zeroTail(*out, in.getSize() & ~15u);
    if (encryptChained(in.getData(), in.getSize(), out->getData(), chain, false) <= 0) {
        delete out;
        return newEmptyCipherOutput();
    }
    return out;
}

// Empty input is not turned away as in the other chunk methods, so the padding step still runs
// when the message ended with the previous piece.
DataBuffer *Rijndael::encryptLastChunk(DataBuffer &in, DataBuffer &chain, LogBase &log)
{
    if (chain.getSize() < 16) {
        const unsigned char zeros[16] = {};
        chain.append(zeros, 16);
    }
    if (chain.getSize() >= 16)
        std::memcpy(m_iv, chain.getData(), 16);
    unsigned char c[16];
    std::memcpy(c, m_iv, 16);
    return encipherPadded(in, true, c, 1002, log);
}

// Starts from the object's IV and, in CBC mode, leaves in chainBlock what the next piece needs.
DataBuffer *Rijndael::decryptFirstChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    makeKey(m_mode, 1);
    DataBuffer *out = newCipherOutput(in.getSize(), 1007, log);
    if (!out)
        return nullptr;
    zeroTail(*out, in.getSize() & ~15u);
    if (decryptChained(in.getData(), in.getSize(), out->getData(), chainBlock, true) <= 0) {
        delete out;
        return newEmptyCipherOutput();
    }
    return out;
}

DataBuffer *Rijndael::decryptMiddleChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    DataBuffer *out = newCipherOutput(in.getSize(), 1004, log);
    if (!out)
        return nullptr;
    zeroTail(*out, in.getSize() & ~15u);
    if (decryptChained(in.getData(), in.getSize(), out->getData(), chainBlock, false) <= 0) {
        delete out;
        return newEmptyCipherOutput();
    }
    return out;
}

// Padding is removed only at this stage, since earlier pieces carry none. Null tells the caller
// that it was not valid or that no buffer could be made.
DataBuffer *Rijndael::decryptLastChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    DataBuffer *out = newCipherOutput(in.getSize(), 1005, log);
    if (!out)
        return nullptr;
    zeroTail(*out, in.getSize() & ~15u);
    const int r = decryptChained(in.getData(), in.getSize(), out->getData(), chainBlock, false);
    if (r <= 0) {
        delete out;
        return newEmptyCipherOutput();
    }
    afterDecrypt(*out);
    if (!removeCipherPadding(*out, m_paddingScheme, 16, log)) {
        delete out;
        return nullptr;
    }
    return out;
}
