// The TCP socket, name resolution, the connection and the socket facade on
// 127.0.0.1: the test itself is the peer (a listening socket it drives).
#include "netlib/base/DataBuffer.h"
#include "netlib/base/Logger.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"
#include "netlib/net/ClsSocket.h"
#include "netlib/net/HostnameResolve.h"
#include "netlib/net/PerformanceMon.h"
#include "netlib/net/Socket2.h"
#include "netlib/net/TesvarnSocket.h"
#include "netlib/NetTestUtil.h"
#include "TlsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <functional>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

using qbtest::logText;
using qbtest::str;

namespace {

// A listening socket on the loopback address; accept() hands out the peer.
class Listener {
public:
    // Binds to port 0, so the kernel picks a free port and tests running side by side need no
    // fixed number. If bind or listen fails, m_fd goes back to -1, which is what ok() reports, and
    // m_port stays 0.
    explicit Listener(int backlog = 16, int family = AF_INET)
    {
        m_fd = socket(family, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_storage ss{};
        socklen_t len;
        if (family == AF_INET) {
            auto *a = reinterpret_cast<sockaddr_in *>(&ss);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        } else {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof *a;
        }
        if (bind(m_fd, reinterpret_cast<sockaddr *>(&ss), len) != 0 || listen(m_fd, backlog) != 0) {
            close(m_fd);
            m_fd = -1;
            return;
        }
        // The chosen port is known only after bind, so it is read back here; len goes in as the
        // size of the bound address and comes out as the size written.
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&ss), &len);
        m_port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in *>(&ss)->sin_port
                                         : reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port);
    }
    // Closes everything handed out by accept() or opened by connectRaw(), so tests must not close
    // a peer descriptor themselves. A second close could hit a descriptor number that has since
    // been reused.
    ~Listener()
    {
        for (int fd : m_peers)
            close(fd);
        if (m_fd >= 0)
            close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    int port() const { return m_port; }
    // Blocks until a connection is waiting. The kernel completes handshakes from the backlog on
    // its own, so a test may connect first and call this afterwards on the same thread. The
    // Listener keeps ownership of the returned descriptor; a failed accept returns -1 and is not
    // recorded.
    int accept()
    {
        int fd = ::accept(m_fd, nullptr, nullptr);
        if (fd >= 0)
            m_peers.push_back(fd);
        return fd;
    }
    // A raw connection that is never accepted (fills the accept queue).
    void connectRaw()
    {
        // Non-blocking, because once the accept queue is full a blocking connect would hang here
        // instead of returning with the handshake still pending.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(m_port));
        ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        // Kept open on purpose: the connection has to go on occupying its place in the queue until
        // the Listener is destroyed.
        m_peers.push_back(fd);
    }

private:
    int m_fd = -1;
    int m_port = 0;
    // Holds accepted peers and raw client sockets alike; the destructor treats both the same.
    std::vector<int> m_peers;
};

// A sink that asks to abort at every heartbeat check.
class AbortingEvent : public ProgressEvent {
public:
    void AbortCheck(bool *abort) override { *abort = true; }
    void IdleAbortCheck(int, bool *abort) override { *abort = true; }
};

