// The HTTP engine against real servers on 127.0.0.1: nginx (plain, gzip,
// keep-alive, Basic logins from an `openssl passwd -apr1` file, ETag/304),
// a Python server (chunked with extensions and trailers, redirect chains,
// 503 repeats, Digest logins checked with hashlib, credentials across
// redirects) and `openssl s_server -tls1 -WWW` for HTTPS. Bodies are
// compared byte for byte with the files served.
#include "../net/TlsTestSupport.h"
#include "netlib/NetTestUtil.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/SysTime.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"
#include "netlib/web/HttpRequest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <sys/stat.h>

using namespace qbtest;
using tlstest::CollectLog;
using tlstest::freePort;
using tlstest::ServerProcess;

namespace {

// Gives exactly n bytes of numbered lines. Whole lines are added until there are enough, then the
// surplus is cut, so the last line is usually a broken one: textOf(50) takes two lines of 38 bytes
// and keeps 50 of the 76. For n = 0 the result is empty.
std::string textOf(size_t n)
{
    std::string s;
    for (size_t i = 0; s.size() < n; ++i)
        s += "line " + std::to_string(i) + " of a text that compresses well\n";
    s.resize(n);
    return s;
}

bool haveNginx() { return run("test -x /usr/sbin/nginx").exitCode == 0; }

// nginx with a temp prefix, a docroot of test files and a protected folder.
class Nginx {
public:
    // The order matters: the port must be known before the configuration is written, the files
    // must be there before the rights are set, and nginx starts last because it reads the
    // configuration at once.
    Nginx()
    {
        m_port = freePort();
        const std::string d = m_dir.path().string();
        run("mkdir -p " + shellQuote(d + "/www/private") + " " + shellQuote(d + "/tmp"));
        // The output of openssl ends in a newline, which would break the user's line in the file,
        // hence trim(). The password holds a colon and a letter outside ASCII: Basic splits at the
        // first colon only, and the letter has to be sent in UTF-8.
        writeFile(d + "/htpasswd", "member:" + trim(run("openssl passwd -apr1 " + shellQuote("pässword:1")).out) + "\n");
        // "daemon off" keeps nginx in the foreground, so the process that was started is the one
        // that serves. The log format has four words parted by blanks, which the tests read back
        // with >>; a new field there must be added to their loops too. Only txt files have a type
        // that gzip is switched on for, so the bin files go out as they are.
        writeFile(d + "/nginx.conf",
                  "daemon off;\nworker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " + d +
                      "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
                      "  log_format conn '$connection $status $request_uri $gzip_ratio';\n"
                      "  access_log " + d + "/access.log conn;\n"
                      "  client_body_temp_path " + d + "/tmp; proxy_temp_path " + d + "/tmp; fastcgi_temp_path " + d +
                      "/tmp; uwsgi_temp_path " + d + "/tmp; scgi_temp_path " + d + "/tmp;\n"
                      "  types { text/plain txt; }\n  default_type application/octet-stream;\n"
                      "  gzip on; gzip_types text/plain; gzip_min_length 1;\n  keepalive_timeout 30;\n"
                      "  server { listen 127.0.0.1:" + std::to_string(m_port) + "; root " + d + "/www;\n"
                      "    location /private/ { auth_basic \"members\"; auth_basic_user_file " + d + "/htpasswd; }\n"
                      "  }\n}\n");
        // nginx's workers run as an unprivileged user: they must be able to read the tree.
        run("chmod -R a+rX " + shellQuote(d));
        m_server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"/usr/sbin/nginx", "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"},
            m_port, d + "/stdout.log");
    }
    // Takes off line ends at the back only; blanks and anything at the front stay. An empty string
    // passes through, as back() is not called on it.
    static std::string trim(std::string s)
    {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }
    bool ready() const { return m_server && m_server->ready(); }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // A file in the folder that is served: www("text.txt") is what url("/text.txt") fetches.
    // temp() below gives a place outside that folder.
    std::string www(const std::string &name) const { return m_dir / ("www/" + name); }
    std::string accessLog() const { return readFile(m_dir / "access.log"); }
    std::string temp(const std::string &name) const { return m_dir / name; }

private:
    // Members are destroyed in reverse order, so m_server, declared last, goes before the
    // directory that holds its configuration and logs.
    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<ServerProcess> m_server;
};

class PyServer {
public:
    PyServer()
    {
        m_port = freePort();
        m_server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"python3", QB_SOURCE_DIR "/tests/netlib/web/http_engine_server.py",
                                     std::to_string(m_port), m_dir.path().string()},
            m_port, m_dir / "stdout.log");
    }
    bool ready() const { return m_server->ready(); }
    int port() const { return m_port; }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::string authLog() const { return readFile(m_dir / "auth.log"); }

private:
    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<ServerProcess> m_server;
};

} // namespace

