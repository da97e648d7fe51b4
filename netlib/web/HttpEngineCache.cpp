// The engine's use of the file cache: what is stored for a GET response,
// how long it stays fresh, and how a stored page is read back. Cache
// problems never fail a request: a bad entry is a miss, a failed store is
// logged.
#include "netlib/web/HttpClient.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/DateParser.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SysTime.h"
#include "netlib/web/HttpControl.h"

#include <memory>

#include <algorithm>
#include <cstdlib>

namespace {

std::string trimmed(std::string v)
{
    while (!v.empty() && asciiIsSpace(v.back()))
        v.pop_back();
    size_t i = 0;
    while (i < v.size() && asciiIsSpace(v[i]))
        ++i;
    return v.substr(i);
}

// Returns the trimmed field value; a missing field and an empty one both give an empty string.
std::string fieldOf(const HttpResponseHeader &h, const char *name)
{
    StringBuffer sb;
    if (!h.getHeaderField(name, sb))
        return {};
    return trimmed(sb.getLength() ? sb.getString() : "");
}

std::string lowerNoBlanks(const std::string &v)
{
    std::string out;
    for (char c : v)
        if (c != ' ' && c != '\t')
            out += asciiLower(c);
    return out;
}

// The directives of a Cache-Control value, lower case, without blanks.
std::vector<std::string> directives(const std::string &value)
{
    std::vector<std::string> out;
    // Removing blanks and case first lets callers compare whole directives: "No-Cache, max-age =
    // 60" gives "no-cache" and "max-age=60".
    const std::string v = lowerNoBlanks(value);
    size_t pos = 0;
    while (pos <= v.size()) {
        size_t comma = v.find(',', pos);
        if (comma == std::string::npos)
            comma = v.size();
        // Empty pieces, as from ",,", are dropped. After the last piece pos becomes the size plus
        // one, which ends the loop.
        if (comma > pos)
            out.push_back(v.substr(pos, comma - pos));
        pos = comma + 1;
    }
    return out;
}

// On empty or unreadable text it returns false and leaves seconds untouched, so callers can fall
// back to another rule.
bool parseDate(const std::string &text, int64_t &seconds)
{
    if (text.empty())
        return false;
    SysTime t;
    if (!DateParser::parseRfc822Date(text.c_str(), t))
        return false;
    seconds = t.toUnixTime64();
    return true;
}

SysTime sysTimeOf(int64_t seconds)
{
    UnixTime u;
    u.m_seconds = seconds;
    SysTime t;
    u.toSysTime(t);
    // Marks the fields as UTC rather than local time.
    t.m_isLocal = 0;
    return t;
}

// Reads the low byte first, matching the order updateCache writes. The top byte is widened to
// unsigned before the shift, because values from 128 up would not fit a signed int.
uint32_t le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

} // namespace

// Returns the Unix time at which a response stops being fresh, by the first rule that applies:
// Expires, max-age, a share of the page's age, then the configured default. The now argument is
// the moment freshness counts from; altCacheLookup passes the response's date instead of the
// current time.
int64_t HttpClient::cacheExpiry(const HttpControl &s, const HttpResponseHeader &h, int64_t now)
{
    int64_t when = 0;
    if (parseDate(fieldOf(h, "Expires"), when))
        return when;
    for (const std::string &d : directives(fieldOf(h, "Cache-Control"))) {
        if (d.rfind("max-age=", 0) == 0) {
            const std::string n = d.substr(8);
            char *end = nullptr;
            const long long secs = std::strtoll(n.c_str(), &end, 10);
            // The number must fill the whole rest of the directive, so "max-age=60x" is passed
            // over. A zero is passed over too and leaves the choice to the later rules.
            if (end && *end == 0 && !n.empty() && secs != 0)
                return now + secs;
        }
    }
    int64_t lastModified = 0;
    const CacheControl &cc = s.m_cacheControl;
    // The factor is a percentage of the time since the last change: a page changed 10 days ago
    // with factor 10 stays fresh for 1 day. A change time not before now gives no usable age and
    // falls to the default.
    if (cc.freshnessAlgorithm == 1 && parseDate(fieldOf(h, "Last-Modified"), lastModified) && lastModified < now)
        return now + (now - lastModified) * cc.lastModifiedFactor / 100;
    // The default is given in minutes and is never less than 600 seconds: 5 minutes becomes 10, 30
    // minutes stays 30.
    return now + std::max<int64_t>(int64_t(cc.defaultFreshMinutes) * 60, 600);
}

