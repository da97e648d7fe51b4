/*
 * Builds the About box in two stages: the constructor places the controls at fixed pixel
 * positions, and OnInitDialog fills in the texts. The constructor does not call OnInitDialog, so
 * the caller must do so before showing the box, or it appears without a subtitle or an About text.
 * The document is held by reference and read again in OnInitDialog, so it has to live at least
 * until then.
 */
#include "app/AboutDlg.h"

#include "document/DrelmoDoc.h"
#include "platform/AppIcon.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/RtfReader.h"

#include <QDir>
#include <QFile>
#include <QTextCursor>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

CAboutDlg::CAboutDlg(const CDrelmoDoc &doc, QWidget *parent) : QDialog(parent), m_doc(doc)
{
    setObjectName(QStringLiteral("About"));
    setFixedSize(470, 400);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto *icon = new QLabel(this);
    icon->setPixmap(qb::applicationIcon().pixmap(32, 32));
    icon->setGeometry(16, 14, 32, 32);
    auto *name = new QLabel(QLatin1String(CDrelmoDoc::kAppTitle), this);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    name->setGeometry(64, 14, 380, 18);
    m_pSubtitle = new QLabel(this);
    m_pSubtitle->setGeometry(64, 34, 380, 18);
    m_pText = new QTextEdit(this);
    m_pText->setObjectName(QStringLiteral("1032"));
    m_pText->setReadOnly(true);
    m_pText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pText->setGeometry(16, 62, 438, 290);
    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setObjectName(QStringLiteral("1"));
    // Right-aligned with the text box: 379 + 75 = 454 = 16 + 438. Change both together.
    m_pOk->setGeometry(379, 364, 75, 24);
    m_pOk->setDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
}

QString CAboutDlg::TextFile(const CDrelmoDoc &doc) { return QDir(doc.m_strResFolder).filePath(QStringLiteral("quenbrook.rtf")); }

void CAboutDlg::OnInitDialog()
{
    // Without a text table the button keeps the "OK" from the constructor and the subtitle stays
    // empty; the About text is still loaded.
    if (const CLanguageTexts *t = m_doc.m_pTexts.get()) {
        setWindowTitle(t->Text(TextKey::DialogAboutCaption));
        m_pOk->setText(t->Text(TextKey::ButtonOK));
        m_pSubtitle->setText(t->Text(TextKey::DialogAboutText1));
    }
    QFile f(TextFile(m_doc));
    if (!f.open(QIODevice::ReadOnly)) {
        qb::messageBox(f.fileName() + QStringLiteral(":\n") + f.errorString(), QString(), qb::MsgButtons::Ok,
                       qb::MsgIcon::Error);
        // Drops whatever an earlier call may have loaded, so the box does not show stale text
        // after the error.
        m_pText->clear();
        return;
    }
    qb::RtfReader::toDocument(f.readAll(), *m_pText->document());
    // The text is read from its beginning: filling the document leaves the
    // cursor, and with it the view, at its end.
    m_pText->moveCursor(QTextCursor::Start);
    m_pText->ensureCursorVisible();
}
