// CCart0: the cart wizard's login page. A known customer logs in with the
// shop's login name and password, which the shop answers with a client
// number; a new customer goes on to the shop's registration page. When the
// shop already links a client to the cart id, the page is skipped.
//
// Only the login name is kept in the settings ("User", with "loginsave"); the
// password is never stored, and one left by an older version is erased.
#pragma once
#include "order/shopweb/CartPage.h"

class QCheckBox;
class QLineEdit;

class CCart0 : public CCartPage {
    Q_OBJECT
public:
    explicit CCart0(CCartOnline &sheet);

    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    // Button 1278: asks the shop to mail the login data to the address in 1277.
    void OnSendLoginData();

    // A settings value under the maker's key; empty when missing.
    static QString GetRegistryValue(const QString &name);
    static bool SetRegistryValue(const QString &name, const QString &value);
    // The name of the client the shop links to the cart id; empty when none.
    QString GetClientName();

    int m_nNewCustomer = 0;     // 1 when "new customer" was chosen at the last Next
    QString m_strClientNumber;  // from the login, or the shop's registration
    QString m_strClientName;
    QString m_strEmail;

private:
    QFont m_fontTitle, m_fontBold, m_fontText;
    QLineEdit *m_pUser = nullptr;
    QLineEdit *m_pPassword = nullptr;
    QLineEdit *m_pEmail = nullptr;
    QCheckBox *m_pSave = nullptr;
    QRadioButton *m_pNewCustomer = nullptr;
    QRadioButton *m_pKnownCustomer = nullptr;
};
