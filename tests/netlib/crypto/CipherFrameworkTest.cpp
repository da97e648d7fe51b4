// The rules the ciphers share and where each departs: key-length clamping,
// padding added and checked, chunked runs equal to whole-buffer runs, the
// caller's input left as it was, AES counter mode, and keys wiped when an
// object goes.
#include "CipherTestUtil.h"
#include "netlib/base/Logger.h"
#include "netlib/crypto/BlockCipher.h"
#include "netlib/crypto/Blowfish2.h"
#include "netlib/crypto/BlowfishOld.h"
#include "netlib/crypto/Rijndael.h"
#include "netlib/crypto/TesvarnArc4.h"
#include "netlib/crypto/TesvarnDes.h"
#include "netlib/crypto/TesvarnRc2.h"
#include "netlib/crypto/TwoFish.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

using namespace cipher_test;

namespace {
// A log that keeps its error lines and named values, to check what is logged.
class RecordingLog : public LogBase {
public:
    // The E: and I: prefixes keep errors apart from information, and logData adds name=value
    // without a prefix. Entries stay in call order, so a test can search for an error line
    // directly followed by its value.
    bool logError(const char *t) override { text += std::string("E:") + t + "\n"; return true; }
    bool logInfo(const char *t) override { text += std::string("I:") + t + "\n"; return true; }
    bool logData(const char *n, const char *v) override { text += std::string(n) + "=" + v + "\n"; return true; }
    std::string text;
};

// The 32 bytes all differ, so a shorter key cut from the front cannot be confused with another
// part. Shorter keys in these tests are mostly prefixes of this one.
const std::string kKey32 = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const std::string kIv16 = unhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");

// One configured cipher of each block class behind the same calls, for the
// rules they share. Each call makes a fresh object with the same settings.
struct BlockCase {
    const char *name;
    // Block size in bytes; the tests derive their data lengths from it.
    int block;
    // Because each call builds its own object, decryption cannot profit from an IV or key schedule
    // left behind by the encryption.
    std::function<std::string(bool encrypt, const std::string &data, int scheme, bool ecb)> whole;
};

// Runs one whole-buffer operation and returns the result as a string; a refused operation shows up
// as "<null>". Each use also checks that the cipher did not pad or transform the caller's buffer
// in place.
template <class C> std::string runWhole(C &c, bool encrypt, const std::string &data)
{
    DataBuffer in = db(data);
    LogNull log;
    std::string r = take(encrypt ? c.encryptDb(in, log) : c.decryptDb(in, log));
    EXPECT_EQ(str(in), data) << "the caller's input changed";
    return r;
}

const std::vector<BlockCase> &blockCases()
{
    static const std::vector<BlockCase> v = {
        {"aes", 16,
         [](bool e, const std::string &d, int scheme, bool ecb) {
             Rijndael c;
             c.setKeyLength(256);
             DataBuffer k = db(kKey32);
             c.setKeyDb(k);
             ecb ? c.setModeEcb() : c.setModeCbc();
             c.setIV(reinterpret_cast<const unsigned char *>(kIv16.data()));
             c.setPaddingScheme(scheme);
             return runWhole(c, e, d);
         }},
        {"des3", 8,
         [](bool e, const std::string &d, int scheme, bool ecb) {
             TesvarnDes c;
             DataBuffer k = db(kKey32.substr(0, 24)), iv = db(kIv16.substr(0, 8));
             LogNull log;
             c.setKey(k, 168, log);
             // DES takes its mode as a number: 1 is ECB and 0 is CBC; the later tests use 2 for
             // CFB.
             c.setMode(ecb ? 1 : 0);
             c.setIV(iv);
             c.setPaddingScheme(scheme);
             return runWhole(c, e, d);
         }},
        {"rc2", 8,
         [](bool e, const std::string &d, int scheme, bool ecb) {
             TesvarnRc2 c;
             DataBuffer k = db(kKey32.substr(0, 16)), iv = db(kIv16.substr(0, 8));
             // The key is given as 16 bytes with 128 effective bits; RC2 treats the two as
             // separate settings.
             c.setKey(k, 16, 128);
             c.setEcb(ecb ? 1 : 0);
             c.setIV(iv);
             c.setPaddingScheme(scheme);
             return runWhole(c, e, d);
         }},
        {"twofish", 16,
         [](bool e, const std::string &d, int scheme, bool ecb) {
             TwoFish c;
             DataBuffer k = db(kKey32);
             c.setKeyBytes(k);
             ecb ? c.setModeEcb() : c.setModeCbc();
             c.setIV(reinterpret_cast<const unsigned char *>(kIv16.data()));
             c.setPaddingScheme(scheme);
             return runWhole(c, e, d);
         }},
        {"blowfish2", 8,
         [](bool e, const std::string &d, int scheme, bool ecb) {
             Blowfish2 c;
             DataBuffer k = db(kKey32.substr(0, 16));
             c.setKeyBytes(k);
             ecb ? c.setModeEcb() : c.setModeCbc();
             c.setIV(reinterpret_cast<const unsigned char *>(kIv16.data()));
             c.setPaddingScheme(scheme);
             return runWhole(c, e, d);
         }},
        {"blowfish", 8,
         [](bool e, const std::string &d, int scheme, bool) {
             // This lambda ignores the ecb argument, so both passes of an ECB/CBC loop run the
             // same BlowfishOld settings.
             BlowfishOld c;
             DataBuffer k = db(kKey32.substr(0, 16));
             c.setKeyBytes(k);
             c.setPaddingScheme(scheme);
             return runWhole(c, e, d);
         }},
    };
    return v;
}

TEST(CipherFramework, PaddingAddedPerSchemeAndRemovedOnlyForZeroAndOne)
{
    for (const BlockCase &c : blockCases()) {
        const uint32_t b = static_cast<uint32_t>(c.block);
        for (bool ecb : {true, false}) {
            for (int scheme : {0, 1, 2, 3, 4}) {
                // The lengths cover a nearly empty block, one byte short of a block, an exact
                // block, a block and a bit, and several exact blocks. The exact ones matter most,
                // since there the schemes differ in whether they add anything.
                for (uint32_t n : {1u, b - 1, b, b + 3, 3 * b}) {
                    const std::string pt = qbtest::randomBytes(n, n + 100 * scheme);
                    const std::string ct = c.whole(true, pt, scheme, ecb);
                    // Schemes 0 and 1 add at least one byte even to whole blocks, because the
                    // count in the last byte must be there to remove. The others only fill up a
                    // partial block.
                    const bool adds = scheme <= 1 || n % b;
                    // With 16-byte blocks, 16 bytes become 32 under scheme 0 but stay 16 under
                    // scheme 3, and 19 bytes become 32 under both.
                    const uint32_t want = scheme <= 1 ? (n / b + 1) * b : adds ? (n + b - 1) / b * b : n;
                    ASSERT_EQ(ct.size(), want) << c.name << " scheme " << scheme << " n " << n;
                    const std::string back = c.whole(false, ct, scheme, ecb);
                    if (scheme <= 1) {
                        EXPECT_EQ(back, pt) << c.name << " scheme " << scheme << " n " << n;
                    } else {
                        // Schemes 2 to 4 cannot be told from data: the fill comes back.
                        EXPECT_EQ(back.substr(0, n), pt) << c.name << " scheme " << scheme << " n " << n;
                        EXPECT_EQ(back.size(), want);
                        // Scheme 3 fills with zeros and scheme 4 with spaces. For scheme 2 only
                        // the length is checked, not the fill.
                        if (scheme >= 3 && back.size() > n) {
                            EXPECT_EQ(back.substr(n), std::string(want - n, scheme == 3 ? '\0' : ' '));
                        }
                    }
                }
            }
        }
    }
}

// Decrypting data whose padding is not what scheme 0 or 1 writes is refused,
// never returned as plaintext: a last byte of 0, a last byte larger than the
// block, and (scheme 0) pad bytes that differ.
TEST(CipherFramework, BadPaddingFailsTheDecryption)
{
    for (const BlockCase &c : blockCases()) {
        const uint32_t b = static_cast<uint32_t>(c.block);
        // Each test text is exactly two blocks long, so encrypting it under scheme 3 adds nothing
        // and its last bytes are what the padding check will see.
        std::string lastZero = qbtest::randomBytes(2 * b, 5);
        lastZero.back() = 0;
        // One more than the block size, so 17 for 16-byte and 9 for 8-byte ciphers: the smallest
        // count that no valid pad can have.
        std::string tooLarge = std::string(2 * b - 1, 'x') + static_cast<char>(b + 1);
        // The count of 3 is plausible, but the middle pad byte is 2. Only a check of all the pad
        // bytes can notice this.
        std::string differing = std::string(2 * b - 3, 'x') + "\x03\x02\x03";
        std::string good = std::string(2 * b - 3, 'x') + "\x03\x03\x03";
        for (bool ecb : {true, false}) {
            // Build ciphertexts of chosen "plaintexts" with no padding of their own.
            auto enc = [&](const std::string &p) { return c.whole(true, p, 3, ecb); };
            for (int scheme : {0, 1}) {
                EXPECT_EQ(c.whole(false, enc(lastZero), scheme, ecb), "<null>") << c.name << scheme;
                EXPECT_EQ(c.whole(false, enc(tooLarge), scheme, ecb), "<null>") << c.name << scheme;
                // The counterpart to the refusals: a text built in the same way with a proper pad
                // of three must decrypt, so the failures above come from the pad and not from how
                // the ciphertext was made.
                EXPECT_EQ(c.whole(false, enc(good), scheme, ecb), good.substr(0, 2 * b - 3)) << c.name << scheme;
            }
            EXPECT_EQ(c.whole(false, enc(differing), 0, ecb), "<null>") << c.name;
            // Scheme 1's pad bytes are random, so only the count is checked.
            EXPECT_EQ(c.whole(false, enc(differing), 1, ecb), differing.substr(0, 2 * b - 3)) << c.name;
        }
    }
}

TEST(CipherFramework, WrongKeysAreRefusedByThePaddingCheck)
{
    // 200 random keys against one ciphertext. A wrong key passes only when its
    // garbage happens to end in a well-formed pad (about 1 in 256 for scheme
    // 0); every other one is refused with the reason, and nothing is output.
    Rijndael right;
    // The text has 28 bytes, so padding brings the ciphertext to two blocks.
    DataBuffer k = db(kKey32), pt = db("attack at dawn, bring snacks");
    right.setKeyDb(k);
    LogNull log;
    DataBuffer ct;
    ASSERT_TRUE(right.encryptInto(pt, ct, log));
    int refused = 0;
    for (uint32_t i = 0; i < 200; ++i) {
        Rijndael wrong;
        DataBuffer wk = db(qbtest::randomBytes(32, i + 1));
        wrong.setKeyDb(wk);
        DataBuffer out;
        RecordingLog rlog;
        // A fresh output buffer and log for each key, so that the size and text checked below
        // belong to this attempt alone.
        if (!wrong.decryptInto(ct, out, rlog)) {
            ++refused;
            EXPECT_EQ(out.getSize(), 0u);
            EXPECT_NE(rlog.text.find("valid padding"), std::string::npos);
        }
    }
    // At about 1 in 256, fewer than one of the 200 keys is expected to pass by luck. Allowing ten
    // leaves ample room for chance, yet would expose a padding check that is skipped.
    EXPECT_GE(refused, 190);
}

TEST(CipherFramework, EmptyInputGivesEmptyResult)
{
    // Empty input is a case of its own: scheme 0 would otherwise turn 0 bytes into a full block of
    // padding. The result is an empty buffer, not the null result of a failure.
    for (const BlockCase &c : blockCases())
        for (bool encrypt : {true, false})
            EXPECT_EQ(c.whole(encrypt, "", 0, false), "") << c.name;
    RecordingLog log;
    Rijndael r;
    DataBuffer empty;
    EXPECT_EQ(take(r.decryptDb(empty, log)), "");
    EXPECT_NE(log.text.find("Input data size is 0."), std::string::npos);
}

// First + middle + last chunks equal the whole-buffer operation, with the
// chaining carried as each class carries it.
TEST(CipherFramework, ChunkedRunsEqualWholeBuffer)
{
    // 100 is no multiple of 8 or 16, so the last chunk ends in a partial block and has to be
    // padded.
    const std::string data = qbtest::randomBytes(100, 9);
    LogNull log;
    // Cuts after two and after five blocks. For 16-byte blocks that is 32, 48 and 20 bytes; for
    // 8-byte blocks 16, 24 and 60. The first two must be whole blocks, as only the last chunk is
    // padded.
    auto cut = [&](size_t b) { return std::vector<std::string>{data.substr(0, 2 * b), data.substr(2 * b, 3 * b), data.substr(5 * b)}; };
    {
        Rijndael c;
        DataBuffer k = db(kKey32);
        c.setKeyDb(k);
        c.setIV(reinterpret_cast<const unsigned char *>(kIv16.data()));
        const std::string whole = runWhole(c, true, data);
        auto parts = cut(16);
        DataBuffer p0 = db(parts[0]), p1 = db(parts[1]), p2 = db(parts[2]), chain;
        // The same object did the whole-buffer run just before, so this also shows that such a run
        // leaves the IV of a Rijndael unchanged.
        std::string out = take(c.encryptFirstChunk(p0, log));
        // encryptFirstChunk of Rijndael returns no chain, so the caller takes the last ciphertext
        // block itself. The same is done again after the middle chunk; passing the old block on
        // would make the next chunk differ from the whole-buffer result.
        chain = db(out.substr(out.size() - 16));
        std::string mid = take(c.encryptMiddleChunk(p1, chain, log));
        chain = db(mid.substr(mid.size() - 16));
        out += mid + take(c.encryptLastChunk(p2, chain, log));
        EXPECT_EQ(hex(out), hex(whole));
        // And back in chunks through the chain block (the encrypting chunks moved the object's IV on).
        c.setIV(reinterpret_cast<const unsigned char *>(kIv16.data()));
        // Carries the last ciphertext block from one call to the next. It starts uninitialised, so
        // the first chunk has to write it before the middle chunk reads it.
        unsigned char block[16];
        // The cuts fall at 32 and 80 of the 112 ciphertext bytes, leaving the last two blocks, and
        // with them the padding, to decryptLastChunk.
        DataBuffer c0 = db(whole.substr(0, 32)), c1 = db(whole.substr(32, 48)), c2 = db(whole.substr(80));
        std::string back = take(c.decryptFirstChunk(c0, block, log));
        back += take(c.decryptMiddleChunk(c1, block, log));
        back += take(c.decryptLastChunk(c2, block, log));
        EXPECT_EQ(back, data);
    }
    // For classes that keep the chain buffer up to date themselves: the caller only passes the
    // same one along. The whole-buffer run and the chunks share one object, so this works only for
    // classes whose IV is not moved on by a whole run.
    auto chained = [&](auto &c, size_t b, const char *name) {
        const std::string whole = runWhole(c, true, data);
        auto parts = cut(b);
        DataBuffer p0 = db(parts[0]), p1 = db(parts[1]), p2 = db(parts[2]), chain;
        std::string out = take(c.encryptFirstChunk(p0, chain, log));
        out += take(c.encryptMiddleChunk(p1, chain, log));
        out += take(c.encryptLastChunk(p2, chain, log));
        EXPECT_EQ(hex(out), hex(whole)) << name;
        // Sixteen bytes are enough for both block sizes used with this helper.
        unsigned char block[16] = {};
        DataBuffer c0 = db(whole.substr(0, 2 * b)), c1 = db(whole.substr(2 * b, 3 * b)), c2 = db(whole.substr(5 * b));
        std::string back = take(c.decryptFirstChunk(c0, block, log));
        back += take(c.decryptMiddleChunk(c1, block, log));
        back += take(c.decryptLastChunk(c2, block, log));
        EXPECT_EQ(back, data) << name;
    };
    // Modes 0, 1 and 2 are CBC, ECB and CFB. Unlike the ciphers tested through the helper above,
    // DES is only checked in the encrypting direction here.
    for (int mode : {0, 1, 2}) {
        TesvarnDes d;
        DataBuffer k = db(kKey32.substr(0, 24)), iv = db(kIv16.substr(0, 8));
        d.setKey(k, 168, log);
        d.setMode(mode);
        d.setIV(iv);
        TesvarnDes fresh; // whole-buffer runs move the IV on, so the chunks get an object of their own
        fresh.setKey(k, 168, log);
        fresh.setMode(mode);
        fresh.setIV(iv);
        const std::string whole = runWhole(d, true, data);
        auto parts = cut(8);
        DataBuffer p0 = db(parts[0]), p1 = db(parts[1]), p2 = db(parts[2]), chain;
        std::string out = take(fresh.encryptFirstChunk(p0, chain, log));
        out += take(fresh.encryptMiddleChunk(p1, chain, log));
        out += take(fresh.encryptLastChunk(p2, chain, log));
        EXPECT_EQ(hex(out), hex(whole)) << "des mode " << mode;
    }
    TwoFish tf;
    DataBuffer k32 = db(kKey32), k16 = db(kKey32.substr(0, 16));
    tf.setKeyBytes(k32);
    tf.setIV(reinterpret_cast<const unsigned char *>(kIv16.data()));
    chained(tf, 16, "twofish");
    for (int mode : {0, 1, 2}) {
        Blowfish2 bf;
        bf.setKeyBytes(k16);
        mode == 0 ? bf.setModeCbc() : mode == 1 ? bf.setModeEcb() : bf.setModeCfb();
        bf.setIV(reinterpret_cast<const unsigned char *>(kIv16.data()));
        chained(bf, 8, "blowfish2");
    }
    {
        // These chunk calls take no chain buffer at all, and one object serves both the whole run
        // and the chunks.
        BlowfishOld old;
        old.setKeyBytes(k16);
        const std::string whole = runWhole(old, true, data);
        DataBuffer p0 = db(data.substr(0, 16)), p1 = db(data.substr(16, 24)), p2 = db(data.substr(40));
        std::string out = take(old.encryptFirstChunk(p0, log));
        out += take(old.encryptMiddleChunk(p1, log));
        out += take(old.encryptLastChunk(p2, log));
        EXPECT_EQ(hex(out), hex(whole));
    }
    {
        // Two objects with the same key are needed because RC4 moves along its keystream with each
        // byte; a second run on one object would continue where the first stopped.
        TesvarnArc4 one, pieces;
        one.setKey(k16, 16);
        pieces.setKey(k16, 16);
        // The empty piece between the two parts must not advance or reset the keystream, or the 90
        // bytes after it would come out wrong.
        DataBuffer all = db(data), a = db(data.substr(0, 10)), none, b = db(data.substr(10));
        const std::string whole = take(one.crypt(all));
        std::string out = take(pieces.crypt(a));
        out += take(pieces.crypt(none));
        out += take(pieces.crypt(b));
        EXPECT_EQ(out, whole);
    }
}

TEST(CipherFramework, KeyLengthRules)
{
    Rijndael r;
    TwoFish t;
    Blowfish2 b;
    BlowfishOld o;
    // setKeyLength returns the length actually taken. AES and Twofish round up to 128, 192 or 256,
    // while the Blowfish classes go down to a multiple of 8 bits: 193 gives 256 for the first two
    // and 192 for the others. The Blowfish classes share the upper limit of 448 but differ in the
    // lower one, 32 against 40.
    const struct {
        int in, aes, twofish, bf2, bfOld;
    } cases[] = {{0, 128, 128, 32, 40},      {20, 128, 128, 32, 40},     {33, 128, 128, 32, 40},
                 {128, 128, 128, 128, 128},  {129, 192, 192, 128, 128},  {192, 192, 192, 192, 192},
                 {193, 256, 256, 192, 192},  {512, 256, 256, 448, 448},  {1000, 256, 256, 448, 448}};
    for (const auto &c : cases) {
        EXPECT_EQ(r.setKeyLength(c.in), c.aes) << c.in;
        EXPECT_EQ(t.setKeyLength(c.in), c.twofish) << c.in;
        EXPECT_EQ(b.setKeyLength(c.in), c.bf2) << c.in;
        EXPECT_EQ(o.setKeyLength(c.in), c.bfOld) << c.in;
    }
    LogNull log;
    // Requests round down to a variant: below 112 gives 56, from 112 to 167 gives 112, and from
    // 168 on gives 168.
    const struct {
        int bits, variant;
    } des[] = {{40, 56}, {64, 56}, {100, 56}, {112, 112}, {128, 112}, {167, 112}, {168, 168}, {192, 168}};
    for (const auto &c : des) {
        TesvarnDes d;
        // Five bytes are too few for each variant, so the cipher has to extend the key, and must
        // do that in a copy.
        DataBuffer k = db(kKey32.substr(0, 5));
        d.setKey(k, c.bits, log);
        EXPECT_EQ(d.getKeyLength(), c.variant) << c.bits;
        EXPECT_EQ(k.getSize(), 5u) << "the caller's key keeps its length";
    }
    // Byte length is held to 1 to 128. An effective length of 0 bits means the full 1024, which is
    // also the upper limit, so 2000 becomes 1024 too.
    const struct {
        int bytes, bits, wantBytes, wantBits;
    } rc2[] = {{0, 0, 1, 1024}, {200, 2000, 128, 1024}, {16, 128, 16, 128}};
    for (const auto &c : rc2) {
        TesvarnRc2 x;
        DataBuffer k = db(kKey32);
        x.setKey(k, c.bytes, c.bits);
        EXPECT_EQ(x.getKeyLength(), c.wantBytes);
        EXPECT_EQ(x.getEffectiveBits(), c.wantBits);
    }
    // RC4 keys are held to 1 to 256 bytes: a length of 0 is raised to 1, and 300 is cut to 256.
    TesvarnArc4 a0, a300;
    DataBuffer k = db(std::string(300, 'k'));
    a0.setKey(k, 0);
    a300.setKey(k, 300);
    EXPECT_EQ(a0.getKeyLength(), 1);
    EXPECT_EQ(a300.getKeyLength(), 256);
}

TEST(CipherFramework, ShortKeysAreZeroPaddedLongOnesCut)
{
    LogNull log;
    // Encrypts one fixed block in ECB with scheme 3, which adds no padding to a full block. No IV
    // or random fill enters the result, so equal outputs stand for equal effective keys.
    auto aesEcb = [&](const std::string &key, int bits) {
        Rijndael c;
        c.setKeyLength(bits);
        c.setModeEcb();
        c.setPaddingScheme(3);
        c.setKeyBytes(reinterpret_cast<const unsigned char *>(key.data()), static_cast<uint32_t>(key.size()));
        return runWhole(c, true, std::string(16, 'p'));
    };
    EXPECT_EQ(aesEcb(kKey32.substr(0, 10), 128), aesEcb(kKey32.substr(0, 10) + std::string(6, '\0'), 128));
    // 40 bytes are cut to the 32 that 256 bits allow, so the eight extra bytes have no influence.
    EXPECT_EQ(aesEcb(kKey32 + "12345678", 256), aesEcb(kKey32, 256));
    auto twofish = [&](const std::string &key, int bits) {
        TwoFish c;
        c.setKeyLength(bits);
        c.setModeEcb();
        c.setPaddingScheme(3);
        DataBuffer k = db(key);
        c.setKeyBytes(k);
        return runWhole(c, true, std::string(16, 'p'));
    };
    const std::string k20 = kKey32.substr(0, 20);
    // The configured length decides what happens to the same 20 bytes: at 128 bits the last four
    // are dropped, at 256 bits twelve zeros are added.
    EXPECT_EQ(twofish(k20, 128), twofish(k20.substr(0, 16), 128));
    EXPECT_EQ(twofish(k20, 256), twofish(k20 + std::string(12, '\0'), 256));
    // Single DES from a 5-byte key is those bytes and three zeros; triple DES
    // with one key three times is single DES.
    auto des = [&](const std::string &key, int bits) {
        TesvarnDes c;
        DataBuffer k = db(key);
        c.setKey(k, bits, log);
        c.setPaddingScheme(3);
        return runWhole(c, true, std::string(16, 'p'));
    };
    const std::string k8 = kKey32.substr(0, 8);
    EXPECT_EQ(des(kKey32.substr(0, 5), 56), des(kKey32.substr(0, 5) + std::string(3, '\0'), 56));
    // Triple DES encrypts, decrypts and encrypts again, so with three equal keys the first two
    // steps cancel out and one single DES encryption remains.
    EXPECT_EQ(des(k8 + k8 + k8, 168), des(k8, 56));
    // The two-key variant uses the first key again as the third.
    EXPECT_EQ(des(kKey32.substr(0, 16), 112), des(kKey32.substr(0, 16) + k8, 168));
    // Blowfish takes its key cyclically: 4 bytes at 32 bits equal them twice at 64.
    auto bf = [&](const std::string &key, int bits) {
        Blowfish2 c;
        c.setKeyLength(bits);
        DataBuffer k = db(key);
        c.setKeyBytes(k);
        c.setPaddingScheme(3);
        return runWhole(c, true, std::string(16, 'p'));
    };
    // If short Blowfish keys were filled with zeros like the others, these two results would
    // differ.
    EXPECT_EQ(bf("abcd", 32), bf("abcdabcd", 64));
}

TEST(CipherFramework, DeparturesOfSingleClasses)
{
    LogNull log;
    // The NTLM use of DES: CBC, scheme 3, 8-byte key at 56 bits, one block in, one block out.
    {
        TesvarnDes d;
        DataBuffer k = db(kKey32.substr(0, 8)), in = db("chalenge");
        d.setMode(0);
        d.setPaddingScheme(3);
        d.setKey(k, 56, log);
        // Exactly 8 bytes must come back; an added padding block would make it 16.
        EXPECT_EQ(take(d.encryptDb(in, log)).size(), 8u);
    }
    // DES decryption ignores a trailing partial block, except in CFB, where it is zero-extended.
    {
        // 20 bytes are two DES blocks and four left over, so the results are 16 bytes when the
        // rest is dropped and 24 when it is filled up.
        const std::string ct = qbtest::randomBytes(20, 3);
        for (int mode : {0, 2}) {
            TesvarnDes d;
            DataBuffer k = db(kKey32.substr(0, 24)), in = db(ct);
            d.setKey(k, 168, log);
            d.setMode(mode);
            d.setPaddingScheme(3);
            EXPECT_EQ(take(d.decryptDb(in, log)).size(), mode == 2 ? 24u : 16u);
            // The extension to 24 bytes in CFB must happen in a copy, not in the caller's buffer.
            EXPECT_EQ(in.getSize(), 20u);
        }
        TesvarnDes d;
        DataBuffer iv = db("1234567");
        d.setIV(iv); // fewer than 8 bytes change nothing: the zero IV stays
        DataBuffer k = db(kKey32.substr(0, 8)), in = db(std::string(8, 'z'));
        d.setKey(k, 56, log);
        d.setMode(0);
        d.setPaddingScheme(3);
        TesvarnDes e;
        e.setKey(k, 56, log);
        e.setMode(1);
        e.setPaddingScheme(3);
        // CBC with a zero IV changes nothing on the first block, so it must equal ECB here. Had
        // the 7 bytes been taken as an IV, the two would differ.
        EXPECT_EQ(take(d.encryptDb(in, log)), take(e.encryptDb(in, log)));
    }
    // RC2 decrypts whole blocks only; setEcb(2) means CBC.
    {
        TesvarnRc2 r, cbc, two;
        // The 12-byte input has one whole block, so 8 bytes come out. The 16-byte text spans two
        // blocks, so that chaining affects the result; with a single block and a zero IV, ECB and
        // CBC would look the same.
        DataBuffer k = db(kKey32.substr(0, 16)), in = db(qbtest::randomBytes(12, 4)), pt = db(qbtest::randomBytes(16, 5));
        r.setKey(k, 16, 128);
        r.setPaddingScheme(3);
        EXPECT_EQ(take(r.decryptDb(in, log)).size(), 8u);
        cbc.setKey(k, 16, 128);
        two.setKey(k, 16, 128);
        two.setEcb(2);
        EXPECT_EQ(take(cbc.encryptDb(pt, log)), take(two.encryptDb(pt, log)));
    }
    // Blowfish2 refuses a ciphertext that is not whole blocks.
    {
        Blowfish2 b;
        DataBuffer k = db(kKey32.substr(0, 16)), in = db(qbtest::randomBytes(12, 6));
        b.setKeyBytes(k);
        RecordingLog rlog;
        EXPECT_EQ(take(b.decryptDb(in, rlog)), "<null>");
        // Expects the size right after the error line, so both the message and the order of the
        // two log calls are fixed by this check.
        EXPECT_NE(rlog.text.find("E:Blowfish2 input size not a multiple of 8 (the blowfish block size)\ninputSizeInBytes=12"),
                  std::string::npos)
            << rlog.text;
    }
    // BlowfishOld: 5 bytes pad to 8, 8 bytes to 16.
    {
        BlowfishOld o;
        DataBuffer k = db(kKey32.substr(0, 16)), five = db("12345"), eight = db("12345678");
        o.setKeyBytes(k);
        EXPECT_EQ(take(o.encryptDb(five, log)).size(), 8u);
        EXPECT_EQ(take(o.encryptDb(eight, log)).size(), 16u);
    }
    // Twofish and AES without setIV round-trip through their default IVs.
    {
        // Separate objects encrypt and decrypt, so the default IV has to be the same for each new
        // object and not random.
        TwoFish a, b;
        DataBuffer k = db(kKey32), pt = db("default iv");
        a.setKeyBytes(k);
        b.setKeyBytes(k);
        DataBuffer ct = db(take(a.encryptDb(pt, log)));
        EXPECT_EQ(take(b.decryptDb(ct, log)), "default iv");
    }
    // The swap option reverses each 32-bit word of the plaintext before the padding goes.
    {
        Rijndael e, d;
        // The last word is four equal bytes, so reversing it changes nothing. Scheme 3 keeps it in
        // the output, where it shows that the other three words were reversed each on its own:
        // ABCD becomes DCBA, but the words keep their places.
        DataBuffer k = db(kKey32), pt = db("ABCDEFGHIJKL\x04\x04\x04\x04");
        e.setKeyDb(k);
        e.setPaddingScheme(3);
        DataBuffer ct = db(take(e.encryptDb(pt, log)));
        d.setKeyDb(k);
        d.setPaddingScheme(3);
        d.setSwapOutputWords(true);
        EXPECT_EQ(take(d.decryptDb(ct, log)), "DCBAHGFELKJI\x04\x04\x04\x04");
    }
}

TEST(CipherFramework, AesCounterMode)
{
    LogNull log;
    Rijndael c;
    DataBuffer k = db(kKey32.substr(0, 16));
    c.setKeyLength(128);
    c.setModeCtr();
    c.setKeyDb(k);
    // The key has to be set before this call, which prepares the object for ctrXor.
    ASSERT_TRUE(c.makeKeyCtr());
    // The first keystream block is the encryption of the counter value 1 (little-endian).
    std::string data = qbtest::randomBytes(40, 11);
    std::string one = data;
    unsigned char counter[16] = {}, ks[16];
    // pos is the next unused byte of the keystream block. 16 means none is left, so the first call
    // starts by making a new block; counter, ks and pos together hold the stream position between
    // calls.
    int pos = 16;
    c.ctrXor(reinterpret_cast<unsigned char *>(one.data()), 40, counter, ks, pos, log);
    Rijndael ecb;
    ecb.setKeyLength(128);
    ecb.setModeEcb();
    ecb.setKeyDb(k);
    ecb.setPaddingScheme(3);
    // Builds counter blocks 1, 2 and 3 by hand, low byte first. Encrypting them in ECB gives 48
    // keystream bytes, enough for the 40 in the test. Starting at 1 reflects that the zero counter
    // is raised before its first use.
    std::string counters;
    for (unsigned char i = 1; i <= 3; ++i)
        counters += std::string(1, static_cast<char>(i)) + std::string(15, '\0');
    DataBuffer cb = db(counters);
    const std::string stream = take(ecb.encryptDb(cb, log));
    for (size_t i = 0; i < 40; ++i)
        ASSERT_EQ(static_cast<unsigned char>(one[i]), static_cast<unsigned char>(data[i] ^ stream[i])) << i;
    // Pieces of 7, 16 and 17 bytes continue the same stream.
    std::string pieces = data;
    unsigned char counter2[16] = {}, ks2[16];
    int pos2 = 16;
    size_t at = 0;
    // The pieces end at 7, 23 and 40, inside a keystream block each time, so the unused rest of a
    // block has to be carried over in ks2 and pos2.
    for (uint32_t n : {7u, 16u, 17u}) {
        c.ctrXor(reinterpret_cast<unsigned char *>(pieces.data()) + at, n, counter2, ks2, pos2, log);
        at += n;
    }
    EXPECT_EQ(pieces, one);
    // The carry stops at byte 7; bytes 8 to 15 never change.
    unsigned char full[16];
    std::memset(full, 0xFF, 8);
    std::memset(full + 8, 0x5A, 8);
    int p = 16;
    unsigned char byte = 0;
    // With p at 16 a single byte is enough to force one counter step, which here turns the eight
    // 0xFF bytes into zeros.
    c.ctrXor(&byte, 1, full, ks, p, log);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(full[i], 0);
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(full[i], 0x5A);
}

TEST(CipherFramework, AesBlockResultCodes)
{
    Rijndael c;
    unsigned char in[32] = {}, out[32];
    EXPECT_EQ(c.encryptBlocks(in, 256, out), -5); // never keyed
    DataBuffer k = db(kKey32), chain;
    c.setKeyDb(k);
    // Missing input counts as nothing to do and returns 0, unlike the negative codes for a wrong
    // state.
    EXPECT_EQ(c.encryptBlocks(nullptr, 256, out), 0);
    LogNull log;
    DataBuffer mid = db(std::string(32, 'm'));
    // Setting the key bytes alone does not ready the object for a middle chunk: without a first
    // chunk the result is empty.
    EXPECT_EQ(take(c.encryptMiddleChunk(mid, chain, log)), "");
    // The second argument picks the direction: 1 prepares for decryption. Encrypting then gives
    // -6, while decrypting returns the 256 bits processed, the unit of the length passed in.
    ASSERT_TRUE(c.makeKey(Rijndael::kModeCbc, 1));
    EXPECT_EQ(c.encryptBlocks(in, 256, out), -6);
    EXPECT_EQ(c.decryptBlocks(in, 256, out), 256);
    // Counter mode goes through ctrXor; the block functions refuse it with -1 even though the key
    // is ready.
    ASSERT_TRUE(c.makeKey(Rijndael::kModeCtr, 0));
    EXPECT_EQ(c.encryptBlocks(in, 256, out), -1);
    EXPECT_FALSE(c.makeKey(2, 0));
    RecordingLog rlog;
    DataBuffer ct = db(std::string(16, 'c'));
    c.setModeCtr();
    // Failure in this mode gives an empty result and a logged code, not the null result seen for
    // bad padding.
    EXPECT_EQ(take(c.decryptDb(ct, rlog)), "");
    EXPECT_NE(rlog.text.find("E:Decryption failed\nerror_code=-1"), std::string::npos) << rlog.text;
    // A middle chunk with an empty chain buffer chains from 16 zero bytes.
    Rijndael m;
    m.setKeyDb(k);
    DataBuffer first = db(std::string(16, 'a')), empty, again = db(std::string(16, 'a'));
    // Its result is not needed; the call is there to ready the object for encryptMiddleChunk,
    // which gave nothing above without it.
    take(m.encryptFirstChunk(first, log));
    const std::string fromZero = take(m.encryptMiddleChunk(again, empty, log));
    // The call fills the empty buffer with the zero block it started from but does not store its
    // last ciphertext block there. The caller has to update the chain before the next chunk.
    EXPECT_EQ(str(empty), std::string(16, '\0'));
    Rijndael z;
    z.setKeyDb(k);
    DataBuffer again2 = db(std::string(16, 'a'));
    // A first chunk without setIV gives the same bytes, so the default IV of Rijndael is sixteen
    // zeros.
    EXPECT_EQ(take(z.encryptFirstChunk(again2, log)), fromZero);
}

// Builds the object in a local array, uses it, destroys it and searches the array for the secret.
// The array outlives the object, so what the destructor left behind can still be read. Memory the
// object merely points to is not searched.
template <class C> bool storageHolds(const std::function<void(C &)> &use, const std::string &secret)
{
    alignas(C) unsigned char storage[sizeof(C)];
    C *c = new (storage) C;
    use(*c);
    // Placement new has no matching delete, so the destructor is called by hand; it must run
    // before the bytes are copied.
    c->~C();
    const std::string bytes(reinterpret_cast<const char *>(storage), sizeof storage);
    return bytes.find(secret) != std::string::npos;
}

TEST(CipherFramework, KeysAndSchedulesWipedOnDestruction)
{
    // The first round keys of AES and the key words of Twofish are the key
    // bytes themselves; after destruction they must be gone from the object.
    const std::string key = kKey32;
    LogNull log;
    std::function<void(Rijndael &)> useAes = [&](Rijndael &c) {
        DataBuffer k = db(key), in = db("x");
        c.setKeyDb(k);
        // Encrypting something makes sure the round keys have been worked out, so there is a
        // schedule to wipe and not just the key.
        take(c.encryptDb(in, log));
    };
    std::function<void(TwoFish &)> useTwofish = [&](TwoFish &c) {
        DataBuffer k = db(key), in = db("x");
        c.setKeyBytes(k);
        take(c.encryptDb(in, log));
    };
    // Checked against a control: while the object lives, the key is found.
    alignas(Rijndael) unsigned char live[sizeof(Rijndael)];
    Rijndael *r = new (live) Rijndael;
    useAes(*r);
    // Without this, a false from storageHolds could simply mean that the key was never stored
    // inside the object.
    EXPECT_NE(std::string(reinterpret_cast<const char *>(live), sizeof live).find(key.substr(0, 16)), std::string::npos);
    r->~Rijndael();
    EXPECT_FALSE(storageHolds(useAes, key.substr(0, 16)));
    EXPECT_FALSE(storageHolds(useTwofish, key.substr(0, 16)));
}

} // namespace
