// Channel operations of the transport (RFC 4254 sections 5 and 7.2): opening
// a "direct-tcpip" channel, data with flow control both ways, EOF and close,
// and the channel messages met inside the dispatch loop.
#include "netlib/base/LogBase.h"
#include "netlib/base/AsciiCase.h"
#include "netlib/net/SshChannel.h"
#include "netlib/net/SshTransport.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <string>

namespace {
// Byte 0 of a channel message is its type and bytes 1 to 4 are the recipient channel, here our own
// number for it. Fields after that start at offset 5, which is where the other parsers in this
// file begin.
bool recipientOf(const DataBuffer &payload, uint32_t &recipient)
{
    uint32_t pos = 1;
    return sshReadUint32(payload, pos, recipient);
}

// Only the text searched is folded to lower case, so the needle must be given in lower case.
bool containsNoCase(const std::string &hay, const char *needle)
{
    std::string h = hay, n = needle;
    for (char &c : h)
        c = asciiLower(c);
    return h.find(n) != std::string::npos;
}
} // namespace

// The message is addressed with serverChannel, the number the server chose, as are the other
// channel messages sent from here.
bool SshTransport::sendChannelFailure(SshChannel &ch, ProgressMonitor *pm, LogBase &log)
{
    DataBuffer p;
    sshWriteByte(100, p);
    sshWriteUint32(ch.serverChannel, p);
    if (!sendMessage("CHANNEL_FAILURE", p, pm, log)) {
        log.logError("Error sending CHANNEL_FAILURE message");
        return false;
    }
    return true;
}

