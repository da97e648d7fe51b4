#include "app/WidgetFileDialog.h"

#include "app/ActiveProject.h"
#include "platform/FileDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace qb {

namespace {

// Qt's file dialog writes its dates in the locale of the system, whatever the
// program speaks: this model writes them in the program's locale (the language
// chosen, QLocale's default) instead.
class DateInProgramLocale : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole && index.column() == kDateColumn)
            if (auto *files = qobject_cast<QFileSystemModel *>(sourceModel())) {
                const QDateTime modified = files->lastModified(mapToSource(index));
                if (modified.isValid())
                    return QLocale().toString(modified, QLocale::ShortFormat);
            }
        return QIdentityProxyModel::data(index, role);
    }

private:
    static constexpr int kDateColumn = 3; // QFileSystemModel's "Date Modified"
};

// Gives every file dialog of Qt's own the dates model as it comes up.
class FileDialogLocale : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *dialog = qobject_cast<QFileDialog *>(watched); dialog && !dialog->proxyModel())
                dialog->setProxyModel(new DateInProgramLocale(dialog));
        return false;
    }
};

void installFileDialogLocale()
{
    static FileDialogLocale *filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new FileDialogLocale;
    filter->setParent(qApp);
    QObject::connect(qApp, &QObject::destroyed, [] { filter = nullptr; });
    qApp->installEventFilter(filter);
}

} // namespace

void installWidgetFileDialog()
{
    installFileDialogLocale();
    setFileDialogHandler([](const FileDialogRequest &r) {
        const QString start = StartName(r);
        const QString chosen = r.save ? QFileDialog::getSaveFileName(mainWindow(), r.title, start, qtFileFilter(r.filter))
                                      : QFileDialog::getOpenFileName(mainWindow(), r.title, start, qtFileFilter(r.filter));
        RememberFolder(r, chosen);
        return chosen;
    });
}

} // namespace qb
