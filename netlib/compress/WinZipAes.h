// WinZip AES entry data (AE-1/AE-2): AES in counter mode under a key derived
// from the password by PBKDF2-HMAC-SHA1 (1000 iterations), HMAC-SHA1 over the
// ciphertext. The entry data are: salt, 2-byte password verifier,
// ciphertext (as long as the plaintext), 10-byte authentication code. The
// zip headers are the caller's.
//
// What callers must know:
// - Key strength ("mode") 1, 2 or 3 (AES-128/192/256); 128, 192 and 256
//   are accepted in their place.
// - Salts come from the system random source.
// - Decryption clears and then sets two flags: a wrong password (the
//   verifier differs) or a wrong authentication code. On a code mismatch the
//   output already holds the decrypted bytes; do not use them.
// - Passwords longer than 128 bytes are refused. Nothing secret is logged.
// - Data move in pieces of 8096 bytes; memory use does not grow with the entry.
#pragma once
#include "netlib/crypto/Rijndael.h"
#include "netlib/crypto/Sha1.h"

#include <cstdint>

class DataBuffer;
class DataSource;
class LogBase;
class Output;
class ProgressMonitor;
class StringBuffer;

struct WzMacContext {
    unsigned char keyBlock[64] = {};
    Sha1 inner;
    int32_t keyLength = 0;
};

struct WzCryptContext {
    unsigned char counter[16] = {};
    unsigned char keystream[16] = {};
    WzMacContext mac;
    int32_t position = 16;
    int32_t passwordLength = 0;
    int32_t mode = 1;
    ~WzCryptContext();
};

class WinZipAes {
public:
    WinZipAes() = default;
    virtual ~WinZipAes() = default;

    Rijndael &cipher() { return m_aes; }
    void encryptData(unsigned char *data, uint32_t n, WzCryptContext &ctx, LogBase &log);
    void decryptData(unsigned char *data, uint32_t n, WzCryptContext &ctx, LogBase &log);
    // Writes the 10-byte authentication code; returns 10.
    int finishMac(unsigned char *out, WzCryptContext &ctx);
    static int overheadSize(int mode);

    bool decryptBytes(const unsigned char *entry, uint32_t n, const StringBuffer &password, int mode, DataBuffer &out,
                      LogBase &log, bool verbose, bool &badPassword, bool &badMac);
    bool decryptDb(const DataBuffer &entry, const StringBuffer &password, int mode, DataBuffer &out, LogBase &log,
                   bool verbose, bool &badPassword, bool &badMac);
    bool decryptSourceToOutput(DataSource &src, const StringBuffer &password, int mode, Output &out, LogBase &log,
                               bool verbose, bool &badPassword, bool &badMac);

private:
    Rijndael m_aes;
};

// Maps 128/192/256 to 1/2/3; the salt is read for the mode's length.
bool wzCryptInit(WinZipAes &wz, int mode, const unsigned char *password, uint32_t passwordLength,
                 const unsigned char *salt, unsigned char verifier[2], WzCryptContext &ctx, LogBase &log,
                 bool verbose);
// PBKDF2 (RFC 2898) with HMAC-SHA1.
void ZipAes_derive_key(const unsigned char *password, uint32_t passwordLength, const unsigned char *salt,
                       uint32_t saltLength, uint32_t iterations, unsigned char *key, uint32_t keyLength,
                       LogBase &log, bool verbose);

bool WinZipAesEncrypt3(const unsigned char *data, uint32_t n, const StringBuffer &password, int mode, Output &out,
                       ProgressMonitor *pm, LogBase &log, bool verbose);
bool WinZipAesEncrypt4(DataSource &src, const StringBuffer &password, int mode, Output &out, LogBase &log,
                       bool verbose, int64_t &bytesRead);
bool WinZipAesEncrypt5(const char *path, const StringBuffer &password, int mode, Output &out, ProgressMonitor *pm,
                       LogBase &log, bool verbose);
