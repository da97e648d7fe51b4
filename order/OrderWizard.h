// The offline order wizard: the sheet "Bestellen" with its eight pages, from
// the (always passed over) login page through address, payment, prices,
// summary and order files to the hand-over. The pages share the customer's
// data through the profile section "Bestellung" and read the members of
// earlier pages through the sheet; nothing else keeps order state.
//
// What lies outside this library is reached through hooks that the designer
// installs: running a modal dialog (tests answer instead), the frame and
// envelope dialog of the wizard start, the project preview, the CD dialog and
// the HTTP sending of the order. Without them a modal dialog runs, the start
// dialog counts as confirmed without an option, and the CD dialog and the
// HTTP sending report that nothing was done. User-interface thread only.
#pragma once
#include "order/OrderFiles.h"
#include "order/OrderConfirmation.h"
#include "order/OrderPricing.h"
#include "platform/TextKeys.h"
#include "wizards/WizardSheet.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class CDrelmoDoc;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTextEdit;
class CBestellen;

struct OrderWizardHooks {
    // Runs a modal dialog and returns its result.
    std::function<int(QDialog &)> runDialog;
    // The frame (canvas posters) or envelope (cards) dialog before the sheet:
    // false when not confirmed; text and count are the chosen option.
    std::function<bool(CDrelmoDoc &, QString *text, int *count)> optionDialog;
    // The project preview of the order-files page.
    std::function<void(CDrelmoDoc &)> preview;
    // The CD dialog for an order sent by post: true when it ended with OK.
    std::function<bool(const QString &orderPath, uint64_t size)> burnCd;
    // The send page's HTTP transfer of the order (button 1329 in hand-over
    // mode 1), with its own report. Without it the page reports that the order
    // could not be sent and ends the wizard, the order staying where it is.
    std::function<void(CBestellen &sheet)> sendHttp;
    // Whether the shop takes orders by HTTP rather than FTP (shop.ini): the
    // send page then offers button 1329 in place of the FTP button.
    std::function<bool()> sendsByHttp;
};
void SetOrderWizardHooks(const OrderWizardHooks &hooks);
const OrderWizardHooks &GetOrderWizardHooks();

// Whether the wizard can take the document's product: photo prints have no
// catalogue to order by.
bool HasOfflineOrder(const CDrelmoDoc &doc);
// Starts the wizard on the document; always 0 (the sheet's result is not used).
// A product it cannot take (photo prints) is offered the shop's cart in its place.
int StartOrderWizard(CDrelmoDoc &doc);
// The envelope article named by the dialog's option text (qb::optionArticleName).
QString EnvelopeOption(const QString &dialogText);

