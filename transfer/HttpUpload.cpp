#include "transfer/HttpUpload.h"

#include "document/DrelmoDoc.h"
#include "netlib/web/VqUpload.h"
#include "pages/OrderArchive.h"
#include "platform/DataFolder.h"
#include "platform/ShopIniSection.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "platform/SafeFile.h"
#include "transfer/TransferText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

const QString kSentFolder = QStringLiteral("complUpload");
const QString kUploadList = QStringLiteral("upload_liste.txt");

QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The extension as the item's kind sees it: dots and blanks do not count.
QString extensionOf(const QString &path)
{
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString ext = dot >= 0 ? name.mid(dot) : QString();
    ext.remove(QLatin1Char('.'));
    ext.remove(QLatin1Char(' '));
    return ext;
}

// The reply body as text, up to its first zero byte.
QString bodyText(VqUpload &upload)
{
    VqByteData data;
    upload.GetResponseBody(data);
    QByteArray bytes(reinterpret_cast<const char *>(data.getData()), qsizetype(data.getSize()));
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

QString lastError(VqUpload &upload)
{
    VqString text;
    upload.GetLastErrorText(text);
    return QString::fromUtf8(text.getUtf8());
}

// A name the server sends back is used as a file name only when it cannot
// reach outside the folder it is looked up in.
bool isPlainName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String("..")) &&
           !name.contains(QChar(0));
}

} // namespace

HttpUploadConfig HttpUploadConfig::Load()
{
    return LoadFrom(qb::dataPath(QStringLiteral("shop.ini")));
}

HttpUploadConfig HttpUploadConfig::LoadFrom(const QString &iniPath)
{
    HttpUploadConfig c;
    const qb::ShopIniSection ini(iniPath, QStringLiteral("Http"));
    if (!ini.loaded())
        return c;
    c.host = ini.text("Host");
    c.port = ini.port("Port", 80);
    const QString path = ini.text("Path");
    if (path.startsWith(QLatin1Char('/')))
        c.path = path;
    return c;
}

CHTTPUpload::CHTTPUpload() : m_config(HttpUploadConfig::Load()) {}

QString CHTTPUpload::Tx(int key) const
{
    const CLanguageTexts *texts = m_pTexts;
    if (!texts) {
        const CDrelmoDoc *doc = activeDocument();
        texts = doc ? doc->m_pTexts.get() : nullptr;
    }
    return texts ? texts->Text(TextKey(key)) : QString::fromLatin1(kTextKeys[key].key);
}

int CHTTPUpload::Configure(VqUpload &upload)
{
    upload.setUtf8(true);
    upload.SetIdleTimeoutMs(300000);
    upload.SetChunkSize(2048);
    upload.SetHostname(m_config.host.toUtf8().constData());
    upload.SetPort(m_config.port);
    upload.SetPath(m_config.path.toUtf8().constData());
    return 0;
}

QString CHTTPUpload::OrderNumber(const QString &itemPath)
{
    const QString name = lastComponent(itemPath);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.left(dot) : name;
}

bool CHTTPUpload::IsFolderItem(const QString &itemPath) { return extensionOf(itemPath).isEmpty(); }

