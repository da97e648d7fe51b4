// The SSH tunnel branch of the connection: a "direct-tcpip" channel of an
// attached, already authenticated SshTransport carries the bytes.
#include "netlib/base/LogBase.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/net/Socket2.h"
#include "netlib/net/SshChannel.h"
#include "netlib/net/SshTransport.h"

#include <string>

// The channel goes before the transport that carries it. Both pointers are nulled, so a second
// call deletes nothing.
void Socket2::deleteSsh()
{
    delete m_sshChannel;
    m_sshChannel = nullptr;
    delete m_sshTransport;
    m_sshTransport = nullptr;
}

// Takes ownership of both objects. Passing a pointer that is already held keeps that object alive;
// a different one, null included, deletes the old object first. Whoever called setUseTls before
// this must call it again, because the flag is cleared here.
void Socket2::setSshTunnel(SshTransport *transport, SshChannel *channel)
{
    if (transport != m_sshTransport)
        delete m_sshTransport;
    if (channel != m_sshChannel)
        delete m_sshChannel;
    m_sshTransport = transport;
    m_sshChannel = channel;
    m_useTls = false;
}

bool Socket2::sshTunnelOpenChannel(const char *host, int port, uint32_t heartbeatMs, uint32_t maxPacket, LogBase &log,
                                   ProgressMonitor *pm)
{
    if (!m_sshTransport) {
        log.logError("No SSH connection established!");
        return false;
    }
    // A null host becomes an empty name, and blanks and tabs around the name are cut off before it
    // is sent to the SSH server.
    std::string target = host ? host : "";
    while (!target.empty() && (target.back() == ' ' || target.back() == '\t'))
        target.pop_back();
    while (!target.empty() && (target.front() == ' ' || target.front() == '\t'))
        target.erase(0, 1);
    // The connection holds one channel at a time. The old one is closed towards the server unless
    // the server closed it already, and it is deleted whatever closeChannel returned.
    if (m_sshChannel) {
        if (!m_sshChannel->closeReceived) {
            log.logInfo("Closing SSH Channel. (SSH tunnel remains open.)");
            m_sshTransport->closeChannel(*m_sshChannel, pm, log);
        }
        delete m_sshChannel;
        m_sshChannel = nullptr;
    }
    auto *ch = new SshChannel;
    ch->clientChannel = SshChannel::nextChannelNumber();
    ch->channelType = "direct-tcpip";
    // 327680 bytes, replacing the 2 MiB default. Both fields must start equal: sendWindowAdjust
    // grants the difference between them.
    ch->initialWindow = 0x50000;
    ch->receiveWindowLeft = 0x50000;
    ch->maxPacket = maxPacket;
    ch->targetHost = target;
    ch->targetPort = static_cast<uint32_t>(port);
    m_sshTransport->heartbeatMs = heartbeatMs;
    log.logInfo("Opening new SSH channel within SSH tunnel.");
    uint32_t failCode = 0;
    StringBuffer failReason;
    SshReadResult res;
    if (!m_sshTransport->openDirectTcpip(*ch, failCode, failReason, pm, log, res)) {
        log.logError("Failed to open direct-tcpip channel");
        log.logDataLong("failCode", static_cast<int32_t>(failCode));
        log.logDataSb("failReason", failReason);
        delete ch;
        // A refused channel leaves the transport attached, so another host can be tried over the
        // same tunnel. Only a lost connection deletes it, and a later call then stops at the first
        // check.
        if (res.disconnected || !m_sshTransport->isConnected()) {
            log.logError("SSH server disconnected.");
            delete m_sshTransport;
            m_sshTransport = nullptr;
        }
        return false;
    }
    m_sshChannel = ch;
    log.logInfo("[SSH] Direct TCP/IP channel successfully opened.");
    log.logDataLong("SshChannelNum", static_cast<int32_t>(ch->clientChannel));
    return true;
}

bool Socket2::sshSend(const unsigned char *data, uint32_t len, uint32_t chunkSize, uint32_t heartbeatMs,
                      uint32_t idleMs, LogBase &log, ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "ssh_channelSendData2");
    if (!m_sshChannel) {
        log.logError("No SSH channel.");
        return false;
    }
    m_sshTransport->heartbeatMs = heartbeatMs;
    m_sshTransport->setMaxReadIdleMs(idleMs);
    if (!m_sshTransport->channelSendData(*m_sshChannel, data, len, chunkSize, pm, log))
        return false;
    // An abort noticed here returns false even though channelSendData has already succeeded.
    if (pm && pm->abortCheck(heartbeatMs)) {
        log.logError("Socket SendBytes2 aborted by application.");
        return false;
    }
    return true;
}

bool Socket2::sshRead(DataBuffer &out, uint32_t heartbeatMs, uint32_t idleMs, LogBase &log, ProgressMonitor *pm,
                      SocketReadParams &flags)
{
    flags.clearFlags();
    if (!m_sshChannel) {
        log.logError("No SSH channel for reading.");
        return false;
    }
    m_sshTransport->heartbeatMs = heartbeatMs;
    // One buffer takes both ordinary and extended data, so the caller gets the two kinds merged in
    // the order they were read.
    DataBuffer scratch;
    SshReadResult res;
    bool ok;
    {
        LogContextExitor ctx(log, "sshReadChannelData_1");
        ok = m_sshTransport->readChannelData(*m_sshChannel, idleMs, true, idleMs, scratch, scratch, pm, log, res);
    }
    // Appended before the result is looked at: readChannelData can fail on its window adjustment
    // after it has already stored data.
    out.appendDb(scratch);
    flags.timedOut = res.status.timedOut;
    flags.aborted = res.status.aborted;
    flags.fatalError = res.status.fatal || res.disconnected;
    // An EOF alone counts as closed by the peer. The call can then return true with nothing
    // appended, so callers have to look at this flag as well as the result.
    flags.closedByPeer = res.close || res.eof || res.disconnected;
    if (res.eof)
        log.logInfo("Received EOF on SSH channel.");
    if (res.close)
        log.logInfo("Received Close on SSH channel.");
    if (res.disconnected)
        log.logInfo("Disconnected on SSH channel.");
    return ok;
}

void Socket2::sshClose(uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm)
{
    if (!m_sshChannel)
        return;
    m_sshTransport->heartbeatMs = heartbeatMs;
    log.logInfo("Closing SSH Channel. (SSH tunnel remains open.)");
    // The close handshake needs a live connection and is pointless once the server has closed. Its
    // result is ignored, since the channel object is deleted either way; the transport stays
    // attached.
    if (m_sshTransport->isConnected() && !m_sshChannel->closeReceived)
        m_sshTransport->closeChannel(*m_sshChannel, pm, log);
    delete m_sshChannel;
    m_sshChannel = nullptr;
}
