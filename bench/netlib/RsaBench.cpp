// RSA-2048, -3072 and -4096 private-key operations per second (CRT with
// blinding, Montgomery multiplication) and public-key operations per second on
// each implementation of the arithmetic the processor runs, taking turns with
// `openssl speed rsa<bits>`, both as it runs here and with AVX512 hidden from
// it; the ratios ours (the implementation chosen by default) / OpenSSL and
// ours on mulx/adx / OpenSSL without AVX512 (what a desktop processor gets)
// are printed.
// Then the commands as a caller meets them: 50 x `qbtool rsa decrypt` beside
// 50 x `openssl pkeyutl -decrypt`, and 50 x `qbtool rsa verify` beside 50 x
// `openssl pkeyutl -verify` (a 4 KB file, the digest given to openssl), and
// 50 x `qbtool rsa verify` of a 1 MB file beside 50 x `openssl dgst -sha256
// -verify` of it (both read and hash the file), alternating, with the ratio
// of wall time, the ratio of processor time (user and system, which the
// machine's other load disturbs less) and peak memory. The key is made by
// openssl. --commands runs the commands only.
#include "BenchProcess.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/pki/RsaKey.h"
#include "netlib/pki/RsaKeyFormats.h"
#include "netlib/pki/RsaMont.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {
std::string runText(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

double opsPerSecond(RsaKey &key, int choice, double seconds)
{
    DataBuffer in;
    for (uint32_t i = 0; i < key.modulusBytes(); ++i)
        in.appendChar(static_cast<unsigned char>(i == 0 ? 0 : i * 7));
    LogNull log;
    // CPU time, as `openssl speed` counts by default: a busy machine slows both alike.
    auto cpuNow = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec + t.tv_nsec / 1e9;
    };
    const double start = cpuNow();
    long count = 0;
    double elapsed = 0;
    do {
        DataBuffer out;
        if (!rsaExptMod(in.getData(), in.getSize(), choice, key, true, out, log)) {
            std::fprintf(stderr, "RSA operation failed\n");
            std::exit(1);
        }
        ++count;
        elapsed = cpuNow() - start;
    } while (elapsed < seconds);
    return count / elapsed;
}
// 50 runs of each command, alternating in groups of 10; total seconds and peak memory.
int commands()
{
    const std::string dir = "/tmp/qb_rsa_bench." + std::to_string(getpid());
    const std::string qbtool = QB_QBTOOL;
    runText("mkdir -p " + dir + " && cd " + dir +
            " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem 2>/dev/null"
            " && openssl pkey -in key.pem -pubout -out pub.pem && head -c 32 /dev/urandom > msg"
            " && openssl pkeyutl -encrypt -pubin -inkey pub.pem -in msg -out ct"
            " && head -c 4096 /dev/urandom > data && openssl dgst -sha256 -sign key.pem -out sig data"
            " && openssl dgst -sha256 -binary data > dg"
            " && head -c 1048576 /dev/urandom > data1m && openssl dgst -sha256 -sign key.pem -out sig1m data1m");
    struct Pair {
        const char *label;
        std::vector<std::string> ours, theirs;
    } pairs[] = {
        {"private (decrypt)", {qbtool, "rsa", "decrypt", dir + "/key.pem", dir + "/ct", dir + "/out1"},
         {"openssl", "pkeyutl", "-decrypt", "-inkey", dir + "/key.pem", "-in", dir + "/ct", "-out", dir + "/out2"}},
        {"public (verify)", {qbtool, "rsa", "verify", dir + "/pub.pem", "sha256", dir + "/sig", dir + "/data"},
         {"openssl", "pkeyutl", "-verify", "-pubin", "-inkey", dir + "/pub.pem", "-in", dir + "/dg", "-sigfile",
          dir + "/sig", "-pkeyopt", "digest:sha256"}},
        {"verify 1 MB file", {qbtool, "rsa", "verify", dir + "/pub.pem", "sha256", dir + "/sig1m", dir + "/data1m"},
         {"openssl", "dgst", "-sha256", "-verify", dir + "/pub.pem", "-signature", dir + "/sig1m", dir + "/data1m"}},
    };
    int status = 0;
    std::printf("50 commands each, alternating:\n");
    for (const Pair &p : pairs) {
        double total[2] = {0, 0}, cpu[2] = {0, 0};
        long peak[2] = {0, 0};
        for (int group = 0; group < 5; ++group)
            for (int side = 0; side < 2; ++side)
                for (int i = 0; i < 10; ++i) {
                    const bench::RunStats r = bench::runCommand(side == 0 ? p.ours : p.theirs);
                    if (r.exitCode != 0) {
                        std::printf("%s: %s failed (exit %d)\n", p.label, side == 0 ? "qbtool" : "openssl", r.exitCode);
                        status = 1;
                    }
                    total[side] += r.seconds;
                    cpu[side] += r.cpuSeconds;
                    peak[side] = r.peakKb > peak[side] ? r.peakKb : peak[side];
                }
        std::printf("%-18s qbtool %7.3f s  openssl %7.3f s  ratio %5.2f  processor time %6.3f s / %6.3f s ratio "
                    "%5.2f  peak %6.1f MB / %6.1f MB\n",
                    p.label, total[0], total[1], total[0] / total[1], cpu[0], cpu[1], cpu[0] / cpu[1],
                    peak[0] / 1024.0, peak[1] / 1024.0);
    }
    runText("rm -rf " + dir);
    return status;
}

