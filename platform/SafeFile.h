// Files that must never be left half-written: the content goes to a temporary
// file in the same folder, which is renamed over the real name only when
// complete. A symbolic link is followed to its target; a FIFO or device is
// written directly (the rules of netlib/base/FileReplacer.h).
#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace qb {

bool writeFileAtomically(const QString &path, const QByteArray &content, QString *error = nullptr);

// Many files written whole as one piece of work (an order's pictures): each
// goes to its temporary as it is added, and the disk is waited for side by
// side, for a few dozen files at a time, before their names point at them;
// one after another, each small file's wait for the disk took longer than
// reading and writing it. The same rules as writeFileAtomically per file.
// Used by one thread; the waits run on threads of their own.
class AtomicFileGroup {
public:
    AtomicFileGroup();
    ~AtomicFileGroup(); // temporaries not put in place are removed
    AtomicFileGroup(const AtomicFileGroup &) = delete;
    AtomicFileGroup &operator=(const AtomicFileGroup &) = delete;

    // Writes content for path. False with the reason when it cannot; the
    // file that failed is the `failed()`-th added (this one, or one of the
    // earlier ones put in place meanwhile).
    bool add(const QString &path, const QByteArray &content, QString *error = nullptr);
    // Puts every file added and not yet in place in place; false as add.
    bool commit(QString *error = nullptr);
    // The position (in the order of add) of the file that failed; -1 when none.
    int failed() const { return m_failed; }

private:
    struct Pending;
    std::vector<std::unique_ptr<Pending>> m_pending;
    int m_added = 0;
    int m_failed = -1;
};

enum class CopyOutcome { Copied, Cancelled, Failed };

// Copies source to destination at the disk's pace (the kernel's copy where it
// can, else large blocks), under the same rules: the destination appears only
// whole, and a cancel or a failure leaves it as it was. Between blocks, at
// most ten times a second and once at the end, progress is told the bytes
// copied so far; it returns true to cancel. It may pump the event loop.
CopyOutcome copyFileWhole(const QString &source, const QString &destination,
                          const std::function<bool(qint64 copied)> &progress, QString *error = nullptr);

} // namespace qb
