// Inflate throughput: the library's engine beside zlib's inflate and, where
// it is installed (libdeflate-dev), libdeflate's whole-buffer decompressor on
// the same streams in the same run, per kind of data, with the ratios (our
// speed / theirs; above 1 means faster); then the engine's incremental front
// end fed in pieces beside its whole-buffer one. Times are the thread's CPU
// time, so that other work on a shared machine does not count against one side.
#include "netlib/compress/InflateState2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <time.h>
#include <vector>
#include <zlib.h>
#ifdef QB_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

struct Into : InflateWindowOut {
    unsigned char *p = nullptr;
    size_t n = 0, cap = 0;
    bool takeBytes(const unsigned char *d, uint32_t len) override
    {
        if (n + len > cap)
            return false;
        std::memcpy(p + n, d, len);
        n += len;
        return true;
    }
};

std::vector<unsigned char> compress(const std::string &plain, int level)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(deflateBound(&z, plain.size()));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

double cpuNow()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double seconds(double t0)
{
    return cpuNow() - t0;
}

std::string makeText(size_t n)
{
    std::mt19937 rng(1);
    static const char *words[] = {"photo", "book", "calendar", "page", "layout", "the", "of", "and", "picture",
                                  "frame", "colour", "text", "poster", "order", "upload", "shop", "\n"};
    std::string s;
    while (s.size() < n) {
        s += words[rng() % 17];
        s += ' ';
    }
    s.resize(n);
    return s;
}

std::string makeBinary(size_t n)
{
    // Executable code where there is some, else structured records.
    std::ifstream in("/usr/bin/cmake", std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::mt19937 rng(2);
    while (s.size() < n) {
        uint32_t rec[8] = {uint32_t(rng() % 1000), uint32_t(s.size()), 0x12345678, uint32_t(rng() % 16), 0, 0, uint32_t(rng()), 7};
        s.append(reinterpret_cast<char *>(rec), sizeof rec);
    }
    s.resize(n);
    return s;
}

std::string makeCompressed(size_t n)
{
    // Already-compressed content (a deflate stream of text) as the payload.
    std::vector<unsigned char> z = compress(makeText(n * 4), 9);
    std::string s(z.begin(), z.end());
    s.resize(std::min(n, s.size()));
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    const size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 10) << 20 : size_t(32) << 20;
    struct Kind {
        const char *name;
        std::string plain;
    } kinds[] = {{"text", makeText(size)}, {"binary", makeBinary(size)}, {"compressed", makeCompressed(size)}};
    std::printf("%-12s %8s %10s %10s %8s %12s %8s\n", "corpus", "MB", "ours MB/s", "zlib MB/s", "ratio",
                "libdeflate", "ratio");
    double sumRatio = 0;
    for (auto &k : kinds) {
        std::vector<unsigned char> z = compress(k.plain, 6);
        std::vector<unsigned char> out(k.plain.size() + 64);
        double best[3] = {1e9, 1e9, 1e9};
        for (int round = 0; round < 5; ++round) {
            double t0 = cpuNow();
            z_stream s{};
            inflateInit2(&s, -15);
            s.next_in = z.data();
            s.avail_in = static_cast<uInt>(z.size());
            s.next_out = out.data();
            s.avail_out = static_cast<uInt>(out.size());
            int rc = inflate(&s, Z_FINISH);
            inflateEnd(&s);
            best[1] = std::min(best[1], seconds(t0));
            if (rc != Z_STREAM_END || std::memcmp(out.data(), k.plain.data(), k.plain.size()) != 0)
                return std::fprintf(stderr, "zlib failed\n"), 1;

            t0 = cpuNow();
            InflateState2 st;
            Into sink;
            sink.p = out.data();
            sink.cap = out.size();
            InflateStop r = st.inflateWholeTo(z.data(), static_cast<uint32_t>(z.size()), sink);
            best[0] = std::min(best[0], seconds(t0));
            if (r != InflateStop::Done || sink.n != k.plain.size() ||
                std::memcmp(out.data(), k.plain.data(), k.plain.size()) != 0)
                return std::fprintf(stderr, "our inflate failed\n"), 1;
#ifdef QB_HAVE_LIBDEFLATE
            t0 = cpuNow();
            libdeflate_decompressor *d = libdeflate_alloc_decompressor();
            size_t got = 0;
            const libdeflate_result lr = libdeflate_deflate_decompress(d, z.data(), z.size(), out.data(), out.size(), &got);
            libdeflate_free_decompressor(d);
            best[2] = std::min(best[2], seconds(t0));
            if (lr != LIBDEFLATE_SUCCESS || got != k.plain.size())
                return std::fprintf(stderr, "libdeflate failed\n"), 1;
#endif
        }
        const double mb = k.plain.size() / 1048576.0;
        const double ratio = best[1] / best[0];
        sumRatio += ratio;
        if (best[2] < 1e9)
            std::printf("%-12s %8.1f %10.1f %10.1f %8.2f %12.1f %8.2f\n", k.name, mb, mb / best[0], mb / best[1], ratio,
                        mb / best[2], best[2] / best[0]);
        else
            std::printf("%-12s %8.1f %10.1f %10.1f %8.2f %12s %8s\n", k.name, mb, mb / best[0], mb / best[1], ratio,
                        "-", "-");
    }
    std::printf("mean ratio (ours/zlib speed): %.2f\n", sumRatio / 3);

    // The incremental front end as a streaming caller drives it: the stream
    // in pieces of a socket read's size, final set on the last. Its input
    // waits in one buffer between calls; the ratio to the whole-buffer front
    // end shows what that costs.
    std::printf("\nincremental, by piece size (MB/s, and ratio to whole-buffer)\n");
    std::printf("%-12s %10s %10s %8s %10s %8s\n", "corpus", "whole", "64 KiB", "ratio", "1 KiB", "ratio");
    for (auto &k : kinds) {
        std::vector<unsigned char> z = compress(k.plain, 6);
        std::vector<unsigned char> out(k.plain.size() + 64);
        double best[3] = {1e9, 1e9, 1e9};
        const size_t pieces[3] = {0, 64 * 1024, 1024};
        for (int round = 0; round < 5; ++round) {
            for (int v = 0; v < 3; ++v) {
                InflateState2 st;
                Into sink;
                sink.p = out.data();
                sink.cap = out.size();
                const double t0 = cpuNow();
                bool ok = true, finished = false;
                if (pieces[v] == 0) {
                    ok = st.inflateWholeTo(z.data(), static_cast<uint32_t>(z.size()), sink) == InflateStop::Done;
                    finished = ok;
                } else {
                    st.reset(InflateState2::kMaxWindow);
                    for (size_t at = 0; ok && at < z.size(); at += pieces[v]) {
                        const size_t n = std::min(pieces[v], z.size() - at);
                        int code = 0;
                        ok = st.inflateIncrementalTo(z.data() + at, static_cast<uint32_t>(n), at + n == z.size(), sink,
                                                     &finished, &code, 0);
                    }
                }
                best[v] = std::min(best[v], seconds(t0));
                if (!ok || !finished || sink.n != k.plain.size() ||
                    std::memcmp(out.data(), k.plain.data(), k.plain.size()) != 0)
                    return std::fprintf(stderr, "incremental inflate failed\n"), 1;
            }
        }
        const double mb = k.plain.size() / 1048576.0;
        std::printf("%-12s %10.1f %10.1f %8.2f %10.1f %8.2f\n", k.name, mb / best[0], mb / best[1],
                    best[0] / best[1], mb / best[2], best[0] / best[2]);
    }
    return 0;
}
