// The HTTP facade (ClsHttp), its request and response objects, the public
// wrappers and the background tasks, against http_facade_server.py on
// 127.0.0.1. The server rebuilds every S3 request's string to sign and
// checks its signature with Python's hmac; requests it echoes are read back
// through Python's json module; signatures are recomputed by a Python judge.
#include "netlib/NetTestUtil.h"
#include "../net/TlsTestSupport.h"
#include "PythonJudge.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"
#include "netlib/web/ClsHttp.h"
#include "netlib/web/ClsHttpRequest.h"
#include "netlib/web/ClsHttpResponse.h"
#include "netlib/web/VqHttp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

using namespace qbtest;
using tlstest::freePort;
using tlstest::ServerProcess;

namespace {

XString X(const std::string &utf8)
{
    XString x;
    x.setFromUtf8(utf8.c_str());
    return x;
}

std::string lastError(ClsBase &obj)
{
    StringBuffer sb;
    obj.getLastErrorTextSb(sb);
    return sb.getString();
}

// What the server's /echo saw, read by Python's json module: "method",
// "path", "body" (hex) and "h:<lower-case name>" for each header field.
std::map<std::string, std::string> echoed(const std::string &json)
{
    const std::string out = runPythonJudge(R"(import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
import base64
print("method\t" + d["method"])
print("path\t" + d["path"])
print("body\t" + base64.b64decode(d["body"]).hex())
for k, v in d["headers"]:
    print("h:" + k.lower() + "\t" + v)
)",
                                           json);
    std::map<std::string, std::string> m;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            m[line.substr(0, tab)] = line.substr(tab + 1);
        else
            m["error"] += line;
    }
    return m;
}

// The S3 credentials of the test fixture: made up per run, handed to the
// server through its environment.
const std::string kKeyId = "AKIAQUENBROOKTEST";
std::string testSecret()
{
    static const std::string s = [] {
        std::string r = "qb/" + hex(randomBytes(15, static_cast<unsigned>(::getpid())));
        return r;
    }();
    return s;
}

class FacadeServer {
public:
    FacadeServer()
    {
        m_port = freePort();
        m_env = {"QB_S3_KEY_ID=" + kKeyId, "QB_S3_SECRET=" + testSecret()};
        m_server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"python3", QB_SOURCE_DIR "/tests/netlib/web/http_facade_server.py",
                                     std::to_string(m_port), m_dir.path().string()},
            m_port, m_dir / "stdout.log", m_env);
    }
    bool ready() const { return m_server->ready(); }
    int port() const { return m_port; }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::string log() const { return readFile(m_dir / "server.log"); }
    std::string temp(const std::string &name) const { return m_dir / name; }

private:
    TempDir m_dir;
    int m_port = 0;
    std::vector<std::string> m_env;
    std::unique_ptr<ServerProcess> m_server;
};

class HttpFacade : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new FacadeServer; }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (!s_server->ready())
            GTEST_FAIL() << "facade test server did not start";
    }
    static std::string url(const std::string &path) { return s_server->url(path); }
    // S3 requests go to <bucket>.s3.amazonaws.com through the server acting
    // as an HTTP proxy (plain http in absolute form), so no name is looked up.
    static void useS3(ClsHttp &h, const std::string &secret = testSecret())
    {
        h.settings().ProxyHostname.setFromUtf8("127.0.0.1");
        h.settings().ProxyPort = s_server->port();
        h.put_AwsAccessKey(kKeyId.c_str());
        h.put_AwsSecretKey(secret.c_str());
    }
    static FacadeServer *s_server;
};
FacadeServer *HttpFacade::s_server = nullptr;

} // namespace

// ---------------------------------------------------------------------------
// Request and response objects

TEST(HttpRequestFacade, HeaderRulesAndXmlRoundTrip)
{
    ClsHttpRequest r;
    XString ct = X("text/plain"), empty;
    r.SetContentType(ct);
    r.SetHeaderField("Content-Length", "12");
    r.UseHead();
    EXPECT_FALSE(r.HasHeader("Content-Type"));
    EXPECT_FALSE(r.HasHeader("content-length"));

    XString name = X("X-Empty");
    r.AddHeader(name, empty);
    EXPECT_TRUE(r.HasHeader("X-Empty"));
    // Credentials fields are set as given, but their values never reach the log.
    for (const char *field : {"Authorization", "proxy-authorization"}) {
        SCOPED_TRACE(field);
        XString an = X(field), av = X("Basic YW5uYTpzM2NyZXQ=");
        r.AddHeader(an, av);
        StringBuffer sent;
        ASSERT_TRUE(r.GetHeaderField(field, sent));
        EXPECT_STREQ(sent.getString(), "Basic YW5uYTpzM2NyZXQ=");
        EXPECT_EQ(lastError(r).find("YW5uYTpzM2NyZXQ="), std::string::npos) << lastError(r);
        EXPECT_NE(lastError(r).find(field), std::string::npos);
    }
    r.RemoveHeader("Authorization");
    r.RemoveHeader("Proxy-Authorization");
    r.SetContentType(ct);
    r.SetContentType(empty);
    EXPECT_FALSE(r.HasHeader("Content-Type"));

    // A request travels to a task as XML: Python's parser reads it, and it comes back whole.
    XString url = X("http://example.com/a/b?x=1&y=z%20z");
    r.SetFromUrl(url, true);
    r.UsePut();
    XString hn = X("X-Name"), hv = X("J\xC3\xB6rg");
    r.AddHeader(hn, hv);
    XString xml;
    r.ToXml(xml);
    int rc = -1;
    const std::string judged = runPythonJudge(R"(import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.tag, sorted(c.tag for c in root))
)",
                                              xml.getUtf8(), &rc);
    EXPECT_EQ(rc, 0) << judged;
    EXPECT_NE(judged.find("httpRequest"), std::string::npos) << judged;
    EXPECT_NE(judged.find("'mimeHeader'"), std::string::npos) << judged;
    ClsHttpRequest back;
    ASSERT_TRUE(back.LoadFromXml(xml));
    XString path;
    back.GetPath(path);
    EXPECT_STREQ(path.getUtf8(), "/a/b");
    EXPECT_STREQ(back.model().Verb.getString(), "PUT");
    StringBuffer v;
    ASSERT_TRUE(back.GetHeaderField("X-Name", v));
    EXPECT_STREQ(v.getString(), "J\xC3\xB6rg");
    ASSERT_EQ(back.model().params.getCount(), 2);
    EXPECT_EQ(str(back.model().params.itemAt(1)->data), "z z");
}

