// Every coding a server names for a body is undone, in the reverse of the
// order it was applied, or the request fails naming the coding: coded bytes
// never pass for the body. The replies are coded by Python's gzip and zlib
// (coded_replies.py) and sent byte for byte by raw_reply_server.py on
// 127.0.0.1; the engine is driven through the library (body in memory) and
// through qbtool http get --out (body streamed into a file, which a failed
// request leaves as it was). The decoded-size bound guards memory only.
#include "../net/TlsTestSupport.h"
#include "RawReplyServer.h"
#include "netlib/NetTestUtil.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace qbtest;
using tlstest::CollectLog;

namespace {

const std::string kPlainBody = [] {
    std::string s;
    for (int i = 0; i < 40; ++i)
        s += "The body as the server had it, before any coding. ";
    return s;
}();

class CodedReplies : public RawReplyServerTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(run("python3 " QB_SOURCE_DIR "/tests/netlib/web/coded_replies.py " + shellQuote(m_dir.path().string()))
                      .exitCode,
                  0);
        RawReplyServerTest::SetUp();
    }
};

struct CodingCase {
    const char *name;
    const char *error; // null: the plain body arrives; else a word of the error
};

const CodingCase kCodingCases[] = {
    {"plain", nullptr},
    {"ce-gzip", nullptr},
    {"ce-x-gzip-upper", nullptr},
    {"ce-gzip-gzip", nullptr},
    {"ce-gzip-gzip-tight", nullptr},
    {"ce-gzip-identity", nullptr},
    {"ce-deflate-gzip", nullptr},
    {"ce-two-fields", nullptr},
    {"ce-br", "\"br\""},
    {"ce-compress", "\"compress\""},
    {"ce-gzip-zstd", "\"zstd\""},
    {"te-gzip-chunked", nullptr},
    {"te-chunked-ce-gzip", nullptr},
    {"te-gzip-ce-deflate", nullptr},
    {"te-gzip-until-close", nullptr},
    {"te-compress-chunked", "\"compress\""},
    {"te-chunked-gzip", "chunked before another coding"},
    {"deflate-zlib", nullptr},
    {"deflate-bare", nullptr},
    {"deflate-bad-adler", "Adler-32"},
    {"deflate-trailing", "goes on after its end"},
    {"deflate-bare-trailing", "goes on after its end"},
    {"deflate-no-adler", "trailer is missing"},
    {"redirect-br", nullptr},
};

TEST_F(CodedReplies, EveryCodingIsUndoneInOrderOrTheRequestFailsNamingIt)
{
    for (const CodingCase &c : kCodingCases) {
        SCOPED_TRACE(c.name);
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        const bool ok = fetch(c.name, body, result, log, 5);
        EXPECT_EQ(ok, c.error == nullptr) << log.allErrors();
        if (!c.error)
            EXPECT_TRUE(str(body) == kPlainBody) << str(body).substr(0, 80);
        else
            EXPECT_TRUE(log.hasError(c.error)) << log.allErrors();
    }
}

TEST_F(CodedReplies, QbtoolSavesOnlyTheDecodedBodyAndKeepsTheFileOnFailure)
{
    std::vector<std::vector<std::string>> lines;
    for (const CodingCase &c : kCodingCases) {
        const std::string out = m_dir / (std::string("out-") + c.name);
        writeFile(out, "the user's own file");
        lines.push_back({"http", "get", url(c.name), "--out", out});
    }
    const auto results = runBatch(lines, "timeout 120 ");
    ASSERT_EQ(results.size(), std::size(kCodingCases));
    for (size_t i = 0; i < results.size(); ++i) {
        const CodingCase &c = kCodingCases[i];
        SCOPED_TRACE(c.name);
        const std::string saved = readFile(m_dir / (std::string("out-") + c.name));
        if (!c.error) {
            EXPECT_EQ(results[i].exitCode, 0) << results[i].err;
            EXPECT_EQ(results[i].out, "200\n");
            EXPECT_TRUE(saved == kPlainBody) << saved.substr(0, 80);
        } else {
            EXPECT_EQ(results[i].exitCode, 1) << results[i].out;
            EXPECT_NE(results[i].err.find(c.error), std::string::npos) << results[i].err;
            EXPECT_EQ(saved, "the user's own file");
        }
    }
}

// The decoded-size bound protects memory: a body held in memory stops at
// it, one streamed into a file does not; and a coded body that turns out
// damaged after a gigabyte leaves the user's file and no temporary behind.
TEST_F(CodedReplies, TheDecodedSizeBoundAppliesToMemoryNotToAFile)
{
    {
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        EXPECT_FALSE(fetch("bomb/80", body, result, log));
        EXPECT_TRUE(log.hasError("decoded response would be larger")) << log.allErrors();
    }
    const std::string viaLibrary = m_dir / "library.bin";
    {
        HttpConnPool pool;
        HttpControl settings;
        HttpResult result;
        CollectLog log;
        ASSERT_TRUE(pool.download(url("bomb/80"), settings, viaLibrary, false, false, result, log, nullptr))
            << log.allErrors();
        EXPECT_EQ(std::filesystem::file_size(viaLibrary), 80u << 20);
    }
    const std::string out = m_dir / "big.bin";
    auto r = run("timeout 120 " + qbtool() + " http get " + shellQuote(url("bomb/80")) + " --out " + shellQuote(out) +
                 " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "200\n");
    EXPECT_EQ(std::filesystem::file_size(out), 80u << 20);
    // Zeros throughout, as gzip(1) unpacks the same bytes.
    EXPECT_TRUE(run("cmp -s -n " + std::to_string(80 << 20) + " " + shellQuote(out) + " /dev/zero").exitCode == 0);

    writeFile(out, "the user's own file");
    r = run("timeout 300 " + qbtool() + " http get " + shellQuote(url("badbomb/1024")) + " --out " + shellQuote(out) +
            " 2>&1");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("CRC-32 does not match"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(out), "the user's own file");
    for (const auto &e : std::filesystem::directory_iterator(m_dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

} // namespace
