// qbtool ftp put [--finished] --host H --port P --user U LOCAL REMOTE: stores
//   one local file on an FTP server (passive mode) under REMOTE + ".tmp" and
//   renames it to REMOTE once the server lists it at its full length, so the
//   shop never takes half a file for an order; a REMOTE ending in '/' takes the
//   local name. --finished: the sent file then moves into the finished orders
//   beside it, as the program's senders move a sent order.
// qbtool ftp list --host H --port P --user U DIR: the folder's entries, one a
//   line: "NAME<TAB>SIZE" for files, "NAME/" for folders; control characters
//   and backslashes in names as \xHH and \\. An entry whose size does not fit
//   64 bits fails the listing.
// The password comes from the environment variable QB_FTP_PASSWORD, never from
// the command line (where other users could read it) and is never printed.
// qbtool md5 FILE: the file's MD5 in lower-case hex, as md5sum prints it.
#include "Command.h"

#include "netlib/base/PrintableText.h"
#include "platform/FinishedOrders.h"
#include "platform/FtpClient.h"
#include "transfer/Md5Checksum.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace {

struct FtpOptions {
    QString host;
    quint16 port = 21;
    QString user;
    bool finished = false;
    std::vector<std::string> rest;
};

// 0 on success, else the exit code.
int parse(const QbArgs &args, size_t from, FtpOptions &o)
{
    for (size_t i = from; i < args.size(); ++i) {
        const std::string &a = args[i];
        if ((a == "--host" || a == "--port" || a == "--user") && i + 1 < args.size()) {
            const std::string &v = args[++i];
            if (a == "--host") {
                o.host = QString::fromStdString(v);
            } else if (a == "--user") {
                o.user = QString::fromStdString(v);
            } else {
                char *end = nullptr;
                const long p = std::strtol(v.c_str(), &end, 10);
                if (!end || *end || p < 1 || p > 65535)
                    return qbRefuse("ftp", "not a port: %s", v.c_str());
                o.port = quint16(p);
            }
        } else if (a == "--finished") {
            o.finished = true;
        } else if (a.rfind("--", 0) == 0) {
            return qbUsage("ftp");
        } else {
            o.rest.push_back(a);
        }
    }
    if (o.host.isEmpty() || o.user.isEmpty())
        return qbUsage("ftp");
    return 0;
}

QString remoteForm(const QString &path, const QString &loginFolder)
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    QString base = loginFolder.isEmpty() ? QStringLiteral("/") : loginFolder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + path;
}

// The server's words in an error line: escapes in them would act on the terminal.
std::string shown(const QString &serverText)
{
    return printableText(serverText.toStdString());
}

int connectTo(qb::FtpClient &ftp, const FtpOptions &o)
{
    const char *password = std::getenv("QB_FTP_PASSWORD");
    if (!ftp.connect(o.host, o.port, o.user, QString::fromUtf8(password ? password : "")))
        return qbFail("ftp", "cannot log in to %s: %s", qPrintable(o.host), shown(ftp.lastError()).c_str());
    return 0;
}

} // namespace

static QbCommand cmdFtp("ftp",
                        "ftp put [--finished]|list --host H [--port P] --user U LOCAL REMOTE | DIR (password in QB_FTP_PASSWORD)",
                        [](const QbArgs &args) {
    if (args.empty())
        return qbUsage("ftp");
    FtpOptions o;
    if (const int rc = parse(args, 1, o))
        return rc;
    qb::FtpClient ftp;
    if (args[0] == "put") {
        if (o.rest.size() != 2)
            return qbUsage("ftp");
        QFile local(QString::fromStdString(o.rest[0]));
        // Unbuffered: libcurl asks for whole blocks, which need no second copy.
        if (!local.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return qbFail("ftp", "cannot read %s", o.rest[0].c_str());
        if (const int rc = connectTo(ftp, o))
            return rc;
        QString remote = remoteForm(QString::fromStdString(o.rest[1]), ftp.loginFolder());
        if (remote.endsWith(QLatin1Char('/')))
            remote += QFileInfo(local).fileName();
        const QString temp = remote + QStringLiteral(".tmp");
        const bool ok = ftp.upload(temp, false, [&](char *buf, qint64 max) { return local.read(buf, max); });
        if (!ok)
            return qbFail("ftp", "cannot store %s: %s", qPrintable(temp), shown(ftp.lastError()).c_str());
        // Only a file the server holds at its full length gets the final name.
        const qsizetype slash = temp.lastIndexOf(QLatin1Char('/'));
        const QString folder = temp.left(slash + 1), tempName = temp.mid(slash + 1);
        QList<qb::FtpEntry> entries;
        if (!ftp.list(folder, entries))
            return qbFail("ftp", "cannot list %s: %s", qPrintable(folder), shown(ftp.lastError()).c_str());
        bool complete = false;
        for (const qb::FtpEntry &e : entries)
            complete = complete || (!e.folder && e.name == tempName && e.size == quint64(local.size()));
        if (!complete)
            return qbFail("ftp", "%s did not arrive complete", qPrintable(temp));
        if (!ftp.rename(temp, remote))
            return qbFail("ftp", "cannot rename %s: %s", qPrintable(temp), shown(ftp.lastError()).c_str());
        if (o.finished) {
            local.close();
            const QString path = QFileInfo(local).absoluteFilePath();
            const QString finished = qb::finishedOrdersFolderFor(path);
            if (!QDir().mkpath(finished) || qb::moveToFinishedOrders(path, finished).isEmpty())
                return qbFail("ftp", "sent, but cannot move %s to %s", qPrintable(path), qPrintable(finished));
        }
        return 0;
    }
    if (args[0] == "list") {
        if (o.rest.size() != 1)
            return qbUsage("ftp");
        if (const int rc = connectTo(ftp, o))
            return rc;
        QList<qb::FtpEntry> entries;
        const QString dir = remoteForm(QString::fromStdString(o.rest[0]), ftp.loginFolder());
        if (!ftp.list(dir, entries))
            return qbFail("ftp", "cannot list %s: %s", qPrintable(dir), shown(ftp.lastError()).c_str());
        for (const qb::FtpEntry &e : entries) {
            // A server's names may hold anything: escapes would act on the terminal.
            const std::string name = printableText(e.name.toStdString());
            if (e.folder)
                std::printf("%s/\n", name.c_str());
            else
                std::printf("%s\t%llu\n", name.c_str(), static_cast<unsigned long long>(e.size));
        }
        return 0;
    }
    return qbRefuse("ftp", "unknown subcommand '%s'", args[0].c_str());
});

static QbCommand cmdMd5("md5", "md5 FILE", [](const QbArgs &args) {
    if (args.size() != 1)
        return qbUsage("md5");
    CMD5Checksum md5;
    const QByteArray digest = md5.GetMD5OfFile(QString::fromStdString(args[0]));
    if (digest.isEmpty())
        return qbFail("md5", "cannot read %s", args[0].c_str());
    std::printf("%s\n", digest.constData());
    return 0;
});
