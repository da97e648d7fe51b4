/*
 * Derives keys from passwords with PBKDF1 or PBKDF2 and runs the cipher facade in CBC mode with
 * them. Both schemes follow one path: resolve the digest name, derive the bytes, configure a fresh
 * ClsCrypt, wipe the derived bytes, then encrypt or decrypt. PBES1 takes key and IV from the
 * derived bytes, while PBES2 derives just the key and uses the caller's IV. The public functions
 * select the direction and pass their arguments on.
 */
#include "netlib/crypto/Pbes.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/crypto/BlockCipher.h"
#include "netlib/crypto/ClsCrypt.h"
#include "netlib/crypto/CryptNames.h"
#include "netlib/crypto/HashId.h"
#include "netlib/crypto/Hmac.h"

#include <cstring>

namespace {
// The id of a digest the library computes itself, or 0 (logged) for any other name.
int ownDigest(const char *hashName, LogBase &log)
{
    const int id = hashAlgorithmFromName(hashName);
    if (!hashIdHasOwnDigest(id)) {
        log.logError("This hash algorithm is not available.");
        log.logData("hashAlgorithm", hashName ? hashName : "");
        return 0;
    }
    return id;
}

uint32_t textLength(const char *p) { return p ? static_cast<uint32_t>(std::strlen(p)) : 0; }

// A null password is treated as empty text: a valid pointer here, paired with length 0 from
// textLength.
const unsigned char *bytesOf(const char *p) { return reinterpret_cast<const unsigned char *>(p ? p : ""); }

bool runCipher(bool encrypt, ClsCrypt &c, DataBuffer &in, DataBuffer &out, LogBase &log)
{
    // Clearing comes first, so in and out must be different buffers, or the input would be lost.
    out.clear();
    return encrypt ? c.encryptBytes(in, out, nullptr, log, false) : c.decryptBytes(in, out, log);
}
} // namespace

bool pbkdf1(const char *password, const char *hashName, const DataBuffer &salt, int iterations, unsigned n,
            DataBuffer &out, LogBase &log)
{
    out.clear();
    const int id = ownDigest(hashName, log);
    if (!id)
        return false;
    DataBuffer t;
    t.append(bytesOf(password), textLength(password));
    t.appendDb(salt);
    DataBuffer d;
    hashBytes(t.getData(), t.getSize(), id, d);
    // The first digest was taken above, so counting starts at 1: iterations of 1, 0 or less give
    // one application. The previous digest is copied into t so that hashing does not read and
    // write the same buffer.
    for (int i = 1; i < iterations; ++i) {
        t.secureClear();
        t.appendDb(d);
        hashBytes(t.getData(), t.getSize(), id, d);
    }
    t.secureClear();
    // The output can be shorter than n and still count as success: SHA-1 yields at most 20 bytes.
    // pbes1 therefore checks the size itself.
    const bool ok = out.append(d.getData(), d.getSize() < n ? d.getSize() : n);
    d.secureClear();
    return ok;
}

