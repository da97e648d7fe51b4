// Files read from a folder that anything may be put into (the orders folder
// and an order's own folder): what is there is opened without waiting and
// taken only when the open file is a regular one, so a FIFO, a device or a
// link to one never holds the program at the open or feeds it without end.
// Readers that only want a few facts of such a file read it to a small bound.
#pragma once
#include <QByteArray>
#include <QString>

#include <sys/stat.h>

class QFile;

namespace qb {

// The descriptor of path opened for reading, or -1 with errno set (ENXIO
// for anything that is not a regular file). With followLink false a link in
// path's last place is refused too (ELOOP). *st, when given, gets the state of
// the file opened.
int openRegularFile(const QString &path, bool followLink, struct stat *st = nullptr);
// The same for name inside the folder open as dirFd; a link is never followed.
int openRegularFileAt(int dirFd, const QByteArray &name, struct stat *st = nullptr);

// Up to maxBytes of the open file from offset; fewer where the file ends.
// False on a read error.
bool readRegularAt(int fd, qint64 offset, qint64 maxBytes, QByteArray *out);

// A QFile reading path as openRegularFile takes it (links followed); false
// with the reason (the system's words) in *error otherwise.
bool openRegularQFile(QFile &file, const QString &path, QString *error = nullptr);

// The size of the regular file at path (links followed) without opening it;
// -1 for anything else.
qint64 regularFileSize(const QString &path);

} // namespace qb
