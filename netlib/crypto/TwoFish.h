// TwoFish: the Twofish block cipher (16 rounds, 16-byte blocks, 128-, 192- and
// 256-bit keys) in ECB and CBC; blocks, keys and IV as little-endian words,
// the byte order of its published description and vectors.
//
// What callers must know:
// - Mode numbers: 1 ECB, 2 CBC (default). Key size by setKeyLength (default
//   256); a short key is zero-padded, a long one cut.
// - The IV starts as a fixed default (kDefaultIv): data encrypted in CBC
//   without setIV decrypt only with that same value.
// - encryptDb and the first chunks re-key; middle and last chunks use the
//   schedule of their run's first chunk.
// - Results are new buffers owned by the caller; null when memory ran out or
//   the padding of schemes 0 and 1 is not valid after decryption.
// - The key-independent MDS table is built once per process under a
//   once-only guard. Key, schedule and IV are wiped when the object goes.
#pragma once
#include "netlib/base/DataBuffer.h"

#include <cstdint>

class LogBase;

class TwoFish {
public:
    static constexpr int kModeEcb = 1;
    static constexpr int kModeCbc = 2;
    static const unsigned char kDefaultIv[16];

    TwoFish();
    virtual ~TwoFish();
    TwoFish(const TwoFish &) = delete;
    TwoFish &operator=(const TwoFish &) = delete;

    int setKeyLength(int bits);
    void setKeyBytes(const DataBuffer &key);
    void setKeyFromPassword(const char *text);
    void setIV(const unsigned char *iv16);
    void setModeEcb() { m_mode = kModeEcb; }
    void setModeCbc() { m_mode = kModeCbc; }
    void setPaddingScheme(int scheme) { m_paddingScheme = scheme; }
    void setSwapOutputWords(bool on) { m_swapOutputWords = on; }

    // Builds the schedule from the key bytes; direction 0 encrypts, 1
    // decrypts (either serves both: the block functions take the subkeys in
    // their own order).
    void makeKey(int direction);

    DataBuffer *encryptDb(DataBuffer &in, LogBase &log);
    DataBuffer *decryptDb(DataBuffer &in, LogBase &log);
    DataBuffer *encryptFirstChunk(DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *encryptMiddleChunk(DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *encryptLastChunk(DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *decryptFirstChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log);
    DataBuffer *decryptMiddleChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log);
    DataBuffer *decryptLastChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log);

    void encryptBlock(const unsigned char in[16], unsigned char out[16]) const;
    void decryptBlock(const unsigned char in[16], unsigned char out[16]) const;

private:
    struct KeyInstance {
        int direction = 0;
        int keyBits = 0;
        int rounds = 16;
        uint32_t keyWords[8] = {};
        uint32_t sboxKeys[4] = {};
        uint32_t subkeys[40] = {};
        uint32_t sbox[4][256] = {};
    };

    void crypt(bool encrypt, const unsigned char *in, unsigned char *out, uint32_t blocks, unsigned char *chain) const;
    DataBuffer *encryptWith(DataBuffer &in, unsigned char *chain, bool pad, int failurePoint, LogBase &log);
    DataBuffer *decryptWith(DataBuffer &in, unsigned char *chain, bool unpad, int failurePoint, LogBase &log);

    KeyInstance m_ki;
    DataBuffer m_key;
    int m_keyBits = 256;
    int m_paddingScheme = 0;
    bool m_swapOutputWords = false;
    int m_mode = kModeCbc;
    unsigned char m_iv[16];
};
