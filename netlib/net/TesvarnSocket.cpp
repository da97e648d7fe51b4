/*
 * Connects, sends and receives on one TCP socket, with time-outs, abort callbacks, throttling and
 * rate counting around the POSIX calls. connectSocket resolves the host, picks one address,
 * creates and binds the descriptor and connects it; the send and receive methods then work on m_fd
 * until closeSocket sets it to -1. Waiting is done with poll in slices, so that a ProgressMonitor
 * can abort between them. Reads funnel through receiveOrPeek or receiveBytes, which report how a
 * read ended, while the larger readers loop over these and keep what has arrived. The idle limit,
 * deadline, throttles and monitors are shared members, so calls affect one another.
 */
#include "netlib/net/TesvarnSocket.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Output.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/net/HostnameResolve.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// Atomic, so sockets created on different threads still get distinct ids; fetch_add hands out the
// value before the addition, which makes the first id 1.
std::atomic<int> g_nextSocketId{1};

// info is null where no help page belongs to the text; socketErrorText then leaves out the extra
// info line.
struct ErrorText {
    int err;
    const char *text;
    const char *info;
};

const char *const kHelpPrefix = "For more information see this Tesvarn Blog post: ";

// The texts callers have always shown, keyed by the POSIX error that means the same.
const ErrorText kErrorTexts[] = {
    {EWOULDBLOCK, "WSAEWOULDBLOCK The socket would block.", "https://www.tesvarn.com/blog/socket-would-block"},
    {ECONNABORTED, "WSAECONNABORTED An established connection was aborted by the software in your host machine.",
     "https://www.tesvarn.com/blog/connection-aborted"},
    {ENETDOWN, "WSAENETDOWN The network subsystem or the associated service provider has failed.", nullptr},
    {EAFNOSUPPORT, "WSAEAFNOSUPPORT The specified address family is not supported.", nullptr},
    {EMFILE, "WSAEMFILE No more socket descriptors are available.", nullptr},
    {ENOBUFS, "WSAENOBUFS No buffer space is available. The socket cannot be created.", nullptr},
    {EPROTONOSUPPORT, "WSAEPROTONOSUPPORT The specified protocol is not supported.", nullptr},
    {EPROTOTYPE, "WSAEPROTOTYPE The specified protocol is the wrong type for this socket.", nullptr},
    {ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT The specified socket type is not supported in this address family.", nullptr},
    {ENETUNREACH, "WSAENETUNREACH A socket operation was attempted to an unreachable network.", nullptr},
    {ETIMEDOUT,
     "WSAETIMEDOUT A connection attempt failed because the connected party did not properly respond after a period "
     "of time, or established connection failed because connected host has failed to respond.",
     nullptr},
    {ECONNREFUSED, "WSAECONNREFUSED No connection could be made because the target machine actively refused it.",
     nullptr},
    {ECONNRESET, "WSAECONNRESET An existing connection was forcibly closed by the remote host.",
     "https://www.tesvarn.com/blog/connection-reset"},
    {EADDRINUSE,
     "WSAEADDRINUSE Only one usage of each socket address (protocol/network address/port) is normally permitted.",
     nullptr},
    {EACCES, "WSAEACCES An attempt was made to access a socket in a way forbidden by its access permissions.", nullptr},
    {EINVAL, "WSAEINVAL An invalid argument was supplied.", nullptr},
    {EADDRNOTAVAIL, "WSAEADDRNOTAVAIL Cannot assign requested address.", nullptr},
};

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// poll() for one event with a time-out; answers >0 ready, 0 nothing, <0 error.
int pollOne(int fd, short events, uint32_t ms, short *revents)
{
    pollfd p{fd, events, 0};
    int rc;
    // A signal can interrupt poll before anything happened. The wait then starts again with the
    // full time, so ms bounds one uninterrupted wait and not the sum of several.
    do {
        // poll takes a signed int and reads a negative value as "wait for ever", so larger limits
        // are cut to the biggest positive int.
        rc = ::poll(&p, 1, static_cast<int>(std::min<uint32_t>(ms, 0x7FFFFFFF)));
    } while (rc < 0 && errno == EINTR);
    if (revents)
        *revents = p.revents;
    return rc;
}

} // namespace

TesvarnSocket::TesvarnSocket()
{
    m_receiveRateMonitor.setDirection(2);
    m_sendRateMonitor.setDirection(1);
    m_socketId = g_nextSocketId.fetch_add(1);
}

TesvarnSocket::~TesvarnSocket()
{
    // closeSocket wants a log, but no caller's log is known to exist at destruction, so a silent
    // one is used.
    LogNull quiet;
    closeSocket(quiet);
}

// Takes the first table entry whose code matches. A code without an entry is logged in hex
// together with the system's own text, so 32 appears as "Error 0x20", followed by the firewall
// hint.
void TesvarnSocket::socketErrorText(int err, LogBase &log)
{
    for (const auto &e : kErrorTexts) {
        if (e.err == err) {
            log.logData("SocketError", e.text);
            if (e.info) {
                std::string line = std::string(kHelpPrefix) + e.info;
                log.logInfo(line.c_str());
            }
            return;
        }
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "Error 0x%x", static_cast<unsigned>(err));
    log.logData("SocketError", buf);
    log.logData("errnoText", std::strerror(err));
    log.logError("Check to make sure the connection is not blocked by a firewall or anti-virus port filtering.");
}

// Can be called repeatedly: the first call sets m_fd to -1 and later ones only clear m_connected.
// The other methods test m_fd for a negative value, so resetting it here also keeps them from
// using a descriptor number the system may since have given to something else.
void TesvarnSocket::closeSocket(LogBase &)
{
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_fd = -1;
    }
    m_connected = false;
}

// Reports the stored flag without probing the network. A peer that has gone away is noticed only
// when a later wait, send or receive fails and updates the state.
bool TesvarnSocket::isConnected()
{
    if (m_fd < 0)
        m_connected = false;
    return m_connected;
}

void TesvarnSocket::setTcpNoDelay(bool on)
{
    if (m_fd < 0)
        return;
    int v = on ? 1 : 0;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
}

void TesvarnSocket::applyBufferSizes()
{
    if (m_fd < 0)
        return;
    // Sizes from 1000 to 1999999 are passed to the system; 0 or anything outside that range leaves
    // the system's default in place, without an error.
    auto inRange = [](uint32_t s) { return s != 0 && s >= 1000 && s < 2000000; };
    if (inRange(m_sendBufferSize)) {
        int v = static_cast<int>(m_sendBufferSize);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &v, sizeof v);
    }
    if (inRange(m_receiveBufferSize)) {
        int v = static_cast<int>(m_receiveBufferSize);
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &v, sizeof v);
    }
}

void TesvarnSocket::setSndBuf(uint32_t size)
{
    // An unchanged size costs no system call. With no socket open the new value is only stored,
    // and createSocketFor applies it when the descriptor exists.
    if (size == m_sendBufferSize)
        return;
    m_sendBufferSize = size;
    applyBufferSizes();
}

void TesvarnSocket::setRcvBuf(uint32_t size)
{
    if (size == m_receiveBufferSize)
        return;
    m_receiveBufferSize = size;
    applyBufferSizes();
}

// Only stores the wish. createSocketFor reads it when it makes the next descriptor, so an already
// open socket keeps its local address. A null ip counts as empty, which together with port 0 means
// no explicit bind.
void TesvarnSocket::setClientBind(const char *ip, uint32_t port)
{
    m_clientBindIp.setString(ip ? ip : "");
    m_clientBindPort = port;
}

void TesvarnSocket::resetPerformanceMonitors()
{
    m_receiveRateMonitor.reset();
    m_sendRateMonitor.reset();
}

void TesvarnSocket::finishReceiveRate(ProgressMonitor *pm, LogBase &log)
{
    if (m_rateMonitorsEnabled)
        m_receiveRateMonitor.finish(pm, log);
}

