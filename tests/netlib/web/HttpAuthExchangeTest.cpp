// The engine's login exchanges and browser-like header sets against
// ntlm_server.py on 127.0.0.1: NTLM for GET and for request objects (the
// server checks NTLMv1 and NTLM2 session responses it computes itself with
// its own MD4 and openssl's DES, and that TYPE1 and TYPE3 share one
// connection), NTLM on a proxy's CONNECT, Negotiate without a security
// package, and the MimicIE / MimicFirefox requests as the server received them.
#include "EnginePeer.h"
#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/net/ClsNtlm.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"
#include "netlib/web/HttpRequest.h"

#include <gtest/gtest.h>

#include <regex>

using namespace qbtest;
using tlstest::CollectLog;
using tlstest::freePort;
using tlstest::ServerProcess;

namespace {

// The two escaped bytes are one accented letter in UTF-8. NTLM hashes the password as UTF-16, so a
// login succeeds only if the text is converted and not widened byte by byte.
const char *kPassword = "S3cr\xc3\xa9t-pw!";

class NtlmPeer : public EnginePeer {
protected:
    // The server computes its expected responses with openssl's DES, which newer builds keep in
    // the legacy provider. The probe encrypts empty input without padding, so it tests only
    // whether the cipher can be loaded. GTEST_SKIP returns from SetUp, so no server is started and
    // the test body does not run.
    void SetUp() override
    {
        if (run("openssl enc -des-ecb -provider legacy -provider default -nopad -K 0011223344556677 "
                "</dev/null >/dev/null 2>&1")
                .exitCode != 0)
            GTEST_SKIP() << "openssl has no DES (legacy provider)";
        EnginePeer::SetUp();
    }
    // This fills the fixture's shared settings, which last for one test. Tests that need other
    // credentials per case build their own HttpControl.
    void login(const char *user = "anna", const char *password = kPassword)
    {
        settings.Login.setFromUtf8(user);
        settings.m_password.setFromUtf8(password);
        settings.LoginDomain.setFromUtf8("QUENDOM");
    }
    std::string authLog() const { return serverLog(); }
    // No password, in clear or Base64, and no TYPE3 token reach the log.
    static void expectNoSecrets(const CollectLog &log, const std::string &password)
    {
        // The encoding has no line breaks, because a wrapped value could slip past the substring
        // search below.
        StringBuffer b64;
        ContentCoding::encodeBase64NoCrlf(password.data(), uint32_t(password.size()), b64);
        for (const auto *v : {&log.errors, &log.infos, &log.data})
            for (const std::string &e : *v) {
                // The password must not be empty: an empty string is found at position 0 of any
                // entry and would fail the check.
                EXPECT_EQ(e.find(password), std::string::npos) << e;
                EXPECT_EQ(e.find(b64.getString()), std::string::npos) << e;
                // Signature and type number take 12 bytes, which Base64 turns into exactly 16
                // characters, so this prefix does not depend on what follows in the token.
                EXPECT_EQ(e.find("TlRMTVNTUAADAAAA"), std::string::npos) << e; // "NTLMSSP\0" type 3
            }
    }
};

} // namespace

