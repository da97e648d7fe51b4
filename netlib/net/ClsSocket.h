// ClsSocket: the library's socket object. One TCP connection (a Socket2,
// recreated by every connect) with its connect, send and receive settings, a
// look-ahead buffer for bytes received beyond a delimiter, and the object's
// own log. Connect_Socket is its only public operation that opens a context in
// that log, so the last-error text describes the latest connect; receives and
// writes log into the log their caller passes.
//
// Receives take an optional ProgressMonitor: with a heartbeat set, waits ask
// it for an abort at that interval. Bytes beyond what a receive asked for stay
// in the look-ahead buffer and are served first by the next receive.
//
// One thread drives an object at a time. Deleting it closes the connection.
#pragma once
#include "netlib/base/ClsBase.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/Output.h"
#include "netlib/base/ReadUntilMatchSrc.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"
#include "netlib/net/ClsSocksClient.h"
#include "netlib/net/Socket2.h"

#include <memory>
#include <mutex>

class ProgressEvent;
class ProgressMonitor;

class ClsSocket : public ClsBase,
                  public Output,
                  public ReadUntilMatchSrc,
                  public ClsSocksClient,
                  public ClsHttpProxyClient {
public:
    ClsSocket();
    ~ClsSocket() override;

    // Settings.
    void SetMaxReadIdleMs(int ms);
    void SetMaxSendIdleMs(int ms) { m_maxSendIdleMs = ms; }
    void SetSendChunkSize(int bytes) { m_sendChunkSize = bytes; }
    void SetHeartbeatMs(int ms) { m_heartbeatMs = ms; }
    void SetTcpNoDelay(bool on) { m_tcpNoDelay = on; }
    void SetSendBufferSize(uint32_t n) { m_sendBufferSize = n; }
    void SetReceiveBufferSize(uint32_t n) { m_receiveBufferSize = n; }
    void SetClientBind(const char *ip, int port);
    void SetSslProtocol(const char *name) { m_sslProtocol.setFromUtf8(name); }
    void SetSocksVersion(int v) { put_SocksVersion(v); }
    void SetHttpProxyHost(const char *host) { put_HttpProxyHostname(host ? host : ""); }
    void SetStringCharset(const char *name) { m_stringCharset.setFromUtf8(name); }
    int getObjectId() const { return m_objectId; }
    int getConnectFailReason() const { return m_connectFailReason; }
    bool getLastMethodFailed() const { return m_lastMethodFailed; }
    bool isConnected();

    bool Connect_Socket(XString &host, int port, bool secure, int maxWaitMs, ProgressEvent *callback);
    // Appends whatever arrives first (the look-ahead bytes when there are any).
    bool ReceiveBytes(DataBuffer &out, ProgressMonitor *pm, LogBase &log);
    // Appends exactly count bytes.
    bool ReceiveNBytes(uint32_t count, DataBuffer &out, ProgressMonitor *pm, LogBase &log);
    // The text up to and including the next CR LF.
    bool ReceiveLine(XString &out, ProgressMonitor *pm, LogBase &log);
    // The text up to and including the match; at most maxBytes are buffered.
    bool ReceiveUntilMatch(XString &match, XString &out, ProgressMonitor *pm, LogBase &log,
                           uint32_t maxBytes = ReadUntilMatchSrc::kDefaultMaxBytes);
    // Appends everything until the peer closes; at most maxBytes.
    bool ReceiveUntilClosed(DataBuffer &out, uint32_t maxBytes, ProgressMonitor *pm, LogBase &log);

    // Output face: all-or-nothing writes to the connection.
    uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                          LogBase &log) override;
    uint64_t writeBytes64(const void *bytes, uint64_t elemSize, uint64_t count, ProgressMonitor *pm,
                          LogBase &log) override;

    // ReadUntilMatchSrc face.
    DataBuffer *getLookAheadBuffer() override { return &m_lookAhead; }
    bool receiveBytes(DataBuffer &out, uint32_t maxBytes, uint32_t heartbeatMs, uint32_t idleMs, ProgressMonitor *pm,
                      ReceiveStatus &status, LogBase &log) override;
    bool isConnected(LogBase &log, bool verbose) override;

private:
    bool receiveN(uint32_t count, DataBuffer &out, ProgressMonitor *pm, LogBase &log);
    bool receiveUntilMatchInner(XString &match, XString &out, ProgressMonitor *pm, LogBase &log, uint32_t maxBytes);
    uint32_t idleMs() const { return m_maxReadIdleMs > 0 ? static_cast<uint32_t>(m_maxReadIdleMs) : 0; }
    void logReadFlags(const SocketReadParams &f, LogBase &log);

    std::recursive_mutex m_lock;
    std::unique_ptr<Socket2> m_connection;
    bool m_tcpNoDelay = false;
    uint32_t m_sendBufferSize = 0;
    uint32_t m_receiveBufferSize = 0;
    int m_clientBindPort = 0;
    StringBuffer m_clientBindIp;
    XString m_sslProtocol;
    int m_objectId;
    bool m_lastMethodFailed = false;
    bool m_receiveInProgress = false;
    bool m_connectInProgress = false;
    int m_maxReadIdleMs = 0;
    int m_maxSendIdleMs = 0;
    int m_heartbeatMs = 0;
    XString m_stringCharset;
    int m_sendChunkSize = 65535;
    int m_maxReceiveChunk = 4096;
    DataBuffer m_lookAhead;
    int m_connectFailReason = 0;
};
