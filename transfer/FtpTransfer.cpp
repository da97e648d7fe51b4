/*
 * Moves files and folders between the local disk and an FTP server through one qb::FtpClient, with
 * a progress window that can cancel the work. Connect comes first: it sets m_strCurrentFolder to
 * the login folder, and relative remote paths are appended to that. Uploads run from Upload
 * through RunUploadJob to UploadFile, which leaves the file under its temporary name;
 * RenameFromTmp is a separate, later call. Downloads and wildcard deletes work from the text lines
 * that ListRemote builds, splitting them at "|" again. The retry counter, which the caller may
 * share, picks the temporary name and grows after a failed transfer.
 */
#include "transfer/FtpTransfer.h"

#include "platform/ConnectionText.h"
#include "platform/LanguageTexts.h"
#include "platform/Progress.h"
#include "platform/ServerText.h"
#include "transfer/DirScanner.h"
#include "transfer/TransferText.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

// Upper bound for one read in the upload callback. The callback also polls for a cancel, so at
// most this many bytes are read between two polls.
constexpr qint64 kBlock = 4096;

QString RemoteFolderForm(const QString &path)
{
    QString p = TrimLeadingWhitespace(path);
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return EnsureTrailingSeparator(p, QLatin1Char('/'));
}

bool HasWildcard(const QString &mask)
{
    return mask.contains(QLatin1Char('*')) || mask.contains(QLatin1Char('?'));
}

// Dividing by length / 100 keeps done * 100 from overflowing, but that quotient is 0 below 100
// bytes, hence the early return. The quotient is rounded down, so the result can run ahead: with
// 250 of 250 bytes it is 250 / 2 = 125, which qMin cuts to 100.
int PercentOf(quint64 done, quint64 length)
{
    if (length <= 100)
        return 0;
    return int(qMin<quint64>(100, done / (length / 100)));
}

} // namespace

// m_pRetry is never null: it points at the caller's counter or at this object's own. A caller's
// counter is kept by address and must outlive the engine.
CFtpTransfer::CFtpTransfer(const CLanguageTexts *texts, int *retryCounter)
    : m_pTexts(texts), m_pRetry(retryCounter ? retryCounter : &m_nOwnRetry)
{
}

// The client is closed directly because Disconnect() throws when there is no connection, and an
// exception leaving a destructor would end the program.
CFtpTransfer::~CFtpTransfer()
{
    m_client.disconnect();
    m_strCurrentFolder.clear();
}

QString CFtpTransfer::Tx(TextKey key) const
{
    if (m_pTexts)
        return WithLineBreaks(m_pTexts->Text(key));
    return QString::fromLatin1(kTextKeys[int(key)].key);
}

// The caller owns the window, so it also goes away when an exception leaves the calling method.
// Without a window nothing is transferred: code 0 is thrown instead of returning null.
std::unique_ptr<qb::ProgressWindow> CFtpTransfer::OpenProgress() const
{
    qb::ProgressRequest r;
    r.title = Tx(TextKey::FTPClientCaption);
    r.cancelLabel = Tx(TextKey::ButtonCancel);
    r.confirm = QStringLiteral("Bei Abbruch der Datenübertragung können wir Ihren\nAuftrag nicht bearbeiten.\n"
                               "Wollen Sie die Datenübertragung wirklich abbrechen?");
    auto w = qb::createTransferProgress(r);
    if (!w)
        throw CFTPException(0, Tx(TextKey::FTPClientText2));
    w->SetRange(0, 100, 1);
    return w;
}

QString CFtpTransfer::RefusalText() const
{
    if (m_client.listingTooLong())
        return m_client.lastError();
    return qb::printableText(m_client.lastReply().left(255));
}

// The guard that operations run before they touch the client. Code 3 means "not connected"
// throughout; only the text differs between callers.
void CFtpTransfer::RequireConnection(const QString &text) const
{
    if (!m_client.isConnected())
        throw CFTPException(3, text);
}

bool CFtpTransfer::IsConnected() const
{
    return m_client.isConnected();
}

