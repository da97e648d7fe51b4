/*
 * Records each request, then takes its answer from the handler, the queue or the button set, in
 * that order. The state is kept in file-level variables without a lock, so calls must not overlap
 * across threads.
 */
#include "platform/MessageBox.h"

#include <QList>
#include <deque>

namespace qb {

namespace {
constexpr qsizetype kKeptRecords = 64;
MsgHandler s_handler;
std::deque<MsgResult> s_answers;
QList<MsgRequest> s_shown;

MsgResult firstButton(MsgButtons b)
{
    switch (b) {
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel:
        return MsgResult::Yes;
    case MsgButtons::RetryCancel:
        return MsgResult::Retry;
    // Ok and OkCancel both end here.
    default:
        return MsgResult::Ok;
    }
}
} // namespace

MsgResult messageBox(const QString &text, const QString &caption, MsgButtons buttons, MsgIcon icon)
{
    return messageBox(MsgRequest{text, caption, buttons, icon, QString()});
}

MsgResult messageBox(const MsgRequest &req)
{
    // The record serves tests; a running program keeps only the latest few
    // rather than every box of a long session.
    s_shown.append(req);
    // The 65th request pushes out the oldest.
    if (s_shown.size() > kKeptRecords)
        s_shown.removeFirst();
    // While a handler is installed, queued answers stay in the queue untouched.
    if (s_handler)
        return s_handler(req);
    if (!s_answers.empty()) {
        MsgResult r = s_answers.front();
        s_answers.pop_front();
        return r;
    }
    return firstButton(req.buttons);
}

void setMessageHandler(MsgHandler handler) { s_handler = std::move(handler); }

void queueMessageAnswer(MsgResult answer) { s_answers.push_back(answer); }

const QList<MsgRequest> &shownMessages() { return s_shown; }

// Drops unused answers too, so none reaches a later test; the handler stays installed.
void clearShownMessages()
{
    s_shown.clear();
    s_answers.clear();
}

} // namespace qb