TEST(HttpResponseFacade, BodyStrChoosesTheCharset)
{
    const std::string kMetaUtf8 = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
    const std::string kMetaGreek = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-7\">";
    const struct {
        const char *contentType; // empty: no field
        std::string body;
        std::string text;
    } cases[] = {
        {"text/plain; charset=iso-8859-1", "caf\xe9", "caf\xC3\xA9"},
        {"text/plain; charset=utf-8", "h\xC3\xA9", "h\xC3\xA9"},
        {"text/plain", "\xEF\xBB\xBFh\xC3\xA9", "h\xC3\xA9"},                 // byte-order mark decides
        {"text/plain; charset=iso-8859-1", "\xEF\xBB\xBFok", "ok"},            // ... over the header too
        {"text/plain", "\xEF\xBB\xBF", "\xC3\xAF\xC2\xBB\xC2\xBF"},             // a mark alone is windows-1252
        {"", "\x80 euro", "\xE2\x82\xAC euro"},                                  // default windows-1252
        {"text/html", kMetaUtf8 + "<p>\xC3\xA9t\xC3\xA9", kMetaUtf8 + "<p>\xC3\xA9t\xC3\xA9"},
        {"text/html", kMetaGreek + "<p>plain \xE9", kMetaGreek + "<p>plain \xCE\xB9"},
        {"text/html", kMetaUtf8 + "<p>plain", kMetaUtf8 + "<p>plain"}, // 7-bit: no look at the tags
        {"text/plain", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        ClsHttpResponse r;
        LogNull log;
        std::string head = "HTTP/1.1 200 OK\r\n";
        if (*c.contentType)
            head += std::string("Content-Type: ") + c.contentType + "\r\n";
        r.getResult().m_responseHeader.parse((head + "\r\n").c_str(), log);
        r.getBody().append(c.body.data(), static_cast<uint32_t>(c.body.size()));
        XString out;
        r.BodyStr(out);
        EXPECT_EQ(std::string(out.getUtf8()), c.text);
    }
}

// ---------------------------------------------------------------------------
// Requests without a body

TEST_F(HttpFacade, QuickTextOperationsJudgeStatusAndBodyKind)
{
    ClsHttp h;
    XString u = X("  " + url("/latin1") + "\t"), out;
    EXPECT_TRUE(h.QuickGetStr(u, out)) << lastError(h);
    EXPECT_EQ(std::string(u.getUtf8()), url("/latin1")); // the caller sees the trimmed URL
    EXPECT_STREQ(out.getUtf8(), "caf\xC3\xA9");
    EXPECT_STREQ(h.settings().HttpMethod.getString(), "GET");

    XString missing = X(url("/status/404"));
    EXPECT_FALSE(h.QuickGetStr(missing, out));
    EXPECT_NE(std::string(out.getUtf8()).find("status 404"), std::string::npos);
    std::unique_ptr<ClsHttpResponse> obj(h.QuickGetObj(missing));
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->StatusCode(), 404);

    XString bin = X(url("/binary"));
    EXPECT_TRUE(h.QuickGetStr(bin, out));
    EXPECT_EQ(std::string(out.getUtf8()), "ab cd ");
    EXPECT_NE(lastError(h).find("GET response was binary (not text)"), std::string::npos);

    XString echo = X(url("/echo")), answer;
    EXPECT_TRUE(h.QuickPutStr(echo, answer)) << lastError(h);
    EXPECT_EQ(echoed(answer.getUtf8())["method"], "PUT");
    EXPECT_STREQ(h.settings().HttpMethod.getString(), "");
    XString del;
    EXPECT_TRUE(h.QuickDeleteStr(echo, del));
    EXPECT_EQ(echoed(del.getUtf8())["method"], "DELETE");

    std::unique_ptr<ClsHttpResponse> head(h.GetHead(echo));
    ASSERT_TRUE(head) << lastError(h);
    EXPECT_EQ(head->StatusCode(), 200);
    EXPECT_EQ(head->getBody().getSize(), 0u);
}