// Tries up to attempts times and waits between tries, but not after the last one: 3 attempts with
// 10 seconds wait at most twice, then code 1 is thrown. With attempts of 0 or less it returns
// without a connection and without an exception, so such a caller must ask IsConnected. Calling it
// while connected throws code 2.
void CFtpTransfer::Connect(const QString &host, const QString &user, const QString &password, bool, quint16 port,
                           int attempts, int waitSeconds)
{
    if (m_client.isConnected())
        throw CFTPException(2, Tx(TextKey::FTPClientText1));
    if (attempts <= 0)
        return;
    auto progress = OpenProgress();
    for (int n = 1; n <= attempts; ++n) {
        progress->SetText(FormatTransferText(Tx(TextKey::FTPClientText3), {n, attempts}));
        progress->PeekAndPump(false);
        // libcurl speaks passive mode only; every caller asks for it.
        if (m_client.connect(host, port, user, password)) {
            QString folder = TrimLeadingWhitespace(m_client.loginFolder());
            folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
            m_strCurrentFolder = EnsureTrailingSeparator(folder, QLatin1Char('/'));
            // Kept only after a successful login, so Reconnect repeats an account the server has
            // accepted.
            m_user = user;
            m_password = password;
            m_port = port;
            return;
        }
        if (n == attempts)
            throw CFTPException(1, qb::NoConnectionText([this](TextKey k) { return Tx(k); }, host));
        progress->SetText(FormatTransferText(Tx(TextKey::FTPClientText4), {host, n, attempts}));
        progress->SetDetailText(FormatTransferText(Tx(TextKey::FTPClientText5), {waitSeconds}));
        const QDeadlineTimer deadline(qint64(qMax(0, waitSeconds)) * 1000);
        // With waitSeconds 10 and 7500 ms left the bar stands at 100 - 7500 * 100 / 10000 = 25.
        // The qMax keeps the divisor above zero.
        while (!deadline.hasExpired()) {
            // The bar shows how much of the wait has passed.
            progress->SetPos(int(100 - deadline.remainingTime() * 100 / qMax<qint64>(1, qint64(waitSeconds) * 1000)));
            progress->PeekAndPump(false);
            if (progress->IsCancelled())
                throw CFTPException(16, Tx(TextKey::FTPClientText6));
            // Short naps keep the window responsive and let a cancel take effect within about 50
            // ms; the last nap is cut to the time that remains.
            QThread::msleep(quint64(qMin<qint64>(50, qMax<qint64>(0, deadline.remainingTime()))));
        }
        progress->SetDetailText(QString());
    }
}

// Throws code 3 when nothing is connected, so it can't be used as a harmless clean-up call. The
// stored account stays, which Reconnect depends on.
void CFtpTransfer::Disconnect()
{
    RequireConnection(Tx(TextKey::FTPClientText6));
    m_client.disconnect();
    m_strCurrentFolder.clear();
}

// Logs out and in again with the same account and then enters remoteFolder, which must be a full
// path because the login starts in the login folder. There is one attempt only, so the wait of 10
// seconds never comes into play. The values are copied first: Connect takes references and assigns
// to the members they would otherwise refer to.
void CFtpTransfer::Reconnect(const QString &remoteFolder)
{
    const QString host = m_client.host();
    // The account of the current connection: none is built in.
    const QString user = m_user, password = m_password;
    const quint16 port = m_port;
    Disconnect();
    Connect(host, user, password, true, port, 1, 10);
    if (!m_client.changeFolder(remoteFolder))
        throw CFTPException(7, RefusalText());
}

// For "x.ord", retry 0 gives "x.ord.tmp" and retry 2 gives "x.ord.tmp2". From 10 on the plain
// "x.ord.tmp" of the first attempt is used again.
QString CFtpTransfer::TempName(const QString &fileName, int retry)
{
    QString name = fileName + QStringLiteral(".tmp");
    if (retry >= 1 && retry <= 9)
        name += QString::number(retry);
    return name;
}

// The suffix runs from the first ".tmp" to the end, so the retry digit goes with it:
// "order.ord.tmp2" is cut at index 9 and becomes "order.ord". A name without ".tmp" comes back
// unchanged.
QString CFtpTransfer::FinalName(const QString &tmpName)
{
    const qsizetype at = tmpName.indexOf(QLatin1String(".tmp"));
    if (at < 0)
        return tmpName;
    const QString suffix = at <= 1 ? QStringLiteral(".tmp") : tmpName.mid(at);
    QString name = tmpName;
    return name.remove(suffix);
}

