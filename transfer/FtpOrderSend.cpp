#include "transfer/FtpOrderSend.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "transfer/BurnDialog.h"
#include "transfer/DialogFtpCd.h"
#include "transfer/DirScanner.h"
#include "transfer/Md5Check.h"
#include "transfer/TransferText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {
const QString kBaseFolder = QStringLiteral("mervdata");
const QString kFinished = QStringLiteral("abgeschlossenen Bestellungen");
} // namespace

FtpOrderSend::FtpOrderSend(CDrelmoDoc &doc, TransferConfig config)
    : m_doc(doc), m_config(std::move(config)), m_ftp(doc.m_pTexts.get(), &doc.m_nUploadPartNo)
{
}

QString FtpOrderSend::Tx(TextKey key) const
{
    return WithLineBreaks(m_doc.m_pTexts ? m_doc.m_pTexts->Text(key) : QString::fromLatin1(kTextKeys[int(key)].key));
}

QString FtpOrderSend::RemoteFolderFor(const QString &itemPath)
{
    const QFileInfo fi(itemPath);
    const QString ext = fi.fileName().contains(QLatin1Char('.'))
                            ? fi.fileName().mid(fi.fileName().lastIndexOf(QLatin1Char('.')))
                            : QString();
    if (ext == QLatin1String(".dqb") || ext == QLatin1String(".dqk"))
        return kBaseFolder;
    if (ext == QLatin1String(".dqf"))
        return kBaseFolder + QStringLiteral("/Fotos");
    return kBaseFolder + QLatin1Char('/') + fi.fileName();
}

QString FtpOrderSend::FinishedFolder(const QString &itemPath)
{
    return QFileInfo(itemPath).absolutePath() + QLatin1Char('/') + kFinished;
}

QString FtpOrderSend::MoveToFinished(const QString &itemPath, const QString &finishedFolder)
{
    const QFileInfo fi(itemPath);
    const QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString title = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    // QFile::rename never overwrites: a taken name moves on to the next.
    for (const QString &candidate : {title + ext + QLatin1Char('_'), title + QStringLiteral("_1") + ext + QLatin1Char('_'),
                                     title + QStringLiteral("_2") + ext + QLatin1Char('_')}) {
        const QString target = finishedFolder + QLatin1Char('/') + candidate;
        if (QFile::rename(itemPath, target))
            return target;
    }
    // The order went out: marked in place it is no longer taken for a waiting one.
    const QString inPlace = fi.absolutePath() + QLatin1Char('/') + name + QLatin1Char('_');
    if (QFile::rename(itemPath, inPlace))
        return inPlace;
    return QString();
}

bool FtpOrderSend::ConnectSomewhere(int &index)
{
    index = m_chooseServer ? (m_chooseServer() & 1) : int(QRandomGenerator::global()->bounded(2));
    try {
        m_ftp.Connect(m_config.servers[index].ftpHost, m_config.user, m_config.password, true, m_config.port, 1, 10);
        return true;
    } catch (const CFTPException &) {
    }
    index = 1 - index;
    try {
        m_ftp.Connect(m_config.servers[index].ftpHost, m_config.user, m_config.password, true, m_config.port, 1, 10);
        return true;
    } catch (const CFTPException &e) {
        qb::messageBox(e.m_strText, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
    }
    return false;
}

QString FtpOrderSend::NameList(const QStringList &items, const Outcome &out, bool sent, const QString &after) const
{
    QString list;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].isEmpty() || out.sent[size_t(i)] != sent)
            continue;
        // The cart reports its items by their names; the leftover orders by file name.
        const QString name = m_style == Style::Cart ? m_names.value(i) : QFileInfo(items[i]).fileName();
        if (!name.isEmpty())
            list += name + after;
    }
    return list;
}

bool FtpOrderSend::RunPass(const QStringList &items, const QString &place, Outcome &out, QString &error)
{
    const FtpServerEntry server = m_config.servers[m_server];
    try {
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QString &item = items[i];
            if (item.isEmpty() || out.sent[size_t(i)])
                continue;
            m_doc.m_bMd5Retry = 0;
            for (int attempt = 0;; ++attempt) {
                const QFileInfo fi(item);
                if (!fi.isFile())
                    break; // gone since it was chosen: it stays unsent
                const QString remote = RemoteFolderFor(item);
                const QString tmp = CFtpTransfer::TempName(fi.fileName(), m_doc.m_nUploadPartNo);
                m_ftp.m_strMd5Host = server.md5Host;
                if (m_beforeUpload)
                    m_beforeUpload(item, attempt);
                const bool abort = false;
                m_ftp.Upload(item, remote, &abort, true, 2);
                Md5CheckRequest r;
                r.localPath = item;
                r.remoteName = tmp;
                r.md5Host = server.md5Host;
                r.ftpHost = server.ftpHost;
                r.place = place;
                r.version = m_doc.m_pTexts ? m_doc.m_pTexts->Text(TextKey::Version) : QStringLiteral("unknown");
                r.probeUrl = m_config.probeUrl;
                if (VerifyUploadMd5(m_doc.m_pTexts.get(), r, m_doc.m_bMd5Retry, m_doc.m_bServerErrorSeen)) {
                    m_doc.m_nUploadPartNo = 0;
                    // Unrenamed, the shop never sees the file: it does not count as sent.
                    if (!m_ftp.RenameFromTmp(tmp, remote))
                        break;
                    out.sent[size_t(i)] = true;
                    const QString finished = FinishedFolder(item);
                    if (!QDir().mkpath(finished))
                        qb::messageBox(Tx(TextKey::MessagesStrings35), QStringLiteral("Nr. 5401"));
                    MoveToFinished(item, finished);
                    m_doc.RemoveFromTransferList(item);
                    break;
                }
                if (m_doc.m_bMd5Retry)
                    break; // the check gave up
                if (attempt >= m_config.md5Retries)
                    break; // the server keeps finding a different file: reported below
                // A wrong copy as long as ours would pass for complete and never be sent
                // again: it goes before the next upload.
                try {
                    m_ftp.DeleteRemote(remote + QLatin1Char('/') + tmp, nullptr, false, true);
                } catch (const CFTPException &) {
                }
            }
        }
    } catch (const CFTPException &e) {
        error = e.m_strText;
        if (m_ftp.IsConnected())
            m_ftp.Disconnect();
        return false;
    }
    if (m_ftp.IsConnected())
        m_ftp.Disconnect();
    return true;
}

