/*
 * Implements a socket object that connects, sends and receives, plain or over TLS, and that can
 * also act as a selector over child sockets. A connect builds and configures a new Socket2 and
 * puts it in m_connection, which the send and receive methods then use. Bytes read beyond what a
 * call asked for wait in m_lookAhead and are handed out before the socket is read again. Each
 * background operation keeps its own thread, log, progress monitor and atomic flags in an AsyncOp,
 * and the foreground methods check those flags so that two of them do not read one stream or
 * replace a connection in use. Connect_Socket and settings such as the heartbeat go to the
 * selected child, while sends and receives work on this object's own connection.
 */
#include "netlib/net/ClsSocket.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/vqCharset.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// Shared by all sockets of the process and atomic, so objects built on different threads still get
// different ids.
std::atomic<int> g_nextObjectId{1};

// Background work has no caller to answer an abort for it, so it always
// checks its own monitor at least this often.
constexpr uint32_t kAsyncHeartbeatMs = 100;

// The cut to 32 bits makes the value wrap after about 49.7 days, so use it just for differences.
// Unsigned subtraction stays right across a wrap: a start of 4294967290 and an end of 4 give 10
// ms.
uint32_t nowMs()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Clears a flag when the scope ends, whichever way it ends.
struct FlagScope {
    bool &flag;
    // The flag is cleared at the end, not restored, so a second scope on the same flag inside the
    // first would clear it too early. The public receive methods therefore hold the scope and the
    // inner helpers they call do not.
    explicit FlagScope(bool &f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
};
} // namespace

SslClientCerts::SslClientCerts()
{
    // The list is marked as the owner of its objects, so a certificate given to addClientCert is
    // handed over to it.
    m_clientCerts.setOwnsObjects(true);
}

SslClientCerts::~SslClientCerts()
{
    m_clientCerts.removeAllObjects();
}

void SslClientCerts::addClientCert(TesvarnObject *cert)
{
    // A null certificate is ignored without an error.
    if (cert)
        m_clientCerts.appendPtr(cert);
}

// fetch_add returns the value before the increment, so the first socket gets id 1. The id is not
// changed later and still identifies the object when its connection is replaced. The 30000 ms
// waits hold until a start call sets another value.
ClsSocket::ClsSocket() : m_objectId(g_nextObjectId.fetch_add(1))
{
    m_sslProtocol.setFromUtf8("default");
    m_stringCharset.setFromUtf8("ansi");
    m_children.setOwnsObjects(true);
    m_asyncConnect.maxWaitMs = 30000;
    m_asyncAccept.maxWaitMs = 30000;
}

// Four separate atomic reads without the lock, so the answer can be out of date at once. A false
// result means the workers have stored their results, but a thread may still be returning, which
// is why a join is needed as well.
bool ClsSocket::anyAsyncInProgress() const
{
    return m_asyncConnect.inProgress.load() || m_asyncAccept.inProgress.load() || m_asyncSend.inProgress.load() ||
           m_asyncReceive.inProgress.load();
}

ClsSocket::~ClsSocket()
{
    // Give running background operations a while to end on their own, then
    // ask them to stop, then wait again.
    for (int i = 0; i < 20 && anyAsyncInProgress(); ++i)
        sleepMs(100);
    // Reached with work still running after about 2 seconds (20 rounds of 100 ms). The abort calls
    // just leave a request in the operation's monitor; the worker has to notice it.
    if (anyAsyncInProgress()) {
        if (m_asyncSend.inProgress.load()) {
            abortAsyncSend();
            sleepMs(10);
        }
        if (m_asyncReceive.inProgress.load()) {
            abortAsyncReceive();
            sleepMs(10);
        }
        if (m_asyncAccept.inProgress.load())
            abortAsyncAccept();
        if (m_asyncConnect.inProgress.load())
            abortAsyncConnect();
        // Up to 2 more seconds for the aborted work to end. The joins below have no time limit, so
        // destruction takes as long as the slowest thread.
        for (int i = 0; i < 20 && anyAsyncInProgress(); ++i)
            sleepMs(100);
    }
    // A thread still running uses this object; it is joined, never left behind.
    joinAsync(m_asyncConnect);
    joinAsync(m_asyncAccept);
    joinAsync(m_asyncSend);
    joinAsync(m_asyncReceive);
    // The connection goes after the joins because the worker threads use m_connection without
    // taking this lock.
    CritSecExitor g(*this);
    m_connection.reset();
    m_readReady.reset();
    m_writeReady.reset();
    m_children.removeAllObjects();
}

// Zero and negative times return at once.
void ClsSocket::sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- Children and selection ------------------------------------------------

void ClsSocket::addChild(ClsSocket *child)
{
    // An object that were its own child could select itself, and Connect_Socket would then call
    // itself without end. A null child is ignored.
    if (child && child != this)
        m_children.appendPtr(child);
}

