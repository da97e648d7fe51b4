/*
 * Turns amounts of work into percentage callbacks on an event sink and carries the sink's wish to
 * abort back to the worker. Amounts add up in m_done against m_total, and m_lastPercent holds back
 * repeated reports. When no percentage is due, a heartbeat interval lets the sink be asked about
 * aborting anyway. An abort is remembered in m_aborted until clearAbort or a new total, so
 * setExpectedTotal64 belongs before each new piece of work.
 */
#include "netlib/base/ProgressMonitor.h"

#include "netlib/base/LogBase.h"

#include <cinttypes>
#include <cstdio>
#include <new>

void AsyncProgressEvent::PercentDone(int percent, bool *abort)
{
    m_lastPercent = percent;
    if (abort)
        *abort = m_abortRequested.load();
}

void AsyncProgressEvent::AbortCheck(bool *abort)
{
    if (abort)
        *abort = m_abortRequested.load();
}

void AsyncProgressEvent::IdleAbortCheck(int, bool *abort)
{
    if (abort)
        *abort = m_abortRequested.load();
}

ProgressMonitor::ProgressMonitor() : m_sink(&m_ownEvent) { m_lastEventTick = LogBase::tickCountMs(); }

// Without a caller's sink the monitor's own event is used, so callbacks have a target either way.
ProgressMonitor::ProgressMonitor(ProgressEvent *sink, uint32_t total)
    : m_total(total), m_sink(sink ? sink : &m_ownEvent)
{
    m_lastEventTick = LogBase::tickCountMs();
}

void ProgressMonitor::setExpectedTotal64(int64_t total)
{
    m_total = total;
    m_done = 0;
    m_lastPercent = 0;
    m_aborted = false;
}

int ProgressMonitor::percentDone(int64_t done, int64_t total)
{
    if (total <= 0)
        return 100;
    // Scaling both values down keeps done * 100 from overflowing. 2500000000 of 5000000000 becomes
    // 250000 of 500000 after four rounds, which is 50.
    while (total > 1000000) {
        total /= 10;
        done /= 10;
    }
    return static_cast<int>(done * 100 / total);
}

void ProgressMonitor::firePercent(int pct, bool &local)
{
    // Time and percentage are stored before the callback, so a nested call from the sink does not
    // report the same percentage again.
    m_lastEventTick = LogBase::tickCountMs();
    m_lastPercent = pct;
    m_sink->PercentDone(pct, &local);
}

// A callback fires when the whole percentage rises above the last one
// reported; with a total of 0 every percentage is 100, so the first amount
// reports 100 once.
bool ProgressMonitor::consumeProgress(int64_t amount, bool *abort)
{
    if (abort)
        *abort = false;
    int after = 0;
    // While suspended, amounts are not counted, but the heartbeat below still runs so that the
    // user can abort.
    if (!m_suspended) {
        m_done += amount;
        if (m_done > m_total)
            m_done = m_total;
        after = percentDone(m_done, m_total);
    }
    if (!m_sink)
        return false;
    bool local = false;
    if (!m_suspended && after > m_lastPercent) {
        firePercent(after, local);
    } else if (m_heartbeatMs) {
        const uint32_t now = LogBase::tickCountMs();
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        if (now - m_lastEventTick > m_heartbeatMs) {
            m_lastHeartbeatTick = now;
            m_lastEventTick = now;
            m_sink->AbortCheck(&local);
        }
    }
    // The result tells only what this callback answered; m_aborted keeps the wish for later calls
    // of abortCheck.
    if (local) {
        m_aborted = true;
        if (abort)
            *abort = true;
    }
    return local;
}

// Counts even while suspended, which consumeProgressIfActive tests for its callers. An abort asked
// for by the sink is dropped, for work that must run to its end.
void ProgressMonitor::consumeProgressNoAbort(int64_t amount)
{
    m_done += amount;
    if (m_done > m_total)
        m_done = m_total;
    const int after = percentDone(m_done, m_total);
    if (m_sink && after > m_lastPercent) {
        bool ignored = false;
        firePercent(after, ignored);
    }
}