// Sorts one channel message for a caller waiting on cond. With returnIt set, the message is what
// the caller waits for; otherwise it has been applied, queued for a later reader or dropped. False
// means a malformed message or a failed reply, not an unwanted message.
bool SshTransport::handleChannelMessage(int msgType, const DataBuffer &payload, int cond, SshChannel *ch,
                                        SshReadResult &res, bool &returnIt, ProgressMonitor *pm, LogBase &log)
{
    returnIt = false;
    uint32_t recipient = 0;
    if (!recipientOf(payload, recipient)) {
        log.logError("Channel message without a recipient.");
        return false;
    }
    // ch may be null. Then nothing counts as ours, and messages such as data, EOF and close go to
    // the queue.
    bool mine = ch && recipient == ch->clientChannel;
    bool dataCond = cond == kSshRcChannelData || cond == kSshRcChannelNotData || cond == kSshRcAny;
    switch (msgType) {
    case 91:
    // A reply for this channel is never queued: without a caller waiting for an open reply it is
    // dropped.
    case 92:
        if (mine)
            returnIt = cond == kSshRcOpenReply;
        else
            queuePayload(payload);
        break;
    case 93: {
        uint32_t pos = 5, bytes = 0;
        if (!sshReadUint32(payload, pos, bytes)) {
            log.logError("Failed to parse WINDOW_ADJUST");
            return false;
        }
        if (mine) {
            // Added in 64 bits and capped, because a wrapped sum would shrink the window:
            // 0xFFFFFF00 plus 0x200 would become 0x100, but stays at 0xFFFFFFFF.
            uint64_t w = uint64_t(ch->sendWindowLeft) + bytes;
            ch->sendWindowLeft = w > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(w);
        } else {
            queuePayload(payload);
        }
        // Another channel's adjustment ends the wait too. channelSendData then finds its own
        // window still at 0 and waits again.
        returnIt = cond == kSshRcWindowAdjust;
        break;
    }
    case 94:
        // Data that arrives while the caller waits for something else, such as window space, is
        // queued, and takeQueuedChannelData hands it out later.
        if (mine && (cond == kSshRcChannelData || cond == kSshRcAny))
            returnIt = true;
        else
            queuePayload(payload);
        break;
    case 95:
        // Extended data also satisfies kSshRcChannelNotData, which ordinary data above does not.
        if (mine && dataCond)
            returnIt = true;
        else
            queuePayload(payload);
        break;
    case 96:
        if (mine) {
            ch->eofReceived = true;
            res.eof = true;
            // An EOF also ends a wait for window space, so that the sender can look at the flag
            // instead of waiting on.
            returnIt = dataCond || cond == kSshRcWindowAdjust;
        } else {
            queuePayload(payload);
        }
        break;
    case 97:
        if (mine) {
            log.logInfo("Received CHANNEL CLOSE from server.");
            ch->closeReceived = true;
            res.close = true;
            // A CLOSE has to be answered with our own, once. When we closed first, closeSent is
            // already set and nothing more goes out.
            if (!ch->closeSent && !sendChannelClose(*ch, pm, log))
                return false;
            returnIt = dataCond || cond == kSshRcWindowAdjust;
        } else {
            queuePayload(payload);
        }
        break;
    case 98: {
        uint32_t pos = 5;
        StringBuffer type;
        bool wantReply = false;
        // The type name and the reply flag come first in every request. pos then stands at the
        // fields of the particular type, where the exit status is read below.
        if (!sshReadText(payload, pos, type) || !sshReadBoolean(payload, pos, wantReply)) {
            log.logError("Failed to parse CHANNEL_REQUEST");
            return false;
        }
        log.logInfo("Received CHANNEL REQUEST message");
        log.logDataSb("requestType", type);
        transcript("TRAN* Request Type: ", type.getString());
        transcript("TRAN* Channel: ", std::to_string(recipient).c_str());
        std::string t(type.getString());
        if (t == "exit-status") {
            if (mine) {
                uint32_t status = 0;
                // A status that cannot be read is passed over without failing the connection;
                // exitStatusReceived then stays false.
                if (sshReadUint32(payload, pos, status)) {
                    ch->exitStatusReceived = true;
                    ch->exitStatus = status;
                }
            } else {
                queuePayload(payload);
            }
        } else if (containsNoCase(t, "keepalive@")) {
            // A keepalive is answered with an IGNORE message, and with CHANNEL_FAILURE on top when
            // a reply was asked for.
            DataBuffer empty;
            if (!sendIgnore(empty, pm, log))
                return false;
            if (wantReply && ch && !sendChannelFailure(*ch, pm, log))
                return false;
        } else if (t == "exit-signal") {
            // nothing to answer
        } else if (wantReply && ch) {
            if (!sendChannelFailure(*ch, pm, log))
                return false;
        }
        break;
    }
    case 99:
    case 100:
        // Handled like the open replies: one for this channel is returned to a caller waiting for
        // it, or else dropped.
        if (mine)
            returnIt = cond == kSshRcChannelReply;
        else
            queuePayload(payload);
        break;
    default:
        break;
    }
    return true;
}

