// The progress events a caller of the HTTP facade sees, recorded by the
// caller's own sink against http_engine_server.py on 127.0.0.1: the send and
// receive markers around every exchange, the chunked notice, and redirects
// with their two addresses, which the caller may refuse.
#include "../net/TlsTestSupport.h"
#include "Tinyproxy.h"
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
#include <iostream>
#include <memory>
#include <set>
#include <unistd.h>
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
        // Only these two names are recorded. Notices with other names are dropped, so the expected
        // strings below cover just part of what the engine reports; SequenceSink further down
        // records the rest.
        if (std::string(name) == "HttpInfo" || std::string(name) == "HttpRedirect")
            events.push_back(std::string(name) + "=" + value);
    }
    void Redirect(const char *from, const char *to, bool *abort) override
    {
        // The event is recorded before the answer is given, so a refused redirect still shows up
        // as the last entry of the list.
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
    // Copied into *abort on each redirect, so it has to be set before the request starts; the
    // default lets redirects through.
    bool refuseRedirects = false;

private:
    std::string m_port;
};

// Starts one server process per test on a port of its own. Members are destroyed in reverse order
// of declaration, so m_server goes before m_dir, the directory the server was given on its command
// line and whose stdout.log is named for it.
class HttpEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The port is chosen first because the same number goes to the script's command line, to
        // ServerProcess and later into each address built by url().
        m_port = freePort();
        m_server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"python3", QB_SOURCE_DIR "/tests/netlib/web/http_engine_server.py",
                                     std::to_string(m_port), m_dir.path().string()},
            m_port, m_dir / "stdout.log");
        // A fatal failure in SetUp keeps the test body from running, so a server that did not come
        // up is reported once, with its own output, and not as a string of failed requests.
        ASSERT_TRUE(m_server->ready()) << readFile(m_dir / "stdout.log");
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<ServerProcess> m_server;
};

// What RecordingSink notes for one complete exchange whose body is not chunked. The 1 after
// SendEnd and ReceiveEnd is the ok argument.
const char *kPair = "SendBegin, SendEnd1, ReceiveBegin, HttpInfo=Begin reading response, HttpInfo=Begin reading "
                    "response body..., HttpInfo=Finished reading response, ReceiveEnd1";

