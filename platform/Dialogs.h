// Windows that model code needs while it works: the progress window of long
// work, the warning that may be switched off, and the open-file dialog. The
// designer installs its widget implementations at start-up; without them (the
// command-line tool, tests) progress is silent and never cancelled, warnings are
// not ticked and the file dialog is cancelled, unless a test queued answers.
#pragma once
#include <QImage>
#include <QString>
#include <functional>
#include <memory>

namespace qb {

class ProgressUi {
public:
    virtual ~ProgressUi() = default;
    virtual void SetRange(int lower, int upper, int step = 1) = 0;
    virtual void SetText(const QString &text) = 0;
    virtual int StepIt() = 0;
    // Lets the window handle pending input; Escape asks to cancel when allowed.
    virtual void PeekAndPump(bool cancelOnEscape = true) = 0;
    virtual bool IsCancelled() const = 0;
};

struct ProgressSpec {
    QString title;       // window title
    QString cancelLabel; // cancel button
    QString confirm;     // question before a cancel is accepted
    QImage background;
};

using ProgressFactory = std::function<std::unique_ptr<ProgressUi>(const ProgressSpec &)>;

// A progress window shown modally over the main window.
std::unique_ptr<ProgressUi> createProgress(const ProgressSpec &spec);
void setProgressFactory(ProgressFactory factory);
// Test support: the next progress created reports a cancel after this many steps.
void cancelNextProgressAfter(int steps);

// The warning dialog with its "do not show again" box: returns whether the box
// was ticked when the user closed it.
using WarningHandler = std::function<bool(const QString &message)>;
bool showWarning(const QString &message);
void setWarningHandler(WarningHandler handler);

// The open-file dialog; an empty result is a cancel. The filter is in the
// Windows form "Label|*.a;*.b|Label|*.*|".
struct FileDialogRequest {
    QString initialName;
    QString defaultExtension;
    QString filter;
};
using FileDialogHandler = std::function<QString(const FileDialogRequest &)>;
QString openFileDialog(const FileDialogRequest &request);
void setFileDialogHandler(FileDialogHandler handler);
// Test support: answers taken in order before the handler is asked.
void queueFileDialogAnswer(const QString &path);
void queueWarningAnswer(bool ticked);
int fileDialogsShown();

} // namespace qb
