// Starts tests/netlib/web/upload_server.py on 127.0.0.1 for one test and
// stops it at the end; reads what it recorded through Python's json module.
#pragma once
#include "netlib/NetTestUtil.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qbtest {

class UploadServer {
public:
    UploadServer(const std::string &dir, const std::vector<std::string> &options)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::vector<std::string> argv = {"python3", std::string(QB_SOURCE_DIR) + "/tests/netlib/web/upload_server.py",
                                         "--dir", dir, "--lifetime", "120"};
        argv.insert(argv.end(), options.begin(), options.end());
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char *> args;
            for (auto &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execvp("python3", args.data());
            _exit(127);
        }
        close(fds[1]);
        // The port on the first line, within two minutes (a busy machine starts Python slowly).
        std::string line;
        pollfd p{fds[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 120000) > 0) {
            char buf[64];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        m_port = std::atoi(line.c_str());
    }
    ~UploadServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int st = 0;
            waitpid(m_pid, &st, 0);
        }
    }
    UploadServer(const UploadServer &) = delete;
    UploadServer &operator=(const UploadServer &) = delete;

    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// A Python expression over the recorded request d (json.load of the file), printed.
// The server answers before it records: the record is waited for.
inline std::string recorded(const std::string &jsonPath, const std::string &expr)
{
    auto r = run("python3 -c " +
                 shellQuote("import json,os,sys,time\n"
                            "while not os.path.exists(sys.argv[1]): time.sleep(0.05)\n"
                            "d=json.load(open(sys.argv[1]))\nsys.stdout.write(str(" + expr + "))") +
                 " " + shellQuote(jsonPath) + " 2>&1");
    return r.out;
}

inline std::string sha256Of(const std::string &path)
{
    auto r = run("sha256sum " + shellQuote(path));
    return r.out.substr(0, 64);
}

} // namespace qbtest
