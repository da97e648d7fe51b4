// Digest, HMAC-SHA256 and CRC-32 throughput: each of ours beside its reference
// implementation (zlib, OpenSSL's libcrypto; nettle for MD2, which OpenSSL no
// longer builds) on one 256 MB buffer in the same run. SHA-1 and SHA-256 run
// twice: with the processor's SHA extensions when it has them, and portable.
// After the runs the ratio ours / reference is printed per algorithm.
#include "netlib/base/ZipCRC.h"
#include "netlib/crypto/DigestStream.h"
#include "netlib/crypto/Hmac.h"
#include "netlib/crypto/HashId.h"
#include "netlib/crypto/Md4.h"
#include "netlib/base/Md5.h"
#include "netlib/crypto/ShaExtensions.h"

#include <benchmark/benchmark.h>
#include <nettle/md2.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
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
    // Built once from a fixed seed and then shared read-only, so both sides of a pair hash
    // identical data.
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> v(256u << 20);
        std::mt19937_64 rng(1);
        for (size_t i = 0; i + 8 <= v.size(); i += 8) {
            uint64_t x = rng();
            // Copied with memcpy because a byte vector's storage may not be accessed as uint64_t
            // directly.
            std::memcpy(&v[i], &x, 8);
        }
        return v;
    }();
    return data;
}

void setBytes(benchmark::State &state)
{
    // Assumes that each iteration went through the whole buffer exactly once; hmacRun keeps to
    // this by its choice of sizes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer().size()));
}

// Ours, by hash id (0: MD4, which has none); shaExtensions false forces the portable code.
void oursDigest(benchmark::State &state, int hashId, bool shaExtensions)
{
    const auto &b = buffer();
    unsigned char out[DigestStream::kMaxDigestLength];
    setShaExtensionsEnabled(shaExtensions);
    for (auto _ : state) {
        // A new stream for each pass, because a digest is finished by final; its setup is
        // therefore timed, though it is tiny beside 256 MB.
        DigestStream d = hashId ? DigestStream(hashId) : DigestStream::md4();
        // The length is narrowed to 32 bits; the buffer's 268,435,456 bytes fit, but one of 4 GB
        // or more would not.
        d.update(b.data(), static_cast<uint32_t>(b.size()));
        d.final(out);
        benchmark::DoNotOptimize(out);
    }
    // Turned back on so that a portable run does not affect the benchmarks after it.
    setShaExtensionsEnabled(true);
    setBytes(state);
}

void nettleMd2(benchmark::State &state)
{
    const auto &b = buffer();
    uint8_t out[MD2_DIGEST_SIZE];
    for (auto _ : state) {
        // Context setup is inside the loop, as it is for our stream.
        md2_ctx ctx;
        md2_init(&ctx);
        md2_update(&ctx, b.size(), b.data());
        md2_digest(&ctx, sizeof out, out);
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
        // The one-shot call does init, update and final, so this side also pays its setup in each
        // pass.
        EVP_Digest(b.data(), b.size(), out, &n, md, nullptr);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state);
}

// HMAC-SHA256 with a 32-byte key over messages of `size` bytes taken in turn
// from the buffer: the whole buffer at once, and the per-message cost of
// record-sized pieces (each piece pays the key's two extra blocks).
const unsigned char kHmacKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// Runs the same piece loop for both libraries, with mac(data, length, out) computing one complete
// HMAC. The size must not be zero, or the inner loop would not end, and it should divide the
// buffer length, or more bytes would be processed than setBytes reports.
template <class Mac> void hmacRun(benchmark::State &state, size_t size, Mac mac)
{
    const auto &b = buffer();
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t at = 0;
    for (auto _ : state) {
        for (size_t done = 0; done < b.size(); done += size) {
            // Goes back to the start when the next piece would run past the end. With 1024-byte
            // pieces this happens after 262,144 of them; with the whole buffer as one piece,
            // before every message but the first.
            if (at + size > b.size())
                at = 0;
            mac(b.data() + at, size, out);
            at += size;
        }
        benchmark::DoNotOptimize(out);
    }
    setBytes(state);
}

void oursHmacSha256(benchmark::State &state, size_t size)
{
    hmacRun(state, size, [](const unsigned char *p, size_t n, unsigned char *out) {
        // Built anew for each message, so the key setup is part of the per-message cost, as it is
        // in OpenSSL's one-shot HMAC.
        HmacStream h(kHashSha256, kHmacKey, sizeof kHmacKey);
        h.update(p, static_cast<uint32_t>(n));
        h.final(out);
    });
}

