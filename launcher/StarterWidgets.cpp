#include "launcher/StarterWidgets.h"

#include "platform/FileDialog.h"
#include "platform/FileDialogDates.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace launcher {

void installWidgetDialogs()
{
    qb::setMessageHandler([](const qb::MsgRequest &r) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (r.icon) {
        case qb::MsgIcon::Information: icon = QMessageBox::Information; break;
        case qb::MsgIcon::Warning: icon = QMessageBox::Warning; break;
        case qb::MsgIcon::Error: icon = QMessageBox::Critical; break;
        case qb::MsgIcon::Question: icon = QMessageBox::Question; break;
        default: break;
        }
        // The launcher asks no questions: every box it shows has one OK button.
        QMessageBox box(icon, r.caption, r.text, QMessageBox::Ok, QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return qb::MsgResult::Ok;
    });
    // The file list's dates in the language the launcher speaks, as in the designer.
    qb::installFileDialogDates<QFileDialog>();
    qb::setFileDialogHandler([](const qb::FileDialogRequest &r) {
        const QString chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(), r.title, qb::StartName(r),
                                                            qb::qtFileFilter(r.filter));
        qb::RememberFolder(r, chosen);
        return chosen;
    });
}

} // namespace launcher
