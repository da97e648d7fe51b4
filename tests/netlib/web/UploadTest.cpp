// The public upload class against a real HTTP server on 127.0.0.1
// (upload_server.py), which records each request and judges the multipart
// body with Python's email parser.
#include "ClosedPort.h"
#include "../net/TlsTestSupport.h"
#include "PythonJudge.h"
#include "UploadServer.h"

#include "netlib/base/XString.h"
#include "netlib/web/ClsUpload.h"
#include "netlib/web/ContentType.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"
#include "netlib/web/VqUpload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace qbtest;
using Clock = std::chrono::steady_clock;

namespace {

std::string lastError(VqUpload &up)
{
    const char *t = up.LastErrorTextCStr();
    return t ? t : "";
}

void target(VqUpload &up, int port, const char *path = "/receive_data.php")
{
    up.SetHostname("127.0.0.1");
    up.SetPort(port);
    up.SetPath(path);
}

// Polls like the designer does (every 100 ms here 10 ms) until the upload ends or the limit passes.
bool waitDone(VqUpload &up, int limitMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (up.GetUploadInProgress()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string body(VqUpload &up)
{
    VqByteData b;
    up.GetResponseBody(b);
    return std::string(reinterpret_cast<const char *>(b.getData()), b.getSize());
}

} // namespace

TEST(Upload, FieldsAndFilesArriveByteIdenticalAndParse)
{
    TempDir dir;
    UploadServer server(dir.path().string(), {"--body", "thanks"});
    ASSERT_GT(server.port(), 0);
    const std::string big = dir / "order.zip";
    writeFile(big, randomBytes(50u * 1024 * 1024 + 3, 7));
    const std::string small = dir / "sub/Photo.JPG";
    writeFile(small, randomBytes(4097, 8));
    const std::string noDot = dir / "README";
    writeFile(noDot, "plain\r\n--not a boundary\r\n");
    const std::string empty = dir / "empty.txt";
    writeFile(empty, "");

    VqUpload up;
    up.setUtf8(true);
    target(up, server.port());
    up.SetIdleTimeoutMs(300000);
    up.SetChunkSize(2048);
    up.AddParam("order", "4711");
    up.AddParam("city", "K\xC3\xB6ln");
    up.AddParam("blank", "");
    up.AddParam("evil\"name\r\nX-Injected: 1", "v");
    up.AddFileReference("file", big.c_str());
    up.AddFileReference("pic", small.c_str());
    up.AddFileReference("readme", noDot.c_str());
    up.AddFileReference("nothing", empty.c_str());
    ASSERT_TRUE(up.BlockingUpload()) << lastError(up);
    EXPECT_EQ(up.GetResponseStatus(), 200);
    EXPECT_EQ(body(up), "thanks");
    EXPECT_EQ(up.GetNumBytesSent(), up.GetTotalUploadSize());
    EXPECT_EQ(up.GetPercentUploaded(), 100);

    const std::string rec = dir / "request-1.json";
    EXPECT_EQ(recorded(rec, "d['defects']"), "[]");
    EXPECT_EQ(recorded(rec, "d['declared_length'] == d['body_length']"), "True");
    EXPECT_EQ(recorded(rec, "d['closing_boundary_ok']"), "True");
    EXPECT_EQ(recorded(rec, "len(d['boundary'])"), "43");
    EXPECT_EQ(recorded(rec, "d['request_line']"), "POST /receive_data.php HTTP/1.1");
    EXPECT_EQ(recorded(rec, "d['headers']['Host']"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(recorded(rec, "d['fields']['order']"), "4711");
    EXPECT_EQ(recorded(rec, "d['fields']['city'].encode('utf-8').hex()"), "4bc3b66c6e");
    EXPECT_EQ(recorded(rec, "d['fields']['blank']"), "");
    // The quote, CR and LF of a name are escaped, so no header line is injected.
    EXPECT_EQ(recorded(rec, "d['fields']['evil%22name%0D%0AX-Injected: 1']"), "v");
    EXPECT_EQ(recorded(rec, "d['files']['file']['sha256']"), sha256Of(big));
    EXPECT_EQ(recorded(rec, "d['files']['file']['size']"), std::to_string(50u * 1024 * 1024 + 3));
    EXPECT_EQ(recorded(rec, "d['files']['file']['type']"), "application/zip");
    EXPECT_EQ(recorded(rec, "d['files']['pic']['filename']"), "Photo.JPG");
    EXPECT_EQ(recorded(rec, "d['files']['pic']['type']"), "image/jpeg");
    EXPECT_EQ(recorded(rec, "d['files']['pic']['sha256']"), sha256Of(small));
    EXPECT_EQ(recorded(rec, "d['files']['readme']['type']"), "None");
    EXPECT_EQ(recorded(rec, "d['files']['readme']['sha256']"), sha256Of(noDot));
    EXPECT_EQ(recorded(rec, "d['files']['nothing']['size']"), "0");
    // The request's total is the header plus the declared length.
    const uint64_t declared = std::stoull(recorded(rec, "d['declared_length']"));
    EXPECT_GT(up.GetTotalUploadSize(), declared);
}

TEST(Upload, EmptyFormIsOnlyTheClosingBoundary)
{
    TempDir dir;
    UploadServer server(dir.path().string(), {});
    VqUpload up;
    target(up, server.port(), "");
    ASSERT_TRUE(up.BlockingUpload()) << lastError(up);
    const std::string rec = dir / "request-1.json";
    EXPECT_EQ(recorded(rec, "d['request_line']"), "POST / HTTP/1.1");
    EXPECT_EQ(recorded(rec, "d['declared_length']"), "49");
    EXPECT_EQ(recorded(rec, "d['body_length']"), "49");
    EXPECT_EQ(recorded(rec, "d['closing_boundary_ok']"), "True");
}

// Every way a reply can end, blocking and in the background.
TEST(Upload, ReplyStatusHeaderAndBodyInEveryFraming)
{
    struct Case {
        const char *mode;
        int status;
        const char *body;
        bool background;
    };
    const std::string longBody(70000, 'x');
    const Case cases[] = {
        {"length", 200, "OK, stored", false},
        {"length", 404, "no such script", true},
        {"chunked", 200, "a chunked reply in pieces of seven", false},
        {"chunked", 500, "failed on the server", true},
        {"close", 200, "read until the server closes", false},
        {"close", 201, longBody.c_str(), true},
        {"gzipenc", 200, "compressed and declared as such", false},
        {"gzipenc", 200, "compressed and declared, read in the background", true},
        {"continue", 200, "after an interim reply", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.status) + (c.background ? " background" : ""));
        TempDir dir;
        UploadServer server(dir.path().string(),
                            {"--mode", c.mode, "--status", std::to_string(c.status), "--body", c.body});
        ASSERT_GT(server.port(), 0);
        VqUpload up;
        target(up, server.port());
        up.AddParam("k", "v");
        bool ok;
        if (c.background) {
            ASSERT_TRUE(up.BeginUpload());
            ASSERT_TRUE(waitDone(up, 20000));
            ok = up.GetUploadSuccess();
        } else {
            ok = up.BlockingUpload();
        }
        ASSERT_TRUE(ok) << lastError(up);
        EXPECT_EQ(up.GetResponseStatus(), c.status);
        EXPECT_EQ(body(up), c.body);
        VqString header;
        up.GetResponseHeader(header);
        const std::string h = header.getUtf8();
        EXPECT_EQ(h.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << h;
        EXPECT_EQ(h.find("100 Continue"), std::string::npos);
        EXPECT_EQ(h.substr(h.size() - 4), "\r\n\r\n");
    }
}

// Bytes that only look compressed are the server's reply as it stands: only
// a declared coding is undone.
TEST(Upload, AnUndeclaredGzipReplyIsKeptAsSent)
{
    TempDir dir;
    UploadServer server(dir.path().string(), {"--mode", "gzip", "--body", "compressed but not declared as such"});
    ASSERT_GT(server.port(), 0);
    VqUpload up;
    target(up, server.port());
    up.AddParam("k", "v");
    ASSERT_TRUE(up.BlockingUpload()) << lastError(up);
    const std::string raw = body(up);
    ASSERT_GT(raw.size(), 2u);
    EXPECT_EQ(raw.substr(0, 2), "\x1f\x8b");
    const std::string judged = runPythonJudge(
        "import gzip, sys\nsys.stdout.write(gzip.decompress(open(sys.argv[1], 'rb').read()).decode())\n", raw);
    EXPECT_EQ(judged, "compressed but not declared as such");
}

// The bound on the connection and the reply's heads counts the server's
// time only: a request body that takes longer to go out than the whole bound
// (a server reading its first 12 MiB at 3 MB/s at most, a bound of 3 s) still
// arrives, through the upload and through the engine, side by side.
TEST(Upload, TheTimeTheRequestTakesToGoOutIsNotCountedAgainstTheAnswer)
{
    TempDir dir;
    // Not judged: the parser would hold the other request's reading up.
    UploadServer server(dir.path().string(), {"--mode", "slowhead", "--discard"});
    const std::string file = dir / "f.bin";
    const std::string bytes = randomBytes(16u * 1024 * 1024, 5);
    writeFile(file, bytes);
    bool uploaded = false;
    double uploadTook = 0;
    std::string uploadLog;
    std::thread upload([&] {
        VqUpload up;
        target(up, server.port());
        up.SetIdleTimeoutMs(1500);
        up.AddFileReference("f", file.c_str());
        const auto start = Clock::now();
        uploaded = up.BlockingUpload() && up.GetResponseStatus() == 200;
        uploadTook = std::chrono::duration<double>(Clock::now() - start).count();
        uploadLog = lastError(up);
    });
    HttpConnPool pool;
    HttpControl settings;
    settings.ConnectTimeoutSec = 1;
    settings.ReadTimeoutSec = 2;
    DataBuffer body, response;
    body.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    HttpResult result;
    tlstest::CollectLog log;
    const auto start = Clock::now();
    const bool posted = pool.postBody("http://127.0.0.1:" + std::to_string(server.port()) + "/receive_data.php",
                                      settings, body, "application/octet-stream", response, result, log, nullptr);
    const double postTook = std::chrono::duration<double>(Clock::now() - start).count();
    upload.join();
    EXPECT_TRUE(posted) << log.allErrors();
    EXPECT_EQ(result.m_responseHeader.getStatusCode(), 200);
    EXPECT_GT(postTook, 3.0);
    EXPECT_TRUE(uploaded) << uploadLog;
    EXPECT_GT(uploadTook, 3.0);
}

TEST(Upload, ProgressRisesToExactlyHundredInTheBackground)
{
    TempDir dir;
    UploadServer server(dir.path().string(), {"--mode", "slow"});
    const std::string file = dir / "f.bin";
    writeFile(file, randomBytes(12u * 1024 * 1024, 3));
    VqUpload up;
    target(up, server.port());
    up.AddFileReference("f", file.c_str());
    EXPECT_EQ(up.GetPercentUploaded(), 0);
    ASSERT_TRUE(up.BeginUpload());
    int last = 0;
    std::vector<int> seen;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (up.GetUploadInProgress() && Clock::now() < end) {
        const int pct = up.GetPercentUploaded();
        EXPECT_GE(pct, last);
        last = pct;
        if (seen.empty() || seen.back() != pct)
            seen.push_back(pct);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(up.GetUploadInProgress());
    ASSERT_TRUE(up.GetUploadSuccess()) << lastError(up);
    EXPECT_EQ(up.GetPercentUploaded(), 100);
    EXPECT_EQ(up.GetNumBytesSent(), up.GetTotalUploadSize());
    // The slow reader makes intermediate values visible.
    EXPECT_GT(seen.size(), 3u);
}

TEST(Upload, AbortMidUploadStopsWithinOnePiece)
{
    TempDir dir;
    UploadServer server(dir.path().string(), {"--mode", "slow"});
    const std::string file = dir / "f.bin";
    writeFile(file, randomBytes(20u * 1024 * 1024, 4));
    VqUpload up;
    target(up, server.port());
    up.SetChunkSize(2048);
    up.AddFileReference("f", file.c_str());
    ASSERT_TRUE(up.BeginUpload());
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (up.GetNumBytesSent() < 1000000 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    up.AbortUpload();
    const uint64_t atAbort = up.GetNumBytesSent();
    // At most two more pieces after the abort: the early end, seen in bytes.
    ASSERT_TRUE(waitDone(up, 30000));
    EXPECT_FALSE(up.GetUploadSuccess());
    EXPECT_LE(up.GetNumBytesSent(), atAbort + 2 * 2048);
    EXPECT_LT(up.GetNumBytesSent(), up.GetTotalUploadSize());
    std::string err = lastError(up);
    for (auto &c : err)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(err.find("aborted by application"), std::string::npos) << err;
}

TEST(Upload, AbortIsHonouredWhileWaitingForTheReply)
{
    TempDir dir;
    UploadServer server(dir.path().string(), {"--mode", "silent"});
    VqUpload up;
    target(up, server.port());
    up.SetIdleTimeoutMs(60000);
    up.AddParam("k", "v");
    ASSERT_TRUE(up.BeginUpload());
    const auto end = Clock::now() + std::chrono::seconds(10);
    while ((up.GetTotalUploadSize() == 0 || up.GetNumBytesSent() < up.GetTotalUploadSize()) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(up.GetUploadInProgress());
    up.AbortUpload();
    ASSERT_TRUE(waitDone(up, 2000));
    EXPECT_FALSE(up.GetUploadSuccess());
    const std::string err = lastError(up);
    EXPECT_NE(err.find("Aborted by application"), std::string::npos) << err;
    EXPECT_NE(err.find("Failed to receive until double-CRLF"), std::string::npos) << err;
}

TEST(Upload, SilentServerTimesOutAfterTheIdleLimit)
{
    TempDir dir;
    UploadServer server(dir.path().string(), {"--mode", "silent"});
    VqUpload up;
    target(up, server.port());
    up.SetIdleTimeoutMs(700);
    up.AddParam("k", "v");
    const auto t0 = Clock::now();
    EXPECT_FALSE(up.BlockingUpload());
    const auto took = Clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(650));
    const std::string err = lastError(up);
    // The idle limit also bounds the reply's header as a whole; for a server
    // that sends nothing both run out at once, and the header's bound names it.
    EXPECT_NE(err.find("The server did not send the whole response header within 1 s."), std::string::npos) << err;
    EXPECT_NE(err.find("Failed to receive until double-CRLF"), std::string::npos) << err;
    EXPECT_EQ(up.GetResponseStatus(), 0);
}

TEST(Upload, RefusedConnectionFailsWithItsText)
{
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "blocking");
        VqUpload up;
        const qbtest::ClosedPort closed;
        target(up, closed.port());
        up.AddParam("k", "v");
        bool ok;
        if (background) {
            ASSERT_TRUE(up.BeginUpload());
            ASSERT_TRUE(waitDone(up, 10000));
            ok = up.GetUploadSuccess();
        } else {
            ok = up.BlockingUpload();
        }
        EXPECT_FALSE(ok);
        const std::string err = lastError(up);
        EXPECT_NE(err.find("Failed to connect"), std::string::npos) << err;
        EXPECT_NE(err.find("WSAECONNREFUSED"), std::string::npos) << err;
        EXPECT_EQ(up.GetNumBytesSent(), 0u);
    }
}

TEST(Upload, FileThatShrinksDuringTheUploadFailsIt)
{
    TempDir dir;
    UploadServer server(dir.path().string(), {"--mode", "slow"});
    const std::string file = dir / "f.bin";
    writeFile(file, randomBytes(8u * 1024 * 1024, 5));
    VqUpload up;
    target(up, server.port());
    up.AddFileReference("f", file.c_str());
    up.AddFileReference("g", file.c_str());
    ASSERT_TRUE(up.BeginUpload());
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (up.GetNumBytesSent() < 300000 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::filesystem::resize_file(file, 400000);
    ASSERT_TRUE(waitDone(up, 60000));
    EXPECT_FALSE(up.GetUploadSuccess());
    EXPECT_NE(lastError(up).find("The file ended before its size"), std::string::npos) << lastError(up);
}

TEST(Upload, UnreadableFileOrBadHeaderTextSendsNothing)
{
    TempDir dir;
    UploadServer server(dir.path().string(), {});
    {
        VqUpload up;
        target(up, server.port());
        up.AddFileReference("f", (dir / "missing.bin").c_str());
        EXPECT_FALSE(up.BlockingUpload());
        EXPECT_NE(lastError(up).find("Failed to get file size information"), std::string::npos);
        EXPECT_EQ(up.GetNumBytesSent(), 0u);
    }
    {
        VqUpload up;
        target(up, server.port(), "/x HTTP/1.1\r\nX-Evil: 1\r\n");
        EXPECT_FALSE(up.BlockingUpload());
        EXPECT_EQ(up.GetNumBytesSent(), 0u);
    }
    {
        VqUpload up;
        EXPECT_FALSE(up.BlockingUpload());
        EXPECT_NE(lastError(up).find("Hostname is empty"), std::string::npos);
    }
    {
        // A FIFO in the file's place: the open waited for a writer, and what
        // one wrote went out as the file. It is no file, and is refused
        // without waiting: the upload returns before any writer comes.
        const std::filesystem::path fifo = dir / "order.zip";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // One count orders the events: the upload's return, and the first
        // open of the FIFO that found a reader on it.
        std::atomic<int> events{0}, returnedAt{0}, writerInAt{0};
        std::promise<void> returned;
        // The writer comes late: only an upload waiting for it is still
        // there by then, and one that waits holds its open until it comes.
        // A non-blocking open for writing succeeds only with a reader on the
        // FIFO, whose open is then waiting for the writer or has just ended.
        std::thread writer([&, done = returned.get_future()] {
            if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
                return;
            while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    int none = 0;
                    writerInAt.compare_exchange_strong(none, ++events);
                    (void)!::write(fd, "late", 4);
                    ::close(fd);
                }
            }
        });
        VqUpload up;
        target(up, server.port());
        up.AddFileReference("f", fifo.c_str());
        EXPECT_FALSE(up.BlockingUpload());
        returnedAt = ++events;
        returned.set_value();
        writer.join();
        EXPECT_TRUE(writerInAt == 0 || returnedAt < writerInAt)
            << "the upload returned only after a writer had opened the FIFO";
        EXPECT_EQ(up.GetNumBytesSent(), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "request-1.json"));
}

TEST(Upload, DestroyingARunningUploadAbortsAndJoins)
{
    TempDir dir;
    UploadServer server(dir.path().string(), {"--mode", "slow"});
    const std::string file = dir / "f.bin";
    writeFile(file, randomBytes(16u * 1024 * 1024, 6));
    const auto t0 = Clock::now();
    {
        VqUpload up;
        target(up, server.port());
        up.AddFileReference("f", file.c_str());
        ASSERT_TRUE(up.BeginUpload());
        while (up.GetNumBytesSent() < 200000 && Clock::now() - t0 < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Getting here at all is the check: the destructor ended the thread (the
    // sanitizer builds see a thread left running).
}

TEST(Upload, TlsAgainstAPlainServerFailsInTheHandshake)
{
    TempDir dir;
    UploadServer server(dir.path().string(), {});
    VqUpload up;
    target(up, server.port());
    up.impl()->SetSecure(true);
    EXPECT_FALSE(up.BlockingUpload());
    // The upload server speaks plain HTTP: the TLS handshake fails and nothing is uploaded.
    EXPECT_NE(lastError(up).find("Client handshake failed"), std::string::npos) << lastError(up);
}

// A secure upload to an HTTPS server whose certificate the caller trusts:
// fields and file arrive whole; without that trust the handshake refuses it.
TEST(Upload, SecureUploadReachesATrustedServer)
{
    const tlstest::TlsCerts &certs = tlstest::tlsCerts();
    ASSERT_TRUE(certs.ok);
    setenv("OPENSSL_CONF", certs.path("tls10.cnf").c_str(), 1);
    TempDir dir;
    const std::string file = dir / "photo.jpg";
    writeFile(file, qbtest::randomBytes(300000, 17));
    UploadServer server(dir.path().string(),
                        {"--tls", certs.path("server.pem"), certs.path("server.key"), "--body", "Upload complete"});
    unsetenv("OPENSSL_CONF");
    ASSERT_GT(server.port(), 0);
    struct Case {
        const char *name;
        const char *ca;
        bool ok;
    } cases[] = {{"trusted", "ca.pem", true}, {"someone else's CA", "otherca.pem", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VqUpload up;
        target(up, server.port());
        up.impl()->SetSecure(true);
        up.impl()->SetTrustedCertificates(readFile(certs.path(c.ca)));
        up.AddParam("buchnummer", "4711");
        up.AddFileReference("bild", file.c_str());
        ASSERT_EQ(up.BlockingUpload(), c.ok) << lastError(up);
        if (!c.ok) {
            EXPECT_NE(lastError(up).find("ertificate"), std::string::npos) << lastError(up);
            continue;
        }
        EXPECT_EQ(up.GetResponseStatus(), 200);
        EXPECT_EQ(body(up), "Upload complete");
        const std::string rec = dir / "request-1.json";
        EXPECT_EQ(recorded(rec, "d['fields']['buchnummer']"), "4711");
        EXPECT_EQ(recorded(rec, "d['files']['bild']['sha256']"), sha256Of(file));
        EXPECT_EQ(recorded(rec, "d['declared_length'] == d['body_length']"), "True");
    }
}

TEST(Upload, SettingsAreNormalised)
{
    struct HostCase {
        const char *given, *stored;
    };
    for (const auto &c : {HostCase{"HTTPS://UploadHost/dir/x", "uploadhost"}, HostCase{"uploadhost", "uploadhost"},
                          HostCase{"http://a.example.com", "a.example.com"}}) {
        ClsUpload u;
        XString h;
        h.setFromUtf8(c.given);
        u.SetHostname(h);
        EXPECT_STREQ(u.hostname().getUtf8(), c.stored);
    }
    struct ChunkCase {
        int given, stored;
    };
    for (const auto &c : {ChunkCase{0, 65535}, ChunkCase{-5, 65535}, ChunkCase{299, 300}, ChunkCase{300, 300},
                          ChunkCase{2048, 2048}, ChunkCase{3000001, 3000000}}) {
        ClsUpload u;
        EXPECT_EQ(u.SetChunkSize(c.given), c.stored) << c.given;
    }
    struct TypeCase {
        const char *ext, *type;
    };
    // "GIF" and "TIFF" hold an 'I', which the Turkish locale's tolower leaves alone.
    for (const auto &c : {TypeCase{"JPG", "image/jpeg"}, TypeCase{"GIF", "image/gif"}, TypeCase{"TIFF", "image/tiff"},
                          TypeCase{"gz", "application/x-gzip"},
                          TypeCase{"", "application/octet-stream"}, TypeCase{"Z", "application/x-compress"},
                          TypeCase{"wmlscriptc", "application/vnd.wap.wmlscriptc"},
                          TypeCase{"unknownext", "application/octet-stream"}})
        EXPECT_STREQ(contentTypeByExtension(c.ext), c.type) << c.ext;
    int n = 0;
    const char *e, *t;
    while (contentTypeTableEntry(n, e, t))
        ++n;
    EXPECT_EQ(n, 132);

    VqUpload idle;
    idle.AbortUpload(); // nothing runs: nothing happens
    EXPECT_EQ(idle.GetPercentUploaded(), 0);
    EXPECT_FALSE(idle.GetUploadInProgress());
}

TEST(Upload, LastErrorTextRingOfTen)
{
    VqUpload up;
    up.BlockingUpload(); // fails: no host
    // Ten calls give ten live strings, each still holding its text.
    std::vector<const char *> ten;
    for (int i = 0; i < 10; ++i) {
        ten.push_back(up.LastErrorTextCStr());
        ASSERT_NE(ten.back(), nullptr);
    }
    const std::string want = ten.front();
    EXPECT_NE(want.find("Hostname is empty"), std::string::npos);
    for (size_t i = 0; i < ten.size(); ++i) {
        EXPECT_EQ(ten[i], want);
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(ten[i], ten[j]);
    }
    // The eleventh call takes the first slot again: the first pointer then
    // shows the eleventh text (it pointed into freed memory), whether that
    // text is shorter or longer than the first; the second still its own.
    {
        VqUpload other;
        const qbtest::ClosedPort closed;
        target(other, closed.port());
        other.AddParam("k", "v");
        EXPECT_FALSE(other.BlockingUpload());
        std::vector<const char *> ring;
        for (int i = 0; i < 10; ++i)
            ring.push_back(other.LastErrorTextCStr());
        const std::string longer = ring.front();
        ASSERT_NE(longer.find("Failed to connect"), std::string::npos);
        other.SetHostname("");
        EXPECT_FALSE(other.BlockingUpload());
        const std::string shorter = other.LastErrorTextCStr();
        ASSERT_LT(shorter.size(), longer.size());
        EXPECT_EQ(std::string(ring[0]), shorter);
        EXPECT_EQ(std::string(ring[1]), longer);
        // Round the ring once more to the first slot, with the longer text again.
        target(other, closed.port());
        EXPECT_FALSE(other.BlockingUpload());
        for (int i = 0; i < 9; ++i)
            other.LastErrorTextCStr();
        const std::string again = other.LastErrorTextCStr();
        ASSERT_NE(again.find("Failed to connect"), std::string::npos);
        // The socket's number in the text may have grown by a digit: then
        // it no longer fits the first block and shows cut, as below.
        if (again.size() <= longer.size())
            EXPECT_EQ(std::string(ring[0]), again);
        else
            EXPECT_EQ(std::string(ring[0]).substr(std::string(ring[0]).size() - 3), "...");
    }
    // An eleventh text longer than the first slot's block holds: the first
    // pointer stays readable and shows as much of it as fits, marked as cut
    // (it showed an unmarked piece that passed for the whole text).
    {
        VqUpload other;
        other.SetHostname("");
        EXPECT_FALSE(other.BlockingUpload());
        std::vector<const char *> ring;
        for (int i = 0; i < 10; ++i)
            ring.push_back(other.LastErrorTextCStr());
        const std::string first = ring.front();
        // A refused header field is named in the text: a long one makes it long.
        other.SetHostname("127.0.0.1");
        other.impl()->AddHeader(("X-\n" + std::string(4 * first.size() + 64, 'h')).c_str(), "v");
        EXPECT_FALSE(other.BlockingUpload());
        const std::string eleventh = other.LastErrorTextCStr();
        ASSERT_GT(eleventh.size(), 2 * first.size() + 64) << eleventh;
        const std::string shown = ring[0];
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(shown.substr(shown.size() - 3), "...") << shown;
        EXPECT_LT(shown.size(), eleventh.size());
        EXPECT_EQ(eleventh.rfind(shown.substr(0, shown.size() - 3), 0), 0u) << shown;
        EXPECT_EQ(std::string(ring[1]), first);
    }
    TempDir dir;
    EXPECT_TRUE(up.SaveLastError((dir / "last.xml").c_str()));
    EXPECT_NE(readFile(dir / "last.xml").find("Hostname is empty"), std::string::npos);
    EXPECT_FALSE(up.SaveLastError("  "));
    VqByteData empty;
    EXPECT_NE(empty.getData(), nullptr);
    EXPECT_EQ(empty.getSize(), 0u);
}

TEST(Upload, QbtoolUploadPrintsStatusThenBody)
{
    TempDir dir;
    UploadServer server(dir.path().string(), {"--status", "202", "--body", "queued"});
    const std::string file = dir / "a b.txt";
    writeFile(file, "some text");
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/receive_data.php";
    for (const char *mode : {"", " --background"}) {
        auto r = run("timeout 60 " + qbtool() + " upload --url " + shellQuote(url) + " --field order=1 --file " +
                     shellQuote("f=" + file) + mode);
        EXPECT_EQ(r.exitCode, 0) << mode;
        EXPECT_EQ(r.out, "202\nqueued") << mode;
    }
    EXPECT_EQ(recorded(dir / "request-2.json", "d['files']['f']['filename']"), "a b.txt");
    const qbtest::ClosedPort closed;
    auto refused = run("timeout 60 " + qbtool() + " upload --url http://127.0.0.1:" + std::to_string(closed.port()) +
                       "/x --field a=1 2>&1");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out.rfind("qbtool upload:", 0), 0u) << refused.out;
    EXPECT_NE(refused.out.find("Failed to connect"), std::string::npos);
    // The log's lines end in CR LF: the message has plain lines, no escaped CR.
    EXPECT_EQ(refused.out.find("\\x0D"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find('\r'), std::string::npos) << refused.out;
    EXPECT_GT(std::count(refused.out.begin(), refused.out.end(), '\n'), 3) << refused.out;
    EXPECT_EQ(run(qbtool() + " upload --url ftp://x/ 2>/dev/null").exitCode, 2);
    EXPECT_EQ(run(qbtool() + " upload --field nokeyvalue --url http://127.0.0.1:1/ 2>/dev/null").exitCode, 2);
}

// Sizes are 64-bit: a file past 4 GiB is announced with its true length (the
// server here stops after the header, so the upload then fails cleanly).
TEST(Upload, FileBeyondFourGiBIsAnnouncedWithoutWrapping)
{
    TempDir dir;
    UploadServer server(dir.path().string(), {"--mode", "headers"});
    const std::string file = dir / "sparse.bin";
    const uint64_t size = (uint64_t(1) << 32) + 5;
    writeFile(file, "");
    std::error_code ec;
    std::filesystem::resize_file(file, size, ec);
    if (ec)
        GTEST_SKIP() << "no sparse files here";
    VqUpload up;
    target(up, server.port());
    up.SetIdleTimeoutMs(5000);
    up.AddFileReference("f", file.c_str());
    EXPECT_FALSE(up.BlockingUpload());
    EXPECT_GT(up.GetTotalUploadSize(), size);
    EXPECT_LT(up.GetNumBytesSent(), uint64_t(1) << 32);
    const std::string rec = dir / "request-1.json";
    const uint64_t declared = std::stoull(recorded(rec, "d['headers']['Content-Length']"));
    EXPECT_GT(declared, size);
    EXPECT_LT(declared - size, 400u);
    EXPECT_FALSE(up.GetUploadSuccess());
}

// Through a plain HTTP proxy the request line carries the absolute URL; the
// test server stands in for the proxy and records what it was sent.
TEST(Upload, ProxyRequestLineAndAuthorizationHeaders)
{
    TempDir dir;
    UploadServer server(dir.path().string(), {});
    ClsUpload u;
    XString host, path, proxy, user, pw, puser, ppw;
    host.setFromUtf8("UploadHost");
    path.setFromUtf8("receive_data.php");
    proxy.setFromUtf8("127.0.0.1");
    user.setFromUtf8("user");
    pw.setFromUtf8("pw");
    puser.setFromUtf8("proxyuser");
    ppw.setFromUtf8("secret");
    u.SetHostname(host);
    u.SetPath(path);
    u.SetProxy(proxy, server.port());
    u.SetLogin(user, pw);
    u.SetProxyLogin(puser, ppw);
    u.AddHeader("X-Order", "4711");
    u.AddHeader("X-Empty", "");
    ASSERT_TRUE(u.BlockingUpload(nullptr));
    const std::string rec = dir / "request-1.json";
    EXPECT_EQ(recorded(rec, "d['request_line']"), "POST http://uploadhost/receive_data.php HTTP/1.1");
    EXPECT_EQ(recorded(rec, "d['headers']['Host']"), "uploadhost");
    EXPECT_EQ(recorded(rec, "d['headers']['Authorization']"), "Basic dXNlcjpwdw==");
    EXPECT_EQ(recorded(rec, "d['headers']['Proxy-Authorization']"), "Basic cHJveHl1c2VyOnNlY3JldA==");
    EXPECT_EQ(recorded(rec, "d['headers']['X-Order']"), "4711");
    EXPECT_EQ(recorded(rec, "'X-Empty' in d['headers']"), "False");

    ClsUpload bad;
    bad.SetHostname(host);
    bad.SetProxy(proxy, server.port());
    bad.AddHeader("X-Evil", "1\r\nInjected: yes");
    EXPECT_FALSE(bad.BlockingUpload(nullptr));
    EXPECT_FALSE(std::filesystem::exists(dir / "request-2.json"));
}
