// TlsProtocol: the library's own SSL 3.0 / TLS 1.0 client engine with RSA key
// exchange. One object serves one connection: the record layer (record
// format, protection with MAC, padding and the direction's cipher, alerts,
// application data), the handshake messages and their queue, the client
// handshake, and the derivation of secrets and keys.
//
// What callers must know:
// - The engine offers TLS 1.0 unless the caller chose SSL 3.0, and refuses a
//   ServerHello with any other version than the one it offered.
// - The server's certificates are judged by the TlsServerCertCheck the owner
//   installs, after the server's first flight and before any key material is
//   sent; without one nothing is judged (the channel always installs one).
// - A server's request to renegotiate is followed only when the first
//   handshake agreed on secure renegotiation (RFC 5746); otherwise it is
//   refused with a no_renegotiation warning and reading goes on.
// - Records longer than RFC 2246 allows and handshake messages longer than
//   kMaxHandshakeMessage fail the read.
// - Secrets (pre-master, master, MAC keys) are wiped when replaced or reset.
// - One thread at a time; no locks. Nothing throws; results are bools or
//   counts with the reason in the log.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/Md5.h"
#include "netlib/crypto/ClsCrypt.h"
#include "netlib/crypto/Sha1.h"
#include "netlib/net/PerformanceMon.h"
#include "netlib/net/TlsHandshakeMessage.h"

#include <cstdint>

class LogBase;
class TlsEndpoint;

// One record as read from the wire.
class TlsRawRecord {
public:
    virtual ~TlsRawRecord() = default;
    void clear()
    {
        contentType = majorVersion = minorVersion = 0;
        fragment.clear();
    }
    uint32_t contentType = 0;
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    DataBuffer fragment;
    bool fromSsl2Hello = false;
};

// The state of one direction; a fresh one is the null state (no MAC, no cipher).
class TlsSecurityParams {
public:
    virtual ~TlsSecurityParams() { macSecret.secureClear(); }
    int32_t macHashId = 0; // 0 none, 1 SHA-1, 5 MD5
    bool cipherActive = false;
    bool blockCipher = false;
    ClsCrypt cipher;
    DataBuffer macSecret;
    uint32_t ivLength = 0;
};

class TlsProtocolCb {
public:
    virtual ~TlsProtocolCb() = default;
    virtual void handshakeMessageReceived(uint32_t type, const unsigned char *body, uint32_t length) {}
    virtual void handshakeMessageNotify2(uint32_t, const unsigned char *, uint32_t) {}
};

// Judges the server's certificate list (leaf first) before the key exchange.
class TlsServerCertCheck {
public:
    virtual ~TlsServerCertCheck() = default;
    virtual bool checkServerCertificates(TlsCertificates *certs, LogBase &log) = 0;
};

class TlsProtocol : public TlsProtocolCb {
public:
    // RFC 2246 6.2.3: a protected fragment is at most 2^14 + 2048 bytes.
    static constexpr uint32_t kMaxRecordFragment = 16384 + 2048;
    // Empty records in a row a peer may send (as OpenSSL allows).
    static constexpr uint32_t kMaxEmptyRecords = 32;
    static constexpr uint32_t kMaxHandshakeMessage = 1024 * 1024;

    TlsProtocol();
    ~TlsProtocol() override;
    TlsProtocol(const TlsProtocol &) = delete;
    TlsProtocol &operator=(const TlsProtocol &) = delete;

    // ---- record layer ----
    bool TlsRecord(TlsEndpoint &ep, SocketReadParams &rp, TlsRawRecord &rec, LogBase &log, bool verbose);
    int ProcessTlsRecord(TlsEndpoint &ep, SocketReadParams &rp, TlsRawRecord &rec, TlsProtocolCb *cb, LogBase &log,
                         bool verbose);
    int processTlsRecord(TlsEndpoint &ep, SocketReadParams &rp, TlsProtocolCb *cb, LogBase &log, bool verbose);
    bool readApplicationData(TlsEndpoint &ep, SocketReadParams &rp, DataBuffer &out, TlsProtocolCb *cb,
                             LogBase &log, bool verbose);
    bool sendRecord(const unsigned char *payload, uint32_t length, uint32_t contentType, uint32_t major,
                    uint32_t minor, TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose);
    bool sendHandshakeRecords(const DataBuffer &db, uint32_t major, uint32_t minor, TlsEndpoint &ep,
                              SocketReadParams &rp, LogBase &log, bool verbose);
    bool sendApplicationData(const unsigned char *bytes, uint32_t length, TlsEndpoint &ep, SocketReadParams &rp,
                             LogBase &log, bool verbose);
    bool sendChangeCipherSpec(TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose);
    bool SendAlert(uint32_t level, uint32_t description, uint32_t major, uint32_t minor, TlsEndpoint &ep,
                   SocketReadParams &rp, LogBase &log, bool verbose);
    bool sendCloseNotify(TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose);
    void TlsAlert(uint32_t level, uint32_t description, LogBase &log);
    void installWriteParams(TlsSecurityParams *p);
    void installReadParams(TlsSecurityParams *p);
    // Installs the pending set of a direction and puts a fresh one in its place.
    void activatePendingWrite();
    void activatePendingRead();
    void reset(bool recreate);
    // The MAC of a record's data (20 or 16 bytes; 0 for no MAC).
    uint32_t computeMac(TlsSecurityParams &p, bool outgoing, uint32_t contentType, uint32_t major, uint32_t minor,
                        const unsigned char *data, uint32_t length, unsigned char mac[20]);

