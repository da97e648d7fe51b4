// Request bodies streamed from files and whole-resource text GETs, against
// ntlm_server.py on 127.0.0.1: the server reports the length and SHA-256 of
// what it received (judged beside sha256sum of the file), and serves text
// in charsets named by the header, by an HTML meta element, by a UTF-8
// preamble, or by nothing at all.
#include "EnginePeer.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"
#include "netlib/web/HttpRequest.h"

#include <gtest/gtest.h>

#include <random>

using namespace qbtest;
using tlstest::CollectLog;
using tlstest::freePort;
using tlstest::ServerProcess;

namespace {

using BodyPeer = EnginePeer;

} // namespace

TEST_F(BodyPeer, RequestBodiesStreamFromFiles)
{
    std::mt19937 rng(7);
    std::string big(5 * 1024 * 1024 + 17, '\0');
    for (char &c : big)
        c = static_cast<char>(rng() & 0xFF);
    struct Case {
        const char *name;
        std::string content;
        int sendBufferSize;
    } cases[] = {{"big.bin", big, 4096}, {"big2.bin", big, 65535}, {"empty.bin", "", 65535}};
    for (const Case &c : cases) {
        const std::string path = m_dir / c.name;
        writeFile(path, c.content);
        const std::string want = std::to_string(c.content.size()) + " " +
                                 run("sha256sum " + shellQuote(path) + " | cut -d' ' -f1").out.substr(0, 64);
        settings.SendBufferSize = c.sendBufferSize;
        HttpRequest req;
        req.Verb.setString("POST");
        req.setPath("/sink");
        req.setHeaderField("Content-Type", "application/octet-stream", false);
        req.bodyFilePath.setFromUtf8(path.c_str());
        DataBuffer response;
        HttpResult result;
        CollectLog log;
        ASSERT_TRUE(pool.sendRequest("127.0.0.1", m_port, false, req, settings, response, result, log, nullptr))
            << log.allErrors();
        EXPECT_EQ(str(response), want) << c.name;
    }
    // A body file that is not there: nothing is sent, the reason is logged.
    HttpRequest req;
    req.Verb.setString("POST");
    req.setPath("/sink");
    req.bodyFilePath.setFromUtf8((m_dir / "missing.bin").c_str());
    DataBuffer response;
    HttpResult result;
    CollectLog log;
    EXPECT_FALSE(pool.sendRequest("127.0.0.1", m_port, false, req, settings, response, result, log, nullptr));
    EXPECT_TRUE(log.hasError("Failed to get file size.")) << log.allErrors();
}

TEST_F(BodyPeer, QuickGetTextDecodesByTheCharsetFound)
{
    struct Case {
        const char *name;
        const char *text; // UTF-8
        const char *log;  // a value or message that shows which rule applied
        bool bodyKept;
    } cases[] = {
        {"latin1", "K\xc3\xb6ln \xc3\xa0 la carte", "ResponseHdrCharset=ISO-8859-1", false},
        // The preamble wins over the header's charset; the text is the body as it stands.
        {"preamble", "\xef\xbb\xbfK\xc3\xb6ln \xe2\x82\xac", "Response begins with utf-8 preamble.", false},
        {"htmlmeta", "\xd0\x9c\xd0\xb8\xd1\x80", "HtmlCharset=koi8-r", false},
        {"nocharset", "\xe2\x80\x9cquoted\xe2\x80\x9d end \xe2\x82\xac", "No charset specified, assuming Windows-1252",
         false},
        {"utf8nul", "a\xc3\xa9 b", "ResponseHdrCharset=utf-8", false},
        {"binary", "", "responseContentType=application/octet-stream", true},
    };
    for (const Case &c : cases) {
        std::string text;
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        ASSERT_TRUE(pool.quickGetText(url(std::string("/text/") + c.name), settings, text, body, result, log, nullptr))
            << log.allErrors();
        if (std::string(c.name) == "htmlmeta")
            EXPECT_NE(text.find(c.text), std::string::npos) << text;
        else
            EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(body.getSize() != 0, c.bodyKept) << c.name;
        bool logged = log.hasInfo(c.log);
        for (const std::string &d : log.data)
            logged = logged || d == c.log;
        EXPECT_TRUE(logged) << c.name << ": " << c.log;
    }
}