// Reads an entry in the layout updateCache writes: a 4-byte offset, the header text, then the
// body. True means a page was read, not that it is fresh; the caller must look at page.expired,
// and can use etag and lastModified to ask the server again.
bool HttpClient::cacheLookup(HttpControl &s, const std::string &url, CachedPage &page, LogBase &log)
{
    if (!s.m_cacheControl.fetchFromCacheFlag)
        return false;
    DataBuffer payload;
    LogNull quiet; // a missing entry is no error
    // A payload of 20 bytes or less is treated as a miss, which also guarantees that le32 has its
    // four bytes.
    if (!s.m_fileCache.fetchFromCache(url.c_str(), payload, quiet) || payload.getSize() <= 20)
        return false;
    const uint32_t size = payload.getSize();
    const uint32_t offset = le32(payload.getData());
    // The offset counts from the start of the payload and includes its own 4 bytes, so less than 4
    // is impossible and more than size would read past the end. An offset equal to size is a page
    // with an empty body.
    if (offset < 4 || offset > size) {
        log.logError("Bad offset in cache file");
        log.logData("offset", std::to_string(offset).c_str());
        log.logData("dbSize", std::to_string(size).c_str());
        return false;
    }
    page.header.assign(reinterpret_cast<const char *>(payload.getData()) + 4, offset - 4);
    page.body.clear();
    page.body.append(payload.getData() + offset, size - offset);
    // The expiry state and etag belong to the most recent fetch, so they are read before the file
    // cache is used for another entry.
    page.expired = s.m_fileCache.isLastExpired();
    StringBuffer etag;
    page.etag = s.m_fileCache.getLastEtag(etag) && etag.getLength() ? etag.getString() : "";
    HttpResponseHeader h;
    h.parse(page.header.c_str(), quiet);
    page.lastModified = fieldOf(h, "Last-Modified");
    if (page.expired) {
        log.logInfo("Cache entry expired.");
        log.logData("ExpiredEtag", page.etag.c_str());
    }
    log.logInfo("Cache hit.");
    return true;
}

// Decides for both stores whether a response may be kept. The ignoreNoCache setting switches off
// the header checks but not the demand for status 200.
bool HttpClient::mayStore(const HttpControl &s, const HttpResponseHeader &h, LogBase &log)
{
    if (h.getStatusCode() != 200) {
        log.logInfo("Not updating cache because status code != 200");
        return false;
    }
    if (!s.m_cacheControl.ignoreNoCache) {
        // A directive that forbids storing, or asks for revalidation every
        // time, keeps the response out of the cache, alone or in a list.
        for (const std::string &d : directives(fieldOf(h, "Cache-Control"))) {
            if (d == "no-cache" || d == "no-store" || d == "max-age=0") {
                log.logInfo("Not updating cache because of cache-control directive");
                return false;
            }
        }
        if (lowerNoBlanks(fieldOf(h, "Pragma")) == "no-cache") {
            log.logInfo("Not updating cache because of no-cache pragma");
            return false;
        }
        StringBuffer expires;
        // Only the exact text "0" is refused here; a real date in the past is accepted and simply
        // makes the entry expire at once.
        if (h.getHeaderField("Expires", expires) && std::string(expires.getLength() ? expires.getString() : "") == "0") {
            log.logInfo("Not updating cache because of Expires=0 header");
            return false;
        }
    }
    return true;
}

