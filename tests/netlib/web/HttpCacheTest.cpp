// The alternative cache's multi-entry files: directory and record layout
// (read back independently by Python's struct and bz2), slot reuse, restart
// of a full file, negative entries and host-name marks.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/web/HttpCache.h"
#include "PythonJudge.h"

#include "netlib/NetTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Prints capacity, count, then per slot: offset, key, header, body (the
// library frames each bzip2 stream with 8 bytes: magic and length; bodies
// decompressed when flag bit 1 says so), from the file alone.
const char *kCacheFileJudge = R"PY(
import sys, struct, bz2
f = open(open(sys.argv[1]).read().strip(), 'rb').read()
cap, cnt = struct.unpack_from('<II', f, 0)
print(cap, cnt)
def unwrap(b):
    return b'' if len(b) <= 8 else bz2.decompress(b[8:])
for i in range(cnt):
    off, crc = struct.unpack_from('<II', f, 8 + 8 * i)
    vcrc, bcrc, neg, flags, f2, f3 = struct.unpack_from('<IIBBBB', f, off)
    k, h, b = struct.unpack_from('<III', f, off + 20)
    key = f[off + 32: off + 32 + k - 1].decode()
    hdr = unwrap(f[off + 32 + k: off + 32 + k + h]).rstrip(b'\0').decode()
    body = f[off + 32 + k + h: off + 32 + k + h + b]
    if flags & 2:
        body = unwrap(body)
    print(off, key, hdr, body.decode(), neg, flags & 2)
)PY";

} // namespace

TEST(HttpCache, WithoutRootsNothingHappens)
{
    LogNull log;
    HttpCache c;
    StringBuffer p;
    EXPECT_FALSE(c.getCacheFilePath("k", p));
    // No root has been added, so there is no directory to build a path from. Storing and looking
    // up then report false.
    EXPECT_FALSE(c.storeEntry("k", "h", qbtest::db("b"), false, 0, 0, 0, "", log));
    bool invalid = true;
    EXPECT_FALSE(c.dnsCacheLookup("h.example", invalid, log));
}

TEST(HttpCache, FileLayoutJudgedByPython)
{
    LogNull log;
    qbtest::TempDir d;
    std::string path = (d.path() / "one.caf").string();
    ASSERT_TRUE(CacheFile::storeEntry(path.c_str(), "http://h.example/a", "HTTP/1.1 200 OK\r\nX: 1", qbtest::db("body one"),
                                      false, 0, 0, 0, "etag1", log));
    // The directory takes 88 bytes: 8 for capacity and count, then 10 slots of 8 bytes with offset
    // and CRC. The first record therefore starts at 88, the offset the judge must print below.
    EXPECT_GT(fs::file_size(path), 88u);
    ASSERT_TRUE(CacheFile::storeEntry(path.c_str(), "http://h.example/doc.PDF", "H2", qbtest::db("pdf bytes"), false, 0, 0,
                                      0, "", log));
    // The judge's input is the path and not the content; the script opens the cache file itself.
    std::string judged = runPythonJudge(kCacheFileJudge, path);
    EXPECT_EQ(judged.substr(0, judged.find('\n')), "10 2");
    // The last two numbers are the negative mark and the flag for a compressed body. This entry is
    // expected compressed, the one with the PDF key stored as it is, hence 0 2 here and 0 0 there.
    EXPECT_NE(judged.find("\n88 http://h.example/a HTTP/1.1 200 OK\r\nX: 1 body one 0 2\n"), std::string::npos)
        << judged;
    EXPECT_NE(judged.find(" http://h.example/doc.PDF H2 pdf bytes 0 0\n"), std::string::npos) << judged;

    // Preset to the wrong value, so the check below passes only if loading really writes the flag.
    bool negative = true;
    CacheEntryInfo info;
    // The loaded entry belongs to the caller, so it goes straight into a unique_ptr.
    std::unique_ptr<CacheEntry> e(CacheFile::loadEntry(path.c_str(), "http://h.example/a", negative, info, log));
    ASSERT_TRUE(e);
    EXPECT_FALSE(negative);
    EXPECT_STREQ(e->getHeaderText().getString(), "HTTP/1.1 200 OK\r\nX: 1");
    EXPECT_EQ(qbtest::str(e->getBody()), "body one");
    e.reset(CacheFile::loadEntry(path.c_str(), "http://h.example/doc.PDF", negative, info, log));
    ASSERT_TRUE(e);
    EXPECT_EQ(qbtest::str(e->getBody()), "pdf bytes");
}

