// Rijndael: the library's AES (FIPS 197), 128-, 192- and 256-bit keys, in ECB,
// CBC and the counter mode of WinZip AES entries.
//
// What callers must know:
// - Mode numbers: 0 ECB, 1 CBC (default), 3 counter mode. Key size by
//   setKeyLength (128 / 192 / 256, default 256); a short key is zero-padded,
//   a long one cut at 32 bytes.
// - encryptDb, encryptFirstChunk and encryptInto key the object for
//   encryption, the decrypting ones for decryption, on every non-empty input;
//   middle and last chunks use the schedule of their run's first chunk.
// - Results are new buffers owned by the caller: empty when nothing was
//   produced or the cipher failed, null when memory ran out or the padding of
//   schemes 0 and 1 is not valid after decryption (never garbage as success).
// - The processor's AES instructions are used when present (AesNi.h).
// - Key and schedule are wiped when the object goes. One thread at a time.
#pragma once
#include "netlib/base/DataBuffer.h"

#include <cstddef>
#include <cstdint>

class LogBase;

class Rijndael {
public:
    static constexpr int kModeEcb = 0;
    static constexpr int kModeCbc = 1;
    static constexpr int kModeCtr = 3;

    Rijndael();
    ~Rijndael();
    Rijndael(const Rijndael &) = delete;
    Rijndael &operator=(const Rijndael &) = delete;

    int setKeyLength(int bits);
    void setKeyDb(const DataBuffer &key);
    void setKeyBytes(const unsigned char *key, uint32_t n);
    void setKeyFromPassword(const char *text);
    void getKey(DataBuffer &out) const;
    void setIV(const unsigned char *iv16);
    void setPaddingScheme(int scheme) { m_paddingScheme = scheme; }
    void setSwapOutputWords(bool on) { m_swapOutputWords = on; }
    void setModeEcb() { m_mode = kModeEcb; }
    void setModeCbc() { m_mode = kModeCbc; }
    void setModeCtr() { m_mode = kModeCtr; }

    // direction 0 encrypts, 1 decrypts. False (the object stays not keyed) for
    // an unknown mode or direction.
    bool makeKey(int mode, int direction);
    bool makeKeyCtr() { return makeKey(kModeCtr, 0); }

    // Whole 16-byte blocks of lengthBits / 8 bytes; 128 x the blocks done, 0
    // for no input, -5 not keyed, -6 keyed for the other direction, -1 a mode
    // other than ECB or CBC. The object's IV is the starting chaining value
    // and is not changed.
    int encryptBlocks(const unsigned char *in, int lengthBits, unsigned char *out);
    int decryptBlocks(const unsigned char *in, int lengthBits, unsigned char *out);
    // As above, chaining through the caller's state: chain (made 16 bytes when
    // shorter) becomes the object's IV unless useObjectIV; chainBlock (16
    // bytes or null) is the starting value unless useObjectIV and receives
    // the last ciphertext block in CBC.
    int encryptBlocksChained(const unsigned char *in, int lengthBits, unsigned char *out, DataBuffer &chain,
                             bool useObjectIV);
    // CBC over whole blocks with the caller's 16-byte chain, carried from one
    // call to the next (streams such as SSH's packets); AES-NI where present.
    // Keyed in kModeCbc for the direction wanted. 1 done, negative on failure.
    int cbcStream(bool encrypt, const unsigned char *in, size_t blocks, unsigned char *out, unsigned char *chain)
    {
        return runWhole(encrypt, in, blocks, out, chain);
    }
    int decryptBlocksChained(const unsigned char *in, int lengthBits, unsigned char *out, unsigned char *chainBlock,
                             bool useObjectIV);

    // Counter mode in place. The caller owns counter, keystream block and
    // position (0..16) of one stream; a new stream starts with a zero counter
    // and position 16. The counter is little-endian over its first 8 bytes.
    // Needs a schedule built by makeKeyCtr.
    void ctrXor(unsigned char *data, uint32_t n, unsigned char counter[16], unsigned char keystream[16],
                int &position, LogBase &log);

    DataBuffer *encryptDb(DataBuffer &in, LogBase &log);
    DataBuffer *decryptDb(DataBuffer &in, LogBase &log);
    // Into a caller's buffer (its size becomes the result's). False when
    // memory ran out, the cipher failed or the padding is not valid.
    bool encryptInto(DataBuffer &in, DataBuffer &out, LogBase &log);
    bool decryptInto(DataBuffer &in, DataBuffer &out, LogBase &log);

    DataBuffer *encryptFirstChunk(DataBuffer &in, LogBase &log);
    DataBuffer *encryptMiddleChunk(DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *encryptLastChunk(DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *decryptFirstChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log);
    DataBuffer *decryptMiddleChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log);
    DataBuffer *decryptLastChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log);

    // One block with the current schedule (FIPS-197 byte order).
    void encryptBlock(const unsigned char in[16], unsigned char out[16]) const;
    void decryptBlock(const unsigned char in[16], unsigned char out[16]) const;

private:
    // Lengths are counted in bytes and blocks at full width here, so a
    // buffer of any size is processed whole (the bit counts of the public
    // block operations cannot express more than 256 MiB).
    int runWhole(bool encrypt, const unsigned char *in, size_t blocks, unsigned char *out, unsigned char *chain);
    int cryptFromIV(bool encrypt, const unsigned char *in, size_t n, unsigned char *out);
    int encryptChained(const unsigned char *in, size_t n, unsigned char *out, DataBuffer &chain, bool useObjectIV);
    int decryptChained(const unsigned char *in, size_t n, unsigned char *out, unsigned char *chainBlock,
                       bool useObjectIV);
    void afterDecrypt(DataBuffer &out) const;
    DataBuffer *encipherPadded(DataBuffer &in, bool pad, unsigned char *chain, int failurePoint, LogBase &log);

    int m_paddingScheme = 0;
    bool m_swapOutputWords = false;
    DataBuffer m_key;
    int m_keySizeCode = 2;
    int m_notKeyed = 1;
    int m_mode = kModeCbc;
    int m_direction = 0;
    unsigned char m_iv[16] = {};
    int m_rounds = 14;
    uint32_t m_rk[60] = {};
    alignas(16) unsigned char m_rkBytes[15 * 16] = {};
};
