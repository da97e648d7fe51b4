// qbtool ssh-tunnel HOST PORT USER TARGETHOST TARGETPORT [--known-hosts FILE]
// Logs in to an SSH server with the password in QB_SSH_PASSWORD, opens a
// direct-tcpip channel to TARGETHOST:TARGETPORT, relays standard input to it
// and what the target answers to standard output until both directions end.
// The host key must be listed in the known-hosts file (default
// ~/.ssh/known_hosts); an unknown key is refused with its fingerprint shown.
#include "Command.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/Logger.h"
#include "netlib/base/PrintableText.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/net/SshChannel.h"
#include "netlib/net/SshTransport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *kCmd = "ssh-tunnel";

bool parsePort(const std::string &s, int &port)
{
    char *end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || v < 1 || v > 65535)
        return false;
    port = static_cast<int>(v);
    return true;
}

bool writeAll(const DataBuffer &d)
{
    uint32_t done = 0;
    while (done < d.getSize()) {
        ssize_t n = write(1, d.getData() + done, d.getSize() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<uint32_t>(n);
    }
    return true;
}

// Remembers the errors of the step under way, so that every failure can
// name what failed: the first error is the cause, the last the step that
// gave up because of it.
class ReasonLogger : public Logger {
public:
    bool logError(const char *text) override
    {
        if (text && *text) {
            if (m_first.empty())
                m_first = text;
            m_last = text;
        }
        return Logger::logError(text);
    }
    void startStep()
    {
        m_first.clear();
        m_last.clear();
    }
    std::string reason() const
    {
        if (m_first.empty())
            return "the SSH layer stopped without an error (internal fault)";
        if (m_last == m_first)
            return m_first;
        return m_first + " (" + m_last + ")";
    }

private:
    std::string m_first, m_last;
};

// The library escapes what its errors quote of the server.
std::string lastError(ReasonLogger &log) { return log.reason(); }

int relay(SshTransport &t, SshChannel &ch, ReasonLogger &log)
{
    bool stdinOpen = true;
    // Larger than a pipe's 64 KiB, so that a read from a file fills several
    // packets and they leave in one send.
    std::vector<unsigned char> buf(256 * 1024);
    // One buffer for what comes back, kept across the turns of the loop.
    DataBuffer got;
    for (;;) {
        // Whatever the server has sent is taken in without waiting for more:
        // most of what an upload hears is window space, and waiting for data
        // behind it would stall the upload for nothing. Data taken in while
        // sending (waiting for window space) is passed on here too.
        got.clear();
        SshReadResult res;
        log.startStep();
        if (!t.takeArrivedChannelData(ch, got, got, nullptr, log, res)) {
            if (res.disconnected || !t.isConnected())
                return qbFail(kCmd, "the server closed the connection: %s", lastError(log).c_str());
            return qbFail(kCmd, "receiving failed: %s", lastError(log).c_str());
        }
        if (!writeAll(got))
            return qbFail(kCmd, "cannot write to standard output");
        if (ch.closeReceived || ch.eofReceived)
            break;
        pollfd fds[2] = {{t.socket().getSocketHandle(), POLLIN, 0}, {0, POLLIN, 0}};
        int n = poll(fds, stdinOpen ? 2 : 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return qbFail(kCmd, "poll failed");
        if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t r = read(0, buf.data(), buf.size());
            if (r < 0 && errno == EINTR)
                continue;
            log.startStep();
            if (r <= 0) {
                stdinOpen = false;
                if (!t.sendChannelEof(ch, nullptr, log))
                    return qbFail(kCmd, "%s", lastError(log).c_str());
            } else if (!t.channelSendData(ch, buf.data(), static_cast<uint32_t>(r), 32768, nullptr, log)) {
                return qbFail(kCmd, "sending failed: %s", lastError(log).c_str());
            }
        }
    }
    if (!ch.closeSent)
        t.closeChannel(ch, nullptr, log);
    t.disconnect(log);
    return 0;
}

} // namespace

static QbCommand cmdSshTunnel(
    "ssh-tunnel", "ssh-tunnel HOST PORT USER TARGETHOST TARGETPORT [--known-hosts FILE]", [](const QbArgs &args) {
        std::vector<std::string> pos;
        std::string knownHosts;
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--known-hosts" && i + 1 < args.size())
                knownHosts = args[++i];
            else if (args[i].rfind("--", 0) == 0)
                return qbUsage(kCmd);
            else
                pos.push_back(args[i]);
        }
        int port = 0, targetPort = 0;
        if (pos.size() != 5)
            return qbUsage(kCmd);
        if (!parsePort(pos[1], port) || !parsePort(pos[4], targetPort))
            return qbRefuse(kCmd, "not a port number: %s", parsePort(pos[1], port) ? pos[4].c_str() : pos[1].c_str());
        const char *password = std::getenv("QB_SSH_PASSWORD");
        if (!password)
            return qbRefuse(kCmd, "the password is read from QB_SSH_PASSWORD, which is not set");
        if (knownHosts.empty()) {
            const char *home = std::getenv("HOME");
            knownHosts = std::string(home ? home : "") + "/.ssh/known_hosts";
        }
        if (access(knownHosts.c_str(), R_OK) != 0)
            return qbFail(kCmd, "cannot read the known-hosts file %s", knownHosts.c_str());

        ReasonLogger log;
        SshTransport t;
        t.KnownHostsPath = knownHosts;
        if (!t.connect(pos[0].c_str(), port, nullptr, log)) {
            if (!t.hostKeyFingerprint().isEmpty())
                return qbFail(kCmd, "the host key of %s (%s) is not in %s: refused", pos[0].c_str(),
                              t.hostKeyFingerprint().getString(), knownHosts.c_str());
            return qbFail(kCmd, "cannot connect to %s port %d: %s", pos[0].c_str(), port, lastError(log).c_str());
        }
        bool authFailed = false;
        log.startStep();
        if (!t.requestUserAuthService(nullptr, log) ||
            !t.authenticatePassword(pos[2].c_str(), password, authFailed, nullptr, log)) {
            t.disconnect(log);
            if (authFailed)
                return qbFail(kCmd, "the server refused the password for %s", pos[2].c_str());
            return qbFail(kCmd, "authentication failed: %s", lastError(log).c_str());
        }
        SshChannel ch;
        ch.clientChannel = SshChannel::nextChannelNumber();
        ch.targetHost = pos[3];
        ch.targetPort = static_cast<uint32_t>(targetPort);
        uint32_t failCode = 0;
        StringBuffer failReason;
        SshReadResult res;
        log.startStep();
        if (!t.openDirectTcpip(ch, failCode, failReason, nullptr, log, res)) {
            t.disconnect(log);
            return qbFail(kCmd, "the server did not open a channel to %s port %d: %s", pos[3].c_str(), targetPort,
                          failReason.isEmpty() ? lastError(log).c_str() : printableText(failReason.getString()).c_str());
        }
        return relay(t, ch, log);
    });
