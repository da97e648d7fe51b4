// CCart1: the cart wizard's shop page. It shows the shop's registration,
// cart, delivery and payment pages in the embedded browser and learns what
// happens there from the addresses the browser opens (OnBeforeNavigate2):
// a saved new customer is registered with the cart, the delivery address is
// fetched at checkout, and on the success page the ordered items' packed
// files get their final names, the cart id is forgotten and the wizard moves
// on to the transfer page (an express order is sent at once). The close page
// ends the wizard.
#pragma once
#include "order/shopweb/CartPage.h"

#include <QUrl>

class CWarenkorbView;

class CCart1 : public CCartPage {
    Q_OBJECT
public:
    static constexpr int kItems = 50;

    explicit CCart1(CCartOnline &sheet);

    void OnInitPage() override;
    void OnSetActive() override;

    // Open the shop's payment page for the cart, or the registration page of
    // a new customer with the partner number. Always true.
    bool ShowPaymentPage();
    bool ShowNewClientPage();
    // Registers the client number with the cart (kept on the login page as
    // well); a refusal is shown. False when the shop refused or did not answer.
    bool RegisterClient(const QString &clientNumber);
    QString ReadCartID() const;

    // The navigation hook: what the shop's addresses mean to the wizard.
    void OnBeforeNavigate2(const QUrl &address);
    void OnNavigateError(const QUrl &address);

    CWarenkorbView *m_pView = nullptr;
    QString m_strDeliveryAddress;
    QString m_strItemNames[kItems];
    int m_bPrepayment = 0;
    int m_bExpress = 0;

private:
    void OnOrderPlaced(const QUrl &address);
    QUrl BaseUrl() const;
    QFont m_fontTitle, m_fontBold, m_fontText;
};
