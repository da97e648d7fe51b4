// The resource cache on disk: file layout, expiry and eTag, path locks, and
// the default root under the user's cache folder.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SysTime.h"
#include "netlib/web/ClsCache2.h"
#include "netlib/base/Md5.h"

#include "netlib/NetTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace fs = std::filesystem;

TEST(Cache, NoRootsFailEverything)
{
    LogNull log;
    // No root is added, so there is no folder to build a path from. Each operation must report
    // failure and not pick a place of its own.
    ClsCache2 c;
    SysTime none;
    DataBuffer out;
    StringBuffer path;
    EXPECT_FALSE(c.saveToCache("k", none, "", qbtest::db("x"), log));
    EXPECT_FALSE(c.fetchFromCache("k", out, log));
    EXPECT_FALSE(c.isCached("k"));
    EXPECT_FALSE(c.updateExpiration("k", none, log));
    EXPECT_FALSE(c.getCacheFilePath("k", path, log));
}

TEST(Cache, FileLayoutAndRoundTrip)
{
    LogNull log;
    qbtest::TempDir d;
    ClsCache2 c;
    c.addRoot(d.path().string().c_str());
    c.setNumLevels(2);
    // The key is full of "../" steps, yet only its MD5 digest goes into the path, so nothing in a
    // key can lead out of the root.
    const char *key = "http://h.example/a/../../../etc/passwd?x=1";
    StringBuffer path;
    ASSERT_TRUE(c.getCacheFilePath(key, path, log));
    unsigned char dg[16];
    Md5 md5;
    md5.digestBytes(reinterpret_cast<const unsigned char *>(key), static_cast<uint32_t>(strlen(key)), dg);
    StringBuffer want;
    want.append((d.path().string() + "/").c_str());
    // With two levels, digest bytes 1 and 2 name the folders in decimal, and the whole digest
    // names the file. A digest starting 05 0A FF gives root/10/255/050AFF….dat.
    want.appendInt(dg[1]);
    want.appendChar('/');
    want.appendInt(dg[2]);
    want.appendChar('/');
    want.appendHexUpper(dg, 16);
    want.append(".dat");
    EXPECT_STREQ(path.getString(), want.getString());

    // 300 characters push the header length past one byte: 21 + 300 = 321 is stored low byte first
    // as 41 01.
    std::string etag(300, 'e');
    SysTime none;
    ASSERT_TRUE(c.saveToCache(key, none, etag.c_str(), qbtest::db("resource bytes"), log));
    std::string file = qbtest::readFile(path.getString());
    ASSERT_EQ(file.size(), 21 + etag.size() + 14);
    EXPECT_EQ(static_cast<unsigned char>(file[0]) | (static_cast<unsigned char>(file[1]) << 8), 21 + 300);
    EXPECT_EQ(file[4], 1);
    EXPECT_EQ(static_cast<unsigned char>(file[6]), 0x9A);
    EXPECT_EQ(static_cast<unsigned char>(file[7]), 0xFE);
    // An entry saved without an expiry date has eight zero bytes here. It reads back as year 0 and
    // never counts as expired.
    EXPECT_EQ(file.substr(10, 8), std::string(8, '\0'));
    EXPECT_EQ(file.substr(file.size() - 14), "resource bytes");

    DataBuffer out;
    ASSERT_TRUE(c.fetchFromCache(key, out, log));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getDataPtr()), out.getSize()), "resource bytes");
    StringBuffer tag;
    ASSERT_TRUE(c.getLastEtag(tag));
    EXPECT_EQ(tag.getString(), etag);
    EXPECT_FALSE(c.isLastExpired());
    SysTime exp;
    ASSERT_TRUE(c.getLastExpiration(exp));
    EXPECT_EQ(exp.m_year, 0);

    // Moving the expiry changes only the eight bytes at offset 10.
    SysTime past;
    past.getCurrentLocal();
    past.addDays(-1);
    ASSERT_TRUE(c.updateExpiration(key, past, log));
    std::string after = qbtest::readFile(path.getString());
    ASSERT_EQ(after.size(), file.size());
    EXPECT_EQ(after.substr(0, 10), file.substr(0, 10));
    EXPECT_EQ(after.substr(18), file.substr(18));
    EXPECT_NE(after.substr(10, 8), file.substr(10, 8));
    // An expired entry is still delivered. The caller has to ask isLastExpired to learn that it is
    // stale.
    ASSERT_TRUE(c.fetchFromCache(key, out, log));
    EXPECT_TRUE(c.isLastExpired());

    // A file without the magic bytes is refused.
    after[6] = 0;
    // The temporary stream closes at the end of this statement, so the changed file is complete
    // before the fetch reads it.
    std::ofstream(path.getString(), std::ios::binary) << after;
    EXPECT_FALSE(c.fetchFromCache(key, out, log));
}

TEST(Cache, TwoRootsByFirstDigestByte)
{
    LogNull log;
    ClsCache2 c;
    c.addRoot("/tmp/rootA");
    // The trailing backslash must be replaced by a single slash, as the expected prefix below
    // shows.
    c.addRoot("/tmp/rootB\\");
    for (int i = 0; i < 20; ++i) {
        std::string key = "k" + std::to_string(i);
        unsigned char dg[16];
        Md5 md5;
        md5.digestBytes(reinterpret_cast<const unsigned char *>(key.data()), static_cast<uint32_t>(key.size()), dg);
        StringBuffer p;
        ASSERT_TRUE(c.getCacheFilePath(key.c_str(), p, log));
        // The first digest byte modulo the two roots picks the folder: 0x2B is 43, odd, and goes
        // to the second. rfind with position 0 tests for a prefix.
        EXPECT_EQ(std::string(p.getString()).rfind(dg[0] % 2 ? "/tmp/rootB/" : "/tmp/rootA/", 0), 0u) << p.getString();
    }
}

TEST(Cache, DefaultRootIsTheUsersCacheFolder)
{
    const char *old = std::getenv("XDG_CACHE_HOME");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("XDG_CACHE_HOME", "/tmp/qb_xdg_cache", 1);
    LogNull log;
    ClsCache2 c;
    c.addRoot("");
    StringBuffer p;
    ASSERT_TRUE(c.getCacheFilePath("k", p, log));
    EXPECT_EQ(std::string(p.getString()).rfind("/tmp/qb_xdg_cache/quenbrook/http/", 0), 0u) << p.getString();
    // A variable that was unset is removed again, since an empty one isn't the same state.
    if (old)
        setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
}

TEST(Cache, PathLockWaitsThenGivesUp)
{
    LogNull log;
    ASSERT_TRUE(lockCacheFile("/tmp/qb_locked_path", log));
    auto start = std::chrono::steady_clock::now();
    // The lock isn't re-entrant: the same thread is refused too, after waiting about five seconds.
    // The bound of 4900 ms leaves some slack for timing.
    EXPECT_FALSE(lockCacheFile("/tmp/qb_locked_path", log));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    // A holder that lets go lets the waiter in.
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        unlockCacheFile("/tmp/qb_locked_path", log);
    });
    EXPECT_TRUE(lockCacheFile("/tmp/qb_locked_path", log));
    t.join();
    // This releases the second lock, leaving the path free for later users in the process.
    unlockCacheFile("/tmp/qb_locked_path", log);
}
