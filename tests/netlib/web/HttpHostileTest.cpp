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
#include "netlib/base/ContentCoding.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/XString.h"
#include "netlib/web/ClsHttp.h"
#include "netlib/web/ClsHttpResponse.h"
#include "netlib/web/ClsUpload.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"
#include "netlib/web/VqUpload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <map>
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

// How a trickled reply ended (`ends`: the server's word on it): the client
// hung up on it at the 2 s bound where it is bounded (the peer trickles for
// 9 s), else it took the whole 3 s of its body.
void expectTrickleEnd(const TrickleCase &c, double took, const std::vector<std::string> &ends)
{
    if (c.bounded) {
        EXPECT_GT(took, 1.8);
        EXPECT_EQ(ends, std::vector<std::string>{"cut off"}) << "the client waited for the peer's whole trickle";
    } else {
        EXPECT_GT(took, 2.5);
        EXPECT_EQ(ends, std::vector<std::string>{"sent"});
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
        expectTrickleEnd(c, took, replyEnds(c.name, 1));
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
        expectTrickleEnd(c, took, replyEnds(c.name, 1));
    }
}

// Heads that each come within the head bound (1.5 s of 2 s) but keep coming:
// ten interim answers, or eight redirects, held a request for 15 s and 12 s.
// Everything before the asked-for body has one bound together: the connect
// time-out plus the read time-out for the engine (1 + 2 s here), twice the
// idle time-out for the upload (4 s).
std::vector<std::pair<std::string, std::string>> slowHeads()
{
    std::string slow;
    for (int i = 0; i < 5; ++i)
        slow += "z<PAUSE>";
    const std::string interim = "HTTP/1.1 100 Continue\r\nX-Slow: " + slow + "\r\n\r\n";
    std::string many;
    for (int i = 0; i < 10; ++i)
        many += interim;
    std::vector<std::pair<std::string, std::string>> files = {
        {"interim-trickle", many + "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate"},
        {"interim-once", interim + "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfine"},
        {"hop-8", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate"},
    };
    for (int i = 0; i < 8; ++i)
        files.push_back({"hop-" + std::to_string(i), "HTTP/1.1 302 Found\r\nLocation: /hop-" + std::to_string(i + 1) +
                                                         "\r\nX-Slow: " + slow + "\r\nContent-Length: 0\r\n\r\n"});
    return files;
}

TEST_F(RawReplies, InterimAnswersAndRedirectsShareOneBound)
{
    for (const auto &f : slowHeads())
        reply(f.first, f.second);
    struct Case {
        const char *path;
        bool upload;
        const char *bodyOrError; // the body, or the error logged
        double bound;            // seconds the request may take at most
    } cases[] = {
        {"interim-trickle", false, "The request got no final answer within 3 s.", 3},
        {"hop-0", false, "The request got no final answer within 3 s.", 3},
        {"interim-once", false, "fine", 3},
        {"interim-trickle", true, "The request got no final answer within 4 s.", 4},
        {"interim-once", true, "fine", 4},
    };
    struct Outcome {
        bool ok = false;
        std::string bodyOrLog;
        double took = 0;
    };
    // Side by side: each case waits on the peer's pauses.
    std::vector<Outcome> outcomes(std::size(cases));
    std::vector<std::thread> runs;
    for (size_t i = 0; i < std::size(cases); ++i)
        runs.emplace_back([&, i] {
            const Case &c = cases[i];
            Outcome &o = outcomes[i];
            const auto start = std::chrono::steady_clock::now();
            if (c.upload) {
                VqUpload up;
                up.SetHostname("127.0.0.1");
                up.SetPort(m_port);
                up.SetPath((std::string("/") + c.path).c_str());
                up.SetIdleTimeoutMs(2000);
                up.AddParam("k", "v");
                o.ok = up.BlockingUpload();
                VqByteData b;
                up.GetResponseBody(b);
                const char *err = up.LastErrorTextCStr();
                o.bodyOrLog = o.ok ? std::string(reinterpret_cast<const char *>(b.getData()), b.getSize())
                                   : std::string(err ? err : "");
            } else {
                HttpConnPool pool;
                HttpControl settings;
                settings.ConnectTimeoutSec = 1;
                settings.ReadTimeoutSec = 2;
                DataBuffer body;
                HttpResult result;
                CollectLog log;
                o.ok = pool.quickRequest(url(c.path), settings, body, result, log, nullptr);
                o.bodyOrLog = o.ok ? str(body) : log.allErrors();
            }
            o.took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    for (std::thread &t : runs)
        t.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const Outcome &o = outcomes[i];
        SCOPED_TRACE(std::string(c.path) + (c.upload ? " (upload)" : ""));
        const bool ok = std::string(c.bodyOrError).rfind("The request", 0) != 0;
        EXPECT_EQ(o.ok, ok) << o.bodyOrLog;
        if (ok)
            EXPECT_EQ(o.bodyOrLog, c.bodyOrError);
        else
            EXPECT_NE(o.bodyOrLog.find(c.bodyOrError), std::string::npos) << o.bodyOrLog;
        if (!ok) {
            EXPECT_GT(o.took, c.bound - 0.5);
        }
    }
    // The peer's heads take 12 s or more: a client held to the bound hangs up
    // on the interim answers and follows no redirect to the end.
    EXPECT_EQ(replyEnds("interim-trickle", 2), (std::vector<std::string>{"cut off", "cut off"}));
    EXPECT_FALSE(asked("hop-8")) << "all eight redirects followed";
}

// An upload answered by anything but a success did not deliver its files:
// a 404, or a 302 (the upload follows no redirect), fails qbtool upload after
// the reply is shown; a 200 keeps its output exactly.
TEST_F(RawReplies, QbtoolUploadFailsOnAReplyThatIsNoSuccess)
{
    const struct {
        const char *name;
        std::string bytes;
        int exitCode;
        std::string out, err;
    } cases[] = {
        {"up-404", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", 1, "404\nnope",
         "qbtool upload: HTTP status 404\n"},
        {"up-302", "HTTP/1.1 302 Found\r\nLocation: /up-200\r\nContent-Length: 5\r\n\r\nmoved", 1, "302\nmoved",
         "qbtool upload: HTTP status 302\n"},
        {"up-200", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ntook", 0, "200\ntook", ""},
        {"up-201", "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n", 0, "201\n", ""},
    };
    std::vector<std::vector<std::string>> lines;
    for (const auto &c : cases) {
        reply(c.name, c.bytes);
        lines.push_back({"upload", "--url", url(c.name), "--field", "a=b"});
    }
    const auto results = runBatch(lines, "timeout 60 ");
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(results[i].exitCode, cases[i].exitCode);
        EXPECT_EQ(results[i].out, cases[i].out);
        EXPECT_EQ(results[i].err, cases[i].err);
    }
}

namespace {
// Fields of 80 bytes a line and one padded to fit, which with the empty line
// that ends them come to exactly `bytes`.
std::string fieldSectionOfSize(size_t bytes)
{
    std::string s;
    for (int i = 0; s.size() + 200 < bytes; ++i) {
        const std::string name = "X-Fill-" + std::to_string(i) + ": ";
        s += name + std::string(78 - name.size(), 'v') + "\r\n";
    }
    return s + "X-Last: " + std::string(bytes - s.size() - 12, 'w') + "\r\n\r\n";
}

// "hello world" in two chunks; the trailer section follows.
const std::string kChunkedHello =
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n";

// 150 short trailer fields and the empty line that ends them.
std::string manyTrailerFields()
{
    std::string s;
    for (int i = 0; i < 150; ++i)
        s += "X-Trailer-" + std::to_string(i) + ": " + std::to_string(i * 7) + "\r\n";
    return s + "\r\n";
}
} // namespace

// A chunked body's trailer fields are read and dropped, held to the bound of
// a response header, the one bound for both sections, however their bytes
// arrive. More than 100 trailer fields failed the engine, qbtool http get
// said "request failed" and saved nothing, where curl saves the body. A
// section beyond the bound, or cut off by the close, fails naming it.
TEST_F(RawReplies, TrailerFieldsAreReadAndDroppedWithinTheHeaderBound)
{
    ASSERT_TRUE(sh("curl --version")) << "curl judges the bodies";
    const size_t bound = HttpClient::kMaxHeaderBytes;
    const std::string &chunked = kChunkedHello;
    const std::string lengthHead = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n";
    const struct {
        const char *name;
        std::string bytes;
        const char *error; // null: the body "hello world" is taken
    } cases[] = {
        {"trailers-150", chunked + manyTrailerFields(), nullptr},
        // Bare line feeds, and a field longer than a chunk-size line may be.
        {"trailers-bare-lf", chunked + "A: b\nX-Long: " + std::string(4000, 'l') + "\nC: d\n\n", nullptr},
        {"trailers-at-bound", chunked + fieldSectionOfSize(bound), nullptr},
        {"trailers-in-pieces", chunked + "A: b\r<PAUSE>\nC: d\r\n<PAUSE>\r<PAUSE>\n", nullptr},
        {"trailers-over-bound", chunked + fieldSectionOfSize(bound + 1), "trailer fields are larger than a header"},
        {"trailers-cut-off", chunked + "A: b\r\n", "in the middle of the chunked response's trailer fields"},
        {"header-at-bound", lengthHead + fieldSectionOfSize(bound - lengthHead.size()) + "hello world", nullptr},
        {"header-over-bound", lengthHead + fieldSectionOfSize(bound + 1 - lengthHead.size()) + "hello world",
         "Response header is too large."},
    };
    const std::string out = m_dir / "out.bin";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reply(c.name, c.bytes);
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        const bool ok = fetch(c.name, body, result, log);
        writeFile(out, "the user's own file");
        const auto tool = run(qbtool() + " http get " + shellQuote(url(c.name)) + " --out " + shellQuote(out) + " 2>&1");
        if (!c.error) {
            EXPECT_TRUE(ok) << log.allErrors();
            EXPECT_EQ(str(body), "hello world");
            EXPECT_EQ(tool.exitCode, 0) << tool.out;
            EXPECT_EQ(readFile(out), "hello world");
            const std::string byCurl = m_dir / "curl.bin";
            EXPECT_TRUE(sh("curl -sS -o " + shellQuote(byCurl) + " " + shellQuote(url(c.name))));
            EXPECT_EQ(readFile(byCurl), "hello world");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(log.hasError(c.error)) << log.allErrors();
            EXPECT_EQ(tool.exitCode, 1) << tool.out;
            EXPECT_NE(tool.out.find(c.error), std::string::npos) << tool.out;
            EXPECT_EQ(readFile(out), "the user's own file");
        }
    }
}

// The upload drops a chunked reply's trailer fields up to the bound of its
// reply header too; it stopped reading after 100 of them, and took any
// number of bytes beyond as a success.
TEST_F(RawReplies, TheUploadDropsTrailerFieldsWithinItsHeaderBound)
{
    const std::string &chunked = kChunkedHello;
    reply("up-trailers-150", chunked + manyTrailerFields());
    reply("up-trailers-at-bound", chunked + fieldSectionOfSize(ClsUpload::kMaxReplyHeader));
    reply("up-trailers-over-bound", chunked + fieldSectionOfSize(ClsUpload::kMaxReplyHeader + 1));
    const std::vector<std::vector<std::string>> lines = {
        {"upload", "--url", url("up-trailers-150"), "--field", "a=b"},
        {"upload", "--url", url("up-trailers-at-bound"), "--field", "a=b"},
        {"upload", "--url", url("up-trailers-over-bound"), "--field", "a=b"}};
    const auto results = runBatch(lines, "timeout 60 ");
    ASSERT_EQ(results.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(results[i].exitCode, 0) << results[i].err;
        EXPECT_EQ(results[i].out + results[i].err, "200\nhello world");
    }
    EXPECT_EQ(results[2].exitCode, 1) << results[2].out;
    EXPECT_NE(results[2].err.find("trailer fields are larger than its header"), std::string::npos) << results[2].err;
}

// A reply without content that names a coding (servers add the field to
// every reply) has nothing coded in it: qbtool http get and the upload take
// it as the empty body it is, as curl does; it failed http get with "Failed
// to ungzip response data." The status alone decides the exit code.
TEST_F(RawReplies, AnEmptyBodyNamingACodingIsEmpty)
{
    const struct {
        const char *name;
        std::string bytes;
    } replies[] = {
        {"empty-gzip-200", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 0\r\n\r\n"},
        {"empty-gzip-404", "HTTP/1.1 404 Not Found\r\nContent-Encoding: gzip\r\nContent-Length: 0\r\n\r\n"},
        {"empty-gzip-chunked",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"empty-deflate-close", "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\n\r\n"},
    };
    std::vector<std::vector<std::string>> lines;
    for (const auto &r : replies) {
        reply(r.name, r.bytes);
        lines.push_back({"http", "get", url(r.name)});
        lines.push_back({"upload", "--url", url(r.name), "--field", "a=b"});
    }
    const auto results = runBatch(lines, "timeout 60 ");
    ASSERT_EQ(results.size(), lines.size());
    for (size_t i = 0; i < results.size(); ++i) {
        const std::string name = replies[i / 2].name;
        const std::string command = lines[i][0];
        SCOPED_TRACE(command + " " + name);
        const bool notFound = name.find("404") != std::string::npos;
        EXPECT_EQ(results[i].exitCode, notFound ? 1 : 0) << results[i].err;
        EXPECT_EQ(results[i].out, notFound ? "404\n" : "200\n");
        EXPECT_EQ(results[i].err, notFound ? "qbtool " + command + ": HTTP status 404\n" : "");
    }
    // Bytes that are no gzip still fail, however few.
    reply("one-byte-gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 1\r\n\r\nx");
    DataBuffer body;
    HttpResult result;
    CollectLog log;
    EXPECT_FALSE(fetch("one-byte-gzip", body, result, log)) << str(body);
}

// A text labelled "utf-16", a name that gives no byte order, is read in the
// order of its mark on every route that turns a labelled text into UTF-8, as
// Python's codec reads it. A big-endian one came out as U+FFFE and CJK
// characters, reported as success, on the routes that did not look.
TEST_F(RawReplies, EveryRouteReadsAUtf16TextInTheOrderOfItsMark)
{
    const std::string be("\xFE\xFF\x00\x41\x00\x42\x00\xE9\x4E\x2D", 10);
    const std::string le("\xFF\xFE\x41\x00\x42\x00\xE9\x00\x2D\x4E", 10);
    const std::string bare("\x41\x00\x42\x00\xE9\x00\x2D\x4E", 8);
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"big-endian mark", be}, {"little-endian mark", le}, {"no mark", bare}};
    auto hex = [](const std::string &b) {
        static const char digits[] = "0123456789abcdef";
        std::string h;
        for (unsigned char c : b)
            h += {digits[c >> 4], digits[c & 15]};
        return h;
    };
    std::string args;
    for (const auto &in : inputs)
        args += " " + hex(in.second);
    const auto py = run("python3 -c " +
                        shellQuote("import sys\nfor h in sys.argv[1:]:\n"
                                   "    print(bytes.fromhex(h).decode('utf-16').encode('utf-8').hex())") +
                        args);
    ASSERT_EQ(py.exitCode, 0) << py.out;
    std::vector<std::string> want;
    for (size_t at = 0; at < py.out.size();) {
        const size_t nl = py.out.find('\n', at);
        const std::string h = py.out.substr(at, nl - at);
        std::string bytes;
        for (size_t i = 0; i + 1 < h.size(); i += 2)
            bytes += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
        want.push_back(bytes);
        at = nl == std::string::npos ? py.out.size() : nl + 1;
    }
    ASSERT_EQ(want.size(), inputs.size()) << py.out;
    ASSERT_EQ(want[0], "AB\xC3\xA9\xE4\xB8\xAD");

    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string &in = inputs[i].second;
        SCOPED_TRACE(inputs[i].first);
        const std::string name = "u16-" + std::to_string(i);
        reply(name, "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-16\r\nContent-Length: " +
                        std::to_string(in.size()) + "\r\n\r\n" + in);
        std::map<std::string, std::string> got;
        // qbtool conv, by the charset's name.
        const std::string inFile = m_dir / (name + ".in"), outFile = m_dir / (name + ".out");
        writeFile(inFile, in);
        const auto conv = run(qbtool() + " conv utf-16 65001 " + shellQuote(inFile) + " " + shellQuote(outFile));
        EXPECT_EQ(conv.exitCode, 0) << conv.out;
        got["qbtool conv"] = readFile(outFile);
        // qbtool mimeword: an encoded word with the bytes in Base64.
        StringBuffer b64;
        ContentCoding::encodeBase64NoCrlf(in.data(), static_cast<uint32_t>(in.size()), b64);
        const auto word =
            run(qbtool() + " mimeword DECODE " + shellQuote(std::string("=?utf-16?B?") + b64.getString() + "?="));
        EXPECT_EQ(word.exitCode, 0);
        got["qbtool mimeword"] = word.out.substr(0, word.out.size() - 1);
        // A response object's text.
        {
            ClsHttpResponse r;
            LogNull quiet;
            r.getResult().m_responseHeader.parse(
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-16\r\n\r\n", quiet);
            r.getBody().append(in.data(), static_cast<uint32_t>(in.size()));
            XString out;
            r.BodyStr(out);
            got["response BodyStr"] = out.getUtf8();
        }
        // The engine's and the facade's text requests.
        {
            HttpConnPool pool;
            HttpControl settings;
            std::string text;
            DataBuffer body;
            HttpResult result;
            CollectLog log;
            EXPECT_TRUE(pool.quickGetText(url(name), settings, text, body, result, log, nullptr)) << log.allErrors();
            got["engine quickGetText"] = text;
            ClsHttp h;
            XString u, out;
            u.setFromUtf8(url(name).c_str());
            EXPECT_TRUE(h.QuickGetStr(u, out));
            got["facade QuickGetStr"] = out.getUtf8();
        }
        for (const auto &[route, text] : got)
            EXPECT_EQ(hex(text), hex(want[i])) << route;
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
    EXPECT_EQ(replyEnds("127.0.0.1:9", 1), std::vector<std::string>{"cut off"})
        << "the client waited for the proxy's whole answer, 9 s";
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
