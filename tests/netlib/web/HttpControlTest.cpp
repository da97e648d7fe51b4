// HTTP client settings: proxy choice, copies for authentication exchanges,
// the settings dump, and the exchange record's resets.
#include "netlib/base/LogBase.h"
#include "netlib/base/Logger.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/web/HttpControl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

TEST(HttpControl, ExplicitProxyWinsForEveryUrl)
{
    LogNull log;
    HttpControl c;
    c.ProxyHostname.setFromUtf8("proxyhost");
    c.ProxyPort = 8080;
    c.m_useSystemProxy = true;
    setenv("http_proxy", "http://other:1/", 1);
    for (const char *url : {"http://a.example/", "https://b.example/", "ftp://c"}) {
        StringBuffer host;
        int port = 0;
        c.getProxyForScheme(url, host, port, log, 0);
        EXPECT_STREQ(host.getString(), "proxyhost");
        EXPECT_EQ(port, 8080);
    }
    unsetenv("http_proxy");
}

TEST(HttpControl, SystemProxySettingTexts)
{
    const std::vector<std::tuple<const char *, const char *, const char *>> cases = {
        {"http=a:81;https=b:82", "http", "a:81"},
        {"http=a:81;https=b:82", "https", "b:82"},
        {"https=b:82;http=a:81", "http", "a:81"},
        {"onlyhost", "https", "onlyhost"},
        {"ftp=f:21", "http", ""},
    };
    for (const auto &[text, scheme, want] : cases) {
        StringBuffer out;
        proxyFromSettingText(text, scheme, out);
        EXPECT_STREQ(out.getString(), want) << text << " " << scheme;
    }
}

TEST(HttpControl, SystemProxyFromTheEnvironment)
{
    LogNull log;
    HttpControl c;
    c.m_useSystemProxy = true;
    setenv("http_proxy", "http://user:secret@a.example:81/", 1);
    setenv("https_proxy", "b.example", 1);
    StringBuffer host;
    int port = 0;
    c.getProxyForScheme("http://x/", host, port, log, 0);
    EXPECT_STREQ(host.getString(), "a.example");
    EXPECT_EQ(port, 81);
    c.getProxyForScheme("HTTPS://x/", host, port, log, 0);
    EXPECT_STREQ(host.getString(), "b.example");
    EXPECT_EQ(port, 80);
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    unsetenv("HTTP_PROXY");
    c.getProxyForScheme("http://x/", host, port, log, 0);
    EXPECT_STREQ(host.getString(), "");
    c.m_useSystemProxy = false;
    setenv("http_proxy", "a.example:81", 1);
    c.getProxyForScheme("http://x/", host, port, log, 0);
    EXPECT_STREQ(host.getString(), "");
    unsetenv("http_proxy");
}

TEST(HttpControl, CopyKeepsTheTargetsOwnChoices)
{
    HttpControl a, b;
    a.NegotiateAuth = true;
    a.DigestAuth = true;
    a.HttpMethod.setString("PUT");
    a.UserAgent.setString("agent");
    a.m_password.setFromUtf8("pw");
    a.ReadTimeoutSec = 99;
    a.m_useAltCache = true;
    b.m_useAltCache = true;
    b.HttpMethod.setString("POST");
    b.copyFrom(a);
    EXPECT_FALSE(b.NegotiateAuth);
    EXPECT_FALSE(b.DigestAuth);
    EXPECT_STREQ(b.HttpMethod.getString(), "POST");
    EXPECT_STREQ(b.UserAgent.getString(), "agent");
    EXPECT_STREQ(b.m_password.getUtf8(), "pw");
    EXPECT_EQ(b.ReadTimeoutSec, 99);
    EXPECT_FALSE(b.m_useAltCache);
}

TEST(HttpControl, DumpShowsPasswordLengthsOnly)
{
    HttpControl c;
    c.m_password.setFromUtf8("s3cretPass");
    c.m_proxyPassword.setFromUtf8("pr0xyPass");
    Logger log;
    c.HttpOptions(log);
    StringBuffer text;
    log.getText(text);
    std::string t = text.getString();
    EXPECT_EQ(t.find("s3cretPass"), std::string::npos);
    EXPECT_EQ(t.find("pr0xyPass"), std::string::npos);
    EXPECT_NE(t.find("PasswordLen"), std::string::npos);
    EXPECT_NE(t.find("10"), std::string::npos);
    EXPECT_LT(t.find("Accept"), t.find("UserAgent"));
}

TEST(HttpResult, ResetsAndCopies)
{
    LogNull log;
    HttpResult r;
    r.m_redirected = 1;
    r.m_finalUrl.setString("http://x/");
    r.m_statusWord = 5;
    r.m_fromCache = true;
    r.m_responseHeader.parse("HTTP/1.1 404 Not Found\r\nA: 1\r\n\r\n", log);
    HttpResult c;
    c.copy(r);
    EXPECT_EQ(c.m_responseHeader.getStatusCode(), 404);
    EXPECT_STREQ(c.m_finalUrl.getString(), "http://x/");
    r.resetStatus();
    EXPECT_EQ(r.m_statusWord, 0);
    EXPECT_FALSE(r.m_fromCache);
    EXPECT_EQ(r.m_responseHeader.getStatusCode(), 0);
    EXPECT_EQ(r.m_redirected, 1);
    r.reset();
    EXPECT_EQ(r.m_redirected, 0);
    EXPECT_TRUE(r.m_finalUrl.isEmpty());
}
