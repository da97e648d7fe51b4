/*
 * Encrypts and decrypts Blowfish data in 8-byte blocks, as whole buffers or as a stream of chunks.
 * Whole-buffer and first-chunk calls build the key schedule in m_core and start from m_iv; middle
 * and last chunks reuse that schedule and take the chaining value from the caller, so they depend
 * on the first chunk having run. The data go through encryptWith or decryptWith, which advance the
 * chaining value in place. One object therefore serves one stream at a time, as another makeKey
 * replaces the schedule.
 */
#include "netlib/crypto/Blowfish2.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/LogBase.h"
#include "netlib/crypto/BlockCipher.h"

#include <cstring>

namespace {
// Building the value by shifts gives the same big-endian result on every host: bytes 01 02 03 04
// become 0x01020304.
inline uint32_t load32be(const unsigned char *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void store32be(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
} // namespace

Blowfish2::Blowfish2() = default;

Blowfish2::~Blowfish2()
{
    m_key.secureClear();
    secureZero(m_iv, sizeof m_iv);
}

// Brings the length to whole bytes between 32 and 448 bits and returns the one in force: 500
// becomes 448, 100 becomes 96, and 20 is first cut to 16, then raised to 32.
int Blowfish2::setKeyLength(int bits)
{
    int b = bits > 448 ? 448 : bits;
    b = b / 8 * 8;
    m_keyBits = b < 32 ? 32 : b;
    return m_keyBits;
}

void Blowfish2::setKeyBytes(const DataBuffer &key) { replaceSecret(m_key, key.getData(), key.getSize()); }

void Blowfish2::setIV(const unsigned char *iv8)
{
    if (iv8)
        std::memcpy(m_iv, iv8, 8);
}

void Blowfish2::makeKey()
{
    m_keying = true;
    // The zeroed work area extends a short key: at 128 bits a 10-byte key is followed by 6 zero
    // bytes. A longer key only counts up to m_keyBits / 8 bytes.
    unsigned char work[64] = {};
    copyUpTo(work, m_key.getData(), m_key.getSize(), 64);
    m_core.makeKey(work, m_keyBits / 8);
    secureZero(work, sizeof work);
    m_keying = false;
}

void Blowfish2::encryptBlock(const unsigned char in[8], unsigned char out[8]) const
{
    // Both halves are read before anything is written, so in and out may be the same block.
    uint32_t l = load32be(in), r = load32be(in + 4);
    m_core.encrypt(l, r);
    store32be(out, l);
    store32be(out + 4, r);
}

void Blowfish2::decryptBlock(const unsigned char in[8], unsigned char out[8]) const
{
    uint32_t l = load32be(in), r = load32be(in + 4);
    m_core.decrypt(l, r);
    store32be(out, l);
    store32be(out + 4, r);
}

// Mode 1 is ECB, 0 is CBC and any other value is CFB. The division by 8 ignores a partial block,
// which padAndEncipher has already cut off.
void Blowfish2::encryptBlocks(const unsigned char *in, unsigned char *out, uint32_t n, unsigned char *chain) const
{
    auto enc = [this](const unsigned char *a, unsigned char *b) { encryptBlock(a, b); };
    if (m_mode == 1)
        cipher_modes::ecb<8>(in, out, n / 8, enc);
    else if (m_mode == 0)
        cipher_modes::cbcEncrypt<8>(in, out, n / 8, chain, enc);
    else
        cipher_modes::cfb<8>(in, out, n / 8, chain, false, enc);
}

bool Blowfish2::decryptBlocks(const unsigned char *in, unsigned char *out, uint32_t n, unsigned char *chain,
                              LogBase &log) const
{
    if (!in) {
        log.logError("NULL blowfish2 input.");
        return false;
    }
    if (!out) {
        log.logError("NULL blowfish2 output.");
        return false;
    }
    if (in == out) {
        log.logError("blowfish2 input = output.");
        return false;
    }
    if (n % 8) {
        log.logError("Blowfish2 input size not a multiple of 8 (the blowfish block size)");
        log.logDataLong("inputSizeInBytes", static_cast<int32_t>(n));
        return false;
    }
    // CFB makes its keystream by encrypting the chaining value in both directions, so decryption
    // needs the encrypting function as well.
    auto enc = [this](const unsigned char *a, unsigned char *b) { encryptBlock(a, b); };
    auto dec = [this](const unsigned char *a, unsigned char *b) { decryptBlock(a, b); };
    if (m_mode == 1)
        cipher_modes::ecb<8>(in, out, n / 8, dec);
    else if (m_mode == 0)
        cipher_modes::cbcDecrypt<8>(in, out, n / 8, chain, dec);
    else
        cipher_modes::cfb<8>(in, out, n / 8, chain, true, enc);
    return true;
}

DataBuffer *Blowfish2::encryptWith(DataBuffer &in, unsigned char *chain, bool pad, int failurePoint, LogBase &log)
{
    // The lambda holds chain as a pointer, so the tail continues where the whole blocks stopped,
    // and in the chained modes the caller afterwards finds the last ciphertext block there.
    return padAndEncipher(in, pad, m_paddingScheme, 8, failurePoint, log,
                          [this, chain](const unsigned char *src, unsigned char *dst, uint32_t bytes) { encryptBlocks(src, dst, bytes, chain); });
}

DataBuffer *Blowfish2::decryptWith(DataBuffer &in, unsigned char *chain, bool unpad, int failurePoint, LogBase &log)
{
    const uint32_t n = in.getSize();
    if (n == 0)
        return newEmptyCipherOutput();
    DataBuffer *out = newCipherOutput(n, failurePoint, log);
    if (!out)
        return nullptr;
    // Padding is looked at only after the blocks were decrypted. If either step fails the buffer
    // is deleted, so plaintext with invalid padding never reaches the caller.
    if (!decryptBlocks(in.getData(), out->getData(), n, chain, log) ||
        (unpad && !removeCipherPadding(*out, m_paddingScheme, 8, log))) {
        delete out;
        return nullptr;
    }
    return out;
}

DataBuffer *Blowfish2::encryptDb(DataBuffer &in, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    makeKey();
    unsigned char chain[8];
    // Chaining runs on a copy, so m_iv stays as set and the next whole-buffer call starts from the
    // same value.
    std::memcpy(chain, m_iv, 8);
    return encryptWith(in, chain, true, 1019, log);
}

DataBuffer *Blowfish2::decryptDb(DataBuffer &in, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    makeKey();
    unsigned char chain[8];
    std::memcpy(chain, m_iv, 8);
    return decryptWith(in, chain, true, 1020, log);
}

namespace {
void chainFrom(const DataBuffer &chain, unsigned char out[8])
{
    std::memset(out, 0, 8);
    copyUpTo(out, chain.getData(), chain.getSize(), 8);
}

bool storeChain(DataBuffer &chain, const unsigned char value[8])
{
    chain.clear();
    return chain.append(value, 8);
}
} // namespace

DataBuffer *Blowfish2::encryptFirstChunk(DataBuffer &in, DataBuffer &chain, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    makeKey();
    unsigned char c[8];
    std::memcpy(c, m_iv, 8);
    DataBuffer *out = encryptWith(in, c, false, 1016, log);
    // Ciphertext whose chaining value could not be stored is given up as well, because the next
    // chunk could not continue from it. ECB has no such value to store.
    if (out && m_mode != 1 && !storeChain(chain, c)) {
        delete out;
        return nullptr;
    }
    return out;
}

DataBuffer *Blowfish2::encryptMiddleChunk(DataBuffer &in, DataBuffer &chain, LogBase &log)
{
    // An empty chunk leaves chain as it is, so it does not disturb the stream.
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    unsigned char c[8];
    chainFrom(chain, c);
    DataBuffer *out = encryptWith(in, c, false, 1017, log);
    if (out && m_mode != 1 && !storeChain(chain, c)) {
        delete out;
        return nullptr;
    }
    return out;
}

DataBuffer *Blowfish2::encryptLastChunk(DataBuffer &in, DataBuffer &chain, LogBase &log)
{
    // Empty input is not returned early here, because padding may still be due: when the earlier
    // chunks ended on a block boundary, scheme 0 needs a closing block of eight pad bytes.
    unsigned char c[8];
    chainFrom(chain, c);
    return encryptWith(in, c, true, 1018, log);
}

DataBuffer *Blowfish2::decryptFirstChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    makeKey();
    unsigned char c[8];
    std::memcpy(c, m_iv, 8);
    DataBuffer *out = decryptWith(in, c, false, 1021, log);
    // The caller's block receives the last ciphertext block of this chunk, ready for the next
    // call. After a failure it keeps its old content.
    if (out && chainBlock && m_mode != 1)
        std::memcpy(chainBlock, c, 8);
    return out;
}

DataBuffer *Blowfish2::decryptMiddleChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    // Without a chainBlock the chunk is chained from eight zero bytes.
    unsigned char c[8] = {};
    if (chainBlock)
        std::memcpy(c, chainBlock, 8);
    DataBuffer *out = decryptWith(in, c, false, 1022, log);
    if (out && chainBlock && m_mode != 1)
        std::memcpy(chainBlock, c, 8);
    return out;
}

DataBuffer *Blowfish2::decryptLastChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    unsigned char c[8] = {};
    if (chainBlock)
        std::memcpy(c, chainBlock, 8);
    // Padding is checked in this chunk alone, so the chunk must contain at least the final block
    // of the stream.
    return decryptWith(in, c, true, 1023, log);
}