// Runs each row of the table with a fresh ClsHttp and a fresh sink, so neither events nor
// connection state pass from one case to the next. The rows are compared both by the call's result
// and by the joined event list.
TEST_F(HttpEvents, TheCallersSinkSeesEveryExchange)
{
    // A std::string copy, because the rows below join it with literals by +, which two plain char
    // pointers do not allow.
    const std::string one = kPair;
    struct Case {
        const char *name;
        // Handed to the sink as its answer to redirects; ok is the value run must return, which is
        // false for the refused cases.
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
             // The size is checked along with the result, so a call that reports success with a
             // short or empty body fails the case.
             return h.QuickGet(u, out, c) && out.getSize() == 7;
         },
         one},
        {"chunked GET", false, true,
         [&](ClsHttp &h, const OpCtx &c) {
             XString u;
             u.setFromUtf8(url("/chunked").c_str());
             DataBuffer out;
             // The caller must get 10240 bytes, the decoded body without the chunk size lines.
             return h.QuickGet(u, out, c) && out.getSize() == 256 * 40;
         },
         "SendBegin, SendEnd1, ReceiveBegin, HttpInfo=Begin reading response, HttpInfo=Begin reading response "
         "body..., HttpInfo=Reading chunked response., Chunked, HttpInfo=Finished reading response, ReceiveEnd1"},
        {"redirected GET", false, true,
         [&](ClsHttp &h, const OpCtx &c) {
             XString u;
             u.setFromUtf8(url("/r/2").c_str());
             DataBuffer out;
             // /r/2 leads to /r/1 and that to /r/0, so three exchanges are expected with two
             // redirects between them. Only the last body, 7 bytes long, may be left in out.
             // HttpRedirect carries the target as a bare path, while the Redirect callback gets
             // both full addresses.
             return h.QuickGet(u, out, c) && out.getSize() == 7;
         },
         one + ", HttpRedirect=/r/1, Redirect http://127.0.0.1/r/2 -> http://127.0.0.1/r/1, " + one +
             ", HttpRedirect=/r/0, Redirect http://127.0.0.1/r/1 -> http://127.0.0.1/r/0, " + one},
        {"redirect refused", true, false,
         [&](ClsHttp &h, const OpCtx &c) {
             XString u;
             u.setFromUtf8(url("/r/2").c_str());
             DataBuffer out;
             // Must return false. The expected list stops right after the redirect, which shows
             // that no second request was sent once the sink refused.
             return h.QuickGet(u, out, c);
         },
         one + ", HttpRedirect=/r/1, Redirect http://127.0.0.1/r/2 -> http://127.0.0.1/r/1"},
        {"download with the redirect refused", true, false,
         [&](ClsHttp &h, const OpCtx &c) {
             XString u, path;
             u.setFromUtf8(url("/r/1").c_str());
             path.setFromUtf8((m_dir / "refused.bin").c_str());
             const bool ok = h.Download(u, path, c);
             // Also true if a file was left behind, so the expected false means both that the
             // download failed and that refused.bin was not created.
             return ok || std::filesystem::exists(m_dir / "refused.bin");
         },
         one + ", HttpRedirect=/r/0, Redirect http://127.0.0.1/r/1 -> http://127.0.0.1/r/0"},
        {"MIME post", false, true,
         [&](ClsHttp &h, const OpCtx &c) {
             XString u, mime;
             u.setFromUtf8(url("/post").c_str());
             // The empty line parts the MIME header from its body, "posted".
             mime.setFromUtf8("Content-Type: text/plain\r\n\r\nposted");
             // The returned object belongs to the caller, hence the unique_ptr; a null pointer
             // counts as failure.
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
        // The context holds just the address of the sink, which therefore has to live until the
        // request is over.
        ctx.pe = &sink;
        EXPECT_EQ(c.run(http, ctx), c.ok);
        EXPECT_EQ(sink.joined(), c.events);
    }
}

// Every notice of a request in order: callbacks by name, and named values,
// with the value where it is the same on every run.
class SequenceSink : public ProgressEvent {
public:
    void SendBegin() override { events.push_back("SendBegin"); }
    void SendEnd(int ok) override { events.push_back("SendEnd" + std::to_string(ok)); }
    void ReceiveBegin() override { events.push_back("ReceiveBegin"); }
    void ReceiveEnd(int ok) override { events.push_back("ReceiveEnd" + std::to_string(ok)); }
    void ReadingChunked() override { events.push_back("ReadingChunked"); }
    void Redirect(const char *, const char *, bool *abort) override
    {
        events.push_back("Redirect");
        // Redirects are always followed here, so the cases using this sink see the whole chain.
        if (abort)
            *abort = false;
    }
    void ProgressInfo(const char *name, const char *value) override
    {
        // Names outside this set are recorded without their value. A request header, for example,
        // contains the port and would differ between runs.
        static const std::set<std::string> withValue = {"HttpInfo",     "HttpAuth",         "HttpCacheHit",
                                                        "CookieToSend", "HttpStatusCode",   "ResponseContentLength",
                                                        "UnGzippedLength", "HttpRedirect"};
        if (std::string(name) == "ChunkSize") {
            // One entry for a run of chunk sizes: the first and the last.
            if (!events.empty() && events.back().rfind("ChunkSize=", 0) == 0) {
                // The entry is rewritten in place. For sizes 26, 26, 0 it goes from "ChunkSize=26"
                // to "ChunkSize=26..26" and then "ChunkSize=26..0": the first time find gives npos
                // and substr keeps the whole entry, later it cuts off the old last size. Any other
                // event in between starts a new entry.
                std::string &run = events.back();
                run = run.substr(0, run.find("..")) + ".." + value;
            } else {
                events.push_back(std::string("ChunkSize=") + value);
            }
            return;
        }
        events.push_back(withValue.count(name) ? std::string(name) + "=" + value : std::string(name));
        // The header text is kept apart from the event list, so that the test can search it
        // without its varying content entering the comparison.
        if (std::string(name) == "RequestHeader")
            requestHeaders.push_back(value);
    }
    // Joined by line breaks, the same separator lines() uses, so a mismatch is shown by gtest line
    // by line.
    std::string joined() const
    {
        std::string all;
        for (const std::string &e : events)
            all += (all.empty() ? "" : "\n") + e;
        return all;
    }
    std::vector<std::string> events;
    std::vector<std::string> requestHeaders;
};

