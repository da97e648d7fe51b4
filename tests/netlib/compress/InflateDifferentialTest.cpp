// The inflate engine against zlib's inflate on the same bytes: streams of
// every block kind zlib writes (stored, fixed, dynamic, empty blocks from
// flushes), hand-made streams at the limits of the format (distance 32,768,
// length 258), and the same streams damaged at random. Where zlib finishes,
// ours must finish with the same bytes, whole and in pieces; where zlib fails,
// what we passed on must agree with zlib's output as far as both got.
#include "DeflateBits.h"
#include "netlib/compress/InflateState2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

using namespace qbtest;

namespace {

struct ZlibResult {
    bool ok = false;
    std::string out;
    size_t trailing = 0;
};

ZlibResult zlibInflate(const std::string &z)
{
    ZlibResult r;
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
    s.next_in = const_cast<Bytef *>(bytes(z));
    s.avail_in = static_cast<uInt>(z.size());
    std::vector<unsigned char> buf(65536);
    for (;;) {
        s.next_out = buf.data();
        s.avail_out = static_cast<uInt>(buf.size());
        const int rc = inflate(&s, Z_NO_FLUSH);
        r.out.append(reinterpret_cast<const char *>(buf.data()), buf.size() - s.avail_out);
        if (rc == Z_STREAM_END) {
            r.ok = true;
            r.trailing = s.avail_in;
            break;
        }
        if (rc != Z_OK || (s.avail_in == 0 && s.avail_out != 0))
            break;
    }
    inflateEnd(&s);
    return r;
}

// zlib's raw deflate of plain, fed in parts with the given flush after each
// part but the last (sync and full flushes end in an empty stored block,
// partial flushes in an empty fixed block).
std::string zlibDeflate(const std::string &plain, int level, int strategy, int flush, size_t part)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    std::string out;
    std::vector<unsigned char> buf(1 << 16);
    size_t pos = 0;
    do {
        const size_t n = std::min(part, plain.size() - pos);
        const bool last = pos + n >= plain.size();
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data() + pos));
        z.avail_in = static_cast<uInt>(n);
        pos += n;
        int rc;
        do {
            z.next_out = buf.data();
            z.avail_out = static_cast<uInt>(buf.size());
            rc = deflate(&z, last ? Z_FINISH : flush);
            out.append(reinterpret_cast<const char *>(buf.data()), buf.size() - z.avail_out);
        } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
    } while (pos < plain.size());
    deflateEnd(&z);
    return out;
}

// Our decoder, whole and in pieces, against zlib on z.
void compareWithZlib(const std::string &z, size_t piece)
{
    const ZlibResult ref = zlibInflate(z);

    InflateState2 whole;
    Collect a;
    const InflateStop stop = whole.inflateWholeTo(bytes(z), static_cast<uint32_t>(z.size()), a);
    InflateState2 inc;
    inc.reset(32768);
    Collect b;
    bool finished = false, ok = true;
    int code = 0;
    size_t pos = 0;
    do {
        const size_t n = std::min(piece, z.size() - pos);
        const bool last = pos + n >= z.size();
        ok = inc.inflateIncrementalTo(bytes(z) + pos, static_cast<uint32_t>(n), last, b, &finished, &code, 0);
        pos += n;
    } while (ok && !finished && pos < z.size());

    if (ref.ok) {
        EXPECT_EQ(stop, InflateStop::Done);
        EXPECT_TRUE(a.data == ref.out) << "whole: " << a.data.size() << " bytes, zlib " << ref.out.size();
        EXPECT_EQ(whole.trailingBytes(), ref.trailing);
        EXPECT_TRUE(ok && finished) << "pieces of " << piece << ": code " << code;
        EXPECT_TRUE(b.data == ref.out) << "pieces of " << piece << ": " << b.data.size() << " bytes";
    } else {
        EXPECT_NE(stop, InflateStop::Done);
        const size_t na = std::min(a.data.size(), ref.out.size());
        EXPECT_EQ(a.data.compare(0, na, ref.out, 0, na), 0) << "whole: output differs before the damage";
        const size_t nb = std::min(b.data.size(), ref.out.size());
        EXPECT_EQ(b.data.compare(0, nb, ref.out, 0, nb), 0) << "pieces: output differs before the damage";
    }
}