// Accepts exactly one path component. Both separators are refused whatever the system, and a zero
// character is refused because system calls would end the name there and open a different file
// from the one checked.
bool CFtpTransfer::IsSafeLocalName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

void CFtpTransfer::Upload(const QString &localPath, const QString &remotePath, const bool *abortFlag, bool recursive,
                          int)
{
    RequireConnection(Tx(TextKey::FTPClientText6));
    RunUploadJob(localPath, StripLeadingSeparator(remotePath),
                 m_strCurrentFolder, abortFlag, recursive);
}

// A path without a wildcard sends one file; a mask, or an empty name that becomes "*", sends what
// the scan of the folder finds. Only the wildcard case creates remote folders. For a single file
// the remote folder must already exist, or UploadFile throws code 7.
void CFtpTransfer::RunUploadJob(const QString &localPathIn, const QString &remotePathIn, const QString &startIn,
                                const bool *abortFlag, bool recursive)
{
    auto progress = OpenProgress();
    // Local paths are absolute on this system; only the remote ones lose their leading separator.
    const QString localPath = TrimLeadingWhitespace(localPathIn);
    const QString remotePath = RemoteFolderForm(remotePathIn);
    const QString startFolder = RemoteFolderForm(startIn);
    QString folder, mask;
    SplitAtLastSeparator(localPath, folder, mask, QLatin1Char('/'));
    if (folder.isEmpty())
        throw CFTPException(14, QStringLiteral("Ordnername ist leer!"));
    if (mask.isEmpty())
        mask = QStringLiteral("*");
    if (!HasWildcard(mask)) {
        UploadFile(localPath, startFolder + remotePath, abortFlag, *progress);
        return;
    }
    progress->SetText(Tx(TextKey::FTPClientText11));
    progress->SetDetailText(QString());
    progress->SetPos(0);
    CFileInfoArray scan;
    scan.AddDir(folder, mask, recursive, CFileInfoArray::kUnsorted, true);
    MakeDirectories(remotePath);
    const QString base = startFolder + remotePath;
    progress->SetText(QStringLiteral("Ordner erstellen..."));
    // Local paths from the scan lose this many leading characters, and the rest is appended to the
    // remote folder, so the local tree is repeated there.
    const qsizetype cut = folder.size();
    // Folders are made in a pass of their own before the first file, because UploadFile enters the
    // target folder and fails if it is missing. MakeDirectories creates missing parents too, so
    // the order of the scan doesn't matter.
    for (int i = 0; i < scan.GetSize(); ++i)
        if (scan.GetAt(i).IsDirectory())
            MakeDirectories(remotePath + scan.GetAt(i).GetFilePath().mid(cut));
    for (int i = 0; i < scan.GetSize(); ++i) {
        const CFileInfo &f = scan.GetAt(i);
        if (!f.IsDirectory())
            UploadFile(f.GetFilePath(), base + f.GetFileFolder().mid(cut), abortFlag, *progress);
    }
}

