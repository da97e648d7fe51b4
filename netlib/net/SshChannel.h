// SshChannel: one channel of an SSH connection as this side sees it (RFC 4254
// section 5): the numbers both sides gave it, the flow-control windows and
// the end-of-stream flags. The transport fills and updates it; a channel is
// opened once and never reopened.
#pragma once
#include <cstdint>
#include <string>

class SshChannel {
public:
    SshChannel();
    virtual ~SshChannel() = default;

    // The next client channel number: 100 for the first channel of the process.
    static uint32_t nextChannelNumber();

    std::string channelType;
    uint32_t clientChannel = 0;
    // 2 MiB, as is usual for forwarded connections: what the server may send
    // ahead of our reading, so that a download does not stop for each adjustment.
    uint32_t initialWindow = 0x200000;
    uint32_t maxPacket = 0x8000;
    uint32_t serverChannel = 0;
    uint32_t serverInitialWindow = 0;
    uint32_t serverMaxPacket = 0;
    uint32_t receiveWindowLeft = 0x200000;
    uint32_t sendWindowLeft = 0;
    bool eofReceived = false;
    bool closeReceived = false;
    bool closeSent = false;
    bool eofSent = false;
    bool exitStatusReceived = false;
    uint32_t exitStatus = 0;
    std::string targetHost;
    uint32_t targetPort = 0;
};
