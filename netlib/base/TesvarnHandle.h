// One open file of the component library: a POSIX descriptor or a C stream.
//
// What callers must know:
// - Every operation uses the descriptor when there is one, else the stream.
// - Deleting the object closes the file.
// - Positions and sizes are 64-bit for both forms.
// - Failures answer false (or -1) and leave their reason in the log; nothing throws.
// - A handle belongs to one user at a time.
#pragma once
#include <cstdint>
#include <cstdio>

class LogBase;
class UnixTime;

class TesvarnHandle {
public:
    TesvarnHandle() = default;
    virtual ~TesvarnHandle() { closeHandle(); }
    TesvarnHandle(const TesvarnHandle &) = delete;
    TesvarnHandle &operator=(const TesvarnHandle &) = delete;

    bool isOpen() const { return m_fd >= 0 || m_stream != nullptr; }
    // Closes its own file, takes the other's, leaves the other empty.
    void takeFrom(TesvarnHandle &other);
    // Closes, then holds the stream / the descriptor.
    void setFilePtr(FILE *stream);
    void setFd(int fd);
    int getFd() const { return m_fd; }
    FILE *getStream() const { return m_stream; }
    void closeHandle();

    bool setFilePointerToEnd(LogBase &log);
    int64_t getFilePointer(LogBase &log);
    bool setFilePointerAbsolute(int64_t position, LogBase &log);
    bool setFilePointerRelative(int64_t offset, LogBase &log);
    // Creation (birth time where the file system keeps one, else the status
    // change time), last access and last write, as UTC seconds.
    bool getFileTimes(UnixTime &creation, UnixTime &lastAccess, UnixTime &lastWrite);

    // One read of up to count bytes; end of file is a success with eof set.
    bool readBytes(void *buf, uint32_t count, uint32_t &numRead, bool &eof, LogBase &log);
    // Reads count bytes in pieces of at most 64 KiB, stopping early at end of file.
    bool readBytesToBuf(void *buf, uint32_t count, uint32_t &numRead, bool &eof, LogBase &log);
    bool writeFile64(const void *bytes, int64_t count, int64_t *written, LogBase &log);

    // -1 on failure or without a file. fileSize32 gives the low 32 bits.
    int64_t fileSize32(LogBase &log);
    int64_t fileSize64(LogBase &log);

private:
    int64_t sizeImpl(LogBase &log, const char *what);

    int m_fd = -1;
    FILE *m_stream = nullptr;
};