// Negative handles are refused first, since they stand for no socket and could otherwise match a
// child whose connection is not open.
ClsSocket *ClsSocket::findChildByFd(int fd)
{
    if (fd < 0)
        return nullptr;
    for (int i = 0; i < m_children.getCount(); ++i) {
        ClsSocket *c = childAt(i);
        if (c && c->m_connection && c->m_connection->getSocketHandle() == fd)
            return c;
    }
    return nullptr;
}

// Unlike the search by handle, this also finds a child that has no connection.
ClsSocket *ClsSocket::findChildByObjectId(int id)
{
    for (int i = 0; i < m_children.getCount(); ++i) {
        ClsSocket *c = childAt(i);
        if (c && c->m_objectId == id)
            return c;
    }
    return nullptr;
}

// Picks one level down. An explicit m_selectorIndex wins, then the read set of the last select,
// then the write set. Null means this object itself is meant. Once the read set is non-empty and
// has an index, its answer is final, even when it is null.
ClsSocket *ClsSocket::selectedChild()
{
    if (m_children.getCount() == 0)
        return nullptr;
    if (m_selectorIndex >= 0)
        return childAt(m_selectorIndex);
    // The handle is tried first. If the child has connected anew since the select, its handle may
    // differ from the stored one, and the unchanged object id still finds it.
    auto fromSet = [this](const SocketSet *set, int index) -> ClsSocket * {
        const int fd = set->fdAt(index);
        if (fd == -1)
            return nullptr;
        if (ClsSocket *c = findChildByFd(fd))
            return c;
        return findChildByObjectId(set->objectIdAt(index));
    };
    if (m_readReady && !m_readReady->isEmpty() && m_selectorReadIndex >= 0)
        return fromSet(m_readReady.get(), m_selectorReadIndex);
    if (m_writeReady && !m_writeReady->isEmpty() && m_selectorWriteIndex >= 0)
        return fromSet(m_writeReady.get(), m_selectorWriteIndex);
    return nullptr;
}

// Follows selections down to the last socket: if this object selects A and A selects B, the result
// is B. Without a selection it is this object, so the result is not null.
ClsSocket *ClsSocket::selectedSocket()
{
    ClsSocket *s = this;
    // Bounded: a child never holds its parent, but a long chain must not spin forever.
    for (int depth = 0; depth < 64; ++depth) {
        ClsSocket *c = s->selectedChild();
        if (!c)
            break;
        s = c;
    }
    return s;
}

int ClsSocket::selectedObjectId()
{
    return selectedSocket()->m_objectId;
}

// Polls the connected children, not this object's own connection, and stores those found ready as
// the new read or write set. Returns their number, or -1 when poll fails, in which case the
// earlier set stays. With no connected child it returns 0 without waiting.
int ClsSocket::selectReady(bool forWrite, int timeoutMs, LogBase &log)
{
    auto set = std::make_unique<SocketSet>();
    std::vector<pollfd> fds;
    std::vector<ClsSocket *> owners;
    int buffered = 0;
    for (int i = 0; i < m_children.getCount(); ++i) {
        ClsSocket *c = childAt(i);
        if (!c || !c->m_connection || c->m_connection->getSocketHandle() < 0)
            continue;
        // Bytes in the look-ahead are invisible to poll, since they have already left the socket.
        if (!forWrite && c->m_lookAhead.getSize())
            ++buffered;
        fds.push_back(pollfd{c->m_connection->getSocketHandle(), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0});
        owners.push_back(c);
    }
    int n = 0;
    if (!fds.empty()) {
        // Buffered data means something is ready now, so poll just takes a snapshot. With a
        // timeout of 3000 and one child holding 5 buffered bytes, the wait is 0 ms. A negative
        // timeout also becomes 0, where poll itself would wait without end.
        n = ::poll(fds.data(), fds.size(), buffered ? 0 : (timeoutMs < 0 ? 0 : timeoutMs));
        if (n < 0) {
            log.logError("Failed to wait for socket readiness.");
            log.logDataLong("errno", errno);
            return -1;
        }
    }
    for (size_t i = 0; i < fds.size(); ++i) {
        // For reading, a hang-up or an error counts as ready, because the next read will report it
        // without waiting. poll sets these two bits even though they were not asked for.
        const bool ready = (fds[i].revents & (forWrite ? POLLOUT : (POLLIN | POLLHUP | POLLERR))) != 0 ||
                           (!forWrite && owners[i]->m_lookAhead.getSize());
        if (ready)
            set->add(fds[i].fd, owners[i]->m_objectId);
    }
    const int count = set->count();
    // The lock covers the swap and not the poll, which may wait long. The selector indexes are
    // left as they are and from here on count into the new set.
    CritSecExitor g(*this);
    (forWrite ? m_writeReady : m_readReady) = std::move(set);
    return count;
}

int ClsSocket::SelectForReading(int timeoutMs, LogBase &log)
{
    return selectReady(false, timeoutMs, log);
}

int ClsSocket::SelectForWriting(int timeoutMs, LogBase &log)
{
    return selectReady(true, timeoutMs, log);
}

