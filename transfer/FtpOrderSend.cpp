/*
 * Uploads a list of orders by FTP, has each file confirmed by its digest, and moves delivered
 * orders to the finished ones. Send connects to one of two servers and lets RunPass work through
 * the items; a pass that ends in an exception leads to a report or, for the cart, to the choice
 * between a second pass and a CD. The flags in Outcome::sent run parallel to the item list and
 * survive from pass to pass, so confirmed orders are not sent twice. An empty path keeps its place
 * in the list but is skipped.
 */
#include "transfer/FtpOrderSend.h"

#include "document/DrelmoDoc.h"
#include "platform/ConnectionText.h"
#include "platform/FinishedOrders.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "transfer/BurnDialog.h"
#include "transfer/DialogFtpCd.h"
#include "transfer/DirScanner.h"
#include "transfer/Md5Check.h"
#include "transfer/TransferText.h"
#include "pages/OrderArchive.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace {
const QString kBaseFolder = QStringLiteral("mervdata");
} // namespace

// m_ftp gets the address of the document's part number, so both work on one counter and doc must
// outlive this object.
FtpOrderSend::FtpOrderSend(CDrelmoDoc &doc, TransferConfig config)
    : m_doc(doc), m_config(std::move(config)), m_ftp(doc.m_pTexts.get(), &doc.m_nUploadPartNo)
{
}

QString FtpOrderSend::Tx(TextKey key) const
{
    return WithLineBreaks(m_doc.m_pTexts ? m_doc.m_pTexts->Text(key) : QString::fromLatin1(kTextKeys[int(key)].key));
}

// Past the archive test, "A17.dqf" goes to "mervdata/Fotos", and anything else, such as an item
// folder "4711", gets a folder of its own name, "mervdata/4711".
QString FtpOrderSend::RemoteFolderFor(const QString &itemPath)
{
    const QFileInfo fi(itemPath);
    const QString ext = fi.fileName().contains(QLatin1Char('.'))
                            ? fi.fileName().mid(fi.fileName().lastIndexOf(QLatin1Char('.')))
                            : QString();
    if (qb::orderArchiveExtensions().contains(ext))
        return kBaseFolder;
    if (ext == QLatin1String(".dqf"))
        return kBaseFolder + QStringLiteral("/Fotos");
    return kBaseFolder + QLatin1Char('/') + fi.fileName();
}

// Picks one of the two servers at random, or as m_chooseServer says with its answer cut to 0 or 1,
// and tries the other when that fails. Only the second error is shown. index must end on the
// server that answered, because RunPass takes the hosts for its digest checks from that entry.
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

// Lists the items whose flag in out equals sent. In cart style m_names is read by position, so it
// must stay in step with items; a missing name is left out.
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

QList<FtpOrderSend::Piece> FtpOrderSend::PiecesOf(const QString &item)
{
    QList<Piece> pieces;
    const QFileInfo fi(item);
    const QString remote = RemoteFolderFor(item);
    if (!fi.isDir()) {
        pieces << Piece{item, remote};
        return pieces;
    }
    // A folder item: every file below it, into the same place below its remote folder.
    const QDir root(item);
    QDirIterator it(item, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (qb::isOrderSummaryFile(it.fileName())) // the waiting lists' note, not the shop's
            continue;
        // For item "/o/4711", the file "/o/4711/sub/a.jpg" gives "sub" and goes to
        // "mervdata/4711/sub"; a file directly in the item gives "." and goes to the item's own
        // remote folder.
        const QString relFolder = QFileInfo(root.relativeFilePath(file)).path();
        pieces << Piece{file, relFolder == QLatin1String(".") ? remote : remote + QLatin1Char('/') + relFolder};
    }
    // QDirIterator promises no order; sorting gives the uploads and checks a fixed one.
    std::sort(pieces.begin(), pieces.end(), [](const Piece &x, const Piece &y) { return x.local < y.local; });
    return pieces;
}

