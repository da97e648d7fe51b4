// TesvarnDes: DES (FIPS 46-3) and triple DES (encrypt-decrypt-encrypt with two
// or three keys) over 8-byte blocks, in CBC, ECB and CFB with 64-bit feedback.
//
// What callers must know:
// - The key length given to setKey picks the variant: below 112 bits single
//   DES, 112 to 167 two-key, 168 and more three-key triple DES; short keys are
//   zero-extended, parity bits ignored. The schedule is built by setKey, not
//   by the operations.
// - Mode numbers: 0 CBC, 1 ECB (default), 2 CFB; any other acts as CBC.
//   Whole-buffer operations chain from the IV and leave the last ciphertext
//   block in it.
// - Results are new buffers owned by the caller; null when memory ran out or
//   the padding of schemes 0 and 1 is not valid after decryption.
// - Schedules and IV are wiped when the object goes. One thread at a time.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;

class TesvarnDes {
public:
    TesvarnDes();
    virtual ~TesvarnDes();
    TesvarnDes(const TesvarnDes &) = delete;
    TesvarnDes &operator=(const TesvarnDes &) = delete;

    void setKey(DataBuffer &key, int bits, LogBase &log);
    int getKeyLength() const { return m_keyBits; }
    void setIV(const DataBuffer &iv);
    void clearIV();
    void setMode(int mode) { m_mode = mode; }
    void setPaddingScheme(int scheme) { m_paddingScheme = scheme; }

    DataBuffer *encryptDb(DataBuffer &in, LogBase &log);
    DataBuffer *decryptDb(DataBuffer &in, LogBase &log);
    DataBuffer *encryptFirstChunk(DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *encryptMiddleChunk(DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *encryptLastChunk(DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *decryptFirstChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log);
    DataBuffer *decryptMiddleChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log);
    DataBuffer *decryptLastChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log);

    // One block with the encryption or decryption schedule.
    void encryptBlock(const unsigned char in[8], unsigned char out[8]) const;
    void decryptBlock(const unsigned char in[8], unsigned char out[8]) const;

private:
    void crypt(bool encrypt, const unsigned char *in, unsigned char *out, uint32_t blocks, unsigned char *chain) const;
    DataBuffer *encryptWith(DataBuffer &in, unsigned char *chain, bool pad, int failurePoint, LogBase &log);
    DataBuffer *decryptWith(DataBuffer &in, unsigned char *chain, bool unpad, int failurePoint, LogBase &log);

    uint32_t m_encKeys[96] = {};
    uint32_t m_decKeys[96] = {};
    unsigned char m_iv[8] = {};
    int m_keyBits = 168;
    int m_mode = 1;
    int m_paddingScheme = 0;
};