TEST_F(HttpFacade, DownloadsAndHashesMatchPython)
{
    ClsHttp h;
    XString u = X(url("/latin1")), path = X(s_server->temp("latin1.txt"));
    ASSERT_TRUE(h.Download(u, path)) << lastError(h);
    EXPECT_EQ(readFile(path.getUtf8()), "caf\xe9");
    ASSERT_TRUE(h.DownloadAppend(u, path)) << lastError(h);
    EXPECT_EQ(readFile(path.getUtf8()), "caf\xe9" "caf\xe9");
    XString missing = X(url("/status/404")), other = X(s_server->temp("missing.txt"));
    EXPECT_FALSE(h.Download(missing, other));
    EXPECT_FALSE(std::filesystem::exists(other.getUtf8()));

    const struct {
        const char *alg, *encoding, *python;
    } cases[] = {{"sha256", "hex", "hashlib.sha256(d).hexdigest().upper()"},
                 {"md5", "base64", "base64.b64encode(hashlib.md5(d).digest()).decode()"},
                 {"no such digest", "hex", "hashlib.sha1(d).hexdigest().upper()"}}; // unknown names hash with SHA-1
    for (const auto &c : cases) {
        SCOPED_TRACE(c.alg);
        XString alg = X(c.alg), enc = X(c.encoding), out;
        ASSERT_TRUE(h.DownloadHash(u, alg, enc, out)) << lastError(h);
        const std::string want = runPythonJudge(std::string("import base64, hashlib, sys\nd = open(sys.argv[1], 'rb').read()\nprint(") +
                                                c.python + ")\n",
                                                "caf\xe9");
        EXPECT_EQ(std::string(out.getUtf8()) + "\n", want);
        if (std::string(c.encoding) == "hex") {
            EXPECT_EQ(out.getNumChars(), std::string(c.alg) == "sha256" ? 64 : 40);
        }
    }
}

// ---------------------------------------------------------------------------
// Requests with a body

TEST_F(HttpFacade, BodiesArriveAsSent)
{
    ClsHttp h;
    LogNull quiet;
    h.settings().m_extraHeaders.replaceField("X-Extra", "from the settings", quiet);
    h.settings().UserAgent.setString("quenbrook-test/1");
    h.settings().AcceptLanguage.setString("de-DE");
    const std::string data = randomBytes(70000, 3) + std::string(5000, 'a');
    XString u = X(url("/echo")), ct = X("application/x-test"), out;
    ASSERT_TRUE(h.PostBinary(u, db(data), ct, true, true, out)) << lastError(h);
    // Python decompresses the gzip body and checks the Content-MD5 of the original.
    const std::string judged = runPythonJudge(R"(import base64, gzip, hashlib, json, sys
d = json.load(open(sys.argv[1]))
h = {k.lower(): v for k, v in d["headers"]}
raw = gzip.decompress(base64.b64decode(d["body"]))
print(d["method"], h.get("content-encoding"), h.get("content-type"),
      h.get("content-md5") == base64.b64encode(hashlib.md5(raw).digest()).decode(), hashlib.sha1(raw).hexdigest())
)",
                                              out.getUtf8());
    const std::string sha1 = runPythonJudge("import hashlib,sys\nprint(hashlib.sha1(open(sys.argv[1],'rb').read()).hexdigest())\n", data);
    EXPECT_EQ(judged, "POST gzip application/x-test True " + sha1);

    XString text = X("caf\xC3\xA9"), cs = X("iso-8859-1"), tct = X("text/plain");
    ASSERT_TRUE(h.PutText(u, text, cs, tct, false, false, out)) << lastError(h);
    auto e = echoed(out.getUtf8());
    EXPECT_EQ(e["method"], "PUT");
    EXPECT_EQ(e["body"], "636166e9");
    EXPECT_EQ(e["h:content-type"], "text/plain");
    // The standard headers: the settings' extra fields, agent and language.
    EXPECT_EQ(e["h:x-extra"], "from the settings");
    EXPECT_EQ(e["h:user-agent"], "quenbrook-test/1");
    EXPECT_EQ(e["h:accept-language"], "de-DE");

    XString json = X("{\"a\":\"\xC3\xA9\"}");
    std::unique_ptr<ClsHttpResponse> r(h.PostJson(u, json));
    ASSERT_TRUE(r) << lastError(h);
    XString body;
    r->BodyStr(body);
    e = echoed(body.getUtf8());
    EXPECT_EQ(e["h:content-type"], "application/jsonrequest");
    EXPECT_EQ(e["h:accept"], "application/jsonrequest");
    EXPECT_EQ(e["body"], hex("{\"a\":\"\xC3\xA9\"}"));

    XString xml = X("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><methodCall>\xC3\xA9</methodCall>"), rpcOut;
    XString rpc = X(url("/xmlrpc"));
    ASSERT_TRUE(h.XmlRpc(rpc, xml, rpcOut)) << lastError(h);
    // 69 characters went out as 69 bytes: the declared charset, not UTF-8 (70).
    EXPECT_NE(std::string(rpcOut.getUtf8()).find("<string>69</string>"), std::string::npos) << rpcOut.getUtf8();

    // The MIME text's header fields go out as the request's, its body as the body;
    // also with bare line feeds, and with a folded line of blanks only.
    const struct {
        const char *text, *xPart;
    } mimes[] = {{"Content-Type: text/plain\r\nX-Part: one\r\n two\r\n\r\nhello mime", "one two"},
                 {"X-Part: one\n two\n\nhello mime", "one two"},
                 {"X-Part: one\r\n \t\r\nX-Next: 2\r\n\r\nhello mime", "one"}};
    for (const auto &mc : mimes) {
        SCOPED_TRACE(mc.text);
        XString mt = X(mc.text);
        std::unique_ptr<ClsHttpResponse> m(h.PostMime(u, mt));
        ASSERT_TRUE(m) << lastError(h);
        m->BodyStr(body);
        e = echoed(body.getUtf8());
        EXPECT_EQ(e["method"], "POST");
        EXPECT_EQ(e["h:x-part"], mc.xPart);
        EXPECT_EQ(e["body"], hex("hello mime"));
    }

    // A MIME post answered by a redirect ends at the new place, asked for without the body.
    XString moved = X(url("/redirect?to=/echo%3Fmime")), mime = X(mimes[0].text);
    std::unique_ptr<ClsHttpResponse> m2(h.PostMime(moved, mime));
    ASSERT_TRUE(m2) << lastError(h);
    m2->BodyStr(body);
    e = echoed(body.getUtf8());
    EXPECT_EQ(e["path"], "/echo?mime");
    EXPECT_EQ(e["body"], "");
    EXPECT_EQ(h.lastResult().m_redirected, 1);
}