    // ---- handshake messages ----
    int processHandshakeMessage(TlsEndpoint &ep, SocketReadParams &rp, TlsRawRecord &rec, TlsProtocolCb *cb,
                                LogBase &log, bool verbose);
    bool dispatchHandshakeMessage(uint32_t type, const unsigned char *body, uint32_t length, TlsProtocolCb *cb,
                                  LogBase &log);
    bool ClientHello(const unsigned char *body, uint32_t length, LogBase &log);
    bool ServerHello(const unsigned char *body, uint32_t length, LogBase &log);
    bool ProcessCertificates(const unsigned char *body, uint32_t length, LogBase &log);
    bool CertificateRequest(const unsigned char *body, uint32_t length, LogBase &log);
    bool parseCertificateVerify(const unsigned char *body, uint32_t length, LogBase &log);
    bool parseClientKeyExchange(const unsigned char *body, uint32_t length, LogBase &log);
    bool parseClientKeyExchangeSsl3(const unsigned char *body, uint32_t length, LogBase &log);
    bool parseFinished(const unsigned char *body, uint32_t length, LogBase &log);
    int peekHandshakeType() const;
    bool hasQueuedHandshake() const { return m_handshakeQueue.getCount() != 0; }
    void HandshakeQueue(LogBase &log);
    TlsServerHello *dequeueServerHello(LogBase &log);
    TlsCertificates *dequeueCertificates(LogBase &log);
    TlsHandshakeMessage *dequeueServerKeyExchange(LogBase &log);
    TlsCertificateRequest *dequeueCertificateRequest(LogBase &log);
    TlsFinished *dequeueFinished(LogBase &log);
    TlsHandshakeMessage *dequeueAny(LogBase &log);
    void logHandshakeType(const char *key, uint32_t type, LogBase &log);
    bool CertificatesMessage(ExtPtrArray *certs, DataBuffer &out, LogBase &log);

    // ---- client handshake ----
    bool cacheClientCerts(TlsEndpoint &ep, SocketReadParams &rp, ExtPtrArray *clientCerts, LogBase &log,
                          bool verbose);
    bool clientHandshake(TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose);
    bool offerCipherSuites(LogBase &log);
    bool sendClientHello(TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose);
    bool sendClientCertificates(TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose);
    bool buildClientKeyExchange(LogBase &log);
    bool sendClientKeyExchange(TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose);
    bool getClientCertPrivateKey(DataBuffer &out, LogBase &log);
    bool signCertificateVerify(const DataBuffer &keyDer, TlsEndpoint &ep, SocketReadParams &rp, LogBase &log,
                               bool verbose);
    bool sendFinished(bool client, TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose);
    int getNumServerCerts() const;
    bool getServerCertDer(int index, DataBuffer &out) const;
    void clearHandshakeMessages();
    // Builds the chain from the list (leaf first); stops at a repeated certificate.
    void buildClientCertChain(ExtPtrArray *clientCerts, LogBase &log);

    // ---- secrets and keys ----
    void generateRandom(DataBuffer &out);
    const unsigned char *getClientRandom() const;
    const unsigned char *getServerRandom(LogBase &log) const;
    bool computeMasterSecret(LogBase &log);
    bool deriveKeys(LogBase &log);
    bool computeFinishedVerifyData(bool client, LogBase &log, unsigned char out[36], uint32_t &length);
    bool buildFinished(bool client, LogBase &log);
    void computeCertVerifyHash(unsigned char out[36], LogBase &log);
    // The 256-byte key block of the last deriveKeys (kept for tests until reset).
    const DataBuffer &lastKeyBlock() const { return m_keyBlock; }