// Sends one file to its temporary name and leaves the renaming to the caller. A cancel in the
// window throws code 16, whereas a stop through abortFlag raises no exception of its own, so a
// caller that passes a flag has to look at it after the return.
void CFtpTransfer::UploadFile(const QString &localPath, const QString &remoteFolderIn, const bool *abortFlag,
                              qb::ProgressWindow &progress)
{
    const QString remoteFolder = RemoteFolderForm(remoteFolderIn);
    const QFileInfo info(localPath);
    const QString fileName = info.fileName();
    progress.SetCaption(localPath);
    progress.SetPos(0);
    progress.SetDetailText(QString());
    // The counter is read once here and raised only on a transfer error, so after a successful
    // upload RetryNumber() still yields the name that was written.
    const QString tmp = TempName(fileName, *m_pRetry);
    if (!m_client.changeFolder(remoteFolder))
        throw CFTPException(7, RefusalText());
    progress.SetText(localPath);
    progress.SetDetailText(remoteFolder);
    QFile local(localPath);
    if (info.isDir() || !local.open(QIODevice::ReadOnly))
        throw CFTPException(5, QStringLiteral("Datei kann nicht geöffnet werden:") + localPath);
    progress.SetText(remoteFolder + fileName);
    const quint64 length = quint64(local.size());
    quint64 done = 0;
    bool resume = false;

    // Resume: a server that can append gets the rest of a partial temporary file.
    QString help;
    // Servers customarily put a star behind commands they don't implement in the HELP reply, so
    // "APPE*" rules out appending. If HELP or the listing fails, the file is simply sent from its
    // start.
    if (m_client.command(QStringLiteral("HELP"), help) && !help.contains(QLatin1String("APPE*"))) {
        QList<qb::FtpEntry> entries;
        if (m_client.list(remoteFolder, entries)) {
            for (const qb::FtpEntry &e : entries) {
                if (e.folder || e.name != tmp)
                    continue;
                // Only the sizes are compared; whether the content is right is left to the
                // caller's digest check.
                if (e.size == length)
                    return; // already complete
                // With 4096 of 10000 bytes already on the server, reading continues at offset
                // 4096, done starts at 4096 and the bar at 4096 / 100 = 40. If the seek fails,
                // resume stays false and the whole file is sent.
                resume = local.seek(qint64(e.size));
                if (resume) {
                    done = e.size;
                    progress.SetPos(e.size <= 100 || length < 100 ? 0 : int(e.size / (length / 100)));
                }
                break;
            }
        }
    }

    // Tells a deliberate stop from a failed append, so that the fallback below doesn't delete the
    // partial file after a cancel or abort.
    bool stopped = false;
    const auto read = [&](char *buffer, qint64 max) -> qint64 {
        progress.PeekAndPump(false);
        if (progress.IsCancelled() || (abortFlag && *abortFlag)) {
            stopped = true;
            return 0; // ends the file cleanly; the partial temporary file stays
        }
        const qint64 n = local.read(buffer, qMin(max, kBlock));
        if (n > 0) {
            done += quint64(n);
            progress.SetText(FormatTransferText(Tx(TextKey::FTPClientText15),
                                                {info.completeBaseName(), info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix(),
                                                 qulonglong(done / 1024), qulonglong(length / 1024)}));
            progress.SetPos(PercentOf(done, length));
        }
        return n;
    };
    bool ok = m_client.upload(remoteFolder + tmp, resume, read);
    if (!ok && resume && done == quint64(local.pos()) && !stopped) {
        // The server refused to append: the partial file goes and the file is sent afresh.
        if (!m_client.removeFile(remoteFolder + tmp))
            throw CFTPException(16, QStringLiteral("FTP Error: Remove .tmp"));
        // All three resets belong together: the file must be read from its start, the counted
        // bytes must not include the first try, and the login after an append is no longer needed.
        resume = false;
        done = 0;
        local.seek(0);
        ok = m_client.upload(remoteFolder + tmp, false, read);
    }
    local.close();
    // Tested before ok, because a cancelled read ends the file with 0 bytes and the client may
    // then report a success.
    if (progress.IsCancelled())
        throw CFTPException(16, Tx(TextKey::FTPClientText16));
    if (!ok) {
        // The client's error text separates a local read error from a transfer error. A local one
        // gives code 6 and leaves the counter alone. A transfer error raises it, so after
        // "x.ord.tmp" the next attempt writes "x.ord.tmp1" and doesn't touch the first file.
        if (m_client.lastError().contains(QLatin1String("local file")))
            throw CFTPException(6, FormatTransferText(Tx(TextKey::FTPClientText13), {localPath, 0}));
        // A transfer error: the next attempt writes a new temporary name.
        ++*m_pRetry;
        throw CFTPException(0, Tx(TextKey::FTPClientText12));
    }
    if (resume)
        Reconnect(remoteFolder);
    if (progress.IsCancelled())
        throw CFTPException(16, Tx(TextKey::FTPClientText16));
}

// The folder is taken relative to m_strCurrentFolder. Returns false when the listing fails, when
// no file of that name is in it or when the server refuses the rename; it throws only without a
// connection. It checks no digest itself, so that must be done before the call.
bool CFtpTransfer::RenameFromTmp(const QString &tmpName, const QString &remoteFolder)
{
    RequireConnection(QStringLiteral("Keine Verbindung!"));
    const QString folder = RemoteFolderForm(m_strCurrentFolder + StripLeadingSeparator(RemoteFolderForm(remoteFolder)));
    QList<qb::FtpEntry> entries;
    if (!m_client.list(folder, entries))
        return false;
    bool found = false;
    for (const qb::FtpEntry &e : entries)
        found = found || (!e.folder && e.name == tmpName);
    if (!found)
        return false;
    return m_client.rename(folder + tmpName, folder + FinalName(tmpName));
}

