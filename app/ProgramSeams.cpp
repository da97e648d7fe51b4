#include "app/ProgramSeams.h"

#include "app/CartSendPage.h"
#include "app/DrelmoApp.h"
#include "app/ProductDialogs.h"
#include "app/WidgetDialogs.h"
#include "app/WidgetFileDialog.h"
#include "app/WidgetMessageBox.h"
#include "document/DrelmoDoc.h"
#include "order/CartDialogs.h"
#include "order/OrderWizard.h"
#include "order/ShopRequest.h"
#include "order/shopweb/CartOnline.h"
#include "panels/DlgRahmen.h"
#include "platform/ImageLoader.h"
#include "transfer/BurnDialog.h"
#include "transfer/DialogFtp.h"
#include "transfer/DialogHttp.h"
#include "transfer/HttpOrderSend.h"

#include <QApplication>

#include <unistd.h>

namespace qb {

namespace {

// The order wizard's windows: the option dialog before the sheet, the CD
// writer of "Daten auf Postweg senden", the shop's route and its HTTP send.
void installOrderWizardSeams()
{
    OrderWizardHooks hooks = GetOrderWizardHooks();
    hooks.optionDialog = [](CDrelmoDoc &doc, QString *text, int *count) {
        CDlgRahmen dialog(doc, qb::dialogOwner());
        dialog.OnInitDialog();
        if (CDrelmoApp::RunDialog(dialog) != QDialog::Accepted)
            return false;
        *text = dialog.m_strChoice;
        *count = dialog.m_nCount;
        return true;
    };
    hooks.burnCd = [](const QString &orderPath, uint64_t size) {
        CBurn_Dialog burn(qb::dialogOwner());
        burn.m_strItems[0] = orderPath;
        burn.m_nNeededBytes = size;
        burn.OnInitDialog();
        return CDrelmoApp::RunDialog(burn) == QDialog::Accepted && !burn.m_bFailed;
    };
    hooks.sendsByHttp = [] { return OrdersGoByHttp(); };
    // The transfer layer sends and reports; the wizard ends either way, as the
    // order stays offered until it went out.
    hooks.sendHttp = [](CBestellen &sheet) {
        SendOrderByHttp(sheet.Doc(), sheet.m_pPage5->m_strOrderPath);
        sheet.EndSheet(CWizardSheet::kResultFinish);
    };
    SetOrderWizardHooks(hooks);
}

} // namespace

void installProgramSeams(CDrelmoApp &app)
{
    // The menus stay in the main window, as on every desktop. Asking for the
    // desktop's global menu would look the session bus up while the window is
    // made (0.14 s where there is no bus).
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    setImageAllocationLimitFromMemory();
    // The platform's questions and windows as widgets.
    installWidgetMessageBox();
    installWidgetWarningsAndProgress();
    installWidgetFileDialog();
    // The product properties, the scrapbook design picker, the cart's frame choice.
    installProductDialogs();
    installCartFrameChoice();
    // Closing a project offers to send the orders still waiting, by FTP or by
    // HTTP as the shop configuration says.
    static ShopOrderSender orderSender;
    setOrderSender(&orderSender);
    installOrderWizardSeams();
    // The cart: its wizard with the shop's pages and the transfer layer's send page.
    CDrelmoApp::SetCartOpener([](CDrelmoDoc &doc) { RunCartWizard(doc); });
    CCartOnline::SetSendPageFactory(&CCartSendPage::Make);
    InstallCartDialogs([&app](CDrelmoDoc &) { app.OnCart(); });
    // Requests below the shop layer (the digest check) announce themselves in its event log.
    Shop::InstallEventLog();
    // "Datenupload", and the leftover orders by FTP or onto a CD.
    CDrelmoApp::SetUploadOpener([](CDrelmoDoc &doc) {
        CDialog_HTTP dialog(doc);
        dialog.OnInitDialog();
        CDrelmoApp::RunDialog(dialog);
    });
    CDrelmoApp::SetTransferDialogOpener([](CDrelmoDoc &doc, bool cd) {
        CDialog_FTP dialog(doc);
        dialog.m_bCD = cd ? 1 : 0;
        dialog.OnInitDialog();
        CDrelmoApp::RunDialog(dialog);
    });
}

static void allowBrowserAsRoot()
{
    // Run by root, the browser engine of the cart's shop pages refuses its
    // sandbox and ends the whole designer, unsaved changes and all. It then
    // runs without the sandbox, as it asks for; root is beyond its protection anyway.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

bool startProgram(CDrelmoApp &app, const QStringList &args, bool show)
{
    allowBrowserAsRoot();
    installProgramSeams(app);
    return app.InitInstance(args, show);
}

int runProgram(CDrelmoApp &app, const QStringList &args)
{
    if (!startProgram(app, args))
        return 1;
    if (app.IsEnding())
        return app.ExitInstance(0);
    return app.ExitInstance(QApplication::exec());
}

} // namespace qb
