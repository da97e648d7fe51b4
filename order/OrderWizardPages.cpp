// The pages of the offline order wizard.
#include "order/OrderWizard.h"

#include "document/DrelmoDoc.h"
#include "document/PriceText.h"
#include "order/AddressLabel.h"
#include "order/OrderFiles.h"
#include "order/OrderNumber.h"
#include "order/OrderFtpUpload.h"
#include "platform/ConnectionText.h"
#include "platform/FinishedOrders.h"
#include "order/OrderPacking.h"
#include "order/OrderWizardLines.h"
#include "view/HyperLink.h"
#include "order/ShopData.h"
#include "pages/OrderArchive.h"
#include "platform/Clock.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/TextFormat.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "platform/RtfReader.h"
#include "platform/Seam.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <vector>

namespace {

// The pages share the customer's data through this one profile section: the address page stores it
// on Next, the payment page adds the customer number and the payment kind, and the summary reads
// it back. A key renamed in one place has to be renamed in all of them, since the pages do not
// pass these values to each other in members.
const QString kSection = QStringLiteral("Bestellung");

QString profileText(const char *key) { return qb::Profile::getString(kSection, QLatin1String(key)); }
// The fallback 0 matters to the callers: a profile without the key acts as if the first choice had
// been made. "Anrede" 0 checks the first salutation, "Rechnung" 0 sends the invoice to the same
// address, and "Land" 0 is the first country of the list.
int profileInt(const char *key) { return qb::Profile::getInt(kSection, QLatin1String(key), 0); }
void storeText(const char *key, const QString &v) { qb::Profile::writeString(kSection, QLatin1String(key), v); }
void storeInt(const char *key, int v) { qb::Profile::writeInt(kSection, QLatin1String(key), v); }

// The body's columns right of the step list.
constexpr int kLeft = 210;
// The second column starts 320 after the first, the width of the address page's boxes. Drawn from
// 5 left of their column, those boxes run from 205 to 525 and from 525 to 845, so they touch but
// do not overlap.
constexpr int kRight = 530;

// A hook, where one is set, replaces the modal exec() and its return value is passed on, so a
// dialog can be driven without a user. The dialog stays owned by the caller in both cases.
int runDialog(QDialog &dlg)
{
    const auto &h = GetOrderWizardHooks();
    return h.runDialog ? h.runDialog(dlg) : dlg.exec();
}

} // namespace

// ---------------------------------------------------------------- page 0: login (passed over)

CBestellen0::CBestellen0(CDrelmoDoc &doc) : COrderPage(doc, 0)
{
    m_caption = TextKey::Bestellen0Caption;
    m_subtitle = TextKey::Bestellen0Text1;
}

// Controls are known by a number: it becomes the widget's object name, and Ctl and findChild look
// it up again in the other methods and from later pages. A control must therefore exist here under
// its number before OnSetActive or another page asks for it.
void CBestellen0::OnInitPage()
{
    Label(1101, TextKey::Bestellen0Text2, kLeft, 110);
    Edit(1102, kLeft + 160, 110);
    Label(1103, TextKey::Bestellen0Text3, kLeft, 140);
    Edit(1104, kLeft + 160, 140)->setEchoMode(QLineEdit::Password);
    auto *save = new QCheckBox(T(TextKey::Bestellen0Text4), this);
    Named(save, 1105)->setGeometry(kLeft, 170, 300, 20);
    auto *without = new QCheckBox(T(TextKey::Bestellen0Text8), this);
    Named(without, 1106)->setGeometry(kLeft, 195, 300, 20);
    auto *link = new CHyperLink(T(TextKey::Bestellen0Text6), this);
    Named(link, 1107)->setGeometry(kLeft, 225, 300, 20);
    link->SetURL(T(TextKey::Bestellen0Text7));
    link->SetTexts(m_doc.m_pTexts.get());
    const bool saved = profileInt("loginsave") == 1;
    save->setChecked(saved);
    Ctl<QLineEdit>(1102)->setText(saved ? profileText("Benutzername") : QString());
    Ctl<QLineEdit>(1104)->setText(saved ? profileText("Passwort") : QString());
}

// The page stays part of the sheet although it is passed over. The price page, the summary and the
// order files page read the chosen option's text, article and count from it through m_pPage0.
void CBestellen0::OnSetActive()
{
    SetButtons(CWizardSheet::ButtonNext);
    // The login is never asked: the wizard begins with the address.
    if (m_bSkipLogin && Sheet())
        Sheet()->SetActivePage(1);
}

// ---------------------------------------------------------------- page 1: address

CBestellen1::CBestellen1(CDrelmoDoc &doc) : COrderPage(doc, 1)
{
    m_caption = TextKey::Bestellen1Caption;
    m_subtitle = TextKey::Bestellen1Text0;
}

// Both address blocks are laid out with a running y, so a row added in the middle moves everything
// below it. On the left it goes from 108 over the salutations at 128 and six rows from 154 to the
// country at 304, three more rows from 329, the question at 404 and its answers at 440, which
// still ends inside the box's lower edge at 524.
void CBestellen1::OnInitPage()
{
    auto *box = new QGroupBox(T(TextKey::Bestellen1Text1), this);
    Named(box, 1100)->setGeometry(kLeft - 5, 84, 320, 440);
    // The box is a sibling of the fields it frames, not their parent, so it is put at the bottom
    // of the stacking order where it cannot cover them. It also means that hiding a box does not
    // hide its fields; ShowInvoiceBlock has to name each one.
    box->lower();
    int y = 108;
    Label(1034, TextKey::Bestellen1Text2, kLeft, y, 300);
    y += 20;
    m_pSalutation = new QButtonGroup(this);
    const TextKey words[] = {TextKey::Bestellen1Text3, TextKey::Bestellen1Text4, TextKey::Bestellen1Text5};
    // The button's id in the group is the value stored under "Anrede", and its control number is
    // 1117 plus that value. Value 2 carries the same word as the company field's label, and the
    // payment page treats it as a company when it decides whether to ask for a VAT id.
    for (int i = 0; i < 3; ++i) {
        auto *r = new QRadioButton(T(words[i]), this);
        Named(r, 1117 + i)->setGeometry(kLeft + i * 95, y, 95, 20);
        m_pSalutation->addButton(r, i);
        // The signal is clicked and not toggled: clicked is not emitted by setChecked, so filling
        // the page from the profile in OnSetActive does not write anything back to it.
        connect(r, &QRadioButton::clicked, this, [this, i] { OnSalutation(i); });
    }
    y += 26;
    struct Row {
        int label;
        TextKey key;
        int edit;
    };
    const Row rows[] = {{1037, TextKey::Bestellen1Text6, 1120}, {1042, TextKey::Bestellen1Text7, 1121},
                        {1039, TextKey::Bestellen1Text5, 1122}, {1046, TextKey::Bestellen1Text8, 1123},
                        {1048, TextKey::Bestellen1Text9, 1124}, {1050, TextKey::Bestellen1Text10, 1125}};
    for (const Row &r : rows) {
        Label(r.label, r.key, kLeft, y, 100);
        Edit(r.edit, kLeft + 105, y, 200);
        y += 25;
    }
    Label(1073, TextKey::Bestellen1Text11, kLeft, y, 100);
    auto *land = new QComboBox(this);
    Named(land, 1015)->setGeometry(kLeft + 105, y, 200, 22);
    y += 25;
    const Row more[] = {{1074, TextKey::Bestellen1Text12, 1098}, {1076, TextKey::Bestellen1Text13, 1126},
                        {1077, TextKey::Bestellen1Text14, 1127}};
    for (const Row &r : more) {
        Label(r.label, r.key, kLeft, y, 100);
        Edit(r.edit, kLeft + 105, y, 200);
        y += 25;
    }
    auto *question = Label(1078, TextKey::Bestellen1Text15, kLeft, y, 300);
    question->setWordWrap(true);
    question->setGeometry(kLeft, y, 300, 34);
    y += 36;
    m_pInvoice = new QButtonGroup(this);
    auto *yes = new QRadioButton(T(TextKey::ButtonYes), this);
    Named(yes, 1043)->setGeometry(kLeft, y, 90, 20);
    auto *no = new QRadioButton(T(TextKey::ButtonNo), this);
    Named(no, 1044)->setGeometry(kLeft + 95, y, 90, 20);
    // Id 0 is "same address" and id 1 "other address". OnWizardNext tests for 1, and the same
    // meaning is stored under "Rechnung", so the two ids may not be swapped.
    m_pInvoice->addButton(yes, 0);
    m_pInvoice->addButton(no, 1);
    connect(yes, &QRadioButton::clicked, this, &CBestellen1::OnSameInvoiceAddress);
    connect(no, &QRadioButton::clicked, this, &CBestellen1::OnOtherInvoiceAddress);

    // The invoice address.
    auto *invoice = new QGroupBox(T(TextKey::Bestellen1Text16), this);
    Named(invoice, 1109)->setGeometry(kRight - 5, 84, 320, 300);
    invoice->lower();
    y = 108;
    Label(1115, TextKey::Bestellen1Text2, kRight, y, 300);
    y += 20;
    m_pInvoiceSalutation = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        auto *r = new QRadioButton(T(words[i]), this);
        Named(r, 1128 + i)->setGeometry(kRight + i * 95, y, 95, 20);
        m_pInvoiceSalutation->addButton(r, i);
        connect(r, &QRadioButton::clicked, this, [this, i] { OnInvoiceSalutation(i); });
    }
    y += 26;
    const Row invoiceRows[] = {{1113, TextKey::Bestellen1Text6, 1132}, {1114, TextKey::Bestellen1Text7, 1133},
                               {1116, TextKey::Bestellen1Text5, 1131}, {1108, TextKey::Bestellen1Text8, 1134},
                               {1110, TextKey::Bestellen1Text9, 1135}, {1111, TextKey::Bestellen1Text10, 1136}};
    for (const Row &r : invoiceRows) {
        Label(r.label, r.key, kRight, y, 100);
        Edit(r.edit, kRight + 105, y, 200);
        y += 25;
    }
    Label(1112, TextKey::Bestellen1Text11, kRight, y, 100);
    auto *invoiceLand = new QComboBox(this);
    Named(invoiceLand, 1016)->setGeometry(kRight + 105, y, 200, 22);

    // The position in the list must stay equal to the index into the document's country arrays,
    // because that index is what "Land" and "RechnungLand" store and what the payment page uses
    // for the country's code and flag. Sorting the lists or leaving out a country would make a
    // stored number name another country. The first empty name ends the list.
    for (int i = 0; i < CDrelmoDoc::kCountries && !m_doc.m_strCountries[i].isEmpty(); ++i) {
        land->addItem(m_doc.m_strCountries[i]);
        invoiceLand->addItem(m_doc.m_strCountries[i]);
    }
    // A language without a first salutation word has no salutations at all. The radio buttons are
    // hidden, not left out, since OnSetActive still checks one of them and OnWizardNext still
    // stores its value.
    if (T(TextKey::Bestellen1Text3).isEmpty())
        for (int id = 0; id < 3; ++id) {
            Ctl<QRadioButton>(1117 + id)->hide();
            Ctl<QRadioButton>(1128 + id)->hide();
        }
}