// One nginx serves all tests of the suite. Its access log therefore grows from test to test, and a
// test that reads it first notes the length so far and looks only at what came after. A file that
// a test adds to the served folder stays there for the next ones unless it is removed.
class NginxEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without nginx the pointer stays null and SetUp skips each test, so the suite does not
        // fail on such a machine.
        if (!haveNginx())
            return;
        s_nginx = new Nginx;
        // The sizes are 716813 and 307201 bytes, neither a multiple of 1024, so the bodies do not
        // end on a round block boundary. The empty file covers the body of length zero.
        writeFile(s_nginx->www("random.bin"), randomBytes(700 * 1024 + 13, 7));
        writeFile(s_nginx->www("text.txt"), textOf(300 * 1024 + 1));
        writeFile(s_nginx->www("empty.bin"), "");
        writeFile(s_nginx->www("private/members.txt"), textOf(5000));
    }
    static void TearDownTestSuite()
    {
        // Deleting a null pointer does nothing, so this also holds when nginx was not found.
        delete s_nginx;
        s_nginx = nullptr;
    }
    void SetUp() override
    {
        // A skip in SetUp keeps the test's body from running, so the tests can use s_nginx without
        // asking again.
        if (!s_nginx || !s_nginx->ready())
            GTEST_SKIP() << "nginx not available";
    }
    static Nginx *s_nginx;
};
Nginx *NginxEngine::s_nginx = nullptr;

TEST_F(NginxEngine, BodiesEqualTheServedFilesOverOneKeptConnection)
{
    HttpConnPool pool;
    HttpControl settings;
    const std::string before = s_nginx->accessLog();
    // The empty body stands in the middle on purpose of the check: the request after it shows that
    // the connection is still in step when there was nothing to read. The text comes twice, which
    // is why two compressed answers are counted below.
    for (const char *name : {"random.bin", "text.txt", "empty.bin", "text.txt"}) {
        SCOPED_TRACE(name);
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        ASSERT_TRUE(pool.quickRequest(s_nginx->url(std::string("/") + name), settings, body, result, log, nullptr))
            << log.allErrors();
        EXPECT_EQ(result.m_responseHeader.getStatusCode(), 200);
        // Compared inside EXPECT_TRUE so that a mismatch prints the size and not hundreds of
        // kilobytes of random bytes.
        EXPECT_TRUE(str(body) == readFile(s_nginx->www(name))) << body.getSize();
    }
    // nginx writes its log line when a request is finished, which can be a moment after the client
    // has the last byte.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // nginx's log: one connection number for all four; the text went gzipped.
    std::istringstream lines(s_nginx->accessLog().substr(before.size()));
    std::string conn, status, uri, ratio, first;
    int n = 0, gz = 0;
    while (lines >> conn >> status >> uri >> ratio) {
        if (first.empty())
            first = conn;
        EXPECT_EQ(conn, first) << uri;
        // nginx logs "-" as the ratio of an answer it did not compress, so anything else means
        // gzip was used.
        if (uri == "/text.txt")
            gz += ratio != "-";
        ++n;
    }
    EXPECT_EQ(n, 4);
    EXPECT_EQ(gz, 2);
    EXPECT_EQ(pool.numConnections(), 1);
}

// qbtool http get without --out streams the body after the status line: its
// peak memory stays far below the body's size (held whole it was about twice
// the body), the bytes are the served ones, and an error status still shows
// its body before the failure.
TEST_F(NginxEngine, QbtoolGetStreamsTheBodyToStandardOutput)
{
    TempDir dir;
    constexpr int kMiB = 96;
    {
        // The inner block closes the stream and so flushes it before nginx is asked for the file.
        std::ofstream f(s_nginx->www("big.bin"), std::ios::binary);
        std::string block = randomBytes(1 << 20, 11);
        for (int i = 0; i < kMiB; ++i) {
            // Changes one byte per round, at offsets 0, 7, 14 and so on. The mask i + 1 runs from
            // 1 to 96 and is never zero, so the byte does change. The changes add up, which makes
            // all 96 blocks different: one that is lost, doubled or swapped is noticed by cmp.
            block[size_t(i) * 7] ^= char(i + 1);
            f << block;
        }
    }
    const std::string got = dir / "got", peak = dir / "peak";
    // The peak memory of a download into got, in KiB. The address
    // sanitizer's quarantine of freed blocks (256 MiB) would be counted as if
    // the body were held.
    auto peakOf = [&](const std::string &name) {
        auto r = run("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=8 /usr/bin/time -f %M -o " +
                     shellQuote(peak) + " " + qbtool() + " http get " + shellQuote(s_nginx->url(name)) + " >" +
                     shellQuote(got) + " 2>&1");
        EXPECT_EQ(r.exitCode, 0) << readFile(got).substr(0, 500);
        // atol gives 0 when the file does not start with a number. The check that baseKiB is above
        // 0 catches that case.
        return std::atol(readFile(peak).c_str());
    };
    // What the program costs with an empty body (its code, the sanitizers' shadow).
    const long baseKiB = peakOf("/empty.bin");
    // Has to come after the empty one, because got must now hold the big body.
    const long peakKiB = peakOf("/big.bin");
    // The status line "200" and its newline are four bytes, so the body begins at the fifth, which
    // is where tail starts.
    EXPECT_EQ(run("head -c 4 " + shellQuote(got)).out, "200\n");
    EXPECT_TRUE(sh("tail -c +5 " + shellQuote(got) + " | cmp -s - " + shellQuote(s_nginx->www("big.bin"))));
    EXPECT_GT(baseKiB, 0);
    // The allowance is 96 * 1024 / 4 = 24576 KiB, a quarter of the body. Subtracting the empty run
    // leaves only what the body itself costs.
    EXPECT_LT(peakKiB - baseKiB, kMiB * 1024 / 4)
        << "peak " << peakKiB << " KiB (" << baseKiB << " KiB with an empty body) for a body of " << kMiB << " MiB";

    auto r = run(qbtool() + " http get " + shellQuote(s_nginx->url("/empty.bin")));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "200\n");
    // Standard error is dropped here, so the page found in r.out must have been written to
    // standard output.
    r = run(qbtool() + " http get " + shellQuote(s_nginx->url("/missing.bin")) + " 2>/dev/null");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.substr(0, 4), "404\n");
    EXPECT_NE(r.out.find("404 Not Found"), std::string::npos) << r.out;
    // The served folder is shared by the suite; the 96 MiB would otherwise stay until its end.
    std::filesystem::remove(s_nginx->www("big.bin"));
}

