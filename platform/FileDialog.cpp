#include "platform/FileDialog.h"

#include <QStringList>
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

QString qtFileFilter(const QString &windowsFilter)
{
    const QStringList parts = windowsFilter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            continue;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

} // namespace qb
