// CCartOnline: the cart wizard. The customer logs in at the shop or registers
// (page 0, CCart0), passes the shop's own cart, delivery and payment pages in
// an embedded browser (page 1, CCart1), chooses how the placed order's files
// reach the shop (page 2, CCart3) and sends them (page 3). Back and Next are
// hidden: the pages move on themselves.
//
// The send page is not built here: the program installs a factory for it
// (SetSendPageFactory); without one the sheet shows a plain page listing the
// order's files. The accessors below are what the send page reads from the
// other pages. The sheet owns its pages for one run; the project outlives it.
// User-interface thread only.
#pragma once
#include "wizards/WizardSheet.h"

#include <QString>

#include <functional>

class CDrelmoDoc;
class CCart0;
class CCart1;
class CCart2;
class CCart3;

// The send page as the program builds it.
struct CartSendPage {
    CWizardPage *page = nullptr; // the sheet takes ownership
    // The HTTP send of the order files; an express order runs it as soon as
    // the shop reports the order placed. Empty: nothing is sent.
    std::function<void()> sendHttp;
};

class CCartOnline : public CWizardSheet {
    Q_OBJECT
public:
    static constexpr int kItems = 50;
    // Sheet indexes of the pages.
    enum { kLoginPage = 0, kShopPage = 1, kTransferPage = 2, kSendPage = 3 };

    using SendPageFactory = std::function<CartSendPage(CCartOnline &)>;
    static void SetSendPageFactory(SendPageFactory factory);
    // Writes the order's files to a CD to be posted: (sheet, item paths,
    // bytes needed) -> true when the disc was written. The default is the CD
    // writing dialog.
    using PostRunner = std::function<bool(CCartOnline &, const QString (&paths)[kItems], quint64 bytes)>;
    static void SetPostRunner(PostRunner runner);
    static const PostRunner &CurrentPostRunner();

    explicit CCartOnline(CDrelmoDoc &doc, const QString &caption = QString(), QWidget *parent = nullptr,
                         int firstPage = 0);
    ~CCartOnline() override;

    CDrelmoDoc &Doc() const { return m_doc; }
    CCart0 &Login() const { return *m_pLogin; }
    CCart1 &ShopPage() const { return *m_pShop; }
    CCart2 &Information() const { return *m_pInfo; }
    CCart3 &TransferPage() const { return *m_pTransfer; }
    CWizardPage *SendPage() const { return GetPage(kSendPage); }

    // What the send page reads.
    int HandOverMode() const;                  // 0 none yet, 1 online, 2 CD by post, 3 copied
    const QString (&ItemPaths() const)[kItems]; // order file or folder per item slot
    const QString (&ItemNames() const)[kItems]; // the placed order's item numbers
    bool Express() const;                      // express delivery was ordered
    QString DeliveryAddress() const;           // the customer's address from the shop
    // Runs the send page's HTTP send; false when the program installed none.
    bool SendHttpNow();

    // The sheet's Cancel: asks, then ends the wizard as finished.
    void OnCancel();
    // The sheet's Help: the language's help file in the desktop's browser.
    void OnHelp();

protected:
    void reject() override { OnCancel(); }
    void resizeEvent(QResizeEvent *event) override;

private:
    CDrelmoDoc &m_doc;
    CCart0 *m_pLogin;
    CCart1 *m_pShop;
    CCart2 *m_pInfo;
    CCart3 *m_pTransfer;
    std::function<void()> m_sendHttp;
};

// The cart command: runs the cart wizard for the project modally.
int RunCartWizard(CDrelmoDoc &doc);
