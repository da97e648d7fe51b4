/*
 * Runs a batch of order items through the HTTP upload and reports the result in one closing
 * message. Send drives CHTTPUpload::UploadFolder with retries, files each sent item under the
 * finished orders and takes it off the document's transfer list. The two sendOrderFiles methods
 * and SendOrderByHttp are thin entries that differ in who owns the CHTTPUpload and how failures
 * are named. Attempt state lives in the document's m_bServerErrorSeen, so runs on one document
 * must not overlap.
 */
#include "transfer/HttpOrderSend.h"

#include "document/DrelmoDoc.h"
#include "netlib/web/VqUpload.h"
#include "platform/ConnectionText.h"
#include "platform/FinishedOrders.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "transfer/FtpOrderSend.h"
#include "transfer/TransferConfig.h"
#include "transfer/TransferText.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

HttpOrderSend::HttpOrderSend(CDrelmoDoc &doc, CHTTPUpload &sender) : m_doc(doc), m_sender(sender) {}

QString HttpOrderSend::Tx(int key) const
{
    // Without loaded texts the key's own name is shown, so a message is never blank for that
    // reason.
    return m_doc.m_pTexts ? m_doc.m_pTexts->Text(TextKey(key)) : QString::fromLatin1(kTextKeys[key].key);
}

HttpOrderSend::Outcome HttpOrderSend::Send(const QStringList &items, const QStringList &names, ReportStyle style)
{
    Outcome out;
    // Flags and errors get their full length up front, so the indexes match items even when a
    // cancel ends the run early.
    out.sent.assign(size_t(items.size()), false);
    for (qsizetype i = 0; i < items.size(); ++i)
        out.errors << QString();
    // One object serves all items and attempts. A cancel leaves it with a 30 ms idle time-out,
    // which is harmless because the run ends there and the next Send configures a fresh one.
    VqUpload upload;
    m_sender.Configure(upload);
    m_sender.m_pTexts = m_doc.m_pTexts.get();
    const bool configured = m_sender.m_config.IsComplete();
    if (!configured)
        // No upload host is built in: without the shop's configuration nothing can go out.
        qb::messageBox(qb::NoConnectionText([this](TextKey k) { return Tx(int(k)); }, m_sender.m_config.host), QString(),
                       qb::MsgButtons::Ok, qb::MsgIcon::Error);
    // Without a configuration the loop is skipped but the closing report still runs and lists
    // every non-empty item as unsent.
    for (qsizetype i = 0; configured && i < items.size() && !out.cancelled; ++i) {
        const QString item = items[i];
        if (item.isEmpty())
            continue;
        m_doc.m_bMd5Retry = 0;
        // Despite its name, 1 here means the item went out. It must be cleared per item, or the
        // previous success would skip this item's attempts.
        m_doc.m_bServerErrorSeen = 0;
        // In a folder item, files confirmed by one attempt mostly lie in "complUpload" by the
        // next, so a retry sends mainly what is still missing.
        for (int attempt = 0; attempt < m_nAttempts && !m_doc.m_bServerErrorSeen; ++attempt) {
            if (m_beforeAttempt)
                m_beforeAttempt(int(i), attempt);
            QString report;
            if (m_sender.UploadFolder(upload, item, &report)) {
                m_doc.m_bServerErrorSeen = 1;
                break;
            }
            // Overwritten by each failed attempt, so the last one's report remains, empty when
            // that attempt never got as far as a rejected closing request.
            out.errors[i] = qb::printableText(report); // the server's names
            if (m_sender.m_bCancelled) {
                // Reset because the sender may belong to the caller and be used for another run.
                m_sender.m_bCancelled = 0;
                out.cancelled = true;
                break;
            }
            QThread::msleep(uint32_t(m_nWaitMs));
        }
        if (!m_doc.m_bServerErrorSeen)
            continue;
        m_doc.m_nUploadPartNo = 0;
        out.sent[size_t(i)] = true;
        const QString finished = qb::finishedOrdersFolderFor(item);
        if (!QDir().mkpath(finished))
            qb::messageBox(Tx(int(TextKey::MessagesStrings35)), QStringLiteral("Nr. 5401"));
        qb::moveToFinishedOrders(item, finished);
        m_doc.RemoveFromTransferList(item);
        if (m_onSent)
            m_onSent(int(i));
    }

    // A configured run with no non-empty items therefore counts as all sent.
    out.allSent = configured;
    QString list;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].isEmpty() || out.sent[size_t(i)])
            continue;
        out.allSent = false;
        const QString name = style == ReportStyle::Leftover || names.value(i).isEmpty()
                                 ? QFileInfo(items[i]).fileName()
                                 : names.value(i);
        list += name + QLatin1Char('\n');
        const QString &error = out.errors[i];
        if (style == ReportStyle::Leftover && !error.isEmpty())
            list += QLatin1Char('(') + error + QStringLiteral(")\n");
        else if (style == ReportStyle::Cart && error.size() > 1)
            list += error + QLatin1Char('\n');
    }
    // The thanks only when every item went out; an earlier failure is never hidden
    // by the last item's success.
    if (out.allSent) {
        out.shownText = WithLineBreaks(Tx(int(TextKey::MessagesStrings38)));
        qb::messageBox(out.shownText, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Information);
    } else {
        if (list.size() > 1)
            list += QLatin1Char('\n');
        out.shownText = list + WithLineBreaks(Tx(int(TextKey::FTPClientText18)));
        qb::messageBox(out.shownText);
    }
    return out;
}

HttpSendResult SendOrderByHttp(CDrelmoDoc &doc, const QString &orderPath, CHTTPUpload *sender)
{
    CHTTPUpload own;
    HttpOrderSend send(doc, sender ? *sender : own);
    const HttpOrderSend::Outcome out = send.Send({orderPath}, {orderPath});
    HttpSendResult result;
    // Send reports success for an empty path, having nothing to do, so that case is excluded here.
    result.done = !orderPath.isEmpty() && out.allSent;
    if (!result.done)
        result.failure = out.errors.value(0);
    return result;
}

bool HttpOrderSender::sendOrderFiles(const QStringList &files)
{
    CDrelmoDoc *doc = activeDocument();
    if (!doc)
        return false;
    CHTTPUpload sender;
    HttpOrderSend send(*doc, sender);
    return send.Send(files, QStringList(), HttpOrderSend::ReportStyle::Leftover).allSent;
}

// FTP wins when both are complete; with neither complete the answer is also false, and the order
// takes the FTP route.
bool OrdersGoByHttp() { return !TransferConfig::Load().IsComplete() && HttpUploadConfig::Load().IsComplete(); }

bool ShopOrderSender::sendOrderFiles(const QStringList &files)
{
    if (OrdersGoByHttp()) {
        HttpOrderSender http;
        return http.sendOrderFiles(files);
    }
    FtpOrderSender ftp;
    return ftp.sendOrderFiles(files);
}
