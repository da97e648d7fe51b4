// BlowfishOld: the library's older Blowfish, ECB only, each block half read
// as a little-endian word (standard Blowfish on the block with the bytes of
// each half reversed, its result reversed back). Keys of 40 to 448 bits.
//
// What callers must know: encryptDb, decryptDb and the first chunks re-key;
// middle and last chunks need no chaining. Results are new buffers owned by
// the caller; null when memory ran out or the padding of schemes 0 and 1 is
// not valid after decryption. Key and schedule are wiped when the object goes.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/crypto/BlowfishCore.h"

#include <cstdint>

class LogBase;

class BlowfishOld {
public:
    BlowfishOld();
    virtual ~BlowfishOld();
    BlowfishOld(const BlowfishOld &) = delete;
    BlowfishOld &operator=(const BlowfishOld &) = delete;

    int setKeyLength(int bits);
    void setKeyBytes(const DataBuffer &key);
    void setKeyFromPassword(const char *text);
    void setPaddingScheme(int scheme) { m_paddingScheme = scheme; }
    void setSwapOutputWords(bool on) { m_swapOutputWords = on; }
    void makeKey();
    // Whole 8-byte blocks of n bytes; a trailing partial block is copied unchanged.
    void encryptBlocks(const unsigned char *in, unsigned char *out, uint32_t n) const;
    void decryptBlocks(const unsigned char *in, unsigned char *out, uint32_t n) const;

    DataBuffer *encryptDb(DataBuffer &in, LogBase &log);
    DataBuffer *decryptDb(DataBuffer &in, LogBase &log);
    DataBuffer *encryptFirstChunk(DataBuffer &in, LogBase &log);
    DataBuffer *encryptMiddleChunk(DataBuffer &in, LogBase &log);
    DataBuffer *encryptLastChunk(DataBuffer &in, LogBase &log);
    DataBuffer *decryptFirstChunk(DataBuffer &in, LogBase &log);
    DataBuffer *decryptMiddleChunk(DataBuffer &in, LogBase &log);
    DataBuffer *decryptLastChunk(DataBuffer &in, LogBase &log);

private:
    DataBuffer *encryptWith(DataBuffer &in, bool pad, int failurePoint, LogBase &log);
    DataBuffer *decryptWith(DataBuffer &in, bool unpad, int failurePoint, LogBase &log);

    BlowfishCore m_core;
    int m_keyBits = 128;
    int m_paddingScheme = 0;
    bool m_swapOutputWords = false;
    DataBuffer m_key;
};
