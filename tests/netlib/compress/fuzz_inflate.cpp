// Differential fuzz target: our inflater against zlib's on the same bytes.
//
// The first input byte picks the form: odd -> the remaining bytes are taken as
// raw deflate data; even -> they are compressed by zlib (level and strategy from
// the second byte) and then a few bytes are changed, so that damage lands deep
// inside real streams. Both decoders must agree where zlib succeeds; where zlib
// fails, our output must agree with zlib's up to where both got, and nothing
// may read or write outside its buffers (the sanitizers watch that).
#include "netlib/compress/InflateState2.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// Bounds memory when a few bytes expand enormously. Both sides share the same edge: exactly
// 8388608 bytes are accepted by Collect and by zlibInflate, and one byte more makes Collect refuse
// and marks the zlib run as capped.
constexpr size_t kOutputCap = 8u << 20;

struct Collect : InflateWindowOut {
    std::string data;
    bool takeBytes(const unsigned char *p, uint32_t n) override
    {
        // The test comes before the append, so a refused chunk adds nothing and data never grows
        // past the cap.
        if (data.size() + n > kOutputCap)
            return false;
        data.append(reinterpret_cast<const char *>(p), n);
        return true;
    }
};

struct ZlibResult {
    bool ok = false;
    bool capped = false;
    bool tooFar = false;  // "invalid distance too far back"
    std::string out;
    // Input bytes zlib left unread after the end of the stream. Set only together with ok, so it
    // means nothing for a failed run.
    size_t trailing = 0;
};

// Produces the reference result. Window bits of -15 select raw deflate, without zlib header or
// checksum, and a 32 KiB window.
ZlibResult zlibInflate(const unsigned char *data, size_t size)
{
    ZlibResult r;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        std::abort();
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(size);
    unsigned char buf[65536];
    for (;;) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        int rc = inflate(&z, Z_NO_FLUSH);
        // Appended before rc is looked at, so bytes written by a call that ends in an error still
        // count as output reached before the damage.
        r.out.append(reinterpret_cast<char *>(buf), sizeof buf - z.avail_out);
        if (r.out.size() > kOutputCap) {
            r.capped = true;
            break;
        }
        if (rc == Z_STREAM_END) {
            r.ok = true;
            r.trailing = z.avail_in;
            break;
        }
        // Z_OK with no input left and room in the buffer means the stream is cut short. If the
        // buffer is full instead, output may still be pending, so the loop calls again; should
        // nothing follow, that call gives Z_BUF_ERROR and ends here.
        if (rc != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) {
            r.tooFar = rc == Z_DATA_ERROR && z.msg && std::strcmp(z.msg, "invalid distance too far back") == 0;
            break;
        }
    }
    inflateEnd(&z);
    return r;
}

std::vector<unsigned char> zlibDeflate(const unsigned char *data, size_t size, int level, int strategy, int memLevel)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, strategy) != Z_OK)
        std::abort();
    // deflateBound covers the worst case for these settings, so the single Z_FINISH call below
    // must reach Z_STREAM_END; anything else is a failure of the harness and aborts.
    std::vector<unsigned char> out(deflateBound(&z, size) + 64);
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void check(bool cond, const char *what)
{
    if (!cond) {
        std::fprintf(stderr, "inflate mismatch: %s\n", what);
        std::abort();
    }
}

