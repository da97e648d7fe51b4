/*
 * Carries out the hand-over chosen for a placed order: sending its items, or printing instructions
 * and an address label. The constructor builds the controls and the default hooks; SetInputs must
 * come before OnSetActive, which derives buttons and instructions from m_inputs. In mode 1 a send
 * empties the slots of the items that went, and EndWizard then closes the sheet; in mode 2 the
 * same button prints the label. Printer set-up, the shop's address and the wizard's end run
 * through std::function members, so a caller can replace them.
 */
#include "transfer/Cart4.h"

#include "document/DrelmoDoc.h"
#include "document/ShopDataFile.h"
#include "platform/MessageBox.h"
#include "platform/LanguageTexts.h"
#include "platform/RtfReader.h"
#include "transfer/CDInfoDlg.h"
#include "transfer/FtpOrderSend.h"
#include "transfer/HttpOrderSend.h"
#include "transfer/TransferConfig.h"
#include "transfer/TransferText.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QWizard>

namespace {

const QColor kCartBackground(242, 242, 242);
const QRect kPanel(20, 100, 620, 60); // group box 1285
const QString kPathPlaceholder = QStringLiteral("****Path****");

QFont tahoma(double pixels, bool bold, bool underline = false, bool italic = false)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(qMax(1, int(pixels)));
    f.setBold(bold);
    f.setUnderline(underline);
    f.setItalic(italic);
    return f;
}

} // namespace

// The German captions last only until OnInitDialog and OnSetActive set the ones from the language
// texts. Both send buttons share one rectangle, which works because OnSetActive keeps the FTP
// button hidden. OnInitDialog comes last since it writes to a button created here.
CCart4::CCart4(CDrelmoDoc &doc, QWidget *parent) : QWizardPage(parent), m_ftpConfig(TransferConfig::Load()), m_doc(doc)
{
    setFixedSize(660, 560);
    m_btnPrint = new QPushButton(QStringLiteral("Anleitung drucken"), this);
    m_btnPrint->setGeometry(20, 515, 180, 28);
    m_btnSendFtp = new QPushButton(QStringLiteral("Per FTP senden"), this);
    m_btnSendFtp->setGeometry(400, 515, 240, 28);
    m_btnSendHttp = new QPushButton(QStringLiteral("Per HTTP senden"), this);
    m_btnSendHttp->setGeometry(400, 515, 240, 28);
    m_btnBack = new QPushButton(QStringLiteral("<"), this);
    m_btnBack->setGeometry(210, 515, 40, 28);
    m_editInstructions = new QTextEdit(this);
    m_editInstructions->setReadOnly(true);
    m_editInstructions->setGeometry(20, 170, 620, 335);
    connect(m_btnPrint, &QPushButton::clicked, this, [this] { OnPrintInstructions(); });
    connect(m_btnSendFtp, &QPushButton::clicked, this, [this] { OnSendFtp(); });
    connect(m_btnSendHttp, &QPushButton::clicked, this, [this] { OnSendHttp(); });
    connect(m_btnBack, &QPushButton::clicked, this, [this] { OnBack(); });
    m_preparePrinter = [this](QPrinter &printer) {
        QPrintDialog dialog(&printer, this);
        dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
        return dialog.exec() == QDialog::Accepted;
    };
    // This dialog is built only for its request: it is not shown and loads no instructions.
    m_shopAddress = [] {
        CCDInfoDlg shop;
        return shop.GetShopAddress(QStringLiteral("/Drelmo/getCorvantisAddress.php"));
    };
    OnInitDialog();
}

QString CCart4::ReadShopAddressFromDb() const
{
    bool ok = false;
    const QString address = qb::shopAddressFromDataFile(m_doc, &ok);
    if (!ok)
        qb::messageBox(Tx(int(TextKey::MessagesStrings32)));
    return address;
}

// Needs m_doc.m_pTexts from the start, because the constructor already gets here through
// OnInitDialog.
QString CCart4::Tx(int key) const
{
    return WithLineBreaks(m_doc.m_pTexts->Text(TextKey(key)));
}

