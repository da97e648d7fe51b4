/*
 * Shows the posting instructions for a written order CD and prints them, or an address label for
 * the envelope. DoModal runs OnInitDialog, which loads the RTF from the document's resource folder
 * and puts m_strItemPaths in for its placeholder, so that list must be filled beforehand. Both
 * print buttons run a print dialog first and then pass the ready printer to PrintInstructions or
 * PrintLabel. The label's address comes from GetShopAddress, which needs neither OnInitDialog nor
 * a visible window and blocks until the request has ended.
 */
#include "transfer/CDInfoDlg.h"

#include "platform/EventLog.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"
#include "platform/HttpGet.h"
#include "platform/MessageBox.h"
#include "platform/RtfReader.h"
#include "platform/ShopConfig.h"
#include "platform/TextCodec.h"
#include "transfer/TransferText.h"

#include <QApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// Base addresses put in place of the shop configuration's; empty: none.
QString g_mainUrl;
QString g_partnerUrl;

const char kPlaceholder[] = "****Path****";

} // namespace

// The two texts are file-wide, so they apply to GetShopAddress of every CCDInfoDlg from the next
// call on. They work separately: with mainUrl set and partnerUrl empty, a partner document still
// takes its address from the configuration.
void CCDInfoDlg::SetShopHosts(const QString &mainUrl, const QString &partnerUrl)
{
    g_mainUrl = mainUrl;
    g_partnerUrl = partnerUrl;
}

CCDInfoDlg::CCDInfoDlg(QWidget *parent) : QDialog(parent)
{
    setModal(true);
    resize(370, 395);
    m_pText = new QTextEdit(this);
    m_pText->setReadOnly(true);
    m_pText->setGeometry(12, 12, 348, 303);
    m_pPrintText = new QPushButton(QStringLiteral("Anleitung drucken"), this);
    m_pPrintText->setGeometry(10, 341, 136, 26);
    m_pPrintLabel = new QPushButton(QStringLiteral("Adresszettel drucken"), this);
    m_pPrintLabel->setGeometry(223, 341, 136, 26);
    connect(m_pPrintText, &QPushButton::clicked, this, &CCDInfoDlg::OnPrintInstructions);
    connect(m_pPrintLabel, &QPushButton::clicked, this, &CCDInfoDlg::OnPrintLabel);
}

QString CCDInfoDlg::T(TextKey key) const
{
    CDrelmoDoc *doc = activeDocument();
    return doc && doc->m_pTexts ? doc->m_pTexts->Text(key) : QString();
}

int CCDInfoDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CCDInfoDlg::OnInitDialog()
{
    CDrelmoDoc *doc = activeDocument();
    // The folder is joined without a separator, so m_strResFolder has to end with one.
    QString path = (doc ? doc->m_strResFolder : QString()) + QStringLiteral("best_CD.rtf");
    m_pPrintText->setText(T(TextKey::Cart4Text3));
    m_pPrintLabel->setText(T(TextKey::Cart4Text4));
    move(0, 0);
    // A missing file leaves the dialog without instructions.
    if (!qb::RtfReader::loadFile(path, *m_pText->document()))
        m_pText->clear();
    QTextDocument *text = m_pText->document();
    QTextCursor found = text->find(QLatin1String(kPlaceholder), 0, QTextDocument::FindCaseSensitively);
    // With no items the placeholder stays in the text. Otherwise each search starts behind the
    // text just inserted, so even a path containing the placeholder could not make the loop
    // endless. The line separator breaks the line without starting a new paragraph, which keeps
    // all paths in the placeholder's paragraph.
    if (!m_strItemPaths.isEmpty()) {
        while (!found.isNull()) {
            found.insertText(m_strItemPaths.join(QChar::LineSeparator));
            found = text->find(QLatin1String(kPlaceholder), found.position(), QTextDocument::FindCaseSensitively);
        }
    }
    QTextCursor start(text);
    start.setPosition(0);
    m_pText->setTextCursor(start);
}

void CCDInfoDlg::OnPrintInstructions()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
    if (dialog.exec() != QDialog::Accepted)
        return;
    PrintInstructions(printer);
}

void CCDInfoDlg::PrintInstructions(QPrinter &printer)
{
    // A text of no more than 118 characters is taken as empty (the template's
    // trailing formatting alone) and prints no page.
    if (m_pText->toPlainText().size() <= 118)
        return;
    printer.setDocName(QStringLiteral("Anleitung"));
    // Margins in twips: 500 left, 600 top, 500 right, 600 bottom.
    printer.setPageMargins(QMarginsF(25.0, 30.0, 25.0, 30.0), QPageLayout::Point);
    // clone() without a parent leaves the copy to the caller, so the unique_ptr frees it. Printing
    // the copy leaves the document on show alone.
    std::unique_ptr<QTextDocument> copy(m_pText->document()->clone());
    copy->print(&printer);
}