// Sends CHANNEL_OPEN and waits for the server's answer. On success ch holds the server's channel
// number, windows and packet limit. failCode and failReason are filled from a refusal; when
// sending or waiting fails they stay 0 and empty. The caller keeps ownership of ch either way.
bool SshTransport::openDirectTcpip(SshChannel &ch, uint32_t &failCode, StringBuffer &failReason,
                                   ProgressMonitor *pm, LogBase &log, SshReadResult &res)
{
    LogContextExitor ctx(log, "openDirectTcpip");
    failCode = 0;
    failReason.clear();
    // Within the opening its deadline holds; a later channel has a bound of
    // its own. Either way the open ends the bound.
    if (!m_openingDeadlineMs && OpeningTimeoutMs)
        m_openingDeadlineMs = TesvarnSocket::steadyNowMs() + OpeningTimeoutMs;
    openingStage("The SSH server did not open the channel");
    // Its destructor runs on each return below, so the opening deadline cannot outlast this call
    // and cut off later reads.
    struct EndOpening {
        SshTransport *t;
        ~EndOpening() { t->endOpening(); }
    } ending{this};
    ch.channelType = "direct-tcpip";
    // The request ends with the originator's address and port, for which the local end of the
    // transport's own socket is given.
    StringBuffer localIp;
    int localPort = 0;
    m_socket.getLocalAddress(localIp, localPort, log);
    DataBuffer p;
    sshWriteByte(90, p);
    sshWriteCString(ch.channelType.c_str(), p);
    sshWriteUint32(ch.clientChannel, p);
    sshWriteUint32(ch.initialWindow, p);
    sshWriteUint32(ch.maxPacket, p);
    sshWriteCString(ch.targetHost.c_str(), p);
    sshWriteUint32(ch.targetPort, p);
    sshWriteStringBuffer(localIp, p);
    sshWriteUint32(static_cast<uint32_t>(localPort), p);
    if (!sendMessage("CHANNEL_OPEN", p, pm, log)) {
        log.logError("Error sending open channel request");
        return false;
    }
    log.logInfo("Sent open channel request");
    if (!genRead(kSshRcOpenReply, 0, 0, &ch, res, pm, log))
        return false;
    uint32_t pos = 5;
    if (res.msgType == 91) {
        uint32_t sender = 0, window = 0, maxPacket = 0;
        if (!sshReadUint32(res.payload, pos, sender) || !sshReadUint32(res.payload, pos, window) ||
            !sshReadUint32(res.payload, pos, maxPacket)) {
            log.logError("Error parsing channel open response (1)");
            return false;
        }
        // From here on this number addresses the channel in what we send, while clientChannel is
        // matched against what we receive.
        ch.serverChannel = sender;
        ch.serverInitialWindow = window ? window : 0x7FFFFFFF;
        ch.serverMaxPacket = maxPacket;
        ch.sendWindowLeft = ch.serverInitialWindow;
        // Nothing has arrived yet, so what is left must equal the window offered in the request.
        ch.receiveWindowLeft = ch.initialWindow;
        return true;
    }
    if (res.msgType == 92) {
        StringBuffer desc;
        // A refusal carries a reason code and then a description; anything after these two is not
        // read.
        if (!sshReadUint32(res.payload, pos, failCode) || !sshReadText(res.payload, pos, desc)) {
            log.logError("Error parsing channel open failure (1)");
            return false;
        }
        failReason.setSb(desc);
        log.logError("Failed to open direct-tcpip channel");
        log.logDataLong("failCode", static_cast<int32_t>(failCode));
        log.logDataSb("failReason", desc);
        return false;
    }
    log.logError("Unexpected message type received in response to open channel request.");
    log.logDataLong("messageType", res.msgType);
    return false;
}

// Applies the window adjustments queued for this channel. True means that something relevant was
// found, which may be only an EOF or a CLOSE, so the window can still be 0 afterwards.
bool SshTransport::takeQueuedWindowAdjust(SshChannel &ch)
{
    bool any = false;
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        uint32_t r = 0;
        int t = it->firstByte();
        if ((t == 93 || t == 96 || t == 97) && recipientOf(*it, r) && r == ch.clientChannel) {
            if (t == 93) {
                uint32_t pos = 5, bytes = 0;
                if (sshReadUint32(*it, pos, bytes)) {
                    uint64_t w = uint64_t(ch.sendWindowLeft) + bytes;
                    ch.sendWindowLeft = w > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(w);
                }
                // Erased even when its byte count could not be read, or the same message would be
                // met on each later pass.
                it = m_queue.erase(it);
            } else {
                if (t == 96)
                    ch.eofReceived = true;
                else
                    ch.closeReceived = true;
                // EOF and CLOSE are only noted and stay queued: takeQueuedChannelData still has to
                // report them to the reader, after any data queued ahead of them.
                ++it;
            }
            any = true;
        } else {
            ++it;
        }
    }
    return any;
}

// The queue comes first, because an adjustment read while another channel was being served has
// already left the socket. Success does not promise window space, since EOF or CLOSE ends the wait
// as well; channelSendData checks again.
bool SshTransport::waitForWindowAdjust(SshChannel &ch, ProgressMonitor *pm, LogBase &log)
{
    if (takeQueuedWindowAdjust(ch))
        return true;
    SshReadResult res;
    if (!genRead(kSshRcWindowAdjust, 30000, 0, &ch, res, pm, log)) {
        log.logError("Failed to read WINDOW_ADJUST..");
        log.logDataLong("disconnected", res.disconnected ? 1 : 0);
        return false;
    }
    return true;
}

