/*
 * Pins down the exact behaviour of StringBuffer, including capacities, growth steps and results
 * for null or empty arguments that callers may depend on. The tests go from construction and
 * growth through appending, replacing and searching to handing the storage block over to other
 * owners. Many cases concern embedded NUL bytes, arguments that point into the buffer's own block,
 * and near-identical methods that treat the same input differently. Changing one of the expected
 * numbers therefore means changing the allocation rule itself.
 */
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

static std::string str(const StringBuffer &sb)
{
    // Uses the stored length, so embedded NUL bytes are compared too.
    return std::string(sb.getString(), static_cast<size_t>(sb.getLength()));
}

TEST(StringBuffer, ConstructionCapacitiesAndSteps)
{
    StringBuffer d;
    EXPECT_EQ(d.getCapacity(), 202);
    EXPECT_EQ(d.getGrowStep(), 202);
    StringBuffer t("hello");
    // Five characters and the NUL, with no spare room.
    EXPECT_EQ(t.getCapacity(), 6);
    EXPECT_EQ(t.getGrowStep(), 200);
    // The cast picks the string constructor. Null gives an empty string with a small block of its
    // own.
    StringBuffer n(static_cast<const char *>(nullptr));
    EXPECT_EQ(n.getCapacity(), 4);
    EXPECT_EQ(n.getLength(), 0);
    StringBuffer bytes("a\0b", 3, 0);
    EXPECT_EQ(bytes.getLength(), 3);
    EXPECT_EQ(bytes.getGrowStep(), 200);
    // The unsigned literal selects the capacity constructor, which turns 0 into 200.
    StringBuffer c(0u);
    EXPECT_EQ(c.getCapacity(), 200);
    StringBuffer copy(bytes);
    EXPECT_TRUE(copy.equalsSb(bytes));
}

TEST(StringBuffer, GrowthRule)
{
    // A default buffer that receives 1000 bytes at once.
    StringBuffer sb;
    std::string k(1000, 'k');
    ASSERT_TRUE(sb.append(k.c_str()));
    // This is 1000 characters, the old step of 202 and 1 for the NUL. The new step of 601 is half
    // of 1203, rounded down.
    EXPECT_EQ(sb.getCapacity(), 1203);
    EXPECT_EQ(sb.getGrowStep(), 601);
    EXPECT_EQ(str(sb), k);

    // appendN grows to length + n + step, appendChar to length + step + 1.
    StringBuffer a("ab");
    ASSERT_TRUE(a.appendN("cdef", 4));
    // No extra byte is added for the NUL here; the step provides the room for it.
    EXPECT_EQ(a.getCapacity(), 2 + 4 + 200);
    StringBuffer b("ab");
    ASSERT_TRUE(b.appendChar('c'));
    EXPECT_EQ(b.getCapacity(), 2 + 200 + 1);

    // The step stops doubling at 500000.
    StringBuffer big;
    std::string chunk(100000, 'x');
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(big.append(chunk.c_str()));
    EXPECT_EQ(big.getGrowStep(), 500000);
    EXPECT_EQ(big.getLength(), 4000000);
}

TEST(StringBuffer, SizeLimitFailsWithoutTouchingMemory)
{
    StringBuffer sb("abc");
    // Adding the length of 3 would overflow an int. In the next case the sum is exactly INT_MAX,
    // which leaves no room for the NUL.
    EXPECT_FALSE(sb.ensureSpaceFor(INT_MAX));
    EXPECT_FALSE(sb.ensureSpaceFor(INT_MAX - 3));
    EXPECT_STREQ(sb.getString(), "abc");
    EXPECT_EQ(sb.getCapacity(), 4);
}

TEST(StringBuffer, AppendingNulBytes)
{
    StringBuffer sb;
    sb.appendN("ab\0\0", 4);
    EXPECT_EQ(sb.getLength(), 2);
    // Unlike appendN, a single appended NUL counts towards the length.
    sb.appendChar('\0');
    EXPECT_EQ(sb.getLength(), 3);
    sb.appendCharN('\0', 5);
    EXPECT_EQ(sb.getLength(), 2); // appendN drops every trailing NUL, also the earlier one
    sb.appendCharN('z', 3);
    EXPECT_STREQ(sb.getString(), "abzzz");
    sb.appendCharN('z', 0);
    sb.appendN(nullptr, 5);
    sb.append(nullptr);
    sb.append("");
    EXPECT_EQ(sb.getLength(), 5);
}

