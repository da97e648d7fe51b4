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
// Child sockets: an object may own children and a selection among them
// (directly by index, or by position in the read-ready or write-ready set of
// the latest readiness selection). Settings, connects and the verbose flag
// go to the selected child when there is one.
//
// Background operations (connect, receive, send) run on a thread of their
// own with their own log and monitor; while one runs, the operations it
// would collide with refuse with an "Async ... in progress." error. Deleting
// the object waits for them, then asks them to abort, then joins them.
//
// One thread drives an object at a time. Deleting it closes the connection.
#pragma once
#include <string>
#include "netlib/base/ClsBase.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/DataLog.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/Logger.h"
#include "netlib/base/Output.h"
#include "netlib/base/ReadUntilMatchSrc.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"
#include "netlib/net/ClsSocksClient.h"
#include "netlib/net/Socket2.h"

#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/TesvarnObject.h"

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

// The client certificates a TLS connection may present. Owns them.
class SslClientCerts {
public:
    SslClientCerts();
    virtual ~SslClientCerts();
    SslClientCerts(const SslClientCerts &) = delete;
    SslClientCerts &operator=(const SslClientCerts &) = delete;

    void addClientCert(TesvarnObject *cert);
    int numClientCerts() const { return m_clientCerts.getCount(); }
    TesvarnObject *clientCertAt(int i) const { return m_clientCerts.elementAt(i); }

private:
    ExtPtrArray m_clientCerts;
};

