#include "app/WidgetFileDialog.h"

#include "app/ActiveProject.h"
#include "platform/FileDialog.h"

#include <QFileDialog>

namespace qb {

void installWidgetFileDialog()
{
    setFileDialogHandler([](const FileDialogRequest &r) {
        if (r.save)
            return QFileDialog::getSaveFileName(mainWindow(), r.title, r.initialName, qtFileFilter(r.filter));
        return QFileDialog::getOpenFileName(mainWindow(), r.title, r.initialName, qtFileFilter(r.filter));
    });
}

} // namespace qb
