// Every message box and modal question of the program goes through here. The
// designer installs a widget implementation at start-up; tests queue answers,
// so no test ever blocks on a dialog.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace qb {

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MsgIcon { None, Information, Warning, Error, Question };
// Numbered as the dialog results the program's logic compares against;
// Action is the request's own button.
enum class MsgResult { Ok = 1, Cancel = 2, Retry = 4, Yes = 6, No = 7, Action = 100 };

struct MsgRequest {
    QString text;
    QString caption;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    // The words of a button of the caller's own, shown before the set's
    // buttons (a way on the message offers); empty: none. It is never the
    // default button, so that Return only closes the message.
    QString action;
};

using MsgHandler = std::function<MsgResult(const MsgRequest &)>;

// Shows the message through the installed handler. Without one, a queued answer
// is taken; with none queued, the first button's answer (Ok or Yes or Retry).
MsgResult messageBox(const QString &text, const QString &caption = QString(),
                     MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::None);
// The same for a request that may carry a button of its own.
MsgResult messageBox(const MsgRequest &request);

void setMessageHandler(MsgHandler handler);

// Test support: answers taken in order, and the record of what was shown
// (the latest 64).
void queueMessageAnswer(MsgResult answer);
const QList<MsgRequest> &shownMessages();
void clearShownMessages();

} // namespace qb
