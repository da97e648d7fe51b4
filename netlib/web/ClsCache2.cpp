/*
 * Stores fetched resources as files named by the MD5 of their key, each with a small binary header
 * in front of the data. saveToCache and fetchFromCache write and read whole files, while
 * updateExpiration patches the expiry in place, so all three depend on the same header layout. A
 * successful fetch also records key, eTag and expiry, which the getLast methods and isLastExpired
 * then answer from. File access is serialised by a set of locked paths shared by all cache objects
 * in the process.
 */
#include "netlib/web/ClsCache2.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/SysTime.h"
#include "netlib/base/Md5.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

void defaultCacheRoot(std::string &out)
{
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored, as the XDG convention asks. With HOME=/home/u the base
    // becomes /home/u/.cache/.
    if (xdg && *xdg == '/') {
        out = xdg;
    } else {
        const char *home = std::getenv("HOME");
        out = std::string(home && *home ? home : "/tmp") + "/.cache";
    }
    if (out.back() != '/')
        out += '/';
    out += "quenbrook/http/";
}

// ---- process-wide path locks ----

namespace {

std::mutex g_lockMutex;
std::set<std::string> g_lockedPaths;

// Writes the double's bits lowest byte first whatever the host's byte order, so getDouble must
// read them in the same order. For 1.0 the last two bytes are F0 3F.
void putDouble(unsigned char *p, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(bits >> (8 * i));
}

double getDouble(const unsigned char *p)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

double oleOf(const SysTime &t)
{
    // Year 0 marks a resource that never expires, and is stored as the date 0 that
    // getLastExpiration and isLastExpired test for.
    if (t.m_year == 0)
        return 0;
    SysTime copy(t);
    return copy.toLocalOleDate();
}

// Holds a path lock for one scope. With use false it locks nothing and ok() is true. It keeps the
// bare path pointer, so the path buffer must be declared before the lock and left unchanged while
// it lives.
class PathLock {
public:
    PathLock(bool use, const char *path, LogBase &log) : m_use(use), m_path(path), m_log(log)
    {
        m_ok = !m_use || lockCacheFile(path, log);
    }
    ~PathLock()
    {
        if (m_use && m_ok)
            unlockCacheFile(m_path, m_log);
    }
    bool ok() const { return m_ok; }

private:
    bool m_use;
    const char *m_path;
    LogBase &m_log;
    bool m_ok = false;
};

} // namespace

