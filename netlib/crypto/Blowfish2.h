// Blowfish2: standard Blowfish (16 rounds, 8-byte blocks, each half read
// big-endian, keys of 32 to 448 bits) in CBC, ECB and CFB with 64-bit feedback.
//
// What callers must know:
// - Mode numbers: 0 CBC, 1 ECB (default), any other CFB. Key length by
//   setKeyLength (default 128); a short key is zero-padded, a long one cut.
// - encryptDb, decryptDb and the first chunks re-key (521 block encryptions);
//   middle and last chunks use the schedule of their run's first chunk.
// - Results are new buffers owned by the caller. Decryption refuses a length
//   that is not a multiple of 8 and padding of schemes 0 and 1 that is not
//   valid: null, with the reason in the log.
// - Key, schedule and IV are wiped when the object goes.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/crypto/BlowfishCore.h"

#include <cstdint>

class LogBase;

class Blowfish2 {
public:
    Blowfish2();
    virtual ~Blowfish2();
    Blowfish2(const Blowfish2 &) = delete;
    Blowfish2 &operator=(const Blowfish2 &) = delete;

    int setKeyLength(int bits);
    void setKeyBytes(const DataBuffer &key);
    void setIV(const unsigned char *iv8);
    void setModeCbc() { m_mode = 0; }
    void setModeEcb() { m_mode = 1; }
    void setModeCfb() { m_mode = 2; }
    void setPaddingScheme(int scheme) { m_paddingScheme = scheme; }
    void makeKey();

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
    void encryptBlocks(const unsigned char *in, unsigned char *out, uint32_t n, unsigned char *chain) const;
    bool decryptBlocks(const unsigned char *in, unsigned char *out, uint32_t n, unsigned char *chain,
                       LogBase &log) const;
    DataBuffer *encryptWith(DataBuffer &in, unsigned char *chain, bool pad, int failurePoint, LogBase &log);
    DataBuffer *decryptWith(DataBuffer &in, unsigned char *chain, bool unpad, int failurePoint, LogBase &log);

    bool m_keying = false;
    BlowfishCore m_core;
    DataBuffer m_key;
    unsigned char m_iv[8] = {};
    int m_keyBits = 128;
    int m_mode = 1;
    int m_paddingScheme = 0;
};
