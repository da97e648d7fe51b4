// What the TLS tests share: an endpoint that serves scripted server bytes,
// a log that keeps its lines, a record builder, certificates made by openssl
// once per run, and a server process (openssl, gnutls, sshd, a SOCKS or HTTP
// proxy, a Python peer) started with an argument list on a free port of
// 127.0.0.1 and stopped when the object goes.
#pragma once
#include "netlib/NetTestUtil.h"
#include "netlib/base/LogBase.h"
#include "netlib/net/PerformanceMon.h"
#include "netlib/net/TlsEndpoint.h"

#include <arpa/inet.h>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tlstest {

// Reads come from `input`, sends go to `output`; running out of input is a time-out.
class MemoryEndpoint : public TlsEndpoint {
public:
    bool isConnected() override { return m_connected; }
    void close(LogBase &) override { m_connected = false; }
    bool readN(uint32_t n, DataBuffer &dest, SocketReadParams &rp, LogBase &, uint32_t &count) override
    {
        count = 0;
        if (input.size() - pos < n) {
            rp.timedOut = true;
            return false;
        }
        dest.append(input.data() + pos, n);
        pos += n;
        count = n;
        return true;
    }
    uint32_t getMaxReadIdleMs() override { return 1000; }
    bool sendBytes(const DataBuffer &db, uint32_t, uint32_t, LogBase &, ProgressMonitor *) override
    {
        if (!m_connected || db.getSize() == 0)
            return false;
        output.append(reinterpret_cast<const char *>(db.getData()), db.getSize());
        return true;
    }
    bool waitForData(uint32_t, uint32_t, ProgressMonitor *, bool &, bool &, bool &timedOut, LogBase &) override
    {
        if (pos < input.size())
            return true;
        timedOut = true;
        return false;
    }
    std::string input;
    size_t pos = 0;
    std::string output;

private:
    bool m_connected = true;
};

class CollectLog : public LogBase {
public:
    bool logError(const char *t) override
    {
        errors.emplace_back(t);
        return true;
    }
    bool logInfo(const char *t) override
    {
        infos.emplace_back(t);
        return true;
    }
    bool logData(const char *name, const char *value) override
    {
        data.emplace_back(std::string(name) + "=" + value);
        return true;
    }
    bool hasError(const std::string &t) const { return has(errors, t); }
    bool hasInfo(const std::string &t) const { return has(infos, t); }
    std::string allErrors() const
    {
        std::string s;
        for (auto &e : errors)
            s += e + " | ";
        return s;
    }
    std::vector<std::string> errors, infos, data;

private:
    static bool has(const std::vector<std::string> &v, const std::string &t)
    {
        for (auto &e : v)
            if (e.find(t) != std::string::npos)
                return true;
        return false;
    }
};

inline std::string record(int type, const std::string &fragment, int major = 3, int minor = 1)
{
    std::string r;
    r += static_cast<char>(type);
    r += static_cast<char>(major);
    r += static_cast<char>(minor);
    r += static_cast<char>(fragment.size() >> 8);
    r += static_cast<char>(fragment.size() & 0xFF);
    return r + fragment;
}

inline std::string handshake(int type, const std::string &body)
{
    std::string h;
    h += static_cast<char>(type);
    h += static_cast<char>(body.size() >> 16);
    h += static_cast<char>((body.size() >> 8) & 0xFF);
    h += static_cast<char>(body.size() & 0xFF);
    return h + body;
}

// A ServerHello body: version, 32-byte random, empty session id, suite, compression 0, then extra.
inline std::string serverHelloBody(int minor, int suiteLo, const std::string &extra = "")
{
    std::string b;
    b += '\x03';
    b += static_cast<char>(minor);
    b += std::string(32, '\x5a');
    b += '\0';
    b += '\0';
    b += static_cast<char>(suiteLo);
    b += '\0';
    return b + extra;
}

using qbtest::sh;

// A CA, and certificates for 127.0.0.1/localhost: good, for another name,
// expired, and from an untrusted CA; plus an OpenSSL config allowing TLS 1.0.
struct TlsCerts {
    qbtest::TempDir dir;
    bool ok = false;
    std::string path(const std::string &n) const { return dir / n; }
};

