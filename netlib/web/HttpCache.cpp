/*
 * Stores cached responses and host-name verdicts in indexed files on disk and finds them again by
 * key. HttpCache turns a key into a file path and hands over to CacheFile, which either builds a
 * record in memory and appends it, or opens the file through MappedCacheFile, scans the directory
 * for the key's CRC and reads that one record. On disk come capacity and count, the slots (record
 * offset, key CRC), then records of 32 fixed bytes, key, header and body. Reading and writing
 * helpers share this layout and must change together. A root must be added before a key can be
 * mapped.
 */
#include "netlib/web/HttpCache.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/MemoryData.h"
#include "netlib/base/vqFileInfo.h"
#include "netlib/base/SysTime.h"
#include "netlib/compress/TesvarnBzip2.h"
#include "netlib/base/ZipCRC.h"
#include "netlib/base/Md5.h"
#include "netlib/web/ClsCache2.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Written into each new file. appendEntry refuses a file that holds another capacity, so changing
// this number stops appends to files already on disk.
constexpr uint32_t kCapacity = 10;
// Capacity and count take 8 bytes and each slot 8 more: 8 + 8 * 10 = 88, which is also the offset
// of the first record in a new file.
constexpr uint32_t kDirSize = 8 + 8 * kCapacity;
// Decompressed sizes a file may claim: beyond these it is not ours.
constexpr uint32_t kMaxHeader = 1u << 20;
constexpr uint32_t kMaxBody = 1u << 30;

