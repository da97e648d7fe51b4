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
#include "netlib/crypto/EightByteCipher.h"

#include <cstdint>

class DataBuffer;
class LogBase;

class TesvarnRc2 : public EightByteCipher {
public:
    TesvarnRc2();
    ~TesvarnRc2() override;

    void setKey(DataBuffer &key, int keyBytes, int effectiveBits);
    void setEcb(int flag) { m_ecb = flag; }
    int getKeyLength() const { return m_keyBytes; }
    int getEffectiveBits() const { return m_effectiveBits; }

    void encryptBlock(const unsigned char in[8], unsigned char out[8]) const;
    void decryptBlock(const unsigned char in[8], unsigned char out[8]) const;

private:
    void crypt(bool encrypt, const unsigned char *in, unsigned char *out, uint32_t blocks,
               unsigned char *chain) const override;
    bool chainless() const override { return m_ecb == 1; }

    uint16_t m_k[64] = {};
    int m_keyBytes = 16;
    int m_effectiveBits = 128;
    int m_ecb = 0;
};