TEST_F(NginxEngine, DownloadsAndFailedAppendsLeaveFilesIntact)
{
    HttpConnPool pool;
    HttpControl settings;
    HttpResult result;
    CollectLog log;
    const std::string out = s_nginx->temp("download.bin");
    // The two flags after the path are append and resume, as in the cases below. With both false
    // the file is written anew.
    ASSERT_TRUE(pool.download(s_nginx->url("/random.bin"), settings, out, false, false, result, log, nullptr))
        << log.allErrors();
    EXPECT_EQ(run("cmp " + shellQuote(out) + " " + shellQuote(s_nginx->www("random.bin"))).exitCode, 0);

    // Resume: half the file present, the rest comes by Range.
    const std::string whole = readFile(s_nginx->www("random.bin"));
    const std::string part = s_nginx->temp("part.bin");
    // 100000 of the 716813 bytes are there, so 616813 are still to come.
    writeFile(part, whole.substr(0, 100000));
    ASSERT_TRUE(pool.download(s_nginx->url("/random.bin"), settings, part, false, true, result, log, nullptr))
        << log.allErrors();
    // 206 shows that the server sent only the missing part. After a 200 the whole file would have
    // come again, and the comparison alone could not tell.
    EXPECT_EQ(result.m_responseHeader.getStatusCode(), 206);
    EXPECT_TRUE(readFile(part) == whole);
    // Resuming a file that is already complete is done, not an error.
    CollectLog again;
    EXPECT_TRUE(pool.download(s_nginx->url("/random.bin"), settings, part, false, true, result, again, nullptr))
        << again.allErrors();
    // The range would begin at byte 716813, one past the last, and the server answers 416.
    // Download takes that for "nothing left to fetch" and returns true.
    EXPECT_EQ(result.m_responseHeader.getStatusCode(), 416);
    EXPECT_TRUE(readFile(part) == whole);

    // A 404 neither deletes nor changes what was there, appended or replaced.
    struct Case {
        bool append, resume;
    };
    for (Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        const std::string keep = s_nginx->temp("keep.txt");
        // Written again in each round, so that one case cannot hide the damage done by another.
        writeFile(keep, "the user's own bytes");
        CollectLog l2;
        EXPECT_FALSE(pool.download(s_nginx->url("/missing.bin"), settings, keep, c.append, c.resume, result, l2,
                                   nullptr));
        EXPECT_EQ(readFile(keep), "the user's own bytes") << c.append << c.resume;
    }
    const std::string fresh = s_nginx->temp("never.bin");
    EXPECT_FALSE(pool.download(s_nginx->url("/missing.bin"), settings, fresh, false, false, result, log, nullptr));
    struct stat st {};
    // stat fails for a path that does not exist: a refused download must not leave even an empty
    // file.
    EXPECT_NE(::stat(fresh.c_str(), &st), 0);
}

TEST_F(NginxEngine, BasicLogins)
{
    struct Case {
        const char *user, *password;
        int status;
        const char *error; // a refused or missing login fails the request
    } cases[] = {{"member", "pässword:1", 200, nullptr},
                 {"member", "wrong", 401, "Try Basic authentication?"},
                 {"", "", 401, "Cannot authenticate.  Login and/or password not provided."}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password);
        HttpConnPool pool;
        HttpControl settings;
        settings.Login.setFromUtf8(c.user);
        settings.m_password.setFromUtf8(c.password);
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        EXPECT_EQ(pool.quickRequest(s_nginx->url("/private/members.txt"), settings, body, result, log, nullptr),
                  c.error == nullptr)
            << log.allErrors();
        if (c.error) {
            EXPECT_TRUE(log.hasError(c.error)) << log.allErrors();
            // The scheme offered by the server is told as information next to the error, also when
            // no login was given at all.
            EXPECT_TRUE(log.hasInfo("Accepts Basic authentication.")) << log.allErrors();
        }
        // The status is filled in although the call returned false, so a caller can tell a refused
        // login from a broken connection.
        EXPECT_EQ(result.m_responseHeader.getStatusCode(), c.status);
        // Neither the password nor the Basic credential appears in the log.
        std::string all;
        for (const auto *v : {&log.errors, &log.infos, &log.data})
            for (const std::string &line : *v)
                all += line + "\n";
        // The credential is worked out apart from the engine. printf adds no newline and -w0
        // breaks no lines, either of which would make the text differ from what is sent. Even the
        // empty login gives a text to look for, since the colon is always there.
        const std::string b64 = run("printf %s " + shellQuote(std::string(c.user) + ":" + c.password) + " | base64 -w0").out;
        // An empty string is found at position 0 of any text, so the check would fail for the case
        // without a password.
        if (*c.password) {
            EXPECT_EQ(all.find(c.password), std::string::npos) << all;
        }
        EXPECT_EQ(all.find(b64), std::string::npos) << all;
        if (c.status == 200) {
            EXPECT_EQ(str(body), readFile(s_nginx->www("private/members.txt")));
        }
    }
    // Credentials written in the URL work for that request only.
    HttpConnPool pool;
    HttpControl settings;
    DataBuffer body;
    HttpResult result;
    CollectLog log;
    std::string url = s_nginx->url("/private/members.txt");
    url.insert(7, "member:p%C3%A4ssword:1@");
    ASSERT_TRUE(pool.quickRequest(url, settings, body, result, log, nullptr)) << log.allErrors();
    EXPECT_EQ(result.m_responseHeader.getStatusCode(), 200) << "the URL's login is percent-decoded";
    // The login from the URL must not be written into the caller's settings, where it would go
    // along with later requests.
    EXPECT_TRUE(settings.Login.isEmpty());
}

