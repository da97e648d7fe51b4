/*
 * Moves the bytes of a connection through a plain socket or a TLS channel and copies them into a
 * session log. Sends and buffered receives do the transfer first and log afterwards; receives into
 * an Output write the received marker first, then log through a tee while the bytes arrive. Logged
 * data passes through logData, whose masking state carries over from call to call, so marker has
 * to run before logData to reset that state when the direction changes. After a failure the log
 * gains at most a not-connected marker.
 */
#include "netlib/net/LoggedSocket2.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/DataSource.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Output.h"
#include "netlib/base/ProgressMonitor.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// Indexed by the code given to marker: 1 sending, 2 received, 3 not connected. Code 0 is the state
// before the first marker and has no text.
const char *const kMarkers[] = {"", "\r\n---- Sending ----\r\n", "\r\n---- Received ----\r\n",
                                "\r\n---- Not Connected ----\r\n"};
// Compared without regard to case and against the whole field name, so "COOKIE" matches and
// "X-Cookie" does not.
const char *const kSensitive[] = {"authorization", "proxy-authorization", "cookie", "set-cookie", "cookie2",
                                  "set-cookie2"};
// Bounds how much of a line is collected as a possible field name. It must not be less than the
// longest entry of kSensitive (19 characters now), or that entry could no longer match.
constexpr size_t kMaxName = 24;
} // namespace

// Passes everything to the real output and copies it into the session log.
class LoggedSocket2::TeeOutput : public Output {
public:
    TeeOutput(LoggedSocket2 &owner, Output &out) : m_owner(owner), m_out(out) {}
    uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                          LogBase &log) override
    {
        // The real output goes first, so the log receives only the elements it reports as written:
        // with elemSize 1 and 60 of 100 accepted, 60 bytes are logged.
        const uint32_t n = m_out.writeUsingPM(bytes, elemSize, count, pm, log);
        m_owner.logData(static_cast<const unsigned char *>(bytes), elemSize * n);
        return n;
    }
    uint64_t writeBytes64(const void *bytes, uint64_t elemSize, uint64_t count, ProgressMonitor *pm,
                          LogBase &log) override
    {
        const uint64_t n = m_out.writeBytes64(bytes, elemSize, count, pm, log);
        m_owner.logData(static_cast<const unsigned char *>(bytes), static_cast<uint32_t>(elemSize * n));
        return n;
    }
    // Only the real output decides whether the transfer has failed; trouble with the log copy does
    // not show here.
    bool hasFailed() override { return m_out.hasFailed(); }

private:
    LoggedSocket2 &m_owner;
    Output &m_out;
};

void LoggedSocket2::setSessionLogPath(const char *path)
{
    // A null path counts as an empty one and switches the log off.
    m_logFilePath = path ? path : "";
    m_logToFile = !m_logFilePath.empty();
}

void LoggedSocket2::appendRaw(const char *bytes, uint32_t length)
{
    if (!m_logToFile || length == 0)
        return;
    // The append gets a log object of its own and its result is dropped, so a file error reaches
    // neither the caller's log nor the caller's return value.
    LogNull quiet;
    FileSys::appendToFile(m_logFilePath.c_str(), bytes, length, quiet);
}


void LoggedSocket2::marker(int code)
{
    // Consecutive transfers in one direction share a single marker, and the masking state runs on
    // between them.
    if (code == m_lastMarker)
        return;
    // A new direction starts on a fresh line. Without this reset, a request that ended in mid-line
    // would leave the state at Pass, and a Set-Cookie at the start of the response would be logged
    // in clear.
    m_name.clear();
    m_mask = Mask::LineStart;
    m_lastMarker = code;
    appendRaw(kMarkers[code], static_cast<uint32_t>(std::strlen(kMarkers[code])));
}

