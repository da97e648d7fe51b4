// Digests of random files, fed in random piece sizes, against the system's
// own tools, and the same files through qbtool.
#include "netlib/NetTestUtil.h"
#include "netlib/crypto/Md5.h"

#include <gtest/gtest.h>

namespace {
std::string outsideDigest(const std::string &tool, const std::string &path)
{
    auto r = qbtest::run(tool + " " + qbtest::shellQuote(path));
    EXPECT_EQ(r.exitCode, 0) << tool;
    return qbtest::firstWord(r.out);
}

std::string qbtoolHash(const std::string &alg, const std::string &path)
{
    auto r = qbtest::run(qbtest::shellQuote(qbtest::qbtool()) + " hash " + alg + " " + qbtest::shellQuote(path));
    EXPECT_EQ(r.exitCode, 0) << alg;
    return r.out;
}
} // namespace

TEST(DigestTools, Md5OfRandomFilesEqualsMd5sum)
{
    qbtest::TempDir dir;
    uint32_t seed = 100;
    for (size_t size : qbtest::randomFileSizes(64u << 20)) {
        std::string data = qbtest::randomBytes(size, seed++);
        std::string path = dir / ("r" + std::to_string(size));
        qbtest::writeFile(path, data);
        std::string expected = outsideDigest("md5sum", path);

        Md5 md5;
        qbtest::feedInRandomPieces(data, size > 100000 ? 1 << 20 : 70, seed,
                                   [&](const unsigned char *p, uint32_t n) { md5.update(p, n); });
        unsigned char d[16];
        md5.final(d);
        EXPECT_EQ(qbtest::hexLower(d, 16), expected) << size << " bytes";
        EXPECT_EQ(qbtoolHash("md5", path), expected + "\n") << size << " bytes";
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
