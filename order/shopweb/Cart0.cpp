/*
 * Builds the login page of the cart and decides how the customer enters the shop. OnInitPage lays
 * out the controls and restores a remembered user name; OnSetActive passes over the page when the
 * shop already has a client name. OnWizardNext lets a new customer through at once, while a known
 * one must first get a client number from Shop::ClientRegister. The registry values link one
 * session to the next, and leadingNumber reads both the saved flag and the shop's reply.
 */
#include "order/shopweb/Cart0.h"

#include "document/DrelmoDoc.h"
#include "order/Cart.h"
#include "order/ShopRequest.h"
#include "order/shopweb/CartOnline.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

const QString kUser = QStringLiteral("User");
const QString kPass = QStringLiteral("Pass");
const QString kLoginSave = QStringLiteral("loginsave");

// The integer at the start of a text, as the shop's numbers are read.
long long leadingNumber(const QString &s)
{
    // There is no error result: " 12abc" gives 12, "-3" gives -3, and an empty text or "abc" gives
    // 0, so callers treat 0 as "no number".
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    long long v = 0;
    // Capping after each digit keeps the next v * 10 + 9 far inside 64 bits, so a digit run of any
    // length ends at 2147483647 instead of overflowing.
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
        v = qMin<long long>(v * 10 + (s[i].unicode() - u'0'), 0x7FFFFFFF);
    return negative ? -v : v;
}

} // namespace

// No control exists yet after construction; OnInitPage must run before a handler reads the fields.
CCart0::CCart0(CCartOnline &sheet) : CCartPage(sheet, QColor(242, 242, 242)) {}

// Reading cuts to 127 characters while SetRegistryValue passes the value on uncut, so a longer
// user name comes back shortened.
QString CCart0::GetRegistryValue(const QString &name) { return qb::Profile::getMakerValue(name).left(127); }

bool CCart0::SetRegistryValue(const QString &name, const QString &value) { return qb::Profile::writeMakerValue(name, value); }

void CCart0::OnInitPage()
{
    m_fontTitle = Tahoma(22);
    m_fontBold = Tahoma(13, 700);
    m_fontText = Tahoma(13);

    auto *panel = new CCartPanel(1273, QRect(10, 0, 640, 600), this);
    // The side picture fills the column beside the panel.
    SetPicture(Doc().m_bmpLogo, QPoint(690, 25));
    panel->boxes = {QRect(25, 290, 445, 110), QRect(25, 470, 445, 80)};
    // The lambda fetches the texts anew on each call and points at the page's font members, so the
    // fonts must be set by then and the page must outlive the panel's use of it.
    panel->texts = [this] {
        return std::vector<CCartPanel::PaintedText>{
            {QStringLiteral("Bitte führen Sie ein Update durch, wenn Ihnen der Warenkorb nicht komplett anzeigt wird."),
             &m_fontBold, QRect(25, 100, 575, 30)},
            {Text(TextKey::Cart0Text2), &m_fontBold, QRect(45, 312, 105, 20)},
            {Text(TextKey::Cart0Text3), &m_fontBold, QRect(45, 342, 105, 20)},
            {Text(TextKey::Cart0Text6), &m_fontBold, QRect(25, 492, 125, 20)},
            {Text(TextKey::Cart0Text0), &m_fontText, QRect(25, 130, 575, 50)},
            {Text(TextKey::Cart0Text1), &m_fontText, QRect(25, 180, 365, 70)},
            {Text(TextKey::Cart0Text5), &m_fontText, QRect(25, 420, 575, 40)},
            {Text(TextKey::Cart0Caption), &m_fontTitle, QRect(25, 25, 575, 75), Blue()},
        };
    };
    // The texts of the two labels are painted; the statics only hold them.
    for (auto [id, key] : {std::pair{1101, TextKey::Cart0Text2}, std::pair{1103, TextKey::Cart0Text3}}) {
        auto *hidden = new QLabel(Text(key), this);
        hidden->setObjectName(QStringLiteral("id%1").arg(id));
        hidden->hide();
    }
    // The fields are children of the page, not of the panel, so they add this offset: the e-mail
    // field at 170 is at 160 in panel terms, just right of its label, which ends at 150. The
    // panel's top is 0, so y needs no shift.
    const int x = 10; // the panel's left edge on the page
    m_pNewCustomer = AddOption(1274, Text(TextKey::Cart0Text10), QRect(x + 25, 258, 220, 22));
    m_pKnownCustomer = AddOption(1275, Text(TextKey::Cart0Text11), QRect(x + 250, 258, 220, 22));
    m_pUser = new QLineEdit(this);
    m_pUser->setObjectName(QStringLiteral("id1102"));
    m_pUser->setGeometry(x + 160, 308, 240, 24);
    m_pPassword = new QLineEdit(this);
    m_pPassword->setObjectName(QStringLiteral("id1104"));
    m_pPassword->setEchoMode(QLineEdit::Password);
    m_pPassword->setGeometry(x + 160, 338, 240, 24);
    m_pSave = new QCheckBox(Text(TextKey::Cart0Text4), this);
    m_pSave->setObjectName(QStringLiteral("id1105"));
    m_pSave->setGeometry(x + 160, 368, 300, 22);
    m_pEmail = new QLineEdit(this);
    m_pEmail->setObjectName(QStringLiteral("id1277"));
    m_pEmail->setGeometry(x + 160, 488, 200, 24);
    auto *hint = new QLabel(QStringLiteral("(Ihre e-mail Adresse)"), this);
    hint->setGeometry(x + 160, 514, 200, 20);
    hint->setFont(m_fontText);
    QPushButton *send = AddButton(1278, Text(TextKey::Cart0Text7), QRect(x + 370, 486, 170, 28));
    connect(send, &QPushButton::clicked, this, &CCart0::OnSendLoginData);
    QPushButton *next = AddButton(1307, Text(TextKey::ButtonNext), QRect(770, 560, 120, 32));
    connect(next, &QPushButton::clicked, this, [this] { Cart().PressNext(); });

    // OnWizardNext writes exactly "1" or "0", for which the number test here and the text
    // comparison below agree. A missing value reads as 0 and selects the new customer.
    const QString save = GetRegistryValue(kLoginSave);
    m_pSave->setChecked(leadingNumber(save) != 0);
    // Passwords are not kept; one an older version stored goes now.
    if (!GetRegistryValue(kPass).isEmpty())
        SetRegistryValue(kPass, QString());
    if (save == u"1") {
        m_pUser->setText(GetRegistryValue(kUser));
        m_pPassword->clear();
        m_pKnownCustomer->setChecked(true);
    } else {
        m_pUser->clear();
        m_pPassword->clear();
        m_pNewCustomer->setChecked(true);
    }
}

