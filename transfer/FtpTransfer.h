// The program's FTP engine for orders. Each order file is written under a
// temporary name ending in ".tmp" (plus the retry number after a transfer
// error) and only renamed into place once the caller's digest check has
// confirmed it; an interrupted temporary file is resumed with APPE when the
// server can append, after which the engine logs in again.
//
// Runs on the user-interface thread: it shows a progress window (through the
// platform's progress interface, so tests script the cancel) and keeps it live
// while it transfers. Failures leave as CFTPException values. The account given
// to Connect is kept in memory for the re-login and never logged.
#pragma once
#include "platform/FtpClient.h"
#include "platform/TextKeys.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <memory>

class CLanguageTexts;
namespace qb {
class ProgressWindow;
}

class CFTPException : public std::exception {
public:
    CFTPException(int code, QString text) : m_nCode(code), m_strText(std::move(text)), m_utf8(m_strText.toUtf8()) {}
    const char *what() const noexcept override { return m_utf8.constData(); }

    int m_nCode;
    QString m_strText;

private:
    QByteArray m_utf8;
};

class CFtpTransfer {
public:
    // texts: the language table for the engine's messages (may be null: the key
    // names are shown). retryCounter: the document's transfer retry number
    // (may be null: the engine keeps its own).
    explicit CFtpTransfer(const CLanguageTexts *texts = nullptr, int *retryCounter = nullptr);
    ~CFtpTransfer();
    CFtpTransfer(const CFtpTransfer &) = delete;
    CFtpTransfer &operator=(const CFtpTransfer &) = delete;

    void Connect(const QString &host, const QString &user, const QString &password, bool passive, quint16 port,
                 int attempts, int waitSeconds);
    void Disconnect();
    bool IsConnected() const;
    // localPath: a file, or a folder followed by "/" and a mask ("order/*").
    void Upload(const QString &localPath, const QString &remotePath, const bool *abortFlag, bool recursive,
                int ignored = 2);
    bool RenameFromTmp(const QString &tmpName, const QString &remoteFolder);
    void MakeDirectories(const QString &path);
    void DeleteRemote(const QString &path, const bool *abortFlag, bool recursive, bool throwOnError);
    void RemoveRemoteFolders(const QString &path, const bool *abortFlag, bool recursive, bool throwOnError);
    void Reconnect(const QString &remoteFolder);
    // Lines "name|folder/|size" for files and "|folder/|0" for folders; the
    // first line of each listed folder is the folder's own.
    void ListRemote(const QString &folder, bool absolute, QStringList &lines, bool recursive, bool skipHidden);
    void Download(const QString &remotePath, const QString &localPath, const bool *abortFlag, bool recursive,
                  int ignored = 2);

    // name + ".tmp", followed by the retry number while it lies in 1..9.
    static QString TempName(const QString &fileName, int retry);
    // The temporary name without its ".tmp..." suffix.
    static QString FinalName(const QString &tmpName);
    // Whether a name from a server listing may become a local file name.
    static bool IsSafeLocalName(const QString &name);

    int RetryNumber() const { return *m_pRetry; }
    qb::FtpClient &Client() { return m_client; }

    QString m_strCurrentFolder;
    QString m_strMd5Host;

private:
    QString Tx(TextKey key) const;
    std::unique_ptr<qb::ProgressWindow> OpenProgress() const;
    // Why the server refused, for a message: its last reply, escaped; a
    // listing cut at the client's bound says so instead.
    QString RefusalText() const;
    void RunUploadJob(const QString &localPath, const QString &remotePath, const QString &startFolder,
                      const bool *abortFlag, bool recursive);
    void UploadFile(const QString &localPath, const QString &remoteFolder, const bool *abortFlag,
                    qb::ProgressWindow &progress);
    void DeleteRemoteEntries(bool foldersMode, const QString &path, const bool *abortFlag, bool recursive,
                             bool throwOnError);
    void DownloadFile(const QString &remoteFile, const QString &localFolder, const bool *abortFlag,
                      quint64 length, qb::ProgressWindow &progress);
    void RequireConnection(const QString &text) const;

    const CLanguageTexts *m_pTexts;
    int m_nOwnRetry = 0;
    int *m_pRetry;
    qb::FtpClient m_client;
    QString m_user;
    QString m_password;
    quint16 m_port = 21;
};
