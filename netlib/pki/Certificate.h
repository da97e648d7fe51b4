// Certificate: one X.509 certificate as the library works with it: the parsed
// certificate and a cached private key in DER. Created only by createFromDer
// or clone; the caller owns the result. Not locked: one thread at a time (the
// embedded TesvarnX509 locks its own queries).
// The system side (MsCertificate.h: chain and trust verdicts from the ROOT
// and CA stores, a private key kept by a store) is made on first need and
// owned by the certificate.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/TesvarnObject.h"
#include "netlib/pki/TesvarnX509.h"

class Asn1;
class LogBase;
class MsCertificate;
class XString;

class Certificate : public TesvarnObject {
public:
    ~Certificate() override;

    // DER of one certificate, or a PKCS#7 bundle (its first certificate).
    static Certificate *createFromDer(const unsigned char *bytes, uint32_t count, LogBase &log, int option);
    Certificate *clone();

    bool getDer(DataBuffer &out, LogBase &log);
    bool getSubjectDN(XString &out, LogBase &log);
    // Part names: CN, C, L, O, OU, S or ST, E (case-sensitive).
    bool getSubjectPart(const char *partName, XString &out, LogBase &log);
    bool getIssuerPart(const char *partName, XString &out, LogBase &log);
    bool getSerialNumber(XString &out, LogBase &log);
    bool getSubjectKeyId(DataBuffer &out, LogBase &log);
    Asn1 *getIssuerAsn(LogBase &log);
    bool getPublicKeyDer(DataBuffer &out, LogBase &log);
    void setPrivateKeyDer(const unsigned char *bytes, uint32_t count);
    bool hasPrivateKey() const { return m_privateKeyDer.getSize() != 0; }
    // The cached private key, else the one the certificate's store keeps;
    // the first key fetched answers every later request.
    bool getPrivateKey(DataBuffer &out, bool &notExported, bool forKeyExchange, LogBase &log);
    bool getPrivateKeyAnyUsage(DataBuffer &out, bool &notExported, LogBase &log);

    // Takes ownership of ms in every outcome; null when its DER does not load.
    static Certificate *loadFromMsCertificate(MsCertificate *ms, bool skipPrivateKeyAccess, LogBase &log);
    // The system context, made on first need; false when none can be made.
    bool getMsCertificate(LogBase &log);
    MsCertificate *msCertificate(LogBase &log);
    // Chain verdicts (evaluated once): signatures valid, anchored in a ROOT
    // store, a certificate of the chain outside its validity. Each is false
    // when no context can be made.
    bool checkBuildMsCertificate(LogBase &log);
    bool isVerified(LogBase &log);
    bool isExpired(LogBase &log);

    TesvarnX509 &x509() { return m_x509; }

private:
    Certificate() = default;
    bool part(bool subject, const char *partName, XString &out, LogBase &log);

    TesvarnX509 m_x509;
    DataBuffer m_privateKeyDer;
    MsCertificate *m_msCertificate = nullptr;
};

// The OID of a subject or issuer part name, or null for an unknown name.
const char *certPartOid(const char *partName);