// Moves the live connection here, along with its time-outs, deadline and last errors. The
// throttles, rate monitors, bind settings and socket id stay with their objects. This object's
// former socket is closed first, since its descriptor would otherwise be overwritten and leak.
bool TesvarnSocket::takeSocketFrom(TesvarnSocket &other)
{
    LogNull quiet;
    closeSocket(quiet);
    m_connected = other.m_connected;
    m_fd = other.m_fd;
    m_addressFamily = other.m_addressFamily;
    m_lastSendError = other.m_lastSendError;
    m_idleTimeoutMs = other.m_idleTimeoutMs;
    m_connectTimeoutMs = other.m_connectTimeoutMs;
    m_deadlineMs = other.m_deadlineMs;
    m_deadlineWhy = other.m_deadlineWhy;
    m_remoteAddressText.setSb(other.m_remoteAddressText);
    m_connectFailReason = other.m_connectFailReason;
    // Gives up ownership: with the number left in both objects, the other's destructor would close
    // the connection now in use here.
    other.m_fd = -1;
    other.m_connected = false;
    // The buffer sizes were not copied, so the descriptor taken over gets the ones set on this
    // object.
    applyBufferSizes();
    return true;
}

// steadyMs is a point in time on the steadyNowMs scale, not a duration: a 30 second budget is
// steadyNowMs() + 30000. Zero switches the deadline off. It limits the timed connect and
// waitReadable; the send waits and waitForData do not look at it. why is the error text logged
// when a read runs out of it.
void TesvarnSocket::setDeadline(uint64_t steadyMs, const std::string &why)
{
    m_deadlineMs = steadyMs;
    m_deadlineWhy = why;
}

uint64_t TesvarnSocket::steadyNowMs()
{
    // The steady clock does not jump when the system time is set, so a deadline computed from it
    // keeps its length.
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

bool TesvarnSocket::getLocalAddress(StringBuffer &ip, int &port, LogBase &log)
{
    // Cleared before anything can fail, so a false result comes with an empty address and port 0
    // and not with a previous call's values.
    ip.clear();
    port = 0;
    if (m_fd < 0) {
        log.logError("Cannot get socket name: INVALID_SOCKET.");
        return false;
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&ss), &len) != 0) {
        log.logError(m_addressFamily == AF_INET6 ? "Failed to getsockname ipv6" : "Failed to getsockname");
        socketErrorText(errno, log);
        return false;
    }
    if (ss.ss_family == AF_INET) {
        const auto *sin = reinterpret_cast<const sockaddr_in *>(&ss);
        addressToText(AF_INET, reinterpret_cast<const unsigned char *>(&sin->sin_addr), ip);
        port = ntohs(sin->sin_port);
    } else {
        const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(&ss);
        addressToText(AF_INET6, reinterpret_cast<const unsigned char *>(&sin6->sin6_addr), ip);
        port = ntohs(sin6->sin6_port);
    }
    return true;
}

void TesvarnSocket::setNonBlocking(bool on)
{
    if (m_fd < 0)
        return;
    // The current flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
    // alone would drop the others.
    int fl = ::fcntl(m_fd, F_GETFL, 0);
    if (fl < 0)
        return;
    ::fcntl(m_fd, F_SETFL, on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK));
}

// Turns what the user typed into a bare host name in cleaned and resets the results of the last
// attempt. A null or blank host fails with kHostEmpty before any lookup is tried.
bool TesvarnSocket::commonStart(const char *host, StringBuffer &cleaned, LogBase &log)
{
    m_connectFailReason = kConnectOk;
    m_remoteAddressText.clear();
    if (!host) {
        log.logError("Cannot connect, hostname is NULL");
        m_connectFailReason = kHostEmpty;
        return false;
    }
    cleaned.setString(host);
    // The scheme has to go before the slashes: with the slashes removed first, the prefix would no
    // longer match and its letters would stay in the name.
    cleaned.replaceFirstOccurrence("http://", "");
    cleaned.replaceFirstOccurrence("https://", "");
    cleaned.removeChar('/');
    cleaned.trimWhitespace();
    if (cleaned.isEmpty()) {
        log.logError("Cannot connect, hostname is zero length");
        m_connectFailReason = kHostEmpty;
        return false;
    }
    // The fixed IPv4 loopback address spares a lookup and makes the result independent of the
    // resolver's setup.
    if (cleaned.equalsIgnoreCase("localhost"))
        cleaned.setString("127.0.0.1");
    return true;
}

bool TesvarnSocket::bindClient(LogBase &log)
{
    log.logData("ClientBindIP", "");
    log.logDataSb("ipAddr", m_clientBindIp);
    log.logDataLong("port", static_cast<int32_t>(m_clientBindPort));
    // Zeroed, so an empty bind address stays the "any" address of its family, and port 0 lets the
    // system choose a port. This makes it possible to fix only the address or only the port.
    sockaddr_storage ss{};
    socklen_t len = 0;
    // Follows the family createSocketFor stored for the new descriptor. bind must get an address
    // of the same family and its matching length, so a bind address written in the other family
    // fails to convert here.
    if (m_addressFamily == AF_INET6) {
        auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&ss);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(static_cast<uint16_t>(m_clientBindPort));
        if (!m_clientBindIp.isEmpty() &&
            !textToAddress(AF_INET6, m_clientBindIp.getString(), reinterpret_cast<unsigned char *>(&sin6->sin6_addr))) {
            log.logError("Invalid name passed to bindSysCall.");
            return false;
        }
        len = sizeof(sockaddr_in6);
    } else {
        auto *sin = reinterpret_cast<sockaddr_in *>(&ss);
        sin->sin_family = AF_INET;
        sin->sin_port = htons(static_cast<uint16_t>(m_clientBindPort));
        if (!m_clientBindIp.isEmpty() &&
            inet_pton(AF_INET, m_clientBindIp.getString(), &sin->sin_addr) != 1) {
            log.logError("Invalid name passed to bindSysCall.");
            return false;
        }
        len = sizeof(sockaddr_in);
    }
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&ss), len) != 0) {
        socketErrorText(errno, log);
        log.logError("Socket bind failed.");
        return false;
    }
    log.logInfo("Socket bind successful.");
    return true;
}

bool TesvarnSocket::createSocketFor(const addrinfo *ai, LogBase &log)
{
    if (!ai) {
        log.logError("NULL pointer passed to createSocket_ipv6");
        return false;
    }
    // A socket left from an earlier attempt is released first; the assignment below would
    // otherwise lose its descriptor.
    closeSocket(log);
    // With the close-on-exec flag set at creation, a program started from another thread cannot
    // inherit the descriptor in between.
    m_fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (m_fd < 0) {
        log.logDataLong("ai_family", ai->ai_family);
        log.logDataLong("ai_socktype", ai->ai_socktype);
        log.logDataLong("ai_protocol", ai->ai_protocol);
        socketErrorText(errno, log);
        return false;
    }
    m_addressFamily = ai->ai_family;
    // Done before connecting because TCP settles its window scaling in the handshake, so a larger
    // receive buffer set afterwards may not take full effect.
    applyBufferSizes();
    // Either setting alone is enough to ask for a bind. When it fails the new descriptor is
    // closed, so the caller is not left with a socket that would go out from a different local
    // address.
    if (!m_clientBindIp.isEmpty() || m_clientBindPort != 0) {
        log.logDataSb("BindIpAddr", m_clientBindIp);
        if (m_clientBindPort)
            log.logDataLong("BindPort", static_cast<int32_t>(m_clientBindPort));
        if (!bindClient(log)) {
            log.logError("Failed to bind to local IP address");
            closeSocket(log);
            return false;
        }
    }
    return true;
}

