/*
 * A flag guarded by a mutex, with a condition variable that wakes every waiter when it is set.
 */
#include "platform/Event.h"

#include <chrono>

namespace qb {

void ManualResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
    }
    m_cond.notify_all();
}

void ManualResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool ManualResetEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

bool ManualResetEvent::Wait(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (timeoutMs <= 0)
        return m_set;
    // The predicate absorbs spurious wake-ups and returns at once when the event is already set.
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; });
}

} // namespace qb
