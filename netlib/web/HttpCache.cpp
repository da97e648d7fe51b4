#include "netlib/web/HttpCache.h"

#include "netlib/base/FileSys.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/SysTime.h"
#include "netlib/compress/TesvarnBzip2.h"
#include "netlib/base/ZipCRC.h"
#include "netlib/base/Md5.h"
#include "netlib/web/ClsCache2.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

constexpr uint32_t kCapacity = 10;
constexpr uint32_t kDirSize = 8 + 8 * kCapacity;
// Decompressed sizes a file may claim: beyond these it is not ours.
constexpr uint32_t kMaxHeader = 1u << 20;
constexpr uint32_t kMaxBody = 1u << 30;

uint32_t rd32(const unsigned char *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

void wr32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t crcOf(const void *data, size_t n)
{
    if (n == 0)
        return 0;
    return ZipCRC::getCRC(static_cast<const unsigned char *>(data), static_cast<uint32_t>(n), nullptr);
}

bool readFile(const char *path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// The slot of the first entry whose key CRC matches; the entry's offset.
bool findEntry(const std::string &file, uint32_t keyCrc, uint32_t &offset, CacheEntryInfo &info)
{
    const auto *p = reinterpret_cast<const unsigned char *>(file.data());
    if (file.size() < 8)
        return false;
    uint32_t capacity = rd32(p), count = rd32(p + 4);
    if (count > capacity || 8 + 8ull * count > file.size())
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char *slot = p + 8 + 8 * i;
        if (rd32(slot + 4) != keyCrc)
            continue;
        offset = rd32(slot);
        if (static_cast<uint64_t>(offset) + 20 > file.size())
            return false;
        const unsigned char *e = p + offset;
        info.validatorCrc = rd32(e);
        info.bodyCrc = rd32(e + 4);
        info.negative = e[8];
        info.flags = e[9];
        info.flag2 = e[10];
        info.flag3 = e[11];
        std::memcpy(info.writtenStamp, e + 12, 4);
        std::memcpy(info.contentStamp, e + 16, 4);
        return true;
    }
    return false;
}

bool bunzip(const unsigned char *p, uint32_t n, uint32_t limit, DataBuffer &out)
{
    out.clear();
    if (n == 0)
        return true;
    if (n < 8 || rd32(p + 4) > limit)
        return false;
    DataBuffer in;
    in.append(p, n);
    TesvarnBzip2 bz;
    return bz.uncompressBuffer(in, out);
}

bool readEntryAt(const std::string &file, uint32_t offset, CacheEntry &e)
{
    const auto *p = reinterpret_cast<const unsigned char *>(file.data());
    if (static_cast<uint64_t>(offset) + 40 > file.size())
        return false;
    const unsigned char *r = p + offset;
    e.m_validatorCrc = rd32(r);
    e.m_bodyCrc = rd32(r + 4);
    e.m_negative = r[8];
    e.m_flags = r[9];
    e.m_flag2 = r[10];
    e.m_flag3 = r[11];
    std::memcpy(e.m_writtenStamp, r + 12, 4);
    std::memcpy(e.m_contentStamp, r + 16, 4);
    uint64_t k = rd32(r + 20), h = rd32(r + 24), b = rd32(r + 28);
    if (k == 0 || offset + 32ull + k + h + b > file.size())
        return false;
    const char *key = reinterpret_cast<const char *>(r + 32);
    e.m_key.clear();
    e.m_key.appendN(key, static_cast<int>(strnlen(key, k - 1)));
    e.m_keyCrc = crcOf(e.m_key.getString(), static_cast<size_t>(e.m_key.getLength()));
    DataBuffer header;
    if (!bunzip(r + 32 + k, static_cast<uint32_t>(h), kMaxHeader, header))
        return false;
    e.m_header.clear();
    const char *ht = reinterpret_cast<const char *>(header.getDataPtr());
    e.m_header.appendN(ht, static_cast<int>(header.getSize() ? strnlen(ht, header.getSize()) : 0));
    const unsigned char *body = r + 32 + k + h;
    if (e.m_flags & 2)
        return bunzip(body, static_cast<uint32_t>(b), kMaxBody, e.m_body);
    e.m_body.clear();
    e.m_body.append(body, static_cast<uint32_t>(b));
    return true;
}

void stamp(uint8_t out[4])
{
    SysTime t;
    t.getCurrentGmt();
    out[0] = static_cast<uint8_t>(t.m_year - 2000);
    out[1] = static_cast<uint8_t>(t.m_month);
    out[2] = static_cast<uint8_t>(t.m_day);
    out[3] = static_cast<uint8_t>(t.m_hour);
}

bool containsNoCase(const std::string &s, const char *what)
{
    std::string l = s;
    for (char &c : l)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l.find(what) != std::string::npos;
}

bool buildRecord(const char *key, const char *header, const DataBuffer &body, bool negative, uint8_t flag2,
                 uint8_t flags, uint8_t flag3, const char *validator, std::string &rec, uint32_t &keyCrc)
{
    std::string k = key ? key : "";
    keyCrc = crcOf(k.data(), k.size());
    uint8_t written[4], content[4] = {0, 0, 0, 0};
    stamp(written);
    if (!negative)
        stamp(content);
    bool compress = !containsNoCase(k, ".gif") && !containsNoCase(k, ".pdf");
    flags = compress ? (flags | 2) : (flags & ~2);
    TesvarnBzip2 bz;
    DataBuffer h, hz;
    h.append(header ? header : "", static_cast<uint32_t>(header ? std::strlen(header) : 0));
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

bool appendEntry(const char *path, const std::string &rec, uint32_t keyCrc, bool restart, LogBase &log)
{
    std::string file;
    bool exists = !restart && readFile(path, file);
    if (!exists) {
        StringBuffer scratch;
        if (!FileSys::ensureParentDirectory(path, scratch, log))
            return false;
    }
    std::FILE *f = std::fopen(path, exists ? "r+b" : "w+b");
    if (!f) {
        log.logError("Failed to open cache file");
        log.logData("path", path);
        return false;
    }
    bool ok;
    uint32_t capacity = 0, count = 0;
    if (exists && file.size() >= 8) {
        const auto *p = reinterpret_cast<const unsigned char *>(file.data());
        capacity = rd32(p);
        count = rd32(p + 4);
        if (capacity != kCapacity || count > capacity || file.size() < kDirSize) {
            std::fclose(f);
            log.logError("Not a valid cache file.");
            return false;
        }
    }
    if (exists && count < capacity) {
        uint64_t off = file.size();
        unsigned char slot[8], cnt[4];
        wr32(slot, off > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(off));
        wr32(slot + 4, keyCrc);
        wr32(cnt, count + 1);
        ok = std::fseek(f, 0, SEEK_END) == 0 && std::fwrite(rec.data(), 1, rec.size(), f) == rec.size() &&
             std::fseek(f, 4, SEEK_SET) == 0 && std::fwrite(cnt, 1, 4, f) == 4 &&
             std::fseek(f, static_cast<long>(8 + 8 * count), SEEK_SET) == 0 && std::fwrite(slot, 1, 8, f) == 8;
    } else {
        // A new or full file starts over from its beginning.
        std::string dir(kDirSize, '\0');
        auto *d = reinterpret_cast<unsigned char *>(&dir[0]);
        wr32(d, kCapacity);
        wr32(d + 4, 1);
        wr32(d + 8, kDirSize);
        wr32(d + 12, keyCrc);
        ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(dir.data(), 1, dir.size(), f) == dir.size() &&
             std::fwrite(rec.data(), 1, rec.size(), f) == rec.size();
    }
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok)
        log.logError("Failed to write cache file");
    return ok;
}

} // namespace

