#include "netlib/net/ClsSocket.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/ProgressMonitor.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <algorithm>

namespace {
std::atomic<int> g_nextObjectId{1};
}

ClsSocket::ClsSocket() : m_objectId(g_nextObjectId.fetch_add(1))
{
    m_sslProtocol.setFromUtf8("default");
    m_stringCharset.setFromUtf8("ansi");
}

ClsSocket::~ClsSocket()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_connection.reset();
}

void ClsSocket::SetMaxReadIdleMs(int ms)
{
    m_maxReadIdleMs = ms;
    if (m_connection)
        m_connection->setMaxReadIdleMs(ms > 0 ? static_cast<uint32_t>(ms) : 0);
}

void ClsSocket::SetClientBind(const char *ip, int port)
{
    m_clientBindIp.setString(ip ? ip : "");
    m_clientBindPort = port;
}

bool ClsSocket::isConnected()
{
    LogNull quiet;
    return m_connection && m_connection->isConnected(quiet, false);
}

bool ClsSocket::Connect_Socket(XString &host, int port, bool secure, int maxWaitMs, ProgressEvent *callback)
{
    m_lastMethodFailed = false;
    m_connectInProgress = true;
    m_connectFailReason = 0;
    ClsOperation op(*this, "Connect_Socket");
    if (m_connection) {
        char fd[16];
        std::snprintf(fd, sizeof fd, "%x", static_cast<unsigned>(m_connection->getSocketHandle()));
        m_log.logData("fd", fd);
    }
    m_log.logDataLong("objectId", m_objectId);
    m_log.logDataX("hostname", host);
    m_log.logDataLong("port", port);
    m_log.logDataLong("ssl", secure ? 1 : 0);
    m_log.logDataLong("maxWaitMs", maxWaitMs);

    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        m_connection = std::make_unique<Socket2>();
    }
    m_connection->setSocketId(m_objectId);
    m_connection->setClientBind(m_clientBindIp.getString(), static_cast<uint32_t>(m_clientBindPort));
    m_connection->setSndBuf(m_sendBufferSize);
    m_connection->setRcvBuf(m_receiveBufferSize);
    m_connection->setMaxReadIdleMs(idleMs());
    m_lookAhead.clear();

    std::unique_ptr<ProgressMonitor> pm;
    if (callback)
        pm = std::make_unique<ProgressMonitor>(callback, 100);
    if (!m_sslProtocol.isEmpty() && !m_sslProtocol.equalsIgnoreCaseUtf8("default"))
        m_log.logDataX("protocol", m_sslProtocol);

    bool lookupFailed = false;
    bool ok = m_connection->ConvertToTls_12(host.getUtf8(), port, secure, static_cast<uint32_t>(m_heartbeatMs),
                                            maxWaitMs > 0 ? static_cast<uint32_t>(maxWaitMs) : 0, m_log, lookupFailed,
                                            pm.get(), m_connectFailReason, *this, *this, m_verbose);
    if (ok && m_tcpNoDelay) {
        m_log.logInfo("Setting TCP_NODELAY");
        m_connection->setTcpNoDelay(true);
    }
    m_connectInProgress = false;
    if (!ok)
        m_lastMethodFailed = true;
    return op.finish(ok);
}

void ClsSocket::logReadFlags(const SocketReadParams &f, LogBase &log)
{
    log.logDataLong("TimedOut", f.timedOut);
    log.logDataLong("AbortedByApp", f.aborted);
    log.logDataLong("FatalError", f.fatalError);
    log.logDataLong("ConnectionClosed", f.closedByPeer);
}

bool ClsSocket::ReceiveBytes(DataBuffer &out, ProgressMonitor *pm, LogBase &log)
{
    m_receiveInProgress = true;
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_receiveInProgress};
    if (!m_connection) {
        log.logError("No connection is established");
        return false;
    }
    if (m_lookAhead.getSize()) {
        out.appendDb(m_lookAhead);
        m_lookAhead.clear();
        return true;
    }
    SocketReadParams flags;
    const bool ok = m_connection->sshReadChannelData(out, static_cast<uint32_t>(m_maxReceiveChunk),
                                                     static_cast<uint32_t>(m_heartbeatMs), idleMs(), log, pm, flags);
    if (!ok)
        logReadFlags(flags, log);
    return ok;
}

bool ClsSocket::ReceiveUntilClosed(DataBuffer &out, uint32_t maxBytes, ProgressMonitor *pm, LogBase &log)
{
    if (!m_connection) {
        log.logError("No connection is established");
        return false;
    }
    if (m_lookAhead.getSize()) {
        out.appendDb(m_lookAhead);
        m_lookAhead.clear();
    }
    while (out.getSize() <= maxBytes) {
        SocketReadParams flags;
        const bool ok = m_connection->sshReadChannelData(out, 65536, static_cast<uint32_t>(m_heartbeatMs), idleMs(),
                                                         log, pm, flags);
        if (flags.closedByPeer)
            return true;
        if (!ok) {
            logReadFlags(flags, log);
            return false;
        }
    }
    log.logError("The reply is larger than the limit for a reply without a length.");
    log.logDataInt64("maxBytes", maxBytes);
    return false;
}