// A part may itself hold several lines. That lets blocks such as connect and ask, already built by
// this function, be nested in a longer list and still match SequenceSink::joined().
std::string lines(std::initializer_list<std::string> parts)
{
    std::string all;
    for (const std::string &p : parts)
        all += (all.empty() ? "" : "\n") + p;
    return all;
}

// The notices of whole requests against http_engine_server.py (and tinyproxy
// for a proxy login), in the order they come.
TEST_F(HttpEvents, EveryRequestTellsItsStepsInOrder)
{
    // Both directories start out empty: the first request of the cookie case has no cookie to
    // send, and the first run of the cache case finds no stored page.
    const TempDir cookies, cache;
    std::unique_ptr<ServerProcess> proxy;
    if (haveTinyproxy()) {
        proxy = startTinyproxy(m_dir, "tinyproxy", "");
        ASSERT_TRUE(proxy->ready()) << readFile(m_dir / "tinyproxy.out");
    }
    // The 0 is never used for a request, as the proxy case is skipped when there is no proxy.
    const int proxyPort = proxy ? proxy->port() : 0;
    // A new connection, a request and its response header.
    const std::string connect = lines({"HttpRequestBegin", "SocketConnect", "SocketConnected"});
    const std::string ask = lines({"RequestHeader", "SendBegin", "SendEnd1", "ReceiveBegin",
                                   "HttpInfo=Begin reading response", "ResponseHeader"});
    // The notices that follow the response header when the body has a known length. The length is
    // text so that Python's printed number can be used the same way; body(200, "7") gives five
    // lines from HttpStatusCode=200 to ReceiveEnd1.
    auto body = [](int status, const std::string &length) {
        return lines({"HttpStatusCode=" + std::to_string(status), "HttpInfo=Begin reading response body...",
                      "ResponseContentLength=" + length, "HttpInfo=Finished reading response", "ReceiveEnd1"});
    };
    // The server's gzip body for /coded/gzip, as long as Python makes it.
    const auto gz = run("python3 -c " + shellQuote("import gzip\nprint(len(gzip.compress(bytes((i * 7 + i // 100) "
                                                   "% 256 for i in range(150000)))), end='')"));
    // The compressed length depends on the zlib behind Python, so it is asked for and not written
    // down. The end='' matters, as a trailing line break would end up in the expected
    // ResponseContentLength line.
    ASSERT_EQ(gz.exitCode, 0);
    struct Case {
        const char *name;
        std::string path;
        std::function<void(HttpControl &)> setup;
        // With more than one run, events lists the notices of all runs together, because they
        // share one sink.
        int runs; // the same request again on the same object
        std::string events;
    } cases[] = {
        {"Content-Length", "/r/0", [](HttpControl &) {}, 1, lines({connect, ask, body(200, "7")})},
        {"chunked", "/chunked", [](HttpControl &) {}, 1,
         lines({connect, ask, "HttpStatusCode=200", "HttpInfo=Begin reading response body...",
                "HttpInfo=Reading chunked response.", "ReadingChunked", "ChunkSize=26..0",
                "HttpInfo=Finished reading response", "ReceiveEnd1"})},
        {"gzip", "/coded/gzip", [](HttpControl &) {}, 1,
         lines({connect, ask, "HttpStatusCode=200", "HttpInfo=Begin reading response body...",
                "ResponseContentLength=" + gz.out, "HttpInfo=Finished reading response",
                "HttpInfo=UnGzipping response data", "UnGzippedLength=150000", "ReceiveEnd1"})},
        {"Basic login", "/r/0",
         [](HttpControl &s) {
             // With Basic the login notice comes before the first RequestHeader, so the
             // credentials go out at once and a single exchange is enough.
             s.Login.setFromUtf8("anna");
             s.m_password.setFromUtf8("pw");
         },
         1, lines({connect, "HttpAuth=Adding Basic Authentication Header", ask, body(200, "7")})},
        {"Digest login", "/digest/x",
         [](HttpControl &s) {
             s.Login.setFromUtf8("anna");
             s.m_password.setFromUtf8("s3cr\xc3\xa9t pw");
             // Digest needs the server's challenge first: the request is answered with 401, its
             // 5-byte body is read to the end, and a second request follows. That one has
             // HttpRequestBegin but no SocketConnect, so the connection is kept.
             s.DigestAuth = true;
         },
         1,
         lines({connect, ask, body(401, "5"), "HttpAuth=Starting Digest Authentication", "HttpRequestBegin", ask,
                body(200, "23")})},
        {"no login for a 401", "/digest/x", [](HttpControl &) {}, 1, lines({connect, ask, body(401, "5")})},
        {"redirect with a cookie, then the cookie sent", "/setcookie",
         [&](HttpControl &s) { s.CookieDir.setString(cookies.path().c_str()); }, 1,
         lines({connect, ask, "SavingCookie", "HttpStatusCode=302", "HttpInfo=Begin reading response body...",
                "HttpInfo=Finished reading response", "ReceiveEnd1", "HttpRedirect=/showcookie", "Redirect",
                "HttpRequestBegin", "CookieToSend=session=abc123", ask, body(200, "14")})},
        {"cache hit", "/r/0",
         [&](HttpControl &s) {
             s.m_fileCache.addRoot(cache.path().c_str());
             // Both flags are needed: the first run fetches the page and stores it, the second
             // takes it from the cache. Its two notices contain no connect, send or receive.
             s.m_cacheControl.updateCacheFlag = s.m_cacheControl.fetchFromCacheFlag = true;
         },
         2, lines({connect, ask, body(200, "7"), "HttpRequestBegin", "HttpCacheHit=Returning page from cache."})},
        {"proxy login", "/r/0",
         [&](HttpControl &s) {
             s.ProxyHostname.setFromUtf8("127.0.0.1");
             // The same page is fetched through the proxy, and the expected notices differ from a
             // direct request only by the HttpAuth line.
             s.ProxyPort = proxyPort;
             s.ProxyLogin.setFromUtf8("porter");
             s.m_proxyPassword.setFromUtf8("gatepass7");
         },
         1, lines({connect, "HttpAuth=Adding Proxy Authentication Header", ask, body(200, "7")})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Tested before setup is called, so the proxy settings are never applied with port 0. The
        // skip is printed, since the test as a whole still passes.
        if (std::string(c.name) == "proxy login" && !proxy) {
            std::cerr << "tinyproxy is not installed: the proxy login case is left out\n";
            continue;
        }
        ClsHttp http;
        // The settings belong to this one object and have to be in place before the first
        // QuickGet.
        c.setup(http.settings());
        SequenceSink sink;
        OpCtx ctx;
        ctx.pe = &sink;
        XString u;
        u.setFromUtf8(url(c.path).c_str());
        // The object and the sink stay the same over the runs, while the output buffer is new each
        // time. The cases are judged by their events, not by the result of the call, as some of
        // them end in a 401.
        for (int i = 0; i < c.runs; ++i) {
            DataBuffer out;
            http.QuickGet(u, out, ctx);
        }
        EXPECT_EQ(sink.joined(), c.events);
        // The proxy password in clear text must not turn up in any header shown to the sink. This
        // is checked for every case that runs.
        for (const std::string &h : sink.requestHeaders)
            EXPECT_EQ(h.find("gatepass7"), std::string::npos) << h;
    }
}

// The public wrapper forwards the same events to the caller's HttpProgressSink.
class WrapperSink : public HttpProgressSink {
public:
    // Each word ends with a blank, which is why the expected strings below end with one too.
    void HttpBeginSend() override { events += "BeginSend "; }
    void HttpEndSend(int ok) override { events += "EndSend" + std::to_string(ok) + " "; }
    void HttpBeginReceive() override { events += "BeginReceive "; }
    void HttpEndReceive(int ok) override { events += "EndReceive" + std::to_string(ok) + " "; }
    void HttpChunked() override { events += "Chunked "; }
    std::string events;
};

// Goes through VqHttp and a request object, where the other tests use ClsHttp, and checks that the
// send, receive and chunked callbacks arrive in the same order.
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
        // Set before the request, or its events would be missed; the sink has to outlive the call.
        http.setProgressSink(&sink);
        VqHttpRequest req;
        // Only the path is set on the request; host and port are passed to SynchronousRequest.
        req.SetPath(c.path);
        std::unique_ptr<VqHttpResponse> resp(http.SynchronousRequest("127.0.0.1", m_port, false, req));
        // A fatal check, so a null response ends the whole test, not just this case, and prints
        // the object's last error text.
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
    // The name is set before the request so that the log holds the first exchange too.
    http.put_SessionLogFilename(path.c_str());
    // The login makes the requests carry credentials, which gives the masking checks below
    // something to find.
    http.settings().Login.setFromUtf8("anna");
    http.settings().m_password.setFromUtf8("s3cr\xc3\xa9t pw");
    XString u;
    u.setFromUtf8(url("/setcookie").c_str());
    DataBuffer out;
    ASSERT_TRUE(http.QuickGet(u, out));
    // The page at the end of the redirect returns the cookie it was sent, so this proves that the
    // cookie set by the first response went out with the second request.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()), "session=abc123");
    const std::string text = readFile(path);
    // Two exchanges: the redirect and the page it names, each a send and a receive.
    const std::string sending = "\r\n---- Sending ----\r\n", received = "\r\n---- Received ----\r\n";
    // Collects the offset of each section heading. The ++at moves past the start of the heading
    // just found; without it find would return the same place for ever.
    std::vector<size_t> marks;
    for (size_t at = 0; (at = text.find("\r\n---- ", at)) != std::string::npos; ++at)
        marks.push_back(at);
    // Fatal, because marks[0] and marks[1] are indexed next. The four are send, receive, send,
    // receive, of which the first two are compared by name.
    ASSERT_EQ(marks.size(), 4u) << text;
    EXPECT_EQ(text.compare(marks[0], sending.size(), sending), 0) << text;
    EXPECT_EQ(text.compare(marks[1], received.size(), received), 0) << text;
    EXPECT_NE(text.find("GET /setcookie HTTP/1.1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("GET /showcookie HTTP/1.1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Set-Cookie: ********"), std::string::npos) << text;
    // The leading line break ties the match to a header that starts with Cookie, so the Set-Cookie
    // line cannot satisfy it.
    EXPECT_NE(text.find("\r\nCookie: ********"), std::string::npos) << text;
    // A cookie value left in a header would stand at the end of its line. The same text in the
    // logged body is not followed by a line break, so it does not trip this check.
    EXPECT_EQ(text.find("abc123\r\n"), std::string::npos) << text;
    // Six base64 characters cover 36 bits, all of them from the 40 bits of "anna:", so the match
    // does not depend on the password that follows.
    EXPECT_EQ(text.find("YW5uYT"), std::string::npos) << "the Basic credentials of anna:... leaked\n" << text;
    EXPECT_NE(text.find("session=abc123"), std::string::npos) << "the body is logged as it came\n" << text;

    // Switched off: nothing more is written.
    http.put_SessionLogFilename("");
    // A full request with its redirect, which would add four more sections if logging were still
    // on; the file must equal the text read earlier.
    ASSERT_TRUE(http.QuickGet(u, out));
    EXPECT_EQ(readFile(path), text);
}

} // namespace
