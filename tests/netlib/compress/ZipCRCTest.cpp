/*
 * Checks a CRC-32 implementation against fixed values, zlib and Python's zlib, and compares the
 * processor feature flags with what the Linux kernel lists. The checksum is reached by two routes:
 * a one-shot call over a whole buffer, and a streaming object that is begun, fed pieces and then
 * asked for its value. Both must give the same number however the input is cut. One test turns the
 * carry-less multiply path off and on through a switch that belongs to no ZipCRC object, so it
 * turns the switch on again at its end for the tests that follow.
 */
#include "netlib/base/ZipCRC.h"
#include "netlib/base/ZipCRCClmul.h"

#include "netlib/NetTestUtil.h"

#include <gtest/gtest.h>

#include <limits>
#include <zlib.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

// Passes no flag pointer, so only the checksum is computed for the caller; the binary guess has
// its own test.
static uint32_t crcOf(const std::string &s)
{
    return ZipCRC::getCRC(reinterpret_cast<const unsigned char *>(s.data()), static_cast<uint32_t>(s.size()), nullptr);
}

TEST(ZipCRC, KnownValues)
{
    struct Case { const char *text; uint32_t crc; };
    for (Case c : {Case{"123456789", 0xCBF43926u}, Case{"a", 0xE8B7BE43u},
                   Case{"The quick brown fox jumps over the lazy dog", 0x414FA339u}})
        EXPECT_EQ(crcOf(c.text), c.crc) << c.text;
    // Reflection over n bits moves bit i to bit n - 1 - i, so bit 0 over 8 bits lands on bit 7,
    // 0x80. A width of 0 leaves no bits at all.
    EXPECT_EQ(ZipCRC::reflectBits(1, 8), 0x80u);
    EXPECT_EQ(ZipCRC::reflectBits(0xFFFFFFFFu, 0), 0u);
    EXPECT_EQ(ZipCRC::reflectBits(0x1u, 32), 0x80000000u);
}

// Widths beyond the word (once a shift by 32 or more, undefined and caught by
// the sanitizer build): only the reflected bits that land in 32 bits remain.
TEST(ZipCRC, ReflectBitsOverAnyWidth)
{
    struct Case { uint32_t value; int n; uint32_t want; };
    const int most = std::numeric_limits<int>::max(), least = std::numeric_limits<int>::min();
    // Over 33 bits, bit 0 would go to bit 32 and is lost, while bit 1 lands on bit 31. Over 40
    // bits, bits 8 to 31 land on bits 31 to 8, which gives 0xFFFFFF00. From 64 bits on even bit 31
    // falls outside the word, and negative widths give 0. 0xF00F reads the same both ways over 16
    // bits.
    for (Case c : {Case{0x1u, 33, 0u}, Case{0x2u, 33, 0x80000000u}, Case{0xFFFFFFFFu, 40, 0xFFFFFF00u},
                   Case{0x80000000u, 63, 0x80000000u}, Case{0xFFFFFFFFu, 64, 0u},
                   Case{0xFFFFFFFFu, most, 0u}, Case{0xFFFFFFFFu, -1, 0u}, Case{0xFFFFFFFFu, least, 0u},
                   Case{0x0000F00Fu, 16, 0x0000F00Fu}, Case{0x12345678u, 32, 0x1E6A2C48u}})
        EXPECT_EQ(ZipCRC::reflectBits(c.value, c.n), c.want) << std::hex << c.value << " over " << std::dec << c.n;
}

TEST(ZipCRC, EmptyInputs)
{
    uint16_t flag = 7;
    EXPECT_EQ(ZipCRC::getCRC(reinterpret_cast<const unsigned char *>("x"), 0, &flag), 0u);
    EXPECT_EQ(flag, 7); // untouched
    ZipCRC crc;
    crc.beginStream();
    // A null pointer with a nonzero length must be skipped without being read, and a zero length
    // must leave the running value alone, so the stream still ends at 0.
    crc.moreData(nullptr, 10);
    crc.moreData(reinterpret_cast<const unsigned char *>("x"), 0);
    EXPECT_EQ(crc.endStream(), 0u);
}

