/*
 * Builds the cart wizard's sheet and ties its pages together. The pages reach each other and the
 * project through the sheet, and its accessors pass on the state that the shop and transfer pages
 * hold. Two program-wide slots, one for the send page's factory and one for the CD runner, let the
 * program replace those parts. The factory is consulted once, while a sheet is being constructed,
 * so it has to be installed before then; the runner is looked up at each use.
 */
#include "order/shopweb/CartOnline.h"

#include "document/DrelmoDoc.h"
#include "order/shopweb/Cart0.h"
#include "order/shopweb/Cart1.h"
#include "order/shopweb/Cart3.h"
#include "platform/Desktop.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "transfer/BurnDialog.h"
#include "platform/Help.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The local static is created on first use, so a factory can be installed at any point of program
// start. All sheets share it.
CCartOnline::SendPageFactory &factorySlot()
{
    static CCartOnline::SendPageFactory factory;
    return factory;
}

bool burnOnCd(CCartOnline &, const QString (&paths)[CCartOnline::kItems], quint64 bytes)
{
    CBurn_Dialog dialog;
    // All slots are handed over, empty ones included, so the slot numbers stay the same in the
    // dialog.
    for (int i = 0; i < CCartOnline::kItems; ++i)
        dialog.m_strItems[i] = paths[i];
    dialog.m_nNeededBytes = bytes;
    return dialog.DoModal() == QDialog::Accepted;
}

CCartOnline::PostRunner &postSlot()
{
    static CCartOnline::PostRunner runner = burnOnCd;
    return runner;
}

// Until the program installs the real send page: the order's files, and
// Finish to end the wizard.
class CCartFilesPage : public CCartPage {
public:
    explicit CCartFilesPage(CCartOnline &sheet) : CCartPage(sheet, QColor(242, 242, 242)) {}
    void OnInitPage() override
    {
        m_pList = new QLabel(this);
        m_pList->setObjectName(QStringLiteral("files"));
        m_pList->setWordWrap(true);
        m_pList->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_pList->setGeometry(35, 35, 850, 600);
        m_pList->setStyleSheet(QStringLiteral("background: white; padding: 12px;"));
    }
    void OnSetActive() override
    {
        Cart().SetWizardButtons(CWizardSheet::ButtonFinish);
        QString text = Text(TextKey::Cart3Caption) + QStringLiteral("\n\n");
        // The list is rebuilt on each activation, because the paths are not known until the order
        // has been placed.
        for (const QString &path : Cart().ItemPaths())
            if (!path.isEmpty())
                text += path + QLatin1Char('\n');
        m_pList->setText(text);
    }

private:
    QLabel *m_pList = nullptr;
};

} // namespace

void CCartOnline::SetSendPageFactory(SendPageFactory factory) { factorySlot() = std::move(factory); }
// An empty runner brings back the CD dialog, so the slot stays callable.
void CCartOnline::SetPostRunner(PostRunner runner) { postSlot() = runner ? std::move(runner) : PostRunner(burnOnCd); }
const CCartOnline::PostRunner &CCartOnline::CurrentPostRunner() { return postSlot(); }

