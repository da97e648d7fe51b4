/*
 * Checks Md5 in three ways: against fixed digests, against itself when the input arrives in
 * pieces, and in what an object keeps between calls. The digestBytes, digestSb and digestDb calls
 * hash a whole message in one go, while update feeds a running hash that final closes. Results are
 * compared as lower-case hex, so a mismatch prints readably. One object may serve several one-shot
 * digests in turn, but a running hash has to be copied before final if it is to go on.
 */
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/NetTestUtil.h"
#include "netlib/base/Md5.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using qbtest::hexLower;

static std::string md5Hex(const std::string &m)
{
    unsigned char d[16];
    Md5 md5;
    md5.digestBytes(reinterpret_cast<const unsigned char *>(m.data()), static_cast<uint32_t>(m.size()), d);
    return hexLower(d, 16);
}

// RFC 1321, appendix A.5, and lengths around the padding boundary (55, 56,
// 63, 64, 65 bytes of 'a', values from md5sum).
TEST(Md5, Rfc1321SuiteAndPaddingBoundaries)
{
    struct Case { std::string message, digest; };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(md5Hex(c.message), c.digest) << c.message.size() << " bytes";
}

TEST(Md5, StreamingInPiecesEqualsOneShot)
{
    std::mt19937 rng(7);
    // The fixed seed makes the bytes and the cuts below the same on each run, so a failure can be
    // repeated.
    std::vector<unsigned char> data(100000);
    for (auto &b : data)
        b = static_cast<unsigned char>(rng());
    unsigned char whole[16];
    Md5 oneShot;
    oneShot.digestBytes(data.data(), static_cast<uint32_t>(data.size()), whole);
    for (int maxPiece : {1, 63, 65, 1000}) {
        Md5 md5;
        size_t pos = 0;
        while (pos < data.size()) {
            // The remainder gives 0 to maxPiece, so with maxPiece 1 a piece is empty or one byte.
            // An empty piece leaves pos alone and the loop simply draws again.
            size_t n = std::min<size_t>(data.size() - pos, rng() % (maxPiece + 1));
            // An empty piece goes in as a null pointer with length 0, which update has to accept
            // without changing the hash.
            md5.update(n ? data.data() + pos : nullptr, static_cast<uint32_t>(n));
            pos += n;
        }
        unsigned char d[16];
        md5.final(d);
        EXPECT_EQ(hexLower(d, 16), hexLower(whole, 16)) << "pieces up to " << maxPiece;
    }
}

TEST(Md5, StateBetweenCalls)
{
    Md5 md5;
    unsigned char d[16];
    // One object, several one-shot digests.
    md5.digestSb(StringBuffer("abc"), d);
    EXPECT_EQ(hexLower(d, 16), "900150983cd24fb0d6963f7d28e17f72");
    DataBuffer db;
    db.append("message digest", 14);
    md5.digestDb(db, d);
    EXPECT_EQ(hexLower(d, 16), "f96b697d7cb7938d525a2f31aaf161d0");

    // The digest of a running hash through a copy; the original runs on.
    Md5 running;
    running.update(reinterpret_cast<const unsigned char *>("ab"), 2);
    Md5 copy;
    // Taken after "ab", so both objects share that prefix and then part: the copy ends as "abc",
    // the original as the whole alphabet.
    copy.copyState(running);
    copy.update(reinterpret_cast<const unsigned char *>("c"), 1);
    copy.final(d);
    EXPECT_EQ(hexLower(d, 16), "900150983cd24fb0d6963f7d28e17f72");
    running.update(reinterpret_cast<const unsigned char *>("cdefghijklmnopqrstuvwxyz"), 24);
    running.final(d);
    EXPECT_EQ(hexLower(d, 16), "c3fcd3d76192e4007dfb496cca67e13b");

    // A finished context is spent: a second final is not the digest again.
    unsigned char again[16];
    running.final(again);
    // d still holds the alphabet's digest from the first final, which is what the second result is
    // held against.
    EXPECT_NE(hexLower(again, 16), hexLower(d, 16));
}
