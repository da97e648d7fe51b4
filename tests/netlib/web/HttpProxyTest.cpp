// The engine through tinyproxy on 127.0.0.1, set up as proxies usually are:
// Basic login, CONNECT allowed to port 443 only. Plain http must go out in
// absolute form with the proxy's Basic line (a tunnel to the origin's port
// would be refused); https still asks for a tunnel.
#include "../net/TlsTestSupport.h"
#include "netlib/NetTestUtil.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"

#include <gtest/gtest.h>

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
    if (run("command -v tinyproxy >/dev/null").exitCode != 0)
        GTEST_SKIP() << "tinyproxy is not installed";
    TempDir dir;
    const int originPort = freePort();
    ServerProcess origin({"python3", QB_SOURCE_DIR "/tests/netlib/web/http_engine_server.py",
                          std::to_string(originPort), dir.path().string()},
                         originPort, dir / "origin.log");
    ASSERT_TRUE(origin.ready());
    const int proxyPort = freePort();
    writeFile(dir / "tinyproxy.conf", "Port " + std::to_string(proxyPort) +
                                          "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                                          "BasicAuth porter gatepass7\nConnectPort 443\n" +
                                          (geteuid() == 0 ? "User nobody\nGroup nogroup\n" : "") + "LogLevel Info\n");
    ServerProcess proxy({"tinyproxy", "-d", "-c", dir / "tinyproxy.conf"}, proxyPort, dir / "tinyproxy.out");
    ASSERT_TRUE(proxy.ready()) << readFile(dir / "tinyproxy.out");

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
         true, 401, ""},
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
        ASSERT_EQ(ok, c.ok) << log.allErrors();
        if (c.ok) {
            // A refused proxy login: tinyproxy answers 401 rather than 407.
            const int status = result.m_responseHeader.getStatusCode();
            if (c.status == 401) {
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
