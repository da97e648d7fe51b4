// The progress window of long work on the user-interface thread (loading and
// saving projects, generating products, packing orders, exporting), for code
// that knows no windows. The designer installs its floating progress window at
// start-up; without it a silent stand-in counts the steps and, for tests, can
// be told to report a cancel after a number of steps.
//
// Callers loop StepIt, PeekAndPump and IsCancelled and stop when it is true;
// PeekAndPump may run other handlers of the program (menus, timers, painting).
#pragma once
#include <QImage>
#include <QString>
#include <functional>
#include <memory>

namespace qb {

class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    // Disables the main window until the progress window goes; false when it cannot be shown.
    virtual bool GoModal() = 0;
    virtual void SetRange(int lower, int upper, int step) = 0;
    virtual int SetPos(int position) = 0; // → previous position
    virtual int StepIt() = 0;            // → previous position
    virtual void SetText(const QString &text) = 0;
    virtual void SetDetailText(const QString &text) = 0;
    virtual void PeekAndPump(bool cancelOnEscape = true) = 0;
    virtual bool IsCancelled() const = 0;
    // The transfer dialog's title shows the percentage and this text; the
    // floating window has no such caption.
    virtual void SetCaption(const QString &) {}
};

struct ProgressRequest {
    QString title;
    QString cancelLabel;
    QString confirm;            // asked before a cancel counts
    QImage background;          // the document's progress picture; may be null
    bool smooth = true;
    QString caption;            // transfer dialog: the text after the percentage (the title when empty)
    bool cancellable = true;    // transfer dialog: false greys the cancel button (work that cannot stop)
};

using ProgressFactory = std::function<std::unique_ptr<ProgressWindow>(const ProgressRequest &)>;

// A new progress window, created and shown (not yet modal). Never null.
std::unique_ptr<ProgressWindow> createProgressWindow(const ProgressRequest &request);
void setProgressFactory(ProgressFactory factory);

// The transfer progress dialog of FTP and HTTP sending and of the MD5 check: a
// window with a looping animation, a status line (SetText) and a bar, the
// percentage and the caption in its title, and a cancel button that asks
// first and then only marks the work cancelled (the caller ends it and drops
// the dialog). It disables no other window; SetDetailText is accepted and not
// shown. Null when the dialog cannot be created; without an installed
// dialog, the silent stand-in.
std::unique_ptr<ProgressWindow> createTransferProgress(const ProgressRequest &request);
void setTransferProgressFactory(ProgressFactory factory);

// Test support for the silent stand-in: the next windows report a cancel once
// they have made this many steps (StepIt or SetPos calls); -1 never.
void setProgressCancelAfter(int steps);

} // namespace qb
