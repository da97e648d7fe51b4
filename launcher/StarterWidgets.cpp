#include "launcher/StarterWidgets.h"

#include "platform/FileDialog.h"
#include "platform/FileDialogDates.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace launcher {

namespace {

// A box stands over the launcher's window, whichever window is active: none
// is while the launcher waits on the browser or the desktop, and a box
// without an owner opens at the screen's corner.
QWidget *messageOwner()
{
    auto usable = [](QWidget *w) { return w && w->isVisible() && w->windowType() != Qt::SplashScreen; };
    if (QWidget *active = QApplication::activeWindow(); usable(active))
        return active;
    if (QWidget *modal = QApplication::activeModalWidget(); usable(modal))
        return modal;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (usable(top) && qobject_cast<QDialog *>(top))
            return top;
    return nullptr;
}

} // namespace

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
        // Untitled, the window system would title it with the executable's name.
        const QString caption = r.caption.isEmpty() ? QString::fromLatin1(kProgramName) : r.caption;
        QMessageBox box(icon, caption, r.text, QMessageBox::Ok, messageOwner());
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
