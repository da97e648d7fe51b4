// The HTTP connection's session log: one marker per direction change, the
// bytes as they went over the connection, credentials and cookies masked,
// and the not-connected marker after failures. The peer is a socket of the
// test on 127.0.0.1.
#include "TlsTestSupport.h"
#include "netlib/net/LoggedSocket2.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tlstest;

namespace {

// Accepts one connection, reads until the request's blank line, answers, closes.
class OneShotServer {
public:
    explicit OneShotServer(std::string reply) : m_reply(std::move(reply))
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        listen(m_fd, 1);
        m_thread = std::thread([this] {
            int c = accept(m_fd, nullptr, nullptr);
            std::string req;
            char buf[1024];
            while (req.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                req.append(buf, static_cast<size_t>(n));
            }
            (void)!send(c, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            ::close(c);
        });
    }
    ~OneShotServer()
    {
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    std::string m_reply;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

TEST(LoggedSocket, SessionLogHasOneMarkerPerDirectionAndMasksSecrets)
{
    OneShotServer server("HTTP/1.1 200 OK\r\nSet-Cookie: sid=SECRET-SESSION; Path=/\r\nContent-Length: 5\r\n\r\nhello");
    qbtest::TempDir dir;
    LoggedSocket2 s;
    s.setSessionLogPath((dir / "session.log").c_str());
    CollectLog log;
    bool lookupFailed = false;
    ASSERT_TRUE(s.socket().connectSocket("127.0.0.1", server.port(), 0, log, lookupFailed, nullptr));
    const std::string head = "GET / HTTP/1.1\r\nAuthorization: Basic dXNlcjpwYXNzd29yZA==\r\nCookie: a=1; b=2\r\n";
    ASSERT_TRUE(s.sendBytes(reinterpret_cast<const unsigned char *>(head.data()), head.size(), 4096, 0, log,
                            nullptr));
    // The second piece cuts a header name in two.
    const std::string tail1 = "Proxy-Autho", tail2 = "rization: NTLM TlRMTVNTUAAB\r\nHost: x\r\n\r\n";
    ASSERT_TRUE(s.sendBytes(reinterpret_cast<const unsigned char *>(tail1.data()), tail1.size(), 4096, 0, log,
                            nullptr));
    ASSERT_TRUE(s.sendBytes(reinterpret_cast<const unsigned char *>(tail2.data()), tail2.size(), 4096, 0, log,
                            nullptr));
    DataBuffer line, header, body;
    ASSERT_TRUE(s.receiveLine(line, 0, log, nullptr));
    ASSERT_TRUE(s.receiveHeader(header, 0, log, nullptr));
    SocketReadParams rp;
    uint32_t count = 0;
    ASSERT_TRUE(s.readN(5, body, rp, log, count));
    EXPECT_EQ(s.getLastMarker(), 2);

    const std::string want = "\r\n---- Sending ----\r\n"
                             "GET / HTTP/1.1\r\nAuthorization: ********\r\nCookie: ********\r\n"
                             "Proxy-Authorization: ********\r\nHost: x\r\n\r\n"
                             "\r\n---- Received ----\r\n"
                             "HTTP/1.1 200 OK\r\nSet-Cookie: ********\r\nContent-Length: 5\r\n\r\nhello";
    const std::string got = qbtest::readFile(dir / "session.log");
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.find("SECRET"), std::string::npos);
    EXPECT_EQ(got.find("dXNlcjpwYXNzd29yZA"), std::string::npos);

    // Failures on the closed connection: the not-connected marker once.
    DataBuffer more;
    EXPECT_FALSE(s.receiveLine(more, 0, log, nullptr));
    s.closeConnection(1, log);
    EXPECT_FALSE(s.sendBytes(reinterpret_cast<const unsigned char *>("x"), 1, 1, 0, log, nullptr));
    EXPECT_FALSE(s.sendBytes(reinterpret_cast<const unsigned char *>("x"), 1, 1, 0, log, nullptr));
    const std::string after = qbtest::readFile(dir / "session.log");
    EXPECT_EQ(after, want + "\r\n---- Not Connected ----\r\n");
}

TEST(LoggedSocket, WithoutAPathNothingIsWrittenButMarkersAreFollowed)
{
    OneShotServer server("HTTP/1.0 204 No Content\r\n\r\n");
    qbtest::TempDir dir;
    LoggedSocket2 s;
    CollectLog log;
    bool lookupFailed = false;
    ASSERT_TRUE(s.socket().connectSocket("127.0.0.1", server.port(), 0, log, lookupFailed, nullptr));
    StringBuffer req("GET / HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(s.sendString(req, 4096, 0, log, nullptr));
    EXPECT_EQ(s.getLastMarker(), 1);
    DataBuffer header;
    ASSERT_TRUE(s.receiveHeader(header, 0, log, nullptr));
    EXPECT_EQ(s.getLastMarker(), 2);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
