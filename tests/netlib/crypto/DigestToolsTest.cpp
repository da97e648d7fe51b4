#include "netlib/NetTestUtil.h"
#include "netlib/crypto/DigestStream.h"
#include "netlib/crypto/HashId.h"

#include <gtest/gtest.h>

namespace {
std::string qbtoolHash(const std::string &alg, const std::string &path)
{
    auto r = qbtest::run(qbtest::shellQuote(qbtest::qbtool()) + " hash " + alg + " " + qbtest::shellQuote(path));
    EXPECT_EQ(r.exitCode, 0) << alg;
    return r.out;
}
} // namespace

// Each digest of random files, fed in random piece sizes and through qbtool,
// against the system's tools (nettle-hash for MD2 and MD4).
TEST(DigestTools, RandomFilesEqualSystemTools)
{
    struct Alg { const char *name, *tool; size_t largest; };
    const Alg algs[] = {
        {"md5", "md5sum", 64u << 20},        {"sha1", "sha1sum", 16u << 20},
        {"sha256", "sha256sum", 16u << 20},  {"sha384", "sha384sum", 16u << 20},
        {"sha512", "sha512sum", 16u << 20},
        {"md4", "nettle-hash -a md4 --raw <", 16u << 20},
        {"md2", "nettle-hash -a md2 --raw <", 1u << 20}, // MD2 is slow by design
    };
    qbtest::TempDir dir;
    uint32_t seed = 100;
    for (const Alg &a : algs) {
        for (size_t size : qbtest::randomFileSizes(a.largest)) {
            std::string data = qbtest::randomBytes(size, seed++);
            std::string path = dir / ("r" + std::to_string(size));
            qbtest::writeFile(path, data);
            std::string tool = a.tool;
            // nettle-hash --raw writes bytes: turn them into hex like the others.
            if (tool.find("nettle") == 0)
                tool += qbtest::shellQuote(path) + " | od -An -v -tx1 | tr -d ' \\n'; echo";
            else
                tool += " " + qbtest::shellQuote(path);
            auto r = qbtest::run(tool);
            ASSERT_EQ(r.exitCode, 0) << tool;
            std::string expected = qbtest::firstWord(r.out);
            ASSERT_FALSE(expected.empty()) << tool;

            DigestStream d = std::string(a.name) == "md4" ? DigestStream::md4()
                                                          : DigestStream(hashAlgorithmId(a.name));
            qbtest::feedInRandomPieces(data, size > 100000 ? 1 << 20 : 70, seed,
                                       [&](const unsigned char *p, uint32_t n) { d.update(p, n); });
            unsigned char out[DigestStream::kMaxDigestLength];
            d.final(out);
            EXPECT_EQ(qbtest::hexLower(out, static_cast<size_t>(d.digestLength())), expected) << a.name << ", " << size << " bytes";
            EXPECT_EQ(qbtoolHash(a.name, path), expected + "\n") << a.name << ", " << size << " bytes";
        }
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
