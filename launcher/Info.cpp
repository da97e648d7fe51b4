/*
 * Builds a dialog with a read-only text box and a close button, then fills the box from the
 * language's "info.rtf". All of this happens in the constructor, so a read error is reported
 * before the dialog is shown.
 */
#include "launcher/Info.h"

#include "launcher/StarterTexts.h"
#include "platform/MessageBox.h"
#include "platform/RtfReader.h"

#include <QFile>
#include <QPushButton>
#include <QTextEdit>

CInfo::CInfo(const CStarterTexts &texts, const QString &languagePath, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Info"));
    // 400 x 300 dialog units of the original layout.
    resize(600, 488);
    m_pText = new QTextEdit(this);
    m_pText->setObjectName(QStringLiteral("1001"));
    m_pText->setReadOnly(true);
    m_pText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pText->setGeometry(10, 11, 579, 427);
    auto *close = new QPushButton(texts.Text(23), this);
    close->setObjectName(QStringLiteral("2"));
    close->setGeometry(514, 453, 75, 23);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    QFile f(languagePath + QStringLiteral("info.rtf"));
    if (!f.open(QIODevice::ReadOnly)) {
        qb::messageBox(f.fileName() + QStringLiteral(":\n") + f.errorString(), QStringLiteral("Info"),
                       qb::MsgButtons::Ok, qb::MsgIcon::Error);
        // The dialog stays usable with an empty box, and m_bLoaded stays false.
        return;
    }
    // At most 16 MB are read, which bounds the memory an oversized file can take.
    m_bLoaded = qb::RtfReader::toDocument(f.read(16 * 1024 * 1024), *m_pText->document());
    m_pText->moveCursor(QTextCursor::Start);
}
