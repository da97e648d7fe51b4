// The designer's entry point: the application object runs the start-up; the
// message loop runs until the main window closes.
#include "app/DrelmoApp.h"
#include "app/ProductDialogs.h"
#include "app/WidgetDialogs.h"
#include "app/WidgetFileDialog.h"
#include "app/WidgetMessageBox.h"
#include "order/CartDialogs.h"
#include "order/shopweb/CartOnline.h"
#include "platform/AppIcon.h"
#include "platform/ImageLoader.h"
#include "transfer/FtpOrderSend.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The cart wizard's embedded browser shares its drawing contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setWindowIcon(qb::applicationIcon());
    qb::setImageAllocationLimitFromMemory();
    qb::installWidgetMessageBox();
    qb::installWidgetWarningsAndProgress();
    qb::installWidgetFileDialog();
    qb::installProductDialogs();
    // Closing a project offers to send the orders still waiting, by FTP.
    static FtpOrderSender ftpSender;
    qb::setOrderSender(&ftpSender);
    CDrelmoApp theApp;
    CDrelmoApp::SetCartOpener([](CDrelmoDoc &doc) { RunCartWizard(doc); });
    InstallCartDialogs([&theApp](CDrelmoDoc &) { theApp.OnCart(); });
    qb::installCartFrameChoice();
    if (!theApp.InitInstance(QApplication::arguments().mid(1)))
        return 1;
    return theApp.ExitInstance(app.exec());
}