// Little-endian on every host. The top byte is cast first because shifting a promoted int by 24
// could run into its sign bit.
uint32_t rd32(const unsigned char *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

void wr32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Empty data has CRC 0 without calling ZipCRC, so data may be null when n is 0. Stored and
// looked-up keys both go through here, which is what makes their CRCs comparable.
uint32_t crcOf(const void *data, size_t n)
{
    if (n == 0)
        return 0;
    return ZipCRC::getCRC(static_cast<const unsigned char *>(data), static_cast<uint32_t>(n), nullptr);
}

// The first 20 bytes of an entry record.
void readFixedPart(const unsigned char *e, CacheEntryInfo &info)
{
    info.validatorCrc = rd32(e);
    info.bodyCrc = rd32(e + 4);
    info.negative = e[8];
    info.flags = e[9];
    info.flag2 = e[10];
    info.flag3 = e[11];
    std::memcpy(info.writtenStamp, e + 12, 4);
    std::memcpy(info.contentStamp, e + 16, 4);
}

// A cache file read in pieces: the directory, then only the record asked
// for, so that a lookup does not read every body that shares the file. Every
// size read from the file is checked against the file's size first.
class MappedCacheFile {
public:
    // Must succeed before the other methods are of use: it sets the size that bytes() checks each
    // range against.
    bool open(const char *path, LogBase &log)
    {
        vqFileInfo info;
        LogNull quiet; // a missing file is a miss, not an error
        if (!path || !info.loadFileInfo(path, quiet) || info.m_isDirectory)
            return false;
        m_size = static_cast<uint64_t>(info.m_size64);
        return m_data.setDataFromFile(path, log);
    }
    uint64_t size() const { return m_size; }
    // The directory's first two numbers; false for a file shorter than them.
    bool directory(uint32_t &capacity, uint32_t &count, LogBase &log)
    {
        const unsigned char *p = bytes(0, 8, log);
        if (!p)
            return false;
        capacity = rd32(p);
        count = rd32(p + 4);
        return true;
    }
    // The first used slot whose key CRC matches, and that entry's fixed part.
    bool findEntry(uint32_t keyCrc, uint32_t &offset, CacheEntryInfo &info, LogBase &log)
    {
        uint32_t capacity = 0, count = 0;
        if (!directory(capacity, count, log))
            return false;
        // The count comes from the file, so it is held to the capacity and to the file's size
        // before the slots are read. The ull keeps 8 * count from wrapping at 32 bits.
        if (count > capacity || 8 + 8ull * count > m_size)
            return false;
        const unsigned char *slots = count ? bytes(8, 8 * count, log) : nullptr;
        for (uint32_t i = 0; i < count && slots; ++i) {
            const unsigned char *slot = slots + 8 * i;
            if (rd32(slot + 4) != keyCrc)
                continue;
            offset = rd32(slot);
            // Both outcomes below return, so slots is not touched again after this second read
            // through the same MemoryData.
            const unsigned char *e = bytes(offset, 20, log);
            if (!e)
                return false;
            readFixedPart(e, info);
            return true;
        }
        return false;
    }
    // The whole record at offset: its fixed part, then key, header and body.
    const unsigned char *record(uint32_t offset, uint64_t &k, uint64_t &h, uint64_t &b, LogBase &log)
    {
        const unsigned char *r = bytes(offset, 40, log);
        if (!r)
            return nullptr;
        // The three lengths are copied out before the second read. With k = 6, h = 90 and b = 400
        // the record is 32 + 6 + 90 + 400 = 528 bytes long.
        k = rd32(r + 20);
        h = rd32(r + 24);
        b = rd32(r + 28);
        const uint64_t length = 32 + k + h + b;
        // A stored key has at least its closing NUL, so k is never 0 in a record built here;
        // readEntryAt relies on that when it computes k - 1. The sum is made in 64 bits because
        // three 32-bit lengths can exceed what bytes() takes.
        if (k == 0 || length > 0xFFFFFFFFull)
            return nullptr;
        return bytes(offset, static_cast<uint32_t>(length), log);
    }

private:
    // The one way to the file's data. The sum is 64-bit, so a large offset plus length cannot wrap
    // around and pass the check.
    const unsigned char *bytes(uint64_t offset, uint32_t length, LogBase &log)
    {
        if (offset + length > m_size)
            return nullptr;
        return m_data.getMemData64(static_cast<int64_t>(offset), length, log);
    }

    MemoryData m_data;
    uint64_t m_size = 0;
};

// Expands a stored block into out. Zero bytes stand for empty content and succeed, which is how an
// empty body flagged as compressed reads back.
bool bunzip(const unsigned char *p, uint32_t n, uint32_t limit, DataBuffer &out)
{
    out.clear();
    if (n == 0)
        return true;
    // Bytes 4 to 7 hold the size the block claims to expand to. It is compared with the limit
    // before decompression, so an oversized claim costs no memory.
    if (n < 8 || rd32(p + 4) > limit)
        return false;
    DataBuffer in;
    in.append(p, n);
    TesvarnBzip2 bz;
    return bz.uncompressBuffer(in, out);
}

bool readEntryAt(MappedCacheFile &file, uint32_t offset, CacheEntry &e, LogBase &log)
{
    uint64_t k = 0, h = 0, b = 0;
    const unsigned char *r = file.record(offset, k, h, b, log);
    if (!r)
        return false;
    readFixedPart(r, e.m_info);
    const char *key = reinterpret_cast<const char *>(r + 32);
    e.m_key.clear();
    // k counts the closing NUL, which is left out of the text: "abc" is stored with k = 4, and at
    // most 3 characters are taken.
    e.m_key.appendN(key, static_cast<int>(strnlen(key, k - 1)));
    e.m_keyCrc = crcOf(e.m_key.getString(), static_cast<size_t>(e.m_key.getLength()));
    DataBuffer header;
    if (!bunzip(r + 32 + k, static_cast<uint32_t>(h), kMaxHeader, header))
        return false;
    e.m_header.clear();
    const char *ht = reinterpret_cast<const char *>(header.getDataPtr());
    // buildRecord compresses the header with a NUL behind it; strnlen drops that NUL and stays
    // within the buffer if there is none.
    e.m_header.appendN(ht, static_cast<int>(header.getSize() ? strnlen(ht, header.getSize()) : 0));
    const unsigned char *body = r + 32 + k + h;
    // Bit 2 of the flags says the body is compressed; otherwise its bytes are copied as they
    // stand.
    if (e.m_info.flags & 2)
        return bunzip(body, static_cast<uint32_t>(b), kMaxBody, e.m_body);
    e.m_body.clear();
    e.m_body.append(body, static_cast<uint32_t>(b));
    return true;
}

// The UTC hour of a time as year (from 2000), month, day and hour.
void stamp(int64_t now, uint8_t out[4])
{
    UnixTime u;
    u.m_seconds = now;
    SysTime t;
    u.toSysTime(t);
    // The year is kept as an offset to fit one byte: 2024 becomes 24.
    out[0] = static_cast<uint8_t>(t.m_year - 2000);
    out[1] = static_cast<uint8_t>(t.m_month);
    out[2] = static_cast<uint8_t>(t.m_day);
    out[3] = static_cast<uint8_t>(t.m_hour);
}

// Only s is lowered, so what must be given in lower case. It matches anywhere in s: ".gif" is
// found in "/A.GIF?x=1" too.
bool containsNoCase(const std::string &s, const char *what)
{
    std::string l = s;
    for (char &c : l)
        c = asciiLower(c);
    return l.find(what) != std::string::npos;
}

// Builds the complete record in memory, so a failed compression leaves the file untouched. A null
// key or header counts as empty text.
bool buildRecord(const char *key, const char *header, const DataBuffer &body, bool negative, uint8_t flag2,
                 uint8_t flags, uint8_t flag3, const char *validator, int64_t now, std::string &rec,
                 uint32_t &keyCrc)
{
    std::string k = key ? key : "";
    keyCrc = crcOf(k.data(), k.size());
    uint8_t written[4], content[4] = {0, 0, 0, 0};
    stamp(now, written);
    // A negative entry keeps an all-zero content stamp. loadEntry recognises it by the zero day,
    // which a real date never has.
    if (!negative)
        stamp(now, content);
    bool compress = !containsNoCase(k, ".gif") && !containsNoCase(k, ".pdf");
    // Bit 2 is decided here whatever the caller passed, since readEntryAt trusts it to choose how
    // the body is read. Keys containing .gif or .pdf are stored uncompressed.
    flags = compress ? (flags | 2) : (flags & ~2);
    TesvarnBzip2 bz;
    DataBuffer h, hz;
    h.append(header ? header : "", static_cast<uint32_t>(header ? std::strlen(header) : 0));
    // The NUL also means the compressor gets at least one byte, even for an empty header.
    h.appendChar(0);
    if (!bz.compressBuffer(h, hz))
        return false;
    DataBuffer bz2;
    const DataBuffer *stored = &body;
    if (compress && body.getSize()) {
        if (!bz.compressBuffer(body, bz2))
            return false;
        stored = &bz2;
    }
    unsigned char fixed[32];
    wr32(fixed, validator && *validator ? crcOf(validator, std::strlen(validator)) : 0);
    // Taken over the body as given, before compression, so the same content has the same CRC
    // whichever way it is stored.
    wr32(fixed + 4, crcOf(body.getDataPtr(), body.getSize()));
    fixed[8] = negative ? 1 : 0;
    fixed[9] = flags;
    fixed[10] = flag2;
    fixed[11] = flag3;
    std::memcpy(fixed + 12, written, 4);
    std::memcpy(fixed + 16, content, 4);
    wr32(fixed + 20, static_cast<uint32_t>(k.size() + 1));
    wr32(fixed + 24, hz.getSize());
    wr32(fixed + 28, stored->getSize());
    rec.assign(reinterpret_cast<const char *>(fixed), 32);
    rec.append(k);
    rec.push_back('\0');
    rec.append(reinterpret_cast<const char *>(hz.getDataPtr()), hz.getSize());
    rec.append(reinterpret_cast<const char *>(stored->getDataPtr()), stored->getSize());
    return true;
}

// Adds a finished record to the file, or starts the file over when it is new, full or too short to
// hold the two directory numbers. With restart set, an existing file is not looked at.
bool appendEntry(const char *path, const std::string &rec, uint32_t keyCrc, bool restart, LogBase &log)
{
    // Only the directory and the size of an existing file are needed.
    MappedCacheFile file;
    bool exists = !restart && file.open(path, log);
    uint32_t capacity = 0, count = 0;
    const bool haveDirectory = exists && file.directory(capacity, count, log);
    if (!exists) {
        StringBuffer scratch;
        if (!FileSys::ensureParentDirectory(path, scratch, log))
            return false;
    }
    // "r+b" keeps the old content for an append; "w+b" creates the file or empties one that is
    // still there.
    std::FILE *f = std::fopen(path, exists ? "r+b" : "w+b");
    if (!f) {
        log.logError("Failed to open cache file");
        log.logData("path", path);
        return false;
    }
    bool ok;
    if (haveDirectory) {
        // A file with a foreign or damaged directory is refused, not overwritten. A count equal to
        // the capacity passes and leads to the restart branch below.
        if (capacity != kCapacity || count > capacity || file.size() < kDirSize) {
            std::fclose(f);
            log.logError("Not a valid cache file.");
            return false;
        }
    }
    // If no directory could be read, capacity and count are both 0, the test fails and the file
    // starts over.
    if (exists && count < capacity) {
        uint64_t off = file.size();
        unsigned char slot[8], cnt[4];
        wr32(slot, off > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(off));
        wr32(slot + 4, keyCrc);
        wr32(cnt, count + 1);
        // The record goes to the end, at the size measured before writing; then the count at
        // offset 4 and the slot are updated. With count = 3 the new slot lies at 8 + 8 * 3 = 32.
        ok = std::fseek(f, 0, SEEK_END) == 0 && std::fwrite(rec.data(), 1, rec.size(), f) == rec.size() &&
             std::fseek(f, 4, SEEK_SET) == 0 && std::fwrite(cnt, 1, 4, f) == 4 &&
             std::fseek(f, static_cast<long>(8 + 8 * count), SEEK_SET) == 0 && std::fwrite(slot, 1, 8, f) == 8;
    } else {
        // A new or full file starts over from its beginning.
        std::string dir(kDirSize, '\0');
        auto *d = reinterpret_cast<unsigned char *>(&dir[0]);
        // The new directory names one entry, placed right behind it. A full file is not truncated:
        // older bytes may remain past the new record, but no slot leads to them.
        wr32(d, kCapacity);
        wr32(d + 4, 1);
        wr32(d + 8, kDirSize);
        wr32(d + 12, keyCrc);
        ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(dir.data(), 1, dir.size(), f) == dir.size() &&
             std::fwrite(rec.data(), 1, rec.size(), f) == rec.size();
    }
    // Buffered bytes may reach the disk only on closing, so a failure here counts as a failed
    // write.
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok)
        log.logError("Failed to write cache file");
    return ok;
}

} // namespace