// ---- Settings ----------------------------------------------------------------

bool ClsSocket::get_VerboseLogging() const
{
    // The cast is needed because selectedSocket is not a const method.
    const ClsSocket *s = const_cast<ClsSocket *>(this)->selectedSocket();
    return s->m_verbose;
}

void ClsSocket::put_VerboseLogging(bool on)
{
    selectedSocket()->m_verbose = on;
}

// The value is kept for later connections and also passed to an open one, which holds its own copy
// of the setting. Zero and negative values reach the connection as 0.
void ClsSocket::SetMaxReadIdleMs(int ms)
{
    ClsSocket *s = selectedSocket();
    s->m_maxReadIdleMs = ms;
    if (s->m_connection)
        s->m_connection->setMaxReadIdleMs(ms > 0 ? static_cast<uint32_t>(ms) : 0);
}

// Nothing is passed to the connection here: the send methods read this value again for each send.
void ClsSocket::SetMaxSendIdleMs(int ms)
{
    selectedSocket()->m_maxSendIdleMs = ms;
}

void ClsSocket::SetSendChunkSize(int bytes)
{
    selectedSocket()->m_sendChunkSize = bytes;
}

void ClsSocket::SetHeartbeatMs(int ms)
{
    selectedSocket()->m_heartbeatMs = ms;
}

// Set on this object and not on the selected child. It takes effect in newConnection, so a
// connection that is already open keeps its binding. A null address is stored as an empty string.
void ClsSocket::SetClientBind(const char *ip, int port)
{
    m_clientBindIp.setString(ip ? ip : "");
    m_clientBindPort = port;
}

// Looks at this object's own connection, not the selected child's, and discards what the check
// logs.
bool ClsSocket::isConnected()
{
    LogNull quiet;
    return m_connection && m_connection->isConnected(quiet, false);
}

// ---- Connecting ----------------------------------------------------------------

void ClsSocket::enterContextWithIds(const char *name)
{
    // Opens a log context that the caller must close with leaveContext on every path out.
    enterContextBase(name);
    if (m_connection) {
        char fd[16];
        // The handle is written in hexadecimal, so 26 appears as 1a. Eight digits are the most a
        // 32-bit value needs, and the buffer holds them with room to spare.
        std::snprintf(fd, sizeof fd, "%x", static_cast<unsigned>(m_connection->getSocketHandle()));
        m_log.logData("fd", fd);
    }
    m_log.logDataLong("objectId", m_objectId);
    // The selected id is logged only when it differs from this object's own, that is, when calls
    // are passed on to a child.
    const int sel = selectedObjectId();
    if (sel != m_objectId)
        m_log.logDataLong("selObjectId", sel);
}

// The strict check, used before a connect, which replaces the connection under whatever is
// running. When several operations run, the first one found in this order is the one logged.
bool ClsSocket::checkNoAsyncOperation(LogBase &log)
{
    if (m_asyncConnect.inProgress.load()) {
        log.logError("Async connect already in progress.");
        return false;
    }
    if (m_asyncAccept.inProgress.load()) {
        log.logError("Async accept already in progress.");
        return false;
    }
    if (m_asyncSend.inProgress.load()) {
        log.logError("Async send already in progress.");
        return false;
    }
    if (m_asyncReceive.inProgress.load()) {
        log.logError("Async receive already in progress.");
        return false;
    }
    return true;
}

// Leaves out the background send on purpose: the two directions of a socket are independent, so
// receiving may go on while a send runs.
bool ClsSocket::checkNoAsyncReceive(LogBase &log)
{
    if (m_asyncConnect.inProgress.load()) {
        log.logError("Async connect already in progress.");
        return false;
    }
    if (m_asyncAccept.inProgress.load()) {
        log.logError("Async accept already in progress.");
        return false;
    }
    if (m_asyncReceive.inProgress.load()) {
        log.logError("Async receive already in progress.");
        return false;
    }
    return true;
}

// Replaces the connection with a fresh one that carries the current settings but is not yet
// connected. Settings stored later need their own way to reach it, as in SetMaxReadIdleMs.
void ClsSocket::newConnection()
{
    auto conn = std::make_unique<Socket2>();
    conn->setSocketId(m_objectId);
    conn->setUseTls(m_isTls);
    conn->setClientBind(m_clientBindIp.getString(), static_cast<uint32_t>(m_clientBindPort));
    conn->setSndBuf(m_sendBufferSize);
    conn->setRcvBuf(m_receiveBufferSize);
    conn->setMaxReadIdleMs(idleMs());
    {
        // The new object is fully set up before the swap, so the lock is held briefly and
        // m_connection does not point to a half-configured connection.
        CritSecExitor g(*this);
        m_connection = std::move(conn);
    }
    // Leftover bytes belong to the old stream and would otherwise be returned as the first data of
    // the new one.
    m_lookAhead.clear();
}

