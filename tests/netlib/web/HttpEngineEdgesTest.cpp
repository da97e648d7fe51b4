// The engine at the edges of what servers and callers send, against
// raw_reply_server.py (replies byte for byte) and openssl s_server on
// 127.0.0.1: interim answers without end and an unasked protocol switch are
// no final answer; header lines ending in a bare line feed are read; a 500
// whose end only a close would tell is read with short pauses; a request
// object naming a whole URL as its path is refused; a proxy that refuses the
// login or a certificate nobody trusts is named as the reason; logins never
// appear in a RequestHeader event; and a signal during a long download
// leaves neither half a file nor the temporary.
#include "../net/TlsTestSupport.h"
#include "RawReplyServer.h"
#include "netlib/NetTestUtil.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"
#include "netlib/web/HttpRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace qbtest;
using tlstest::CollectLog;
using tlstest::freePort;
using tlstest::ServerProcess;

namespace {

// Fixture whose tests each lay down canned replies with reply(name, bytes) and then ask for them
// by that name, either through the engine in this process or through the qbtool program. What the
// server sends is therefore fixed to the byte by the test itself.
class EngineEdges : public RawReplyServerTest {
protected:
    void SetUp() override
    {
        // gtest calls only the most derived SetUp, so the base's must be called by hand, and
        // before reply() is used. The "ok" page is the plain good answer that tests fall back on
        // after an odd one.
        RawReplyServerTest::SetUp();
        reply("ok", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    }
    // The raw server listens on one port for both roles, so the proxy's address is simply that of
    // the server.
    std::string proxyUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
};

// Makes n complete interim headers, alternating 100 and 102 and starting with 100. Each ends in an
// empty line and has no body, so a final answer can be appended directly: interims(2) is one 100
// followed by one 102.
std::string interims(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += i % 2 ? "HTTP/1.1 102 Processing\r\n\r\n" : "HTTP/1.1 100 Continue\r\n\r\n";
    return s;
}

TEST_F(EngineEdges, OnlyAFinalAnswerIsTakenForTheAnswer)
{
    const std::string final = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfinal";
    // The name serves three times: as the reply's name, as the path asked for and as the end of
    // the output file's name. The first two rows mark the bound: twenty interim answers are read
    // past, the twenty-first fails the request.
    struct Case {
        const char *name;
        std::string bytes;
        const char *error; // null: "final" arrives
    } cases[] = {
        {"interim-20", interims(20) + final, nullptr},
        {"interim-21", interims(21) + final, "Too many interim"},
        {"switch-unasked", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
         "switched protocols"},
        {"bare-lf-hold", "HTTP/1.1 200 OK\nX-Seen: yes\nContent-Length: 5\n\nfinal", nullptr},
        {"lf-then-crlf-hold", "HTTP/1.1 200 OK\r\nX-Seen: yes\nContent-Length: 5\n\r\nfinal", nullptr},
        {"interim-bare-lf-hold", "HTTP/1.1 100 Continue\n\nHTTP/1.1 200 OK\nContent-Length: 5\n\nfinal", nullptr},
    };
    // Filled only in the second loop, one command line per case, and in the order of cases,
    // because the results are matched to the cases by index.
    std::vector<std::vector<std::string>> lines;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reply(c.name, c.bytes);
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        // A header whose end went unseen would wait for the server's close.
        const bool ok = fetch(c.name, body, result, log, 3);
        EXPECT_EQ(ok, c.error == nullptr) << log.allErrors();
        if (c.error) {
            EXPECT_TRUE(log.hasError(c.error)) << log.allErrors();
            // A failed request has no final answer, so the checks on body, status and header below
            // would have nothing to hold on to.
            continue;
        }
        EXPECT_EQ(str(body), "final");
        // The status must be that of the last header read. A 100 left here would mean that an
        // interim header had been kept as the result's header.
        EXPECT_EQ(result.m_responseHeader.getStatusCode(), 200);
        StringBuffer length;
        // Shows that the field was split off as a line of its own, also where the lines end in a
        // bare line feed or in a mixture of both endings.
        EXPECT_TRUE(result.m_responseHeader.getHeaderField("Content-Length", length));
        EXPECT_STREQ(length.getString(), "5");
    }
    // The same replies once more through qbtool. Each output file exists beforehand, so a failed
    // download can be told from one that emptied or replaced the file.
    for (const Case &c : cases) {
        writeFile(m_dir / (std::string("out-") + c.name), "the user's own file");
        lines.push_back({"http", "get", url(c.name), "--out", m_dir / (std::string("out-") + c.name)});
    }
    const auto results = runBatch(lines, "timeout 60 ");
    // An assertion, not an expectation: the loop below uses i for both results and cases and would
    // read past the end of cases if there were more results.
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string saved = readFile(m_dir / (std::string("out-") + cases[i].name));
        EXPECT_EQ(results[i].exitCode, cases[i].error ? 1 : 0) << results[i].err;
        EXPECT_EQ(saved, cases[i].error ? "the user's own file" : "final");
    }
}

