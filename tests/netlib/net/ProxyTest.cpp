// The proxy handshakes on 127.0.0.1. Real proxies judge the common roads:
// Dante (danted) for SOCKS4 and SOCKS5, tinyproxy for HTTP CONNECT with Basic
// authentication, each started here with a temporary configuration on a free
// port and relaying an echo server that the test runs. A scripted peer
// stands in for the replies no stock proxy gives on demand (NTLM, IPv6 bound
// addresses, rejected logins, chunked bodies).
#include "netlib/base/DataBuffer.h"
#include "netlib/base/Logger.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"
#include "netlib/net/ClsNtlm.h"
#include "netlib/net/ClsSocket.h"
#include "netlib/net/ProxyConnect.h"
#include "netlib/net/TesvarnSSPI.h"
#include "netlib/net/TesvarnSocket.h"

#include "TlsTestSupport.h"
#include "netlib/NetTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using qbtest::logText;
using tlstest::freePort;
using tlstest::ServerProcess;

namespace {

const char *kProxyUser = "alice";
const char *kProxyPassword = "s3cret-Pw";

int listenLoopback(int &port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Accepts within the time limit; -1 when nothing came.
int acceptWithin(int listenFd, int ms)
{
    pollfd p{listenFd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return -1;
    return accept(listenFd, nullptr, nullptr);
}

bool writeAll(int fd, const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads until the text ends with the delimiter (or n bytes when delimiter is empty).
std::string readUntil(int fd, const std::string &delimiter, size_t n = 0)
{
    std::string s;
    while (delimiter.empty() ? s.size() < n : (s.size() < delimiter.size() || s.compare(s.size() - delimiter.size(),
                                                                                         delimiter.size(), delimiter)))
    {
        pollfd p{fd, POLLIN, 0};
        char c;
        if (poll(&p, 1, 5000) <= 0 || recv(fd, &c, 1, 0) != 1)
            break;
        s += c;
    }
    return s;
}

// The test's echo server: every connection gets back what it sends.
class EchoServer {
public:
    EchoServer()
    {
        m_fd = listenLoopback(m_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                const int c = acceptWithin(m_fd, 100);
                if (c < 0)
                    continue;
                m_workers.emplace_back([c] {
                    char buf[16384];
                    pollfd p{c, POLLIN, 0};
                    while (poll(&p, 1, 10000) > 0) {
                        const ssize_t n = recv(c, buf, sizeof buf, 0);
                        if (n <= 0 || !writeAll(c, std::string(buf, static_cast<size_t>(n))))
                            break;
                    }
                    close(c);
                });
            }
        });
    }
    ~EchoServer()
    {
        m_stop = true;
        m_thread.join();
        for (auto &w : m_workers)
            w.join();
        close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_workers;
};

bool haveProgram(const char *name)
{
    return qbtest::run(std::string("command -v ") + name + " >/dev/null 2>&1").exitCode == 0;
}

// danted on a free port: no authentication, connects allowed to 127.0.0.1
// only, everything else refused by rule (no packet leaves the machine).
class Dante {
public:
    Dante()
    {
        m_port = freePort();
        const std::string conf = m_dir / "danted.conf";
        const bool root = geteuid() == 0;
        qbtest::writeFile(conf, "logoutput: stderr\n"
                                "internal: 127.0.0.1 port = " +
                                    std::to_string(m_port) +
                                    "\n"
                                    "external: 127.0.0.1\n"
                                    "clientmethod: none\n"
                                    "socksmethod: none\n" +
                                    (root ? "user.privileged: root\nuser.unprivileged: nobody\n" : "") +
                                    "client pass { from: 127.0.0.1/32 to: 0.0.0.0/0 }\n"
                                    "socks pass { from: 127.0.0.1/32 to: 127.0.0.1/32 command: connect }\n"
                                    "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 }\n");
        m_server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"danted", "-f", conf, "-p", m_dir / "danted.pid", "-N", "1"},
            m_port, m_dir / "danted.out");
    }
    bool ready() const { return m_server->ready(); }
    int port() const { return m_port; }
    std::string output() const { return qbtest::readFile(m_dir / "danted.out"); }

private:
    qbtest::TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<ServerProcess> m_server;
};

// tinyproxy on a free port with Basic authentication.
class Tinyproxy {
public:
    Tinyproxy()
    {
        m_port = freePort();
        const std::string conf = m_dir / "tinyproxy.conf";
        const bool root = geteuid() == 0;
        qbtest::writeFile(conf, "Port " + std::to_string(m_port) +
                                    "\n"
                                    "Listen 127.0.0.1\n"
                                    "Timeout 30\n"
                                    "MaxClients 20\n"
                                    "Allow 127.0.0.1\n"
                                    "BasicAuth " +
                                    kProxyUser + " " + kProxyPassword + "\n" +
                                    (root ? "User nobody\nGroup nogroup\n" : "") + "LogLevel Info\n");
        m_server = std::make_unique<ServerProcess>(std::vector<std::string>{"tinyproxy", "-d", "-c", conf},
                                                   m_port, m_dir / "tinyproxy.out");
    }
    bool ready() const { return m_server->ready(); }
    int port() const { return m_port; }

private:
    qbtest::TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<ServerProcess> m_server;
};

// The socket's last error text.
std::string lastErrorText(ClsSocket &sock)
{
    StringBuffer sb;
    sock.getLastErrorTextSb(sb);
    return sb.getString();
}

// Sends the payload through the connected socket and reads it back.
std::string roundTrip(ClsSocket &sock, const std::string &payload)
{
    Logger log;
    if (sock.writeUsingPM(payload.data(), 1, static_cast<uint32_t>(payload.size()), nullptr, log) !=
        payload.size())
        return "write failed: " + logText(log);
    DataBuffer back;
    if (!sock.ReceiveNBytes(static_cast<uint32_t>(payload.size()), back, nullptr, log))
        return "read failed: " + logText(log);
    return std::string(reinterpret_cast<const char *>(back.getData()), back.getSize());
}

std::string base64(const std::string &s)
{
    DataBuffer b;
    b.append(s.data(), static_cast<uint32_t>(s.size()));
    StringBuffer out;
    b.encodeDb("base64", out);
    return out.getString();
}

void expectNoPassword(const std::string &log, const std::string &password)
{
    EXPECT_EQ(log.find(password), std::string::npos) << log;
    EXPECT_EQ(log.find(base64(std::string(kProxyUser) + ":" + password)), std::string::npos) << log;
}

} // namespace

