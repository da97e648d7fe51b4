/*
 * Computes HMAC as RFC 2104 builds it: an inner digest over the key XOR 0x36 and the message, then
 * an outer digest over the key XOR 0x5c and the inner result. The HmacStream constructor absorbs
 * the inner pad, so message bytes may follow at once, and final() does the outer pass.
 * Hmac::doHmac wraps this for data held in memory, and the fixed-digest helpers build on doHmac.
 * Key-derived buffers are zeroed after use.
 */
#include "netlib/crypto/Hmac.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/crypto/DigestStream.h"
#include "netlib/crypto/HashId.h"

#include <cstring>

HmacStream::HmacStream(int hashId, const unsigned char *key, uint32_t keyLength)
    : m_hashId(hashId), m_blockLength(static_cast<uint32_t>(DigestStream::hmacBlockLength(hashId))), m_inner(hashId)
{
    // An id without a digest leaves the stream inert: final() returns without writing to out.
    if (!m_inner.valid())
        return;
    // Only a key longer than the block is hashed first. With SHA-256 a 100-byte key shrinks to its
    // 32-byte digest, while one of exactly 64 bytes is used as it is.
    if (keyLength > m_blockLength) {
        DataBuffer hashed;
        hashBytes(key, keyLength, hashId, hashed);
        uint32_t n = static_cast<uint32_t>(hashDigestLength(hashId));
        if (n > m_blockLength)
            n = m_blockLength;
        if (n > hashed.getSize())
            n = hashed.getSize();
        std::memcpy(m_key, hashed.getData(), n);
        hashed.secureClear();
    } else if (key && keyLength) {
        std::memcpy(m_key, key, keyLength);
    }
    unsigned char pad[128];
    // Covers the full block, not just the key's length, so the bytes of m_key after a short key
    // must be zero. The pad's 128 bytes fit the largest block, that of SHA-384 and SHA-512.
    for (uint32_t i = 0; i < m_blockLength; ++i)
        pad[i] = m_key[i] ^ 0x36;
    m_inner.update(pad, m_blockLength);
    secureZero(pad, sizeof pad);
}

HmacStream::~HmacStream()
{
    m_inner.wipe();
    secureZero(m_key, sizeof m_key);
}

void HmacStream::final(unsigned char *out)
{
    if (!m_inner.valid())
        return;
    unsigned char innerDigest[DigestStream::kMaxDigestLength];
    const auto innerLength = static_cast<uint32_t>(m_inner.digestLength());
    m_inner.final(innerDigest);
    m_inner.wipe();
    unsigned char pad[128];
    for (uint32_t i = 0; i < m_blockLength; ++i)
        pad[i] = m_key[i] ^ 0x5c;
    DigestStream outer(m_hashId);
    // The order is fixed by HMAC: the outer pad first, then the inner digest.
    outer.update(pad, m_blockLength);
    outer.update(innerDigest, innerLength);
    outer.final(out);
    outer.wipe();
    secureZero(pad, sizeof pad);
    secureZero(innerDigest, sizeof innerDigest);
    // The key is gone from here on and m_inner has been reset, so final() can give the right
    // result only once per object.
    secureZero(m_key, sizeof m_key);
}

bool Hmac::doHmac(const unsigned char *data, uint32_t dataLength, const unsigned char *key, uint32_t keyLength,
                  int hashId, DataBuffer &out)
{
    out.clear();
    // Refused before a stream is built, as final() would leave mac unwritten for such an id.
    if (hashDigestLength(hashId) == 0)
        return false;
    HmacStream h(hashId, key, keyLength);
    h.update(data, dataLength);
    unsigned char mac[DigestStream::kMaxDigestLength];
    h.final(mac);
    out.append(mac, static_cast<uint32_t>(h.macLength()));
    secureZero(mac, sizeof mac);
    return true;
}

static void hmacInto(int hashId, uint32_t length, const unsigned char *key, uint32_t keyLength,
                     const unsigned char *data, uint32_t dataLength, unsigned char *out)
{
    if (!out)
        return;
    DataBuffer mac;
    Hmac::doHmac(data, dataLength, key, keyLength, hashId, mac);
    // Copies only a result of the expected size; otherwise the caller's out stays as it was, with
    // no error reported.
    if (mac.getSize() == length)
        std::memcpy(out, mac.getData(), length);
    mac.secureClear();
}

void Hmac::hmacMd5(const unsigned char *key, uint32_t keyLength, const unsigned char *data, uint32_t dataLength,
                   unsigned char *out)
{
    // out must have room for 16 bytes, the length of an MD5 digest.
    hmacInto(kHashMd5, 16, key, keyLength, data, dataLength, out);
}

void Hmac::hmacSha1(const unsigned char *key, uint32_t keyLength, const unsigned char *data, uint32_t dataLength,
                    unsigned char *out)
{
    // out must have room for 20 bytes, the length of a SHA-1 digest.
    hmacInto(kHashSha1, 20, key, keyLength, data, dataLength, out);
}
