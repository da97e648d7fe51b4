/*
 * Encrypts and decrypts whole buffers with a new Rijndael per call, set up from the stored key,
 * IV, mode and padding. Both directions go through run, so their settings cannot drift apart.
 */
#include "netlib/crypto/AesCrypt.h"

#include "netlib/base/LogBase.h"
#include "netlib/crypto/Rijndael.h"

AesCrypt::AesCrypt()
{
    m_key.appendCharN(0, 16);
    m_iv.appendCharN(0, 16);
}

AesCrypt::~AesCrypt()
{
    m_password.secureClear();
    m_key.secureClear();
}

void AesCrypt::setPassword(const char *text)
{
    m_password.secureClear();
    m_password.setString(text ? text : "");
    applyPassword();
}

void AesCrypt::applyPassword()
{
    if (m_password.getLength() == 0)
        return;
    Rijndael tmp;
    tmp.setKeyFromPassword(m_password.getString());
    tmp.getKey(m_key);
}

bool AesCrypt::run(bool encrypt, DataBuffer &in, DataBuffer &out)
{
    Rijndael aes;
    aes.setKeyLength(m_keyBits);
    m_mode == 0 ? aes.setModeCbc() : aes.setModeEcb();
    aes.setPaddingScheme(m_paddingScheme);
    aes.setKeyDb(m_key);
    aes.setIV(m_iv.getData());
    LogNull quiet;
    // This empties out before in is read, so the two must be different buffers.
    out.clear();
    if (encrypt ? aes.encryptInto(in, out, quiet) : aes.decryptInto(in, out, quiet))
        return true;
    // Whatever the cipher wrote before refusing is dropped, so false comes with an empty out.
    out.clear();
    return false;
}

bool AesCrypt::encryptDb(DataBuffer &in, DataBuffer &out) { return run(true, in, out); }

bool AesCrypt::decryptDb(DataBuffer &in, DataBuffer &out) { return run(false, in, out); }