TEST(ProxyDante, Socks4AndSocks5RelayTheEchoServer)
{
    if (!haveProgram("danted"))
        GTEST_SKIP() << "danted (dante-server) is not installed";
    EchoServer echo;
    Dante dante;
    ASSERT_TRUE(dante.ready()) << dante.output();
    struct Case {
        int version;
        const char *target;
        const char *login;
        const char *password;
    };
    const Case cases[] = {
        {4, "127.0.0.1", "", ""},
        {4, "localhost", "someone", ""},
        {5, "127.0.0.1", "", ""},
        {5, "localhost", "", ""},
        // Offered both methods, Dante picks "no authentication".
        {5, "127.0.0.1", "someone", "secret"},
    };
    const std::string payload = qbtest::randomBytes(100000, 7);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.target);
        ClsSocket sock;
        sock.put_SocksVersion(c.version);
        sock.put_SocksHostname("127.0.0.1");
        sock.put_SocksPort(dante.port());
        sock.put_SocksUsername(c.login);
        sock.put_SocksPassword(c.password);
        // A SOCKS version set makes the HTTP proxy irrelevant (nothing listens there).
        sock.put_HttpProxyHostname("127.0.0.1");
        sock.put_HttpProxyPort(freePort());
        sock.SetMaxReadIdleMs(10000);
        XString host;
        host.setFromUtf8(c.target);
        ASSERT_TRUE(sock.Connect_Socket(host, echo.port(), false, 10000, nullptr)) << lastErrorText(sock);
        EXPECT_EQ(roundTrip(sock, payload), payload);
        if (c.version == 5 && *c.password)
            expectNoPassword(lastErrorText(sock), c.password);
    }
}