// The common part of Connect_Socket and AsyncConnectStart. It writes to the log it is given, so
// the background thread keeps out of m_log. After a failure m_connection is still set, to a
// connection that did not open, so a non-null pointer does not prove that the socket is connected.
bool ClsSocket::connectInner(XString &host, int port, bool secure, int maxWaitMs, uint32_t heartbeatMs,
                             ProgressMonitor *pm, LogBase &log)
{
    log.logDataX("hostname", host);
    log.logDataLong("port", port);
    log.logDataLong("ssl", secure ? 1 : 0);
    log.logDataLong("maxWaitMs", maxWaitMs);
    newConnection();
    // The name "default", in any letter case, or an empty name leaves the choice of protocol to
    // Socket2.
    if (!m_sslProtocol.isEmpty() && !m_sslProtocol.equalsIgnoreCaseUtf8("default")) {
        log.logDataX("protocol", m_sslProtocol);
        m_connection->setSslProtocol(m_sslProtocol.getUtf8());
    }
    // If trusted certificates were given but none can be loaded, the connect stops here, before
    // any network traffic, instead of going on without them.
    if (!m_trusted.empty() && !m_connection->tlsChannel().addTrustedCertificates(m_trusted)) {
        log.logError("No certificate found among the trusted certificates.");
        return false;
    }
    bool lookupFailed = false;
    // Despite its name this call makes the whole connection, from the host name on, and a plain
    // one too when secure is false.
    const bool ok = m_connection->ConvertToTls_12(host.getUtf8(), port, secure, heartbeatMs,
                                                  maxWaitMs > 0 ? static_cast<uint32_t>(maxWaitMs) : 0, log,
                                                  lookupFailed, pm, m_connectFailReason, *this, *this, m_verbose);
    if (ok && m_tcpNoDelay) {
        log.logInfo("Setting TCP_NODELAY");
        m_connection->setTcpNoDelay(true);
    }
    return ok;
}

// A selected child takes over the whole call, including the callback, and may in turn pass it to
// its own child. The state flags below are therefore set on the socket that really connects.
bool ClsSocket::Connect_Socket(XString &host, int port, bool secure, int maxWaitMs, ProgressEvent *callback)
{
    if (ClsSocket *child = selectedChild())
        return child->Connect_Socket(host, port, secure, maxWaitMs, callback);

    m_lastMethodFailed = false;
    m_connectInProgress = true;
    m_connectFailReason = 0;
    enterContextWithIds("Connect_Socket");
    // A refused call undoes the context and the in-progress flag by hand, and ConnectDone is not
    // called.
    if (!checkNoAsyncOperation(m_log)) {
        m_log.leaveContext();
        m_connectInProgress = false;
        m_lastMethodFailed = true;
        return false;
    }

    std::unique_ptr<ProgressMonitor> pm;
    if (callback)
        pm = std::make_unique<ProgressMonitor>(callback, 100);
    const bool ok = connectInner(host, port, secure, maxWaitMs, static_cast<uint32_t>(m_heartbeatMs), pm.get(), m_log);
    // The monitor is destroyed before ConnectDone, so the final callback comes after the last
    // progress event.
    pm.reset();
    m_connectInProgress = false;
    if (!ok)
        m_lastMethodFailed = true;
    logSuccess(ok);
    m_log.leaveContext();
    // Called last, when the in-progress flag is cleared and the log context closed, so the
    // application sees a finished connect.
    if (callback)
        callback->ConnectDone(static_cast<uint32_t>(serialNumber()), host.getUtf8(), port, ok);
    return ok;
}

void ClsSocket::logReadFlags(const SocketReadParams &f, LogBase &log)
{
    log.logDataLong("TimedOut", f.timedOut);
    log.logDataLong("AbortedByApp", f.aborted);
    log.logDataLong("FatalError", f.fatalError);
    log.logDataLong("ConnectionClosed", f.closedByPeer);
}

// The receive methods append to the caller's buffer, so start is the size before the read: with 10
// old bytes and 5 new ones it is 10.
void ClsSocket::recordData(const char *name, const DataBuffer &data, uint32_t start)
{
    if (m_dataLogging)
        m_dataLog.addData(name, data, start);
}

// ---- Receiving -------------------------------------------------------------------

bool ClsSocket::receiveBytesInner(DataBuffer &out, uint32_t heartbeatMs, ProgressMonitor *pm, LogBase &log)
{
    if (!m_connection) {
        log.logError("No connection is established");
        return false;
    }
    // Buffered bytes are returned whole, without a socket read, so the call does not wait for
    // more. Their number is not held to m_maxReceiveChunk.
    if (m_lookAhead.getSize()) {
        const uint32_t before = out.getSize();
        out.appendDb(m_lookAhead);
        m_lookAhead.clear();
        recordData("ReceiveBytes0", out, before);
        return true;
    }
    const uint32_t before = out.getSize();
    SocketReadParams flags;
    const bool ok = m_connection->sshReadChannelData(out, static_cast<uint32_t>(m_maxReceiveChunk), heartbeatMs,
                                                     idleMs(), log, pm, flags);
    if (!ok)
        logReadFlags(flags, log);
    recordData("ReceiveBytes", out, before);
    return ok;
}

