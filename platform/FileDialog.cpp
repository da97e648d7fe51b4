#include "platform/FileDialog.h"

#include <deque>

namespace qb {

namespace {
FileDialogHandler s_handler;
std::deque<QString> s_answers;
int s_shown = 0;
} // namespace

QString openFileDialog(const FileDialogRequest &request)
{
    ++s_shown;
    if (!s_answers.empty()) {
        QString answer = s_answers.front();
        s_answers.pop_front();
        return answer;
    }
    return s_handler ? s_handler(request) : QString();
}

void setFileDialogHandler(FileDialogHandler handler) { s_handler = std::move(handler); }

void queueFileDialogAnswer(const QString &path) { s_answers.push_back(path); }

int fileDialogsShown() { return s_shown; }

} // namespace qb