// Pads both lists with empty slots so that a path and its name share an index: 3 paths and 2 names
// become 50 and 50. A longer path list is not cut; the names are then filled up to its length.
// OnSendHttp indexes both lists by slot and relies on this.
void CCart4::SetInputs(const Cart4Inputs &inputs)
{
    m_inputs = inputs;
    while (m_inputs.itemPaths.size() < Cart4Inputs::kSlots)
        m_inputs.itemPaths << QString();
    while (m_inputs.itemNames.size() < m_inputs.itemPaths.size())
        m_inputs.itemNames << QString();
}

// Runs from the constructor, not on each activation: OnSetActive leaves these document fields as
// they are.
void CCart4::OnInitDialog()
{
    m_doc.m_nUploadPartNo = 0;
    m_doc.m_bMd5Retry = 0;
    m_doc.m_bServerErrorSeen = 0;
    m_btnPrint->setText(Tx(int(TextKey::Cart4Text3)));
}

QString CCart4::InstructionsFile() const
{
    // Express matters only when sending online; with mode 2 it still gives best_CD.rtf. An unknown
    // mode gives an empty name, and OnSetActive then leaves the instructions blank.
    if (m_inputs.express && m_inputs.mode == 1)
        return QStringLiteral("best_FTP_Expr.rtf");
    switch (m_inputs.mode) {
    case 1: return QStringLiteral("best_FTP.rtf");
    case 2: return QStringLiteral("best_CD.rtf");
    case 3: return QStringLiteral("best_FTPs.rtf");
    default: return QString();
    }
}

void CCart4::ApplySheetButtons()
{
    // wizard() is null while the page stands outside a sheet; there are no sheet buttons to set
    // then.
    QWizard *sheet = wizard();
    if (!sheet)
        return;
    // The order is placed: there is no way back out of it but Finish.
    if (QAbstractButton *cancel = sheet->button(QWizard::CancelButton))
        cancel->setEnabled(false);
    if (QAbstractButton *back = sheet->button(QWizard::BackButton))
        back->setVisible(m_nWizardButtons & BackButton);
    if (QAbstractButton *finish = sheet->button(QWizard::FinishButton))
        finish->setVisible(m_nWizardButtons & FinishButton);
}

void CCart4::OnSetActive()
{
    const bool online = m_inputs.mode == 1;
    const bool post = m_inputs.mode == 2;
    const QString sendText = Tx(int(post ? TextKey::Cart4Text4 : TextKey::Cart4Text10));
    // Mode 1 gives Back, or nothing for an express order; modes 2 and 3 give Back and Finish;
    // other modes give nothing. Mode 1 has no Finish because the send itself ends the wizard.
    m_nWizardButtons = online ? (m_inputs.express ? NoButtons : BackButton)
                              : (m_inputs.mode == 2 || m_inputs.mode == 3 ? BackButton | FinishButton : NoButtons);
    // Must precede ApplySheetButtons, since changing the final-page state can make QWizard refresh
    // its own buttons.
    setFinalPage(m_nWizardButtons & FinishButton);
    m_btnSendFtp->setText(sendText);
    m_btnSendFtp->setEnabled(false);
    m_btnSendFtp->hide();
    m_btnSendHttp->setText(sendText);
    m_btnSendHttp->setEnabled(online || post);
    m_btnSendHttp->setVisible(online || post);
    ApplySheetButtons();

    // Cleared first, so a mode without a file does not keep the instructions of an earlier
    // activation.
    m_editInstructions->clear();
    const QString file = InstructionsFile();
    if (!file.isEmpty())
        qb::RtfReader::loadFile(m_doc.m_strResFolder + file, *m_editInstructions->document());
    QString paths;
    for (const QString &p : m_inputs.itemPaths)
        if (!p.isEmpty())
            paths += p + QLatin1Char('\n');
    if (paths.endsWith(QLatin1Char('\n')))
        paths.chop(1); // the placeholder's own line ends the last one
    QTextDocument *text = m_editInstructions->document();
    // The search resumes behind each insertion. With no items the placeholder is replaced by
    // nothing, so it vanishes from the text.
    for (QTextCursor c = text->find(kPathPlaceholder, 0, QTextDocument::FindCaseSensitively); !c.isNull();
         c = text->find(kPathPlaceholder, c, QTextDocument::FindCaseSensitively))
        c.insertText(paths);
    m_editInstructions->moveCursor(QTextCursor::Start);
}

