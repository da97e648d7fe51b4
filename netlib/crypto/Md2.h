// Md2: the MD2 message digest of RFC 1319 (with its published correction to
// the checksum step). The digest is appended to a DataBuffer. Construction
// initializes; final leaves the context spent; the one-shot forms initialize
// first.
#pragma once
#include <cstdint>

class DataBuffer;

class Md2 {
public:
    static constexpr int kDigestLength = 16;

    Md2() { initialize(); }
    virtual ~Md2() = default;

    void initialize();
    void update(const unsigned char *data, uint32_t count);
    // Appends the 16-byte digest; false when out cannot grow.
    bool final(DataBuffer &out);
    void final(unsigned char out[16]);

    bool digestBytes(const unsigned char *data, uint32_t count, DataBuffer &out);
    bool digestDb(const DataBuffer &input, DataBuffer &out);

private:
    void blockStep(const unsigned char block[16]);
    void checksumStep(const unsigned char block[16]);

    unsigned char m_checksum[16];
    unsigned char m_state[48];
    unsigned char m_buffer[16];
    uint32_t m_buffered;
};
