/*
 * Offers one set of calls to open, send, receive, wait and close over three carriers: an SSH
 * channel, a TLS channel or a plain socket. ConvertToTls_12 opens the connection, directly or
 * through a proxy or tunnel, and the later calls follow the choice held in m_sshTransport and
 * m_useTls. TLS inside SSH takes two objects: the outer one speaks TLS, and its channel drives an
 * inner Socket2 that holds the tunnel. AnswerBudget and ReadBound put deadlines on the connection,
 * so that a peer sending very slowly cannot hold a reader for ever.
 */
#include "netlib/net/Socket2.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/XString.h"
#include "netlib/net/ClsSocksClient.h"
#include "netlib/net/ProxyConnect.h"
#include "netlib/net/SshChannel.h"
#include "netlib/net/SshTransport.h"

Socket2::Socket2() = default;

Socket2::~Socket2()
{
    LogNull quiet;
    // The close comes before deleteSsh because it still needs the SSH transport. No close_notify
    // is asked for.
    closeSshChannel(true, false, 0, m_maxReadIdleMs, quiet, nullptr);
    deleteSsh();
}

// Only stored here; the values take effect when ConvertToTls_12 next opens a connection.
void Socket2::setClientBind(const char *ip, uint32_t port)
{
    m_clientBindIp.setString(ip ? ip : "");
    m_clientBindPort = port;
}

// All carriers get the limit, since the one in use may change with the next opening. The field
// keeps it for a tunnel carrier created later.
void Socket2::setMaxReadIdleMs(uint32_t ms)
{
    m_tls.setMaxReadIdleMs(ms);
    if (m_sshTransport)
        m_sshTransport->setMaxReadIdleMs(ms);
    m_socket.setMaxReadIdleMs(ms);
    m_maxReadIdleMs = ms;
}

// Both sockets get it because a connection opened on m_socket can move into the TLS channel.
void Socket2::setDeadline(uint64_t steadyMs, const std::string &why)
{
    m_socket.setDeadline(steadyMs, why);
    if (TesvarnSocket *s = m_tls.getSocket())
        s->setDeadline(steadyMs, why);
}

// Returns the reason if the active socket's deadline has passed, otherwise an empty string, so the
// result also serves as a yes or no.
std::string Socket2::deadlinePassed()
{
    TesvarnSocket *s = getActiveSocket();
    return s && s->deadlinePassed() ? s->deadlineWhy() : std::string();
}

// A limit of 0 gives deadline 0, which stands for no limit. The text rounds up: 1500 ms reads as 2
// s.
AnswerBudget::AnswerBudget(uint32_t ms)
    : m_deadlineMs(ms ? TesvarnSocket::steadyNowMs() + ms : 0),
      m_why("The request got no final answer within " + std::to_string((ms + 999) / 1000) + " s.")
{
}

// An unlimited budget is treated like none, since adding paused time to a deadline of 0 would turn
// "no limit" into a moment long past.
AnswerBudget::Paused::Paused(AnswerBudget *budget)
    : m_budget(budget && budget->m_deadlineMs ? budget : nullptr), m_since(TesvarnSocket::steadyNowMs())
{
}

// Gives back the time spent in the pause: a pause of 4000 ms moves a deadline of 10000 to 14000.
AnswerBudget::Paused::~Paused()
{
    if (m_budget)
        m_budget->m_deadlineMs += TesvarnSocket::steadyNowMs() - m_since;
}

// With neither a limit of its own nor a limited budget, m_conn stays null and the object does
// nothing, not even clear a deadline at its end.
ReadBound::ReadBound(Socket2 *conn, uint32_t ms, const char *what, const AnswerBudget *budget)
    : m_conn(ms || (budget && budget->deadlineMs()) ? conn : nullptr)
{
    if (!m_conn)
        return;
    const uint64_t own = ms ? TesvarnSocket::steadyNowMs() + ms : 0;
    // Only one deadline fits on the connection, so the choice also settles which message the user
    // sees: the budget's or the one naming what was awaited.
    if (AnswerBudget::tighter(budget, own))
        m_conn->setDeadline(budget->deadlineMs(), budget->why());
    else
        m_conn->setDeadline(own, std::string("The server did not send ") + what + " within " +
                                     std::to_string((ms + 999) / 1000) + " s.");
}