TEST(ProxyDante, RefusedTargetsFail)
{
    if (!haveProgram("danted"))
        GTEST_SKIP() << "danted (dante-server) is not installed";
    Dante dante;
    ASSERT_TRUE(dante.ready()) << dante.output();
    struct Case {
        int version;
        const char *target;
        const char *message;
    };
    // The rules refuse every target but 127.0.0.1 before any connection is tried.
    const Case cases[] = {
        {4, "10.1.2.3", "SOCKS4 connect request denied."},
        {5, "10.1.2.3", "SOCKS5 server rejected connection request"},
    };
    for (const auto &c : cases) {
        ClsSocket sock;
        sock.put_SocksVersion(c.version);
        sock.put_SocksHostname("127.0.0.1");
        sock.put_SocksPort(dante.port());
        XString host;
        host.setFromUtf8(c.target);
        EXPECT_FALSE(sock.Connect_Socket(host, 80, false, 10000, nullptr));
        const std::string log = lastErrorText(sock);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        if (c.version == 4) {
            EXPECT_NE(log.find("resultCode: 91"), std::string::npos) << log;
        }
    }
}

TEST(ProxyTinyproxy, ConnectWithBasicAuthentication)
{
    if (!haveProgram("tinyproxy"))
        GTEST_SKIP() << "tinyproxy is not installed";
    EchoServer echo;
    Tinyproxy proxy;
    ASSERT_TRUE(proxy.ready());
    struct Case {
        const char *method;
        const char *login;
        const char *password;
        bool ok;
        const char *mustLog;
    };
    const Case cases[] = {
        {"Basic", kProxyUser, kProxyPassword, true, "Proxy-Authorization: Basic ****"},
        // No method: the 407 offers Basic and one retry carries it.
        {"", kProxyUser, kProxyPassword, true, "Re-sending with Basic Authorization header..."},
        {" basic ", kProxyUser, kProxyPassword, true, "proxyAuthMethod"},
        // A wrong password: tinyproxy answers 401 at once.
        {"Basic", kProxyUser, "wrong-Pw", false, "statusCode: 401"},
        // No login: the retry has nothing to add and the second 407 fails.
        {"", "", "", false, "HTTP proxy authentication failed."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.method) + "/" + c.password);
        ClsSocket sock;
        sock.put_HttpProxyHostname("127.0.0.1");
        sock.put_HttpProxyPort(proxy.port());
        sock.put_HttpProxyAuthMethod(c.method);
        sock.put_HttpProxyUsername(c.login);
        sock.put_HttpProxyPassword(c.password);
        sock.SetMaxReadIdleMs(10000);
        XString host;
        host.setFromUtf8("127.0.0.1");
        EXPECT_EQ(sock.Connect_Socket(host, echo.port(), false, 10000, nullptr), c.ok) << lastErrorText(sock);
        const std::string log = lastErrorText(sock);
        EXPECT_NE(log.find(c.mustLog), std::string::npos) << log;
        if (*c.password)
            expectNoPassword(log, c.password);
        if (c.ok) {
            EXPECT_EQ(roundTrip(sock, "through the tunnel\r\n"), "through the tunnel\r\n");
        } else {
            EXPECT_FALSE(sock.isConnected());
        }
    }
}

TEST(ProxyTinyproxy, ConnectAnsweredWithAnErrorStatusFails)
{
    if (!haveProgram("tinyproxy"))
        GTEST_SKIP() << "tinyproxy is not installed";
    Tinyproxy proxy;
    ASSERT_TRUE(proxy.ready());
    ClsSocket sock;
    sock.put_HttpProxyHostname("127.0.0.1");
    sock.put_HttpProxyPort(proxy.port());
    sock.put_HttpProxyAuthMethod("Basic");
    sock.put_HttpProxyUsername(kProxyUser);
    sock.put_HttpProxyPassword(kProxyPassword);
    XString host;
    host.setFromUtf8("127.0.0.1");
    // Nothing listens on that port: tinyproxy answers 500 instead of a tunnel.
    EXPECT_FALSE(sock.Connect_Socket(host, freePort(), false, 10000, nullptr));
    EXPECT_NE(lastErrorText(sock).find("statusCode: 500"), std::string::npos) << lastErrorText(sock);
}