// The frame, labels, fields and country list follow the choice directly. The three salutation
// buttons have a second condition, the language's own salutation words; showing them with the rest
// would bring back buttons without a text.
void CBestellen1::ShowInvoiceBlock(bool show)
{
    for (int id : {1131, 1132, 1133, 1134, 1135, 1136, 1016, 1109, 1108, 1110, 1111, 1112, 1113, 1114, 1115, 1116})
        if (QWidget *w = findChild<QWidget *>(QString::number(id)))
            w->setVisible(show);
    const bool salutations = show && !T(TextKey::Bestellen1Text3).isEmpty();
    for (int id = 1128; id <= 1130; ++id)
        Ctl<QRadioButton>(id)->setVisible(salutations);
}

// The fields are filled from the profile each time the page comes up, so anything typed but not
// yet stored by OnWizardNext is replaced. Coming back from the payment page loses nothing, because
// Next had stored the page before.
void CBestellen1::OnSetActive()
{
    // The login page's caption decides about the way back: where the language leaves it empty, the
    // address page counts as the first and has no Back.
    SetButtons(T(TextKey::Bestellen0Caption).isEmpty() ? CWizardSheet::ButtonNext
                                                       : CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
    // A first order starts in the desktop's region where the shop ships there.
    Ctl<QComboBox>(1015)->setCurrentIndex(OrderPricing::StartCountryIndex(m_doc, QStringLiteral("Land")));
    Ctl<QComboBox>(1016)->setCurrentIndex(OrderPricing::StartCountryIndex(m_doc, QStringLiteral("RechnungLand")));
    const std::pair<int, const char *> texts[] = {
        {1120, "Vorname"},         {1121, "Name"},           {1122, "Firma"},         {1123, "Strasse"},
        {1124, "PLZ"},             {1125, "Ort"},            {1098, "Telefon"},       {1126, "Fax"},
        {1127, "Email"},           {1132, "RechnungVorname"}, {1133, "RechnungName"}, {1131, "RechnungFirma"},
        {1134, "RechnungStrasse"}, {1135, "RechnungPLZ"},    {1136, "RechnungOrt"}};
    for (const auto &[id, key] : texts)
        Ctl<QLineEdit>(id)->setText(profileText(key));
    const int invoiceSalutation = profileInt("RechnungAnrede");
    // The control number is 1128 plus the stored value, but only 1 and 2 are taken over. Any other
    // number, from a damaged profile for instance, checks the first button, so that one of the
    // three is chosen in every case.
    Ctl<QRadioButton>(invoiceSalutation == 1 ? 1129 : invoiceSalutation == 2 ? 1130 : 1128)->setChecked(true);
    const int salutation = profileInt("Anrede");
    Ctl<QRadioButton>(salutation == 1 ? 1118 : salutation == 2 ? 1119 : 1117)->setChecked(true);
    const bool other = profileInt("Rechnung") == 1;
    Ctl<QRadioButton>(other ? 1044 : 1043)->setChecked(true);
    // Checking a radio button from code does not emit clicked, so the slots that show or hide the
    // invoice block have not run and the block is set here.
    ShowInvoiceBlock(other);
}

void CBestellen1::OnSalutation(int value) { storeInt("Anrede", value); }
void CBestellen1::OnInvoiceSalutation(int value) { storeInt("RechnungAnrede", value); }
// Only the display changes at the click. The choice reaches "Rechnung" when OnWizardNext stores
// the page, unlike the salutations, which are stored at once.
void CBestellen1::OnSameInvoiceAddress() { ShowInvoiceBlock(false); }
void CBestellen1::OnOtherInvoiceAddress() { ShowInvoiceBlock(true); }

// All checks come before the first storeInt, so a refused page leaves the profile as it was, apart
// from salutations stored at their click. The first missing field ends the check with its own
// message. First name, name, street, postcode and town are required; the company is optional.
int CBestellen1::OnWizardNext()
{
    auto refuse = [this](TextKey key) {
        qb::messageBox(T(key));
        return kStay;
    };
    auto text = [this](int id) { return Ctl<QLineEdit>(id)->text(); };
    if (text(1120).isEmpty())
        return refuse(TextKey::MessagesStrings18);
    if (text(1121).isEmpty())
        return refuse(TextKey::MessagesStrings19);
    if (text(1123).isEmpty())
        return refuse(TextKey::MessagesStrings20);
    if (text(1124).isEmpty())
        return refuse(TextKey::MessagesStrings21);
    if (text(1125).isEmpty())
        return refuse(TextKey::MessagesStrings22);
    // One way to reach the customer is enough. With a telephone number the e-mail field is not
    // looked at; without one it must be filled and contain an "@", so "name.example" is refused
    // with a message different from the one for an empty field.
    if (text(1098).isEmpty()) {
        if (text(1127).isEmpty())
            return refuse(TextKey::MessagesStrings23);
        if (!text(1127).contains(QLatin1Char('@')))
            return refuse(TextKey::MessagesStrings24);
    }
    // Without a country the order would be priced as going abroad and name no
    // country: one is chosen first, and an empty list never overwrites the
    // country stored by an earlier order.
    const int country = Ctl<QComboBox>(1015)->currentIndex();
    const int invoiceCountry = Ctl<QComboBox>(1016)->currentIndex();
    const bool otherInvoice = m_pInvoice->checkedId() == 1;
    if (country < 0 || (otherInvoice && invoiceCountry < 0))
        return refuse(TextKey::MessagesCountryMissing);
    storeInt("Land", country);
    const std::pair<int, const char *> texts[] = {
        {1120, "Vorname"},         {1121, "Name"},           {1122, "Firma"},         {1123, "Strasse"},
        {1124, "PLZ"},             {1125, "Ort"},            {1098, "Telefon"},       {1126, "Fax"},
        {1127, "Email"},           {1132, "RechnungVorname"}, {1133, "RechnungName"}, {1131, "RechnungFirma"},
        {1134, "RechnungStrasse"}, {1135, "RechnungPLZ"},    {1136, "RechnungOrt"}};
    // The invoice fields are stored even while their block is hidden, so an address typed earlier
    // is there again when the customer changes the choice. Whoever reads these keys must therefore
    // look at "Rechnung" first; filled invoice keys alone do not mean that the invoice goes
    // elsewhere.
    for (const auto &[id, key] : texts)
        storeText(key, text(id));
    if (invoiceCountry >= 0)
        storeInt("RechnungLand", invoiceCountry);
    // checkedId() is -1 when no button of the group is checked; the profile then gets 0, the first
    // salutation, and never a negative value.
    storeInt("Anrede", qMax(0, m_pSalutation->checkedId()));
    storeInt("Rechnung", otherInvoice ? 1 : 0);

    // A number already used in the order folder is never taken again: the
    // older order's files would be overwritten.
    const QString number = OrderNumber::Make(qb::now().time(), profileText("Vorname"), profileText("Name"));
    const int type = m_doc.m_nProductType;
    // The number is made again on every successful Next from this page, from the current time and
    // the names just stored, so the names have to be in the profile before. The payment page, the
    // confirmation, the order files, the save dialog and the instructions all read this member and
    // agree as long as the customer does not pass this page again. The extensions are those of the
    // files an order may leave in the folder.
    m_strOrderNumber = OrderNumber::MakeUnique(
        number, OrderPacking::OrderFolder(m_doc),
        {qb::orderArchiveExtension(type), QStringLiteral(".qbu"), OrderPacking::PackedExtension(type)});
    return kDefaultStep;
}

// ---------------------------------------------------------------- page 2: payment

CBestellen2::CBestellen2(CDrelmoDoc &doc) : COrderPage(doc, 2)
{
    m_caption = TextKey::Bestellen2Caption;
    m_subtitle = TextKey::Bestellen2Text1;
}

void CBestellen2::OnInitPage()
{
    auto *box = new QGroupBox(this);
    Named(box, 1137)->setGeometry(kLeft - 5, 84, 640, 135);
    box->lower();
    int y = 100;
    Label(1140, TextKey::Bestellen2Text2, kLeft, y, 220);
    auto *customer = Edit(1144, kLeft + 225, y, 200);
    // Capitals are forced while typing. textEdited comes from the user's input only, so the
    // setText inside does not call this again. setText moves the cursor to the end, which is why
    // it is put back: a "b" typed between "A" and "C" gives "ABC" with the cursor still behind the
    // "B".
    connect(customer, &QLineEdit::textEdited, customer, [customer](const QString &t) {
        const int pos = customer->cursorPosition();
        customer->setText(t.toUpper());
        customer->setCursorPosition(pos);
    });
    y += 26;
    Label(1141, TextKey::Bestellen2Text4, kLeft, y, 220);
    Edit(1145, kLeft + 225, y, 200);
    y += 26;
    auto *vatLabel = new QLabel(T(TextKey::Bestellen4Text15), this);
    Named(vatLabel, 1142)->setGeometry(kLeft, y, 220, 20);
    Edit(1014, kLeft + 225, y, 200);
    y += 26;
    auto *kindLabel = new QLabel(T(TextKey::Bestellen4Text18), this);
    Named(kindLabel, 1143)->setGeometry(kLeft, y, 220, 20);
    auto *kind = new QComboBox(this);
    Named(kind, 1147)->setGeometry(kLeft + 225, y, 420, 22);
    // The item's data, not its position, says what is shown: ShowPaymentControls reads 0 as direct
    // debit and 4 as payment in advance.
    kind->addItem(T(TextKey::Bestellen2Text5), 0);
    connect(kind, &QComboBox::currentIndexChanged, this, [] { /* the payment kind changes nothing */ });

    auto *account = new QGroupBox(this);
    Named(account, 1138)->setGeometry(kLeft - 5, 225, 640, 125);
    account->lower();
    y = 235;
    // The account fields, each marked as required before its colon.
    const std::pair<int, TextKey> fields[] = {{1314, TextKey::Bestellen2Text10},
                                              {1316, TextKey::Bestellen2Text14},
                                              {1317, TextKey::Bestellen2Text6},
                                              {1318, TextKey::Bestellen2Text13}};
    // These numbers do not run in step with the labels: label 1316 belongs to field 1319, 1317 to
    // 1320 and 1318 to 1321. The order is account holder, IBAN, BIC and bank name, and the summary
    // and the description lines read the fields in the same order.
    const int edits[] = {1315, 1319, 1320, 1321};
    for (int i = 0; i < 4; ++i) {
        QString text = T(fields[i].second);
        // The star goes in front of a closing colon and otherwise at the end: "IBAN:" has five
        // characters, the star is inserted at 4 and gives "IBAN*:", while "IBAN" becomes "IBAN*".
        text.insert(text.endsWith(QLatin1Char(':')) ? text.size() - 1 : text.size(), QLatin1Char('*'));
        auto *l = new QLabel(text, this);
        Named(l, fields[i].first)->setGeometry(kLeft, y, 220, 20);
        Edit(edits[i], kLeft + 225, y, 300);
        y += 26;
    }

    // The shop's bank data, shown for payment in advance.
    auto *shop = new QGroupBox(this);
    Named(shop, 1139)->setGeometry(kLeft - 5, 355, 640, 175);
    shop->lower();
    y = 365;
    const std::pair<int, TextKey> labels[] = {
        {1034, TextKey::Bestellen2Text10}, {1037, TextKey::Bestellen2Text11}, {1039, TextKey::Bestellen2Text12},
        {1042, TextKey::Bestellen2Text13}, {1046, TextKey::Bestellen2Text6},  {1048, TextKey::Bestellen2Text14}};
    // The values get the numbers 1148 to 1153 in row order. LoadShopBankData fills them by number
    // as company, account, bank code, bank name, BIC and IBAN, so changing the order of the labels
    // needs the same change there.
    for (int i = 0; i < 6; ++i) {
        Label(labels[i].first, labels[i].second, kLeft, y, 220);
        Value(1148 + i, kLeft + 225, y, 400);
        y += 22;
    }
    Label(1050, TextKey::Bestellen2Text15, kLeft, y, 600);
    y += 22;
    Label(1073, TextKey::Bestellen2Text16, kLeft, y, 600);
    // The order number shares the line of the last of the six rows above, at 365 + 22 * 5 = 475,
    // to the right of the value there.
    Label(1074, TextKey::Bestellen2Text17, kLeft + 300, 365 + 22 * 5, 120)->hide();
    Value(1154, kLeft + 425, 365 + 22 * 5, 200);
    ShowPaymentControls(0);
}

// Shows either the customer's account fields or the shop's bank data, never both. An entry outside
// the list counts as data 0, direct debit; an entry whose data is neither 0 nor 4 leaves the page
// as it stands.
void CBestellen2::ShowPaymentControls(int entry)
{
    auto *kind = Ctl<QComboBox>(1147);
    const int data = entry >= 0 && entry < kind->count() ? kind->itemData(entry).toInt() : 0;
    if (data != 0 && data != 4)
        return;
    const bool debit = data == 0;
    for (int id : {1314, 1315, 1316, 1317, 1318, 1319, 1320, 1321, 1138})
        if (QWidget *w = findChild<QWidget *>(QString::number(id)))
            w->setVisible(debit);
    for (int id : {1034, 1037, 1039, 1042, 1046, 1048, 1050, 1073, 1074, 1139, 1148, 1149, 1150, 1151, 1152, 1153, 1154})
        if (QWidget *w = findChild<QWidget *>(QString::number(id)))
            w->setVisible(!debit);
}

QString CBestellen2::ShopFolder(int code) const
{
    return QFileInfo(ShopData::FileForCountryCode(m_doc, code)).path();
}

// Fills the shop's labels from the shop file that belongs to the customer. Without a file name, or
// when the file cannot be read, the user gets a message, the labels keep their earlier text and
// the result is false. OnSetActive does not use the result, so the customer can still go on to pay
// by direct debit.
bool CBestellen2::LoadShopBankData()
{
    const QString file = ShopData::FileForCustomer(m_doc);
    ShopData shop;
    if (file.isEmpty() || !shop.Read(file)) {
        qb::messageBox(T(TextKey::MessagesStrings32));
        return false;
    }
    Ctl<QLabel>(1148)->setText(shop.company);
    Ctl<QLabel>(1149)->setText(shop.account);
    Ctl<QLabel>(1150)->setText(shop.bankCode);
    Ctl<QLabel>(1151)->setText(shop.bankName);
    Ctl<QLabel>(1152)->setText(shop.bic + QLatin1Char(' '));
    Ctl<QLabel>(1153)->setText(shop.iban);
    return true;
}

// Everything that depends on the address is decided anew at each visit: whether a VAT id is asked
// for, whether the order goes abroad, which price catalogue is loaded and which shop's bank data
// appear. The customer may have gone back and changed the country or the invoice address since the
// last time.
void CBestellen2::OnSetActive()
{
    SetButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
    auto *vat = Ctl<QLineEdit>(1014);
    // The VAT id is taken out of the field first and put back only if the field is shown again. If
    // the address no longer calls for one, the hidden field stays empty, and with it the text that
    // OnWizardNext uses for net prices and that the order's lines are made from.
    const QString remembered = vat->text();
    vat->clear();
    vat->hide();
    Ctl<QLabel>(1142)->hide();
    m_bAbroad = false;
    auto *kind = Ctl<QComboBox>(1147);
    kind->clear();

    const bool other = profileInt("Rechnung") != 0;
    const int country = other ? profileInt("RechnungLand") : profileInt("Land");
    const QString company = other ? profileText("RechnungFirma") : profileText("Firma");
    const int salutation = other ? profileInt("RechnungAnrede") : profileInt("Anrede");
    const bool known = country >= 0 && country < CDrelmoDoc::kCountries;
    // An index outside the country arrays gives code 0 and no flag. The rest of the method then
    // handles it like a country with a code under 1000, without reading past the arrays.
    int code = known ? m_doc.m_nCountryCodes[country] : 0;
    const bool flag = known && m_doc.m_bCountryFlags[country];
    // Three things must come together: a company (salutation 2 or a company name), a country code
    // other than 1031 and the country's flag. A private customer in a flagged country is not
    // asked, and neither is a company with code 1031.
    if ((salutation == 2 || !company.isEmpty()) && code != 1031 && flag) {
        Ctl<QLabel>(1142)->show();
        vat->show();
        vat->setText(remembered);
    }
    // Codes under 1000 have no catalogue of their own here: the order is marked as going abroad
    // and priced from the catalogue of 1031. The mark must be set before the code is replaced, as
    // afterwards nothing tells such a country from 1031. The price page and the summary pass it on
    // for the shipping cost.
    if (code < 1000) {
        m_bAbroad = true;
        code = 1031;
    }
    if (m_doc.m_nProductType != ProductPhotoPrints)
        m_doc.LoadPriceCatalogue(code, CDrelmoDoc::ProductWord(m_doc.m_nProductType));
    kind->insertItem(0, T(TextKey::Bestellen2Text5), 0);
    kind->setCurrentIndex(0);
    ShowPaymentControls(0);
    LoadShopBankData();
    Ctl<QLabel>(1154)->setText(Order()->m_pPage1->m_strOrderNumber);
    Ctl<QLineEdit>(1144)->setText(profileText("KundenNr"));

    // A voucher that came with the installation is offered until an order used it.
    const QString used = qb::Profile::getMakerValue(QStringLiteral("GS_valid")).trimmed();
    // Only the leading digits count: "1 x" reads as 1 and means used, while an empty value reads
    // as 0 and means not used. The limit of nine digits keeps the number at 999999999 at most,
    // inside an int; a longer one could overflow, and toInt would then return 0, the same as "not
    // used".
    qsizetype digits = 0;
    while (digits < used.size() && used[digits].isDigit() && digits < 9)
        ++digits;
    if (used.left(digits).toInt() == 0) {
        const QString code = qb::Profile::getMakerValue(QStringLiteral("Drelmo_Offline/Code"));
        if (!code.isEmpty()) {
            // The value is read as the registry's 127-character buffer would hold it.
            Ctl<QLineEdit>(1145)->setText(OrderWizardLines::SingleLine(code.left(127)));
            Ctl<QLineEdit>(1145)->setEnabled(false);
        }
    }
    Ctl<QLineEdit>(1144)->setEnabled(true);
}

// Decides on net prices and then checks the fields, the first failure keeping the page. The
// decision is kept in a member because the price page, the summary and the confirmation all have
// to calculate with the same one. A country index outside the arrays counts as not flagged.
int CBestellen2::OnWizardNext()
{
    const int country = OrderPricing::CustomerCountryIndex();
    const bool flag = country >= 0 && country < CDrelmoDoc::kCountries && m_doc.m_bCountryFlags[country];
    m_bNetPrices = OrderPricing::NetPrices(Ctl<QLineEdit>(1014)->text(), flag);
    auto refuse = [this](TextKey key) {
        qb::messageBox(T(key));
        return kStay;
    };
    const QString customer = Ctl<QLineEdit>(1144)->text();
    if (!customer.isEmpty()) {
        // The customer number may be left empty. If it is given, its length without surrounding
        // blanks must be 9 or 12; its characters are not examined here. A field holding only
        // blanks is not empty, has length 0 after trimming and is refused.
        const qsizetype n = customer.trimmed().size();
        if (n != 9 && n != 12)
            return refuse(TextKey::MessagesStrings25);
    }
    const QString voucher = Ctl<QLineEdit>(1145)->text();
    if (!voucher.isEmpty() && !CheckVoucherCode(voucher))
        return refuse(TextKey::MessagesStrings26);
    // The only payment kind offered is direct debit.
    const std::pair<int, TextKey> required[] = {{1315, TextKey::MessagesStrings27},
                                                {1319, TextKey::MessagesStrings28},
                                                {1320, TextKey::MessagesStrings29},
                                                {1321, TextKey::MessagesStrings30}};
    // Blanks alone do not fill a required field. The list's order decides which message appears
    // when several fields are missing, from the account holder down to the bank name.
    for (const auto &[id, key] : required)
        if (Ctl<QLineEdit>(id)->text().trimmed().isEmpty())
            return refuse(key);
    // This 3 belongs to the numbering that the "KZA" line is made from. It is not the combo box's
    // item data, where direct debit is 0.
    storeInt("Zahlungsart", 3);
    storeText("KundenNr", customer);
    return kDefaultStep;
}

// ---------------------------------------------------------------- page 3: prices

CBestellen3::CBestellen3(CDrelmoDoc &doc) : COrderPage(doc, 3)
{
    m_caption = TextKey::Bestellen3Caption;
    m_subtitle = TextKey::Bestellen3Text1;
}

// Besides building the controls, this looks up the product's article and price column once, at the
// end. OnSetActive, CalculatePrice, OptionLine and OnWizardNext all work from that m_lookup, so it
// has to be filled before any of them runs.
void CBestellen3::OnInitPage()
{
    for (int i = 0; i < 3; ++i) {
        auto *box = new QGroupBox(this);
        Named(box, 1155 + i)->setGeometry(kLeft - 5, 84 + i * 150, 640, 140);
        box->lower();
    }
    const bool cards = m_doc.m_nProductType == ProductCards;
    Label(1034, TextKey::Bestellen3Text2, kLeft, 100, 180);
    auto *product = Value(1158, kLeft + 185, 100, 440);
    product->setGeometry(kLeft + 185, 100, 440, 40);
    product->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label(1037, TextKey::Bestellen3Text3, kLeft, 145, 180);
    // Control numbers are unique within one page only: 1014 is the quantity here and the VAT id on
    // the payment page. A lookup from another page must go through the right page's Ctl.
    auto *quantity = Edit(1014, kLeft + 185, 145, 60);
    // The validator limits typing to 99999, but it lets through 0 and, while the user edits, an
    // empty field. Both reach OnChangeQuantity, which turns them into 1.
    quantity->setValidator(new QIntValidator(0, 99999, quantity));
    auto *spin = new QSpinBox(this);
    Named(spin, 1099)->setGeometry(kLeft + 250, 145, 20, 20);
    spin->setRange(1, 99);
    spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // Set before the signal is connected. Otherwise the handler would calculate a price at once,
    // while the price labels and m_lookup do not exist yet.
    quantity->setText(QStringLiteral("1"));
    connect(quantity, &QLineEdit::textChanged, this, &CBestellen3::OnChangeQuantity);
    connect(spin, &QSpinBox::valueChanged, this, [this, quantity](int v) {
        if (!m_bUpdating)
            quantity->setText(QString::number(v));
    });
    Label(1039, TextKey::Bestellen3Text4, kLeft, 175, 180);
    Value(1161, kLeft + 185, 175);
    // A framed canvas: the frame the frame dialog priced, on its own line.
    Label(1052, TextKey::Bestellen3Text13, kLeft, 200, 180);
    Value(1166, kLeft + 185, 200, 440);

    Label(1042, TextKey::Bestellen3Text5, kLeft, 250, 180);
    Value(1159, kLeft + 185, 250, 440);
    Label(1046, TextKey::Bestellen3Text6, kLeft, 275, 180);
    Value(1160, kLeft + 185, 275);
    Label(1048, TextKey::Bestellen3Text7, kLeft, 300, 180);
    // For cards the numbers 1162 and 1163 change places between this row and the one at 400.
    // CalculatePrice swaps them in the same way, so this row always shows the shipping cost and
    // the lower one the envelopes for cards or the discount for other products. Changing only one
    // of the two places would put amounts beside the wrong labels.
    Value(cards ? 1163 : 1162, kLeft + 185, 300);

    Label(1050, cards ? TextKey::Bestellen3Text12 : TextKey::Bestellen3Text8, kLeft, 400, 180);
    Value(cards ? 1162 : 1163, kLeft + 185, 400);
    Label(1073, TextKey::Bestellen3Text9, kLeft, 425, 180);
    Value(1164, kLeft + 185, 425);
    Label(1074, TextKey::Bestellen3Text10, kLeft, 460, 180);
    Value(1165, kLeft + 185, 460)->setStyleSheet(QStringLiteral("font-weight: bold"));
    Label(1076, TextKey::Bestellen3Text11, kLeft, 490, 600)->setWordWrap(true);
    // Prices without VAT say so beside the total.
    Value(1167, kLeft + 330, 460, 300)->setText(T(TextKey::Bestellen3Net));
    // For cards the quantity is not the customer's choice on this page. The hidden field keeps its
    // "1", so the calculation runs with 1 and the number of envelopes comes from the wizard
    // start's option count.
    if (cards)
        for (int id : {1037, 1039, 1014, 1099})
            findChild<QWidget *>(QString::number(id))->hide();
    if (cards) // the unit price goes with the product line
        Ctl<QLabel>(1161)->move(kLeft + 185, 145);

    const CBestellen0 *start = Order()->m_pPage0;
    const bool framed = m_doc.m_nProductType == ProductPoster && !start->m_strOption.trimmed().isEmpty();
    for (int id : {1052, 1166})
        findChild<QWidget *>(QString::number(id))->setVisible(framed);
    m_lookup = OrderPricing::Find(m_doc, start->OptionArticle(), start->m_nOptionCount, T(TextKey::MainText39),
                                  T(TextKey::Bestellen3Pieces));
    m_nArticle = m_lookup.article;
    m_nPriceColumn = m_lookup.column;
    m_strProduct = m_lookup.product;
    product->setText(m_lookup.label);
}

// The payment page can be changed and left again, so the unit price, voucher and net price note
// are renewed on each visit. The voucher's amount must be known before CalculatePrice at the end,
// which takes it from m_fVoucher.
void CBestellen3::OnSetActive()
{
    SetButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
    const CBestellen2 *pay = Order()->m_pPage2;
    // The delivery time needs just an article, while a unit price needs an article and a price
    // column. A product with an article but no column therefore still shows its delivery time
    // beside a "-" for the price.
    if (m_lookup.article >= 0)
        Ctl<QLabel>(1160)->setText(m_doc.m_articles[m_lookup.article].m_strDeliveryTime);
    Ctl<QLabel>(1161)->setText(
        m_lookup.Found()
            ? qb::priceText(m_doc, OrderPricing::UnitPrice(m_doc, m_lookup, pay->m_bNetPrices))
            : QStringLiteral("-"));
    const QString voucher = pay->Ctl<QLineEdit>(1145)->text();
    // An empty field sets the amount back to 0, or the deduction of a voucher removed since the
    // last visit would remain in the total.
    if (voucher.isEmpty())
        m_fVoucher = 0;
    else
        OrderPricing::VoucherAmount(voucher, &m_fVoucher);
    Ctl<QLabel>(1164)->setText(qb::deductionText(m_doc, m_fVoucher));
    Ctl<QLabel>(1167)->setVisible(pay->m_bNetPrices);
    auto *quantity = Ctl<QLineEdit>(1014);
    int n = quantity->text().toInt();
    if (n <= 0) {
        n = 1;
        quantity->setText(QStringLiteral("1"));
    }
    CalculatePrice(n);
}

// Keeps the typed quantity, the arrows and the prices in step. An empty field or 0 becomes 1 in
// the field itself, so a price always belongs to at least one piece.
void CBestellen3::OnChangeQuantity()
{
    auto *quantity = Ctl<QLineEdit>(1014);
    if (!quantity || m_bUpdating)
        return;
    int n = quantity->text().toInt();
    if (n <= 0) {
        n = 1;
        m_bUpdating = true;
        quantity->setText(QStringLiteral("1"));
        m_bUpdating = false;
    }
    // The arrows stop at 99, the field does not. With 250 typed, the spin box is set to 99 and
    // emits valueChanged; without the flag that would write 99 back into the field. The price is
    // calculated from n, so it is the one for 250.
    m_bUpdating = true;
    Ctl<QSpinBox>(1099)->setValue(qBound(1, n, 99));
    m_bUpdating = false;
    CalculatePrice(n);
}

// Shows the figures for n pieces and keeps them in members as well. The summary's option line and
// the confirmation's inputs are taken from those members, so they match what this page showed
// last.
void CBestellen3::CalculatePrice(int n)
{
    const CBestellen2 *pay = Order()->m_pPage2;
    const CBestellen0 *start = Order()->m_pPage0;
    if (!m_lookup.Found()) {
        // No article or no column: there is no price to show or to order at.
        for (int id : {1159, 1162, 1163, 1165, 1166})
            Ctl<QLabel>(id)->setText(QStringLiteral("-"));
        // The sums of an earlier calculation are cleared too, not just the labels. With no option
        // pieces, OptionLine returns an empty text and the summary leaves out that row.
        m_fTotal = m_fDiscount = m_fOptionTotal = 0;
        m_nOptionPieces = 0;
        m_fUnit = 0;
        return;
    }
    const OrderPricing::Figures f = OrderPricing::Calculate(m_doc, m_lookup, n, pay->m_bNetPrices, pay->m_bAbroad,
                                                            m_fVoucher, start->OptionArticle(), start->m_nOptionCount);
    Ctl<QLabel>(1159)->setText(qb::shippingText(m_doc, f.shippingName, f.shipping));
    m_fUnit = f.unit;
    m_fDiscount = f.discount;
    m_fOptionTotal = f.optionTotal;
    m_nOptionPieces = f.optionPieces;
    if (m_doc.m_nProductType == ProductCards) {
        Ctl<QLabel>(1162)->setText(qb::priceText(m_doc, f.optionTotal));
        Ctl<QLabel>(1163)->setText(qb::priceText(m_doc, f.shipping));
    } else {
        Ctl<QLabel>(1162)->setText(qb::priceText(m_doc, f.shipping));
        // The second percent sign is printed as it is, because arg() replaces only a percent sign
        // followed by a digit: with 10 percent the text begins "10% = " and the amount follows.
        Ctl<QLabel>(1163)->setText(QStringLiteral("%1% = %2").arg(f.discountPercent).arg(qb::priceText(m_doc, f.discount)));
    }
    if (m_doc.m_nProductType == ProductPoster) {
        // "Rahmen Eiche: 24,95 EUR"; for more canvases "Rahmen Eiche (2 x 24,95 EUR): 49,90 EUR".
        const QString name = m_lookup.optionName.isEmpty() ? start->m_strOption : m_lookup.optionName;
        const QString each = f.optionPieces > 1 ? QStringLiteral(" (%1 x %2)").arg(f.optionPieces).arg(qb::priceText(m_doc, f.optionUnit))
                                                : QString();
        // All three parts go into one arg() call, which replaces them in a single pass. In chained
        // calls, a "%2" inside the option's name would itself be taken for a place to fill.
        Ctl<QLabel>(1166)->setText(QStringLiteral("%1%2: %3").arg(name, each, qb::priceText(m_doc, f.optionTotal)));
    }
    // The total is kept exactly as it is shown, so the confirmation receives the same figure the
    // customer saw here.
    m_fTotal = f.totalShown;
    Ctl<QLabel>(1165)->setText(qb::priceText(m_doc, f.totalShown));
    update(QRect(480, 450, 120, 100));
}

// The text for the summary's option row, made from the pieces and the sum that CalculatePrice left
// behind. An empty text means that there is no option, and the summary hides the row by it. The
// name falls back to the wizard start's option text in the same way as on the price page.
QString CBestellen3::OptionLine() const
{
    if (m_nOptionPieces <= 0)
        return QString();
    const QString name = m_lookup.optionName.isEmpty() ? Order()->m_pPage0->m_strOption : m_lookup.optionName;
    return OrderPricing::OptionLine(m_doc, name, m_nOptionPieces, T(TextKey::Bestellen3Pieces), m_fOptionTotal);
}

// This is where an order without an article or price column stops. The quantity is copied at Next;
// the summary, the confirmation and the order's lines read this copy and not the field.
int CBestellen3::OnWizardNext()
{
    if (!m_lookup.Found()) {
        qb::messageBox(T(TextKey::MessagesStrings31));
        return kStay;
    }
    m_strQuantity = Ctl<QLineEdit>(1014)->text();
    return kDefaultStep;
}

// ---------------------------------------------------------------- page 4: summary

CBestellen4::CBestellen4(CDrelmoDoc &doc) : COrderPage(doc, 4)
{
    m_caption = TextKey::Bestellen4Caption;
    m_subtitle = TextKey::Bestellen4Text1;
}

namespace {
// The summary's rows from the top: label, its text, the value beside it. The
// envelopes' or frame's row follows the quantity.
struct SummaryRow {
    int label;
    TextKey key;
    int value;
};
// A column of labels as wide as its widest text needs, `least` at the least:
// a label cut at its edge ("Customer number" without its colon) reads as
// another word.
int labelColumnWidth(const std::vector<QLabel *> &labels, int least)
{
    int width = least;
    // Each label needs its text, its margin on both sides and one pixel more. With a least width
    // of 110, a text 118 wide and no margin make the column 119.
    for (const QLabel *l : labels)
        width = std::max(width, l->fontMetrics().horizontalAdvance(l->text()) + l->margin() * 2 + 1);
    return width;
}
// The order of this list is the order on the page. OnInitPage creates the controls from it and
// PlaceSummaryRows arranges them from it, so a new row belongs here and also needs its text set in
// OnSetActive.
std::vector<SummaryRow> summaryRows(int productType)
{
    return {{1034, TextKey::Bestellen4Text3, 1176},
            {1037, TextKey::Bestellen4Text4, 1177},
            {1052, productType == ProductCards ? TextKey::Bestellen3Text12 : TextKey::Bestellen3Text13, 1196},
            {1039, TextKey::Bestellen4Text5, 1178},
            {1042, TextKey::Bestellen4Text6, 1179},
            {1046, TextKey::Bestellen4Text7, 1180},
            {1048, TextKey::Bestellen4Text8, 1181},
            {1050, TextKey::Bestellen4Text9, 1182},
            {1073, TextKey::Bestellen4Text10, 1183},
            {1074, TextKey::Bestellen4Text11, 1184},
            {1076, TextKey::Bestellen4Text12, 1185},
            {1077, TextKey::Bestellen4Text13, 1186},
            {1078, TextKey::Bestellen4Text14, 1187},
            {1080, TextKey::Bestellen4Text15, 1189},
            {1084, TextKey::Bestellen4Text16, 1188},
            {1086, TextKey::Bestellen4Text17, 1190},
            {1171, TextKey::Bestellen4Text18, 1191}};
}
} // namespace

// The left rows get provisional places, 20 apart. Which of them are shown, and how high they are,
// is known only in OnSetActive, where PlaceSummaryRows arranges them again.
void CBestellen4::OnInitPage()
{
    auto *box = new QGroupBox(T(TextKey::Bestellen4Text2), this);
    Named(box, 1166)->setGeometry(kLeft - 5, 84, 640, 345);
    box->lower();
    int y = 100;
    for (const SummaryRow &r : summaryRows(m_doc.m_nProductType)) {
        Label(r.label, r.key, kLeft, y, 110);
        // Product and shipping lines are long; the right column leaves them room.
        const bool wide = r.value == 1176 || r.value == 1177 || r.value == 1196 || r.value == 1190 || r.value == 1191;
        Value(r.value, kLeft + 115, y, wide ? 515 : 200);
        y += 20;
    }
    // The right column: the account, then the invoice address in its frame;
    // its values start where its widest label ends.
    const SummaryRow account[] = {{1172, TextKey::Bestellen2Text10, 1325},
                                  {1322, TextKey::Bestellen2Text14, 1326},
                                  {1323, TextKey::Bestellen2Text6, 1327},
                                  {1324, TextKey::Bestellen2Text13, 1328}};
    const SummaryRow invoiceRows[] = {{1108, TextKey::Bestellen4Text6, 1192},
                                      {1110, TextKey::Bestellen4Text8, 1193},
                                      {1111, TextKey::Bestellen4Text9, 1194},
                                      {1112, TextKey::Bestellen4Text10, 1195}};
    auto *invoice = new QGroupBox(T(TextKey::Bestellen1Text16), this);
    Named(invoice, 1170)->setGeometry(kRight - 5, 228, 320, 110);
    std::vector<QLabel *> rightLabels;
    y = 145;
    for (const SummaryRow &r : account) {
        rightLabels.push_back(Label(r.label, r.key, kRight, y, 100));
        y += 20;
    }
    y = 250;
    for (const SummaryRow &r : invoiceRows) {
        rightLabels.push_back(Label(r.label, r.key, kRight, y, 100));
        y += 20;
    }
    // The right labels are all created first, since the widest of them decides where the values
    // start. The values' right edge stays at kRight + 305 = 835: with labels 100 wide they start
    // at 635 and are 200 wide, with labels 140 wide they start at 675 and are 160 wide.
    const int rightLabelWidth = labelColumnWidth(rightLabels, 100);
    for (const auto *rows : {&account, &invoiceRows})
        for (const SummaryRow &r : *rows) {
            Ctl<QLabel>(r.label)->resize(rightLabelWidth, 20);
            Value(r.value, kRight + rightLabelWidth + 5, Ctl<QLabel>(r.label)->y(),
                  kRight + 305 - (kRight + rightLabelWidth + 5));
        }
    // Net prices say so here as on the price page.
    auto *net = Value(1329, kRight, 345, 310);
    net->setWordWrap(true);
    net->resize(310, 40);
    net->setText(T(TextKey::Bestellen3Net));
    auto *correct = new QCheckBox(T(TextKey::Bestellen4Text23), this);
    Named(correct, 1169)->setGeometry(kLeft, 440, 620, 20);
    auto *terms = new QCheckBox(T(TextKey::Bestellen4Text24), this);
    Named(terms, 1106)->setGeometry(kLeft, 462, 620, 20);
    auto *confirmation = new QPushButton(T(TextKey::Bestellen4Text25), this);
    Named(confirmation, 1167)->setGeometry(kLeft, 490, 200, 24);
    auto *readTerms = new QPushButton(T(TextKey::Bestellen4Text26), this);
    Named(readTerms, 1168)->setGeometry(kLeft + 210, 490, 200, 24);
    connect(confirmation, &QPushButton::clicked, this, &CBestellen4::OnShowConfirmation);
    connect(readTerms, &QPushButton::clicked, this, &CBestellen4::OnShowTerms);
    // Cards have no quantity of their own. Hiding the value is what counts for the layout:
    // PlaceSummaryRows skips a row whose value is hidden, and the rows below move up.
    if (m_doc.m_nProductType == ProductCards) {
        Ctl<QLabel>(1037)->hide();
        Ctl<QLabel>(1177)->hide();
    }
}

// Gathers the summary afresh on every visit: the address from the profile, the account, voucher
// and VAT id from the payment page's fields, and the product and option from the price page's
// members. Nothing can be edited here, so a correction means going back to the page concerned.
void CBestellen4::OnSetActive()
{
    SetButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext);
    const CBestellen2 *pay = Order()->m_pPage2;
    const CBestellen3 *prices = Order()->m_pPage3;
    auto set = [this](int id, const QString &t) { Ctl<QLabel>(id)->setText(t); };
    auto country = [this](int i) {
        return i >= 0 && i < CDrelmoDoc::kCountries ? m_doc.m_strCountries[i] : QString();
    };
    set(1176, prices->m_strProduct);
    set(1177, prices->m_strQuantity);
    // The envelopes or the frame, with their price, as the total has them.
    set(1196, prices->OptionLine());
    Ctl<QLabel>(1052)->setVisible(!prices->OptionLine().isEmpty());
    Ctl<QLabel>(1196)->setVisible(!prices->OptionLine().isEmpty());
    const int anrede = profileInt("Anrede");
    set(1178, T(anrede == 1 ? TextKey::Bestellen1Text4 : anrede == 2 ? TextKey::Bestellen1Text5 : TextKey::Bestellen1Text3));
    set(1179, profileText("Vorname") + QLatin1Char(' ') + profileText("Name"));
    set(1180, profileText("Firma"));
    set(1181, profileText("Strasse"));
    set(1182, profileText("PLZ") + QLatin1Char(' ') + profileText("Ort"));
    set(1183, country(profileInt("Land")));
    set(1184, profileText("Telefon"));
    set(1185, profileText("Fax"));
    set(1186, profileText("Email"));
    set(1187, profileText("KundenNr"));
    set(1189, pay->Ctl<QLineEdit>(1014)->text());
    // The VAT id is shown only where the payment page asked for one.
    const bool vatAsked = !pay->Ctl<QLineEdit>(1014)->isHidden();
    // The test above asks isHidden and not isVisible: the payment page is not the current page
    // now, so none of its controls is visible, while isHidden still tells whether the field itself
    // was hidden there.
    Ctl<QLabel>(1080)->setVisible(vatAsked);
    Ctl<QLabel>(1189)->setVisible(vatAsked);
    set(1188, pay->Ctl<QLineEdit>(1145)->text());
    QString shippingName;
    float cost = 0;
    OrderPricing::Shipping(m_doc, pay->m_bNetPrices, pay->m_bAbroad, &shippingName, &cost);
    set(1190, qb::shippingText(m_doc, shippingName, cost));
    set(1191, T(TextKey::Bestellen2Text5));
    const int fields[] = {1315, 1319, 1320, 1321};
    for (int i = 0; i < 4; ++i) {
        set(1325 + i, pay->Ctl<QLineEdit>(fields[i])->text());
        Ctl<QLabel>(1325 + i)->show();
    }
    const bool invoice = profileInt("Rechnung") == 1;
    for (int id : {1170, 1192, 1193, 1194, 1195, 1108, 1110, 1111, 1112})
        findChild<QWidget *>(QString::number(id))->setVisible(invoice);
    Ctl<QLabel>(1329)->setVisible(pay->m_bNetPrices);
    // The rows' texts and the visibility of both columns must be settled by now, because hidden
    // rows are skipped and wrapped texts decide the heights. The invoice texts may follow later,
    // as they sit in a frame of fixed size.
    PlaceSummaryRows();
    if (invoice) {
        set(1192, profileText("RechnungVorname") + QLatin1Char(' ') + profileText("RechnungName"));
        set(1193, profileText("RechnungStrasse"));
        set(1194, profileText("RechnungPLZ") + QLatin1Char(' ') + profileText("RechnungOrt"));
        set(1195, country(profileInt("RechnungLand")));
    }
}