std::string randomBytes(std::mt19937 &rng, size_t n, int alphabet)
{
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(rng() % alphabet);
    return s;
}

// Text-like data: words with repeats at every distance, and runs.
std::string mixedPlain(std::mt19937 &rng, size_t n)
{
    static const char *words[] = {"Fotobuch", "Kalender", "page ", "layout", "\n", "Gr\xC3\xBC\xC3\x9F" "e", " ", "poster"};
    std::string s;
    while (s.size() < n) {
        const uint32_t r = rng() % 20;
        if (r < 14)
            s += words[r % 8];
        else if (r < 16 && s.size() > 40000)
            s += s.substr(s.size() - 32768 + rng() % 100, 3 + rng() % 300);
        else if (r < 17)
            s.append(1 + rng() % 600, static_cast<char>(rng()));
        else
            s += randomBytes(rng, 1 + rng() % 50, 256);
    }
    s.resize(n);
    return s;
}

} // namespace

// Every kind of block zlib writes, with the flushes that leave empty stored
// and fixed blocks between parts.
TEST(InflateDifferential, ZlibStreamsOfEveryBlockKind)
{
    std::mt19937 rng(11);
    const std::string plains[] = {
        std::string(),
        "a",
        mixedPlain(rng, 300000),
        randomBytes(rng, 100000, 256), // mostly stored or literal-only blocks
        randomBytes(rng, 150000, 4),   // short codes, many short matches
        std::string(200000, 'z'),      // 258-byte matches at distance 1
    };
    struct Mode {
        int level, strategy, flush;
        size_t part;
    } modes[] = {
        {0, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 1 << 30},   // stored blocks
        {0, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH, 777},     // stored blocks with empty ones between
        {1, Z_FIXED, Z_NO_FLUSH, 1 << 30},              // fixed Huffman only
        {6, Z_FIXED, Z_PARTIAL_FLUSH, 5000},            // fixed, with empty fixed blocks
        {6, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 1 << 30},   // dynamic
        {9, Z_DEFAULT_STRATEGY, Z_FULL_FLUSH, 40000},   // dynamic, history dropped at each part
        {6, Z_HUFFMAN_ONLY, Z_NO_FLUSH, 1 << 30},       // literals only
        {6, Z_RLE, Z_SYNC_FLUSH, 65536},                // distance 1 only
        {4, Z_FILTERED, Z_BLOCK, 3001},                 // blocks ending mid-byte
    };
    for (size_t p = 0; p < std::size(plains); ++p) {
        for (const Mode &m : modes) {
            SCOPED_TRACE("plain " + std::to_string(p) + " level " + std::to_string(m.level) + " strategy " +
                         std::to_string(m.strategy) + " flush " + std::to_string(m.flush));
            const std::string z = zlibDeflate(plains[p], m.level, m.strategy, m.flush, m.part);
            const ZlibResult ref = zlibInflate(z);
            ASSERT_TRUE(ref.ok && ref.out == plains[p]);
            compareWithZlib(z, 4093);
        }
    }
}

