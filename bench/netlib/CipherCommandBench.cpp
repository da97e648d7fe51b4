// qbtool enc/dec (the library's facade, streamed from the file) beside
// `openssl enc` on the same generated file: AES-128-CBC encryption and
// AES-256-CBC decryption (AES-NI where the processor has it), triple DES,
// Blowfish and RC4. Runs of each pair alternate; the best time of each side,
// the ratio ours / openssl and the peak resident memory of each process are
// printed, and the two outputs are compared byte for byte. qbtool writes its
// output the program's one way, a temporary made durable (fsync) and renamed
// over the name; openssl's run is followed by `sync FILE`, so both sides end
// with the bytes on disk.
//
// netlib_cipher_command_bench [MiB]   (default 1024; the file lives in $TMPDIR or /tmp)
#include "BenchProcess.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
std::string shell(const std::string &cmd)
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

struct Row {
    const char *label;
    std::vector<std::string> ours, theirs;
    std::string oursOut, theirsOut;
};
} // namespace

int main(int argc, char **argv)
{
    const long mib = argc > 1 ? std::atol(argv[1]) : 1024;
    const char *tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const std::string dir = std::string(tmp) + "/qb_cipher_bench." + std::to_string(getpid());
    const std::string qbtool = QB_QBTOOL;
    shell("mkdir -p " + dir);
    const std::string in = dir + "/plain", ct = dir + "/ct256";
    shell("(openssl enc -aes-128-ctr -K 0f0e0d0c0b0a09080706050403020100 -iv 00000000000000000000000000000000 "
          "-in /dev/zero 2>/dev/null || true) | head -c " + std::to_string(mib << 20) + " > " + in);
    const std::string k16 = "000102030405060708090a0b0c0d0e0f", iv16 = "f0e0d0c0b0a090807060504030201000";
    const std::string k24 = k16 + "1011121314151617", k32 = k16 + "101112131415161718191a1b1c1d1e1f";
    const std::string iv8 = iv16.substr(0, 16);
    shell("openssl enc -aes-256-cbc -K " + k32 + " -iv " + iv16 + " -in " + in + " -out " + ct);
    const std::string o1 = dir + "/ours", o2 = dir + "/theirs";
    auto durable = [](std::vector<std::string> cmd, const std::string &out) {
        std::string line;
        for (const std::string &a : cmd)
            line += a + " ";
        return std::vector<std::string>{"sh", "-c", line + "&& sync " + out};
    };
    std::vector<Row> rows = {
        {"AES-128-CBC encrypt", {qbtool, "enc", "aes", "cbc", k16, iv16, in, o1},
         durable({"openssl", "enc", "-aes-128-cbc", "-K", k16, "-iv", iv16, "-in", in, "-out", o2}, o2), o1, o2},
        {"AES-256-CBC decrypt", {qbtool, "dec", "aes", "cbc", k32, iv16, ct, o1},
         durable({"openssl", "enc", "-d", "-aes-256-cbc", "-K", k32, "-iv", iv16, "-in", ct, "-out", o2}, o2), o1, o2},
        {"3DES-CBC encrypt", {qbtool, "enc", "3des", "cbc", k24, iv8, in, o1},
         durable({"openssl", "enc", "-des-ede3-cbc", "-K", k24, "-iv", iv8, "-in", in, "-out", o2}, o2), o1, o2},
        {"Blowfish-CBC encrypt", {qbtool, "enc", "blowfish2", "cbc", k16, iv8, in, o1},
         durable({"openssl", "enc", "-bf-cbc", "-K", k16, "-iv", iv8, "-in", in, "-out", o2, "-provider", "legacy",
                  "-provider", "default"},
                 o2),
         o1, o2},
        {"RC4 encrypt", {qbtool, "enc", "arc4", "-", k16, "-", in, o1},
         durable({"openssl", "enc", "-rc4", "-K", k16, "-in", in, "-out", o2, "-provider", "legacy", "-provider", "default"},
                 o2),
         o1, o2},
    };
    std::printf("%ld MiB input; best of 3 alternating runs each\n", mib);
    std::printf("%-22s %10s %10s %7s %12s %12s %s\n", "work", "ours s", "openssl s", "ratio", "ours peak", "openssl peak",
                "same bytes");
    int status = 0;
    for (const Row &r : rows) {
        bench::RunStats best[2];
        for (int round = 0; round < 3; ++round) {
            for (int side = 0; side < 2; ++side) {
                const bench::RunStats s = bench::runCommand(side == 0 ? r.ours : r.theirs);
                if (s.exitCode != 0) {
                    std::printf("%s: %s failed (exit %d)\n", r.label, side == 0 ? "qbtool" : "openssl", s.exitCode);
                    status = 1;
                }
                if (round == 0 || s.seconds < best[side].seconds)
                    best[side].seconds = s.seconds;
                if (s.peakKb > best[side].peakKb)
                    best[side].peakKb = s.peakKb;
            }
        }
        const bool same = shell("cmp -s " + r.oursOut + " " + r.theirsOut + " && echo yes") == "yes\n";
        if (!same)
            status = 1;
        std::printf("%-22s %10.3f %10.3f %7.2f %9.1f MB %9.1f MB %s\n", r.label, best[0].seconds, best[1].seconds,
                    best[0].seconds / best[1].seconds, best[0].peakKb / 1024.0, best[1].peakKb / 1024.0,
                    same ? "yes" : "NO");
        std::fflush(stdout);
    }
    shell("rm -rf " + dir);
    return status;
}