// Arranges the rows in two steps: it measures the labels that are shown to find where the values
// start, then goes down the list and gives each row its width and height. Only the visible rows
// take up space. It works from the current visibility and texts, so it can be called again after
// any change.
void CBestellen4::PlaceSummaryRows()
{
    // What stands in the right column (the account, the invoice address, the
    // note on net prices): a
    // long row beside it keeps to the left column and wraps there, else it
    // would run into the account's words.
    std::vector<QRect> rightColumn;
    // The invoice address is represented by its frame 1170 alone, since its labels and values lie
    // inside. Hidden parts are left out, so that long rows may use the whole width where nothing
    // stands beside them.
    for (int id : {1172, 1322, 1323, 1324, 1325, 1326, 1327, 1328, 1170, 1329})
        if (auto *w = findChild<QWidget *>(QString::number(id)); w && !w->isHidden())
            rightColumn.push_back(w->geometry());
    // The values start where the widest label shown ends; the narrow ones
    // end before the right column, the long ones at the frame's edge.
    const std::vector<SummaryRow> rows = summaryRows(m_doc.m_nProductType);
    std::vector<QLabel *> labels;
    for (const SummaryRow &r : rows)
        if (!Ctl<QLabel>(r.value)->isHidden())
            labels.push_back(Ctl<QLabel>(r.label));
    // With the least label width of 110 the values start at 210 + 110 + 5 = 325. A wide row then
    // has 840 - 325 = 515, a narrow one 530 - 5 - 325 = 200, and a wide row beside the right
    // column 530 - 10 - 325 = 195.
    const int labelWidth = labelColumnWidth(labels, 110);
    const int x = kLeft + labelWidth + 5;
    // The rows shown follow each other without gaps.
    int y = 100;
    for (const SummaryRow &r : rows) {
        auto *value = Ctl<QLabel>(r.value);
        if (value->isHidden())
            continue;
        const bool wide = r.value == 1176 || r.value == 1177 || r.value == 1196 || r.value == 1190 || r.value == 1191;
        const int wideWidth = kLeft + 630 - x;
        int width = wide ? wideWidth : kRight - 5 - x;
        const auto besideRightColumn = [&](int w, int h) {
            const QRect row(x, y, w, h);
            return std::any_of(rightColumn.begin(), rightColumn.end(), [&](const QRect &c) { return c.intersects(row); });
        };
        // The test uses one line's height at the row's present y. The same shipping line can
        // therefore be 515 wide below the right column and 195 wide beside it, depending on how
        // many rows above it are shown.
        if (wide && besideRightColumn(width, 20))
            width = kRight - 10 - x;
        // Wrapping must be switched before the height is asked for, because heightForWidth gives a
        // label's wrapped height only while word wrap is on. A row that has its full width stays
        // on one line of 20.
        value->setWordWrap(width < wideWidth);
        const int height = std::max(20, value->wordWrap() ? value->heightForWidth(width) : 20);
        Ctl<QLabel>(r.label)->setGeometry(kLeft, y, labelWidth, 20);
        value->setGeometry(x, y, width, height);
        y += height;
    }
}

