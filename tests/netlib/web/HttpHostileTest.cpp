// Replies that break the rules of HTTP/1.1, sent byte for byte by
// raw_reply_server.py on 127.0.0.1: the engine (and qbtool http, whose --out
// file must survive a refused reply) and the upload (through qbtool upload)
// refuse what RFC 9110/9112 forbid, keep what real servers legitimately send,
// and expand coded bodies only as far as declared and allowed.
#include "../net/TlsTestSupport.h"
#include "RawReplyServer.h"
#include "netlib/NetTestUtil.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"
#include "netlib/web/VqUpload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>
#include <memory>
#include <thread>
#include <string>

using namespace qbtest;
using tlstest::CollectLog;
using tlstest::freePort;
using tlstest::ServerProcess;

namespace {

class RawReplies : public RawReplyServerTest {};

struct ReplyCase {
    const char *name;
    std::string bytes;
    bool ok;
    const char *errorOrBody; // the error logged, or the body delivered
};

std::vector<ReplyCase> replyCases()
{
    return {
        {"no-reason-hold", "HTTP/1.1 200\r\nX-Seen: yes\r\nContent-Length: 5\r\n\r\nhello", true, "hello"},
        {"empty-reason-hold", "HTTP/1.1 200 \r\nContent-Length: 2\r\n\r\nok", true, "ok"},
        {"equal-lengths-hold", "HTTP/1.1 200 OK\r\nContent-Length: 3, 3\r\nContent-Length: 3\r\n\r\nabc", true,
         "abc"},
        {"length-minus-one", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nxyz", false, "Content-Length"},
        {"length-with-letters", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\nxyz", false, "Content-Length"},
        {"two-lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", false,
         "two different Content-Length"},
        {"length-list", "HTTP/1.1 200 OK\r\nContent-Length: 3, 4\r\n\r\nabcd", false, "two different Content-Length"},
        {"huge-length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nabcd", false,
         "Content-Length"},
        {"huge-status", "HTTP/1.1 99999999999999999999 OK\r\nContent-Length: 1\r\n\r\nx", false, "status code"},
        {"negative-status", "HTTP/1.1 -200 OK\r\nContent-Length: 1\r\n\r\nx", false, "status code"},
        {"two-digit-status", "HTTP/1.1 20 OK\r\nContent-Length: 1\r\n\r\nx", false, "status code"},
        {"status-600", "HTTP/1.1 600 OK\r\nContent-Length: 1\r\n\r\nx", false, "status code"},
        {"nul-in-location",
         std::string("HTTP/1.1 302 Found\r\nLocation: /no-reason-hold") + std::string(1, '\0') +
             ".evil.example/\r\nContent-Length: 0\r\n\r\n",
         false, "NUL"},
        {"bare-html", "<HTML><body>An old server's page</body></HTML>\n", true,
         "<HTML><body>An old server's page</body></HTML>\n"},
        {"not-http", "SSH-2.0-OpenSSH_9.2\r\n\r\nnothing for a browser", false, "Invalid response header received"},
        {"chunk-not-hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", false,
         "chunk size"},
        {"chunk-trailing-garbage", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3x\r\nabc\r\n0\r\n\r\n",
         false, "chunk size"},
    };
}

TEST_F(RawReplies, TheEngineRefusesWhatHttpForbidsAndKeepsWhatServersSend)
{
    for (const ReplyCase &c : replyCases())
        reply(c.name, c.bytes);
    for (const ReplyCase &c : replyCases()) {
        SCOPED_TRACE(c.name);
        HttpConnPool pool;
        HttpControl settings;
        // A client that waited for the close instead of counting fails on this.
        settings.ReadTimeoutSec = 3;
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        const bool ok = pool.quickRequest(url(c.name), settings, body, result, log, nullptr);
        ASSERT_EQ(ok, c.ok) << log.allErrors();
        if (c.ok) {
            EXPECT_EQ(str(body), c.errorOrBody);
            EXPECT_EQ(result.m_responseHeader.getStatusCode(), 200);
        } else {
            EXPECT_TRUE(log.hasError(c.errorOrBody)) << log.allErrors();
        }
    }
    // The fields of a status line without a reason phrase are read.
    HttpConnPool pool;
    HttpControl settings;
    DataBuffer body;
    HttpResult result;
    CollectLog log;
    ASSERT_TRUE(pool.quickRequest(url("no-reason-hold"), settings, body, result, log, nullptr));
    StringBuffer seen;
    EXPECT_TRUE(result.m_responseHeader.getHeaderField("X-Seen", seen));
    EXPECT_STREQ(seen.getString(), "yes");
}

TEST_F(RawReplies, CodedBodiesExpandOnlyAsFarAsAllowed)
{
    struct Case {
        const char *path;
        int64_t limit; // -1: the default
        bool ok;
    } cases[] = {{"bomb/2", 1 << 20, false}, {"bomb/2", 4 << 20, true}, {"bomb/100", -1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
        HttpConnPool pool;
        HttpControl settings;
        if (c.limit >= 0)
            settings.MaxDecodedSize = c.limit;
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        EXPECT_EQ(pool.quickRequest(url(c.path), settings, body, result, log, nullptr), c.ok) << log.allErrors();
        if (c.ok)
            EXPECT_EQ(body.getSize(), 2u << 20);
        else
            EXPECT_TRUE(log.hasError("decoded response would be larger")) << log.allErrors();
    }
}

TEST_F(RawReplies, QbtoolHttpLeavesTheOutputFileAloneWhenTheReplyIsRefused)
{
    for (const ReplyCase &c : replyCases())
        reply(c.name, c.bytes);
    const std::string out = m_dir / "out.bin";
    for (const ReplyCase &c : replyCases()) {
        SCOPED_TRACE(c.name);
        writeFile(out, "the user's own file");
        auto r = run(qbtool() + " http get " + shellQuote(url(c.name)) + " --out " + shellQuote(out) + " 2>&1");
        if (c.ok) {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(readFile(out), c.errorOrBody);
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_NE(r.out.find(c.errorOrBody), std::string::npos) << r.out;
            EXPECT_EQ(readFile(out), "the user's own file");
        }
    }
    // The password never comes from the command line.
    auto r = run(qbtool() + " http get " + shellQuote(url("no-reason-hold")) + " --user u --password secret 2>&1");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("QB_HTTP_PASSWORD"), std::string::npos) << r.out;
}

TEST_F(RawReplies, TheUploadReadsItsReplyByTheSameRules)
{
    for (const ReplyCase &c : replyCases())
        reply(c.name, c.bytes);
    reply("gzip-declared-corrupt", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 12\r\n\r\n" +
                                       std::string("\x1f\x8b\x08", 3) + std::string(1, '\0') + "garbage!");
    struct Case {
        std::string path;
        bool ok;
        const char *errorOrBody;
    };
    std::vector<Case> cases;
    for (const ReplyCase &c : replyCases()) {
        // A redirect is the caller's business for the upload, and a reply without a
        // status line is an error for it (no browser's leniency): those are the engine's.
        const std::string name = c.name;
        if (name != "nul-in-location" && name != "bare-html" && name != "not-http")
            cases.push_back({c.name, c.ok, c.errorOrBody});
    }
    cases.push_back({"gzip-declared-corrupt", false, "decode"});
    cases.push_back({"bomb/100", false, "decoded response would be larger"});
    // Bytes that merely look like gzip stay as the server sent them: on a
    // command line of its own; the other cases through one batch.
    auto raw = run("timeout 60 " + qbtool() + " upload --url " + shellQuote(url("gzipraw")) + " --field a=b");
    EXPECT_EQ(raw.exitCode, 0);
    ASSERT_GT(raw.out.size(), 6u);
    EXPECT_EQ(raw.out.substr(0, 6), "200\n\x1f\x8b");
    std::vector<std::vector<std::string>> lines;
    for (const Case &c : cases)
        lines.push_back({"upload", "--url", url(c.path), "--field", "a=b"});
    const auto results = runBatch(lines, "timeout 300 ");
    ASSERT_EQ(results.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.path);
        const BatchResult &r = results[i];
        if (c.ok) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out + r.err, std::string("200\n") + c.errorOrBody);
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
            EXPECT_NE((r.out + r.err).find(c.errorOrBody), std::string::npos) << r.out << r.err;
        }
    }
}

