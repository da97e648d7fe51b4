// The designer's suppressible warnings and its yes/no questions, for code that
// knows no windows (document, pages, order code). The designer installs the
// warning dialogs at start-up; without them (tests, command-line tool) queued
// answers are taken, else OK.
//
// Callers show a suppressible warning only while the document's m_bWarnings is
// set. When the user ticks "switch warnings off" and confirms a Confirm warning,
// the dialog itself clears the flag and writes "Settings"/"Warnungen" = "0"; for
// a Notice the answer reports the box and the caller updates flag and setting.
#pragma once
#include <QList>
#include <QString>
#include <functional>

namespace qb {

enum class WarningKind {
    Notice,   // one button
    Confirm,  // OK and Cancel; the caller goes on only on OK
    Question, // Yes and No, no check box, shown whatever the warnings flag
};

struct WarningRequest {
    QString message; // "/n" already turned into line breaks
    WarningKind kind = WarningKind::Notice;
};

struct WarningAnswer {
    int result = 1;        // 1 OK or Yes, 2 Cancel or No
    int dontShowAgain = 0; // the box was ticked and the dialog closed with OK
};

using WarningHandler = std::function<WarningAnswer(const WarningRequest &)>;

WarningAnswer showWarning(const QString &message, WarningKind kind);
void setWarningHandler(WarningHandler handler);

// Switches the suppressible warnings on or off: the flag, and the setting
// "Settings"/"Warnungen" the next start reads it from. Every change of the
// flag by the user goes through here, or the next start forgets it.
void setWarningsShown(bool &flag, bool show);

// Test support: answers taken in order, and the record of what was shown
// (the latest 64).
void queueWarningAnswer(WarningAnswer answer);
const QList<WarningRequest> &shownWarnings();
void clearShownWarnings();

} // namespace qb
