// qbtool's web commands (http get, tls-get, rsa verify) as a caller meets
// them, against peers on 127.0.0.1 that the tests start: web_peers.py for
// replies and handshakes no good server sends, openssl s_server for a server
// that refuses the TLS version, and a bound port nobody listens on. openssl
// judges the signatures.
#include "../netlib/net/TlsTestSupport.h"
#include "ClosedPort.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

using qbtest::readFile;
using qbtest::run;
using qbtest::shellQuote;
using qbtest::TempDir;
using qbtest::writeFile;

namespace {

// The body web_peers.py codes and sends.
const std::string kPlain = [] {
    std::string s;
    char line[64];
    for (int i = 0; i < 2000; ++i) {
        std::snprintf(line, sizeof line, "line %05d of the body as the server had it\n", i);
        s += line;
    }
    return s;
}();

// A web_peers.py peer of one mode on a port of its own.
class Peer {
public:
    Peer(const std::string &mode, const TempDir &dir)
        : m_port(tlstest::freePort()),
          m_process({"python3", QB_SOURCE_DIR "/tests/tools/web_peers.py", mode, std::to_string(m_port)}, m_port,
                    dir / (mode + ".log"))
    {
    }
    bool ready() const { return m_process.ready(); }
    int port() const { return m_port; }
    std::string url(const std::string &scheme, const std::string &name = "") const
    {
        return scheme + "://127.0.0.1:" + std::to_string(m_port) + "/" + name;
    }

private:
    int m_port;
    tlstest::ServerProcess m_process;
};

struct Timed {
    qbtest::RunResult result;
    double seconds = 0;
};

// A qbtool command line with stderr after stdout, and its wall time.
Timed timedQbtool(const std::string &args)
{
    const auto start = std::chrono::steady_clock::now();
    Timed t;
    t.result = run("timeout 120 " + qbtest::qbtool() + " " + args + " 2>&1");
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return t;
}

// The cases' commands (their `args`) run side by side, as each waits for its
// bound; then `check` given each case and its run in turn, traced by its
// command.
template <typename Case, size_t N, typename Check>
void sideBySide(const Case (&cases)[N], Check check)
{
    std::vector<std::future<Timed>> runs;
    for (const Case &c : cases)
        runs.push_back(std::async(std::launch::async, timedQbtool, c.args));
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(cases[i].args);
        check(cases[i], runs[i].get());
    }
}

} // namespace

