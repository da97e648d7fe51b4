// Password-based encryption of raw bytes (PKCS#5, RFC 2898): PBES1 over
// PBKDF1 (DES or RC2 with key and IV from a 16-byte derived key) and PBES2
// over PBKDF2 with HMAC (any cipher of the facade). No ASN.1 is read or
// written: the caller supplies salt, iterations, key lengths and IV.
//
// What callers must know: the password is NUL-terminated text (its bytes up
// to the terminator are used); digests are named as the facade names them
// ("sha1", "sha256", "md5" ...) and a name without a digest of its own
// (md4, haval, ripemd*, GOST) is refused, never computed as another one.
// Outputs are emptied first. A wrong password shows only as padding that
// is not valid.
#pragma once

class DataBuffer;
class LogBase;

// max(1, iterations) applications of the digest to password || salt, cut to n bytes.
bool pbkdf1(const char *password, const char *hashName, const DataBuffer &salt, int iterations, unsigned n,
            DataBuffer &out, LogBase &log);
bool pbkdf2(const char *password, const char *hashName, const DataBuffer &salt, int iterations, unsigned n,
            DataBuffer &out, LogBase &log);

bool pbes1Encrypt(const char *password, const char *hashName, const char *cipherName, const DataBuffer &salt,
                  int iterations, DataBuffer &in, DataBuffer &out, LogBase &log);
bool pbes1Decrypt(const char *password, const char *hashName, const char *cipherName, int keyLength,
                  const DataBuffer &salt, int iterations, DataBuffer &in, DataBuffer &out, LogBase &log);
bool pbes2Encrypt(const char *password, const char *hashName, const char *cipherName, int keyLength,
                  int rc2EffectiveKeyLength, const DataBuffer &salt, int iterations, const DataBuffer &iv,
                  DataBuffer &in, DataBuffer &out, LogBase &log);
bool pbes2Decrypt(const char *password, const char *hashName, const char *cipherName, int keyLength,
                  int rc2EffectiveKeyLength, const DataBuffer &salt, int iterations, const DataBuffer &iv,
                  DataBuffer &in, DataBuffer &out, LogBase &log);
