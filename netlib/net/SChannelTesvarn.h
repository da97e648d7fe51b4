// SChannelTesvarn: the TLS client channel the library uses: it owns the
// byte transport (TlsEndpoint) and the engine (TlsProtocol), opens a secure
// channel over a socket of its own, over a socket someone else connected, or
// inside a tunnel connection, and sends, receives and closes with the
// caller's heartbeat, idle limit and progress monitor.
//
// What callers must know:
// - The server's certificate chain is verified before the key exchange:
//   against the trusted certificates given (addTrustedCertificates,
//   trustStore), else the system's ROOT store, and the server's name (the
//   host, or setServerName) against the certificate's DNS names (CN only when
//   it has none) or IP addresses. An explicit pin (SHA-256 of the leaf's DER)
//   replaces both checks. A failure ends the handshake with the reason in the
//   log ("Server certificate rejected: ...") and in lastCertError().
// - TLS 1.0 is offered unless setSslProtocol chose SSL 3.0.
// - One thread at a time; no locks.
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/net/PerformanceMon.h"
#include "netlib/net/TlsEndpoint.h"
#include "netlib/net/TlsProtocol.h"
#include "netlib/pki/ChainVerifier.h"

#include <cstdint>
#include <string>

class Certificate;
class CertStore;
class ExtPtrArray;
class LogBase;
class ProgressMonitor;
class Socket2;
class TesvarnSocket;

class SChannelTesvarn : public TlsServerCertCheck {
public:
    SChannelTesvarn();
    ~SChannelTesvarn() override;
    SChannelTesvarn(const SChannelTesvarn &) = delete;
    SChannelTesvarn &operator=(const SChannelTesvarn &) = delete;

    // ---- settings ----
    void setHost(const char *host) { m_host.setString(host ? host : ""); }
    const char *getHost() const { return m_host.getString(); }
    void setPort(uint32_t port) { m_port = port; }
    void setSslProtocol(const char *text);
    void setLogContexts(bool on) { m_logContexts = on; }
    void setBindAddress(const char *text, uint32_t port);
    void setMaxReadIdleSec(uint32_t seconds);
    void setMaxReadIdleMs(uint32_t ms);
    void setConnectTimeoutSec(uint32_t seconds);
    void setPerfMonEnabled(bool on);
    void resetPerformanceMonitors();
    void setSndBuf(uint32_t size);
    void setRcvBuf(uint32_t size);
    void setTcpNoDelay(bool on);

    // ---- server certificate checks ----
    // DER or PEM bytes holding one or more certificates; false when none is found.
    bool addTrustedCertificates(const std::string &fileBytes);
    void trustStore(const CertStore &store);
    // The name checked against the certificate; empty: the host.
    void setServerName(const char *name) { m_serverName = name ? name : ""; }
    // Hex SHA-256 of the leaf certificate's DER; empty: no pin.
    void setPinnedCertSha256(const char *hex);
    // Seconds since 1970 used as "now" for validity periods; 0: the clock.
    void setVerifyTime(int64_t t) { m_verifyTime = t; }
    const std::string &lastCertError() const { return m_lastCertError; }
    bool checkServerCertificates(TlsCertificates *certs, LogBase &log) override;

    // ---- establishing ----
    bool EstablishChannel(LogBase &log, bool &lookupFailed, uint32_t heartbeatMs, ProgressMonitor *pm,
                          ExtPtrArray *clientCerts);
    bool connectTls(const char *host, uint32_t port, uint32_t timeoutMs, uint32_t heartbeatMs, LogBase &log,
                    bool &lookupFailed, ProgressMonitor *pm, ExtPtrArray *clientCerts, bool verbose);
    bool EstablishChannel2(TesvarnSocket &connected, LogBase &log, uint32_t heartbeatMs, ProgressMonitor *pm,
                           ExtPtrArray *clientCerts);
    bool establishChannel2_1(TesvarnSocket &connected, uint32_t idleMs, uint32_t heartbeatMs, LogBase &log,
                             ProgressMonitor *pm, ExtPtrArray *clientCerts, bool &connectionClosed, bool verbose);
    bool CreateTlsChannelInSshTunnel(Socket2 *tunnel, LogBase &log, uint32_t idleMs, uint32_t heartbeatMs,
                                     ProgressMonitor *pm, ExtPtrArray *clientCerts);

    // ---- data and closing ----
    bool secureSend(const unsigned char *bytes, uint32_t length, uint32_t heartbeatMs, uint32_t idleMs, LogBase &log,
                    ProgressMonitor *pm);
    bool secureSendDb(const DataBuffer &db, uint32_t heartbeatMs, uint32_t idleMs, LogBase &log,
                      ProgressMonitor *pm);
    bool secureReceive(DataBuffer &out, uint32_t heartbeatMs, uint32_t idleMs, LogBase &log, ProgressMonitor *pm,
                       bool &timedOut, bool &aborted, bool &fatalError, bool &endOfSession, bool &connectionClosed,
                       int callerNumber);
    bool closeTls(bool closeSocket, bool sendCloseNotify, uint32_t heartbeatMs, uint32_t idleMs, LogBase &log,
                  ProgressMonitor *pm);
    bool shutdownChannel(bool closeSocket, bool sendCloseNotify, LogBase &log);
    void closeChannel(int callerNumber, LogBase &log);
    bool isConnected();
    bool waitReadable(uint32_t heartbeatMs, uint32_t timeoutMs, ProgressMonitor *pm, bool &fatal, bool &aborted,
                      bool &timedOut, LogBase &log);

    // ---- state ----
    Certificate *getServerCert() const { return m_serverCert; }
    uint32_t getConnectFailReason() const { return m_connectFailReason; }
    TlsEndpoint &endpoint() { return m_endpoint; }
    TlsProtocol &protocol() { return m_protocol; }
    TesvarnSocket *getSocket() { return m_endpoint.getSocket(); }
    // "TLSv1" or "SSLv3" after a handshake, as OpenSSL names them.
    const char *protocolName() const;
    // The negotiated suite in OpenSSL's naming ("AES128-SHA").
    const char *suiteName() const;

private:
    struct Bracket;
    bool handshake(SocketReadParams &rp, LogBase &log, ProgressMonitor *pm, ExtPtrArray *clientCerts);
    void keepServerCert(LogBase &log);
    bool nameMatches(const std::string &leafDer, const std::string &name, LogBase &log);

    TlsEndpoint m_endpoint;
    TlsProtocol m_protocol;
    Certificate *m_serverCert = nullptr;
    bool m_logContexts = false;
    StringBuffer m_host;
    uint32_t m_port = 443;
    SocketReadParams m_readParams;
    SocketReadParams m_opParams;
    uint32_t m_connectFailReason = 0;
    uint32_t m_offerMinor = 1;
    // server certificate checks
    ChainVerifier m_trusted;
    bool m_haveTrusted = false;
    std::string m_serverName;
    std::string m_pinSha256;
    int64_t m_verifyTime = 0;
    std::string m_lastCertError;
};
