// CryptPkiRoute: the encryption facade's public-key algorithm ("pki", id 1):
// enveloping data for certificate holders as PKCS#7 EnvelopedData and
// opening such messages (or verifying a signed one) with a chosen
// certificate and key, or with one the system's stores hold.
//
// What callers must know:
// - Linking this layer installs the route for every facade: a plain facade
//   set to "pki" envelopes and opens through it, searching the certificate
//   stores for a recipient key. CryptPkiRoute::of returns a facade's route
//   (made when the facade has none yet) to choose recipients, a decrypt
//   certificate or key, or the content cipher.
// - Certificates and keys handed in are owned by the route; the private key
//   (PEM or DER, PKCS#1 or PKCS#8) is cleared when the route goes.
// - The content algorithm defaults to RC2 (the facade's id 8) with the
//   facade's key length.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/crypto/PublicKeyRoute.h"
#include "netlib/pki/SystemCerts.h"

class Certificate;
class ClsCert;

class CryptPkiRoute : public PublicKeyRoute {
public:
    static CryptPkiRoute &of(ClsCrypt &facade);
    CryptPkiRoute();
    ~CryptPkiRoute() override;

    void addEncryptCert(Certificate *cert);
    void setDecryptCert(ClsCert *cert);
    void setPrivateKey(const DataBuffer &der);
    void setContentAlgorithm(int algId) { m_contentAlgId = algId; }
    // The provider the message services are to use ("" the default).
    void setProvider(const char *name, const char *keyContainer);
    SystemCerts &systemCerts() { return m_systemCerts; }
    ClsCert *lastDecryptCert() const { return m_lastDecryptCert; }

    DataBuffer *encrypt(ClsCrypt &facade, DataBuffer &in, ProgressMonitor *pm, LogBase &log) override;
    DataBuffer *decrypt(ClsCrypt &facade, DataBuffer &in, LogBase &log, bool verbose) override;
    DataBuffer *decryptPki(ClsCrypt &facade, DataBuffer &in, LogBase &log, bool verbose);

private:
    SystemCerts m_systemCerts;
    int m_contentAlgId = 8;
    ExtPtrArray m_encryptCerts;
    ClsCert *m_decryptCert = nullptr;
    DataBuffer m_privateKey;
    ClsCert *m_lastDecryptCert = nullptr;
    StringBuffer m_providerName, m_keyContainer;
};
