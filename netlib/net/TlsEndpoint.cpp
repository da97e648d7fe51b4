/*
 * Moves bytes between the TLS layer and a carrier that is either a TCP socket or a tunnel
 * connection; for I/O the socket is tried first. Reads append straight to the caller's buffer, and
 * whatever a receive delivers beyond the requested length is cut off again and parked in
 * m_readAhead. The next read and waitForData look there before they touch the network, so stream
 * order holds. Replacing or closing the carrier drops the parked bytes, which belong to the old
 * stream.
 */
#include "netlib/net/TlsEndpoint.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/net/Socket2.h"
#include "netlib/net/TesvarnSocket.h"

TlsEndpoint::~TlsEndpoint() { clear(); }

void TlsEndpoint::setSocket2(Socket2 *s)
{
    // Passing null leaves the endpoint empty, so a later getSocket() creates a fresh TCP socket.
    clear();
    m_tunnel = s;
}

void TlsEndpoint::clear()
{
    m_readAhead.clear();
    delete m_socket;
    m_socket = nullptr;
    delete m_tunnel;
    // Both pointers are nulled so that clear() can run again, as it does when the destructor
    // follows a setSocket2().
    m_tunnel = nullptr;
}

TesvarnSocket *TlsEndpoint::getSocket()
{
    if (m_socket)
        return m_socket;
    if (m_tunnel)
        return m_tunnel->getActiveSocket();
    // Reached only without a tunnel: a new socket beside one would take over the traffic, since
    // the other methods test m_socket first.
    m_socket = new TesvarnSocket();
    return m_socket;
}

bool TlsEndpoint::isConnected()
{
    if (m_socket)
        return m_socket->isConnected();
    if (m_tunnel) {
        LogNull quiet;
        return m_tunnel->isConnected(quiet, false);
    }
    return false;
}

void TlsEndpoint::close(LogBase &log)
{
    // The carrier is closed but not deleted; clear() or the destructor still frees it.
    m_readAhead.clear();
    if (m_socket)
        m_socket->closeSocket(log);
    else if (m_tunnel)
        m_tunnel->closeSshChannel(true, true, 0, 30000, log, nullptr);
    else
        m_readAhead.clear();
}

bool TlsEndpoint::readN(uint32_t n, DataBuffer &dest, SocketReadParams &rp, LogBase &log, uint32_t &count)
{
    count = 0;
    if (m_socket || m_tunnel)
        return readNFromTunnel(n, dest, rp, log, count);
    return false;
}

// With no carrier the value is stored nowhere, and getMaxReadIdleMs() goes on returning 30000.
void TlsEndpoint::setMaxReadIdleMs(uint32_t ms)
{
    if (m_socket)
        m_socket->setMaxReadIdleMs(ms);
    if (m_tunnel)
        m_tunnel->setMaxReadIdleMs(ms);
}

uint32_t TlsEndpoint::getMaxReadIdleMs()
{
    if (m_socket)
        return m_socket->getMaxReadIdleMs();
    if (m_tunnel)
        return m_tunnel->getMaxReadIdleMs();
    return 30000;
}

bool TlsEndpoint::sendBytes(const DataBuffer &db, uint32_t pieceSize, uint32_t heartbeatMs, LogBase &log,
                            ProgressMonitor *pm)
{
    if (m_socket)
        return m_socket->sendDb(db, pieceSize, heartbeatMs, log, pm);
    if (m_tunnel)
        return m_tunnel->sendBytes(db, pieceSize, heartbeatMs, m_tunnel->getMaxReadIdleMs(), log, pm);
    return false;
}

bool TlsEndpoint::waitForData(uint32_t heartbeatMs, uint32_t timeoutMs, ProgressMonitor *pm, bool &fatal,
                              bool &aborted, bool &timedOut, LogBase &log)
{
    // Parked bytes count as readable; waiting on the network here could stall although the data
    // has already arrived. The three status flags are left untouched.
    if (m_readAhead.getSize())
        return true;
    if (m_socket)
        return m_socket->waitReadable(heartbeatMs, timeoutMs, pm, fatal, aborted, timedOut, log);
    if (m_tunnel)
        return m_tunnel->waitReadable(heartbeatMs, timeoutMs, pm, fatal, aborted, timedOut, log);
    return false;
}

// Serves both carriers: drains m_readAhead first, then receives until n bytes are there. On a
// failed receive the bytes already appended stay in dest and count reports them.
bool TlsEndpoint::readNFromTunnel(uint32_t n, DataBuffer &dest, SocketReadParams &rp, LogBase &log,
                                  uint32_t &count)
{
    count = 0;
    const uint32_t start = dest.getSize();
    if (!dest.ensureCapacity(start + n + 1024)) {
        log.logError("Out of memory for receive buffer..");
        log.logDataLong("numBytesRequested", static_cast<int32_t>(n));
        return false;
    }
    uint32_t missing = n;
    if (m_readAhead.getSize()) {
        // With 20 bytes parked and n = 5, 5 are handed out and 15 stay for the next read.
        if (m_readAhead.getSize() > n) {
            dest.append(m_readAhead.getData(), n);
            m_readAhead.removeFront(n);
            count = n;
            if (rp.monitor && m_tunnel)
                rp.monitor->consumeProgressChunk(n);
            return true;
        }
        missing -= m_readAhead.getSize();
        dest.appendDb(m_readAhead);
        m_readAhead.clear();
        if (missing == 0) {
            count = n;
            if (rp.monitor && m_tunnel)
                rp.monitor->consumeProgressChunk(n);
            return true;
        }
    } else if (n == 0) {
        return true;
    }
    while (missing) {
        const uint32_t before = dest.getSize();
        // Over TCP one receive takes whatever has arrived (several records
        // at a time), so a record costs no system calls of its own.
        const bool ok = m_socket ? m_socket->receiveAvailable(dest, 65536, rp.heartbeatMs, log, rp.monitor, rp)
                                 : m_tunnel->sshReadChannelData(dest, 4096, rp.heartbeatMs,
                                                                m_tunnel->getMaxReadIdleMs(), log, rp.monitor, rp);
        const uint32_t got = dest.getSize() - before;
        // A successful receive of zero bytes counts as failure too, since it would bring the loop
        // no nearer its end.
        if (!ok || got == 0) {
            log.logError(ok ? "NumRead = 0" : "Failed status...");
            log.logDataLong("TimedOut", rp.timedOut);
            log.logDataLong("AbortedByApp", rp.aborted);
            log.logDataLong("FatalError", rp.fatalError);
            log.logDataLong("ConnectionClosed", rp.closedByPeer);
            count = dest.getSize() - start;
            return false;
        }
        if (got >= missing) {
            // If 5 bytes are missing and 300 arrive, the last 295 move to m_readAhead and dest
            // shrinks by 295. m_readAhead was drained before the loop, so appending keeps the
            // bytes in order.
            const uint32_t surplus = got - missing;
            if (surplus) {
                m_readAhead.append(dest.getData() + dest.getSize() - surplus, surplus);
                dest.shorten(surplus);
            }
            missing = 0;
        } else {
            missing -= got;
        }
    }
    count = n;
    return true;
}
