// Sha1: the SHA-1 digest of FIPS 180-4 (20 bytes), the library's default digest.
//
// The constructor zeroes the context without loading the initial values:
// call initialize() before the first process(). final() leaves the context
// spent (initialize again for a new message); copy() lets a caller finish a
// copy of a running hash. The one-shot forms initialize first and append the
// digest to a DataBuffer. Nothing here allocates.
#pragma once
#include <cstdint>

class DataBuffer;

class Sha1 {
public:
    static constexpr int kDigestLength = 20;

    Sha1();
    virtual ~Sha1() = default;

    void initialize();
    void process(const unsigned char *data, uint32_t count);
    void update(const unsigned char *data, uint32_t count) { process(data, count); }
    // A null out does nothing at all.
    void final(unsigned char *out);
    bool finalDb(DataBuffer &out);
    void copy(const Sha1 &other);

    bool digestDb(const DataBuffer &input, DataBuffer &out);
    bool digestBytes(const unsigned char *data, uint32_t count, DataBuffer &out);

private:
    void compress(const unsigned char *blocks, uint32_t n);

    uint64_t m_bitCount;
    uint32_t m_state[5];
    uint32_t m_buffered;
    unsigned char m_buffer[64];
};
