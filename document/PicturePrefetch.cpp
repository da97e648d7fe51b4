/*
 * Shares the jobs among worker threads and passes each result to the owner through the job's slot.
 * A worker serves the preferred queue first, then draws the next index from m_next and waits while
 * it lies too far ahead of m_taken. The slot's claimed flag settles which worker decodes, and its
 * ready flag publishes the result. Taking results raises m_taken, which lets waiting workers go
 * on.
 */
#include "document/PicturePrefetch.h"
#include "platform/WorkerThreads.h"

#include <chrono>

namespace {
void raiseTaken(std::atomic<int> &taken, int value)
{
    int now = taken.load();
    // A failed exchange reloads now, so the loop ends once the mark has reached value; a mark of 5
    // stays 5 when 3 is asked for.
    while (now < value && !taken.compare_exchange_weak(now, value)) {
    }
}

std::vector<CPicturePrefetch::Job> jobsOf(const QStringList &paths, const ColorMatrix5 &cm)
{
    std::vector<CPicturePrefetch::Job> jobs;
    jobs.reserve(size_t(paths.size()));
    for (const QString &p : paths)
        jobs.push_back({p, cm});
    return jobs;
}
} // namespace

CPicturePrefetch::CPicturePrefetch(const QStringList &paths, const ColorMatrix5 &cm, Waiting waiting, int threads)
    : CPicturePrefetch(jobsOf(paths, cm), waiting, threads)
{
}

CPicturePrefetch::CPicturePrefetch(std::vector<Job> jobs, Waiting waiting, int threads)
    : m_jobs(std::move(jobs)), m_slots(new Slot[std::max<size_t>(1, m_jobs.size())]), m_waiting(waiting)
{
    // Called from the body, when all members are initialised, because the workers use them at
    // once.
    Start(threads);
}

void CPicturePrefetch::Start(int threads)
{
    if (threads <= 0)
        threads = qb::usableCores();
    // Three jobs on eight cores give three threads and a window of nine; the lower bound of one
    // covers an empty list.
    threads = std::min<int>(threads, std::max<int>(1, Count()));
    // Enough decoded ahead to keep every worker busy, few enough that a long
    // book never holds all its previews twice.
    m_nWindow = threads * 3;
    for (int i = 0; i < threads && !m_jobs.empty(); ++i)
        m_workers.emplace_back([this] { Work(); });
}

CPicturePrefetch::~CPicturePrefetch() { Cancel(); }

void CPicturePrefetch::Cancel()
{
    m_stop.store(true);
    for (std::thread &t : m_workers)
        t.join();
    // With the list emptied, a second Cancel, such as the destructor's, joins nothing.
    m_workers.clear();
}

void CPicturePrefetch::Work()
{
    if (m_waiting == Waiting::Nobody)
        qb::runBelowUserInterface();
    for (;;) {
        if (m_stop.load())
            return;
        if (const int preferred = ClaimPreferred(); preferred >= 0) {
            Decode(preferred);
            continue;
        }
        const int i = m_next.fetch_add(1);
        if (i >= Count())
            return;
        // With a window of 12 and nothing taken, indexes 0 to 11 may start at once and 12 waits
        // until m_taken is 1.
        while (i >= m_taken.load() + m_nWindow) {
            if (m_stop.load())
                return;
            // The window holds the jobs in order back, not the preferred ones.
            if (const int preferred = ClaimPreferred(); preferred >= 0) {
                Decode(preferred);
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (m_stop.load())
            return;
        // The index may already have been claimed as a preferred job; the exchange lets one
        // claimant through.
        if (!m_slots[size_t(i)].claimed.exchange(true))
            Decode(i);
    }
}

void CPicturePrefetch::Decode(int i)
{
    Slot &slot = m_slots[size_t(i)];
    // The job list is never changed while workers run: reading it is safe.
    const Job &job = m_jobs[size_t(i)];
    slot.result = job.keepPreview ? CPictureObj::PreparePicture(job.path, job.cm) : CPictureObj::CheckPicture(job.path);
    // Set after the result is written: release pairs with the owner's acquire, so ready means a
    // complete result.
    slot.ready.store(true, std::memory_order_release);
}

int CPicturePrefetch::ClaimPreferred()
{
    const std::lock_guard<std::mutex> lock(m_preferredMutex);
    while (!m_preferred.empty()) {
        const int k = m_preferred.front();
        m_preferred.pop_front();
        if (!m_slots[size_t(k)].claimed.exchange(true))
            return k;
    }
    return -1;
}

void CPicturePrefetch::Prefer(const std::vector<int> &indexes)
{
    const std::lock_guard<std::mutex> lock(m_preferredMutex);
    m_preferred.clear();
    for (int k : indexes)
        if (k >= 0 && k < Count())
            m_preferred.push_back(k);
}

CPictureObj::PreparedPicture CPicturePrefetch::Take(int index, const std::function<void()> &idle)
{
    if (index < 0 || index >= Count())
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
    slot.taken = true;
    raiseTaken(m_taken, index + 1);
    return out;
}

bool CPicturePrefetch::TryTake(int index, CPictureObj::PreparedPicture &out)
{
    if (index < 0 || index >= Count())
        return false;
    Slot &slot = m_slots[size_t(index)];
    // ready stays set after a take, so only taken tells that the result is gone.
    if (slot.taken || !slot.ready.load(std::memory_order_acquire))
        return false;
    out = std::move(slot.result);
    slot.result = {};
    slot.taken = true;
    AdvanceTaken();
    return true;
}

void CPicturePrefetch::AdvanceTaken()
{
    // With 0 and 2 taken the mark stands at 1; taking 1 moves it to 3.
    while (m_nFirstOpen < Count() && m_slots[size_t(m_nFirstOpen)].taken)
        ++m_nFirstOpen;
    raiseTaken(m_taken, m_nFirstOpen);
}