// Polls until the socket is writable or limitMs is used up, with 0 standing for kSixHoursMs. After
// false, aborted and timedOut name the cause; both still false means a bad descriptor or a poll
// error. Abort checks need both a monitor and a heartbeat; without them the whole limit is one
// wait.
bool TesvarnSocket::waitWritableAbortable(uint32_t heartbeatMs, uint32_t limitMs, ProgressMonitor *pm, bool &aborted,
                                          bool &timedOut, LogBase &log)
{
    aborted = timedOut = false;
    if (m_fd < 0) {
        log.logError("invalid socket, not ready for writing.");
        return false;
    }
    if (limitMs == 0)
        limitMs = kSixHoursMs;
    const bool sliced = pm && heartbeatMs;
    // Keeps a tiny heartbeat from turning the wait into a busy loop: 10 ms becomes 50.
    if (sliced && heartbeatMs < 50)
        heartbeatMs = 50;
    uint32_t elapsed = 0;
    while (true) {
        // The last slice is cut to what is left. With a heartbeat of 200 and a limit of 500 the
        // waits are 200, 200 and 100 ms, and the abort callback is asked after the first two.
        const uint32_t slice = sliced ? std::min(heartbeatMs, limitMs - elapsed) : limitMs;
        short rev = 0;
        const int rc = pollOne(m_fd, POLLOUT, slice, &rev);
        if (rc < 0) {
            log.logError("select returned a socket error");
            return false;
        }
        if (rc > 0)
            return true; // writable, or an error that SO_ERROR / send will tell
        elapsed += slice;
        if (elapsed >= limitMs) {
            log.logError("timeout waiting for connect to complete;");
            timedOut = true;
            return false;
        }
        if (sliced && pm->abortCheck(heartbeatMs)) {
            log.logError("socket operation aborted by application callback");
            aborted = true;
            return false;
        }
    }
}

// The error line carries the system's reason: callers that report only the
// first error of a failed connection (qbtool ssh-tunnel, the last-error text)
// would otherwise say that it failed but not why.
void TesvarnSocket::logConnectFailed(int err, LogBase &log)
{
    const std::string line = std::string("Connect function failed: ") + std::strerror(err);
    log.logError(line.c_str());
    socketErrorText(err, log);
}

// Connects m_fd to the one address given. Without a connect time-out it is a plain blocking call,
// with no abort checks and no deadline. With one, the connect is started non-blocking, waited for,
// and its outcome read afterwards. A failure sets m_connectFailReason and leaves the descriptor
// open with m_connected false, for closeSocket to release.
bool TesvarnSocket::connectLoop(const addrinfo *ai, uint32_t heartbeatMs, ProgressMonitor *pm, LogBase &log)
{
    if (m_connectTimeoutMs == 0) {
        int rc;
        do {
            rc = ::connect(m_fd, ai->ai_addr, ai->ai_addrlen);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            m_connected = true;
            return true;
        }
        m_connectFailReason = kConnectFailed;
        // Saved at once, since logging may itself make system calls that overwrite errno.
        const int err = errno;
        logConnectFailed(err, log);
        return false;
    }
    setNonBlocking(true);
    if (::connect(m_fd, ai->ai_addr, ai->ai_addrlen) == 0) {
        setNonBlocking(false);
        m_connected = true;
        return true;
    }
    int err = errno;
    // Both codes mean that the connection is still being set up: an interrupted connect carries on
    // in the background like a non-blocking one.
    if (err == EINPROGRESS || err == EINTR) {
        bool aborted = false, timedOut = false;
        uint32_t limit = m_connectTimeoutMs;
        if (m_deadlineMs) {
            const uint64_t now = steadyNowMs();
            // The nearer of time-out and deadline wins: with 5000 ms allowed and the deadline 300
            // ms away, the limit is 300. A deadline already passed gives 1 and not 0, because the
            // wait would take 0 as six hours.
            limit = std::min<uint64_t>(limit, now < m_deadlineMs ? std::max<uint64_t>(m_deadlineMs - now, 1) : 1);
        }
        if (!waitWritableAbortable(heartbeatMs, limit, pm, aborted, timedOut, log)) {
            // Each way out of the timed branch restores blocking mode, since later recv calls
            // without MSG_DONTWAIT expect it.
            setNonBlocking(false);
            if (aborted) {
                m_connectFailReason = kAborted;
            } else if (timedOut) {
                m_connectFailReason = kConnectTimedOut;
                log.logDataLong("ConnectTimeoutMs_5", static_cast<int32_t>(m_connectTimeoutMs));
                socketErrorText(EWOULDBLOCK, log);
            } else {
                m_connectFailReason = kConnectFailed;
            }
            return false;
        }
        // The pending connect's outcome.
        int soErr = 0;
        // Being writable only says that the attempt is over: a refused connection becomes ready
        // too. SO_ERROR holds the real result, where 0 means connected.
        socklen_t len = sizeof soErr;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0)
            soErr = errno;
        err = soErr;
        if (err == 0) {
            setNonBlocking(false);
            m_connected = true;
            return true;
        }
    }
    setNonBlocking(false);
    m_connectFailReason = kConnectFailed;
    log.logDataLong("sockError", err);
    logConnectFailed(err, log);
    return false;
}

// Makes one attempt on one address; the remaining addresses of the host are not tried when it
// fails. m_connectTimeoutMs is handed to the lookup and to the connect separately, so the two
// together can take longer than the value. lookupFailed is set only when a name lookup fails; for
// other failures m_connectFailReason tells why.
bool TesvarnSocket::connectSocket(const char *host, int port, uint32_t heartbeatMs, LogBase &log, bool &lookupFailed,
                                  ProgressMonitor *pm)
{
    log.logDataLong("ConnectTimeoutMs_1", static_cast<int32_t>(m_connectTimeoutMs));
    lookupFailed = false;
    m_connectFailReason = kConnectOk;
    std::string hostPort = std::string(host ? host : "") + ":" + std::to_string(port);
    if (pm)
        pm->progressInfo("SocketConnect", hostPort.c_str());

    StringBuffer cleaned;
    if (!commonStart(host, cleaned, log))
        return false;

    AddrHints hints;
    unsigned char scratch[16];
    addrinfo *list = nullptr;
    // A literal address skips the resolver. IPv4 is tested first and IPv6 only when that fails, so
    // at most one of the two flags is true and picks the family hint below.
    const bool numeric4 = textToAddress(AF_INET, cleaned.getString(), scratch) || isDottedQuad(cleaned.getString());
    const bool numeric6 = !numeric4 && textToAddress(AF_INET6, cleaned.getString(), scratch);
    if (numeric4 || numeric6) {
        log.logInfo(numeric4 ? "This is an IPV4 numeric address." : "This is an IPV6 numeric address.");
        hints.family = numeric4 ? AF_INET : AF_INET6;
        hints.flags |= AddrHint::kNumericHost;
        log.logInfo("Hostname to IP address resolution not needed.");
        if (!getAddrInfo(cleaned.getString(), port, &hints, log, &list)) {
            m_connectFailReason = kNotResolved;
            return false;
        }
    } else {
        log.logInfo("Multi-threaded hostname to IP address resolution");
        auto *r = new HostnameResolveIpv6;
        r->incRefCount();
        // These two tell the reasons of a failed lookup apart. An abort takes precedence over a
        // time-out in the reason stored below. A heartbeat of 0 is passed as 200, so the lookup
        // gets an interval even when the caller gave none.
        bool aborted = false, timedOut = false;
        const bool ok = r->resolve(cleaned, port, m_connectTimeoutMs, heartbeatMs ? heartbeatMs : 200, log, pm, hints,
                                   &list, aborted, timedOut);
        r->decRefCount();
        if (!ok) {
            lookupFailed = true;
            log.logError("Cannot get host by name.");
            log.logDataSb("hostname", cleaned);
            m_connectFailReason = aborted ? kAborted : (timedOut ? kLookupTimedOut : kNotResolved);
            return false;
        }
    }
    // Guards the choice below, whose last resort is the head of the list.
    if (!list) {
        log.logError("The host name gave no address to connect to.");
        m_connectFailReason = kNotResolved;
        return false;
    }
    // IPv4 first, then IPv6, then whatever came first.
    const addrinfo *chosen = nullptr;
    for (const addrinfo *p = list; p && !chosen; p = p->ai_next)
        if (p->ai_socktype == SOCK_STREAM && p->ai_family == AF_INET)
            chosen = p;
    for (const addrinfo *p = list; p && !chosen; p = p->ai_next)
        if (p->ai_socktype == SOCK_STREAM && p->ai_family == AF_INET6)
            chosen = p;
    // Reached when the list has no stream entry of either family. From here on, anything that is
    // not AF_INET is treated as IPv6, both in the log and when the address is turned into text.
    if (!chosen)
        chosen = list;
    log.logInfo(chosen->ai_family == AF_INET ? "Connecting to IPV4 address." : "Connecting to IPV6 address.");
    m_remoteAddressText.clear();
    if (chosen->ai_family == AF_INET)
        addressToText(AF_INET,
                      reinterpret_cast<const unsigned char *>(&reinterpret_cast<sockaddr_in *>(chosen->ai_addr)->sin_addr),
                      m_remoteAddressText);
    else
        addressToText(
            AF_INET6,
            reinterpret_cast<const unsigned char *>(&reinterpret_cast<sockaddr_in6 *>(chosen->ai_addr)->sin6_addr),
            m_remoteAddressText);
    log.logDataSb("ipAddress2", m_remoteAddressText);

    // Creation and connection set ok without returning early, so both outcomes pass the
    // freeAddrInfo below.
    bool ok = false;
    if (!createSocketFor(chosen, log)) {
        log.logError("Cannot connect, invalid socket (4)");
        m_connectFailReason = kSocketCreateFailed;
    } else {
        ok = connectLoop(chosen, heartbeatMs, pm, log);
        if (ok) {
            StringBuffer myIp;
            int myPort = 0;
            // Informational only: the connect has succeeded, so failing to read the local address
            // does not change the result.
            if (getLocalAddress(myIp, myPort, log)) {
                log.logDataSb("myIP_5", myIp);
                log.logDataLong("myPort_5", myPort);
            }
            log.logInfo("connect successful (3)");
        }
    }
    // chosen points into this list, so it can be freed only after connectLoop has finished with
    // the address.
    freeAddrInfo(list);
    if (ok && pm)
        pm->progressInfo("SocketConnected", hostPort.c_str());
    return ok;
}

