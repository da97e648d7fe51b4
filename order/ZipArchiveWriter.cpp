/*
 * Writes a ZIP archive without ZIP64 through a FileReplacer, one source file at a time. Create
 * returns a handle, the two Add functions append entries through addFile, and either Close or
 * Discard must end the handle, as both free it. addFile writes a provisional local header, streams
 * the data and then goes back to write the header with the final CRC and sizes. m_written marks
 * the end of the finished entries and m_entries holds what close needs for the directory; both
 * grow only when an entry has succeeded.
 */
#include "order/ZipArchiveWriter.h"

#include "order/DeflateCompressor.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/FileReplacer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/PrintableText.h"
#include "netlib/base/SourceFile.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/ZipCRC.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t kBufferSize = 16384;
// Extra field sizes: 2 bytes of id, 2 of length and 1 of flags, then three 4-byte times in the
// local header (17) or one in the directory (9). addFile computes the header's size from the
// first, so it must match what writeLocalHeader writes.
constexpr uint32_t kLocalExtra = 17;
constexpr uint32_t kCentralExtra = 9;

// A failed Create has no handle to keep its reason in, so it is held here until the next Create
// clears it.
std::string g_createError;

// ZIP numbers are stored low byte first whatever the machine's order: 0x04034B50 comes out as 50
// 4B 03 04. Bits above the lowest 16 are dropped.
void put16(std::string &s, uint32_t v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string &s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// The DOS stamp is read by unzippers as local wall-clock time; outside the
// years it can hold, the nearest end is taken.
uint32_t dosTimeOf(time_t t)
{
    struct tm tm {};
    // Month and day count from 1 in a DOS date, so the fallback is 1 January 1980 and not a plain
    // zero.
    if (!localtime_r(&t, &tm))
        return (0u << 25 | 1u << 21 | 1u << 16);
    int year = tm.tm_year + 1900;
    if (year < 1980)
        return (0u << 25) | (1u << 21) | (1u << 16);
    // Seven bits hold the year, 1980 + 127 = 2107; seconds are stored halved, so 29 stands for 58.
    if (year > 2107)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    // 15 March 2024, 14:30:20 gives the date 44<<9 | 3<<5 | 15 = 0x586F and the time 14<<11 |
    // 30<<5 | 10 = 0x73CA, together 0x586F73CA. An odd second is rounded down.
    const uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    const uint32_t time = static_cast<uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    return date << 16 | time;
}

// Seconds since 1970 in UTC for the extended-timestamp field; years outside
// 1970..2037 are moved to its nearest end day, keeping the time of day, so the
// unsigned 32-bit value never wraps.
uint32_t unixTimeOf(time_t t)
{
    struct tm tm {};
    if (!gmtime_r(&t, &tm))
        return 0;
    // tm_year counts from 1900, so 70 is 1970 and 137 is 2037. The end of 2037 also lies below
    // 2^31, so readers that take the field as signed get the same time.
    if (tm.tm_year < 70) {
        tm.tm_year = 70;
        tm.tm_mon = 0;
        tm.tm_mday = 1;
    } else if (tm.tm_year > 137) {
        tm.tm_year = 137;
        tm.tm_mon = 11;
        tm.tm_mday = 31;
    }
    const time_t u = timegm(&tm);
    return static_cast<uint32_t>(static_cast<uint64_t>(u) & 0xFFFFFFFFu);
}

// True for an empty name, one that begins with '/', one with a colon as its second character, and
// one with ".." as a whole component: "a/../b" is refused, "a..b/c" is not. It splits at '/' only,
// so backslashes must have been converted before.
bool unsafeName(const std::string &name)
{
    if (name.empty() || name[0] == '/')
        return true;
    if (name.size() >= 2 && name[1] == ':')
        return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

ZipArchiveWriter::ZipArchiveWriter() : m_out(std::make_unique<FileReplacer>()), m_buffer(kBufferSize) {}
ZipArchiveWriter::~ZipArchiveWriter() = default;

ZipArchiveHandle *ZipArchiveWriter::Create(const std::string &path, uint32_t, int kind)
{
    g_createError.clear();
    if (kind != 2 || path.empty()) {
        g_createError = "bad archive kind or empty path";
        return nullptr;
    }
    // localtime_r need not read the time zone setting itself, and dosTimeOf depends on it.
    tzset();
    std::unique_ptr<ZipArchiveWriter> w(new ZipArchiveWriter);
    if (!w->m_out->open(path)) {
        g_createError = printableText(w->m_out->error());
        return nullptr;
    }
    // The handle is allocated before the writer is released, so the unique_ptr still frees the
    // writer if this allocation throws.
    auto *h = new ZipArchiveHandle;
    h->state = w.release();
    return h;
}

std::string ZipArchiveWriter::CreateError() { return g_createError; }

std::string ZipArchiveWriter::LastError(const ZipArchiveHandle *handle)
{
    return handle && handle->state ? handle->state->m_error : std::string("no archive");
}

// addFile compares the end of each entry with this limit, and close the end of the whole archive.
void ZipArchiveWriter::SetOffsetLimit(ZipArchiveHandle *handle, uint64_t limit)
{
    if (handle && handle->state)
        handle->state->m_limit = limit;
}

uint32_t ZipArchiveWriter::fail(uint32_t code, const std::string &text)
{
    // The texts quote names from outside (an entry's, a file's): escaped
    // once here, so no message carries a control byte to a terminal or window.
    m_error = printableText(text);
    return code;
}

// Looks at the text from the last dot on, ignoring case: "x.tar.GZ" is stored, while
// "a.zip/readme" yields ".zip/readme" and is compressed.
bool ZipArchiveWriter::IsStoredExtension(const std::string &name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = name.substr(dot);
    static const char *const stored[] = {".Z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"};
    for (const char *s : stored)
        if (asciiCaseCompare(ext.c_str(), s) == 0)
            return true;
    return false;
}

uint32_t ZipArchiveWriter::Crc32(const unsigned char *data, size_t n)
{
    if (!data)
        return 0;
    ZipCRC crc;
    crc.beginStream();
    while (n > 0) {
        // moreData takes a 32-bit count, so the data goes in pieces of at most 1 GiB; the running
        // checksum carries over from one to the next.
        const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(n, 0x40000000));
        crc.moreData(data, piece);
        data += piece;
        n -= piece;
    }
    return crc.endStream();
}

// 65001 is the code page number of UTF-8. An empty result counts as a failure even if the
// conversion reports success.
bool ZipArchiveWriter::ToAnsiName(const std::string &utf8, std::string &ansi)
{
    DataBuffer out;
    LogNull log;
    EncodingConvert conv;
    const bool ok = conv.EncConvert(65001, ansiCodePage(), reinterpret_cast<const unsigned char *>(utf8.data()),
                                    static_cast<uint32_t>(utf8.size()), out, log);
    ansi.assign(reinterpret_cast<const char *>(out.getData()), out.getSize());
    return ok && !ansi.empty();
}

// Leaves the reason in m_error, which is why callers answer a false with a bare WriteFailed
// instead of calling fail.
bool ZipArchiveWriter::writeData(const void *p, size_t n)
{
    if (!m_out->write(p, n)) {
        m_error = m_out->error();
        return false;
    }
    return true;
}

// Called twice for each entry that succeeds, the second time over the first header. Both calls
// must write the same number of bytes, or the entry's data would be overwritten or left with a gap
// before it.
bool ZipArchiveWriter::writeLocalHeader(const ZipEntryRecord &r)
{
    std::string h;
    put32(h, 0x04034B50);
    put16(h, r.versionNeeded);
    put16(h, r.flags);
    put16(h, r.method);
    put32(h, r.dosTime);
    put32(h, r.crc);
    put32(h, r.compressedSize);
    put32(h, r.uncompressedSize);
    put16(h, static_cast<uint32_t>(r.name.size()));
    put16(h, kLocalExtra);
    h += r.name;
    put16(h, 0x5455);
    put16(h, 13);
    // One bit for each time that follows: 1 modification, 2 access, 4 creation.
    h.push_back(7);
    put32(h, r.mtime);
    put32(h, r.atime);
    put32(h, r.ctime);
    return writeData(h.data(), h.size());
}

uint32_t ZipArchiveWriter::AddFile(ZipArchiveHandle *handle, const std::string &entryName,
                                   const std::string &sourcePath, uint32_t, int sourceKind)
{
    if (!handle || !handle->state)
        return BadArgument;
    if (sourceKind != 2)
        return handle->state->fail(BadArgument, "unknown source kind");
    return handle->state->addFile(entryName, sourcePath);
}

uint32_t ZipArchiveWriter::AddJudgedFile(ZipArchiveHandle *handle, const std::string &entryName,
                                         const std::string &sourcePath, const SourceIdentity &judged)
{
    if (!handle || !handle->state)
        return BadArgument;
    return handle->state->addFile(entryName, sourcePath, &judged);
}

uint32_t ZipArchiveWriter::addFile(const std::string &entryName, const std::string &sourcePath,
                                   const SourceIdentity *judged)
{
    m_error.clear();
    // The flag is also set when a failed entry could not be cut off, so no more entries are taken
    // after that.
    if (m_directoryWritten)
        return fail(BadArgument, "archive already closed");
    std::string name;
    if (entryName.empty() || !ToAnsiName(entryName, name))
        return fail(BadArgument, "entry name \"" + entryName + "\" has no form in the ANSI code page");
    // Done before unsafeName, so that "..\\x" is recognised as a ".." component. The length limit
    // below likewise applies to the converted bytes, not to the UTF-8 name.
    for (char &c : name)
        if (c == '\\')
            c = '/';
    if (name.size() > kMaxNameBytes)
        return fail(BadArgument, "entry name \"" + entryName + "\" is longer than 259 bytes");
    if (unsafeName(name))
        return fail(BadArgument, "entry name \"" + entryName + "\" would leave the folder it is unpacked into");
    // The end record keeps the number of entries in 16 bits.
    if (m_entries.size() >= 65535)
        return fail(TooLarge, "an archive holds at most 65535 entries");

    // Opened without waiting and taken only as a regular file: a FIFO or a
    // device named as a source would otherwise hold the packing for ever.
    SourceFile::JudgedRead src;
    if (!src.open(sourcePath, judged))
        return fail(OpenFailed, src.error());
    const struct stat &st = src.state();

    ZipEntryRecord r;
    r.name = name;
    r.method = IsStoredExtension(name) ? 0 : 8;
    // Bit 3 says that CRC and sizes are not yet in the header; it holds for the provisional header
    // only and is cleared before the second one.
    r.flags = 0x0008;
    const int64_t announced = st.st_size;
    if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFull)
        return fail(TooLarge, sourcePath + " is larger than 4 GiB, which a ZIP archive without ZIP64 cannot hold");
    const bool readOnly = !(st.st_mode & S_IWUSR);
    // The upper half holds Unix mode bits: regular file, owner read, write and execute. The lower
    // half holds the DOS bits, 0x20 archive and 0x01 read-only. A plain writable file gets
    // 0x81800020, a read-only one 0x81000021.
    const uint32_t unixMode = 0x8000 | 0x0100 | (readOnly ? 0 : 0x0080) | ((st.st_mode & S_IXUSR) ? 0x0040 : 0);
    r.externalAttributes = unixMode << 16 | 0x20 | (readOnly ? 0x01 : 0);
    r.dosTime = dosTimeOf(st.st_mtim.tv_sec);
    r.mtime = unixTimeOf(st.st_mtim.tv_sec);
    r.atime = unixTimeOf(st.st_atim.tv_sec);
    r.ctime = unixTimeOf(st.st_ctim.tv_sec);
    r.uncompressedSize = static_cast<uint32_t>(announced);
    r.compressedSize = r.method == 0 ? r.uncompressedSize : 0;
    r.offset = static_cast<uint32_t>(m_written);

    const uint64_t start = m_written;
    // 30 is the fixed part of a local header; with the name "a.txt" the whole is 30 + 5 + 17 = 52
    // bytes.
    const uint64_t headerSize = 30 + name.size() + kLocalExtra;
    if (start + headerSize > m_limit)
        return fail(TooLarge, "the archive would pass 4 GiB, which a ZIP archive without ZIP64 cannot hold");

    // Any failure after this point cuts the file back to where the entry began,
    // so the offsets of later entries match the bytes really in the file.
    auto undo = [&](uint32_t code) {
        // If the remains cannot be cut off, the flag makes later additions fail and close discard
        // the file.
        if (!m_out->truncate(start))
            m_directoryWritten = true; // the archive can no longer be finished soundly
        m_written = start;
        return code;
    };

    if (!writeLocalHeader(r))
        return undo(WriteFailed);
    uint64_t produced = 0, consumed = 0;
    ZipCRC crc;
    crc.beginStream();
    auto tooLarge = [&]() {
        // Checked before each piece is written. consumed is checked too, because well-compressed
        // input can pass the 32-bit size field while the output is still small.
        return start + headerSize + produced > m_limit || consumed > 0xFFFFFFFFull;
    };
    const std::string limitText = "the entry " + entryName + " would take the archive past 4 GiB, which a ZIP archive without ZIP64 cannot hold";
    if (r.method == 0) {
        for (;;) {
            const long long n = src.read(m_buffer.data(), m_buffer.size());
            if (n < 0)
                return undo(fail(WriteFailed, src.error()));
            if (n == 0)
                break;
            crc.moreData(m_buffer.data(), static_cast<uint32_t>(n));
            consumed += static_cast<uint64_t>(n);
            produced += static_cast<uint64_t>(n);
            if (tooLarge())
                return undo(fail(TooLarge, limitText));
            if (!writeData(m_buffer.data(), static_cast<size_t>(n)))
                return undo(WriteFailed);
        }
    } else {
        // The compressor pulls the source through and pushes its output through
        // the archive's 16384-byte buffer.
        bool readFailed = false, tooBig = false, writeFailed = false;
        DeflateCompressor deflater;
        // Compress reports only success or failure, so the callbacks note in the three flags which
        // of them stopped it and the right message can be chosen afterwards. The CRC is taken over
        // the bytes read, before compression.
        const bool ok = deflater.Compress(
            [&](unsigned char *buffer, size_t max) -> long {
                const long long n = src.read(buffer, max);
                if (n < 0) {
                    readFailed = true;
                    return -1;
                }
                crc.moreData(buffer, static_cast<uint32_t>(n));
                consumed += static_cast<uint64_t>(n);
                return static_cast<long>(n);
            },
            [&](const unsigned char *data, size_t size) {
                // Each piece must fit the 16384 bytes of m_buffer.
                std::memcpy(m_buffer.data(), data, size);
                produced += size;
                if (tooLarge()) {
                    tooBig = true;
                    return false;
                }
                if (!writeData(m_buffer.data(), size)) {
                    writeFailed = true;
                    return false;
                }
                return true;
            });
        if (readFailed)
            return undo(fail(WriteFailed, src.error()));
        if (tooBig)
            return undo(fail(TooLarge, limitText));
        if (writeFailed)
            return undo(WriteFailed);
        if (!ok)
            return undo(fail(WriteFailed, "the compressor failed on " + sourcePath + ": " + deflater.error()));
        // Bit 1 belongs to the deflate option bits and stays in the final header; a stored entry
        // ends with flags 0.
        r.flags = 0x0008 | 0x0002;
    }
    // What was read must be the whole of the file opened: one written to,
    // cut or grown meanwhile would go into the archive as bytes nobody judged.
    if (!src.finish())
        return undo(fail(WriteFailed, src.error()));

    // The provisional CRC and sizes give way to the counted ones, and the header is written again
    // at its old place. The directory later repeats the same record, so both descriptions of the
    // entry agree.
    r.crc = crc.endStream();
    r.compressedSize = static_cast<uint32_t>(produced);
    r.uncompressedSize = static_cast<uint32_t>(consumed);
    r.flags &= ~0x0008;
    const uint64_t end = start + headerSize + produced;
    if (!m_out->seek(start))
        return undo(fail(WriteFailed, m_out->error()));
    if (!writeLocalHeader(r))
        return undo(WriteFailed);
    // Back behind the data, or the next entry would be written over this one.
    if (!m_out->seek(end))
        return undo(fail(WriteFailed, m_out->error()));
    m_written = end;
    m_entries.push_back(r);
    return Ok;
}