// Collects what the confirmation needs from the start, address, payment and price pages. The
// amounts are those CalculatePrice stored last, so the price page must have been shown before; the
// date is that of the moment the confirmation is opened.
OrderConfirmation::Inputs CBestellen4::ConfirmationInputs() const
{
    const CBestellen *o = Order();
    OrderConfirmation::Inputs in;
    in.orderNumber = o->m_pPage1->m_strOrderNumber;
    in.product = o->m_pPage3->m_strProduct;
    in.quantity = o->m_pPage3->m_strQuantity;
    in.article = o->m_pPage3->m_nArticle;
    in.column = o->m_pPage3->m_nPriceColumn;
    in.cards = o->m_pPage3->m_lookup.cards;
    in.net = o->m_pPage2->m_bNetPrices;
    in.abroad = o->m_pPage2->m_bAbroad;
    in.total = o->m_pPage3->m_fTotal;
    in.discount = o->m_pPage3->m_fDiscount;
    in.voucher = o->m_pPage3->m_fVoucher;
    in.optionTotal = o->m_pPage3->m_fOptionTotal;
    in.option = o->m_pPage0->OptionArticle();
    in.optionCount = o->m_pPage0->m_nOptionCount;
    in.date = qb::today();
    return in;
}

void CBestellen4::OnShowTerms()
{
    CBestellenAGB dlg(m_doc, 0, this);
    runDialog(dlg);
}