// Replies whose header or body comes a byte every 0.3 s, 9 s in all: no
// single wait reaches the read time-out, so only a bound on the whole stops
// them. The bounds are lowered to 2 s here (the defaults: qbtool_web_test).
std::vector<std::pair<std::string, std::string>> trickledReplies()
{
    std::string bytes, chunks;
    for (int i = 0; i < 30; ++i) {
        bytes += "z<PAUSE>";
        chunks += "1\r\nz\r\n<PAUSE>";
    }
    return {
        {"header-trickle", "HTTP/1.1 200 OK\r\nX-Slow: " + bytes + "\r\n\r\n"},
        {"404-trickle-hold", "HTTP/1.1 404 Not Found\r\n\r\n" + bytes},
        {"404-length-trickle", "HTTP/1.1 404 Not Found\r\nContent-Length: 30\r\n\r\n" + bytes},
        {"404-chunked-trickle", "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n"},
        {"302-length-trickle", "HTTP/1.1 302 Found\r\nLocation: /done\r\nContent-Length: 30\r\n\r\n" + bytes},
        // A body the caller asked for is bounded by each wait only.
        {"200-length-trickle", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n" + bytes.substr(0, 80)},
        {"done", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone"},
    };
}

struct TrickleCase {
    const char *name;
    bool ok;
    int status;
    const char *bodyOrError; // the body's start, or the error logged
    bool bounded;            // over at the bound; else the whole 3 s of the body
};

// The trickled replies and how each ends; a redirect ends with the page it
// leads to where the client follows it, else with its own body.
std::vector<TrickleCase> trickleCases(bool followsRedirect)
{
    return {
        {"header-trickle", false, 0, "The server did not send the whole response header within 2 s.", true},
        {"404-trickle-hold", true, 404, "zz", true},
        {"404-length-trickle", true, 404, "zz", true},
        {"404-chunked-trickle", true, 404, "zz", true},
        followsRedirect ? TrickleCase{"302-length-trickle", true, 200, "done", true}
                        : TrickleCase{"302-length-trickle", true, 302, "zz", true},
        {"200-length-trickle", true, 200, "zzzzzzzzzz", false},
    };
}

// How long a trickled reply took: over soon after the 2 s bound where it is
// bounded, else the whole 3 s of its body.
void expectTrickleTime(const TrickleCase &c, double took)
{
    if (c.bounded) {
        EXPECT_GT(took, 1.8);
        EXPECT_LT(took, 6) << "the peer trickles for 9 s";
    } else {
        EXPECT_GT(took, 2.5);
    }
}

TEST_F(RawReplies, ATrickledBodyThatIsOnlyShownOrThrownAwayIsBoundedAsAWhole)
{
    for (const auto &r : trickledReplies())
        reply(r.first, r.second);
    for (const TrickleCase &c : trickleCases(true)) {
        SCOPED_TRACE(c.name);
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = fetch(c.name, body, result, log, 2);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(ok, c.ok) << log.allErrors();
        const std::string got(reinterpret_cast<const char *>(body.getData()), body.getSize());
        if (c.ok) {
            EXPECT_EQ(result.m_responseHeader.getStatusCode(), c.status);
            EXPECT_EQ(got.rfind(c.bodyOrError, 0), 0u) << got;
        } else {
            EXPECT_TRUE(log.hasError(c.bodyOrError)) << log.allErrors();
        }
        expectTrickleTime(c, took);
    }
}

// The upload reads its reply by the same bounds, its idle time-out the
// bound: the header always, the body of a reply that is no success (the
// upload follows no redirect, so that body is only shown).
TEST_F(RawReplies, TheUploadBoundsATrickledReplyAsAWhole)
{
    for (const auto &r : trickledReplies())
        reply(r.first, r.second);
    for (const TrickleCase &c : trickleCases(false)) {
        SCOPED_TRACE(c.name);
        VqUpload up;
        up.SetHostname("127.0.0.1");
        up.SetPort(m_port);
        up.SetPath((std::string("/") + c.name).c_str());
        up.SetIdleTimeoutMs(2000);
        up.AddParam("k", "v");
        const auto start = std::chrono::steady_clock::now();
        const bool ok = up.BlockingUpload();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const char *err = up.LastErrorTextCStr();
        const std::string log = err ? err : "";
        ASSERT_EQ(ok, c.ok) << log;
        if (c.ok) {
            EXPECT_EQ(up.GetResponseStatus(), c.status);
            VqByteData b;
            up.GetResponseBody(b);
            const std::string got(reinterpret_cast<const char *>(b.getData()), b.getSize());
            EXPECT_EQ(got.rfind(c.bodyOrError, 0), 0u) << got;
        } else {
            EXPECT_NE(log.find(c.bodyOrError), std::string::npos) << log;
        }
        expectTrickleTime(c, took);
    }
}

// A proxy that trickles its answer to CONNECT runs into the connect
// time-out as a whole; the failure names the proxy, since no byte of the
// TLS handshake went out (it blamed the handshake).
TEST_F(RawReplies, AProxyTricklingItsTunnelAnswerIsNamedInTheFailure)
{
    std::string slow;
    for (int i = 0; i < 30; ++i)
        slow += "z<PAUSE>";
    // This server plays the proxy: the CONNECT target names the reply file.
    reply("127.0.0.1:9", "HTTP/1.1 200 Connection established\r\nX-Slow: " + slow + "\r\n\r\n");
    HttpConnPool pool;
    HttpControl settings;
    settings.ConnectTimeoutSec = 2;
    settings.ProxyHostname.setFromUtf8("127.0.0.1");
    settings.ProxyPort = m_port;
    DataBuffer body;
    HttpResult result;
    CollectLog log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pool.quickRequest("https://127.0.0.1:9/", settings, body, result, log, nullptr));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(log.errors.empty());
    EXPECT_NE(log.errors.back().find("The proxy server did not open the tunnel within 2 s."), std::string::npos)
        << log.allErrors();
    EXPECT_FALSE(log.hasError("TLS handshake")) << log.allErrors();
    EXPECT_GT(took, 1.8);
    EXPECT_LT(took, 6) << "the proxy trickles for 9 s";
}

TEST(QbtoolUpload, AUrlPasswordIsNeverShown)
{
    const std::string secret = "s3cretPw";
    struct Case {
        std::string url;
        int exitCode;
    } cases[] = {
        {"http://anna:" + secret + "@127.0.0.1:" + std::to_string(freePort()) + "/up", 1},
        {"http://anna:" + secret + "@/up", 2},
    };
    for (const Case &c : cases) {
        auto r = run("timeout 60 " + qbtool() + " upload --url " + shellQuote(c.url) + " --field a=b 2>&1");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
    }
}

} // namespace