QString CHTTPUpload::WriteUploadList(const QString &filePath)
{
    const QString folder = filePath.left(filePath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString list = folder + kUploadList;
    QFile f(list);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    const QByteArray line = lastComponent(filePath).toUtf8() + "\r\n";
    if (f.write(line) != line.size())
        return QString();
    f.close();
    return list;
}

int CHTTPUpload::WriteFolderList(const QString &folder)
{
    const QDir dir(folder);
    QByteArray text;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        if (name != kUploadList && !qb::isOrderSummaryFile(name))
            text += name.toUtf8() + "\r\n";
    qb::writeFileAtomically(dir.filePath(kUploadList), text);
    return 0;
}

int CHTTPUpload::UploadTest(const QString &testPicture)
{
    if (!m_config.IsComplete())
        return -1;
    auto upload = std::make_shared<VqUpload>();
    upload->setUtf8(true);
    upload->SetIdleTimeoutMs(300000);
    upload->SetChunkSize(2048);
    upload->SetHostname(m_config.host.toUtf8().constData());
    upload->SetPort(m_config.port);
    upload->SetPath("/velu_1.02/upload_test_kal/zerbal/receive_data.php");
    upload->AddFileReference("bild", testPicture.toUtf8().constData());
    upload->AddParam("buchnummer", "22222");
    if (!upload->BeginUpload())
        return -1;
    // A trial still running finishes before its object goes.
    if (m_testUpload)
        while (m_testUpload->GetUploadInProgress())
            QThread::msleep(10);
    m_testUpload = upload;
    return 0;
}

QString CHTTPUpload::ParseReply(const QString &reply, const QString &workFolder, const QString &sentFolder)
{
    QString copy = reply;
    copy.remove(QLatin1String("<error>"));
    copy.remove(QLatin1String("<br>"));
    const QString close = QStringLiteral("</error>");
    QString result;
    // Without a sent-files folder (a single order file) nothing was moved away.
    auto putBack = [&](const QString &item) {
        const QString here = workFolder + QLatin1Char('/') + item;
        const bool back = !sentFolder.isEmpty() && QFile::rename(sentFolder + QLatin1Char('/') + item, here);
        if (!back && !QFileInfo(here).isFile())
            result += item + QStringLiteral("; ");
    };
    bool namesAny = false;
    qsizetype start = 0;
    qsizetype end = copy.indexOf(close);
    // An empty first element ("<error><br></error>") ends at 0: the names after it
    // still count, or the files they name would stay in the sent folder unsent.
    while (end >= 0) {
        const QString item = copy.mid(start, end - start);
        start = end + close.size();
        end = copy.indexOf(close, start);
        if (item.size() <= 3)
            continue;
        namesAny = true;
        if (!isPlainName(item)) {
            result += item + QStringLiteral("; ");
            continue;
        }
        putBack(item);
    }
    // The server accounts for its files only by naming those it lacks. A
    // rejection that names none (an error code, an empty element, an error page,
    // a cut or empty reply) says nothing about what arrived, so no file counts
    // as received: all go back and the next attempt sends them again, rather
    // than an order completing later without them.
    if (!namesAny && !reply.contains(QLatin1String("<error>0</error>")) && !sentFolder.isEmpty())
        for (const QString &name : QDir(sentFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
            putBack(name);
    return result;
}

bool CHTTPUpload::UploadFolder(VqUpload &upload, QString itemPath, QString *report)
{
    qb::ProgressRequest request;
    request.title = WithLineBreaks(Tx(int(TextKey::HTTPClientCaption)));
    request.cancelLabel = Tx(int(TextKey::ButtonCancel));
    auto progress = qb::createTransferProgress(request);
    if (!progress)
        throw CHTTPException{0, QStringLiteral("Der Prozessdialog konnte nicht erstellt werden. Kontaktieren Sie quenbrookweb.")};

    const bool folderMode = IsFolderItem(itemPath);
    const QString number = OrderNumber(itemPath);
    QString workFolder = itemPath;
    QString sentFolder;
    QStringList files;
    QString listPath;
    if (folderMode) {
        sentFolder = workFolder + QLatin1Char('/') + kSentFolder;
        for (const QFileInfo &fi :
             QDir(workFolder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase))
            if (!qb::isOrderSummaryFile(fi.fileName())) // the waiting lists' note, not the shop's
                files << fi.fileName();
        if (!QFileInfo(sentFolder).isDir() && !QDir().mkpath(sentFolder)) {
            qb::messageBox(Tx(int(TextKey::MessagesStrings35)));
            sentFolder.clear();
        }
    } else {
        listPath = WriteUploadList(itemPath);
        workFolder = itemPath.left(qMax<qsizetype>(0, itemPath.lastIndexOf(QLatin1Char('/'))));
        // A folder whose name carries a dot is no file: nothing to send.
        if (QFileInfo(itemPath).isFile())
            files << lastComponent(itemPath);
    }

    progress->SetRange(0, 100, 1);
    progress->SetText(request.title);
    progress->SetDetailText(QString());
    progress->SetPos(0);

    bool anyFailed = false;
    bool cancelled = false;
    int confirmed = 0;
    for (qsizetype n = 0; n < files.size() && !cancelled; ++n) {
        const QString name = files[n];
        const QString full = workFolder + QLatin1Char('/') + name;
        upload.ClearParams();
        upload.ClearFileReferences();
        upload.AddFileReference("bild", full.toUtf8().constData());
        upload.AddParam("buchnummer", number.toUtf8().constData());
        if (!upload.BeginUpload()) {
            anyFailed = true;
            continue;
        }
        while (upload.GetUploadInProgress()) {
            QThread::msleep(uint32_t(m_nPollMs));
            const quint32 total = quint32(upload.GetTotalUploadSize());
            const quint32 sent = quint32(upload.GetNumBytesSent());
            const int percent = total ? int(quint64(sent) * 100 / total) : 0;
            QString tick;
            if (cancelled || progress->IsCancelled()) {
                cancelled = true;
                m_bCancelled = 1;
                tick = WithLineBreaks(Tx(int(TextKey::HTTPClientText19)));
                // The abort is honoured between pieces and while waiting; the short
                // time-out is set once the worker has stopped, never under its feet.
                upload.AbortUpload();
            } else {
                tick = FormatTransferText(Tx(int(TextKey::HTTPClientText15)),
                                          {number, name, QString(), sent / 1024, total / 1024});
                tick.remove(QLatin1String(".tmp"));
                progress->SetCaption(tick);
            }
            progress->SetDetailText(QString());
            progress->SetText(tick);
            progress->SetPos(percent);
            progress->PeekAndPump(false);
        }
        if (cancelled || progress->IsCancelled()) {
            cancelled = true;
            m_bCancelled = 1;
            upload.SetIdleTimeoutMs(30);
            break;
        }
        if (!upload.GetUploadSuccess()) {
            anyFailed = true;
            continue;
        }
        const int status = upload.GetResponseStatus();
        if (status != 200) {
            const QString log = m_strErrorLogPath.isEmpty() ? QDir::temp().filePath(QStringLiteral("uploadError.xml"))
                                                            : m_strErrorLogPath;
            upload.SaveLastError(log.toUtf8().constData());
            qb::messageBox(QStringLiteral("Failed to upload, HTTP response code = %1\n").arg(status));
            anyFailed = true;
            continue;
        }
        const QString body = bodyText(upload);
        if (!body.contains(QLatin1String("Upload complete"))) {
            qb::messageBox(QStringLiteral("Fehler beim Hochladen!\n") + qb::printableText(body));
            anyFailed = true;
            continue;
        }
        ++confirmed;
        upload.ClearFileReferences();
        if (!folderMode) {
            // The list follows its file, once.
            if (!listPath.isEmpty()) {
                files << lastComponent(listPath);
                listPath.clear();
            }
        } else if (!sentFolder.isEmpty() && !name.contains(QLatin1String(".qbu")) &&
                   !name.endsWith(QLatin1String(".xml"))) {
            // Kept out of the next attempt. The description files stay: they are what
            // lists the item as waiting should the order as a whole fail.
            QFile::rename(full, sentFolder + QLatin1Char('/') + name);
        }
    }

    // Every file must have gone through: one rejected file leaves the order unsent.
    bool outcome = confirmed > 0 && !anyFailed && !cancelled;
    if (outcome) {
        upload.ClearParams();
        upload.ClearFileReferences();
        upload.AddParam("buchnummer", number.toUtf8().constData());
        upload.AddParam("action", "complete");
        upload.BlockingUpload();
        const QString body = bodyText(upload);
        outcome = body.contains(QLatin1String("<error>0</error>"));
        if (!outcome && report)
            *report = ParseReply(body, workFolder, sentFolder);
    } else if (!cancelled && lastError(upload).contains(QLatin1String("Failed to connect"))) {
        qb::messageBox(WithLineBreaks(Tx(int(TextKey::HTTPClientText9))));
    }
    return outcome;
}
