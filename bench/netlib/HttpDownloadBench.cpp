// Download time of the HTTP engine beside curl on the same local nginx
// (temporary prefix, free port on 127.0.0.1) serving a generated file of N MB
// (default 1024). Rounds take turns, ours then curl's, the order swapped every
// other round (a shared machine slows both alike, and neither always follows
// the other's disk writes); the best and the median of each count.
//
// Two targets, like with like:
// - a file: our download writes a temporary beside the name, syncs it to the
//   disk and renames it into place (a failure never leaves half a file), so
//   curl's time is taken as `curl -o` followed by an fsync of its file. The
//   ratio to bare `curl -o` (its data still in the page cache when the clock
//   stops) is printed too, as the price of that durability. Both copies are
//   compared with the served file.
// - /dev/null: the receive path alone, ours beside `curl -o /dev/null`.
// Printed: wall time, CPU time, the time ratio ours / curl's (goal at most
// 1.2) and our peak memory (and how far our downloads raised it) beside curl's.
//
// Usage: netlib_http_download_bench [MB] [rounds]
#include "netlib/base/LogBase.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"
#include "BenchProcess.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

using bench::freePort;
using bench::portOpen;

namespace {

struct Run {
    double wall = 0, cpu = 0;
};

// Best and median of the rounds of one contender.
struct Series {
    std::vector<Run> runs;
    long peakKb = 0;
    const Run &best() const
    {
        return *std::min_element(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.wall < b.wall; });
    }
    double median() const
    {
        std::vector<double> w;
        for (const Run &r : runs)
            w.push_back(r.wall);
        return bench::median(std::move(w));
    }
};

using bench::cpuSeconds;

long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