bool CacheFile::readEntryInfo(const char *path, const char *key, uint32_t &slotOffset, CacheEntryInfo &info,
                              LogBase &)
{
    std::string file;
    if (!path || !key || !readFile(path, file))
        return false;
    return findEntry(file, crcOf(key, std::strlen(key)), slotOffset, info);
}

CacheEntry *CacheFile::loadEntry(const char *path, const char *key, bool &negative, CacheEntryInfo &info,
                                 LogBase &)
{
    negative = false;
    std::string file;
    if (!path || !key || !readFile(path, file))
        return nullptr;
    uint32_t offset = 0;
    if (!findEntry(file, crcOf(key, std::strlen(key)), offset, info))
        return nullptr;
    if (info.contentStamp[2] == 0) {
        negative = true;
        return nullptr;
    }
    auto e = std::make_unique<CacheEntry>();
    if (!readEntryAt(file, offset, *e))
        return nullptr;
    return e.release();
}

bool CacheFile::storeEntry(const char *path, const char *key, const char *header, const DataBuffer &body,
                           bool negative, uint8_t flag2, uint8_t flags, uint8_t flag3, const char *validator,
                           LogBase &log)
{
    std::string rec;
    uint32_t crc;
    return path && buildRecord(key, header, body, negative, flag2, flags, flag3, validator, rec, crc) &&
           appendEntry(path, rec, crc, false, log);
}

bool CacheFile::replaceEntry(const char *path, const char *key, const char *header, const DataBuffer &body,
                             bool negative, uint8_t flag2, uint8_t flags, uint8_t flag3, const char *validator,
                             LogBase &log)
{
    std::string rec;
    uint32_t crc;
    if (!path || !buildRecord(key, header, body, negative, flag2, flags, flag3, validator, rec, crc))
        return false;
    std::remove(path);
    return appendEntry(path, rec, crc, true, log);
}

void HttpCache::addRoot(const char *dir)
{
    std::string r = dir ? dir : "";
    for (char &c : r)
        if (c == '\\')
            c = '/';
    if (r.empty())
        defaultCacheRoot(r);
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

bool HttpCache::storeEntry(const char *key, const char *header, const DataBuffer &body, bool negative,
                           uint8_t flag2, uint8_t flags, uint8_t flag3, const char *validator, LogBase &log) const
{
    StringBuffer path;
    return getCacheFilePath(key, path) && CacheFile::storeEntry(path.getString(), key, header, body, negative,
                                                                 flag2, flags, flag3, validator, log);
}

bool HttpCache::replaceEntry(const char *key, const char *header, const DataBuffer &body, bool negative,
                             uint8_t flag2, uint8_t flags, uint8_t flag3, const char *validator, LogBase &log) const
{
    StringBuffer path;
    return getCacheFilePath(key, path) && CacheFile::replaceEntry(path.getString(), key, header, body, negative,
                                                                   flag2, flags, flag3, validator, log);
}

namespace {

std::string dnsKey(const char *host)
{
    std::string k = std::string("dns://") + (host ? host : "");
    for (char &c : k)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

} // namespace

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
    if (readEntryInfo(k.c_str(), info, log)) {
        if (info.negative)
            replaceEntry(k.c_str(), "", empty, true, 0, 0, 0, "", log);
        return;
    }
    storeEntry(k.c_str(), "", empty, true, 0, 0, 0, "", log);
}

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