// Made once a day for all the test processes (qbtest::sharedFixture): six
// RSA keys cost about two seconds of CPU, and every case is a process.
inline const TlsCerts &tlsCerts()
{
    static TlsCerts c;
    static bool made = false;
    if (made)
        return c;
    made = true;
    qbtest::FixtureRecipe r;
    r.files = {{"tls10.cnf", "openssl_conf = openssl_init\n[openssl_init]\nssl_conf = ssl_sect\n"
                             "[ssl_sect]\nsystem_default = sd\n[sd]\nMinProtocol = TLSv1\n"
                             "CipherString = DEFAULT@SECLEVEL=0\n"},
               {"ca.cnf", "[ca]\ndefault_ca = cad\n[cad]\ndatabase = index.txt\nnew_certs_dir = .\nserial = serial\n"
                          "default_md = sha256\npolicy = pol\ncopy_extensions = copy\nunique_subject = no\n"
                          "[pol]\ncommonName = supplied\n"},
               {"index.txt", ""},
               {"serial", "1000\n"}};
    auto leaf = [&](const std::string &name, const std::string &cn, const std::string &san, const std::string &ca,
                    const std::string &dates) {
        r.commands.push_back("openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name +
                             ".csr -subj '/CN=" + cn + "' -addext 'subjectAltName=" + san + "'");
        r.commands.push_back("openssl ca -batch -notext -config ca.cnf -cert " + ca + ".pem -keyfile " + ca +
                             ".key -in " + name + ".csr -out " + name + ".pem " + dates);
    };
    auto root = [&](const std::string &name, const std::string &cn) {
        r.commands.push_back("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name +
                             ".pem -days 30 -subj '/CN=" + cn +
                             "' -addext 'basicConstraints=critical,CA:TRUE' -addext "
                             "'keyUsage=critical,keyCertSign,cRLSign'");
    };
    root("ca", "Quenbrook Test CA");
    root("otherca", "Somebody Else CA");
    leaf("server", "localhost", "DNS:localhost,IP:127.0.0.1", "ca", "-days 30");
    leaf("wrongname", "other.example", "DNS:other.example", "ca", "-days 30");
    leaf("expired", "localhost", "DNS:localhost,IP:127.0.0.1", "ca",
         "-startdate 20200101000000Z -enddate 20210101000000Z");
    leaf("untrusted", "localhost", "DNS:localhost,IP:127.0.0.1", "otherca", "-days 30");
    c.ok = qbtest::sharedFixture("tls-certs", r, c.dir.path());
    return c;
}

// A port no server listens on, for a server this test starts next (or one
// that a test expects to find closed). Test processes run side by side, and a
// free port is free to anyone until a server binds it, so:
// - each port handed out is claimed by a lock on a file of its number in a
//   folder of this user's. The process keeps the lock until it ends, when the
//   system drops it: a claim never outlives its test, and a port is not handed
//   out twice while a process that had it may still use it;
// - ports come from below the range the system takes ports from for outgoing
//   connections and for servers that ask for any port, so no connection made
//   meanwhile (by any process, including the readiness checks) takes a claimed
//   port before its server binds it;
// - a port that anything else holds (a listener, a connection ending in
//   TIME_WAIT) is passed over.
inline int freePort()
{
    auto bindable = [](int port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    };
    auto ephemeral = [] {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        ::close(fd);
        return int(ntohs(a.sin_port));
    };
    // The system's range for ports it picks itself; ours lie just below it.
    int sysLow = 32768, sysHigh = 60999;
    if (FILE *f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d %d", &sysLow, &sysHigh) != 2)
            sysLow = 32768, sysHigh = 60999;
        std::fclose(f);
    }
    int first = sysLow - 12000, count = 12000;
    if (first < 1024) {
        first = sysHigh + 1;
        count = 65536 - first;
    }
    const std::string dir = "/tmp/qbtest-ports-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    const bool dirOk = ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
                       (st.st_mode & 077) == 0;
    static unsigned state = static_cast<unsigned>(::getpid()) * 2654435761u ^ static_cast<unsigned>(std::time(nullptr));
    for (int attempt = 0; dirOk && count > 0 && attempt < 1000; ++attempt) {
        state = state * 1664525u + 1013904223u;
        const int port = first + static_cast<int>((state >> 8) % static_cast<unsigned>(count));
        const std::string claim = dir + "/" + std::to_string(port);
        const int fd = ::open(claim.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && bindable(port))
            return port; // the descriptor stays open: it is the claim
        ::close(fd);
    }
    return ephemeral();
}

inline bool portOpen(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A server started from an argument list (no shell) for one test; its
// standard input is a pipe the test may write to, its output goes to a file.
class ServerProcess {
public:
    ServerProcess(const std::vector<std::string> &argv, int port, const std::string &logPath,
                  const std::vector<std::string> &env = {})
        : m_port(port)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[0], 0);
            ::close(fds[1]);
            int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
        ::close(fds[0]);
        m_stdin = fds[1];
        // Up to two minutes: a busy machine starts servers slowly. A server
        // that ends meanwhile will not come.
        for (int i = 0; port && i < 2400 && !m_ready; ++i) {
            m_ready = portOpen(port);
            int st = 0;
            if (!m_ready && waitpid(m_pid, &st, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            if (!m_ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // TERM, and KILL for a server that has not ended five seconds later.
    ~ServerProcess()
    {
        if (m_stdin >= 0)
            ::close(m_stdin);
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int st = 0;
        for (int i = 0; i < 50; ++i) {
            if (waitpid(m_pid, &st, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &st, 0);
    }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;
    bool ready() const { return m_ready; }
    int port() const { return m_port; }
    // The port a server that picks its own writes into a file once it
    // listens; waited for while the server lives, up to two minutes as above.
    int portFromFile(const std::string &path)
    {
        for (int i = 0; i < 2400 && m_pid > 0; ++i) {
            if (const int port = std::atoi(qbtest::readFile(path).c_str()))
                return port;
            int st = 0;
            if (waitpid(m_pid, &st, WNOHANG) == m_pid)
                m_pid = -1;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::atoi(qbtest::readFile(path).c_str());
    }
    void write(const std::string &s) { (void)!::write(m_stdin, s.data(), s.size()); }

private:
    pid_t m_pid = -1;
    int m_port;
    int m_stdin = -1;
    bool m_ready = false;
};

} // namespace tlstest