// Every coding a reply names costs a decoder held at once: a header naming
// gzip ten thousand times took a gigabyte. Five are undone, a longer chain is
// refused naming its length, in Content-Encoding and Transfer-Encoding alike;
// and a damaged inner coding of two names the damage, not a failed write.
TEST(QbtoolWeb, CodingChainsAreBoundedAndADamagedInnerCodingIsNamed)
{
    TempDir dir;
    Peer peer("http", dir);
    ASSERT_TRUE(peer.ready()) << readFile(dir / "http.log");
    const struct {
        const char *name;
        const char *error; // null: the plain body arrives
    } cases[] = {
        {"ce-five", nullptr},
        {"ce-six", "The response names 6 codings one over the other; at most 5 are undone."},
        {"ce-ten-thousand", "The response names 10000 codings one over the other; at most 5 are undone."},
        {"te-six", "The response names 6 codings one over the other; at most 5 are undone."},
        {"te-ten-thousand", "The response names 10000 codings one over the other; at most 5 are undone."},
        {"ce-inner-crc", "Gzip CRC-32 does not match the decompressed data"},
        {"te-inner-crc", "Gzip CRC-32 does not match the decompressed data"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir / (std::string("out-") + c.name);
        writeFile(out, "the user's own file");
        const Timed t = timedQbtool("http get " + shellQuote(peer.url("http", c.name)) + " --out " + shellQuote(out));
        if (!c.error) {
            EXPECT_EQ(t.result.exitCode, 0) << t.result.out;
            EXPECT_EQ(t.result.out, "200\n");
            EXPECT_TRUE(readFile(out) == kPlain);
        } else {
            EXPECT_EQ(t.result.exitCode, 1);
            EXPECT_TRUE(t.result.out == std::string("qbtool http: ") + c.error + "\n") << t.result.out.substr(0, 200);
            EXPECT_EQ(readFile(out), "the user's own file");
        }
    }
}

// A reply without a length on a connection the server keeps: a redirect is
// followed at once (its body is never shown), an error page is read until
// the server pauses. Both waited for the read time-out (20 s) and failed.
TEST(QbtoolWeb, ARedirectOrErrorWithoutLengthOnAKeptConnectionIsAnsweredAtOnce)
{
    TempDir dir;
    Peer peer("http", dir);
    ASSERT_TRUE(peer.ready()) << readFile(dir / "http.log");
    const struct {
        const char *name;
        int exitCode;
        std::string out;
    } cases[] = {
        {"302-hold", 0, "200\n" + kPlain},
        {"301-body-hold", 0, "200\n" + kPlain},
        {"404-hold", 1, "404\nno such pageqbtool http: HTTP status 404\n"},
        {"403-hold", 1, "403\nnot for youqbtool http: HTTP status 403\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Timed t = timedQbtool("http get " + shellQuote(peer.url("http", c.name)));
        EXPECT_EQ(t.result.exitCode, c.exitCode);
        EXPECT_TRUE(t.result.out == c.out) << t.result.out.substr(0, 200);
        // An error page ends at a pause of 3 s; the read time-out is 20 s.
        EXPECT_LT(t.seconds, 12) << t.result.out.substr(0, 200);
    }
}

// A peer sending a byte now and then never lets one wait run into its
// limit: connecting with the TLS handshake (tls-get 15 s; http get its
// connect time-out, 10 s) and the response header (the read time-out, 20 s)
// are bounded as a whole, and the failure says which bound it was.
TEST(QbtoolWeb, APeerTricklingItsHandshakeOrHeaderIsBoundedAsAWhole)
{
    TempDir dir;
    Peer tls("tls-trickle", dir), http("http", dir);
    ASSERT_TRUE(tls.ready()) << readFile(dir / "tls-trickle.log");
    ASSERT_TRUE(http.ready()) << readFile(dir / "http.log");
    const struct {
        std::string args, out;
        double bound;
    } cases[] = {
        {"tls-get 127.0.0.1 " + std::to_string(tls.port()) + " /",
         "qbtool tls-get: The server did not complete the TLS handshake within 15 s.\n", 15},
        {"http get " + tls.url("https"),
         "qbtool http: Failed to connect to 127.0.0.1:" + std::to_string(tls.port()) +
             ": The server did not complete the TLS handshake within 10 s.\n",
         10},
        {"http get " + http.url("http", "header-trickle"),
         "qbtool http: Failed to read the response header: The server did not send the whole response header "
         "within 20 s.\n",
         20},
    };
    sideBySide(cases, [](const auto &c, const Timed &t) {
        EXPECT_EQ(t.result.exitCode, 1) << t.result.out;
        EXPECT_EQ(t.result.out, c.out);
        EXPECT_GT(t.seconds, c.bound - 1);
        EXPECT_LT(t.seconds, c.bound + 15);
    });
}

// A body that is only shown (an error page) or thrown away (a redirect's)
// is bounded as a whole by the read time-out, as the header is: the peer
// trickles each for 150 s, and both commands waited all of it. The upload's
// reply header has the same bound, its idle time-out (30 s). The defaults
// hold here; the library's tests run the same bounds lowered.
TEST(QbtoolWeb, ATrickledBodyThatIsOnlyShownOrThrownAwayIsBoundedAsAWhole)
{
    TempDir dir;
    Peer http("http", dir);
    ASSERT_TRUE(http.ready()) << readFile(dir / "http.log");
    writeFile(dir / "field.txt", "x");
    const std::string upload = "upload --field k=v --url ";
    const struct {
        std::string args;
        int exitCode;
        std::string begins, ends;
        double bound;
    } cases[] = {
        {"http get " + http.url("http", "404-trickle"), 1, "404\nz", "zqbtool http: HTTP status 404\n", 20},
        {"http get " + http.url("http", "404-length-trickle"), 1, "404\nz", "zqbtool http: HTTP status 404\n", 20},
        {"http get " + http.url("http", "302-length-trickle"), 0, "200\n" + kPlain, kPlain, 20},
        {upload + http.url("http", "404-trickle"), 1, "404\nz", "zqbtool upload: HTTP status 404\n", 30},
        {upload + http.url("http", "404-length-trickle"), 1, "404\nz", "zqbtool upload: HTTP status 404\n", 30},
        {upload + http.url("http", "header-trickle"), 1, "qbtool upload: upload failed\n",
         "The server did not send the whole response header within 30 s.", 30},
    };
    sideBySide(cases, [](const auto &c, const Timed &t) {
        const std::string &out = t.result.out;
        EXPECT_EQ(t.result.exitCode, c.exitCode) << out.substr(0, 300);
        EXPECT_EQ(out.rfind(c.begins, 0), 0u) << out.substr(0, 300);
        if (c.exitCode == 1 && c.args.rfind("upload", 0) == 0)
            EXPECT_NE(out.find(c.ends), std::string::npos) << out;
        else
            EXPECT_TRUE(out.size() >= c.ends.size() &&
                        out.compare(out.size() - c.ends.size(), std::string::npos, c.ends) == 0)
                << out.substr(out.size() > 300 ? out.size() - 300 : 0);
        EXPECT_GT(t.seconds, c.bound - 1);
        EXPECT_LT(t.seconds, c.bound + 15);
    });
}

// A failed connection names why, in http get as in tls-get: the system's
// reason, the server's alert, a peer that sends nothing but empty records.
TEST(QbtoolWeb, AFailedConnectionNamesItsCause)
{
    TempDir dir;
    const tlstest::TlsCerts &certs = tlstest::tlsCerts();
    ASSERT_TRUE(certs.ok);
    qbtest::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    // Offers TLS 1.2 only; the client offers TLS 1.0.
    const int modern = tlstest::freePort();
    tlstest::ServerProcess server({"openssl", "s_server", "-accept", std::to_string(modern), "-cert",
                                   certs.path("server.pem"), "-key", certs.path("server.key"), "-tls1_2", "-www"},
                                  modern, dir / "s_server.log");
    ASSERT_TRUE(server.ready()) << readFile(dir / "s_server.log");
    Peer empty("tls-empty", dir);
    ASSERT_TRUE(empty.ready()) << readFile(dir / "tls-empty.log");
    const std::string ca = " --ca " + shellQuote(certs.path("ca.pem"));
    const std::string refused = std::to_string(closed.port()), old = std::to_string(modern),
                      silent = std::to_string(empty.port());
    const struct {
        std::string args, out;
    } cases[] = {
        {"http get http://127.0.0.1:" + refused + "/",
         "qbtool http: Failed to connect to 127.0.0.1:" + refused + ": Connect function failed: Connection refused\n"},
        {"http get https://127.0.0.1:" + refused + "/",
         "qbtool http: Failed to connect to 127.0.0.1:" + refused + ": Connect function failed: Connection refused\n"},
        {"tls-get 127.0.0.1 " + refused + " /", "qbtool tls-get: Connect function failed: Connection refused\n"},
        {"http get https://127.0.0.1:" + old + "/" + ca,
         "qbtool http: Failed to connect to 127.0.0.1:" + old +
             ": Received fatal alert from the server: protocol version\n"},
        {"tls-get 127.0.0.1 " + old + " /" + ca,
         "qbtool tls-get: Received fatal alert from the server: protocol version\n"},
        {"http get https://127.0.0.1:" + silent + "/",
         "qbtool http: Failed to connect to 127.0.0.1:" + silent +
             ": The peer sent more than 32 empty TLS records in a row (the last of type Handshake).\n"},
        {"tls-get 127.0.0.1 " + silent + " /",
         "qbtool tls-get: The peer sent more than 32 empty TLS records in a row (the last of type Handshake).\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const Timed t = timedQbtool(c.args);
        EXPECT_EQ(t.result.exitCode, 1);
        EXPECT_EQ(t.result.out, c.out);
        // The empty records end the handshake at once, not at a time-out.
        EXPECT_LT(t.seconds, 8);
    }
}

// rsa verify hashes the data file as it reads it: the file is never held
// whole (it was, three times over), and the verdict is openssl's.
TEST(QbtoolWeb, RsaVerifyStreamsTheFileAndAgreesWithOpenssl)
{
    TempDir dir;
    ASSERT_EQ(run("cd " + shellQuote(dir.path().string()) +
                  " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem 2>/dev/null"
                  " && openssl pkey -in key.pem -pubout -out pub.pem"
                  " && head -c 67108864 /dev/urandom > big && : > empty && printf small > small"
                  " && for f in big empty small; do openssl dgst -sha256 -sign key.pem -out $f.sig $f; done"
                  " && cp big altered && printf x | dd of=altered bs=1 seek=40000000 conv=notrunc 2>/dev/null"
                  " && cp big.sig altered.sig")
                  .exitCode,
              0);
    // Peak memory of a command in KB, from the shell's child usage.
    auto peakKb = [&](const std::string &args, int &exitCode) {
        const auto r = run("python3 -c 'import resource,subprocess,sys; c=subprocess.run(sys.argv[1:], "
                           "stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode; "
                           "print(c, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' " +
                           qbtest::qbtool() + " " + args);
        long kb = 0;
        if (std::sscanf(r.out.c_str(), "%d %ld", &exitCode, &kb) != 2)
            exitCode = -1;
        return kb;
    };
    const struct {
        const char *file;
        bool ok;
    } cases[] = {{"big", true}, {"altered", false}, {"empty", true}, {"small", true}};
    long smallPeak = 0;
    int code = -1;
    smallPeak = peakKb("rsa verify " + shellQuote(dir / "pub.pem") + " sha256 " + shellQuote(dir / "small.sig") + " " +
                           shellQuote(dir / "small"),
                       code);
    ASSERT_EQ(code, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string data = dir / c.file, sig = dir / (std::string(c.file) + ".sig");
        const auto judge = run("openssl dgst -sha256 -verify " + shellQuote(dir / "pub.pem") + " -signature " +
                               shellQuote(sig) + " " + shellQuote(data) + " 2>&1");
        EXPECT_EQ(judge.exitCode == 0, c.ok) << judge.out;
        const auto r = run(qbtest::qbtool() + " rsa verify " + shellQuote(dir / "pub.pem") + " sha256 " +
                           shellQuote(sig) + " " + shellQuote(data));
        EXPECT_EQ(r.exitCode, c.ok ? 0 : 1);
        EXPECT_EQ(r.out, c.ok ? "ok\n" : "bad\n");
        const long peak = peakKb("rsa verify " + shellQuote(dir / "pub.pem") + " sha256 " + shellQuote(sig) + " " +
                                     shellQuote(data),
                                 code);
        EXPECT_EQ(code, c.ok ? 0 : 1);
        // 64 MB of data: a whole copy would show many times over.
        EXPECT_LT(peak - smallPeak, 16 * 1024) << peak << " KB against " << smallPeak << " KB";
    }
    // A data file that cannot be read is no verdict.
    const auto missing = run(qbtest::qbtool() + " rsa verify " + shellQuote(dir / "pub.pem") + " sha256 " +
                             shellQuote(dir / "big.sig") + " " + shellQuote(dir / "missing") + " 2>&1");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.out, "qbtool rsa: cannot read " + dir / "missing" + "\n");
}
