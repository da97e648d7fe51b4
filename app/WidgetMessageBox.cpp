#include "app/WidgetMessageBox.h"

#include "app/ActiveProject.h"
#include "platform/MessageBox.h"
#include "view/TextRoom.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

namespace qb {

namespace {

QMessageBox::StandardButtons buttonsOf(MsgButtons b)
{
    switch (b) {
    case MsgButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MsgButtons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    default:
        return QMessageBox::Ok;
    }
}

QMessageBox::Icon iconOf(MsgIcon i)
{
    switch (i) {
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::Question:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

MsgResult resultOf(int button)
{
    switch (button) {
    case QMessageBox::Cancel:
        return MsgResult::Cancel;
    case QMessageBox::Retry:
        return MsgResult::Retry;
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    default:
        return MsgResult::Ok;
    }
}

} // namespace

QWidget *dialogOwner()
{
    // A window that was just hidden (a progress window after a cancel) may
    // still count as active; a dialog over it would wait for a window the
    // window manager no longer shows.
    auto usable = [](QWidget *w) { return w && w->isVisible() && w->windowType() != Qt::SplashScreen; };
    QWidget *over = QApplication::activeWindow();
    if (!usable(over))
        over = QApplication::activeModalWidget();
    if (!usable(over))
        over = qb::mainWindow();
    return usable(over) ? over : nullptr;
}

void installWidgetMessageBox()
{
    setMessageHandler([](const MsgRequest &r) {
        const QString caption = r.caption.isEmpty() ? QApplication::applicationName() : r.caption;
        QMessageBox box(iconOf(r.icon), caption, r.text, buttonsOf(r.buttons), dialogOwner());
        QPushButton *action = nullptr;
        if (!r.action.isEmpty()) {
            // Return and Escape keep their meaning of the set's buttons; the
            // way on is taken only when it is chosen.
            const QList<QAbstractButton *> set = box.buttons();
            if (set.size() == 1)
                box.setEscapeButton(set.front());
            for (QAbstractButton *b : set)
                if (const auto role = box.buttonRole(b); role == QMessageBox::AcceptRole || role == QMessageBox::YesRole)
                    if (auto *accepting = qobject_cast<QPushButton *>(b); accepting && !box.defaultButton())
                        box.setDefaultButton(accepting);
            action = box.addButton(r.action, QMessageBox::ActionRole);
        }
        // The box sizes itself to its text and leaves its title only a fixed
        // margin; a window manager's title bar then shortens a title longer
        // than a short message. A row as wide as the title needs keeps it whole.
        if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
            grid->addItem(new QSpacerItem(widthForTitle(&box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
        const int answer = box.exec();
        if (action && box.clickedButton() == action)
            return MsgResult::Action;
        return resultOf(answer);
    });
}

} // namespace qb
