/*
 * Asks whether to go on by FTP or by CD and returns the answer as the dialog's result: Accepted
 * for FTP, Rejected for CD. The caller sets m_strText before DoModal, because OnInitDialog copies
 * it into the label.
 */
#include "transfer/DialogFtpCd.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"
#include "transfer/TransferText.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {
const QColor kFtpCdBackground(233, 233, 233);
const QRect kTextArea(12, 12, 400, 300); // the static text, 267 x 209 dialog units
} // namespace

CDialog_FTP_CD::CDialog_FTP_CD(QWidget *parent) : QDialog(parent)
{
    setFixedSize(424, 362);
    m_text = new QLabel(QStringLiteral("Text"), this);
    m_text->setGeometry(kTextArea.adjusted(0, 7, 0, 0));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setTextFormat(Qt::PlainText);
    m_btnFtp = new QPushButton(QStringLiteral("FTP"), this);
    m_btnFtp->setGeometry(12, 324, 196, 26);
    // Enter chooses FTP. Escape rejects a QDialog, so it gives the same result as the CD button.
    m_btnFtp->setDefault(true);
    m_btnCd = new QPushButton(QStringLiteral("CD"), this);
    m_btnCd->setGeometry(216, 324, 196, 26);
    connect(m_btnFtp, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCd, &QPushButton::clicked, this, &QDialog::reject);
}

void CDialog_FTP_CD::OnInitDialog()
{
    const CDrelmoDoc *doc = activeDocument();
    const CLanguageTexts *texts = doc ? doc->m_pTexts.get() : nullptr;
    // Without a document or its texts, the key's own name is shown, so the buttons are not left
    // blank.
    auto tx = [texts](TextKey key) {
        return WithLineBreaks(texts ? texts->Text(key) : QString::fromLatin1(kTextKeys[int(key)].key));
    };
    m_btnFtp->setText(tx(TextKey::Bestellen6Text5));
    m_btnCd->setText(tx(TextKey::Bestellen6Text12));
    m_text->setText(m_strText);
    setWindowTitle(tx(TextKey::Cart4Text11));
}

int CDialog_FTP_CD::DoModal()
{
    OnInitDialog();
    return exec();
}

void CDialog_FTP_CD::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kFtpCdBackground);
}
