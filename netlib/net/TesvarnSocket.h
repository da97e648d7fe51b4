// TesvarnSocket: the library's one TCP endpoint (POSIX sockets, IPv4 and
// IPv6). It only connects outwards. Connects resolve names through the
// abortable lookup of HostnameResolve.h, run non-blocking and finish through
// SO_ERROR, so the connect limit and the monitor's abort answer hold. Waits
// are poll() with a time-out; sends use MSG_NOSIGNAL so a vanished peer is an
// error result, never a signal.
//
// One thread drives a socket at a time. Nothing throws; results are bools, the
// explanation is in the log, and connects leave a reason code (below).
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/net/PerformanceMon.h"

#include <cstdint>
#include <string>

class DataBuffer;
class Output;
class LogBase;
class ProgressMonitor;
struct addrinfo;

class TesvarnSocket {
public:
    // connectFailReason values.
    enum ConnectFail {
        kConnectOk = 0,
        kHostEmpty = 1,
        kNotResolved = 2,
        kLookupTimedOut = 3,
        kAborted = 4,
        kSocketCreateFailed = 5,
        kConnectTimedOut = 6,
        kConnectFailed = 7,
    };
    static constexpr uint32_t kSixHoursMs = 21600000;

    TesvarnSocket();
    virtual ~TesvarnSocket();
    TesvarnSocket(const TesvarnSocket &) = delete;
    TesvarnSocket &operator=(const TesvarnSocket &) = delete;

    bool connectSocket(const char *host, int port, uint32_t heartbeatMs, LogBase &log, bool &lookupFailed,
                       ProgressMonitor *pm);
    void closeSocket(LogBase &log);
    bool isConnected();
    bool isInvalidSocket() const { return m_fd < 0; }
    int getSocketHandle() const { return m_fd; }
    void setTcpNoDelay(bool on);
    void setSndBuf(uint32_t size);
    void setRcvBuf(uint32_t size);
    void setMaxReadIdleMs(uint32_t ms) { m_idleTimeoutMs = ms ? ms : kSixHoursMs; }
    uint32_t getMaxReadIdleMs() const { return m_idleTimeoutMs; }
    void setConnectTimeoutMs(uint32_t ms) { m_connectTimeoutMs = ms; }
    void setConnectTimeoutSec(uint32_t s) { m_connectTimeoutMs = s * 1000; }
    uint32_t getConnectTimeoutSec() const { return m_connectTimeoutMs / 1000; }
    // An overall bound on every wait to come (connecting, receiving) until
    // cleared: the idle limit bounds one wait, so a peer sending a byte now
    // and then could otherwise hold a handshake or a header for ever. What
    // runs out logs `why` ("The server did not finish ... within 15 s").
    // steadyMs: std::chrono::steady_clock milliseconds; 0 clears.
    void setDeadline(uint64_t steadyMs, const std::string &why);
    void clearDeadline() { setDeadline(0, std::string()); }
    uint64_t deadlineMs() const { return m_deadlineMs; }
    bool deadlinePassed() const { return m_deadlineMs && steadyNowMs() >= m_deadlineMs; }
    const std::string &deadlineWhy() const { return m_deadlineWhy; }
    static uint64_t steadyNowMs();
    void setSocketId(int id) { m_socketId = id; }
    int getSocketId() const { return m_socketId; }
    void setClientBind(const char *ip, uint32_t port);
    int getConnectFailReason() const { return m_connectFailReason; }
    const StringBuffer &getRemoteAddressText() const { return m_remoteAddressText; }
    int getLastSendError() const { return m_lastSendError; }
    void resetPerformanceMonitors();
    // The receive monitor's last figures, reported even when the regular
    // report is not yet due, so a caller's display ends on the real total.
    void finishReceiveRate(ProgressMonitor *pm, LogBase &log);
    bool takeSocketFrom(TesvarnSocket &other);
    bool getLocalAddress(StringBuffer &ip, int &port, LogBase &log);
    BandwidthThrottle &sendThrottle() { return m_sendThrottle; }
    BandwidthThrottle &receiveThrottle() { return m_receiveThrottle; }
    void setRateMonitorsEnabled(bool on) { m_rateMonitorsEnabled = on; }