void ProgressMonitor::consumeProgressIfActive(uint32_t amount)
{
    if (!m_suspended)
        consumeProgressNoAbort(amount);
}

void ProgressMonitor::consumeRemaining()
{
    // Brings the count up to the total, so work that ended early still reports 100.
    if (m_total - m_done > 0)
        consumeProgressNoAbort(m_total - m_done);
}

bool ProgressMonitor::setAmountConsumed(int64_t amount, bool *abort)
{
    if (abort)
        *abort = false;
    // Sets the amount instead of adding to it. A smaller amount than before lowers m_done, but
    // nothing is reported until the percentage passes the last one.
    m_done = amount > m_total ? m_total : amount;
    const int after = percentDone(m_done, m_total);
    bool local = false;
    if (m_sink && after > m_lastPercent) {
        m_lastPercent = after;
        m_sink->PercentDone(after, &local);
    }
    if (local) {
        m_aborted = true;
        if (abort)
            *abort = true;
    }
    return local;
}

bool ProgressMonitor::abortCheck(uint32_t intervalMs)
{
    if (m_aborted)
        return true;
    // The interval is kept, which also switches on the heartbeat in consumeProgress.
    m_heartbeatMs = intervalMs;
    if (intervalMs == 0 || !m_sink)
        return false;
    const uint32_t now = LogBase::tickCountMs();
    // A counter that has wrapped lies below the stored tick, so the interval is measured anew from
    // here.
    if (now <= m_lastHeartbeatTick) {
        m_lastHeartbeatTick = now;
        return false;
    }
    if (now - m_lastHeartbeatTick >= intervalMs) {
        fireIdleAbortCheck();
        return m_aborted;
    }
    return false;
}

bool ProgressMonitor::abortCheckIfSet(uint32_t intervalMs)
{
    // An interval of 0 returns before abortCheck, which would store it and switch the heartbeat
    // off.
    if (m_aborted || intervalMs == 0)
        return m_aborted;
    return abortCheck(intervalMs);
}

bool ProgressMonitor::abortCheckDefault()
{
    if (m_defaultHeartbeatMs == 0)
        return false;
    return abortCheck(m_defaultHeartbeatMs);
}

void ProgressMonitor::fireIdleAbortCheck()
{
    const uint32_t now = LogBase::tickCountMs();
    // Both ticks are set before the callback, so the next interval starts here even if the sink
    // takes long to answer.
    m_lastEventTick = now;
    m_lastHeartbeatTick = now;
    if (!m_aborted && m_sink) {
        bool local = false;
        m_sink->IdleAbortCheck(0, &local);
        m_aborted = local;
    }
}

void ProgressMonitor::progressInfo(const char *name, const char *value)
{
    if (m_sink)
        m_sink->ProgressInfo(name, value);
}

void ProgressMonitor::progressInfoInt(const char *name, int value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    progressInfo(name, buf);
}

void ProgressMonitor::progressInfoInt64(const char *name, int64_t value)
{
    // Room for the longest value, -9223372036854775808, with 20 characters and the NUL.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%" PRId64, value);
    progressInfo(name, buf);
}

void ProgressMonitor::clearAbort()
{
    // The own event's request must go too, or its next callback would abort again. A caller's sink
    // keeps its own state and may still ask for an abort.
    m_ownEvent.m_abortRequested.store(false);
    m_aborted = false;
}

// When memory runs out m_pm is null, which the delete in the destructor accepts.
ProgressMonitorPtr::ProgressMonitorPtr(ProgressEvent *sink, uint32_t total)
    : m_pm(new (std::nothrow) ProgressMonitor(sink, total))
{
}

ProgressMonitorPtr::~ProgressMonitorPtr() { delete m_pm; }