// Decodes the same bytes three times: by zlib, by our decoder in one call, and by our decoder in
// slices of piece bytes. A mismatch aborts, which is how the fuzzer notices it.
void compareOne(const unsigned char *data, size_t size, size_t piece)
{
    const ZlibResult ref = zlibInflate(data, size);
    // A capped run has neither a final status nor complete output to compare with, so the case is
    // dropped.
    if (ref.capped)
        return;

    InflateState2 whole;
    Collect a;
    InflateStop stop = whole.inflateWholeTo(data, static_cast<uint32_t>(size), a);
    if (ref.ok) {
        check(stop == InflateStop::Done, "whole: zlib finished, we did not");
        check(a.data == ref.out, "whole: output differs");
        check(whole.trailingBytes() == ref.trailing, "whole: trailing byte count differs");
    } else {
        // On damaged data the two decoders may stop at different points, so only the shorter
        // length can be compared. With 500 bytes from us and 420 from zlib, the first 420 must
        // match.
        const size_t n = std::min(a.data.size(), ref.out.size());
        check(std::memcmp(a.data.data(), ref.out.data(), n) == 0, "whole: output differs before the damage");
        if (ref.tooFar)
            check(stop == InflateStop::DistanceTooFar, "whole: a distance too far back was not refused");
    }

    // A second object, so nothing left by the one-call run can help or disturb the sliced one.
    InflateState2 inc;
    inc.reset(32768);
    Collect b;
    bool finished = false;
    int code = 0;
    bool ok = true;
    size_t pos = 0;
    do {
        const size_t n = std::min(piece, size - pos);
        // Marks the slice that reaches the end of the input. For 10 bytes in pieces of 7 the calls
        // get 7 bytes with last false, then 3 with last true.
        const bool last = pos + n >= size;
        ok = inc.inflateIncrementalTo(data + pos, static_cast<uint32_t>(n), last, b, &finished, &code, 0);
        pos += n;
        // The stream may end before the input does; slices after that point are not fed.
        if (finished)
            break;
    } while (ok && pos < size);
    if (ref.ok) {
        check(ok && finished && code == 2000, "pieces: zlib finished, we did not");
        check(b.data == ref.out, "pieces: output differs");
    } else {
        const size_t n = std::min(b.data.size(), ref.out.size());
        check(std::memcmp(b.data.data(), ref.out.data(), n) == 0, "pieces: output differs before the damage");
        if (ref.tooFar)
            check(!finished && (code == 32 || code == 43), "pieces: a distance too far back was not refused");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Bytes 0 to 7 are control bytes, and the damage loop reads as far as data[7], so shorter
    // input cannot be used.
    if (size < 8)
        return 0;
    static const size_t kPieces[] = {1, 7, 4096, 65536, 3, 1000};
    // The second byte also sets level and strategy, so the three vary together. A value of 37
    // gives pieces of 7 bytes, level 7 and Z_RLE.
    const size_t piece = kPieces[data[1] % 6];
    if (data[0] & 1) {
        compareOne(data + 2, size - 2, piece);
        return 0;
    }
    // Compress, then damage up to three bytes named by the input.
    const int level = data[1] % 10;
    static const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    const int strategy = kStrategies[(data[1] / 10) % 5];
    // Gives 1 to 9, the range deflateInit2 accepts; a value outside it would abort in zlibDeflate.
    const int memLevel = 1 + (data[0] >> 1) % 9;
    const size_t plainOff = std::min<size_t>(size, 8);
    std::vector<unsigned char> comp = zlibDeflate(data + plainOff, size - plainOff, level, strategy, memLevel);
    // Bits 5 and 6 of the first byte, hence 0 to 3 flips. With 0 the stream stays intact unless it
    // is shortened below.
    const int flips = (data[0] >> 5) & 3;
    for (int i = 0; i < flips && !comp.empty(); ++i) {
        // Multiplying by 257 spreads one byte over positions up to 65535, and the modulo keeps the
        // index inside the stream. With bytes 10 and 3 and a stream of 1000 bytes, 2573 becomes
        // position 573, where bit 2 is flipped.
        const size_t at = (size_t(data[2 + i]) * 257 + data[5 + i % 3]) % comp.size();
        comp[at] ^= static_cast<unsigned char>(1u << (data[2 + i] & 7));
    }
    // Cuts off at least one byte and at most about half, and never leaves the stream empty. For
    // 100 bytes and data[2] of 30 it keeps 100 - 1 - 15 = 84.
    if (data[0] & 0x80 && comp.size() > 1)
        comp.resize(comp.size() - 1 - data[2] % comp.size() / 2);
    compareOne(comp.data(), comp.size(), piece);
    return 0;
}

#ifndef QB_LIBFUZZER
// Without libFuzzer: replay the files named, or run random cases for the
// given number of seconds (default 10): fuzz_inflate [-seconds N] [files...]
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

int main(int argc, char **argv)
{
    double seconds = 10;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else
            files.push_back(a);
    }
    for (const auto &f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> buf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    // Reached only if no replayed file aborted, so exit code 0 means they all agreed. Random cases
    // are not run in this mode.
    if (!files.empty())
        return 0;
    // The fixed seed starts each run from the same random sequence; the time limit decides how
    // much of it is used.
    std::mt19937_64 rng(12345);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint64_t runs = 0;
    std::vector<uint8_t> buf;
    while (std::chrono::steady_clock::now() < until) {
        const size_t n = 8 + rng() % (rng() % 4 == 0 ? 70000 : 600);
        buf.resize(n);
        const int kind = rng() % 3;
        for (auto &c : buf) {
            // Text-like, repetitive or random plain data.
            c = kind == 0 ? "the quick brown fox  \n"[rng() % 22] : kind == 1 ? "ab"[rng() % 2] : uint8_t(rng());
        }
        // The control bytes are redrawn because the plain-data kinds would restrict them: the "ab"
        // kind, for instance, could only ever give the values 97 and 98.
        buf[0] = uint8_t(rng());
        buf[1] = uint8_t(rng());
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
        ++runs;
    }
    std::printf("fuzz_inflate: %llu cases, no mismatch\n", static_cast<unsigned long long>(runs));
    return 0;
}
#endif
