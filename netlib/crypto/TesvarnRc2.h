// TesvarnRc2: the RC2 block cipher of RFC 2268 (8-byte blocks, a key of 1 to
// 128 bytes and a separate effective key length in bits), in ECB or CBC.
//
// What callers must know:
// - setKey expands the key at once; the operations never re-key. The key
//   length is clamped to 1..128 bytes, effective bits of 0 or above 1024
//   become 1024.
// - setEcb(1) selects ECB, any other value CBC (the default). Whole-buffer
//   operations chain from the IV and leave the last ciphertext block in it.
// - Results are new buffers owned by the caller; null when memory ran out or
//   the padding of schemes 0 and 1 is not valid after decryption.
// - The expanded key and IV are wiped when the object goes.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;

class TesvarnRc2 {
public:
    TesvarnRc2();
    virtual ~TesvarnRc2();
    TesvarnRc2(const TesvarnRc2 &) = delete;
    TesvarnRc2 &operator=(const TesvarnRc2 &) = delete;

    void setKey(DataBuffer &key, int keyBytes, int effectiveBits);
    void setIV(const DataBuffer &iv);
    void setEcb(int flag) { m_ecb = flag; }
    void setPaddingScheme(int scheme) { m_paddingScheme = scheme; }
    int getKeyLength() const { return m_keyBytes; }
    int getEffectiveBits() const { return m_effectiveBits; }

    DataBuffer *encryptDb(DataBuffer &in, LogBase &log);
    DataBuffer *decryptDb(DataBuffer &in, LogBase &log);
    DataBuffer *encryptFirstChunk(DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *encryptMiddleChunk(DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *encryptLastChunk(DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *decryptFirstChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log);
    DataBuffer *decryptMiddleChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log);
    DataBuffer *decryptLastChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log);

    void encryptBlock(const unsigned char in[8], unsigned char out[8]) const;
    void decryptBlock(const unsigned char in[8], unsigned char out[8]) const;

private:
    void crypt(bool encrypt, const unsigned char *in, unsigned char *out, uint32_t blocks, unsigned char *chain) const;
    DataBuffer *encryptWith(DataBuffer &in, unsigned char *chain, bool pad, int failurePoint, LogBase &log);
    DataBuffer *decryptWith(DataBuffer &in, unsigned char *chain, bool unpad, int failurePoint, LogBase &log);

    uint16_t m_k[64] = {};
    unsigned char m_iv[8] = {};
    int m_keyBytes = 16;
    int m_effectiveBits = 128;
    int m_ecb = 0;
    int m_paddingScheme = 0;
};
