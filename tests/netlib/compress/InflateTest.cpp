// The inflate engine against Python's zlib, and its edge cases on hand-made streams.
#include "DeflateBits.h"
#include "TestUtil.h"
#include "CompressTestUtil.h"
#include "netlib/base/DataSink.h"
#include "netlib/base/MemoryDataSource.h"
#include "netlib/compress/InflateState2.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <zlib.h>
#include <sstream>

using namespace qbtest;

namespace {

struct WholeResult {
    InflateStop stop;
    std::string out;
    std::vector<uint32_t> calls;
    uint64_t trailing;
};

WholeResult inflateWhole(const std::string &z)
{
    InflateState2 st;
    Collect c;
    InflateStop r = st.inflateWholeTo(bytes(z), static_cast<uint32_t>(z.size()), c);
    return {r, c.data, c.calls, st.trailingBytes()};
}

// Feeds z in pieces (the last call final); returns the last call's result.
bool inflatePieces(const std::string &z, size_t piece, std::string &out, int &code, bool &finished,
                   uint32_t minimum = 0)
{
    InflateState2 st;
    st.reset(32768);
    Collect c;
    bool ok = true;
    size_t pos = 0;
    do {
        size_t n = std::min(piece, z.size() - pos);
        bool last = pos + n >= z.size();
        ok = st.inflateIncrementalTo(bytes(z) + pos, static_cast<uint32_t>(n), last, c, &finished, &code, minimum);
        pos += n;
    } while (ok && pos < z.size());
    out = c.data;
    return ok;
}

} // namespace

TEST(Inflate, PythonZlibStreamsDecodeWholeAndInPieces)
{
    TempDir dir;
    ASSERT_EQ(run("python3 " QB_SOURCE_DIR "/tests/netlib/compress/make_deflate_corpus.py " + shellQuote(dir.path()))
                  .exitCode,
              0);
    std::ifstream manifest(dir / "manifest.txt");
    std::string line;
    int streams = 0;
    while (std::getline(manifest, line)) {
        std::istringstream ls(line);
        std::string name, sample;
        ls >> name >> sample;
        const std::string z = readFile(dir / (name + ".z"));
        std::string plain = readFile(dir / (sample + ".raw"));
        if (name == "flushed")
            plain = readFile(dir / "text.raw");
        SCOPED_TRACE(name);
        WholeResult w = inflateWhole(z);
        EXPECT_EQ(w.stop, InflateStop::Done);
        EXPECT_TRUE(w.out == plain);
        EXPECT_EQ(w.trailing, 0u);
        for (size_t piece : {size_t(1), size_t(7), size_t(4096), size_t(65536)}) {
            if (piece == 1 && plain.size() > 100000 && name.find("_6_default") == std::string::npos)
                continue; // byte-wise feeding of every large stream would only repeat the 6/default case
            std::string out;
            int code = 0;
            bool finished = false;
            EXPECT_TRUE(inflatePieces(z, piece, out, code, finished)) << "piece " << piece << " code " << code;
            EXPECT_EQ(code, 2000) << "piece " << piece;
            EXPECT_TRUE(finished);
            EXPECT_TRUE(out == plain) << "piece " << piece;
        }
        ++streams;
    }
    EXPECT_EQ(streams, 5 * 10 * 5 + 1);
}

TEST(Inflate, StoredBlocks)
{
    // A final stored block with LEN 0 ends the stream and adds nothing.
    WholeResult w = inflateWhole(std::string("\x01\x00\x00\xff\xff", 5));
    EXPECT_EQ(w.stop, InflateStop::Done);
    EXPECT_TRUE(w.out.empty());

    // NLEN that is not the complement of LEN fails.
    w = inflateWhole(std::string("\x01\x05\x00\x00\x00", 5));
    EXPECT_EQ(w.stop, InflateStop::NlenMismatch);
    EXPECT_EQ(InflateState2::sourceLocation(w.stop, false), 5);
    EXPECT_EQ(InflateState2::incrementalCode(w.stop, false), 6);

    // Bytes after the final block are reported, not decoded.
    w = inflateWhole(std::string("\x01\x03\x00\xfc\xff" "abcTRAILER", 15));
    EXPECT_EQ(w.stop, InflateStop::Done);
    EXPECT_EQ(w.out, "abc");
    EXPECT_EQ(w.trailing, 7u);
}

