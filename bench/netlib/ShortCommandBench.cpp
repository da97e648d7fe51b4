// Short qbtool commands beside openssl's, where a program's start is most of
// the cost: `qbtool version` beside `openssl version`, and Blowfish-CBC on a
// 16-byte file beside `openssl enc -bf-cbc`. The timed runs write to
// /dev/null (both sides write it directly, with nothing to make durable);
// one run of each writes a file, and the two files must hold the same bytes.
// Runs alternate ours / openssl; the median of each side and the ratio
// ours / openssl are printed. On a busy machine pin it:
//   taskset -c 2 netlib_short_command_bench [ROUNDS]   (default 60)
#include "BenchProcess.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Row {
    const char *label;
    std::vector<std::string> ours, theirs;
    // The output's place in each command line, to check the bytes; -1 for none.
    int oursOut, theirsOut;
};
} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 60;
    const char *tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const std::string dir = std::string(tmp) + "/qb_short_bench." + std::to_string(getpid());
    const std::string qbtool = QB_QBTOOL;
    bench::runCommand({"mkdir", "-p", dir});
    const std::string in = dir + "/plain";
    std::ofstream(in, std::ios::binary) << "sixteen bytes!!\n";
    const std::string key = "000102030405060708090a0b0c0d0e0f", iv = "f0e0d0c0b0a09080";
    const std::vector<Row> rows = {
        {"version", {qbtool, "version"}, {"openssl", "version"}, -1, -1},
        {"Blowfish-CBC 16 bytes",
         {qbtool, "enc", "blowfish2", "cbc", key, iv, in, "/dev/null"},
         {"openssl", "enc", "-bf-cbc", "-K", key, "-iv", iv, "-in", in, "-out", "/dev/null", "-provider", "legacy",
          "-provider", "default"},
         7, 10},
    };
    std::printf("median of %d alternating runs each\n", rounds);
    std::printf("%-24s %10s %10s %7s %s\n", "command", "ours ms", "openssl ms", "ratio", "same output");
    int status = 0;
    for (const Row &r : rows) {
        std::vector<double> times[2];
        bool failed = false;
        for (int round = 0; round < rounds; ++round)
            for (int side = 0; side < 2; ++side) {
                const bench::RunStats s = bench::runCommand(side == 0 ? r.ours : r.theirs);
                failed |= s.exitCode != 0;
                times[side].push_back(s.seconds);
            }
        bool same = true;
        if (r.oursOut >= 0) {
            std::vector<std::string> ours = r.ours, theirs = r.theirs;
            ours[size_t(r.oursOut)] = dir + "/ours";
            theirs[size_t(r.theirsOut)] = dir + "/theirs";
            failed |= bench::runCommand(ours).exitCode != 0 || bench::runCommand(theirs).exitCode != 0;
            const std::string a = readAll(dir + "/ours"), b = readAll(dir + "/theirs");
            same = !a.empty() && a == b;
        }
        if (failed || !same)
            status = 1;
        const double ours = bench::median(times[0]) * 1e3, theirs = bench::median(times[1]) * 1e3;
        std::printf("%-24s %10.2f %10.2f %7.2f %s%s\n", r.label, ours, theirs, ours / theirs,
                    r.oursOut < 0 ? "-" : same ? "yes" : "NO", failed ? "  (a run failed)" : "");
        std::fflush(stdout);
    }
    bench::runCommand({"rm", "-rf", dir});
    return status;
}