// Cuts the data into CHANNEL_DATA packets that fit the packet limit and the server's window,
// waiting for more window when it runs out. On false, part of the data may already have been sent.
// With len 0 nothing is sent and the result is true.
bool SshTransport::channelSendData(SshChannel &ch, const unsigned char *data, uint32_t len, uint32_t maxChunk,
                                   ProgressMonitor *pm, LogBase &log)
{
    // At least 1024, then no more than the server's packet limit if it gave one, less 64. A
    // maxChunk of 32768 against a server limit of 16384 gives 16320. Limits of 65 or less give 1,
    // so the subtraction cannot wrap.
    uint32_t limit = std::max<uint32_t>(maxChunk, 1024);
    if (ch.serverMaxPacket && limit > ch.serverMaxPacket)
        limit = ch.serverMaxPacket;
    limit = limit > 64 + 1 ? limit - 64 : 1;
    // The packets the window allows go out together in one send; the batch is
    // flushed before any wait for window space, or the peer would wait for
    // data we hold while we wait for its WINDOW_ADJUST.
    constexpr uint32_t kBatchBytes = 256 * 1024;
    DataBuffer batch;
    // An empty batch counts as success. The batch is cleared even after a failed send, so its
    // packets are never sent twice.
    auto flush = [&]() {
        if (!batch.getSize())
            return true;
        bool ok = sendPackets(batch, "CHANNEL_DATA", pm, log);
        batch.clear();
        if (!ok)
            log.logError("Error sending data");
        return ok;
    };
    while (len) {
        // Checked on each round, since a CLOSE can come in during the wait for window space.
        if (ch.closeReceived) {
            log.logError("The channel was closed by the server.");
            return false;
        }
        // With a limit of 16320, 40000 bytes to send and a window of 20000, the chunks are 16320
        // and 3680; then the window is 0 and the loop must wait.
        uint32_t chunk = std::min({limit, len, ch.sendWindowLeft});
        if (!chunk) {
            if (!flush())
                return false;
            // A peer that has sent EOF with no window left will never take the
            // rest: waiting again would spin on the same queued EOF for ever.
            if (ch.eofReceived) {
                log.logError("The server sent EOF on the channel while its send window was exhausted.");
                log.logDataLong("bytesNotSent", static_cast<int32_t>(len));
                return false;
            }
            if (!waitForWindowAdjust(ch, pm, log))
                return false;
            continue;
        }
        if (!batch.getSize()) {
            // Room for every packet of this batch, so that appending never reallocates.
            uint32_t span = std::min({len, ch.sendWindowLeft, kBatchBytes});
            // The extra one covers a last, partly filled packet: a span of 20000 at a limit of
            // 16320 gives 1 + 1 = 2 packets.
            uint32_t packets = span / limit + 1;
            if (!batch.ensureCapacity(span + packets * (9 + 5 + 2 * 16 + 20 + 16))) {
                log.logError("Out of memory.");
                return false;
            }
        }
        // The type, the server's channel number and the data length, the numbers with their high
        // byte first: a chunk of 16320 is written as 00 00 3F C0. The data itself is handed to
        // appendPacket separately.
        unsigned char head[9];
        head[0] = 94;
        for (int i = 0; i < 4; ++i) {
            head[1 + i] = static_cast<unsigned char>(ch.serverChannel >> (24 - 8 * i));
            head[5 + i] = static_cast<unsigned char>(chunk >> (24 - 8 * i));
        }
        transcript("TRAN* NumBytes: ", std::to_string(chunk).c_str());
        transcript("TRAN> ", "CHANNEL_DATA");
        if (!appendPacket(head, sizeof head, data, chunk, batch, log)) {
            log.logError("Failed to build the packet.");
            return false;
        }
        // The window is charged when a packet joins the batch, not when it is sent, so that the
        // next chunk is measured against what is really left.
        ch.sendWindowLeft -= chunk;
        data += chunk;
        len -= chunk;
        // Caps what is held back at about 256 KiB: the batch goes out once it has reached that
        // size, even with window to spare.
        if (batch.getSize() >= kBatchBytes && !flush())
            return false;
    }
    return flush();
}

