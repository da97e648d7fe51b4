// Digest and CRC-32 throughput: each of ours beside its reference
// implementation (zlib, OpenSSL's libcrypto) on one 256 MB buffer in the same
// run. After the runs the ratio ours / reference is printed per algorithm.
#include "netlib/compress/ZipCRC.h"
#include "netlib/crypto/Md5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {
const std::vector<unsigned char> &buffer()
{
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> v(256u << 20);
        std::mt19937_64 rng(1);
        for (size_t i = 0; i + 8 <= v.size(); i += 8) {
            uint64_t x = rng();
            std::memcpy(&v[i], &x, 8);
        }
        return v;
    }();
    return data;
}

void setBytes(benchmark::State &state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer().size()));
}

// Ours: any digest class with update(data, n) and final(out).
template <class Digest, int Len> void oursDigest(benchmark::State &state)
{
    const auto &b = buffer();
    unsigned char out[Len];
    for (auto _ : state) {
        Digest d;
        d.update(b.data(), static_cast<uint32_t>(b.size()));
        d.final(out);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state);
}

void opensslDigest(benchmark::State &state, const EVP_MD *md)
{
    const auto &b = buffer();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_Digest(b.data(), b.size(), out, &n, md, nullptr);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state);
}

void oursCrc32(benchmark::State &state)
{
    const auto &b = buffer();
    for (auto _ : state) {
        ZipCRC crc;
        crc.beginStream();
        crc.moreData(b.data(), static_cast<uint32_t>(b.size()));
        benchmark::DoNotOptimize(crc.endStream());
    }
    setBytes(state);
}

void zlibCrc32(benchmark::State &state)
{
    const auto &b = buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_z(0, b.data(), b.size()));
    setBytes(state);
}

// Remembers bytes per second of every run so that ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end())
                m_rate[r.benchmark_name()] = it->second;
        }
    }
    void printRatios(const std::vector<std::pair<std::string, std::string>> &pairs) const
    {
        std::printf("\n%-10s %12s %12s %8s\n", "algorithm", "ours MB/s", "ref MB/s", "ratio");
        for (const auto &[ours, ref] : pairs) {
            auto a = m_rate.find(ours), b = m_rate.find(ref);
            if (a == m_rate.end() || b == m_rate.end() || b->second <= 0)
                continue;
            std::printf("%-10s %12.0f %12.0f %8.2f\n", ours.substr(ours.find('/') + 1).c_str(), a->second / 1e6,
                        b->second / 1e6, a->second / b->second);
        }
    }

private:
    std::map<std::string, double> m_rate;
};
} // namespace

int main(int argc, char **argv)
{
    buffer();
    std::vector<std::pair<std::string, std::string>> pairs;
    auto addPair = [&](const std::string &alg, void (*ours)(benchmark::State &), const EVP_MD *md,
                       void (*ref)(benchmark::State &)) {
        benchmark::RegisterBenchmark(("ours/" + alg).c_str(), ours)->Unit(benchmark::kMillisecond);
        if (md)
            benchmark::RegisterBenchmark(("ref/" + alg).c_str(), opensslDigest, md)->Unit(benchmark::kMillisecond);
        else
            benchmark::RegisterBenchmark(("ref/" + alg).c_str(), ref)->Unit(benchmark::kMillisecond);
        pairs.emplace_back("ours/" + alg, "ref/" + alg);
    };
    addPair("crc32", oursCrc32, nullptr, zlibCrc32);
    addPair("md5", oursDigest<Md5, 16>, EVP_md5(), nullptr);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(pairs);
    benchmark::Shutdown();
    return 0;
}
