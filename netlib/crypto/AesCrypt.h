// AesCrypt: AES-128-CBC with a zero IV and count-byte padding under a key
// made from a password (MD5 of the password, by the ciphers' password-to-key
// rule), for whole buffers. Each call builds a fresh cipher, so the holder
// keeps no cipher state. With no password the key is 16 zero bytes.
// Neither operation reports failure: an empty or refused result is empty.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"

class AesCrypt {
public:
    AesCrypt();
    virtual ~AesCrypt();

    void setPassword(const char *text);
    void applyPassword();
    // False, with out empty, when the cipher refuses the data (on decryption:
    // the padding a wrong password leaves behind).
    bool encryptDb(DataBuffer &in, DataBuffer &out);
    bool decryptDb(DataBuffer &in, DataBuffer &out);

private:
    bool run(bool encrypt, DataBuffer &in, DataBuffer &out);

    StringBuffer m_password;
    DataBuffer m_key;
    DataBuffer m_iv;
    int m_keyBits = 128;
    int m_paddingScheme = 0;
    int m_mode = 0;
};
