/*
 * Answers a warning from the first source that has an answer: the installed handler, else the
 * oldest queued answer, else the default OK. The request is recorded before it is answered, so the
 * record also holds those a handler took. Handler, queue and record are shared by the whole
 * process.
 */
#include "platform/Warning.h"

#include "platform/Profile.h"

#include <deque>

namespace qb {

namespace {
constexpr qsizetype kKeptRecords = 64;
WarningHandler s_handler;
std::deque<WarningAnswer> s_answers;
QList<WarningRequest> s_shown;
} // namespace

WarningAnswer showWarning(const QString &message, WarningKind kind)
{
    WarningRequest req{message, kind};
    // The record serves tests; a running program keeps only the latest few
    // rather than every box of a long session.
    s_shown.append(req);
    if (s_shown.size() > kKeptRecords)
        s_shown.removeFirst();
    if (s_handler)
        return s_handler(req);
    if (!s_answers.empty()) {
        WarningAnswer a = s_answers.front();
        s_answers.pop_front();
        return a;
    }
    return {};
}

void setWarningHandler(WarningHandler handler) { s_handler = std::move(handler); }

void setWarningsShown(bool &flag, bool show)
{
    flag = show;
    Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Warnungen"),
                         show ? QStringLiteral("1") : QStringLiteral("0"));
}

void queueWarningAnswer(WarningAnswer answer) { s_answers.push_back(answer); }

const QList<WarningRequest> &shownWarnings() { return s_shown; }

// Drops unused queued answers too, so none reaches a later test; the handler stays installed.
void clearShownWarnings()
{
    s_shown.clear();
    s_answers.clear();
}

} // namespace qb