TEST_F(EngineEdges, AServerErrorWithoutALengthIsReadWithShortPauses)
{
    // The server keeps the connection open ten seconds after its page.
    reply("error-hold", "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\nbroken<PAUSE>, twice");
    // Both requests of this test go through this one pool. With a pool each, the second could not
    // show that the first connection was put aside.
    HttpConnPool pool;
    HttpControl settings; // ReadTimeoutSec 20
    DataBuffer body;
    HttpResult result;
    CollectLog log;
    const auto start = std::chrono::steady_clock::now();
    // A 500 counts as a completed request: quickRequest returns true and the status is left to the
    // caller to look at.
    ASSERT_TRUE(pool.quickRequest(url("error-hold"), settings, body, result, log, nullptr)) << log.allErrors();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.m_responseHeader.getStatusCode(), 500);
    EXPECT_EQ(str(body), "broken, twice");
    // The lower bound shows that the engine went on listening after the last bytes and did not
    // take the first gap for the end. The upper one lies below the ten seconds until the server
    // closes and the 20 of the read timeout, so neither of them ended the body.
    EXPECT_GT(seconds, 2.5);
    EXPECT_LT(seconds, 7.0);
    // The connection whose end was never seen is not used again.
    EXPECT_TRUE(pool.quickRequest(url("ok"), settings, body, result, log, nullptr)) << log.allErrors();
    EXPECT_EQ(str(body), "ok");
}

TEST_F(EngineEdges, ARequestObjectsPathIsAPathNotAUrl)
{
    for (const char *path : {"http://127.0.0.1/ok", "HTTPS://evil.example/ok", "  http:/ok"}) {
        SCOPED_TRACE(path);
        HttpConnPool pool;
        HttpControl settings;
        HttpRequest req;
        req.Verb.setString("GET");
        req.Path.setString(path); // as a request loaded from its XML form may hold it
        DataBuffer response;
        HttpResult result;
        CollectLog log;
        EXPECT_FALSE(pool.sendRequest("127.0.0.1", m_port, false, req, settings, response, result, log, nullptr));
        EXPECT_TRUE(log.hasError("Path should not contain http://domain")) << log.allErrors();
        // The result still has no status because no answer was taken in.
        EXPECT_EQ(result.m_responseHeader.getStatusCode(), 0);
    }
    // The counterpart: same server, same call, but a plain path. It proves that the refusals above
    // come from the path and not from a server that cannot be reached.
    HttpConnPool pool;
    HttpControl settings;
    HttpRequest req;
    req.Verb.setString("GET");
    req.setPath("/ok");
    DataBuffer response;
    HttpResult result;
    CollectLog log;
    EXPECT_TRUE(pool.sendRequest("127.0.0.1", m_port, false, req, settings, response, result, log, nullptr))
        << log.allErrors();
    EXPECT_EQ(str(response), "ok");
}

