// Qt's own file dialog answered with a file, as a user who types its name.
#pragma once
#include <QFileDialog>
#include <QLineEdit>
#include <QMetaObject>

namespace qbtest {

// selectFile() leaves the name field alone once it has the focus, and on a
// busy machine the dialog is often active before a test's first look at it:
// the name is then typed into the field, and the dialog's OK takes it.
inline void pickInFileDialog(QFileDialog *dialog, const QString &file)
{
    dialog->selectFile(file);
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(file);
    QMetaObject::invokeMethod(dialog, "accept");
}

} // namespace qbtest
