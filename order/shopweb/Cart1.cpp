/*
 * Runs the shop's pages in an embedded browser and steers the wizard by the addresses that browser
 * opens. Activation reads the login page's state and opens either the registration page or the
 * payment page. From then on control arrives through the view's BeforeNavigate signal, where a
 * classified address leads to registration, the fetch of the delivery address, the handling of a
 * placed order or the end of the sheet. A placed order turns the shop's item names into files in
 * the order folder, and either the transfer page or, for an express order, the send page takes
 * over.
 */
#include "order/shopweb/Cart1.h"

#include "document/DrelmoDoc.h"
#include "order/Cart.h"
#include "order/CartNavigation.h"
#include "order/OrderPacking.h"
#include "order/ShopData.h"
#include "order/ShopRequest.h"
#include "order/shopweb/Cart0.h"
#include "order/shopweb/Cart3.h"
#include "order/shopweb/CartOnline.h"
#include "order/shopweb/WarenkorbView.h"
#include "platform/MessageBox.h"
#include "transfer/TransferText.h"

#include <QDir>
#include <QPushButton>

CCart1::CCart1(CCartOnline &sheet) : CCartPage(sheet, QColor(233, 233, 233))
{
    m_pView = new CWarenkorbView(this);
    m_pView->setObjectName(QStringLiteral("shopView"));
    m_pView->setGeometry(0, 0, 920, 683);
    connect(m_pView, &CWarenkorbView::BeforeNavigate, this, &CCart1::OnBeforeNavigate2);
    connect(m_pView, &CWarenkorbView::NavigateError, this, &CCart1::OnNavigateError);
}

void CCart1::OnInitPage()
{
    m_fontTitle = Tahoma(22, 400, true);
    m_fontBold = Tahoma(13, 700);
    m_fontText = Tahoma(13);
    // The page's only template control, never shown: back to the login.
    QPushButton *back = AddButton(1279, QString(), QRect(0, 0, 0, 0));
    back->setEnabled(false);
    back->hide();
    // The client number is emptied before the login page opens, on the login page and at the shop
    // alike.
    connect(back, &QPushButton::clicked, this, [this] {
        RegisterClient(QString());
        Cart().SetActivePage(CCartOnline::kLoginPage);
    });
}

void CCart1::OnSetActive()
{
    Cart().SetWizardButtons(0);
    if (QWidget *back = findChild<QWidget *>(QStringLiteral("id1279")))
        back->hide();
    // Names from an earlier activation must not survive, because the transfer page looks for a
    // file for each name it finds here. OnOrderPlaced fills the slots again.
    for (QString &name : m_strItemNames)
        name.clear();
    const CCart0 &login = Cart().Login();
    // A new customer has no number to register yet. The payment page follows later, once the shop
    // reports the new client as saved.
    if (login.m_nNewCustomer) {
        ShowNewClientPage();
        return;
    }
    if (!login.m_strClientNumber.isEmpty())
        RegisterClient(login.m_strClientNumber);
    ShowPaymentPage();
}

QUrl CCart1::BaseUrl() const { return QUrl(Shop::BaseAddress(Doc())); }

QString CCart1::ReadCartID() const { return GetCartID(); }

bool CCart1::ShowPaymentPage()
{
    const CURLEncode enc;
    // Both values go in with one arg call. With two chained calls, an encoded id holding %2F would
    // have its %2 taken for the second place marker.
    const QString address = Shop::BaseAddress(Doc()) +
                            QStringLiteral("/Drelmo/payment.php?s_id=%1&version=%2")
                                .arg(enc.Encode(ReadCartID()), enc.Encode(Shop::VersionText(Doc())));
    Shop::LogEvent(Doc(), QStringLiteral("Information S"), address);
    m_pView->Navigate(QUrl(address), Shop::BaseAddress(Doc()));
    return true;
}

bool CCart1::ShowNewClientPage()
{
    const QString partner = ShopData::PartnerNumber(Doc().m_strResFolder);
    const QString address = Shop::BaseAddress(Doc()) +
                            QStringLiteral("/Drelmo/new_client.php?chn_code=%1").arg(CURLEncode().Encode(partner));
    Shop::LogEvent(Doc(), QStringLiteral("Information S"), address);
    m_pView->Navigate(QUrl(address), Shop::BaseAddress(Doc()));
    return true;
}

