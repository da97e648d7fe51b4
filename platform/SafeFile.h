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

// *errorNumber, when given, gets the system's error number of a failure (ENOSPC: the disk is full).
bool writeFileAtomically(const QString &path, const QByteArray &content, QString *error = nullptr,
                         int *errorNumber = nullptr);

// Many files written whole as one piece of work (an order's pictures): each
// goes to its temporary as it is added, and the disk is waited for side by
// side, for a few dozen files at a time, before their names point at them;
// one after another, each small file's wait for the disk took longer than
// reading and writing it. A thread of the group's own waits for each file
// as soon as it is added, so the caller's next work (checking the next
// picture) runs beside the disk, and commit finds little left to wait for.
// The same rules as writeFileAtomically per file. Used by one thread; the
// waits run on threads of their own.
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
    // The system's error number of that failure; 0 when none told it.
    int errorNumber() const { return m_errno; }

private:
    struct Pending;
    struct Syncer;
    // Takes the files the syncer has not begun back, and waits for the one it has.
    void stopSyncing();
    std::vector<std::unique_ptr<Pending>> m_pending;
    std::unique_ptr<Syncer> m_syncer;
    int m_added = 0;
    int m_failed = -1;
    int m_errno = 0;
};

// A folder whose content is replaced whole or not at all (a cart item packed
// again): the new content is built in a fresh hidden folder beside it, which
// commit() swaps into the folder's place in one step (the old content then
// goes); without commit (a failure, a cancel, the object's end) the fresh
// folder goes and the folder stays as it was. A folder not there yet appears
// only whole. Files put in the fresh folder and the folders themselves are on
// the disk before the swap, as writeFileAtomically's are before their rename.
// A folder that is a symbolic link is refused: what is swapped and removed is
// only ever the named folder itself. The parent folder must exist; it may be
// a link (an orders folder on another disk), followed once and held open. A
// program that ends before commit leaves the hidden folder, which
// removeStaleFolderTemporaries takes away later. The fresh folder is the
// user's alone while it is filled and gets the folder's permissions at commit.
// Used by one thread.
class FolderReplacer {
public:
    FolderReplacer() = default;
    ~FolderReplacer(); // discards what was not committed
    FolderReplacer(const FolderReplacer &) = delete;
    FolderReplacer &operator=(const FolderReplacer &) = delete;

    // Makes the fresh folder beside target; false with the reason when it
    // cannot (target then stays untouched).
    bool open(const QString &target, QString *error = nullptr);
    // Where the new content goes while it is built; empty when not open.
    const QString &folder() const { return m_fresh; }
    // Puts the new content in target's place and removes the old. False with
    // the reason when the swap could not be made (target as it was, the fresh
    // folder gone).
    bool commit(QString *error = nullptr);
    // Gives up: the fresh folder goes, target keeps its content.
    void discard();
    // The system's error number of the last failure (ELOOP: a link in the
    // folder's place, ENOSPC: the disk is full); 0 when none told it.
    int errorNumber() const { return m_errno; }

private:
    // Discards, gives the reason (err taken by the caller before building
    // why: that may change errno) and returns false.
    bool fail(QString *error, int err, const QString &why);

    int m_parent = -1; // the parent folder, held open: every step acts within it
    QString m_target;
    QString m_fresh;
    QByteArray m_name;      // target's name in the parent
    QByteArray m_freshName; // the fresh folder's
    int m_lock = -1;        // the fresh folder, open and locked while it is ours
    unsigned m_mode = 0;    // the permissions it gets at commit
    int m_errno = 0;
};

// Removes the fresh folders that FolderReplacers of earlier runs left in
// folder (a pack that was killed): entries named exactly as they name them,
// folders and never links, and none that a FolderReplacer still holds, in
// this process or another. The number removed.
int removeStaleFolderTemporaries(const QString &folder);

enum class CopyOutcome { Copied, Cancelled, Failed };

// Copies source to destination at the disk's pace (the kernel's copy where it
// can, else large blocks), under the same rules: the destination appears only
// whole, and a cancel or a failure leaves it as it was. Between blocks, at
// most ten times a second and once at the end, progress is told the bytes
// copied so far; it returns true to cancel. It may pump the event loop.
CopyOutcome copyFileWhole(const QString &source, const QString &destination,
                          const std::function<bool(qint64 copied)> &progress, QString *error = nullptr);

} // namespace qb
