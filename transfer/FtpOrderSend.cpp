#include "transfer/FtpOrderSend.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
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

FtpOrderSend::Outcome FtpOrderSend::Send(const QStringList &items, const QString &place)
{
    Outcome out;
    out.sent.assign(size_t(items.size()), false);
    const auto names = [&](bool sent, const QString &after) {
        QString list;
        for (qsizetype i = 0; i < items.size(); ++i)
            if (!items[i].isEmpty() && out.sent[size_t(i)] == sent)
                list += QFileInfo(items[i]).fileName() + after;
        return list;
    };
    if (!m_config.IsComplete()) {
        // No account is built in: without the shop's configuration nothing can go out.
        qb::messageBox(Tx(TextKey::FTPClientText7) + QStringLiteral(" – shop.ini [Ftp]"), QString(), qb::MsgButtons::Ok,
                       qb::MsgIcon::Error);
        return out;
    }
    int index = 0;
    if (!ConnectSomewhere(index))
        return out;
    out.connected = true;
    const FtpServerEntry server = m_config.servers[index];
    try {
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QString &item = items[i];
            if (item.isEmpty())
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
    } catch (const CFTPException &) {
        out.failed = true;
        if (m_ftp.IsConnected())
            m_ftp.Disconnect();
        QString text;
        if (m_doc.m_bServerErrorSeen) {
            text = Tx(TextKey::FTPClientText18);
            qb::messageBox(text);
        } else {
            text = Tx(TextKey::Cart4Text11) + QStringLiteral("\n\n") + Tx(TextKey::Cart4Text15) + QStringLiteral("\n\n") +
                   FormatTransferText(Tx(TextKey::Cart4Text16), {names(true, QStringLiteral("\n")),
                                                                  names(false, QStringLiteral("\n"))});
            qb::messageBox(text, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
        }
        out.shownText << text;
        return out;
    }
    if (m_ftp.IsConnected())
        m_ftp.Disconnect();
    const QString unsent = names(false, QStringLiteral("\r\n"));
    QString text;
    // The success message only when every order went out.
    if (unsent.isEmpty() && !m_doc.m_bServerErrorSeen) {
        text = Tx(TextKey::MessagesStrings38);
        qb::messageBox(text, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Information);
    } else {
        text = unsent + (unsent.size() > 1 ? QStringLiteral("\r\n") : QString()) + Tx(TextKey::FTPClientText18);
        qb::messageBox(text);
    }
    out.shownText << text;
    return out;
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