    // ---- settings and state ----
    void setVersion(uint32_t major, uint32_t minor)
    {
        m_majorVersion = major;
        m_minorVersion = minor;
    }
    uint32_t majorVersion() const { return m_majorVersion; }
    uint32_t minorVersion() const { return m_minorVersion; }
    void setServerCertCheck(TlsServerCertCheck *check) { m_certCheck = check; }
    bool closeNotifyReceived() const { return m_closeNotifyReceived; }
    bool secureRenegotiation() const { return m_secureRenegotiation; }
    // The suite of the last ServerHello, or {0,0}.
    void negotiatedSuite(unsigned char &hi, unsigned char &lo) const;
    TlsServerHello *serverHello() const { return m_serverHello; }
    TlsClientHello *clientHello() const { return m_clientHello; }
    DataBuffer &preMasterSecret() { return m_preMasterSecret; }
    DataBuffer &masterSecret() { return m_masterSecret; }
    Sha1 &handshakeSha1() { return m_handshakeSha1; }
    Md5 &handshakeMd5() { return m_handshakeMd5; }
    DataBuffer &handshakeTranscript() { return m_handshakeTranscript; }
    DataBuffer &pendingAppData() { return m_pendingAppData; }
    TlsSecurityParams *currentRead() const { return m_currentRead; }
    TlsSecurityParams *currentWrite() const { return m_currentWrite; }
    TlsSecurityParams *pendingRead() const { return m_pendingRead; }
    TlsSecurityParams *pendingWrite() const { return m_pendingWrite; }
    const unsigned char *writeSequence() const { return m_writeSequence; }
    const unsigned char *readSequence() const { return m_readSequence; }
    void setServerHelloForTest(TlsServerHello *h);
    void setClientHelloForTest(TlsClientHello *h);
    int clientCertChainCount() const { return m_clientCertChain ? m_clientCertChain->getCount() : -1; }

private:
    bool readSsl2ClientHello(TlsEndpoint &ep, SocketReadParams &rp, TlsRawRecord &rec, const unsigned char hdr[5],
                             LogBase &log);
    void protectFragment(uint32_t contentType, uint32_t major, uint32_t minor, const unsigned char *payload,
                         uint32_t length, DataBuffer &out, LogBase &log);
    int processAlert(TlsEndpoint &ep, TlsRawRecord &rec, LogBase &log, bool verbose);
    void queue(TlsHandshakeMessage *m) { m_handshakeQueue.appendPtr(m); }
    TlsHandshakeMessage *dequeueType(uint32_t type, const char *info, LogBase &log);
    void hashHandshake(const DataBuffer &msg);
    bool sendHandshakeMessage(const DataBuffer &msg, TlsEndpoint &ep, SocketReadParams &rp, LogBase &log,
                              bool verbose);
    bool checkRenegotiationInfo(LogBase &log);
    int readForHandshake(TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose);

    // record layer
    bool m_closeNotifyReceived = false;
    uint32_t m_emptyRecordsInRow = 0;
    uint32_t m_majorVersion = 3;
    uint32_t m_minorVersion = 1;
    TlsSecurityParams *m_pendingRead = nullptr;
    TlsSecurityParams *m_pendingWrite = nullptr;
    TlsSecurityParams *m_currentRead = nullptr;
    TlsSecurityParams *m_currentWrite = nullptr;
    unsigned char m_writeSequence[8] = {};
    unsigned char m_readSequence[8] = {};
    DataBuffer m_pendingAppData;
    DataBuffer *m_appDataTarget = nullptr;
    bool m_changeCipherSpecReceived = false;
    // secrets
    DataBuffer m_preMasterSecret;
    DataBuffer m_masterSecret;
    DataBuffer m_keyBlock;
    Sha1 m_handshakeSha1;
    Md5 m_handshakeMd5;
    // messages
    DataBuffer m_handshakeFragment;
    ExtPtrArray m_handshakeQueue;
    // handshake
    DataBuffer m_handshakeTranscript;
    ExtPtrArray *m_clientCertChain = nullptr;
    TlsServerHello *m_serverHello = nullptr;
    TlsHandshakeMessage *m_serverHelloDone = nullptr;
    TlsCertificates *m_serverCertificates = nullptr;
    TlsCertificateRequest *m_certificateRequest = nullptr;
    TlsFinished *m_serverFinished = nullptr;
    TlsClientHello *m_clientHello = nullptr;
    TlsClientKeyExchange *m_clientKeyExchange = nullptr;
    TlsFinished *m_clientFinished = nullptr;
    // checks added to the protocol as built
    TlsServerCertCheck *m_certCheck = nullptr;
    bool m_secureRenegotiation = false;
    bool m_renegotiating = false;
    DataBuffer m_clientVerifyData;
    DataBuffer m_serverVerifyData;
};

// The TLS 1.0 pseudo-random function (P_MD5 XOR P_SHA1). Writes nothing when
// label and seed together exceed 108 bytes.
void tlsPrf(const unsigned char *secret, uint32_t secretLength, const char *label, const unsigned char *seed,
            uint32_t seedLength, unsigned char *out, uint32_t outLength);