CCartOnline::CCartOnline(CDrelmoDoc &doc, const QString &caption, QWidget *parent, int firstPage)
    : CWizardSheet(caption, parent, firstPage), m_doc(doc)
{
    m_pLogin = new CCart0(*this);
    m_pShop = new CCart1(*this);
    m_pInfo = new CCart2(*this); // built with the sheet, never shown
    // This page is not added to the sheet's pages, which would shift the indexes after it. As a
    // child widget it is still deleted with the sheet.
    m_pInfo->setParent(this);
    m_pInfo->hide();
    m_pTransfer = new CCart3(*this);
    // The order of the AddPage calls must match the page indexes in the header: login 0, shop 1,
    // transfer 2 and, further down, send 3.
    AddPage(m_pLogin);
    AddPage(m_pShop);
    AddPage(m_pTransfer);
    CartSendPage send;
    if (factorySlot())
        send = factorySlot()(*this);
    // Covers both a missing factory and one that returned no page, so index 3 exists in either
    // case.
    if (!send.page)
        send.page = new CCartFilesPage(*this);
    m_sendHttp = std::move(send.sendHttp);
    AddPage(send.page);

    // The embedded shop pages take 920 x 683 pixels.
    resize(920, 683 + 79);
    const CLanguageTexts *texts = doc.m_pTexts.get();
    // A project without language texts gets empty button labels.
    auto text = [texts](TextKey key) { return texts ? texts->Text(key) : QString(); };
    Button(kIdCancel)->setText(text(TextKey::ButtonCancel));
    Button(kIdHelp)->setText(text(TextKey::ButtonHelp));
    Button(kIdNext)->setText(text(TextKey::ButtonNext));
    Button(kIdBack)->setText(text(TextKey::ButtonBack));
    Button(kIdFinish)->setText(text(TextKey::ButtonFinish));
    // The pages move on by themselves; Finish ends the last page.
    Button(kIdBack)->hide();
    Button(kIdNext)->hide();
    Button(kIdFinish)->show();
    // Drops whatever the base sheet connected to Cancel; otherwise its own handling would run
    // besides the question in OnCancel.
    Button(kIdCancel)->disconnect();
    connect(Button(kIdCancel), &QPushButton::clicked, this, &CCartOnline::OnCancel);
    connect(this, &CWizardSheet::HelpRequested, this, &CCartOnline::OnHelp);
}

CCartOnline::~CCartOnline() = default;

void CCartOnline::resizeEvent(QResizeEvent *event)
{
    // The base class runs first, since Finish copies the place that Next has after the resize.
    CWizardSheet::resizeEvent(event);
    // Finish takes the place of the hidden Next.
    Button(kIdFinish)->setGeometry(Button(kIdNext)->geometry());
}

int CCartOnline::HandOverMode() const { return m_pTransfer->m_nMode; }
const QString (&CCartOnline::ItemPaths() const)[CCartOnline::kItems] { return m_pTransfer->m_strItemPaths; }
const QString (&CCartOnline::ItemNames() const)[CCartOnline::kItems] { return m_pShop->m_strItemNames; }
bool CCartOnline::Express() const { return m_pShop->m_bExpress != 0; }
QString CCartOnline::DeliveryAddress() const { return m_pShop->m_strDeliveryAddress; }

bool CCartOnline::SendHttpNow()
{
    // Calling an empty std::function would throw. The false result also tells CCart3 to go back to
    // the send page.
    if (!m_sendHttp)
        return false;
    m_sendHttp();
    return true;
}

void CCartOnline::OnCancel()
{
    // Closing the dialog arrives here as well, through reject, so a sheet that has already ended
    // must not ask again.
    if (IsEnded())
        return;
    QString question = m_doc.m_pTexts ? m_doc.m_pTexts->Text(TextKey::MessagesStrings17) : QString();
    // The text marks line breaks as "/n": "A/nB" becomes two lines.
    question.replace(QStringLiteral("/n"), QStringLiteral("\n"));
    if (qb::messageBox(question, QString(), qb::MsgButtons::OkCancel, qb::MsgIcon::Question) == qb::MsgResult::Ok)
        EndSheet(kResultFinish);
}

void CCartOnline::OnHelp()
{
    qb::openHelp(m_doc.m_pTexts.get(), m_doc.m_strResFolder, m_doc.m_pTexts ? m_doc.m_pTexts->Text(TextKey::LanguageHelp) : QString());
}

int RunCartWizard(CDrelmoDoc &doc)
{
    // The sheet lives on the stack, so its pages and their state are gone once the result is
    // returned; what must last is kept in the project.
    CCartOnline sheet(doc, QString());
    return sheet.DoModal();
}
