// Per-direction transfer-rate figures, a bandwidth throttle, and the bundle
// of what one receive needs besides its data. All three belong to the thread
// that owns the socket.
#pragma once
#include <cstdint>

class LogBase;
class ProgressEvent;
class ProgressMonitor;

// Reports the transfer rate to the monitor's sink at most every 100 ms and
// only when the figures changed.
class PerformanceMon {
public:
    PerformanceMon();
    virtual ~PerformanceMon() = default;

    void setDirection(int direction) { m_direction = direction; }
    void reset();
    void restart();
    void addBytes(uint64_t n, ProgressMonitor *pm);
    void report(bool force, ProgressEvent *sink);
    void finish(ProgressMonitor *pm, LogBase &log);

    uint64_t totalBytes() const { return m_pastBytes + m_windowBytes; }

private:
    uint64_t m_pastElapsedMs = 0;
    uint64_t m_pastBytes = 0;
    uint32_t m_windowStart = 0;
    uint64_t m_windowBytes = 0;
    uint32_t m_lastReportTick = 0;
    uint64_t m_lastReportedBytes = 0;
    uint64_t m_lastReportedRate = 0;
    uint32_t m_reportIntervalMs = 100;
    int m_direction = 0;
};

// Holds a transfer below maxBytesPerSec by sleeping before the next chunk;
// a limit of 0 never sleeps.
class BandwidthThrottle {
public:
    BandwidthThrottle();
    virtual ~BandwidthThrottle() = default;

    void setMaxBytesPerSec(uint64_t limit) { m_maxBytesPerSec = limit; }
    uint64_t getMaxBytesPerSec() const { return m_maxBytesPerSec; }
    void reset();
    void addBytes(uint64_t n);
    // The sleep it takes (for tests) comes from sleepNeededMs.
    void throttle(uint32_t heartbeatMs, ProgressMonitor *pm, bool &aborted);
    uint32_t sleepNeededMs();

private:
    uint64_t m_windowStart = 0;
    int64_t m_elapsedMs = 0;
    uint64_t m_bytes = 0;
    uint64_t m_maxBytesPerSec = 0;
};

struct SocketReadParams {
    virtual ~SocketReadParams() = default;
    void clearFlags() { timedOut = aborted = fatalError = closedByPeer = false; }

    uint32_t heartbeatMs = 0;
    ProgressMonitor *monitor = nullptr;
    bool timedOut = false;
    bool aborted = false;
    bool fatalError = false;
    bool closedByPeer = false;
};