// The look every order page shares: grey body, header band with caption,
// subtitle and picture, the step list on the left with the page's step in
// orange; Tab repaints; Cancel asks first.
class COrderPage : public CWizardPage {
    Q_OBJECT
public:
    COrderPage(CDrelmoDoc &doc, int index);
    CDrelmoDoc &Doc() const { return m_doc; }
    CBestellen *Order() const;
    QString T(TextKey key) const;
    bool OnQueryCancel() override;
    template <class W> W *Ctl(int id) const { return findChild<W *>(QString::number(id)); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    // Child widgets named after their control ids.
    QWidget *Named(QWidget *w, int id);
    QLabel *Label(int id, TextKey key, int x, int y, int w = 150);
    QLineEdit *Edit(int id, int x, int y, int w = 220);
    QLabel *Value(int id, int x, int y, int w = 260);
    void SetButtons(int flags);

    CDrelmoDoc &m_doc;
    int m_nIndex;
    TextKey m_caption, m_subtitle;
    bool m_bLogo = true;
};

class CBestellen0 : public COrderPage {
    Q_OBJECT
public:
    explicit CBestellen0(CDrelmoDoc &doc);
    bool m_bSkipLogin = false;
    QString m_strOption;        // what the order file names: the frame's entry, the envelope article
    int m_nOptionCount = 0;
    QString m_strOptionArticle; // the option's article id (qb::optionArticleKey), which prices it
    // The option as the prices find it: by its article id where known.
    QString OptionArticle() const { return m_strOptionArticle.isEmpty() ? m_strOption : m_strOptionArticle; }
    void OnInitPage() override;
    void OnSetActive() override;
};

class CBestellen1 : public COrderPage {
    Q_OBJECT
public:
    explicit CBestellen1(CDrelmoDoc &doc);
    QString m_strOrderNumber;
    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    void OnSalutation(int value);
    void OnInvoiceSalutation(int value);
    void OnSameInvoiceAddress();
    void OnOtherInvoiceAddress();

private:
    void ShowInvoiceBlock(bool show);
    QButtonGroup *m_pSalutation = nullptr, *m_pInvoiceSalutation = nullptr, *m_pInvoice = nullptr;
};

class CBestellen2 : public COrderPage {
    Q_OBJECT
public:
    explicit CBestellen2(CDrelmoDoc &doc);
    bool m_bAbroad = false;
    bool m_bNetPrices = false;
    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    bool LoadShopBankData();
    void ShowPaymentControls(int entry);
    static bool CheckVoucherCode(const QString &code) { return OrderPricing::CheckVoucherCode(code); }
    // The data folder ("res/<language>/") whose shop serves a country code.
    QString ShopFolder(int code) const;
};

class CBestellen3 : public COrderPage {
    Q_OBJECT
public:
    explicit CBestellen3(CDrelmoDoc &doc);
    int m_nArticle = 0;
    int m_nPriceColumn = 0;
    float m_fTotal = 0;
    double m_fUnit = 0; // the unit price as shown
    float m_fOptionTotal = 0;
    int m_nOptionPieces = 0; // the envelopes or frames m_fOptionTotal is for
    // "Elegant (Envelope cream) (20 pcs.): 9.90 EUR"; empty without an option.
    QString OptionLine() const;
    QString m_strQuantity;
    QString m_strProduct;
    float m_fVoucher = 0;
    float m_fDiscount = 0;
    OrderPricing::Lookup m_lookup;
    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    void OnChangeQuantity();
    void CalculatePrice(int n);

private:
    bool m_bUpdating = false;
};

class CBestellen4 : public COrderPage {
    Q_OBJECT
public:
    explicit CBestellen4(CDrelmoDoc &doc);
    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    void OnShowTerms();
    void OnShowConfirmation();
    OrderConfirmation::Inputs ConfirmationInputs() const;

private:
    // The summary's rows placed one below the other, as many lines high as
    // their texts take.
    void PlaceSummaryRows();
};

class CBestellen5 : public COrderPage {
    Q_OBJECT
public:
    explicit CBestellen5(CDrelmoDoc &doc);
    QString m_strOrderPath;
    QString m_strOrderFolder;
    uint64_t m_nOrderSize = 0;
    // Pictures beyond this many megabytes are laid loose into a folder order.
    uint64_t m_nFolderLimitMB = OrderFiles::kFolderLimitMB;
    // What this run of the wizard packed: packing again replaces it.
    OrderFiles::WizardOrders m_orders;
    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    void OnCreateOrderFiles();
    void OnPreview();
    // The description file's text for this order.
    QString DescriptionText() const;
};

class CBestellen6 : public COrderPage {
    Q_OBJECT
public:
    explicit CBestellen6(CDrelmoDoc &doc);
    QString m_strSizeText;
    QString m_strTimeText;
    int m_nHandOver = 0;
    void OnInitPage() override;
    void OnSetActive() override;
    void OnSendByFtp();
    void OnSendByPost();
    void OnSendLater();
};

// The send page: the instructions of the chosen hand-over (a template of the
// language folder with the order's path and number put in), their printing,
// and the action of the way chosen: sending the order by FTP to one of the
// shop's upload servers (mode 1) or printing the address label for the CD
// (mode 2). A sent order moves to the folder of finished orders, so it is
// never offered for sending again; the wizard then ends.
class CBestellen7 : public COrderPage {
    Q_OBJECT
public:
    explicit CBestellen7(CDrelmoDoc &doc);
    bool m_bSent = false;
    // The upload server tried first (0 or 1); random unless a test sets it.
    std::function<int()> m_chooseFtpServer;
    // The servers the last FTP send tried, in order.
    QList<int> m_ftpServersTried;
    QPushButton *m_btnAction = nullptr;   // 1065
    QPushButton *m_btnHttp = nullptr;     // 1329
    QTextEdit *m_rtfInstructions = nullptr; // 1032
    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardBack() override;
    // The instruction template of a hand-over mode ("" for none).
    static QString TemplateName(int handOver);
    void OnSendFtp();
    void OnSendHttp();
    // Prints the whole instructions; false when cancelled or failed.
    bool OnPrintInstructions();
    // The FTP transfer of mode 1: true when the order was sent.
    bool SendByFtp();
    // The report of an HTTP transfer that sent nothing: the order path, the
    // failure text when it says more than one character, FTPClientText18.
    static QString HttpFailureReport(const QString &orderPath, const QString &failure, const QString &tryLater);
};

class CBestellen : public CWizardSheet {
    Q_OBJECT
public:
    explicit CBestellen(CDrelmoDoc &doc, QWidget *parent = nullptr);
    CDrelmoDoc &Doc() const { return m_doc; }
    // The pages, owned by the sheet.
    CBestellen0 *m_pPage0;
    CBestellen1 *m_pPage1;
    CBestellen2 *m_pPage2;
    CBestellen3 *m_pPage3;
    CBestellen4 *m_pPage4;
    CBestellen5 *m_pPage5;
    CBestellen6 *m_pPage6;
    CBestellen7 *m_pPage7;
    void OnHelpButton();

protected:
    // The close box and Alt+F4 leave the wizard open; Esc asks through Cancel.
    void closeEvent(QCloseEvent *event) override;

private:
    CDrelmoDoc &m_doc;
};