// Our window is topped up once half of it is spent (or only a maximum packet
// is left of a small one): the server then has the other half to go on with
// while the adjustment travels, rather than stopping for a round trip every
// window.
bool SshTransport::windowAdjustDue(const SshChannel &ch)
{
    // A window of 327680 with packets of 32768 is topped up at 163840 or less. One of 40000 is
    // topped up at 32768 already, because half of it would not hold a full packet.
    return ch.receiveWindowLeft <= std::max(ch.initialWindow / 2, ch.maxPacket);
}

// Grants exactly what was spent, which brings the server back to the full window: with 160000 of
// 327680 left it grants 167680. receiveWindowLeft must not exceed initialWindow, or the unsigned
// difference wraps.
bool SshTransport::sendWindowAdjust(SshChannel &ch, ProgressMonitor *pm, LogBase &log)
{
    DataBuffer p;
    sshWriteByte(93, p);
    sshWriteUint32(ch.serverChannel, p);
    sshWriteUint32(ch.initialWindow - ch.receiveWindowLeft, p);
    if (!sendMessage("WINDOW_ADJUST", p, pm, log)) {
        log.logError("Error sending window-adjust request");
        return false;
    }
    // Only after the message went out; a failed send must not count as granted.
    ch.receiveWindowLeft = ch.initialWindow;
    return true;
}

namespace {
// Ordinary data has its length at offset 5 and its bytes from 9. Extended data has a type code at
// 5, the length at 9 and its bytes from 13. added is increased, not set, so the caller starts it
// at 0.
bool appendChannelData(int msgType, const DataBuffer &payload, DataBuffer &data, DataBuffer &extData,
                       uint32_t &added, LogBase &log)
{
    uint32_t pos = 5;
    if (msgType == 95) {
        uint32_t code = 0;
        // The code is read only to step over it: extended data of whatever type goes into extData.
        if (!sshReadUint32(payload, pos, code)) {
            log.logError("Failed to parse extended data payload");
            return false;
        }
    }
    // Straight from the payload into the caller's buffer: no copy in between.
    uint32_t n = 0;
    // The length comes from the peer and is compared with the bytes that remain after pos. Writing
    // it as pos + n could overflow.
    if (!sshReadUint32(payload, pos, n) || n > kSshMaxBinaryLength || payload.getSize() - pos < n) {
        log.logError(msgType == 95 ? "Failed to parse extended data payload" : "Failed to parse data payload");
        return false;
    }
    if (n && !(msgType == 95 ? extData : data).append(payload.getData() + pos, n)) {
        log.logError("Out of memory.");
        return false;
    }
    added += n;
    return true;
}
} // namespace

// Hands out at most one queued data message, plus any EOF or CLOSE queued before it. found is set
// for data only; an end of stream shows in res and in the flags of ch.
bool SshTransport::takeQueuedChannelData(SshChannel &ch, DataBuffer &data, DataBuffer &extData, bool &found,
                                         ProgressMonitor *pm, LogBase &log, SshReadResult &res)
{
    found = false;
    uint32_t added = 0;
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        uint32_t r = 0;
        int t = it->firstByte();
        // Messages of other channels and of other types keep their place, window adjustments among
        // them, which takeQueuedWindowAdjust collects.
        if (!(t >= 94 && t <= 97) || !recipientOf(*it, r) || r != ch.clientChannel) {
            ++it;
            continue;
        }
        if (t == 96) {
            ch.eofReceived = res.eof = true;
        } else if (t == 97) {
            ch.closeReceived = res.close = true;
            // A CLOSE queued while another channel was being served has not been answered yet, so
            // the answer is sent here.
            if (!ch.closeSent && !sendChannelClose(ch, pm, log)) {
                log.logError("Failed to send CHANNEL_CLOSE in response.");
                return false;
            }
        } else {
            if (!appendChannelData(t, *it, data, extData, added, log))
                return false;
            found = true;
        }
        it = m_queue.erase(it);
        // Stopping at the first data message leaves a following EOF or CLOSE for the next call, so
        // the reader gets the data before the end.
        if (found)
            break;
    }
    // A peer that sends more than it was granted takes the window to 0 rather than below: 1000
    // left and 1500 received gives 0, not a huge unsigned number.
    ch.receiveWindowLeft = added > ch.receiveWindowLeft ? 0 : ch.receiveWindowLeft - added;
    return true;
}

