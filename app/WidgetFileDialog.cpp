#include "app/WidgetFileDialog.h"

#include "app/ActiveProject.h"
#include "platform/FileDialog.h"

#include <QFileDialog>
#include <QStringList>

namespace qb {

QString qtFileFilter(const QString &windowsFilter)
{
    const QStringList parts = windowsFilter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            continue;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

void installWidgetFileDialog()
{
    setFileDialogHandler([](const FileDialogRequest &r) {
        return QFileDialog::getOpenFileName(mainWindow(), QString(), r.initialName, qtFileFilter(r.filter));
    });
}

} // namespace qb
