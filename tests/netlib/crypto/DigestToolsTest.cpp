#include "netlib/NetTestUtil.h"
#include "netlib/crypto/DigestStream.h"
#include "netlib/crypto/HashId.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

// Each digest of random files, fed in random piece sizes and through qbtool,
// against the system's tools (nettle-hash for MD2 and MD4). The sizes cross
// the block and padding edges and qbtool's 1 MiB read buffer more than once;
// each tool's runs for one digest go through one shell. qbtool reads the
// empty file and the ones past its buffer: the padding edges between are the
// digest's own, checked on the same files in random pieces here.
TEST(DigestTools, RandomFilesEqualSystemTools)
{
    struct Alg { const char *name, *tool; size_t largest; };
    const Alg algs[] = {
        {"md5", "md5sum", (3u << 20) + 5},     {"sha1", "sha1sum", (3u << 20) + 5},
        {"sha256", "sha256sum", (3u << 20) + 5}, {"sha384", "sha384sum", (3u << 20) + 5},
        {"sha512", "sha512sum", (3u << 20) + 5},
        {"md4", "nettle-hash -a md4 --raw <", (3u << 20) + 5},
        {"md2", "nettle-hash -a md2 --raw <", 1u << 20}, // MD2 is slow by design
    };
    qbtest::TempDir dir;
    uint32_t seed = 100;
    for (const Alg &a : algs) {
        std::vector<std::string> files, datas;
        std::string toolScript, qbtoolScript;
        for (size_t size : qbtest::randomFileSizes(a.largest)) {
            datas.push_back(qbtest::randomBytes(size, seed++));
            files.push_back(dir / (std::string(a.name) + "-" + std::to_string(size)));
            qbtest::writeFile(files.back(), datas.back());
            const std::string quoted = qbtest::shellQuote(files.back());
            // nettle-hash --raw writes bytes: turn them into hex like the others.
            if (std::string(a.tool).find("nettle") == 0)
                toolScript += std::string(a.tool) + quoted + " | od -An -v -tx1 | tr -d ' \\n' && echo || exit 1\n";
            else
                toolScript += std::string(a.tool) + " " + quoted + " || exit 1\n";
            if (size == 0 || size > (1u << 20))
                qbtoolScript += qbtest::shellQuote(qbtest::qbtool()) + " hash " + a.name + " " + quoted + " || exit 1\n";
        }
        const auto tool = qbtest::run(toolScript);
        ASSERT_EQ(tool.exitCode, 0) << toolScript;
        const auto ours = qbtest::run(qbtoolScript);
        ASSERT_EQ(ours.exitCode, 0) << a.name;
        std::istringstream toolLines(tool.out), qbtoolLines(ours.out);
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string &data = datas[i];
            const size_t size = data.size();
            std::string line, qbtoolLine;
            ASSERT_TRUE(std::getline(toolLines, line)) << a.name << ", " << size << " bytes";
            const std::string expected = qbtest::firstWord(line);
            ASSERT_FALSE(expected.empty()) << a.name;

            DigestStream d = std::string(a.name) == "md4" ? DigestStream::md4()
                                                          : DigestStream(hashAlgorithmId(a.name));
            qbtest::feedInRandomPieces(data, size > 100000 ? 1 << 20 : 70, seed,
                                       [&](const unsigned char *p, uint32_t n) { d.update(p, n); });
            unsigned char out[DigestStream::kMaxDigestLength];
            d.final(out);
            EXPECT_EQ(qbtest::hexLower(out, static_cast<size_t>(d.digestLength())), expected) << a.name << ", " << size << " bytes";
            if (size == 0 || size > (1u << 20)) {
                ASSERT_TRUE(std::getline(qbtoolLines, qbtoolLine)) << a.name << ", " << size << " bytes";
                EXPECT_EQ(qbtoolLine, expected) << a.name << ", " << size << " bytes (qbtool)";
            }
        }
        std::string extra;
        EXPECT_FALSE(std::getline(qbtoolLines, extra)) << a.name << ": more qbtool output than files: " << extra;
    }
}

TEST(DigestTools, UnknownAlgorithmAndMissingFileFail)
{
    auto bad = qbtest::run(qbtest::shellQuote(qbtest::qbtool()) + " hash sha9 /dev/null 2>/dev/null");
    EXPECT_EQ(bad.exitCode, 2);
    auto missing = qbtest::run(qbtest::shellQuote(qbtest::qbtool()) + " hash md5 /nonexistent/file 2>/dev/null");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    auto crcMissing = qbtest::run(qbtest::shellQuote(qbtest::qbtool()) + " crc32 /nonexistent/file 2>/dev/null");
    EXPECT_EQ(crcMissing.exitCode, 1);
}
