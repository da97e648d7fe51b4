// DigestStream: one streaming digest chosen by hash id, with the same mapping
// as hashBytes. An id without a digest gives a stream that is not valid():
// it takes input, writes nothing and reports length 0. It serves HMAC and the
// tools that hash a file piece by piece. wipe() clears the context when it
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
    // MD4 by its class: not reachable by id (HashId.h), for NTLM and the hash command.
    static DigestStream md4();
    bool valid() const { return !std::holds_alternative<std::monostate>(m_ctx); }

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
    std::variant<Sha1, Md2, Md4, Md5, Sha2, std::monostate> m_ctx;
};