TEST_F(HttpFacade, FacadeFollowsOneRedirectWithoutTheBody)
{
    ClsHttp h;
    XString u = X(url("/redirect?to=/echo%3Fafter")), ct = X("text/plain"), out;
    ASSERT_TRUE(h.PostBinary(u, db("payload"), ct, false, false, out)) << lastError(h);
    auto e = echoed(out.getUtf8());
    EXPECT_EQ(e["method"], "GET") << lastError(h);
    EXPECT_EQ(e["path"], "/echo?after");
    EXPECT_EQ(e["body"], "");
    EXPECT_EQ(h.lastResult().m_redirected, 1);
    EXPECT_EQ(std::string(h.lastResult().m_finalUrl.getString()), url("/echo?after"));

    // Off: the 302 itself comes back.
    h.settings().FollowRedirects = false;
    XString again = X(url("/redirect"));
    std::unique_ptr<ClsHttpResponse> r(h.PostJson(again, ct));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->StatusCode(), 302);
}

TEST_F(HttpFacade, UrlCredentialsOfAFormPostServeThatRequestOnly)
{
    ClsHttp h;
    ClsHttpRequest form;
    XString n = X("field"), v = X("v\xC3\xA9 &x");
    form.AddParam(n, v);
    XString withLogin = X("http://anna:s3cret@127.0.0.1:" + std::to_string(s_server->port()) + "/echo");
    std::unique_ptr<ClsHttpResponse> r(h.PostUrlEncoded(withLogin, form));
    ASSERT_TRUE(r) << lastError(h);
    XString body;
    r->BodyStr(body);
    auto e = echoed(body.getUtf8());
    EXPECT_EQ(e["method"], "POST");
    EXPECT_EQ(e["h:authorization"], "Basic YW5uYTpzM2NyZXQ=");
    EXPECT_EQ(e["h:content-type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(e["body"], hex("field=v%C3%A9+%26x"));
    EXPECT_TRUE(h.settings().Login.isEmpty());
    EXPECT_TRUE(h.settings().m_password.isEmpty());
    EXPECT_EQ(lastError(h).find("s3cret"), std::string::npos);

    ClsHttpRequest second;
    XString plain = X(url("/echo"));
    std::unique_ptr<ClsHttpResponse> r2(h.PostUrlEncoded(plain, second));
    ASSERT_TRUE(r2);
    r2->BodyStr(body);
    EXPECT_EQ(echoed(body.getUtf8()).count("h:authorization"), 0u);
}

TEST_F(HttpFacade, UrlCredentialsOfEveryBodySenderServeThatRequestOnly)
{
    // Each sender's request as the server saw it: its Authorization field.
    using Send = std::function<std::string(ClsHttp &, XString &)>;
    auto fromEcho = [](const std::string &reply) {
        auto e = echoed(reply);
        return e.count("h:authorization") ? e["h:authorization"] : std::string("none");
    };
    auto fromResponse = [&](ClsHttpResponse *r) {
        std::unique_ptr<ClsHttpResponse> owned(r);
        if (!owned)
            return std::string("no response");
        XString body;
        owned->BodyStr(body);
        return fromEcho(body.getUtf8());
    };
    const struct {
        const char *name, *path;
        Send send;
    } cases[] = {
        {"PostBinary", "/echo",
         [&](ClsHttp &h, XString &u) {
             XString ct = X("text/plain"), out;
             return h.PostBinary(u, db("x"), ct, false, false, out) ? fromEcho(out.getUtf8()) : "failed";
         }},
        {"PutText", "/echo",
         [&](ClsHttp &h, XString &u) {
             XString text = X("x"), cs = X("utf-8"), ct = X("text/plain"), out;
             return h.PutText(u, text, cs, ct, false, false, out) ? fromEcho(out.getUtf8()) : "failed";
         }},
        {"PostXml", "/echo",
         [&](ClsHttp &h, XString &u) {
             XString xml = X("<a/>"), cs = X("utf-8");
             return fromResponse(h.PostXml(u, xml, cs));
         }},
        {"PostJson", "/echo", [&](ClsHttp &h, XString &u) {
             XString json = X("{}");
             return fromResponse(h.PostJson(u, json));
         }},
        {"PostMime", "/echo", [&](ClsHttp &h, XString &u) {
             XString mime = X("Content-Type: text/plain\r\n\r\nx");
             return fromResponse(h.PostMime(u, mime));
         }},
        {"XmlRpc", "/xmlrpc", [&](ClsHttp &h, XString &u) {
             XString xml = X("<methodCall/>"), out;
             if (!h.XmlRpc(u, xml, out))
                 return std::string("failed");
             // The reply's second value is the field the server saw.
             const std::string reply = out.getUtf8();
             for (const char *seen : {"Basic YW5uYTpzM2NyZXQ=", "none"})
                 if (reply.find(std::string("<string>") + seen + "</string>") != std::string::npos)
                     return std::string(seen);
             return reply;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClsHttp h;
        XString withLogin = X("http://anna:s3cret@127.0.0.1:" + std::to_string(s_server->port()) + c.path);
        EXPECT_EQ(c.send(h, withLogin), "Basic YW5uYTpzM2NyZXQ=") << lastError(h);
        EXPECT_EQ(lastError(h).find("s3cret"), std::string::npos);
        EXPECT_TRUE(h.settings().Login.isEmpty());
        EXPECT_TRUE(h.settings().m_password.isEmpty());
        // The next request of the same object goes out without them.
        XString plain = X(url(c.path));
        EXPECT_EQ(c.send(h, plain), "none");
    }
}

// ---------------------------------------------------------------------------
// Public wrappers

namespace {
struct ProgressRecorder : HttpProgressSink {
    std::vector<std::string> info;
    int lastPercent = -1;
    bool refuseRedirects = false;
    std::string redirectTo;
    void PercentDone(int percent, bool *) override { lastPercent = percent; }
    void ProgressInfo(const char *name, const char *) override { info.emplace_back(name); }
    void HttpRedirect(const char *, const char *to, bool *abort) override
    {
        redirectTo = to;
        *abort = refuseRedirects;
    }
};
} // namespace

TEST_F(HttpFacade, WrappersDriveARequestObject)
{
    for (bool withSink : {false, true}) {
        SCOPED_TRACE(withSink);
        VqHttp http;
        ProgressRecorder sink;
        if (withSink)
            http.setProgressSink(&sink);
        VqHttpRequest req;
        req.SetPath("/echo");
        req.AddParam("name", "value one");
        req.UseMultipartFormData();
        std::unique_ptr<VqHttpResponse> resp(http.SynchronousRequest("HTTP://127.0.0.1/", s_server->port(), false, req));
        ASSERT_TRUE(resp) << http.LastErrorTextCStr();
        const char *text = resp->BodyStrCStr();
        ASSERT_TRUE(text);
        auto e = echoed(text);
        EXPECT_EQ(e["method"], "POST");
        EXPECT_EQ(e["h:content-type"].rfind("multipart/form-data; boundary=", 0), 0u) << e["h:content-type"];
        EXPECT_NE(e["body"].find(hex("value one")), std::string::npos);
        // adopt(null) keeps the response.
        resp->adopt(nullptr);
        EXPECT_STREQ(resp->BodyStrCStr(), text);
        if (withSink) {
            EXPECT_EQ(sink.lastPercent, 100);
            EXPECT_NE(std::find(sink.info.begin(), sink.info.end(), "SocketConnect"), sink.info.end());
        }
    }

    // The caller's sink sees the facade's redirect and may refuse it: the 302 comes back.
    VqHttp http;
    ProgressRecorder sink;
    sink.refuseRedirects = true;
    http.setProgressSink(&sink);
    VqHttpRequest req;
    req.SetPath("/redirect?to=/echo");
    std::unique_ptr<VqHttpResponse> resp(http.SynchronousRequest("127.0.0.1", s_server->port(), false, req));
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->impl()->StatusCode(), 302);
    EXPECT_EQ(sink.redirectTo, url("/echo"));
    EXPECT_NE(std::string(http.LastErrorTextCStr()).find("Aborted by application."), std::string::npos);
}

namespace {
struct RateRecorder : HttpProgressSink {
    std::vector<std::pair<uint32_t, uint32_t>> rates; // bytes so far, bytes per second
    void ReceiveRate(uint32_t total, uint32_t rate) override { rates.emplace_back(total, rate); }
};
} // namespace

TEST_F(HttpFacade, WrappersReportTheReceiveRateOfEachResponse)
{
    // 300000 bytes in six pieces 120 ms apart: the reply takes at least 600 ms.
    const uint32_t n = 300000;
    VqHttp http;
    RateRecorder sink;
    http.setProgressSink(&sink);
    for (int round = 0; round < 2; ++round) { // the second on the kept connection
        SCOPED_TRACE(round);
        sink.rates.clear();
        VqHttpRequest req;
        req.SetPath("/trickle?n=300000&pieces=6&ms=120");
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<VqHttpResponse> resp(http.SynchronousRequest("127.0.0.1", s_server->port(), false, req));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                            .count();
        ASSERT_TRUE(resp) << http.LastErrorTextCStr();
        ASSERT_EQ(resp->impl()->StatusCode(), 200);
        // Reports follow the transfer as it goes, not only at its end.
        ASSERT_FALSE(sink.rates.empty());
        std::set<uint32_t> totals;
        for (size_t i = 0; i < sink.rates.size(); ++i) {
            totals.insert(sink.rates[i].first);
            if (i) {
                EXPECT_GE(sink.rates[i].first, sink.rates[i - 1].first) << i;
            }
        }
        EXPECT_GE(totals.size(), 3u);
        // Each response is measured from its own start: the count begins
        // anew on the kept connection, and the last report holds the whole
        // reply (its header and the body).
        EXPECT_LT(sink.rates.front().first, n);
        const auto [total, rate] = sink.rates.back();
        EXPECT_GE(total, n);
        EXPECT_LT(total, n + 1024);
        // Bytes per second over the time the reply took.
        EXPECT_LE(rate, uint64_t(total) * 1000 / 550) << ms << " ms";
        EXPECT_GE(rate, uint64_t(total) * 1000 / uint64_t(ms + 10)) << ms << " ms";
    }
    // qbtool http --rate shows the last report of the last response: after
    // a redirect, that of the page it led to.
    struct Case {
        const char *path;
        uint32_t body;
    } cases[] = {{"/trickle?n=200000&pieces=3&ms=120", 200000},
                 {"/redirect?to=%2Ftrickle%3Fn%3D100000%26pieces%3D2%26ms%3D120", 100000}};
    for (const Case &c : cases) {
        auto r = run(qbtool() + " http get " + shellQuote(url(c.path)) + " --rate 2>&1 >/dev/null");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex("^received (\\d+) bytes, (\\d+) bytes/s\n$"))) << r.out;
        EXPECT_GE(std::stoul(m[1]), c.body) << c.path;
        EXPECT_LT(std::stoul(m[1]), c.body + 1024) << c.path;
        EXPECT_GT(std::stoul(m[2]), 0u);
    }
}

// ---------------------------------------------------------------------------
// S3

TEST(HttpFacadeS3, SignaturesEqualPythonHmac)
{
    ClsHttp h;
    h.put_AwsSecretKey("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    const struct {
        const char *verb;
        std::string body;
        const char *contentType, *resource;
    } cases[] = {
        {"PUT", "photo bytes \x01\x02", "image/jpeg", "/photos/my holiday photo.jpg"},
        {"PUT", "", "text/plain", "/photos/empty.txt"}, // empty body: empty Content-MD5 line
        {"GET", "", "", "/"},
        {"DELETE", "", "", "/photos/?acl"},
    };
    const char *date = "Tue, 27 Mar 2007 19:36:42 +0000";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.resource);
        DataBuffer body = db(c.body);
        StringBuffer md5, toSign, sig;
        h.s3StringToSign(c.verb, &body, c.contentType, date, nullptr, c.resource, md5, toSign);
        h.s3Signature(toSign, sig);
        // Python builds the string to sign from the same inputs.
        std::ostringstream in;
        in << c.verb << "\n" << hex(c.body) << "\n" << c.contentType << "\n" << date << "\n" << c.resource;
        const std::string want = runPythonJudge(R"(import base64, hashlib, hmac, sys
verb, body, ctype, date, resource = open(sys.argv[1], encoding="utf-8").read().split("\n")
body = bytes.fromhex(body)
md5 = base64.b64encode(hashlib.md5(body).digest()).decode() if body else ""
sts = "\n".join([verb, md5, ctype, date, resource.replace(" ", "%20")])
print(md5)
print(base64.b64encode(hmac.new(b"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", sts.encode(), hashlib.sha1).digest()).decode())
)",
                                                in.str());
        EXPECT_EQ(std::string(md5.getString()) + "\n" + sig.getString() + "\n", want);
        EXPECT_EQ(std::string(toSign.getString()).find(' ', std::string(toSign.getString()).rfind('\n')),
                  std::string::npos); // no blank left in the resource
    }
    // The published example of the version-2 scheme (a GET of /johnsmith/photos/puppy.jpg).
    StringBuffer md5, toSign, sig;
    h.s3StringToSign("GET", nullptr, "", "Tue, 27 Mar 2007 19:36:42 +0000", nullptr, "/johnsmith/photos/puppy.jpg",
                     md5, toSign);
    h.s3Signature(toSign, sig);
    EXPECT_STREQ(sig.getString(), "bWq2s1WEIj+Ydj0vQ697zp+IXMU=");
}