TEST(Inflate, FixedBlockCopiesAndInvalidCodes)
{
    // Distance 1 with length 258 repeats the last byte 258 times.
    BitWriter b;
    b.bits(1, 1), b.bits(1, 2);
    fixedSymbol(b, 'a');
    fixedSymbol(b, 285);
    b.code(0, 5);
    fixedSymbol(b, 256);
    WholeResult w = inflateWhole(b.data());
    EXPECT_EQ(w.stop, InflateStop::Done);
    EXPECT_EQ(w.out, std::string(259, 'a'));

    // Fixed distance codes 30 and 31 are invalid.
    for (uint32_t dcode : {30u, 31u}) {
        BitWriter d;
        d.bits(1, 1), d.bits(1, 2);
        fixedSymbol(d, 'a');
        fixedSymbol(d, 257);
        d.code(dcode, 5);
        d.bits(0, 16);
        w = inflateWhole(d.data());
        EXPECT_EQ(w.stop, InflateStop::BadDistance);
        EXPECT_EQ(InflateState2::sourceLocation(w.stop, true), 30);
        EXPECT_EQ(InflateState2::incrementalCode(w.stop, true), 32);
    }

    // Block type 3.
    w = inflateWhole(std::string("\x07\x00", 2));
    EXPECT_EQ(w.stop, InflateStop::BadBlockType);
    EXPECT_EQ(InflateState2::sourceLocation(w.stop, false), 3);
}

TEST(Inflate, WindowBlocksReachTheOutputInOrder)
{
    // Exactly 32,768 bytes: one output call when the window fills, none at the end.
    std::string plain(32768, 0);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>("photobook"[i % 9] + (i / 5000));
    TempDir dir;
    writeFile(dir / "p", plain);
    writeFile(dir / "q", plain + plain.substr(0, 9000) + plain.substr(100, 20000));
    ASSERT_EQ(run("python3 -c \"import zlib,sys\nfor n in ('p','q'):\n  d=open(sys.argv[1]+'/'+n,'rb').read()\n"
                  "  c=zlib.compressobj(9,zlib.DEFLATED,-15)\n  open(sys.argv[1]+'/'+n+'.z','wb').write(c.compress(d)+c.flush())\" " +
                  shellQuote(dir.path()))
                  .exitCode,
              0);
    WholeResult w = inflateWhole(readFile(dir / "p.z"));
    EXPECT_EQ(w.stop, InflateStop::Done);
    EXPECT_EQ(w.calls, std::vector<uint32_t>{32768});
    EXPECT_TRUE(w.out == plain);

    // Copies whose source lies across the window's end arrive in order.
    const std::string q = readFile(dir / "q");
    w = inflateWhole(readFile(dir / "q.z"));
    EXPECT_EQ(w.stop, InflateStop::Done);
    EXPECT_EQ(w.calls, (std::vector<uint32_t>{32768, uint32_t(q.size() - 32768)}));
    EXPECT_TRUE(w.out == q);
}

TEST(Inflate, LiteralAndLongMatchEndingAtAWindowEdge)
{
    // A literal followed by a 258-byte match, placed so that the pair ends on,
    // or just after, the end of the first, second and third window block (the
    // fast loop may decode both in one pass), then more output that must not
    // run past the window. Prefix and tail are noise, so almost everything
    // around the pair is literals with short codes.
    std::mt19937 rng(7);
    for (size_t edge : {size_t(32768), size_t(65536), size_t(98304)}) {
        for (size_t prefix = edge - 270; prefix <= edge - 250; ++prefix) {
            std::string plain;
            for (size_t i = 0; i < prefix; ++i)
                plain += static_cast<char>(rng() % 140);
            plain.append(259, 'X');
            for (int i = 0; i < 3000; ++i)
                plain += static_cast<char>(rng() % 140);
            z_stream zs{};
            ASSERT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
            std::string z(deflateBound(&zs, plain.size()), '\0');
            zs.next_in = reinterpret_cast<Bytef *>(plain.data());
            zs.avail_in = static_cast<uInt>(plain.size());
            zs.next_out = reinterpret_cast<Bytef *>(z.data());
            zs.avail_out = static_cast<uInt>(z.size());
            ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
            z.resize(zs.total_out);
            deflateEnd(&zs);
            SCOPED_TRACE(prefix);
            WholeResult w = inflateWhole(z);
            EXPECT_EQ(w.stop, InflateStop::Done);
            EXPECT_TRUE(w.out == plain);
            // Whole windows, then the rest: nothing was written past the window.
            ASSERT_FALSE(w.calls.empty());
            for (size_t i = 0; i + 1 < w.calls.size(); ++i)
                EXPECT_EQ(w.calls[i], 32768u);
            EXPECT_LE(w.calls.back(), 32768u);
            std::string out;
            int code = 0;
            bool finished = false;
            EXPECT_TRUE(inflatePieces(z, 4096, out, code, finished));
            EXPECT_TRUE(out == plain);
        }
    }
}