// Waits until recv has something to report, which may be data, the peer's close or an error. After
// false exactly one of fatal, aborted and timedOut is set. A limit of 0 means kSixHoursMs. A
// passed deadline also counts as timedOut, but logs the text given to setDeadline.
bool TesvarnSocket::waitReadable(uint32_t heartbeatMs, uint32_t limitMs, ProgressMonitor *pm, bool &fatal,
                                 bool &aborted, bool &timedOut, LogBase &log)
{
    fatal = aborted = timedOut = false;
    if (heartbeatMs && heartbeatMs < 50)
        heartbeatMs = 50;
    if (limitMs == 0)
        limitMs = kSixHoursMs;
    if (m_fd < 0) {
        log.logError("Invalid socket.");
        fatal = true;
        return false;
    }
    // The overall deadline, when nearer than the limit, bounds this wait;
    // running out of it is reported as itself, not as an idle wait.
    bool byDeadline = false;
    if (m_deadlineMs) {
        const uint64_t now = steadyNowMs();
        // A deadline in the past gives 0 and not a huge unsigned difference. limitMs then becomes
        // 0, the loop is skipped and the deadline is reported without polling.
        const uint64_t left = now < m_deadlineMs ? m_deadlineMs - now : 0;
        if (left <= limitMs) {
            limitMs = uint32_t(left);
            byDeadline = true;
        }
    }
    uint32_t elapsed = 0;
    bool first = true;
    while (elapsed < limitMs) {
        uint32_t slice = heartbeatMs ? std::min(heartbeatMs, limitMs - elapsed) : limitMs - elapsed;
        if (first) {
            // The first wait is shortened so that an abort request is noticed sooner: a 200 ms
            // heartbeat starts with 100 ms, one of 60 with 50. A slice of 50 ms or less stays
            // whole.
            slice = std::max<uint32_t>(slice / 2, std::min<uint32_t>(50, slice));
            first = false;
        }
        short rev = 0;
        const int rc = pollOne(m_fd, POLLIN, slice, &rev);
        // poll counts an invalid descriptor as ready and marks it POLLNVAL, so a positive result
        // alone is not enough to go on to recv.
        if (rc < 0 || (rc > 0 && (rev & POLLNVAL))) {
            fatal = true;
            log.logError("Error waiting for socket to become ready for reading.");
            closeSocket(log);
            return false;
        }
        if (rc > 0)
            return true; // data, end of stream or an error recv will report
        // Counts the slice asked for, not measured time. Once the limit is used up the abort
        // callback is not asked again and the wait ends as a time-out.
        elapsed += slice;
        if (elapsed >= limitMs)
            break;
        if (pm && heartbeatMs && pm->abortCheck(heartbeatMs)) {
            aborted = true;
            log.logError("socket operation aborted by application callback");
            return false;
        }
    }
    if (byDeadline) {
        log.logError(m_deadlineWhy.c_str());
    } else {
        log.logError("Timeout waiting to read socket or accept connection");
        log.logDataLong("timeoutMs", static_cast<int32_t>(limitMs));
    }
    timedOut = true;
    return false;
}