void CBestellen4::OnShowConfirmation()
{
    CBestell dlg(m_doc, ConfirmationInputs(), this);
    runDialog(dlg);
}

int CBestellen4::OnWizardNext()
{
    if (!Ctl<QCheckBox>(1169)->isChecked()) {
        qb::messageBox(T(TextKey::Bestellen4Text27));
        return kStay;
    }
    if (!Ctl<QCheckBox>(1106)->isChecked()) {
        qb::messageBox(T(TextKey::Bestellen4Text28));
        return kStay;
    }
    return kDefaultStep;
}

// ---------------------------------------------------------------- page 5: order files

CBestellen5::CBestellen5(CDrelmoDoc &doc) : COrderPage(doc, 5)
{
    m_caption = TextKey::Bestellen5Caption;
    m_subtitle = TextKey::Bestellen5Text1;
    m_bLogo = false;
}

void CBestellen5::OnInitPage()
{
    auto *panel = new QGroupBox(this);
    Named(panel, 1196)->setGeometry(kLeft - 5, 84, 640, 330);
    panel->lower();
    // A scale that is not set, 0 or less, counts as 1, or all the texts would collapse onto one
    // place without height. At scale 1 the first text stands at 210 + 45 - 40 = 215 and 84 + 45 -
    // 30 = 99.
    const float s = m_doc.m_fDpiScale > 0 ? m_doc.m_fDpiScale : 1.0f;
    const std::pair<TextKey, int> texts[] = {
        {TextKey::Bestellen5Text2, 45}, {TextKey::Bestellen5Text4, 175}, {TextKey::Bestellen5Text6, 240}};
    for (const auto &[key, y] : texts) {
        auto *l = new QLabel(T(key), this);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setGeometry(kLeft + int(45 * s) - 40, 84 + int(y * s) - 30, 600, int(60 * s));
    }
    auto *preview = new QPushButton(T(TextKey::Bestellen5Text3), this);
    Named(preview, 1197)->setGeometry(kLeft, 430, 240, 26);
    auto *create = new QPushButton(T(TextKey::Bestellen5Text5), this);
    Named(create, 1001)->setGeometry(kLeft + 250, 430, 240, 26);
    connect(preview, &QPushButton::clicked, this, &CBestellen5::OnPreview);
    connect(create, &QPushButton::clicked, this, &CBestellen5::OnCreateOrderFiles);
}