// Stores the response with an expiry computed now, so a later lookup needs no header rules to
// judge its age. False covers a disabled cache and a refused response as well as a failed save.
bool HttpClient::updateCache(HttpControl &s, const HttpResult &result, const DataBuffer &body, const std::string &url,
                             LogBase &log)
{
    if (!s.m_cacheControl.updateCacheFlag)
        return false;
    const HttpResponseHeader &h = result.m_responseHeader;
    if (!mayStore(s, h, log))
        return false;
    log.logData("UrlToCache", url.c_str());
    const std::string etag = fieldOf(h, "ETag");
    SysTime expiry = sysTimeOf(cacheExpiry(s, h, static_cast<int64_t>(std::time(nullptr))));
    StringBuffer when;
    // A copy is formatted for the log, so expiry itself reaches saveToCache unchanged.
    SysTime shown(expiry);
    DateParser::formatRfc822(shown, when);
    log.logDataSb("NewExpireTime", when);
    log.logData("Etag", etag.c_str());

    StringBuffer headerText;
    h.getFullHeader(headerText);
    // The body starts after the 4 offset bytes and the header: 200 bytes of header give 204. The
    // bytes are split out by hand, low byte first, so the file does not depend on the machine's
    // byte order.
    const uint32_t offset = 4 + uint32_t(headerText.getLength());
    const unsigned char off[4] = {static_cast<unsigned char>(offset), static_cast<unsigned char>(offset >> 8),
                                  static_cast<unsigned char>(offset >> 16), static_cast<unsigned char>(offset >> 24)};
    DataBuffer payload;
    payload.append(off, 4);
    payload.append(headerText.getString(), uint32_t(headerText.getLength()));
    payload.append(body.getData(), body.getSize());
    if (!s.m_fileCache.saveToCache(url.c_str(), expiry, etag.c_str(), payload, log)) {
        log.logError("Cache not updated.");
        return false;
    }
    log.logInfo("Cache updated.");
    return true;
}

// ---- the alternative store ----

bool HttpClient::altStoreInUse(const HttpControl &s) { return s.m_useAltCache && s.m_altCache.getRootCount() > 0; }

// Looks a page up in the alternative store and reports through cacheStatus: 2 for a negative
// entry, 1 for a matching page; in other cases it stays as the caller set it. The status is set
// even when only updating is enabled, although the function then returns false and leaves page
// alone.
bool HttpClient::altCacheLookup(HttpControl &s, const std::string &url, CachedPage &page, int &cacheStatus,
                                LogBase &log)
{
    const CacheControl &cc = s.m_cacheControl;
    if (!altStoreInUse(s) || (!cc.fetchFromCacheFlag && !cc.updateCacheFlag))
        return false;
    bool negative = false;
    CacheEntryInfo info;
    LogNull quiet; // a missing entry is no error
    std::unique_ptr<CacheEntry> e(s.m_altCache.loadEntry(url.c_str(), negative, info, quiet));
    if (negative) {
        cacheStatus = 2;
        if (cc.fetchFromCacheFlag && !cc.quietNegativeEntries) {
            log.logError("Found negative cache entry.");
            log.logData("url", url.c_str());
        }
        return false;
    }
    // Entries are found by the CRC-32 of their key: another URL with the
    // same CRC in the same file is no answer to this one.
    if (!e || url != (e->getKey().getLength() ? e->getKey().getString() : ""))
        return false;
    cacheStatus = 1;
    if (!cc.fetchFromCacheFlag)
        return false;
    page.header = e->getHeaderText().getLength() ? e->getHeaderText().getString() : "";
    page.body.clear();
    page.body.append(e->getBody().getDataPtr(), e->getBody().getSize());
    HttpResponseHeader h;
    h.parse(page.header.c_str(), quiet);
    page.etag = fieldOf(h, "ETag");
    page.lastModified = fieldOf(h, "Last-Modified");
    // Freshness follows the stored header's rules, counted from the
    // response's Date; without one, from the start of the hour (UTC) in
    // which the store wrote the entry, the only time it keeps.
    const int64_t now = s.m_altCache.now();
    int64_t base = 0;
    // A Date later than the store's clock is rejected like a missing one, since it would stretch
    // the entry's freshness.
    if (!parseDate(fieldOf(h, "Date"), base) || base > now) {
        SysTime written;
        // The first stamp byte counts years from 2000, so 24 means 2024.
        written.m_year = uint16_t(2000 + info.writtenStamp[0]);
        written.m_month = info.writtenStamp[1];
        written.m_day = info.writtenStamp[2];
        written.m_hour = info.writtenStamp[3];
        written.m_isLocal = 0;
        base = written.toUnixTime64();
    }
    // No expiry is taken from the store; it is worked out at each lookup. With a Date of 12:00, no
    // Expires and max-age=3600, the entry counts as expired from 13:00 on.
    page.expired = now >= cacheExpiry(s, h, base);
    if (page.expired) {
        log.logInfo("Cache entry expired.");
        log.logData("ExpiredEtag", page.etag.c_str());
    }
    log.logInfo("Cache hit.");
    return true;
}

