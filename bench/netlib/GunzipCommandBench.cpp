// The inflate and gunzip commands beside libdeflate-gunzip and gzip -d on the
// same data in the same run: `qbtool inflate` on a raw deflate stream and
// `qbtool gunzip` on the gzip member that wraps the very same stream, against
// `libdeflate-gunzip -c` and `gzip -dc` on that member. The rounds alternate
// the programs (a shared machine slows them alike); the best of each counts.
// Prints wall and CPU time (user + system of the child), peak memory, and the
// ratios our time / libdeflate-gunzip's (at most 1.2 for inflate and 1.1 for
// gunzip are the goals).
//
//   netlib_gunzip_command_bench [MB] [rounds] [qbtool]
#include "BenchProcess.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

struct Timing {
    double wall = 1e9, cpu = 1e9;
    long peakKb = 0;
    bool ran = false;
};

// Runs argv with stdout to outPath (when given); false when it fails. Spawned,
// not forked, so the child's peak memory is its own and not this program's.
bool runOnce(const std::vector<std::string> &argv, const std::string &outPath, Timing &t)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid)
        return false;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    const double cpu = bench::cpuSeconds(u);
    t.wall = std::min(t.wall, wall);
    t.cpu = std::min(t.cpu, cpu);
    t.peakKb = std::max(t.peakKb, u.ru_maxrss);
    t.ran = true;
    return true;
}

bool haveProgram(const char *name)
{
    const char *path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        const size_t end = p.find(':', start);
        const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Half words of a small vocabulary, half executable code and libraries
// (structured records where there are too few).
std::string makePlain(size_t n)
{
    std::mt19937 rng(1);
    static const char *words[] = {"photo", "book", "calendar", "page", "layout", "the", "of", "and", "picture",
                                  "frame", "colour", "text", "poster", "order", "upload", "shop", "\n"};
    std::string s;
    s.reserve(n);
    while (s.size() < n / 2) {
        s += words[rng() % 17];
        s += ' ';
    }
    s.resize(n / 2);
    std::error_code ec;
    for (const char *dir : {"/usr/bin", "/usr/lib/x86_64-linux-gnu"}) {
        for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
            if (s.size() >= n)
                break;
            if (!e.is_regular_file(ec) || e.file_size(ec) > (64u << 20))
                continue;
            std::ifstream in(e.path(), std::ios::binary);
            s.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    while (s.size() < n) {
        uint32_t rec[8] = {uint32_t(rng() % 1000), uint32_t(s.size()), 0x12345678, uint32_t(rng() % 16), 0, 0,
                           uint32_t(rng()), 7};
        s.append(reinterpret_cast<char *>(rec), sizeof rec);
    }
    s.resize(n);
    return s;
}

std::string rawDeflate(const std::string &plain)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, plain.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool writeFile(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    return bool(f);
}

// CRC-32 and size of a file, read in pieces.
bool sameAs(const std::string &path, uint32_t crc, uint64_t size)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    uLong c = crc32(0, nullptr, 0);
    uint64_t n = 0;
    while (f.read(buf.data(), static_cast<std::streamsize>(buf.size())) || f.gcount() > 0) {
        c = crc32(c, reinterpret_cast<const Bytef *>(buf.data()), static_cast<uInt>(f.gcount()));
        n += static_cast<uint64_t>(f.gcount());
    }
    return c == crc && n == size;
}

} // namespace