// Walks the path below m_strCurrentFolder level by level: "a/b/c" tries "a/b" and then "a/b/c",
// while a path of one level does nothing. Entering a folder serves as the test for its existence,
// so the server's working folder is changed afterwards.
void CFtpTransfer::MakeDirectories(const QString &pathIn)
{
    RequireConnection(QStringLiteral("Keine Verbindung!"));
    QString path = StripLeadingSeparator(pathIn);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        prefix += (i ? QStringLiteral("/") : QString()) + parts[i];
        if (i == 0)
            continue; // the first level is the server's and taken as existing
        const QString full = m_strCurrentFolder + prefix;
        if (m_client.changeFolder(full))
            continue;
        if (!m_client.makeFolder(full))
            throw CFTPException(10, QStringLiteral("Ordner konnte nicht erstellt werden ") + full);
    }
}

// Appends to lines without clearing them, which lets the recursion collect everything in one list.
// For a folder "/in/" holding x.ord and a subfolder a, it adds "|/in/|0", then "x.ord|/in/|" with
// the size. The subfolder follows as "|/in/a/|0", either as a plain entry or, when recursive, as
// the head of its own block.
void CFtpTransfer::ListRemote(const QString &folderIn, bool absolute, QStringList &lines, bool recursive,
                              bool skipHidden)
{
    RequireConnection(QStringLiteral("Keine Verbindung zur FTP-Server!"));
    QString folder = folderIn;
    if (!absolute)
        folder = m_strCurrentFolder + StripLeadingSeparator(folder);
    folder = RemoteFolderForm(folder);
    QList<qb::FtpEntry> entries;
    if (!m_client.list(folder, entries))
        throw CFTPException(7, RefusalText());
    lines << QLatin1Char('|') + folder + QStringLiteral("|0");
    // Subfolders wait until the loop is done, so the files of one folder stay together behind its
    // head line. The queued paths are already full, hence absolute = true in the recursive call.
    QStringList later;
    for (const qb::FtpEntry &e : entries) {
        if (e.folder) {
            if (recursive)
                later << folder + e.name + QLatin1Char('/');
            else
                lines << QLatin1Char('|') + folder + e.name + QStringLiteral("/|0");
        } else if (!(skipHidden && e.hidden)) {
            lines << e.name + QLatin1Char('|') + folder + QLatin1Char('|') + QString::number(quint32(e.size));
        }
    }
    for (const QString &sub : later)
        ListRemote(sub, true, lines, true, false);
}

void CFtpTransfer::DeleteRemote(const QString &path, const bool *abortFlag, bool recursive, bool throwOnError)
{
    RequireConnection(QStringLiteral("Keine Verbindung!"));
    DeleteRemoteEntries(false, StripLeadingSeparator(path), abortFlag, recursive, throwOnError);
}

void CFtpTransfer::RemoveRemoteFolders(const QString &path, const bool *abortFlag, bool recursive, bool throwOnError)
{
    RequireConnection(QStringLiteral("Keine Verbindung!"));
    DeleteRemoteEntries(true, StripLeadingSeparator(path), abortFlag, recursive, throwOnError);
}

