// The widget side of the platform layer's open-file dialog, installed once at
// start-up by the designer.
#pragma once
#include <QString>

namespace qb {

struct FileDialogRequest;

void installWidgetFileDialog();

// Each kind of dialog (its filter and whether it saves) remembers the folder
// it was last used in, in the settings. A request that names no folder of its
// own (none, a bare file name, a folder that is gone, or the home or documents
// folder every dialog would otherwise open in) starts there instead.
QString DialogKey(const FileDialogRequest &request);
QString StartName(const FileDialogRequest &request);
void RememberFolder(const FileDialogRequest &request, const QString &chosen);

} // namespace qb