TEST(HttpCache, EleventhEntryRestartsTheFile)
{
    LogNull log;
    qbtest::TempDir d;
    std::string path = (d.path() / "full.caf").string();
    // Keys k0 to k9 fill the ten slots. Storing k10 finds no free one and starts the file again,
    // with a count of 1 and its record back at offset 88.
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(CacheFile::storeEntry(path.c_str(), ("k" + std::to_string(i)).c_str(), "h", qbtest::db("b"), false, 0,
                                          0, 0, "", log));
    std::string judged = runPythonJudge(kCacheFileJudge, path);
    EXPECT_EQ(judged.rfind("10 1\n88 k10 h b 0 2\n", 0), 0u) << judged;
    CacheEntryInfo info;
    uint32_t off = 0;
    // The restart drops the earlier entries altogether, so k3 can no longer be found.
    EXPECT_FALSE(CacheFile::readEntryInfo(path.c_str(), "k3", off, info, log));
    EXPECT_TRUE(CacheFile::readEntryInfo(path.c_str(), "k10", off, info, log));
}

TEST(HttpCache, SameCrcFirstStoredWins)
{
    LogNull log;
    qbtest::TempDir d;
    std::string path = (d.path() / "crc.caf").string();
    // Two keys with the same CRC-32 (0xC066EB6D).
    const char *a = "http://h.example/r29685295";
    const char *b = "http://h.example/r32060020";
    ASSERT_TRUE(CacheFile::storeEntry(path.c_str(), a, "ha", qbtest::db("A"), false, 0, 0, 0, "", log));
    ASSERT_TRUE(CacheFile::storeEntry(path.c_str(), b, "hb", qbtest::db("B"), false, 0, 0, 0, "", log));
    bool negative = false;
    CacheEntryInfo info;
    // An entry is looked up by the CRC of its key, so asking for b ends at the record stored
    // first, which is that of a. A caller to whom the difference matters has to compare the keys.
    std::unique_ptr<CacheEntry> e(CacheFile::loadEntry(path.c_str(), b, negative, info, log));
    ASSERT_TRUE(e);
    EXPECT_EQ(qbtest::str(e->getBody()), "A");
}

TEST(HttpCache, NegativeEntriesAndHostMarks)
{
    LogNull log;
    qbtest::TempDir d;
    HttpCache c;
    c.addRoot(d.path().string().c_str());
    StringBuffer p;
    ASSERT_TRUE(c.getCacheFilePath("dns://bad.example", p));
    EXPECT_EQ(std::string(p.getString()).rfind(d.path().string() + "/", 0), 0u);
    // The key holds slashes and a colon, yet the path must stay below the root given above.
    EXPECT_EQ(std::string(p.getString()).find(".."), std::string::npos);

    bool invalid = false;
    // The return value says whether a mark exists, and the flag carries its verdict. Before the
    // first mark the lookup finds nothing.
    EXPECT_FALSE(c.dnsCacheLookup("Bad.Example", invalid, log));
    c.dnsMarkInvalid("Bad.Example", log);
    // The mark was set in mixed case and is found in lower case, so host names are compared
    // without regard to case.
    ASSERT_TRUE(c.dnsCacheLookup("bad.example", invalid, log));
    EXPECT_TRUE(invalid);
    bool negative = false;
    CacheEntryInfo info;
    EXPECT_EQ(c.loadEntry("dns://bad.example", negative, info, log), nullptr);
    EXPECT_TRUE(negative);
    // Refreshing keeps the mark: the host is still found afterwards and still counts as invalid.
    EXPECT_TRUE(c.dnsCacheRefresh("bad.example", log));
    ASSERT_TRUE(c.dnsCacheLookup("bad.example", invalid, log));
    EXPECT_TRUE(invalid);
}