void CCDInfoDlg::OnPrintLabel()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The shop is asked only after the print dialog was accepted, so a cancelled print costs no
    // request. An empty address does not stop the label; its place just stays blank.
    PrintLabel(printer, GetShopAddress(QStringLiteral("/Drelmo/getCorvantisAddress.php")));
}

void CCDInfoDlg::PrintLabel(QPrinter &printer, const QString &address)
{
    printer.setDocName(QStringLiteral("Adresszettel"));
    // Full page puts the origin at the paper's corner instead of the margin's, so the frame's
    // offset of 200 counts from the paper's edge.
    printer.setFullPage(true);
    QPainter p;
    if (!p.begin(&printer))
        return;
    const double dpiX = printer.logicalDpiX(), dpiY = printer.logicalDpiY();
    auto cmX = [&](double cm) { return int(cm * dpiX / 2.54); };
    auto cmY = [&](double cm) { return int(cm * dpiY / 2.54); };
    // The offset is in device pixels, the size in centimetres: at 600 dpi cmX(14) is 14 * 600 /
    // 2.54 = 3307 and cmY(8.5) is 2007, so the far corner lies at (3507, 2207).
    const QRect frame(QPoint(200, 200), QPoint(200 + cmX(14), 200 + cmY(8.5)));
    QPen dotted(Qt::black, 1, Qt::DotLine);
    p.setPen(dotted);
    p.drawRect(frame);
    p.setPen(Qt::black);

    // Heights are fractions of an inch: dpiX / 6 at 600 dpi gives 100 pixels, which is 12 points
    // on paper.
    auto font = [&](double height, bool bold, bool underline) {
        QFont f(QStringLiteral("Tahoma"));
        f.setPixelSize(std::max(1, int(height)));
        f.setBold(bold);
        f.setUnderline(underline);
        return f;
    };
    // The rectangle ends at the frame's lower right corner wherever the text starts, so multi-line
    // text wraps at the frame's edge.
    auto draw = [&](const QFont &f, QPoint topLeft, const QString &text, bool multiLine) {
        p.setFont(f);
        p.drawText(QRect(topLeft, frame.bottomRight()),
                   Qt::AlignLeft | Qt::AlignTop | (multiLine ? Qt::TextWordWrap : Qt::TextSingleLine), text);
    };
    draw(font(dpiX / 8, false, false), QPoint(200, 100), T(TextKey::Cart4Text7), false);
    draw(font(dpiX / 6, true, true), QPoint(frame.left() + cmX(0.5), frame.top() + cmY(1)), T(TextKey::Cart4Text8),
         false);
    QString lines;
    for (int i = 0; i < 4; ++i)
        lines += QStringLiteral("_________________________\n");
    draw(font(dpiX / 6, false, false), QPoint(frame.left() + cmX(0.5), frame.top() + cmY(1.4)), lines, true);
    draw(font(dpiX / 5, true, true), QPoint(frame.left() + cmX(9), frame.top() + cmY(4)), T(TextKey::Cart4Text9),
         false);
    draw(font(dpiX / 5, false, false), QPoint(frame.left() + cmX(9), frame.top() + cmY(4.6)), address, true);
    p.end();
}

QString CCDInfoDlg::GetShopAddress(const QString &path)
{
    CDrelmoDoc *doc = activeDocument();
    bool partner = doc && doc->m_bPartner;
    // The shop of the cart's own requests, with its authorities and time-out.
    const qb::ShopConfig &shop = qb::CurrentShopConfig();
    const QString &instead = partner ? g_partnerUrl : g_mainUrl;
    qb::HttpGetRequest req;
    req.url = (instead.isEmpty() ? qb::ShopBaseAddress(shop, partner) : instead) + path;
    req.caFile = shop.caFile;
    req.timeoutMs = shop.timeoutMs;
    req.userAgent = QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0b; Windows NT 5.0; .NET CLR 1.0.2914)");
    req.maxBodyBytes = 511;
    // Like every request to the shop, framed in its event log: the path before, the reply after.
    qb::logEvent(QStringLiteral("Information S"), path);
    // The request blocks the user interface, hence the wait cursor. It is taken back before the
    // reply is judged, so the message box for a failure appears with the normal cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qb::HttpGetReply reply = qb::httpGet(req);
    QApplication::restoreOverrideCursor();
    if (!reply.ok) {
        qb::logEvent(QStringLiteral("Information E"), reply.error.isEmpty() ? QStringLiteral("no reply") : reply.error);
        qb::messageBox(qb::transfer::FormatText(T(TextKey::Cart0Text9), {}));
        return QString();
    }
    // The shop's scripts answer in Windows-1252.
    const QString text = qb::fromCp1252(reply.body.left(511)).trimmed();
    // Logged before the status check, so the log also keeps the text of a reply that is then
    // turned down.
    qb::logEvent(QStringLiteral("Information E"), text);
    // An error page of the server is no address to print.
    if (reply.status < 200 || reply.status > 299)
        return QString();
    return text;
}