void CBestellen5::OnSetActive() { SetButtons(CWizardSheet::ButtonBack | CWizardSheet::ButtonNext); }

// The account, voucher and VAT id are read from the payment page's fields, because that page
// stores only the customer number and the payment kind in the profile. The address is not passed
// here; OrderWizardLines takes it from the profile itself.
QString CBestellen5::DescriptionText() const
{
    const CBestellen *o = Order();
    const CBestellen2 *pay = o->m_pPage2;
    OrderWizardLines::Inputs in;
    in.orderNumber = o->m_pPage1->m_strOrderNumber;
    in.voucher = pay->Ctl<QLineEdit>(1145)->text();
    in.accountHolder = pay->Ctl<QLineEdit>(1315)->text();
    in.iban = pay->Ctl<QLineEdit>(1319)->text();
    in.bic = pay->Ctl<QLineEdit>(1320)->text();
    in.bankName = pay->Ctl<QLineEdit>(1321)->text();
    in.vatId = pay->Ctl<QLineEdit>(1014)->text();
    in.quantity = o->m_pPage3->m_strQuantity;
    in.option = o->m_pPage0->m_strOption;
    in.optionCount = o->m_pPage0->m_nOptionCount;
    return OrderWizardLines::Lines(m_doc, in);
}

// Writes the order's files, and only a complete order lets the wizard go on. It runs on each Next
// and from the page's own button, so an order can be packed several times under the same number
// after the customer has gone back to a page behind the address.
int CBestellen5::OnWizardNext()
{
    // The copies the user saved to send later belong to the order packed
    // before: packing again takes them away, so the book is sent only as
    // packed last. The user is asked first and may keep them by staying.
    if (const QStringList copies = m_orders.CopiesForLater(); !copies.isEmpty()) {
        const QString question = qb::FormatText(T(TextKey::MessagesSavedCopyReplaced), {copies.join(QLatin1Char('\n'))},
                                                qb::SlashN::LineBreak);
        if (qb::messageBox(question, QString(), qb::MsgButtons::YesNo, qb::MsgIcon::Question) != qb::MsgResult::Yes)
            return kStay;
    }
    const QString folder = OrderPacking::OrderFolder(m_doc);
    // Without a work folder there is nothing to create. A folder that cannot be made is reported,
    // but the writing is still tried, and its result decides whether the wizard goes on.
    if (!m_doc.m_strWorkFolder.isEmpty() && !QDir().mkpath(folder))
        qb::messageBox(T(TextKey::MessagesStrings35), QStringLiteral("Nr. 5001"));
    const QString number = Order()->m_pPage1->m_strOrderNumber;
    m_strOrderFolder = folder;
    m_strOrderPath = folder + QLatin1Char('/') + number + qb::orderArchiveExtension(m_doc.m_nProductType);
    const OrderFiles::Result r = OrderFiles::Write(m_doc, folder, number, DescriptionText(), m_nFolderLimitMB);
    // The planned folder and path are replaced by those the writing reports, even when it failed.
    // The hand-over pages use m_strOrderPath for copying, burning, sending and the instructions,
    // so it has to name the file really written.
    m_strOrderFolder = r.orderFolder;
    m_strOrderPath = r.orderPath;
    if (!r.complete) {
        // Only a whole order may be handed over.
        m_nOrderSize = 0;
        // One message: one that said what to do is not followed by "try again".
        if (!r.told)
            qb::messageBox(T(TextKey::MessagesStrings34));
        return kStay;
    }
    m_nOrderSize = r.size;
    // Reached only with a complete order. The same m_orders object learns of copies made by
    // OnSendLater, and so the question at the top can name them when the order is packed again.
    m_orders.Written(r.orderPath);
    return kDefaultStep;
}