namespace {

// Bytes beyond what a reply announced answer no request: a connection that
// carried them is closed, and the next request (a redirect, an
// authentication retry, the pool's next request) goes out on a new one.
TEST_F(RawReplies, BytesBeyondAnAnnouncedReplyAreNeverTakenAsTheNextReply)
{
    const std::string fake = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nFAKE";
    reply("keep-real", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nREAL");
    reply("keep-auth.auth", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nREAL");
    struct Case {
        const char *name;
        std::string bytes;
        const char *verb;
        const char *firstBody;  // what the first request delivers
        bool digest;            // the settings hold a Digest login
        int waitMs;             // pause before the pool's next request
        const char *secondPath; // the pool's next request, or none
    } cases[] = {
        {"keep-redirect", "HTTP/1.1 302 Found\r\nLocation: /keep-real\r\nContent-Length: 5\r\n\r\nabcde" + fake, "GET",
         "REAL", false, 0, nullptr},
        {"keep-auth",
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n1\", qop=\"auth\"\r\n"
         "Content-Length: 3\r\n\r\nno!" + fake,
         "GET", "REAL", true, 0, nullptr},
        {"keep-length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello" + fake, "GET", "hello", false, 0,
         "keep-real"},
        {"keep-length-late", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello<PAUSE>" + fake, "GET", "hello", false,
         700, "keep-real"},
        {"keep-chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" + fake, "GET",
         "hello", false, 0, "keep-real"},
        {"keep-head", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello" + fake, "HEAD", "", false, 0, "keep-real"},
        {"keep-both-framings",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 60\r\n\r\n5\r\nhello\r\n0\r\n\r\n<PAUSE>" +
             fake,
         "GET", "hello", false, 0, "keep-real"},
    };
    for (const Case &c : cases)
        reply(c.name, c.bytes);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpConnPool pool;
        HttpControl settings;
        settings.ReadTimeoutSec = 5;
        if (c.digest) {
            settings.Login.setFromUtf8("anna");
            settings.m_password.setFromUtf8("pw");
            settings.DigestAuth = true;
        }
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        OutputDataBuffer out(&body);
        ASSERT_TRUE(pool.request(c.verb, url(c.name), nullptr, {}, settings, out, result, log, nullptr))
            << log.allErrors();
        EXPECT_EQ(result.m_responseHeader.getStatusCode(), 200);
        EXPECT_EQ(str(body), c.firstBody);
        if (!c.secondPath)
            continue;
        if (c.waitMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(c.waitMs));
        DataBuffer second;
        HttpResult secondResult;
        ASSERT_TRUE(pool.quickRequest(url(c.secondPath), settings, second, secondResult, log, nullptr))
            << log.allErrors();
        EXPECT_EQ(str(second), "REAL");
    }
    // The same redirect through qbtool http: the file gets the real answer.
    const std::string out = m_dir / "out.bin";
    auto r = run(qbtool() + " http get " + shellQuote(url("keep-redirect")) + " --out " + shellQuote(out) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(readFile(out), "REAL");
}

} // namespace