bool CCart1::RegisterClient(const QString &clientNumber)
{
    // The number is stored before the shop is asked, so the login page holds it even after a
    // refusal. A failure without a reply text shows no message here; the caller learns of it from
    // the result alone.
    Cart().Login().m_strClientNumber = clientNumber;
    QString reply;
    const bool ok = Shop::RegisterClient(Doc(), clientNumber, &reply);
    if (!ok && !reply.isEmpty())
        qb::messageBox(reply, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
    return ok;
}

void CCart1::OnBeforeNavigate2(const QUrl &address)
{
    // The browser can still report addresses after the sheet has ended; these must not move its
    // pages.
    if (Cart().IsEnded())
        return;
    switch (CartNav::Classify(address, BaseUrl())) {
    case CartNav::Script::NewClientSaved:
        RegisterClient(CartNav::NewClientNumber(CartNav::Tail(address)));
        ShowPaymentPage();
        break;
    case CartNav::Script::Checkout:
        // The request needs the cart id, so it belongs here at checkout: OnOrderPlaced deletes the
        // cart.
        m_strDeliveryAddress = Shop::ShopHttpGet(
            Doc(), QStringLiteral("/Drelmo/getDeliveryAddress.php?s_id=%1").arg(CURLEncode().Encode(ReadCartID())));
        break;
    case CartNav::Script::Success:
        OnOrderPlaced(address);
        break;
    case CartNav::Script::CloseWindow:
        Cart().EndSheet(CWizardSheet::kResultFinish);
        break;
    case CartNav::Script::None:
        break;
    }
}

void CCart1::OnNavigateError(const QUrl &)
{
    if (!Cart().IsEnded())
        qb::messageBox(Text(TextKey::Cart0Text9), QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
}

// Handles the success address in a fixed order: the project's cart numbers are reset, the address
// is parsed, the item files are released under their names, and then the cart is deleted. The page
// change comes last, since the next pages work from the names and files prepared here.
void CCart1::OnOrderPlaced(const QUrl &address)
{
    CDrelmoDoc &doc = Doc();
    // The project is in no cart any more.
    doc.m_nCartNumber1 = 0;
    doc.m_nCartNumber2 = 0;
    Shop::LogEvent(doc, QStringLiteral("Information E"), address.toString());

    const CartNav::Success success = CartNav::ParseSuccess(CartNav::Tail(address));
    if (success.prepayment)
        m_bPrepayment = 1;
    if (success.express)
        m_bExpress = 1;
    for (const QString &name : success.refused)
        Shop::LogEvent(doc, QStringLiteral("Information E"), QStringLiteral("refused item name: ") + name);

    const QString folder = OrderPacking::OrderFolder(doc);
    // Without a work folder no order folder is created. An order folder that already exists counts
    // as success for mkpath.
    const bool canCreate = !doc.m_strWorkFolder.isEmpty();
    if (canCreate && !QDir().mkpath(folder))
        qb::messageBox(Text(TextKey::MessagesStrings35));
    for (int i = 0; i < kItems; ++i) {
        // The slot number ties an item together across the wizard: slot 3 here is also slot 3 of
        // the transfer page's paths and of the project's transfer files. Empty slots are copied
        // too, but have no file to release.
        m_strItemNames[i] = success.items[i];
        if (!m_strItemNames[i].isEmpty() && !CartNav::ReleaseItem(folder, m_strItemNames[i]))
            qb::messageBox(Text(TextKey::MessagesStrings35));
    }
    // The cart is finished; the next addition starts a new one.
    DeleteCart();

    if (!m_bExpress) {
        Cart().SetActivePage(CCartOnline::kTransferPage);
        return;
    }
    CCart3 &transfer = Cart().TransferPage();
    // An express order goes past the transfer page, so its work is done here: the mode is set to
    // online and the path slots are filled before the send page opens and the send starts.
    transfer.m_nMode = 1;
    if (canCreate && !QDir().mkpath(folder))
        qb::messageBox(Text(TextKey::MessagesStrings35), QStringLiteral("Nr. 5001"));
    for (int i = 0; i < kItems; ++i) {
        const QString &name = m_strItemNames[i];
        if (name.isEmpty())
            continue;
        const QString path = CartNav::FindItemPath(folder, name);
        if (path.isEmpty()) {
            // A missing file is reported and its slot skipped; the other items are still sent.
            qb::messageBox(qb::transfer::FormatText(Text(TextKey::Cart3Text14), {name}));
            continue;
        }
        transfer.m_strItemPaths[i] = path;
        doc.m_strTransferFiles[i] = path;
    }
    Cart().SetActivePage(CCartOnline::kSendPage);
    Cart().SendHttpNow();
}
