// The cart wizard's last page: shown once the shop has taken the order, it
// explains the chosen hand-over (send now, CD by post, send later), prints
// those instructions, sends the order's items by HTTP (or, kept for the
// leftover path, by FTP with the digest check) and prints the address label
// for a CD sent by post.
//
// The page stands alone: the sheet hands it the third page's mode and item
// paths and the cart page's names, express flag and delivery address through
// SetInputs, and reads the lists back (sent items emptied) after a send.
// User-interface thread only.
#pragma once
#include "transfer/HttpUpload.h"
#include "transfer/TransferConfig.h"

#include <QStringList>
#include <QWizardPage>
#include <functional>

class CDrelmoDoc;
class QPainter;
class QPrinter;
class QPushButton;
class QTextEdit;

struct Cart4Inputs {
    static constexpr int kSlots = 50;
    int mode = 0;              // 1 send online, 2 CD by post, 3 send later
    QStringList itemPaths;     // up to 50 slots; empty slot: no item
    QStringList itemNames;     // the names shown in the closing message, same slots
    bool express = false;
    QString deliveryAddress;   // the customer, printed as sender on the label
};

class CCart4 : public QWizardPage {
public:
    explicit CCart4(CDrelmoDoc &doc, QWidget *parent = nullptr);

    void SetInputs(const Cart4Inputs &inputs);
    const Cart4Inputs &Inputs() const { return m_inputs; }

    void OnInitDialog();
    void OnSetActive();    // prepares buttons and instructions for the mode
    void OnSendHttp();
    void OnSendFtp();
    void OnBack();
    void OnPrintInstructions();
    bool PrintAddressLabel();
    // Draws the label at dpiX x dpiY device units per inch.
    void DrawAddressLabel(QPainter &p, int dpiX, int dpiY, const QString &shopAddress) const;
    // The shop's postal address from the shop data file of the customer's
    // country, without asking the shop; MessagesStrings32 when the file
    // cannot be read (the address is then empty).
    QString ReadShopAddressFromDb() const;
    // The instructions file for the current mode and express flag.
    QString InstructionsFile() const;

    void initializePage() override { OnSetActive(); }

    // What the sheet shows while the page is active.
    enum WizardButtons { NoButtons = 0, BackButton = 1, FinishButton = 2 };
    int m_nWizardButtons = NoButtons;

    CHTTPUpload m_HTTPUpload;
    TransferConfig m_ftpConfig;            // the FTP route's servers and account (shop.ini)
    std::function<int()> m_chooseFtpServer; // tests fix the server; default: at random
    // The FTP route's question after a failed transfer and its CD writer
    // (FtpOrderSend::m_askFtpOrCd, m_burn); tests script them, default: the dialogs.
    std::function<int(const QString &)> m_askFtpOrCd;
    std::function<bool(const QStringList &, quint64)> m_burnCd;
    QPushButton *m_btnSendFtp = nullptr;   // kept hidden and disabled
    QPushButton *m_btnSendHttp = nullptr;
    QPushButton *m_btnPrint = nullptr;
    QPushButton *m_btnBack = nullptr;
    QTextEdit *m_editInstructions = nullptr;
    bool m_bFinished = false;              // a send ended the wizard
    int m_nHttpAttempts = 10;
    int m_nHttpWaitMs = 1000;

    // Ends the sheet as Finish does; default: the wizard's accept.
    std::function<void()> m_endWizard;
    // Prepares the printer (false: cancelled); default: the print dialog.
    std::function<bool(QPrinter &)> m_preparePrinter;
    // The shop's postal address; default: asked from the shop.
    std::function<QString()> m_shopAddress;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString Tx(int key) const;
    void EndWizard();
    void ApplySheetButtons();

    CDrelmoDoc &m_doc;
    Cart4Inputs m_inputs;
};