// Reads only the directory and the fixed part, never the body. On success slotOffset holds the
// position of the entry's record in the file, not that of its slot.
bool CacheFile::readEntryInfo(const char *path, const char *key, uint32_t &slotOffset, CacheEntryInfo &info,
                              LogBase &log)
{
    MappedCacheFile file;
    if (!key || !file.open(path, log))
        return false;
    return file.findEntry(crcOf(key, std::strlen(key)), slotOffset, info, log);
}

// The caller owns the returned entry and must delete it. Null with negative false means a miss or
// an unreadable record; info may already be filled in the latter case, and is filled for a
// negative entry.
CacheEntry *CacheFile::loadEntry(const char *path, const char *key, bool &negative, CacheEntryInfo &info,
                                 LogBase &log)
{
    negative = false;
    MappedCacheFile file;
    if (!key || !file.open(path, log))
        return nullptr;
    uint32_t offset = 0;
    if (!file.findEntry(crcOf(key, std::strlen(key)), offset, info, log))
        return nullptr;
    if (info.contentStamp[2] == 0) {
        negative = true;
        return nullptr;
    }
    auto e = std::make_unique<CacheEntry>();
    if (!readEntryAt(file, offset, *e, log))
        return nullptr;
    return e.release();
}

// Appends without looking for an older entry of the same key. Lookups return the first matching
// slot, so an entry that exists already must be changed through replaceEntry.
bool CacheFile::storeEntry(const char *path, const char *key, const char *header, const DataBuffer &body,
                           bool negative, uint8_t flag2, uint8_t flags, uint8_t flag3, const char *validator,
                           LogBase &log, int64_t now)
{
    std::string rec;
    uint32_t crc;
    return path && buildRecord(key, header, body, negative, flag2, flags, flag3, validator, now, rec, crc) &&
           appendEntry(path, rec, crc, false, log);
}