// Repeatable filler bytes from a 32-bit xorshift generator. The seed is fixed, so two calls with
// the same n give the same string and a failing comparison can be reproduced.
std::string qbRandom(size_t n)
{
    std::string s(n, '\0');
    // The state must start non-zero: shifting and xoring zero yields zero again, and the output
    // would be nothing but zero bytes.
    uint32_t x = 2463534242u;
    for (auto &c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

} // namespace

// Parses text to raw address bytes and prints them back, so one table checks both directions.
// Where the output differs from the input, the printer's normal form is being tested: lower-case
// hex and the longest run of zero groups shortened.
TEST(AddressText, NumericFormsBothWays)
{
    struct Case {
        const char *in;
        const char *out; // null: refused
    };
    // In 1:0:0:2:0:0:0:3 the run of three zeros wins over the run of two, giving 1:0:0:2::3. A
    // single zero group is shortened as well, so 1:0:2:3:4:5:6:7 prints as 1::2:3:4:5:6:7. Two
    // double colons, or one lone leading colon, are refused.
    const Case v6[] = {
        {"2001:db8::1", "2001:db8::1"},   {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
        {"1:0:2:3:4:5:6:7", "1::2:3:4:5:6:7"}, {"::", "::"},
        {"::1", "::1"},                   {"::5.6.7.8", "::5.6.7.8"},
        {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},    {"FE80::ABCD", "fe80::abcd"},
        {"1::2::3", nullptr},             {":1::2", nullptr},
    };
    for (const auto &c : v6) {
        // Sixteen bytes is the size of an IPv6 address; the IPv4 loop below needs four.
        unsigned char b[16];
        const bool ok = textToAddress(AF_INET6, c.in, b);
        EXPECT_EQ(ok, c.out != nullptr) << c.in;
        if (!ok)
            continue;
        StringBuffer sb;
        ASSERT_TRUE(addressToText(AF_INET6, b, sb));
        EXPECT_STREQ(sb.getString(), c.out) << c.in;
    }
    // Leading zeros are read as decimal, not octal, so 004 becomes 4. Exactly four numeric parts
    // from 0 to 255 are required: a missing part, an empty one, a trailing dot or 256 is refused.
    const Case v4[] = {{"01.02.03.004", "1.2.3.4"}, {"255.255.255.255", "255.255.255.255"}, {"1.2.3", nullptr},
                       {"1.2.3.4.", nullptr},       {"1.2.3.256", nullptr},                 {"1..3.4", nullptr},
                       {"a.b.c.d", nullptr}};
    for (const auto &c : v4) {
        unsigned char b[4];
        const bool ok = textToAddress(AF_INET, c.in, b);
        EXPECT_EQ(ok, c.out != nullptr) << c.in;
        if (!ok)
            continue;
        StringBuffer sb;
        addressToText(AF_INET, b, sb);
        EXPECT_STREQ(sb.getString(), c.out);
    }
    EXPECT_TRUE(isDottedQuad("10.1"));
    EXPECT_FALSE(isDottedQuad("255.255.255.255"));
    EXPECT_FALSE(isDottedQuad("example.com"));
}

// The cache keeps two generations. A rotation makes the current one the older one and drops what
// was older, so an entry outlives one rotation but not two, and looking it up in between does not
// renew it.
TEST(DnsCache, RotatesEveryEightHundredStores)
{
    // The cache is shared by the whole process, so it is emptied before and after; entries from
    // another test would shift the store count.
    DnsCache::clearForTest();
    DnsCache::store("first.example", "10.0.0.1");
    // One store above plus 799 here makes 800, which fills the first generation exactly without
    // rotating it.
    for (int i = 0; i < 799; ++i)
        DnsCache::store(("n" + std::to_string(i) + ".example").c_str(), "10.0.0.2");
    StringBuffer out;
    DnsCache::store("rotates.example", "10.0.0.3"); // the 801st store rotates
    EXPECT_TRUE(DnsCache::lookup("first.example", out));
    EXPECT_STREQ(out.getString(), "10.0.0.1");
    // The 801st store opened the new generation, so 799 of these bring it to 800 and the last one,
    // store 1601, rotates again. That drops first.example, while rotates.example moves to the
    // older generation and is still found.
    for (int i = 0; i < 800; ++i)
        DnsCache::store(("m" + std::to_string(i) + ".example").c_str(), "10.0.0.4");
    EXPECT_FALSE(DnsCache::lookup("first.example", out));
    EXPECT_TRUE(DnsCache::lookup("rotates.example", out));
    EXPECT_TRUE(DnsCache::lookup("192.0.2.7", out)); // numeric: answered without the maps
    EXPECT_STREQ(out.getString(), "192.0.2.7");
    DnsCache::clearForTest();
}

// Resolves the same name twice with fresh objects. The first round starts from an empty cache and
// has to do the lookup, the second must find the stored answer, and the log entry dnsCacheHit
// tells the two apart.
TEST(HostnameResolve, WorkerLookupThenCacheHit)
{
    DnsCache::clearForTest();
    for (int round = 0; round < 2; ++round) {
        Logger log;
        ProgressMonitor pm;
        // Created on the heap and reference counted: the test takes its own reference before the
        // call and gives it back with decRefCount instead of deleting the object.
        auto *r = new HostnameResolve;
        r->incRefCount();
        StringBuffer host("localhost"), textOut;
        uint32_t addr = 0;
        bool aborted = false, timedOut = false;
        EXPECT_TRUE(r->resolve(host, 0, 5000, 50, log, &pm, textOut, addr, aborted, timedOut)) << logText(log);
        r->decRefCount();
        EXPECT_STREQ(textOut.getString(), "127.0.0.1");
        // The numeric result is in network byte order, hence the comparison with htonl.
        EXPECT_EQ(addr, htonl(INADDR_LOOPBACK));
        // An equality of two conditions: the cache entry must be absent in round 0 and present in
        // round 1, so a stale cache fails the test as surely as a missing one.
        EXPECT_EQ(logText(log).find("dnsCacheHit") != std::string::npos, round == 1) << logText(log);
    }
    // Any family through the worker: the list belongs to the caller afterwards.
    ProgressMonitor pm;
    Logger log;
    auto *r6 = new HostnameResolveIpv6;
    r6->incRefCount();
    addrinfo *list = nullptr;
    bool aborted = false, timedOut = false;
    EXPECT_TRUE(r6->resolve(StringBuffer("localhost"), 80, 5000, 50, log, &pm, AddrHints(), &list, aborted, timedOut));
    r6->decRefCount();
    // Only the presence of a list is checked, since with any family allowed the order and kind of
    // the addresses depend on the machine.
    EXPECT_NE(list, nullptr);
    freeAddrInfo(list);
    DnsCache::clearForTest();
}

// Eight connects, four spellings of the same host each with and without a monitor. Surrounding
// blanks, upper case and a URL form must all end at 127.0.0.1.
TEST(TesvarnSocket, ConnectsByNumberAndByName)
{
    Listener l;
    ASSERT_TRUE(l.ok());
    for (const char *host : {"127.0.0.1", "localhost", " LocalHost ", "http://127.0.0.1/"}) {
        for (bool withMonitor : {false, true}) {
            SCOPED_TRACE(std::string(host) + (withMonitor ? " monitor" : ""));
            TesvarnSocket s;
            Logger log;
            ProgressMonitor pm;
            // Starts as true so that the check below proves the call itself cleared it.
            bool lookupFailed = true;
            ASSERT_TRUE(s.connectSocket(host, l.port(), withMonitor ? 50 : 0, log, lookupFailed,
                                        withMonitor ? &pm : nullptr))
                << logText(log);
            EXPECT_FALSE(lookupFailed);
            EXPECT_TRUE(s.isConnected());
            EXPECT_EQ(s.getConnectFailReason(), 0);
            // The remote address is reported as the resolved number even when the caller gave a
            // name.
            EXPECT_STREQ(s.getRemoteAddressText().getString(), "127.0.0.1");
            StringBuffer ip;
            int port = 0;
            EXPECT_TRUE(s.getLocalAddress(ip, port, log));
            EXPECT_STREQ(ip.getString(), "127.0.0.1");
            EXPECT_GT(port, 0);
            // The connection was already completed by the kernel; accepting it takes it off the
            // queue so that later rounds do not pile up behind it.
            l.accept();
        }
    }
    Listener l6(16, AF_INET6);
    // A machine without an IPv6 loopback cannot bind this listener, and then this part is passed
    // over rather than failed.
    if (l6.ok()) {
        TesvarnSocket s;
        Logger log;
        bool lookupFailed = false;
        ASSERT_TRUE(s.connectSocket("::1", l6.port(), 0, log, lookupFailed, nullptr)) << logText(log);
        EXPECT_STREQ(s.getRemoteAddressText().getString(), "::1");
    }
}

// Each failure must leave its own reason code and log text, and the socket unconnected. Every case
// runs without a limit and with one of two seconds, so a configured connect limit may not change
// the outcome.
TEST(TesvarnSocket, ConnectFailuresAndTheirReasons)
{
    Listener l;
    int closedPort;
    {
        Listener gone;
        // Port of a listener that is destroyed at the end of this block, so a later connect to it
        // meets a port nobody listens on and is refused.
        closedPort = gone.port();
    }
    struct Case {
        const char *host;
        int port;
        const char *bindIp;
        int reason;
        const char *logText;
    };
    const Case cases[] = {
        {"127.0.0.1", closedPort, "", TesvarnSocket::kConnectFailed, "WSAECONNREFUSED"},
        {"", 80, "", TesvarnSocket::kHostEmpty, "hostname is zero length"},
        {"  ", 80, "", TesvarnSocket::kHostEmpty, "hostname is zero length"},
        {"127.0.0.1", l.port(), "192.0.2.1", TesvarnSocket::kSocketCreateFailed, "Failed to bind to local IP address"},
    };
    for (const auto &c : cases) {
        for (uint32_t limit : {0u, 2000u}) {
            SCOPED_TRACE(std::string(c.host) + " limit " + std::to_string(limit));
            TesvarnSocket s;
            s.setConnectTimeoutMs(limit);
            s.setClientBind(c.bindIp, 0);
            Logger log;
            bool lookupFailed = false;
            EXPECT_FALSE(s.connectSocket(c.host, c.port, 0, log, lookupFailed, nullptr));
            EXPECT_EQ(s.getConnectFailReason(), c.reason);
            EXPECT_NE(logText(log).find(c.logText), std::string::npos) << logText(log);
            EXPECT_FALSE(s.isConnected());
        }
    }
    TesvarnSocket s;
    Logger log;
    bool lookupFailed = false;
    // A null host is handled like an empty one instead of being dereferenced.
    EXPECT_FALSE(s.connectSocket(nullptr, 80, 0, log, lookupFailed, nullptr));
    EXPECT_EQ(s.getConnectFailReason(), TesvarnSocket::kHostEmpty);
}

// A listener whose accept queue is full drops new handshakes, so the connect
// waits: its limit and the monitor's abort answer end the wait.
TEST(TesvarnSocket, ConnectWaitTimesOutOrIsAborted)
{
    // The smallest backlog, so that a few connections are enough to fill the queue.
    Listener l(0);
    ASSERT_TRUE(l.ok());
    for (int i = 0; i < 4; ++i)
        l.connectRaw();
    // Gives the raw handshakes time to settle; without it the connects below could still find a
    // free place.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        TesvarnSocket s;
        s.setConnectTimeoutMs(400);
        Logger log;
        bool lookupFailed = false;
        const auto t0 = Clock::now();
        EXPECT_FALSE(s.connectSocket("127.0.0.1", l.port(), 0, log, lookupFailed, nullptr));
        const auto took = Clock::now() - t0;
        // How many connections fit beyond the backlog is up to the kernel. If this one got through
        // there is no wait to measure, so the test is skipped instead of failed.
        if (s.getConnectFailReason() == TesvarnSocket::kConnectOk)
            GTEST_SKIP() << "this kernel accepted beyond the queue";
        EXPECT_EQ(s.getConnectFailReason(), TesvarnSocket::kConnectTimedOut) << logText(log);
        // Kept 50 ms below the 400 ms limit to allow for timer granularity; what matters is that
        // the call did wait instead of failing at once.
        EXPECT_GE(took, std::chrono::milliseconds(350));
        EXPECT_NE(logText(log).find("ConnectTimeoutMs_5"), std::string::npos);
    }
    {
        TesvarnSocket s;
        s.setConnectTimeoutMs(20000);
        Logger log;
        AbortingEvent abortAll;
        ProgressMonitor pm(&abortAll, 100);
        bool lookupFailed = false;
        // Ended by the abort answer, not by its 20 s limit (that reason would be a time-out).
        EXPECT_FALSE(s.connectSocket("127.0.0.1", l.port(), 60, log, lookupFailed, &pm));
        EXPECT_EQ(s.getConnectFailReason(), TesvarnSocket::kAborted) << logText(log);
        EXPECT_NE(logText(log).find("aborted by application callback"), std::string::npos);
    }
}

// Sends a text whose end mark lies in the middle, reads up to it, then reads what is left. Both
// parts must match, which shows that a reader neither stops early nor swallows bytes that belong
// to the next one.
TEST(TesvarnSocket, LineReadersStopWhereTheyShould)
{
    Listener l;
    struct Case {
        std::string bytes;
        bool blankLine;
        std::string expected;
    };
    // The line reader passes over the bare line feed after abc and goes on to the CRLF, yet a line
    // feed as the very first byte ends it. The blank-line reader takes both the LF LF and the CRLF
    // CRLF form.
    const Case cases[] = {
        {std::string("abc\nxyz\r\nrest"), false, "abc\nxyz\r\n"},
        {std::string("A: 1\nB: 2\n\nbody"), true, "A: 1\nB: 2\n\n"},
        {std::string("A: 1\r\n\r\nbody"), true, "A: 1\r\n\r\n"},
        {std::string("\nnext"), false, "\n"},
    };
    for (const auto &c : cases) {
        TesvarnSocket s;
        Logger log;
        bool lf = false;
        ASSERT_TRUE(s.connectSocket("127.0.0.1", l.port(), 0, log, lf, nullptr));
        const int peer = l.accept();
        ASSERT_EQ(write(peer, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        DataBuffer out;
        EXPECT_TRUE(c.blankLine ? s.readUntilBlankLine(out, 0, log, nullptr) : s.readLineCrlf(out, 0, log, nullptr));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()), c.expected);
        // What follows the end is left for the next reader, every byte of it.
        const std::string rest = c.bytes.substr(c.expected.size());
        // Sized to exactly what is left, so the counted receive can finish without the peer having
        // to close.
        std::string after(rest.size(), '\0');
        uint32_t got = 0;
        SocketReadParams flags;
        EXPECT_TRUE(s.receiveNBytes(reinterpret_cast<unsigned char *>(after.data()), static_cast<uint32_t>(rest.size()),
                                    0, log, nullptr, got, flags));
        // Cut to the reported count, so a short read shows up as a mismatch here and not as
        // trailing zero bytes.
        EXPECT_EQ(after.substr(0, got), rest);
    }
}

// ReceiveUntilMatch may read past its match. The surplus is kept in the socket object, and later
// receives must take from it, in order, before they touch the connection.
TEST(ClsSocket, LookAheadServesLaterReceives)
{
    Listener l;
    ClsSocket sock;
    XString host;
    host.setFromUtf8("127.0.0.1");
    ASSERT_TRUE(sock.Connect_Socket(host, l.port(), false, 3000, nullptr));
    const int peer = l.accept();
    Logger log;
    const std::string data = "HTTP/1.1 200 OK\r\n\r\n0123456789abcdefghijABCDEFGHIJ";
    ASSERT_EQ(write(peer, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    // Lets all 49 bytes arrive first, so that one read picks up the 19 header bytes together with
    // the 30 that follow.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XString match, header;
    match.setFromAnsi("\r\n\r\n");
    ASSERT_TRUE(sock.ReceiveUntilMatch(match, header, nullptr, log));
    EXPECT_STREQ(header.getUtf8(), "HTTP/1.1 200 OK\r\n\r\n");
    // The rest arrived in the same block and is served without reading again:
    // the peer closes now, and the three receives still succeed.
    shutdown(peer, SHUT_WR);
    // Three slices of ten use up the 30 surplus bytes exactly; the five bytes asked for at the end
    // therefore have to come from the connection.
    for (const char *want : {"0123456789", "abcdefghij", "ABCDEFGHIJ"}) {
        DataBuffer out;
        ASSERT_TRUE(sock.ReceiveNBytes(10, out, nullptr, log)) << logText(log);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()), want);
    }
    DataBuffer none;
    // A request for zero bytes is refused with a log entry; it does not count as an empty success.
    EXPECT_FALSE(sock.ReceiveNBytes(0, none, nullptr, log));
    EXPECT_NE(logText(log).find("The application requested 0 bytes."), std::string::npos);
    // Now the connection is read, and the peer has closed.
    Logger log2;
    // Uses a fresh log, so that the closed-connection entry must stem from this call.
    EXPECT_FALSE(sock.ReceiveNBytes(5, none, nullptr, log2));
    EXPECT_NE(logText(log2).find("ConnectionClosed: 1"), std::string::npos) << logText(log2);
}

// The peer is accepted but nothing reads from it, so the kernel buffers fill up and the send stops
// making progress until the idle limit ends it.
TEST(ClsSocket, SendToAPeerThatStopsReadingHitsTheIdleLimit)
{
    Listener l;
    ClsSocket sock;
    sock.SetMaxSendIdleMs(300);
    sock.SetSendBufferSize(16384);
    XString host;
    host.setFromUtf8("127.0.0.1");
    ASSERT_TRUE(sock.Connect_Socket(host, l.port(), false, 3000, nullptr));
    l.accept();
    // 64 MiB is meant to be far more than the send and receive buffers can take together; a small
    // block would vanish into them and the send would succeed.
    const std::string block(64u * 1024 * 1024, 'z');
    Logger log;
    // The result is 0 even though the kernel has already taken part of the block, so callers
    // cannot learn from it how much went out.
    EXPECT_EQ(sock.writeUsingPM(block.data(), 1, static_cast<uint32_t>(block.size()), nullptr, log), 0u);
    EXPECT_NE(logText(log).find("Socket send idle timeout"), std::string::npos) << logText(log);
    // With a factor of zero there is nothing to write, and the result is 0 as well.
    EXPECT_EQ(sock.writeUsingPM(block.data(), 0, 5, nullptr, log), 0u);
}

// Runs setups that cannot work through the public connect call and expects false, the failed flag
// and a fitting message in the last error text.
TEST(Socket2, ProxyTlsAndTunnelBranchesFailCleanly)
{
    Listener l;
    struct Case {
        int socks;
        const char *httpProxy;
        bool tls;
        const char *message;
    };
    const Case cases[] = {
        // A SOCKS version without a SOCKS host, an HTTP proxy without a port.
        {4, "", false, "No SOCKS4 hostname and/or port"},
        {5, "127.0.0.1", false, "No SOCKS5 hostname and/or port"},
        {0, "127.0.0.1", false, "No HTTP proxy hostname and/or port"},
        // TLS to a peer that never answers the ClientHello.
        {0, "", true, "Client handshake failed"},
    };
    for (const auto &c : cases) {
        ClsSocket sock;
        sock.SetSocksVersion(c.socks);
        sock.SetHttpProxyHost(c.httpProxy);
        // Port 0 stands for no port given, which is what turns a proxy host that is present into
        // an incomplete setting.
        sock.put_HttpProxyPort(0);
        XString host;
        host.setFromUtf8("127.0.0.1");
        // All cases aim at the same live listener, so the failures come from the proxy or TLS
        // step. In the TLS case the kernel completes the TCP handshake without accept(), and the
        // client then waits for an answer until its 2000 ms run out.
        EXPECT_FALSE(sock.Connect_Socket(host, l.port(), c.tls, 2000, nullptr));
        EXPECT_TRUE(sock.getLastMethodFailed());
        StringBuffer err;
        sock.getLastErrorTextSb(err);
        EXPECT_NE(std::string(err.getString()).find(c.message), std::string::npos) << err.getString();
    }
}

// A known code is logged with its Windows name and an explanation, an unknown one in hexadecimal
// with general advice. 12345 is 0x3039.
TEST(SocketErrorText, KnownCodesAndTheRest)
{
    Logger a;
    TesvarnSocket::socketErrorText(EWOULDBLOCK, a);
    EXPECT_NE(logText(a).find("SocketError: WSAEWOULDBLOCK The socket would block."), std::string::npos);
    EXPECT_NE(logText(a).find("For more information see this Tesvarn Blog post: "), std::string::npos);
    // A second logger, so that text from the first call cannot satisfy the checks for the unknown
    // code.
    Logger b;
    TesvarnSocket::socketErrorText(12345, b);
    EXPECT_NE(logText(b).find("SocketError: Error 0x3039"), std::string::npos) << logText(b);
    EXPECT_NE(logText(b).find("Check to make sure the connection is not blocked by a firewall"), std::string::npos);
}

// The sleep needed is the time the counted bytes should have taken at the limit, less the time
// that has passed. Without a limit it is 0, however many bytes are added.
TEST(BandwidthThrottle, SleepsOnlyAboveItsLimit)
{
    BandwidthThrottle none;
    none.addBytes(100000000);
    EXPECT_EQ(none.sleepNeededMs(), 0u);
    BandwidthThrottle t;
    t.setMaxBytesPerSec(10000);
    // The measured window starts here; the 210 ms sleep then counts as time already spent.
    t.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(210));
    t.addBytes(5000); // 5000 bytes in about 210 ms: due after 500 ms
    const uint32_t wait = t.sleepNeededMs();
    // 5000 bytes at 10000 per second are due after 500 ms, so about 290 ms remain after 210. The
    // upper bound allows 5 ms for rounding, the lower one allows for a sleep that overruns by some
    // 240 ms on a busy machine.
    EXPECT_GE(wait, 50u);
    EXPECT_LE(wait, 295u);
}