TEST_F(NtlmPeer, GetLogsInWithNtlmOnOneConnection)
{
    struct Case {
        const char *path;
        const char *kind; // the response the server found and checked
    } cases[] = {{"/ntlm/v1", "ntlmv1"}, {"/ntlm/ess", "ntlm2session"}};
    login();
    // With the flag set the client sends TYPE1 unasked, so the server's log starts with a type1
    // line and not with a refused plain request.
    settings.NTLMAuth = true;
    for (const Case &c : cases) {
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        ASSERT_TRUE(pool.quickRequest(url(c.path), settings, body, result, log, nullptr)) << log.allErrors();
        EXPECT_EQ(result.m_responseHeader.getStatusCode(), 200) << c.path;
        EXPECT_EQ(str(body), "welcome anna");
        // TYPE1 and TYPE3 travelled on the same connection.
        std::smatch m;
        const std::string text = authLog();
        // The pattern wants the type3 line directly after the type1 line of the same path, so an
        // extra request in between fails the test. The log covers the whole test, and the path
        // picks out the lines of this case.
        ASSERT_TRUE(std::regex_search(text, m,
                                      std::regex(std::string("GET ") + c.path + " type1 conn=(\\d+)\\nGET " + c.path +
                                                 " type3 " + c.kind + " ok conn=(\\d+)")))
            << text;
        // The two groups are the connection numbers the server logged. NTLM authenticates a
        // connection, so a TYPE3 sent over another one would not match the challenge it answers.
        EXPECT_EQ(m[1], m[2]);
        expectNoSecrets(log, kPassword);
        // The request header kept for the caller must not carry the TYPE3 token either; this is
        // the shorter prefix of the one searched for in the logs.
        EXPECT_EQ(std::string(result.m_requestHeader.getString()).find("TlRMTVNTUAAD"), std::string::npos);
    }
}

TEST_F(NtlmPeer, FailedOrUnavailableExchangesFail)
{
    struct Case {
        const char *name;
        const char *user, *password;
        bool ntlmAuth;
        const char *path;
        const char *error;
    } cases[] = {
        {"wrong password", "anna", "guess", true, "/ntlm/v1", "NTLM authentication failed."},
        // Without a login only the logged-on user's security package could answer; there is none.
        {"no login", "", "", true, "/ntlm/ess", "Failed to load NTLM security package"},
        {"Negotiate only", "anna", kPassword, false, "/negotiate", "Failed to load Negotiate security package"},
    };
    for (const Case &c : cases) {
        // Settings are made anew for each case because a request can change them, as the
        // NegotiateAuth check below shows. A shared object would carry that change into the next
        // case.
        HttpControl s;
        s.Login.setFromUtf8(c.user);
        s.m_password.setFromUtf8(c.password);
        s.LoginDomain.setFromUtf8("QUENDOM");
        s.NTLMAuth = c.ntlmAuth;
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        EXPECT_FALSE(pool.quickRequest(url(c.path), s, body, result, log, nullptr)) << c.name;
        EXPECT_TRUE(log.hasError(c.error)) << c.name << ": " << log.allErrors();
        // For the case without a password a control character stands in, since searching for an
        // empty string would match every log entry.
        expectNoSecrets(log, c.password[0] ? c.password : "\x01");
        // The exchange runs to its end here: the refusal comes as the status of the answer to
        // TYPE3, not as an earlier error.
        if (std::string(c.name) == "wrong password") {
            EXPECT_TRUE(std::find(log.data.begin(), log.data.end(), "SendFinalResponseStatus=401") != log.data.end());
        }
        if (std::string(c.name) == "Negotiate only") {
            EXPECT_TRUE(s.NegotiateAuth) << "the server's choice is kept for later requests";
        }
    }
    // A final answer other than 200 ends the exchange as a failure.
    login();
    settings.NTLMAuth = true;
    DataBuffer body;
    HttpResult result;
    CollectLog log;
    // The redirect answers the last step of the exchange. It is not followed, and the call reports
    // failure with the 302 in the log.
    EXPECT_FALSE(pool.quickRequest(url("/ntlm-redirect"), settings, body, result, log, nullptr));
    EXPECT_TRUE(std::find(log.data.begin(), log.data.end(), "SendFinalResponseStatus=302") != log.data.end());
}

