#include "wizards/PictureDecodes.h"

void CWizardPictureDecodes::SetChecksPending(int checks)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_nChecksPending = checks;
    }
    if (checks == 0)
        m_changed.notify_all();
}

bool CWizardPictureDecodes::ThumbnailTurn(const std::atomic<bool> &stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return stop.load() || m_nChecksPending == 0; });
    return !stop.load();
}

void CWizardPictureDecodes::Wake()
{
    // Under the lock: a thumbnail between its look at `stop` and its wait
    // would miss a notification sent outside it.
    { const std::lock_guard<std::mutex> lock(m_mutex); }
    m_changed.notify_all();
}