// Looks at the queue first, then at the flags, and only then waits on the socket. True with no
// data and res.eof or res.close set is the end of the stream.
bool SshTransport::readChannelData(SshChannel &ch, uint32_t overallMs, bool checkQueue, uint32_t idleMs,
                                   DataBuffer &data, DataBuffer &extData, ProgressMonitor *pm, LogBase &log,
                                   SshReadResult &res)
{
    res.clear();
    bool found = false;
    if (checkQueue && !takeQueuedChannelData(ch, data, extData, found, pm, log, res))
        return false;
    if (!found) {
        if (res.close || res.eof)
            return true;
        // After a CLOSE nothing more will come, so waiting would be in vain. An earlier EOF is not
        // tested here, which lets closeChannel read on until the CLOSE.
        if (ch.closeReceived) {
            res.close = true;
            return true;
        }
        if (!genRead(kSshRcChannelData, idleMs, overallMs, &ch, res, pm, log))
            return false;
        if (res.msgType == 94 || res.msgType == 95) {
            uint32_t added = 0;
            if (!appendChannelData(res.msgType, res.payload, data, extData, added, log))
                return false;
            // Only for data read from the socket; takeQueuedChannelData has already charged the
            // window for what it took.
            ch.receiveWindowLeft = added > ch.receiveWindowLeft ? 0 : ch.receiveWindowLeft - added;
        } else if (res.msgType != 96 && res.msgType != 97) {
            log.logError("Parsing MSG_CHANNEL_DATA failed.");
            log.logDataLong("mType", res.msgType);
            return false;
        }
    }
    // Done for queued and fresh data alike, or a server that has used up its window would stop
    // sending. After a CLOSE there is nothing left to grant.
    if (windowAdjustDue(ch) && !ch.closeReceived && !sendWindowAdjust(ch, pm, log))
        return false;
    return true;
}