bool lockCacheFile(const char *path, LogBase &log)
{
    // Tries 101 times with 100 sleeps between, about 5 seconds in all. The mutex is released
    // before each sleep so the holder can unlock. The lock is not recursive: a thread asking again
    // for a path it holds waits the full time and fails.
    for (int wait = 0;; ++wait) {
        {
            std::lock_guard<std::mutex> lock(g_lockMutex);
            // insert reports false in second when the path is already in the set, which means
            // someone holds it.
            if (g_lockedPaths.insert(path ? path : "").second)
                return true;
        }
        if (wait >= 100)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    log.logError("Cache file locked.");
    log.logData("cacheFilePath", path ? path : "");
    return false;
}

bool unlockCacheFile(const char *path, LogBase &)
{
    std::lock_guard<std::mutex> lock(g_lockMutex);
    // Does not check who took the lock, so only the holder may call this.
    g_lockedPaths.erase(path ? path : "");
    return true;
}

// ---- ClsCache2 ----

void ClsCache2::addRoot(const char *dir)
{
    CritSecExitor cs(*this);
    std::string r = dir ? dir : "";
    for (char &c : r)
        if (c == '\\')
            c = '/';
    if (r.empty())
        defaultCacheRoot(r);
    // Roots end in a slash because getCacheFilePath appends folder and file names directly.
    if (r.back() != '/')
        r += '/';
    m_roots.push_back(r);
}

bool ClsCache2::getCacheFilePath(const char *key, StringBuffer &out, LogBase &log)
{
    CritSecExitor cs(*this);
    out.clear();
    if (m_roots.empty()) {
        log.logError("No cache roots have been set.  Need to call AddRoot at least once.");
        return false;
    }
    if (!key)
        return false;
    unsigned char d[16];
    Md5 md5;
    md5.digestBytes(reinterpret_cast<const unsigned char *>(key), static_cast<uint32_t>(std::strlen(key)), d);
    // The first digest byte picks the root: with two roots, 7 % 2 = 1 selects the second. Adding
    // or reordering roots therefore moves keys, and files saved earlier may no longer be found.
    out.append(m_roots[d[0] % m_roots.size()].c_str());
    if (m_numLevels >= 1) {
        // Folder names are digest bytes in decimal, at most 256 per level; byte 0xAB gives folder
        // 171. Changing the level count also changes where files are looked for.
        out.appendInt(d[1]);
        out.appendChar('/');
    }
    if (m_numLevels >= 2) {
        out.appendInt(d[2]);
        out.appendChar('/');
    }
    out.appendHexUpper(d, 16);
    out.append(".dat");
    return true;
}

bool ClsCache2::saveToCache(const char *key, const SysTime &expire, const char *etag, const DataBuffer &data,
                            LogBase &log)
{
    CritSecExitor cs(*this);
    log.enterContext("saveToCache", true);
    StringBuffer path;
    if (m_roots.empty()) {
        // Called only for its log message about missing roots; the return here avoids the second,
        // more general error below.
        getCacheFilePath(key, path, log);
        log.leaveContext();
        return false;
    }
    if (!getCacheFilePath(key, path, log)) {
        log.logError("Failed to convert resource name to filename");
        log.leaveContext();
        return false;
    }
    StringBuffer scratch;
    if (!FileSys::ensureParentDirectory(path.getString(), scratch, log)) {
        log.leaveContext();
        return false;
    }
    std::string tag = etag ? etag : "";
    // The tag length is stored in two bytes, so a longer eTag is cut to 65535 bytes.
    if (tag.size() > 0xFFFF)
        tag.resize(0xFFFF);
    DataBuffer header;
    // Counts the length field itself, the fixed part, the tag and its zero byte: a 5-character
    // eTag gives 4 + 16 + 5 + 1 = 26.
    const uint32_t headerLen = 4 + 16 + static_cast<uint32_t>(tag.size()) + 1;
    const unsigned char lenBytes[4] = {static_cast<unsigned char>(headerLen), static_cast<unsigned char>(headerLen >> 8),
                                       static_cast<unsigned char>(headerLen >> 16),
                                       static_cast<unsigned char>(headerLen >> 24)};
    header.append(lenBytes, 4);
    // Bytes 2 and 3 are the marker fetchFromCache checks, 6 to 13 the expiry, 14 and 15 the tag
    // length, low byte first. Any change here must be matched in fetchFromCache and in
    // updateExpiration's offset.
    unsigned char fixed[16] = {1, 0, 0x9A, 0xFE, 0, 0};
    putDouble(fixed + 6, oleOf(expire));
    fixed[14] = static_cast<unsigned char>(tag.size() & 0xFF);
    fixed[15] = static_cast<unsigned char>(tag.size() >> 8);
    header.append(fixed, 16);
    header.append(tag.data(), static_cast<uint32_t>(tag.size()));
    header.appendChar(0);
    PathLock lock(m_useFileLocks, path.getString(), log);
    if (!lock.ok()) {
        log.leaveContext();
        return false;
    }
    bool ok = FileSys::writeFileWithHeader(path.getString(), header.getDataPtr(), header.getSize(),
                                           data.getDataPtr(), data.getSize(), log);
    log.leaveContext();
    return ok;
}

bool ClsCache2::fetchFromCache(const char *key, DataBuffer &out, LogBase &log)
{
    CritSecExitor cs(*this);
    // Forgets the previous fetch first, so after any failure below the getLast methods return
    // false rather than describe an older resource.
    m_lastEtag.clear();
    m_lastKey.clear();
    m_lastExpire = 0;
    StringBuffer path;
    if (m_roots.empty()) {
        getCacheFilePath(key, path, log);
        return false;
    }
    if (!getCacheFilePath(key, path, log)) {
        log.logError("Failed to convert resource name to filename");
        return false;
    }
    // A plain miss adds no error of its own and leaves out untouched. Later failures happen after
    // out has been cleared.
    if (!FileSys::fileExistsUtf8(path.getString(), log))
        return false;
    out.clear();
    DataBuffer header;
    {
        // The lock covers only the load; the header is then checked from memory.
        PathLock lock(m_useFileLocks, path.getString(), log);
        if (!lock.ok())
            return false;
        if (!out.loadFileWithHeader(path.getString(), header, 8000, log)) {
            log.logError("Failed to load cache file");
            return false;
        }
    }
    // header holds the file from offset 4 on, through the eTag's zero byte.
    const unsigned char *h = header.getDataPtr();
    uint32_t n = header.getSize();
    // The smallest valid header is 16 fixed bytes plus the zero byte of an empty eTag.
    if (n < 17 || h[2] != 0x9A || h[3] != 0xFE) {
        log.logError("Not a valid cache file.");
        out.clear();
        return false;
    }
    uint32_t tagLen = h[14] | (h[15] << 8);
    // Keeps the eTag copy inside the loaded header when the stored length is too large.
    if (16 + tagLen > n) {
        log.logError("Not a valid cache file.");
        out.clear();
        return false;
    }
    m_lastExpire = getDouble(h + 6);
    m_lastEtag.appendN(reinterpret_cast<const char *>(h + 16), static_cast<int>(tagLen));
    // A non-empty m_lastKey marks a successful fetch, so it is set only after all checks have
    // passed.
    m_lastKey.setString(key);
    return true;
}

bool ClsCache2::isCached(const char *key)
{
    CritSecExitor cs(*this);
    if (m_roots.empty())
        return false;
    LogNull log;
    StringBuffer path;
    // Tests only that the file exists; an expired entry still counts as cached.
    return getCacheFilePath(key, path, log) && FileSys::fileExistsUtf8(path.getString(), log);
}

bool ClsCache2::updateExpiration(const char *key, const SysTime &expire, LogBase &log)
{
    CritSecExitor cs(*this);
    StringBuffer path;
    if (m_roots.empty()) {
        getCacheFilePath(key, path, log);
        return false;
    }
    if (!getCacheFilePath(key, path, log)) {
        log.logError("Failed to convert resource name to filename");
        return false;
    }
    PathLock lock(m_useFileLocks, path.getString(), log);
    if (!lock.ok())
        return false;
    // Mode r+b opens an existing file without truncating it, so the eTag and data survive and a
    // missing file is an error.
    std::FILE *f = std::fopen(path.getString(), "r+b");
    if (!f) {
        log.logError("Failed to open file");
        log.logData("filename", path.getString());
        return false;
    }
    bool ok = true;
    unsigned char b[8];
    putDouble(b, oleOf(expire));
    // The expiry sits 6 bytes into the fixed part, which follows the 4-byte length: 4 + 6 = 10.
    if (std::fseek(f, 10, SEEK_SET) != 0) {
        log.logError("Failed to seek to position in cache file.");
        ok = false;
    } else if (std::fwrite(b, 1, 8, f) != 8) {
        log.logError("Failed to update cache file.");
        ok = false;
    }
    // Buffered bytes may reach the disk only on close, so a failure here counts as a failed write.
    // Testing ok avoids logging a second error.
    if (std::fclose(f) != 0 && ok) {
        log.logError("Failed to update cache file.");
        ok = false;
    }
    if (!ok)
        log.logData("filename", path.getString());
    return ok;
}

bool ClsCache2::getLastExpiration(SysTime &out)
{
    CritSecExitor cs(*this);
    if (m_lastKey.isEmpty())
        return false;
    if (m_lastExpire == 0) {
        out.clear();
        out.m_year = 0;
        return true;
    }
    out.fromOleDate(m_lastExpire);
    // The stored date is in local time, so the result has to be marked as local.
    out.m_isLocal = 1;
    return true;
}

bool ClsCache2::getLastEtag(StringBuffer &out)
{
    CritSecExitor cs(*this);
    out.clear();
    if (m_lastKey.isEmpty())
        return false;
    out.appendSb(m_lastEtag);
    return true;
}

bool ClsCache2::isLastExpired()
{
    CritSecExitor cs(*this);
    // No successful fetch and a resource without expiry both answer false.
    if (m_lastExpire == 0 || m_lastKey.isEmpty())
        return false;
    SysTime now;
    now.getCurrentLocal();
    // The exact moment of expiry already counts as expired.
    return now.toLocalOleDate() >= m_lastExpire;
}

bool ClsCache2::copySettings(const ClsCache2 &other)
{
    CritSecExitor cs(*this);
    if (&other == this)
        return true;
    // Only settings are copied; the record of this object's last fetch and m_useFileLocks stay as
    // they are.
    m_roots = other.m_roots;
    m_numLevels = other.m_numLevels;
    m_flag1 = other.m_flag1;
    m_flag2 = other.m_flag2;
    m_text.setSb(other.m_text);
    return true;
}
