// Published vectors of every digest (RFC 1319, RFC 1320, FIPS 180-4 examples),
// through the streaming classes, the one-shot forms and the dispatch by hash id,
// with and without the processor's SHA extensions and AVX2 SHA-512 code.
#include "netlib/NetTestUtil.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/XString.h"
#include "netlib/crypto/ClsCrypt.h"
#include "netlib/crypto/CryptNames.h"
#include "netlib/crypto/DigestStream.h"
#include "netlib/crypto/HashId.h"
#include "netlib/crypto/Md2.h"
#include "netlib/crypto/Md4.h"
#include "netlib/crypto/Sha1.h"
#include "netlib/crypto/Sha2.h"
#include "netlib/crypto/Sha512Avx2.h"
#include "netlib/crypto/ShaExtensions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using qbtest::hexLower;

namespace {
// 62 characters. MD4 needs one marker byte and 8 length bytes after the message, 71 in all, so its
// padding spills into a second 64-byte block.
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// 80 characters are five whole 16-byte MD2 blocks, so MD2 has to add a full block of padding; in
// MD4 they are one block and 16 bytes left over.
const std::string kDigits80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
// 56 bytes, which is 448 bits: with the marker byte and the 8-byte length that makes 65, one more
// than a 64-byte block holds, so SHA-1 and SHA-256 need two blocks.
const std::string kFips448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, which is 896 bits: the same step for SHA-384 and SHA-512, whose blocks are 128 bytes
// and whose length field is 16, since 112 + 1 + 16 = 129.
const std::string kFips896 = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
                             "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
// A million bytes are exactly 15625 blocks of 64, so SHA-1 and SHA-256 finish with a block of
// padding alone. The 128-byte digests end half way through a block, with 64 bytes left.
const std::string kMillionA(1000000, 'a');

// One message with the digest expected for it. The digest is compared as text with hexLower's
// result, so it has to be written in lower case.
struct Vector {
    const char *alg;
    std::string message;
    const char *digest;
};

// The table is built on the first call, when a test is already running. By then the
// namespace-scope strings it copies are constructed, whatever the order of static initialization
// across the program.
const std::vector<Vector> &vectors()
{
    static const std::vector<Vector> v = {
        // RFC 1319, appendix A.5
        {"md2", "", "8350e5a3e24c153df2275c9f80692773"},
        {"md2", "a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
        {"md2", "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
        {"md2", "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
        {"md2", "abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
        {"md2", kAlnum, "da33def2a42df13975352846c30338cd"},
        {"md2", kDigits80, "d5976f79d83d3a0dc9806c3c66f3efd8"},
        // RFC 1320, appendix A.5
        {"md4", "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"md4", "a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"md4", "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"md4", "message digest", "d9130a8164549fe818874806e1c7014b"},
        {"md4", "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"md4", kAlnum, "043f8582f241db351ce627e153e7f0e4"},
        {"md4", kDigits80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
        // FIPS 180 examples (one block, two blocks, a million 'a')
        {"sha1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1", kFips448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"sha1", kMillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"sha256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"sha256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"sha256", kFips448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"sha256", kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"sha384", "", "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
        {"sha384", "abc", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {"sha384", kFips896, "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {"sha384", kMillionA, "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
        {"sha512", "", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {"sha512", "abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"sha512", kFips896, "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
        {"sha512", kMillionA, "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    return v;
}

// MD4 has its own factory because hashAlgorithmId gives 1, the SHA-1 id, for "md4". Without the
// branch the MD4 vectors would be hashed with SHA-1.
DigestStream streamFor(const std::string &alg)
{
    if (alg == "md4")
        return DigestStream::md4();
    return DigestStream(hashAlgorithmId(alg.c_str()));
}

// Hashes the message through DigestStream in pieces of at most maxPiece bytes, cut by the given
// seed, and returns the digest in lower-case hex.
std::string streamed(const std::string &alg, const std::string &message, size_t maxPiece, uint32_t seed)
{
    DigestStream d = streamFor(alg);
    qbtest::feedInRandomPieces(message, maxPiece, seed, [&](const unsigned char *p, uint32_t n) { d.update(p, n); });
    // For an empty message a null pointer with length zero is passed as well, so the empty vectors
    // also show that such a call adds nothing and does no harm to the state.
    if (message.empty())
        d.update(nullptr, 0);
    // The buffer has room for the longest digest, but only digestLength() bytes become text: for
    // sha1 that is 20 bytes, or 40 characters.
    unsigned char out[DigestStream::kMaxDigestLength];
    d.final(out);
    return hexLower(out, static_cast<size_t>(d.digestLength()));
}

// Runs a check once with the processor's fast paths (the SHA extensions and
// the AVX2 SHA-384/512 code, where present) and once with the portable code.
template <class F> void withAndWithoutShaExtensions(F check)
{
    // Both switches are global to the process, not tied to one digest object, so whatever check()
    // creates runs under the setting of the current round.
    for (bool enabled : {true, false}) {
        setShaExtensionsEnabled(enabled);
        setSha512Avx2Enabled(enabled);
        // The trace lasts until the end of the round and is added to each failure message inside
        // check(), which tells the fast run from the portable one. The first round also names what
        // the processor lacks.
        SCOPED_TRACE(enabled ? std::string(shaExtensionsAvailable() ? "SHA extensions" : "no SHA extensions") +
                                   (sha512Avx2Available() ? ", AVX2 SHA-512" : ", no AVX2")
                             : std::string("portable"));
        // A fatal assertion inside check() returns only from check() itself, so the second round
        // and the lines that restore the switches still run.
        check();
    }
    // The loop ends with both fast paths off. Without these two lines the tests that run later in
    // the same process would exercise only the portable code.
    setShaExtensionsEnabled(true);
    setSha512Avx2Enabled(true);
}
} // namespace

TEST(DigestVectors, PublishedVectorsInPiecesOfAnySize)
{
    // The seed starts at 1 inside the lambda, so the fast round and the portable round use the
    // same seeds in the same order and can be compared case by case.
    withAndWithoutShaExtensions([] {
        uint32_t seed = 1;
        for (const Vector &v : vectors()) {
            // A limit of 1 feeds single bytes, 63 stays below a 64-byte block so that partial
            // blocks must be carried over, 200 can cross both the 64 and the 128-byte block, and
            // 1000000 allows very long pieces.
            for (size_t maxPiece : {size_t{1000000}, size_t{1}, size_t{63}, size_t{200}}) {
                // Only the million-byte messages are longer than 1000. Fed byte by byte they would
                // take a million update calls each.
                if (maxPiece == 1 && v.message.size() > 1000)
                    continue;
                EXPECT_EQ(streamed(v.alg, v.message, maxPiece, seed++), v.digest)
                    << v.alg << " of " << v.message.size() << " bytes, pieces up to " << maxPiece;
            }
        }
    });
}

TEST(DigestVectors, OneShotFormsAppend)
{
    DataBuffer out;
    // The buffer starts with three bytes of its own and then collects the digests of the whole
    // table, so a form that replaced the contents instead of appending would shift what is read
    // below.
    out.append("xyz", 3);
    for (const Vector &v : vectors()) {
        const auto *m = reinterpret_cast<const unsigned char *>(v.message.data());
        const auto n = static_cast<uint32_t>(v.message.size());
        DataBuffer db;
        db.append(m, n);
        const std::string alg = v.alg;
        // Marks where this vector's digest will begin. For the first vector it is 3; the digest of
        // "junk" takes bytes 3 to 18, before moves on by 16 to 19, and the digest under test is
        // bytes 19 to 34.
        uint32_t before = out.getSize();
        if (alg == "md2") {
            Md2 md2;
            md2.digestBytes(reinterpret_cast<const unsigned char *>("junk"), 4, out); // reuse: initialized again
            md2.digestDb(db, out);
            before += 16;
        } else if (alg == "md4") {
            Md4 md4;
            md4.digestUtf16(m, n, out); // the NTLM form hashes the bytes it is given
        } else if (alg == "sha1") {
            Sha1 sha1;
            sha1.digestBytes(reinterpret_cast<const unsigned char *>("junk"), 4, out);
            sha1.digestDb(db, out);
            before += 20;
        } else if (alg == "sha256") {
            sha256Db(db, out);
        } else if (alg == "sha384") {
            sha384Bytes(m, n, out);
        } else {
            // Every name not matched above ends up here, so an algorithm added to vectors() needs
            // its own branch, or its message is hashed with SHA-512.
            sha512Db(db, out);
        }
        // Takes everything from the mark to the end of the buffer, so surplus bytes after the
        // digest fail the comparison too.
        std::string got = hexLower(out.getData() + before, out.getSize() - before);
        EXPECT_EQ(got, v.digest) << alg << " of " << n << " bytes";
    }
}

TEST(DigestVectors, PaddingBoundariesEqualPython)
{
    // One or two padding blocks around each block size, against hashlib.
    qbtest::TempDir dir;
    // With 64-byte blocks 55 is the last length that pads within one block (55 + 1 + 8 = 64) and
    // 56 the first that needs another. With 128-byte blocks the step lies between 111 and 112 (111
    // + 1 + 16 = 128).
    std::string script = "import hashlib,sys\n"
                         "for n in [55,56,63,64,65,111,112,119,127,128,129]:\n"
                         "  m=bytes((i*7)&255 for i in range(n))\n"
                         "  print(n,' '.join(hashlib.new(a,m).hexdigest() for a in ['sha1','sha256','sha384','sha512']))\n";
    qbtest::writeFile(dir / "pad.py", script);
    auto r = qbtest::run("python3 " + qbtest::shellQuote(dir / "pad.py"));
    ASSERT_EQ(r.exitCode, 0);
    std::istringstream lines(r.out);
    size_t n;
    std::string expected[4];
    int rows = 0;
    // Each line holds the length and four digests in the order of the script's list; algs below
    // must keep that order. The message is rebuilt from the length with the script's formula, so
    // byte 37 is 259 & 255 = 3 on both sides.
    while (lines >> n >> expected[0] >> expected[1] >> expected[2] >> expected[3]) {
        ++rows;
        std::string m;
        for (size_t i = 0; i < n; ++i)
            m += static_cast<char>((i * 7) & 255);
        const char *algs[4] = {"sha1", "sha256", "sha384", "sha512"};
        withAndWithoutShaExtensions([&] {
            for (int a = 0; a < 4; ++a)
                EXPECT_EQ(streamed(algs[a], m, 1000, 9), expected[a]) << algs[a] << " of " << n << " bytes";
        });
    }
    // The loop simply stops at the first line it cannot read, so the count is what proves that all
    // eleven lengths were compared.
    EXPECT_EQ(rows, 11);
}

// The AVX2 code takes blocks in pairs and a last one alone: every count of
// blocks in one call, at every offset into the block buffer, gives the
// portable code's digest, and hashlib's.
TEST(DigestVectors, Sha512Avx2EqualsPortableForEveryBlockCount)
{
    if (!sha512Avx2Available())
        GTEST_SKIP() << "the processor has no AVX2 and BMI2";
    // The longest case below takes 127 + 1 + 8 * 128 = 1152 bytes, which this buffer covers with
    // 100 to spare.
    std::string m(128 * 9 + 100, '\0');
    // A fixed multiplier sequence, wrapping modulo 2^32, fills the message. It gives the same
    // bytes on every run, and bits 23 to 30 of each value become one byte.
    uint32_t x = 12345;
    for (char &c : m) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    // The first update leaves lead bytes in the block buffer. The second completes that block and
    // hands over the whole blocks behind it in a single call, which is what lets the AVX2 code
    // take them in pairs.
    auto digest = [&](int kind, size_t lead, size_t n) {
        Sha2 sha(kind);
        sha.update(reinterpret_cast<const unsigned char *>(m.data()), static_cast<uint32_t>(lead));
        sha.update(reinterpret_cast<const unsigned char *>(m.data()) + lead, static_cast<uint32_t>(n));
        unsigned char out[64];
        sha.final(out);
        return hexLower(out, static_cast<size_t>(sha.digestLength()));
    };
    std::string script = "import hashlib,sys\nm=open(sys.argv[1],'rb').read()\n";
    qbtest::TempDir dir;
    qbtest::writeFile(dir / "m", m);
    std::vector<std::pair<size_t, size_t>> cases;
    // The second length first fills up the started block, then adds whole ones: lead 100 with 3
    // blocks gives 28 + 384 = 412 bytes, and 512 in total. Each message therefore ends on a block
    // edge, and the padding has a block to itself.
    for (size_t lead : {size_t(0), size_t(1), size_t(100), size_t(127)})
        for (size_t blocks = 0; blocks <= 8; ++blocks)
            cases.emplace_back(lead, blocks * 128 + (lead ? 128 - lead : 0));
    // One output line for each case, SHA-384 before SHA-512. The loop that reads them walks cases
    // in the same order.
    for (const auto &c : cases)
        script += "print(hashlib.sha384(m[:" + std::to_string(c.first + c.second) + "]).hexdigest(), hashlib.sha512(m[:" +
                  std::to_string(c.first + c.second) + "]).hexdigest())\n";
    qbtest::writeFile(dir / "h.py", script);
    auto r = qbtest::run("python3 " + qbtest::shellQuote(dir / "h.py") + " " + qbtest::shellQuote(dir / "m"));
    ASSERT_EQ(r.exitCode, 0);
    std::istringstream lines(r.out);
    for (const auto &c : cases) {
        std::string want384, want512;
        ASSERT_TRUE(lines >> want384 >> want512);
        SCOPED_TRACE("lead " + std::to_string(c.first) + ", then " + std::to_string(c.second) + " bytes");
        setSha512Avx2Enabled(true);
        EXPECT_EQ(digest(Sha2::kSha384, c.first, c.second), want384);
        EXPECT_EQ(digest(Sha2::kSha512, c.first, c.second), want512);
        setSha512Avx2Enabled(false);
        EXPECT_EQ(digest(Sha2::kSha384, c.first, c.second), want384);
        EXPECT_EQ(digest(Sha2::kSha512, c.first, c.second), want512);
    }
    // The last case leaves the AVX2 code switched off; this keeps that setting from reaching later
    // tests.
    setSha512Avx2Enabled(true);
}

TEST(DigestVectors, StateBetweenCalls)
{
    const auto *abc = reinterpret_cast<const unsigned char *>("abc");
    unsigned char out[64];

    // Sha1 loads its initial values only in initialize().
    Sha1 raw;
    // Used straight after construction, so the result must differ from the digest of "abc".
    raw.process(abc, 3);
    raw.final(out);
    EXPECT_NE(hexLower(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    raw.initialize();
    raw.process(abc, 3);
    raw.final(nullptr); // nothing at all
    // The copy is taken in mid-message, with the three bytes of "abc" still waiting in the block
    // buffer. It must carry that state along to give the digest of "abc".
    Sha1 copy;
    copy.copy(raw);
    copy.final(out);
    EXPECT_EQ(hexLower(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // kFips448 begins with "abc", so skipping its first three bytes makes raw's whole input equal
    // to kFips448.
    raw.process(reinterpret_cast<const unsigned char *>(kFips448.data() + 3), static_cast<uint32_t>(kFips448.size() - 3));
    raw.final(out); // the original ran on after the copy was finished
    EXPECT_NE(hexLower(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");

    // Sha2 resets itself after final: two messages in a row.
    Sha2 sha(Sha2::kSha256);
    sha.update(abc, 3);
    sha.final(out);
    EXPECT_EQ(hexLower(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // No update came in between, so this is the digest of the empty message.
    sha.final(out);
    EXPECT_EQ(hexLower(out, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A kind that Sha2 does not know gets a 32-byte digest, the length of SHA-256.
    EXPECT_EQ(Sha2(42).digestLength(), 32);

    // The caller owns the object and deletes it. The fatal check stops the test before a null
    // pointer could be used.
    Sha2 *heap = newSha384();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->digestLength(), 48);
    delete heap;

    // MD2 ignores null and empty input; a reused object starts afresh.
    Md2 md2;
    md2.update(abc, 3);
    const unsigned char nothing[1] = {0};
    // The three bytes of "abc" must be gone after this, because the result expected below is the
    // digest of the empty message.
    md2.initialize();
    md2.update(nullptr, 5);
    md2.update(nothing, 0);
    md2.final(out);
    EXPECT_EQ(hexLower(out, 16), "8350e5a3e24c153df2275c9f80692773");
}

TEST(DigestVectors, Md4PasswordHashOfUtf16)
{
    // The NTLM hash of "password", of the empty password, and of non-ASCII
    // passwords hashed as their UTF-16 units, not their 8-bit bytes.
    DataBuffer out;
    // Each digestUtf16 call appends 16 bytes to the same out, so the hashes below are read at 0,
    // 16, 32, 48, 64 and 80. A call added in between moves every later offset.
    Md4 md4;
    XString password;
    password.setFromUtf8("password");
    EXPECT_TRUE(md4.digestUtf16(password, out));
    EXPECT_EQ(hexLower(out.getData(), 16), "8846f7eaee8fb117ad06bdd830b7586c");
    XString empty;
    EXPECT_TRUE(md4.digestUtf16(empty, out));
    ASSERT_EQ(out.getSize(), 32u); // appended, not replaced
    EXPECT_EQ(hexLower(out.getData() + 16, 16), "31d6cfe0d16ae931b73c59d7e0c089c0");
    XString umlaut;
    umlaut.setFromUtf8("\xc3\xbc\xe2\x82\xac"); // U+00FC U+20AC
    md4.digestUtf16(umlaut, out);
    // The units are hashed low byte first: U+00FC is fc 00 and U+20AC is ac 20. The length 4 is
    // given because the zero byte would otherwise end the string after one byte.
    EXPECT_EQ(hexLower(out.getData() + 32, 16), streamed("md4", std::string("\xfc\x00\xac\x20", 4), 5, 1));
    EXPECT_NE(hexLower(out.getData() + 32, 16), streamed("md4", "\xc3\xbc\xe2\x82\xac", 5, 1));
    // Text set in another form hashes the same units.
    XString ansi;
    // In Windows-1252 these two bytes are the same characters as in umlaut, so the hash must be
    // the same one.
    ansi.setFromAnsi("\xfc\x80");
    md4.digestUtf16(ansi, out);
    EXPECT_EQ(hexLower(out.getData() + 48, 16), hexLower(out.getData() + 32, 16));
    // The bytes form hashes what it is given.
    const unsigned char bytes[] = {0xfc, 0x00, 0xac, 0x20};
    md4.digestUtf16(bytes, sizeof bytes, out);
    EXPECT_EQ(hexLower(out.getData() + 64, 16), hexLower(out.getData() + 32, 16));
    // A character beyond U+FFFF is hashed as its surrogate pair, as a Windows peer does.
    XString emoji;
    emoji.setFromUtf8("a\xf0\x9f\x98\x80");
    md4.digestUtf16(emoji, out);
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits 0x3D give the unit D83D and its lower ten
    // bits 0x200 give DE00, which makes 3d d8 00 de after the two bytes of the letter a.
    EXPECT_EQ(hexLower(out.getData() + 80, 16), streamed("md4", std::string("a\x00\x3d\xd8\x00\xde", 6), 7, 1));
}

TEST(HashId, NamesIdsAndLengths)
{
    struct Name { const char *name; int id; };
    // Case, surrounding blanks and hyphens make no difference. Null, empty and unrecognized names,
    // and md4 too, all give 1, the id of SHA-1, so a result of 1 does not prove that the name was
    // known.
    for (Name n : {Name{"SHA-256", 7}, Name{"sha-256", 7}, Name{"  sha256 Digest ", 7}, Name{"SHA384", 2},
                   Name{"sha512", 3}, Name{"GOST R 34.11-94", 13}, Name{"", 1}, Name{"md4", 1}, Name{"MD5", 5},
                   Name{"hmac-md2", 4}, Name{"haval", 1}, Name{"sha1 sha256", 1}, Name{nullptr, 1}})
        EXPECT_EQ(hashAlgorithmId(n.name), n.id) << (n.name ? n.name : "(null)");

    struct Len { int id, length, produced; };
    // The length an id reports is what it writes; ids without a digest of
    // their own report 0 and are refused, never computed as another digest.
    for (Len l : {Len{1, 20, 20}, Len{2, 48, 48}, Len{3, 64, 64}, Len{4, 16, 16}, Len{5, 16, 16}, Len{7, 32, 32},
                  Len{8, 0, 0}, Len{6, 0, 0}, Len{9, 0, 0}, Len{12, 0, 0}, Len{13, 0, 0}, Len{0, 0, 0},
                  Len{-1, 0, 0}, Len{99, 0, 0}}) {
        EXPECT_EQ(hashDigestLength(l.id), l.length) << l.id;
        // hashBytes replaces what the buffer held, unlike the digest classes' one-shot forms. For
        // id 5 the size goes from 3 to 16, and for the refused id 99 it goes to 0, so the old
        // bytes are dropped on failure as well.
        DataBuffer out;
        out.append("old", 3);
        EXPECT_EQ(hashBytes(reinterpret_cast<const unsigned char *>("abc"), 3, l.id, out), l.produced != 0) << l.id;
        EXPECT_EQ(out.getSize(), static_cast<uint32_t>(l.produced)) << l.id;
        // An id without a digest still constructs an object; valid() and a length of 0 are how a
        // caller finds out.
        DigestStream d(l.id);
        EXPECT_EQ(d.digestLength(), l.length) << l.id;
        EXPECT_EQ(d.valid(), l.length != 0) << l.id;
    }
    // MD4 is not reachable by id, in hashBytes as in the facade; its class still serves NTLM.
    ClsCrypt facade;
    EXPECT_FALSE(facade.setHashAlgorithm("md4"));
    EXPECT_FALSE(hashIdHasOwnDigest(kHashMd4));
    DigestStream md4 = DigestStream::md4();
    md4.update(reinterpret_cast<const unsigned char *>("abc"), 3);
    unsigned char d[16];
    md4.final(d);
    EXPECT_EQ(hexLower(d, 16), "a448017aaf21d8525fc10ae87aa6729d");  // RFC 1320
}
