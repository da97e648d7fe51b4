// The handshake messages of the TLS client (SSL 3.0 and TLS 1.0) as objects:
// what the engine keeps of each message it received, and the serialisers of
// the messages it sends. Parsing and the queue live in TlsProtocol.
//
// Every message object is owned by whoever holds it: first the engine's
// queue, then one of the engine's message slots. Not locked.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"
#include "netlib/base/vqStringTable.h"

#include <cstdint>
#include <string>

class LogBase;
class TesvarnX509;

class TlsHandshakeMessage : public TesvarnObject {
public:
    explicit TlsHandshakeMessage(uint32_t type) : type(type) {}
    ~TlsHandshakeMessage() override = default;
    uint32_t type;
};

class TlsClientHello : public TlsHandshakeMessage {
public:
    TlsClientHello() : TlsHandshakeMessage(1) {}
    uint32_t majorVersion = 3;
    uint32_t minorVersion = 1;
    DataBuffer random;
    DataBuffer sessionId;
    DataBuffer cipherSuites;
    DataBuffer compressionMethods;
    // Hello extensions, serialised whole (type, length, data ...); empty for none.
    DataBuffer extensions;
};

class TlsServerHello : public TlsHandshakeMessage {
public:
    TlsServerHello() : TlsHandshakeMessage(2) {}
    bool hasCipherSuite(unsigned char hi, unsigned char lo) const { return suite[0] == hi && suite[1] == lo; }
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    DataBuffer random;
    DataBuffer sessionId;
    unsigned char suite[2] = {0, 0};
    unsigned char compressionMethod = 0;
    // The renegotiation_info extension (RFC 5746): whether it came and its data.
    bool hasRenegotiationInfo = false;
    DataBuffer renegotiationInfo;
};

class TlsCertificates : public TlsHandshakeMessage {
public:
    TlsCertificates() : TlsHandshakeMessage(11) {}
    ~TlsCertificates() override { certificates.removeAllObjects(); }
    int getNumCerts() const { return certificates.getCount(); }
    bool loadX509(int index, TesvarnX509 &cert, LogBase &log);
    bool getCertDer(int index, DataBuffer &out) const;
    ExtPtrArray certificates; // DataBuffer*, DER in message order
};

class TlsCertificateRequest : public TlsHandshakeMessage {
public:
    TlsCertificateRequest() : TlsHandshakeMessage(13) {}
    int32_t numTypes = 0;
    uint32_t types[4] = {0, 0, 0, 0};
    _vqStringTable authorities;
};

class TlsCertificateVerify : public TlsHandshakeMessage {
public:
    TlsCertificateVerify() : TlsHandshakeMessage(15) {}
    DataBuffer signature;
};

class TlsClientKeyExchange : public TlsHandshakeMessage {
public:
    TlsClientKeyExchange() : TlsHandshakeMessage(16) {}
    bool serialize(uint32_t minorVersion, DataBuffer &out, LogBase &log) const;
    DataBuffer exchangeKeys;
};

class TlsFinished : public TlsHandshakeMessage {
public:
    TlsFinished() : TlsHandshakeMessage(20) {}
    ~TlsFinished() override;
    void serialize(DataBuffer &out) const;
    unsigned char verifyData[36] = {};
    uint32_t length = 0; // 12 for TLS, 36 for SSL 3.0
};

// One distinguished name of a CertificateRequest's authority list.
class DistinguishedName {
public:
    virtual ~DistinguishedName() = default;
    // False (and empty) when the bytes are not a DER Name.
    bool loadDer(const DataBuffer &der, LogBase &log);
    // Appends "C=DE, O=Example, CN=Example CA" (attributes in their order).
    void dn_toString(StringBuffer &out, LogBase &log) const;

private:
    std::string m_der;
};

// Appends the suite's name and CR LF; unknown pairs as "%02x,%02x".
void cipherSuiteName(unsigned char hi, unsigned char lo, StringBuffer &out);
// Writes the names of count suites (two bytes each) under "CipherSuites".
void logCipherSuites(const unsigned char *suites, int count, LogBase &log);
// The suite as OpenSSL names it ("AES256-SHA"); empty for others.
const char *openSslSuiteName(unsigned char hi, unsigned char lo);
// The name of a handshake type, null for types outside the table.
const char *handshakeTypeName(uint32_t type);
// Serialises a ClientHello with its 4-byte header.
void buildClientHello(const TlsClientHello &hello, DataBuffer &out, LogBase &log);
// Appends a 4-byte handshake header (type, 3-byte length).
void appendHandshakeHeader(uint32_t type, uint32_t bodyLength, DataBuffer &out);
