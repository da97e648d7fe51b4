// The RSA arithmetic on machine words, on every implementation the processor
// runs (portable, mulx/adx, AVX512-IFMA): private (CRT, blinded) and public operations
// on raw values judged by `openssl pkeyutl` without padding (the raw private
// operation is its decryption, the raw public one its encryption), signatures
// and PKCS#1 encryption crossed both ways with openssl, for moduli of the
// sizes with their own word counts and for an odd size; repeated
// private operations past the blinding's renewal giving the same answer; and
// a key whose CRT parts disagree refused rather than answered wrongly; and
// the word kernels of every length (unrolled and looped) at the moduli and
// values where carries run longest, judged by Python's pow.
#include "PkiFixture.h"
#include "netlib/NetTestUtil.h"

#include "netlib/base/Logger.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/pki/RsaKey.h"
#include "netlib/pki/RsaKeyFormats.h"
#include "netlib/pki/RsaMont.h"
#include "netlib/crypto/HashId.h"

#include <sstream>
#include <vector>

#include <gtest/gtest.h>

using namespace pkitest;
using qbtest::shellQuote;

namespace {
std::string op(RsaKey &key, const std::string &in, int choice, bool &ok)
{
    DataBuffer out;
    LogNull log;
    ok = rsaExptMod(reinterpret_cast<const unsigned char *>(in.data()), static_cast<uint32_t>(in.size()), choice, key,
                    true, out, log);
    return str(out);
}

// Every implementation of the word arithmetic the processor runs, restoring
// the chosen one afterwards.
std::vector<MontPath> pathsHere()
{
    std::vector<MontPath> paths;
    for (MontPath p : {MontPath::Portable, MontPath::Adx, MontPath::Ifma})
        if (montPathAvailable(p))
            paths.push_back(p);
    return paths;
}

struct PathRestorer {
    MontPath saved = montPathInUse();
    ~PathRestorer() { montUsePath(saved); }
};

// Results come at the modulus' length, except zero, which comes as nothing.
std::string asReturned(const std::string &full)
{
    return full.find_first_not_of('\0') == std::string::npos ? std::string() : full;
}

const char *pathName(MontPath p)
{
    return p == MontPath::Ifma ? "ifma" : p == MontPath::Adx ? "adx" : "portable";
}
} // namespace