void CCart4::OnBack()
{
    if (wizard())
        wizard()->back();
}

void CCart4::EndWizard()
{
    // Set before the hook or accept() runs, so whatever they trigger already sees the page as
    // finished.
    m_bFinished = true;
    if (m_endWizard)
        m_endWizard();
    else if (wizard())
        wizard()->accept();
}

void CCart4::OnSendHttp()
{
    // In mode 2 this button carries the label caption set by OnSetActive, so a click prints
    // instead of sending.
    if (m_inputs.mode == 2) {
        PrintAddressLabel();
        return;
    }
    if (m_inputs.mode != 1)
        return;
    HttpOrderSend send(m_doc, m_HTTPUpload);
    send.m_nAttempts = m_nHttpAttempts;
    send.m_nWaitMs = m_nHttpWaitMs;
    const HttpOrderSend::Outcome out = send.Send(m_inputs.itemPaths, m_inputs.itemNames);
    // Slots are emptied, not removed, which keeps paths and names aligned. If only slot 0 of two
    // was sent, slot 1 keeps its entry for the sheet to read back. The wizard ends in either case.
    for (size_t i = 0; i < out.sent.size(); ++i)
        if (out.sent[i]) {
            m_inputs.itemPaths[qsizetype(i)].clear();
            m_inputs.itemNames[qsizetype(i)].clear();
        }
    EndWizard();
}

void CCart4::OnSendFtp()
{
    if (m_inputs.mode == 2) {
        PrintAddressLabel();
        return;
    }
    if (m_inputs.mode != 1)
        return;
    FtpOrderSend send(m_doc, m_ftpConfig);
    send.m_style = FtpOrderSend::Style::Cart;
    send.m_names = m_inputs.itemNames;
    // A hook is passed on only when set; an empty one would otherwise overwrite the default in
    // FtpOrderSend.
    if (m_chooseFtpServer)
        send.m_chooseServer = m_chooseFtpServer;
    if (m_askFtpOrCd)
        send.m_askFtpOrCd = m_askFtpOrCd;
    if (m_burnCd)
        send.m_burn = m_burnCd;
    const FtpOrderSend::Outcome out = send.Send(m_inputs.itemPaths, QStringLiteral("Warenkorb"));
    // Sent slots are emptied before the decision to end, so when the page stays, another click
    // passes on only the entries still left.
    for (size_t i = 0; i < out.sent.size() && qsizetype(i) < m_inputs.itemPaths.size(); ++i)
        if (out.sent[i]) {
            m_inputs.itemPaths[qsizetype(i)].clear();
            if (qsizetype(i) < m_inputs.itemNames.size())
                m_inputs.itemNames[qsizetype(i)].clear();
        }
    // After a failed transfer that the customer did not settle (by sending the
    // rest again or writing it to a CD) the page stays, so nothing is lost.
    if ((out.connected && !out.failed) || out.burned)
        EndWizard();
}

void CCart4::OnPrintInstructions()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!m_preparePrinter || !m_preparePrinter(printer))
        return;
    printer.setDocName(QStringLiteral("Anleitung"));
    // Margins in twips: 500 left, 600 top, 500 right, 600 bottom.
    printer.setPageMargins(QMarginsF(25.0, 30.0, 25.0, 30.0), QPageLayout::Point);
    // The copy is owned here and freed after printing; the text on the page is not touched.
    std::unique_ptr<QTextDocument> copy(m_editInstructions->document()->clone());
    copy->print(&printer);
}

