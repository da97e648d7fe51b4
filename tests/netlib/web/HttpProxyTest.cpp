// The engine through tinyproxy on 127.0.0.1, set up as proxies usually are:
// Basic login, CONNECT allowed to port 443 only. Plain http must go out in
// absolute form with the proxy's Basic line (a tunnel to the origin's port
// would be refused); https still asks for a tunnel.
#include "../net/TlsTestSupport.h"
#include "Tinyproxy.h"
#include "netlib/NetTestUtil.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace qbtest;
using tlstest::CollectLog;
using tlstest::freePort;
using tlstest::ServerProcess;

namespace {

TEST(HttpProxy, PlainHttpGoesInAbsoluteFormAndOnlyTlsTunnels)
{
    if (!haveTinyproxy())
        GTEST_SKIP() << "tinyproxy is not installed";
    TempDir dir;
    auto origin = startEngineServer(dir);
    ASSERT_TRUE(origin->ready());
    const int originPort = origin->port();
    auto proxy = startTinyproxy(dir, "tinyproxy", "BasicAuth porter gatepass7\nConnectPort 443\n");
    ASSERT_TRUE(proxy->ready()) << readFile(dir / "tinyproxy.out");
    const int proxyPort = proxy->port();

    struct Case {
        const char *name;
        std::string url;
        const char *password;
        bool ok;
        int status;          // when ok
        const char *expect;  // the body, or a word of the error
    } cases[] = {
        {"plain http with the login", "http://127.0.0.1:" + std::to_string(originPort) + "/r/0", "gatepass7", true,
         200, "arrived"},
        {"plain http, redirected twice", "http://127.0.0.1:" + std::to_string(originPort) + "/r/2", "gatepass7",
         true, 200, "arrived"},
        {"plain http with a wrong password", "http://127.0.0.1:" + std::to_string(originPort) + "/r/0", "wrong",
         true, 407, ""},
        {"https to a port other than 443", "https://127.0.0.1:" + std::to_string(originPort) + "/r/0", "gatepass7",
         false, 0, "did not open the tunnel"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpConnPool pool;
        HttpControl settings;
        settings.ProxyHostname.setFromUtf8("127.0.0.1");
        settings.ProxyPort = proxyPort;
        settings.ProxyLogin.setFromUtf8("porter");
        settings.m_proxyPassword.setFromUtf8(c.password);
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        const bool ok = pool.quickRequest(c.url, settings, body, result, log, nullptr);
        const int status = result.m_responseHeader.getStatusCode();
        // A refused proxy login: 407, or from some tinyproxy versions a 401,
        // which no login of ours answers.
        if (c.status == 407 && !ok) {
            EXPECT_TRUE(log.hasError("Cannot authenticate.  Login and/or password not provided.")) << log.allErrors();
            continue;
        }
        ASSERT_EQ(ok, c.ok) << log.allErrors();
        if (c.ok) {
            if (c.status == 407) {
                EXPECT_TRUE(status == 401 || status == 407) << status;
            } else {
                EXPECT_EQ(status, c.status) << str(body);
            }
            if (c.status == 200) {
                EXPECT_EQ(str(body), c.expect);
            }
        } else {
            EXPECT_NE(log.allErrors().find(c.expect), std::string::npos) << log.allErrors();
        }
        EXPECT_EQ(log.allErrors().find("gatepass7"), std::string::npos);
    }
    // The origin server saw the requests in origin form, as the proxy forwards them.
    const std::string seen = readFile(dir / "auth.log");
    EXPECT_NE(seen.find(" /r/0 "), std::string::npos) << seen;
    EXPECT_EQ(seen.find("http://"), std::string::npos) << seen;
}

} // namespace

namespace {

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

// qbtool http through tinyproxy, as a user reaches it: --proxy with the
// login from the environment, or --system-proxy reading http_proxy,
// https_proxy and no_proxy the way curl does. Plain http travels in
// absolute form, https through CONNECT; the proxy's log shows which.
TEST(HttpProxy, QbtoolReachesProxiesWithAndWithoutALogin)
{
    if (!haveTinyproxy())
        GTEST_SKIP() << "tinyproxy is not installed";
    const tlstest::TlsCerts &certs = tlstest::tlsCerts();
    ASSERT_TRUE(certs.ok);
    TempDir dir;
    auto origin = startEngineServer(dir);
    ASSERT_TRUE(origin->ready());
    const int originPort = origin->port();
    const std::string served = dir / "served.bin";
    writeFile(served, randomBytes(70000, 5));
    const int tlsPort = freePort();
    // -WWW serves paths relative to its working directory: start it in "/".
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path("/");
    ServerProcess tlsOrigin({"openssl", "s_server", "-accept", std::to_string(tlsPort), "-cert",
                             certs.path("server.pem"), "-key", certs.path("server.key"), "-tls1", "-cipher",
                             "AES128-SHA:@SECLEVEL=0", "-WWW"},
                            tlsPort, dir / "s_server.log", {"OPENSSL_CONF=" + certs.path("tls10.cnf")});
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(tlsOrigin.ready());

    const std::string connectPort = "ConnectPort " + std::to_string(tlsPort) + "\n";
    auto guarded = startTinyproxy(dir, "guarded", "BasicAuth porter gatepass7\n" + connectPort);
    auto open = startTinyproxy(dir, "open", connectPort);
    ASSERT_TRUE(guarded->ready()) << readFile(dir / "guarded.out");
    ASSERT_TRUE(open->ready()) << readFile(dir / "open.out");
    const std::string guardedUrl = "http://127.0.0.1:" + std::to_string(guarded->port());
    const std::string openUrl = "http://127.0.0.1:" + std::to_string(open->port());
    const std::string deadUrl = "http://127.0.0.1:" + std::to_string(freePort());
    const std::string plain = "http://127.0.0.1:" + std::to_string(originPort) + "/r/1";
    const std::string tls = "https://127.0.0.1:" + std::to_string(tlsPort) + served;
    const std::string login = "QB_HTTP_PROXY_USER=porter QB_HTTP_PROXY_PASSWORD=gatepass7 ";
    const std::string plainLine = "GET http://127.0.0.1:" + std::to_string(originPort) + "/r/0 HTTP/1.1";
    const std::string connectLine = "CONNECT 127.0.0.1:" + std::to_string(tlsPort) + " HTTP/1.1";

    struct Case {
        const char *name;
        std::string env;     // variables set for qbtool
        std::string args;    // the proxy options
        std::string url;
        int exitCode;
        std::string expect;  // the body, or a word of the error
        const char *proxy;   // whose log shows the request, or none
        std::string logLine;
    } cases[] = {
        {"plain http with the login", login, "--proxy " + guardedUrl, plain, 0, "arrived", "guarded", plainLine},
        {"plain http without a login", "", "--proxy " + guardedUrl, plain, 1, "HTTP status 407", nullptr, ""},
        {"plain http, open proxy", "", "--proxy " + openUrl + "/", plain, 0, "arrived", "open", plainLine},
        {"https with the login", login, "--proxy " + guardedUrl, tls, 0, readFile(served), "guarded", connectLine},
        {"https without a login", "", "--proxy " + guardedUrl, tls, 1, "through the proxy server", nullptr, ""},
        {"system proxy, login in http_proxy",
         "http_proxy=http://porter:gatepass7@127.0.0.1:" + std::to_string(guarded->port()) + " ", "--system-proxy",
         plain, 0, "arrived", "guarded", plainLine},
        {"system proxy for https, login from the environment",
         login + "http_proxy=" + deadUrl + " HTTPS_PROXY=" + guardedUrl + " ", "--system-proxy", tls, 0,
         readFile(served), "guarded", connectLine},
        {"system proxy, the host in no_proxy",
         "http_proxy=" + deadUrl + " no_proxy='localhost, .example.org,127.0.0.1:99' ", "--system-proxy", plain, 0,
         "arrived", nullptr, ""},
        {"system proxy, another host in no_proxy", "http_proxy=" + deadUrl + " no_proxy=127.0.0.10,example.org ",
         "--system-proxy", plain, 1, "Failed to connect", nullptr, ""},
        {"system proxy unset: direct", "", "--system-proxy", plain, 0, "arrived", nullptr, ""},
        {"HTTP_PROXY in capitals is not the system's", "HTTP_PROXY=" + deadUrl + " ", "--system-proxy", plain, 0,
         "arrived", nullptr, ""},
        {"a login in --proxy is refused", "", "--proxy http://porter:gatepass7@127.0.0.1:1", plain, 2,
         "QB_HTTP_PROXY_USER", nullptr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string proxyLog = c.proxy ? dir / (std::string(c.proxy) + ".out") : std::string();
        const size_t before = c.proxy ? count(readFile(proxyLog), c.logLine) : 0;
        auto r = run("env -u http_proxy -u https_proxy -u HTTPS_PROXY -u HTTP_PROXY -u no_proxy -u NO_PROXY " + c.env +
                     "timeout 60 " + qbtool() + " http get " + shellQuote(c.url) + " --ca " +
                     shellQuote(certs.path("ca.pem")) + " " + c.args + " 2>&1");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        if (c.exitCode == 0) {
            EXPECT_TRUE(r.out == "200\n" + c.expect) << r.out.substr(0, 300);
        } else {
            EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
        }
        EXPECT_EQ(r.out.find("gatepass7"), std::string::npos) << r.out;
        if (c.proxy) {
            EXPECT_GT(count(readFile(proxyLog), c.logLine), before) << readFile(proxyLog);
        }
    }

    // The session log holds the request as it went to the proxy, its login masked.
    const std::string session = dir / "session.log";
    auto r = run("env -u http_proxy " + login + qbtool() + " http get " + shellQuote(plain) + " --proxy " + guardedUrl +
                 " --session-log " + shellQuote(session));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string text = readFile(session);
    EXPECT_NE(text.find("---- Sending ----"), std::string::npos) << text;
    EXPECT_NE(text.find(plainLine), std::string::npos) << text;
    EXPECT_NE(text.find("Proxy-Authorization: ********"), std::string::npos) << text;
    EXPECT_EQ(text.find("gatepass7"), std::string::npos) << text;
    EXPECT_EQ(text.find("cG9ydGVy"), std::string::npos) << "the Basic credentials of porter leaked\n" << text;
}

} // namespace