TEST(StringBuffer, SelfReferencingAppendsSetsAndPrepends)
{
    StringBuffer sb("abcdef");
    // Removes the spare room, so the next append has to move to a new block.
    sb.shrinkToFit();
    ASSERT_TRUE(sb.appendSb(sb)); // grows while reading its own block
    EXPECT_STREQ(sb.getString(), "abcdefabcdef");
    // The source is the second half of the same block, so it must not be cleared or freed before
    // it has been copied.
    ASSERT_TRUE(sb.setString(sb.getString() + 6));
    EXPECT_STREQ(sb.getString(), "abcdef");
    // The source "def" lies inside the text that has to move up to make room for it.
    ASSERT_TRUE(sb.prepend(sb.getString() + 3));
    EXPECT_STREQ(sb.getString(), "defabcdef");
    // The closing NUL of the source is overwritten by the copy, so the length has to be taken
    // first.
    ASSERT_TRUE(sb.append(sb.getString()));
    EXPECT_STREQ(sb.getString(), "defabcdefdefabcdef");
    EXPECT_TRUE(sb.setString(nullptr));
    EXPECT_EQ(sb.getLength(), 0);
}

TEST(StringBuffer, Replacing)
{
    struct Case { const char *text, *find, *repl; int count; const char *result; };
    const Case cases[] = {
        {"aaaa", "aa", "b", 2, "bb"},  {"aaa", "aa", "b", 1, "ba"},     {"abc", "x", "y", 0, "abc"},
        {"abc", "", "y", 0, "abc"},    {"a.b.c", ".", nullptr, 2, "abc"}, {"xyz", "xyz", "", 1, ""},
        {"1,2,3", ",", ", ", 2, "1, 2, 3"},
    };
    for (const Case &c : cases) {
        StringBuffer sb(c.text);
        // Matches are taken from the left without overlap, and inserted text is not searched
        // again: replacing "," with ", " ends after two. A null replacement deletes here, while
        // replaceFirstOccurrence below leaves the match in place.
        EXPECT_EQ(sb.replaceAllOccurrences(c.find, c.repl), c.count) << c.text;
        EXPECT_STREQ(sb.getString(), c.result) << c.text;
    }
    StringBuffer sb("one two one two");
    EXPECT_TRUE(sb.replaceFirstOccurrence("two", nullptr)); // found, left as it was
    EXPECT_STREQ(sb.getString(), "one two one two");
    EXPECT_TRUE(sb.replaceFirstOccurrence("one", "1"));
    EXPECT_TRUE(sb.replaceLastOccurrence("two", "2"));
    EXPECT_STREQ(sb.getString(), "1 two one 2");
    EXPECT_FALSE(sb.replaceFirstOccurrence("zzz", "x"));
    EXPECT_FALSE(sb.replaceLastOccurrence("", "x"));
    StringBuffer aaa("aaa");
    // Counting from the left, the one match is at 0. A search from the right would match at 1 and
    // give "ab".
    EXPECT_TRUE(aaa.replaceLastOccurrence("aa", "b")); // occurrences do not overlap
    EXPECT_STREQ(aaa.getString(), "ba");
    // The result is the length of the string, 11, not the 3 characters replaced.
    EXPECT_EQ(sb.replaceChar(' ', '_'), sb.getLength());
    EXPECT_STREQ(sb.getString(), "1_two_one_2");
    // Has no closing NUL, so the size has to come from the array type.
    const char set[5] = {'1', '2', 'o', 'w', 't'};
    sb.replaceCharsInSet(set, '#');
    EXPECT_STREQ(sb.getString(), "#_###_#ne_#");
    StringBuffer utf("größe/maß");
    EXPECT_TRUE(utf.replaceCharUtf8('/', '-'));
    EXPECT_STREQ(utf.getString(), "größe-maß");
}