// Runs a state machine over the bytes, one line at a time. "Cookie: a=b\r\n" is collected as a
// name up to the colon, logged as "Cookie: ********", skipped until the '\r', and the '\n' starts
// the next line. Bodies take the same path, so a body line that begins with "Cookie:" is masked
// too.
void LoggedSocket2::logData(const unsigned char *bytes, uint32_t length)
{
    if (!bytes || length == 0 || !m_logToFile)
        return;
    std::string out;
    out.reserve(length);
    for (uint32_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(bytes[i]);
        switch (m_mask) {
        case Mask::LineStart:
        case Mask::Name:
            // Tested before the length limit, so a name of exactly kMaxName characters is still
            // compared.
            if (c == ':') {
                bool secret = false;
                for (const char *s : kSensitive)
                    secret = secret || asciiCaseCompare(m_name.c_str(), s) == 0;
                out += ':';
                if (secret)
                    out += " ********";
                // The fixed mask is written once, at the colon, so it does not show the length of
                // the value. Value then persists across calls, which keeps a value split over two
                // writes hidden.
                m_mask = secret ? Mask::Value : Mask::Pass;
                m_name.clear();
            } else if (c == '\n' || c == '\r' || m_name.size() >= kMaxName) {
                out += c;
                // After '\r' or an overlong name the rest of the line passes unchanged; only '\n'
                // makes the next byte a possible name again.
                m_mask = c == '\n' ? Mask::LineStart : Mask::Pass;
                m_name.clear();
            } else {
                out += c;
                m_name += c;
                m_mask = Mask::Name;
            }
            break;
        case Mask::Pass:
            out += c;
            if (c == '\n')
                m_mask = Mask::LineStart;
            break;
        case Mask::Value:
            if (c == '\r' || c == '\n') {
                out += c;
                m_mask = c == '\n' ? Mask::LineStart : Mask::Pass;
            }
            break;
        }
    }
    // A header name cut at the end of this write is already written; its
    // rest in the next write still decides whether the value is masked.
    appendRaw(out.data(), static_cast<uint32_t>(out.size()));
}

void LoggedSocket2::notConnected(bool channel)
{
    // A failure on a connection that is still up, such as a time-out, leaves no marker.
    if (!(channel ? m_channel.isConnected() : m_socket.isConnected()))
        marker(3);
}

bool LoggedSocket2::sendBytes(const unsigned char *bytes, uint32_t length, uint32_t pieceSize, uint32_t heartbeatMs,
                              LogBase &log, ProgressMonitor *pm)
{
    const bool ok = m_socket.sendBytes(bytes, length, pieceSize, heartbeatMs, log, pm);
    // Bytes are logged only when the whole send succeeds; a failed send leaves none of them in the
    // log, even if some went out.
    if (ok) {
        marker(1);
        logData(bytes, length);
    } else {
        notConnected(false);
    }
    return ok;
}

bool LoggedSocket2::sendString(const StringBuffer &sb, uint32_t pieceSize, uint32_t heartbeatMs, LogBase &log,
                               ProgressMonitor *pm)
{
    const bool ok = m_socket.sendString(sb, pieceSize, heartbeatMs, log, pm);
    if (ok) {
        marker(1);
        logData(reinterpret_cast<const unsigned char *>(sb.getString()), static_cast<uint32_t>(sb.getLength()));
    } else {
        notConnected(false);
    }
    return ok;
}

bool LoggedSocket2::sendSsl(const unsigned char *bytes, uint32_t length, uint32_t heartbeatMs, uint32_t idleMs,
                            LogBase &log, ProgressMonitor *pm)
{
    const bool ok = m_channel.secureSend(bytes, length, heartbeatMs, idleMs, log, pm);
    if (ok) {
        marker(1);
        logData(bytes, length);
    } else {
        notConnected(true);
    }
    return ok;
}

bool LoggedSocket2::SendBytesAndAccumulate_nonSSL(const unsigned char *bytes, uint32_t length, uint32_t chunkSize1,
                                                  uint32_t chunkSize1Count, uint32_t chunkSize2, uint32_t heartbeatMs,
                                                  LogBase &log, ProgressMonitor *pm, DataBuffer &accumulate)
{
    LogContextExitor ctx(log, "SendBytesAndAccumulate_nonSSL");
    log.logDataLong("chunkSize1", static_cast<int32_t>(chunkSize1));
    log.logDataLong("chunkSize1_count", static_cast<int32_t>(chunkSize1Count));
    log.logDataLong("chunkSize2", static_cast<int32_t>(chunkSize2));
    // The buffer may already hold data from earlier calls; only what is added beyond this size is
    // logged as received.
    const uint32_t before = accumulate.getSize();
    uint32_t sent = 0;
    bool ok = m_socket.sendBytesAccumulate(bytes, length, chunkSize1, chunkSize1Count, chunkSize2, heartbeatMs, log,
                                           pm, accumulate, sent);
    // Unlike sendBytes, this logs a partial send, because the socket reports the count. All sent
    // bytes are logged ahead of all received ones, whatever their order on the wire.
    if (sent) {
        marker(1);
        logData(bytes, sent);
    }
    if (accumulate.getSize() > before) {
        marker(2);
        logData(accumulate.getData() + before, accumulate.getSize() - before);
    }
    // A short count fails the call even if the socket reported success: 600 of 1000 bytes sent
    // gives false, with those 600 already logged.
    if (sent < length) {
        log.logError("Failed to send full amount of data.");
        log.logDataLong("numBytesWantedToSend", static_cast<int32_t>(length));
        log.logDataLong("numBytesSent", static_cast<int32_t>(sent));
        ok = false;
    }
    if (!ok) {
        notConnected(false);
        log.logError("failed.");
    }
    return ok;
}

