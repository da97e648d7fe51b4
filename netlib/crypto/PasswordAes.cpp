/*
 * Encrypts and decrypts byte strings with AES-CBC under a password, adding and checking an inner
 * padding layer around the cipher's own. Results are built in a local buffer and moved to the
 * caller's only on success, so a failed call leaves the output as it was.
 */
#include "netlib/crypto/PasswordAes.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/crypto/BlockCipher.h"
#include "netlib/crypto/Rijndael.h"

namespace {
void setUp(Rijndael &aes, int keyBits, const char *password)
{
    aes.setKeyLength(keyBits);
    aes.setModeCbc();
    aes.setKeyFromPassword(password);
}
} // namespace

bool passwordAesEncrypt(int keyBits, const char *password, const unsigned char *in, uint32_t n, DataBuffer &out)
{
    if (n == 0) {
        out.clear();
        return true;
    }
    if (!password || !in)
        return false;
    Rijndael aes;
    setUp(aes, keyBits, password);
    DataBuffer padded;
    // This layer comes before the cipher's: 5 bytes become 16 here and 32 after the cipher pads
    // again.
    if (!padded.append(in, n) || !padded.appendPadding(0, 16)) {
        padded.secureClear();
        return false;
    }
    LogNull quiet;
    DataBuffer result;
    const bool ok = aes.encryptInto(padded, result, quiet) && result.getSize() > 0;
    padded.secureClear();
    if (ok)
        out.takeFrom(result);
    return ok;
}

bool passwordAesDecrypt(int keyBits, const char *password, const unsigned char *in, uint32_t n, DataBuffer &out,
                        LogBase &log)
{
    if (n == 0) {
        out.clear();
        return true;
    }
    if (!password || !in)
        return false;
    Rijndael aes;
    setUp(aes, keyBits, password);
    DataBuffer src;
    src.borrowData(in, n);
    DataBuffer result;
    if (!aes.decryptInto(src, result, log))
        return false;
    // The inner layer is checked like the cipher's own: a wrong password
    // must not come back as plaintext.
    if (result.getSize() == 0 || !removeCipherPadding(result, 0, 16, log)) {
        result.secureClear();
        return false;
    }
    out.takeFrom(result);
    return true;
}