// Deletes files, or folders in foldersMode, below m_strCurrentFolder. Without a wildcard one
// request does it; otherwise the entries are listed and matched. throwOnError only decides whether
// the first failure ends the loop: without it the rest is still tried, but code 11 is thrown at
// the end all the same.
void CFtpTransfer::DeleteRemoteEntries(bool foldersMode, const QString &pathIn, const bool *abortFlag, bool recursive,
                                       bool throwOnError)
{
    RequireConnection(QStringLiteral("Keine Verbindung!"));
    bool ok = true;
    QString path = TrimLeadingWhitespace(pathIn);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString folder, mask;
    SplitAtLastSeparator(path, folder, mask, QLatin1Char('/'));
    if (foldersMode && mask.isEmpty() && folder.isEmpty())
        throw CFTPException(13, QStringLiteral("Root Verzeichniss nicht gefunden"));
    if (!HasWildcard(mask)) {
        const QString full = m_strCurrentFolder + path;
        ok = foldersMode ? m_client.removeFolder(full) : m_client.removeFile(full);
    } else {
        auto progress = OpenProgress();
        progress->SetText(QStringLiteral("Empfangen von Verzeichnissliste..."));
        progress->SetPos(0);
        QStringList lines;
        // In foldersMode the listing stays flat, since deeper levels are handled by the method
        // calling itself for each matching folder.
        ListRemote(m_strCurrentFolder + folder, true, lines, foldersMode ? false : recursive, false);
        progress->SetRange(0, int(lines.size()), 1);
        progress->SetText(QStringLiteral("Lösche von Dateien..."));
        for (qsizetype i = 0; i < lines.size() && !(abortFlag && *abortFlag); ++i) {
            progress->PeekAndPump(false);
            if (progress->IsCancelled())
                throw CFTPException(16, QStringLiteral("Datei/Verzeichniss nicht gefunden"));
            const QStringList fields = lines[i].split(QLatin1Char('|'));
            const QString name = fields.value(0), lineFolder = fields.value(1);
            if (!foldersMode && !name.isEmpty()) {
                const QString full = EnsureTrailingSeparator(lineFolder, QLatin1Char('/')) + name;
                if (WildcardMatch(QStringLiteral("*") + mask, full) || WildcardMatch(mask, name)) {
                    progress->SetText(QStringLiteral("Löschen von Dateien ") + full);
                    if (!m_client.removeFile(full)) {
                        ok = false;
                        if (throwOnError)
                            throw CFTPException(11, QStringLiteral("Fehler beim löschen von Dateien"));
                    }
                }
            } else if (foldersMode && name.isEmpty() && i > 0) {
                const QString bare = lineFolder.endsWith(QLatin1Char('/')) ? lineFolder.chopped(1) : lineFolder;
                const QString leaf = bare.mid(bare.lastIndexOf(QLatin1Char('/')) + 1);
                if (WildcardMatch(mask, leaf)) {
                    if (recursive && !m_strCurrentFolder.isEmpty() && lineFolder.size() > m_strCurrentFolder.size())
                        DeleteRemoteEntries(true,
                                            EnsureTrailingSeparator(lineFolder.mid(m_strCurrentFolder.size()), QLatin1Char('/')) +
                                                QLatin1Char('*'),
                                            abortFlag, recursive, throwOnError);
                    progress->SetText(QStringLiteral("Löschen von Verzeichisse") + lineFolder);
                    // The folder's files go first: a server removes only empty folders.
                    QStringList inner;
                    ListRemote(lineFolder, true, inner, false, false);
                    // Lines with an empty name are folders and are skipped. A file that can't be
                    // deleted isn't reported here; it shows when removeFolder then fails.
                    for (const QString &l : inner) {
                        const QStringList f = l.split(QLatin1Char('|'));
                        if (!f.value(0).isEmpty())
                            m_client.removeFile(f.value(1) + f.value(0));
                    }
                    if (!m_client.removeFolder(lineFolder)) {
                        ok = false;
                        if (throwOnError)
                            throw CFTPException(12, QStringLiteral("Fehler beim löschen von Verzeichnisse"));
                    }
                }
            }
            progress->SetPos(int(i));
        }
    }
    if (!ok)
        throw CFTPException(11, QStringLiteral("Fehler beim löschen!"));
}