TEST(RsaArithmetic, EveryPathAgreesWithOpenssl)
{
    qbtest::TempDir dir;
    PathRestorer restore;
    const std::vector<MontPath> paths = pathsHere();
    // 1300 bits: halves of no register-sized length; 3072: halves of 24 words.
    for (int bits : {1024, 1300, 2048, 3072, 4096}) {
        const std::string key = dir / ("k" + std::to_string(bits) + ".pem");
        const std::string pub = dir / ("p" + std::to_string(bits) + ".pem");
        ASSERT_EQ(qbtest::run("openssl genrsa -out " + shellQuote(key) + " " + std::to_string(bits) +
                              " 2>/dev/null && openssl pkey -in " + shellQuote(key) + " -pubout -out " +
                              shellQuote(pub))
                      .exitCode,
                  0);
        RsaKey k;
        ASSERT_TRUE(loadKey(key, k)) << bits;
        const size_t len = k.modulusBytes();
        // Raw values: the edges 0, 1 and n - 1 (each its own power, the
        // exponents being odd), then a leading zero byte and noise.
        DataBuffer nBytes;
        ASSERT_TRUE(mpToBytes(k.n, nBytes));
        std::string nMinus1 = str(nBytes);
        nMinus1.back() = static_cast<char>(nMinus1.back() - 1); // n is odd: no borrow
        std::vector<std::string> xs = {std::string(len, '\0'), std::string(len - 1, '\0') + '\1', nMinus1};
        const size_t edges = xs.size();
        for (uint32_t seed = 1; seed <= 2; ++seed)
            xs.push_back(std::string(1, '\0') + qbtest::randomBytes(len - 1, seed * 31 + bits));
        std::vector<std::string> sigs(xs.begin(), xs.begin() + edges), pubs = sigs;
        for (size_t i = edges; i < xs.size(); ++i) {
            const std::string xf = dir / "x", sf = dir / "s", vf = dir / "v";
            qbtest::writeFile(xf, xs[i]);
            ASSERT_EQ(qbtest::run("openssl pkeyutl -decrypt -inkey " + shellQuote(key) +
                                  " -pkeyopt rsa_padding_mode:none -in " + xf + " -out " + sf +
                                  " && openssl pkeyutl -encrypt -pubin -inkey " + shellQuote(pub) +
                                  " -pkeyopt rsa_padding_mode:none -in " + xf + " -out " + vf)
                          .exitCode,
                      0);
            sigs.push_back(qbtest::readFile(sf));
            pubs.push_back(qbtest::readFile(vf));
        }
        // openssl's PKCS#1 signature of a digest, and its encryption of a short message.
        const std::string digest = qbtest::randomBytes(32, 5u + bits);
        qbtest::writeFile(dir / "dg", digest);
        qbtest::writeFile(dir / "msg", "a secret of a few bytes");
        ASSERT_EQ(qbtest::run("openssl pkeyutl -sign -inkey " + shellQuote(key) + " -pkeyopt digest:sha256 -in " +
                              shellQuote(dir / "dg") + " -out " + shellQuote(dir / "theirsig") +
                              " && openssl pkeyutl -encrypt -pubin -inkey " + shellQuote(pub) + " -in " +
                              shellQuote(dir / "msg") + " -out " + shellQuote(dir / "theirct"))
                      .exitCode,
                  0);
        const std::string theirSig = qbtest::readFile(dir / "theirsig");
        const std::string theirCt = qbtest::readFile(dir / "theirct");
        for (MontPath path : paths) {
            ASSERT_TRUE(montUsePath(path));
            const std::string where = std::to_string(bits) + " bits on " + pathName(path);
            for (size_t i = 0; i < xs.size(); ++i) {
                bool ok = false;
                EXPECT_EQ(op(k, xs[i], 1, ok), asReturned(sigs[i])) << where << " private, value " << i;
                EXPECT_TRUE(ok) << where;
                EXPECT_EQ(op(k, xs[i], 0, ok), asReturned(pubs[i])) << where << " public, value " << i;
                EXPECT_TRUE(ok) << where;
                EXPECT_EQ(op(k, sigs[i], 0, ok), asReturned(xs[i])) << where << " round trip, value " << i;
                EXPECT_TRUE(ok) << where;
            }
            LogNull log;
            bool matched = false;
            EXPECT_TRUE(rsaVerifyDigest(reinterpret_cast<const unsigned char *>(theirSig.data()),
                                        static_cast<uint32_t>(theirSig.size()),
                                        reinterpret_cast<const unsigned char *>(digest.data()), 32, kHashSha256,
                                        matched, k, log));
            EXPECT_TRUE(matched) << where << ": openssl's signature";
            DataBuffer plain;
            EXPECT_TRUE(rsaDecrypt(reinterpret_cast<const unsigned char *>(theirCt.data()),
                                   static_cast<uint32_t>(theirCt.size()), nullptr, 0, kHashSha1, 1, false, k, 1, plain,
                                   false, log));
            EXPECT_EQ(str(plain), "a secret of a few bytes") << where << ": openssl's ciphertext";
            // Our signature and ciphertext, judged by openssl.
            DataBuffer sig, ct;
            ASSERT_TRUE(rsaSignDigest(reinterpret_cast<const unsigned char *>(digest.data()), 32, kHashSha256, k, sig,
                                      log))
                << where;
            const std::string msg = std::string("ours on ") + pathName(path);
            ASSERT_TRUE(rsaEncrypt(reinterpret_cast<const unsigned char *>(msg.data()),
                                   static_cast<uint32_t>(msg.size()), nullptr, 0, kHashSha1, 1, k, 0, ct, false, log))
                << where;
            // PKCS#1 v1.5 signatures are deterministic: ours is openssl's, byte for byte.
            EXPECT_EQ(str(sig), theirSig) << where << ": our signature";
            qbtest::writeFile(dir / "oursig", str(sig));
            qbtest::writeFile(dir / "ourct", str(ct));
            const auto judged = qbtest::run("openssl pkeyutl -decrypt -inkey " + shellQuote(key) + " -in " +
                                            shellQuote(dir / "ourct"));
            EXPECT_EQ(judged.exitCode, 0) << where;
            EXPECT_EQ(judged.out, msg) << where << ": our ciphertext";
        }
        EXPECT_EQ(qbtest::run("openssl pkeyutl -verify -pubin -inkey " + shellQuote(pub) + " -pkeyopt digest:sha256 -in " +
                              shellQuote(dir / "dg") + " -sigfile " + shellQuote(dir / "oursig") + " >/dev/null")
                      .exitCode,
                  0)
            << bits << ": our signature, judged by openssl";
    }
}