void opensslHmacSha256(benchmark::State &state, size_t size)
{
    hmacRun(state, size, [](const unsigned char *p, size_t n, unsigned char *out) {
        unsigned int len = 0;
        HMAC(EVP_sha256(), kHmacKey, sizeof kHmacKey, p, n, out, &len);
    });
}

void oursCrc32(benchmark::State &state)
{
    const auto &b = buffer();
    for (auto _ : state) {
        ZipCRC crc;
        crc.beginStream();
        crc.moreData(b.data(), static_cast<uint32_t>(b.size()));
        // Using the result keeps the compiler from dropping the whole computation.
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
    // Called by the library as results come in. The normal output is printed first, then the rates
    // are stored for printRatios.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // The counter exists only for runs that reported bytes through setBytes.
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end())
                m_rate[r.benchmark_name()] = it->second;
        }
    }
    void printRatios(const std::vector<std::pair<std::string, std::string>> &pairs) const
    {
        std::printf("\n%-16s %12s %12s %8s\n", "algorithm", "ours MB/s", "ref MB/s", "ratio");
        for (const auto &[ours, ref] : pairs) {
            auto a = m_rate.find(ours), b = m_rate.find(ref);
            // Skips pairs with a side that did not run, and avoids dividing by zero.
            if (a == m_rate.end() || b == m_rate.end() || b->second <= 0)
                continue;
            std::printf("%-16s %12.0f %12.0f %8.2f\n", ours.c_str(), a->second / 1e6,
                        b->second / 1e6, a->second / b->second);
        }
    }

private:
    std::map<std::string, double> m_rate;
};
} // namespace

int main(int argc, char **argv)
{
    // Generates the 256 MB before anything is timed.
    buffer();
    // MD4 lives in OpenSSL's legacy provider.
    OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading a provider explicitly stops OpenSSL from loading the default one by itself, so
    // without this line the other digests would be unavailable.
    OSSL_PROVIDER_load(nullptr, "default");
    std::vector<std::pair<std::string, std::string>> pairs;
    // The arguments are copied into the registration, so they may be loop variables. The name is
    // what printRatios later searches for.
    auto reg = [](const std::string &name, auto fn, auto... args) {
        benchmark::RegisterBenchmark(name.c_str(), fn, args...)->Unit(benchmark::kMillisecond);
    };
    reg("ours/crc32", oursCrc32);
    reg("ref/crc32", zlibCrc32);
    pairs.emplace_back("ours/crc32", "ref/crc32");
    struct Digest { const char *name; int id; const EVP_MD *md; };
    // Two values are markers: id 0 makes oursDigest choose MD4, and a null md sends the reference
    // run to nettle.
    const Digest digests[] = {
        {"md2", kHashMd2, nullptr},        {"md4", 0, EVP_md4()},           {"md5", kHashMd5, EVP_md5()},
        {"sha1", kHashSha1, EVP_sha1()},   {"sha256", kHashSha256, EVP_sha256()},
        {"sha384", kHashSha384, EVP_sha384()}, {"sha512", kHashSha512, EVP_sha512()},
    };
    for (const Digest &d : digests) {
        const std::string name = d.name;
        reg("ours/" + name, oursDigest, d.id, true);
        if (d.md)
            reg("ref/" + name, opensslDigest, d.md);
        else
            reg("ref/" + name, nettleMd2);
        pairs.emplace_back("ours/" + name, "ref/" + name);
        // On a processor with the extensions, sha256 gets three runs, ours, ref and portable, and
        // two ratios against the same ref run; md5 gets two runs and one ratio.
        if ((d.id == kHashSha1 || d.id == kHashSha256) && shaExtensionsAvailable()) {
            reg("portable/" + name, oursDigest, d.id, false);
            pairs.emplace_back("portable/" + name, "ref/" + name);
        }
    }

    // The string and size_t are spelled out because both pairs in the braced list must have the
    // same type.
    for (const auto &[name, size] : {std::pair{std::string("hmac-sha256"), buffer().size()},
                                      std::pair{std::string("hmac-sha256/1k"), size_t{1024}}}) {
        reg("ours/" + name, oursHmacSha256, size);
        reg("ref/" + name, opensslHmacSha256, size);
        pairs.emplace_back("ours/" + name, "ref/" + name);
    }

    // Takes the library's own flags out of argv, such as the filter that decides which registered
    // benchmarks run.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the runs, since the reporter's rates are filled in only while they report.
    reporter.printRatios(pairs);
    benchmark::Shutdown();
    return 0;
}
