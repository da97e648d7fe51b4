// The HTTP client's cache of fetched resources on disk, and its settings.
//
// Each key (a URL) maps to one file: root/[d1/[d2/]]<MD5 of the key in hex>.dat,
// so no key can name a path outside its root. The file holds a small header
// (expiry as an OLE date in local time, the eTag) and the resource bytes.
// Roots are added with addRoot; an empty root text stands for the user's
// cache folder ($XDG_CACHE_HOME/quenbrook/http, else ~/.cache/quenbrook/http).
//
// Every operation runs under the object's lock; reads and writes of one file
// also take a process-wide path lock, waiting up to 100 times 50 ms. The
// object's lock is held while waiting.
#pragma once
#include "netlib/base/ClsBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"

#include <string>
#include <vector>

class DataBuffer;
class LogBase;
class SysTime;

class CacheControl {
public:
    CacheControl() = default;
    virtual ~CacheControl() = default;
    void copy(const CacheControl &other) { *this = other; }

    bool refuseInvalidHosts = true;
    bool flag1 = false;
    bool updateCacheFlag = true;
    bool fetchFromCacheFlag = true;
    bool ignoreNoCache = false;
    // A negative entry of the alternative store is found without an error in the log.
    bool quietNegativeEntries = false;
    int defaultFreshMinutes = 10080;
    int freshnessAlgorithm = 1;
    int lastModifiedFactor = 25;
    int setting1 = 525600;
    int setting2 = 30;
};

class ClsCache2 : public ClsBase, public TesvarnCritSec {
public:
    ClsCache2() = default;
    ~ClsCache2() override = default;

    void addRoot(const char *dir);
    int getNumRoots() const { return static_cast<int>(m_roots.size()); }
    void setNumLevels(int n) { m_numLevels = n < 0 ? 0 : n > 2 ? 2 : n; }
    int getNumLevels() const { return m_numLevels; }

    // A date whose year is 0 means the resource never expires.
    bool saveToCache(const char *key, const SysTime &expire, const char *etag, const DataBuffer &data, LogBase &log);
    bool fetchFromCache(const char *key, DataBuffer &out, LogBase &log);
    bool isCached(const char *key);
    bool updateExpiration(const char *key, const SysTime &expire, LogBase &log);
    bool getLastExpiration(SysTime &out);
    bool getLastEtag(StringBuffer &out);
    bool isLastExpired();
    double getLastExpireOle() const { return m_lastExpire; }
    bool getCacheFilePath(const char *key, StringBuffer &out, LogBase &log);
    bool copySettings(const ClsCache2 &other);

    bool m_useFileLocks = true;

private:
    std::vector<std::string> m_roots;
    int m_numLevels = 0;
    bool m_flag1 = false;
    bool m_flag2 = false;
    StringBuffer m_text;
    StringBuffer m_lastKey;
    double m_lastExpire = 0;
    StringBuffer m_lastEtag;
};

// The user's cache folder for the library's caches, ending in '/'.
void defaultCacheRoot(std::string &out);

bool lockCacheFile(const char *path, LogBase &log);
bool unlockCacheFile(const char *path, LogBase &log);