// Writes a file holding just this entry: the old file goes as a whole, along with the entries of
// other keys that share it. The record is built first, so a failed build leaves the old file in
// place.
bool CacheFile::replaceEntry(const char *path, const char *key, const char *header, const DataBuffer &body,
                             bool negative, uint8_t flag2, uint8_t flags, uint8_t flag3, const char *validator,
                             LogBase &log, int64_t now)
{
    std::string rec;
    uint32_t crc;
    if (!path || !buildRecord(key, header, body, negative, flag2, flags, flag3, validator, now, rec, crc))
        return false;
    std::remove(path);
    return appendEntry(path, rec, crc, true, log);
}

// The number and order of roots decide where a key lives, as getCacheFilePath takes a digest byte
// modulo their count. A byte of 8 picks root 0 of two but root 2 of three, so entries stored
// earlier may no longer be found after a root is added.
void HttpCache::addRoot(const char *dir)
{
    std::string r = dir ? dir : "";
    for (char &c : r)
        if (c == '\\')
            c = '/';
    if (r.empty())
        defaultCacheRoot(r);
    // getCacheFilePath puts the folder number directly behind the root, so the slash must be
    // there.
    if (r.back() != '/')
        r += '/';
    m_roots.push_back(r);
}

bool HttpCache::getRoot(int index, StringBuffer &out) const
{
    out.clear();
    if (index < 0 || index >= getRootCount())
        return false;
    out.append(m_roots[static_cast<size_t>(index)].c_str());
    return true;
}