TEST_F(NginxEngine, EtagRevalidationServesTheCachedCopyOn304)
{
    TempDir cacheDir;
    HttpConnPool pool;
    HttpControl settings;
    settings.m_fileCache.addRoot(cacheDir.path().string().c_str());
    settings.AllowGzip = false;
    const std::string before = s_nginx->accessLog();
    // Round 0 fills the cache with a 200. Round 1 finds the copy expired, asks the server and gets
    // a 304.
    for (int round = 0; round < 2; ++round) {
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        ASSERT_TRUE(pool.quickRequest(s_nginx->url("/random.bin"), settings, body, result, log, nullptr))
            << log.allErrors();
        EXPECT_EQ(result.m_fromCache, round == 1);
        // The body must be complete in round 1 as well, although a 304 carries none: it comes from
        // the stored copy.
        EXPECT_TRUE(str(body) == readFile(s_nginx->www("random.bin"))) << body.getSize();
        // nginx names no lifetime: the page would stay fresh for a share of
        // its age; age it so the next request revalidates.
        UnixTime past;
        // One hour in the past, so the copy is out of date however fast the test runs.
        past.m_seconds = int64_t(std::time(nullptr)) - 3600;
        SysTime expired;
        past.toSysTime(expired);
        // Also proves that the page was stored, as an expiry can be set only on an entry that
        // exists.
        EXPECT_TRUE(settings.m_fileCache.updateExpiration(s_nginx->url("/random.bin").c_str(), expired, log));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string log = s_nginx->accessLog().substr(before.size());
    // The blank in front and the path behind pin the number to the status column of the log
    // format.
    EXPECT_NE(log.find(" 200 /random.bin"), std::string::npos) << log;
    EXPECT_NE(log.find(" 304 /random.bin"), std::string::npos) << log;
}

// gtest builds a new fixture for each test, so server, pool and settings start fresh every time.
// Within one test get() uses the same pool and settings throughout: connections and cookies carry
// over, and a changed setting holds until it is set again.
class PyEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.ready())
            GTEST_SKIP() << "python3 server did not start";
    }
    bool get(const std::string &path, DataBuffer &body, HttpResult &result, CollectLog &log)
    {
        return pool.quickRequest(server.url(path), settings, body, result, log, nullptr);
    }
    PyServer server;
    HttpConnPool pool;
    HttpControl settings;
};

TEST_F(PyEngine, ChunkedBodiesWithExtensionsAndTrailers)
{
    DataBuffer body;
    HttpResult result;
    CollectLog log;
    ASSERT_TRUE(get("/chunked", body, result, log)) << log.allErrors();
    // 40 times all 256 byte values makes 10240 bytes, zeros and line ends included. The size limit
    // test relies on the same figure.
    std::string want;
    for (int i = 0; i < 40; ++i)
        for (int b = 0; b < 256; ++b)
            want += static_cast<char>(b);
    EXPECT_TRUE(str(body) == want) << body.getSize();
    // The trailers were consumed: the kept connection carries the next request.
    ASSERT_TRUE(get("/r/0", body, result, log));
    EXPECT_EQ(str(body), "arrived");

    // A chunk size beyond any real body is refused, nothing is reserved for it.
    CollectLog bad;
    EXPECT_FALSE(get("/hugechunk", body, result, bad));
    EXPECT_TRUE(bad.hasError("Invalid chunk size line."));
}

TEST(HttpChunkSize, LinesAreReadAsHexWithExtensionsAndBounded)
{
    // Extensions after a semicolon, blanks around the number and the line end are allowed:
    // "1a;name=value" is 1 * 16 + 10 = 26. Other text after the digits is refused, as in "12abcz"
    // and "5 x". The sixteen-digit value is 2 to the 60th and would fit into 64 bits; it is
    // refused because it is beyond the bound, not because it overflows.
    struct Case {
        const char *line;
        bool ok;
        uint64_t size;
    } cases[] = {{"1a;name=value", true, 26}, {"0", true, 0}, {"FFFF", true, 65535},     {" 10 ", true, 16},
                 {"", false, 0},              {"xyz", false, 0}, {"1000000000000000", false, 0},
                 {"12abcz", false, 0},        {"5 x", false, 0}, {"-5", false, 0},
                 {"a\r\n", true, 10},        {"7 ; ext\r\n", true, 7}};
    for (const Case &c : cases) {
        // 99 is none of the expected sizes, so a call that returns true without setting the size
        // is noticed.
        uint64_t size = 99;
        EXPECT_EQ(parseChunkSize(c.line, size), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(size, c.size) << c.line;
        }
    }
}

