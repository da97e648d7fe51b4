#include "app/WidgetFileDialog.h"

#include "app/ActiveProject.h"
#include "platform/FileDialog.h"
#include "platform/FileDialogDates.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace qb {

void installWidgetFileDialog()
{
    installFileDialogDates<QFileDialog>();
    setFileDialogHandler([](const FileDialogRequest &r) {
        const QString start = StartName(r);
        const QString chosen = r.save ? QFileDialog::getSaveFileName(mainWindow(), r.title, start, qtFileFilter(r.filter))
                                      : QFileDialog::getOpenFileName(mainWindow(), r.title, start, qtFileFilter(r.filter));
        RememberFolder(r, chosen);
        return chosen;
    });
}

} // namespace qb
