// The engine's file cache against ntlm_server.py's /cache pages, which count
// the requests they get: fresh pages answer without asking, expired ones are
// revalidated (If-None-Match, else If-Modified-Since with the stored
// Last-Modified) and answered from the cache on 304, and responses whose
// directives forbid it are never stored. The expiry rules from a table.
#include "EnginePeer.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/DateParser.h"
#include "netlib/base/SysTime.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"
#include "netlib/base/ZipCRC.h"
#include "netlib/web/HttpCache.h"
#include "netlib/web/HttpResponseHeader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

using namespace qbtest;
using tlstest::CollectLog;
using tlstest::freePort;
using tlstest::ServerProcess;

namespace {

// The server's cache pages and the count of requests each received.
class CachePagePeer : public EnginePeer {
protected:
    std::string url(const std::string &name) const { return EnginePeer::url("/cache/" + name); }
    int hits(const std::string &name) const
    {
        const std::string text = serverLog(), tag = "cache " + name + " #";
        int n = 0;
        for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1))
            ++n;
        return n;
    }
};

class CachePeer : public CachePagePeer {
protected:
    void SetUp() override
    {
        CachePagePeer::SetUp();
        settings.m_fileCache.addRoot(m_cache.path().string().c_str());
    }
    void expire(const std::string &name)
    {
        UnixTime past;
        past.m_seconds = int64_t(std::time(nullptr)) - 60;
        SysTime t;
        past.toSysTime(t);
        LogNull quiet;
        ASSERT_TRUE(settings.m_fileCache.updateExpiration(url(name).c_str(), t, quiet));
    }
    struct Got {
        std::string body;
        bool fromCache;
        int cacheStatus, status;
    };
    Got get(const std::string &name)
    {
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        EXPECT_TRUE(pool.quickRequest(url(name), settings, body, result, log, nullptr)) << log.allErrors();
        return {str(body), result.m_fromCache, result.m_cacheStatus, result.m_responseHeader.getStatusCode()};
    }

    TempDir m_cache;
};

} // namespace

TEST_F(CachePeer, FreshPagesAnswerAtOnceExpiredOnesAreRevalidated)
{
    struct Case {
        const char *name;
        bool secondAsks;         // the second GET reaches the server
        const char *revalidation; // what the server sees once the entry expired
    } cases[] = {
        {"maxage", false, "inm=\"m1\" ims=-"},
        {"lastmod", false, nullptr}, // filled below: If-Modified-Since with the stored date
        {"expired", true, "inm=\"e1\" ims=-"},
    };
    for (const Case &c : cases) {
        const Got first = get(c.name);
        EXPECT_EQ(first.body, std::string("page ") + c.name + " #1");
        EXPECT_FALSE(first.fromCache);
        const Got second = get(c.name);
        EXPECT_EQ(second.body, std::string("page ") + c.name + " #1") << c.name;
        EXPECT_TRUE(second.fromCache) << c.name;
        EXPECT_EQ(second.cacheStatus, 1);
        EXPECT_EQ(second.status, 200) << "the stored header answers";
        EXPECT_EQ(hits(c.name), c.secondAsks ? 2 : 1) << c.name << "\n" << serverLog();
        expire(c.name);
        const Got third = get(c.name);
        EXPECT_EQ(third.body, std::string("page ") + c.name + " #1") << c.name;
        EXPECT_TRUE(third.fromCache);
        const std::string text = serverLog();
        const std::string last = text.substr(text.rfind("cache " + std::string(c.name) + " #"));
        if (c.revalidation)
            EXPECT_NE(last.find(c.revalidation), std::string::npos) << last;
        else
            EXPECT_EQ(last.find("inm=- ims=-"), std::string::npos) << last;
    }
    // The 304 gave the entry a new lease: the next GET stays local.
    const int before = hits("maxage");
    EXPECT_TRUE(get("maxage").fromCache);
    EXPECT_EQ(hits("maxage"), before);
}