TEST(ZipCRC, BinaryGuess)
{
    // Starts at a value the guess does not produce, so the 0 expected below proves that the call
    // wrote it. The later cases flip the flag to 1 and back, so a stale value would show there
    // too.
    uint16_t flag = 9;
    std::string printable = "plain text only";
    ZipCRC::getCRC(reinterpret_cast<const unsigned char *>(printable.data()), static_cast<uint32_t>(printable.size()),
                   &flag);
    EXPECT_EQ(flag, 0);
    const unsigned char mixed[4] = {'a', 'b', 0, 'c'}; // 3 / 4 = 0 < 1
    ZipCRC::getCRC(mixed, 4, &flag);
    EXPECT_EQ(flag, 1);
    const unsigned char eight[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x80}; // 7 / 4 = 1, not < 1
    ZipCRC::getCRC(eight, 8, &flag);
    EXPECT_EQ(flag, 0);
}

TEST(ZipCRC, PiecesOfAnySizeEqualZlib)
{
    std::mt19937 rng(42);
    std::vector<unsigned char> data(300000);
    for (auto &b : data)
        b = static_cast<unsigned char>(rng());
    const uLong expected = crc32(0, data.data(), static_cast<uInt>(data.size()));
    EXPECT_EQ(ZipCRC::getCRC(data.data(), static_cast<uint32_t>(data.size()), nullptr), expected);
    for (int maxPiece : {1, 15, 17, 64, 4099}) {
        ZipCRC crc;
        crc.beginStream();
        size_t pos = 0;
        uint32_t midway = 0;
        while (pos < data.size()) {
            // The remainder can be 0, so empty pieces are mixed in with the others; with a maximum
            // of 1, each piece is 0 or 1 byte.
            size_t n = std::min<size_t>(data.size() - pos, rng() % (maxPiece + 1));
            crc.moreData(data.data() + pos, static_cast<uint32_t>(n));
            pos += n;
            // Reading the value past the halfway point must not close the stream: the loop goes on
            // feeding the same object, and the final CRC must still cover all the bytes.
            if (!midway && pos > data.size() / 2) {
                midway = crc.endStream();
                EXPECT_EQ(midway, crc.endStream()); // asking again changes nothing
                EXPECT_EQ(midway, crc32(0, data.data(), static_cast<uInt>(pos)));
            }
        }
        EXPECT_EQ(crc.endStream(), expected) << "pieces up to " << maxPiece;
    }
}

// The carry-less multiply folding and the tables must agree at every length
// around the folding's thresholds (256 bytes, 64-byte rounds, a 16-byte tail)
// and at unaligned starts; zlib judges both.
TEST(ZipCRC, FoldingEqualsTablesAndZlibAtEveryLength)
{
    std::mt19937 rng(7);
    std::vector<unsigned char> data(5000);
    for (auto &b : data)
        b = static_cast<unsigned char>(rng());
    for (bool folding : {true, false}) {
        setCrc32ClmulEnabled(folding);
        for (uint32_t offset : {0u, 1u, 7u}) {
            // The bound shrinks with the offset, so the checked range ends at byte 1200 of the
            // data at the latest.
            for (uint32_t n = 0; n + offset <= 1200; ++n) {
                const uLong expected = crc32(0, data.data() + offset, n);
                ASSERT_EQ(ZipCRC::getCRC(data.data() + offset, n, nullptr), n ? expected : 0)
                    << "length " << n << " offset " << offset << (folding ? " folding" : " tables");
            }
        }
        // The same setting through the streaming route: the state left by the first 3,000 bytes
        // has to carry over into the second call.
        ZipCRC crc;
        crc.beginStream();
        crc.moreData(data.data(), 3000);
        crc.moreData(data.data() + 3000, 2000);
        EXPECT_EQ(crc.endStream(), crc32(0, data.data(), 5000));
    }
    setCrc32ClmulEnabled(true);
    // Without processor support the switch alone proves nothing, so use of the fast path is
    // expected only where it is available.
    if (crc32ClmulAvailable()) {
        EXPECT_TRUE(crc32ClmulInUse());
    }
}