TEST(RsaArithmetic, BlindedPrivateOperationsStayDeterministicAndFaultsAreRefused)
{
    qbtest::TempDir dir;
    const std::string key = dir / "k.pem";
    ASSERT_EQ(qbtest::run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + shellQuote(key) +
                          " 2>/dev/null")
                  .exitCode,
              0);
    RsaKey k;
    ASSERT_TRUE(loadKey(key, k));
    const std::string x = std::string(1, '\0') + qbtest::randomBytes(255, 77);
    bool ok = false;
    const std::string first = op(k, x, 1, ok);
    ASSERT_TRUE(ok);
    // More uses than one blinding factor serves: each answer is the same.
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(op(k, x, 1, ok), first) << i;
        EXPECT_TRUE(ok);
    }
    // A CRT exponent that does not belong to the key would give a wrong
    // answer, one that reveals a prime; it is refused instead.
    ASSERT_EQ(mp_add_d(&k.dP, 2, &k.dP), MP_OKAY);
    DataBuffer out;
    Logger log;
    EXPECT_FALSE(rsaExptMod(reinterpret_cast<const unsigned char *>(x.data()), 256, 1, k, true, out, log));
    EXPECT_EQ(out.getSize(), 0u);
}

// Moduli of every word count that has its own unrolled kernels (16, 24, 32,
// 48, 64) and of counts that take the loops (8, 11): all ones (every carry
// runs the whole row), the top bit and one, and random with an all-ones top
// word; bases at m - 1, m - 2, 2, 2^(64N-1) mod m and random; exponents short
// (square and multiply, down to 1 and 0) and long (the window table). Python
// makes the cases and their answers in one run; each path must give them all.
TEST(RsaArithmetic, WordKernelsAtCarryEdges)
{
    PathRestorer restore;
    const auto judged = qbtest::run("python3 -c " + shellQuote(R"PY(
import random
rnd = random.Random(2024)
for n in (8, 11, 16, 24, 32, 48, 64):
    b = 64 * n
    mods = [(1 << b) - 1, (1 << (b - 1)) + 1,
            (((1 << 64) - 1) << (b - 64)) | rnd.getrandbits(b - 64) | 1]
    for m in mods:
        for x in (m - 1, m - 2, 2, (1 << (b - 1)) % m, rnd.randrange(m)):
            for e in (65537, 2, 1, 0, (1 << 96) - 1, rnd.getrandbits(96) | (1 << 95)):
                print(n, '%x %x %x %x' % (m, x, e, pow(x, e, m)))
)PY"));
    ASSERT_EQ(judged.exitCode, 0);
    struct Case {
        int words;
        std::string m, x, e, y;
    };
    std::vector<Case> cases;
    std::istringstream lines(judged.out);
    Case c;
    while (lines >> c.words >> c.m >> c.x >> c.e >> c.y)
        cases.push_back(c);
    ASSERT_EQ(cases.size(), 7u * 3 * 5 * 6);
    mp_int m, x, e, want, got;
    ASSERT_EQ(mp_init_multi(&m, &x, &e, &want, &got, nullptr), MP_OKAY);
    for (MontPath path : pathsHere()) {
        ASSERT_TRUE(montUsePath(path));
        int wrong = 0;
        for (const Case &k : cases) {
            ASSERT_EQ(mp_read_radix(&m, k.m.c_str(), 16), MP_OKAY);
            ASSERT_EQ(mp_read_radix(&x, k.x.c_str(), 16), MP_OKAY);
            ASSERT_EQ(mp_read_radix(&e, k.e.c_str(), 16), MP_OKAY);
            ASSERT_EQ(mp_read_radix(&want, k.y.c_str(), 16), MP_OKAY);
            ASSERT_EQ(montExptMod(x, e, m, got), MontResult::Done) << k.words << " words";
            if (mp_cmp(&got, &want) != MP_EQ && ++wrong <= 5)
                ADD_FAILURE() << pathName(path) << ", " << k.words << " words: " << k.x << "^" << k.e << " mod "
                              << k.m;
        }
        EXPECT_EQ(wrong, 0) << pathName(path);
    }
    mp_clear_multi(&m, &x, &e, &want, &got, nullptr);
}
