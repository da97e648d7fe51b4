// The component library's file layer: every library part that touches a file
// goes through these static functions and the TesvarnHandle they return.
//
// What callers must know:
// - Paths are UTF-8. A '\' in a path counts as a separator (it becomes '/'),
//   so paths from Windows-made data work unchanged.
// - Before a file is opened its name is repaired the way Windows would need
//   it (makeValidWindowsFilename): names we write stay portable to the
//   print shop's systems.
// - Nothing throws. Failures answer false / null and leave their reason in
//   the log; pass a LogNull where nobody wants the record.
// - Openers return a new TesvarnHandle that the caller deletes (closing the
//   file). Their status out-value tells why an open failed: 1 access denied,
//   2 path not found, 3 anything else.
// - An exclusive open takes an advisory lock; when another exclusive opener
//   holds it the open is retried three times 50 ms apart, then fails.
// - A failed open never changes the file's permissions.
// - Temporary files are created, exclusively and under a fresh random name,
//   in one step: a name handed out already exists as an empty file of ours.
#pragma once
#include <cstdint>

class LogBase;
class StringBuffer;
class TesvarnHandle;

class FileSys {
public:
    enum OpenStatus { kOpenOk = 0, kAccessDenied = 1, kPathNotFound = 2, kOtherError = 3 };

    // Windows attribute bits that the library reads.
    static constexpr uint32_t kAttrReadOnly = 0x1;
    static constexpr uint32_t kAttrHidden = 0x2;
    static constexpr uint32_t kAttrDirectory = 0x10;
    static constexpr uint32_t kAttrArchive = 0x20;
    static constexpr uint32_t kAttrNormal = 0x80;
    static constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

    // Paths.
    static bool getFullPath(const char *path, StringBuffer &out);
    static void getFilenamePart(const char *path, StringBuffer &out);
    static void getCurrentDir(StringBuffer &out);
    // The temporary folder ($TMPDIR, else /tmp) with a trailing '/'.
    static void getTempDir(StringBuffer &out);
    // The absolute form; on this system no prefix is needed for long paths.
    static void toLongPath(const char *path, StringBuffer &out);
    static void combineDirAndFile(const char *dir, const char *file, StringBuffer &out);
    static void makeValidWindowsFilename(StringBuffer &path);
    // '\' made '/' in place.
    static void normalizeSeparators(StringBuffer &path);

    // Opening.
    static TesvarnHandle *openForReadWin32(const char *path, int *status, LogBase &log);
    static TesvarnHandle *openForWriteWin32(const char *path, int *status, LogBase &log);
    static TesvarnHandle *openForReadWriteWin32(const char *path, bool exclusive, int *status, LogBase &log);
    static TesvarnHandle *openForAppendWin32(const char *path, int *status, LogBase &log);
    static TesvarnHandle *openDirectory(const char *path, int *status, LogBase &log);
    static bool openHandleForRead(const char *path, TesvarnHandle &h, LogBase &log, int *status = nullptr);
    static bool openHandleForWrite(const char *path, TesvarnHandle &h, LogBase &log, int *status = nullptr);
    static bool openHandleReadWrite(const char *path, bool exclusive, TesvarnHandle &h, LogBase &log,
                                    int *status = nullptr);
    static bool openHandleAppend(const char *path, TesvarnHandle &h, LogBase &log, int *status = nullptr);
    static bool openHandleDirectory(const char *path, TesvarnHandle &h, LogBase &log, int *status = nullptr);

    // Information and directories.
    static bool GetAttributes(const char *path, uint32_t &attributes, int &osError, LogBase &log);
    // Only the read-only bit has a meaning here (the write permission bits).
    static bool setFileAttributes(const char *path, uint32_t attributes);
    static bool fileExists(const char *path, LogBase &log);
    static bool fileExistsUtf8(const char *path, LogBase &log) { return fileExists(path, log); }
    static bool fileExistsAnsi(const char *path, LogBase &log) { return fileExists(path, log); }
    static int64_t getFileSize32(const char *path, LogBase &log, bool &exists);
    static int64_t getFileSize64(const char *path, LogBase &log, bool &exists);
    static int64_t getFileSize32Utf8(const char *path, LogBase &log, bool &exists)
    {
        return getFileSize32(path, log, exists);
    }
    static int64_t getFileSize64Utf8(const char *path, LogBase &log, bool &exists)
    {
        return getFileSize64(path, log, exists);
    }
    static bool createDirectory(const char *path, LogBase &log);
    static bool createDirectoryIfMissing(const char *name, bool &created, LogBase &log);
    static bool ensureDirectory(const char *path, LogBase &log) { return ensureDirectoryTree(path, log); }
    static bool ensureDirectoryTree(const char *path, LogBase &log);
    static bool ensureParentDirectory(const char *filePath, StringBuffer &scratch, LogBase &log);

    // Changing files.
    // A missing file counts as deleted.
    static bool deleteFile(const char *path, LogBase &log);
    static bool deleteFileUtf8(const char *path, LogBase &log) { return deleteFile(path, log); }
    static bool deleteFileX(const char *path, LogBase &log) { return deleteFile(path, log); }
    static bool deleteFileAnsi(const char *path, LogBase &log) { return deleteFile(path, log); }
    // Fails when the new path exists; moves across file systems by copying.
    static bool moveFile(const char *oldPath, const char *newPath, LogBase &log);
    static bool moveFileX(const char *oldPath, const char *newPath, LogBase &log) { return moveFile(oldPath, newPath, log); }
    static bool writeFile(const char *path, const void *bytes, uint32_t count, LogBase &log);
    static bool writeFileUtf8(const char *path, const void *bytes, uint32_t count, LogBase &log)
    {
        return writeFile(path, bytes, count, log);
    }
    static bool writeFileAnsi(const char *path, const void *bytes, uint32_t count, LogBase &log)
    {
        return writeFile(path, bytes, count, log);
    }
    static bool appendToFile(const char *path, const void *bytes, uint32_t count, LogBase &log);
    // Header block: a 32-bit little-endian length counting itself and the header bytes.
    static bool writeFileWithHeader(const char *path, const void *header, uint32_t headerCount, const void *data,
                                    uint32_t dataCount, LogBase &log);

    // Temporary files: base "report.pdf" gives "report_XXXX.pdf", an empty
    // base "x_XXXX.tmp". The file is created empty before its name is given out.
    static bool getTempFilename(const char *baseName, const char *dir, StringBuffer &out, LogBase &log);
    // Appends the name.
    static bool getTempFilenameUtf8(const char *baseName, const char *dir, StringBuffer &out, LogBase &log);
    static bool getTempFilenameInTempDir(const char *baseName, StringBuffer &out, LogBase &log);
    static bool getTempFilenameSb(const char *baseName, StringBuffer &out, LogBase &log);
    // The same, handing back the open file (read and write) as well.
    static TesvarnHandle *createTempFile(const char *baseName, const char *dir, StringBuffer &outPath, LogBase &log);
    static void appendRandomAlnum4(StringBuffer &out);

private:
    static TesvarnHandle *openLocalFile(const char *path, int flags, bool exclusive, int *status, LogBase &log);
};