TEST_F(NtlmPeer, RequestObjectsRunTheExchangeFirst)
{
    login();
    // The helper sends through the fixture's settings, so what one block changes there is still in
    // force in the next. The blocks below depend on their order.
    auto post = [&](const char *path, DataBuffer &response, HttpResult &result, CollectLog &log) {
        HttpRequest req;
        req.Verb.setString("POST");
        req.setPath(path);
        req.setHeaderField("Content-Type", "application/octet-stream", false);
        DataBuffer raw;
        raw.append("order 42", 8);
        req.setAltBody(raw);
        return pool.sendRequest("127.0.0.1", m_port, false, req, settings, response, result, log, nullptr);
    };
    {
        // NTLMAuth off: the server's NTLM challenge switches it on.
        DataBuffer response;
        HttpResult result;
        CollectLog log;
        ASSERT_TRUE(post("/ntlm/ess", response, result, log)) << log.allErrors();
        EXPECT_EQ(result.m_responseHeader.getStatusCode(), 200);
        // The server repeats the body it received, so this shows that the eight bytes arrived with
        // the authenticated request and were not lost over the earlier steps.
        EXPECT_EQ(str(response), "posted order 42");
        EXPECT_TRUE(log.hasInfo("Re-trying with NTLM authentication..."));
        // The engine writes the switch back into the caller's settings. The next block relies on
        // it, as it does not set the flag itself.
        EXPECT_TRUE(settings.NTLMAuth);
        expectNoSecrets(log, kPassword);
    }
    {
        // NTLMAuth on from the start.
        DataBuffer response;
        HttpResult result;
        CollectLog log;
        ASSERT_TRUE(post("/ntlm/v1", response, result, log)) << log.allErrors();
        EXPECT_EQ(str(response), "posted order 42");
        // Without this message there was no refused first attempt: the exchange began with TYPE1.
        EXPECT_FALSE(log.hasInfo("Re-trying with NTLM authentication..."));
        EXPECT_NE(authLog().find("POST /ntlm/v1 type3 ntlmv1 ok"), std::string::npos) << authLog();
    }
    {
        // A server that asks for no login answers the request that carried
        // TYPE1; that answer is kept and the request is not sent twice.
        DataBuffer response;
        HttpResult result;
        CollectLog log;
        ASSERT_TRUE(post("/open", response, result, log)) << log.allErrors();
        EXPECT_EQ(str(response), "open order 42");
        EXPECT_TRUE(log.hasInfo("Client initiated NTLM authentication, but it is not required by the server."));
        const std::string text = authLog();
        // The first and the last match being at the same place means that the server logged the
        // request no more than once.
        EXPECT_EQ(text.find("POST /open"), text.rfind("POST /open")) << text;
    }
}

TEST_F(NtlmPeer, ProxyAskingForNtlmOnConnect)
{
    // The test server plays both parts, proxy and target, on the same port. That is why the
    // CONNECT line checked below names the server's own address.
    settings.ProxyHostname.setFromUtf8("127.0.0.1");
    settings.ProxyPort = m_port;
    settings.ProxyLogin.setFromUtf8("porter");
    settings.m_proxyPassword.setFromUtf8("gate pass 7");
    // An NTLM proxy login is made on the tunnel's connection, plain http included.
    settings.m_proxyAuthMethod.setFromUtf8("NTLM");
    DataBuffer body;
    HttpResult result;
    CollectLog log;
    // The caller hears of the proxy's login.
    struct AuthNotices : ProgressEvent {
        void ProgressInfo(const char *name, const char *value) override
        {
            // Other notices are ignored. The separator makes repeats visible, so the exact
            // comparison below also proves that the login was announced once.
            if (std::string(name) == "HttpAuth")
                seen += std::string(value) + ";";
        }
        std::string seen;
    } notices;
    ProgressMonitor pm(&notices, 0);
    ASSERT_TRUE(pool.quickRequest(url("/echo"), settings, body, result, log, &pm)) << log.allErrors();
    EXPECT_EQ(notices.seen, "Starting Proxy NTLM Authentication;");
    EXPECT_EQ(result.m_responseHeader.getStatusCode(), 200);
    // Searching backwards from position 0 is a test for the beginning of the text. The request
    // line holds the bare path and not the full URL, because the request travels inside the tunnel
    // as if sent straight to the target.
    EXPECT_EQ(str(body).rfind("GET /echo HTTP/1.1\r\n", 0), 0u) << str(body);
    const std::string text = authLog();
    EXPECT_NE(text.find(" type3 ntlm2session ok"), std::string::npos) << text;
    EXPECT_NE(text.find("CONNECT 127.0.0.1:" + std::to_string(m_port) + " tunnel"), std::string::npos) << text;
    expectNoSecrets(log, "gate pass 7");
}

