// ClsCrypt: the library's symmetric encryption facade. A caller sets an
// algorithm (by name or number, CryptNames.h), key length, cipher mode,
// padding scheme, key and IV, then encrypts or decrypts whole buffers or
// streams data through it in chunks; HMACs are computed here too.
//
// What callers must know:
// - Results of the workers are new buffers the caller deletes; null means
//   failure (a refused padding after decryption included), with the reason in
//   the log given. Nothing is thrown.
// - Chunks: setFirstChunk/setLastChunk say where a call stands in a stream
//   (both on, the default, makes every call one-shot). The first chunk keys
//   the cipher; bytes that do not fill a block are held back and carried to
//   the next call; only the last chunk pads or unpads; RC4 runs its one
//   keystream on through the chunks. The caller's input is never changed,
//   nor copied when nothing is carried into the call.
// - CFB is offered by DES and standard Blowfish only; asking for it with AES
//   or Twofish fails.
// - Keys, IVs, passwords and data never reach the log, only their lengths.
// - Digests not reachable by id (MD4, HAVAL, RIPEMD, GOST; HashId.h holds
//   the rule) are refused as the hash setting and for HMAC.
// - One thread at a time per facade; the public-method forms (Decrypt,
//   HmacBytes, SetHmacKeyBytes) and the key setters take its lock.
// - Password-based ids (10 pbes1, 11 pbes2) encrypt with the PBES password,
//   cipher name, salt and iteration count set here (Pbes.h). The public-key
//   id (1) is done by the PublicKeyRoute the certificate layer installs when
//   it is linked; without it id 1 fails with an error.
#pragma once
#include "netlib/base/ClsBase.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"
#include "netlib/base/XString.h"
#include "netlib/base/vqCharset.h"
#include "netlib/crypto/ClsEncode.h"
#include "netlib/crypto/CryptoPtr.h"

#include <cstdint>

class AlgorithmIdentifier;
class DataSource;
class LogBase;
class PublicKeyRoute;
class Output;
class ProgressMonitor;

class ClsCrypt : public ClsEncode, public ClsCades, public ClsLastSignerCerts, public TesvarnCritSec, public ClsBase {
public:
    ClsCrypt();
    ~ClsCrypt() override;

    // ---- settings ----
    void setCryptAlgorithm(const char *name);
    void setCryptAlgorithmId(int id) { m_algId = id; }
    int getCryptAlgorithmId() const { return m_algId; }
    const char *getCryptAlgorithmName() const { return m_algName.getString(); }
    const char *getDisplayName() const { return m_displayName.getString(); }
    void setKeyLength(int bits) { m_keyLength = bits; }
    int getKeyLength() const { return m_keyLength; }
    void setRc2EffectiveKeyLength(int bits) { m_rc2EffectiveKeyLength = bits; }
    void setCipherMode(int mode) { m_cipherMode = mode; }
    int getCipherMode() const { return m_cipherMode; }
    int setPaddingScheme(int scheme) { return m_paddingScheme = scheme; }
    int getPaddingScheme() const { return m_paddingScheme; }
    // False, leaving the hash as it was, for names whose digest the library
    // does not compute itself.
    bool setHashAlgorithm(const char *name);
    int getHashAlgorithmId() const { return m_hashId; }
    void getHashAlgorithmName(XString &out) const;
    void getCipherModeName(XString &out) const;
    void getCharsetName(XString &out);
    void setSecretKeyDb(const DataBuffer &key);
    void setSecretKeyBytes(const unsigned char *key, uint32_t n);
    void getSecretKeyDb(DataBuffer &out);
    // At most the first 16 bytes are kept.
    void setIVDb(const DataBuffer &iv);
    void setIVBytes(const unsigned char *iv, uint32_t n);
    void getIVDb(DataBuffer &out) const;
    void setFirstChunk(bool on) { m_firstChunk = on; }
    void setLastChunk(bool on) { m_lastChunk = on; }
    void setRc4Discard(bool on) { m_rc4Discard = on; }
    // The password-based ids' settings (defaults: empty password, "des", no salt, 1024 iterations).
    void setPbesPassword(const char *utf8) { m_pbesPassword.setFromUtf8(utf8 ? utf8 : ""); }
    void setPbesAlgorithm(const char *name) { m_pbesAlgorithm.setFromUtf8(name ? name : ""); }
    void setSalt(const DataBuffer &salt) { m_salt.clear(); m_salt.appendDb(salt); }
    void setIterationCount(int n) { m_iterationCount = n; }
    int getBlockSize() const;
    bool isBlockCipher() const;