bool ClsSocket::ReceiveNBytes(uint32_t count, DataBuffer &out, ProgressMonitor *pm, LogBase &log)
{
    if (count == 0) {
        log.logError("The application requested 0 bytes.");
        return false;
    }
    log.logDataInt64("NumBytesToReceive", count);
    log.logDataInt64("BufferedInSize", m_lookAhead.getSize());
    if (!m_connection) {
        log.logError("No connection is established");
        return false;
    }
    return receiveN(count, out, pm, log);
}

bool ClsSocket::receiveN(uint32_t n, DataBuffer &out, ProgressMonitor *pm, LogBase &log)
{
    if (m_lookAhead.getSize()) {
        const uint32_t have = m_lookAhead.getSize();
        if (have >= n) {
            out.append(m_lookAhead.getData(), n);
            m_lookAhead.removeFront(n);
            if (pm)
                pm->consumeProgressNoAbort(n);
            log.logInfo("Data already buffered and ready.");
            return true;
        }
        out.appendDb(m_lookAhead);
        m_lookAhead.clear();
        n -= have;
    }
    while (n > 0) {
        const uint32_t before = out.getSize();
        SocketReadParams flags;
        const bool ok = m_connection->sshReadChannelData(out, std::min<uint32_t>(n, 1000000),
                                                         static_cast<uint32_t>(m_heartbeatMs), idleMs(), log, pm,
                                                         flags);
        const uint32_t got = out.getSize() - before;
        if (!ok || got == 0) {
            log.logError(!ok ? "Failed status..." : "NumRead = 0");
            logReadFlags(flags, log);
            return false;
        }
        if (got > n) {
            m_lookAhead.append(out.getData() + before + n, got - n);
            out.setSize(before + n);
            return true;
        }
        n -= got;
    }
    return true;
}

bool ClsSocket::ReceiveLine(XString &out, ProgressMonitor *pm, LogBase &log)
{
    out.clear();
    if (!m_connection) {
        log.logError("No connection is established");
        return false;
    }
    XString match;
    match.setFromAnsi("\r\n");
    // A chunk-size or status line is short; a peer cannot make it grow without bound.
    return receiveUntilMatchInner(match, out, pm, log, 64 * 1024);
}

bool ClsSocket::ReceiveUntilMatch(XString &match, XString &out, ProgressMonitor *pm, LogBase &log, uint32_t maxBytes)
{
    out.clear();
    if (!m_connection) {
        log.logError("No connection is established");
        return false;
    }
    return receiveUntilMatchInner(match, out, pm, log, maxBytes);
}

bool ClsSocket::receiveUntilMatchInner(XString &match, XString &out, ProgressMonitor *pm, LogBase &log,
                                       uint32_t maxBytes)
{
    if (match.isEmpty()) {
        log.logError("Match string is zero length.");
        return false;
    }
    StringBuffer delim(match.getAnsi());
    StringBuffer result;
    ReceiveStatus status;
    m_receiveInProgress = true;
    const bool ok = readUntilMatch(delim, result, static_cast<uint32_t>(m_maxReceiveChunk),
                                   static_cast<uint32_t>(m_heartbeatMs), idleMs(), pm, log, status, maxBytes);
    m_receiveInProgress = false;
    if (!ok)
        return false;
    out.setFromAnsi(result.getString());
    return true;
}

uint32_t ClsSocket::writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                                 LogBase &log)
{
    if (!m_connection) {
        log.logError("No connection established.");
        return 0;
    }
    if (elemSize == 0 || count == 0)
        return 0;
    if (!bytes) {
        log.logError("No output buffer.");
        return 0;
    }
    const uint64_t total = static_cast<uint64_t>(elemSize) * count;
    if (total > 0xFFFFFFFFull) {
        log.logError("Write too large.");
        return 0;
    }
    const bool ok = m_connection->sendBytes2(static_cast<const unsigned char *>(bytes), static_cast<uint32_t>(total),
                                             static_cast<uint32_t>(m_sendChunkSize),
                                             static_cast<uint32_t>(m_heartbeatMs),
                                             m_maxSendIdleMs > 0 ? static_cast<uint32_t>(m_maxSendIdleMs) : 0, log, pm);
    return ok ? count : 0;
}

uint64_t ClsSocket::writeBytes64(const void *bytes, uint64_t elemSize, uint64_t count, ProgressMonitor *pm,
                                 LogBase &log)
{
    // Sent in pieces so a count beyond 32 bits is never cut to its low half.
    const uint64_t total = elemSize * count;
    const auto *p = static_cast<const unsigned char *>(bytes);
    uint64_t done = 0;
    while (done < total) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(total - done, 0x40000000));
        if (writeUsingPM(p + done, 1, n, pm, log) != n)
            return 0;
        done += n;
    }
    return count;
}

bool ClsSocket::receiveBytes(DataBuffer &out, uint32_t maxBytes, uint32_t heartbeatMs, uint32_t idle,
                             ProgressMonitor *pm, ReceiveStatus &status, LogBase &log)
{
    if (!m_connection) {
        log.logError("No connection for receiving more data.");
        status.notConnected = true;
        status.flag3 = true;
        return false;
    }
    return m_connection->receiveBytes(out, maxBytes, heartbeatMs, idle, pm, status, log);
}

bool ClsSocket::isConnected(LogBase &log, bool verbose)
{
    return m_connection && m_connection->isConnected(log, verbose);
}