TEST(Inflate, DynamicHeaders)
{
    // 288 literal/length and 32 distance codes are accepted.
    {
        std::vector<int> lit(288), dist(32, 5);
        for (int i = 0; i < 288; ++i)
            lit[i] = i < 224 ? 8 : 9;
        BitWriter b;
        DynamicCodes c = writeDynamicHeader(b, lit, dist, true);
        b.code(c.litCodes['Q'], 8);
        b.code(c.litCodes[258], 9); // length 4
        b.code(c.distCodes[0], 5);  // distance 1
        b.code(c.litCodes[256], 9);
        WholeResult w = inflateWhole(b.data());
        EXPECT_EQ(w.stop, InflateStop::Done);
        EXPECT_EQ(w.out, "QQQQQ");
    }
    // A leading symbol 16 repeats zero lengths; a single distance code of one
    // bit decodes, and its unused code is distance symbol 0 (distance 1).
    {
        // Code-length code: lengths 0, 1, 2 and the repeat symbol 16 get 2-bit codes.
        std::vector<int> cl(19, 0);
        cl[0] = cl[1] = cl[2] = cl[16] = 2;
        std::vector<uint32_t> clc = canonicalCodes(cl);
        static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        BitWriter b;
        b.bits(1, 1), b.bits(2, 2);
        b.bits(1, 5); // 258 literal/length codes
        b.bits(1, 5); // 2 distance codes
        b.bits(19 - 4, 4);
        for (int i = 0; i < 19; ++i)
            b.bits(cl[order[i]], 3);
        // Literal/length lengths: a leading 16 (three zeros), zeros up to 'a'
        // (length 1), zeros, then 256 and 257 of length 2.
        b.code(clc[16], 2), b.bits(0, 2); // 3 zeros from the start
        for (int i = 3; i < 97; ++i)
            b.code(clc[0], 2);
        b.code(clc[1], 2);
        for (int i = 98; i < 256; ++i)
            b.code(clc[0], 2);
        b.code(clc[2], 2);
        b.code(clc[2], 2);
        // distance lengths: symbol 0 none, symbol 1 one bit
        b.code(clc[0], 2);
        b.code(clc[1], 2);
        std::vector<int> lit(258, 0);
        lit['a'] = 1, lit[256] = 2, lit[257] = 2;
        std::vector<uint32_t> lc = canonicalCodes(lit);
        b.code(lc['a'], 1);
        b.code(lc[257], 2); // length 3
        b.code(1, 1);       // the unused distance code
        b.code(lc[257], 2);
        b.code(0, 1);       // distance symbol 1: distance 2
        b.code(lc[256], 2);
        WholeResult w = inflateWhole(b.data());
        EXPECT_EQ(w.stop, InflateStop::Done);
        EXPECT_EQ(w.out, "aaaaaaa");
    }
}

TEST(Inflate, TableBuilderResults)
{
    HuffmanTable *t = nullptr;
    int bits = 9;
    bool internal = false;
    uint32_t complete[4] = {1, 2, 3, 3};
    EXPECT_EQ(buildHuffmanTable(complete, 4, 4, nullptr, nullptr, &t, &bits, &internal), 0);
    EXPECT_EQ(bits, 3);
    freeHuffmanTables(t);
    t = nullptr;
    uint32_t incomplete[3] = {2, 2, 3};
    EXPECT_EQ(buildHuffmanTable(incomplete, 3, 3, nullptr, nullptr, &t, &bits, &internal), 1);
    freeHuffmanTables(t);
    t = nullptr;
    uint32_t over[3] = {1, 1, 1};
    EXPECT_EQ(buildHuffmanTable(over, 3, 3, nullptr, nullptr, &t, &bits, &internal), 2);
    EXPECT_EQ(t, nullptr);
    uint32_t zeros[5] = {};
    bits = 9;
    EXPECT_EQ(buildHuffmanTable(zeros, 5, 5, nullptr, nullptr, &t, &bits, &internal), 0);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(bits, 0);
    // A symbol that needs the lists when none are given is the builder's internal error.
    uint32_t needsLists[2] = {1, 1};
    EXPECT_EQ(buildHuffmanTable(needsLists, 2, 0, nullptr, nullptr, &t, &bits, &internal), 0);
    EXPECT_TRUE(internal);
}

