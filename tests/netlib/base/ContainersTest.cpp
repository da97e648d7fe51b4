/*
 * Exercises the library's containers and base functions, pinning growth steps, index limits and
 * above all who deletes a stored object. Objects that count their own destruction are handed to
 * arrays, maps and named values, and the counter is checked after each step that should or should
 * not delete. The hash map's bucket choice is recomputed with OpenSSL and zlib, so it is held to
 * an outside result. Several tests carry one container through a series of steps, so later
 * expectations depend on the exact calls before them.
 */
#include "netlib/base/BaseFunctions.h"
#include "netlib/base/ExtIntArray.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/HashMap.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/vqQueue.h"
#include "netlib/base/vqStringTable.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace {
// Counts its own destructions so that ownership can be observed.
struct Tracked : TesvarnObject {
    explicit Tracked(int *deaths) : m_deaths(deaths) {}
    // Overrides a virtual destructor, so the count also rises when a container deletes the object
    // through a base pointer.
    ~Tracked() override { ++*m_deaths; }
    // Points to a counter in the test, which must be declared before the containers so that it
    // outlives the objects they hold.
    int *m_deaths;
};
} // namespace

// The same array grows through all the steps. Capacity is 5 at the first append and then doubles
// whenever it is full: the 6th append gives 10, the 11th 20, the 21st 40. The growth step follows
// until it reaches its ceiling of 100000, after which growth is linear.
TEST(ExtPtrArray, GrowthDoublesFromFiveAndStepStopsAt100000)
{
    ExtPtrArray a;
    EXPECT_EQ(a.getCapacity(), 0);
    struct Step { int appends, capacity; };
    for (Step s : {Step{1, 5}, Step{5, 5}, Step{6, 10}, Step{11, 20}, Step{21, 40}}) {
        while (a.getCount() < s.appends)
            ASSERT_TRUE(a.appendPtr(nullptr));
        EXPECT_EQ(a.getCapacity(), s.capacity) << "after " << s.appends << " appends";
    }
    // The array's own address serves as a handy non-null value. It is stored and compared only;
    // with ownership switched on, the array would try to delete a stack object.
    while (a.getCount() < 300000)
        ASSERT_TRUE(a.appendPtr(&a));
    EXPECT_EQ(a.getGrowStep(), 100000);
    EXPECT_GE(a.getCapacity(), 300000);
    EXPECT_EQ(a.elementAt(299999), &a);
}

// Indexes out of range are harmless when reading or removing and give null, whereas inserting
// clamps them to the nearest end.
TEST(ExtPtrArray, RangesRemovalAndSetAt)
{
    ExtPtrArray a;
    int x[4];
    EXPECT_EQ(a.elementAt(0), nullptr);
    EXPECT_EQ(a.pop(), nullptr);
    for (int &v : x)
        a.appendPtr(&v);
    EXPECT_EQ(a.removeAt(4), nullptr); // index == count
    EXPECT_EQ(a.removeAt(-1), nullptr);
    EXPECT_EQ(a.getCount(), 4);
    // Removal closes the gap: x0, x1, x2, x3 becomes x0, x2, x3, so index 1 now holds x2 and pop
    // takes x3.
    EXPECT_EQ(a.removeAt(1), &x[1]);
    EXPECT_EQ(a.elementAt(1), &x[2]);
    EXPECT_EQ(a.pop(), &x[3]);
    EXPECT_EQ(a.lastElement(), &x[2]);
    a.insertAt(99, &x[3]); // clamped to the end
    a.insertAt(-5, &x[1]); // clamped to the front
    // The two clamped inserts turn x0, x2 into x1, x0, x2, x3.
    ASSERT_EQ(a.getCount(), 4);
    EXPECT_EQ(a.elementAt(0), &x[1]);
    EXPECT_EQ(a.elementAt(3), &x[3]);

    ExtPtrArray b;
    // Setting beyond the end extends the array to index 7, which makes 8 entries, and fills the
    // gap with nulls.
    b.setAt(7, &x[0]);
    ASSERT_EQ(b.getCount(), 8);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(b.elementAt(i), nullptr);
    EXPECT_EQ(b.elementAt(7), &x[0]);
}

