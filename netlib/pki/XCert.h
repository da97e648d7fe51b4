// XCert: a light holder of a certificate DER and a private key DER, parsed
// only when asked. The TLS client keeps its client-certificate chain as a list
// of these. Owned by whoever holds it; one thread at a time.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/TesvarnObject.h"

class Certificate;
class ExtPtrArray;
class TesvarnX509;
class XString;

class XCert : public TesvarnObject {
public:
    XCert() = default;
    ~XCert() override;
    XCert(const XCert &) = delete;
    XCert &operator=(const XCert &) = delete;

    // Drops the parsed form and any source certificate.
    bool setCertDer(const unsigned char *bytes, uint32_t count);
    // Takes ownership of a source certificate used while certDer is empty.
    void setCertificate(Certificate *cert);
    void setPrivateKeyDer(const DataBuffer &der);
    bool hasPrivateKey() const { return m_privateKeyDer.getSize() != 0; }
    void getPrivateKeyDer(DataBuffer &out) const;
    void getCertDer(DataBuffer &out);
    // The parsed certificate (kept by the holder); null when there is no DER.
    TesvarnX509 *getX509();
    bool subjectPartEquals(const char *partName, XString &text);
    XCert *clone();

private:
    DataBuffer m_privateKeyDer;
    DataBuffer m_certDer;
    TesvarnX509 *m_x509 = nullptr;
    Certificate *m_certificate = nullptr;
};

// Replaces target's elements by clones of source's; nothing when either is
// null or both are the same array.
void copyXCertArray(ExtPtrArray *source, ExtPtrArray *target);