TEST_F(PyEngine, RedirectChainsEndAfterEight)
{
    DataBuffer body;
    HttpResult result;
    CollectLog log;
    // The number in the path counts the redirects left before /r/0 answers "arrived". Eight are
    // followed; /r/9 needs a ninth and fails.
    ASSERT_TRUE(get("/r/8", body, result, log)) << log.allErrors();
    EXPECT_EQ(str(body), "arrived");
    // A flag and not a count: it is 1 after eight redirects.
    EXPECT_EQ(result.m_redirected, 1);
    EXPECT_EQ(std::string(result.m_finalUrl.getString()), server.url("/r/0"));

    CollectLog tooMany;
    EXPECT_FALSE(get("/r/9", body, result, tooMany));
    EXPECT_TRUE(tooMany.hasError("Aborted to avoid infinite redirects."));
}

// The header of a plain GET: each field in its place, a setting that is
// empty writes no field, and the caller's Accept-Encoding replaces ours.
TEST_F(PyEngine, ThePlainHeaderSetWritesOnlyWhatIsSet)
{
    // The port is not the default one for http, so it belongs in the Host field.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port());
    // The header is compared as a whole, so the order of the fields, the spelling of their names
    // and the line ends are all fixed by it. A new default field in the engine has to be added
    // here.
    struct Case {
        const char *name;
        std::function<void(HttpControl &)> setup;
        std::string header;
    } cases[] = {
        {"defaults", [](HttpControl &) {},
         "GET /r/0 HTTP/1.1\r\nAccept: */*\r\nAccept-Encoding: gzip\r\n"
         "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\r\nAccept-Language: en-us,en;q=0.5\r\n"
         "User-Agent: Tesvarn/1.0.0 (+https://quenbrook.example/netlib)\r\n" +
             host + "\r\nConnection: Keep-Alive\r\n"},
        {"everything cleared",
         [](HttpControl &s) {
             s.UserAgent.clear();
             s.Accept.clear();
             s.AcceptCharset.clear();
             s.AcceptLanguage.clear();
             s.ConnectionHeader.clear();
             // Accept-Encoding is the one field that does not vanish: with gzip off it is still
             // written, with an empty value.
             s.AllowGzip = false;
             s.AddHostHeader = false;
         },
         "GET /r/0 HTTP/1.1\r\nAccept-Encoding: \r\n"},
        {"referer, login and the caller's fields",
         [](HttpControl &s) {
             // replaceField wants a log to write to; this one swallows the messages.
             LogNull quiet;
             s.UserAgent.setString("ua");
             s.AcceptCharset.clear();
             s.AcceptLanguage.clear();
             s.Referer.setString("http://from.example/");
             s.Login.setFromUtf8("anna");
             s.m_password.setFromUtf8("pw");
             // The caller's fields go straight after the request line, before the engine's own.
             s.m_extraHeaders.replaceField("X-Shop", "7", quiet);
             // Given in small letters to show that the name is matched in any letter case: the
             // header has this one field, spelled as the caller wrote it, and no second one from
             // the engine.
             s.m_extraHeaders.replaceField("accept-encoding", "identity", quiet);
         },
         "GET /r/0 HTTP/1.1\r\nX-Shop: 7\r\naccept-encoding: identity\r\nAccept: */*\r\n"
         "Referer: http://from.example/\r\nUser-Agent: ua\r\nAuthorization: Basic ...\r\n" +
             host + "\r\nConnection: Keep-Alive\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpConnPool p;
        HttpControl s;
        c.setup(s);
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        ASSERT_TRUE(p.quickRequest(server.url("/r/0"), s, body, result, log, nullptr)) << log.allErrors();
        EXPECT_EQ(result.m_responseHeader.getStatusCode(), 200);
        // As sent, logins masked, without the empty line that ends it.
        EXPECT_EQ(std::string(result.m_requestHeader.getString()), c.header);
    }
}

TEST_F(PyEngine, ARedirectWithoutALocationIsAnError)
{
    // 301, 302 and 303 need a Location even when redirects are not followed, as the fourth row
    // shows. A 307 or 300 without one is handed over as an ordinary answer with its body.
    struct Case {
        const char *path;
        bool follow;
        bool ok;
    } cases[] = {{"/noloc/301", true, false}, {"/noloc/302", true, false}, {"/noloc/303", true, false},
                 {"/noloc/302", false, false}, {"/noloc/307", true, true}, {"/noloc/300", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.follow ? " followed" : " not followed"));
        settings.FollowRedirects = c.follow;
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        EXPECT_EQ(get(c.path, body, result, log), c.ok) << log.allErrors();
        // The message must appear exactly in the failing cases, so an answer that is let through
        // leaves no error behind.
        EXPECT_EQ(log.hasError("Got 301/302/303 redirect, but no new location."), !c.ok) << log.allErrors();
        if (c.ok) {
            EXPECT_EQ(str(body), "moved nowhere");
        }
    }
}