bool LoggedSocket2::SendOnSocketFromSource(DataSource &src, uint32_t chunkSize, uint32_t heartbeatMs,
                                           uint32_t tlsIdleMs, LogBase &log, ProgressMonitor *pm,
                                           PerformanceMon *rateMon, bool progressInfo, uint64_t &rate,
                                           uint64_t &total, DataBuffer *tail)
{
    // Chosen once for the whole transfer: if the plain socket drops midway, the next send fails
    // instead of moving to the channel.
    const bool useTls = !m_socket.isConnected();
    // Zero selects the default of 65535; other sizes are brought into 4000 to 2000000, so 100
    // becomes 4000.
    if (chunkSize == 0)
        chunkSize = 65535;
    else if (chunkSize <= 4000)
        chunkSize = 4000;
    else if (chunkSize > 2000000)
        chunkSize = 2000000;
    std::vector<unsigned char> buf(chunkSize + 32);
    // The rate starts afresh, but total is only added to, so a caller can sum several sources and
    // must set it beforehand.
    rate = 0;
    uint32_t startTick = LogBase::tickCountMs();
    uint64_t sinceStart = 0;
    if (rateMon && pm)
        rateMon->restart();
    bool ok = true;
    while (!src.endOfStream()) {
        uint32_t n = 0;
        if (!src.getNextChunk(buf.data(), chunkSize, n, log)) {
            // Leaves by the common exit, so the monitor is still finished and success=0 reported.
            ok = false;
            break;
        }
        // An empty chunk ends the transfer as a success, even if the source does not yet report
        // its end.
        if (n == 0)
            break;
        if (pm && progressInfo) {
            char text[32];
            std::snprintf(text, sizeof text, "%d bytes", static_cast<int>(n));
            pm->progressInfo("SendOnSocketFromSource", text);
        }
        const bool sent = useTls ? sendSsl(buf.data(), n, heartbeatMs, tlsIdleMs, log, pm)
                                 : sendBytes(buf.data(), n, n, heartbeatMs, log, pm);
        if (!sent) {
            log.logError("Failed to send on socket from source.");
            if (rateMon)
                rateMon->finish(pm, log);
            if (pm && progressInfo)
                pm->progressInfo("SendOnSocketFromSource", "Failed.");
            return false;
        }
        if (rateMon && pm)
            rateMon->addBytes(n, pm);
        if (tail) {
            // Keeps the last 16 bytes of the latest chunk alone; a final chunk of 5 bytes leaves
            // just 5.
            tail->clear();
            const uint32_t keep = n < 16 ? n : 16;
            tail->append(buf.data() + n - keep, keep);
        }
        total += n;
        sinceStart += n;
        const uint32_t now = LogBase::tickCountMs();
        // Bytes per second since startTick: 500000 bytes in 250 ms give 2000000. An equal tick
        // would divide by zero, so the previous rate stands.
        if (now > startTick) {
            rate = sinceStart * 1000 / (now - startTick);
        } else if (now < startTick) {
            // The tick count has gone backwards, as when it wraps, so measuring restarts here and
            // the last rate is kept.
            startTick = now;
            sinceStart = 0;
        }
        // Checked after the chunk is counted, so total includes it. An abort seen after the last
        // chunk still returns false, although everything was sent.
        if (pm && (heartbeatMs ? pm->abortCheck(heartbeatMs) : pm->isAborted())) {
            log.logError("Socket send aborted by application event callback");
            if (rateMon)
                rateMon->finish(pm, log);
            if (progressInfo)
                pm->progressInfo("SendOnSocketFromSource", "Aborted by application callback.");
            return false;
        }
    }
    if (rateMon)
        rateMon->finish(pm, log);
    if (pm && progressInfo) {
        char text[40];
        std::snprintf(text, sizeof text, "Finished, success=%d", ok ? 1 : 0);
        pm->progressInfo("SendOnSocketFromSource", text);
    }
    return ok;
}

