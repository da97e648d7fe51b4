// The open-file dialog for code that knows no windows (the project reader asks
// for moved pictures). The designer installs its widget dialog at start-up;
// without it (the command-line tool, tests) queued answers are taken, else the
// dialog counts as cancelled.
#pragma once
#include <QString>
#include <functional>

namespace qb {

// The filter is in the Windows form "Label|*.a;*.b|Label|*.*|".
struct FileDialogRequest {
    QString initialName;
    QString defaultExtension;
    QString filter;
    bool save = false; // a save dialog: the name need not exist
    QString title;
    // initialName is only where to start the first time: a folder this kind
    // of dialog was used in before wins over it.
    bool initialIsDefault = false;
};
using FileDialogHandler = std::function<QString(const FileDialogRequest &)>;

// A filter of the Windows form "Label|*.a;*.b|Label|*.*|" in Qt's form
// "Label (*.a *.b);;Label (*.*)", for the widget dialog.
QString qtFileFilter(const QString &windowsFilter);

// The chosen path; empty when the user cancelled.
QString openFileDialog(const FileDialogRequest &request);
void setFileDialogHandler(FileDialogHandler handler);

// Each kind of dialog (its filter and whether it saves) remembers the folder
// it was last used in, in the settings. A request that names no folder of its
// own (none, a bare file name, a folder that is gone, the home or documents
// folder every dialog would otherwise open in, or a folder given only as a
// default) starts there instead. A start folder that does not exist gives way
// to its nearest existing parent, and none at all to the documents or the home
// folder, never the program's working folder. The widget dialogs of both
// programs use these.
QString DialogKey(const FileDialogRequest &request);
QString StartName(const FileDialogRequest &request);
void RememberFolder(const FileDialogRequest &request, const QString &chosen);

// Test support: answers taken in order before the handler is asked, and a count
// of the dialogs shown.
void queueFileDialogAnswer(const QString &path);
int fileDialogsShown();

} // namespace qb
