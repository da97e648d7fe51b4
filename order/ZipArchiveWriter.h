// ZipArchiveWriter: writes a ZIP archive from files on disk, one entry after
// another, each compressed while it is read (raw deflate at level 8 by the
// archive's own compressor, order/DeflateCompressor, or stored for names that
// are archives already). The local header is written
// with provisional values and patched in place after the data, so no data
// descriptor and no second pass over a source is needed.
//
// Limits are those of the plain 32-bit format (no ZIP64): at most 65535
// entries, every size and offset below 4 GiB. What would pass them is refused
// with a clear error and leaves the archive as it was before the call.
//
// A source is a regular file, opened without waiting (a FIFO or a device is
// refused, never waited on); one that changes while it is read is refused.
//
// Member names are kept in the ANSI code page (Windows-1252) with the UTF-8
// flag clear, which is what the print shop's readers expect.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FileReplacer;
struct SourceIdentity;
class ZipArchiveWriter;

struct ZipArchiveHandle {
    int kind = 2; // an archive being written
    ZipArchiveWriter *state = nullptr;
};

struct ZipEntryRecord {
    uint16_t versionMadeBy = 0x0B17;
    uint16_t versionNeeded = 20;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t dosTime = 0; // date in the high half
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint32_t externalAttributes = 0;
    uint32_t offset = 0;
    uint32_t mtime = 0, atime = 0, ctime = 0; // seconds since 1970, UTC
    std::string name;                         // ANSI bytes
};

class ZipArchiveWriter {
public:
    enum Result : uint32_t {
        Ok = 0,
        OpenFailed = 0x200,
        WriteFailed = 0x400,
        TooLarge = 0x800, // past the 32-bit limits of the format
        BadArgument = 0x10000,
    };
    static constexpr int kMaxNameBytes = 259;

    // kind 2: an archive file on disk (the only kind); none when it cannot be created.
    static ZipArchiveHandle *Create(const std::string &path, uint32_t size = 0, int kind = 2);
    // Adds the file at sourcePath under entryName (UTF-8; '\' becomes '/').
    static uint32_t AddFile(ZipArchiveHandle *handle, const std::string &entryName, const std::string &sourcePath,
                            uint32_t size = 0, int sourceKind = 2);
    // The same for a file judged before it is packed (a picture checked for
    // the order): the file read must still be that file (device, inode, size,
    // modification time), else nothing is added and the reason says what changed.
    static uint32_t AddJudgedFile(ZipArchiveHandle *handle, const std::string &entryName,
                                  const std::string &sourcePath, const SourceIdentity &judged);
    // Writes the central directory, puts the archive in place and ends the handle.
    // The reason of a failure goes to *error when given.
    static uint32_t Close(ZipArchiveHandle *handle, std::string *error = nullptr);
    // Ends the handle without an archive: the file keeps what it held before.
    static void Discard(ZipArchiveHandle *handle);
    // The reason of the handle's last failure ("" when none).
    static std::string LastError(const ZipArchiveHandle *handle);
    // The text of Create's last failure.
    static std::string CreateError();

    static bool IsStoredExtension(const std::string &name);
    // The ZIP format's CRC-32 of n bytes (0 for none), by the library's CRC unit.
    static uint32_t Crc32(const unsigned char *data, size_t n);
    // UTF-8 to Windows-1252; false when a character has no place there.
    static bool ToAnsiName(const std::string &utf8, std::string &ansi);

    // Test seam: the largest offset or size the archive may reach (default 0xFFFFFFFF).
    static void SetOffsetLimit(ZipArchiveHandle *handle, uint64_t limit);

    ~ZipArchiveWriter();

private:
    ZipArchiveWriter();
    uint32_t addFile(const std::string &entryName, const std::string &sourcePath, const SourceIdentity *judged = nullptr);
    uint32_t close();
    uint32_t fail(uint32_t code, const std::string &text);
    bool writeLocalHeader(const ZipEntryRecord &r);
    bool writeData(const void *p, size_t n);

    std::unique_ptr<FileReplacer> m_out;
    uint64_t m_written = 0; // offset of the next local header
    uint64_t m_limit = 0xFFFFFFFFull;
    bool m_directoryWritten = false;
    std::vector<ZipEntryRecord> m_entries;
    std::vector<unsigned char> m_buffer; // 16384 bytes
    std::string m_error;
};
