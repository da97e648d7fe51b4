// `qbtool upload` beside `curl -F` in one run on the same generated file: a
// server thread on 127.0.0.1 (free port) reads each POST to the end of its
// Content-Length, discarding the body, and answers 200. The rounds alternate
// the two programs (a shared machine slows them alike); the best of each
// counts. Prints wall time, CPU time (user + system of the child), the child's
// peak memory and the ratio our time / curl's (the goal is at most 1.2).
//
//   netlib_upload_command_bench [MB] [rounds] [qbtool]
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

namespace {

struct Timing {
    double wall = 1e9, cpu = 1e9;
    long peakKb = 0;
    bool ran = false;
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
    const double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    if (wall < t.wall) {
        t.wall = wall;
        t.cpu = cpu;
    }
    t.peakKb = std::max(t.peakKb, long(ru.ru_maxrss));
    t.ran = true;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const long mb = argc > 1 ? std::atol(argv[1]) : 700;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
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
        ok = runOnce({qbtool, "upload", "--url", url, "--file", "data=" + file}, ours) && g_lastBody > fileBytes;
        if (!ok)
            std::fprintf(stderr, "qbtool upload failed or sent too little\n");
        // Expect: off, as our upload does not wait for 100 Continue either.
        ok = ok && runOnce({"curl", "-s", "-H", "Expect:", "-F", "data=@" + file, url}, theirs) &&
             g_lastBody > fileBytes;
    }
    shutdown(lfd, SHUT_RDWR);
    close(lfd);
    server.join();
    std::filesystem::remove_all(dir);
    if (!ok || !ours.ran || !theirs.ran) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("file: %ld MB, best of %d rounds\n", mb, rounds);
    std::printf("qbtool upload: %.2f s wall (%.0f MB/s), %.2f s CPU, peak memory %ld KB\n", ours.wall, mb / ours.wall,
                ours.cpu, ours.peakKb);
    std::printf("curl -F:       %.2f s wall (%.0f MB/s), %.2f s CPU, peak memory %ld KB\n", theirs.wall,
                mb / theirs.wall, theirs.cpu, theirs.peakKb);
    std::printf("ratio qbtool/curl: %.2f (goal <= 1.2)\n", ours.wall / theirs.wall);
    return 0;
}