TEST(Inflate, IncrementalResultCodes)
{
    Collect c;
    bool finished = true;
    int code = -1;
    {
        InflateState2 st;
        st.reset(32768);
        EXPECT_TRUE(st.inflateIncrementalTo(nullptr, 0, false, c, &finished, &code, 0));
        EXPECT_EQ(code, 1000);
        EXPECT_TRUE(st.inflateIncrementalTo(nullptr, 0, true, c, &finished, &code, 0));
        EXPECT_EQ(code, 5036);
        EXPECT_FALSE(finished);
    }
    // A stored block of 10,000 bytes: not all buffered, it waits (1002); with a
    // minimum of 4,096 and 100 bytes buffered it waits too (1001). The rest
    // finishes it either way.
    std::string payload(10000, 'k');
    std::string stored = std::string("\x01\x10\x27\xef\xd8", 5) + payload;
    const struct {
        uint32_t first, minimum;
        int waitCode;
    } waits[] = {{3000, 0, 1002}, {100, 4096, 1001}};
    for (const auto &w : waits) {
        SCOPED_TRACE(w.waitCode);
        InflateState2 st;
        st.reset(32768);
        Collect o;
        EXPECT_TRUE(st.inflateIncrementalTo(bytes(stored), w.first, false, o, &finished, &code, w.minimum));
        EXPECT_EQ(code, w.waitCode);
        EXPECT_TRUE(o.data.empty());
        EXPECT_TRUE(st.inflateIncrementalTo(bytes(stored) + w.first, uint32_t(stored.size() - w.first), true, o,
                                            &finished, &code, w.minimum));
        EXPECT_EQ(code, 2000);
        EXPECT_TRUE(finished);
        EXPECT_TRUE(o.data == payload);
    }
    // A stream that stops at a block boundary before its final block.
    std::string notFinal("\x00\x03\x00\xfc\xff" "abc", 8);
    for (uint32_t minimum : {0u, 4096u}) {
        InflateState2 st;
        st.reset(32768);
        Collect o;
        bool ok = st.inflateIncrementalTo(bytes(notFinal), uint32_t(notFinal.size()), true, o, &finished, &code, minimum);
        EXPECT_EQ(ok, minimum == 0);
        EXPECT_EQ(code, minimum == 0 ? 2008 : 1);
        EXPECT_EQ(o.data, "abc"); // stored bytes are passed on as they come
    }
    // A failing output: stored bytes on their way, literals at the final write.
    {
        Collect o;
        o.refuse = true;
        std::string fin("\x01\x03\x00\xfc\xff" "abc", 8);
        InflateState2 st;
        st.reset(32768);
        EXPECT_FALSE(st.inflateIncrementalTo(bytes(fin), uint32_t(fin.size()), true, o, &finished, &code, 0));
        EXPECT_EQ(code, 24);
        BitWriter b;
        b.bits(1, 1), b.bits(1, 2);
        for (char ch : std::string("abc"))
            fixedSymbol(b, ch);
        fixedSymbol(b, 256);
        const std::string z = b.data();
        InflateState2 st2;
        st2.reset(32768);
        EXPECT_FALSE(st2.inflateIncrementalTo(bytes(z), uint32_t(z.size()), true, o, &finished, &code, 0));
        EXPECT_EQ(code, 52);
    }
}

