/*
 * Sends a packed order over FTP, either as one file or as a folder with the files below it.
 * Connect has to succeed first, since Upload uses the session it opened. Upload adds up the sizes
 * in m_total, then passes each file to UploadFile, which moves m_done on, so one progress bar
 * spans the whole order. The first file that fails or is cancelled ends the send.
 */
#include "order/OrderFtpUpload.h"

#include "pages/OrderArchive.h"
#include "platform/RegularFile.h"
#include "platform/Progress.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

OrderFtpUpload::OrderFtpUpload(OrderFtpAccount account) : m_account(std::move(account))
{
    m_client.setTimeoutMs(10000);
}

bool OrderFtpUpload::Connect(QString *error)
{
    m_tried.clear();
    // The mask turns whatever number the hook returns into 0 or 1, so 1 - first is always the
    // other host.
    const int first = m_chooseServer ? (m_chooseServer() & 1) : int(QRandomGenerator::global()->bounded(2));
    for (int i : {first, 1 - first}) {
        m_tried << i;
        if (m_client.connect(m_account.hosts[i], m_account.port, m_account.user, m_account.password))
            return true;
        // A second refusal overwrites the first. The text also stays when the other server then
        // accepts, so only the return value tells success.
        if (error)
            *error = m_account.hosts[i] + QStringLiteral(": ") + m_client.lastError();
    }
    return false;
}

void OrderFtpUpload::Disconnect() { m_client.disconnect(); }

// Writes to *error unchecked; Upload makes sure it is never null.
bool OrderFtpUpload::UploadFile(const QString &localPath, const QString &remotePath, qb::ProgressWindow *progress,
                                QString *error)
{
    // A regular file opened without waiting: a FIFO in the order never holds the send.
    QFile in;
    QString why;
    if (!qb::openRegularQFile(in, localPath, &why)) {
        *error = localPath + QStringLiteral(": ") + why;
        return false;
    }
    const QString temp = remotePath + QStringLiteral(".tmp");
    // The callback's byte count starts anew with each file, so the total of the earlier files is
    // kept here and added to it.
    const quint64 before = m_done;
    bool cancelled = false;
    const bool sent = m_client.upload(
        temp, false, [&](char *buffer, qint64 max) { return in.read(buffer, max); },
        [&](quint64 bytes) {
            m_done = before + bytes;
            if (progress) {
                // The bar runs in thousandths: 300 of 1200 bytes gives 250. An order of empty
                // files has a total of 0 and must not divide by it.
                progress->SetPos(int(m_total > 0 ? m_done * 1000 / m_total : 0));
                progress->PeekAndPump();
                cancelled = progress->IsCancelled();
            }
            return !cancelled;
        });
    // The cancel flag is tested as well, so a cancel during the last block counts even if the
    // upload reports success.
    if (!sent || cancelled) {
        *error = cancelled ? QStringLiteral("cancelled") : remotePath + QStringLiteral(": ") + m_client.lastError();
        m_client.removeFile(temp); // half a file is no order
        return false;
    }
    // The final name appears only for a complete file.
    m_client.removeFile(remotePath);
    if (!m_client.rename(temp, remotePath)) {
        *error = remotePath + QStringLiteral(": ") + m_client.lastError();
        return false;
    }
    // Set from the file's size, so the next file starts from the right sum whatever the last
    // callback reported.
    m_done = before + quint64(in.size());
    return true;
}

bool OrderFtpUpload::Upload(const QString &orderPath, qb::ProgressWindow *progress, QString *error)
{
    QString why;
    if (!error)
        error = &why;
    const QFileInfo order(orderPath);
    const QString base = QLatin1Char('/') + QLatin1String(kRemoteFolder) + QLatin1Char('/');
    if (progress)
        progress->SetRange(0, 1000, 1);
    if (order.isFile()) {
        m_total = quint64(order.size());
        m_done = 0;
        return UploadFile(orderPath, base + order.fileName(), progress, error);
    }
    if (!order.isDir()) {
        *error = orderPath + QStringLiteral(": no such file or folder");
        return false;
    }
    // A folder order: the folder with every file below it.
    QStringList files;
    m_total = 0;
    m_done = 0;
    QDirIterator it(orderPath, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (qb::isOrderSummaryFile(it.fileName())) // the waiting lists' note, not the shop's
            continue;
        files << file;
        // Only files that will be sent are counted, otherwise the bar would stop short of its end.
        m_total += quint64(it.fileInfo().size());
    }
    files.sort();
    const QDir root(orderPath);
    const QString remoteRoot = base + order.fileName();
    m_client.makeFolder(remoteRoot); // it may be there from an earlier try
    QStringList made;
    for (const QString &file : files) {
        const QString rel = root.relativeFilePath(file);
        // The sub-folders on the way, each once.
        const QStringList parts = rel.split(QLatin1Char('/'));
        QString folder = remoteRoot;
        // The last part is the file name and is left out: "a/b/c.jpg" makes "a", then "a/b",
        // parents first.
        for (int k = 0; k + 1 < parts.size(); ++k) {
            folder += QLatin1Char('/') + parts[k];
            if (!made.contains(folder)) {
                m_client.makeFolder(folder);
                made << folder;
            }
        }
        if (!UploadFile(file, remoteRoot + QLatin1Char('/') + rel, progress, error))
            return false;
    }
    return true;
}