// Splits one stream of 300000 bytes over three ways of receiving: 1000 by readN, 99000 by a
// counted receive to an output, and the remaining 200000 by reading until the peer closes. Joined
// in that order they must equal what was sent.
TEST(TesvarnSocket, CountedAndCloseDelimitedReceives)
{
    Listener l;
    TesvarnSocket s;
    Logger log;
    bool lf = false;
    ASSERT_TRUE(s.connectSocket("127.0.0.1", l.port(), 0, log, lf, nullptr));
    const int peer = l.accept();
    const std::string data = qbRandom(300000);
    // Nothing reads while this blocking write runs, so it returns only once the socket buffers
    // have taken all of it. A much larger payload would need a writer thread, as the append test
    // further down uses.
    ASSERT_EQ(write(peer, data.data(), data.size()), static_cast<ssize_t>(data.size()));

    SocketReadParams params;
    DataBuffer got;
    uint32_t received = 0;
    // 134217728 bytes is 128 MiB. The request is turned down before anything is read, so the next
    // readN still starts at the first byte of the stream.
    EXPECT_FALSE(s.readN(134217728, got, params, log, received));
    EXPECT_NE(logText(log).find("Too many bytes for ReadN..."), std::string::npos);
    ASSERT_TRUE(s.readN(1000, got, params, log, received));
    EXPECT_EQ(received, 1000u);

    DataBuffer sink;
    OutputDataBuffer out(&sink);
    SocketReadParams flags;
    // The two forms differ for a count of zero: the plain one fails, the 64-bit one succeeds with
    // nothing received.
    EXPECT_FALSE(s.receiveToOutput(0, out, 0, log, nullptr, flags));
    EXPECT_TRUE(s.receiveToOutput64(0, out, 0, log, nullptr, flags));
    ASSERT_TRUE(s.receiveToOutput(99000, out, 0, log, nullptr, flags));
    // Closes the sending direction only. Bytes already queued are still delivered first, and then
    // the end of the stream, which the next call waits for.
    shutdown(peer, SHUT_WR);
    bool closed = false;
    PerformanceMon rate;
    ProgressMonitor pm;
    EXPECT_TRUE(s.receiveUntilClosedToOutput(4096, 0, &pm, &rate, out, log, closed));
    EXPECT_TRUE(closed);
    // The first 1000 bytes are in got and the rest in sink, so appending in this order restores
    // the stream.
    got.appendDb(sink);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(got.getData()), got.getSize()), data);
    EXPECT_FALSE(s.isConnected());
}

