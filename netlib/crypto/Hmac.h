// Hmac: keyed message authentication codes (RFC 2104) over any digest of the
// library, chosen by hash id. Stateless; the key, the padded key blocks and
// the inner digest are wiped before returning.
#pragma once
#include "netlib/crypto/DigestStream.h"

#include <cstdint>

class DataBuffer;

// One HMAC computed piece by piece: the input is never held, so files and
// streams of any length are authenticated in constant memory. The padded key
// and the digest states are wiped by final() and by the destructor.
class HmacStream {
public:
    // valid() is false for an id without a digest; such a stream takes input
    // and writes nothing.
    HmacStream(int hashId, const unsigned char *key, uint32_t keyLength);
    ~HmacStream();
    HmacStream(const HmacStream &) = delete;
    HmacStream &operator=(const HmacStream &) = delete;

    bool valid() const { return m_inner.valid(); }
    void update(const unsigned char *data, uint32_t count) { m_inner.update(data, count); }
    // Writes macLength() bytes; the stream is used up.
    void final(unsigned char *out);
    int macLength() const { return m_inner.digestLength(); }

private:
    int m_hashId;
    uint32_t m_blockLength;
    unsigned char m_key[128] = {};
    DigestStream m_inner;
};

class Hmac {
public:
    Hmac() = default;
    virtual ~Hmac() = default;

    // Empties out, then sets it to HMAC(key, data) under hashId; false (out
    // empty) for an id without a digest.
    static bool doHmac(const unsigned char *data, uint32_t dataLength, const unsigned char *key, uint32_t keyLength,
                       int hashId, DataBuffer &out);
    // Key first, then data; out holds 16 (MD5) or 20 (SHA-1) bytes; null out does nothing.
    static void hmacMd5(const unsigned char *key, uint32_t keyLength, const unsigned char *data, uint32_t dataLength,
                        unsigned char *out);
    static void hmacSha1(const unsigned char *key, uint32_t keyLength, const unsigned char *data, uint32_t dataLength,
                         unsigned char *out);
};
