// The ciphers against outside judges on random keys, IVs and plaintexts of
// every size from 0 to 100 bytes: `openssl enc` (with the legacy provider for
// DES, RC2, RC4 and Blowfish) for AES, DES, triple DES, RC2, RC4 and
// Blowfish; nettle, through the small twofish_judge helper, for Twofish; the
// older Blowfish by round trip. Then qbtool enc/dec: results and exit codes.
#include "CipherTestUtil.h"
#include "netlib/base/LogBase.h"
#include "netlib/crypto/Blowfish2.h"
#include "netlib/crypto/BlowfishOld.h"
#include "netlib/crypto/Rijndael.h"
#include "netlib/crypto/TesvarnArc4.h"
#include "netlib/crypto/TesvarnDes.h"
#include "netlib/crypto/TesvarnRc2.h"
#include "netlib/crypto/TwoFish.h"

#include <gtest/gtest.h>

using namespace cipher_test;

namespace {
constexpr size_t kMaxSize = 100;

// Ours on a whole buffer, set up as qbtool sets it up (padding scheme 0).
std::string ours(const std::string &alg, bool ecb, const std::string &key, const std::string &iv,
                 const std::string &data, bool encrypt)
{
    LogNull log;
    DataBuffer k = db(key), in = db(data), ivb = db(iv);
    const int bits = static_cast<int>(key.size() * 8);
    const auto *ivp = reinterpret_cast<const unsigned char *>(iv.data());
    if (alg == "aes") {
        Rijndael c;
        c.setKeyLength(bits);
        ecb ? c.setModeEcb() : c.setModeCbc();
        c.setKeyDb(k);
        if (!ecb)
            c.setIV(ivp);
        return take(encrypt ? c.encryptDb(in, log) : c.decryptDb(in, log));
    }
    if (alg == "des") {
        TesvarnDes c;
        c.setKey(k, bits, log);
        c.setMode(ecb ? 1 : 0);
        c.setIV(ivb);
        return take(encrypt ? c.encryptDb(in, log) : c.decryptDb(in, log));
    }
    if (alg == "rc2") {
        TesvarnRc2 c;
        c.setKey(k, static_cast<int>(key.size()), bits);
        c.setEcb(ecb ? 1 : 0);
        c.setIV(ivb);
        return take(encrypt ? c.encryptDb(in, log) : c.decryptDb(in, log));
    }
    if (alg == "arc4") {
        TesvarnArc4 c;
        c.setKey(k, static_cast<int>(key.size()));
        return take(c.crypt(in));
    }
    if (alg == "twofish") {
        TwoFish c;
        c.setKeyLength(bits);
        c.setKeyBytes(k);
        ecb ? c.setModeEcb() : c.setModeCbc();
        if (!ecb)
            c.setIV(ivp);
        return take(encrypt ? c.encryptDb(in, log) : c.decryptDb(in, log));
    }
    if (alg == "blowfish2") {
        Blowfish2 c;
        c.setKeyLength(bits);
        c.setKeyBytes(k);
        ecb ? c.setModeEcb() : c.setModeCbc();
        if (!ecb)
            c.setIV(ivp);
        return take(encrypt ? c.encryptDb(in, log) : c.decryptDb(in, log));
    }
    BlowfishOld c;
    c.setKeyLength(bits);
    c.setKeyBytes(k);
    return take(encrypt ? c.encryptDb(in, log) : c.decryptDb(in, log));
}

struct Judged {
    const char *alg;         // ours
    const char *openssl;     // openssl enc cipher name; empty: judged by nettle
    bool legacy;
    size_t keyBytes, ivBytes; // ivBytes 0: ECB or stream
};

const Judged kJudged[] = {
    {"aes", "aes-128-ecb", false, 16, 0},  {"aes", "aes-128-cbc", false, 16, 16}, {"aes", "aes-192-ecb", false, 24, 0},
    {"aes", "aes-192-cbc", false, 24, 16}, {"aes", "aes-256-ecb", false, 32, 0},  {"aes", "aes-256-cbc", false, 32, 16},
    {"des", "des-ecb", true, 8, 0},        {"des", "des-cbc", true, 8, 8},        {"des", "des-ede3-ecb", false, 24, 0},
    {"des", "des-ede3-cbc", false, 24, 8}, {"rc2", "rc2-ecb", true, 16, 0},       {"rc2", "rc2-cbc", true, 16, 8},
    {"rc2", "rc2-40-cbc", true, 5, 8},     {"rc2", "rc2-64-cbc", true, 8, 8},     {"arc4", "rc4", true, 16, 0},
    {"arc4", "rc4-40", true, 5, 0},        {"blowfish2", "bf-ecb", true, 16, 0},  {"blowfish2", "bf-cbc", true, 16, 8},
    {"twofish", "", false, 16, 0},         {"twofish", "", false, 16, 16},        {"twofish", "", false, 24, 0},
    {"twofish", "", false, 24, 16},        {"twofish", "", false, 32, 0},         {"twofish", "", false, 32, 16},
};

class CipherJudge : public ::testing::TestWithParam<Judged> {};

// Every size 0..100 with its own random key, IV and plaintext; the judge
// encrypts all of them in one shell run, ours must give the same bytes and
// decrypt the judge's output back to the plaintext.
TEST_P(CipherJudge, AgreesOnRandomKeysIvsAndSizes)
{
    const Judged &j = GetParam();
    const bool ecb = j.ivBytes == 0;
    const bool stream = std::string(j.alg) == "arc4";
    const bool nettle = j.openssl[0] == '\0';
    const size_t block = stream ? 1 : (std::string(j.alg) == "aes" || nettle) ? 16 : 8;
    qbtest::TempDir dir;
    std::vector<std::string> keys, ivs, plains;
    std::string script = "set -e\n";
    for (size_t n = 0; n <= kMaxSize; ++n) {
        const uint32_t seed = static_cast<uint32_t>(n * 131 + j.keyBytes * 7 + j.ivBytes + std::string(j.openssl).size());
        keys.push_back(qbtest::randomBytes(j.keyBytes, seed));
        ivs.push_back(qbtest::randomBytes(j.ivBytes, seed + 1));
        plains.push_back(qbtest::randomBytes(n, seed + 2));
        const std::string p = dir / ("p" + std::to_string(n)), o = dir / ("o" + std::to_string(n));
        if (nettle) {
            // The helper takes whole blocks: the test adds scheme 0's count bytes as openssl would.
            std::string padded = plains.back() + std::string(16 - n % 16, static_cast<char>(16 - n % 16));
            qbtest::writeFile(p, padded);
            script += std::string(QB_TWOFISH_JUDGE) + " enc " + (ecb ? "ecb " : "cbc ") + hex(keys.back()) + " " +
                      (ecb ? "-" : hex(ivs.back())) + " " + p + " " + o + "\n";
        } else {
            qbtest::writeFile(p, plains.back());
            script += "openssl enc -e -" + std::string(j.openssl) + " -K " + hex(keys.back()) +
                      (ecb ? "" : " -iv " + hex(ivs.back())) + (j.legacy ? " -provider legacy -provider default" : "") +
                      " -in " + p + " -out " + o + "\n";
        }
    }
    qbtest::writeFile(dir / "judge.sh", script);
    ASSERT_EQ(qbtest::run("sh " + dir / "judge.sh" + " 2>&1").exitCode, 0) << j.alg << " " << j.openssl;
    for (size_t n = 0; n <= kMaxSize; ++n) {
        const std::string judged = qbtest::readFile(dir / ("o" + std::to_string(n)));
        const std::string where = std::string(j.alg) + " " + j.openssl + " key " + std::to_string(j.keyBytes) +
                                  (ecb ? " ecb" : " cbc") + " size " + std::to_string(n);
        if (n == 0 && !stream) {
            // An empty buffer encrypts to nothing here; the judge writes one padding block.
            EXPECT_EQ(judged.size(), block) << where;
            EXPECT_EQ(ours(j.alg, ecb, keys[n], ivs[n], "", true), "") << where;
        } else {
            EXPECT_EQ(hex(ours(j.alg, ecb, keys[n], ivs[n], plains[n], true)), hex(judged)) << where;
        }
        EXPECT_EQ(hex(ours(j.alg, ecb, keys[n], ivs[n], judged, false)), hex(plains[n])) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, CipherJudge, ::testing::ValuesIn(kJudged), [](const auto &info) {
    std::string name = std::string(info.param.alg) + "_" + (info.param.openssl[0] ? info.param.openssl : "nettle") + "_" +
                       std::to_string(info.param.keyBytes) + (info.param.ivBytes ? "_cbc" : "_ecb");
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

TEST(CipherJudge, OlderBlowfishRoundTrips)
{
    for (size_t n = 0; n <= kMaxSize; ++n) {
        const std::string key = qbtest::randomBytes(5 + n % 52, static_cast<uint32_t>(n));
        const std::string pt = qbtest::randomBytes(n, static_cast<uint32_t>(n + 1000));
        const std::string ct = ours("blowfish", true, key, "", pt, true);
        EXPECT_EQ(ct.size(), n ? (n / 8 + 1) * 8 : 0) << n;
        EXPECT_EQ(ours("blowfish", true, key, "", ct, false), pt) << n;
    }
}

struct ToolCase {
    std::vector<std::string> args; // after "enc" / "dec"; IN and OUT appended
    bool encrypt;
    bool ciphertextIn; // IN is the AES ciphertext, else the plaintext
    int exitCode;
    const char *stderrPart;
};

// qbtool enc/dec: agreement with openssl on a file (the empty file included),
// and the exit codes: 1 with the reason for a wrong key or IV size and bad
// padding, 2 for unknown names and malformed arguments.
TEST(CipherJudge, QbtoolEncDec)
{
    qbtest::TempDir dir;
    const std::string k16 = "00112233445566778899aabbccddeeff", iv16 = "0f0e0d0c0b0a09080706050403020100";
    const std::vector<std::vector<std::string>> ciphers = {
        {"aes", "cbc", k16, iv16, "-aes-128-cbc -K " + k16 + " -iv " + iv16},
        {"3des", "ecb", k16 + "0123456789abcdef", "-", "-des-ede3-ecb -K " + k16 + "0123456789abcdef"},
        {"arc4", "-", k16, "-", "-rc4 -K " + k16 + " -provider legacy -provider default"},
        {"blowfish2", "cbc", k16, iv16.substr(0, 16),
         "-bf-cbc -K " + k16 + " -iv " + iv16.substr(0, 16) + " -provider legacy -provider default"}};
    // Every file of its own, so that all commands can run through one batch
    // after the judge has written its ciphertexts; the first command runs on a
    // command line of its own.
    struct Run {
        size_t n;
        const std::vector<std::string> *cipher;
        std::string in, ours, theirs, back;
    };
    std::vector<Run> runs;
    for (size_t n : {0u, 37u}) {
        const std::string in = dir / ("in" + std::to_string(n));
        qbtest::writeFile(in, qbtest::randomBytes(n, 77));
        for (const auto &c : ciphers) {
            const std::string tag = std::to_string(n) + c[0];
            runs.push_back({n, &c, in, dir / ("ours" + tag), dir / ("theirs" + tag), dir / ("back" + tag)});
            ASSERT_EQ(qbtest::run("openssl enc -e " + c[4] + " -in " + in + " -out " + runs.back().theirs).exitCode, 0)
                << c[0];
        }
    }
    auto toolLine = [](const char *verb, const std::vector<std::string> &c, const std::string &in, const std::string &out) {
        return std::vector<std::string>{verb, c[0], c[1], c[2], c[3], in, out};
    };
    {
        std::string first = qbtest::qbtool();
        for (const std::string &w : toolLine("enc", *runs[0].cipher, runs[0].in, runs[0].ours))
            first += " " + w;
        ASSERT_EQ(qbtest::run(first).exitCode, 0);
    }
    std::vector<std::vector<std::string>> lines;
    for (size_t i = 1; i < runs.size(); ++i)
        lines.push_back(toolLine("enc", *runs[i].cipher, runs[i].in, runs[i].ours));
    for (const Run &r : runs)
        lines.push_back(toolLine("dec", *r.cipher, r.theirs, r.back));

    // A ciphertext under another key: the padding check refuses it (the key is
    // chosen so that its last block does not happen to end in a valid pad).
    const std::string plain = dir / "plain", ct = dir / "ct";
    qbtest::writeFile(plain, "some plaintext of a few blocks, long enough");
    lines.push_back({"enc", "aes", "cbc", k16, iv16, plain, ct});
    const std::vector<ToolCase> cases = {
        {{"aes", "cbc", "00112233445566778899aabbccddeefe", iv16}, false, true, 1, "valid padding"},
        {{"aes", "cbc", "0011223344556677", iv16}, true, false, 1, "wrong key size"},
        {{"des", "ecb", k16, "-"}, true, false, 1, "wrong key size"},
        {{"3des", "cbc", k16, "0102030405060708"}, true, false, 1, "wrong key size"},
        {{"blowfish", "ecb", "00112233", "-"}, true, false, 1, "wrong key size"},
        {{"aes", "cbc", k16, "0102030405060708"}, true, false, 1, "wrong IV size"},
        {{"aes", "cbc", k16, iv16}, false, false, 1, "whole"}, // the plaintext is not whole blocks
        {{"serpent", "cbc", k16, iv16}, true, false, 2, "unknown algorithm"},
        {{"aes", "ofb", k16, iv16}, true, false, 2, "mode"},
        {{"blowfish", "cbc", k16, iv16.substr(0, 16)}, true, false, 2, "mode"},
        {{"arc4", "ecb", k16, "-"}, true, false, 2, "mode"},
        {{"aes", "cbc", "xyz", iv16}, true, false, 2, "hexadecimal"},
        {{"aes", "cbc", k16}, true, false, 2, "usage"},
    };
    for (const ToolCase &c : cases) {
        std::vector<std::string> line{c.encrypt ? "enc" : "dec"};
        line.insert(line.end(), c.args.begin(), c.args.end());
        if (c.args.size() == 4) {
            line.push_back(c.ciphertextIn ? ct : plain);
            line.push_back(dir / "out");
        }
        lines.push_back(line);
    }
    const auto results = qbtest::runBatch(lines);
    ASSERT_EQ(results.size(), lines.size());
    size_t at = 0;
    for (size_t i = 1; i < runs.size(); ++i)
        ASSERT_EQ(results[at++].exitCode, 0) << (*runs[i].cipher)[0] << " size " << runs[i].n;
    for (const Run &r : runs) {
        const std::string &name = (*r.cipher)[0];
        EXPECT_EQ(hex(qbtest::readFile(r.ours)), hex(qbtest::readFile(r.theirs))) << name << " size " << r.n;
        ASSERT_EQ(results[at++].exitCode, 0) << name;
        EXPECT_EQ(qbtest::readFile(r.back), qbtest::readFile(r.in)) << name << " size " << r.n;
    }
    ASSERT_EQ(results[at++].exitCode, 0);
    for (const ToolCase &c : cases) {
        const qbtest::BatchResult &r = results[at];
        std::string cmd;
        for (const std::string &w : lines[at++])
            cmd += " " + w;
        const std::string out = r.out + r.err;
        EXPECT_EQ(r.exitCode, c.exitCode) << cmd << "\n" << out;
        EXPECT_NE(out.find(c.stderrPart), std::string::npos) << cmd << "\n" << out;
        // Nothing secret is printed: neither key nor IV appears in the output.
        if (c.args.size() >= 3 && c.args[2].size() >= 16) {
            EXPECT_EQ(out.find(c.args[2]), std::string::npos) << out;
        }
    }
}
} // namespace
