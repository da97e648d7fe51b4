// Download throughput of the library's TLS client beside curl in one run:
// a local `openssl s_server -WWW` limited to TLS 1.0 and AES128-SHA serves a
// file of N MB (default 500) from a temporary folder; the library's channel
// and `curl --tlsv1.0 --tls-max 1.0` each fetch it once, and the rates and
// their ratio are printed. Usage: netlib_tls_download_bench [MB]
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/net/SChannelTesvarn.h"
#include "BenchProcess.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/resource.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using bench::freePort;
using bench::portOpen;

namespace {

long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Runs a program (no shell) in dir with extra environment; its output to outPath.
pid_t spawn(const std::vector<std::string> &argv, const std::string &dir, const std::vector<std::string> &env,
            const std::string &outPath)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

int runToEnd(const std::vector<std::string> &argv, const std::string &dir, const std::vector<std::string> &env,
             const std::string &outPath)
{
    const pid_t pid = spawn(argv, dir, env, outPath);
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

int main(int argc, char **argv)
{
    const long mb = argc > 1 ? std::atol(argv[1]) : 500;
    if (mb <= 0)
        return 2;
    const uint64_t size = static_cast<uint64_t>(mb) << 20;
    char tmpl[] = "/tmp/qb_tlsbench_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    auto p = [&](const std::string &n) { return dir + "/" + n; };
    {
        std::ofstream(p("tls10.cnf")) << "openssl_conf = openssl_init\n[openssl_init]\nssl_conf = ssl_sect\n"
                                         "[ssl_sect]\nsystem_default = sd\n[sd]\nMinProtocol = TLSv1\n"
                                         "CipherString = DEFAULT@SECLEVEL=0\n";
        std::ofstream f(p("big.bin"), std::ios::binary);
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 31 + (i >> 8));
        for (long i = 0; i < mb; ++i)
            f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const std::vector<std::string> env = {"OPENSSL_CONF=" + p("tls10.cnf")};
    if (runToEnd({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("key.pem"), "-out",
                  p("cert.pem"), "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"},
                 dir, {}, p("req.log")) != 0) {
        std::fprintf(stderr, "openssl req failed\n");
        return 1;
    }
    const int port = freePort();
    const pid_t server = spawn({"openssl", "s_server", "-accept", std::to_string(port), "-cert", p("cert.pem"),
                                "-key", p("key.pem"), "-tls1", "-cipher", "AES128-SHA:@SECLEVEL=0", "-WWW", "-quiet"},
                               dir, env, p("server.log"));
    bool ready = false;
    for (int i = 0; i < 200 && !ready; ++i) {
        ready = portOpen(port);
        if (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ready) {
        std::fprintf(stderr, "s_server did not start\n");
        kill(server, SIGTERM);
        return 1;
    }

    // The library's channel.
    double oursSec = 0;
    uint64_t oursBytes = 0;
    {
        SChannelTesvarn ch;
        ch.addTrustedCertificates(readAll(p("cert.pem")));
        ch.setServerName("localhost");
        LogNull log;
        bool lookupFailed = false;
        const auto t0 = std::chrono::steady_clock::now();
        if (!ch.connectTls("127.0.0.1", static_cast<uint32_t>(port), 15000, 0, log, lookupFailed, nullptr, nullptr,
                           false)) {
            std::fprintf(stderr, "handshake failed\n");
            kill(server, SIGTERM);
            return 1;
        }
        const std::string req = "GET /big.bin HTTP/1.0\r\n\r\n";
        ch.secureSend(reinterpret_cast<const unsigned char *>(req.data()), static_cast<uint32_t>(req.size()), 0,
                      15000, log, nullptr);
        DataBuffer chunk;
        while (true) {
            bool to = false, ab = false, fe = false, eos = false, closed = false;
            const bool ok = ch.secureReceive(chunk, 0, 15000, log, nullptr, to, ab, fe, eos, closed, 1);
            oursBytes += chunk.getSize();
            if (!ok)
                break;
        }
        oursSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("library  TLSv1 %s: %llu bytes (with header) in %.2f s\n", ch.suiteName(),
                    static_cast<unsigned long long>(oursBytes), oursSec);
    }

    // curl on the same server.
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = runToEnd({"curl", "-s", "-o", "/dev/null", "--tlsv1.0", "--tls-max", "1.0", "--ciphers",
                             "AES128-SHA:@SECLEVEL=0", "--cacert", p("cert.pem"), "-w", "%{size_download}",
                             "https://localhost:" + std::to_string(port) + "/big.bin"},
                            dir, env, p("curl.out"));
    const double curlSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const unsigned long long curlBytes = std::strtoull(readAll(p("curl.out")).c_str(), nullptr, 10);
    std::printf("curl     exit %d: %llu bytes in %.2f s\n", rc, curlBytes, curlSec);

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::filesystem::remove_all(dir);
    const double ours = static_cast<double>(oursBytes) / oursSec / 1048576.0;
    const double theirs = static_cast<double>(curlBytes) / curlSec / 1048576.0;
    std::printf("library %.1f MB/s, curl %.1f MB/s, rate ratio library/curl %.2f\n", ours, theirs,
                theirs > 0 ? ours / theirs : 0.0);
    // The figure the goal is stated in: our time over curl's (at most 1.1).
    std::printf("time ratio library/curl: %.2f (goal <= 1.1), library peak memory %ld KB\n",
                curlSec > 0 ? oursSec / curlSec : 0.0, peakKb());
    return oursBytes >= size && curlBytes >= size ? 0 : 1;
}
