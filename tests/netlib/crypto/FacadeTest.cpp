// The encryption facade: its names and encodings, one-shots against
// `openssl enc` (legacy provider for DES, RC2, RC4, Blowfish) and nettle's
// Twofish (twofish_judge), random chunk splits against the one-shot, the
// older Blowfish by round trip, what it refuses, what its log never holds,
// and the password-AES helpers against openssl.
#include "CipherTestUtil.h"
#include "netlib/base/DataSource.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Output.h"
#include "netlib/base/MemoryDataSource.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/crypto/AesCrypt.h"
#include "netlib/crypto/BlockCipher.h"
#include "netlib/crypto/ClsCrypt.h"
#include "netlib/crypto/CryptNames.h"
#include "netlib/crypto/CryptoPtr.h"
#include "netlib/crypto/PasswordAes.h"
#include "netlib/crypto/Pbes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using namespace cipher_test;

namespace {

// Records everything, so a test can look for what must never be logged.
class RecordLog : public LogBase {
public:
    // One line for each event, with a letter in front for its kind: "E:" error, "I:" info,
    // "D:name=value" data, "C:" context.
    std::string text;
    bool logError(const char *t) override { return add("E:", t); }
    bool logInfo(const char *t) override { return add("I:", t); }
    bool logData(const char *n, const char *v) override { return add(std::string("D:") + n + "=", v); }
    bool enterContext(const char *n, bool) override { return add("C:", n); }
    bool has(const std::string &s) const { return text.find(s) != std::string::npos; }

private:
    bool add(const std::string &k, const char *v)
    {
        // A null text is recorded as an empty one, since adding a null pointer to a std::string is
        // undefined behaviour.
        text += k + (v ? v : "") + "\n";
        return true;
    }
};

struct CipherSetup {
    const char *alg;   // facade name
    int mode;          // facade cipher mode
    // Zero ivBytes means that configure sets no IV and that the judge is given none; this holds
    // for the ECB rows, for arcfour and for the older blowfish.
    size_t keyBytes, ivBytes;
    const char *judge; // openssl cipher, "nettle", or "" (round trip only)
    // Set for the ciphers that openssl keeps in its legacy provider; the command line then has to
    // name that provider.
    bool legacy;
};

// Takes the key length from the key itself, not from keyBytes: 24 bytes become 192 bits. RC2's
// effective length gets the same number, which for a 16-byte key is the 128 bits that openssl's
// rc2-cbc works with.
void configure(ClsCrypt &c, const CipherSetup &s, const std::string &key, const std::string &iv)
{
    c.setCryptAlgorithm(s.alg);
    c.setCipherMode(s.mode);
    c.setKeyLength(static_cast<int>(key.size() * 8));
    c.setRc2EffectiveKeyLength(static_cast<int>(key.size() * 8));
    c.setSecretKeyDb(db(key));
    if (s.ivBytes)
        c.setIVDb(db(iv));
}

// Runs one message through a new facade, so no chunk state from an earlier call can take part. A
// failure comes back as a visible text, so it cannot pass for an empty result.
std::string oneShot(const CipherSetup &s, const std::string &key, const std::string &iv, const std::string &data, bool enc)
{
    ClsCrypt c;
    configure(c, s, key, iv);
    DataBuffer in = db(data), out;
    RecordLog log;
    const bool ok = enc ? c.encryptBytes(in, out, nullptr, log, false) : c.decryptBytes(in, out, log);
    return ok ? str(out) : "<failed>";
}

// Both parameterized suites run over this table, so a new row is tested whole and in chunks. Mode
// 0 is CBC, 1 is ECB and 2 is CFB. The key size picks the variant: "des" with 24 bytes is judged
// as des-ede3. Two rows must not give the same setupName.
const CipherSetup kSetups[] = {
    {"aes", 0, 16, 16, "aes-128-cbc", false},   {"aes", 1, 24, 0, "aes-192-ecb", false},
    {"AES", 0, 32, 16, "aes-256-cbc", false},   {"des", 0, 8, 8, "des-cbc", true},
    {"3des", 0, 24, 8, "des-ede3-cbc", false},  {"tripledes", 1, 24, 0, "des-ede3-ecb", false},
    {"des", 2, 24, 8, "des-ede3-cfb", false},   {"rc2", 0, 16, 8, "rc2-cbc", true},
    {"rc2", 1, 5, 0, "", false},                {"arcfour", 0, 16, 0, "rc4", true},
    {"blowfish2", 0, 16, 8, "bf-cbc", true},    {"blowfish2", 1, 16, 0, "bf-ecb", true},
    {"blowfish2", 2, 16, 8, "bf-cfb", true},    {"twofish", 0, 32, 16, "nettle", false},
    {"twofish", 1, 16, 0, "nettle", false},     {"blowfish", 0, 16, 0, "", false},
};

// Builds the test name, for example des_m2_k24. GoogleTest accepts only letters, digits and
// underscores there, and each name must be unique within its suite. The length of the name also
// enters the seeds of the random data.
std::string setupName(const CipherSetup &s)
{
    std::string n = std::string(s.alg) + "_m" + std::to_string(s.mode) + "_k" + std::to_string(s.keyBytes);
    for (char &ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
}

class FacadeOneShot : public ::testing::TestWithParam<CipherSetup> {};

// Random keys, IVs and sizes; the judge's ciphertext must be ours, and ours
// must decrypt it. Without a judge, decrypting ours gives the plaintext back.
TEST_P(FacadeOneShot, AgreesWithJudge)
{
    const CipherSetup &s = GetParam();
    const std::string judge = s.judge;
    const bool stream = std::string(s.alg) == "arcfour";
    // True for each setup without an IV, arcfour included, so it decides whether the judge gets an
    // IV rather than naming the cipher mode.
    const bool ecb = s.ivBytes == 0;
    qbtest::TempDir dir;
    // Lengths just below, on and just above the 8 and 16-byte block sizes. On a whole multiple,
    // such as 16, the padding is a complete extra block.
    const std::vector<size_t> sizes = {1, 7, 8, 15, 16, 17, 31, 32, 33, 64, 100, 1000};
    std::vector<std::string> keys, ivs, plains;
    // The shell stops at the first command that fails, so one exit code covers the judge's runs
    // for all sizes.
    std::string script = "set -e\n";
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Derived from the size's index and the setup, so a failing case can be repeated with the
        // same key, IV and plaintext, which use this seed and the next two.
        const uint32_t seed = static_cast<uint32_t>(i * 977 + s.keyBytes * 31 + s.mode * 7 + setupName(s).size());
        keys.push_back(qbtest::randomBytes(s.keyBytes, seed));
        ivs.push_back(qbtest::randomBytes(s.ivBytes, seed + 1));
        plains.push_back(qbtest::randomBytes(sizes[i], seed + 2));
        const std::string p = dir / ("p" + std::to_string(i)), o = dir / ("o" + std::to_string(i));
        if (judge == "nettle") {
            const size_t n = sizes[i];
            // The judge gets plaintext that is already padded to 16-byte blocks: 17 bytes gain
            // fifteen bytes of value 15, and 16 bytes gain sixteen of value 16.
            qbtest::writeFile(p, plains.back() + std::string(16 - n % 16, static_cast<char>(16 - n % 16)));
            script += std::string(QB_TWOFISH_JUDGE) + " enc " + (ecb ? "ecb " : "cbc ") + hex(keys.back()) + " " +
                      (ecb ? "-" : hex(ivs.back())) + " " + p + " " + o + "\n";
        } else if (!judge.empty()) {
            // openssl's CFB does not pad: it gets the plaintext with scheme 0's bytes already added.
            const size_t n = sizes[i];
            // For CFB the fill goes to a multiple of 8, the block size of the ciphers judged in
            // this mode: 7 bytes gain one byte of value 1, and 8 bytes gain eight of value 8.
            qbtest::writeFile(p, s.mode == 2 ? plains.back() + std::string(8 - n % 8, static_cast<char>(8 - n % 8))
                                             : plains.back());
            // The default provider is named next to the legacy one because openssl no longer loads
            // it by itself once a provider is given explicitly.
            script += "openssl enc -e -" + judge + " -K " + hex(keys.back()) + (ecb || stream ? "" : " -iv " + hex(ivs.back())) +
                      (s.legacy ? " -provider legacy -provider default" : "") + " -in " + p + " -out " + o + "\n";
        }
    }
    if (!judge.empty()) {
        qbtest::writeFile(dir / "judge.sh", script);
        // The slash binds tighter than the plus, so the path is joined first and then put into the
        // command. The judge's error output is merged into r.out to be shown on failure.
        const auto r = qbtest::run("sh " + dir / "judge.sh" + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.out;
    }
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string where = setupName(s) + " size " + std::to_string(sizes[i]);
        const std::string ours = oneShot(s, keys[i], ivs[i], plains[i], true);
        if (!judge.empty()) {
            const std::string theirs = qbtest::readFile(dir / ("o" + std::to_string(i)));
            EXPECT_EQ(hex(ours), hex(theirs)) << where;
            // Decrypts the judge's bytes, not our own, so an error made alike in both of our
            // directions cannot cancel itself out.
            EXPECT_EQ(hex(oneShot(s, keys[i], ivs[i], theirs, false)), hex(plains[i])) << where;
        } else {
            // A round trip alone would also succeed if the cipher passed the data through
            // unchanged, hence this check where there is no judge.
            EXPECT_NE(ours, plains[i]) << where;
            EXPECT_EQ(hex(oneShot(s, keys[i], ivs[i], ours, false)), hex(plains[i])) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Facade, FacadeOneShot, ::testing::ValuesIn(kSetups),
                         [](const auto &info) { return setupName(info.param); });

class FacadeChunks : public ::testing::TestWithParam<CipherSetup> {};

// Random splits into a first, middle and last chunk (empty pieces included)
// give the one-shot's bytes; decrypting in random splits (the last piece
// not empty) gives the plaintext. The caller's pieces are never changed.
TEST_P(FacadeChunks, RandomSplitsEqualOneShot)
{
    const CipherSetup &s = GetParam();
    // The standard fixes the sequence of mt19937, so a round reported as failing comes back with
    // the same data and the same splits on the next run.
    std::mt19937 rng(static_cast<uint32_t>(setupName(s).size() * 101 + s.mode));
    for (int round = 0; round < 40; ++round) {
        // Lengths from 0 to 299, so empty messages occur as well.
        const size_t n = rng() % 300;
        const std::string key = qbtest::randomBytes(s.keyBytes, rng()), iv = qbtest::randomBytes(s.ivBytes, rng());
        const std::string plain = qbtest::randomBytes(n, rng());
        const std::string expected = oneShot(s, key, iv, plain, true);
        for (bool encrypt : {true, false}) {
            // Decryption starts from the one-shot's ciphertext, not from the chunks just
            // encrypted, so a failure belongs to one direction only.
            const std::string &data = encrypt ? plain : expected;
            // One facade serves all pieces of a message: the chaining value and the held-back
            // bytes pass from call to call inside it.
            ClsCrypt c;
            configure(c, s, key, iv);
            RecordLog log;
            std::string got;
            size_t pos = 0;
            // One to five pieces; with a single piece the first and last flags are both set in the
            // same call.
            const int pieces = 1 + static_cast<int>(rng() % 5);
            for (int k = 0; k < pieces; ++k) {
                const bool last = k == pieces - 1;
                // Decryption needs the final block in its last call: that piece is never empty.
                const size_t remaining = data.size() - pos;
                // With 16 bytes remaining, encryption may take 0 to 16 and so leave an empty last
                // piece, while decryption takes 0 to 15 and leaves at least one. The test for zero
                // avoids a remainder by zero when the ciphertext is empty, as it is for an empty
                // arcfour message.
                const size_t len = last ? remaining
                                   : encrypt ? rng() % (remaining + 1)
                                             : (remaining ? rng() % remaining : 0);
                c.setFirstChunk(k == 0);
                c.setLastChunk(last);
                const std::string piece = data.substr(pos, len);
                DataBuffer in = db(piece), out;
                const bool ok = encrypt ? c.encryptBytes(in, out, nullptr, log, false) : c.decryptBytes(in, out, log);
                ASSERT_TRUE(ok) << setupName(s) << " round " << round << " piece " << k << "\n" << log.text;
                EXPECT_EQ(str(in), piece);
                got += str(out);
                pos += len;
            }
            EXPECT_EQ(hex(got), hex(encrypt ? expected : plain))
                << setupName(s) << (encrypt ? " encrypt" : " decrypt") << " round " << round << " size " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Facade, FacadeChunks, ::testing::ValuesIn(kSetups),
                         [](const auto &info) { return setupName(info.param); });

TEST(FacadeChunks, HeldBackBytesAndEmptyStart)
{
    // The 62 bytes go in as 20 and 42. The first call gives one block and holds back 4 bytes; the
    // last has 4 + 42 = 46, padded to 48, which makes 64 bytes in all.
    const std::string key(16, 'k'), iv(16, 'i'), plain = qbtest::randomBytes(62, 5);
    const CipherSetup aes = {"aes", 0, 16, 16, "", false};
    ClsCrypt c;
    configure(c, aes, key, iv);
    LogNull log;
    DataBuffer out;
    // An empty first chunk keys nothing; the cipher starts at the first data.
    c.setFirstChunk(true);
    c.setLastChunk(false);
    DataBuffer none;
    ASSERT_TRUE(c.encryptBytes(none, out, nullptr, log, false));
    EXPECT_EQ(out.getSize(), 0u);
    c.setFirstChunk(false);
    DataBuffer a = db(plain.substr(0, 20));
    ASSERT_TRUE(c.encryptBytes(a, out, nullptr, log, false));
    EXPECT_EQ(out.getSize(), 16u);
    EXPECT_EQ(c.carriedBytes(), 4u);
    // Each call replaces the contents of out, so the first block has to be saved before the next
    // call.
    std::string got = str(out);
    c.setLastChunk(true);
    DataBuffer b = db(plain.substr(20));
    ASSERT_TRUE(c.encryptBytes(b, out, nullptr, log, false));
    got += str(out);
    EXPECT_EQ(hex(got), hex(oneShot(aes, key, iv, plain, true)));
}

// A source handing over at most `step` bytes a read, and reads of nothing
// (without being at its end) once emptyAfter bytes have gone.
class TrickleSource : public DataSource {
public:
    // Without emptyAfter the source never stalls, because the default limit is beyond any position
    // it can reach.
    TrickleSource(const std::string &data, uint32_t step, size_t emptyAfter = SIZE_MAX)
        : m_data(data), m_step(step), m_emptyAfter(emptyAfter)
    {
    }
    bool getNextChunk(unsigned char *buf, uint32_t maxBytes, uint32_t &numRead, LogBase &) override
    {
        // A stalled read reports success with zero bytes, so the caller can learn of it only from
        // numRead.
        numRead = 0;
        // The limit is checked before a read and does not shorten one. With 500 bytes a read and a
        // limit of 2500 exactly five reads deliver data.
        if (m_pos >= m_emptyAfter)
            return true;
        // The smallest of the caller's room, the step and what is left. The type is spelled out
        // because the three values do not share one.
        const size_t n = std::min<size_t>({maxBytes, m_step, m_data.size() - m_pos});
        std::memcpy(buf, m_data.data() + m_pos, n);
        m_pos += n;
        numRead = static_cast<uint32_t>(n);
        return true;
    }
    // Stays false while the source stalls before its end, which is what sets a stall apart from a
    // finished source.
    bool endOfStream() override { return m_pos >= m_data.size(); }

private:
    std::string m_data;
    uint32_t m_step;
    size_t m_emptyAfter;
    size_t m_pos = 0;
};

// Keeps the size of every write.
class WriteSizes : public Output {
public:
    std::string bytes;
    std::vector<uint32_t> sizes;
    // Returns the number of elements, not bytes, as fwrite does, which tells the writer that
    // everything was accepted.
    uint32_t writeUsingPM(const void *p, uint32_t elemSize, uint32_t count, ProgressMonitor *, LogBase &) override
    {
        sizes.push_back(elemSize * count);
        bytes.append(static_cast<const char *>(p), elemSize * count);
        return count;
    }
};

// The source goes through in pieces of 64000 bytes and comes out as the
// one-shot encryption, whatever sizes the source reads in; a read of nothing
// ends the data with a padded last block, never a message cut short.
TEST(FacadeChunks, SourceToOutputWritesChunksOfTheOneShot)
{
    // configure goes by the size of this key, so the three setups below all run with 256 bits and
    // a 16-byte IV. Both sides of the comparison get the same values.
    const std::string key = qbtest::randomBytes(32, 1), iv = qbtest::randomBytes(16, 2);
    const std::string plain = qbtest::randomBytes(100000, 3);
    const CipherSetup aes = {"aes", 0, 32, 16, "", false};
    const CipherSetup des = {"3des", 0, 24, 8, "", false};
    const CipherSetup rc4 = {"arcfour", 0, 16, 0, "", false};
    // Where writes are listed, they show how the pieces fall. 100000 bytes give 64000 and then
    // 36000, a multiple of 16, with a whole padding block: 36016. Exactly 64000 bytes give one
    // write of 64016, so the padding comes with the last data and not in a write of its own.
    const struct {
        const CipherSetup *setup;
        uint32_t step;
        size_t size;
        std::vector<uint32_t> writes; // empty: not checked
    } cases[] = {
        {&aes, 64000, 100000, {64000, 36000 + 16 - 36000 % 16}},
        {&aes, 7, 100, {}},
        {&aes, 70001, 200000, {}},
        {&des, 13, 5000, {}},
        {&rc4, 999, 3000, {}},
        {&aes, 64000, 64000, {64000 + 16}},
        {&aes, 10, 10, {16}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.setup->alg) + " step " + std::to_string(k.step) + " size " + std::to_string(k.size));
        const std::string data = plain.substr(0, k.size);
        ClsCrypt c;
        configure(c, *k.setup, key, iv);
        TrickleSource src(data, k.step);
        WriteSizes out;
        LogNull log;
        ASSERT_TRUE(c.encryptSourceToOutput(src, out, nullptr, log));
        EXPECT_EQ(hex(out.bytes), hex(oneShot(*k.setup, key, iv, data, true)));
        if (!k.writes.empty()) {
            EXPECT_EQ(out.sizes, k.writes);
        }
    }
    // A source that stops handing over bytes before its end: what came is
    // encrypted whole and padded.
    ClsCrypt c;
    configure(c, aes, key, iv);
    // Five reads deliver 2500 of the 100000 bytes, then nothing more comes. The result is 2500
    // bytes padded by 12 to 2512.
    TrickleSource stalled(plain, 500, 2500);
    WriteSizes out;
    LogNull log;
    ASSERT_TRUE(c.encryptSourceToOutput(stalled, out, nullptr, log));
    EXPECT_EQ(hex(out.bytes), hex(oneShot(aes, key, iv, plain.substr(0, 2500), true)));
}

// Streaming a source runs on its own cipher state: a chunked stream the
// caller has going on the same facade carries on as if nothing happened.
TEST(FacadeChunks, SourceToOutputLeavesTheCallersStreamAlone)
{
    const std::string key = qbtest::randomBytes(16, 4), iv = qbtest::randomBytes(16, 5);
    // The caller's stream takes 21 bytes, gives 16 and holds back 5. The closing call has 5 + 30 =
    // 35 bytes, padded to 48, so both parts together are the 64 bytes of the one-shot over 51.
    const std::string a = qbtest::randomBytes(21, 6), b = qbtest::randomBytes(30, 7);
    const std::string other = qbtest::randomBytes(150000, 8);
    const CipherSetup aes = {"aes", 0, 16, 16, "", false};
    ClsCrypt c;
    configure(c, aes, key, iv);
    LogNull log;
    DataBuffer in = db(a), part1, part2;
    c.setFirstChunk(true);
    c.setLastChunk(false);
    ASSERT_TRUE(c.encryptBytes(in, part1, nullptr, log, false));
    EXPECT_EQ(c.carriedBytes(), 5u);
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const unsigned char *>(other.data()), other.size(), false);
    DataBuffer side;
    OutputDataBuffer o(&side);
    ASSERT_TRUE(c.encryptSourceToOutput(src, o, nullptr, log));
    EXPECT_EQ(hex(str(side)), hex(oneShot(aes, key, iv, other, true)));
    // The same five bytes are still waiting: the source's data neither used them up nor left its
    // own behind.
    EXPECT_EQ(c.carriedBytes(), 5u);
    // The caller's stream goes on from its own chaining value. With the first-chunk flag set again
    // it would start over from the IV, and the comparison below would fail.
    c.setFirstChunk(false);
    c.setLastChunk(true);
    in = db(b);
    ASSERT_TRUE(c.encryptBytes(in, part2, nullptr, log, false));
    EXPECT_EQ(hex(str(part1) + str(part2)), hex(oneShot(aes, key, iv, a + b, true)));
}

// ---------------------------------------------------------------- refusals and the log

TEST(FacadeRefuses, WhatItCannotDoSoundly)
{
    const std::string key(32, 'k'), iv(16, 'i');
    struct Case {
        const char *alg;
        int mode;
        bool setKey;
        bool encrypt;
        const char *error;
    };
    // Each row breaks one condition and names a part of the message the log must then hold. CFB is
    // refused here for two ciphers with 16-byte blocks, while kSetups runs it for ciphers with
    // 8-byte blocks.
    const Case cases[] = {
        {"aes", 2, true, true, "CFB mode is not available"},
        {"twofish", 2, true, false, "CFB mode is not available"},
        {"aes", 0, false, true, "No secret key has been set.  Need a secret key"},
        {"pki", 0, false, true, "No encryption certificates were specified."},
        {"pki", 0, false, false, "not available"},
    };
    for (const Case &k : cases) {
        ClsCrypt c;
        c.setCryptAlgorithm(k.alg);
        c.setCipherMode(k.mode);
        c.setKeyLength(256);
        if (k.setKey)
            c.setSecretKeyDb(db(key));
        c.setIVDb(db(iv));
        DataBuffer in = db(std::string(32, 'x')), out;
        RecordLog log;
        EXPECT_FALSE(k.encrypt ? c.encryptBytes(in, out, nullptr, log, false) : c.decryptBytes(in, out, log)) << k.alg;
        EXPECT_TRUE(log.has(k.error)) << k.alg << "\n" << log.text;
    }
    // A refused padding is a failure, not an empty success.
    ClsCrypt c;
    c.setSecretKeyDb(db(key));
    // The padding sits in the second block, whose decryption depends on the key and the first
    // block but not on the IV. All of these are fixed, so the outcome is too; random data would
    // end in valid padding about once in 256 tries.
    DataBuffer in = db(std::string(32, 'x')), out;
    RecordLog log;
    EXPECT_FALSE(c.decryptBytes(in, out, log));
    EXPECT_TRUE(log.has("valid padding")) << log.text;
}

TEST(FacadeRefuses, HashesWithoutADigestOfTheirOwn)
{
    ClsCrypt c;
    for (const char *name : {"md4", "haval", "ripemd160", "RIPEMD-320", "gost"}) {
        EXPECT_FALSE(c.setHashAlgorithm(name)) << name;
        // After a refusal the id reads 1, which is SHA-1, and not a number for the refused name.
        // The return value is what tells the caller.
        EXPECT_EQ(c.getHashAlgorithmId(), 1) << name;
    }
    // The ones it has are computed, and agree with openssl.
    qbtest::TempDir dir;
    qbtest::writeFile(dir / "m", "what do ya want for nothing?");
    // Set once; the key stays in force while the hash changes in the loop.
    c.SetHmacKeyBytes(db("Jefe"));
    for (const char *name : {"sha256", "md5", "SHA-512"}) {
        ASSERT_TRUE(c.setHashAlgorithm(name)) << name;
        XString n;
        // The facade's own name for the hash goes into the openssl option, so a spelling such as
        // "SHA-512" is first brought into the form that openssl takes.
        c.getHashAlgorithmName(n);
        DataBuffer out;
        ASSERT_TRUE(c.HmacBytes(db("what do ya want for nothing?"), out));
        // openssl prints a label before the digest, so the hex is searched for within the line.
        const auto r = qbtest::run("openssl dgst -" + std::string(n.getUtf8()) + " -hmac Jefe " + dir / "m");
        EXPECT_NE(r.out.find(hex(str(out))), std::string::npos) << name << " " << r.out;
    }
}

TEST(FacadeLog, VerboseLogHoldsLengthsNotSecrets)
{
    const std::string key = qbtest::randomBytes(16, 9), iv = qbtest::randomBytes(16, 10);
    const std::string plain = "a secret plaintext that must stay out of the log";
    ClsCrypt c;
    configure(c, {"aes", 0, 16, 16, "", false}, key, iv);
    // The message is sent twice as two chunks, so the log covers both a call that starts a stream
    // and one that ends it. The last argument of encryptBytes turns the verbose entries on.
    c.setFirstChunk(true);
    c.setLastChunk(false);
    RecordLog log;
    DataBuffer in = db(plain), out;
    ASSERT_TRUE(c.encryptBytes(in, out, nullptr, log, true));
    c.setFirstChunk(false);
    c.setLastChunk(true);
    DataBuffer in2 = db(plain), out2;
    ASSERT_TRUE(c.encryptBytes(in2, out2, nullptr, log, true));
    EXPECT_TRUE(log.has("secretKeyNumBytes=16")) << log.text;
    EXPECT_TRUE(log.has("inDataNumBytes=")) << log.text;
    // Key, IV, plaintext and the first chunk's ciphertext are each looked for raw and as hex, in
    // the given and in upper case. None may be empty, because an empty string is found in any
    // text.
    for (const std::string &secret : {key, iv, plain, str(out)}) {
        for (const std::string &form : {hex(secret), secret}) {
            std::string upper = form;
            for (char &ch : upper)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            // Twelve characters are enough for a match, so a log that holds only the beginning of
            // a secret, such as its first six bytes in hex, fails as well.
            EXPECT_EQ(log.text.find(form.substr(0, 12)), std::string::npos) << log.text;
            EXPECT_EQ(log.text.find(upper.substr(0, 12)), std::string::npos) << log.text;
        }
    }
}

// ---------------------------------------------------------------- names and encodings

TEST(FacadeNames, NamesToNumbers)
{
    // Case, blanks and hyphens do not matter. An empty or unknown name such as "serpent" gives 2,
    // the same number as AES-256 and Rijndael, so the number does not show whether the name was
    // recognized.
    const std::pair<const char *, int> algs[] = {
        {"AES-256", 2},  {"Rijndael", 2},  {" 3-DES \t", 7}, {"ARCFOUR128", 9}, {"xrc4", 9}, {"Blowfish-2", 6},
        {"blowfish", 3}, {"", 2},          {"twofish", 4},   {"pki", 1},        {"none", 5}, {"pbes2", 11},
        {"TDES", 7},     {"serpent", 2},
    };
    for (const auto &[name, id] : algs)
        EXPECT_EQ(cryptAlgorithmFromName(name), id) << name;
    // This lookup has its own numbers for md4 and ripemd160, whereas hashAlgorithmId gives 1 for
    // md4. An unknown name such as whirlpool gives 1 here too.
    const std::pair<const char *, int> hashes[] = {{"SHA-256", 7}, {"gost", 13}, {"whirlpool", 1}, {"md4", 8},
                                                   {"ripemd160", 10}, {"SHA384", 2}};
    for (const auto &[name, id] : hashes)
        EXPECT_EQ(hashAlgorithmFromName(name), id) << name;
    StringBuffer sb;
    // An unknown number reports false but still writes the name "sha1" into the buffer.
    EXPECT_FALSE(hashAlgorithmName(99, sb));
    EXPECT_STREQ(sb.getString(), "sha1");
    EXPECT_STREQ(cipherModeName(5), "ecb");
    ClsCrypt c;
    EXPECT_EQ(c.getBlockSize(), 16);
    EXPECT_STREQ(c.getDisplayName(), "rijndael");
    c.setCryptAlgorithm("rc2");
    // Setting the number changes the cipher but not the stored name: the facade still says "rc2"
    // while isBlockCipher already answers for 9, the number of ARCFOUR.
    c.setCryptAlgorithmId(9);
    EXPECT_STREQ(c.getCryptAlgorithmName(), "rc2");
    EXPECT_FALSE(c.isBlockCipher());
    // Twenty bytes go in and only 16 come back.
    c.setIVDb(db(std::string(20, 'v')));
    DataBuffer iv;
    c.getIVDb(iv);
    EXPECT_EQ(iv.getSize(), 16u);
}

TEST(FacadeNames, CipherHolderKeepsOneObject)
{
    CryptoPtr p;
    ASSERT_NE(p.getTwoFish(), nullptr);
    auto *des = p.getDes();
    ASSERT_NE(des, nullptr);
    // A second request for the same cipher returns the same object instead of building a new one,
    // so pointers from both calls refer to one state.
    EXPECT_EQ(p.getDes(), des);
    // 5 and 1 are the numbers of "none" and "pki" in the table of names above; neither has a
    // cipher object.
    CryptoPtr none(5), pki(1);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(pki.isEmpty());
}

TEST(FacadeEncoding, ModesBothWays)
{
    struct Case {
        int mode;
        std::string bytes, text;
    };
    // The texts show what the numbers mean: 1 is base64, 3 upper-case hex, 10 base64 with - and _,
    // 7 base32, 4 and 13 two URL forms that differ in the blank, 2 quoted-printable. For 10, fb ff
    // splits into the six-bit values 62, 63 and 60, which are "-", "_" and "8", plus one "=".
    const Case cases[] = {
        {1, "ABC", "QUJD"},          {3, "\x0a\xff", "0AFF"},        {10, "\xfb\xff", "-_8="},
        {7, "foobar", "MZXW6YTBOI======"}, {4, "a b&", "a+b%26"},   {13, "a b~", "a%20b~"},
        {2, "caf\xe9", "caf=E9"},
    };
    for (const Case &k : cases) {
        ClsEncode e;
        e.setEncodingMode(k.mode);
        XString text;
        e.encodeBinary(db(k.bytes), text, false);
        EXPECT_STREQ(text.getUtf8(), k.text.c_str()) << k.mode;
        DataBuffer back;
        e.decodeBinary(text, back, false);
        EXPECT_EQ(hex(str(back)), hex(k.bytes)) << k.mode;
    }
    // A uuencoded block carries its mode and file name to the decoding side.
    ClsEncode uu, reader;
    uu.setEncodingMode(8);
    reader.setEncodingMode(8);
    uu.fileMode().setString("600");
    uu.fileName().setFromUtf8("a.bin");
    XString block;
    uu.encodeBinary(db("hello uu"), block, false);
    DataBuffer unpacked;
    reader.decodeBinary(block, unpacked, false);
    EXPECT_EQ(str(unpacked), "hello uu");
    EXPECT_STREQ(reader.fileMode().getString(), "600");
    EXPECT_STREQ(reader.fileName().getUtf8(), "a.bin");
    ClsEncode e;
    XString t;
    t.setFromUtf8(" QUJD\r\n");
    DataBuffer d = db("xy");
    // With append set, the three decoded bytes go behind "xy". decodeBinary also trims the
    // caller's own text, which is why t no longer has its blank and line end afterwards.
    e.decodeBinary(t, d, true);
    EXPECT_EQ(str(d), "xyABC");
    EXPECT_STREQ(t.getUtf8(), "QUJD");
    // For these modes encodeBinary writes nothing and leaves the caller's string as it was. The
    // same object is used for all three, so "base64" for 9 and 17 is not a leftover from 5, whose
    // name is "html".
    for (int mode : {5, 9, 17}) {
        e.setEncodingMode(mode);
        XString keep;
        keep.setFromUtf8("kept");
        e.encodeBinary(db("abc"), keep, false);
        EXPECT_STREQ(keep.getUtf8(), "kept") << mode;
        XString nm;
        e.getEncodingModeName(nm);
        EXPECT_STREQ(nm.getUtf8(), mode == 5 ? "html" : "base64");
    }
}

// The facade reads base64 and uu by the rule of `qbtool codec`: a text that
// loses data fails and gives no bytes; without append the caller's old bytes
// are gone all the same (they are no result of this text), with append they stay.
TEST(FacadeEncoding, LossyTextFailsAndLeavesTheOutput)
{
    // In the uu rows "#" is the length, 35 - 32 = 3. The characters 0V%T less 32 are 16, 54, 5 and
    // 52, and these four six-bit values join into the three bytes of "Cat".
    struct Case {
        int mode;
        const char *text;
        bool whole;
        std::string bytes;
    } cases[] = {
        {1, "TWFu", true, "Man"},
        {1, "TWE", true, "Ma"},
        {1, "", true, ""},
        {1, "TWFuT", false, ""},         // cut inside the last group
        {1, "aGVsbG", false, ""},        // cut, its last character's spare bits not zero
        {1, "TWFu=TWFu", false, ""},     // padding inside the text
        {1, "TQ==TWFu", false, ""},      // two texts run together
        {10, "-_8=", true, "\xfb\xff"},
        {10, "-_8=-_8", false, ""},
        {8, "begin 644 c.txt\n#0V%T\n`\nend\n", true, "Cat"},
        {8, "begin 644 c.txt\n#0V%\n`\nend\n", false, ""},   // a short line
        {8, "begin 644 c.txt\n#0V%T\n", false, ""},           // no end line
        {8, "begin 644 c.txt\n#0V~T\n`\nend\n", false, ""},  // outside the alphabet
        {8, "#0V%T\n", false, ""},                             // no begin line
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ClsEncode e;
        e.setEncodingMode(c.mode);
        XString text;
        text.setFromUtf8(c.text);
        DataBuffer out = db("kept");
        EXPECT_EQ(e.decodeBinary(text, out, false), c.whole);
        EXPECT_EQ(hex(str(out)), hex(c.bytes));
        DataBuffer appended = db("kept");
        EXPECT_EQ(e.decodeBinary(text, appended, true), c.whole);
        EXPECT_EQ(hex(str(appended)), hex(c.whole ? "kept" + c.bytes : std::string("kept")));
    }
    // A damaged uu block leaves the mode and file name of the last good one.
    ClsEncode uu;
    uu.setEncodingMode(8);
    XString bad;
    bad.setFromUtf8("begin 600 evil.bin\n#0V%\n`\nend\n");
    DataBuffer out;
    EXPECT_FALSE(uu.decodeBinary(bad, out, false));
    // This object has not decoded a good block yet, so these are the values a new one starts with,
    // and not the 600 and evil.bin of the refused block.
    EXPECT_STREQ(uu.fileMode().getString(), "644");
    EXPECT_STREQ(uu.fileName().getUtf8(), "file.dat");
}

// ---------------------------------------------------------------- password-based ids

// Python's hashlib derives the same keys.
std::string pyDerive(const std::string &expr)
{
    // The ending .hex() is attached to the text of expr, so expr must be a single call or slice
    // that yields bytes, not a sum. If Python fails, the result is an empty string, which matches
    // no derived key.
    const auto r = qbtest::run("python3 -c " + qbtest::shellQuote("import hashlib\nprint(" + expr + ".hex())"));
    return r.out.substr(0, r.out.find('\n'));
}

TEST(FacadePbes, DerivationsAgreeWithHashlib)
{
    // The same eight bytes that the Python expressions write as bytes(range(1,9)); the two have to
    // change together.
    const DataBuffer salt = db("\x01\x02\x03\x04\x05\x06\x07\x08");
    LogNull log;
    struct Case {
        const char *hash;
        int iterations;
        unsigned n;
        const char *py;
    };
    // The lengths reach past one hash output: 32 bytes from sha1 are 20 + 12, and 80 from sha512
    // are 64 + 16. An iteration count of 0 is treated as 1, which is why the md5 row asks hashlib
    // for 1.
    const Case cases[] = {
        {"sha1", 1000, 32, "hashlib.pbkdf2_hmac('sha1', b'pass word', bytes(range(1,9)), 1000, 32)"},
        {"sha256", 1024, 32, "hashlib.pbkdf2_hmac('sha256', b'pass word', bytes(range(1,9)), 1024, 32)"},
        {"sha512", 3, 80, "hashlib.pbkdf2_hmac('sha512', b'pass word', bytes(range(1,9)), 3, 80)"},
        {"md5", 0, 16, "hashlib.pbkdf2_hmac('md5', b'pass word', bytes(range(1,9)), 1, 16)"},
    };
    for (const Case &k : cases) {
        DataBuffer dk;
        ASSERT_TRUE(pbkdf2("pass word", k.hash, salt, k.iterations, k.n, dk, log)) << k.hash;
        EXPECT_EQ(hex(str(dk)), pyDerive(k.py)) << k.hash;
    }
    DataBuffer dk;
    // PBKDF1 hashes password and salt, then hashes the result again for each further iteration and
    // cuts it to the wanted length: one md5 here, and three nested sha1 with the first 16 of 20
    // bytes below. Each call replaces what dk held.
    ASSERT_TRUE(pbkdf1("pass word", "md5", salt, 1, 16, dk, log));
    EXPECT_EQ(hex(str(dk)), pyDerive("hashlib.md5(b'pass word' + bytes(range(1,9))).digest()"));
    ASSERT_TRUE(pbkdf1("pass word", "sha1", salt, 3, 16, dk, log));
    EXPECT_EQ(hex(str(dk)),
              pyDerive("hashlib.sha1(hashlib.sha1(hashlib.sha1(b'pass word' + bytes(range(1,9))).digest()).digest()).digest()[:16]"));
    RecordLog refused;
    // A hash that cannot be computed makes the derivation fail with a log entry; no other hash is
    // used in its place.
    EXPECT_FALSE(pbkdf2("pass word", "md4", salt, 10, 16, dk, refused));
    EXPECT_FALSE(pbkdf1("pass word", "ripemd160", salt, 10, 16, dk, refused));
    EXPECT_TRUE(refused.has("not available")) << refused.text;
}

TEST(FacadePbes, RoundTripsAndPbes2AgreesWithOpenssl)
{
    const std::string plain = qbtest::randomBytes(77, 4);
    const DataBuffer salt = db("saltsalt");
    struct Case {
        const char *alg, *cipher, *hash;
        int keyLength;
    };
    const Case cases[] = {{"pbes1", "des", "md5", 64},   {"pbes1", "rc2", "sha1", 64}, {"pbes1", "aes", "sha1", 64},
                          {"pbes2", "aes", "sha256", 256}, {"pbes2", "3des", "sha1", 192}, {"pbes2", "rc2", "sha1", 128}};
    for (const Case &k : cases) {
        ClsCrypt c;
        c.setCryptAlgorithm(k.alg);
        c.setPbesAlgorithm(k.cipher);
        c.setPbesPassword("Kennwort");
        ASSERT_TRUE(c.setHashAlgorithm(k.hash));
        c.setKeyLength(k.keyLength);
        c.setRc2EffectiveKeyLength(k.keyLength);
        c.setSalt(salt);
        c.setIterationCount(2048);
        // The IV is as long as the block of the named cipher, 16 bytes for aes and 8 for des, 3des
        // and rc2.
        c.setIVDb(db(std::string("0123456789abcdef").substr(0, std::string(k.cipher) == "aes" ? 16 : 8)));
        DataBuffer in = db(plain), enc, back;
        RecordLog log;
        ASSERT_TRUE(c.encryptBytes(in, enc, nullptr, log, false)) << k.alg << k.cipher << log.text;
        EXPECT_NE(str(enc), plain);
        ASSERT_TRUE(c.decryptBytes(enc, back, log)) << k.alg << k.cipher;
        EXPECT_EQ(hex(str(back)), hex(plain)) << k.alg << " " << k.cipher;
        // In this row the facade replaces aes by RC2 and says so in the log, so its round trip
        // runs through RC2.
        if (std::string(k.cipher) == "aes" && std::string(k.alg) == "pbes1") {
            EXPECT_TRUE(log.has("Using RC2.  Underlying encryption algorithm for PBES1 must be either DES or RC2."));
        }
        ClsCrypt wrong;
        wrong.setCryptAlgorithm(k.alg);
        wrong.setPbesAlgorithm(k.cipher);
        // Differs from the right password only in the case of its first letter, and all other
        // settings are the same, so the refusal can come only from the password. A wrong key may
        // by chance end in valid padding, so the fixed inputs matter here.
        wrong.setPbesPassword("kennwort");
        wrong.setHashAlgorithm(k.hash);
        wrong.setKeyLength(k.keyLength);
        wrong.setRc2EffectiveKeyLength(k.keyLength);
        wrong.setSalt(salt);
        wrong.setIterationCount(2048);
        wrong.setIVDb(db(std::string("0123456789abcdef").substr(0, std::string(k.cipher) == "aes" ? 16 : 8)));
        DataBuffer refused;
        EXPECT_FALSE(wrong.decryptBytes(enc, refused, log)) << k.alg << " " << k.cipher;
        if (std::string(k.alg) == "pbes2" && std::string(k.cipher) == "aes") {
            // The judge: hashlib's PBKDF2 key through openssl.
            const std::string key = pyDerive("hashlib.pbkdf2_hmac('sha256', b'Kennwort', b'saltsalt', 2048, 32)");
            qbtest::TempDir dir;
            qbtest::writeFile(dir / "p", plain);
            ASSERT_EQ(qbtest::run("openssl enc -e -aes-256-cbc -K " + key + " -iv " + hex("0123456789abcdef") + " -in " +
                                  dir / "p" + " -out " + dir / "o")
                          .exitCode,
                      0);
            EXPECT_EQ(hex(str(enc)), hex(qbtest::readFile(dir / "o")));
        }
    }
}

// ---------------------------------------------------------------- password AES

TEST(PasswordAes, TwoPaddingLayersAndJudgedKey)
{
    const std::string plain = "hello";
    DataBuffer enc;
    ASSERT_TRUE(passwordAesEncrypt(256, "pw", reinterpret_cast<const unsigned char *>(plain.data()), 5, enc));
    // Five bytes are padded with eleven to 16, and the second layer adds a whole block to that,
    // which gives 32.
    EXPECT_EQ(enc.getSize(), 32u);
    // The judge: openssl with the password-to-key bytes, zero IV, over the
    // plaintext already padded once.
    DataBuffer key;
    ASSERT_TRUE(passwordToKey("pw", key));
    qbtest::TempDir dir;
    qbtest::writeFile(dir / "p", plain + std::string(11, '\x0b'));
    // openssl adds the second layer of padding by itself, so its input carries only the first.
    const auto r = qbtest::run("openssl enc -e -aes-256-cbc -K " + hex(str(key)) + " -iv " + std::string(32, '0') +
                               " -in " + dir / "p" + " -out " + dir / "o");
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(hex(str(enc)), hex(qbtest::readFile(dir / "o")));
    LogNull log;
    DataBuffer back;
    ASSERT_TRUE(passwordAesDecrypt(256, "pw", enc.getData(), enc.getSize(), back, log));
    EXPECT_EQ(str(back), plain);
    const std::string sixteen(16, 's');
    // 16 bytes grow to 32 in the first layer and to 48 in the second. 100 is not an AES key size;
    // the comparison below shows that it is treated as 128. The buffer's earlier 32 bytes are
    // replaced.
    ASSERT_TRUE(passwordAesEncrypt(100, "pw", reinterpret_cast<const unsigned char *>(sixteen.data()), 16, enc));
    EXPECT_EQ(enc.getSize(), 48u);
    DataBuffer same;
    ASSERT_TRUE(passwordAesEncrypt(128, "pw", reinterpret_cast<const unsigned char *>(sixteen.data()), 16, same));
    EXPECT_TRUE(same.equals(enc));
    // With the wrong password the decryption reports failure instead of handing back garbled bytes
    // as a success.
    EXPECT_FALSE(passwordAesDecrypt(128, "other", enc.getData(), enc.getSize(), back, log));
    DataBuffer empty;
    // Empty input succeeds and gives no bytes at all, not even a block of padding.
    EXPECT_TRUE(passwordAesEncrypt(128, "pw", nullptr, 0, empty));
    EXPECT_EQ(empty.getSize(), 0u);
}

TEST(PasswordAes, AesCryptWithoutPasswordUsesZeroKey)
{
    AesCrypt a;
    DataBuffer in = db(std::string(16, '\0')), out, back;
    a.encryptDb(in, out);
    qbtest::TempDir dir;
    qbtest::writeFile(dir / "p", std::string(16, '\0'));
    // openssl pads 16 bytes to 32, so equal output also means that encryptDb adds a whole block
    // when the input already fills one.
    ASSERT_EQ(qbtest::run("openssl enc -e -aes-128-cbc -K " + std::string(32, '0') + " -iv " + std::string(32, '0') +
                          " -in " + dir / "p" + " -out " + dir / "o")
                  .exitCode,
              0);
    EXPECT_EQ(hex(str(out)), hex(qbtest::readFile(dir / "o")));
    a.setPassword("geheim");
    DataBuffer fifteen = db(std::string(15, 'f'));
    a.encryptDb(fifteen, out);
    // 15 bytes need one byte of padding and come out as 16, so AesCrypt pads once, where
    // passwordAesEncrypt makes 32 bytes out of five.
    EXPECT_EQ(out.getSize(), 16u);
    a.decryptDb(out, back);
    EXPECT_EQ(str(back), std::string(15, 'f'));
    DataBuffer nothing;
    // out still holds the 16 bytes from before; encrypting nothing clears them, and no padding
    // block is written.
    a.encryptDb(nothing, out);
    EXPECT_EQ(out.getSize(), 0u);
}

} // namespace
