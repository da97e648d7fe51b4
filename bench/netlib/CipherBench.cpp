// AES-128-CBC and AES-256-CBC throughput: ours (with the processor's AES
// instructions when present, and the table-driven code) beside OpenSSL's EVP
// interface on the same 64 MB buffer, then `openssl speed -evp` for the same
// ciphers in the same run. Ratios ours / OpenSSL EVP are printed at the end.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/crypto/AesNi.h"
#include "netlib/crypto/Rijndael.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {
// 67,108,864 bytes: a multiple of 16, so CBC needs no padding, and small enough for the int length
// that EVP_CipherUpdate takes.
constexpr size_t kSize = 64u << 20;

DataBuffer &plain()
{
    // Filled once, on the first call, from a fixed seed, so each run of the program enciphers the
    // same bytes.
    static DataBuffer data = [] {
        DataBuffer d;
        std::mt19937_64 rng(1);
        for (size_t i = 0; i < kSize; i += 8) {
            uint64_t x = rng();
            d.append(&x, 8);
        }
        return d;
    }();
    return data;
}

// Both key sizes share this array: AES-128 reads the first 16 bytes, AES-256 all 32.
const unsigned char kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

void setBytes(benchmark::State &state)
{
    // The library turns this total into the bytes_per_second counter that RatioReporter looks up.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

// Scheme 3 adds nothing to whole blocks, so exactly the buffer is enciphered.
void ours(benchmark::State &state, int bits, bool encrypt, bool aesNi)
{
    setAesNiEnabled(aesNi);
    Rijndael c;
    c.setKeyLength(bits);
    c.setModeCbc();
    c.setKeyBytes(kKey, static_cast<uint32_t>(bits / 8));
    c.setIV(kIv);
    c.setPaddingScheme(3);
    LogNull log;
    DataBuffer out, in;
    // Decryption needs real ciphertext first; it is made here with the same key and IV, outside
    // the timed loop.
    if (!encrypt)
        c.encryptInto(plain(), in, log);
    DataBuffer &src = encrypt ? plain() : in;
    for (auto _ : state) {
        encrypt ? c.encryptInto(src, out, log) : c.decryptInto(src, out, log);
        benchmark::DoNotOptimize(out.getData());
    }
    // The switch outlives this function, so a table-driven run must not leave it off for whatever
    // runs next.
    setAesNiEnabled(true);
    setBytes(state);
}

void openssl(benchmark::State &state, int bits, bool encrypt)
{
    const EVP_CIPHER *cipher = bits == 128 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    std::vector<unsigned char> out(kSize + 32);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0;
        // Initialised in each pass because CBC carries its chaining value on; this restores the
        // IV, and puts the key setup inside the measured time.
        EVP_CipherInit_ex(ctx, cipher, nullptr, kKey, kIv, encrypt ? 1 : 0);
        // Without padding, Update delivers all whole blocks itself, so no Final call is needed. It
        // also lets the decrypt run take the plain buffer as its ciphertext, since there is no
        // padding to check.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, out.data(), &n, plain().getData(), static_cast<int>(kSize));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    setBytes(state);
}

// Prints the usual console table and keeps each rate by benchmark name, so that pairs can be
// compared once all runs are over.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            auto it = r.counters.find("bytes_per_second");
            // A later run with the same name replaces the earlier rate.
            if (it != r.counters.end())
                m_rate[r.benchmark_name()] = it->second;
        }
    }
    void printRatios(const std::vector<std::pair<std::string, std::string>> &pairs) const
    {
        std::printf("\n%-28s %12s %12s %8s\n", "", "ours MB/s", "EVP MB/s", "ratio");
        for (const auto &[a, b] : pairs) {
            auto x = m_rate.find(a), y = m_rate.find(b);
            // A pair is left out when either side has no rate, for example when a command-line
            // filter skipped it.
            if (x == m_rate.end() || y == m_rate.end() || y->second <= 0)
                continue;
            // Rates of 2.4e9 and 3.0e9 print as 2400, 3000 and 0.80; above 1 means ours is faster.
            std::printf("%-28s %12.0f %12.0f %8.2f\n", a.c_str(), x->second / 1e6, y->second / 1e6,
                        x->second / y->second);
        }
    }

private:
    std::map<std::string, double> m_rate;
};
} // namespace

int main(int argc, char **argv)
{
    // Builds the buffer now, so that its generation is not timed in the first benchmark.
    plain();
    std::vector<std::pair<std::string, std::string>> pairs;
    auto reg = [](const std::string &name, auto fn, auto... args) {
        benchmark::RegisterBenchmark(name.c_str(), fn, args...)->Unit(benchmark::kMillisecond);
    };
    for (int bits : {128, 256}) {
        for (bool encrypt : {true, false}) {
            // The names registered below and those in pairs must match exactly, as in
            // "evp/aes-128-cbc/encrypt", or printRatios skips the pair.
            const std::string what = "aes-" + std::to_string(bits) + "-cbc/" + (encrypt ? "encrypt" : "decrypt");
            reg("evp/" + what, openssl, bits, encrypt);
            if (aesNiAvailable()) {
                reg("ours-aesni/" + what, ours, bits, encrypt, true);
                pairs.emplace_back("ours-aesni/" + what, "evp/" + what);
            }
            reg("ours-tables/" + what, ours, bits, encrypt, false);
            pairs.emplace_back("ours-tables/" + what, "evp/" + what);
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(pairs);
    benchmark::Shutdown();
    // The command-line figure (encryption, 16 KB pieces) for comparison.
    std::printf("\nopenssl speed -evp, encryption in 16 KB pieces, in 1000s of bytes per second:\n");
    // The child writes to the same stdout directly, so text still buffered here would otherwise
    // appear after its output.
    std::fflush(stdout);
    for (const char *c : {"aes-128-cbc", "aes-256-cbc"}) {
        const std::string cmd = std::string("openssl speed -evp ") + c + " -bytes 16384 -seconds 2 2>/dev/null | tail -n 1";
        if (std::system(cmd.c_str()) != 0)
            std::printf("openssl speed -evp %s did not run\n", c);
    }
    return 0;
}
