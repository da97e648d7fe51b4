// TesvarnArc4: the RC4 ("arcfour") stream cipher. One operation, crypt,
// serves encryption, decryption and every chunk: the keystream runs on from
// call to call until setKey restarts it.
//
// What callers must know: key lengths are clamped to 1..256 bytes; crypt
// returns a new buffer owned by the caller (null when memory ran out). The
// state is wiped when the object goes. One thread at a time.
#pragma once
#include <cstdint>

class DataBuffer;

class TesvarnArc4 {
public:
    TesvarnArc4();
    virtual ~TesvarnArc4();
    TesvarnArc4(const TesvarnArc4 &) = delete;
    TesvarnArc4 &operator=(const TesvarnArc4 &) = delete;

    void setKey(DataBuffer &key, int n);
    int getKeyLength() const { return m_keyBytes; }
    // Throws away the first 1536 keystream bytes.
    bool discardKeystream();
    DataBuffer *crypt(const DataBuffer &in);
    // In place, for callers that hold their own buffer.
    void cryptBytes(const unsigned char *in, unsigned char *out, uint32_t n);

private:
    uint32_t m_s[256] = {};
    uint32_t m_i = 0;
    uint32_t m_j = 0;
    int m_keyBytes = 16;
};