TEST_F(NtlmPeer, BrowserHeaderSetsAsTheServerReceivesThem)
{
    // The port belongs in the Host field here, since the server listens on a free port and not on
    // a default one.
    const std::string host = "127.0.0.1:" + std::to_string(m_port);
    // The order of the fields is part of what is tested. The caller's X-Shop comes first in this
    // set but after Authorization in the Firefox one, and Host moves from the end to the second
    // line.
    const std::string ie =
        "GET /echo HTTP/1.1\r\n"
        "X-Shop: 7\r\n"
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-excel, "
        "application/msword, application/x-shockwave-flash, */*\r\n"
        "Referer: http://shop.example/start\r\n"
        "Accept-Language: en-us\r\n"
        "Authorization: Basic YW5uYTpwdw==\r\n"
        "Accept-Encoding: gzip\r\n"
        "User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0; .NET CLR 1.1.4322; "
        ".NET CLR 1.0.3705; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022; .NET CLR "
        "3.0.4506.2152; .NET CLR 3.5.30729; .NET4.0C; .NET4.0E)\r\n"
        "Connection: Keep-Alive\r\n"
        "Host: " + host + "\r\n";
    const std::string firefox =
        "GET /echo HTTP/1.1\r\n"
        "Host: " + host + "\r\n"
        "User-Agent: Mozilla/5.0 (Windows NT 5.1; rv:8.0) Gecko/20100101 Firefox/8.0\r\n"
        "Authorization: Basic YW5uYTpwdw==\r\n"
        "X-Shop: 7\r\n"
        "Accept: text/xml,application/xml,application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,image/png,*/*;q=0.5\r\n"
        "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\r\n"
        "Accept-Encoding: \r\n"
        "Accept-Language: de-de\r\n"
        "Keep-Alive: 300\r\n"
        "Connection: keep-alive\r\n"
        "Referer: http://shop.example/start\r\n";
    // With both flags set the IE fields are sent. An empty language leaves en-us in that set,
    // while a given one replaces it, as in the Firefox case. Without gzip the Accept-Encoding
    // field is still sent, with an empty value. The reference members point at the two strings
    // above, which outlive the array.
    struct Case {
        bool ie, firefox, gzip;
        const char *language;
        const std::string &want;
    } cases[] = {{true, false, true, "", ie}, {true, true, true, "", ie}, {false, true, false, "de-de", firefox}};
    for (const Case &c : cases) {
        HttpControl s;
        s.MimicIE = c.ie;
        s.MimicFirefox = c.firefox;
        s.AllowGzip = c.gzip;
        s.AcceptLanguage.setString(c.language);
        s.Referer.setString("http://shop.example/start");
        s.Login.setFromUtf8("anna");
        s.m_password.setFromUtf8("pw");
        LogNull quiet;
        s.m_extraHeaders.replaceField("X-Shop", "7", quiet);
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        ASSERT_TRUE(pool.quickRequest(url("/echo"), s, body, result, log, nullptr)) << log.allErrors();
        // Comparing the whole text catches a change in order, spelling or spacing, which a search
        // for single fields would miss.
        EXPECT_EQ(str(body), c.want);
        // The kept copy: the fields as sent without the final empty line
        // (which the echo does not show either), the login cut off.
        std::string kept = c.want;
        // The 18 characters are the 6 of the scheme name with its blank and the 12 that Base64
        // makes of the 7 bytes anna:pw. Another login needs another length here.
        kept.replace(kept.find("Basic YW5uYTpwdw=="), 18, "Basic ...");
        EXPECT_EQ(result.m_requestHeader.getString(), kept);
        EXPECT_EQ(std::string(result.m_verb.getString()), "GET");
    }
}