// The size follows the resolution, the offset of 200 does not: at 300 dpi the frame is 1653 by
// 1003 units from its near to its far corner, which lies at (1853, 1203).
void CCart4::DrawAddressLabel(QPainter &p, int dpiX, int dpiY, const QString &shopAddress) const
{
    auto cmX = [&](double cm) { return int(cm * dpiX / 2.54); };
    auto cmY = [&](double cm) { return int(cm * dpiY / 2.54); };
    const QRect frame(QPoint(200, 200), QPoint(200 + cmX(14), 200 + cmY(8.5)));
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);
    p.setPen(Qt::black);
    auto draw = [&](const QFont &f, QPoint topLeft, const QString &text, bool multiLine) {
        p.setFont(f);
        p.drawText(QRect(topLeft, frame.bottomRight()),
                   Qt::AlignLeft | Qt::AlignTop | (multiLine ? Qt::TextWordWrap : Qt::TextSingleLine), text);
    };
    draw(tahoma(dpiX / 8.0, false), QPoint(frame.left(), frame.top() - 100), Tx(int(TextKey::Cart4Text7)), false);
    draw(tahoma(dpiX / 6.0, true, true), QPoint(frame.left() + cmX(0.5), frame.top() + cmY(1)),
         Tx(int(TextKey::Cart4Text8)), false);
    QString sender = m_inputs.deliveryAddress;
    // Line ends are reduced to the line feed at which drawText breaks, so no carriage return is
    // left in the drawn text.
    sender.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    draw(tahoma(dpiX / 6.0, false), QPoint(frame.left() + cmX(0.5), frame.top() + cmY(1.4)), sender, true);
    draw(tahoma(dpiX / 5.0, true, true), QPoint(frame.left() + cmX(9), frame.top() + cmY(4)),
         Tx(int(TextKey::Cart4Text9)), false);
    QString shop = shopAddress;
    shop.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    draw(tahoma(dpiX / 5.0, false), QPoint(frame.left() + cmX(9), frame.top() + cmY(4.6)), shop, true);
}

bool CCart4::PrintAddressLabel()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!m_preparePrinter || !m_preparePrinter(printer))
        return false;
    printer.setDocName(QStringLiteral("Adresszettel"));
    printer.setFullPage(true);
    // Fetched after the printer is accepted but before painting begins, so a cancelled print asks
    // nobody and no print job is open while the shop is being asked.
    const QString shop = m_shopAddress ? m_shopAddress() : QString();
    QPainter p;
    if (!p.begin(&printer))
        return false;
    DrawAddressLabel(p, printer.logicalDpiX(), printer.logicalDpiY(), shop);
    return p.end();
}

void CCart4::paintEvent(QPaintEvent *)
{
    // QRect::right() is the last pixel inside, here 639, hence the + 1 below: a picture 200 wide
    // and 60 high lands at (440, 33), flush with the panel's right end.
    QPainter p(this);
    p.fillRect(rect(), kCartBackground);
    // The header picture above the panel's right end, as the order dialogs show it.
    if (!m_doc.m_bmpOrderHeader.isNull())
        p.drawImage(QPoint(kPanel.right() + 1 - m_doc.m_bmpOrderHeader.width(), kPanel.top() - 7 - m_doc.m_bmpOrderHeader.height()),
                    m_doc.m_bmpOrderHeader);
    p.fillRect(kPanel.adjusted(0, 7, 0, 0), Qt::white);
    p.setPen(Qt::black);
    p.setFont(tahoma(13, true));
    // A scale of zero or less counts as 1. The text then starts at (29, 110); at 1.5 it starts at
    // (43, 115).
    const float scale = m_doc.m_fDpiScale > 0 ? m_doc.m_fDpiScale : 1.0f;
    p.drawText(QRect(kPanel.left() + int(29 * scale) - 20, kPanel.top() + int(10 * scale), 600, 50), Qt::TextWordWrap,
               Tx(int(TextKey::Cart4Text2)));
}
