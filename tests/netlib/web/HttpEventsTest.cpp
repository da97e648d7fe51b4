// The progress events a caller of the HTTP facade sees, recorded by the
// caller's own sink against http_engine_server.py on 127.0.0.1: the send and
// receive markers around every exchange, the chunked notice, and redirects
// with their two addresses, which the caller may refuse.
#include "../net/TlsTestSupport.h"
#include "TestUtil.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"
#include "netlib/web/ClsHttp.h"
#include "netlib/web/ClsHttpResponse.h"
#include "netlib/web/VqHttp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace qbtest;
using tlstest::freePort;
using tlstest::ServerProcess;

namespace {

// Writes each event as one word; redirects with their addresses (the port
// cut out so that the expectations read plainly).
class RecordingSink : public ProgressEvent {
public:
    explicit RecordingSink(std::string port) : m_port(std::move(port)) {}
    void SendBegin() override { events.push_back("SendBegin"); }
    void SendEnd(int ok) override { events.push_back("SendEnd" + std::to_string(ok)); }
    void ReceiveBegin() override { events.push_back("ReceiveBegin"); }
    void ReceiveEnd(int ok) override { events.push_back("ReceiveEnd" + std::to_string(ok)); }
    void ReadingChunked() override { events.push_back("Chunked"); }
    void ProgressInfo(const char *name, const char *value) override
    {
        if (std::string(name) == "HttpInfo" || std::string(name) == "HttpRedirect")
            events.push_back(std::string(name) + "=" + value);
    }
    void Redirect(const char *from, const char *to, bool *abort) override
    {
        events.push_back("Redirect " + shorten(from) + " -> " + shorten(to));
        if (abort)
            *abort = refuseRedirects;
    }
    std::string shorten(std::string url) const
    {
        const std::string p = ":" + m_port;
        const size_t at = url.find(p);
        return at == std::string::npos ? url : url.erase(at, p.size());
    }
    std::string joined() const
    {
        std::string all;
        for (const std::string &e : events)
            all += (all.empty() ? "" : ", ") + e;
        return all;
    }
    std::vector<std::string> events;
    bool refuseRedirects = false;

private:
    std::string m_port;
};

class HttpEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_port = freePort();
        m_server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"python3", QB_SOURCE_DIR "/tests/netlib/web/http_engine_server.py",
                                     std::to_string(m_port), m_dir.path().string()},
            m_port, m_dir / "stdout.log");
        ASSERT_TRUE(m_server->ready()) << readFile(m_dir / "stdout.log");
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<ServerProcess> m_server;
};

const char *kPair = "SendBegin, SendEnd1, ReceiveBegin, ReceiveEnd1";

TEST_F(HttpEvents, TheCallersSinkSeesEveryExchange)
{
    const std::string one = kPair;
    struct Case {
        const char *name;
        bool refuse;
        bool ok;
        std::function<bool(ClsHttp &, const OpCtx &)> run;
        std::string events;
    } cases[] = {
        {"plain GET", false, true,
         [&](ClsHttp &h, const OpCtx &c) {
             XString u;
             u.setFromUtf8(url("/r/0").c_str());
             DataBuffer out;
             return h.QuickGet(u, out, c) && out.getSize() == 7;
         },
         one},
        {"chunked GET", false, true,
         [&](ClsHttp &h, const OpCtx &c) {
             XString u;
             u.setFromUtf8(url("/chunked").c_str());
             DataBuffer out;
             return h.QuickGet(u, out, c) && out.getSize() == 256 * 40;
         },
         "SendBegin, SendEnd1, ReceiveBegin, HttpInfo=Reading chunked response., Chunked, ReceiveEnd1"},
        {"redirected GET", false, true,
         [&](ClsHttp &h, const OpCtx &c) {
             XString u;
             u.setFromUtf8(url("/r/2").c_str());
             DataBuffer out;
             return h.QuickGet(u, out, c) && out.getSize() == 7;
         },
         one + ", HttpRedirect=/r/1, Redirect http://127.0.0.1/r/2 -> http://127.0.0.1/r/1, " + one +
             ", HttpRedirect=/r/0, Redirect http://127.0.0.1/r/1 -> http://127.0.0.1/r/0, " + one},
        {"redirect refused", true, false,
         [&](ClsHttp &h, const OpCtx &c) {
             XString u;
             u.setFromUtf8(url("/r/2").c_str());
             DataBuffer out;
             return h.QuickGet(u, out, c);
         },
         one + ", HttpRedirect=/r/1, Redirect http://127.0.0.1/r/2 -> http://127.0.0.1/r/1"},
        {"download with the redirect refused", true, false,
         [&](ClsHttp &h, const OpCtx &c) {
             XString u, path;
             u.setFromUtf8(url("/r/1").c_str());
             path.setFromUtf8((m_dir / "refused.bin").c_str());
             const bool ok = h.Download(u, path, c);
             return ok || std::filesystem::exists(m_dir / "refused.bin");
         },
         one + ", HttpRedirect=/r/0, Redirect http://127.0.0.1/r/1 -> http://127.0.0.1/r/0"},
        {"MIME post", false, true,
         [&](ClsHttp &h, const OpCtx &c) {
             XString u, mime;
             u.setFromUtf8(url("/post").c_str());
             mime.setFromUtf8("Content-Type: text/plain\r\n\r\nposted");
             std::unique_ptr<ClsHttpResponse> r(h.PostMime(u, mime, c));
             return r != nullptr;
         },
         one},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClsHttp http;
        RecordingSink sink(std::to_string(m_port));
        sink.refuseRedirects = c.refuse;
        OpCtx ctx;
        ctx.pe = &sink;
        EXPECT_EQ(c.run(http, ctx), c.ok);
        EXPECT_EQ(sink.joined(), c.events);
    }
}

