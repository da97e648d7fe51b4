// Qt's file dialog writes a file's date in the system's locale, whatever the
// program speaks. installFileDialogDates<QFileDialog>() gives every file
// dialog of Qt's own, as it comes up, a model that writes the dates in the
// program's language (QLocale's default, which choosing a language sets), as
// the desktop writes them when it speaks that language too. Each program
// calls it once at start; it names the dialog class because this layer has
// no widgets.
#pragma once
#include <QIdentityProxyModel>

#include <functional>

namespace qb {

// The file list of a file dialog with its date column in the program's language.
class DateInProgramLocale : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override;
};

// Calls `shown` for every object of the application as it is shown; one hook
// for the application's lifetime, later calls replace it.
void installShowHook(std::function<void(QObject *)> shown);

template <class FileDialog>
void installFileDialogDates()
{
    installShowHook([](QObject *shown) {
        if (auto *dialog = qobject_cast<FileDialog *>(shown); dialog && !dialog->proxyModel())
            dialog->setProxyModel(new DateInProgramLocale(dialog));
    });
}

} // namespace qb
