#include "order/OrderFtpUpload.h"

#include "document/DrelmoDoc.h"
#include "platform/DataFolder.h"
#include "platform/Desktop.h"
#include "platform/ShopIniSection.h"
#include "platform/LanguageTexts.h"
#include "platform/Progress.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <tuple>

OrderFtpAccount OrderFtpAccount::Load() { return LoadFrom(qb::dataPath(QStringLiteral("shop.ini"))); }

OrderFtpAccount OrderFtpAccount::LoadFrom(const QString &iniPath)
{
    OrderFtpAccount a;
    const qb::ShopIniSection ini(iniPath, QStringLiteral("Ftp"));
    if (!ini.loaded())
        return a;
    // A shop with one server names it once; it serves as both.
    std::tie(a.hosts[0], a.hosts[1]) = ini.hostPair("Host1", "Host2");
    a.port = quint16(ini.port("Port", 21));
    a.user = ini.text("User");
    a.password = ini.text("Password");
    return a;
}

bool OrderFtpAccount::IsComplete() const { return !hosts[0].isEmpty() && !hosts[1].isEmpty() && !user.isEmpty(); }

OrderFtpUpload::OrderFtpUpload(OrderFtpAccount account) : m_account(std::move(account))
{
    m_client.setTimeoutMs(10000);
}

bool OrderFtpUpload::Connect(QString *error)
{
    m_tried.clear();
    const int first = m_chooseServer ? (m_chooseServer() & 1) : int(QRandomGenerator::global()->bounded(2));
    for (int i : {first, 1 - first}) {
        m_tried << i;
        if (m_client.connect(m_account.hosts[i], m_account.port, m_account.user, m_account.password))
            return true;
        if (error)
            *error = m_account.hosts[i] + QStringLiteral(": ") + m_client.lastError();
    }
    return false;
}

void OrderFtpUpload::Disconnect() { m_client.disconnect(); }

bool OrderFtpUpload::UploadFile(const QString &localPath, const QString &remotePath, qb::ProgressWindow *progress,
                                QString *error)
{
    QFile in(localPath);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = localPath + QStringLiteral(": ") + in.errorString();
        return false;
    }
    const QString temp = remotePath + QStringLiteral(".tmp");
    const quint64 before = m_done;
    bool cancelled = false;
    const bool sent = m_client.upload(
        temp, false, [&](char *buffer, qint64 max) { return in.read(buffer, max); },
        [&](quint64 bytes) {
            m_done = before + bytes;
            if (progress) {
                progress->SetPos(int(m_total > 0 ? m_done * 1000 / m_total : 0));
                progress->PeekAndPump();
                cancelled = progress->IsCancelled();
            }
            return !cancelled;
        });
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
        files << it.next();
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

QString OrderFtpUpload::FinishedFolder(const CDrelmoDoc &doc)
{
    auto text = [&](TextKey key) { return doc.m_pTexts ? doc.m_pTexts->Text(key) : QString(); };
    const QString orders = doc.m_strWorkFolder.isEmpty()
                               ? QDir(qb::desktop().documentsFolder()).filePath(text(TextKey::MainText23))
                               : QDir(doc.m_strWorkFolder).filePath(text(TextKey::MainText24));
    return QDir(orders).filePath(QStringLiteral("abgeschlossenen Bestellungen"));
}

QString OrderFtpUpload::MoveToFinished(const QString &orderPath, const QString &finishedFolder)
{
    const QFileInfo fi(orderPath);
    QString name = fi.fileName();
    QString ext;
    if (fi.isFile()) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot > 0) {
            ext = name.mid(dot);
            name.truncate(dot);
        }
    }
    const QString tail = ext.isEmpty() ? QString() : ext + QLatin1Char('_');
    // rename never replaces: a taken name moves on to the next.
    for (const QString &candidate :
         {name + tail, name + QStringLiteral("_1") + tail, name + QStringLiteral("_2") + tail}) {
        const QString target = QDir(finishedFolder).filePath(candidate);
        if (QFileInfo::exists(target))
            continue;
        if (QDir().rename(orderPath, target))
            return target;
    }
    return QString();
}
