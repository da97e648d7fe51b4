// Lengths the ciphers must never narrow: AES over a whole buffer just above
// 256 MiB (where a length in bits no longer fits an int) against openssl, on
// both the AES-NI and the table path; whole-buffer encryption that cannot fit
// its padded result refused with a reason, never a short result; and the
// facade's streaming over a source whose reads end mid-block.
#include "CipherTestUtil.h"
#include "TestUtil.h"
#include "netlib/base/DataSource.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/crypto/AesNi.h"
#include "netlib/crypto/Blowfish2.h"
#include "netlib/crypto/ClsCrypt.h"
#include "netlib/crypto/CryptNames.h"
#include "netlib/crypto/Rijndael.h"
#include "netlib/crypto/TesvarnDes.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace cipher_test;

namespace {

class ErrorLog : public LogBase {
public:
    std::string errors;
    bool logError(const char *t) override
    {
        errors += std::string(t ? t : "") + "\n";
        return true;
    }
};

// In one read: the quarter-gigabyte files below took most of their test's
// time going through a stream iterator a byte at a time.
std::string readAll(const std::string &path)
{
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f)
        return {};
    std::string s(static_cast<size_t>(f.tellg()), '\0');
    f.seekg(0);
    f.read(s.data(), static_cast<std::streamsize>(s.size()));
    s.resize(static_cast<size_t>(f.gcount()));
    return s;
}

class AesAboveBitRange : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        // A quarter of a gigabyte through instrumented loops takes minutes and
        // checks no memory use that the small inputs do not: the wrapped
        // lengths are arithmetic, which the normal build checks.
        GTEST_SKIP() << "256 MiB comparisons run in the normal build";
#endif
        if (GetParam() && !aesNiAvailable())
            GTEST_SKIP() << "the processor has no AES instructions";
        setAesNiEnabled(GetParam());
    }
    void TearDown() override { setAesNiEnabled(true); }
};

TEST_P(AesAboveBitRange, WholeBufferAgreesWithOpenssl)
{
    const uint32_t n = (1u << 28) + 17; // the tail beyond 2^28 bytes is where lengths in bits wrapped
    const std::string key = unhex("000102030405060708090a0b0c0d0e0f"), iv = unhex("0f0e0d0c0b0a09080706050403020100");
    qbtest::TempDir dir;
    const std::string pt = dir / "pt", ct = dir / "ct";
    std::string plain(n, '\0');
    for (uint32_t i = 0; i < n; ++i)
        plain[i] = static_cast<char>((i * 2654435761u) >> 13);
    {
        std::ofstream(pt, std::ios::binary).write(plain.data(), n);
    }
    ASSERT_EQ(qbtest::run("openssl enc -aes-128-cbc -K " + hex(key) + " -iv " + hex(iv) + " -in " + pt + " -out " + ct)
                  .exitCode,
              0);
    const std::string theirs = readAll(ct);
    ASSERT_EQ(theirs.size(), n + 15u);

    Rijndael enc;
    enc.setKeyLength(128);
    enc.setKeyBytes(reinterpret_cast<const unsigned char *>(key.data()), 16);
    enc.setIV(reinterpret_cast<const unsigned char *>(iv.data()));
    ErrorLog log;
    DataBuffer in;
    in.borrowData(reinterpret_cast<const unsigned char *>(plain.data()), n);
    DataBuffer *ours = enc.encryptDb(in, log);
    ASSERT_NE(ours, nullptr) << log.errors;
    EXPECT_TRUE(str(*ours) == theirs) << "ciphertext differs from openssl's";
    delete ours;

    Rijndael dec;
    dec.setKeyLength(128);
    dec.setKeyBytes(reinterpret_cast<const unsigned char *>(key.data()), 16);
    dec.setIV(reinterpret_cast<const unsigned char *>(iv.data()));
    DataBuffer c;
    c.borrowData(reinterpret_cast<const unsigned char *>(theirs.data()), static_cast<uint32_t>(theirs.size()));
    DataBuffer *back = dec.decryptDb(c, log);
    ASSERT_NE(back, nullptr) << log.errors;
    EXPECT_TRUE(str(*back) == plain) << "openssl's ciphertext does not decrypt to the plaintext";
    delete back;
}