TEST_F(BodyPeer, HostsMarkedInvalidInTheSecondStoreAreNotContacted)
{
    TempDir altRoot;
    LogNull quiet;
    settings.m_altCache.addRoot(altRoot.path().string().c_str());
    settings.m_altCache.dnsMarkInvalid("localhost", quiet);
    const std::string page = "http://localhost:" + std::to_string(m_port) + "/text/latin1";
    for (bool useAltCache : {false, true}) {
        settings.m_useAltCache = useAltCache;
        HttpConnPool fresh; // the mark is read when a connection is opened
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        EXPECT_EQ(fresh.quickRequest(page, settings, body, result, log, nullptr), !useAltCache) << log.allErrors();
        EXPECT_EQ(log.hasError("Domain name is marked as invalid in the cache."), useAltCache);
    }
    // A name that does not resolve gets its mark (only in that mode).
    bool invalid = false;
    EXPECT_FALSE(HttpClient::checkDnsCache(settings, "no-such-host.invalid", invalid, quiet));
    HttpClient::noteConnectFailure(true, "no-such-host.invalid", settings, quiet);
    EXPECT_TRUE(HttpClient::checkDnsCache(settings, "no-such-host.invalid", invalid, quiet));
    EXPECT_TRUE(invalid);
}

TEST_F(BodyPeer, MultipartFormsStreamTheirFilesFromDisk)
{
    std::mt19937 rng(11);
    std::string photo(3 * 1024 * 1024 + 5, '\0');
    for (char &c : photo)
        c = static_cast<char>(rng() & 0xFF);
    const std::string path = m_dir / "photo 1.jpg";
    writeFile(path, photo);
    const std::string sum = run("sha256sum " + shellQuote(path) + " | cut -d' ' -f1").out.substr(0, 64);
    HttpRequest req;
    req.Verb.setString("POST");
    req.setPath("/formsum");
    req.setHeaderField("Content-Type", "multipart/form-data", false);
    req.addParam("order", "42");
    auto *item = new HttpRequestItem;
    item->name.setFromUtf8("picture");
    item->filename.setFromUtf8(path.c_str());
    item->contentType.setString("image/jpeg");
    item->stream = true;
    req.params.appendItem(item);
    settings.SendBufferSize = 8192;
    DataBuffer response;
    HttpResult result;
    CollectLog log;
    ASSERT_TRUE(pool.sendRequest("127.0.0.1", m_port, false, req, settings, response, result, log, nullptr))
        << log.allErrors();
    EXPECT_EQ(str(response), "order - 2 73475cb40a568e8da8a045ced110137e159f890ac4da883b6b17dc651b3a8049\n"
                             "picture photo 1.jpg " + std::to_string(photo.size()) + " " + sum);
}

