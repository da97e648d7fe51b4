// The HTTP GET over libcurl against servers started here on 127.0.0.1: the
// status and body arrive, a long body is cut, a silent server runs into the
// time-out, and only http and https addresses are asked.
#include "platform/HttpGet.h"
#include "platform/CurlLibrary.h"

#include "TestUtil.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// A server that answers one request with a fixed reply, or never when reply is empty.
class OneShotServer {
public:
    explicit OneShotServer(std::string reply) : m_reply(std::move(reply))
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(m_fd, 4);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            const int c = accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            char buf[4096];
            std::string request;
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                request.append(buf, size_t(n));
            }
            m_request = request;
            if (!m_reply.empty())
                (void)!write(c, m_reply.data(), m_reply.size());
            else
                usleep(1500 * 1000); // silent past the client's time-out
            close(c);
        });
    }
    ~OneShotServer()
    {
        shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        close(m_fd);
    }
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path)); }
    const std::string &request() const { return m_request; }

private:
    std::string m_reply;
    int m_fd = -1;
    int m_port = 0;
    std::string m_request;
    std::thread m_thread;
};

std::string httpReply(const char *status, const std::string &body)
{
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

TEST(HttpGet, StatusBodyAndCut)
{
    struct Case {
        const char *status;
        std::string body;
        qsizetype limit;
        long code;
        std::string expected;
    } cases[] = {{"200 OK", "hello", 100, 200, "hello"},
                 {"404 Not Found", "gone", 100, 404, "gone"},
                 {"200 OK", std::string(5000, 'x'), 2999, 200, std::string(2999, 'x')}};
    for (const Case &c : cases) {
        OneShotServer server(httpReply(c.status, c.body));
        qb::HttpGetRequest req;
        req.url = server.url("/a/b.php?ver=144");
        req.userAgent = QStringLiteral("probe/1");
        req.maxBodyBytes = c.limit;
        const qb::HttpGetReply r = qb::httpGet(req);
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.status, c.code);
        EXPECT_EQ(r.body.toStdString(), c.expected);
        EXPECT_EQ(server.request().rfind("GET /a/b.php?ver=144 HTTP/1.1\r\n", 0), 0u) << server.request();
        EXPECT_NE(server.request().find("\r\nUser-Agent: probe/1\r\n"), std::string::npos);
    }
}

TEST(HttpGet, SilentServerRunsIntoTheTimeOut)
{
    OneShotServer server("");
    qb::HttpGetRequest req;
    req.url = server.url("/");
    req.timeoutMs = 300;
    // The server never answers nor closes: without the time-out the call would not return.
    const qb::HttpGetReply r = qb::httpGet(req);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST(HttpGet, OnlyHttpAndHttpsAreAsked)
{
    for (const char *url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/", ""}) {
        qb::HttpGetRequest req;
        req.url = QLatin1String(url);
        const qb::HttpGetReply r = qb::httpGet(req);
        EXPECT_FALSE(r.ok) << url;
        EXPECT_TRUE(r.body.isEmpty()) << url;
    }
}

namespace {

// libcurl is opened when a transfer first needs it. A file that is missing,
// or a library that is not libcurl, is refused with the reason; the real one
// gives every call, and they work.
TEST(CurlLibrary, OpensOnlyALibraryWithEveryCall)
{
    struct Case {
        QString file;
        bool opens;
        const char *reasonHas;
    } cases[] = {
        {QStringLiteral("/nowhere/libcurl.so.4"), false, "cannot be loaded"},
        {QStringLiteral("libz.so.1"), false, "lacks curl_global_init"},
        {QStringLiteral("libcurl.so.4"), true, ""},
    };
    for (const Case &c : cases) {
        qb::CurlCalls calls;
        QString why;
        EXPECT_EQ(qb::openCurlLibrary(c.file, &calls, &why), c.opens) << c.file.toStdString();
        EXPECT_TRUE(why.contains(QLatin1String(c.reasonHas))) << why.toStdString();
        EXPECT_EQ(calls.easy_perform != nullptr, c.opens) << c.file.toStdString();
        if (c.opens) {
            EXPECT_STREQ(calls.easy_strerror(CURLE_COULDNT_CONNECT), "Couldn't connect to server");
        }
    }
    // The program's own opening, once, for every transfer.
    ASSERT_NE(qb::curlCalls(), nullptr);
    EXPECT_EQ(qb::curlCalls(), qb::curlCalls());
}

} // namespace