bool ClsSocket::ReceiveBytes(DataBuffer &out, ProgressMonitor *pm, LogBase &log)
{
    FlagScope busy(m_receiveInProgress);
    if (!checkNoAsyncReceive(log))
        return false;
    return receiveBytesInner(out, static_cast<uint32_t>(m_heartbeatMs), pm, log);
}

// Reads a stream whose end is marked by the peer closing the connection, so here a close is the
// success case. Bytes that were in out at the start count towards maxBytes.
bool ClsSocket::ReceiveUntilClosed(DataBuffer &out, uint32_t maxBytes, ProgressMonitor *pm, LogBase &log)
{
    FlagScope busy(m_receiveInProgress);
    if (!checkNoAsyncReceive(log))
        return false;
    if (!m_connection) {
        log.logError("No connection is established");
        return false;
    }
    if (m_lookAhead.getSize()) {
        out.appendDb(m_lookAhead);
        m_lookAhead.clear();
    }
    // The limit is tested before each read, so out can pass it by one read. With maxBytes 100000
    // and full reads of 65536, the sizes are 65536 and 131072, and then the loop ends in the
    // error. At exactly maxBytes one more read is made, to see the close.
    while (out.getSize() <= maxBytes) {
        SocketReadParams flags;
        const uint32_t before = out.getSize();
        const bool ok = m_connection->sshReadChannelData(out, 65536, static_cast<uint32_t>(m_heartbeatMs), idleMs(),
                                                         log, pm, flags);
        recordData("ReceiveUntilClosed", out, before);
        // Tested before ok, because a read that ends in a close may report failure.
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

bool ClsSocket::ReceiveNBytes(uint32_t count, DataBuffer &out, ProgressMonitor *pm, LogBase &log, bool noTotal)
{
    if (count == 0) {
        log.logError("The application requested 0 bytes.");
        return false;
    }
    FlagScope busy(m_receiveInProgress);
    const uint32_t started = nowMs();
    log.logDataInt64("NumBytesToReceive", count);
    if (!checkNoAsyncReceive(log))
        return false;
    log.logDataInt64("BufferedInSize", m_lookAhead.getSize());
    if (!m_connection) {
        log.logError("No connection is established");
        return false;
    }
    // noTotal lets a caller that tracks a larger transfer keep its own expected total.
    if (pm && !noTotal)
        pm->setExpectedTotal(count);
    // Summed in 64 bits: a count of 4294967295 plus 1024 is 4294968319 and is refused, where a
    // 32-bit sum would wrap to 1023 and pass.
    const uint64_t want = static_cast<uint64_t>(out.getSize()) + count + 1024;
    if (want > 0xFFFFFFFFull || !out.ensureCapacity(static_cast<uint32_t>(want))) {
        log.logError("Out of memory for receive buffer.");
        log.logDataInt64("numBytesRequested", count);
        return false;
    }
    const bool ok = receiveN(count, out, pm, log);
    if (ok)
        log.logDataInt64("TimeToReceiveMs", nowMs() - started);
    return ok;
}

// Appends exactly n bytes on success, first from the look-ahead and then from the socket. On
// failure the bytes that did arrive stay in out, so the caller must not take its size as proof of
// success.
bool ClsSocket::receiveN(uint32_t n, DataBuffer &out, ProgressMonitor *pm, LogBase &log)
{
    const uint64_t want = static_cast<uint64_t>(out.getSize()) + n + 1024;
    if (want > 0xFFFFFFFFull || !out.ensureCapacity(static_cast<uint32_t>(want))) {
        log.logError("Out of memory for receive buffer..");
        log.logDataInt64("numBytesRequested", n);
        return false;
    }
    if (const uint32_t have = m_lookAhead.getSize()) {
        const uint32_t start = out.getSize();
        // With n = 10 and 15 bytes buffered, 10 are returned and 5 stay. With 4 buffered, all 4
        // are taken and the loop below reads the other 6.
        if (have >= n) {
            out.append(m_lookAhead.getData(), n);
            m_lookAhead.removeFront(n);
            // No socket read happens on this path, so the progress is counted here.
            if (pm)
                pm->consumeProgressNoAbort(n);
            log.logInfo(have > n ? "Data already buffered and ready.." : "Data already buffered and ready.");
            recordData("ReceiveN1", out, start);
            return true;
        }
        out.appendDb(m_lookAhead);
        m_lookAhead.clear();
        recordData("ReceiveN0", out, start);
        n -= have;
    }
    if (n == 0)
        return true;
    // Declared outside the loop so that the flags of the last read can be logged after it.
    SocketReadParams flags;
    while (n > 0) {
        const uint32_t before = out.getSize();
        flags = SocketReadParams();
        const bool ok = m_connection->sshReadChannelData(out, std::min<uint32_t>(n, 1000000),
                                                         static_cast<uint32_t>(m_heartbeatMs), idleMs(), log, pm,
                                                         flags);
        const uint32_t got = out.getSize() - before;
        // A read that succeeds with no bytes also ends the loop, which could otherwise spin
        // without progress.
        if (!ok || got == 0) {
            log.logError(!ok ? "Failed status..." : "NumRead = 0");
            break;
        }
        // A read may bring more than was asked for. With n = 6, 4 bytes already in out and 9 read,
        // the last 3 go to the look-ahead and out is cut to 10. The copy must come before the cut.
        // The look-ahead is empty by now, so the order of the stream is kept.
        if (got > n) {
            m_lookAhead.append(out.getData() + before + n, got - n);
            out.setSize(before + n);
            recordData("ReceiveN2", out, before);
            return true;
        }
        recordData("ReceiveN3", out, before);
        n -= got;
        if (n == 0)
            return true;
    }
    logReadFlags(flags, log);
    return false;
}

bool ClsSocket::ReceiveLine(XString &out, ProgressMonitor *pm, LogBase &log)
{
    out.clear();
    FlagScope busy(m_receiveInProgress);
    if (!checkNoAsyncReceive(log))
        return false;
    if (!m_connection) {
        log.logError("No connection is established");
        return false;
    }
    // The line end is converted to the string charset like any other match: in UTF-16LE it is the
    // four bytes 0D 00 0A 00. A lone line feed does not end a line.
    XString match;
    match.setFromAnsi("\r\n");
    // A chunk-size or status line is short; a peer cannot make it grow without bound.
    return receiveUntilMatchInner(match, out, pm, log, 64 * 1024);
}

bool ClsSocket::ReceiveUntilMatch(XString &match, XString &out, ProgressMonitor *pm, LogBase &log, uint32_t maxBytes)
{
    // Cleared before the checks, so a refused call does not leave old text behind.
    out.clear();
    FlagScope busy(m_receiveInProgress);
    if (!checkNoAsyncReceive(log))
        return false;
    if (!m_connection) {
        log.logError("No connection is established");
        return false;
    }
    return receiveUntilMatchInner(match, out, pm, log, maxBytes);
}

bool ClsSocket::readUntilMatchBytes(const StringBuffer &match, StringBuffer &result, ProgressMonitor *pm,
                                    LogBase &log, uint32_t maxBytes)
{
    ReceiveStatus status;
    if (!readUntilMatch(match, result, static_cast<uint32_t>(m_maxReceiveChunk), static_cast<uint32_t>(m_heartbeatMs),
                        idleMs(), pm, log, status, maxBytes))
        return false;
    // The result ends with the match, but its text append drops trailing NUL
    // bytes (the high byte of a UTF-16LE match character): put them back.
    int trailing = 0;
    // For a line feed in UTF-16LE, the bytes 0A 00, this counts 1, and one NUL goes back on the
    // result. Without it the result would have an odd length and fail to decode as UTF-16 below. A
    // match made of NULs alone gets nothing put back.
    while (trailing < match.getLength() && match.getString()[match.getLength() - 1 - trailing] == 0)
        ++trailing;
    if (trailing < match.getLength())
        for (int i = 0; i < trailing; ++i)
            result.appendChar('\0');
    return true;
}

// Turns the match into bytes, reads up to and including it, and then converts the received bytes
// to the text in out. If that last conversion fails, the bytes have already been read and are not
// put back.
bool ClsSocket::receiveUntilMatchInner(XString &match, XString &out, ProgressMonitor *pm, LogBase &log,
                                       uint32_t maxBytes)
{
    log.logDataX("stringCharset", m_stringCharset);
    if (match.isEmpty()) {
        log.logError("Match string is zero length.");
        return false;
    }
    // The match is searched for as the bytes the peer sends, so it is put into
    // the charset the text arrives in; an unknown charset converts to nothing.
    _vqCharset charset;
    DataBuffer matchBytes;
    if (charset.setByName(m_stringCharset.getUtf8()) && charset.getCodePage() != 0)
        match.getConverted(charset, matchBytes);
    if (matchBytes.getSize() == 0) {
        log.logDataX("charset", m_stringCharset);
        log.logDataX("matchString", match);
        log.logError("Match string is zero length after converting to charset.");
        return false;
    }
    StringBuffer delim;
    // Byte by byte: a UTF-16 match ends in a NUL that a text append would drop.
    for (uint32_t i = 0; i < matchBytes.getSize(); ++i)
        delim.appendChar(static_cast<char>(matchBytes.getData()[i]));
    StringBuffer result;
    if (!readUntilMatchBytes(delim, result, pm, log, maxBytes))
        return false;
    // Recorded before the conversion, so the data log holds the bytes in the peer's charset even
    // when they cannot be converted.
    if (m_dataLogging) {
        DataBuffer rec;
        rec.append(result.getString(), static_cast<uint32_t>(result.getLength()));
        m_dataLog.addDataBuffer("ReceiveUntilMatch", rec);
    }
    DataBuffer utf8;
    EncodingConvert conv;
    LogNull quiet;
    const int cp = charset.getCodePage();
    // Code page 65001 is UTF-8 and needs no conversion; 1200 and 1201 are UTF-16 in little-endian
    // and big-endian order and are decoded here. The rest, and UTF-16 of an odd length, go through
    // EncConvert.
    if (cp == 65001) {
        out.setFromUtf8N(result.getString(), result.getLength());
    } else if ((cp == 1200 || cp == 1201) && result.getLength() % 2 == 0) {
        std::vector<uint16_t> units(static_cast<size_t>(result.getLength()) / 2);
        const auto *p = reinterpret_cast<const unsigned char *>(result.getString());
        // The bytes 41 00 under 1200 and 00 41 under 1201 both give the unit 0x0041, whatever the
        // byte order of the machine.
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = cp == 1200 ? static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8))
                                  : static_cast<uint16_t>((p[2 * i] << 8) | p[2 * i + 1]);
        out.setFromUtf16N(units.data(), static_cast<int>(units.size()));
    } else if (conv.EncConvert(charset.getCodePage(), 65001, reinterpret_cast<const unsigned char *>(result.getString()),
                               static_cast<uint32_t>(result.getLength()), utf8, quiet)) {
        out.setFromUtf8N(reinterpret_cast<const char *>(utf8.getData()), static_cast<int>(utf8.getSize()));
    } else {
        log.logError("Failed to convert received text from the string charset.");
        log.logDataX("charset", m_stringCharset);
        log.logDataLong("codePage", cp);
        log.logDataLong("numBytes", result.getLength());
        return false;
    }
    return true;
}

