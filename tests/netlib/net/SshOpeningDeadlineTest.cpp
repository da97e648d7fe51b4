// The opening of an SSH connection has one deadline: a server on 127.0.0.1
// that sends a byte every two seconds, far within the idle limit of each
// wait, held qbtool ssh-tunnel for ever; now it gives up when the opening's
// 15 s have run out, and says which stage did not finish.
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace {

// Accepts one connection and trickles: in "identification" the server's
// identification line, in "key exchange" (its identification sent whole) its
// first packet. A byte every two seconds, for at most a minute, until the
// client leaves.
const char *kTrickler = R"PY(
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0)); s.listen(1)
print(s.getsockname()[1], flush=True)
s.settimeout(60)
c, _ = s.accept()
if sys.argv[1] == "identification":
    slow = b"SSH-2.0-" + b"t" * 200 + b"\r\n"
else:
    c.sendall(b"SSH-2.0-trickle\r\n")
    slow = b"\x00\x00\x01\x04\x0a\x14" + b"\x00" * 300
start = time.time()
try:
    for b in slow:
        if time.time() - start > 60: break
        c.sendall(bytes([b]))
        time.sleep(2)
except OSError:
    pass
)PY";

struct Ended {
    int code = -1;
    double seconds = 0;
    std::string said;
};

// qbtool ssh-tunnel against the trickler in `stage`, killed after 45 s.
Ended openAgainstTrickler(const std::string &stage)
{
    Ended e;
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    FILE *server = popen((python + " -c " + qbtest::shellQuote(kTrickler) + " " + qbtest::shellQuote(stage)).c_str(), "r");
    if (!server)
        return e;
    char line[32] = {};
    if (fgets(line, sizeof line, server)) {
        const auto start = std::chrono::steady_clock::now();
        const auto r = qbtest::run("QB_SSH_PASSWORD=x timeout -s KILL 45 " + qbtest::shellQuote(qbtest::qbtool()) +
                                   " ssh-tunnel 127.0.0.1 " + std::to_string(std::atoi(line)) +
                                   " user 127.0.0.1 9 --known-hosts /dev/null </dev/null 2>&1");
        e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        e.code = r.exitCode;
        e.said = r.out;
    }
    pclose(server);
    return e;
}

TEST(SshOpeningDeadline, ATricklingServerIsLeftWhenTheOpeningsTimeRunsOut)
{
    const struct {
        const char *stage, *said;
    } cases[] = {
        {"identification", "The SSH server did not send its identification within 15 s."},
        {"key exchange", "The SSH server did not complete the key exchange within 15 s."},
    };
    std::vector<std::future<Ended>> running;
    for (const auto &c : cases)
        running.push_back(std::async(std::launch::async, openAgainstTrickler, std::string(c.stage)));
    for (size_t i = 0; i < running.size(); ++i) {
        SCOPED_TRACE(cases[i].stage);
        const Ended e = running[i].get();
        EXPECT_EQ(e.code, 1) << e.said;
        EXPECT_GE(e.seconds, 14.5);
        EXPECT_LT(e.seconds, 30) << e.said;
        EXPECT_NE(e.said.find(std::string("qbtool ssh-tunnel: cannot connect to 127.0.0.1 port ")), std::string::npos)
            << e.said;
        EXPECT_NE(e.said.find(cases[i].said), std::string::npos) << e.said;
    }
}

} // namespace
