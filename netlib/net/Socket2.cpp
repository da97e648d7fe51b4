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
    closeSshChannel(true, false, 0, m_maxReadIdleMs, quiet, nullptr);
    deleteSsh();
}

void Socket2::setClientBind(const char *ip, uint32_t port)
{
    m_clientBindIp.setString(ip ? ip : "");
    m_clientBindPort = port;
}

void Socket2::setMaxReadIdleMs(uint32_t ms)
{
    if (m_sshTransport)
        m_sshTransport->setMaxReadIdleMs(ms);
    m_socket.setMaxReadIdleMs(ms);
    m_maxReadIdleMs = ms;
}

void Socket2::setTcpNoDelay(bool on)
{
    m_socket.setTcpNoDelay(on);
    if (m_sshTransport)
        m_sshTransport->setTcpNoDelay(on);
    m_tcpNoDelay = on;
}

bool Socket2::afterProxy(bool ok, LogBase &log)
{
    // A handshake that failed half-way leaves no connection to the proxy open.
    if (!ok)
        m_socket.closeSocket(log);
    if (ok && m_tcpNoDelay) {
        log.logInfo("Setting TCP_NODELAY");
        m_socket.setTcpNoDelay(true);
    }
    return ok;
}

bool Socket2::ConvertToTls_12(const char *host, int port, bool useTls, uint32_t heartbeatMs, uint32_t maxWaitMs,
                              LogBase &log, bool &lookupFailed, ProgressMonitor *pm, int &failReason,
                              ClsSocksClient &socks, ClsHttpProxyClient &httpProxy, bool verbose)
{
    m_lookAhead.clear();
    lookupFailed = false;
    failReason = 0;
    if (m_sshTransport) {
        if (useTls) {
            log.logError("SSL/TLS through an SSH tunnel is not supported in this build.");
            failReason = TesvarnSocket::kConnectFailed;
            return false;
        }
        return sshTunnelOpenChannel(host, port, heartbeatMs, 32768, log, pm);
    }
    // Refused until the TLS code exists, so no caller believes it got an
    // encrypted channel (and no proxy is asked for a tunnel it cannot use).
    if (useTls) {
        log.logError("SSL/TLS connections are not supported in this build.");
        failReason = TesvarnSocket::kConnectFailed;
        return false;
    }
    m_useTls = false;
    m_hostname.setString(host ? host : "");
    m_hostname.trimWhitespace();
    const int socksVersion = socks.get_SocksVersion();
    if (socksVersion == 4)
        return afterProxy(Socks4Connect(m_socket, host, port, m_clientBindIp.getString(), heartbeatMs, maxWaitMs, log,
                                        lookupFailed, pm, failReason, socks),
                          log);
    if (socksVersion == 5)
        return afterProxy(Socks5Connect(m_socket, host, port, m_clientBindIp.getString(), heartbeatMs, maxWaitMs, log,
                                        lookupFailed, pm, failReason, socks),
                          log);
    XString proxyHost;
    httpProxy.getHostname(proxyHost);
    if (!proxyHost.isEmpty())
        return afterProxy(HttpProxyConnect(m_socket, host, port, m_clientBindIp.getString(), heartbeatMs, maxWaitMs,
                                           log, lookupFailed, pm, failReason, httpProxy),
                          log);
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

void Socket2::closeSshChannel(bool, bool, uint32_t heartbeatMs, uint32_t, LogBase &log, ProgressMonitor *pm)
{
    if (m_sshTransport) {
        sshClose(heartbeatMs, log, pm);
        return;
    }
    m_socket.closeSocket(log);
}

bool Socket2::sendBytes2(const unsigned char *data, uint32_t len, uint32_t chunkSize, uint32_t heartbeatMs,
                         uint32_t idleMs, LogBase &log, ProgressMonitor *pm)
{
    if (m_sshTransport)
        return sshSend(data, len, chunkSize, heartbeatMs, idleMs, log, pm);
    m_socket.setMaxReadIdleMs(idleMs);
    if (!m_socket.sendBytes(data, len, chunkSize, heartbeatMs, log, pm))
        return false;
    if (pm && pm->abortCheck(heartbeatMs)) {
        log.logError("Socket SendBytes2 aborted by application.");
        return false;
    }
    return true;
}

bool Socket2::sendBytes(const DataBuffer &db, uint32_t chunkSize, uint32_t heartbeatMs, uint32_t idleMs, LogBase &log,
                        ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "sock_sendBytes");
    if (db.getSize() == 0)
        return false;
    if (m_sshTransport)
        return sshSend(db.getData(), db.getSize(), chunkSize, heartbeatMs, idleMs, log, pm);
    m_socket.setMaxReadIdleMs(idleMs);
    if (!m_socket.sendBytes(db.getData(), db.getSize(), chunkSize, heartbeatMs, log, pm))
        return false;
    if (pm && pm->abortCheck(heartbeatMs)) {
        log.logError("Socket SendBytes aborted by application.");
        return false;
    }
    return true;
}

bool Socket2::sshReadChannelData(DataBuffer &out, uint32_t maxBytes, uint32_t heartbeatMs, uint32_t idleMs,
                                 LogBase &log, ProgressMonitor *pm, SocketReadParams &flags)
{
    if (m_sshTransport)
        return sshRead(out, heartbeatMs, idleMs, log, pm, flags);
    m_socket.setMaxReadIdleMs(idleMs);
    if (!m_socket.receiveAvailable(out, maxBytes, heartbeatMs, log, pm, flags))
        return false;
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
    status.flag2 = flags.aborted || flags.timedOut;
    status.flag3 = flags.fatalError || flags.closedByPeer;
    return ok;
}

bool Socket2::waitReadable(uint32_t heartbeatMs, uint32_t limitMs, ProgressMonitor *pm, bool &fatal, bool &aborted,
                           bool &timedOut, LogBase &log)
{
    return m_socket.waitReadable(heartbeatMs, limitMs, pm, fatal, aborted, timedOut, log);
}

bool Socket2::isConnected(LogBase &log, bool verbose)
{
    if (m_sshTransport)
        return m_sshChannel && m_sshTransport->isConnected() && !m_sshChannel->closeReceived;
    if (verbose)
        log.logInfo("Checking non-SSL connection...");
    return m_socket.isConnected();
}