// The button does the same as Next and turns the page itself. When OnWizardNext refuses, it has
// already told the user why or been told to stay, and the page does not change.
void CBestellen5::OnCreateOrderFiles()
{
    if (OnWizardNext() != kStay && Sheet())
        Sheet()->SetActivePage(6);
}

void CBestellen5::OnPreview()
{
    if (const auto &h = GetOrderWizardHooks(); h.preview)
        h.preview(m_doc);
}

// ---------------------------------------------------------------- page 6: hand-over

CBestellen6::CBestellen6(CDrelmoDoc &doc) : COrderPage(doc, 6)
{
    m_caption = TextKey::Bestellen6Caption;
    m_subtitle = TextKey::Bestellen6Text1;
}

void CBestellen6::OnInitPage()
{
    auto *panel = new QGroupBox(this);
    Named(panel, 1198)->setGeometry(kLeft - 5, 84, 640, 440);
    panel->lower();
    const float s = m_doc.m_fDpiScale > 0 ? m_doc.m_fDpiScale : 1.0f;
    struct Line {
        int y;
        bool bold;
        TextKey key;
        int width;
        const char *name;
    };
    const Line lines[] = {{10, true, TextKey::Bestellen6Text2, 350, "size"},
                          {50, true, TextKey::Bestellen6Text3, 350, nullptr},
                          {68, false, TextKey::Bestellen6Text4, 300, "time"},
                          {170, true, TextKey::Bestellen6Text6, 350, nullptr},
                          {190, false, TextKey::Bestellen6Text7, 330, nullptr},
                          {300, true, TextKey::Bestellen6Text9, 350, nullptr},
                          {320, false, TextKey::Bestellen6Text10, 330, nullptr},
                          {340, true, TextKey::Bestellen6Text11, 350, nullptr}};
    for (const Line &l : lines) {
        // A line with a name is filled later: its label starts empty, and OnSetActive finds it
        // under "size" or "time" and sets the text, as the order's size is not known when the page
        // is built. The key in its row is not used here; OnSetActive uses the same one as its
        // pattern.
        auto *label = new QLabel(l.name ? QString() : T(l.key), this);
        if (l.name)
            label->setObjectName(QLatin1String(l.name));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (l.bold)
            label->setStyleSheet(QStringLiteral("font-weight: bold"));
        label->setGeometry(kLeft + int(60 * s) - 50, 90 + int(l.y * s), int(l.width * s) + 80, 40);
    }
    struct Button {
        int id;
        TextKey key;
        int y;
    };
    // Each button beside the heading of its way.
    const Button buttons[] = {{1199, TextKey::Bestellen6Text5, 90 + 170},
                              {1200, TextKey::Bestellen6Text8, 90 + 300},
                              {1201, TextKey::Bestellen6Text12, 90 + 340}};
    for (const Button &b : buttons) {
        auto *button = new QPushButton(T(b.key), this);
        Named(button, b.id)->setGeometry(kLeft + 380, b.y, 240, 26);
    }
    connect(Ctl<QPushButton>(1199), &QPushButton::clicked, this, &CBestellen6::OnSendByFtp);
    connect(Ctl<QPushButton>(1200), &QPushButton::clicked, this, &CBestellen6::OnSendLater);
    connect(Ctl<QPushButton>(1201), &QPushButton::clicked, this, &CBestellen6::OnSendByPost);
}

void CBestellen6::OnSetActive()
{
    // There is no Next on this page: the three buttons are the ways forward, since the last page
    // needs to know which one was taken.
    SetButtons(CWizardSheet::ButtonBack);
    const uint64_t size = Order()->m_pPage5->m_nOrderSize;
    m_strSizeText = OrderFiles::SizeText(T(TextKey::Bestellen6Text2), size,
                                         qb::DecimalSeparator(T(TextKey::MainDecimalSeparator)));
    m_strTimeText = OrderFiles::TimeText(T(TextKey::Bestellen6Text4), size);
    findChild<QLabel *>(QStringLiteral("size"))->setText(m_strSizeText);
    findChild<QLabel *>(QStringLiteral("time"))->setText(m_strTimeText);
}

void CBestellen6::OnSendByFtp()
{
    // The number for the way of sending: 1 for the transfer, 2 for the disc, 3 for a copy to send
    // later. The last page chooses its instructions and buttons by it when it comes up, so it is
    // set before the page is turned.
    m_nHandOver = 1;
    Sheet()->SetActivePage(7);
}

void CBestellen6::OnSendByPost()
{
    const CBestellen5 *files = Order()->m_pPage5;
    const auto &h = GetOrderWizardHooks();
    if (!h.burnCd)
        qb::reportMissingSeam("OrderWizardHooks::burnCd");
    // The way of sending is recorded only after the disc was made. If the hook is not there or
    // returns false, the user stays here and can choose another way.
    if (h.burnCd && h.burnCd(files->m_strOrderPath, files->m_nOrderSize)) {
        m_nHandOver = 2;
        Sheet()->SetActivePage(7);
    }
}

void CBestellen6::OnSendLater()
{
    CBestellen5 *files = Order()->m_pPage5;
    qb::FileDialogRequest req;
    req.save = true;
    req.initialName = QDir(m_doc.m_strWorkFolder).filePath(Order()->m_pPage1->m_strOrderNumber);
    req.filter = T(TextKey::Bestellen6Text13);
    const QString extension = qb::orderArchiveExtension(m_doc.m_nProductType);
    // The dialog's default extension is given without the leading dot, which mid(1) cuts off; the
    // full form with its dot is needed below for a name typed without one.
    req.defaultExtension = extension.mid(1);
    QString destination = qb::openFileDialog(req);
    if (destination.isEmpty())
        return;
    // A name typed without an extension gets the order file's, as the
    // project's save dialog gives a project its own.
    if (QFileInfo(destination).suffix().isEmpty())
        destination += extension;
    // A copy is registered so that packing the order again can ask about it. If the chosen place
    // is the order file itself, nothing was copied and nothing is registered, or the order's own
    // file would be treated as an old copy. Both cases then go on alike. A failure names the
    // destination, a cancelled copy says nothing, and both stay on this page.
    switch (OrderFiles::CopyForLater(m_doc, files->m_strOrderPath, destination)) {
    case OrderFiles::CopyResult::Copied:
        files->m_orders.CopiedForLater(destination);
        [[fallthrough]];
    case OrderFiles::CopyResult::SameFile: // the order already lies where it is to wait
        m_nHandOver = 3;
        // From here on the path names the file the user is to send, and the last page puts it into
        // the instructions in place of ****Path****.
        files->m_strOrderPath = destination;
        Sheet()->SetActivePage(7);
        return;
    case OrderFiles::CopyResult::Failed:
        qb::messageBox(T(TextKey::MessagesStrings36) + QLatin1Char('\n') + destination);
        return;
    case OrderFiles::CopyResult::Cancelled:
        return;
    }
}

// ---------------------------------------------------------------- page 7: sending

CBestellen7::CBestellen7(CDrelmoDoc &doc) : COrderPage(doc, 7)
{
    m_caption = TextKey::Bestellen7Caption;
    m_subtitle = TextKey::Bestellen7Text1;
}