// Depends only on the key, the roots and m_filesPerDirectory, so reads and writes of a key meet in
// one file. False, with out empty, without a root or a key.
bool HttpCache::getCacheFilePath(const char *key, StringBuffer &out) const
{
    out.clear();
    if (m_roots.empty() || !key)
        return false;
    unsigned char d[16];
    Md5 md5;
    md5.digestBytes(reinterpret_cast<const unsigned char *>(key), static_cast<uint32_t>(std::strlen(key)), d);
    out.append(m_roots[d[0] % m_roots.size()].c_str());
    out.appendInt(d[1]);
    out.appendChar('/');
    out.appendInt(d[2]);
    out.appendChar('/');
    uint32_t n = rd32(d + 3);
    // With root "c/", digest bytes 18 and 200 and n = 1234567, the path is c/18/200/567.caf. A
    // setting of zero or less falls back to 1000, which also avoids a division by zero.
    out.appendUInt(n % static_cast<uint32_t>(m_filesPerDirectory > 0 ? m_filesPerDirectory : 1000));
    out.append(".caf");
    return true;
}

bool HttpCache::readEntryInfo(const char *key, CacheEntryInfo &info, LogBase &log) const
{
    StringBuffer path;
    uint32_t off = 0;
    return getCacheFilePath(key, path) && CacheFile::readEntryInfo(path.getString(), key, off, info, log);
}

CacheEntry *HttpCache::loadEntry(const char *key, bool &negative, CacheEntryInfo &info, LogBase &log) const
{
    negative = false;
    StringBuffer path;
    if (!getCacheFilePath(key, path))
        return nullptr;
    return CacheFile::loadEntry(path.getString(), key, negative, info, log);
}

// Passes the time from now(), so entries are stamped by m_clock and not by CacheFile's default
// argument.
bool HttpCache::storeEntry(const char *key, const char *header, const DataBuffer &body, bool negative,
                           uint8_t flag2, uint8_t flags, uint8_t flag3, const char *validator, LogBase &log) const
{
    StringBuffer path;
    return getCacheFilePath(key, path) && CacheFile::storeEntry(path.getString(), key, header, body, negative,
                                                                 flag2, flags, flag3, validator, log, now());
}

bool HttpCache::replaceEntry(const char *key, const char *header, const DataBuffer &body, bool negative,
                             uint8_t flag2, uint8_t flags, uint8_t flag3, const char *validator, LogBase &log) const
{
    StringBuffer path;
    return getCacheFilePath(key, path) && CacheFile::replaceEntry(path.getString(), key, header, body, negative,
                                                                   flag2, flags, flag3, validator, log, now());
}

namespace {

// Host names are case-insensitive, so lowering makes "Example.COM" and "example.com" share one
// entry.
std::string dnsKey(const char *host)
{
    std::string k = std::string("dns://") + (host ? host : "");
    for (char &c : k)
        c = asciiLower(c);
    return k;
}

} // namespace

// The result says whether the host has an entry at all; invalid says whether that entry is
// negative. An unknown host gives false for both.
bool HttpCache::dnsCacheLookup(const char *host, bool &invalid, LogBase &log) const
{
    invalid = false;
    CacheEntryInfo info;
    if (!readEntryInfo(dnsKey(host).c_str(), info, log))
        return false;
    invalid = info.negative != 0;
    return true;
}

void HttpCache::dnsMarkInvalid(const char *host, LogBase &log) const
{
    std::string k = dnsKey(host);
    CacheEntryInfo info;
    DataBuffer empty;
    // An existing negative entry is rewritten for a new stamp, through replaceEntry because an
    // appended duplicate would never be found. A positive entry is left as it is.
    if (readEntryInfo(k.c_str(), info, log)) {
        if (info.negative)
            replaceEntry(k.c_str(), "", empty, true, 0, 0, 0, "", log);
        return;
    }
    storeEntry(k.c_str(), "", empty, true, 0, 0, 0, "", log);
}

// Gives a positive entry a new stamp and leaves a negative one alone. True means that an entry was
// found, not that the rewrite succeeded.
bool HttpCache::dnsCacheRefresh(const char *host, LogBase &log) const
{
    std::string k = dnsKey(host);
    CacheEntryInfo info;
    if (!readEntryInfo(k.c_str(), info, log))
        return false;
    if (info.negative)
        return true;
    DataBuffer empty;
    replaceEntry(k.c_str(), "", empty, false, 0, 0, 0, "", log);
    return true;
}
