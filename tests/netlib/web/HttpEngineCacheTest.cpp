// The engine's file cache against ntlm_server.py's /cache pages, which count
// the requests they get: fresh pages answer without asking, expired ones are
// revalidated (If-None-Match, else If-Modified-Since with the stored
// Last-Modified) and answered from the cache on 304, and responses whose
// directives forbid it are never stored. The expiry rules from a table.
#include "EnginePeer.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/SysTime.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"
#include "netlib/web/HttpResponseHeader.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace qbtest;
using tlstest::CollectLog;
using tlstest::freePort;
using tlstest::ServerProcess;

namespace {

class CachePeer : public EnginePeer {
protected:
    void SetUp() override
    {
        EnginePeer::SetUp();
        settings.m_fileCache.addRoot(m_cache.path().string().c_str());
    }
    // The server's cache page of that name.
    std::string url(const std::string &name) const { return EnginePeer::url("/cache/" + name); }
    int hits(const std::string &name) const
    {
        const std::string text = serverLog(), tag = "cache " + name + " #";
        int n = 0;
        for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1))
            ++n;
        return n;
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
