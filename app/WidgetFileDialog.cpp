#include "app/WidgetFileDialog.h"

#include "app/ActiveProject.h"
#include "platform/FileDialog.h"

#include <QFileDialog>

namespace qb {

void installWidgetFileDialog()
{
    setFileDialogHandler([](const FileDialogRequest &r) {
        return QFileDialog::getOpenFileName(mainWindow(), QString(), r.initialName, qtFileFilter(r.filter));
    });
}

} // namespace qb
