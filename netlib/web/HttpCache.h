// The alternative cache: many keys share one file. A key's MD5 picks a root,
// two folder levels and one of 1000 file numbers (root/d1/d2/n.caf); inside
// the file a directory of up to ten slots leads to the entries, each holding
// the key, the response header text and the body, bzip2-compressed. Host
// names found invalid are kept as negative entries under "dns://" + host.
//
// Roots are added with addRoot; an empty root text stands for the user's
// cache folder. File names are built from digest numbers only, so no key can
// lead outside a root. Everything read from a file is checked against the
// file's size before use. No locking: concurrent writers of one file are the
// caller's concern.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

class LogBase;

// The real clock the store stamps and ages entries by: seconds since 1970, UTC.
inline int64_t cacheClockNow() { return static_cast<int64_t>(std::time(nullptr)); }

struct CacheEntryInfo {
    uint32_t validatorCrc = 0;
    uint8_t writtenStamp[4] = {0, 0, 0, 0};
    uint8_t contentStamp[4] = {0, 0, 0, 0};
    uint8_t negative = 0;
    uint8_t flags = 0;
    uint8_t flag2 = 0;
    uint8_t flag3 = 0;
    uint32_t bodyCrc = 0;
};

class CacheEntry {
public:
    virtual ~CacheEntry() = default;
    const StringBuffer &getHeaderText() const { return m_header; }
    const DataBuffer &getBody() const { return m_body; }
    const StringBuffer &getKey() const { return m_key; }

    uint32_t m_keyCrc = 0;
    StringBuffer m_key;
    StringBuffer m_header;
    DataBuffer m_body;
    // The record's fixed part: validator and body CRCs, stamps, flags.
    CacheEntryInfo m_info;
};

class CacheFile {
public:
    virtual ~CacheFile() = default;
    static bool readEntryInfo(const char *path, const char *key, uint32_t &slotOffset, CacheEntryInfo &info,
                              LogBase &log);
    // Null, with negative set, for a negative entry.
    static CacheEntry *loadEntry(const char *path, const char *key, bool &negative, CacheEntryInfo &info,
                                 LogBase &log);
    // now (seconds since 1970, UTC) gives the hour the entry is stamped with.
    static bool storeEntry(const char *path, const char *key, const char *header, const DataBuffer &body,
                           bool negative, uint8_t flag2, uint8_t flags, uint8_t flag3, const char *validator,
                           LogBase &log, int64_t now = cacheClockNow());
    static bool replaceEntry(const char *path, const char *key, const char *header, const DataBuffer &body,
                             bool negative, uint8_t flag2, uint8_t flags, uint8_t flag3, const char *validator,
                             LogBase &log, int64_t now = cacheClockNow());
};

class HttpCache {
public:
    HttpCache() = default;
    virtual ~HttpCache() = default;

    void addRoot(const char *dir);
    int getRootCount() const { return static_cast<int>(m_roots.size()); }
    bool getRoot(int index, StringBuffer &out) const;
    bool getCacheFilePath(const char *key, StringBuffer &out) const;
    bool readEntryInfo(const char *key, CacheEntryInfo &info, LogBase &log) const;
    CacheEntry *loadEntry(const char *key, bool &negative, CacheEntryInfo &info, LogBase &log) const;
    bool storeEntry(const char *key, const char *header, const DataBuffer &body, bool negative, uint8_t flag2,
                    uint8_t flags, uint8_t flag3, const char *validator, LogBase &log) const;
    bool replaceEntry(const char *key, const char *header, const DataBuffer &body, bool negative, uint8_t flag2,
                      uint8_t flags, uint8_t flag3, const char *validator, LogBase &log) const;
    bool dnsCacheLookup(const char *host, bool &invalid, LogBase &log) const;
    void dnsMarkInvalid(const char *host, LogBase &log) const;
    bool dnsCacheRefresh(const char *host, LogBase &log) const;

    int m_filesPerDirectory = 1000;
    // The store's clock (seconds since 1970, UTC): entries are stamped with
    // its hour and aged by it. The real clock unless set otherwise.
    std::function<int64_t()> m_clock = cacheClockNow;
    int64_t now() const { return m_clock ? m_clock() : cacheClockNow(); }

private:
    std::vector<std::string> m_roots;
};
