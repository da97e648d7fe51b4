/*
 * Encrypts and decrypts buffers as independent 8-byte blocks with BlowfishCore, loading each half
 * as a little-endian word. encryptDb, decryptDb and the first chunks build the schedule through
 * makeKey, while middle and last chunks go straight to encryptWith or decryptWith and reuse it, so
 * a first chunk with data has to come before them. No state besides the schedule and the settings
 * passes from one chunk to the next.
 */
#include "netlib/crypto/BlowfishOld.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/LogBase.h"
#include "netlib/crypto/BlockCipher.h"

#include <cstring>

namespace {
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
} // namespace

BlowfishOld::BlowfishOld() = default;

BlowfishOld::~BlowfishOld() { m_key.secureClear(); }

int BlowfishOld::setKeyLength(int bits)
{
    // Capped at 448, rounded down to whole bytes, then raised to at least 40: 130 gives 128 and 39
    // gives 40. The caller gets back the length that is really used.
    int b = bits > 448 ? 448 : bits;
    b = b / 8 * 8;
    m_keyBits = b < 40 ? 40 : b;
    return m_keyBits;
}

void BlowfishOld::setKeyBytes(const DataBuffer &key) { replaceSecret(m_key, key.getData(), key.getSize()); }

void BlowfishOld::setKeyFromPassword(const char *text) { passwordToKey(text, m_key); }

void BlowfishOld::makeKey()
{
    // The zero-filled buffer pads a short key: 5 key bytes at 128 bits are followed by 11 zeros.
    // At most 56 of the 64 bytes reach the schedule.
    unsigned char work[64] = {};
    copyUpTo(work, m_key.getData(), m_key.getSize(), 64);
    m_core.makeKey(work, m_keyBits / 8);
    secureZero(work, sizeof work);
}

void BlowfishOld::encryptBlocks(const unsigned char *in, unsigned char *out, uint32_t n) const
{
    uint32_t i = 0;
    // Each block is loaded in full before it is stored, so in and out may be the same buffer.
    for (; i + 8 <= n; i += 8) {
        uint32_t l = load32le(in + i), r = load32le(in + i + 4);
        m_core.encrypt(l, r);
        store32le(out + i, l);
        store32le(out + i + 4, r);
    }
    // In place the tail is already where it belongs, and memcpy must not be given overlapping
    // ranges.
    if (i < n && in != out)
        std::memcpy(out + i, in + i, n - i);
}

void BlowfishOld::decryptBlocks(const unsigned char *in, unsigned char *out, uint32_t n) const
{
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint32_t l = load32le(in + i), r = load32le(in + i + 4);
        m_core.decrypt(l, r);
        store32le(out + i, l);
        store32le(out + i + 4, r);
    }
    // A ciphertext never ends in a partial block; zeros stand for one rather than its bytes.
    if (i < n)
        std::memset(out + i, 0, n - i);
}

DataBuffer *BlowfishOld::encryptWith(DataBuffer &in, bool pad, int failurePoint, LogBase &log)
{
    return padAndEncipher(in, pad, m_paddingScheme, 8, failurePoint, log,
                          [this](const unsigned char *src, unsigned char *dst, uint32_t bytes) { encryptBlocks(src, dst, bytes); });
}

DataBuffer *BlowfishOld::decryptWith(DataBuffer &in, bool unpad, int failurePoint, LogBase &log)
{
    const uint32_t n = in.getSize();
    if (n == 0)
        return newEmptyCipherOutput();
    DataBuffer *out = newCipherOutput(n, failurePoint, log);
    if (!out)
        return nullptr;
    decryptBlocks(in.getData(), out->getData(), n);
    // The swap moves the bytes the padding is read from, so it has to come before the removal.
    if (m_swapOutputWords)
        out->swapBytes32();
    if (unpad && !removeCipherPadding(*out, m_paddingScheme, 8, log)) {
        delete out;
        return nullptr;
    }
    return out;
}

DataBuffer *BlowfishOld::encryptDb(DataBuffer &in, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    makeKey();
    return encryptWith(in, true, 1011, log);
}

DataBuffer *BlowfishOld::decryptDb(DataBuffer &in, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    makeKey();
    return decryptWith(in, true, 1012, log);
}

DataBuffer *BlowfishOld::encryptFirstChunk(DataBuffer &in, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    makeKey();
    return encryptWith(in, false, 1008, log);
}

DataBuffer *BlowfishOld::encryptMiddleChunk(DataBuffer &in, LogBase &log) { return encryptWith(in, false, 1009, log); }

// Unlike in encryptDb, an empty last chunk still goes through padAndEncipher with padding asked
// for.
DataBuffer *BlowfishOld::encryptLastChunk(DataBuffer &in, LogBase &log) { return encryptWith(in, true, 1010, log); }

DataBuffer *BlowfishOld::decryptFirstChunk(DataBuffer &in, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    makeKey();
    return decryptWith(in, false, 1013, log);
}

DataBuffer *BlowfishOld::decryptMiddleChunk(DataBuffer &in, LogBase &log) { return decryptWith(in, false, 1014, log); }

DataBuffer *BlowfishOld::decryptLastChunk(DataBuffer &in, LogBase &log) { return decryptWith(in, true, 1015, log); }