// The deadline is cleared, not put back to an earlier one, so bounds on the same connection should
// follow one another and not be nested.
ReadBound::~ReadBound()
{
    if (m_conn)
        m_conn->setDeadline(0, std::string());
}

// Has to be asked while the bound is alive, because its destructor removes the deadline the answer
// depends on.
bool ReadBound::passed() const { return m_conn && !m_conn->deadlinePassed().empty(); }

void Socket2::setTcpNoDelay(bool on)
{
    m_socket.setTcpNoDelay(on);
    m_tls.setTcpNoDelay(on);
    if (m_sshTransport)
        m_sshTransport->setTcpNoDelay(on);
    // Remembered because sockets connected later need the option as well; ConvertToTls_12 applies
    // it after connecting.
    m_tcpNoDelay = on;
}

namespace {

// While the proxy is asked for the way through, the caller's deadline for
// the whole opening names the proxy: it is the proxy that did not answer in
// time, and no byte of a TLS handshake has gone out yet. Put back as it was
// when the proxy is done.
class ProxyPhase {
public:
    explicit ProxyPhase(TesvarnSocket &s) : m_socket(s), m_ms(s.deadlineMs()), m_why(s.deadlineWhy())
    {
        if (!m_ms)
            return;
        const uint64_t now = TesvarnSocket::steadyNowMs();
        // The times are unsigned, so a deadline already passed must not be subtracted: 5000 minus
        // 6000 would wrap to a huge number.
        const uint64_t left = m_ms > now ? m_ms - now : 0;
        // The moment stays the same and only the text changes. With 2500 ms left it says 3 s.
        m_socket.setDeadline(m_ms, "The proxy server did not open the tunnel within " +
                                       std::to_string((left + 999) / 1000) + " s.");
    }
    ~ProxyPhase()
    {
        if (m_ms)
            m_socket.setDeadline(m_ms, m_why);
    }
    ProxyPhase(const ProxyPhase &) = delete;
    ProxyPhase &operator=(const ProxyPhase &) = delete;

private:
    TesvarnSocket &m_socket;
    const uint64_t m_ms;
    const std::string m_why;
};

} // namespace

bool Socket2::afterProxy(bool ok, bool useTls, const char *context, uint32_t heartbeatMs, uint32_t maxWaitMs,
                         LogBase &log, ProgressMonitor *pm, bool verbose)
{
    // A handshake that failed half-way leaves no connection to the proxy open.
    if (!ok)
        m_socket.closeSocket(log);
    // Done before the TLS step, while the connection still belongs to m_socket.
    if (ok && m_tcpNoDelay) {
        log.logInfo("Setting TCP_NODELAY");
        m_socket.setTcpNoDelay(true);
    }
    if (!ok || !useTls)
        return ok;
    // The inner scope closes the log context before a failure is reported, so the error line
    // stands outside it.
    bool tlsOk;
    {
        LogContextExitor ctx(log, context);
        tlsOk = convertToTls(heartbeatMs, maxWaitMs, log, pm, verbose);
    }
    if (!tlsOk) {
        log.logError("Failed to establish SSL/TLS channel after SOCKS4 connection.");
        m_socket.closeSocket(log);
    }
    return tlsOk;
}

// The host name goes in first because the certificate is checked against it during the handshake.
// On success the connection belongs to m_tls and m_useTls sends later calls there; on failure
// m_useTls is false.
bool Socket2::convertToTls(uint32_t heartbeatMs, uint32_t maxWaitMs, LogBase &log, ProgressMonitor *pm, bool verbose)
{
    m_tls.setHost(m_hostname.getString());
    bool closed = false;
    m_useTls = m_tls.establishChannel2_1(m_socket, maxWaitMs, heartbeatMs, log, pm, nullptr, closed, verbose);
    return m_useTls;
}