// Each item is uploaded, checked piece by piece and repeated for the pieces that failed, until
// everything is confirmed or it is given up; giving up concerns that item alone. An FTP exception
// ends the whole pass with false and its text in error, while flags set before it stay valid.
bool FtpOrderSend::RunPass(const QStringList &items, const QString &place, Outcome &out, QString &error)
{
    const FtpServerEntry server = m_config.servers[m_server];
    try {
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QString &item = items[i];
            if (item.isEmpty() || out.sent[size_t(i)])
                continue;
            // Cleared per item, because a set flag after a failed check means giving up and would
            // otherwise carry over to the next order.
            m_doc.m_bMd5Retry = 0;
            const QFileInfo itemInfo(item);
            if (!itemInfo.isFile() && !itemInfo.isDir())
                continue; // gone since it was chosen: it stays unsent
            const bool folder = itemInfo.isDir();
            const QString remote = RemoteFolderFor(item);
            QList<Piece> pieces = PiecesOf(item);
            bool givenUp = false;
            for (int attempt = 0; !givenUp; ++attempt) {
                m_ftp.m_strMd5Host = server.md5Host;
                if (m_beforeUpload)
                    m_beforeUpload(item, attempt);
                const bool abort = false;
                // Later attempts resend just the unconfirmed pieces, since the confirmed ones
                // already carry their final names.
                if (folder && attempt == 0) {
                    // The whole tree at once: its folders are made before the first file.
                    m_ftp.Upload(item + QStringLiteral("/*"), remote, &abort, true, 2);
                } else {
                    for (const Piece &p : pieces)
                        if (!p.confirmed)
                            m_ftp.Upload(p.local, p.remoteFolder, &abort, true, 2);
                }
                // Each file is confirmed by its digest and only then given its final name;
                // the names were made with the retry number of this upload.
                const int retry = m_doc.m_nUploadPartNo;
                bool allConfirmed = true;
                for (Piece &p : pieces) {
                    if (p.confirmed)
                        continue;
                    const QString tmp = CFtpTransfer::TempName(QFileInfo(p.local).fileName(), retry);
                    Md5CheckRequest r;
                    r.localPath = p.local;
                    r.remoteName = tmp;
                    r.md5Host = server.md5Host;
                    r.ftpHost = server.ftpHost;
                    r.place = place;
                    r.version = m_doc.m_pTexts ? m_doc.m_pTexts->Text(TextKey::Version) : QStringLiteral("unknown");
                    r.probeUrl = m_config.probeUrl;
                    if (VerifyUploadMd5(m_doc.m_pTexts.get(), r, m_doc.m_bMd5Retry, m_doc.m_bServerErrorSeen)) {
                        // The shared counter restarts here, yet the remaining pieces still lie
                        // under names made with the old number; that is why retry was saved before
                        // the loop.
                        m_doc.m_nUploadPartNo = 0;
                        // Unrenamed, the shop never sees the file: the item does not count as sent.
                        if (!m_ftp.RenameFromTmp(tmp, p.remoteFolder)) {
                            givenUp = true;
                            break;
                        }
                        p.confirmed = true;
                        continue;
                    }
                    allConfirmed = false;
                    if (m_doc.m_bMd5Retry) {
                        givenUp = true; // the check gave up
                        break;
                    }
                    // A wrong copy as long as ours would pass for complete and never be sent
                    // again: it goes before the next upload.
                    try {
                        // A failed delete is swallowed so that it does not reach the outer catch,
                        // which would end the pass for the orders still waiting.
                        m_ftp.DeleteRemote(p.remoteFolder + QLatin1Char('/') + tmp, nullptr, false, true);
                    } catch (const CFTPException &) {
                    }
                }
                if (givenUp)
                    break;
                if (allConfirmed) {
                    // Marked before the move, so trouble with the finished folder cannot make a
                    // delivered order count as unsent.
                    out.sent[size_t(i)] = true;
                    const QString finished = qb::finishedOrdersFolderFor(item);
                    if (!QDir().mkpath(finished))
                        qb::messageBox(Tx(TextKey::MessagesStrings35), QStringLiteral("Nr. 5401"));
                    qb::moveToFinishedOrders(item, finished);
                    m_doc.RemoveFromTransferList(item);
                    break;
                }
                // attempt starts at 0, so md5Retries = 2 allows three uploads: attempts 0, 1 and
                // 2.
                if (attempt >= m_config.md5Retries)
                    break; // the server keeps finding a different file: reported below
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
    // An empty path has nothing to send and does not stand in the way of the success message.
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

// A cancel is told apart by its text alone, so a changed wording in the engine has to be followed
// here; otherwise a cancel would bring up the cart's question.
bool FtpOrderSend::IsCancel(const QString &error) const
{
    // The engine's cancel carries the language's text: a cancel ends quietly in every language.
    return error == QStringLiteral("\u00DCbertragung ist abgebrochen") || error == Tx(TextKey::FTPClientText16);
}

// sent gets one flag per item before any early return, so callers can index it whatever happens.
// connected tells a failed connection from a pass that ran; failed is cleared again if the second
// pass completes.
FtpOrderSend::Outcome FtpOrderSend::Send(const QStringList &items, const QString &place)
{
    Outcome out;
    out.sent.assign(size_t(items.size()), false);
    if (!m_config.IsComplete()) {
        // No account is built in: without the shop's configuration nothing can go out.
        const QString host = m_config.servers[0].ftpHost.isEmpty() ? m_config.servers[1].ftpHost : m_config.servers[0].ftpHost;
        qb::messageBox(qb::NoConnectionText([this](TextKey k) { return Tx(k); }, host), QString(), qb::MsgButtons::Ok,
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
    // This style returns before the cancel test, so here a cancel is reported too, and no question
    // follows.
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
        // Chooses a server afresh, so m_server may change between the passes.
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
    // cdItems keeps one slot per item, empty where nothing is to be burned: with the first of
    // three orders sent it holds an empty string, the second path and the third.
    for (qsizetype i = 0; i < items.size(); ++i) {
        cdItems << QString();
        if (items[i].isEmpty() || out.sent[size_t(i)])
            continue;
        // Looked at, not opened: a FIFO in the order's place would hold the open.
        const qint64 size = qb::regularFileSize(items[i]);
        if (size < 0)
            continue;
        cdItems.last() = items[i];
        bytes += quint64(size);
    }
    out.burned = BurnOnCd(cdItems, bytes);
    return out;
}

int FtpOrderSend::AskFtpOrCd(const QString &text)
{
    // A set m_askFtpOrCd answers in place of the dialog; Send compares the result with
    // QDialog::Accepted, so it must use the dialog's codes.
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
    // Closing with Accepted is not enough: m_bFailed must be clear too before the orders count as
    // burned.
    return burn.DoModal() == QDialog::Accepted && !burn.m_bFailed;
}

bool FtpOrderSender::sendOrderFiles(const QStringList &files)
{
    CDrelmoDoc *doc = activeDocument();
    if (!doc)
        return false;
    FtpOrderSend send(*doc, TransferConfig::Load());
    const FtpOrderSend::Outcome out = send.Send(files, QStringLiteral("uploadDLG"));
    // True needs a connection and every flag set. Burning a CD sets no sent flag, so orders that
    // went that way still give false; with an empty list the connection alone decides.
    for (bool s : out.sent)
        if (!s)
            return false;
    return out.connected;
}
