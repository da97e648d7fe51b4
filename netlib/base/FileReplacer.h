// Writing a file that must never be left half-written, and never at the cost
// of anything of the user's. The one way the program writes an output file:
// - a regular file (or a name not yet taken) gets its new content in a
//   uniquely named temporary beside it, created exclusively, which is renamed
//   over the name only when complete; the old file's permissions are kept;
// - a symbolic link is followed: its target is what gets replaced, the link
//   stays a link;
// - anything that is not a regular file (a FIFO, a device such as /dev/null)
//   is written directly and stays what it is;
// - on failure or without commit() only our own temporary is removed.
// A large file is handed to the disk while it is written, a few megabytes
// at a time, so that commit's sync waits only for the last of it and the
// memory holding unwritten content stays small however large the file gets.
//
// - Ctrl-C (SIGINT), SIGTERM and SIGHUP remove the temporaries being
//   written before the program ends as the signal asks (a handler the
//   program installed itself still runs after that).
//
// One object writes one file; not shared between threads.
#pragma once
#include <cstddef>
#include <string>

class FileReplacer {
public:
    FileReplacer() = default;
    ~FileReplacer(); // discards what was not committed
    FileReplacer(const FileReplacer &) = delete;
    FileReplacer &operator=(const FileReplacer &) = delete;

    // Prepares writing path; false (with the reason in error()) when it cannot.
    bool open(const std::string &path);
    // Appends bytes; false on a write error.
    bool write(const void *data, size_t size);
    // Appends up to max bytes read from the open descriptor source at its
    // current offset: by the kernel's copy where both files allow it, else
    // through a buffer. The bytes appended, 0 at the source's end, -1 on an
    // error (reason in error()).
    long long appendFrom(int source, unsigned long long max);
    // For formats that patch what they wrote (archive headers): moves the
    // write position, or cuts the content back. False on a FIFO or device.
    bool seek(unsigned long long offset);
    bool truncate(unsigned long long size);
    // Hands what was written so far to the disk now, without waiting for it:
    // a writer that has more to do before commit (the next files of a group)
    // then finds little left for commit's sync.
    void handOver();
    // Waits until what was written so far is on the disk, without putting it
    // in place: a group's files are waited for by another thread while the
    // next are written. Called only while nothing else uses this object. A
    // failure is kept: commit then fails with it (the system tells a write
    // error once, a later sync might not see it).
    bool sync();
    // Puts the content in place; false when it could not (the old content is kept).
    bool commit();
    // Gives up: the temporary goes, the file keeps its old content.
    void discard();

    const std::string &error() const { return m_error; }
    // The system's error number of the failure (ENOSPC: the disk is full); 0 when none told it.
    int errorNumber() const { return m_errno; }
    // The file the content lands in (a link's target).
    const std::string &target() const { return m_target; }

private:
    bool fail(const std::string &what, int err);
    void writeBack();

    int m_slot = -1; // in the registry of temporaries removed on a signal
    int m_fd = -1;
    unsigned long long m_pos = 0;      // where the next write lands
    unsigned long long m_unsynced = 0; // bytes written since the last hand-over
    bool m_direct = false;
    bool m_noKernelCopy = false; // appendFrom copies through a buffer
    std::string m_target;
    std::string m_temp;
    std::string m_error;
    int m_errno = 0;
    int m_syncErrno = 0; // a sync that failed before commit
};

// The mark that names a temporary of ours beside a file or folder: ".qb-"
// and eight random letters or digits; empty without a random source.
std::string temporaryNameTag();

// The whole content at once; the reason in *error when it fails.
bool replaceFileContent(const std::string &path, const void *data, size_t size, std::string *error = nullptr);
