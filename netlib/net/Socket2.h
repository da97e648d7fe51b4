// Socket2: one connection as the socket facade sees it. It carries its bytes
// over a plain TesvarnSocket, over the TLS channel (SChannelTesvarn) or over
// a "direct-tcpip" channel of an attached SSH transport, with TLS inside that
// channel when asked for, and reaches its peer directly, through a SOCKS4,
// SOCKS5 or HTTP CONNECT proxy (ProxyConnect.h) or through the SSH server.
// The TLS channel verifies the server's certificate against the host name
// given to the connect.
//
// Used by one thread at a time; its owner (ClsSocket) serialises the calls.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/Output.h"
#include "netlib/base/ReadUntilMatchSrc.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"
#include "netlib/net/SChannelTesvarn.h"
#include "netlib/net/TesvarnSocket.h"

class ClsHttpProxyClient;
class ClsSocksClient;
class ProgressMonitor;
class SshChannel;
class SshTransport;
class XString;

class Socket2 : public Output, public ReadUntilMatchSrc, public TesvarnObject {
public:
    Socket2();
    ~Socket2() override;

    bool ConvertToTls_12(const char *host, int port, bool useTls, uint32_t heartbeatMs, uint32_t maxWaitMs,
                         LogBase &log, bool &lookupFailed, ProgressMonitor *pm, int &failReason,
                         ClsSocksClient &socks, ClsHttpProxyClient &httpProxy, bool verbose);
    void closeSshChannel(bool closeSocket, bool sendCloseNotify, uint32_t heartbeatMs, uint32_t maxWaitMs,
                         LogBase &log, ProgressMonitor *pm);
    bool sendBytes2(const unsigned char *data, uint32_t len, uint32_t chunkSize, uint32_t heartbeatMs,
                    uint32_t idleMs, LogBase &log, ProgressMonitor *pm);
    bool sendBytes(const DataBuffer &db, uint32_t chunkSize, uint32_t heartbeatMs, uint32_t idleMs, LogBase &log,
                   ProgressMonitor *pm);
    // Receives and appends; the four status outputs as in SocketReadParams.
    bool sshReadChannelData(DataBuffer &out, uint32_t maxBytes, uint32_t heartbeatMs, uint32_t idleMs, LogBase &log,
                            ProgressMonitor *pm, SocketReadParams &flags);
    bool waitReadable(uint32_t heartbeatMs, uint32_t limitMs, ProgressMonitor *pm, bool &fatal, bool &aborted,
                      bool &timedOut, LogBase &log);
    bool isConnected(LogBase &log, bool verbose) override;

    void setTcpNoDelay(bool on);
    void setSndBuf(uint32_t size) { m_socket.setSndBuf(size); }
    void setRcvBuf(uint32_t size) { m_socket.setRcvBuf(size); }
    void setMaxReadIdleMs(uint32_t ms);
    // An overall bound on the waits of the plain and the TLS socket
    // (TesvarnSocket::setDeadline); 0 clears it.
    void setDeadline(uint64_t steadyMs, const std::string &why);
    // The deadline's text once it has passed on the carrying socket, else empty.
    std::string deadlinePassed();
    // Turns on and restarts the transfer-rate monitors of the socket that
    // carries the bytes (through the TLS channel on a TLS connection); from
    // then on its sends and receives report SendRate and ReceiveRate to the
    // sink of the monitor they are given.
    void startRateMonitors();
    void finishRateMonitors(ProgressMonitor *pm, LogBase &log);
    void setUseTls(bool on) { m_useTls = on; }
    // The protocol choice handed to the TLS channel.
    void setSslProtocol(const char *name)
    {
        m_sslProtocol.setString(name ? name : "");
        m_tls.setSslProtocol(name);
    }
    const char *getSslProtocol() const { return m_sslProtocol.getString(); }
    void setSocketId(int id) { m_socket.setSocketId(id); }
    void setClientBind(const char *ip, uint32_t port);
    int getSocketHandle() { return getActiveSocket()->getSocketHandle(); }
    // The socket that carries the bytes: the TLS channel's, the SSH
    // transport's, or the plain one.
    TesvarnSocket *getActiveSocket();
    uint32_t getMaxReadIdleMs() const { return m_maxReadIdleMs; }
    bool getUseTls() const { return m_useTls; }
    // The TLS channel, for its certificate settings and what it negotiated.
    SChannelTesvarn &tlsChannel() { return m_tls; }
    // TLS handshake over the already connected plain socket.
    bool convertToTls(uint32_t heartbeatMs, uint32_t maxWaitMs, LogBase &log, ProgressMonitor *pm, bool verbose);