// Sends all of data or answers false. A false result does not mean that nothing went out: earlier
// blocks may already have been accepted, and the count is not reported. Only a hard send error
// closes the socket; an abort or an idle time-out leaves it open. m_lastSendError keeps the last
// errno, which may be that of a full buffer that was later overcome.
bool TesvarnSocket::sendBytes(const unsigned char *data, uint32_t len, uint32_t chunk, uint32_t heartbeatMs,
                              LogBase &log, ProgressMonitor *pm)
{
    if (chunk == 0)
        chunk = 32767;
    // A chunk of 100 is raised to 1000 and 0 becomes 32767. This caps the size of one send call; a
    // shorter remainder is still sent as it is.
    chunk = std::clamp<uint32_t>(chunk, 1000, 2000000);
    m_lastSendError = 0;
    const uint32_t idle = m_idleTimeoutMs ? m_idleTimeoutMs : kSixHoursMs;
    if (m_fd < 0) {
        log.logError("No socket exists for sending (2b)");
        return false;
    }
    // Each send is non-blocking by its flag, so the descriptor's mode is never
    // switched back and forth (two fcntl calls per block otherwise).
    uint32_t pos = 0;
    while (pos < len) {
        const uint32_t n = std::min(chunk, len - pos);
        if (pm && pm->abortCheck(heartbeatMs)) {
            log.logError("Socket SendBytes2 aborted by application. (1a)");
            return false;
        }
        bool aborted = false;
        // Comes before the send, so the pause owed for earlier blocks delays the next one.
        // addBytes below then records what the system really accepted.
        m_sendThrottle.throttle(heartbeatMs, pm, aborted);
        if (aborted) {
            log.logError("Aborted by application while upload throttling (1b)");
            return false;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; by default it
        // would raise SIGPIPE, which ends the process.
        const ssize_t s = ::send(m_fd, data + pos, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (s < 0) {
            const int err = errno;
            m_lastSendError = err;
            if (err == EINTR)
                continue;
            if (err != EAGAIN && err != EWOULDBLOCK) {
                socketErrorText(err, log);
                log.logError("Error sending on socket (1)");
                log.logDataLong("send_size", static_cast<int32_t>(n));
                closeSocket(log);
                return false;
            }
            bool timedOut = false;
            // The wait's own messages speak of connecting, so they are silenced and the outcome is
            // logged below in terms of sending. The idle limit starts afresh at each such wait, so
            // a slow transfer that keeps moving does not run out of it.
            LogNull quiet;
            if (!waitWritableAbortable(heartbeatMs, idle, pm, aborted, timedOut, quiet)) {
                if (aborted) {
                    log.logError("Socket send aborted by application");
                } else if (timedOut) {
                    log.logDataLong("idleTimeoutMs", static_cast<int32_t>(idle));
                    log.logError("Socket send idle timeout");
                } else {
                    log.logError("Socket send failed");
                }
                return false;
            }
            continue;
        }
        if (s == 0) {
            sleepMs(1);
            continue;
        }
        m_sendThrottle.addBytes(static_cast<uint64_t>(s));
        if (m_rateMonitorsEnabled)
            m_sendRateMonitor.addBytes(static_cast<uint64_t>(s), pm);
        // By now the system has taken the bytes, so an abort here stops what follows but cannot
        // take this block back.
        if (pm && pm->consumeProgressChunk(static_cast<uint32_t>(s))) {
            log.logError("Socket send aborted by application");
            return false;
        }
        // send may accept less than asked: if it takes 12000 of 32767, the next round goes on at
        // offset 12000.
        pos += static_cast<uint32_t>(s);
    }
    return true;
}

// size is the buffer's room on entry and the bytes received on return, 0 on failure. The result
// stays true when the monitor asks to stop while the bytes are being counted, because they are
// already in buf; the caller has to look at flags.aborted as well.
bool TesvarnSocket::receiveOnce(unsigned char *buf, uint32_t &size, uint32_t heartbeatMs, LogBase &log,
                                ProgressMonitor *pm, SocketReadParams &flags)
{
    if (!receiveOrPeek(buf, size, heartbeatMs, log, pm, flags, false))
        return false;
    countReceived(size, pm, flags);
    return true;
}

// Kept apart from the receive so that peeked bytes are counted once, when takePeeked removes them,
// and not also when they are first looked at.
void TesvarnSocket::countReceived(uint32_t size, ProgressMonitor *pm, SocketReadParams &flags)
{
    m_receiveThrottle.addBytes(size);
    if (m_rateMonitorsEnabled)
        m_receiveRateMonitor.addBytes(size, pm);
    if (pm && pm->consumeProgressChunk(size))
        flags.aborted = true;
}

// One wait and one recv. With peek the bytes stay queued in the socket and the caller must fetch
// them later. Each failure sets size to 0 and marks a flag, so callers can use size without
// testing the result first. A close by the peer or a recv error also closes this side.
bool TesvarnSocket::receiveOrPeek(unsigned char *buf, uint32_t &size, uint32_t heartbeatMs, LogBase &log,
                                  ProgressMonitor *pm, SocketReadParams &flags, bool peek)
{
    flags.clearFlags();
    if (m_fd < 0) {
        size = 0;
        log.logError("This socket is not connected");
        flags.fatalError = true;
        m_connected = false;
        return false;
    }
    bool fatal = false, aborted = false, timedOut = false;
    if (!waitReadable(heartbeatMs, m_idleTimeoutMs ? m_idleTimeoutMs : kSixHoursMs, pm, fatal, aborted, timedOut,
                      log)) {
        size = 0;
        flags.fatalError = fatal;
        flags.aborted = aborted;
        flags.timedOut = timedOut;
        return false;
    }
    // Placed between the wait and the recv: while it pauses, the bytes stay in the system's
    // buffer, and TCP flow control slows the sender down once that fills.
    m_receiveThrottle.throttle(0, pm, aborted);
    if (aborted) {
        flags.aborted = true;
        log.logError("Aborted by application while download throttling (2)");
        size = 0;
        return false;
    }
    ssize_t n;
    do {
        n = ::recv(m_fd, buf, size, peek ? MSG_PEEK : 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int err = errno;
        socketErrorText(err, log);
        log.logDataLong("numBytesRequested", static_cast<int32_t>(size));
        log.logError("Failed to receive data on the TCP socket");
        flags.fatalError = true;
        size = 0;
        closeSocket(log);
        return false;
    }
    // On a stream socket a recv of 0 bytes into a non-empty buffer means that the peer finished
    // sending. It is an orderly end, so closedByPeer is set and not fatalError.
    if (n == 0) {
        log.logDataLong("numBytesRequested", static_cast<int32_t>(size));
        log.logInfo("Connection closed by connected peer.");
        closeSocket(log);
        flags.closedByPeer = true;
        size = 0;
        return false;
    }
    size = static_cast<uint32_t>(n);
    return true;
}

// Appends whatever one receive brings, at most maxBytes, and does not wait for that amount to fill
// up.
bool TesvarnSocket::receiveAvailable(DataBuffer &out, uint32_t maxBytes, uint32_t heartbeatMs, LogBase &log,
                                     ProgressMonitor *pm, SocketReadParams &flags)
{
    maxBytes = std::clamp<uint32_t>(maxBytes, 1, 1000000);
    // Received straight into the free end of out: a block of its own per
    // receive cost an allocation, a clearing and a second copy of every
    // byte. A buffer kept across receives grows once and is reused; a room
    // a little short of maxBytes is taken as it is rather than moving the
    // buffer's content for the last few bytes.
    const uint32_t before = out.getSize();
    // A borrowed buffer counts as having no room, so growFor runs before anything is written to
    // it.
    uint32_t room = out.isBorrowed() ? 0 : out.getCapacity() - before;
    // Room for three quarters is enough. With maxBytes 16000 the threshold is 12000: 13000 free
    // bytes are used as they are, while 11000 make the buffer grow.
    if (room < maxBytes - maxBytes / 4) {
        if (!out.growFor(maxBytes)) {
            log.logError("Packet memory allocation failed");
            flags.fatalError = true;
            return false;
        }
        room = out.getCapacity() - before;
    }
    uint32_t size = std::min(room, maxBytes);
    const bool ok = receiveOnce(out.getData() + before, size, heartbeatMs, log, pm, flags);
    // The received bytes lie behind the old end and belong to the content only from here. On
    // failure size is 0, which leaves the old size in place.
    out.setSize(before + size);
    return size ? true : ok;
}

// Repeats receiveOnce until n bytes are in buf. received is kept up to date, so after false the
// caller still knows how many bytes at the front of buf are valid.
bool TesvarnSocket::receiveNBytes(unsigned char *buf, uint32_t n, uint32_t heartbeatMs, LogBase &log,
                                  ProgressMonitor *pm, uint32_t &received, SocketReadParams &flags)
{
    received = 0;
    flags.clearFlags();
    while (n > 0) {
        if (pm && pm->abortCheckIfSet(heartbeatMs)) {
            flags.aborted = true;
            return false;
        }
        const uint32_t savedIdle = m_idleTimeoutMs;
        // A short limit is meant for the first bytes. With 200 ms set, the call fails after 200 ms
        // of silence, but once a part has arrived the rest gets 1000 ms per receive. receiveOnce
        // reads the limit from the member, so it is changed for one call and put back before the
        // result is looked at.
        if (received && m_idleTimeoutMs < 1000)
            m_idleTimeoutMs = 1000;
        uint32_t s = n;
        const bool ok = receiveOnce(buf + received, s, heartbeatMs, log, pm, flags);
        m_idleTimeoutMs = savedIdle;
        if (!ok)
            return false;
        received += s;
        n -= s;
        // An abort that comes with the very last bytes still counts as a complete read; the flag
        // stays set for the caller to see.
        if (flags.aborted && n > 0)
            return false;
    }
    return true;
}

// Appends to out up to and including the line end or blank line. counter holds the characters seen
// since the last break and lives across blocks, so a CR and LF that arrive in separate receives
// are still matched. On failure the bytes already taken from the socket remain in out.
bool TesvarnSocket::readDelimitedLine(DataBuffer &out, bool blankLine, uint32_t heartbeatMs, LogBase &log,
                                      ProgressMonitor *pm)
{
    // The bytes after the end belong to the next reader (a body, a tunnelled
    // protocol), so they must stay in the socket: look at what has arrived,
    // then take exactly up to the end. One receive per byte made a long
    // header cost a system call and a wait per byte.
    int counter = 0;
    SocketReadParams flags;
    // out may already hold data; only what this call adds counts against the size limit.
    const uint32_t start = out.getSize();
    unsigned char block[4096];
    while (true) {
        if (pm && pm->abortCheckIfSet(heartbeatMs))
            return false;
        // A peer that never ends its header or line must not make us buffer without bound.
        const uint32_t used = out.getSize() - start;
        if (used >= kMaxReplyHeaderBytes) {
            log.logError(blankLine ? "The reply header is larger than the size limit."
                                   : "The reply line is larger than the size limit.");
            log.logDataLong("maxBytes", static_cast<int>(kMaxReplyHeaderBytes));
            return false;
        }
        // Never peeks beyond the limit: with 100 bytes of allowance left, at most 100 are looked
        // at.
        uint32_t size = std::min<uint32_t>(sizeof block, kMaxReplyHeaderBytes - used);
        if (!receiveOrPeek(block, size, heartbeatMs, log, pm, flags, true))
            return false;
        uint32_t take = size;
        bool ended = false;
        for (uint32_t i = 0; i < size && !ended; ++i) {
            const unsigned char c = block[i];
            if (c == '\n') {
                // For a blank line, in "AB\r\n\r\n" the first LF finds counter at 2 and resets it;
                // the second finds 0 and ends the header. A bare LF pair ends it as well.
                if (counter == 0) {
                    take = i + 1;
                    ended = true;
                }
                counter = 0;
            } else if (c == '\r') {
                // For a single line the CR clears the counter, so that the LF right behind it ends
                // the line. In "AB\nC\r\n" the first LF comes with counter at 2 and does not end
                // it; the one after the CR does.
                if (!blankLine)
                    counter = 0;
            } else {
                ++counter;
            }
        }
        // Takes only up to the end found, so of 4096 peeked bytes with the end at offset 300, the
        // 3795 after it stay in the socket.
        if (!takePeeked(block, take, log, pm, flags))
            return false;
        out.append(block, take);
        if (ended)
            return true;
    }
}

// Removes n bytes that a peek has just shown, writing the same content over buf. n must not exceed
// the number peeked, since a recv for more could block with no time limit.
bool TesvarnSocket::takePeeked(unsigned char *buf, uint32_t n, LogBase &log, ProgressMonitor *pm,
                               SocketReadParams &flags)
{
    uint32_t got = 0;
    while (got < n) {
        // Bytes already seen by a peek are queued: this does not wait.
        const ssize_t r = ::recv(m_fd, buf + got, n - got, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            if (r < 0)
                socketErrorText(errno, log);
            log.logError("Failed to receive data on the TCP socket");
            flags.fatalError = true;
            closeSocket(log);
            return false;
        }
        got += static_cast<uint32_t>(r);
    }
    countReceived(n, pm, flags);
    return true;
}

bool TesvarnSocket::readUntilBlankLine(DataBuffer &out, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm)
{
    return readDelimitedLine(out, true, heartbeatMs, log, pm);
}

bool TesvarnSocket::readLineCrlf(DataBuffer &out, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm)
{
    return readDelimitedLine(out, false, heartbeatMs, log, pm);
}

// Reads n bytes in blocks of up to 1000000 and appends each to out, so memory for the whole amount
// is not claimed ahead of its arrival. What came before a failure is in out and counted in
// received.
bool TesvarnSocket::readN(uint32_t n, DataBuffer &out, SocketReadParams &params, LogBase &log, uint32_t &received)
{
    received = 0;
    params.clearFlags();
    if (n == 0)
        return true;
    if (n & 0x08000000u) {
        log.logError("Too many bytes for ReadN...");
        log.logDataHex("nbytes", n);
        return false;
    }
    std::vector<unsigned char> block(std::min<uint32_t>(n, 1000000) + 16);
    bool first = true;
    while (n > 0) {
        if (params.monitor && params.monitor->abortCheckIfSet(params.heartbeatMs)) {
            params.aborted = true;
            return false;
        }
        const uint32_t want = std::min<uint32_t>(n, 1000000);
        uint32_t got = 0;
        bool ok = receiveNBytes(block.data(), want, params.heartbeatMs, log, params.monitor, got, params);
        // A short idle limit that ran out after some bytes arrived still counts them.
        if (!ok && first && got && params.timedOut && !params.aborted && !params.fatalError && !params.closedByPeer &&
            m_idleTimeoutMs < 1000)
            ok = true;
        // Appended before the result is tested, so that a partly filled block is not lost when the
        // receive fails.
        out.append(block.data(), got);
        received += got;
        if (!ok)
            return false;
        n -= std::min(n, got);
        // Only the first block gets the tolerance above. With n 500, a 200 ms limit and 300 bytes
        // before the time-out, a second round asks for the other 200; if that one times out, the
        // read fails with 300 in received.
        first = false;
        if (got == 0)
            return false;
    }
    return true;
}

// Receives n bytes and writes them to out. A count of 0 is answered with false here, so callers
// for whom empty is fine must test it beforehand, as receiveToOutput64 does.
bool TesvarnSocket::receiveToOutput(uint32_t n, Output &out, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm,
                                    SocketReadParams &flags)
{
    if (n == 0)
        return false;
    // Larger amounts are split so that one buffer stays small: 2500000 becomes two pieces of
    // 1000000 and one of 500000. The pieces are below the threshold, so the recursion goes one
    // level deep.
    if (n > 2200000) {
        while (n > 0) {
            if (pm && pm->abortCheck(heartbeatMs)) {
                log.logError("Application aborted socket receive in AbortCheck callback.");
                return false;
            }
            const uint32_t piece = std::min<uint32_t>(n, 1000000);
            if (!receiveToOutput(piece, out, heartbeatMs, log, pm, flags))
                return false;
            n -= piece;
        }
        return true;
    }
    std::vector<unsigned char> block(n);
    uint32_t got = 0;
    const bool ok = receiveNBytes(block.data(), n, heartbeatMs, log, pm, got, flags);
    // Written even when the receive failed, so the output keeps the part that did arrive; the
    // failure is still returned afterwards. A short write is a failure of its own.
    if (got && out.writeUsingPM(block.data(), 1, got, nullptr, log) != got)
        return false;
    return ok;
}

// Carries 64-bit lengths over to the 32-bit method. Anything above 0xFFFFFFFF goes in pieces of
// 20000000, so 5000000000 bytes take 250 of them. A count of 0 succeeds without touching the
// socket.
bool TesvarnSocket::receiveToOutput64(uint64_t n, Output &out, uint32_t heartbeatMs, LogBase &log,
                                      ProgressMonitor *pm, SocketReadParams &flags)
{
    if (n == 0)
        return true;
    if (n <= 0xFFFFFFFFull)
        return receiveToOutput(static_cast<uint32_t>(n), out, heartbeatMs, log, pm, flags);
    while (n > 0) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(n, 20000000));
        if (!receiveToOutput(piece, out, heartbeatMs, log, pm, flags))
            return false;
        n -= piece;
    }
    return true;
}

// Copies to out until the peer closes, a receive fails or a write falls short. closed is set only
// for the peer's close, so it is what tells a regular end from the others.
bool TesvarnSocket::receiveUntilClosedToOutput(uint32_t chunkSize, uint32_t heartbeatMs, ProgressMonitor *pm,
                                               PerformanceMon *rateMon, Output &out, LogBase &log, bool &closed)
{
    closed = false;
    chunkSize = std::clamp<uint32_t>(chunkSize, 1, 1000000);
    if (rateMon && pm)
        rateMon->restart();
    std::vector<unsigned char> block(chunkSize);
    const int64_t start = out.getPosition();
    uint64_t written = 0;
    bool ok = true;
    while (true) {
        SocketReadParams flags;
        uint32_t size = chunkSize;
        ok = receiveOnce(block.data(), size, heartbeatMs, log, pm, flags);
        if (flags.closedByPeer)
            closed = true;
        if (!ok || size == 0)
            break;
        if (out.writeUsingPM(block.data(), 1, size, nullptr, log) != size) {
            ok = false;
            break;
        }
        written += size;
        if (rateMon)
            rateMon->addBytes(size, pm);
    }
    if (rateMon && pm)
        rateMon->finish(pm, log);
    // Here the receive that ends the loop normally fails, because the peer's close counts as
    // false. Output written before that makes the call succeed; with nothing written, the last
    // result stands.
    return (out.getPosition() > start || written > 0) ? true : ok;
}

// Moves what has already arrived into out without waiting for more. True means that the socket is
// still usable and nothing is pending or the time ran out; false means an abort, an error or the
// peer's close, and the last of these also closes this side.
bool TesvarnSocket::drainIncoming(DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    if (m_fd < 0)
        return false;
    unsigned char buf[2000];
    uint32_t last = LogBase::tickCountMs();
    while (true) {
        const uint32_t now = LogBase::tickCountMs();
        // If the tick count steps back, the unsigned difference would be huge and end the loop at
        // once. With last 1000 and now 990 the span restarts at 990 instead.
        if (now < last)
            last = now;
        if (now - last > 100)
            return true;
        bool aborted = false;
        m_receiveThrottle.throttle(0, pm, aborted);
        if (aborted) {
            log.logError("Aborted by application while download throttling (3)");
            return false;
        }
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) {
            closeSocket(log);
            log.logError("Socket already closed by peer.");
            return false;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            if (errno == EINTR)
                continue;
            socketErrorText(errno, log);
            log.logError("Failed to accumulate data on socket.");
            return false;
        }
        // The 100 ms run from the last successful receive, not from the start of the call, so
        // steady data keeps the loop going.
        last = now;
        m_receiveThrottle.addBytes(static_cast<uint64_t>(n));
        if (m_rateMonitorsEnabled)
            m_receiveRateMonitor.addBytes(static_cast<uint64_t>(n), pm);
        out.append(buf, static_cast<uint32_t>(n));
    }
}

