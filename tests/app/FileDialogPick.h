// Qt's own file dialog answered with a file, as a user who types its name;
// what its file list shows of a file.
#pragma once
#include <QAbstractProxyModel>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMetaObject>
#include <QTest>

#include <gtest/gtest.h>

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

// A file of one byte written, then given `when` as the time it was last changed.
inline bool writeFileChangedAt(const QString &path, const QDateTime &when)
{
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write("x") != 1)
            return false;
    }
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

// The date the dialog's list shows for `file` of `folder`, once the list has
// read the folder (empty when it never does).
inline QString dateShownFor(QFileDialog *dialog, const QString &folder, const QString &file)
{
    dialog->setDirectory(folder);
    auto *files = dialog->findChild<QFileSystemModel *>();
    EXPECT_TRUE(files && dialog->proxyModel());
    if (!files || !dialog->proxyModel())
        return QString();
    QDeadlineTimer loaded(5000);
    while (!loaded.hasExpired() && !files->index(file).isValid())
        QTest::qWait(20);
    const QModelIndex date = dialog->proxyModel()->mapFromSource(files->index(file, 3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !date.data().toString().isEmpty(); }, 5000));
    return date.data().toString();
}

} // namespace qbtest