TEST(Inflate, CutStreamsFailAndKeepTheirOutputWithinBounds)
{
    TempDir dir;
    ASSERT_EQ(run("python3 -c \"import zlib,sys,random\nr=random.Random(3)\n"
                  "d=b''.join(b'%d page %d ' % (r.randrange(99), i) for i in range(30000))\n"
                  "c=zlib.compressobj(6,zlib.DEFLATED,-15)\nopen(sys.argv[1]+'/p','wb').write(d)\n"
                  "open(sys.argv[1]+'/z','wb').write(c.compress(d)+c.flush())\" " +
                  shellQuote(dir.path()))
                  .exitCode,
              0);
    const std::string plain = readFile(dir / "p");
    const std::string z = readFile(dir / "z");
    for (size_t cut : {size_t(1), size_t(2), z.size() / 3, z.size() / 2, z.size() - 1}) {
        SCOPED_TRACE(cut);
        WholeResult w = inflateWhole(z.substr(0, cut));
        EXPECT_TRUE(isEndOfInput(w.stop));
        // Only whole windows reached the output.
        EXPECT_EQ(w.out.size() % 32768, 0u);
        EXPECT_EQ(w.out, plain.substr(0, w.out.size()));
        std::string out;
        int code = 0;
        bool finished = false;
        EXPECT_FALSE(inflatePieces(z.substr(0, cut), 4096, out, code, finished, 4096));
        EXPECT_FALSE(finished);
        EXPECT_NE(code, 0);
        // As a stream read piece by piece (the HTTP body's way): the calls
        // before the end wait for more (1003 mid-block), and the final call
        // without input still reports the cut.
        InflateState2 st;
        st.reset(32768);
        Collect c;
        const std::string head = z.substr(0, cut);
        bool ok = true;
        for (size_t pos = 0; ok && pos < head.size(); pos += 1000)
            ok = st.inflateIncrementalTo(bytes(head) + pos, uint32_t(std::min<size_t>(1000, head.size() - pos)), false,
                                         c, &finished, &code, 0);
        EXPECT_TRUE(ok) << code;
        EXPECT_FALSE(finished);
        EXPECT_FALSE(st.inflateIncrementalTo(nullptr, 0, true, c, &finished, &code, 0));
        EXPECT_FALSE(finished);
        EXPECT_NE(code, 0);
        EXPECT_NE(code, 1003);
    }
}