TEST_F(HttpFacade, S3ObjectsRoundTripThroughASigningServer)
{
    // The suite's server logs for every case before this one (a refused signature among them).
    const size_t logBefore = s_server->log().size();
    ClsHttp h;
    useS3(h);
    XString bucket = X("QbPhotos");
    ASSERT_TRUE(h.S3_CreateBucket(bucket)) << lastError(h);
    EXPECT_STREQ(bucket.getUtf8(), "qbphotos"); // lower-cased in place

    const std::string data = randomBytes(300 * 1024 + 7, 11);
    XString jpeg = X("image/jpeg"), name = X("2012/my photo.jpg");
    ASSERT_TRUE(h.S3_UploadBytes(db(data), jpeg, bucket, name)) << lastError(h);
    DataBuffer back;
    ASSERT_TRUE(h.S3_DownloadBytes(bucket, name, back)) << lastError(h);
    EXPECT_TRUE(str(back) == data);

    XString text = X("Gr\xC3\xBC\xC3\x9F" "e"), cs = X("iso-8859-1"), plain = X("text/plain"), tname = X("hello.txt");
    ASSERT_TRUE(h.S3_UploadString(text, cs, plain, bucket, tname)) << lastError(h);
    XString textBack;
    ASSERT_TRUE(h.S3_DownloadString(bucket, tname, cs, textBack)) << lastError(h);
    EXPECT_STREQ(textBack.getUtf8(), "Gr\xC3\xBC\xC3\x9F" "e");

    const std::string local = s_server->temp("upload.bin"), fetched = s_server->temp("fetched.bin");
    writeFile(local, randomBytes(5000, 5));
    XString lp = X(local), fp = X(fetched), fname = X("file.bin"), bin = X("application/octet-stream");
    ASSERT_TRUE(h.S3_UploadFile(lp, bin, bucket, fname)) << lastError(h);
    ASSERT_TRUE(h.S3_DownloadFile(bucket, fname, fp)) << lastError(h);
    EXPECT_EQ(run("cmp " + shellQuote(local) + " " + shellQuote(fetched)).exitCode, 0);

    XString empty = X("empty.txt");
    ASSERT_TRUE(h.S3_UploadBytes(DataBuffer(), plain, bucket, empty)) << lastError(h);

    XString listArg = X("QBPHOTOS?prefix=2012/"), listing;
    ASSERT_TRUE(h.S3_ListBucketObjects(listArg, listing)) << lastError(h);
    EXPECT_NE(std::string(listing.getUtf8()).find("<Key>2012/my photo.jpg</Key>"), std::string::npos);
    EXPECT_EQ(std::string(listing.getUtf8()).find("hello.txt"), std::string::npos);
    XString buckets;
    ASSERT_TRUE(h.S3_ListBuckets(buckets)) << lastError(h);
    EXPECT_NE(std::string(buckets.getUtf8()).find("<Name>qbphotos</Name>"), std::string::npos);

    EXPECT_TRUE(h.S3_DeleteObject(bucket, name)) << lastError(h);
    EXPECT_FALSE(h.S3_DownloadBytes(bucket, name, back));
    EXPECT_EQ(h.getLastStatus(), 404);
    XString other = X("answers200");
    EXPECT_FALSE(h.S3_DeleteObject(other, name)); // only 204 is success
    EXPECT_EQ(h.getLastStatus(), 200);
    EXPECT_TRUE(h.S3_DeleteBucket(bucket)) << lastError(h);

    // The server saw every request signed, with blanks sent as %20 and the listing's parameters.
    const std::string log = s_server->log().substr(logBefore);
    EXPECT_EQ(log.find("BAD"), std::string::npos) << log;
    EXPECT_NE(log.find("S3 PUT qbphotos.s3.amazonaws.com /2012/my%20photo.jpg signed md5=yes"), std::string::npos)
        << log;
    EXPECT_NE(log.find("S3 PUT qbphotos.s3.amazonaws.com /empty.txt signed md5=no"), std::string::npos) << log;
    EXPECT_NE(log.find("S3 GET qbphotos.s3.amazonaws.com /?prefix=2012/ signed"), std::string::npos) << log;

    // Nothing of the signed requests stays with the object: a later request carries no S3 field.
    EXPECT_EQ(h.settings().m_extraHeaders.getNumFields(), 0);
    XString echo = X(url("/echo")), out;
    ASSERT_TRUE(h.QuickGetStr(echo, out)) << lastError(h);
    auto e = echoed(out.getUtf8());
    EXPECT_EQ(e.count("h:authorization"), 0u);
    EXPECT_EQ(e.count("h:content-md5"), 0u);
    EXPECT_EQ(e["h:host"], "127.0.0.1:" + std::to_string(s_server->port()));
    // The secret never reaches the log.
    EXPECT_EQ(lastError(h).find(testSecret()), std::string::npos);
}

