#include "platform/SafeFile.h"

#include "netlib/base/FileReplacer.h"

#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qb {

bool writeFileAtomically(const QString &path, const QByteArray &content, QString *error)
{
    std::string why;
    if (replaceFileContent(QFile::encodeName(path).toStdString(), content.constData(), size_t(content.size()), &why))
        return true;
    if (error)
        *error = QString::fromLocal8Bit(why.c_str());
    return false;
}

CopyOutcome copyFileWhole(const QString &source, const QString &destination,
                          const std::function<bool(qint64)> &progress, QString *error)
{
    auto failed = [&](const QString &why) {
        if (error)
            *error = why;
        return CopyOutcome::Failed;
    };
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return failed(source + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    FileReplacer out;
    if (!out.open(QFile::encodeName(destination).toStdString()))
        return failed(QString::fromLocal8Bit(out.error().c_str()));
    // Large steps: the kernel copies them without our memory in between, and
    // the event loop runs only between them, not once per small block.
    constexpr unsigned long long kStep = 16ull << 20;
    constexpr qint64 kProgressEveryMs = 100;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    qint64 copied = 0;
    for (;;) {
        const long long n = out.appendFrom(in, kStep);
        if (n < 0)
            return failed(QString::fromLocal8Bit(out.error().c_str()));
        if (n == 0)
            break;
        copied += n;
        if (progress && sinceProgress.elapsed() >= kProgressEveryMs) {
            sinceProgress.restart();
            if (progress(copied))
                return CopyOutcome::Cancelled; // out's destructor takes its temporary away
        }
    }
    if (progress && progress(copied))
        return CopyOutcome::Cancelled;
    if (!out.commit())
        return failed(QString::fromLocal8Bit(out.error().c_str()));
    return CopyOutcome::Copied;
}

} // namespace qb