TEST(ExtPtrArray, OwnershipDecidesWhoDeletes)
{
    int deaths = 0;
    {
        ExtPtrArray notOwning;
        notOwning.appendPtr(new Tracked(&deaths));
        notOwning.appendPtr(nullptr);
        notOwning.appendPtr(new Tracked(&deaths));
        // removeAllObjects deletes the entries even though the array does not own them, and passes
        // over the null between them.
        notOwning.removeAllObjects();
        EXPECT_EQ(deaths, 2);
        EXPECT_EQ(notOwning.getCount(), 0);
        EXPECT_EQ(notOwning.getCapacity(), 5); // storage stays
        notOwning.appendPtr(new Tracked(&deaths));
        // pop gives the pointer back without deleting the object, so the caller has to. The array
        // is then empty when its scope ends.
        delete static_cast<Tracked *>(notOwning.pop());
    }
    EXPECT_EQ(deaths, 3);
    {
        ExtPtrArray owning(0, 0);
        EXPECT_EQ(owning.getCapacity(), 5);
        // With ownership on, the destructor at the end of this scope deletes the remaining entry,
        // which brings the count to 4.
        owning.setOwnsObjects(true);
        owning.appendPtr(new Tracked(&deaths));
    }
    EXPECT_EQ(deaths, 4);
}

// The 81st value overflows the initial 80 places and the capacity goes up by 200 to 280. The step
// grows with the array until it stops at 500000.
TEST(ExtIntArray, GrowthAndRanges)
{
    ExtIntArray a;
    EXPECT_EQ(a.getCapacity(), 80);
    for (int i = 0; i < 81; ++i)
        a.append(i);
    EXPECT_EQ(a.getCapacity(), 280);
    EXPECT_EQ(a.getGrowStep(), 280);
    for (int i = 81; i < 2000000; ++i)
        a.append(i);
    EXPECT_EQ(a.getGrowStep(), 500000);
    EXPECT_EQ(a.elementAt(1999999), 1999999);
    // Reading out of range gives 0, which a caller cannot tell from a stored 0, so the count has
    // to be checked where that matters.
    EXPECT_EQ(a.elementAt(2000000), 0);
    EXPECT_EQ(a.elementAt(-1), 0);
    a.removeAt(0);
    // An index beyond the end is ignored. Only the removal at 0 counts, leaving 1999999 values,
    // each moved down by one place.
    a.removeAt(5000000);
    EXPECT_EQ(a.elementAt(0), 1);
    EXPECT_EQ(a.getCount(), 1999999);

    ExtIntArray small(0, 3);
    EXPECT_EQ(small.getCapacity(), 2);
}

// Returns the 16 raw digest bytes, not hex text. The explicit length matters because a digest may
// contain zero bytes.
static std::string md5Of(const std::string &s)
{
    unsigned char d[16];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char *>(d), 16);
}

// The expected bucket is computed apart from the map: MD5 of the key without its terminator,
// CRC-32 of those 16 bytes, then the remainder by the bucket count. The empty key is hashed like
// any other.
TEST(HashMap, BucketIsCrc32OfMd5OfKey)
{
    HashMap m(400);
    for (const char *key : {"", "a", "Content-Type", "certificate serial 0x1234"}) {
        std::string d = md5Of(key);
        uLong crc = crc32(0, reinterpret_cast<const Bytef *>(d.data()), 16);
        EXPECT_EQ(m.hashFunction(key, static_cast<uint32_t>(std::strlen(key))), crc % 400u) << key;
    }
    // A request for 0 buckets becomes 100; the remainder would otherwise be a division by zero.
    EXPECT_EQ(HashMap(0).bucketCount(), 100u);
}