int main(int argc, char **argv)
{
    const size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
#ifdef QB_QBTOOL
    std::string qbtool = argc > 3 ? argv[3] : QB_QBTOOL;
#else
    if (argc < 4)
        return std::fprintf(stderr, "usage: %s MB ROUNDS QBTOOL\n", argv[0]), 2;
    std::string qbtool = argv[3];
#endif
    if (access(qbtool.c_str(), X_OK) != 0)
        return std::fprintf(stderr, "no qbtool at %s\n", qbtool.c_str()), 1;

    // Inputs and outputs in memory (tmpfs) where there is one: the disk's
    // write-back would otherwise time whoever writes after a large write.
    char tmpl[64];
    std::snprintf(tmpl, sizeof tmpl, "%s/qb-gunzip-bench-XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    if (!mkdtemp(tmpl))
        return std::perror("mkdtemp"), 1;
    const std::string dir = tmpl;
    // The inputs are made by a child process, so that this one stays small:
    // a spawned program's peak memory would otherwise include this one's.
    uint32_t crc = 0;
    uint64_t plainSize = 0, rawSize = 0;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return std::perror("pipe"), 1;
    const pid_t maker = fork();
    if (maker == 0) {
        const std::string plain = makePlain(mb << 20);
        const std::string raw = rawDeflate(plain);
        // A gzip member around the same deflate stream: no name, no time, Unix.
        std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
        gz += raw;
        const uint32_t c = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef *>(plain.data()), static_cast<uInt>(plain.size())));
        const uint32_t isize = static_cast<uint32_t>(plain.size());
        for (int i = 0; i < 4; ++i)
            gz += static_cast<char>(c >> (8 * i));
        for (int i = 0; i < 4; ++i)
            gz += static_cast<char>(isize >> (8 * i));
        if (!writeFile(dir + "/in.deflate", raw) || !writeFile(dir + "/in.gz", gz))
            _exit(1);
        const uint64_t facts[3] = {c, plain.size(), raw.size()};
        _exit(write(pipeFds[1], facts, sizeof facts) == sizeof facts ? 0 : 1);
    }
    close(pipeFds[1]);
    uint64_t facts[3] = {};
    int makerStatus = 0;
    const bool made = read(pipeFds[0], facts, sizeof facts) == sizeof facts;
    waitpid(maker, &makerStatus, 0);
    close(pipeFds[0]);
    if (!made || !WIFEXITED(makerStatus) || WEXITSTATUS(makerStatus) != 0)
        return std::fprintf(stderr, "cannot make the inputs in %s\n", dir.c_str()), 1;
    crc = static_cast<uint32_t>(facts[0]);
    plainSize = facts[1];
    rawSize = facts[2];

    struct Program {
        const char *name;
        std::vector<std::string> argv;
        std::string stdoutTo;
        std::string output;
        Timing t;
    };
    std::vector<Program> programs = {
        {"qbtool inflate", {qbtool, "inflate", dir + "/in.deflate", dir + "/out1"}, "", dir + "/out1", {}},
        {"libdeflate-gunzip", {"libdeflate-gunzip", "-c", dir + "/in.gz"}, dir + "/out2", dir + "/out2", {}},
        {"qbtool gunzip", {qbtool, "gunzip", dir + "/in.gz", dir + "/out3"}, "", dir + "/out3", {}},
        {"gzip -d", {"gzip", "-dc", dir + "/in.gz"}, dir + "/out4", dir + "/out4", {}},
    };
    for (Program &p : programs) {
        if (p.argv[0] != qbtool && !haveProgram(p.argv[0].c_str())) {
            std::printf("(%s not installed)\n", p.argv[0].c_str());
            p.argv.clear();
        }
    }
    for (int r = 0; r < rounds; ++r) {
        // Alternate the order: forwards in even rounds, backwards in odd ones.
        for (size_t k = 0; k < programs.size(); ++k) {
            Program &p = programs[r % 2 ? programs.size() - 1 - k : k];
            if (p.argv.empty())
                continue;
            if (!runOnce(p.argv, p.stdoutTo, p.t))
                return std::fprintf(stderr, "%s failed\n", p.name), 1;
            if (r == 0 && !sameAs(p.output, crc, plainSize))
                return std::fprintf(stderr, "%s: output differs from the original\n", p.name), 1;
            std::remove(p.output.c_str());
        }
    }
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("%zu MB plain, %zu MB deflated, best of %d alternating rounds, %ld cores\n", size_t(plainSize >> 20),
                size_t(rawSize >> 20), rounds, cores);
    std::printf("%-20s %9s %9s %10s %10s\n", "program", "wall s", "cpu s", "peak MiB", "MB/s (cpu)");
    for (const Program &p : programs)
        if (p.t.ran)
            std::printf("%-20s %9.3f %9.3f %10.1f %10.1f\n", p.name, p.t.wall, p.t.cpu, p.t.peakKb / 1024.0,
                        double(plainSize) / 1048576.0 / p.t.cpu);
    const Timing &ldg = programs[1].t;
    if (ldg.ran) {
        std::printf("ratio our time / libdeflate-gunzip's (cpu, wall):\n");
        std::printf("  inflate  %5.2f  %5.2f   (goal <= 1.2)\n", programs[0].t.cpu / ldg.cpu, programs[0].t.wall / ldg.wall);
        std::printf("  gunzip   %5.2f  %5.2f   (goal <= 1.1)\n", programs[2].t.cpu / ldg.cpu, programs[2].t.wall / ldg.wall);
    }
    if (programs[3].t.ran)
        std::printf("ratio our gunzip / gzip -d (cpu): %.2f\n", programs[2].t.cpu / programs[3].t.cpu);
    std::remove((dir + "/in.deflate").c_str());
    std::remove((dir + "/in.gz").c_str());
    rmdir(dir.c_str());
    return 0;
}