TEST_F(EngineEdges, AProxyRefusingTheLoginIsNamedAsTheReason)
{
    // The raw server plays the proxy: CONNECT 127.0.0.1:9 gets this file.
    const std::string refusal = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                                "realm=\"gate\"\r\nContent-Length: 0\r\n\r\n";
    // The reply's name is the target of the CONNECT line. As the proxy refuses, no connection to
    // port 9 is needed and nothing has to listen there.
    reply("127.0.0.1:9", refusal);
    {
        HttpConnPool pool;
        HttpControl settings;
        settings.ProxyHostname.setFromUtf8("127.0.0.1");
        settings.ProxyPort = m_port;
        settings.ProxyLogin.setFromUtf8("porter");
        settings.m_proxyPassword.setFromUtf8("gatepass7");
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        EXPECT_FALSE(pool.quickRequest("https://127.0.0.1:9/x", settings, body, result, log, nullptr));
        EXPECT_TRUE(log.hasError("Error response from CONNECT request.")) << log.allErrors();
        // The reason must not also be reported as a failed login in general words; the refusal has
        // its own message, checked below.
        EXPECT_FALSE(log.hasError("authentication failed")) << log.allErrors();
        bool logged = false;
        // rfind with position 0 can match only at the start, so this asks whether the entry begins
        // with the text. The rest of the proxy's header may follow in the same entry.
        for (const std::string &d : log.data)
            logged = logged || d.rfind("ConnectResponse=HTTP/1.1 407 Proxy Authentication Required", 0) == 0;
        EXPECT_TRUE(logged);
        // Guards the next line, since back() on an empty vector is undefined. The reason has to be
        // the last error, the one a caller would show.
        ASSERT_FALSE(log.errors.empty());
        EXPECT_NE(log.errors.back().find("the proxy refused the login"), std::string::npos) << log.errors.back();
    }
    // Standard error is joined to standard output, so that r.out holds the message as well.
    const std::string cmd = qbtool() + " http get https://127.0.0.1:9/x --proxy " + proxyUrl() + " 2>&1";
    auto r = run("QB_HTTP_PROXY_USER=porter QB_HTTP_PROXY_PASSWORD=gatepass7 timeout 60 " + cmd);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("through the proxy server 127.0.0.1:" + std::to_string(m_port) +
                         ": the proxy refused the login"),
              std::string::npos)
        << r.out;
    // The user name is taken out of the environment in case the caller of the tests has it set.
    // The proxy's 407 is the same as before, but with no login sent the message has to ask for one
    // instead of calling it refused.
    r = run("env -u QB_HTTP_PROXY_USER timeout 60 " + cmd);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(": the proxy asks for a login"), std::string::npos) << r.out;
}

