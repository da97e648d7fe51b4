// A manual-reset event: set by one side (a cancel button, a worker), tested or
// waited for by the other. It stays set until Reset. Safe to use from any thread;
// the owner creates it and outlives everyone who holds a pointer to it.
#pragma once
#include <condition_variable>
#include <mutex>

namespace qb {

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet = false) : m_set(initiallySet) {}
    ManualResetEvent(const ManualResetEvent &) = delete;
    ManualResetEvent &operator=(const ManualResetEvent &) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event is (or becomes) set within the time-out; 0 only tests it.
    bool Wait(int timeoutMs) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    bool m_set;
};

} // namespace qb
