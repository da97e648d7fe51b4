// HMAC against the published tables (RFC 2202 for MD5 and SHA-1, RFC 4231 for
// SHA-256, SHA-384 and SHA-512) and against openssl dgst on random keys.
#include "netlib/NetTestUtil.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/crypto/HashId.h"
#include "netlib/crypto/Hmac.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qbtest::hexLower;

namespace {
// Returns the MAC as lower-case hex so that results compare directly with the published strings.
// The boolean result of doHmac is dropped here: a refused call leaves the buffer empty, so it
// shows up as an empty string that matches no expected value.
std::string mac(int hashId, const std::string &key, const std::string &data)
{
    DataBuffer out;
    // Old content makes the helper check that doHmac replaces the buffer. If it appended instead,
    // the hex would begin with 7374616c65 and be ten digits too long.
    out.append("stale", 5);
    Hmac::doHmac(reinterpret_cast<const unsigned char *>(data.data()), static_cast<uint32_t>(data.size()),
                 reinterpret_cast<const unsigned char *>(key.data()), static_cast<uint32_t>(key.size()), hashId, out);
    return hexLower(out.getData(), out.getSize());
}

std::string bytes(size_t n, unsigned char value) { return std::string(n, static_cast<char>(value)); }

// Both ends are included, so counting(1, 25) gives the 25 bytes 0x01 to 0x19. The counter is an
// int because an unsigned char would wrap from 255 to 0 and the loop could not end for to = 255.
std::string counting(unsigned char from, unsigned char to)
{
    std::string s;
    for (int c = from; c <= to; ++c)
        s += static_cast<char>(c);
    return s;
}

struct Case {
    std::string key, data;
    // Lower-case hex, in the same order as the ids array of the test that reads it. An entry may
    // be a prefix of the full MAC.
    std::vector<std::string> macs; // one per algorithm of the table
};
} // namespace