bool HttpClient::updateAltCache(HttpControl &s, const HttpResponseHeader &h, const DataBuffer &body,
                                const std::string &url, LogBase &log)
{
    // mayStore comes last because it logs its refusals, which would mislead when this store is
    // off.
    if (!altStoreInUse(s) || !s.m_cacheControl.updateCacheFlag || !mayStore(s, h, log))
        return false;
    log.logData("UrlToCache", url.c_str());
    StringBuffer headerText;
    h.getFullHeader(headerText);
    // The full header is stored as text, because altCacheLookup later takes the etag, dates and
    // freshness rules from it.
    if (!s.m_altCache.replaceEntry(url.c_str(), headerText.getString(), body, false, 0, 0, 0, "", log)) {
        log.logError("Cache not updated.");
        return false;
    }
    log.logInfo("Cache updated.");
    return true;
}

// Merges the header of a 304 reply into a stored one. Listed fields present in the reply replace
// the stored lines and move to the end; other lines keep their order. If the reply carries only a
// new ETag, the stored Expires and Date remain.
std::string HttpClient::refreshedHeader(const std::string &stored, const HttpResponseHeader &notModified)
{
    static const char *const kFields[] = {"Date", "Expires", "Cache-Control", "ETag", "Last-Modified"};
    std::string out, extra;
    for (const char *name : kFields) {
        StringBuffer v;
        if (notModified.getHeaderField(name, v))
            extra += std::string(name) + ": " + (v.getLength() ? v.getString() : "") + "\r\n";
    }
    size_t pos = 0;
    while (pos < stored.size()) {
        size_t eol = stored.find("\r\n", pos);
        if (eol == std::string::npos)
            eol = stored.size();
        const std::string line = stored.substr(pos, eol - pos);
        // Skips the CR LF. For a last line without one, pos passes the end and the loop stops.
        pos = eol + 2;
        // Blank lines are dropped, including the one closing the stored header, so that the new
        // fields land inside the header; the return adds the closing blank line again.
        if (line.empty())
            continue;
        // A line without a colon, such as a status line, is compared whole, matches no listed name
        // and is kept.
        const std::string name = lowerNoBlanks(line.substr(0, line.find(':')));
        bool replaced = false;
        for (const char *f : kFields) {
            StringBuffer v;
            replaced = replaced || (name == lowerNoBlanks(f) && notModified.getHeaderField(f, v));
        }
        if (!replaced)
            out += line + "\r\n";
    }
    return out + extra + "\r\n";
}

// Records a failed URL as a negative entry, with empty header and body, which altCacheLookup then
// reports as status 2.
void HttpClient::noteFailedResponse(HttpControl &s, const std::string &url, LogBase &log)
{
    if (!altStoreInUse(s) || !s.m_cacheControl.updateCacheFlag)
        return;
    // A page stored earlier stays; only a URL without one gets the mark.
    CacheEntryInfo info;
    LogNull quiet;
    if (s.m_altCache.readEntryInfo(url.c_str(), info, quiet))
        return;
    DataBuffer empty;
    s.m_altCache.storeEntry(url.c_str(), "", empty, true, 0, 0, 0, "", log);
}
