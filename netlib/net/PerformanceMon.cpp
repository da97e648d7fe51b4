/*
 * Turns byte counts into totals and rates for a progress sink, and works out how long a transfer
 * must sleep to stay under a byte limit. On the rate side, addBytes fills an open window, report
 * measures it together with the past totals, and finish folds it into them. On the throttle side,
 * addBytes fills a separate window and throttle sleeps for the time sleepNeededMs finds. Both
 * sides start over when the tick count runs backwards.
 */
#include "netlib/net/PerformanceMon.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/ProgressMonitor.h"

#include <algorithm>
#include <chrono>
#include <thread>

PerformanceMon::PerformanceMon() { m_windowStart = LogBase::tickCountMs(); }

void PerformanceMon::reset()
{
    // The assignment also drops the past totals, unlike restart. Without this copy the direction
    // would fall back to 0, which report sends as receiving.
    const int dir = m_direction;
    *this = PerformanceMon();
    m_direction = dir;
}

void PerformanceMon::restart()
{
    // The past totals stay, so idle time before the next window does not lower the rate.
    m_windowBytes = 0;
    m_lastReportTick = 0;
    m_windowStart = LogBase::tickCountMs();
}

void PerformanceMon::addBytes(uint64_t n, ProgressMonitor *pm)
{
    if (n == 0)
        return;
    m_windowBytes += n;
    if (pm && pm->getSink())
        report(false, pm->getSink());
}

void PerformanceMon::report(bool force, ProgressEvent *sink)
{
    if (!sink)
        return;
    const uint32_t now = LogBase::tickCountMs();
    if (!force) {
        if (now < m_windowStart || now < m_lastReportTick) {
            reset();
            return;
        }
        if (now - m_lastReportTick < m_reportIntervalMs)
            return;
    }
    if (m_windowBytes > 0xFFFFFFFFull)
        return;
    m_lastReportTick = now;
    const uint64_t windowMs = now - m_windowStart;
    // A transfer that ends within the millisecond it began (a warm connection
    // on a fast line) still reports its bytes at the end, timed as one
    // millisecond; between times an empty window has no rate yet.
    if (windowMs == 0 && !force)
        return;
    const uint64_t total = m_pastBytes + m_windowBytes;
    // 50000 past bytes in 400 ms plus 30000 in a 100 ms window give 80000 * 1000 / 500 = 160000
    // bytes per second.
    const uint64_t rate = total * 1000 / std::max<uint64_t>(windowMs + m_pastElapsedMs, 1);
    if (rate > 0xFFFFFFFFull)
        return;
    if (total != m_lastReportedBytes || rate != m_lastReportedRate) {
        if (m_direction == 1)
            sink->SendRate(static_cast<uint32_t>(total), static_cast<uint32_t>(rate));
        else
            sink->ReceiveRate(static_cast<uint32_t>(total), static_cast<uint32_t>(rate));
    }
    m_lastReportedBytes = total;
    m_lastReportedRate = rate;
}

void PerformanceMon::finish(ProgressMonitor *pm, LogBase &)
{
    if (!pm || !pm->getSink())
        return;
    report(true, pm->getSink());
    const uint32_t now = LogBase::tickCountMs();
    if (now < m_windowStart || now < m_lastReportTick) {
        reset();
        return;
    }
    if (m_windowBytes > 0xFFFFFFFFull)
        return;
    // Moves the window into the past totals, so totalBytes gives the same sum before and after.
    m_pastElapsedMs += now - m_windowStart;
    m_pastBytes += m_windowBytes;
    m_windowBytes = 0;
    m_lastReportTick = 0;
    m_windowStart = now;
}

BandwidthThrottle::BandwidthThrottle() { reset(); }

void BandwidthThrottle::reset()
{
    m_windowStart = LogBase::tickCountMs();
    m_elapsedMs = 0;
    m_bytes = 0;
}

void BandwidthThrottle::addBytes(uint64_t n)
{
    if (m_maxBytesPerSec == 0)
        return;
    const uint64_t now = LogBase::tickCountMs();
    if (now > m_windowStart) {
        m_elapsedMs = static_cast<int64_t>(now - m_windowStart);
        m_bytes += n;
    } else {
        m_windowStart = now;
        m_elapsedMs = 0;
        m_bytes = 0;
    }
}

uint32_t BandwidthThrottle::sleepNeededMs()
{
    if (m_maxBytesPerSec == 0)
        return 0;
    // Adds nothing, but brings m_elapsedMs up to the present before it is used.
    addBytes(0);
    if (m_elapsedMs < 200)
        return 0;
    const uint64_t rate = m_bytes * 1000 / static_cast<uint64_t>(m_elapsedMs);
    if (rate < m_maxBytesPerSec)
        return 0;
    // With a limit of 10000, 5000 bytes are due to take 500 ms; if 300 ms have passed, the sleep
    // is 200 ms, capped at 20 seconds.
    const uint64_t due = m_bytes * 1000 / m_maxBytesPerSec;
    if (due <= static_cast<uint64_t>(m_elapsedMs))
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(due - static_cast<uint64_t>(m_elapsedMs), 20000));
}

void BandwidthThrottle::throttle(uint32_t heartbeatMs, ProgressMonitor *pm, bool &aborted)
{
    aborted = false;
    uint32_t wait = sleepNeededMs();
    if (wait == 0)
        return;
    if (!heartbeatMs || !pm || wait < heartbeatMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        return;
    }
    // A 250 ms wait with a 100 ms heartbeat sleeps 100, 100 and 50, with an abort check after
    // each.
    while (wait > 0) {
        const uint32_t slice = std::min(heartbeatMs, wait);
        std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        wait -= slice;
        if (pm->abortCheck(heartbeatMs)) {
            aborted = true;
            return;
        }
    }
}