TEST_F(CachePeer, DirectivesThatForbidStoringAreObeyed)
{
    struct Case {
        const char *name;
        bool cookieDir, allowCookieCaching;
        bool stored;
    } cases[] = {
        {"nocache", false, false, false},
        {"list0", false, false, false}, // "public, max-age=0": revalidate every time
        {"privateage0", false, false, false},
        {"pragma", false, false, false},
        {"expires0", false, false, false},
        {"cookie", true, false, false},
        {"cookie", true, true, true},
    };
    for (const Case &c : cases) {
        HttpControl s;
        TempDir cache, cookies;
        s.m_fileCache.addRoot(cache.path().string().c_str());
        if (c.cookieDir)
            s.CookieDir.setString(cookies.path().string().c_str());
        s.AllowCookieResponseCaching = c.allowCookieCaching;
        const int before = hits(c.name);
        for (int round = 0; round < 2; ++round) {
            DataBuffer body;
            HttpResult result;
            CollectLog log;
            ASSERT_TRUE(pool.quickRequest(url(c.name), s, body, result, log, nullptr)) << log.allErrors();
            EXPECT_EQ(result.m_fromCache, c.stored && round == 1) << c.name;
        }
        EXPECT_EQ(hits(c.name) - before, c.stored ? 1 : 2) << c.name;
    }
}

TEST_F(CachePeer, ABadEntryIsAMiss)
{
    // An offset that points past the entry's end.
    DataBuffer payload;
    const unsigned char off[4] = {0xFF, 0xFF, 0, 0};
    payload.append(off, 4);
    payload.append("HTTP/1.1 200 OK\r\nX: y\r\n", 23);
    UnixTime future;
    future.m_seconds = int64_t(std::time(nullptr)) + 3600;
    SysTime t;
    future.toSysTime(t);
    LogNull quiet;
    ASSERT_TRUE(settings.m_fileCache.saveToCache(url("maxage").c_str(), t, "", payload, quiet));
    DataBuffer body;
    HttpResult result;
    CollectLog log;
    ASSERT_TRUE(pool.quickRequest(url("maxage"), settings, body, result, log, nullptr));
    EXPECT_TRUE(log.hasError("Bad offset in cache file"));
    EXPECT_EQ(str(body), "page maxage #1");
    EXPECT_FALSE(result.m_fromCache);
}

TEST(HttpCacheExpiry, FirstRuleThatApplies)
{
    const int64_t now = 1700000000; // 2023-11-14 22:13:20 UTC
    struct Case {
        const char *fields;
        int freshness;
        int defaultMinutes;
        int64_t want;
    } cases[] = {
        {"Expires: Wed, 15 Nov 2023 00:00:00 GMT\r\nCache-Control: max-age=5\r\n", 1, 10080, 1700006400},
        {"Expires: never\r\nCache-Control: public, max-age=60\r\n", 1, 10080, now + 60},
        {"Cache-Control: max-age=0\r\nLast-Modified: Tue, 14 Nov 2023 22:13:00 GMT\r\n", 1, 10080, now + 5},
        {"Last-Modified: Tue, 14 Nov 2023 22:13:00 GMT\r\n", 0, 10080, now + 604800},
        {"Last-Modified: Wed, 15 Nov 2023 00:00:00 GMT\r\n", 1, 10080, now + 604800}, // in the future
        {"", 1, 1, now + 600},
    };
    for (const Case &c : cases) {
        HttpControl s;
        s.m_cacheControl.freshnessAlgorithm = c.freshness;
        s.m_cacheControl.defaultFreshMinutes = c.defaultMinutes;
        HttpResponseHeader h;
        LogNull quiet;
        h.parse((std::string("HTTP/1.1 200 OK\r\n") + c.fields + "\r\n").c_str(), quiet);
        EXPECT_EQ(HttpClient::cacheExpiry(s, h, now), c.want) << c.fields;
    }
}

// ---------------------------------------------------------------------------
// The alternative store in place of the file cache