// Cookies of a redirect hold for the host and the hosts below it, and of two
// fields for one name the first stays; a final reply keeps the host alone
// and the later field.
TEST_F(PyEngine, ARedirectsCookiesAreKeptForTheDomainFirstFieldLast)
{
    struct Case {
        const char *path;
        const char *sentNext; // the Cookie field of the next request
        bool dotted;          // stored for ".127.0.0.1"
    } cases[] = {{"/twocookies/redirect", "dup=first", true}, {"/twocookies/final", "dup=second", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // A jar for each case, since the cookie has the same name and host in both and the first
        // would spoil the second.
        TempDir jar;
        HttpConnPool p;
        HttpControl s;
        s.CookieDir.setString(jar.path().c_str());
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        // The first request only stores the cookie. /showcookie then returns the Cookie field it
        // was sent as its body, so what is compared is what really went over the wire.
        ASSERT_TRUE(p.quickRequest(server.url(c.path), s, body, result, log, nullptr)) << log.allErrors();
        ASSERT_TRUE(p.quickRequest(server.url("/showcookie"), s, body, result, log, nullptr)) << log.allErrors();
        EXPECT_EQ(str(body), c.sentNext);
        std::string stored;
        // The files are joined in whatever order the directory gives them. That does no harm, as
        // only the presence of the dotted domain is looked for.
        for (const auto &f : std::filesystem::directory_iterator(jar.path()))
            stored += readFile(f.path().string());
        EXPECT_EQ(stored.find(".127.0.0.1") != std::string::npos, c.dotted) << stored;
    }
}

TEST_F(PyEngine, CredentialsStayWithTheFirstHostAcrossRedirects)
{
    // Same host but another port, which makes it a different origin for the login.
    PyServer other;
    ASSERT_TRUE(other.ready());
    settings.Login.setFromUtf8("anna");
    settings.m_password.setFromUtf8("pw");
    DataBuffer body;
    HttpResult result;
    CollectLog log;
    // Same origin: the login goes along; another port: it is dropped.
    ASSERT_TRUE(get("/goto?/r/0", body, result, log)) << log.allErrors();
    ASSERT_TRUE(get("/goto?" + other.url("/r/0"), body, result, log)) << log.allErrors();
    EXPECT_EQ(str(body), "arrived");
    const std::string here = server.authLog(), there = other.authLog();
    EXPECT_NE(here.find("/goto?/r/0 yes"), std::string::npos) << here;
    // The blank in front matters: "/goto?/r/0 yes" has a question mark before /r/0, so only the
    // redirected request itself can match.
    EXPECT_NE(here.find(" /r/0 yes"), std::string::npos) << here;
    EXPECT_NE(there.find(" /r/0 no"), std::string::npos) << there;
    // Covers every request the other server has seen, not just the one for /r/0.
    EXPECT_EQ(there.find(" yes"), std::string::npos) << there;
}

TEST_F(PyEngine, ServiceUnavailableIsRepeated)
{
    // The server answers 503 three times before it serves the page. Three repeats make four
    // requests and reach it; one repeat or none ends with a 503.
    struct Case {
        int retries;
        int status;
    } cases[] = {{3, 200}, {1, 503}, {0, 503}};
    for (const Case &c : cases) {
        settings.UnavailableRetryCount = c.retries;
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        // A 503 that is left after the last repeat is still a completed request, so get returns
        // true and only the status tells.
        ASSERT_TRUE(get("/busy/3", body, result, log)) << log.allErrors();
        EXPECT_EQ(result.m_responseHeader.getStatusCode(), c.status) << c.retries;
        if (c.status == 200) {
            EXPECT_EQ(str(body), "served after waiting");
        }
        // Let the server's counter run out before the next case.
        for (int i = 0; i < 3 && result.m_responseHeader.getStatusCode() == 503; ++i) {
            settings.UnavailableRetryCount = 0;
            get("/busy/3", body, result, log);
        }
    }
}

TEST_F(PyEngine, DigestLogins)
{
    // The second row has the wrong password and the third an unknown user with the right one. The
    // password holds a blank and a letter in UTF-8, so both sides must hash the same bytes.
    struct Case {
        const char *user, *password;
        int status;
    } cases[] = {{"anna", "s3cr\xc3\xa9t pw", 200}, {"anna", "wrong", 401}, {"bob", "s3cr\xc3\xa9t pw", 401}};
    for (const Case &c : cases) {
        HttpConnPool p;
        HttpControl s;
        s.Login.setFromUtf8(c.user);
        s.m_password.setFromUtf8(c.password);
        s.DigestAuth = true;
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        // With DigestAuth on, a refused login is no failure of the call: it returns true with a
        // 401. The path has a query, which the server returns as part of the address it checked.
        ASSERT_TRUE(p.quickRequest(server.url("/digest/area?x=1"), s, body, result, log, nullptr))
            << log.allErrors();
        EXPECT_EQ(result.m_responseHeader.getStatusCode(), c.status) << c.user << " " << c.password;
        if (c.status == 200) {
            EXPECT_EQ(str(body), "digest ok for /digest/area?x=1");
        }
    }
}

TEST_F(PyEngine, CodedBodiesAreDecodedAndCheckedAsTheyArrive)
{
    // The same formula has to stand in the Python server. For i = 100 it gives (700 + 1) % 256 =
    // 189. The length of 150000 is also used by the limits in the next test.
    std::string want;
    for (int i = 0; i < 150000; ++i)
        want += static_cast<char>((i * 7 + i / 100) % 256);
    struct Case {
        const char *kind;
        bool ok;
    } cases[] = {{"gzip", true},      {"zlib", true},       {"raw", true},         {"plain", true},
                 {"badcrc", false},   {"truncated", false}, {"twomembers", true},  {"badcrc2", false}};
    for (const Case &c : cases) {
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        // A damaged or cut-off body must fail the request, although part of it was decoded before
        // the damage could be seen.
        EXPECT_EQ(get(std::string("/coded/") + c.kind, body, result, log), c.ok) << c.kind << log.allErrors();
        if (c.ok) {
            EXPECT_TRUE(str(body) == want) << c.kind << " " << body.getSize();
        }
    }
}

TEST_F(PyEngine, ResponseSizeLimit)
{
    // Each pair stands on both sides of the limit, which is itself still allowed: "arrived" has 7
    // bytes and passes with 7 but not with 6. For the gzip body the decoded bytes count, not those
    // on the wire.
    struct Case {
        const char *path;
        int64_t limit;
        bool ok;
    } cases[] = {{"/r/0", 7, true}, {"/r/0", 6, false}, {"/chunked", 10240, true}, {"/chunked", 10239, false},
                 {"/coded/gzip", 150000, true}, {"/coded/gzip", 149999, false}};
    for (const Case &c : cases) {
        settings.MaxResponseSize = c.limit;
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        EXPECT_EQ(get(c.path, body, result, log), c.ok) << c.path << " " << c.limit;
    }
    // The bound on the decoded size covers every member of a body together.
    settings.MaxResponseSize = 0;
    for (int64_t limit : {int64_t(150000), int64_t(149999)}) {
        settings.MaxDecodedSize = limit;
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        const bool ok = get("/coded/twomembers", body, result, log);
        EXPECT_EQ(ok, limit == 150000) << limit << log.allErrors();
        // The message must come from this limit and be absent when the body just fits.
        EXPECT_EQ(log.hasError("The decoded response would be larger than the maximum allowed."), !ok);
    }
}

TEST_F(PyEngine, CookiesSetOnARedirectAreSentOnTheNextRequest)
{
    DataBuffer body;
    HttpResult result;
    CollectLog log;
    ASSERT_TRUE(get("/setcookie", body, result, log)) << log.allErrors();
    // The cookie for another domain was refused; the host's own came back.
    EXPECT_EQ(str(body), "session=abc123");
    // The same pool and settings sent the cookie a moment ago, so an empty answer can only come
    // from this switch.
    settings.SendCookies = false;
    ASSERT_TRUE(get("/showcookie", body, result, log));
    EXPECT_EQ(str(body), "");
}

TEST_F(PyEngine, PostSendsTheBodyAsIs)
{
    DataBuffer send, response;
    const std::string bytes = randomBytes(200000, 3);
    // Appended with its length, since random bytes may include zeros that would end a C string
    // early.
    send.append(bytes.data(), uint32_t(bytes.size()));
    HttpResult result;
    CollectLog log;
    ASSERT_TRUE(pool.postBody(server.url("/post"), settings, send, "image/jpeg", response, result, log, nullptr))
        << log.allErrors();
    // The server returns the content type, a newline and the body it received, so one comparison
    // covers both the field and all 200000 bytes.
    EXPECT_TRUE(str(response) == "image/jpeg\n" + bytes) << response.getSize();
}

TEST_F(PyEngine, RequestObjectsCarryParametersFormsAndRawBodies)
{
    // Both encodings must arrive as the same parameters. The blank, the ampersand and the ö have
    // to be escaped in the url-encoded form, but not in the multipart one. The server's JSON
    // writes the ö as an escape in plain ASCII.
    struct Case {
        const char *contentType;
        const char *want;
    } cases[] = {{"application/x-www-form-urlencoded", "{\"city\": \"K\\u00f6ln & Bonn\", \"n\": \"7\"}"},
                 {"multipart/form-data", "{\"city\": \"K\\u00f6ln & Bonn\", \"n\": \"7\"}"}};
    for (const Case &c : cases) {
        HttpRequest req;
        req.Verb.setString("POST");
        req.setPath("/form");
        req.setHeaderField("Content-Type", c.contentType, false);
        req.addParam("city", "K\xc3\xb6ln & Bonn");
        req.addParam("n", "7");
        DataBuffer response;
        HttpResult result;
        CollectLog log;
        ASSERT_TRUE(pool.sendRequest("127.0.0.1", server.port(), false, req, settings, response, result, log, nullptr))
            << log.allErrors();
        EXPECT_EQ(result.m_responseHeader.getStatusCode(), 200) << c.contentType;
        EXPECT_EQ(str(response), c.want) << c.contentType;
    }
    // A raw body under a Digest login: the challenge is answered once.
    settings.DigestAuth = true;
    settings.Login.setFromUtf8("anna");
    settings.m_password.setFromUtf8("s3cr\xc3\xa9t pw");
    HttpRequest req;
    req.Verb.setString("POST");
    req.setPath("/digest/upload");
    req.setHeaderField("Content-Type", "application/octet-stream", false);
    DataBuffer raw;
    // The length is given because the text begins with a zero byte: two control bytes, three
    // letters and 0xff make 6.
    raw.append("\x00\x01raw\xff", 6);
    req.setAltBody(raw);
    DataBuffer response;
    HttpResult result;
    CollectLog log;
    ASSERT_TRUE(pool.sendRequest("127.0.0.1", server.port(), false, req, settings, response, result, log, nullptr))
        << log.allErrors();
    EXPECT_EQ(result.m_responseHeader.getStatusCode(), 200);
    // 12 bytes of "digest post " and the 6 of the body make 18; without the length the string
    // would end at the zero byte.
    EXPECT_EQ(str(response), std::string("digest post \x00\x01raw\xff", 18));
    // The login is worked out for the sending only and must not stay in the caller's object, which
    // may be sent again to another host.
    EXPECT_FALSE(req.hasHeaderField("Authorization"));
}

TEST(HttpsEngine, TlsFollowsTheSchemeAndChecksTheServer)
{
    const tlstest::TlsCerts &c = tlstest::tlsCerts();
    ASSERT_TRUE(c.ok);
    TempDir dir;
    const std::string file = dir / "served.bin";
    writeFile(file, randomBytes(150000, 11));
    const int port = freePort();
    // -WWW serves paths relative to its working directory: start it in "/".
    const std::string cwd = std::filesystem::current_path().string();
    // The working directory belongs to the whole process. It is changed just while the child is
    // started, which inherits it, and set back before an assertion can leave the test.
    std::filesystem::current_path("/");
    ServerProcess server({"openssl", "s_server", "-accept", std::to_string(port), "-cert", c.path("server.pem"), "-key",
                          c.path("server.key"), "-tls1", "-cipher", "AES128-SHA:@SECLEVEL=0", "-WWW"},
                         port, dir / "s_server.log", {"OPENSSL_CONF=" + c.path("tls10.cnf")});
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(server.ready());
    // The file's absolute path serves as the path of the URL, which works because the server runs
    // in "/".
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + file;

    HttpConnPool pool;
    // Trust belongs to the pool, not to the settings: the second pool further down gets the same
    // settings and refuses the server.
    ASSERT_TRUE(pool.addTrustedCertificates(readFile(c.path("ca.pem"))));
    HttpControl settings;
    DataBuffer body;
    HttpResult result;
    CollectLog log;
    ASSERT_TRUE(pool.quickRequest(url, settings, body, result, log, nullptr)) << log.allErrors();
    EXPECT_EQ(result.m_responseHeader.getStatusCode(), 200);
    EXPECT_TRUE(str(body) == readFile(file)) << body.getSize();

    // A caller's sink sees the receive rate of the TLS connection; the
    // count is of the bytes on the wire, so the records add a little.
    struct Rates : ProgressEvent {
        std::vector<std::pair<uint32_t, uint32_t>> seen;
        void ReceiveRate(uint32_t total, uint32_t rate) override { seen.emplace_back(total, rate); }
    } rates;
    ProgressMonitor pm(&rates, 0);
    CollectLog again;
    ASSERT_TRUE(pool.quickRequest(url, settings, body, result, again, &pm)) << again.allErrors();
    ASSERT_FALSE(rates.seen.empty());
    // The total is a running count and must never go down from one event to the next.
    for (size_t i = 1; i < rates.seen.size(); ++i)
        EXPECT_GE(rates.seen[i].first, rates.seen[i - 1].first) << i;
    // The last total lies between 150000 and 165000, so HTTP header and TLS records together may
    // add at most a tenth.
    EXPECT_GE(rates.seen.back().first, 150000u);
    EXPECT_LT(rates.seen.back().first, 150000u * 11 / 10);
    EXPECT_GT(rates.seen.back().second, 0u);
    // qbtool shows the same figures.
    const std::string copy = dir / "copy.bin";
    auto r = run(qbtool() + " http get " + shellQuote(url) + " --ca " + shellQuote(c.path("ca.pem")) + " --out " +
                 shellQuote(copy) + " --rate 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(readFile(copy) == readFile(file));
    std::smatch m;
    // The matches point into r.out, so r must not be assigned again while m is in use.
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("received (\\d+) bytes, (\\d+) bytes/s\n"))) << r.out;
    EXPECT_GE(std::stoul(m[1]), 150000u);
    EXPECT_LT(std::stoul(m[1]), 150000u * 11 / 10);
    EXPECT_GT(std::stoul(m[2]), 0u);

    // Without the test CA the server is not trusted.
    HttpConnPool untrusting;
    CollectLog refused;
    EXPECT_FALSE(untrusting.quickRequest(url, settings, body, result, refused, nullptr));
    EXPECT_NE(refused.allErrors().find("certificate"), std::string::npos) << refused.allErrors();

    // http:// on the same port speaks plain HTTP: the TLS server gives no HTTP answer.
    CollectLog plain;
    EXPECT_FALSE(pool.quickRequest("http://127.0.0.1:" + std::to_string(port) + file, settings, body, result, plain,
                                   nullptr));
}

