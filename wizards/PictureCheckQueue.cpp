/*
 * Carries each path from waiting to running to done, with the mutex held at each step and released
 * while the file is judged. SetWaiting fills the first stage, Work moves paths through, and
 * TakeVerdicts empties the last.
 */
#include "wizards/PictureCheckQueue.h"
#include "platform/PictureVerdicts.h"
#include "platform/WorkerThreads.h"
#include "wizards/PictureDecodes.h"

#include <algorithm>

CPictureCheckQueue::CPictureCheckQueue(int threads, std::shared_ptr<CWizardPictureDecodes> decodes)
    : m_nThreads(threads > 0 ? threads : qb::usableCores()), m_decodes(std::move(decodes))
{
}

// A picture known to be sound skips the full check only if its header still reads well; otherwise
// the full check decides.
qb::PictureStatus CPictureCheckQueue::Judge(const QString &path)
{
    qb::PictureStatus status;
    // Its header read, for the size the verdict carries.
    if (qb::knownSoundPicture(qb::pictureFileIdentity(path)) && !qb::imageFileSize(path, &status).isEmpty() &&
        status.ok())
        return status;
    return qb::checkPictureFile(path);
}

// Verdicts not yet taken are left out of the count, since their files are no longer being read.
void CPictureCheckQueue::TellPending()
{
    if (m_decodes)
        m_decodes->SetChecksPending(int(m_waiting.size() + m_running.size()));
}

CPictureCheckQueue::~CPictureCheckQueue()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        // Emptied before the count is told: with 5 waiting and 2 running it drops to 2, and the
        // workers finishing bring it to 0.
        m_waiting.clear();
        TellPending();
    }
    m_wake.notify_all();
    for (std::thread &t : m_workers)
        t.join();
}

void CPictureCheckQueue::SetWaiting(const QStringList &paths)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.clear();
        // Also drops repeats within `paths`: A, B, A with B running leaves one A waiting.
        QSet<QString> taken;
        for (const auto &[path, status] : m_done)
            taken.insert(path);
        for (const QString &path : paths)
            if (!m_running.contains(path) && !taken.contains(path)) {
                taken.insert(path);
                m_waiting.push_back(path);
            }
        TellPending();
    }
    // The workers come with the first picture to judge, and stay for the
    // next ones until the owner goes.
    if (!paths.isEmpty())
        while (int(m_workers.size()) < m_nThreads)
            m_workers.emplace_back([this] { Work(); });
    m_wake.notify_all();
}

std::vector<std::pair<QString, qb::PictureStatus>> CPictureCheckQueue::TakeVerdicts()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::pair<QString, qb::PictureStatus>> taken;
    taken.swap(m_done);
    return taken;
}

bool CPictureCheckQueue::Busy() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return !m_waiting.empty() || !m_running.isEmpty() || !m_done.empty();
}

void CPictureCheckQueue::Work()
{
    // At the user-interface thread's own priority: the user waits for these
    // verdicts when the page is left.
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_bStop || !m_waiting.empty(); });
        if (m_bStop)
            return;
        const QString path = m_waiting.front();
        m_waiting.pop_front();
        m_running.insert(path);
        lock.unlock();
        const qb::PictureStatus status = Judge(path);
        lock.lock();
        // Both changes happen under one lock, so Busy can't miss a path between the two stages.
        m_running.remove(path);
        m_done.emplace_back(path, status);
        // Taking a path up only moved it from waiting to running, so the sum changes here, not
        // there.
        TellPending();
    }
}