namespace {

class AltStorePeer : public CachePagePeer {
protected:
    void SetUp() override
    {
        CachePagePeer::SetUp();
        settings.m_useAltCache = true;
        settings.m_altCache.addRoot(m_alt.path().string().c_str());
    }
    struct Got {
        std::string body;
        bool fromCache;
        int cacheStatus;
        bool negativeReported;
    };
    Got get(const std::string &address)
    {
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        EXPECT_TRUE(pool.quickRequest(address, settings, body, result, log, nullptr)) << log.allErrors();
        return {str(body), result.m_fromCache, result.m_cacheStatus, log.hasError("Found negative cache entry.")};
    }
    // The cache file that holds a URL's entries.
    std::string fileOf(const std::string &address) const
    {
        StringBuffer path;
        EXPECT_TRUE(settings.m_altCache.getCacheFilePath(address.c_str(), path));
        return path.getString();
    }
    // Overwrites bytes of a cache file in place.
    static void patch(const std::string &path, long offset, const std::string &bytes)
    {
        std::FILE *f = std::fopen(path.c_str(), "r+b");
        ASSERT_TRUE(f) << path;
        ASSERT_EQ(std::fseek(f, offset, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    static std::string le32(uint32_t v)
    {
        return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    }

    TempDir m_alt;
};

} // namespace

TEST_F(AltStorePeer, AnswersLikeTheFileCacheAndKeepsWhatItMay)
{
    struct Case {
        const char *name;
        bool stored;     // the page went into the store
        bool secondAsks; // the second GET reaches the server
    } cases[] = {
        {"maxage", true, false},
        {"lastmod", true, false},
        {"expired", true, true}, // revalidated: If-None-Match, then the 304 is answered from the store
        {"nocache", false, true},
        {"pragma", false, true},
        {"expires0", false, true},
    };
    for (const Case &c : cases) {
        const Got first = get(url(c.name));
        EXPECT_EQ(first.body, std::string("page ") + c.name + " #1");
        EXPECT_FALSE(first.fromCache);
        EXPECT_EQ(first.cacheStatus, 0);
        const Got second = get(url(c.name));
        EXPECT_EQ(second.body, std::string("page ") + c.name + (c.stored ? " #1" : " #2")) << c.name;
        EXPECT_EQ(second.fromCache, c.stored) << c.name;
        EXPECT_EQ(second.cacheStatus, c.stored ? 1 : 0) << c.name;
        EXPECT_EQ(hits(c.name), c.secondAsks ? 2 : 1) << c.name << "\n" << serverLog();
        EXPECT_EQ(std::filesystem::exists(fileOf(url(c.name))), c.stored) << c.name;
    }
    const std::string text = serverLog();
    EXPECT_NE(text.find("cache expired #2 inm=\"e1\""), std::string::npos) << text;
    // Only the alternative store was used: the file cache has no root, and
    // nothing was written outside the store's root.
    EXPECT_EQ(settings.m_fileCache.getNumRoots(), 0);
}

TEST_F(AltStorePeer, EntriesAgeFromTheirDateElseFromTheHourTheyWereWritten)
{
    // Entries of the page as the server would send it (ETag "m1", fresh for
    // ten minutes), stored by hand with different dates; a stale one is
    // revalidated, the 304 answered from the store and the entry renewed.
    // The store's clock stands a minute into an hour, so an entry written
    // "this hour" is young whenever the test runs.
    const int64_t now = int64_t(std::time(nullptr)) / 3600 * 3600 + 60;
    settings.m_altCache.m_clock = [now] { return now; };
    const auto httpDate = [now](int64_t secondsAgo) {
        UnixTime u;
        u.m_seconds = now - secondsAgo;
        SysTime t;
        u.toSysTime(t);
        t.m_isLocal = 0;
        StringBuffer text;
        DateParser::formatRfc822(t, text);
        return std::string(text.getString());
    };
    struct Case {
        std::string dateField;
        bool oldStamp; // the written stamp set back to 2020
        bool asks;
    } cases[] = {
        {"Date: " + httpDate(5) + "\r\n", true, false}, // the Date counts, not the stamp
        {"Date: " + httpDate(7200) + "\r\n", false, true},
        {"", true, true},   // no Date: the stamp counts
        {"", false, false}, // written this hour, fresh for ten minutes from its start at most
    };
    int asked = 0;
    for (const Case &c : cases) {
        const std::string page = url("maxage");
        DataBuffer body;
        body.append("stored page", 11);
        LogNull quiet;
        const std::string header =
            "HTTP/1.1 200 OK\r\n" + c.dateField + "Cache-Control: max-age=600\r\nETag: \"m1\"\r\n\r\n";
        ASSERT_TRUE(settings.m_altCache.replaceEntry(page.c_str(), header.c_str(), body, false, 0, 0, 0, "", quiet));
        if (c.oldStamp)
            patch(fileOf(page), 88 + 12, std::string("\x14\x01\x01\x00", 4)); // 2020-01-01, 00 h
        const Got got = get(page);
        EXPECT_EQ(got.body, "stored page") << c.dateField;
        EXPECT_TRUE(got.fromCache);
        asked += c.asks;
        EXPECT_EQ(hits("maxage"), asked) << c.dateField << "\n" << serverLog();
        if (c.asks) {
            // Renewed by the 304: the next GET stays local.
            EXPECT_TRUE(get(page).fromCache);
            EXPECT_EQ(hits("maxage"), asked);
        }
    }
    // Ten minutes on by the store's clock, the entry written this hour has aged.
    settings.m_altCache.m_clock = [now] { return now + 600; };
    EXPECT_TRUE(get(url("maxage")).fromCache);
    EXPECT_EQ(hits("maxage"), asked + 1);
    EXPECT_EQ(serverLog().find("inm=-"), std::string::npos) << "every request was a revalidation";
}

TEST_F(AltStorePeer, AnotherUrlWithTheSameKeyCrcIsNoAnswer)
{
    // An entry of another URL in this URL's file, whose slot carries this
    // URL's CRC-32 as a colliding key would: the store finds it, the engine
    // must not serve it.
    const std::string page = url("maxage");
    const std::string file = fileOf(page);
    DataBuffer wrong;
    wrong.append("wrong page", 10);
    LogNull quiet;
    ASSERT_TRUE(CacheFile::storeEntry(file.c_str(), "http://elsewhere.example/other",
                                      "HTTP/1.1 200 OK\r\nCache-Control: max-age=600\r\n\r\n", wrong, false, 0, 0, 0,
                                      "", quiet));
    patch(file, 12, le32(ZipCRC::getCRC(reinterpret_cast<const unsigned char *>(page.data()), uint32_t(page.size()),
                                        nullptr)));
    const Got got = get(page);
    EXPECT_EQ(got.body, "page maxage #1");
    EXPECT_FALSE(got.fromCache);
    EXPECT_EQ(hits("maxage"), 1);
}

TEST_F(AltStorePeer, FailedUrlsAreMarkedAndStillAsked)
{
    // A server that takes the request and closes without an answer.
    const int port = freePort();
    ServerProcess mute({"python3", "-c",
                        "import socket,sys\n"
                        "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                        "s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(8)\n"
                        "while True:\n"
                        "    c,_=s.accept(); c.settimeout(2)\n"
                        "    try: c.recv(65536)\n"
                        "    except OSError: pass\n"
                        "    c.close()\n",
                        std::to_string(port)},
                       port, m_dir / "mute.log");
    ASSERT_TRUE(mute.ready());
    const std::string silent = "http://127.0.0.1:" + std::to_string(port) + "/page";
    for (int round = 0; round < 2; ++round) {
        DataBuffer body;
        HttpResult result;
        CollectLog log;
        EXPECT_FALSE(pool.quickRequest(silent, settings, body, result, log, nullptr));
        // The first failure leaves the mark; the second request finds it and still asks.
        EXPECT_EQ(result.m_cacheStatus, round == 0 ? 0 : 2) << round;
        EXPECT_EQ(log.hasError("Found negative cache entry."), round == 1) << log.allErrors();
    }

    // A marked URL whose server answers: reported, asked, and the page
    // replaces the mark. With quietNegativeEntries the mark is not reported.
    for (bool quiet : {false, true}) {
        const std::string name = quiet ? "lastmod" : "maxage";
        LogNull discard;
        ASSERT_TRUE(settings.m_altCache.storeEntry(url(name).c_str(), "", DataBuffer(), true, 0, 0, 0, "", discard));
        settings.m_cacheControl.quietNegativeEntries = quiet;
        const Got marked = get(url(name));
        EXPECT_EQ(marked.body, "page " + name + " #1");
        EXPECT_EQ(marked.cacheStatus, 2);
        EXPECT_EQ(marked.negativeReported, !quiet);
        const Got stored = get(url(name));
        EXPECT_TRUE(stored.fromCache) << name;
        EXPECT_EQ(hits(name), 1);
    }
}
