/*
 * Splits incoming bytes at a delimiter: the text up to its end goes to the caller, the surplus
 * back to the look-ahead buffer. A call first searches what an earlier call left over, then
 * alternates between receiving a block and searching its new part. The size limit, a lost
 * connection, a stop flag or a failed receive ends the loop with false.
 */
#include "netlib/base/ReadUntilMatchSrc.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"

bool ReadUntilMatchSrc::readUntilMatch(const StringBuffer &delimiter, StringBuffer &result, uint32_t setting1,
                                       uint32_t setting2, uint32_t setting3, ProgressMonitor *pm, LogBase &log,
                                       ReceiveStatus &status, uint32_t maxBytes)
{
    status = ReceiveStatus();
    result.clear();
    DataBuffer *ahead = getLookAheadBuffer();
    if (!ahead) {
        log.logError("No buffer for reading until match.");
        return false;
    }
    const auto *delim = reinterpret_cast<const unsigned char *>(delimiter.getString());
    const uint32_t dlen = static_cast<uint32_t>(delimiter.getLength());
    if (dlen == 0) {
        log.logError("Empty delimiter.");
        return false;
    }
    DataBuffer work;
    work.takeFrom(*ahead);
    bool found = false;
    uint32_t at = work.indexOf(delim, dlen, found);
    while (!found) {
        if (work.getSize() > maxBytes) {
            log.logError("Delimiter not found within the size limit.");
            log.logDataLong("maxBytes", static_cast<int32_t>(maxBytes > 0x7FFFFFFFu ? 0x7FFFFFFFu : maxBytes));
            return false;
        }
        if (!isConnected(log, false)) {
            status.notConnected = true;
            return false;
        }
        // The search restarts dlen bytes before the old end, because two blocks may split a
        // delimiter. With 10 bytes held and a 4-byte delimiter it starts at offset 6; at most 3
        // bytes of the delimiter can be there already.
        const uint32_t from = work.getSize() > dlen ? work.getSize() - dlen : 0;
        const bool received = receiveBytes(work, setting1, setting2, setting3, pm, status, log);
        if (status.flag2 || status.flag3)
            return false;
        if (work.getSize() > from) {
            const unsigned char *hit = findBytes(work.getData() + from, work.getSize() - from, delim, dlen);
            if (hit) {
                found = true;
                at = static_cast<uint32_t>(hit - work.getData());
            }
        }
        // A receive that answers false may still have appended the delimiter, so its answer counts
        // only after the search.
        if (!found && !received)
            return false;
    }
    const uint32_t end = at + dlen;
    // The loop tests the limit only before a receive, so a match ending past it is refused here.
    if (end > maxBytes) {
        log.logError("Delimiter not found within the size limit.");
        return false;
    }
    result.appendN(reinterpret_cast<const char *>(work.getData()), static_cast<int>(end));
    if (work.getSize() > end)
        ahead->append(work.getData() + end, work.getSize() - end);
    return true;
}
