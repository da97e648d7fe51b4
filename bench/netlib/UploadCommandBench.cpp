// `qbtool upload` beside `curl -F`, and `qbtool ftp put` beside `curl -T`, in
// one run on the same generated file. HTTP: a server thread on 127.0.0.1
// (free port) reads each POST to the end of its Content-Length, discarding
// the body, and answers 200. FTP: a pyftpdlib server on a free port stores
// into a folder in /dev/shm when memory has room, else a temporary folder
// (fails when pyftpdlib is missing). The rounds take turns, the order swapped
// every other round (a shared machine slows them alike). Prints the best and
// the median wall time, the CPU time of the best run (user + system of the
// child), the child's peak memory and the ratios our time / curl's (the goal
// is at most 1.2).
//
//   netlib_upload_command_bench [MB] [rounds] [qbtool]
#include "BenchProcess.h"
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

using bench::freePort;
using bench::portOpen;

namespace {

struct Timing {
    double wall = 1e9, cpu = 1e9; // of the fastest run
    std::vector<double> walls;    // every run's
    long peakKb = 0;
    bool ran = false;

    double median() const { return bench::median(walls); }
};

std::atomic<uint64_t> g_lastBody{0};

// One request per connection: header up to the blank line, then the body by
// its Content-Length, thrown away.
void serve(int listenFd)
{
    std::vector<char> buf(1 << 20);
    for (;;) {
        const int c = accept(listenFd, nullptr, nullptr);
        if (c < 0)
            return;
        std::string head;
        uint64_t bodyGot = 0;
        size_t headEnd = std::string::npos;
        while (headEnd == std::string::npos) {
            const ssize_t n = recv(c, buf.data(), buf.size(), 0);
            if (n <= 0)
                break;
            head.append(buf.data(), size_t(n));
            headEnd = head.find("\r\n\r\n");
        }
        uint64_t length = 0;
        if (headEnd != std::string::npos) {
            bodyGot = head.size() - headEnd - 4;
            for (size_t p = 0; (p = head.find('\n', p)) != std::string::npos && p < headEnd; ++p)
                if (strncasecmp(head.c_str() + p + 1, "content-length:", 15) == 0)
                    length = std::strtoull(head.c_str() + p + 16, nullptr, 10);
            if (head.find("100-continue") != std::string::npos && head.find("100-continue") < headEnd)
                send(c, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);
            while (bodyGot < length) {
                const ssize_t n = recv(c, buf.data(), buf.size(), 0);
                if (n <= 0)
                    break;
                bodyGot += uint64_t(n);
            }
            g_lastBody = bodyGot;
            const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
        }
        close(c);
    }
}

bool runOnce(const std::vector<std::string> &argv, Timing &t)
{
    std::vector<char *> args;
    for (const std::string &s : argv)
        args.push_back(const_cast<char *>(s.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return false;
    }
    posix_spawn_file_actions_destroy(&fa);
    int st = 0;
    rusage ru{};
    wait4(pid, &st, 0, &ru);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
        return false;
    const double cpu = bench::cpuSeconds(ru);
    t.walls.push_back(wall);
    if (wall < t.wall) {
        t.wall = wall;
        t.cpu = cpu;
    }
    t.peakKb = std::max(t.peakKb, long(ru.ru_maxrss));
    t.ran = true;
    return true;
}

void report(const char *oursName, const Timing &ours, const char *theirsName, const Timing &theirs, long mb)
{
    for (const auto &[name, t] : {std::pair{oursName, &ours}, std::pair{theirsName, &theirs}})
        std::printf("%-15s best %.2f s wall (%.0f MB/s), %.2f s CPU, median %.2f s, peak memory %ld KB\n", name,
                    t->wall, mb / t->wall, t->cpu, t->median(), t->peakKb);
    std::printf("ratio qbtool/curl: best %.2f, median %.2f (goal <= 1.2)\n", ours.wall / theirs.wall,
                ours.median() / theirs.median());
}

// qbtool ftp put and curl -T of the file to a pyftpdlib server; false when
// the server does not start or a run fails.
bool ftpRounds(const std::string &qbtool, const std::string &file, uint64_t fileBytes, int rounds,
               const std::filesystem::path &dir, Timing &ours, Timing &theirs)
{
    // pyftpdlib writes every upload to its folder; on a disk, that write-back
    // sets the pace and varies from run to run. Memory is used when it has
    // room for the file twice over.
    std::filesystem::path root = dir / "ftproot";
    {
        std::error_code ec;
        const auto shm = std::filesystem::space("/dev/shm", ec);
        const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        if (!ec && shm.available > 2 * fileBytes && uint64_t(pages) * uint64_t(pageSize) > 2 * fileBytes)
            root = std::filesystem::path("/dev/shm") / ("qb_upload_bench_" + std::to_string(getpid()));
    }
    std::filesystem::create_directories(root);
    const int port = freePort();
    const std::string script = "import sys\nfrom pyftpdlib.authorizers import DummyAuthorizer\n"
                               "from pyftpdlib.handlers import FTPHandler\nfrom pyftpdlib.servers import FTPServer\n"
                               "a = DummyAuthorizer()\na.add_user('bench', 'benchpw', sys.argv[2], perm='elradfmw')\n"
                               "FTPHandler.authorizer = a\n"
                               "FTPServer(('127.0.0.1', int(sys.argv[1])), FTPHandler).serve_forever()\n";
    std::vector<std::string> argv = {"python3", "-c", script, std::to_string(port), root.string()};
    std::vector<char *> args;
    for (const std::string &s : argv)
        args.push_back(const_cast<char *>(s.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t server = 0;
    const bool spawned = posix_spawnp(&server, "python3", &fa, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    if (!spawned)
        return false;
    for (int i = 0; i < 600 && !portOpen(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    setenv("QB_FTP_PASSWORD", "benchpw", 1);
    const std::string ps = std::to_string(port);
    auto arrived = [&](const char *name) {
        std::error_code ec;
        return std::filesystem::file_size(root / name, ec) == fileBytes;
    };
    // The server writes each upload to its folder. Left alone, the one that
    // runs second competes with the write-back and the deletion of the first
    // (on a disk), so every run starts with the folder empty and synced, and
    // the order swaps every other round.
    const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    auto clean = [&] {
        std::filesystem::remove(root / "ours.bin");
        std::filesystem::remove(root / "curl.bin");
        if (rootFd >= 0)
            syncfs(rootFd);
    };
    auto runOurs = [&] {
        clean();
        return runOnce({qbtool, "ftp", "put", "--host", "127.0.0.1", "--port", ps, "--user", "bench", file, "/ours.bin"},
                       ours) &&
               arrived("ours.bin");
    };
    auto runCurl = [&] {
        clean();
        return runOnce({"curl", "-s", "-T", file, "ftp://bench:benchpw@127.0.0.1:" + ps + "/curl.bin"}, theirs) &&
               arrived("curl.bin");
    };
    bool ok = portOpen(port);
    for (int r = 0; r < rounds && ok; ++r)
        ok = r % 2 == 0 ? runOurs() && runCurl() : runCurl() && runOurs();
    clean();
    if (rootFd >= 0)
        close(rootFd);
    std::filesystem::remove_all(root);
    std::printf("FTP server's folder: %s\n", root.parent_path() == "/dev/shm" ? "/dev/shm" : "the temporary folder");
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const long mb = argc > 1 ? std::atol(argv[1]) : 700;
    // Runs of well under a second are easily thrown off by a neighbour on a
    // shared machine, and the FTP server is a Python program: nine rounds,
    // the best and the median of each side.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const std::string qbtool = argc > 3 ? argv[3] : QB_QBTOOL;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qb_upload_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "big.bin").string();
    {
        std::ofstream f(file, std::ios::binary);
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
    const int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(lfd, 8);
    socklen_t len = sizeof a;
    getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &len);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/upload";
    std::thread server(serve, lfd);

    Timing ours, theirs;
    bool ok = true;
    const uint64_t fileBytes = uint64_t(mb) << 20;
    for (int r = 0; r < rounds && ok; ++r) {
        auto runOurs = [&] {
            const bool done =
                runOnce({qbtool, "upload", "--url", url, "--file", "data=" + file}, ours) && g_lastBody > fileBytes;
            if (!done)
                std::fprintf(stderr, "qbtool upload failed or sent too little\n");
            return done;
        };
        // Expect: off, as our upload does not wait for 100 Continue either.
        auto runCurl = [&] {
            return runOnce({"curl", "-s", "-H", "Expect:", "-F", "data=@" + file, url}, theirs) &&
                   g_lastBody > fileBytes;
        };
        ok = r % 2 == 0 ? runOurs() && runCurl() : runCurl() && runOurs();
    }
    shutdown(lfd, SHUT_RDWR);
    close(lfd);
    server.join();
    if (!ok || !ours.ran || !theirs.ran) {
        std::fprintf(stderr, "a run failed\n");
        std::filesystem::remove_all(dir);
        return 1;
    }
    std::printf("file: %ld MB, %d rounds taking turns\n", mb, rounds);
    std::printf("HTTP multipart upload to a discarding server:\n");
    report("qbtool upload:", ours, "curl -F:", theirs, mb);

    Timing ftpOurs, ftpTheirs;
    const bool ftpOk = ftpRounds(qbtool, file, fileBytes, rounds, dir, ftpOurs, ftpTheirs);
    std::filesystem::remove_all(dir);
    if (!ftpOk) {
        std::printf("FTP put: pyftpdlib did not start or a run failed\n");
        return 1;
    }
    std::printf("FTP put to pyftpdlib:\n");
    report("qbtool ftp put:", ftpOurs, "curl -T:", ftpTheirs, mb);
    return 0;
}