bool LoggedSocket2::receiveLine(DataBuffer &out, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm)
{
    // Marks where this line starts in the buffer, so data already there is not logged twice.
    const uint32_t before = out.getSize();
    const bool ok = m_socket.readLineCrlf(out, heartbeatMs, log, pm);
    if (ok) {
        marker(2);
        logData(out.getData() + before, out.getSize() - before);
    } else {
        notConnected(false);
    }
    return ok;
}

bool LoggedSocket2::receiveHeader(DataBuffer &out, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm)
{
    const uint32_t before = out.getSize();
    const bool ok = m_socket.readUntilBlankLine(out, heartbeatMs, log, pm);
    if (ok) {
        marker(2);
        logData(out.getData() + before, out.getSize() - before);
    } else {
        notConnected(false);
    }
    return ok;
}

bool LoggedSocket2::readN(uint32_t n, DataBuffer &out, SocketReadParams &rp, LogBase &log, uint32_t &count)
{
    const uint32_t before = out.getSize();
    const bool ok = m_socket.readN(n, out, rp, log, count);
    if (ok) {
        marker(2);
        logData(out.getData() + before, out.getSize() - before);
    } else {
        notConnected(false);
    }
    return ok;
}

bool LoggedSocket2::receiveSsl(DataBuffer &out, uint32_t heartbeatMs, uint32_t idleMs, LogBase &log,
                               ProgressMonitor *pm, bool &timedOut, bool &aborted, bool &fatalError,
                               bool &endOfSession, bool &connectionClosed, int callerNumber)
{
    const bool ok = m_channel.secureReceive(out, heartbeatMs, idleMs, log, pm, timedOut, aborted, fatalError,
                                            endOfSession, connectionClosed, callerNumber);
    if (ok) {
        marker(2);
        logData(out.getData(), out.getSize());
    } else {
        notConnected(true);
    }
    return ok;
}

bool LoggedSocket2::receiveToFile(uint32_t n, Output &out, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm,
                                  SocketReadParams &flags)
{
    // Written before the transfer because the tee logs while data arrives; the marker therefore
    // appears even if nothing is received.
    marker(2);
    TeeOutput tee(*this, out);
    const bool ok = m_socket.receiveToOutput(n, tee, heartbeatMs, log, pm, flags);
    if (!ok)
        notConnected(false);
    return ok;
}

bool LoggedSocket2::receiveCountToFile(uint64_t n, Output &out, uint32_t heartbeatMs, LogBase &log,
                                       ProgressMonitor *pm, SocketReadParams &flags)
{
    marker(2);
    TeeOutput tee(*this, out);
    const bool ok = m_socket.receiveToOutput64(n, tee, heartbeatMs, log, pm, flags);
    if (!ok)
        notConnected(false);
    return ok;
}

bool LoggedSocket2::receiveChunked(uint32_t chunkSize, uint32_t heartbeatMs, ProgressMonitor *pm,
                                   PerformanceMon *rateMon, Output &out, LogBase &log, bool &closed)
{
    marker(2);
    TeeOutput tee(*this, out);
    const bool ok = m_socket.receiveUntilClosedToOutput(chunkSize, heartbeatMs, pm, rateMon, tee, log, closed);
    if (!ok)
        notConnected(false);
    return ok;
}

void LoggedSocket2::closeConnection(int callerNumber, LogBase &log)
{
    // Both are closed, since either one may be carrying the connection.
    m_socket.closeSocket(log);
    m_channel.closeChannel(callerNumber, log);
}

bool LoggedSocket2::shutdownTls(bool closeSocket, bool sendCloseNotify, uint32_t heartbeatMs, uint32_t idleMs,
                                LogBase &log, ProgressMonitor *pm)
{
    return m_channel.closeTls(closeSocket, sendCloseNotify, heartbeatMs, idleMs, log, pm);
}