// Streams zlib's compressor does not write: matches reaching exactly 32,768
// bytes back, of length 258 and of every length from 3, in fixed and in
// dynamic blocks, at every alignment to the window pieces.
TEST(InflateDifferential, LongestDistancesAndLengths)
{
    std::mt19937 rng(5);
    for (int dynamic = 0; dynamic < 2; ++dynamic) {
        for (uint32_t lead : {0u, 1u, 255u, 32767u, 40000u}) {
            BitWriter w;
            DynamicCodes d;
            auto sym = [&](int s) {
                if (dynamic)
                    w.code(d.litCodes[s], d.lit[s]);
                else
                    fixedSymbol(w, s);
            };
            auto distCode = [&](int c) {
                if (dynamic)
                    w.code(d.distCodes[c], d.dist[c]);
                else
                    w.code(static_cast<uint32_t>(c), 5);
            };
            if (dynamic) {
                // Complete codes, as zlib demands: 226 literal/length codes
                // of 8 bits and 60 of 9; 2 distance codes of 4 bits and 28 of 5.
                std::vector<int> lit(286, 9), dist(30, 5);
                for (int i = 0; i < 226; ++i)
                    lit[i] = 8;
                dist[0] = dist[1] = 4;
                d = writeDynamicHeader(w, lit, dist, true);
            } else {
                w.bits(1, 1);
                w.bits(1, 2);
            }
            std::string plain;
            const uint32_t total = 32768 + lead;
            for (uint32_t i = 0; i < total; ++i) {
                const int c = static_cast<int>(rng() % 256);
                sym(c);
                plain += static_cast<char>(c);
            }
            // Length 258 (symbol 285) at distance 32,768 (code 29, 13 extra bits all set).
            sym(285);
            distCode(29);
            w.bits(8191, 13);
            plain += plain.substr(plain.size() - 32768, 258);
            // Every length from 3 to 258 at the longest distance and at short ones.
            static const uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
            static const uint8_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
            for (uint32_t len = 3; len <= 258; ++len) {
                int code = 28;
                while (base[code] > len)
                    --code;
                sym(257 + code);
                w.bits(len - base[code], extra[code]);
                const uint32_t dist = (len % 3 == 0) ? 32768 : (len % 3 == 1 ? 1 + len % 7 : 17 + len);
                // Distance code for dist.
                static const uint16_t dbase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
                int dc = 29;
                while (dbase[dc] > dist)
                    --dc;
                distCode(dc);
                w.bits(dist - dbase[dc], dc < 4 ? 0 : dc / 2 - 1);
                for (uint32_t i = 0; i < len; ++i)
                    plain += plain[plain.size() - dist];
            }
            sym(256);
            const std::string z = w.data();
            SCOPED_TRACE(std::string(dynamic ? "dynamic" : "fixed") + ", lead " + std::to_string(lead));
            const ZlibResult ref = zlibInflate(z);
            ASSERT_TRUE(ref.ok);
            ASSERT_TRUE(ref.out == plain);
            for (size_t piece : {size_t(1) << 30, size_t(1000), size_t(3)})
                compareWithZlib(z, piece);
        }
    }
}

// Real streams with a few bytes changed: damage lands in headers, in codes and
// in extra bits; both decoders must agree on everything before it.
TEST(InflateDifferential, DamagedStreamsAgreeBeforeTheDamage)
{
    std::mt19937 rng(23);
    const std::string plain = mixedPlain(rng, 120000);
    const std::string streams[] = {
        zlibDeflate(plain, 6, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 1 << 30),
        zlibDeflate(plain, 1, Z_FIXED, Z_NO_FLUSH, 1 << 30),
        zlibDeflate(plain, 9, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH, 30000),
        zlibDeflate(plain, 0, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 1 << 30),
    };
    for (size_t k = 0; k < std::size(streams); ++k) {
        for (int round = 0; round < 60; ++round) {
            std::string z = streams[k];
            const int changes = 1 + static_cast<int>(rng() % 3);
            for (int c = 0; c < changes; ++c) {
                // Half of the damage near the start, where the block headers are.
                const size_t at = (rng() % 2) ? rng() % std::min<size_t>(z.size(), 200) : rng() % z.size();
                z[at] = static_cast<char>(z[at] ^ (1 + rng() % 255));
            }
            if (rng() % 4 == 0)
                z.resize(rng() % z.size());
            SCOPED_TRACE("stream " + std::to_string(k) + " round " + std::to_string(round));
            compareWithZlib(z, 1 + rng() % 5000);
        }
    }
}
