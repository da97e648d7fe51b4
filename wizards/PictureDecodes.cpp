#include "wizards/PictureDecodes.h"
#include "platform/PictureVerdicts.h"
#include "platform/WorkerThreads.h"

CWizardPictureDecodes::CWizardPictureDecodes(MakeThumbnail make, int decodesAtOnce)
    : m_make(std::move(make)), m_nSlots(decodesAtOnce > 0 ? decodesAtOnce : qb::usableCores())
{
}

void CWizardPictureDecodes::TakeSlot(std::unique_lock<std::mutex> &lock, bool urgent)
{
    if (urgent)
        ++m_nUrgentWaiting;
    m_changed.wait(lock, [&] { return m_nDecoding < m_nSlots && (urgent || m_nUrgentWaiting == 0); });
    if (urgent)
        --m_nUrgentWaiting;
    ++m_nDecoding;
}

void CWizardPictureDecodes::FreeSlot()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        --m_nDecoding;
    }
    m_changed.notify_all();
}

CWizardPictureDecodes::Result CWizardPictureDecodes::Thumbnail(const QString &path, bool urgent)
{
    const SourceIdentity now = qb::pictureFileIdentity(path);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wanted.remove(path);
    for (;;) {
        const auto it = m_entries.constFind(path);
        if (it == m_entries.cend())
            break;
        if (it->running) {
            m_changed.wait(lock);
            continue;
        }
        if (now.fileKnown && it->file == now && (urgent || it->thumbnailHeld)) {
            const Result kept = it->result;
            if (!urgent) {
                m_entries[path].thumbnailHeld = false;
                m_entries[path].result.thumbnail = QImage();
            }
            return kept;
        }
        m_entries.remove(path); // the file changed since, or its thumbnail is wanted again
        break;
    }
    m_entries.insert(path, Entry());
    TakeSlot(lock, urgent);
    lock.unlock();

    Result made;
    made.thumbnail = m_make(path, &made.status);
    const bool unchanged = now.fileKnown && qb::pictureFileIdentity(path) == now;
    // A whole scaled decode without a fault: packing an order need not decode
    // the file again either.
    if (unchanged && !made.thumbnail.isNull())
        qb::rememberSoundPicture(now);

    lock.lock();
    --m_nDecoding;
    if (unchanged) {
        Entry &e = m_entries[path];
        e.running = false;
        e.file = now;
        e.result = made;
        e.thumbnailHeld = urgent;
        if (!urgent)
            e.result.thumbnail = QImage();
    } else {
        m_entries.remove(path);
    }
    lock.unlock();
    m_changed.notify_all();
    return made;
}

qb::PictureStatus CWizardPictureDecodes::Verdict(const QString &path)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_entries.contains(path) && !m_wanted.contains(path)) {
            lock.unlock();
            qb::PictureStatus status;
            if (qb::knownSoundPicture(qb::pictureFileIdentity(path)) && !qb::imageFileSize(path, &status).isEmpty() &&
                status.ok())
                return status;
            lock.lock();
            // A thumbnail asked for meanwhile is waited for after all.
            if (!m_entries.contains(path) && !m_wanted.contains(path)) {
                TakeSlot(lock, true);
                lock.unlock();
                status = qb::checkPictureFile(path);
                FreeSlot();
                return status;
            }
        }
    }
    return Thumbnail(path, true).status;
}

void CWizardPictureDecodes::SetWanted(const QStringList &paths)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_wanted = QSet<QString>(paths.cbegin(), paths.cend());
}

void CWizardPictureDecodes::LoadStopped()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_wanted.clear();
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->running ? std::next(it) : m_entries.erase(it);
}