void CBestellen7::OnInitPage()
{
    const float s = m_doc.m_fDpiScale > 0 ? m_doc.m_fDpiScale : 1.0f;
    auto *info = new QLabel(T(TextKey::Bestellen7Text2), this);
    Named(info, 1202)->setGeometry(kLeft - 5, 84, 640, int(60 * s));
    info->setWordWrap(true);
    info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    info->setStyleSheet(QStringLiteral("background: white; font-weight: bold; padding: 6px"));
    m_rtfInstructions = new QTextEdit(this);
    Named(m_rtfInstructions, 1032)->setGeometry(kLeft - 5, 84 + int(66 * s), 640, 300);
    m_rtfInstructions->setReadOnly(true);
    auto *print = new QPushButton(T(TextKey::Bestellen7Text3), this);
    Named(print, 1203)->setGeometry(kLeft - 5, 84 + int(66 * s) + 310, 200, 28);
    connect(print, &QPushButton::clicked, this, [this] { OnPrintInstructions(); });
    // The two send buttons share one place; only one of them is ever shown.
    m_btnHttp = new QPushButton(T(TextKey::Cart4Text10), this);
    Named(m_btnHttp, 1329)->setGeometry(kLeft + 395, 84 + int(66 * s) + 310, 240, 28);
    m_btnHttp->setEnabled(false);
    m_btnHttp->hide();
    connect(m_btnHttp, &QPushButton::clicked, this, &CBestellen7::OnSendHttp);
    m_btnAction = new QPushButton(this);
    Named(m_btnAction, 1065)->setGeometry(kLeft + 395, 84 + int(66 * s) + 310, 240, 28);
    connect(m_btnAction, &QPushButton::clicked, this, &CBestellen7::OnSendFtp);
}

// Maps the way of sending to its instructions. Any other value, such as 0 before a way was chosen,
// gives an empty name, which OnSetActive does not try to open.
QString CBestellen7::TemplateName(int handOver)
{
    switch (handOver) {
    case 1: return QStringLiteral("best_FTP_Vor.rtf");
    case 2: return QStringLiteral("best_CD_Vor.rtf");
    case 3: return QStringLiteral("best_FTPs_Vor.rtf");
    default: return QString();
    }
}

void CBestellen7::OnSetActive()
{
    // The voucher that came with the program counts as used from here on.
    qb::Profile::writeMakerValue(QStringLiteral("GS_valid"), QStringLiteral("1"));
    const int mode = Order()->m_pPage6->m_nHandOver;
    // With a transfer there is no Finish, because the order has not gone out yet; OnSendFtp ends
    // the sheet itself once the upload succeeded. The other two ways need nothing more from the
    // wizard, so the user may finish at any time.
    SetButtons(mode == 1 ? CWizardSheet::ButtonBack : (CWizardSheet::ButtonBack | CWizardSheet::ButtonFinish));
    // Finish, where shown, takes the place of Next, as on a wizard's last page.
    QPushButton *finish = Sheet()->Button(CWizardSheet::kIdFinish);
    QPushButton *next = Sheet()->Button(CWizardSheet::kIdNext);
    if (finish && next) {
        finish->setGeometry(next->geometry());
        finish->setVisible(mode != 1);
        next->setVisible(mode == 1);
    }
    m_btnAction->setText(mode == 2 ? T(TextKey::Bestellen7Text4) : T(TextKey::Cart4Text10));
    // The button has work in two modes only: it starts the transfer in mode 1 and prints the
    // address label in mode 2. For a copy to be sent later there is nothing to do, so it
    // disappears.
    m_btnAction->setEnabled(mode == 1 || mode == 2);
    m_btnAction->setVisible(mode == 1 || mode == 2);
    if (mode == 1) {
        // The shop's route: FTP through button 1065, or HTTP through 1329 at
        // the same place when the shop takes orders only by HTTP.
        const auto &h = GetOrderWizardHooks();
        // Without the hook the order goes by FTP, and the missing hook is reported.
        if (!h.sendsByHttp)
            qb::reportMissingSeam("OrderWizardHooks::sendsByHttp");
        const bool http = h.sendsByHttp && h.sendsByHttp();
        m_btnHttp->setEnabled(http);
        m_btnHttp->setVisible(http);
        m_btnAction->setEnabled(!http);
        m_btnAction->setVisible(!http);
    }

    // The instructions of the mode, with the order's path and number.
    QTextDocument *doc = m_rtfInstructions->document();
    doc->clear();
    QFile f(m_doc.m_strResFolder + TemplateName(mode));
    if (!TemplateName(mode).isEmpty() && f.open(QIODevice::ReadOnly)) {
        // At most 16 * 1024 * 1024 = 16777216 bytes are read, so an oversized file cannot fill the
        // memory. If the file cannot be opened, the error is shown and the text stays empty, but
        // the page and its send button still work.
        qb::RtfReader::toDocument(f.read(16 * 1024 * 1024), *doc);
    } else {
        qb::messageBox(f.fileName() + QStringLiteral(":\n") + f.errorString(), QLatin1String(CDrelmoDoc::kAppTitle),
                       qb::MsgButtons::Ok, qb::MsgIcon::Error);
    }
    // The placeholders are filled after loading and on every visit, because the path and number
    // may have changed. The document is cleared and read again each time, so the placeholders are
    // there to be found.
    OrderConfirmation::Replace(*doc, {{QStringLiteral("****Path****"), Order()->m_pPage5->m_strOrderPath},
                                      {QStringLiteral("****AufNr****"), Order()->m_pPage1->m_strOrderNumber}});
    // A new cursor stands at the document's start, so the instructions are shown from the top.
    m_rtfInstructions->setTextCursor(QTextCursor(doc));
}

// Undoes the exchange of Finish and Next made in OnSetActive. The buttons belong to the sheet and
// not to this page, so the change would otherwise remain on the pages before.
int CBestellen7::OnWizardBack()
{
    // The earlier pages go on with Next.
    if (QPushButton *finish = Sheet()->Button(CWizardSheet::kIdFinish))
        finish->hide();
    if (QPushButton *next = Sheet()->Button(CWizardSheet::kIdNext))
        next->show();
    return kDefaultStep;
}

bool CBestellen7::OnPrintInstructions()
{
    // The whole text, every page of it.
    return OrderConfirmation::Print(*m_rtfInstructions->document(), QStringLiteral("Anleitung"), this);
}

// One button with two tasks, told apart by the way of sending. After a failed transfer the sheet
// stays open and the user can press it again; only a success closes the wizard. Printing the label
// leaves it open too.
void CBestellen7::OnSendFtp()
{
    switch (Order()->m_pPage6->m_nHandOver) {
    case 1:
        if (SendByFtp()) {
            Sheet()->EndSheet(CWizardSheet::kResultFinish);
        }
        return;
    case 2:
        AddressLabel::PrintAddressLabel(m_doc);
        return;
    default:
        return;
    }
}

void CBestellen7::OnSendHttp()
{
    switch (Order()->m_pPage6->m_nHandOver) {
    case 1: {
        // The hook takes over completely: the sheet is not closed here afterwards, so ending the
        // wizard is left to it.
        if (const auto &h = GetOrderWizardHooks(); h.sendHttp) {
            h.sendHttp(*Order());
            return;
        }
        // No HTTP transfer in this program: nothing went out, and the report says so.
        qb::reportMissingSeam("OrderWizardHooks::sendHttp");
        qb::messageBox(HttpFailureReport(Order()->m_pPage5->m_strOrderPath, QString(), T(TextKey::FTPClientText18)));
        Sheet()->EndSheet(CWizardSheet::kResultFinish);
        return;
    }
    case 2:
        AddressLabel::PrintAddressLabel(m_doc);
        return;
    default:
        return;
    }
}

// Builds the message from the parts that are there. The path "a.x" and the failure "No reply" give
// "a.x", "No reply" and an empty line before the advice to try later; with both parts empty only
// the advice remains. A failure text of a single character is left out.
QString CBestellen7::HttpFailureReport(const QString &orderPath, const QString &failure, const QString &tryLater)
{
    QString text;
    if (!orderPath.isEmpty())
        text = orderPath + QLatin1Char('\n');
    if (failure.size() > 1)
        text += failure + QLatin1Char('\n');
    if (text.size() > 1)
        text += QStringLiteral("\r\n");
    return text + tryLater;
}

// Loads the account, connects, uploads with a progress window and then files the order away. Each
// failure before the end shows its own message and returns false with m_bSent still false, and the
// order file stays in its place for another try.
bool CBestellen7::SendByFtp()
{
    m_bSent = false;
    auto lines = [this](TextKey key) { return T(key).replace(QLatin1String("/n"), QLatin1String("\n")); };
    const QString order = Order()->m_pPage5->m_strOrderPath;
    const OrderFtpAccount account = OrderFtpAccount::Load();
    // The connection is not tried with an incomplete account. The message names the first server,
    // or the second one where the first is empty.
    if (!account.IsComplete()) {
        qb::messageBox(qb::NoConnectionText([this](TextKey k) { return T(k); },
                                            account.hosts[0].isEmpty() ? account.hosts[1] : account.hosts[0]),
                       QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
        return false;
    }
    OrderFtpUpload ftp(account);
    ftp.m_chooseServer = m_chooseFtpServer;
    QString why;
    const bool connected = ftp.Connect(&why);
    // Taken before the result is looked at, so the servers tried are known after a failed
    // connection as well.
    m_ftpServersTried = ftp.Tried();
    if (!connected) {
        // Both servers refused: the reason, and the user may try again.
        qb::messageBox(T(TextKey::FTPClientText7) + why);
        return false;
    }
    qb::ProgressRequest req;
    req.title = T(TextKey::Cart4Text10);
    req.cancelLabel = T(TextKey::ButtonCancel);
    req.background = m_doc.m_bmpProgress;
    auto progress = qb::createProgressWindow(req);
    progress->GoModal();
    progress->SetText(order);
    const bool sent = ftp.Upload(order, progress.get(), &why);
    // The progress window is modal, so it is closed before any of the message boxes below appears.
    // It must live until Upload returns, since Upload works with the bare pointer.
    progress.reset();
    ftp.Disconnect();
    if (!sent) {
        qb::messageBox(lines(TextKey::Bestellen7Text5), QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
        return false;
    }
    m_bSent = true;
    // The order has gone out: into the finished orders, so that the question
    // at closing time never sends it a second time.
    const QString finished = qb::finishedOrdersFolderFor(order);
    // The order has already arrived by now, so a folder that cannot be made is only reported.
    // Returning false here would keep the wizard open and offer the same order for sending again.
    if (!QDir().mkpath(finished))
        qb::messageBox(T(TextKey::MessagesStrings35), QStringLiteral("Nr. 5401"));
    qb::moveToFinishedOrders(order, finished);
    // The transfer list is given the path the order was sent from, not its new place among the
    // finished orders.
    m_doc.RemoveFromTransferList(order);
    qb::messageBox(lines(TextKey::MessagesStrings38), QString(), qb::MsgButtons::Ok, qb::MsgIcon::Information);
    return true;
}
