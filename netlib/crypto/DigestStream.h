// DigestStream: one streaming digest chosen by hash id, with the same mapping
// as hashBytes (ids without code of their own give SHA-1). It serves HMAC and
// the tools that hash a file piece by piece. wipe() clears the context when it
// held key-derived state.
#pragma once
#include "netlib/crypto/Md2.h"
#include "netlib/crypto/Md4.h"
#include "netlib/base/Md5.h"
#include "netlib/crypto/Sha1.h"
#include "netlib/crypto/Sha2.h"

#include <cstdint>
#include <variant>

class DigestStream {
public:
    static constexpr int kMaxDigestLength = 64;

    explicit DigestStream(int hashId);
    // MD4 has no hash id; the tools reach it through this.
    static DigestStream md4();

    void update(const unsigned char *data, uint32_t count);
    // Writes digestLength() bytes.
    void final(unsigned char *out);
    int digestLength() const;
    // The digest's input block length as HMAC uses it: 128 for SHA-384 and
    // SHA-512, 64 for every other id.
    static int hmacBlockLength(int hashId);
    void wipe();

private:
    DigestStream() = default;
    std::variant<Sha1, Md2, Md4, Md5, Sha2> m_ctx;
};
