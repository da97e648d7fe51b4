#include "app/WidgetFileDialog.h"

#include "app/WidgetMessageBox.h"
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
        // Over the window the user looks at, as a message box: the main
        // window is disabled while a progress window works.
        QWidget *owner = dialogOwner();
        const QString chosen = r.save ? QFileDialog::getSaveFileName(owner, r.title, start, qtFileFilter(r.filter))
                                      : QFileDialog::getOpenFileName(owner, r.title, start, qtFileFilter(r.filter));
        RememberFolder(r, chosen);
        return chosen;
    });
}

} // namespace qb
