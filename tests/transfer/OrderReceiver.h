// The shop's order upload script (tests/transfer/order_receiver.py), started
// on 127.0.0.1 for one test and stopped with it; it can be killed in the
// middle of a request, and control.json changes its answers between requests.
#pragma once
#include "TestUtil.h"

#include <QString>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qbtest {

class OrderReceiver {
public:
    OrderReceiver() { start(); }
    ~OrderReceiver() { stop(); }

    void start()
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        const std::string script = QB_SOURCE_DIR "/tests/transfer/order_receiver.py";
        const std::string dir = m_dir.path().string();
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execlp("python3", "python3", script.c_str(), dir.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 120000) > 0) {
            char buf[64];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, size_t(n));
        }
        close(out[0]);
        m_port = std::atoi(line.c_str());
    }
    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    // True when the server ended by itself (it was told to die mid-request).
    bool died()
    {
        int status = 0;
        if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return true;
        }
        return m_pid < 0;
    }
    bool running() const { return m_port > 0; }
    int port() const { return m_port; }
    void control(const std::string &json) const { writeFile(m_dir / "control.json", json); }
    // One JSON object a line, one line per request, in arrival order.
    std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        std::istringstream in(readFile(m_dir / "log.jsonl"));
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    std::string received(const std::string &number, const std::string &name) const
    {
        return readFile(m_dir / ("received/" + number + "/" + name));
    }
    bool hasReceived(const std::string &number, const std::string &name) const
    {
        return std::filesystem::exists(m_dir / ("received/" + number + "/" + name));
    }

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace qbtest