int runToEnd(const std::vector<std::string> &argv, rusage *ru = nullptr)
{
    std::vector<char *> args;
    for (const std::string &s : argv)
        args.push_back(const_cast<char *>(s.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int st = 0;
    rusage u{};
    wait4(pid, &st, 0, &u);
    if (ru)
        *ru = u;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool fsyncFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Every round starts with no dirty pages of an earlier one left to write back.
void settle(const std::string &dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// Our download in this process, on a new pool (a new connection, as curl's).
bool ours(const std::string &url, const std::string &path, Run &run)
{
    HttpConnPool pool;
    HttpControl settings;
    HttpResult result;
    LogNull log;
    rusage u0{}, u1{};
    getrusage(RUSAGE_SELF, &u0);
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = pool.download(url, settings, path, false, false, result, log, nullptr);
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    getrusage(RUSAGE_SELF, &u1);
    run.cpu = cpuSeconds(u1) - cpuSeconds(u0);
    return ok && result.m_responseHeader.getStatusCode() == 200;
}

// curl -o path; with sync, the fsync of the file is timed as part of it.
bool curl(const std::string &url, const std::string &path, bool sync, Run &run, Run *bare, long &peak)
{
    rusage u{};
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = runToEnd({"curl", "-s", "-o", path, url}, &u);
    const double got = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const bool synced = !sync || fsyncFile(path);
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.cpu = cpuSeconds(u);
    if (bare)
        *bare = {got, run.cpu};
    peak = std::max(peak, long(u.ru_maxrss));
    return rc == 0 && synced;
}

void line(const char *name, const Series &s, long mb)
{
    const Run &b = s.best();
    std::printf("  %-30s best %6.2f s (%5.0f MB/s, CPU %5.2f s), median %6.2f s\n", name, b.wall, mb / b.wall, b.cpu,
                s.median());
}

void ratio(const char *what, const Series &a, const Series &b, double goal)
{
    std::printf("  time ratio %-32s best %.2f, median %.2f", what, a.best().wall / b.best().wall,
                a.median() / b.median());
    if (goal > 0)
        std::printf(" (goal <= %.1f)", goal);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    const long mb = argc > 1 ? std::atol(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (mb <= 0)
        return 2;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("qb_http_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "www");
    std::filesystem::create_directories(dir / "tmp");
    const std::string d = dir.string();
    {
        std::ofstream f(dir / "www/big.bin", std::ios::binary);
        std::vector<char> block(1 << 20);
        uint32_t x = 12345;
        for (long i = 0; i < mb; ++i) {
            for (char &c : block) {
                x = x * 1103515245u + 12345u;
                c = char(x >> 24);
            }
            f.write(block.data(), std::streamsize(block.size()));
        }
    }
    const int port = freePort();
    std::ofstream(dir / "nginx.conf")
        << "daemon off;\nworker_processes 1;\npid " << d << "/nginx.pid;\nerror_log " << d
        << "/error.log;\nevents { worker_connections 16; }\nhttp {\n  access_log off;\n  client_body_temp_path " << d
        << "/tmp; proxy_temp_path " << d << "/tmp; fastcgi_temp_path " << d << "/tmp; uwsgi_temp_path " << d
        << "/tmp; scgi_temp_path " << d << "/tmp;\n  default_type application/octet-stream;\n  sendfile on;\n"
        << "  server { listen 127.0.0.1:" << port << "; root " << d << "/www; }\n}\n";
    std::filesystem::permissions(dir, std::filesystem::perms::all, std::filesystem::perm_options::add);
    std::filesystem::permissions(dir / "www", std::filesystem::perms::all, std::filesystem::perm_options::add);
    pid_t nginx = 0;
    {
        const std::vector<std::string> argvN = {"/usr/sbin/nginx", "-p", d, "-c", d + "/nginx.conf", "-e",
                                                d + "/error.log"};
        std::vector<char *> args;
        for (const std::string &s : argvN)
            args.push_back(const_cast<char *>(s.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&nginx, args[0], nullptr, nullptr, args.data(), environ) != 0) {
            std::fprintf(stderr, "nginx did not start\n");
            std::filesystem::remove_all(dir);
            return 1;
        }
    }
    for (int i = 0; i < 200 && !portOpen(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";
    const std::string served = d + "/www/big.bin", oursFile = d + "/ours.bin", curlFile = d + "/curl.bin";
    auto same = [&](const std::string &copy) { return runToEnd({"cmp", "-s", served, copy}) == 0; };

    Series oursToFile, curlSynced, curlBare, oursToNull, curlToNull;
    const long peakBefore = peakKb();
    bool ok = portOpen(port);
    if (!ok)
        std::fprintf(stderr, "nginx did not answer\n");
    for (int r = 0; r < rounds && ok; ++r) {
        Run a, b, bare;
        auto oursRound = [&] {
            std::filesystem::remove(oursFile);
            settle(d);
            ok = ok && ours(url, oursFile, a);
            oursToFile.runs.push_back(a);
        };
        auto curlRound = [&] {
            std::filesystem::remove(curlFile);
            settle(d);
            ok = ok && curl(url, curlFile, true, b, &bare, curlSynced.peakKb);
            curlSynced.runs.push_back(b);
            curlBare.runs.push_back(bare);
        };
        if (r % 2) {
            curlRound();
            oursRound();
        } else {
            oursRound();
            curlRound();
        }
        if (r == 0 && ok && (!same(oursFile) || !same(curlFile))) {
            std::fprintf(stderr, "a downloaded copy differs from the served file\n");
            ok = false;
        }
        Run n1, n2;
        auto oursNull = [&] {
            ok = ok && ours(url, "/dev/null", n1);
            oursToNull.runs.push_back(n1);
        };
        auto curlNull = [&] {
            ok = ok && curl(url, "/dev/null", false, n2, nullptr, curlToNull.peakKb);
            curlToNull.runs.push_back(n2);
        };
        if (r % 2) {
            curlNull();
            oursNull();
        } else {
            oursNull();
            curlNull();
        }
    }
    const long peakAfter = peakKb();
    int st = 0;
    kill(nginx, SIGTERM);
    waitpid(nginx, &st, 0);
    std::filesystem::remove_all(dir);
    if (!ok) {
        std::fprintf(stderr, "a download failed\n");
        return 1;
    }
    std::printf("file: %ld MB, %d rounds taking turns, best and median wall time\n", mb, rounds);
    std::printf("both downloaded copies identical to the served file: yes\n");
    std::printf("into a file (ours: temporary, fsync, rename; curl: -o, then fsync of its file):\n");
    line("engine download", oursToFile, mb);
    line("curl -o + fsync", curlSynced, mb);
    line("curl -o (no fsync)", curlBare, mb);
    ratio("engine/(curl + fsync):", oursToFile, curlSynced, 1.2);
    ratio("engine/curl without fsync:", oursToFile, curlBare, 0);
    std::printf("to /dev/null (the receive path alone):\n");
    line("engine download", oursToNull, mb);
    line("curl -o /dev/null", curlToNull, mb);
    ratio("engine/curl:", oursToNull, curlToNull, 1.2);
    std::printf("peak memory: engine (whole bench process) %ld KB, grew by %ld KB over the downloads; curl %ld KB\n",
                peakAfter, peakAfter - peakBefore, std::max(curlSynced.peakKb, curlToNull.peakKb));
    return 0;
}