    // The PKCS#7 content-encryption identifier for an algorithm id and key
    // length, with a fresh IV from the system random source; uses only its
    // arguments. False for ids without a PKCS#7 form.
    static bool getAlgorithmOid(int algId, int keyLength, AlgorithmIdentifier &out, LogBase &log);
    // Cipher mode, algorithm, key length, IV (and RC2's effective key length)
    // from an identifier read from a message; false for an unknown OID.
    bool setByAlgorithmIdentifier(const AlgorithmIdentifier &alg, LogBase &log);

    // Takes ownership; replaces (and deletes) an earlier route.
    void setPublicKeyRoute(PublicKeyRoute *route);
    // The facade's public-key route, made from the installed maker the first
    // time it is asked for; null when no maker is installed.
    PublicKeyRoute *publicKeyRoute();
    // What the public-key route reports back: the subject of the certificate
    // used, and the display name.
    void setCertSubject(const XString &subject) { m_certSubject.copyFrom(subject); }
    void getCertSubject(XString &out) const { out.copyFrom(m_certSubject); }
    void setDisplayName(const char *name) { m_displayName.setString(name); }

    // ---- operations ----
    bool encryptBytes(DataBuffer &in, DataBuffer &out, ProgressMonitor *pm, LogBase &log, bool verbose);
    bool decryptBytes(DataBuffer &in, DataBuffer &out, LogBase &log);
    bool Decrypt(DataBuffer &in, DataBuffer &out);
    void SetHmacKeyBytes(const DataBuffer &key);
    bool HmacBytes(const DataBuffer &in, DataBuffer &out);

    DataBuffer *encryptWhole(DataBuffer &in, ProgressMonitor *pm, LogBase &log);
    DataBuffer *decryptWhole(DataBuffer &in, LogBase &log);
    void logEncryptParams(const DataBuffer &in, LogBase &log);

    DataBuffer *encryptChunk(DataBuffer &in, ProgressMonitor *pm, LogBase &log, bool verbose);
    DataBuffer *decryptChunk(DataBuffer &in, LogBase &log);
    DataBuffer *encryptFirstChunk(CryptoPtr &holder, DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *encryptMiddleChunk(CryptoPtr &holder, DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *encryptLastChunk(CryptoPtr &holder, DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *decryptFirstChunk(CryptoPtr &holder, DataBuffer &in, unsigned char *chain, LogBase &log);
    DataBuffer *decryptMiddleChunk(CryptoPtr &holder, DataBuffer &in, unsigned char *chain, LogBase &log);
    DataBuffer *decryptLastChunk(CryptoPtr &holder, DataBuffer &in, unsigned char *chain, LogBase &log);
    bool encryptSourceToOutput(DataSource &src, Output &out, ProgressMonitor *pm, LogBase &log);

    // For tests: the bytes held back by the running chunked operation.
    uint32_t carriedBytes() const { return m_remainder.getSize(); }

private:
    enum class Step { First, Middle, Last };
    // Configures the holder's object for the current algorithm; false (with
    // the reason logged) for an id without a cipher object or a mode the
    // cipher does not offer.
    bool configure(CryptoPtr &holder, bool decrypting, LogBase &log);
    void logAlgorithm(bool encrypting, bool chunk, LogBase &log);
    DataBuffer *encryptStep(Step step, CryptoPtr &holder, DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *decryptStep(Step step, CryptoPtr &holder, DataBuffer &in, unsigned char *chain, LogBase &log);
    DataBuffer *runChunk(bool encrypting, DataBuffer &in, ProgressMonitor *pm, LogBase &log, bool verbose);
    const char *notChunkable(bool encrypting) const;
    DataBuffer *passwordBased(bool encrypting, DataBuffer &in, LogBase &log);

    CryptoSettings2 m_settings;
    XString m_pbesPassword;
    XString m_pbesAlgorithm;
    DataBuffer m_salt;
    int m_iterationCount = 1024;
    StringBuffer m_algName;
    int m_keyLength = 128;
    int m_rc2EffectiveKeyLength = 128;
    int m_algId = 2;
    int m_hashId = 1;
    int m_cipherMode = 0;
    bool m_wordSwap = false;
    bool m_firstChunk = true;
    bool m_lastChunk = true;
    bool m_chunkInProgress = false;
    CryptoPtr m_holder;
    DataBuffer m_encChain;
    DataBuffer m_remainder;
    unsigned char m_decChain[32] = {};
    _vqCharset m_charset;
    bool m_ivSet = false;
    DataBuffer m_iv;
    int m_paddingScheme = 0;
    DataBuffer m_hmacKey;
    DataBuffer m_secretKey;
    StringBuffer m_displayName;
    XString m_certSubject;
    bool m_rc4Discard = false;
    PublicKeyRoute *m_pkiRoute = nullptr;
};