// ---- Sending -------------------------------------------------------------------

uint32_t ClsSocket::writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                                 LogBase &log)
{
    // A background receive does not stop a write, since the two directions are independent.
    if (m_asyncConnect.inProgress.load()) {
        log.logError("Async connect in progress.");
        return 0;
    }
    if (m_asyncAccept.inProgress.load()) {
        log.logError("Async accept in progress.");
        return 0;
    }
    if (!m_connection) {
        log.logError("No connection established.");
        return 0;
    }
    // An empty write returns 0, the same value as a failure, so callers must not read 0 as an
    // error when they passed no data.
    if (elemSize == 0 || count == 0)
        return 0;
    if (!bytes) {
        log.logError("No output buffer.");
        return 0;
    }
    // Multiplied in 64 bits: 65536 elements of 65536 bytes give 4294967296, which is refused,
    // while a 32-bit product would be 0.
    const uint64_t total = static_cast<uint64_t>(elemSize) * count;
    if (total > 0xFFFFFFFFull) {
        log.logError("Write too large.");
        return 0;
    }
    const bool ok = m_connection->sendBytes2(static_cast<const unsigned char *>(bytes), static_cast<uint32_t>(total),
                                             static_cast<uint32_t>(m_sendChunkSize),
                                             static_cast<uint32_t>(m_heartbeatMs),
                                             m_maxSendIdleMs > 0 ? static_cast<uint32_t>(m_maxSendIdleMs) : 0, log, pm);
    // The result counts elements, not bytes, and is all or nothing: a send that fails part of the
    // way also gives 0.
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
        // Pieces of at most 1 GiB, so 2.5 GiB goes out in three calls. With an element size of 1
        // the returned count is a number of bytes and can be compared with n.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(total - done, 0x40000000));
        // A failure gives 0 even when earlier pieces have already been sent, so repeating the
        // whole call would send those again.
        if (writeUsingPM(p + done, 1, n, pm, log) != n)
            return 0;
        done += n;
    }
    return count;
}

