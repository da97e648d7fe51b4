// The designer's entry point: the program's run (its seams, the application's
// start-up, then the message loop until the main window closes).
#include "app/DrelmoApp.h"
#include "app/ProgramSeams.h"
#include "platform/AppIcon.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The cart wizard's embedded browser shares its drawing contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setWindowIcon(qb::applicationIcon());
    CDrelmoApp theApp;
    return qb::runProgram(theApp, QApplication::arguments().mid(1));
}