// Frees the handle on failure too, so it must not be used again or passed to Discard afterwards.
// The error text is copied out first because it lives in the state being deleted.
uint32_t ZipArchiveWriter::Close(ZipArchiveHandle *handle, std::string *error)
{
    if (!handle || !handle->state)
        return BadArgument;
    const uint32_t rc = handle->state->close();
    if (error)
        *error = rc == Ok ? std::string() : handle->state->m_error;
    delete handle->state;
    delete handle;
    return rc;
}

void ZipArchiveWriter::Discard(ZipArchiveHandle *handle)
{
    if (!handle)
        return;
    if (handle->state)
        handle->state->m_out->discard();
    delete handle->state;
    delete handle;
}

uint32_t ZipArchiveWriter::close()
{
    // Reached when a failed entry could not be cut off: the file holds bytes that no directory
    // would describe, so it is given up.
    if (m_directoryWritten) {
        m_out->discard();
        return fail(WriteFailed, m_error.empty() ? "the archive could not be finished" : m_error);
    }
    m_directoryWritten = true;
    std::string cd;
    for (const ZipEntryRecord &r : m_entries) {
        put32(cd, 0x02014B50);
        put16(cd, r.versionMadeBy);
        put16(cd, r.versionNeeded);
        put16(cd, r.flags);
        put16(cd, r.method);
        put32(cd, r.dosTime);
        put32(cd, r.crc);
        put32(cd, r.compressedSize);
        put32(cd, r.uncompressedSize);
        put16(cd, static_cast<uint32_t>(r.name.size()));
        put16(cd, kCentralExtra);
        // Comment length, disk number and internal attributes, all zero.
        put16(cd, 0);
        put16(cd, 0);
        put16(cd, 0);
        put32(cd, r.externalAttributes);
        put32(cd, r.offset);
        cd += r.name;
        put16(cd, 0x5455);
        put16(cd, 5);
        // The flags name the times present in the local header; the directory carries only the
        // modification time, hence a length of 5.
        cd.push_back(7);
        put32(cd, r.mtime);
    }
    // 22 is the size of the end record. The limit is the offset of the last byte allowed, hence
    // the + 1: 1000 bytes of entries and 200 of directory make 1222 in all, which a limit of 1221
    // still admits.
    if (m_written + cd.size() + 22 > m_limit + 1) {
        m_out->discard();
        return fail(TooLarge, "the archive's directory would pass 4 GiB, which a ZIP archive without ZIP64 cannot hold");
    }
    // Taken before the end record is appended to the same string, as that record must state the
    // directory's size without itself.
    const uint32_t cdSize = static_cast<uint32_t>(cd.size());
    put32(cd, 0x06054B50);
    put16(cd, 0);
    put16(cd, 0);
    // The count appears twice, once for this disk and once for the whole archive, which are the
    // same in a single file.
    put16(cd, static_cast<uint32_t>(m_entries.size()));
    put16(cd, static_cast<uint32_t>(m_entries.size()));
    put32(cd, cdSize);
    // The directory begins where the last finished entry ends.
    put32(cd, static_cast<uint32_t>(m_written));
    put16(cd, 0); // the shop's reader takes archives without a comment
    m_entries.clear();
    if (!writeData(cd.data(), cd.size()) || !m_out->commit()) {
        // A failed write has already left its text in m_error; when that is empty the reason comes
        // from m_out, and it is fetched before the discard.
        if (m_error.empty())
            m_error = m_out->error();
        m_out->discard();
        return WriteFailed;
    }
    return Ok;
}
