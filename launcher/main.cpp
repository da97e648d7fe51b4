// The launcher's entry point: the start dialog runs modally; the program ends
// when it ends.
#include "launcher/StarterDlg.h"
#include "launcher/StarterWidgets.h"
#include "platform/AppIcon.h"
#include "platform/Fonts.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quenbrook_starten"));
    QApplication::setWindowIcon(qb::applicationIcon());
    qb::installFontSubstitutions();
    launcher::installWidgetDialogs();
    CStarterDlg dlg;
    dlg.exec();
    return 0;
}