// The map owns its values: replacing one deletes the old object, unless the same pointer is
// inserted again, when deleting it would leave the map with a dead pointer.
TEST(HashMap, InsertReplaceLookupDelete)
{
    int deaths = 0;
    HashMap m(7); // few buckets, so that chains are long
    auto *v1 = new Tracked(&deaths);
    EXPECT_TRUE(m.hashInsert("k", v1));
    EXPECT_TRUE(m.hashInsert("k", v1)); // same pointer: nothing deleted
    EXPECT_EQ(deaths, 0);
    EXPECT_TRUE(m.hashInsert("k", new Tracked(&deaths)));
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(m.hashInsert(nullptr, v1)); // v1 is already gone; the pointer is not taken
    EXPECT_FALSE(m.hashContains("K")); // case-sensitive

    // A thousand keys over 7 buckets average about 143 to a chain, so lookup and deletion have to
    // work deep inside one. The value is seven times the number: key321 holds 2247.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(m.hashInsertString(("key" + std::to_string(i)).c_str(), std::to_string(i * 7).c_str()));
    StringBuffer out("stale");
    ASSERT_TRUE(m.hashLookupString("key321", out));
    EXPECT_STREQ(out.getString(), "2247");
    // The buffer is filled again to show that a failed lookup clears it and does not leave the
    // earlier text.
    out.setString("stale");
    EXPECT_FALSE(m.hashLookupString("absent", out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(m.hashLookupString(nullptr, out));

    m.hashDelete("key321");
    m.hashDelete("absent");
    m.hashDelete(nullptr);
    EXPECT_FALSE(m.hashContains("key321"));
    EXPECT_TRUE(m.hashContains("key320"));
    EXPECT_TRUE(m.hashAddKey("set member"));
    EXPECT_TRUE(m.hashContains("set member"));
    EXPECT_TRUE(m.hashLookupString("set member", out)); // a plain object reads as no text
    EXPECT_TRUE(out.isEmpty());

    ExtPtrArray keys, values;
    m.collectKeysAndValues(keys, values);
    // The count is "k", the 1000 numbered keys less the deleted key321, and "set member": 1001.
    EXPECT_EQ(keys.getCount(), 1001);
    EXPECT_EQ(values.getCount(), 1001);
    m.hashDelete("k");
    EXPECT_EQ(deaths, 2);
}

// Items are appended at the newest end. Removing the middle, the newest and then the last one left
// covers each way the neighbours and both end pointers must be relinked.
TEST(HashMap, ListUnlinksAtEitherEnd)
{
    VQ_List list;
    for (const char *n : {"old", "mid", "new"})
        list.appendObject(NamedObject::createNew(n, nullptr));
    EXPECT_STREQ(list.newest()->getObject()->getName(), "new");
    list.removeItem(list.oldest()->newer()); // the middle
    EXPECT_EQ(list.newest()->older(), list.oldest());
    list.removeItem(list.newest());
    EXPECT_EQ(list.newest(), list.oldest());
    EXPECT_EQ(list.newest()->newer(), nullptr);
    list.removeItem(list.oldest());
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.newest(), nullptr);
}

// The queue stores bare addresses of stack variables. Pushing again between pops checks that the
// order holds while the queue is partly drained.
TEST(VqQueue, FirstInFirstOutWithoutOwning)
{
    _vqQueue q;
    int a, b;
    EXPECT_FALSE(q.hasObjects());
    EXPECT_EQ(q.pop(), nullptr);
    q.push(&a);
    q.push(&b);
    EXPECT_EQ(q.pop(), &a);
    q.push(&a);
    EXPECT_EQ(q.pop(), &b);
    EXPECT_EQ(q.pop(), &a);
    EXPECT_FALSE(q.hasObjects());
    q.push(&b); // left for the destructor, which must not delete it
}

TEST(VqStringTable, PacksStringsBackToBack)
{
    _vqStringTable t;
    t.appendString("abc", 3);
    t.appendString("", 0);
    // Neither the empty string nor the null one is stored or takes up an index, so "de" is number
    // 1.
    t.appendString(nullptr, 4);
    t.appendString("de", 2);
    ASSERT_EQ(t.numStrings(), 2);
    int len;
    // The length comes back through len and has to be used, as strings packed together need not be
    // told apart by a terminator.
    const char *s = t.stringAt(1, len);
    EXPECT_EQ(std::string(s, static_cast<size_t>(len)), "de");
    EXPECT_EQ(t.stringAt(2, len), nullptr);
}

TEST(BaseFunctions, WildcardMatch)
{
    struct Case { const char *text, *pattern; bool cs, match; };
    // "abcabc" against "a*c" needs the star to reach past the first 'c'. "ab" fails "a*b*b"
    // because one 'b' cannot serve twice. '?' is an ordinary character here, not a wildcard.
    const Case cases[] = {
        {"", "**", true, true},        {"", "", true, true},         {"x", "", true, false},
        {"abcabc", "a*c", true, true}, {"abcabd", "a*c", true, false}, {"ABC", "a*", false, true},
        {"ABC", "a*", true, false},    {"abc", "abc", true, true},   {"abc", "ab", true, false},
        {"a-b-c", "a*b*c", true, true}, {"acb", "a*b*c", true, false}, {"ab", "a*b*b", true, false},
        {"file.TXT", "*.txt", false, true}, {"a?c", "a?c", true, true}, {"abc", "a?c", true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wildcardMatch(c.text, c.pattern, c.cs), c.match) << c.text << " ~ " << c.pattern;
    EXPECT_FALSE(wildcardMatch(nullptr, "*", true));
    EXPECT_FALSE(wildcardMatch("a", nullptr, true));
}

TEST(BaseFunctions, SearchesAndNumbers)
{
    const char *ct = "Content-Type: text/plain";
    EXPECT_EQ(findSubstringNoCase(ct, "type"), ct + 8);
    // An empty search text finds nothing, whereas strstr would return the start.
    EXPECT_EQ(findSubstringNoCase(ct, ""), nullptr);
    EXPECT_EQ(findSubstringNoCase("", "a"), nullptr);
    EXPECT_EQ(findSubstringNoCase("abc", "abcd"), nullptr);
    const char *kv = "a=b;c";
    // The first character given takes precedence over position: ';' at 3 is returned although '='
    // stands at 1. The second is looked for only if the first is absent.
    EXPECT_EQ(strchrEither(kv, ';', '='), kv + 3);
    EXPECT_EQ(strchrEither(kv, '#', '='), kv + 1);
    EXPECT_EQ(strchrEither(nullptr, ';', '='), nullptr);

    // Base 2 is the longest case: 64 digits, a sign and the terminator need 66 bytes.
    char buf[72];
    struct Case { int64_t v; int radix; const char *text; };
    // INT64_MIN is included because its magnitude does not fit in int64_t, so simply negating it
    // would overflow.
    for (Case c : {Case{-42, 10, "-42"}, Case{255, 16, "ff"}, Case{0, 10, "0"},
                   Case{INT64_MIN, 10, "-9223372036854775808"}, Case{35, 36, "z"}}) {
        int64ToText(c.v, buf, c.radix);
        EXPECT_STREQ(buf, c.text);
    }

    const unsigned char bytes[4] = {1, 2, 3, 4};
    // The flag selects little-endian order; false reads the first byte as the highest.
    EXPECT_EQ(unpackUInt32(false, bytes), 0x01020304u);
    EXPECT_EQ(unpackUInt32(true, bytes), 0x04030201u);
    EXPECT_EQ(unpackUInt32(true, nullptr), 0u);
    unsigned char out[4];
    packUInt32(false, 0x01020304u, out);
    EXPECT_EQ(0, std::memcmp(out, bytes, 4));
    packUInt16(true, 0x0201, out);
    EXPECT_EQ(unpackUInt16(true, out), 0x0201);
    // The low half comes first, so this is 2^32 + 5, too large for 32 bits, and it is held at the
    // maximum instead of wrapping to 5.
    EXPECT_EQ(int64ToUInt32Saturating(makeInt64(5, 1)), 0xFFFFFFFFu);
    EXPECT_EQ(int64ToUInt32Saturating(makeInt64(5, 0)), 5u);
}

TEST(ObjectRoots, SerialNumbersAndOwnedValues)
{
    TesvarnObject a, b;
    EXPECT_GT(b.serialNumber(), a.serialNumber());
    EXPECT_GE(a.serialNumber(), 100);

    StringPair empty("", nullptr);
    EXPECT_STREQ(empty.getName(), "");
    EXPECT_STREQ(empty.getValue(), "");
    // Empty text gets no buffer at all, so nameSb may be null while getName still returns "".
    EXPECT_EQ(empty.nameSb(), nullptr);
    StringPair pair("name", "value");
    EXPECT_STREQ(pair.getValue(), "value");

    int deaths = 0;
    {
        auto *v = new Tracked(&deaths);
        NamedObject *named = NamedObject::createNew("key", v);
        ASSERT_NE(named, nullptr);
        // Setting the value already held must not delete it, or the object would be left pointing
        // at freed memory.
        named->setValue(v); // the same object: kept
        EXPECT_EQ(deaths, 0);
        named->setValue(new Tracked(&deaths));
        EXPECT_EQ(deaths, 1);
        EXPECT_STREQ(named->getName(), "key");
        delete named; // deletes its value
    }
    EXPECT_EQ(deaths, 2);
    TesvarnInt n(7);
    EXPECT_EQ(n.value(), 7);
}