TEST(StringBuffer, ComparingAndSearching)
{
    StringBuffer sb("abcd");
    StringBuffer empty;
    EXPECT_TRUE(empty.equals(nullptr));
    EXPECT_TRUE(empty.equalsIgnoreCase(nullptr));
    EXPECT_TRUE(sb.equalsIgnoreCase("ABCD"));
    EXPECT_TRUE(sb.equalsIgnoreCaseSb(StringBuffer("AbCd")));
    EXPECT_FALSE(sb.equalsSb(StringBuffer("abc")));
    EXPECT_EQ(sb.compare("abce"), -1);
    EXPECT_EQ(sb.compare("abc"), 1);
    // As a signed char 0xE9 would be negative and sort before 'a'.
    EXPECT_EQ(StringBuffer("\xe9").compare("a"), 1); // unsigned byte order
    EXPECT_TRUE(sb.endsWith(""));
    EXPECT_FALSE(sb.endsWith(nullptr));
    EXPECT_TRUE(sb.endsWith("cd"));
    EXPECT_FALSE(sb.endsWith("abcde"));
    EXPECT_FALSE(sb.beginsWith("abcde"));
    EXPECT_TRUE(sb.beginsWith(""));
    EXPECT_FALSE(sb.beginsWith(nullptr));
    EXPECT_TRUE(sb.beginsWithNoCase("AB"));
    EXPECT_TRUE(sb.containsSubstring(""));
    // Differs from containsSubstring, which finds the empty string everywhere.
    EXPECT_FALSE(sb.containsSubstringNoCase(""));
    EXPECT_TRUE(sb.containsSubstringNoCase("BC"));
    EXPECT_TRUE(sb.containsChar('\0'));
    EXPECT_FALSE(sb.containsChar('z'));

    StringBuffer out("x");
    int offset = -1;
    EXPECT_TRUE(sb.getBeforeSubstr("c", 1, offset, out));
    // The offset counts from the start index: "c" is at 2, the search began at 1. When nothing is
    // found it is set to 0.
    EXPECT_EQ(offset, 1);
    EXPECT_STREQ(out.getString(), "xb"); // appended, not assigned
    EXPECT_FALSE(sb.getBeforeSubstr("a", 1, offset, out));
    EXPECT_EQ(offset, 0);
    EXPECT_FALSE(sb.getBeforeSubstr("c", 4, offset, out));

    EXPECT_EQ(sb.charAt(3), 'd');
    EXPECT_EQ(sb.charAt(4), 0);
    EXPECT_EQ(sb.charAt(-1), 0);
    EXPECT_EQ(sb.lastChar(), 'd');
    EXPECT_EQ(empty.lastChar(), 0);
    EXPECT_EQ(StringBuffer("a\0a", 3, 0).countChar('a'), 2);
}

TEST(StringBuffer, StorageHandover)
{
    StringBuffer sb("text");
    int len = 0;
    char *block = sb.takeBuffer(&len);
    EXPECT_EQ(len, 4);
    EXPECT_STREQ(block, "text");
    // The caller owns the block after takeBuffer and releases it with freeBlock.
    StringBuffer::freeBlock(block);
    EXPECT_EQ(sb.getLength(), 0);
    EXPECT_EQ(sb.getCapacity(), 200);

    sb.append("more");
    StringBuffer::DetachedBlock d;
    sb.detachAndReset(d);
    EXPECT_EQ(d.length, 4);
    // The two ways of giving up the block differ: takeBuffer leaves a capacity of 200,
    // detachAndReset one of 202.
    EXPECT_EQ(sb.getCapacity(), 202);
    StringBuffer::freeBlock(d.data);

    DataBuffer db;
    db.append("abc", 4); // with its NUL
    sb.takeFromDb(db);
    EXPECT_STREQ(sb.getString(), "abc");
    EXPECT_EQ(sb.getGrowStep(), 1024);
    // The block has moved into the string, so the DataBuffer must not keep a pointer to it.
    EXPECT_EQ(db.getData(), nullptr);

    DataBuffer notText;
    notText.append("xyz", 3); // no NUL: copied, never adopted
    sb.takeFromDb(notText);
    EXPECT_STREQ(sb.getString(), "xyz");
    EXPECT_EQ(notText.getSize(), 3u);

    StringBuffer secret("pin 1234");
    // Still valid after secureClear, because the block is wiped in place and kept. The 8
    // characters become one NUL and 7 spaces.
    const char *p = secret.getString();
    secret.secureClear();
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(std::memcmp(p + 1, "       ", 7), 0);
    EXPECT_EQ(secret.getLength(), 0);
}