TEST(HttpHeaderSets, HostValueLeavesOutTheDefaultPortsOnly)
{
    // The cases also show that the name comes out in lower case and that an IPv6 address keeps its
    // brackets, without which its colons would run into the one before the port.
    struct Case {
        const char *url;
        const char *want;
    } cases[] = {{"http://Shop.Example:443/x", "shop.example"},
                 {"https://shop.example:80/x", "shop.example"},
                 {"http://shop.example:8080/", "shop.example:8080"},
                 {"https://[::1]:8443/", "[::1]:8443"}};
    for (const Case &c : cases) {
        HttpTarget t;
        std::string why;
        ASSERT_TRUE(t.parse(c.url, why)) << why;
        EXPECT_EQ(HttpClient::hostValue(t), c.want) << c.url;
    }
}

TEST_F(NtlmPeer, TokenExchangesRunOverTheClientsOwnConnection)
{
    // A token source (here the library's own NTLM) drives the client's
    // exchange operations: TYPE1 out, TYPE2 back from the 401, TYPE3 with
    // the final GET, all on one connection.
    ClsNtlm ntlm;
    ntlm.setUserName("anna");
    ntlm.setPassword(kPassword);
    ntlm.setDomain("QUENDOM");
    StringBuffer type1, type3;
    CollectLog log;
    ASSERT_TRUE(ntlm.genType1(type1, log));
    HttpTarget t;
    std::string why;
    ASSERT_TRUE(t.parse(url("/ntlm/ess"), why));
    // The connection comes from the fixture's pool, and the test does not delete it.
    HttpClient *client = pool.findOrCreateConnection(t);
    DataBuffer body, clientToken, serverToken;
    HttpResult result;
    // Body and result are handed over once and filled by the later calls, which do not take them
    // as arguments. Both must therefore stay alive until endExchange.
    client->beginExchange(url("/ntlm/ess"), "NTLM", settings, body, result);
    // The token source speaks Base64 while the exchange calls take raw bytes, so tokens are
    // decoded on the way out and encoded again on the way back.
    ASSERT_TRUE(ContentCoding::decodeBase64ToDb(type1.getString(), uint32_t(type1.getLength()), clientToken));
    ASSERT_TRUE(client->exchangePackage(serverToken, clientToken, log, nullptr)) << log.allErrors();
    // A 401 is the good outcome of this step: it is the answer that carries the TYPE2 challenge.
    EXPECT_EQ(result.m_responseHeader.getStatusCode(), 401);
    StringBuffer type2;
    ContentCoding::encodeBase64NoCrlf(serverToken.getData(), serverToken.getSize(), type2);
    ASSERT_TRUE(ntlm.genType3(type2.getString(), type3, log));
    // The buffer still holds TYPE1. Emptying it makes sure that nothing of it can stand in front
    // of TYPE3.
    clientToken.clear();
    ASSERT_TRUE(ContentCoding::decodeBase64ToDb(type3.getString(), uint32_t(type3.getLength()), clientToken));
    // Text that came with the 401 must not mix with the final page, which is compared as a whole
    // below.
    body.clear();
    EXPECT_TRUE(client->finalPackage(clientToken, log, nullptr)) << log.allErrors();
    client->endExchange();
    EXPECT_EQ(str(body), "welcome anna");
    EXPECT_NE(authLog().find("GET /ntlm/ess type3 ntlm2session ok"), std::string::npos) << authLog();
    // Output side: the client names itself, and the base exchange slots refuse.
    StringBuffer name;
    client->typeName(name);
    EXPECT_STREQ(name.getString(), "HTTP");
    PackageExchange2 none;
    EXPECT_FALSE(none.exchangePackage(serverToken, clientToken, log, nullptr));
}