TEST_F(EngineEdges, AnUntrustedCertificateIsNamedAsTheReason)
{
    const tlstest::TlsCerts &certs = tlstest::tlsCerts();
    ASSERT_TRUE(certs.ok);
    const int port = freePort();
    // The server offers TLS 1.0 with a single cipher. Current OpenSSL builds turn that down at
    // their default security level, hence SECLEVEL=0 and a configuration file of its own. With
    // -www it answers a GET with a status page, which is all this test needs.
    ServerProcess tls({"openssl", "s_server", "-accept", std::to_string(port), "-cert", certs.path("server.pem"),
                       "-key", certs.path("server.key"), "-tls1", "-cipher", "AES128-SHA:@SECLEVEL=0", "-www"},
                      port, m_dir / "s_server.log", {"OPENSSL_CONF=" + certs.path("tls10.cnf")});
    ASSERT_TRUE(tls.ready());
    const std::string target = "https://127.0.0.1:" + std::to_string(port) + "/";
    auto r = run("timeout 60 " + qbtool() + " http get " + target + " 2>&1");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Failed to connect to 127.0.0.1:" + std::to_string(port) +
                         ": the server's certificate is not trusted"),
              std::string::npos)
        << r.out;
    // Trusted, the same server answers.
    r = run("timeout 60 " + qbtool() + " http get " + target + " --ca " + shellQuote(certs.path("ca.pem")) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

// Keeps the RequestHeader events of a request.
class HeaderEvents : public ProgressEvent {
public:
    void ProgressInfo(const char *name, const char *value) override
    {
        // The name is compared as a std::string because == on two char pointers would compare
        // addresses. The value is copied into the vector and so stays readable after the callback
        // has returned.
        if (std::string(name) == "RequestHeader")
            headers.emplace_back(value);
    }
    std::vector<std::string> headers;
};

TEST_F(EngineEdges, NoRequestHeaderEventCarriesALogin)
{
    // Each row must find its shown text in every RequestHeader event and its secret in none. Rows
    // with an own value leave the settings' login empty, so the field in the event can only come
    // from the request object.
    struct Case {
        const char *name;
        bool proxy;        // plain http through the raw server as proxy, with a proxy login
        bool login;        // the settings' login "anna" / "s3cret-pw" (Basic)
        const char *kind;  // "get", "post", "form", "multipart"
        const char *own;   // an Authorization value of the request object's own
        const char *shown; // the field as the event must show it
        const char *secret;
    } cases[] = {
        {"GET, Basic login", false, true, "get", nullptr, "Authorization: Basic ...", "YW5uYTpzM2NyZXQtcHc="},
        {"POST body, Basic login", false, true, "post", nullptr, "Authorization: Basic ...", "YW5uYTpzM2NyZXQtcHc="},
        {"url-encoded object, Basic login", false, true, "form", nullptr, "Authorization: Basic ...",
         "YW5uYTpzM2NyZXQtcHc="},
        {"multipart object, Basic login", false, true, "multipart", nullptr, "Authorization: Basic ...",
         "YW5uYTpzM2NyZXQtcHc="},
        {"multipart object, Bearer", false, false, "multipart", "Bearer tok-7f3a9e", "Authorization: Bearer ...",
         "tok-7f3a9e"},
        {"url-encoded object, Digest", false, false, "form", "Digest username=\"anna\", response=\"9e1c0ffee\"",
         "Authorization: Digest ...", "9e1c0ffee"},
        {"multipart object, NTLM", false, false, "multipart", "NTLM TlRMTVNTUAABAAAAB4IIogAAAA",
         "Authorization: NTLM ...", "TlRMTVNTUAABAAAAB4IIogAAAA"},
        {"multipart object, Negotiate", false, false, "multipart", "Negotiate YIIGhgYGKwYBBQUCoIIGejCC",
         "Authorization: Negotiate ...", "YIIGhgYGKwYBBQUCoIIGejCC"},
        {"url-encoded object, bare token", false, false, "form", "rawtoken0815", "Authorization: ...",
         "rawtoken0815"},
        {"GET through a proxy", true, false, "get", nullptr, "Proxy-Authorization: Basic ...",
         "cG9ydGVyOmdhdGVwYXNzNw=="},
        {"multipart through a proxy", true, true, "multipart", nullptr, "Authorization: Basic ...",
         "YW5uYTpzM2NyZXQtcHc="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpConnPool pool;
        HttpControl settings;
        if (c.login) {
            settings.Login.setFromUtf8("anna");
            settings.m_password.setFromUtf8("s3cret-pw");
        }
        if (c.proxy) {
            settings.ProxyHostname.setFromUtf8("127.0.0.1");
            settings.ProxyPort = m_port;
            settings.ProxyLogin.setFromUtf8("porter");
            settings.m_proxyPassword.setFromUtf8("gatepass7");
        }
        HeaderEvents sink;
        ProgressMonitor pm(&sink, 0);
        DataBuffer response;
        HttpResult result;
        CollectLog log;
        // Made a std::string so that the comparisons below look at the text. The kind picks the
        // entry point of the pool: quickRequest, postBody or sendRequest, which all have to mask
        // the login.
        const std::string kind = c.kind;
        bool ok = false;
        if (kind == "get") {
            ok = pool.quickRequest(url("ok"), settings, response, result, log, &pm);
        } else if (kind == "post") {
            ok = pool.postBody(url("ok"), settings, db("a=1"), "text/plain", response, result, log, &pm);
        } else {
            HttpRequest req;
            req.Verb.setString("POST");
            req.setPath("/ok");
            // The content type decides how the parameter added below is written into the body.
            req.setHeaderField("Content-Type",
                               kind == "multipart" ? "multipart/form-data" : "application/x-www-form-urlencoded", false);
            req.addParam("city", "Bonn");
            if (c.own)
                req.setHeaderField("Authorization", c.own, false);
            ok = pool.sendRequest("127.0.0.1", m_port, false, req, settings, response, result, log, &pm);
        }
        ASSERT_TRUE(ok) << log.allErrors();
        EXPECT_EQ(str(response), "ok");
        // With no event at all the loop below would pass without having checked anything.
        ASSERT_FALSE(sink.headers.empty());
        for (const std::string &h : sink.headers) {
            EXPECT_NE(h.find(c.shown), std::string::npos) << h;
            EXPECT_EQ(h.find(c.secret), std::string::npos) << h;
            EXPECT_EQ(h.find("s3cret"), std::string::npos) << h;
        }
    }
}

// The function works on text alone, so no server is needed. A field name is matched whole and in
// any letter case: "X-Authorization-Note" is left as it is. The scheme's word stays if something
// follows it, while a single word such as "plaintoken" is itself the secret and is cut. A folded
// line goes with the field it continues. Blanks after the colon shrink to one in masked fields
// only; "Accept:  text/html" keeps its two.
TEST(CredentialMask, EveryFormOfALoginIsCut)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"GET / HTTP/1.1\r\nAuthorization: Basic YW5uYQ==\r\nHost: h\r\n",
         "GET / HTTP/1.1\r\nAuthorization: Basic ...\r\nHost: h\r\n"},
        {"authorization:Bearer abc.def\nproxy-AUTHORIZATION :  NTLM TlRM\n",
         "authorization: Bearer ...\nproxy-AUTHORIZATION : NTLM ...\n"},
        {"Authorization: plaintoken\r\n", "Authorization: ...\r\n"},
        {"Authorization: Digest username=\"a\",\r\n response=\"secret\"\r\nAccept: */*\r\n",
         "Authorization: Digest ...\r\nAccept: */*\r\n"},
        {"X-Authorization-Note: kept\r\nAccept:  text/html\r\n", "X-Authorization-Note: kept\r\nAccept:  text/html\r\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HttpClient::maskCredentials(c.in), c.out);
}

TEST_F(EngineEdges, ASignalDuringADownloadLeavesNoTemporary)
{
    // 64 KiB, then pauses of 9 s in all before the rest.
    std::string body(65536, 'a');
    // The header promises 131072 bytes, twice the body, but only 65536 come before the pauses.
    // When the signal strikes, the file is certain to be incomplete.
    std::string slow = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(2 * body.size()) + "\r\n\r\n" + body;
    for (int i = 0; i < 30; ++i)
        slow += "<PAUSE>";
    reply("slow", slow + body);
    for (const char *sig : {"INT", "TERM"}) {
        SCOPED_TRACE(sig);
        // A directory for each signal, so that what one run leaves behind cannot be counted in the
        // other.
        const std::string dir = m_dir / (std::string("sig-") + sig);
        std::filesystem::create_directories(dir);
        const std::string out = dir + "/out.bin";
        writeFile(out, "the user's own file");
        // Job control, so that the download does not start with SIGINT ignored.
        const std::string script = "set -m; " + qbtool() + " http get " + url("slow") + " --out " + shellQuote(out) +
                                   " & pid=$!; for i in $(seq 100); do n=$(ls " + shellQuote(dir) +
                                   " | grep -c tmp); [ \"$n\" -gt 0 ] && break; sleep 0.1; done; sleep 0.5; echo " +
                                   "temps=$n; kill -" + sig + " $pid; wait $pid; echo exit=$?";
        // The script looks for a temporary up to 100 times, 0.1 s apart, waits another half second
        // and then sends the signal, while the server is still pausing. Its count n is printed
        // before the kill, and wait hands on the download's exit status.
        auto r = run("timeout 60 bash -c " + shellQuote(script));
        // Without this the test would also pass if the signal came too early, before there was a
        // temporary to remove.
        EXPECT_NE(r.out.find("temps=1"), std::string::npos) << r.out;
        // A shell reports an end by signal as 128 plus its number: 128 + 2 = 130 for SIGINT and
        // 128 + 15 = 143 for SIGTERM.
        EXPECT_NE(r.out.find(std::string("exit=") + (std::string(sig) == "INT" ? "130" : "143")), std::string::npos)
            << r.out;
        EXPECT_EQ(readFile(out), "the user's own file");
        int files = 0;
        // A temporary left behind would show up as a second entry, whatever its name.
        for (const auto &e : std::filesystem::directory_iterator(dir)) {
            ++files;
            EXPECT_EQ(e.path().filename().string(), "out.bin");
        }
        EXPECT_EQ(files, 1);
    }
}

} // namespace
