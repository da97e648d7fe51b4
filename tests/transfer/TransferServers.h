// The shop's FTP upload server (pyftpdlib) and its digest-check web script,
// started on 127.0.0.1 for one test by tests/transfer/transfer_servers.py and
// stopped with it. The FTP root holds "mervdata", as the shop's does.
#pragma once
#include "TestUtil.h"

#include <QString>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qbtest {

class TransferServers {
public:
    static constexpr const char *kUser = "orders";
    static constexpr const char *kPassword = "s3cret#%";

    // listing: "mlsd" (default), or a server without MLSD answering LIST in
    // the Unix form ("list"), in the DOS form ("dos"), or only NLST ("nlst").
    explicit TransferServers(const char *listing = "mlsd")
    {
        std::filesystem::create_directories(m_dir.path() / "root" / "mervdata");
        std::filesystem::create_directories(m_dir.path() / "control");
        int out[2];
        if (pipe(out) != 0)
            return;
        // The Debian package installs pyftpdlib for the system's interpreter.
        const char *python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        const std::string script = QB_SOURCE_DIR "/tests/transfer/transfer_servers.py";
        const std::string root = (m_dir.path() / "root").string();
        m_pid = fork();
        if (m_pid == 0) {
            setenv("QB_FTP_LISTING", listing, 1);
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execlp(python, python, script.c_str(), root.c_str(), kUser, kPassword, static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 120000) > 0) {
            char buf[256];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, size_t(n));
        }
        close(out[0]);
        std::sscanf(line.c_str(), "PORTS %d %d", &m_ftpPort, &m_httpPort);
    }
    ~TransferServers()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool running() const { return m_ftpPort > 0 && m_httpPort > 0; }
    quint16 ftpPort() const { return quint16(m_ftpPort); }
    QString md5Host() const { return QStringLiteral("127.0.0.1:%1").arg(m_httpPort); }
    // A path below the server's FTP root.
    std::string root(const std::string &rel = "") const { return (m_dir.path() / "root" / rel).string(); }
    QString qroot(const std::string &rel = "") const { return QString::fromStdString(root(rel)); }
    std::string local(const std::string &rel) const { return (m_dir.path() / "local" / rel).string(); }
    QString qlocal(const std::string &rel) const { return QString::fromStdString(local(rel)); }
    void corruptNext(int n) const { writeFile((m_dir.path() / "control" / "corrupt").string(), std::to_string(n)); }
    void fixedReply(const std::string &reply) const { writeFile((m_dir.path() / "control" / "reply").string(), reply); }
    // The text of every refusal (4xx, 5xx) from now on; Python's escapes ("\\x1b") stand for control bytes.
    void hostileRefusals(const std::string &escaped) const
    {
        writeFile((m_dir.path() / "control" / "hostile").string(), escaped);
    }
    // Listings carry mib MiB of made-up entries after the real ones.
    void bigListings(int mib) const { writeFile((m_dir.path() / "control" / "biglisting").string(), std::to_string(mib)); }
    // The check script's requests so far, one a line.
    std::string requests() const { return readFile((m_dir.path() / "control" / "requests").string()); }

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    int m_ftpPort = 0;
    int m_httpPort = 0;
};

// md5sum's digest of a file: the outside judge.
inline std::string md5sum(const std::string &path)
{
    const RunResult r = run("md5sum " + shellQuote(path));
    return r.exitCode == 0 ? r.out.substr(0, 32) : std::string();
}

} // namespace qbtest
