// RsaKey: an RSA key as eight libtommath integers, and the operations on the
// raw RSA function: PKCS#1 v1.5 and OAEP encryption, block type 1 signing and
// recovery, signature checks and the SSH fingerprint.
//
// What callers must know:
// - A key is a short-lived value of one thread; its integers are cleared on
//   destruction (mp_clear zeroes the digits).
// - Signature checks compare the whole recovered block with the one expected
//   for the digest: a DigestInfo followed by extra bytes, or with another
//   algorithm, never verifies (exponent-3 forgeries rely on loose parsing).
// - Failures are log lines and false results; nothing is thrown.
#pragma once
#include <cstdint>
#include <tommath.h>

class DataBuffer;
class LogBase;
class StringBuffer;

class RsaKey {
public:
    RsaKey();
    ~RsaKey();
    RsaKey(const RsaKey &) = delete;
    RsaKey &operator=(const RsaKey &) = delete;

    int getModulusBits() const;
    // k: the modulus length in octets.
    uint32_t modulusBytes() const { return (static_cast<uint32_t>(getModulusBits()) + 7) / 8; }

    int32_t bitLengthOverride = 0;
    int32_t keyType = 0; // 1 private, 0 public
    mp_int e, d, n, p, q, qInv, dP, dQ;
};

bool rsaExptMod(const unsigned char *input, uint32_t length, int keyChoice, RsaKey &key, bool zeroExtend,
                DataBuffer &out, LogBase &log);
bool rsaEncrypt(const unsigned char *msg, uint32_t length, const unsigned char *label, uint32_t labelLen, int hashId,
                int padding, RsaKey &key, int keyChoice, DataBuffer &out, bool verbose, LogBase &log);
bool rsaDecrypt(const unsigned char *input, uint32_t length, const unsigned char *label, uint32_t labelLen,
                int hashId, int padding, bool raw, RsaKey &key, int keyChoice, DataBuffer &out, bool verbose,
                LogBase &log);
bool rsaEncryptDer(const DataBuffer &publicKeyDer, const DataBuffer &msg, DataBuffer &out, LogBase &log,
                   bool verbose);
bool rsaDecryptDer(const DataBuffer &privateKeyDer, bool oaep, const DataBuffer &input, DataBuffer &out,
                   LogBase &log, bool verbose);
bool SignSslSig(const unsigned char *data, uint32_t length, RsaKey &key, DataBuffer &out, LogBase &log);
bool UnsignRsa(const unsigned char *sig, uint32_t length, RsaKey &key, DataBuffer &out, LogBase &log);
// PKCS#1 v1.5 signature of a digest (DigestInfo with the hash's OID).
bool rsaSignDigest(const unsigned char *digest, uint32_t digestLen, int hashId, RsaKey &key, DataBuffer &out,
                   LogBase &log);
// True when the signature could be checked; matched tells whether it is the
// signature of exactly this digest under hashId.
bool rsaVerifyDigest(const unsigned char *sig, uint32_t sigLen, const unsigned char *digest, uint32_t digestLen,
                     int hashId, bool &matched, RsaKey &key, LogBase &log);
// The SSH host-key check: the hash is told by the digest length (16 MD5,
// 20 SHA-1, 32 SHA-256, 48 SHA-384, 64 SHA-512).
bool RSA_verify_SSH(const unsigned char *sig, uint32_t sigLen, const unsigned char *digest, uint32_t digestLen,
                    bool &matched, RsaKey &key, LogBase &log);
bool sshRsaFingerprint(RsaKey &key, StringBuffer &out);
