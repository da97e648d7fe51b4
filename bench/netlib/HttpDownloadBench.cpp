// Download throughput of the HTTP engine beside `curl -o` in one run: a local
// nginx (temporary prefix, free port on 127.0.0.1) serves a file of N MB
// (default 1024); the engine downloads it into a file, then curl does, and
// the rates, their ratio and the growth of our peak memory are printed.
// Both copies are compared with the served file.
// Usage: netlib_http_download_bench [MB]
#include "netlib/base/LogBase.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"
#include "BenchProcess.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using bench::freePort;
using bench::portOpen;

namespace {

pid_t spawn(const std::vector<std::string> &argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> args;
        for (const std::string &s : argv)
            args.push_back(const_cast<char *>(s.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

long maxRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

bool sameFile(const std::string &a, const std::string &b)
{
    const pid_t p = spawn({"cmp", "-s", a, b});
    int st = 0;
    waitpid(p, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const long mb = argc > 1 ? std::atol(argv[1]) : 1024;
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
    const pid_t nginx = spawn({"/usr/sbin/nginx", "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"});
    for (int i = 0; i < 200 && !portOpen(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";

    HttpConnPool pool;
    HttpControl settings;
    HttpResult result;
    LogNull log;
    const long rssBefore = maxRssKb();
    auto t0 = std::chrono::steady_clock::now();
    const bool ok = pool.download(url, settings, d + "/ours.bin", false, false, result, log, nullptr);
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long rssAfter = maxRssKb();

    t0 = std::chrono::steady_clock::now();
    const pid_t curl = spawn({"curl", "-s", "-o", d + "/curl.bin", url});
    int st = 0;
    waitpid(curl, &st, 0);
    const double theirs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    const std::string served = d + "/www/big.bin";
    std::printf("file: %ld MB\n", mb);
    std::printf("engine: %s, %.1f MB/s, identical: %s, peak memory grew by %ld KB\n", ok ? "ok" : "FAILED",
                mb / ours, sameFile(served, d + "/ours.bin") ? "yes" : "NO", rssAfter - rssBefore);
    std::printf("curl:   %.1f MB/s, identical: %s\n", mb / theirs, sameFile(served, d + "/curl.bin") ? "yes" : "NO");
    std::printf("ratio engine/curl: %.2f\n", theirs / ours);
    kill(nginx, SIGTERM);
    waitpid(nginx, &st, 0);
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