void FtpOrderSend::ReportEnd(const QStringList &items, Outcome &out)
{
    const QString after = m_style == Style::Cart ? QStringLiteral("\n") : QStringLiteral("\r\n");
    const QString unsent = NameList(items, out, false, after);
    bool allSent = true;
    for (qsizetype i = 0; i < items.size(); ++i)
        allSent = allSent && (items[i].isEmpty() || out.sent[size_t(i)]);
    QString text;
    // The success message only when every order went out.
    if (allSent && !m_doc.m_bServerErrorSeen) {
        text = Tx(TextKey::MessagesStrings38);
        qb::messageBox(text, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Information);
    } else {
        text = unsent + (unsent.size() > 1 ? QStringLiteral("\r\n") : QString()) + Tx(TextKey::FTPClientText18);
        qb::messageBox(text);
    }
    out.shownText << text;
}

void FtpOrderSend::ReportFailure(const QStringList &items, Outcome &out)
{
    QString text;
    if (m_doc.m_bServerErrorSeen) {
        text = Tx(TextKey::FTPClientText18);
        qb::messageBox(text);
    } else {
        text = FailureSummary(items, out);
        qb::messageBox(text, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
    }
    out.shownText << text;
}

QString FtpOrderSend::FailureSummary(const QStringList &items, const Outcome &out) const
{
    const QString nl = QStringLiteral("\n");
    return Tx(TextKey::Cart4Text11) + nl + nl + Tx(TextKey::Cart4Text15) + nl + nl +
           FormatTransferText(Tx(TextKey::Cart4Text16), {NameList(items, out, true, nl), NameList(items, out, false, nl)});
}

bool FtpOrderSend::IsCancel(const QString &error) const
{
    // The engine's cancel carries the language's text: a cancel ends quietly in every language.
    return error == QStringLiteral("\u00DCbertragung ist abgebrochen") || error == Tx(TextKey::FTPClientText16);
}

FtpOrderSend::Outcome FtpOrderSend::Send(const QStringList &items, const QString &place)
{
    Outcome out;
    out.sent.assign(size_t(items.size()), false);
    if (!m_config.IsComplete()) {
        // No account is built in: without the shop's configuration nothing can go out.
        qb::messageBox(Tx(TextKey::FTPClientText7) + QStringLiteral(" \u2013 shop.ini [Ftp]"), QString(), qb::MsgButtons::Ok,
                       qb::MsgIcon::Error);
        return out;
    }
    if (!ConnectSomewhere(m_server))
        return out;
    out.connected = true;
    QString error;
    if (RunPass(items, place, out, error)) {
        ReportEnd(items, out);
        return out;
    }
    out.failed = true;
    if (m_style == Style::Leftover) {
        ReportFailure(items, out);
        return out;
    }
    if (IsCancel(error))
        return out;
    // The cart offers two ways on: the rest by FTP once more, or on a CD by post.
    const QString question = FailureSummary(items, out) + Tx(TextKey::Cart4Text14);
    out.shownText << question;
    if (AskFtpOrCd(question) == QDialog::Accepted) {
        if (!ConnectSomewhere(m_server))
            return out;
        out.secondPass = true;
        if (RunPass(items, place, out, error)) {
            out.failed = false;
            ReportEnd(items, out);
        } else if (!IsCancel(error)) {
            // No third question: the customer learns what is still missing.
            ReportFailure(items, out);
        }
        return out;
    }
    QStringList cdItems;
    quint64 bytes = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        cdItems << QString();
        if (items[i].isEmpty() || out.sent[size_t(i)])
            continue;
        QFile file(items[i]);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        cdItems.last() = items[i];
        bytes += quint64(file.size());
    }
    out.burned = BurnOnCd(cdItems, bytes);
    return out;
}

int FtpOrderSend::AskFtpOrCd(const QString &text)
{
    if (m_askFtpOrCd)
        return m_askFtpOrCd(text);
    CDialog_FTP_CD ask;
    ask.m_strText = text;
    return ask.DoModal();
}

bool FtpOrderSend::BurnOnCd(const QStringList &cdItems, quint64 bytes)
{
    if (m_burn)
        return m_burn(cdItems, bytes);
    CBurn_Dialog burn;
    for (qsizetype i = 0; i < cdItems.size() && i < CBurn_Dialog::kItems; ++i)
        burn.m_strItems[i] = cdItems[i];
    burn.m_nNeededBytes = bytes;
    return burn.DoModal() == QDialog::Accepted && !burn.m_bFailed;
}

bool FtpOrderSender::sendOrderFiles(const QStringList &files)
{
    CDrelmoDoc *doc = activeDocument();
    if (!doc)
        return false;
    FtpOrderSend send(*doc, TransferConfig::Load());
    const FtpOrderSend::Outcome out = send.Send(files, QStringLiteral("uploadDLG"));
    for (bool s : out.sent)
        if (!s)
            return false;
    return out.connected;
}
