#include "wizards/PictureCheckBatch.h"
#include "platform/WorkerThreads.h"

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
    qb::runBelowUserInterface();
    while (!m_stop.load()) {
        const int i = m_next.fetch_add(1);
        if (i >= Count())
            return;
        // The path list never changes while workers run, and is only read:
        // a non-const index would detach the list under the other workers.
        m_slots[size_t(i)].status = qb::checkPictureFile(std::as_const(m_paths).at(i));
        m_slots[size_t(i)].ready.store(true, std::memory_order_release);
    }
}

bool CPictureCheckBatch::Wait(int index, qb::PictureStatus &out, const std::function<bool()> &idle)
{
    if (index < 0 || index >= Count())
        return false;
    Slot &slot = m_slots[size_t(index)];
    while (!slot.ready.load(std::memory_order_acquire)) {
        if (idle && !idle())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    out = slot.status;
    return true;
}