// The public wrapper forwards the same events to the caller's HttpProgressSink.
class WrapperSink : public HttpProgressSink {
public:
    void HttpBeginSend() override { events += "BeginSend "; }
    void HttpEndSend(int ok) override { events += "EndSend" + std::to_string(ok) + " "; }
    void HttpBeginReceive() override { events += "BeginReceive "; }
    void HttpEndReceive(int ok) override { events += "EndReceive" + std::to_string(ok) + " "; }
    void HttpChunked() override { events += "Chunked "; }
    std::string events;
};

TEST_F(HttpEvents, TheWrapperForwardsThemForARequestObject)
{
    struct Case {
        const char *path;
        const char *events;
    } cases[] = {{"/r/0", "BeginSend EndSend1 BeginReceive EndReceive1 "},
                 {"/chunked", "BeginSend EndSend1 BeginReceive Chunked EndReceive1 "}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        VqHttp http;
        WrapperSink sink;
        http.setProgressSink(&sink);
        VqHttpRequest req;
        req.SetPath(c.path);
        std::unique_ptr<VqHttpResponse> resp(http.SynchronousRequest("127.0.0.1", m_port, false, req));
        ASSERT_NE(resp, nullptr) << http.LastErrorTextCStr();
        EXPECT_EQ(sink.events, c.events);
    }
}

// A session-log file on the facade records every exchange of every
// connection in order, credentials and cookies masked.
TEST_F(HttpEvents, TheSessionLogRecordsEveryExchangeWithSecretsMasked)
{
    const std::string path = m_dir / "session.log";
    ClsHttp http;
    http.put_SessionLogFilename(path.c_str());
    http.settings().Login.setFromUtf8("anna");
    http.settings().m_password.setFromUtf8("s3cr\xc3\xa9t pw");
    XString u;
    u.setFromUtf8(url("/setcookie").c_str());
    DataBuffer out;
    ASSERT_TRUE(http.QuickGet(u, out));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()), "session=abc123");
    const std::string text = readFile(path);
    // Two exchanges: the redirect and the page it names, each a send and a receive.
    const std::string sending = "\r\n---- Sending ----\r\n", received = "\r\n---- Received ----\r\n";
    std::vector<size_t> marks;
    for (size_t at = 0; (at = text.find("\r\n---- ", at)) != std::string::npos; ++at)
        marks.push_back(at);
    ASSERT_EQ(marks.size(), 4u) << text;
    EXPECT_EQ(text.compare(marks[0], sending.size(), sending), 0) << text;
    EXPECT_EQ(text.compare(marks[1], received.size(), received), 0) << text;
    EXPECT_NE(text.find("GET /setcookie HTTP/1.1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("GET /showcookie HTTP/1.1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Set-Cookie: ********"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nCookie: ********"), std::string::npos) << text;
    EXPECT_EQ(text.find("abc123\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("YW5uYT"), std::string::npos) << "the Basic credentials of anna:... leaked\n" << text;
    EXPECT_NE(text.find("session=abc123"), std::string::npos) << "the body is logged as it came\n" << text;

    // Switched off: nothing more is written.
    http.put_SessionLogFilename("");
    ASSERT_TRUE(http.QuickGet(u, out));
    EXPECT_EQ(readFile(path), text);
}

} // namespace