void CCart0::OnSetActive()
{
    Cart().SetWizardButtons(CWizardSheet::ButtonNext);
    m_strClientName = GetClientName();
    if (!m_strClientName.isEmpty()) {
        // The shop knows the customer of this cart already.
        m_nNewCustomer = 0;
        Cart().SetActivePage(CCartOnline::kShopPage);
    }
}

QString CCart0::GetClientName() { return Shop::GetClientName(Doc()); }

int CCart0::OnWizardNext()
{
    // A new customer needs no login; the remembered values stay untouched.
    if (m_pNewCustomer->isChecked()) {
        m_nNewCustomer = 1;
        return kDefaultStep;
    }
    m_nNewCustomer = 0;
    const QString user = m_pUser->text();
    const QString pass = m_pPassword->text();
    if (user.isEmpty()) {
        qb::messageBox(Text(TextKey::MessagesStrings47), QApplication::applicationDisplayName());
        return kStay;
    }
    if (pass.isEmpty()) {
        qb::messageBox(Text(TextKey::MessagesStrings48), QApplication::applicationDisplayName());
        return kStay;
    }
    const bool save = m_pSave->isChecked();
    // Stored before the shop answers, so a refused login is still remembered. With the box clear,
    // the empty text overwrites an earlier name.
    SetRegistryValue(kUser, save ? user : QString());
    SetRegistryValue(kPass, QString());
    SetRegistryValue(kLoginSave, save ? QStringLiteral("1") : QStringLiteral("0"));

    // Starting from NotSent means a call that leaves the outcome unset counts as offline, not as a
    // reply.
    Shop::Outcome outcome = Shop::Outcome::NotSent;
    const QString reply = Shop::ClientRegister(Doc(), user, pass, &outcome);
    switch (outcome) {
    case Shop::Outcome::SendFailed: // the request has told the user
    case Shop::Outcome::NoReply:
        return kStay;
    case Shop::Outcome::NotSent:
        // Without a connection there is no client number: going on would
        // show the shop's pages to nobody.
        qb::messageBox(Shop::LoginTexts(Doc()).offline, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
        return kStay;
    case Shop::Outcome::Reply:
        break;
    }
    // An empty reply, "0" or plain text gives a number below 1 and counts as refused.
    if (leadingNumber(reply) < 1) {
        qb::messageBox(Text(TextKey::MessagesStrings49), QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
        return kStay;
    }
    // The whole reply is kept, including anything after its leading number.
    m_strClientNumber = reply;
    return kDefaultStep;
}

void CCart0::OnSendLoginData()
{
    // The address goes out as typed, even when empty; an empty reply shows no message.
    m_strEmail = m_pEmail->text();
    const QString reply = Shop::SendLoginDataMail(Doc(), m_strEmail);
    if (!reply.isEmpty())
        qb::messageBox(reply);
}
