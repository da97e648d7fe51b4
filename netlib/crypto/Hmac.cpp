#include "netlib/crypto/Hmac.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/crypto/DigestStream.h"
#include "netlib/crypto/HashId.h"

#include <cstring>

bool Hmac::doHmac(const unsigned char *data, uint32_t dataLength, const unsigned char *key, uint32_t keyLength,
                  int hashId, DataBuffer &out)
{
    out.clear();
    if (hashDigestLength(hashId) == 0)
        return false;
    const uint32_t b = static_cast<uint32_t>(DigestStream::hmacBlockLength(hashId));
    unsigned char k[128] = {};
    if (keyLength > b) {
        DataBuffer hashed;
        hashBytes(key, keyLength, hashId, hashed);
        uint32_t n = static_cast<uint32_t>(hashDigestLength(hashId));
        if (n > b)
            n = b;
        if (n > hashed.getSize())
            n = hashed.getSize();
        std::memcpy(k, hashed.getData(), n);
        hashed.secureClear();
    } else if (key && keyLength) {
        std::memcpy(k, key, keyLength);
    }
    // Inner and outer digests are streamed rather than assembled behind the
    // pads, so no copy of the data is made and no length can overflow.
    unsigned char pad[128];
    auto padded = [&](unsigned char xorByte, const unsigned char *msg, uint32_t msgLength, unsigned char *digest) {
        for (uint32_t i = 0; i < b; ++i)
            pad[i] = k[i] ^ xorByte;
        DigestStream d(hashId);
        d.update(pad, b);
        d.update(msg, msgLength);
        const auto n = static_cast<uint32_t>(d.digestLength());
        d.final(digest);
        d.wipe();
        return n;
    };
    unsigned char innerDigest[DigestStream::kMaxDigestLength];
    const uint32_t innerLength = padded(0x36, data, dataLength, innerDigest);
    unsigned char mac[DigestStream::kMaxDigestLength];
    out.append(mac, padded(0x5c, innerDigest, innerLength, mac));

    secureZero(k, sizeof k);
    secureZero(pad, sizeof pad);
    secureZero(innerDigest, sizeof innerDigest);
    return true;
}

static void hmacInto(int hashId, uint32_t length, const unsigned char *key, uint32_t keyLength,
                     const unsigned char *data, uint32_t dataLength, unsigned char *out)
{
    if (!out)
        return;
    DataBuffer mac;
    Hmac::doHmac(data, dataLength, key, keyLength, hashId, mac);
    if (mac.getSize() == length)
        std::memcpy(out, mac.getData(), length);
    mac.secureClear();
}

void Hmac::hmacMd5(const unsigned char *key, uint32_t keyLength, const unsigned char *data, uint32_t dataLength,
                   unsigned char *out)
{
    hmacInto(kHashMd5, 16, key, keyLength, data, dataLength, out);
}

void Hmac::hmacSha1(const unsigned char *key, uint32_t keyLength, const unsigned char *data, uint32_t dataLength,
                    unsigned char *out)
{
    hmacInto(kHashSha1, 20, key, keyLength, data, dataLength, out);
}
