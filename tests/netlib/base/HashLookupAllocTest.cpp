// MD5 and CRC-32 run on every hash-map lookup: neither may allocate. This
// executable counts every operator new of the process and, outside the
// sanitizer builds (which own malloc), every malloc, calloc and realloc too.
#include "netlib/base/HashMap.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/ZipCRC.h"
#include "netlib/base/Md5.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

static std::atomic<long> g_news{0};

// Our operator new takes its memory from malloc, so free is the match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *malloc(size_t n)
{
    ++g_news;
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t k)
{
    ++g_news;
    return __libc_calloc(n, k);
}
void *realloc(void *p, size_t n)
{
    ++g_news;
    return __libc_realloc(p, n);
}
}
#endif

void *operator new(std::size_t n)
{
    ++g_news;
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    ++g_news;
    return std::malloc(n ? n : 1);
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

TEST(HashLookupAlloc, DigestsAndLookupsDoNotAllocate)
{
    HashMap map(400);
    for (int i = 0; i < 100; ++i)
        map.hashInsertString(("key" + std::to_string(i)).c_str(), "value");
    StringBuffer key("key42");
    unsigned char digest[16];
    std::string big(100000, 'x');

    long before = g_news;
    Md5 md5;
    md5.digestBytes(reinterpret_cast<const unsigned char *>(big.data()), static_cast<uint32_t>(big.size()), digest);
    md5.digestSb(key, digest);
    ZipCRC::getCRC(digest, 16, nullptr);
    EXPECT_NE(map.hashLookup("key42"), nullptr);
    EXPECT_TRUE(map.hashContains("key7"));
    EXPECT_FALSE(map.hashContains("absent"));
    EXPECT_NE(map.hashLookupSb(key), nullptr);
    EXPECT_EQ(g_news - before, 0);
}