// The outcome of a readiness selection: for each ready child its socket
// handle and its object id, in the order the children are held.
class SocketSet : public TesvarnObject {
public:
    void add(int fd, int objectId) { m_entries.emplace_back(fd, objectId); }
    void clear() { m_entries.clear(); }
    int count() const { return static_cast<int>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    // -1 out of range.
    int fdAt(int i) const { return i >= 0 && i < count() ? m_entries[i].first : -1; }
    int objectIdAt(int i) const { return i >= 0 && i < count() ? m_entries[i].second : -1; }

private:
    std::vector<std::pair<int, int>> m_entries;
};

class ClsSocket : public ClsBase,
                  public Output,
                  public ReadUntilMatchSrc,
                  public ClsSocksClient,
                  public ClsHttpProxyClient,
                  public SslClientCerts,
                  public TesvarnCritSec {
public:
    ClsSocket();
    ~ClsSocket() override;

    bool get_VerboseLogging() const override;
    void put_VerboseLogging(bool on) override;

    // Settings (applied to the selected child when there is one).
    void SetMaxReadIdleMs(int ms);
    void SetMaxSendIdleMs(int ms);
    void SetSendChunkSize(int bytes);
    void SetHeartbeatMs(int ms);
    void SetTcpNoDelay(bool on) { m_tcpNoDelay = on; }
    void SetSendBufferSize(uint32_t n) { m_sendBufferSize = n; }
    void SetReceiveBufferSize(uint32_t n) { m_receiveBufferSize = n; }
    void SetClientBind(const char *ip, int port);
    void SetSslProtocol(const char *name) { m_sslProtocol.setFromUtf8(name); }
    // PEM or DER certificates that TLS connects trust in place of the system's store.
    void SetTrustedCertificates(const std::string &bytes) { m_trusted = bytes; }
    void SetSocksVersion(int v) { put_SocksVersion(v); }
    void SetHttpProxyHost(const char *host) { put_HttpProxyHostname(host ? host : ""); }
    // The charset of match strings and of received text ("ansi" by default).
    void SetStringCharset(const char *name) { m_stringCharset.setFromUtf8(name); }
    const char *getStringCharset() { return m_stringCharset.getUtf8(); }
    int getObjectId() const { return m_objectId; }
    int getConnectFailReason() const { return m_connectFailReason; }
    bool getLastMethodFailed() const { return m_lastMethodFailed; }
    bool isConnected();
    // The connection of this object (not of a selected child), null before
    // the first connect; for bounds on a run of reads (ReadBound).
    Socket2 *connection() { return m_connection.get(); }

    // Received data is recorded in the data log while this is on.
    void SetKeepDataLog(bool on) { m_dataLogging = on; }
    DataLog &getDataLog() { return m_dataLog; }

    // Children (owned) and the selection among them.
    void addChild(ClsSocket *child);
    int numChildren() const { return m_children.getCount(); }
    ClsSocket *childAt(int i) const { return m_children.at<ClsSocket>(i); }
    void SetSelectorIndex(int i) { m_selectorIndex = i; }
    void SetSelectorReadIndex(int i) { m_selectorReadIndex = i; }
    void SetSelectorWriteIndex(int i) { m_selectorWriteIndex = i; }
    // Polls the children's connections and fills the read-ready or write-ready
    // set; answers how many are ready, -1 on a failed poll. A child with
    // look-ahead bytes is read-ready without waiting.
    int SelectForReading(int timeoutMs, LogBase &log);
    int SelectForWriting(int timeoutMs, LogBase &log);
    const SocketSet *readReadySet() const { return m_readReady.get(); }
    const SocketSet *writeReadySet() const { return m_writeReady.get(); }
    // The socket that settings and connects reach; this object when no child is selected.
    ClsSocket *selectedSocket();
    // The object id of that socket.
    int selectedObjectId();

    bool Connect_Socket(XString &host, int port, bool secure, int maxWaitMs, ProgressEvent *callback);
    // Appends whatever arrives first (the look-ahead bytes when there are any).
    bool ReceiveBytes(DataBuffer &out, ProgressMonitor *pm, LogBase &log);
    // Appends exactly count bytes; with noTotal the monitor's total stays as it is.
    bool ReceiveNBytes(uint32_t count, DataBuffer &out, ProgressMonitor *pm, LogBase &log, bool noTotal = true);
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

    // Background operations. Each start refuses (false, reason in the
    // object's log) while an operation it would collide with runs. The
    // results are read once the in-progress flag is down.
    bool AsyncConnectStart(XString &host, int port, bool secure, int maxWaitMs);
    bool AsyncReceiveBytesStart();
    bool AsyncSendBytesStart(const DataBuffer &data);
    bool AsyncConnectInProgress() const { return m_asyncConnect.inProgress.load(); }
    bool AsyncAcceptInProgress() const { return m_asyncAccept.inProgress.load(); }
    bool AsyncSendInProgress() const { return m_asyncSend.inProgress.load(); }
    bool AsyncReceiveInProgress() const { return m_asyncReceive.inProgress.load(); }
    bool AsyncConnectSuccess() const { return m_asyncConnect.success.load(); }
    bool AsyncSendSuccess() const { return m_asyncSend.success.load(); }
    bool AsyncReceiveSuccess() const { return m_asyncReceive.success.load(); }
    // The bytes of the last background receive (valid once it ended).
    DataBuffer &asyncReceivedBytes() { return m_asyncReceive.data; }
    // The log of the last background operation of that kind (read once it ended).
    Logger &asyncConnectLog() { return m_asyncConnect.log; }
    Logger &asyncReceiveLog() { return m_asyncReceive.log; }
    Logger &asyncSendLog() { return m_asyncSend.log; }
    void abortAsyncConnect();
    void abortAsyncAccept();
    void abortAsyncSend();
    void abortAsyncReceive();

private:
    struct AsyncOp {
        Logger log;
        std::unique_ptr<ProgressMonitor> pm;
        std::atomic<bool> inProgress{false};
        std::atomic<bool> success{false};
        uint32_t maxWaitMs = 0;
        DataBuffer data;
        std::thread thread;
    };

    ClsSocket *selectedChild();
    ClsSocket *findChildByFd(int fd);
    ClsSocket *findChildByObjectId(int id);
    void enterContextWithIds(const char *name);
    void newConnection();
    bool checkNoAsyncOperation(LogBase &log);
    bool checkNoAsyncReceive(LogBase &log);
    bool readUntilMatchBytes(const StringBuffer &match, StringBuffer &result, ProgressMonitor *pm, LogBase &log,
                             uint32_t maxBytes);
    static void sleepMs(int ms);
    bool connectInner(XString &host, int port, bool secure, int maxWaitMs, uint32_t heartbeatMs, ProgressMonitor *pm,
                      LogBase &log);
    bool receiveBytesInner(DataBuffer &out, uint32_t heartbeatMs, ProgressMonitor *pm, LogBase &log);
    bool receiveN(uint32_t count, DataBuffer &out, ProgressMonitor *pm, LogBase &log);
    bool receiveUntilMatchInner(XString &match, XString &out, ProgressMonitor *pm, LogBase &log, uint32_t maxBytes);
    uint32_t idleMs() const { return m_maxReadIdleMs > 0 ? static_cast<uint32_t>(m_maxReadIdleMs) : 0; }
    void logReadFlags(const SocketReadParams &f, LogBase &log);
    void recordData(const char *name, const DataBuffer &data, uint32_t start);
    int selectReady(bool forWrite, int timeoutMs, LogBase &log);
    bool startAsync(AsyncOp &op);
    static void joinAsync(AsyncOp &op);
    bool anyAsyncInProgress() const;

    std::unique_ptr<Socket2> m_connection;
    ExtPtrArray m_children;
    std::unique_ptr<SocketSet> m_readReady;
    std::unique_ptr<SocketSet> m_writeReady;
    int m_selectorIndex = -1;
    int m_selectorReadIndex = -1;
    int m_selectorWriteIndex = -1;
    bool m_tcpNoDelay = false;
    uint32_t m_sendBufferSize = 0;
    uint32_t m_receiveBufferSize = 0;
    int m_clientBindPort = 0;
    StringBuffer m_clientBindIp;
    XString m_sslProtocol;
    std::string m_trusted;
    int m_objectId;
    bool m_isTls = false;
    bool m_lastMethodFailed = false;
    bool m_receiveInProgress = false;
    bool m_connectInProgress = false;
    int m_maxReadIdleMs = 0;
    int m_maxSendIdleMs = 0;
    int m_heartbeatMs = 0;
    XString m_stringCharset;
    int m_sendChunkSize = 65535;
    int m_maxReceiveChunk = 4096;
    bool m_dataLogging = false;
    DataLog m_dataLog;
    AsyncOp m_asyncConnect;
    AsyncOp m_asyncAccept;
    AsyncOp m_asyncSend;
    AsyncOp m_asyncReceive;
    DataBuffer m_lookAhead;
    int m_connectFailReason = 0;
};
