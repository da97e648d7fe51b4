#include "wizards/PictureCheckBatch.h"
#include "platform/WorkerThreads.h"

#include <algorithm>

#include <chrono>
#include <utility>

CPictureCheckBatch::CPictureCheckBatch(QStringList paths, int threads)
    : m_paths(std::move(paths)), m_slots(new Slot[size_t(std::max<qsizetype>(1, m_paths.size()))])
{
    if (threads <= 0)
        threads = qb::usableCores();
    threads = std::min(threads, Count());
    for (int i = 0; i < threads; ++i)
        m_workers.emplace_back([this] { Work(); });
}

CPictureCheckBatch::~CPictureCheckBatch() { Cancel(); }

void CPictureCheckBatch::Cancel()
{
    m_stop.store(true);
    for (std::thread &t : m_workers)
        t.join();
    m_workers.clear();
}

void CPictureCheckBatch::Work()
{
    // At the user-interface thread's own priority: the user waits for these,
    // under a modal progress window, and nothing else is to be answered.
    // Taken from the last: the thumbnail loader works from the first, and the
    // owner takes whichever of the two judged a picture first.
    while (!m_stop.load()) {
        const int i = Count() - 1 - m_next.fetch_add(1);
        if (i < 0)
            return;
        // The path list never changes while workers run, and is only read:
        // a non-const index would detach the list under the other workers.
        m_slots[size_t(i)].status = qb::checkPictureFile(std::as_const(m_paths).at(i));
        m_slots[size_t(i)].ready.store(true, std::memory_order_release);
    }
}

bool CPictureCheckBatch::TryGet(int index, qb::PictureStatus &out) const
{
    if (index < 0 || index >= Count() || !m_slots[size_t(index)].ready.load(std::memory_order_acquire))
        return false;
    out = m_slots[size_t(index)].status;
    return true;
}
