// `qbtool ssh-tunnel` beside `ssh -L` on the same sshd, cipher (aes256-cbc),
// MAC (hmac-sha1) and key exchange (diffie-hellman-group14-sha1): MB
// megabytes (default 1024) of zeros from standard input through the tunnel to
// a Python sink on 127.0.0.1 that reads to the end and closes. sshd runs
// here on a free port as a user made for the bench (root needed, as in the
// SSH tests); ssh logs in with a key made here, ours with the password. The
// rounds alternate the programs; the best of each counts. Prints wall time,
// the CPU of our client beside ssh's, and the ratio (the goal is at most 1.5).
//
//   netlib_ssh_tunnel_bench [MB] [rounds]
#include "BenchProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using bench::freePort;
using bench::portOpen;

namespace {

const char *kUser = "qbsshbench";
const char *kPassword = "Bench-Pass-7";

bool sh(const std::string &cmd) { return std::system(cmd.c_str()) == 0; }

bool waitPort(int port)
{
    for (int i = 0; i < 100; ++i) {
        if (portOpen(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Wall seconds and the CPU (user + system) of the command's process tree.
struct Timing {
    double wall = 0, cpu = 0;
    bool ok = false;
};
Timing timed(const std::string &cmd)
{
    Timing t;
    struct rusage before {}, after {};
    getrusage(RUSAGE_CHILDREN, &before);
    const auto start = std::chrono::steady_clock::now();
    t.ok = sh(cmd);
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_CHILDREN, &after);
    auto secs = [](const timeval &v) { return double(v.tv_sec) + double(v.tv_usec) / 1e6; };
    t.cpu = secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    const long mb = argc > 1 ? std::atol(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string qbtool = QB_QBTOOL;
    char tmpl[] = "/tmp/qb-ssh-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    if (getuid() != 0) {
        std::fprintf(stderr, "sshd with password authentication needs root\n");
        return 1;
    }
    sh(std::string("id ") + kUser + " >/dev/null 2>&1 || useradd -M -s /bin/sh " + kUser);
    sh(std::string("echo '") + kUser + ":" + kPassword + "' | chpasswd");
    sh("mkdir -p /run/sshd");
    if (!sh("ssh-keygen -q -t rsa -b 2048 -N '' -f " + dir + "/host_rsa && ssh-keygen -q -t ed25519 -N '' -f " + dir +
            "/client && chmod 755 " + dir + " && cp " + dir + "/client.pub " + dir +
            "/authorized_keys && chmod 644 " + dir + "/authorized_keys"))
        return 1;
    const int sshdPort = freePort();
    const int sinkPort = freePort();
    {
        std::ofstream cfg(dir + "/sshd_config");
        cfg << "Port " << sshdPort << "\nListenAddress 127.0.0.1\nHostKey " << dir << "/host_rsa\n"
            << "PidFile " << dir << "/sshd.pid\nKexAlgorithms diffie-hellman-group14-sha1\n"
            << "HostKeyAlgorithms ssh-rsa\nCiphers aes256-cbc\nMACs hmac-sha1\nCompression no\n"
            << "PasswordAuthentication yes\nPubkeyAuthentication yes\nAuthorizedKeysFile " << dir
            << "/authorized_keys\nStrictModes no\nUsePAM no\nAllowTcpForwarding yes\n";
        std::ofstream known(dir + "/known_hosts");
        std::ifstream pub(dir + "/host_rsa.pub");
        std::string type, key;
        pub >> type >> key;
        known << "[127.0.0.1]:" << sshdPort << ' ' << type << ' ' << key << '\n';
        std::ofstream sink(dir + "/sink.py");
        sink << "import socket, threading\n"
                "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                "s.bind(('127.0.0.1', "
             << sinkPort
             << ")); s.listen(8)\n"
                "def drain(c):\n"
                "    while c.recv(1 << 20): pass\n"
                "    c.close()\n"
                "while True:\n"
                "    c, _ = s.accept(); threading.Thread(target=drain, args=(c,), daemon=True).start()\n";
    }
    sh("/usr/sbin/sshd -f " + dir + "/sshd_config -E " + dir + "/sshd.log");
    sh("python3 " + dir + "/sink.py & echo $! > " + dir + "/sink.pid");
    if (!waitPort(sshdPort) || !waitPort(sinkPort)) {
        std::fprintf(stderr, "sshd or the sink did not come up\n");
        return 1;
    }

    const std::string feed = "head -c " + std::to_string(mb) + "M /dev/zero | ";
    const std::string common = "-o UserKnownHostsFile=" + dir + "/known_hosts -o StrictHostKeyChecking=yes " +
                               "-o Ciphers=aes256-cbc -o MACs=hmac-sha1 -o KexAlgorithms=diffie-hellman-group14-sha1 " +
                               "-o HostKeyAlgorithms=ssh-rsa -o Compression=no -o BatchMode=yes -i " + dir + "/client";
    // ssh -W relays standard input to the target through one direct-tcpip
    // channel, as ssh -L does for each connection, and as ours does.
    const std::string peer = feed + "ssh " + common + " -p " + std::to_string(sshdPort) + " -W 127.0.0.1:" +
                             std::to_string(sinkPort) + " " + kUser + "@127.0.0.1 >/dev/null";
    const std::string ours = feed + "QB_SSH_PASSWORD='" + kPassword + "' " + qbtool + " ssh-tunnel 127.0.0.1 " +
                             std::to_string(sshdPort) + " " + kUser + " 127.0.0.1 " + std::to_string(sinkPort) +
                             " --known-hosts " + dir + "/known_hosts >/dev/null 2>" + dir + "/ours.err";
    Timing best[2];
    best[0].wall = best[1].wall = 1e30;
    int status = 0;
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 2; ++k) {
            const Timing t = timed(k == 0 ? ours : peer);
            std::printf("round %d %-16s %s %.2f s wall, %.2f s CPU\n", r + 1, k == 0 ? "qbtool ssh-tunnel" : "ssh -W",
                        t.ok ? "ok    " : "FAILED", t.wall, t.cpu);
            if (!t.ok)
                status = 1;
            if (t.ok && t.wall < best[k].wall)
                best[k] = t;
        }
    sh("kill $(cat " + dir + "/sshd.pid) $(cat " + dir + "/sink.pid) 2>/dev/null");
    std::printf("%ld MB through a tunnel, aes256-cbc + hmac-sha1, group14-sha1, best of %d\n", mb, rounds);
    std::printf("ours %.2f s (%.0f MB/s, CPU %.2f s), ssh %.2f s (%.0f MB/s, CPU %.2f s), ratio %.2f\n", best[0].wall,
                mb / best[0].wall, best[0].cpu, best[1].wall, mb / best[1].wall, best[1].cpu,
                best[0].wall / best[1].wall);
    if (status == 0)
        std::filesystem::remove_all(dir);
    else
        std::printf("kept %s (ours.err, sshd.log)\n", dir.c_str());
    return status;
}
