// Bringing a transport up: TCP connection, identification strings (RFC 4253
// section 4.2), the first key exchange, the "ssh-userauth" service and
// password authentication (RFC 4252 section 8).
#include "netlib/base/LogBase.h"
#include "netlib/net/SshTransport.h"

#include <cstring>
#include <string>

namespace {
// Counts the characters before LF, a CR included: 255 of them still pass, the 256th makes the read
// fail.
constexpr uint32_t kMaxIdentLine = 255;
// The identification line counts too, so at most 63 other lines may come before it.
constexpr int kMaxPreambleLines = 64;
} // namespace

// Only the message changes from stage to stage. The deadline is the one absolute time set in
// connect, so a slow early stage leaves less for the later ones. While it is 0 the call does
// nothing.
void SshTransport::openingStage(const char *notDone)
{
    if (!m_openingDeadlineMs)
        return;
    // Adding 999 rounds up to whole seconds: 1500 ms reads as 2 s, 30000 ms as 30 s.
    m_socket.setDeadline(m_openingDeadlineMs, std::string(notDone) + " within " +
                                                  std::to_string((OpeningTimeoutMs + 999) / 1000) + " s.");
}

void SshTransport::endOpening()
{
    // Clearing the socket alone would let a later openingStage set the old deadline again.
    m_openingDeadlineMs = 0;
    m_socket.clearDeadline();
}

bool SshTransport::exchangeIdentification(ProgressMonitor *pm, LogBase &log)
{
    StringBuffer line;
    // m_clientIdent itself stays without CR LF, because computeExchangeHash must hash it in that
    // form; only the copy that is sent gets the line end.
    line.setSb(m_clientIdent);
    line.append("\r\n");
    if (!m_socket.sendString(line, 4096, heartbeatMs, log, pm)) {
        log.logError("Failed to send the identification string.");
        return false;
    }
    // The server may send other lines before its identification; they end with
    // LF and none may be longer than the limit.
    for (int n = 0; n < kMaxPreambleLines; ++n) {
        std::string got;
        for (;;) {
            // Reading single bytes stops exactly at LF, so the binary packets that follow stay
            // unread in the socket.
            unsigned char c = 0;
            uint32_t received = 0;
            SocketReadParams flags;
            if (!m_socket.receiveNBytes(&c, 1, heartbeatMs, log, pm, received, flags) || received != 1) {
                log.logError("Failed to read the server's identification string.");
                return false;
            }
            if (c == '\n')
                break;
            if (got.size() >= kMaxIdentLine) {
                log.logError("The server's identification line is too long.");
                return false;
            }
            got += static_cast<char>(c);
        }
        if (!got.empty() && got.back() == '\r')
            got.pop_back();
        if (got.rfind("SSH-", 0) != 0)
            continue;
        // 1.99 is how a server announces that it speaks version 2 as well as the older protocol.
        if (got.rfind("SSH-2.0-", 0) != 0 && got.rfind("SSH-1.99-", 0) != 0) {
            log.logError("The server does not speak SSH protocol version 2.");
            log.logData("serverVersion", got.c_str());
            return false;
        }
        m_serverIdent.setString(got.c_str());
        log.logData("serverVersion", got.c_str());
        return true;
    }
    log.logError("No identification string from the server.");
    return false;
}

// On success the deadline keeps running, so it also bounds the service request and the
// authentication that follow. A failure after the socket is connected closes it again.
bool SshTransport::connect(const char *host, int port, ProgressMonitor *pm, LogBase &log)
{
    LogContextExitor ctx(log, "sshConnect");
    m_host.setString(host ? host : "");
    m_port = port;
    bool lookupFailed = false;
    // One bound over every stage of the opening, up to the first channel.
    m_openingDeadlineMs = OpeningTimeoutMs ? TesvarnSocket::steadyNowMs() + OpeningTimeoutMs : 0;
    openingStage("The connection to the SSH server was not made");
    if (!m_socket.connectSocket(host, port, heartbeatMs, log, lookupFailed, pm)) {
        log.logError("Failed to connect to the SSH server.");
        return false;
    }
    openingStage("The SSH server did not send its identification");
    if (!exchangeIdentification(pm, log)) {
        m_socket.closeSocket(log);
        return false;
    }
    openingStage("The SSH server did not complete the key exchange");
    if (!sendKexInit(pm, log)) {
        m_socket.closeSocket(log);
        return false;
    }
    SshReadResult res;
    if (!genRead(kSshRcKexDone, 0, 0, nullptr, res, pm, log) || res.msgType != 21) {
        log.logError("The key exchange failed.");
        m_socket.closeSocket(log);
        return false;
    }
    return true;
}

bool SshTransport::requestUserAuthService(ProgressMonitor *pm, LogBase &log)
{
    openingStage("The SSH server did not complete the authentication");
    DataBuffer p;
    sshWriteByte(5, p);
    sshWriteCString("ssh-userauth", p);
    if (!sendMessage("SERVICE_REQUEST", p, pm, log))
        return false;
    SshReadResult res;
    if (!genRead(kSshRcServiceAccept, 0, 0, nullptr, res, pm, log) || res.msgType != 6) {
        log.logError("The server did not accept the ssh-userauth service request.");
        return false;
    }
    return true;
}

// A false result has two meanings, told apart by authFailed: true means that a reply came and was
// not message 52 (success), false that sending or reading failed. The socket stays open in both
// cases.
bool SshTransport::authenticatePassword(const char *user, const char *password, bool &authFailed,
                                        ProgressMonitor *pm, LogBase &log)
{
    authFailed = false;
    openingStage("The SSH server did not complete the authentication");
    DataBuffer p;
    sshWriteByte(50, p);
    sshWriteCString(user, p);
    sshWriteCString("ssh-connection", p);
    sshWriteCString("password", p);
    sshWriteBoolean(false, p);
    sshWriteCString(password, p);
    bool sent = sendMessage("USERAUTH_REQUEST", p, pm, log);
    // The packet holds the password in clear, so it is wiped before the result of sending is
    // looked at.
    p.secureClear();
    if (!sent)
        return false;
    SshReadResult res;
    if (!genRead(kSshRcUserAuth, 0, 0, nullptr, res, pm, log))
        return false;
    if (res.msgType == 52) {
        log.logInfo("Password authentication succeeded.");
        return true;
    }
    authFailed = true;
    log.logError("Password authentication failed.");
    return false;
}

void SshTransport::disconnect(LogBase &log)
{
    // The opening deadline must not cut into the disconnect message.
    endOpening();
    if (m_socket.isConnected())
        sendDisconnect(nullptr, log);
    m_socket.closeSocket(log);
}

bool SshTransport::isConnected() { return m_socket.isConnected(); }