TEST(QbtoolHttp, GetAndPostThroughTheEngine)
{
    PyServer server;
    ASSERT_TRUE(server.ready());
    TempDir dir;
    const std::string input = dir / "in.bin";
    writeFile(input, "posted bytes");
    // The first line of the output is the status. The rest is the server's echo of the content
    // type and the body, printed with nothing added at its end.
    auto r = run(qbtool() + " http post " + shellQuote(server.url("/post")) + " " + shellQuote(input) +
                 " --type text/plain");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "200\ntext/plain\nposted bytes");

    // The user name goes on the command line, while the password is handed over in the
    // environment.
    r = run("QB_HTTP_PASSWORD='s3cr\xc3\xa9t pw' " + qbtool() + " http get " + shellQuote(server.url("/digest/x")) +
            " --user anna --digest");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "200\ndigest ok for /digest/x");
    // Without --digest the login goes as Basic, which this server refuses.
    r = run("QB_HTTP_PASSWORD='s3cr\xc3\xa9t pw' " + qbtool() + " http get " + shellQuote(server.url("/digest/x")) +
            " --user anna 2>&1");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Try Basic authentication?"), std::string::npos) << r.out;

    const std::string out = dir / "out.txt";
    // With --out the body goes into the file alone, and standard output keeps just the status
    // line. The three redirects on the way are not shown.
    r = run(qbtool() + " http get " + shellQuote(server.url("/r/3")) + " --out " + shellQuote(out));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "200\n");
    EXPECT_EQ(readFile(out), "arrived");

    // The engine's error is printed with the program's name in front, and the exit status is 1.
    r = run(qbtool() + " http get " + shellQuote(server.url("/r/9")) + " 2>&1");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("qbtool http: Aborted to avoid infinite redirects."), std::string::npos) << r.out;
}