namespace {

// A raw deflate stream of plain, made by zlib.
std::string zlibRawDeflate(const std::string &plain, int level)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, uLong(plain.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace

// One inflater serves stream after stream: a reset (incremental front end) or
// a new sink (source front end) drops what the stream before left behind, the
// bits it held, a half-read block header, a pending copy, even when that
// stream was cut off in the middle.
TEST(Inflate, OneInflaterServesManyStreamsAfterCutOnes)
{
    std::mt19937 rng(7);
    std::string random(50000, '\0');
    for (char &c : random)
        c = char(rng());
    std::string text;
    while (text.size() < 80000)
        text += "Grüße aus dem Kalender, Seite " + std::to_string(text.size() % 977) + ". ";
    const std::string plains[] = {text, random, std::string(100000, 'a'), "x", ""};
    std::vector<std::string> streams;
    for (const std::string &p : plains)
        for (int level : {1, 6, 9})
            streams.push_back(zlibRawDeflate(p, level));

    InflateState2 incremental;
    InflateState2 fromSource;
    for (size_t i = 0; i < streams.size(); ++i) {
        const std::string &plain = plains[i / 3];
        const std::string &z = streams[i];
        // The stream before, cut at an odd place: bits stay held, a header or copy half done.
        const std::string &before = streams[(i + 7) % streams.size()];
        const std::string cut = before.substr(0, std::min<size_t>(before.size() - 1, 3 + 37 * i % 301));
        SCOPED_TRACE("stream " + std::to_string(i) + ", after a cut of " + std::to_string(cut.size()));

        bool finished = false;
        int code = 0;
        {
            Collect waste;
            incremental.reset(32768);
            incremental.inflateIncrementalTo(bytes(cut), uint32_t(cut.size()), false, waste, &finished, &code, 0);
        }
        Collect c;
        incremental.reset(32768);
        bool ok = true;
        for (size_t pos = 0; ok && pos < z.size(); pos += 7) {
            const size_t n = std::min<size_t>(7, z.size() - pos);
            ok = incremental.inflateIncrementalTo(bytes(z) + pos, uint32_t(n), pos + n >= z.size(), c, &finished, &code,
                                                  0);
        }
        EXPECT_TRUE(ok) << code;
        EXPECT_TRUE(finished);
        EXPECT_TRUE(c.data == plain);

        {
            MemoryDataSource src;
            src.initializeMemSource(bytes(cut), cut.size(), false);
            DataBuffer wasted;
            DataBufferSink sink;
            sink.setOutput(&wasted);
            fromSource.setSink(&sink);
            uint32_t overrun = 0;
            CaptureLog log;
            EXPECT_FALSE(fromSource.inflateFromSource(&src, &overrun, log, false));
        }
        MemoryDataSource src;
        src.initializeMemSource(bytes(z), z.size(), false);
        DataBuffer out;
        DataBufferSink sink;
        sink.setOutput(&out);
        fromSource.setSink(&sink);
        uint32_t overrun = 0;
        CaptureLog log;
        EXPECT_TRUE(fromSource.inflateFromSource(&src, &overrun, log, false)) << log.text;
        EXPECT_TRUE(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()) == plain);
    }
}

// Matches of every length from 3 to 258, some lengths frequent and some rare,
// so that dynamic blocks hold length codes of many code lengths: short ones
// whose extra bits the first table level resolves along with the code, and
// long ones it does not. zlib's streams decode to the very bytes.
TEST(Inflate, EveryMatchLengthInDynamicBlocks)
{
    std::mt19937 rng(11);
    std::string plain;
    while (plain.size() < 400000) {
        for (int i = 0; i < 40; ++i)
            plain += char('a' + rng() % 26);
        const uint32_t length = (rng() % 4 == 0) ? 3 + rng() % 256 : 3 + rng() % 12;
        const uint32_t distance = 1 + rng() % std::min<uint32_t>(uint32_t(plain.size()), 30000);
        const size_t from = plain.size() - distance;
        for (uint32_t i = 0; i < length; ++i)
            plain += plain[from + i];
    }
    for (int level : {1, 6, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::string z = zlibRawDeflate(plain, level);
        WholeResult whole = inflateWhole(z);
        EXPECT_EQ(whole.stop, InflateStop::Done);
        EXPECT_TRUE(whole.out == plain);
        std::string out;
        int code = 0;
        bool finished = false;
        EXPECT_TRUE(inflatePieces(z, 4093, out, code, finished)) << code;
        EXPECT_TRUE(finished);
        EXPECT_TRUE(out == plain);
    }
}

// A distance that reaches before the start of the output, or beyond the
// window the stream is read with, is damage: every front end fails where
// zlib reports "invalid distance too far back", and never fills in zeros.
TEST(Inflate, DistancesTooFarBackFail)
{
    struct Fixture {
        const char *file;
        uint32_t window;      // the incremental front end's window
        bool wholeDecodes;    // with the full window of the buffer front end
        bool fixedBlock;
    };
    const Fixture fixtures[] = {
        {"deflate_distance_before_start.bin", 32768, false, true},
        {"deflate_distance_past_output.bin", 32768, false, true},
        {"deflate_distance_beyond_small_window.bin", 1024, true, true},
    };
    for (const Fixture &f : fixtures) {
        SCOPED_TRACE(f.file);
        const std::string path = std::string(QB_SOURCE_DIR "/tests/data/") + f.file;
        const std::string z = readFile(path);
        ASSERT_FALSE(z.empty());
        // The judge: zlib reading in small steps with the same window.
        const int bits = f.window == 32768 ? 15 : 10;
        RunResult judge = run("python3 -c \"import zlib,sys\nd=open(sys.argv[1],'rb').read()\no=zlib.decompressobj(-" +
                              std::to_string(bits) +
                              ")\ntry:\n  o.decompress(d,100)\n  while o.unconsumed_tail: o.decompress(o.unconsumed_tail,100)\n"
                              "except zlib.error as e: print(e)\" " +
                              shellQuote(path));
        EXPECT_NE(judge.out.find("invalid distance too far back"), std::string::npos) << judge.out;

        WholeResult w = inflateWhole(z);
        if (f.wholeDecodes) {
            EXPECT_EQ(w.stop, InflateStop::Done);
        } else {
            EXPECT_EQ(w.stop, InflateStop::DistanceTooFar);
            EXPECT_EQ(InflateState2::sourceLocation(w.stop, f.fixedBlock), 30);
            EXPECT_EQ(w.out.find('\0'), std::string::npos) << "no zeros stand in for missing bytes";
        }
        for (size_t piece : {size_t(1), size_t(3), z.size()}) {
            InflateState2 st;
            st.reset(f.window);
            Collect c;
            bool finished = false, ok = true;
            int code = 0;
            for (size_t pos = 0; ok && pos < z.size(); pos += piece) {
                const size_t n = std::min(piece, z.size() - pos);
                ok = st.inflateIncrementalTo(bytes(z) + pos, static_cast<uint32_t>(n), pos + n >= z.size(), c,
                                             &finished, &code, 0);
            }
            EXPECT_FALSE(ok) << "piece " << piece;
            EXPECT_FALSE(finished);
            EXPECT_EQ(code, f.fixedBlock ? 32 : 43) << "piece " << piece;
        }
    }
}
