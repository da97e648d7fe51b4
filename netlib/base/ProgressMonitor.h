// Progress reporting and abort requests of long library operations.
//
// ProgressEvent is the callback interface a caller may implement; every
// default does nothing and never asks to abort. A ProgressMonitor carries one
// operation's accounting: it turns byte counts into percentages and calls the
// sink only when the whole percentage rises or a heartbeat interval passed,
// and it remembers an abort answer until clearAbort or a restart.
//
// Threads: a monitor belongs to the operation's thread. requestAbort is the
// one call meant for another thread; it stops an operation whose sink is the
// monitor's own event (a caller's sink answers for itself).
#pragma once
#include <atomic>
#include <cstdint>

class ProgressEvent {
public:
    ProgressEvent() = default;
    virtual ~ProgressEvent() = default;

    virtual void PercentDone(int percent, bool *abort) { if (abort) *abort = false; }
    virtual void AbortCheck(bool *abort) { if (abort) *abort = false; }
    virtual void IdleAbortCheck(int, bool *abort) { if (abort) *abort = false; }
    virtual bool hasOwnEvents() { return false; }
    virtual void ProgressInfo(const char *name, const char *value) {}
    // The end of a socket connect: the socket's serial number (low 32 bits), host, port, outcome.
    virtual void ConnectDone(uint32_t serial, const char *host, int port, bool ok) {}
    virtual void SendRate(uint32_t bytesSoFar, uint32_t bytesPerSec) {}
    virtual void ReceiveRate(uint32_t bytesSoFar, uint32_t bytesPerSec) {}
    virtual void ReadingChunked() {}
    virtual void ReceiveBegin() {}
    virtual void ReceiveEnd(int) {}
    virtual void SendBegin() {}
    virtual void SendEnd(int) {}
    virtual void Redirect(const char *from, const char *to, bool *abort) { if (abort) *abort = false; }
};

// The monitor's built-in sink: answers abort once requestAbort was called,
// from any thread.
class AsyncProgressEvent : public ProgressEvent {
public:
    void PercentDone(int percent, bool *abort) override;
    void AbortCheck(bool *abort) override;
    void IdleAbortCheck(int, bool *abort) override;

    std::atomic<bool> m_abortRequested{false};
    int m_lastPercent = 0;
};

class ProgressMonitor {
public:
    ProgressMonitor();
    // A null sink uses the monitor's own event.
    ProgressMonitor(ProgressEvent *sink, uint32_t total);
    virtual ~ProgressMonitor() = default;
    ProgressMonitor(const ProgressMonitor &) = delete;
    ProgressMonitor &operator=(const ProgressMonitor &) = delete;

    // Restart: done 0, last percentage 0, not aborted.
    void setExpectedTotal(uint32_t total) { setExpectedTotal64(total); }
    void setExpectedTotal64(int64_t total);
    int64_t getExpectedTotal() const { return m_total; }
    int64_t getAmountDone() const { return m_done; }

    // The per-chunk accounting step; answers (and sets abort to) whether the
    // sink asked to stop.
    bool consumeProgress(int64_t amount, bool *abort = nullptr);
    bool consumeProgressChunk(uint32_t amount, bool *abort = nullptr) { return consumeProgress(amount, abort); }
    void consumeProgressNoAbort(int64_t amount);
    void consumeProgressIfActive(uint32_t amount);
    void consumeRemaining();
    bool setAmountConsumed(int64_t amount, bool *abort = nullptr);
    bool setAmountConsumed32(uint32_t amount, bool *abort = nullptr) { return setAmountConsumed(amount, abort); }

    static int percentDone(int64_t done, int64_t total);

    // Heartbeat checks of waiting loops.
    bool abortCheck(uint32_t intervalMs);
    bool abortCheckIfSet(uint32_t intervalMs);
    bool abortCheckDefault();
    void fireIdleAbortCheck();
    void setHeartbeatMs(uint32_t ms) { m_heartbeatMs = ms; }
    void setDefaultHeartbeatMs(uint32_t ms) { m_defaultHeartbeatMs = ms; }

    void progressInfo(const char *name, const char *value);
    void progressInfoInt(const char *name, int value);
    void progressInfoInt64(const char *name, int64_t value);

    void requestAbort() { m_ownEvent.m_abortRequested.store(true); }
    void clearAbort();
    bool isAborted() const { return m_aborted; }
    ProgressEvent *getSink() const { return m_sink; }

    // The HTTP client keeps bytes of some stretches out of the percentage.
    void setSuspended(bool on) { m_suspended = on; }
    bool isSuspended() const { return m_suspended; }

private:
    void firePercent(int pct, bool &local);

    AsyncProgressEvent m_ownEvent;
    int64_t m_total = 100;
    int64_t m_done = 0;
    int m_lastPercent = 0;
    ProgressEvent *m_sink;
    bool m_aborted = false;
    uint32_t m_lastEventTick = 0;
    uint32_t m_heartbeatMs = 0;
    uint32_t m_lastHeartbeatTick = 0;
    uint32_t m_defaultHeartbeatMs = 0;
    bool m_suspended = false;
};

// Owns a heap monitor for one operation.
class ProgressMonitorPtr {
public:
    ProgressMonitorPtr(ProgressEvent *sink, uint32_t total);
    ~ProgressMonitorPtr();
    ProgressMonitorPtr(const ProgressMonitorPtr &) = delete;
    ProgressMonitorPtr &operator=(const ProgressMonitorPtr &) = delete;
    ProgressMonitor *getPm() const { return m_pm; }

private:
    ProgressMonitor *m_pm;
};
