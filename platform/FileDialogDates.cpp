#include "platform/FileDialogDates.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileSystemModel>
#include <QLocale>

namespace qb {

namespace {

constexpr int kDateColumn = 3; // QFileSystemModel's "Date Modified"

class ShowHook : public QObject {
public:
    std::function<void(QObject *)> shown;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && shown)
            shown(watched);
        return false;
    }
};

} // namespace

QVariant DateInProgramLocale::data(const QModelIndex &index, int role) const
{
    if (role == Qt::DisplayRole && index.column() == kDateColumn)
        if (auto *files = qobject_cast<QFileSystemModel *>(sourceModel())) {
            const QDateTime modified = files->lastModified(mapToSource(index));
            if (!modified.isValid())
                return QIdentityProxyModel::data(index, role);
            // The desktop's own way of writing dates (its LC_TIME: a British
            // desktop's day before the month) where it speaks the program's
            // language; else the language's own way.
            const QLocale program, desktop = QLocale::system();
            return (desktop.language() == program.language() ? desktop : program)
                .toString(modified, QLocale::ShortFormat);
        }
    return QIdentityProxyModel::data(index, role);
}

void installShowHook(std::function<void(QObject *)> shown)
{
    static ShowHook *hook = nullptr;
    if (!qApp)
        return;
    if (!hook) {
        hook = new ShowHook;
        hook->setParent(qApp);
        QObject::connect(qApp, &QObject::destroyed, [] { hook = nullptr; });
        qApp->installEventFilter(hook);
    }
    hook->shown = std::move(shown);
}

} // namespace qb
