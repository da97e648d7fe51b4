/*
 * Asks the shop's web server whether an uploaded copy matches the local file and turns the answer
 * into a verdict and two flags. VerifyUploadMd5 runs CheckRemoteMd5 on a worker thread and keeps a
 * progress window moving meanwhile. Before the request goes out, the worker hands over its path
 * and blocks until the calling thread has logged it. The calling thread reads the result only
 * after joining the worker, then raises the flags and shows a connection message.
 */
#include "transfer/Md5Check.h"

#include "platform/EventLog.h"
#include "platform/HttpGet.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "transfer/FtpTransfer.h"
#include "transfer/Md5Checksum.h"
#include "transfer/TransferText.h"

#include <QThread>
#include <QUrl>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

QString Enc(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString Tx(const CLanguageTexts *texts, TextKey key)
{
    // Without loaded texts the key's own name is shown, so a message is never blank for that
    // reason.
    return WithLineBreaks(texts ? texts->Text(key) : QString::fromLatin1(kTextKeys[int(key)].key));
}

} // namespace

// All five values go into one arg() call, which fills the places in a single pass; chained calls
// could take a "%26" from an encoded value for a place marker.
QString Md5RequestPath(const Md5CheckRequest &r, const QString &localDigest)
{
    // The values are encoded: a file name with '&' or a blank must not change the query.
    return QStringLiteral("/md5.php?File=%1&m_L_MD5=%2&ver=%3&stelle=%4&ftpServer=%5")
        .arg(Enc(r.remoteName), Enc(localDigest), Enc(r.version), Enc(r.place), Enc(r.ftpHost));
}

// The verdict starts false and only the final comparison can make it true, so each early return
// counts as not confirmed. Only a "server error" reply is asked again, up to three requests in
// all; a failed connection ends the check at once.
Md5CheckResult CheckRemoteMd5(const Md5CheckRequest &r)
{
    Md5CheckResult result;
    if (r.remoteName.isEmpty() || r.md5Host.isEmpty() || r.localPath.isEmpty())
        return result;
    CMD5Checksum md5;
    const QString digest = QString::fromLatin1(md5.GetMD5OfFile(r.localPath));
    result.requestPath = Md5RequestPath(r, digest);
    if (digest.isEmpty())
        return result; // nothing the server could confirm
    qb::HttpGetRequest get;
    get.url = QStringLiteral("http://") + r.md5Host + result.requestPath;
    get.userAgent = QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0b; Windows NT 5.0; .NET CLR 1.0.2914)");
    get.timeoutMs = 30000;
    get.maxBodyBytes = 2999;
    if (r.announce)
        r.announce(result.requestPath);
    bool noRetry = r.noRetry;
    QString reply;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const qb::HttpGetReply answer = qb::httpGet(get);
        if (!answer.ok) {
            result.noRetry = true;
            bool reachable = false;
            // The probe only chooses between the two connection messages; one byte is enough
            // because just its success counts.
            if (!r.probeUrl.isEmpty()) {
                qb::HttpGetRequest probe;
                probe.url = r.probeUrl;
                probe.timeoutMs = 5000;
                probe.maxBodyBytes = 1;
                reachable = qb::httpGet(probe).ok;
            }
            result.problem = reachable ? Md5CheckResult::Problem::NoConnectionReachable
                                       : Md5CheckResult::Problem::NoConnection;
            return result;
        }
        if (answer.body.isEmpty())
            return result;
        reply = QString::fromLatin1(answer.body).trimmed();
        if (reply == QLatin1String("0"))
            return result; // the server holds a different file
        if (reply.indexOf(QLatin1String("server error")) > 0) {
            // The third error reply in a row raises both flags. If the caller's noRetry was
            // already set, the first one ends the loop and raises neither.
            if (attempt == 3) {
                if (!noRetry) {
                    result.noRetry = noRetry = true;
                    result.serverError = true;
                }
                break;
            }
            if (noRetry)
                break;
            continue;
        }
        break;
    }
    // The digest is lower-case hex and the comparison is case-sensitive. After a break on a server
    // error, reply still holds the error text, so the verdict stays false.
    result.verdict = reply == digest;
    return result;
}

bool VerifyUploadMd5(const CLanguageTexts *texts, const Md5CheckRequest &request, int &noRetry, int &serverError)
{
    Md5CheckRequest r = request;
    r.noRetry = noRetry != 0;
    Md5CheckResult result;
    // The event log belongs to the user-interface thread: the worker hands the
    // request path over and waits until it has been logged, so the log entry
    // still comes before the request.
    std::mutex logMutex;
    std::condition_variable logged;
    std::optional<QString> pendingEntry;
    r.announce = [&](const QString &path) {
        std::unique_lock<std::mutex> lock(logMutex);
        pendingEntry = path;
        logged.wait(lock, [&] { return !pendingEntry; });
    };
    // Copies the entry instead of taking it: the worker waits for pendingEntry to become empty,
    // which may happen only after logEvent has returned. Logging itself runs without the lock.
    const auto logPending = [&] {
        std::optional<QString> entry;
        {
            const std::lock_guard<std::mutex> lock(logMutex);
            entry = pendingEntry;
        }
        if (!entry)
            return;
        qb::logEvent(QStringLiteral("Information S"), *entry);
        {
            const std::lock_guard<std::mutex> lock(logMutex);
            pendingEntry.reset();
        }
        logged.notify_one();
    };
    // Raised before the worker exists, so the waiting loop never sees it down too early.
    std::atomic<bool> busy{true};
    std::thread worker([&r, &result, &busy] {
        result = CheckRemoteMd5(r);
        // The release store comes last and pairs with the acquire loads in the waiting loops.
        busy.store(false, std::memory_order_release);
    });
    qb::ProgressRequest pr;
    QString title = FormatTransferText(Tx(texts, TextKey::FTPClientText17), {r.remoteName});
    title.remove(QLatin1String(".tmp"));
    pr.title = title;
    // The check cannot be cancelled: the button is greyed, the bar only shows that it is alive.
    pr.cancellable = false;
    auto progress = qb::createTransferProgress(pr);
    if (!progress) {
        // The check runs to its end (its log entry still written) before the failure is told.
        while (busy.load(std::memory_order_acquire)) {
            logPending();
            QThread::msleep(30);
        }
        worker.join();
        throw CFTPException(0, QStringLiteral("Der Prozessdialog konnte nicht erstellt werden. Kontaktieren Sie quenbrookweb."));
    }
    progress->SetRange(0, 100, 1);
    progress->SetText(title);
    progress->SetDetailText(QString());
    progress->SetPos(0);
    for (int i = 0; busy.load(std::memory_order_acquire);) {
        logPending();
        progress->SetPos(i);
        progress->PeekAndPump(false);
        QThread::msleep(30);
        // The position runs from 0 to 99 and then starts again at 1; it measures no real progress.
        i = i == 99 ? 1 : i + 1;
    }
    worker.join();
    // Closes the progress window before a message box can open.
    progress.reset();
    // The caller's flags are only raised here, never cleared, so they last over several checks.
    if (result.noRetry)
        noRetry = 1;
    if (result.serverError)
        serverError = 1;
    if (result.problem == Md5CheckResult::Problem::NoConnectionReachable)
        qb::messageBox(Tx(texts, TextKey::Cart0Text8), QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
    else if (result.problem == Md5CheckResult::Problem::NoConnection)
        qb::messageBox(Tx(texts, TextKey::MessagesStrings51) + QStringLiteral("\n\n") + Tx(texts, TextKey::MessagesStrings52),
                       QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
    return result.verdict;
}