// Reads straight from the connection and does not look at m_lookAhead. A missing connection is
// also reported through status, beside the return value.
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

// ---- Background operations ---------------------------------------------------------


bool ClsSocket::startAsync(AsyncOp &op)
{
    // The last thread must be joined even though it has finished: assigning to a std::thread that
    // is still joinable ends the program. Callers check inProgress first, so this join is short.
    joinAsync(op);
    op.log.clear();
    op.success.store(false);
    // A new monitor for each run, so an abort request left from the last one cannot stop this one.
    op.pm = std::make_unique<ProgressMonitor>(nullptr, 0);
    // Set before the thread exists, so a check made right after the start already sees the
    // operation.
    op.inProgress.store(true);
    return true;
}

void ClsSocket::joinAsync(AsyncOp &op)
{
    if (op.thread.joinable())
        op.thread.join();
}

// A true result means that the attempt was started; whether it connected is in the success flag
// once inProgress is false.
bool ClsSocket::AsyncConnectStart(XString &host, int port, bool secure, int maxWaitMs)
{
    ClsOperation ctx(*this, "AsyncConnectStart");
    if (!checkNoAsyncOperation(m_log))
        return ctx.finish(false);
    startAsync(m_asyncConnect);
    // A wait of zero or less keeps the stored value, which may come from an earlier call: after a
    // start with 5000, a start with 0 also waits 5000 ms.
    if (maxWaitMs > 0)
        m_asyncConnect.maxWaitMs = static_cast<uint32_t>(maxWaitMs);
    // The thread outlives this call, so it gets its own copy of the host name.
    XString hostCopy;
    hostCopy.copyFrom(host);
    // The shorter of the set heartbeat and 100 ms: 20 stays 20, while 250 and 0 both give 100.
    const uint32_t hb = m_heartbeatMs > 0 && static_cast<uint32_t>(m_heartbeatMs) < kAsyncHeartbeatMs
                            ? static_cast<uint32_t>(m_heartbeatMs)
                            : kAsyncHeartbeatMs;
    m_asyncConnect.thread = std::thread([this, hostCopy, port, secure, hb]() mutable {
        AsyncOp &op = m_asyncConnect;
        LogContextExitor c(op.log, "AsyncConnect");
        const bool ok = connectInner(hostCopy, port, secure, static_cast<int>(op.maxWaitMs), hb, op.pm.get(), op.log);
        // The result is stored before inProgress is cleared, so whoever sees the operation as
        // ended also reads its final result.
        op.success.store(ok);
        op.inProgress.store(false);
    });
    return ctx.finish(true);
}

