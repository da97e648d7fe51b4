// The designer's entry point: the application object runs the start-up; the
// message loop runs until the main window closes.
#include "app/DrelmoApp.h"
#include "app/ProductDialogs.h"
#include "app/WidgetDialogs.h"
#include "app/WidgetFileDialog.h"
#include "app/WidgetMessageBox.h"
#include "order/CartDialogs.h"
#include "platform/AppIcon.h"
#include "platform/ImageLoader.h"
#include "transfer/DialogHttp.h"
#include "transfer/HttpOrderSend.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(qb::applicationIcon());
    qb::setImageAllocationLimitFromMemory();
    qb::installWidgetMessageBox();
    qb::installWidgetWarningsAndProgress();
    qb::installWidgetFileDialog();
    qb::installProductDialogs();
    // Closing a project offers to send the orders still waiting, by FTP or by
    // HTTP as the shop configuration says.
    static ShopOrderSender orderSender;
    qb::setOrderSender(&orderSender);
    CDrelmoApp theApp;
    InstallCartDialogs([&theApp](CDrelmoDoc &) { theApp.OnCart(); });
    qb::installCartFrameChoice();
    CDrelmoApp::SetUploadOpener([](CDrelmoDoc &doc) {
        CDialog_HTTP dialog(doc);
        dialog.OnInitDialog();
        dialog.exec();
    });
    if (!theApp.InitInstance(QApplication::arguments().mid(1)))
        return 1;
    return theApp.ExitInstance(app.exec());
}