// Fetches one file, or with a mask each match in the remote folder. A single file needs an
// existing local folder, while the wildcard case creates folders as their lines come up. A set
// abortFlag ends the loop without an exception.
void CFtpTransfer::Download(const QString &remotePathIn, const QString &localPathIn, const bool *abortFlag,
                            bool recursive, int)
{
    RequireConnection(Tx(TextKey::FTPClientText8));
    auto progress = OpenProgress();
    QString local = TrimLeadingWhitespace(localPathIn);
    local.replace(QLatin1Char('\\'), QLatin1Char('/'));
    local = EnsureTrailingSeparator(local, QLatin1Char('/'));
    QString remote = TrimLeadingWhitespace(StripLeadingSeparator(remotePathIn));
    remote.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString start = RemoteFolderForm(m_strCurrentFolder);
    QString folder, mask;
    SplitAtLastSeparator(remote, folder, mask, QLatin1Char('/'));
    if (mask.isEmpty())
        mask = QStringLiteral("*");
    if (!HasWildcard(mask)) {
        if (!IsSafeLocalName(mask))
            throw CFTPException(4, QStringLiteral("Unable to create file") + local + mask);
        // The size isn't known without a listing, so 0 is passed and the bar stays at 0.
        DownloadFile(start + remote, local, abortFlag, 0, *progress);
        return;
    }
    progress->SetText(QStringLiteral("Receiving remote directory listing..."));
    progress->SetPos(0);
    QStringList lines;
    ListRemote(start + folder, true, lines, recursive, false);
    // The first line holds the listed folder as the server path was built, so its length is the
    // part to cut: with "/home/in/" (9 characters), "/home/in/a/b/" leaves "a/b/" to append to the
    // local folder.
    const qsizetype baseLength = lines.isEmpty() ? 0 : lines[0].split(QLatin1Char('|')).value(1).size();
    for (const QString &line : lines) {
        if (abortFlag && *abortFlag)
            break;
        const QStringList f = line.split(QLatin1Char('|'));
        const QString name = f.value(0), lineFolder = f.value(1);
        const quint64 size = f.value(2).toULongLong();
        // The server chooses these names: none may climb out of the target folder.
        const QString rel = lineFolder.mid(baseLength);
        for (const QString &part : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            if (!IsSafeLocalName(part))
                throw CFTPException(4, QStringLiteral("Unable to create file") + local + rel);
        const QString target = local + rel;
        // A folder's line precedes its files, so the local folder is made before a file is opened
        // in it. If mkpath fails, that shows as code 4 when DownloadFile opens a file there.
        if (name.isEmpty()) {
            QDir().mkpath(target);
            continue;
        }
        if (!IsSafeLocalName(name))
            throw CFTPException(4, QStringLiteral("Unable to create file") + target + name);
        // The mask filters files only; listed folders are created even when nothing in them
        // matches.
        if (WildcardMatch(mask, name))
            DownloadFile(lineFolder + name, target, abortFlag, size, *progress);
    }
}

// An existing local file is overwritten, and a partial one stays on disk after a cancel, an abort
// or an error. The name isn't checked here: Download has run it through IsSafeLocalName, and a new
// caller must do the same.
void CFtpTransfer::DownloadFile(const QString &remoteFile, const QString &localFolder, const bool *abortFlag,
                                quint64 length, qb::ProgressWindow &progress)
{
    progress.SetPos(0);
    progress.SetDetailText(QString());
    QString folder, name;
    SplitAtLastSeparator(remoteFile, folder, name, QLatin1Char('/'));
    const QString target = (localFolder.isEmpty() ? QString() : EnsureTrailingSeparator(localFolder, QLatin1Char('/'))) + name;
    if (!m_client.changeFolder(folder))
        throw CFTPException(7, RefusalText());
    progress.SetText(name);
    progress.SetDetailText(QStringLiteral("to: ") + target);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw CFTPException(4, QStringLiteral("Unable to create file") + target);
    progress.SetText(QStringLiteral("Opening ") + name);
    quint64 done = 0;
    // Set only by a cancel or the abort flag, so the false returned for a short write, such as on
    // a full disk, still ends in an exception below.
    bool stopped = false;
    const auto write = [&](const char *data, qint64 size) {
        progress.PeekAndPump(false);
        if (progress.IsCancelled() || (abortFlag && *abortFlag)) {
            stopped = true;
            return false;
        }
        if (out.write(data, size) != size)
            return false;
        done += quint64(size);
        progress.SetText(QStringLiteral("%1 (%2 of %3  KBytes transferred)").arg(name).arg(done / 1024).arg(length / 1024));
        // A length of 0 stands for an unknown or empty file and must not become the divisor. The
        // qMin covers a file that has grown since it was listed.
        progress.SetPos(length ? int(qMin<quint64>(100, done * 100 / length)) : 0);
        return true;
    };
    const bool ok = m_client.download(remoteFile, write);
    out.close();
    if (progress.IsCancelled())
        throw CFTPException(16, QStringLiteral("File transfer is aborted by the user"));
    if (!ok && !stopped) {
        if (m_client.lastError().contains(QLatin1String("local file")))
            throw CFTPException(6, QStringLiteral("File Error - Filename = \"%1\", Error Code: 0").arg(target));
        throw CFTPException(8, QStringLiteral("Unable to open remote file ") + name);
    }
}