INSTANTIATE_TEST_SUITE_P(Paths, AesAboveBitRange, ::testing::Bool(),
                         [](const auto &info) { return info.param ? std::string("AesNi") : std::string("Tables"); });

// A buffer of 4 GiB - 1 bytes whose padded encryption cannot fit a result
// buffer: refused with the reason, for AES and the ciphers sharing the
// padding step. The memory is reserved, never touched.
TEST(CipherLength, WholeBufferTooLargeForItsPaddedResultIsRefused)
{
    const size_t n = 0xFFFFFFFFu;
    void *p = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    DataBuffer in;
    in.borrowData(static_cast<const unsigned char *>(p), static_cast<uint32_t>(n));
    const std::string key(16, 'k');
    {
        Rijndael aes;
        aes.setKeyBytes(reinterpret_cast<const unsigned char *>(key.data()), 16);
        ErrorLog log;
        EXPECT_EQ(aes.encryptDb(in, log), nullptr);
        EXPECT_NE(log.errors.find("too large"), std::string::npos) << log.errors;
    }
    {
        Blowfish2 bf;
        DataBuffer k = db(key);
        bf.setKeyBytes(k);
        ErrorLog log;
        EXPECT_EQ(bf.encryptDb(in, log), nullptr);
        EXPECT_NE(log.errors.find("too large"), std::string::npos) << log.errors;
    }
    EXPECT_EQ(in.getSize(), n); // the caller's buffer is only read
    munmap(p, n);
}

// Reads that end mid-block, as a pipe or socket gives them.
class RaggedSource : public DataSource {
public:
    explicit RaggedSource(const std::string &data) : m_data(data) {}
    bool getNextChunk(unsigned char *buf, uint32_t maxBytes, uint32_t &numRead, LogBase &) override
    {
        static const uint32_t steps[] = {7, 1000, 13, 4099, 1, 65537};
        uint32_t n = steps[m_reads++ % 6];
        n = std::min<uint32_t>({n, maxBytes, static_cast<uint32_t>(m_data.size() - m_pos)});
        std::memcpy(buf, m_data.data() + m_pos, n);
        m_pos += n;
        numRead = n;
        return true;
    }
    bool endOfStream() override { return m_pos == m_data.size(); }

private:
    std::string m_data;
    size_t m_pos = 0;
    uint32_t m_reads = 0;
};

TEST(CipherLength, StreamingOverReadsThatEndMidBlockEqualsTheOneShot)
{
    const std::string key = qbtest::randomBytes(24, 4), iv = qbtest::randomBytes(16, 5);
    const std::string plain = qbtest::randomBytes(300001, 6);
    for (const char *alg : {"aes", "3des", "blowfish2", "twofish", "rc2"}) {
        auto make = [&](ClsCrypt &c) {
            c.setCryptAlgorithm(alg);
            c.setCipherMode(kCipherModeCbc);
            c.setKeyLength(std::string(alg) == "aes" || std::string(alg) == "3des" ? 192 : 128);
            c.setRc2EffectiveKeyLength(128);
            c.setSecretKeyDb(db(key));
            c.setIVDb(db(iv));
        };
        ClsCrypt streamed, whole;
        make(streamed);
        make(whole);
        RaggedSource src(plain);
        DataBuffer out;
        OutputDataBuffer o(&out);
        LogNull log;
        ASSERT_TRUE(streamed.encryptSourceToOutput(src, o, nullptr, log)) << alg;
        DataBuffer in = db(plain), expected;
        ASSERT_TRUE(whole.encryptBytes(in, expected, nullptr, log, false)) << alg;
        EXPECT_EQ(hex(str(out)), hex(str(expected))) << alg;
    }
}

} // namespace