bool pbkdf2(const char *password, const char *hashName, const DataBuffer &salt, int iterations, unsigned n,
            DataBuffer &out, LogBase &log)
{
    out.clear();
    const int id = ownDigest(hashName, log);
    if (!id)
        return false;
    const uint32_t pwLen = textLength(password);
    DataBuffer u, t, msg;
    // Each pass yields one digest-sized block, and the last is cut to fit. For SHA-1 and n = 32,
    // block 1 gives 20 bytes and block 2 gives 12. With n = 0 the loop is skipped and the result
    // is empty but successful.
    for (uint32_t block = 1; out.getSize() < n; ++block) {
        // The block number is appended to the salt as four big-endian bytes and starts at 1;
        // another order or start would derive different keys.
        const unsigned char index[4] = {static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
                                        static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
        msg.clear();
        msg.appendDb(salt);
        msg.append(index, 4);
        Hmac::doHmac(msg.getData(), msg.getSize(), bytesOf(password), pwLen, id, u);
        t.secureClear();
        t.appendDb(u);
        for (int j = 1; j < iterations; ++j) {
            msg.secureClear();
            // doHmac empties its output before computing, so u has to be copied to msg rather than
            // passed as both input and output.
            msg.appendDb(u);
            Hmac::doHmac(msg.getData(), msg.getSize(), bytesOf(password), pwLen, id, u);
            for (uint32_t k = 0; k < t.getSize() && k < u.getSize(); ++k)
                t.getData()[k] ^= u.getData()[k];
        }
        const uint32_t want = n - out.getSize();
        // An empty block would never bring out closer to n, so it ends the call instead of looping
        // forever.
        if (t.getSize() == 0 || !out.append(t.getData(), t.getSize() < want ? t.getSize() : want))
            return false;
    }
    u.secureClear();
    t.secureClear();
    msg.secureClear();
    return true;
}

namespace {
bool pbes1(bool encrypt, const char *password, const char *hashName, const char *cipherName, const DataBuffer &salt,
           int iterations, DataBuffer &in, DataBuffer &out, LogBase &log)
{
    DataBuffer dk;
    // All 16 bytes are needed, so a digest shorter than that cannot be used here.
    if (!pbkdf1(password, hashName, salt, iterations, 16, dk, log) || dk.getSize() < 16) {
        dk.secureClear();
        return false;
    }
    ClsCrypt c;
    c.setCryptAlgorithm(cipherName);
    // The check looks at the id the facade settled on, not at the name, and falls back to RC2 with
    // a log entry instead of failing.
    if (c.getCryptAlgorithmId() != kCryptDes && c.getCryptAlgorithmId() != kCryptRc2) {
        log.logInfo(encrypt ? "Using RC2.  Underlying encryption algorithm for PBES1 must be either DES or RC2."
                            : "Using RC2.  Underlying decryption algorithm for PBES1 must be either DES or RC2.");
        c.setCryptAlgorithm("rc2");
    }
    c.setKeyLength(64);
    c.setRc2EffectiveKeyLength(64);
    c.setCipherMode(kCipherModeCbc);
    c.setPaddingScheme(0);
    // Bytes 0 to 7 are the key and bytes 8 to 15 the IV, so salt, password and iterations fix
    // both.
    c.setSecretKeyBytes(dk.getData(), 8);
    c.setIVBytes(dk.getData() + 8, 8);
    dk.secureClear();
    return runCipher(encrypt, c, in, out, log);
}

bool pbes2(bool encrypt, const char *password, const char *hashName, const char *cipherName, int keyLength,
           int rc2EffectiveKeyLength, const DataBuffer &salt, int iterations, const DataBuffer &iv, DataBuffer &in,
           DataBuffer &out, LogBase &log)
{
    DataBuffer dk;
    // Bits become whole bytes, rounded down: 256 gives 32 and 40 gives 5. Zero or a negative
    // length derives no key bytes, which pbkdf2 accepts.
    const unsigned n = keyLength > 0 ? static_cast<unsigned>(keyLength) / 8 : 0;
    if (!pbkdf2(password, hashName, salt, iterations, n, dk, log)) {
        dk.secureClear();
        return false;
    }
    ClsCrypt c;
    c.setCryptAlgorithm(cipherName);
    c.setKeyLength(keyLength);
    c.setCipherMode(kCipherModeCbc);
    c.setPaddingScheme(0);
    c.setRc2EffectiveKeyLength(rc2EffectiveKeyLength);
    c.setSecretKeyDb(dk);
    c.setIVDb(iv);
    dk.secureClear();
    return runCipher(encrypt, c, in, out, log);
}
} // namespace

bool pbes1Encrypt(const char *password, const char *hashName, const char *cipherName, const DataBuffer &salt,
                  int iterations, DataBuffer &in, DataBuffer &out, LogBase &log)
{
    return pbes1(true, password, hashName, cipherName, salt, iterations, in, out, log);
}

// The key length argument is ignored, since PBES1 fixes the key at 64 bits.
bool pbes1Decrypt(const char *password, const char *hashName, const char *cipherName, int, const DataBuffer &salt,
                  int iterations, DataBuffer &in, DataBuffer &out, LogBase &log)
{
    return pbes1(false, password, hashName, cipherName, salt, iterations, in, out, log);
}

bool pbes2Encrypt(const char *password, const char *hashName, const char *cipherName, int keyLength,
                  int rc2EffectiveKeyLength, const DataBuffer &salt, int iterations, const DataBuffer &iv,
                  DataBuffer &in, DataBuffer &out, LogBase &log)
{
    return pbes2(true, password, hashName, cipherName, keyLength, rc2EffectiveKeyLength, salt, iterations, iv, in,
                 out, log);
}

bool pbes2Decrypt(const char *password, const char *hashName, const char *cipherName, int keyLength,
                  int rc2EffectiveKeyLength, const DataBuffer &salt, int iterations, const DataBuffer &iv,
                  DataBuffer &in, DataBuffer &out, LogBase &log)
{
    return pbes2(false, password, hashName, cipherName, keyLength, rc2EffectiveKeyLength, salt, iterations, iv, in,
                 out, log);
}
