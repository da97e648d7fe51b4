// FTP over libcurl for the order transmission: one logged-in control
// connection, always in passive mode, kept open between operations (libcurl
// reuses it as long as the handle lives). Blocking; one thread at a time per
// object. Paths are absolute remote paths with '/' ("/mervdata/1234.dqb.tmp").
//
// The password is handed to libcurl and kept in memory only; nothing here
// logs it or puts it into an error text or an address.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qb {

struct FtpEntry {
    QString name;
    bool folder = false;
    bool hidden = false; // a name starting with '.'
    quint64 size = 0;
};

class FtpClient {
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    // Time-out for the connection and for each server reply (milliseconds).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // Logs in and reads the login folder; false with lastError() when refused.
    bool connect(const QString &host, quint16 port, const QString &user, const QString &password);
    void disconnect();
    bool isConnected() const { return m_connected; }
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    QString user() const { return m_user; }
    // The folder the server put us in after the login, as it reported it.
    QString loginFolder() const { return m_loginFolder; }

    // Whether the folder exists and may be entered.
    bool changeFolder(const QString &folder);
    // The folder's entries. MLSD where the server has it; a server that refuses
    // it is asked by LIST (Unix and DOS forms), and where that listing cannot be
    // read, by NLST with SIZE per name. The way found is kept for the session.
    bool list(const QString &folder, QList<FtpEntry> &entries);
    // A longer listing is cut off and fails the listing, lastError() naming the bound.
    static constexpr qsizetype kMaxListingBytes = 16 * 1024 * 1024;
    // Whether the last operation failed at that bound.
    bool listingTooLong() const { return m_listingTooLong; }
    enum class ListingWay { Unknown, Mlsd, List, Nlst };
    ListingWay listingWay() const { return m_listingWay; }
    bool makeFolder(const QString &path);
    bool removeFolder(const QString &path);
    bool removeFile(const QString &path);
    bool rename(const QString &from, const QString &to);
    // Sends a raw command (no data connection) and returns the server's reply text.
    bool command(const QString &cmd, QString &reply);

    // Reads the data to store through read (returns bytes put into the buffer,
    // 0 at the end, -1 on a read error). append: APPE instead of STOR.
    // progress(bytesSent) returning false cancels the transfer.
    using ReadFn = std::function<qint64(char *buffer, qint64 max)>;
    using WriteFn = std::function<bool(const char *data, qint64 size)>;
    using ProgressFn = std::function<bool(quint64 bytes)>;
    bool upload(const QString &path, bool append, const ReadFn &read, const ProgressFn &progress = {});
    bool download(const QString &path, const WriteFn &write, const ProgressFn &progress = {});

    // Why the last operation failed: the server's last reply or libcurl's reason.
    QString lastError() const { return m_lastError; }
    // The server's last reply line ("550 No such file").
    QString lastReply() const { return m_lastReply; }
    bool cancelled() const { return m_cancelled; }

    // For the transfer callbacks.
    struct State;

private:
    bool perform(const QString &path, bool isFolder, const std::function<void(void *)> &setup);
    bool listBy(ListingWay way, const QString &folder, QList<FtpEntry> &entries);
    // False when the server gives no size; unreadable set when it gave one
    // that is no number of 64 bits (m_lastError then says so).
    bool sizeOf(const QString &path, quint64 &size, bool *unreadable = nullptr);
    QByteArray url(const QString &path, bool isFolder) const;

    std::unique_ptr<State> m_state;
    QString m_host;
    quint16 m_port = 21;
    QString m_user;
    QByteArray m_password;
    QString m_loginFolder;
    QString m_lastError;
    QString m_lastReply;
    int m_timeoutMs = 30000;
    bool m_connected = false;
    bool m_cancelled = false;
    bool m_listingTooLong = false;
    ListingWay m_listingWay = ListingWay::Unknown;
};

// The MLSD lines of a folder as entries ("." and ".." left out).
// An entry whose size is no number of 64 bits is left out and described in
// error (the first such entry; error is left alone when there is none).
QList<FtpEntry> parseMlsd(const QByteArray &listing, QString *error = nullptr);
// A LIST reply in the Unix ("drwxr-xr-x 2 u g 4096 Jan 01 12:00 name") or the
// DOS form ("01-31-26  08:00PM  <DIR>  name"). ok is false when a line is in
// neither form, so the caller can ask another way.
// A size that is no number of 64 bits: as for parseMlsd.
QList<FtpEntry> parseList(const QByteArray &listing, bool *ok = nullptr, QString *error = nullptr);
// Whether a listed name can stand for an entry of the folder listed: not
// empty, not "." or "..", no '/' or NUL. A server's name is never a path.
bool usableListedName(const QString &name);
// A listed name's bytes: UTF-8 where they are, else Latin-1, so that every
// byte keeps a character.
QString listedName(const QByteArray &bytes);

} // namespace qb