// Picks the route in this order: an SSH tunnel already set up, a SOCKS proxy, an HTTP proxy,
// direct TLS, plain TCP. lookupFailed and failReason are reset first, so they describe this
// attempt only.
bool Socket2::ConvertToTls_12(const char *host, int port, bool useTls, uint32_t heartbeatMs, uint32_t maxWaitMs,
                              LogBase &log, bool &lookupFailed, ProgressMonitor *pm, int &failReason,
                              ClsSocksClient &socks, ClsHttpProxyClient &httpProxy, bool verbose)
{
    // Bytes read ahead belong to the previous connection and must not be taken for the start of
    // the new stream.
    m_lookAhead.clear();
    lookupFailed = false;
    failReason = 0;
    if (m_sshTransport) {
        m_hostname.setString(host ? host : "");
        m_hostname.trimWhitespace();
        if (!sshTunnelOpenChannel(host, port, heartbeatMs, 32768, log, pm))
            return false;
        if (!useTls)
            return true;
        // The tunnel moves into a second connection object that the TLS
        // channel drives; this one then speaks TLS only, so a send never
        // comes back round to itself.
        log.logInfo("Setting up SSL/TLS to run through an SSH tunnel...");
        m_useTls = true;
        m_tls.setBindAddress(m_clientBindIp.getString(), m_clientBindPort);
        auto *carrier = new Socket2;
        carrier->setSshTunnel(m_sshTransport, m_sshChannel);
        // Cleared here because the carrier has them now. Otherwise two objects would close the
        // same channel, and sends from this one would bypass TLS, since they ask for
        // m_sshTransport before m_useTls.
        m_sshTransport = nullptr;
        m_sshChannel = nullptr;
        carrier->setMaxReadIdleMs(m_maxReadIdleMs);
        m_tls.setMaxReadIdleMs(m_maxReadIdleMs);
        if (m_tcpNoDelay) {
            log.logInfo("Setting TCP_NODELAY");
            carrier->setTcpNoDelay(true);
        }
        m_tls.setHost(m_hostname.getString());
        const bool ok = m_tls.CreateTlsChannelInSshTunnel(carrier, log, maxWaitMs, heartbeatMs, pm, nullptr);
        failReason = static_cast<int>(m_tls.getConnectFailReason());
        // The tunnel has already moved to the carrier at this point, so this object has neither
        // TLS nor a tunnel after a failure.
        if (!ok)
            m_useTls = false;
        return ok;
    }
    // The talk with a proxy runs on the plain socket; afterProxy switches to TLS once the tunnel
    // is open.
    m_useTls = false;
    m_hostname.setString(host ? host : "");
    m_hostname.trimWhitespace();
    const int socksVersion = socks.get_SocksVersion();
    XString proxyHost;
    httpProxy.getHostname(proxyHost);
    // SOCKS takes precedence: with version 4 or 5 set, a configured HTTP proxy is not used.
    if (socksVersion == 4 || socksVersion == 5 || !proxyHost.isEmpty()) {
        bool ok;
        {
            // Ends with this block, so the caller's own deadline text is back before afterProxy
            // moves the connection into TLS.
            const ProxyPhase phase(m_socket);
            if (socksVersion == 4)
                ok = Socks4Connect(m_socket, host, port, m_clientBindIp.getString(), heartbeatMs, maxWaitMs, log,
                                   lookupFailed, pm, failReason, socks);
            else if (socksVersion == 5)
                ok = Socks5Connect(m_socket, host, port, m_clientBindIp.getString(), heartbeatMs, maxWaitMs, log,
                                   lookupFailed, pm, failReason, socks);
            else
                ok = HttpProxyConnect(m_socket, host, port, m_clientBindIp.getString(), heartbeatMs, maxWaitMs, log,
                                      lookupFailed, pm, failReason, httpProxy);
        }
        const char *context = socksVersion == 4 ? "ConvertToTls_10" : socksVersion == 5 ? "ConvertToTls_11" : "ConvertToTls_12";
        return afterProxy(ok, useTls, context, heartbeatMs, maxWaitMs, log, pm, socksVersion != 4 && socksVersion != 5 && verbose);
    }
    if (useTls) {
        m_useTls = true;
        m_tls.setBindAddress(m_clientBindIp.getString(), m_clientBindPort);
        // The TLS channel connects a socket of its own here; m_socket is not involved.
        const bool ok = m_tls.connectTls(m_hostname.getString(), static_cast<uint32_t>(port), maxWaitMs, heartbeatMs,
                                         log, lookupFailed, pm, nullptr, verbose);
        if (ok && m_tcpNoDelay) {
            log.logInfo("Setting TCP_NODELAY");
            m_tls.setTcpNoDelay(true);
        }
        failReason = static_cast<int>(m_tls.getConnectFailReason());
        return ok;
    }
    m_socket.setClientBind(m_clientBindIp.getString(), m_clientBindPort);
    m_socket.setConnectTimeoutMs(maxWaitMs);
    const bool ok = m_socket.connectSocket(host, port, heartbeatMs, log, lookupFailed, pm);
    if (ok && m_tcpNoDelay) {
        log.logInfo("Setting TCP_NODELAY");
        m_socket.setTcpNoDelay(true);
    }
    failReason = m_socket.getConnectFailReason();
    return ok;
}