TEST_F(BodyPeer, MimeTextsArePostedWithTheirOwnFields)
{
    const std::string body = "--b1\r\nContent-Type: text/plain\r\n\r\nK\xc3\xb6ln\r\n--b1--\r\n";
    struct Case {
        const char *name;
        std::string mime;
    } cases[] = {
        {"CR LF", "Content-Type: multipart/related; boundary=\"b1\"\r\nX-Note: first\r\n second\r\n"
                  "Content-Length: 999\r\nHost: elsewhere.example\r\n\r\n" + body},
        {"LF only", "Content-Type: multipart/related; boundary=\"b1\"\nX-Note: first\n\tsecond\nContent-Length: 999\n"
                    "Host: elsewhere.example\n\n" + body},
    };
    for (const Case &c : cases) {
        DataBuffer response;
        HttpResult result;
        CollectLog log;
        ASSERT_TRUE(pool.postMime(url("/echo"), settings, c.mime, response, result, log, nullptr)) << log.allErrors();
        const std::string echo = str(response);
        const size_t split = echo.find("\r\n\r\n");
        ASSERT_NE(split, std::string::npos) << echo;
        const std::string head = echo.substr(0, split + 2);
        EXPECT_EQ(head.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << c.name;
        EXPECT_NE(head.find("\r\nContent-Type: multipart/related; boundary=\"b1\"\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("\r\nX-Note: first second\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << head;
        // The caller's own length is dropped (the port in Host may well hold "999").
        EXPECT_EQ(head.find("Content-Length: 999"), std::string::npos) << head;
        EXPECT_EQ(head.find("elsewhere.example"), std::string::npos) << head;
        EXPECT_EQ(echo.substr(split + 4), body) << c.name;
    }
    // A text without the empty line, or with a header line that is no field, is refused.
    for (const char *bad : {"Content-Type: text/plain\r\nno end", "Content-Type: text/plain\r\nnot a field\r\n\r\nx",
                            "X-A: 1\rX-B: 2\r\n\r\nx"}) {
        DataBuffer response;
        HttpResult result;
        CollectLog log;
        EXPECT_FALSE(pool.postMime(url("/echo"), settings, bad, response, result, log, nullptr)) << bad;
    }
}

TEST_F(BodyPeer, DownloadsIntoGzFilesKeepTheCompressedBytes)
{
    struct Case {
        const char *file;
        bool compressed;
    } cases[] = {{"backup.tgz", true}, {"backup.TAR.GZ", true}, {"backup.tar", false}};
    for (const Case &c : cases) {
        const std::string path = m_dir / c.file;
        HttpResult result;
        CollectLog log;
        ASSERT_TRUE(pool.download(url("/archive"), settings, path, false, false, result, log, nullptr))
            << log.allErrors();
        // gzip itself judges the kept file; the decoded one is the tar bytes.
        const auto test = run("gzip -t " + shellQuote(path) + " 2>/dev/null");
        EXPECT_EQ(test.exitCode == 0, c.compressed) << c.file;
        const std::string want = [] {
            std::string s;
            for (int i = 0; i < 5000; ++i)
                s += "tar bytes ";
            return s;
        }();
        const std::string got = c.compressed ? run("gzip -dc " + shellQuote(path)).out : readFile(path);
        EXPECT_EQ(got, want) << c.file;
    }
}

TEST_F(BodyPeer, RedirectAndContentTypeEdges)
{
    struct Case {
        const char *name, *path;
        bool follow;
        const char *required;
        bool ok;
        const char *error;    // when not ok
        const char *finalUrl; // path part, when ok
    } cases[] = {
        {"followed", "/moved", true, "", true, nullptr, "/echo"},
        {"not followed", "/moved", false, "", true, nullptr, "/echo"},
        {"page not found in disguise", "/lost", true, "", false, "This is actually a page-not-found error.", nullptr},
        {"required type present", "/text/latin1", true, "TEXT/plain", true, nullptr, "/text/latin1"},
        {"required type absent", "/text/latin1", true, "application/pdf", false,
         "Content-Type does not match the required content type", nullptr},
    };
    for (const Case &c : cases) {
        HttpControl s;
        s.FollowRedirects = c.follow;
        s.RequiredContentType.setString(c.required);
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        EXPECT_EQ(pool.quickRequest(url(c.path), s, body, result, log, nullptr), c.ok) << c.name << log.allErrors();
        if (!c.ok) {
            EXPECT_TRUE(log.hasError(c.error)) << c.name << ": " << log.allErrors();
            continue;
        }
        EXPECT_EQ(std::string(result.m_finalUrl.getString()), url(c.finalUrl)) << c.name;
        EXPECT_EQ(result.m_responseHeader.getStatusCode(), c.follow ? 200 : 302) << c.name;
        EXPECT_EQ(result.m_redirected != 0, std::string(c.path) == "/moved") << c.name;
    }
    // about:blank is answered at once, with nothing.
    DataBuffer body;
    HttpResult result;
    CollectLog log;
    EXPECT_TRUE(pool.quickRequest("about:blank", settings, body, result, log, nullptr));
    EXPECT_EQ(body.getSize(), 0u);
}

TEST_F(BodyPeer, ARequestsOwnAuthorizationOutranksTheSettingsLogin)
{
    settings.Login.setFromUtf8("shopper");
    settings.m_password.setFromUtf8("secret");
    HttpRequest req;
    req.Verb.setString("GET");
    req.setPath("/echo");
    req.setHeaderField("Authorization", "AWS AKID:c2lnbmF0dXJl", false);
    for (int round = 0; round < 2; ++round) {
        DataBuffer response;
        HttpResult result;
        CollectLog log;
        ASSERT_TRUE(pool.sendRequest("127.0.0.1", m_port, false, req, settings, response, result, log, nullptr))
            << log.allErrors();
        const std::string echo = str(response);
        EXPECT_NE(echo.find("\r\nAuthorization: AWS AKID:c2lnbmF0dXJl\r\n"), std::string::npos) << echo;
        EXPECT_EQ(echo.find("Basic"), std::string::npos) << echo;
        // The request object keeps the caller's field for the next send.
        EXPECT_TRUE(req.hasHeaderField("Authorization"));
    }
    // Without a field of its own the settings' login is sent.
    HttpRequest plain;
    plain.Verb.setString("GET");
    plain.setPath("/echo");
    DataBuffer response;
    HttpResult result;
    CollectLog log;
    ASSERT_TRUE(pool.sendRequest("127.0.0.1", m_port, false, plain, settings, response, result, log, nullptr));
    EXPECT_NE(str(response).find("Authorization: Basic "), std::string::npos) << str(response);
}

TEST_F(BodyPeer, PlainHeaderCarriesTheSettingsFields)
{
    LogNull quiet;
    settings.AcceptCharset.setString("utf-8, iso-8859-1;q=0.5");
    settings.m_extraHeaders.replaceField("X-Shop", "7", quiet);
    settings.m_extraHeaders.replaceField("accept-encoding", "identity", quiet);
    DataBuffer body;
    HttpResult result;
    CollectLog log;
    ASSERT_TRUE(pool.quickRequest(url("/echo"), settings, body, result, log, nullptr)) << log.allErrors();
    const std::string echo = str(body);
    EXPECT_NE(echo.find("\r\nAccept-Charset: utf-8, iso-8859-1;q=0.5\r\n"), std::string::npos) << echo;
    EXPECT_NE(echo.find("\r\nX-Shop: 7\r\n"), std::string::npos) << echo;
    // The caller's Accept-Encoding replaces the engine's own.
    EXPECT_NE(echo.find("\r\naccept-encoding: identity\r\n"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("gzip"), std::string::npos) << echo;

    // Without gzip the engine asks for uncoded bytes; without AddHostHeader
    // the caller's own Host is the only one.
    struct Case {
        bool gzip, addHost;
        const char *present, *absent;
    } cases[] = {
        {false, true, "\r\nAccept-Encoding: \r\n", "gzip"},
        {true, true, "\r\nAccept-Encoding: gzip", "\r\nHost: front.example\r\n"},
        {true, false, "\r\nHost: front.example\r\n", "\r\nHost: 127.0.0.1"},
    };
    for (const Case &c : cases) {
        HttpControl s;
        s.AllowGzip = c.gzip;
        s.AddHostHeader = c.addHost;
        if (!c.addHost)
            s.m_extraHeaders.replaceField("Host", "front.example", quiet);
        DataBuffer b;
        HttpResult r;
        CollectLog l;
        ASSERT_TRUE(pool.quickRequest(url("/echo"), s, b, r, l, nullptr)) << l.allErrors();
        const std::string e = str(b);
        EXPECT_NE(e.find(c.present), std::string::npos) << e;
        EXPECT_EQ(e.find(c.absent), std::string::npos) << e;
    }
}
