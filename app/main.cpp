// The designer's entry point: the program's start path (its seams and the
// application's start-up), then the message loop until the main window closes.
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
    if (!qb::startProgram(theApp, QApplication::arguments().mid(1)))
        return 1;
    return theApp.ExitInstance(app.exec());
}