// Sends like sendBytes but collects incoming data in incoming on the way. If both peers only sent,
// both receive buffers could fill and neither side would get on. sent tells after a failure how
// much the system had accepted.
bool TesvarnSocket::sendBytesAccumulate(const unsigned char *data, uint32_t len, uint32_t firstChunk,
                                        uint32_t numFirstChunks, uint32_t laterChunk, uint32_t heartbeatMs,
                                        LogBase &log, ProgressMonitor *pm, DataBuffer &incoming, uint32_t &sent)
{
    sent = 0;
    m_lastSendError = 0;
    const uint32_t idle = m_idleTimeoutMs ? m_idleTimeoutMs : kSixHoursMs;
    if (m_fd < 0) {
        log.logError("No socket exists for sending (2a)");
        return false;
    }
    if (len == 0)
        return true;
    // A chunk of 0 would make each send empty and the loop would not advance, so both sizes are at
    // least 1.
    firstChunk = std::max<uint32_t>(firstChunk, 1);
    laterChunk = std::max<uint32_t>(laterChunk, 1);
    uint32_t pass = 0;
    while (sent < len) {
        ++pass;
        if (!drainIncoming(incoming, log, pm))
            return false;
        // passes are counted, not completed blocks: a round repeated after a full buffer uses one
        // up too. With firstChunk 2000, numFirstChunks 3 and laterChunk 16000, the first three
        // passes offer up to 2000 bytes and the later ones up to 16000.
        const uint32_t n = std::min(pass <= numFirstChunks ? firstChunk : laterChunk, len - sent);
        if (pm && pm->abortCheck(heartbeatMs)) {
            log.logError("Socket SendBytes2 aborted by application. (1)");
            return false;
        }
        bool aborted = false;
        m_sendThrottle.throttle(heartbeatMs, pm, aborted);
        if (aborted) {
            log.logError("Aborted by application while upload throttling (2)");
            return false;
        }
        const ssize_t s = ::send(m_fd, data + sent, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (s < 0) {
            const int err = errno;
            m_lastSendError = err;
            if (err == EINTR)
                continue;
            if (err != EAGAIN && err != EWOULDBLOCK) {
                socketErrorText(err, log);
                log.logError("Error sending on socket (2)");
                log.logDataLong("send_size", static_cast<int32_t>(n));
                closeSocket(log);
                return false;
            }
            if (!drainIncoming(incoming, log, pm))
                return false;
            uint32_t waited = 0;
            LogNull quiet;
            bool timedOut = false;
            // Waits in steps of 100 ms so that incoming data is drained between them; the peer may
            // be unable to read until its own output is taken. An idle limit of 30000 allows 300
            // such steps, and the count starts again at the next full buffer.
            while (!waitWritableAbortable(heartbeatMs, 100, pm, aborted, timedOut, quiet)) {
                if (aborted) {
                    log.logError("Socket send aborted by application");
                    return false;
                }
                if (!drainIncoming(incoming, log, pm))
                    return false;
                waited += 100;
                if (waited >= idle) {
                    log.logDataLong("idleTimeoutMs", static_cast<int32_t>(idle));
                    log.logError("Socket send idle timeout");
                    return false;
                }
            }
            continue;
        }
        if (s == 0) {
            sleepMs(10);
            continue;
        }
        sent += static_cast<uint32_t>(s);
        m_sendThrottle.addBytes(static_cast<uint64_t>(s));
        if (m_rateMonitorsEnabled)
            m_sendRateMonitor.addBytes(static_cast<uint64_t>(s), pm);
        if (pm && pm->consumeProgressChunk(static_cast<uint32_t>(s))) {
            log.logError("Socket send aborted by application");
            return false;
        }
    }
    return true;
}

// Resolves a name to IPv4 text. The outputs are reset first, so early failures are not mistaken
// for an abort or a time-out. "localhost" is answered without a lookup.
bool TesvarnSocket::dnsLookup(const char *host, uint32_t heartbeatMs, uint32_t timeoutMs, LogBase &log,
                              ProgressMonitor *pm, StringBuffer &outText, bool &aborted, bool &timedOut)
{
    outText.clear();
    aborted = timedOut = false;
    if (!host) {
        log.logError("DNS lookup failed; hostname is NULL");
        return false;
    }
    StringBuffer h(host);
    h.trimWhitespace();
    if (h.isEmpty()) {
        log.logError("DNS lookup failed; hostname is empty");
        return false;
    }
    if (h.equalsIgnoreCase("localhost")) {
        outText.setString("127.0.0.1");
        return true;
    }
    // A numeric address is refused here on purpose of the contract: dnsLookupOrNumeric is the
    // variant that accepts one.
    if (isDottedQuad(h.getString())) {
        log.logError("IP address passed to DNS lookup");
        log.logDataSb("hostname", h);
        return false;
    }
    uint32_t addr = 0;
    if (resolveHostnameIpv4(h, m_socketId, timeoutMs, heartbeatMs, log, pm, outText, addr, aborted, timedOut) &&
        !outText.isEmpty())
        return true;
    log.logError("DNS lookup failed.");
    log.logDataSb("hostname", h);
    return false;
}

// Returns a dotted address unchanged, trimmed of white space, and passes the rest to dnsLookup.
// The original host pointer goes along, so a null still gets its own error message there.
bool TesvarnSocket::dnsLookupOrNumeric(const char *host, uint32_t heartbeatMs, uint32_t timeoutMs, LogBase &log,
                                       ProgressMonitor *pm, StringBuffer &outText, bool &aborted, bool &timedOut)
{
    StringBuffer h(host ? host : "");
    h.trimWhitespace();
    if (isDottedQuad(h.getString())) {
        outText.setSb(h);
        aborted = timedOut = false;
        return true;
    }
    return dnsLookup(host, heartbeatMs, timeoutMs, log, pm, outText, aborted, timedOut);
}

// An empty string counts as sent, even without a socket; compare sendDb, where an empty buffer
// gives false.
bool TesvarnSocket::sendString(const StringBuffer &sb, uint32_t chunkSize, uint32_t heartbeatMs, LogBase &log,
                               ProgressMonitor *pm)
{
    if (sb.getLength() == 0)
        return true;
    return sendBytes(reinterpret_cast<const unsigned char *>(sb.getString()), static_cast<uint32_t>(sb.getLength()),
                     chunkSize, heartbeatMs, log, pm);
}

bool TesvarnSocket::sendDb(const DataBuffer &db, uint32_t chunkSize, uint32_t heartbeatMs, LogBase &log,
                           ProgressMonitor *pm)
{
    if (db.getSize() == 0)
        return false;
    return sendBytes(db.getData(), db.getSize(), chunkSize, heartbeatMs, log, pm);
}

bool TesvarnSocket::waitWritable(uint32_t seconds, LogBase &log)
{
    if (m_fd < 0) {
        log.logError("invalid socket, not ready for writing.");
        return false;
    }
    // Calculated in 64 bits because seconds times 1000 can exceed 32. The default for 0, 2160000
    // seconds, gives 2160000000 ms, which is above the largest int and is cut to 2147483647, just
    // under 25 days.
    const uint64_t ms = static_cast<uint64_t>(seconds ? seconds : 2160000) * 1000;
    const int rc = pollOne(m_fd, POLLOUT, static_cast<uint32_t>(std::min<uint64_t>(ms, 0x7FFFFFFF)), nullptr);
    if (rc < 0) {
        log.logError("select returned a socket error");
        return false;
    }
    if (rc > 0)
        return true;
    log.logError("socket is not ready for writing.");
    return false;
}

// A single poll without abort checks during the wait, where ms 0 means 20. False with fatal unset
// means no data yet or an abort already requested; with fatal set there is no socket, or it has
// just been closed here.
bool TesvarnSocket::waitForData(uint32_t ms, ProgressMonitor *pm, bool &fatal, LogBase &log)
{
    fatal = false;
    if (pm && pm->isAborted()) {
        log.logInfo("Wait-for-data aborted by app");
        return false;
    }
    if (m_fd < 0) {
        log.logError("Wait-for-data passed invalid socket.");
        fatal = true;
        return false;
    }
    short rev = 0;
    const int rc = pollOne(m_fd, POLLIN, ms ? ms : 20, &rev);
    if (rc < 0 || (rc > 0 && (rev & POLLNVAL))) {
        log.logError("The peer has closed the socket (TCP) connection");
        closeSocket(log);
        fatal = true;
        return false;
    }
    return rc > 0;
}

// Splits the wait so that an abort is noticed within about 200 ms. Without a monitor nobody can
// abort, so one wait covers it all. A time of 0 answers false at once when a monitor is given, but
// waits 20 ms without one.
bool TesvarnSocket::waitForDataSliced(uint32_t ms, LogBase &log, ProgressMonitor *pm)
{
    bool fatal = false;
    if (!pm)
        return waitForData(ms, nullptr, fatal, log);
    if (ms == 0)
        return false;
    uint32_t left = ms;
    while (left > 0) {
        // A remainder under 10 ms is rounded up: 205 ms is waited as 200 and then 10. The
        // subtraction below is capped, so left cannot wrap below 0.
        const uint32_t slice = left > 200 ? 200 : std::max<uint32_t>(left, 10);
        if (waitForData(slice, pm, fatal, log))
            return true;
        if (fatal || pm->isAborted())
            return false;
        left -= std::min(left, slice);
    }
    return false;
}

// Takes what one recv delivers, with size as room on entry and count on return. Unlike receiveOnce
// it reports through two plain flags, and progress is counted without the result being used to
// stop.
bool TesvarnSocket::receiveBytes(unsigned char *buf, uint32_t &size, bool &timedOut, bool &closedOrFailed,
                                 LogBase &log, ProgressMonitor *pm)
{
    timedOut = closedOrFailed = false;
    if (m_fd < 0) {
        size = 0;
        closedOrFailed = true;
        m_connected = false;
        log.logError("This socket is not connected");
        return false;
    }
    // No idle limit means one minute here, not the six hours that receiveOrPeek uses.
    const uint32_t limit = m_idleTimeoutMs ? m_idleTimeoutMs : 60000;
    if (!waitForDataSliced(limit, log, pm)) {
        size = 0;
        // waitForData closes the socket on a fatal outcome, so a descriptor of -1 after the wait
        // tells a lost connection from one that merely stayed silent.
        if (m_fd < 0) {
            closedOrFailed = true;
            m_connected = false;
        } else {
            log.logDataLong("timeoutMs2", static_cast<int32_t>(limit));
            log.logError("WaitForData timed out.");
            timedOut = true;
        }
        return false;
    }
    bool aborted = false;
    m_receiveThrottle.throttle(0, pm, aborted);
    if (aborted) {
        log.logError("Aborted by application while download throttling (1)");
        size = 0;
        return false;
    }
    ssize_t n;
    do {
        n = ::recv(m_fd, buf, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n == 0) {
        log.logInfo("The peer has closed the socket (TCP) connection");
        closeSocket(log);
        closedOrFailed = true;
        size = 0;
        return false;
    }
    if (n < 0) {
        socketErrorText(errno, log);
        log.logError("Failed to receive on the TCP socket");
        m_connected = false;
        closedOrFailed = true;
        size = 0;
        return false;
    }
    size = static_cast<uint32_t>(n);
    m_receiveThrottle.addBytes(size);
    if (m_rateMonitorsEnabled)
        m_receiveRateMonitor.addBytes(size, pm);
    if (pm)
        pm->consumeProgressNoAbort(size);
    return true;
}

// Collects blocks of up to 20000 bytes until receiveBytes fails, which is how the peer's close
// arrives. closedOrFailed then holds the outcome of the last receive, and is false when the loop
// ended on a time-out.
bool TesvarnSocket::receiveUntilClosed(DataBuffer &out, LogBase &log, ProgressMonitor *pm, bool &closedOrFailed)
{
    std::vector<unsigned char> block(20000);
    bool ok = false;
    while (true) {
        uint32_t size = static_cast<uint32_t>(block.size());
        bool timedOut = false;
        ok = receiveBytes(block.data(), size, timedOut, closedOrFailed, log, pm);
        if (!ok || size == 0)
            break;
        out.append(block.data(), size);
    }
    // Looks at the whole buffer, including content from before the call, so pass an empty one if
    // true is to mean that something was received.
    return out.getSize() ? true : ok;
}

// Runs readN with parameters of its own and copies back only the four outcome flags, so the
// heartbeat and monitor stored in the caller's flags are neither used nor changed.
bool TesvarnSocket::readNFlags(uint32_t n, DataBuffer &out, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm,
                               SocketReadParams &flags, uint32_t &received)
{
    SocketReadParams params;
    params.heartbeatMs = heartbeatMs;
    params.monitor = pm;
    const bool ok = readN(n, out, params, log, received);
    flags.timedOut = params.timedOut;
    flags.aborted = params.aborted;
    flags.fatalError = params.fatalError;
    flags.closedByPeer = params.closedByPeer;
    return ok;
}