// Asks without waiting, the timeout being 0, and tries again when a signal interrupts the call.
bool SshTransport::inputArrived()
{
    pollfd p{m_socket.getSocketHandle(), POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    // An error or hang-up counts as input: the read that follows reports it.
    return rc != 0;
}

// Takes what is already there instead of waiting for data to begin, so true with nothing appended
// is an ordinary result. The caller learns of EOF and CLOSE through res.
bool SshTransport::takeArrivedChannelData(SshChannel &ch, DataBuffer &data, DataBuffer &extData,
                                          ProgressMonitor *pm, LogBase &log, SshReadResult &res)
{
    res.clear();
    // What was queued while sending is all taken (nothing would wake the
    // caller for it); from the socket, enough to pass on in one write: the
    // rest stays there for the next call, so a fast sender neither grows our
    // buffer nor starves the relay's other direction.
    constexpr uint32_t kTakeAtOnce = 256 * 1024;
    // The bytes taken are measured by how far the window has dropped since this point, queued data
    // included. That works only because the window is topped up after the loop.
    const uint32_t windowBefore = ch.receiveWindowLeft;
    for (;;) {
        bool found = false;
        SshReadResult q;
        if (!takeQueuedChannelData(ch, data, extData, found, pm, log, q))
            return false;
        res.eof = res.eof || q.eof;
        res.close = res.close || q.close;
        if (!found)
            break;
    }
    bool reserved = false;
    while (windowBefore - ch.receiveWindowLeft < kTakeAtOnce && !ch.closeReceived &&
           m_socket.getSocketHandle() >= 0 && inputArrived()) {
        // Room for all of it at once: growing packet by packet would copy
        // what is already there again and again.
        if (!reserved) {
            reserved = true;
            // The loop tests the amount before each read, so with 262143 bytes taken it still
            // reads another packet. The extra 32768 or more leaves room for that one.
            const uint32_t room = kTakeAtOnce + std::max<uint32_t>(ch.maxPacket, 32768);
            if (!data.ensureCapacity(data.getSize() + room)) {
                log.logError("Out of memory.");
                return false;
            }
        }
        SshReadResult r;
        // Returns on other messages for this channel too, not just data, so that the loop can ask
        // again whether more input has arrived instead of blocking here.
        if (!genRead(kSshRcAny, 0, 0, &ch, r, pm, log)) {
            res.status = r.status;
            res.disconnected = r.disconnected || !isConnected();
            return false;
        }
        res.eof = res.eof || r.eof;
        res.close = res.close || r.close;
        uint32_t recipient = 0;
        // Data for another channel has been queued by the dispatcher and is left there.
        if ((r.msgType == 94 || r.msgType == 95) && recipientOf(r.payload, recipient) &&
            recipient == ch.clientChannel) {
            uint32_t added = 0;
            if (!appendChannelData(r.msgType, r.payload, data, extData, added, log))
                return false;
            ch.receiveWindowLeft = added > ch.receiveWindowLeft ? 0 : ch.receiveWindowLeft - added;
        }
    }
    // One adjustment covers all the packets taken above.
    if (windowAdjustDue(ch) && !ch.closeReceived && !sendWindowAdjust(ch, pm, log))
        return false;
    return true;
}

// Says that we will send no more data; the server may go on sending. eofSent is set only once the
// message is out, so closeChannel does not skip an EOF that failed.
bool SshTransport::sendChannelEof(SshChannel &ch, ProgressMonitor *pm, LogBase &log)
{
    DataBuffer p;
    sshWriteByte(96, p);
    sshWriteUint32(ch.serverChannel, p);
    if (!sendMessage("CHANNEL_EOF", p, pm, log)) {
        log.logError("Error sending EOF");
        return false;
    }
    ch.eofSent = true;
    log.logInfo("Sent SSH Channel EOF");
    transcript("TRAN* svrChannel=", std::to_string(ch.serverChannel).c_str());
    return true;
}

bool SshTransport::sendChannelClose(SshChannel &ch, ProgressMonitor *pm, LogBase &log)
{
    // A repeat is logged but still sent, so callers test closeSent first.
    if (ch.closeSent)
        log.logError("Sending CHANNEL_CLOSE again?");
    DataBuffer p;
    sshWriteByte(97, p);
    sshWriteUint32(ch.serverChannel, p);
    if (!sendMessage("CHANNEL_CLOSE", p, pm, log)) {
        log.logError("Error sending CLOSE");
        return false;
    }
    ch.closeSent = true;
    log.logInfo("Sent SSH Channel CLOSE");
    return true;
}

// Sends EOF and CLOSE as far as they are still due, then reads until the server's CLOSE arrives.
// If the server closed first and was answered, all steps are skipped. After our own CLOSE no EOF
// may follow, hence the test of closeSent in the first step.
bool SshTransport::closeChannel(SshChannel &ch, ProgressMonitor *pm, LogBase &log)
{
    if (!ch.eofSent && !ch.closeSent && !sendChannelEof(ch, pm, log))
        return false;
    if (!ch.closeSent && !sendChannelClose(ch, pm, log))
        return false;
    // An EOF or leftover data ends one read but not the loop. Reading on also keeps late data for
    // this channel from being taken for something else.
    while (!ch.closeReceived) {
        // A new buffer each round, so that unwanted data does not pile up; both kinds can share it
        // because neither is looked at.
        DataBuffer discard;
        SshReadResult res;
        if (!readChannelData(ch, 0, true, 0, discard, discard, pm, log, res))
            return false;
        if (res.disconnected)
            return false;
    }
    return true;
}
