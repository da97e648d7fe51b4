// The designer's entry point: the application object runs the start-up; the
// message loop runs until the main window closes.
#include "app/CartSendPage.h"
#include "app/DrelmoApp.h"
#include "app/ProductDialogs.h"
#include "app/WidgetDialogs.h"
#include "app/WidgetFileDialog.h"
#include "app/WidgetMessageBox.h"
#include "order/CartDialogs.h"
#include "order/OrderWizard.h"
#include "order/ShopRequest.h"
#include "order/shopweb/CartOnline.h"
#include "platform/AppIcon.h"
#include "platform/ImageLoader.h"
#include "transfer/DialogHttp.h"
#include "transfer/HttpOrderSend.h"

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
    // Closing a project offers to send the orders still waiting, by FTP or by
    // HTTP as the shop configuration says.
    static ShopOrderSender orderSender;
    qb::setOrderSender(&orderSender);
    // The order wizard's HTTP send: the transfer layer sends and reports; the
    // wizard ends either way, as the order stays offered until it went out.
    OrderWizardHooks orderHooks = GetOrderWizardHooks();
    orderHooks.sendHttp = [](CBestellen &sheet) {
        SendOrderByHttp(sheet.Doc(), sheet.m_pPage5->m_strOrderPath);
        sheet.EndSheet(CWizardSheet::kResultFinish);
    };
    SetOrderWizardHooks(orderHooks);
    CDrelmoApp theApp;
    CDrelmoApp::SetCartOpener([](CDrelmoDoc &doc) { RunCartWizard(doc); });
    CCartOnline::SetSendPageFactory(&CCartSendPage::Make);
    // Requests below the shop layer (the digest check) announce themselves in its event log.
    Shop::InstallEventLog();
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