// Closes whichever carrier is in use, despite the name. For SSH and plain sockets the two close
// options have no effect.
void Socket2::closeSshChannel(bool closeSocket, bool sendCloseNotify, uint32_t heartbeatMs, uint32_t maxWaitMs,
                              LogBase &log, ProgressMonitor *pm)
{
    if (m_sshTransport) {
        sshClose(heartbeatMs, log, pm);
        return;
    }
    if (m_useTls) {
        m_tls.closeTls(closeSocket, sendCloseNotify, heartbeatMs, maxWaitMs, log, pm);
        // Runs whatever closeSocket said, so the TLS socket is closed and the engine reset in
        // either case.
        m_tls.closeChannel(5, log);
        return;
    }
    m_socket.closeSocket(log);
}

bool Socket2::sendBytes2(const unsigned char *data, uint32_t len, uint32_t chunkSize, uint32_t heartbeatMs,
                         uint32_t idleMs, LogBase &log, ProgressMonitor *pm)
{
    if (m_sshTransport)
        return sshSend(data, len, chunkSize, heartbeatMs, idleMs, log, pm);
    if (m_useTls) {
        if (!m_tls.secureSend(data, len, heartbeatMs, idleMs, log, pm))
            return false;
    } else {
        // The plain socket takes the limit as a setting that stays on, whereas the TLS channel
        // sets it for one call and restores it.
        m_socket.setMaxReadIdleMs(idleMs);
        if (!m_socket.sendBytes(data, len, chunkSize, heartbeatMs, log, pm))
            return false;
    }
    // Checked after the data went out: false here means the user aborted, not that the bytes were
    // not sent, so resending could duplicate them.
    if (pm && pm->abortCheck(heartbeatMs)) {
        log.logError("Socket SendBytes2 aborted by application.");
        return false;
    }
    return true;
}

bool Socket2::sendBytes(const DataBuffer &db, uint32_t chunkSize, uint32_t heartbeatMs, uint32_t idleMs, LogBase &log,
                        ProgressMonitor *pm)
{
    LogContextExitor ctx(log, m_useTls ? "ssl_sendBytes" : "sock_sendBytes");
    // An empty buffer is a failure here, before a carrier is chosen, while secureSend on its own
    // accepts one.
    if (db.getSize() == 0)
        return false;
    if (m_sshTransport)
        return sshSend(db.getData(), db.getSize(), chunkSize, heartbeatMs, idleMs, log, pm);
    if (m_useTls) {
        if (!m_tls.secureSendDb(db, heartbeatMs, idleMs, log, pm))
            return false;
    } else {
        m_socket.setMaxReadIdleMs(idleMs);
        if (!m_socket.sendBytes(db.getData(), db.getSize(), chunkSize, heartbeatMs, log, pm))
            return false;
    }
    if (pm && pm->abortCheck(heartbeatMs)) {
        log.logError("Socket SendBytes aborted by application.");
        return false;
    }
    return true;
}