    // SSH tunnel: the connection owns an attached transport and its channel
    // and deletes them. With a transport attached, a connect opens a
    // "direct-tcpip" channel to the host instead of a TCP connection, and
    // sends, receives and closes go through that channel.
    void setSshTunnel(SshTransport *transport, SshChannel *channel);
    SshTransport *getSshTransport() { return m_sshTransport; }
    SshChannel *getSshChannel() { return m_sshChannel; }
    bool sshTunnelOpenChannel(const char *host, int port, uint32_t heartbeatMs, uint32_t maxPacket, LogBase &log,
                              ProgressMonitor *pm);

    // Output face: writing goes through sendBytes2, so this writes nothing.
    uint32_t writeUsingPM(const void *, uint32_t, uint32_t, ProgressMonitor *, LogBase &) override { return 0; }
    // ReadUntilMatchSrc face.
    DataBuffer *getLookAheadBuffer() override { return &m_lookAhead; }
    bool receiveBytes(DataBuffer &out, uint32_t maxBytes, uint32_t heartbeatMs, uint32_t idleMs, ProgressMonitor *pm,
                      ReceiveStatus &status, LogBase &log) override;

private:
    bool afterProxy(bool ok, bool useTls, const char *context, uint32_t heartbeatMs, uint32_t maxWaitMs, LogBase &log,
                    ProgressMonitor *pm, bool verbose);
    bool sshSend(const unsigned char *data, uint32_t len, uint32_t chunkSize, uint32_t heartbeatMs, uint32_t idleMs,
                 LogBase &log, ProgressMonitor *pm);
    bool sshRead(DataBuffer &out, uint32_t heartbeatMs, uint32_t idleMs, LogBase &log, ProgressMonitor *pm,
                 SocketReadParams &flags);
    void sshClose(uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm);
    void deleteSsh();

    SshTransport *m_sshTransport = nullptr;
    SshChannel *m_sshChannel = nullptr;

    DataBuffer m_lookAhead;
    bool m_useTls = false;
    SChannelTesvarn m_tls;
    TesvarnSocket m_socket;
    bool m_tcpNoDelay = false;
    StringBuffer m_hostname;
    StringBuffer m_sslProtocol;
    StringBuffer m_clientBindIp;
    uint32_t m_clientBindPort = 0;
    uint32_t m_maxReadIdleMs = 30000;
};

// The time one request may wait for its answer, all of it: the connections
// made, every interim answer, every redirect or challenge on the way and the
// bodies thrown away with them. A bound per head alone lets a server that
// answers slowly again and again hold the request for as many bounds as it
// sends heads. The client's own time (sending the request's body, pausing
// before it asks again) is not counted: it runs in a Paused scope. A wait
// that runs into it fails with "The request got no final answer within N s."
// 0 ms: no bound.
class AnswerBudget {
public:
    explicit AnswerBudget(uint32_t ms);
    AnswerBudget(const AnswerBudget &) = delete;
    AnswerBudget &operator=(const AnswerBudget &) = delete;
    // Steady-clock milliseconds; 0 when there is no bound.
    uint64_t deadlineMs() const { return m_deadlineMs; }
    const std::string &why() const { return m_why; }
    // Whether the earlier of now + ms and the budget's deadline is the
    // budget's; null is no budget.
    static bool tighter(const AnswerBudget *budget, uint64_t deadlineMs)
    {
        return budget && budget->m_deadlineMs && (!deadlineMs || budget->m_deadlineMs < deadlineMs);
    }

    class Paused {
    public:
        explicit Paused(AnswerBudget *budget);
        ~Paused();
        Paused(const Paused &) = delete;
        Paused &operator=(const Paused &) = delete;

    private:
        AnswerBudget *m_budget;
        uint64_t m_since;
    };

private:
    uint64_t m_deadlineMs = 0;
    std::string m_why;
};

// Bounds a run of reads on a connection as a whole, for as long as it lives:
// the idle limit bounds each wait only, and a peer sending a byte now and
// then never reaches it. A wait that runs into the bound fails with "The
// server did not send WHAT within N s." A request's answer budget, when
// given and earlier, bounds the run instead. 0 ms and no budget, or no
// connection: no bound.
class ReadBound {
public:
    ReadBound(Socket2 *conn, uint32_t ms, const char *what, const AnswerBudget *budget = nullptr);
    ~ReadBound();
    ReadBound(const ReadBound &) = delete;
    ReadBound &operator=(const ReadBound &) = delete;
    // Whether the bound has run out.
    bool passed() const;

private:
    Socket2 *m_conn;
};
