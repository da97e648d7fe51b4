#include "netlib/net/SshChannel.h"

#include <atomic>

namespace {
// Atomic so that channels opened on two threads never share a number.
std::atomic<uint32_t> g_nextChannel{100};
} // namespace

SshChannel::SshChannel() = default;

uint32_t SshChannel::nextChannelNumber()
{
    return g_nextChannel.fetch_add(1);
}