// A peer that runs a script over the connections it accepts.
class ScriptedProxy {
public:
    explicit ScriptedProxy(std::function<void(int listenFd)> script)
    {
        m_fd = listenLoopback(m_port);
        m_thread = std::thread([this, script] { script(m_fd); });
    }
    ~ScriptedProxy()
    {
        m_thread.join();
        close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

TEST(ProxyScripted, Socks5Replies)
{
    struct Case {
        const char *name;
        const char *login, *password, *target;
        std::string expectGreeting;
        std::string reply; // what the peer answers after the greeting, in one piece
        const char *message;
    };
    const std::string g1("\x05\x01\x00", 3), g2("\x05\x02\x00\x02", 4);
    const Case cases[] = {
        {"login without password", "bob", "", "127.0.0.1", g1, std::string("\x05\x02", 2), "SOCKS5 password is empty."},
        {"rejected login", "bob", "pw-not-logged", "127.0.0.1", g2, std::string("\x05\x02\x01\x01", 4),
         "SOCKS5 server rejected username/password"},
        {"no acceptable method", "", "", "127.0.0.1", g1, std::string("\x05\xff", 2), "No acceptable SOCKS5 methods"},
        {"IPv6 bound address", "", "", "example.test", g1, std::string("\x05\x00\x05\x00\x00\x04", 6),
         "IPv6 addresses not yet supported."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string greeting;
        {
            // The peer is joined before its findings are read.
            ScriptedProxy peer([&](int lfd) {
                const int fd = acceptWithin(lfd, 5000);
                if (fd < 0)
                    return;
                greeting = readUntil(fd, "", c.expectGreeting.size());
                writeAll(fd, c.reply);
                readUntil(fd, "", 1000); // until the client closes
                close(fd);
            });
            ClsSocket sock;
            sock.put_SocksVersion(5);
            sock.put_SocksHostname("127.0.0.1");
            sock.put_SocksPort(peer.port());
            sock.put_SocksUsername(c.login);
            sock.put_SocksPassword(c.password);
            XString host;
            host.setFromUtf8(c.target);
            EXPECT_FALSE(sock.Connect_Socket(host, 443, false, 5000, nullptr));
            EXPECT_FALSE(sock.isConnected());
            const std::string log = lastErrorText(sock);
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
            EXPECT_EQ(log.find("pw-not-logged"), std::string::npos) << log;
        }
        EXPECT_EQ(greeting, c.expectGreeting);
    }
    // A target of three dotted numbers fails before any connection.
    ClsSocket sock;
    sock.put_SocksVersion(5);
    sock.put_SocksHostname("127.0.0.1");
    sock.put_SocksPort(freePort());
    XString host;
    host.setFromUtf8("10.1.2");
    EXPECT_FALSE(sock.Connect_Socket(host, 443, false, 5000, nullptr));
    EXPECT_NE(lastErrorText(sock).find("Invalid SOCKS5 destination IP address"), std::string::npos);
}

TEST(ProxyScripted, ChunkedProxyBodies)
{
    struct Case {
        std::string wire;
        bool ok;
        std::string body;
        const char *message;
    };
    const Case cases[] = {
        {"5\r\nhello\r\n0\r\n\r\n", true, "hello", ""},
        {"3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", true, "abcde", ""},
        {"\r\n", true, "", ""},
        // Sizes past the bound fail before anything is reserved or read.
        {"FFFFFFFF\r\n", false, "", "Chunk size in the HTTP proxy response is too large."},
        {"100000000\r\nx", false, "", "Chunk size in the HTTP proxy response is too large."},
        {"80000\r\n" + std::string(0x80000, 'a') + "\r\n80001\r\n", false, "",
         "Chunk size in the HTTP proxy response is too large."},
        {"5\r\nhel", false, "", "Failed to get chunked HTTP proxy response (2)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wire.substr(0, 20));
        ScriptedProxy peer([&](int lfd) {
            const int fd = acceptWithin(lfd, 5000);
            if (fd < 0)
                return;
            writeAll(fd, c.wire);
            shutdown(fd, SHUT_WR);
            readUntil(fd, "", 1);
            close(fd);
        });
        TesvarnSocket s;
        Logger log;
        bool dnsFailed = false;
        ASSERT_TRUE(s.connectSocket("127.0.0.1", peer.port(), 0, log, dnsFailed, nullptr));
        s.setMaxReadIdleMs(5000);
        DataBuffer body;
        EXPECT_EQ(readChunkedProxyBody(s, 0, nullptr, log, body), c.ok) << logText(log);
        if (c.ok) {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(body.getData()), body.getSize()), c.body);
        } else {
            EXPECT_NE(logText(log).find(c.message), std::string::npos) << logText(log);
        }
        s.closeSocket(log);
    }
}

// The CONNECT reply's header is read up to 1 MiB: a proxy that never ends it
// fails the connect with a clear error instead of filling memory.
TEST(ProxyScripted, ConnectReplyHeaderIsBounded)
{
    struct Case {
        size_t padBytes; // header lines after the status line
        bool ends;       // a blank line follows
        bool ok;
    };
    const Case cases[] = {
        {1024 * 1024 - 4096, true, true},
        {1024 * 1024 + 4096, false, false},
        {1024 * 1024 + 4096, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.padBytes);
        ScriptedProxy peer([&](int lfd) {
            const int fd = acceptWithin(lfd, 5000);
            if (fd < 0)
                return;
            readUntil(fd, "\r\n\r\n");
            std::string reply = "HTTP/1.1 200 Connection established\r\n";
            const std::string line = "X-Pad: " + std::string(56, 'p') + "\r\n";
            for (size_t n = 0; n < c.padBytes; n += line.size())
                reply += line;
            if (c.ends)
                reply += "\r\n";
            writeAll(fd, reply); // fails once the client gave up and closed
            readUntil(fd, "", 1);
            close(fd);
        });
        ClsSocket sock;
        sock.SetHttpProxyHost("127.0.0.1");
        sock.put_HttpProxyPort(peer.port());
        XString host;
        host.setFromUtf8("127.0.0.1");
        EXPECT_EQ(sock.Connect_Socket(host, 9, false, 20000, nullptr), c.ok) << lastErrorText(sock);
        if (!c.ok) {
            const std::string log = lastErrorText(sock);
            EXPECT_NE(log.find("The reply header is larger than the size limit."), std::string::npos) << log;
            EXPECT_NE(log.find("maxBytes: 1048576"), std::string::npos);
        }
    }
}

namespace {

// The challenge of the NTLMv1 example (no extended session security).
std::string exampleChallenge()
{
    const unsigned char m[] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2, 0, 0, 0, 12, 0, 12, 0, 0x38, 0, 0, 0,
                               0x33, 0x82, 0x02, 0xe2, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0x70, 0x17, 0, 0, 0, 0x0f,
                               'S', 0, 'e', 0, 'r', 0, 'v', 0, 'e', 0, 'r', 0};
    return base64(std::string(reinterpret_cast<const char *>(m), sizeof m));
}

std::string headerValue(const std::string &request, const std::string &name)
{
    const size_t at = request.find(name);
    if (at == std::string::npos)
        return "";
    const size_t start = at + name.size();
    return request.substr(start, request.find("\r\n", start) - start);
}

} // namespace

TEST(ProxyScripted, NtlmConnectExchange)
{
    struct Case {
        const char *name;
        std::string type2Field;
        bool ok;
        const char *message;
    };
    const Case cases[] = {
        {"TYPE2 offered", "Proxy-Authenticate: NTLM ", true, ""},
        {"field name in lower case", "proxy-authenticate: NTLM ", false, "Error response from CONNECT request. (2)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string type1, type3;
        {
            ScriptedProxy peer([&](int lfd) {
                // First connection: a 407 that offers only NTLM.
                int fd = acceptWithin(lfd, 5000);
                if (fd < 0)
                    return;
                readUntil(fd, "\r\n\r\n");
                writeAll(fd, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\n"
                             "Content-Length: 0\r\n\r\n");
                close(fd);
                // Second connection: TYPE1, a TYPE2 with a body, TYPE3, then the tunnel.
                fd = acceptWithin(lfd, 5000);
                if (fd < 0)
                    return;
                type1 = headerValue(readUntil(fd, "\r\n\r\n"), "Proxy-Authorization: NTLM ");
                writeAll(fd, "HTTP/1.1 407 Proxy Authentication Required\r\n" + c.type2Field + exampleChallenge() +
                                 "\r\nContent-Length: 5\r\n\r\nabcde");
                if (c.ok) {
                    type3 = headerValue(readUntil(fd, "\r\n\r\n"), "Proxy-Authorization: NTLM ");
                    writeAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
                    const std::string ping = readUntil(fd, "", 4);
                    writeAll(fd, ping);
                }
                readUntil(fd, "", 1);
                close(fd);
            });
            ClsSocket sock;
            sock.put_HttpProxyHostname("127.0.0.1");
            sock.put_HttpProxyPort(peer.port());
            sock.put_HttpProxyUsername("User");
            sock.put_HttpProxyPassword("Password");
            sock.put_HttpProxyDomain("Domain");
            sock.SetMaxReadIdleMs(5000);
            XString host;
            host.setFromUtf8("target.test");
            EXPECT_EQ(sock.Connect_Socket(host, 443, false, 5000, nullptr), c.ok) << lastErrorText(sock);
            const std::string log = lastErrorText(sock);
            EXPECT_EQ(log.find("Password"), std::string::npos) << log;
            if (!c.ok) {
                EXPECT_NE(log.find(c.message), std::string::npos) << log;
                EXPECT_FALSE(sock.isConnected());
            } else {
                EXPECT_EQ(roundTrip(sock, "ping"), "ping");
            }
        }
        if (!c.ok)
            continue;
        DataBuffer t1, t3;
        t1.appendEncoded(type1.c_str(), "base64");
        t3.appendEncoded(type3.c_str(), "base64");
        ASSERT_GE(t1.getSize(), 32u);
        EXPECT_EQ(t1.getData()[8], 1);
        ASSERT_GE(t3.getSize(), 64u);
        EXPECT_EQ(t3.getData()[8], 3);
        // The NT response of the document's NTLMv1 example: the password
        // entered the message only through its hash.
        const unsigned char *p = t3.getData();
        const uint32_t ntLen = p[20] | (p[21] << 8), ntOff = p[24] | (p[25] << 8);
        ASSERT_EQ(ntLen, 24u);
        ASSERT_LE(ntOff + ntLen, t3.getSize());
        static const unsigned char kNt[24] = {0x67, 0xc4, 0x30, 0x11, 0xf3, 0x02, 0x98, 0xa2, 0xad, 0x35, 0xec, 0xe6,
                                              0x4f, 0x16, 0x33, 0x1c, 0x44, 0xbd, 0xbe, 0xd9, 0x27, 0x84, 0x1f, 0x94};
        EXPECT_EQ(std::memcmp(p + ntOff, kNt, 24), 0);
    }
}

namespace {

class InfoRecorder : public ProgressEvent {
public:
    void ProgressInfo(const char *name, const char *value) override { infos.push_back(std::string(name) + "=" + value); }
    std::vector<std::string> infos;
};
} // namespace

TEST(ProxyScripted, ProgressInfoNamesTheSocksHostAndTargetPort)
{
    for (int version : {4, 5}) {
        InfoRecorder rec;
        ClsSocket sock;
        sock.put_SocksVersion(version);
        sock.put_SocksHostname("127.0.0.1");
        sock.put_SocksPort(freePort());
        XString host;
        host.setFromUtf8("127.0.0.1");
        EXPECT_FALSE(sock.Connect_Socket(host, 443, false, 3000, &rec));
        const std::string expected = std::string(version == 4 ? "Socks4Connect" : "Socks5Connect") + "=127.0.0.1:443";
        EXPECT_NE(std::find(rec.infos.begin(), rec.infos.end(), expected), rec.infos.end()) << version;
        EXPECT_NE(lastErrorText(sock).find(version == 4 ? "Failed to connect to SOCKS4 server."
                                                  : "Failed to connect to SOCKS5 server."),
                  std::string::npos);
    }
}

TEST(Sspi, NoProviderAnswersPackageNotFound)
{
    TesvarnSSPI sspi;
    EXPECT_EQ(sspi.selectPackage("NTLM"), -1);
    EXPECT_EQ(sspi.selectPackage("ntlm"), -1);
    EXPECT_EQ(sspi.selectPackage("Negotiate"), -1);
    Logger log;
    // Without an exchange object nothing else is tried.
    EXPECT_FALSE(sspi.authenticate(0, "Domain", "User", "Password", log, true, nullptr));
    EXPECT_NE(logText(log).find("TesvarnSSPI.authenticate: no package exchange object"), std::string::npos);
    PackageExchange2 exchange;
    sspi.setPackageExchange(&exchange);
    Logger log2;
    EXPECT_FALSE(sspi.authenticate(-1, "Domain", "User", "Password", log2, true, nullptr));
    const std::string t = logText(log2);
    EXPECT_NE(t.find("SEC_E_SECPKG_NOT_FOUND"), std::string::npos) << t;
    EXPECT_NE(t.find("TesvarnSSPI.authenticate: cannot acquire alternate credentials"), std::string::npos) << t;
    EXPECT_EQ(t.find("Password"), std::string::npos) << t;
}
