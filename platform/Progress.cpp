/*
 * Hands long work a progress window from the installed factory, or a silent one that only counts
 * steps. The factories and the cancel limit are plain globals without a lock. The limit is copied
 * into a silent window as it is made, so a later change leaves existing windows alone.
 */
#include "platform/Progress.h"

namespace qb {

namespace {

ProgressFactory s_factory;
ProgressFactory s_transferFactory;
int s_cancelAfter = -1;

class SilentProgress : public ProgressWindow {
public:
    explicit SilentProgress(int cancelAfter) : m_cancelAfter(cancelAfter) {}
    bool GoModal() override { return true; }
    void SetRange(int, int, int step) override { m_step = step; }
    int SetPos(int position) override
    {
        const int previous = m_pos;
        m_pos = position;
        ++m_steps;
        return previous;
    }
    int StepIt() override { return SetPos(m_pos + m_step); }
    void SetText(const QString &) override {}
    void SetDetailText(const QString &) override {}
    void PeekAndPump(bool) override {}
    // With a limit of 3 this is false after two steps and true from the third on; a limit of 0
    // cancels before the first.
    bool IsCancelled() const override { return m_cancelAfter >= 0 && m_steps >= m_cancelAfter; }

private:
    int m_cancelAfter;
    int m_pos = 0;
    int m_step = 1;
    int m_steps = 0;
};

} // namespace

std::unique_ptr<ProgressWindow> createProgressWindow(const ProgressRequest &request)
{
    if (s_factory)
        if (auto w = s_factory(request))
            return w;
    return std::make_unique<SilentProgress>(s_cancelAfter);
}

void setProgressFactory(ProgressFactory factory) { s_factory = std::move(factory); }

std::unique_ptr<ProgressWindow> createTransferProgress(const ProgressRequest &request)
{
    // A null from this factory goes to the caller, while createProgressWindow falls back to the
    // silent window.
    if (s_transferFactory)
        return s_transferFactory(request);
    return std::make_unique<SilentProgress>(s_cancelAfter);
}

void setTransferProgressFactory(ProgressFactory factory) { s_transferFactory = std::move(factory); }

void setProgressCancelAfter(int steps) { s_cancelAfter = steps; }

} // namespace qb