    // Waits, sends and receives on the connected handle.
    bool waitReadable(uint32_t heartbeatMs, uint32_t limitMs, ProgressMonitor *pm, bool &fatal, bool &aborted,
                      bool &timedOut, LogBase &log);
    bool sendBytes(const unsigned char *data, uint32_t len, uint32_t chunkSize, uint32_t heartbeatMs, LogBase &log,
                   ProgressMonitor *pm);
    // An empty text succeeds; an empty buffer fails.
    bool sendString(const StringBuffer &sb, uint32_t chunkSize, uint32_t heartbeatMs, LogBase &log,
                    ProgressMonitor *pm);
    bool sendDb(const DataBuffer &db, uint32_t chunkSize, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm);
    // Writability within the seconds given (0: six hours' worth).
    bool waitWritable(uint32_t seconds, LogBase &log);
    // Readability within ms (0 becomes 20 ms); a failed wait closes the handle and sets fatal.
    bool waitForData(uint32_t ms, ProgressMonitor *pm, bool &fatal, LogBase &log);
    // The same in 200 ms slices that stop on an abort.
    bool waitForDataSliced(uint32_t ms, LogBase &log, ProgressMonitor *pm);
    // The older single receive (idle limit 0 means 60 s here) and the
    // close-delimited read built on it.
    bool receiveBytes(unsigned char *buf, uint32_t &size, bool &timedOut, bool &closedOrFailed, LogBase &log,
                      ProgressMonitor *pm);
    bool receiveUntilClosed(DataBuffer &out, LogBase &log, ProgressMonitor *pm, bool &closedOrFailed);
    // One recv of up to size bytes after waiting up to the idle limit.
    bool receiveOnce(unsigned char *buf, uint32_t &size, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm,
                     SocketReadParams &flags);
    // Appends what arrives in one receive, at most maxBytes (1 .. 1000000),
    // straight into out's free room.
    bool receiveAvailable(DataBuffer &out, uint32_t maxBytes, uint32_t heartbeatMs, LogBase &log,
                          ProgressMonitor *pm, SocketReadParams &flags);
    // Exactly n bytes into buf.
    bool receiveNBytes(unsigned char *buf, uint32_t n, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm,
                       uint32_t &received, SocketReadParams &flags);
    // Exactly n bytes appended to out; counts with bit 27 set are refused.
    bool readN(uint32_t n, DataBuffer &out, SocketReadParams &params, LogBase &log, uint32_t &received);
    bool readNFlags(uint32_t n, DataBuffer &out, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm,
                    SocketReadParams &flags, uint32_t &received);
    // n bytes to an Output (in pieces for large counts); a 64-bit count of 0 succeeds.
    bool receiveToOutput(uint32_t n, Output &out, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm,
                         SocketReadParams &flags);
    bool receiveToOutput64(uint64_t n, Output &out, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm,
                           SocketReadParams &flags);
    // Everything until the peer closes, to an Output; true when anything arrived.
    bool receiveUntilClosedToOutput(uint32_t chunkSize, uint32_t heartbeatMs, ProgressMonitor *pm,
                                    PerformanceMon *rateMon, Output &out, LogBase &log, bool &closed);
    // What has already arrived, without waiting, appended to out.
    bool drainIncoming(DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    // Sends while draining what the peer answers meanwhile into incoming.
    bool sendBytesAccumulate(const unsigned char *data, uint32_t len, uint32_t firstChunk, uint32_t numFirstChunks,
                             uint32_t laterChunk, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm,
                             DataBuffer &incoming, uint32_t &sent);
    // The address text of a host name ("localhost" is 127.0.0.1; a numeric
    // host is refused by dnsLookup and answered unchanged by dnsLookupOrNumeric).
    bool dnsLookup(const char *host, uint32_t heartbeatMs, uint32_t timeoutMs, LogBase &log, ProgressMonitor *pm,
                   StringBuffer &outText, bool &aborted, bool &timedOut);
    bool dnsLookupOrNumeric(const char *host, uint32_t heartbeatMs, uint32_t timeoutMs, LogBase &log,
                            ProgressMonitor *pm, StringBuffer &outText, bool &aborted, bool &timedOut);
    // The two readers below stop with an error once kMaxReplyHeaderBytes are read without the end.
    static constexpr uint32_t kMaxReplyHeaderBytes = 1024 * 1024;
    bool readUntilBlankLine(DataBuffer &out, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm);
    bool readLineCrlf(DataBuffer &out, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm);

    // Logs "SocketError" with the text of an errno value (and a hint line).
    static void socketErrorText(int err, LogBase &log);

private:
    bool commonStart(const char *host, StringBuffer &cleaned, LogBase &log);
    bool createSocketFor(const addrinfo *ai, LogBase &log);
    bool bindClient(LogBase &log);
    void applyBufferSizes();
    static void logConnectFailed(int err, LogBase &log);
    bool connectLoop(const addrinfo *ai, uint32_t heartbeatMs, ProgressMonitor *pm, LogBase &log);
    bool waitWritableAbortable(uint32_t heartbeatMs, uint32_t limitMs, ProgressMonitor *pm, bool &aborted,
                               bool &timedOut, LogBase &log);
    void setNonBlocking(bool on);
    bool readDelimitedLine(DataBuffer &out, bool blankLine, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm);
    // receiveOnce's wait and receive; with peek the bytes stay queued and nothing is counted.
    bool receiveOrPeek(unsigned char *buf, uint32_t &size, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm,
                       SocketReadParams &flags, bool peek);
    // Takes n bytes a peek has shown, counting them as received.
    bool takePeeked(unsigned char *buf, uint32_t n, LogBase &log, ProgressMonitor *pm, SocketReadParams &flags);
    void countReceived(uint32_t size, ProgressMonitor *pm, SocketReadParams &flags);

    uint32_t m_sendBufferSize = 0;
    uint32_t m_receiveBufferSize = 0;
    PerformanceMon m_receiveRateMonitor;
    PerformanceMon m_sendRateMonitor;
    bool m_connected = false;
    int m_fd = -1;
    int m_addressFamily = 2;
    int m_socketId = 0;
    BandwidthThrottle m_sendThrottle;
    BandwidthThrottle m_receiveThrottle;
    uint32_t m_idleTimeoutMs = 30000;
    uint32_t m_connectTimeoutMs = 7000;
    uint64_t m_deadlineMs = 0;
    std::string m_deadlineWhy;
    int m_lastSendError = 0;
    StringBuffer m_remoteAddressText;
    int m_connectFailReason = 0;
    StringBuffer m_clientBindIp;
    uint32_t m_clientBindPort = 0;
    bool m_rateMonitorsEnabled = false;
};
