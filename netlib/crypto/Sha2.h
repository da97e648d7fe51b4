// Sha2: SHA-256, SHA-384 and SHA-512 of FIPS 180-4 in one class whose kind is
// fixed at creation. Unlike the other digests, final() resets the context, so
// it is at once ready for the next message. The one-shot functions append the
// digest to a DataBuffer. Nothing here allocates except the new* functions.
#pragma once
#include <cstdint>

class DataBuffer;

class Sha2 {
public:
    enum Kind { kSha256 = 1, kSha384 = 2, kSha512 = 3 };

    // Kinds outside 1..3 are taken as SHA-256.
    explicit Sha2(int kind);

    void reset();
    void update(const unsigned char *data, uint32_t count);
    // out holds digestLength() bytes: 32, 48 or 64.
    void final(unsigned char *out);
    int kind() const { return m_kind; }
    int digestLength() const;

private:
    void update256(const unsigned char *data, uint32_t count);
    void update512(const unsigned char *data, uint32_t count);
    void final256(unsigned char *out);
    void final512(unsigned char *out);

    int m_kind;
    uint32_t m_state32[8];
    uint64_t m_count64;     // SHA-256: message bits
    unsigned char m_buffer[128];
    uint64_t m_state64[8];
    uint64_t m_count128[2]; // SHA-384/512: message bits, high word first
};

// Null when no memory could be had.
Sha2 *newSha256();
Sha2 *newSha384();
Sha2 *newSha512();

bool sha256Bytes(const unsigned char *data, uint32_t count, DataBuffer &out);
bool sha384Bytes(const unsigned char *data, uint32_t count, DataBuffer &out);
bool sha512Bytes(const unsigned char *data, uint32_t count, DataBuffer &out);
bool sha256Db(const DataBuffer &input, DataBuffer &out);
bool sha384Db(const DataBuffer &input, DataBuffer &out);
bool sha512Db(const DataBuffer &input, DataBuffer &out);