TEST(HttpCache, DamagedFilesAreRefused)
{
    LogNull log;
    qbtest::TempDir d;
    std::string path = (d.path() / "bad.caf").string();
    ASSERT_TRUE(CacheFile::storeEntry(path.c_str(), "k", "h", qbtest::db("body"), false, 0, 0, 0, "", log));
    // Cut the record short, then claim a slot far beyond the file.
    fs::resize_file(path, 100);
    bool negative = false;
    CacheEntryInfo info;
    // The record starts at 88 and its fixed part takes 32 bytes, up to 120. A file cut at 100 ends
    // inside that part, before the key.
    EXPECT_EQ(CacheFile::loadEntry(path.c_str(), "k", negative, info, log), nullptr);
    {
        std::FILE *f = std::fopen(path.c_str(), "r+b");
        ASSERT_TRUE(f);
        // In little-endian order these bytes are 0x7FFFFFFF. Written at position 8, after capacity
        // and count, they replace the offset in the first slot.
        const unsigned char far[4] = {0xFF, 0xFF, 0xFF, 0x7F};
        std::fseek(f, 8, SEEK_SET);
        std::fwrite(far, 1, 4, f);
        std::fclose(f);
    }
    uint32_t off = 0;
    EXPECT_FALSE(CacheFile::readEntryInfo(path.c_str(), "k", off, info, log));
}

// Entries carry the UTC hour of the store's clock: a response entry in both
// stamps, a negative one (a host mark) only in the written stamp; a mark
// renewed later carries the later hour.
TEST(HttpCache, EntriesAreStampedWithTheHourOfTheStoresClock)
{
    LogNull log;
    qbtest::TempDir d;
    HttpCache c;
    c.addRoot(d.path().string().c_str());
    int64_t now = 1940939999; // 2031-07-04 13:59:59 UTC
    // The clock captures the variable by reference, so moving it on later moves the cache's time
    // without any waiting.
    c.m_clock = [&now] { return now; };
    // The four numbers of the written stamp come first, then those of the content stamp: year
    // counted from 2000, month, day and hour.
    auto stamps = [&](const char *key) {
        CacheEntryInfo info;
        // This is EXPECT and not ASSERT because ASSERT returns without a value, which a lambda
        // returning a vector does not allow.
        EXPECT_TRUE(c.readEntryInfo(key, info, log)) << key;
        return std::vector<int>{info.writtenStamp[0], info.writtenStamp[1], info.writtenStamp[2],
                                info.writtenStamp[3], info.contentStamp[0], info.contentStamp[1],
                                info.contentStamp[2], info.contentStamp[3]};
    };
    ASSERT_TRUE(c.storeEntry("http://h.example/a", "h", qbtest::db("b"), false, 0, 0, 0, "", log));
    EXPECT_EQ(stamps("http://h.example/a"), (std::vector<int>{31, 7, 4, 13, 31, 7, 4, 13}));
    c.dnsMarkInvalid("bad.example", log);
    EXPECT_EQ(stamps("dns://bad.example"), (std::vector<int>{31, 7, 4, 13, 0, 0, 0, 0}));
    // One second is enough to cross the hour, so the stamp goes from 13 to 14. It also shows that
    // marking a host again rewrites its entry.
    now += 1; // 2031-07-04 14:00:00
    c.dnsMarkInvalid("bad.example", log);
    EXPECT_EQ(stamps("dns://bad.example"), (std::vector<int>{31, 7, 4, 14, 0, 0, 0, 0}));
}