// One receive lands in the buffer's free room: after what it holds, never
// more than asked for, never in a block the buffer only borrows (even one it
// was shortened within), and the room it has is used when nearly enough.
TEST(TesvarnSocket, ReceivesAppendAfterWhatTheBufferHolds)
{
    Listener l;
    const std::string data = qbRandom(200000);
    const std::string lent = "a block the buffer only borrows";
    const auto *lentBytes = reinterpret_cast<const unsigned char *>(lent.data());
    struct Case {
        const char *name;
        uint32_t maxBytes;
        bool keepsBlock; // the first receive fits the room already there
        std::function<void(DataBuffer &)> prepare;
    };
    const Case cases[] = {
        {"empty", 65536, false, [](DataBuffer &) {}},
        {"room nearly enough", 65536, true,
         [](DataBuffer &b) {
             // Four bytes held and 60000 free, while the receive asks for up to 65536: less than
             // requested, but near enough that the existing block must be kept.
             b.append("head", 4);
             b.reallocate(4 + 60000);
         }},
        {"full", 65536, false,
         [](DataBuffer &b) {
             b.append("head", 4);
             // Capacity equals content, so there is no free room and the first receive has to move
             // the data to a new block.
             b.reallocate(4);
         }},
        {"borrowed", 65536, false, [&](DataBuffer &b) { b.borrowData(lentBytes, uint32_t(lent.size())); }},
        {"borrowed, shortened", 16, false,
         [&](DataBuffer &b) {
             // Shortening by two leaves two unused bytes inside the lent block. They are not the
             // buffer's to fill, and the small 16-byte receive is there to tempt it into counting
             // them as room.
             b.borrowData(lentBytes, uint32_t(lent.size()));
             b.shorten(uint32_t(lent.size()) - 2);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TesvarnSocket s;
        Logger log;
        bool lf = false;
        ASSERT_TRUE(s.connectSocket("127.0.0.1", l.port(), 0, log, lf, nullptr));
        const int peer = l.accept();
        // Writes from its own thread, since with no reader yet 200000 bytes might not fit the
        // socket buffers and the write would block the test.
        std::thread writer([&] { EXPECT_EQ(write(peer, data.data(), data.size()), ssize_t(data.size())); });
        DataBuffer out;
        c.prepare(out);
        // A copy of the starting content, taken before the first receive so that it can be
        // compared after the buffer has grown.
        const std::string head = str(out);
        // Kept only for comparing addresses; it may point to a block that is no longer the
        // buffer's after a receive, so it must not be read through.
        const unsigned char *const firstBlock = out.getData();
        bool ok = true;
        // One receive brings an arbitrary share of the data, so the loop runs until the size is
        // reached or a call fails. With a maximum of 16 bytes that takes at least 12500 rounds.
        for (bool first = true; ok && out.getSize() < head.size() + data.size(); first = false) {
            const uint32_t before = out.getSize();
            SocketReadParams flags;
            ok = s.receiveAvailable(out, c.maxBytes, 0, log, nullptr, flags);
            EXPECT_TRUE(ok) << logText(log);
            EXPECT_LE(out.getSize() - before, c.maxBytes);
            if (first) {
                EXPECT_EQ(out.getData() == firstBlock, c.keepsBlock);
            }
        }
        writer.join();
        // Compared as a bool on purpose, so that a mismatch prints the size and not two strings of
        // 200000 bytes.
        EXPECT_TRUE(str(out) == head + data) << out.getSize();
        // The lender's text must be unchanged, which would not hold if a receive had written into
        // the borrowed block.
        EXPECT_EQ(lent, "a block the buffer only borrows");
    }
}

// The peer answers before the upload begins. The send has to pick up those bytes while it works,
// hand them over in incoming, and still deliver the whole body.
TEST(TesvarnSocket, AccumulatingSendCollectsThePeersAnswer)
{
    Listener l;
    TesvarnSocket s;
    Logger log;
    bool lf = false;
    ASSERT_TRUE(s.connectSocket("127.0.0.1", l.port(), 0, log, lf, nullptr));
    const int peer = l.accept();
    const std::string early = "HTTP/1.1 413 Too Large\r\n\r\n";
    ASSERT_EQ(write(peer, early.data(), early.size()), static_cast<ssize_t>(early.size()));
    // The early answer has to be waiting at the client before the send starts, otherwise the send
    // could finish without having seen it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string body(200000, 'b');
    DataBuffer incoming;
    uint32_t sent = 0;
    EXPECT_TRUE(s.sendBytesAccumulate(reinterpret_cast<const unsigned char *>(body.data()),
                                      static_cast<uint32_t>(body.size()), 1000, 3, 16384, 0, log, nullptr, incoming,
                                      sent))
        << logText(log);
    EXPECT_EQ(sent, body.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(incoming.getData()), incoming.getSize()), early);
    std::string back(body.size(), '\0');
    size_t have = 0;
    // A stream read may return fewer bytes than asked for, so it is repeated until the body is
    // complete; 0 or less means the connection ended too soon and stops the test.
    while (have < back.size()) {
        const ssize_t n = read(peer, &back[have], back.size() - have);
        ASSERT_GT(n, 0);
        have += static_cast<size_t>(n);
    }
    EXPECT_EQ(back, body);
}

// Names are trimmed and matched without regard to case. dnsLookup refuses a numeric address and a
// blank name, whereas dnsLookupOrNumeric takes the number and returns it trimmed.
TEST(TesvarnSocket, DnsLookupForms)
{
    TesvarnSocket s;
    StringBuffer out;
    bool aborted = false, timedOut = false;
    Logger log;
    EXPECT_TRUE(s.dnsLookup(" LOCALHOST ", 0, 2000, log, nullptr, out, aborted, timedOut));
    EXPECT_STREQ(out.getString(), "127.0.0.1");
    EXPECT_FALSE(s.dnsLookup("10.1.2.3", 0, 2000, log, nullptr, out, aborted, timedOut));
    EXPECT_NE(logText(log).find("IP address passed to DNS lookup"), std::string::npos);
    EXPECT_FALSE(s.dnsLookup("  ", 0, 2000, log, nullptr, out, aborted, timedOut));
    EXPECT_TRUE(s.dnsLookupOrNumeric(" 10.1.2.3 ", 0, 2000, log, nullptr, out, aborted, timedOut));
    EXPECT_STREQ(out.getString(), "10.1.2.3");
}

namespace {

// Records the reports in order, so a test can check both how many came and what they carried.
struct RateSink : ProgressEvent {
    std::vector<std::pair<uint32_t, uint32_t>> sends;
    void SendRate(uint32_t total, uint32_t rate) override { sends.emplace_back(total, rate); }
};
} // namespace

// Bytes added between two reports are not lost: they are counted at once and appear in the running
// total of the next report that is due.
TEST(PerformanceMon, ReportsAtMostEveryHundredMilliseconds)
{
    RateSink sink;
    ProgressMonitor pm(&sink, 100);
    PerformanceMon mon;
    // Direction 1 makes the reports arrive through SendRate, the callback that RateSink overrides.
    mon.setDirection(1);
    mon.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mon.addBytes(1000, &pm); // the first report: its window has begun
    ASSERT_EQ(sink.sends.size(), 1u);
    EXPECT_EQ(sink.sends[0].first, 1000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // About 30 ms after the first report, so these bytes are counted but not yet reported.
    mon.addBytes(1000, &pm);
    EXPECT_EQ(sink.sends.size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(90));
    // By now at least 120 ms have passed since the first report, so a second one is due, and its
    // total covers all three calls: 3000.
    mon.addBytes(1000, &pm);
    ASSERT_EQ(sink.sends.size(), 2u);
    EXPECT_EQ(sink.sends[1].first, 3000u);
    EXPECT_GT(sink.sends[1].second, 0u);
}

// The end of a transfer always reports its bytes, also when all of it came
// within one millisecond (a reused connection on loopback).
TEST(PerformanceMon, AFinishWithinTheFirstMillisecondStillReports)
{
    RateSink sink;
    ProgressMonitor pm(&sink, 100);
    LogNull log;
    // Whether both calls fall within one millisecond is a matter of chance, so the attempt is
    // repeated up to 100 times until the clock stands still around them.
    for (int attempt = 0; attempt < 100; ++attempt) {
        sink.sends.clear();
        PerformanceMon mon;
        mon.setDirection(1);
        mon.reset();
        const uint32_t began = LogBase::tickCountMs();
        mon.addBytes(4096, &pm);
        mon.finish(&pm, log);
        if (LogBase::tickCountMs() != began)
            continue; // the clock moved on: not the case looked for
        ASSERT_FALSE(sink.sends.empty());
        EXPECT_EQ(sink.sends.back().first, 4096u);
        // No measurable time has passed, yet the rate must come out above zero, so the calculation
        // may not rest on an elapsed time of 0.
        EXPECT_GT(sink.sends.back().second, 0u);
        return;
    }
    GTEST_SKIP() << "the millisecond clock moved during every attempt";
}

// Covers the simple send calls, the two waits, and the receive that collects everything up to the
// peer's close in one buffer.
TEST(TesvarnSocket, OlderReceiveUntilCloseAndTheSendForms)
{
    Listener l;
    TesvarnSocket s;
    Logger log;
    bool lf = false;
    ASSERT_TRUE(s.connectSocket("127.0.0.1", l.port(), 0, log, lf, nullptr));
    const int peer = l.accept();
    // Empty input is treated differently by the two forms: an empty string counts as sent, an
    // empty data buffer is an error.
    EXPECT_TRUE(s.sendString(StringBuffer(""), 0, 0, log, nullptr));
    EXPECT_FALSE(s.sendDb(DataBuffer(), 0, 0, log, nullptr));
    ASSERT_TRUE(s.sendString(StringBuffer("ping"), 999, 0, log, nullptr));
    char got[4];
    ASSERT_EQ(read(peer, got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "ping");
    EXPECT_TRUE(s.waitWritable(1, log));
    bool fatal = false;
    // Running out of time and a broken connection both return false; the fatal flag tells them
    // apart and must stay false here.
    EXPECT_FALSE(s.waitForData(30, nullptr, fatal, log)); // nothing sent yet
    EXPECT_FALSE(fatal);
    const std::string data = qbRandom(50000);
    ASSERT_EQ(write(peer, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    // The bytes written just before are still delivered, followed by the end of the stream that
    // the receive below needs in order to return.
    shutdown(peer, SHUT_RDWR);
    DataBuffer out;
    bool closed = false;
    // Bounds the wait, so that a missed close makes the test fail after two idle seconds instead
    // of hanging.
    s.setMaxReadIdleMs(2000);
    EXPECT_TRUE(s.receiveUntilClosed(out, log, nullptr, closed));
    EXPECT_TRUE(closed);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()), data);
}

namespace {

// Plain connect to the loopback address with a limit of three seconds. Called on a socket with a
// selected child it connects that child, which the ready-set test relies on.
bool connectTo(ClsSocket &sock, int port)
{
    XString host;
    host.setFromUtf8("127.0.0.1");
    return sock.Connect_Socket(host, port, false, 3000, nullptr);
}

// Polls pred every 5 ms until it holds or the time is up. It is tested before the deadline is
// looked at, so a condition that already holds succeeds at once, whatever ms is.
template <class Pred> bool waitFor(Pred pred, int ms = 5000)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

// The match text is converted to the socket's charset before it is searched for in the raw bytes,
// and the received bytes are converted back. All cases therefore expect UTF-8, whatever went over
// the wire.
TEST(ClsSocket, MatchAndReceivedTextFollowTheStringCharset)
{
    struct Case {
        const char *charset;
        std::string wire;  // what the peer sends
        const char *match; // UTF-8
        const char *expected; // UTF-8, through the match
    };
    // The literals are split before the letter e because it is a hex digit and would be drawn into
    // the escape before it. The UTF-16 text needs its explicit length of 8, since its zero bytes
    // would otherwise end the string after the A.
    const Case cases[] = {
        {"utf-8", "Gr\xc3\xbc\xc3\x9f" "e\xc2\xa7rest", "\xc2\xa7", "Gr\xc3\xbc\xc3\x9f" "e\xc2\xa7"},
        {"iso-8859-1", "Gr\xfc\xdf" "e\xa7rest", "\xc2\xa7", "Gr\xc3\xbc\xc3\x9f" "e\xc2\xa7"},
        {"windows-1252", "\x80 5\x85tail", "\xe2\x80\xa6", "\xe2\x82\xac 5\xe2\x80\xa6"},
        {"utf-16le", std::string("A\0B\0;\0C\0", 8), ";", "AB;"},
    };
    for (const auto &c : cases) {
        Listener l;
        ClsSocket sock;
        sock.SetStringCharset(c.charset);
        ASSERT_TRUE(connectTo(sock, l.port()));
        const int peer = l.accept();
        ASSERT_EQ(write(peer, c.wire.data(), c.wire.size()), static_cast<ssize_t>(c.wire.size()));
        XString match, out;
        match.setFromUtf8(c.match);
        Logger log;
        ASSERT_TRUE(sock.ReceiveUntilMatch(match, out, nullptr, log)) << c.charset << "\n" << logText(log);
        EXPECT_STREQ(out.getUtf8(), c.expected) << c.charset;
    }

    Listener l;
    ClsSocket sock;
    // With an unknown charset the converted match is empty, and searching for nothing would have
    // no meaning. The call must fail on that alone, as the peer sends no data here.
    sock.SetStringCharset("no-such-charset");
    ASSERT_TRUE(connectTo(sock, l.port()));
    XString match, out;
    match.setFromUtf8(";");
    Logger log;
    EXPECT_FALSE(sock.ReceiveUntilMatch(match, out, nullptr, log));
    EXPECT_NE(logText(log).find("Match string is zero length after converting to charset."), std::string::npos);
}

// Runs the same mixed receives with the log off and on. The data must be the same both times; the
// log must stay empty when off and hold one named chunk per receive when on.
TEST(ClsSocket, DataLogRecordsReceivedBytesWhenOn)
{
    for (bool on : {false, true}) {
        Listener l;
        ClsSocket sock;
        sock.SetKeepDataLog(on);
        ASSERT_TRUE(connectTo(sock, l.port()));
        const int peer = l.accept();
        const std::string first = "HEAD;0123456789abcdefghij";
        ASSERT_EQ(write(peer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        // Lets the 25 bytes arrive together, so that the match leaves 20 of them in the look-ahead
        // for the next two receives.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Logger log;
        XString match, head;
        match.setFromUtf8(";");
        ASSERT_TRUE(sock.ReceiveUntilMatch(match, head, nullptr, log));
        DataBuffer a, b, c, d;
        ASSERT_TRUE(sock.ReceiveNBytes(10, a, nullptr, log)); // from the look-ahead
        ASSERT_TRUE(sock.ReceiveBytes(b, nullptr, log));      // the rest of it
        ASSERT_EQ(write(peer, "12345", 5), 5);
        ASSERT_TRUE(sock.ReceiveNBytes(5, c, nullptr, log)); // from the connection
        ASSERT_EQ(write(peer, "zz", 2), 2);
        ASSERT_TRUE(sock.ReceiveBytes(d, nullptr, log));
        EXPECT_EQ(std::string(head.getUtf8()) + str(a) + str(b) + str(c) + str(d), first + "12345zz");
        const DataLog &dl = sock.getDataLog();
        if (!on) {
            EXPECT_EQ(dl.numChunks(), 0);
            continue;
        }
        // The chunk name tells which path served a receive: ReceiveN1 and ReceiveBytes0 come from
        // the look-ahead, ReceiveN3 and ReceiveBytes from the connection. Surplus bytes are logged
        // when they are handed out, not when the match read them, so nothing appears twice.
        const std::pair<const char *, std::string> want[] = {{"ReceiveUntilMatch", "HEAD;"},
                                                             {"ReceiveN1", "0123456789"},
                                                             {"ReceiveBytes0", "abcdefghij"},
                                                             {"ReceiveN3", "12345"},
                                                             {"ReceiveBytes", "zz"}};
        ASSERT_EQ(dl.numChunks(), 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_STREQ(dl.chunkName(i), want[i].first);
            EXPECT_EQ(str(*dl.chunkAt(i)), want[i].second);
        }
    }
}

TEST(ClsSocket, ReadySetSelectsTheChildThatSettingsAndConnectsReach)
{
    Listener l;
    ClsSocket parent;
    auto *quiet = new ClsSocket;
    auto *busy = new ClsSocket;
    // The order of adding fixes the child indexes: quiet is 0, busy is 1.
    parent.addChild(quiet);
    parent.addChild(busy);
    ASSERT_TRUE(connectTo(*quiet, l.port()));
    l.accept();
    ASSERT_TRUE(connectTo(*busy, l.port()));
    const int busyPeer = l.accept();
    EXPECT_EQ(parent.selectedSocket(), &parent);

    Logger log;
    EXPECT_EQ(parent.SelectForReading(50, log), 0);
    ASSERT_EQ(write(busyPeer, "x", 1), 1);
    EXPECT_EQ(parent.SelectForReading(2000, log), 1);
    ASSERT_NE(parent.readReadySet(), nullptr);
    // Positions in the ready set are not child indexes: busy is child 1 but stands at position 0,
    // being the only one with data.
    EXPECT_EQ(parent.readReadySet()->objectIdAt(0), busy->getObjectId());
    // Both children have free send buffers, so both count as writable although just one is
    // readable.
    EXPECT_EQ(parent.SelectForWriting(500, log), 2);

    // Read index chosen: the ready child is reached.
    parent.SetSelectorReadIndex(0);
    EXPECT_EQ(parent.selectedSocket(), busy);
    EXPECT_EQ(parent.selectedObjectId(), busy->getObjectId());
    parent.put_VerboseLogging(true);
    EXPECT_TRUE(busy->get_VerboseLogging());
    EXPECT_FALSE(quiet->get_VerboseLogging());

    // A direct index wins over the ready sets; a connect goes to that child.
    parent.SetSelectorIndex(0);
    EXPECT_EQ(parent.selectedSocket(), quiet);
    // A second listener, so that an accept on it can only stem from the connect made through the
    // parent.
    Listener other;
    ASSERT_TRUE(connectTo(parent, other.port()));
    EXPECT_GE(other.accept(), 0);
    EXPECT_TRUE(quiet->isConnected());
    EXPECT_FALSE(parent.isConnected());
    StringBuffer err;
    quiet->getLastErrorTextSb(err);
    // The text of the connect, including its port, ends up with the child that did the work.
    EXPECT_NE(std::string(err.getString()).find(std::to_string(other.port())), std::string::npos);

    // There is no child 7, so the parent stands for itself; the read index set earlier does not
    // step in.
    parent.SetSelectorIndex(7);
    EXPECT_EQ(parent.selectedSocket(), &parent);
}

// Walks one object through a background connect, receive and send, checks that a running receive
// shuts out other receives and a connect, and ends by destroying the object in mid-receive.
TEST(ClsSocket, BackgroundOperationsRefuseCollisionsAndEndWithTheObject)
{
    Listener l;
    // Held by pointer so that the test can end the object's life at a chosen moment while an
    // operation is running.
    auto sock = std::make_unique<ClsSocket>();
    XString host;
    host.setFromUtf8("127.0.0.1");
    ASSERT_TRUE(sock->AsyncConnectStart(host, l.port(), false, 3000));
    ASSERT_TRUE(waitFor([&] { return !sock->AsyncConnectInProgress(); }));
    EXPECT_TRUE(sock->AsyncConnectSuccess());
    const int peer = l.accept();
    ASSERT_TRUE(sock->isConnected());

    ASSERT_TRUE(sock->AsyncReceiveBytesStart());
    Logger log;
    DataBuffer none;
    EXPECT_FALSE(sock->ReceiveBytes(none, nullptr, log));
    EXPECT_NE(logText(log).find("Async receive already in progress."), std::string::npos);
    EXPECT_FALSE(sock->AsyncReceiveBytesStart());
    // Refused while the receive runs; the existing connection must survive, as the five bytes sent
    // next still have to arrive over it.
    EXPECT_FALSE(connectTo(*sock, l.port()));
    EXPECT_TRUE(sock->getLastMethodFailed());
    StringBuffer err;
    sock->getLastErrorTextSb(err);
    EXPECT_NE(std::string(err.getString()).find("Async receive already in progress."), std::string::npos);

    // The pending receive has no count to reach: the first bytes to arrive complete it.
    ASSERT_EQ(write(peer, "hello", 5), 5);
    ASSERT_TRUE(waitFor([&] { return !sock->AsyncReceiveInProgress(); }));
    EXPECT_TRUE(sock->AsyncReceiveSuccess());
    EXPECT_EQ(str(sock->asyncReceivedBytes()), "hello");

    DataBuffer payload;
    payload.append("ping", 4);
    ASSERT_TRUE(sock->AsyncSendBytesStart(payload));
    ASSERT_TRUE(waitFor([&] { return !sock->AsyncSendInProgress(); }));
    EXPECT_TRUE(sock->AsyncSendSuccess());
    char buf[4];
    ASSERT_EQ(read(peer, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");

    // A receive that never gets data is waited for, then aborted, when the
    // object goes (a receive left waiting would never end the test).
    ASSERT_TRUE(sock->AsyncReceiveBytesStart());
    sock.reset();
}

// Connects once to a live port and once to a refused one. In both cases the callback must come
// exactly once, with the caller's serial number, host and port, and with the same result that the
// call returns.
TEST(ClsSocket, ConnectReportsItsEndToTheCallback)
{
    struct Sink : ProgressEvent {
        int calls = 0;
        uint32_t serial = 0;
        std::string host;
        int port = 0;
        bool ok = false;
        void ConnectDone(uint32_t s, const char *h, int p, bool o) override
        {
            ++calls;
            serial = s;
            host = h;
            port = p;
            ok = o;
        }
    };
    Listener l;
    int refusedPort;
    {
        Listener gone;
        refusedPort = gone.port();
    }
    for (int port : {l.port(), refusedPort}) {
        ClsSocket sock;
        Sink sink;
        XString host;
        host.setFromUtf8("127.0.0.1");
        const bool ok = sock.Connect_Socket(host, port, false, 3000, &sink);
        EXPECT_EQ(ok, port == l.port());
        EXPECT_EQ(sink.calls, 1);
        EXPECT_EQ(sink.serial, static_cast<uint32_t>(sock.serialNumber()));
        EXPECT_EQ(sink.host, "127.0.0.1");
        EXPECT_EQ(sink.port, port);
        EXPECT_EQ(sink.ok, ok);
    }
}

TEST(ClsSocket, OnlyANamedProtocolIsHandedOn)
{
    Listener l;
    // DEFAULT in either case and the empty string mean no choice, so no protocol entry may show up
    // in the last error text; a named version must leave one.
    const std::pair<const char *, bool> cases[] = {{"DEFAULT", false}, {"default", false}, {"", false},
                                                   {"tls1.0", true}};
    for (const auto &c : cases) {
        ClsSocket sock;
        sock.SetSslProtocol(c.first);
        ASSERT_TRUE(connectTo(sock, l.port()));
        StringBuffer err;
        sock.getLastErrorTextSb(err);
        EXPECT_EQ(std::string(err.getString()).find("protocol:") != std::string::npos, c.second) << c.first;
    }
}

// The ports the server tests start their servers on: processes taking them
// side by side never get the same one while they live, and none comes from
// the range the system picks ports from for outgoing connections (which a
// client anywhere could take before the server binds it).
TEST(TestPorts, ProcessesSideBySideNeverShareOne)
{
    // Used when the proc file cannot be opened; otherwise both values are replaced by the system's
    // own.
    int sysLow = 32768, sysHigh = 60999;
    if (FILE *f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        ASSERT_EQ(std::fscanf(f, "%d %d", &sysLow, &sysHigh), 2);
        std::fclose(f);
    }
    constexpr int kProcesses = 8, kEach = 20;
    int ports[2], release[2];
    // Two pipes: one carries the port numbers from the children to the parent, the other only
    // holds the children back until the parent closes its end.
    ASSERT_EQ(pipe(ports), 0);
    ASSERT_EQ(pipe(release), 0);
    std::vector<pid_t> kids;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child closes its copy of the release pipe's write end. If it kept one, its read
        // below would not see the end of the pipe when the parent lets go, and it would wait
        // forever.
        if (pid == 0) {
            ::close(ports[0]);
            ::close(release[1]);
            for (int k = 0; k < kEach; ++k) {
                // Sent as one raw int. Writes this small to a pipe are atomic, so numbers from
                // several children cannot mix.
                const int p = tlstest::freePort();
                (void)!::write(ports[1], &p, sizeof p);
            }
            // The claims last as long as the process: stay until all are counted.
            char c;
            (void)!::read(release[0], &c, 1);
            // Leaves without running exit handlers or the rest of the test program, which belong
            // to the parent.
            _exit(0);
        }
        kids.push_back(pid);
    }
    ::close(ports[1]);
    ::close(release[0]);
    std::vector<int> got;
    // Stops at 160 numbers, 8 processes times 20. The count is needed because living children keep
    // the pipe open; if they all die early, the read returns 0 instead, as the parent has closed
    // its own write end.
    for (int p; got.size() < size_t(kProcesses * kEach) && ::read(ports[0], &p, sizeof p) == sizeof p;)
        got.push_back(p);
    ::close(release[1]);
    // Closing the release pipe has let the children go, so these waits end and leave no zombie
    // processes.
    for (pid_t pid : kids)
        waitpid(pid, nullptr, 0);
    ::close(ports[0]);
    ASSERT_EQ(got.size(), size_t(kProcesses * kEach));
    // Sorting brings equal ports next to each other, so one pass over neighbours finds any
    // duplicate.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << "a port was handed out twice";
    for (int p : got)
        EXPECT_TRUE(p < sysLow || p > sysHigh) << p << " lies in the system's own range";
}