// Files of 0 bytes to 64 MB: the streaming CRC fed in random pieces, and
// qbtool crc32, equal Python's zlib.crc32.
TEST(ZipCRC, RandomFilesEqualPythonZlib)
{
    qbtest::TempDir dir;
    const std::vector<size_t> sizes = qbtest::randomFileSizes(64u << 20);
    // The files first, then Python's CRCs of all of them in one run.
    std::string paths;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string path = dir / ("r" + std::to_string(i));
        qbtest::writeFile(path, qbtest::randomBytes(sizes[i], uint32_t(i + 1)));
        paths += " " + qbtest::shellQuote(path);
    }
    // Python prints one line of eight hex digits per argument, in argument order. The loop below
    // reads one word per file and so must visit the files in the order in which their paths were
    // appended.
    auto py = qbtest::run("python3 -c \"import sys,zlib\nfor f in sys.argv[1:]: print('%08x' % zlib.crc32(open(f,'rb').read()))\"" +
                          paths);
    ASSERT_EQ(py.exitCode, 0);
    std::istringstream pyLines(py.out);
    uint32_t seed = 1000;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const size_t size = sizes[i];
        const std::string path = dir / ("r" + std::to_string(i));
        const std::string data = qbtest::readFile(path);
        std::string expected;
        pyLines >> expected;

        ZipCRC crc;
        crc.beginStream();
        // Larger files get pieces limited by 1 << 20 instead of 70, which keeps the number of
        // calls down. The seed advances with each file, so the cuts differ from file to file.
        qbtest::feedInRandomPieces(data, size > 100000 ? 1 << 20 : 70, seed++,
                                   [&](const unsigned char *p, uint32_t n) { crc.moreData(p, n); });
        // Eight digits and the terminating zero; the padding to eight matches Python's format, so
        // leading zeros compare equal.
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", crc.endStream());
        EXPECT_EQ(hex, expected) << size << " bytes";

        auto tool = qbtest::run(qbtest::shellQuote(qbtest::qbtool()) + " crc32 " + qbtest::shellQuote(path));
        EXPECT_EQ(tool.exitCode, 0);
        EXPECT_EQ(tool.out, expected + "\n") << size << " bytes";
    }
}

#include "netlib/base/CpuFeatures.h"

#include <fstream>

// The fast paths are chosen from the processor's own report; a detection
// that silently found nothing would leave every fast path unused and untested.
TEST(CpuFeatures, AgreeWithTheKernelsFlags)
{
    std::ifstream info("/proc/cpuinfo");
    std::string line, flags;
    while (std::getline(info, line))
        if (line.rfind("flags", 0) == 0) {
            // A space at both ends lets the first and last flags match as whole words as well.
            flags = " " + line.substr(line.find(':') + 1) + " ";
            break;
        }
    if (flags.empty())
        GTEST_SKIP() << "no x86 flags line in /proc/cpuinfo";
    // The surrounding spaces keep a name from matching inside a longer one, such as "aes" within
    // "vaes".
    auto has = [&](const char *name) { return flags.find(std::string(" ") + name + " ") != std::string::npos; };
    const CpuFeatures &f = cpuFeatures();
    // Equality checks both directions: a feature that is missed fails, and so does one reported
    // that the kernel does not list.
    EXPECT_EQ(f.sse2, has("sse2"));
    EXPECT_EQ(f.ssse3, has("ssse3"));
    EXPECT_EQ(f.sse41, has("sse4_1"));
    EXPECT_EQ(f.pclmul, has("pclmulqdq"));
    EXPECT_EQ(f.aes, has("aes"));
    EXPECT_EQ(f.sha, has("sha_ni"));
    EXPECT_EQ(f.avx2, has("avx2"));
    EXPECT_EQ(f.bmi2, has("bmi2"));
}