// Each row goes through two routes that must agree with the table: the general doHmac, chosen by
// hash id, and the fixed hmacMd5 and hmacSha1, which write to a raw buffer.
TEST(Hmac, Rfc2202)
{
    const std::string large1 = "Test Using Larger Than Block-Size Key - Hash Key First";
    const std::string large2 = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
    // Keys: MD5's cases 1, 3 and 5 use 16 bytes where SHA-1's use 20.
    struct Rfc2202 { std::string md5Key, sha1Key, data, md5, sha1; };
    // Rows stand in the order of the RFC, since failures report them by position. The 80-byte keys
    // exceed the 64-byte block of both digests and so have to be hashed first; large2, at 73
    // bytes, makes the data exceed one block too.
    const Rfc2202 cases[] = {
        {bytes(16, 0x0b), bytes(20, 0x0b), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d",
         "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {bytes(16, 0xaa), bytes(20, 0xaa), bytes(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6",
         "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {counting(1, 25), counting(1, 25), bytes(50, 0xcd), "697eaf0aca3a3aea3a75164746ffaa79",
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {bytes(16, 0x0c), bytes(20, 0x0c), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c",
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {bytes(80, 0xaa), bytes(80, 0xaa), large1, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {bytes(80, 0xaa), bytes(80, 0xaa), large2, "6f630fad67cda0ee1fb1f562db3aa53e",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    int n = 1;
    for (const Rfc2202 &c : cases) {
        EXPECT_EQ(mac(kHashMd5, c.md5Key, c.data), c.md5) << "case " << n;
        EXPECT_EQ(mac(kHashSha1, c.sha1Key, c.data), c.sha1) << "case " << n;
        // Sized for SHA-1, the longer of the two. MD5 fills just the first 16 bytes, which is why
        // the comparison below stops there.
        unsigned char out[20];
        Hmac::hmacMd5(reinterpret_cast<const unsigned char *>(c.md5Key.data()), static_cast<uint32_t>(c.md5Key.size()),
                      reinterpret_cast<const unsigned char *>(c.data.data()), static_cast<uint32_t>(c.data.size()), out);
        EXPECT_EQ(hexLower(out, 16), c.md5) << "case " << n;
        Hmac::hmacSha1(reinterpret_cast<const unsigned char *>(c.sha1Key.data()), static_cast<uint32_t>(c.sha1Key.size()),
                       reinterpret_cast<const unsigned char *>(c.data.data()), static_cast<uint32_t>(c.data.size()), out);
        EXPECT_EQ(hexLower(out, 20), c.sha1) << "case " << n;
        ++n;
    }
    // No expectation follows: the check is that the call returns without touching the null
    // pointers.
    Hmac::hmacMd5(nullptr, 0, nullptr, 0, nullptr); // a null output computes nothing
}

TEST(Hmac, Rfc4231)
{
    const Case cases[] = {
        {bytes(20, 0x0b), "Hi There",
         {"b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
          "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6",
          "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"}},
        {"Jefe", "what do ya want for nothing?",
         {"5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
          "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649",
          "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"}},
        {bytes(20, 0xaa), bytes(50, 0xdd),
         {"773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
          "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27",
          "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"}},
        {counting(1, 25), bytes(50, 0xcd),
         {"82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
          "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb",
          "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"}},
        // Case 5 publishes the first 128 bits only.
        {bytes(20, 0x0c), "Test With Truncation",
         {"a3b6167473100ee06e0c796c2955552b", "3abf34c3503b2a23a46efc619baef897",
          "415fad6271580a531d4179bc891d87a6"}},
        {bytes(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         {"60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
          "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952",
          "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"}},
        {bytes(131, 0xaa),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         {"9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
          "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e",
          "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"}},
    };
    // The order has to match the macs lists above, because the index a selects both the algorithm
    // and its expected value.
    const int ids[3] = {kHashSha256, kHashSha384, kHashSha512};
    int n = 1;
    for (const Case &c : cases) {
        for (int a = 0; a < 3; ++a) {
            std::string got = mac(ids[a], c.key, c.data);
            // Only as many digits are compared as the table holds: 32 for case 5, the whole MAC
            // elsewhere. If got is too short, substr returns what there is and the comparison
            // fails.
            EXPECT_EQ(got.substr(0, c.macs[a].size()), c.macs[a]) << "case " << n << ", hash id " << ids[a];
            // The prefix comparison would miss surplus or absent bytes in case 5, so the length is
            // checked on its own: two digits per byte, 64 for the 32 bytes of SHA-256.
            EXPECT_EQ(got.size(), static_cast<size_t>(2 * hashDigestLength(ids[a])));
        }
        ++n;
    }
}

TEST(Hmac, KeyLengthsAroundTheBlockAndFallbackIds)
{
    // A key of B bytes is used as it is; one of B + 1 bytes is hashed first,
    // so it equals HMAC under its digest as key.
    for (int id : {kHashSha1, kHashSha256, kHashSha512}) {
        // Block size in bytes, not digest size: 128 for SHA-512, 64 for SHA-1 and SHA-256. A new
        // id in the loop needs its block size here, or the keys no longer sit on the boundary.
        const size_t b = id == kHashSha512 ? 128 : 64;
        std::string exact = qbtest::randomBytes(b, 5);
        std::string longer = qbtest::randomBytes(b + 1, 6);
        DataBuffer digest;
        hashBytes(reinterpret_cast<const unsigned char *>(longer.data()), static_cast<uint32_t>(longer.size()), id, digest);
        // The raw digest bytes serve as the key, not their hex. A digest is shorter than its
        // block, so this key is not hashed a second time.
        std::string hashedKey(reinterpret_cast<const char *>(digest.getData()), digest.getSize());
        EXPECT_EQ(mac(id, longer, "msg"), mac(id, hashedKey, "msg")) << id;
        // Guards against a key of exactly one block being dropped: the result would then equal
        // that of the empty key.
        EXPECT_NE(mac(id, exact, "msg"), mac(id, std::string(), "msg")) << id;
    }
    // An empty key is an all-zero key.
    EXPECT_EQ(mac(kHashSha256, "", "msg"), mac(kHashSha256, bytes(64, 0), "msg"));
    // Ids without a digest of their own are refused, whatever the key.
    std::string longKey = qbtest::randomBytes(100, 7);
    // The casts give the braced list a single element type, as 99 is a plain int. The 100-byte key
    // is longer than a 64-byte block, so refusal is tested with a key that would otherwise call
    // for hashing.
    for (int id : {int(kHashHaval), int(kHashGost), 99}) {
        DataBuffer out;
        // A refused call must also clear the buffer, so that a caller who ignores the result
        // cannot take old bytes for a MAC.
        out.append("old", 3);
        EXPECT_FALSE(Hmac::doHmac(reinterpret_cast<const unsigned char *>("msg"), 3,
                                  reinterpret_cast<const unsigned char *>(longKey.data()), 100, id, out));
        EXPECT_EQ(out.getSize(), 0u) << id;
    }
}

// Takes openssl as the reference and holds both the library, through mac, and the command-line
// tool to it. The openssl program must be on the path.
TEST(Hmac, RandomKeysEqualOpenssl)
{
    qbtest::TempDir dir;
    struct Alg { const char *name; int id; size_t block; };
    uint32_t seed = 50;
    for (Alg a : {Alg{"md5", kHashMd5, 64}, Alg{"sha1", kHashSha1, 64}, Alg{"sha256", kHashSha256, 64},
                  Alg{"sha384", kHashSha384, 128}, Alg{"sha512", kHashSha512, 128}}) {
        // Lengths around the point where keys start to be hashed: for a 64-byte block 1, 63, 64,
        // 65 and 192, for a 128-byte block 1, 127, 128, 129 and 384.
        for (size_t keyLength : {size_t{1}, a.block - 1, a.block, a.block + 1, 3 * a.block}) {
            std::string key = qbtest::randomBytes(keyLength, seed++);
            // The seed has already been advanced, so key and data differ in seed. The first round
            // uses seed 50 for the key and 1051 bytes from seed 51 for the data; each later round
            // is one byte longer, which varies the fill of the last block.
            std::string data = qbtest::randomBytes(1000 + seed, seed);
            std::string path = dir / "data";
            qbtest::writeFile(path, data);
            std::string keyHex = hexLower(reinterpret_cast<const unsigned char *>(key.data()), key.size());
            // The key travels as hex because random bytes may include NUL or shell characters.
            // With -r the digest comes first on the line, before the file name, so firstWord can
            // pick it out.
            auto r = qbtest::run(std::string("openssl dgst -") + a.name + " -mac HMAC -macopt hexkey:" + keyHex + " -r " +
                                 qbtest::shellQuote(path));
            // Fatal, since without the reference value the comparisons below would mean nothing.
            ASSERT_EQ(r.exitCode, 0);
            std::string expected = qbtest::firstWord(r.out);
            EXPECT_EQ(mac(a.id, key, data), expected) << a.name << " key of " << keyLength;
            auto tool = qbtest::run(qbtest::shellQuote(qbtest::qbtool()) + " hmac " + a.name + " " + keyHex + " " +
                                    qbtest::shellQuote(path));
            EXPECT_EQ(tool.exitCode, 0);
            EXPECT_EQ(tool.out, expected + "\n") << a.name << " key of " << keyLength;
        }
    }
}

TEST(Hmac, ToolRejectsBadArguments)
{
    const std::string q = qbtest::shellQuote(qbtest::qbtool());
    // In turn: an algorithm the tool does not accept, an odd number of hex digits, digits that are
    // not hex, an unknown name, and no file argument. Each must give status 2 and leave standard
    // output empty, so that a script cannot mistake an error for a MAC.
    for (const char *args : {" hmac md4 00 /dev/null", " hmac sha1 abc /dev/null", " hmac sha1 zz /dev/null",
                             " hmac sha9 00 /dev/null", " hmac sha1 00"}) {
        auto r = qbtest::run(q + args + " 2>/dev/null");
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_EQ(r.out, "") << args;
    }
    // A file that cannot be opened is a different failure from bad usage and has its own status,
    // 1.
    auto missing = qbtest::run(q + " hmac sha1 00 /nonexistent/file 2>/dev/null");
    EXPECT_EQ(missing.exitCode, 1);
}

// A MAC fed in pieces (the tool reads files a megabyte at a time) must equal
// the one-shot MAC; pieces that cut the digest's blocks anywhere are the risk.
TEST(Hmac, PiecewiseEqualsWholeAndTheToolStreamsLargeFiles)
{
    // 77 bytes is more than the 64-byte block of MD5, SHA-1 and SHA-256 but less than the 128 of
    // SHA-384 and SHA-512, so one key covers both the hashed and the padded case.
    const std::string key = qbtest::randomBytes(77, 7);
    // 3 MiB plus 13 bytes, so the size is no multiple of a megabyte or of a digest block and the
    // last piece is a short one.
    const std::string data = qbtest::randomBytes((3 << 20) + 13, 8);
    for (int id : {kHashMd5, kHashSha1, kHashSha256, kHashSha384, kHashSha512}) {
        HmacStream h(id, reinterpret_cast<const unsigned char *>(key.data()), static_cast<uint32_t>(key.size()));
        ASSERT_TRUE(h.valid());
        size_t at = 0;
        // Steps run 1, 4, 13, 40, 121 and so on, putting the cuts at offsets 1, 5, 18, 58, 179.
        // Small pieces thus fill a block bit by bit, while later ones span many blocks. The
        // fourteenth piece is clipped by min to the 1950006 bytes left.
        for (size_t step = 1; at < data.size(); step = step * 3 + 1) {
            const size_t n = std::min(step, data.size() - at);
            h.update(reinterpret_cast<const unsigned char *>(data.data()) + at, static_cast<uint32_t>(n));
            at += n;
        }
        unsigned char out[DigestStream::kMaxDigestLength];
        h.final(out);
        EXPECT_EQ(hexLower(out, static_cast<size_t>(h.macLength())), mac(id, key, data)) << id;
    }
    // An unknown id is reported through valid() after construction, so callers have to ask before
    // they feed data.
    EXPECT_FALSE(HmacStream(-5, nullptr, 0).valid());

    qbtest::TempDir dir;
    const std::string path = dir / "large";
    qbtest::writeFile(path, data);
    const std::string keyHex = hexLower(reinterpret_cast<const unsigned char *>(key.data()), key.size());
    // The same data now goes through the tool as a file, larger than one of its reads, with
    // openssl again giving the expected value.
    auto r = qbtest::run("openssl dgst -sha256 -mac HMAC -macopt hexkey:" + keyHex + " -r " + qbtest::shellQuote(path));
    ASSERT_EQ(r.exitCode, 0);
    auto tool = qbtest::run(qbtest::shellQuote(qbtest::qbtool()) + " hmac sha256 " + keyHex + " " + qbtest::shellQuote(path));
    EXPECT_EQ(tool.exitCode, 0);
    EXPECT_EQ(tool.out, qbtest::firstWord(r.out) + "\n");
}
