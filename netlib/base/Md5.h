// Md5: the MD5 message digest of RFC 1321.
//
// Streaming: initialize (the constructor does it), update any number of times,
// final. final leaves the context spent: initialize again before a new
// message. copyState lets a caller take the digest of a running hash without
// disturbing it. The one-shot forms (digestBytes, digestSb, digestDb)
// re-initialize first. Nothing here allocates; an Md5 belongs to one thread at
// a time.
#pragma once
#include "netlib/base/MdCore.h"

#include <cstdint>

class DataBuffer;
class StringBuffer;

// The RFC 1321 compression of one block.
void md5Transform(uint32_t state[4], const unsigned char block[64]);

class Md5 {
public:
    static constexpr int kDigestLength = 16;

    Md5() { initialize(); }
    virtual ~Md5() = default;

    void initialize();
    void update(const unsigned char *data, uint32_t count);
    void final(unsigned char out[16]);
    void copyState(const Md5 &other);

    void digestBytes(const unsigned char *data, uint32_t count, unsigned char out[16]);
    void digestSb(const StringBuffer &text, unsigned char out[16]);
    void digestDb(const DataBuffer &buffer, unsigned char out[16]);

    static void transform(uint32_t state[4], const unsigned char block[64]);

private:
    MdCore<md5Transform> m_core;
};
