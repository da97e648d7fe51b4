// Hmac: keyed message authentication codes (RFC 2104) over any digest of the
// library, chosen by hash id. Stateless; the key, the padded key blocks and
// the inner digest are wiped before returning.
#pragma once
#include <cstdint>

class DataBuffer;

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