bool ClsSocket::AsyncReceiveBytesStart()
{
    ClsOperation ctx(*this, "AsyncReceiveBytesStart");
    if (!checkNoAsyncReceive(m_log))
        return ctx.finish(false);
    if (!m_connection) {
        m_log.logError("No connection is established");
        return ctx.finish(false);
    }
    startAsync(m_asyncReceive);
    m_asyncReceive.data.clear();
    const uint32_t hb = m_heartbeatMs > 0 && static_cast<uint32_t>(m_heartbeatMs) < kAsyncHeartbeatMs
                            ? static_cast<uint32_t>(m_heartbeatMs)
                            : kAsyncHeartbeatMs;
    m_asyncReceive.thread = std::thread([this, hb]() {
        AsyncOp &op = m_asyncReceive;
        // Calls the inner method because ReceiveBytes would find this operation's own inProgress
        // flag and refuse. The received bytes collect in op.data.
        const bool ok = receiveBytesInner(op.data, hb, op.pm.get(), op.log);
        op.success.store(ok);
        op.inProgress.store(false);
    });
    return ctx.finish(true);
}

bool ClsSocket::AsyncSendBytesStart(const DataBuffer &data)
{
    ClsOperation ctx(*this, "AsyncSendBytesStart");
    // A running receive is no obstacle to a send, so it is left out of this test.
    // checkNoAsyncOperation is called just to log which operation is in the way.
    if (m_asyncConnect.inProgress.load() || m_asyncAccept.inProgress.load() || m_asyncSend.inProgress.load()) {
        checkNoAsyncOperation(m_log);
        return ctx.finish(false);
    }
    if (!m_connection) {
        m_log.logError("No connection established.");
        return ctx.finish(false);
    }
    startAsync(m_asyncSend);
    m_asyncSend.data.clear();
    // Copied because the caller's buffer may be gone before the thread has sent it.
    m_asyncSend.data.appendDb(data);
    const uint32_t hb = m_heartbeatMs > 0 && static_cast<uint32_t>(m_heartbeatMs) < kAsyncHeartbeatMs
                            ? static_cast<uint32_t>(m_heartbeatMs)
                            : kAsyncHeartbeatMs;
    m_asyncSend.thread = std::thread([this, hb]() {
        AsyncOp &op = m_asyncSend;
        bool ok = true;
        // Sending no bytes succeeds without touching the connection.
        if (op.data.getSize())
            ok = m_connection->sendBytes2(op.data.getData(), op.data.getSize(), static_cast<uint32_t>(m_sendChunkSize),
                                          hb, m_maxSendIdleMs > 0 ? static_cast<uint32_t>(m_maxSendIdleMs) : 0,
                                          op.log, op.pm.get());
        op.success.store(ok);
        op.inProgress.store(false);
    });
    return ctx.finish(true);
}

// Leaves a request and returns at once; inProgress stays true until the worker has noticed it and
// ended. The monitor is tested for null because startAsync is what creates it.
void ClsSocket::abortAsyncConnect()
{
    if (m_asyncConnect.inProgress.load() && m_asyncConnect.pm)
        m_asyncConnect.pm->requestAbort();
}

void ClsSocket::abortAsyncAccept()
{
    if (m_asyncAccept.inProgress.load() && m_asyncAccept.pm)
        m_asyncAccept.pm->requestAbort();
}

void ClsSocket::abortAsyncSend()
{
    if (m_asyncSend.inProgress.load() && m_asyncSend.pm)
        m_asyncSend.pm->requestAbort();
}

// Has no effect when no receive is running, and cannot cancel one that starts later, since that
// one gets a new monitor.
void ClsSocket::abortAsyncReceive()
{
    if (m_asyncReceive.inProgress.load() && m_asyncReceive.pm)
        m_asyncReceive.pm->requestAbort();
}