TEST_F(HttpFacade, S3RefusesAWrongSecretAndReportsIt)
{
    ClsHttp h;
    useS3(h, "not the secret");
    XString bucket = X("refused"), name = X("x"), ct = X("text/plain");
    EXPECT_FALSE(h.S3_UploadBytes(db("data"), ct, bucket, name));
    EXPECT_EQ(h.getLastStatus(), 403);
    EXPECT_NE(lastError(h).find("SignatureDoesNotMatch"), std::string::npos);
    // With sub-resources every resource carries them, and the signature covers them.
    h.put_AwsSecretKey(testSecret().c_str());
    h.put_AwsSubResources("acl");
    XString listing;
    EXPECT_FALSE(h.S3_ListBucketObjects(bucket, listing)); // the stand-in signs without sub-resources
    EXPECT_NE(lastError(h).find("/refused/?acl"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Background tasks

TEST_F(HttpFacade, BackgroundTasksLeaveTheirResultsInTheRecord)
{
    ClsHttp h;
    h.setProgressRecording(true);
    ASSERT_TRUE(h.QueueTask(2, "QuickGetStr", {BgArg(url("/latin1"))}));
    ASSERT_TRUE(h.BgTaskWait(10000));
    EXPECT_TRUE(h.isFinished());
    EXPECT_TRUE(h.lastSuccess());
    // Without a caller's sink the task's progress is recorded for polling.
    StringBuffer n, v;
    std::vector<std::string> events;
    for (int i = 0; h.progressHistory().getEvent(i, n, v); ++i)
        events.push_back(std::string(n.getString()) + "=" + v.getString());
    EXPECT_NE(std::find(events.begin(), events.end(), "PercentDone=100"), events.end());
    StringBuffer taskLog;
    h.getBgLastErrorText(taskLog);
    EXPECT_NE(std::string(taskLog.getString()).find("QuickGetStr"), std::string::npos);
    XString text;
    h.getBgResultString(text);
    EXPECT_STREQ(text.getUtf8(), "caf\xC3\xA9");

    // A second task empties the results first; bytes and a response.
    ASSERT_TRUE(h.QueueTask(11, "QuickGet", {BgArg(url("/binary"))}));
    ASSERT_TRUE(h.BgTaskWait(10000));
    h.getBgResultString(text);
    EXPECT_TRUE(text.isEmpty());
    DataBuffer bytes;
    h.getBgResultData(bytes);
    EXPECT_EQ(str(bytes), std::string("ab\0cd\0", 6));
    ASSERT_TRUE(h.QueueTask(12, "QuickGetObj", {BgArg(url("/status/410"))}));
    ASSERT_TRUE(h.BgTaskWait(10000));
    std::unique_ptr<ClsHttpResponse> r(h.takeBgResponse());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->StatusCode(), 410);

    // A missing argument or an unknown number fails without a request.
    const std::string before = s_server->log();
    for (int id : {1, 99, 0}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(h.QueueTask(id, "Task", {}));
        ASSERT_TRUE(h.BgTaskWait(10000));
        EXPECT_TRUE(h.isFinished());
        EXPECT_FALSE(h.lastSuccess());
    }
    EXPECT_EQ(s_server->log(), before);

    // The request-object road: SynchronousRequest queues number 15 with the background switch on.
    h.put_UseBgThread(true);
    ClsHttpRequest req;
    XString path = X("/echo");
    req.SetPath(path);
    XString domain = X("127.0.0.1");
    EXPECT_EQ(h.SynchronousRequest(domain, s_server->port(), false, req), nullptr);
    ASSERT_TRUE(h.BgTaskWait(10000));
    EXPECT_TRUE(h.lastSuccess());
    r.reset(h.takeBgResponse());
    ASSERT_TRUE(r);
    XString body;
    r->BodyStr(body);
    EXPECT_EQ(echoed(body.getUtf8())["path"], "/echo");
}

TEST_F(HttpFacade, RunningTaskIsRefusedAbortedAndOutlivedSafely)
{
    ClsHttp h;
    ASSERT_TRUE(h.QueueTask(11, "QuickGet", {BgArg(url("/slow"))}));
    EXPECT_FALSE(h.QueueTask(2, "QuickGetStr", {BgArg(url("/latin1"))}));
    EXPECT_NE(lastError(h).find("Cannot do this while background HTTP task"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(h.isRunning());
    h.BgTaskAbort();
    // The slow reply takes 30 s: a task that ends within the wait was aborted.
    ASSERT_TRUE(h.BgTaskWait(20000));
    EXPECT_FALSE(h.lastSuccess());
    // The object works again afterwards.
    XString u = X(url("/latin1")), out;
    EXPECT_TRUE(h.QuickGetStr(u, out)) << lastError(h);

    // Destroying an object whose task still runs stops the task and waits for it.
    // (Getting past each round is the check; the sanitizer builds see a task left running.)
    for (int round = 0; round < 3; ++round) {
        auto victim = std::make_unique<ClsHttp>();
        ASSERT_TRUE(victim->QueueTask(11, "QuickGet", {BgArg(url("/slow"))}));
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 150));
    }
}

TEST_F(HttpFacade, AbortRacingTheEndOfATaskSparesTheNextOperation)
{
    // Aborts asked for without pause, while short tasks come and go: one that
    // lands as a task ends must not stop the direct request after it.
    ClsHttp h;
    std::atomic<bool> stop{false};
    std::thread aborter([&] {
        while (!stop.load())
            h.BgTaskAbort();
    });
    XString u = X(url("/latin1")), out;
    int spoiled = 0;
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(h.QueueTask(2, "QuickGetStr", {BgArg(url("/latin1"))}));
        ASSERT_TRUE(h.BgTaskWait(10000));
        if (!h.QuickGetStr(u, out))
            ++spoiled;
    }
    stop.store(true);
    aborter.join();
    EXPECT_EQ(spoiled, 0) << lastError(h);
}
