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
#include "netlib/crypto/EightByteCipher.h"

#include <cstdint>

class DataBuffer;
class LogBase;

class TesvarnDes : public EightByteCipher {
public:
    TesvarnDes();
    ~TesvarnDes() override;

    void setKey(DataBuffer &key, int bits, LogBase &log);
    int getKeyLength() const { return m_keyBits; }
    void setMode(int mode) { m_mode = mode; }

    // One block with the encryption or decryption schedule.
    void encryptBlock(const unsigned char in[8], unsigned char out[8]) const;
    void decryptBlock(const unsigned char in[8], unsigned char out[8]) const;

private:
    void crypt(bool encrypt, const unsigned char *in, unsigned char *out, uint32_t blocks,
               unsigned char *chain) const override;
    bool chainless() const override { return m_mode == 1; }
    bool decryptsPartialBlock() const override { return m_mode == 2; }

    uint32_t m_encKeys[96] = {};
    uint32_t m_decKeys[96] = {};
    int m_keyBits = 168;
    int m_mode = 1;
};