// Appends to out from whichever carrier is active, in spite of its name. maxBytes limits only the
// plain socket's read.
bool Socket2::sshReadChannelData(DataBuffer &out, uint32_t maxBytes, uint32_t heartbeatMs, uint32_t idleMs,
                                 LogBase &log, ProgressMonitor *pm, SocketReadParams &flags)
{
    if (m_sshTransport)
        return sshRead(out, heartbeatMs, idleMs, log, pm, flags);
    if (m_useTls) {
        // secureReceive clears its buffer, so reading straight into out would lose what the caller
        // has collected.
        DataBuffer scratch;
        bool endOfSession = false;
        const bool ok = m_tls.secureReceive(scratch, heartbeatMs, idleMs, log, pm, flags.timedOut, flags.aborted,
                                            flags.fatalError, endOfSession, flags.closedByPeer, 1);
        // Appended before the result is checked, so bytes that came with a failed read are kept.
        out.appendDb(scratch);
        if (!ok)
            return false;
    } else {
        m_socket.setMaxReadIdleMs(idleMs);
        if (!m_socket.receiveAvailable(out, maxBytes, heartbeatMs, log, pm, flags))
            return false;
    }
    if (pm && (flags.aborted || pm->abortCheck(heartbeatMs))) {
        flags.aborted = true;
        log.logError("Socket ReceiveBytes aborted by application.");
        return false;
    }
    return true;
}

bool Socket2::receiveBytes(DataBuffer &out, uint32_t maxBytes, uint32_t heartbeatMs, uint32_t idleMs,
                           ProgressMonitor *pm, ReceiveStatus &status, LogBase &log)
{
    SocketReadParams flags;
    const bool ok = sshReadChannelData(out, maxBytes, heartbeatMs, idleMs, log, pm, flags);
    // The read-until-match routine stops on its second and third flags.
    status.flag1 = flags.timedOut;
    // A time-out sets flag1 and flag2, an abort only flag2, and an error or a close by the peer
    // flag3.
    status.flag2 = flags.aborted || flags.timedOut;
    status.flag3 = flags.fatalError || flags.closedByPeer;
    return ok;
}

void Socket2::startRateMonitors()
{
    if (m_useTls) {
        m_tls.setPerfMonEnabled(true);
        m_tls.resetPerformanceMonitors();
        return;
    }
    TesvarnSocket *s = getActiveSocket();
    s->setRateMonitorsEnabled(true);
    // Cleared at the start so that the measured rate covers this transfer and not earlier traffic.
    s->resetPerformanceMonitors();
}

void Socket2::finishRateMonitors(ProgressMonitor *pm, LogBase &log) { getActiveSocket()->finishReceiveRate(pm, log); }

// TLS is asked first here, unlike in the data calls. That does not clash, because m_sshTransport
// is cleared when TLS goes over a tunnel. The pointer is borrowed from the carrier and must not be
// deleted.
TesvarnSocket *Socket2::getActiveSocket()
{
    if (m_useTls)
        return m_tls.getSocket();
    if (m_sshTransport)
        return &m_sshTransport->socket();
    return &m_socket;
}

bool Socket2::waitReadable(uint32_t heartbeatMs, uint32_t limitMs, ProgressMonitor *pm, bool &fatal, bool &aborted,
                           bool &timedOut, LogBase &log)
{
    // Cleared up front because some paths, such as pending TLS data, return without touching the
    // flags.
    fatal = aborted = timedOut = false;
    if (m_sshTransport) {
        // Channel data read ahead of its time waits in the queue.
        if (m_sshTransport->queuedCount())
            return true;
        // Comes after the queue check, so data that arrived before the close can still be read. A
        // closed channel brings no more, so it is reported at once instead of waiting out the
        // limit.
        if (!m_sshChannel || m_sshChannel->closeReceived || !m_sshTransport->isConnected()) {
            fatal = true;
            return false;
        }
        m_sshTransport->heartbeatMs = heartbeatMs;
        return m_sshTransport->waitReadable(limitMs, pm, fatal, aborted, timedOut, log);
    }
    if (m_useTls)
        return m_tls.waitReadable(heartbeatMs, limitMs, pm, fatal, aborted, timedOut, log);
    return m_socket.waitReadable(heartbeatMs, limitMs, pm, fatal, aborted, timedOut, log);
}

bool Socket2::isConnected(LogBase &log, bool verbose)
{
    // Both parts count: the SSH connection can live on after the server has closed this one
    // channel.
    if (m_sshTransport)
        return m_sshChannel && m_sshTransport->isConnected() && !m_sshChannel->closeReceived;
    if (m_useTls) {
        if (verbose)
            log.logInfo("Checking SSL connection...");
        return m_tls.isConnected();
    }
    if (verbose)
        log.logInfo("Checking non-SSL connection...");
    return m_socket.isConnected();
}
