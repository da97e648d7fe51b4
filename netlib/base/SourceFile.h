// Reading a file that was judged earlier (listed for a disc image, checked as
// a picture for an order): the open never waits, only a regular file is
// taken, and the file read must still be the file judged.
//
// A FIFO or a device put in a file's place would block a plain open for ever
// (a FIFO until someone writes, a tape until it is loaded); the open here does
// not wait, and what is not a regular file is then refused. "The same file" is
// the same device and inode, size, modification time and change time (to the
// nanosecond). The modification time alone is not enough: a file rewritten in
// place at the same size can have it set back (cp -p, rsync -t, touch -r);
// the change time is the system's own and moves with every write.
#pragma once
#include <cstdint>
#include <string>
#include <sys/stat.h>

struct SourceIdentity {
    uint64_t size = 0;
    // Device, inode and the two times are known (a file judged by its
    // identity); without them only the size is held against the file.
    bool fileKnown = false;
    uint64_t device = 0, inode = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0; // the inode's change time (st_ctim)

    static SourceIdentity Of(const struct stat &st);
    static SourceIdentity OfSize(uint64_t size);
    bool operator==(const SourceIdentity &o) const
    {
        return size == o.size && fileKnown == o.fileKnown && device == o.device && inode == o.inode &&
               modifiedNs == o.modifiedNs && changedNs == o.changedNs;
    }
};

namespace SourceFile {

// Opens path for reading without waiting, then makes the descriptor blocking
// again for the reads. -1 with errno set when the open fails. The caller
// refuses what fstat does not call a regular file (see Change).
int OpenWithoutWaiting(const std::string &path);

// Opens path as OpenWithoutWaiting and takes a regular file only; -1 with
// the reason in *error ("cannot read PATH: ...") otherwise. *st, when given,
// gets the file's state at the open.
int OpenRegular(const std::string &path, std::string *error, struct stat *st = nullptr);

// How the open file `now` differs from the one judged, in words for a
// message ("another file took its place", "its size went from 10 to 12
// bytes" ...); empty when it is the file judged.
std::string Change(const struct stat &now, const SourceIdentity &judged);

// A judged file read once from its start to its end, for whatever takes its
// bytes (an archive entry, a copy in an order folder): the one rule for them.
// open() takes the file as OpenRegular does and, when a judged identity is
// given, only when it is still that file; finish() then holds the bytes read
// against the file opened: one cut, grown or written to while it was read is
// refused. Texts of error() name the path and what changed.
class JudgedRead {
public:
    JudgedRead() = default;
    ~JudgedRead();
    JudgedRead(const JudgedRead &) = delete;
    JudgedRead &operator=(const JudgedRead &) = delete;

    // judged may be null: the file is then held only against itself, from the open on.
    bool open(const std::string &path, const SourceIdentity *judged);
    // Up to n bytes; a short count only at the file's end; -1 on a read error.
    long long read(void *data, size_t n);
    // After the last read: the bytes read were the whole file opened, and
    // it is unchanged. Closes the file either way.
    bool finish();

    // The file's state at the open.
    const struct stat &state() const { return m_opened; }
    uint64_t bytesRead() const { return m_read; }
    const std::string &error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_path;
    struct stat m_opened {};
    uint64_t m_read = 0;
    std::string m_error;
};

// Copies the judged file source to destination through JudgedRead; the
// destination appears only whole (written beside it and renamed into place),
// and a refused or failed copy leaves whatever was there before. The bytes
// copied go to *copied; the reason of a failure to *error.
bool CopyJudged(const std::string &source, const std::string &destination, const SourceIdentity *judged,
                uint64_t *copied, std::string *error);

} // namespace SourceFile
