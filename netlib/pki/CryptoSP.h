// Cryptographic providers, their algorithms and key containers, as our own
// software layer offers them: the RSA software providers (Base, Enhanced,
// Strong, Enhanced RSA and AES) exist, each with a fixed list of algorithms;
// every other provider (smart cards, GOST, DSS, Exchange) is not available
// here and acquiring it fails as an unknown key set does. A certificate's key
// container is the key file its store keeps beside it (CertStore.h).
//
// What callers must know:
// - Everything is short-lived: made for one operation, deleted by its end.
// - exportPrivateKeyBlob turns a PRIVATEKEYBLOB (the binary key form of the
//   system's providers, also openssl's "MSBLOB") into PKCS#1 RSAPrivateKey DER.
// - No lock; used by the thread that made it.
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"

#include <cstdint>

class DataBuffer;
class LogBase;
class MsCertificate;

// The provider type for a provider name; names outside the known table give
// 4 ("fortezza"), 12 ("schannel"), 24 ("aes", any case) or 1.
int providerTypeForName(const char *name);

class CryptoAlg : public TesvarnObject {
public:
    CryptoAlg(uint32_t algId, int bitLength, const char *name);
    // Appends the OID; false (after appending the fallback the table names)
    // when the algorithm has none.
    bool getOid(StringBuffer &out) const;

    uint32_t algId;
    int bitLength;
    StringBuffer name;
};

class CryptoSP {
public:
    virtual ~CryptoSP() = default;
    static CryptoSP *AcquireDefaultCSP(bool machineKeyset, bool verifyContext, LogBase &log);
    static CryptoSP *AcquireCSP(const char *providerName, const char *keyContainer, bool verifyContext,
                                bool machineKeyset, LogBase &log);
    static CryptoSP *acquireUserOrMachine(const char *providerName, const char *keyContainer, bool verifyContext,
                                          LogBase &log);
    // The first data- or message-encryption algorithm the provider lists.
    CryptoAlg *firstEncryptionAlg() const;

    StringBuffer containerName;
    StringBuffer providerName;
    int providerType = 1;
    int implType = 4;
    int version = 0;

private:
    CryptoSP() = default;
};

class KeyContainer {
public:
    virtual ~KeyContainer();
    static KeyContainer *openCertKeyContainer(MsCertificate &cert, LogBase &log);
    bool getExchangeKey(LogBase &log);
    bool getSignatureKey(LogBase &log);
    // The container's RSA key as PKCS#1 RSAPrivateKey DER (a key stored as
    // PKCS#8 is converted).
    bool GetPrivateKeyToDER(bool forKeyExchange, DataBuffer &out, bool &notExported, LogBase &log);

    StringBuffer keyContainerName;
    bool machineKeyset = false;
    bool opened = false;

private:
    KeyContainer() = default;
    MsCertificate *m_cert = nullptr; // not owned
    bool m_haveKey = false;
};

// PRIVATEKEYBLOB (BLOBHEADER, RSAPUBKEY, little-endian numbers) to DER.
bool exportPrivateKeyBlob(const DataBuffer &blob, DataBuffer &out, bool &notExported, LogBase &log);
