/*
 * Routes requests for progress windows, warnings and file dialogs to installed handlers, with
 * plain fallbacks when there are none. Queued answers come before the handlers and are used up one
 * per call. All of this state is global to the process and has no locking.
 */
#include "platform/Dialogs.h"

#include <deque>

namespace qb {

namespace {

class SilentProgress : public ProgressUi {
public:
    explicit SilentProgress(int cancelAfter) : m_cancelAfter(cancelAfter) {}
    void SetRange(int, int, int) override {}
    void SetText(const QString &) override {}
    // Returns the count before this step, so the first call gives 0.
    int StepIt() override { return m_steps++; }
    void PeekAndPump(bool) override {}
    // With a limit of 2 the cancel shows after the second StepIt(); 0 is cancelled from the start,
    // and a negative limit never cancels.
    bool IsCancelled() const override { return m_cancelAfter >= 0 && m_steps >= m_cancelAfter; }

private:
    int m_cancelAfter;
    int m_steps = 0;
};

ProgressFactory s_progressFactory;
int s_cancelAfter = -1;
WarningHandler s_warningHandler;
std::deque<bool> s_warningAnswers;
FileDialogHandler s_fileHandler;
std::deque<QString> s_fileAnswers;
int s_fileDialogs = 0;

} // namespace

std::unique_ptr<ProgressUi> createProgress(const ProgressSpec &spec)
{
    const int cancelAfter = s_cancelAfter;
    // Cleared at once, so the request affects a single progress object.
    s_cancelAfter = -1;
    // A pending cancel request bypasses the factory, because only SilentProgress knows how to
    // count down to it.
    if (cancelAfter < 0 && s_progressFactory)
        return s_progressFactory(spec);
    return std::make_unique<SilentProgress>(cancelAfter);
}

void setProgressFactory(ProgressFactory factory) { s_progressFactory = std::move(factory); }

void cancelNextProgressAfter(int steps) { s_cancelAfter = steps; }

bool showWarning(const QString &message)
{
    if (!s_warningAnswers.empty()) {
        const bool ticked = s_warningAnswers.front();
        s_warningAnswers.pop_front();
        return ticked;
    }
    return s_warningHandler ? s_warningHandler(message) : false;
}

void setWarningHandler(WarningHandler handler) { s_warningHandler = std::move(handler); }

QString openFileDialog(const FileDialogRequest &request)
{
    // Counts requests, including those answered from the queue or without any handler.
    ++s_fileDialogs;
    if (!s_fileAnswers.empty()) {
        QString answer = s_fileAnswers.front();
        s_fileAnswers.pop_front();
        return answer;
    }
    return s_fileHandler ? s_fileHandler(request) : QString();
}

void setFileDialogHandler(FileDialogHandler handler) { s_fileHandler = std::move(handler); }

void queueFileDialogAnswer(const QString &path) { s_fileAnswers.push_back(path); }

void queueWarningAnswer(bool ticked) { s_warningAnswers.push_back(ticked); }

int fileDialogsShown() { return s_fileDialogs; }

} // namespace qb
