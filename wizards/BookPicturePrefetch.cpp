#include "wizards/BookPicturePrefetch.h"

#include <chrono>

namespace {
void raiseTaken(std::atomic<int> &taken, int value)
{
    int now = taken.load();
    while (now < value && !taken.compare_exchange_weak(now, value)) {
    }
}
} // namespace

CBookPicturePrefetch::CBookPicturePrefetch(QStringList paths, const ColorMatrix5 &cm, int threads)
    : m_paths(std::move(paths)), m_cm(cm), m_slots(new Slot[size_t(std::max<qsizetype>(1, m_paths.size()))])
{
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min<int>(threads, std::max<int>(1, int(m_paths.size())));
    // Enough decoded ahead to keep every worker busy, few enough that a long
    // book never holds all its previews twice.
    m_nWindow = threads * 3;
    // QString copies share data between threads through atomic reference
    // counts; each worker still reads its own copy of a path.
    for (int i = 0; i < threads && !m_paths.isEmpty(); ++i)
        m_workers.emplace_back([this] { Work(); });
}

CBookPicturePrefetch::~CBookPicturePrefetch()
{
    m_stop.store(true);
    for (std::thread &t : m_workers)
        t.join();
}

void CBookPicturePrefetch::Work()
{
    for (;;) {
        const int i = m_next.fetch_add(1);
        if (i >= int(m_paths.size()))
            return;
        while (i >= m_taken.load() + m_nWindow) {
            if (m_stop.load())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (m_stop.load())
            return;
        Slot &slot = m_slots[size_t(i)];
        // Read through const access only: a non-const index would detach the shared list.
        slot.result = CPictureObj::PreparePicture(std::as_const(m_paths).at(i), m_cm);
        slot.ready.store(true, std::memory_order_release);
    }
}

CPictureObj::PreparedPicture CBookPicturePrefetch::Take(int index, const std::function<void()> &idle)
{
    if (index < 0 || index >= int(m_paths.size()))
        return {};
    // Everything before this index is done with: the workers may go on past it.
    raiseTaken(m_taken, index);
    Slot &slot = m_slots[size_t(index)];
    while (!slot.ready.load(std::memory_order_acquire)) {
        if (idle)
            idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CPictureObj::PreparedPicture out = std::move(slot.result);
    slot.result = {};
    raiseTaken(m_taken, index + 1);
    return out;
}