// ops/s of `openssl speed rsa<bits>` (sign, verify), 0 when it cannot be read.
// cap, when given, is put in OPENSSL_ia32cap to hide processor features.
void opensslSpeed(int bits, double &sign, double &verify, const char *cap = nullptr)
{
    const std::string env = cap ? std::string("OPENSSL_ia32cap='") + cap + "' " : std::string();
    const std::string speed =
        runText(env + "openssl speed -seconds 3 rsa" + std::to_string(bits) + " 2>/dev/null | tail -1");
    // "rsa 2048 bits 0.000600s 0.000017s  1666.0  58823.5" (sign/s, verify/s).
    char name[16], bitsWord[16];
    int b;
    double ts, tv;
    sign = verify = 0;
    if (std::sscanf(speed.c_str(), "%15s %d %15s %lfs %lfs %lf %lf", name, &b, bitsWord, &ts, &tv, &sign,
                    &verify) != 7)
        sign = verify = 0;
}

bool loadOpensslKey(int bits, RsaKey &key)
{
    const std::string b64 = runText("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
                                    " -outform DER 2>/dev/null | "
                                    "openssl rsa -inform DER -traditional -outform DER 2>/dev/null | base64 -w0");
    const std::string text = "-----BEGIN RSA PRIVATE KEY-----\n" + b64 + "\n-----END RSA PRIVATE KEY-----\n";
    DataBuffer pemDb, der;
    pemDb.append(text.data(), static_cast<uint32_t>(text.size()));
    StringBuffer label;
    LogNull log;
    return pemOrDerToDer(pemDb, der, label) && rsaAnyDerToKey(der, key, log) && key.getModulusBits() == bits;
}

const char *pathName(MontPath p) { return p == MontPath::Ifma ? "ifma" : p == MontPath::Adx ? "adx" : "portable"; }
} // namespace

// Most desktop processors lack AVX512: what openssl does there is seen by
// masking AVX512F (bit 16) and AVX512-IFMA (bit 21) of CPUID leaf 7's EBX,
// the low half of OPENSSL_ia32cap's second word ("~0" keeps the first).
constexpr const char *kNoAvx512 = "~0:~0x210000";

int main(int argc, char **argv)
{
    // --speed: the operation counts only, not the commands (which need qbtool built).
    const bool speedOnly = argc > 1 && std::string(argv[1]) == "--speed";
    if (argc > 1 && std::string(argv[1]) == "--commands")
        return commands();
    const MontPath best = montPathInUse();
    constexpr int kRounds = 2;
    for (int bits : {2048, 3072, 4096}) {
        RsaKey key;
        if (!loadOpensslKey(bits, key)) {
            std::fprintf(stderr, "could not make an RSA-%d key with openssl\n", bits);
            return 1;
        }
        // Ours and openssl's take turns, kRounds times; each figure is the
        // best round (the machine's other load only ever slows a round).
        struct Figures {
            double sign = 0, verify = 0;
            void keep(double s, double v)
            {
                sign = s > sign ? s : sign;
                verify = v > verify ? v : verify;
            }
        };
        Figures ours[3], ssl, sslNoAvx512;
        const MontPath paths[3] = {MontPath::Portable, MontPath::Adx, MontPath::Ifma};
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < 3; ++i) {
                if (!montUsePath(paths[i]))
                    continue;
                const double s = opsPerSecond(key, 1, 2.0), v = opsPerSecond(key, 0, 2.0);
                ours[i].keep(s, v);
            }
            montUsePath(best);
            double s = 0, v = 0;
            opensslSpeed(bits, s, v);
            ssl.keep(s, v);
            opensslSpeed(bits, s, v, kNoAvx512);
            sslNoAvx512.keep(s, v);
        }
        auto line = [bits](const char *who, const Figures &f) {
            std::printf("%-30s rsa%d private %9.1f ops/s %8.1f us   public %10.1f ops/s %7.1f us\n", who, bits,
                        f.sign, 1e6 / f.sign, f.verify, 1e6 / f.verify);
        };
        for (int i = 0; i < 3; ++i)
            if (ours[i].sign > 0)
                line((std::string("ours ") + pathName(paths[i]) + " (CPU time)").c_str(), ours[i]);
        auto ratio = [bits](const char *what, const Figures &o, const Figures &t) {
            if (t.sign > 0 && t.verify > 0 && o.sign > 0)
                std::printf("ratio %-38s rsa%d time per op: private %.2f  public %.2f\n", what, bits,
                            t.sign / o.sign, t.verify / o.verify);
            else
                std::printf("ratio %-38s rsa%d: no figures\n", what, bits);
        };
        line("openssl speed", ssl);
        line("openssl speed, no AVX512/IFMA", sslNoAvx512);
        const int bestIndex = best == MontPath::Ifma ? 2 : best == MontPath::Adx ? 1 : 0;
        ratio((std::string("ours (") + pathName(best) + ") / openssl").c_str(), ours[bestIndex], ssl);
        if (ours[1].sign > 0)
            ratio("ours (adx) / openssl without AVX512", ours[1], sslNoAvx512);
        std::fflush(stdout);
    }
    return speedOnly ? 0 : commands();
}
