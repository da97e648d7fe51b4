/*
 * Pins the in-memory behaviour of DataBuffer against literal sizes and bytes: growth steps, the
 * 32-bit size limit, padding, cutting, searching, byte order and ownership of the block. The tests
 * build their own buffers and share no state, so their order does not matter. fillExactly brings a
 * buffer to the point where size equals capacity, so that the next append must grow; bytesOf
 * copies the content out for whole comparisons. Several tests carry one buffer through a chain of
 * calls, so a step added or moved changes what later lines expect.
 */
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static std::vector<unsigned char> bytesOf(const DataBuffer &db)
{
    return std::vector<unsigned char>(db.getData(), db.getData() + db.getSize());
}

// Fills a buffer to exactly its capacity with size bytes.
static void fillExactly(DataBuffer &db, uint32_t size)
{
    std::vector<unsigned char> v(size, 7);
    ASSERT_TRUE(db.appendExact(v.data(), size));
    ASSERT_EQ(db.getCapacity(), size);
}

TEST(DataBuffer, TieredGrowth)
{
    struct Case { uint32_t size, add, capacityAfter; };
    const Case cases[] = {
        {60000, 10, 110000},         // past 50000: grows by 50000
        {1000, 25000, 26000},        // below 50000, more than 20000: exactly the need
        {1000, 10, 21000},           // fewer: by 20000
        {150000, 10, 250000},        // past 100000: by 100000
        {60000, 60000, 120000},      // n not below the step reached: size + n
        {1500000, 10, 2500000},      // past 1000000: by 1000000
        {30000000, 10, 45000000},    // past twice the last tier: by half the size
    };
    for (const Case &c : cases) {
        DataBuffer db;
        // With no spare room left the append below has to grow: 60000 plus 10 takes the 50000 step
        // to 110000, while 60000 more exceeds that step and gives 120000.
        fillExactly(db, c.size);
        std::vector<unsigned char> more(c.add, 1);
        ASSERT_TRUE(db.append(more.data(), c.add));
        EXPECT_EQ(db.getCapacity(), c.capacityAfter) << c.size << " + " << c.add;
        EXPECT_EQ(db.getSize(), c.size + c.add);
    }
    DataBuffer one;
    // From empty, appendChar starts with 10000 bytes, whereas appendCharN adds the run on top:
    // 10000 + 5 = 10005.
    one.appendChar(1);
    EXPECT_EQ(one.getCapacity(), 10000u);
    DataBuffer run;
    run.appendCharN('x', 5);
    EXPECT_EQ(run.getCapacity(), 10005u);
    // Byte by byte, a large buffer grows by half its size too.
    DataBuffer bytes;
    fillExactly(bytes, 100000);
    bytes.appendChar(1);
    EXPECT_EQ(bytes.getCapacity(), 150000u);
}

TEST(DataBuffer, SizeLimitFailsWithoutTouchingMemory)
{
    // A borrowed block that claims almost 4 GB: nothing may be written past it.
    unsigned char tiny[4] = {1, 2, 3, 4};
    DataBuffer db;
    // Adding 32 to 0xFFFFFFF0 would wrap to 16 in 32 bits and seem to fit, so the four calls must
    // refuse before they copy.
    db.borrowData(tiny, 0xFFFFFFF0u);
    unsigned char more[32] = {};
    EXPECT_FALSE(db.append(more, 32));
    EXPECT_FALSE(db.appendCharN(0, 32));
    EXPECT_FALSE(db.appendExact(more, 32));
    EXPECT_FALSE(db.prepend(more, 32));
    EXPECT_EQ(db.getSize(), 0xFFFFFFF0u);
    db.borrowData(tiny, 4); // back to the truth before the buffer goes
}

TEST(DataBuffer, Padding)
{
    // added is the expected number of pad bytes; a lastValue of -1 leaves the last byte unchecked.
    struct Case { uint32_t size; int scheme, block; uint32_t added; int lastValue; };
    // Under schemes 0 and 1 a full block gains another whole one, 16 to 32, so that there is a
    // count to read back; schemes 2 and 3 add nothing to it. Block 12 pads as 16 does, 13 + 3 =
    // 16, and the unknown scheme 9 succeeds without adding.
    const Case cases[] = {
        {16, 0, 16, 16, 16}, {13, 0, 16, 3, 3}, {13, 0, 12, 3, 3}, {5, 0, 8, 3, 3}, {8, 0, 8, 8, 8},
        {13, 1, 16, 3, 3},   {16, 1, 16, 16, 16}, {13, 2, 16, 3, -1}, {16, 2, 16, 0, -1},
        {13, 3, 16, 3, 0},   {16, 3, 16, 0, -1}, {13, 4, 16, 3, 0x20}, {13, 9, 16, 0, -1},
    };
    for (const Case &c : cases) {
        DataBuffer db;
        db.appendCharN('a', c.size);
        ASSERT_TRUE(db.appendPadding(c.scheme, c.block));
        EXPECT_EQ(db.getSize(), c.size + c.added) << "scheme " << c.scheme << " size " << c.size;
        if (c.lastValue >= 0) {
            EXPECT_EQ(db.lastByte(), c.lastValue);
        }
        if (c.scheme == 0 && c.added) {
            for (uint32_t i = c.size; i < db.getSize(); ++i)
                EXPECT_EQ(db.getData()[i], c.added);
        }
        LogNull log;
        // These two schemes end in the pad count, from which the old size can be found again.
        if (c.scheme <= 1) {
            EXPECT_TRUE(db.unpad(c.scheme, c.block, log));
            EXPECT_EQ(db.getSize(), c.size);
        }
    }
    DataBuffer bogus;
    bogus.appendChar(200); // claims more padding than there is
    LogNull log;
    bogus.unpad(0, 16, log);
    EXPECT_EQ(bogus.getSize(), 0u);
}

TEST(DataBuffer, RemovingAndSearching)
{
    DataBuffer db;
    db.append("abcdefgh", 8);
    // An offset past the end removes nothing, and a count past the end is cut to what is there:
    // from offset 5 of 8, three bytes go, not ten.
    db.removeChunk(9, 1);
    EXPECT_EQ(db.getSize(), 8u);
    db.removeChunk(5, 10);
    EXPECT_EQ(db.getSize(), 5u);
    db.removeChunk(1, 2);
    EXPECT_TRUE(db.equalsBytes("ade", 3));
    db.removeFront(1);
    EXPECT_TRUE(db.equalsBytes("de", 2));
    db.removeFront(9);
    EXPECT_EQ(db.getSize(), 0u);

    DataBuffer empty;
    EXPECT_TRUE(empty.equalsBytes(nullptr, 0));
    EXPECT_TRUE(empty.equals(DataBuffer()));
    EXPECT_EQ(empty.getDataAt(0), nullptr);
    EXPECT_EQ(empty.findBytes("a", 1), nullptr);
    EXPECT_EQ(empty.firstByte(), 0);

    db.append("xxabcab\0\0", 9);
    bool found = false;
    // The text stands at 2 and at 5, and the first place wins. Absence is read from found, not
    // from the returned position.
    EXPECT_EQ(db.indexOf("ab", 2, found), 2u);
    EXPECT_TRUE(found);
    db.indexOf("zz", 2, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(db.findBytes("xxabcab\0\0\0", 10), nullptr);
    EXPECT_EQ(db.sizeWithoutTrailingNuls(), 7u);
    EXPECT_EQ(*db.getDataAt(8), 0);
    EXPECT_EQ(db.getDataAt(9), nullptr);
    EXPECT_TRUE(db.is7bit());
    db.appendChar(0x80);
    EXPECT_FALSE(db.is7bit());
    EXPECT_FALSE(db.equalsBytes(nullptr, db.getSize()));
}

TEST(DataBuffer, ByteOrderOperations)
{
    struct Case { std::vector<unsigned char> in, out; };
    // Whole groups of four are reversed, and a tail of two or three is reversed as its own group:
    // 5 6 7 becomes 7 6 5.
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6}, {4, 3, 2, 1, 6, 5}},
        {{1, 2, 3, 4, 5, 6, 7}, {4, 3, 2, 1, 7, 6, 5}},
        {{1, 2, 3, 4, 5}, {4, 3, 2, 1, 5}},
    };
    for (const Case &c : cases) {
        DataBuffer db;
        db.append(c.in.data(), static_cast<uint32_t>(c.in.size()));
        db.swapBytes32();
        EXPECT_EQ(bytesOf(db), c.out);
    }
    DataBuffer db;
    std::vector<unsigned char> v41(41, 1);
    EXPECT_FALSE(db.appendWithByteOrder(false, v41.data(), 41));
    EXPECT_EQ(db.getSize(), 0u);
    // On a little-endian host x lies in memory as 44 33 22 11, and false asks for the most
    // significant byte first. Reading back with the same flag undoes the swap.
    uint32_t x = 0x11223344;
    ASSERT_TRUE(db.appendWithByteOrder(false, &x, 4));
    EXPECT_EQ(bytesOf(db), (std::vector<unsigned char>{0x11, 0x22, 0x33, 0x44}));
    unsigned char out[4];
    ASSERT_TRUE(db.getBytesWithByteOrder(false, 0, 4, out));
    EXPECT_EQ(std::memcmp(out, &x, 4), 0);
    EXPECT_FALSE(db.getBytesWithByteOrder(true, 1, 4, out));
    db.reverseBytes();
    EXPECT_EQ(db.firstByte(), 0x44);
    EXPECT_EQ(db.lastByte(), 0x11);
}

TEST(DataBuffer, OwnershipModes)
{
    unsigned char caller[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    {
        DataBuffer b;
        b.borrowData(caller, 8);
        EXPECT_TRUE(b.isBorrowed());
        b.appendChar(9); // growth copies into a block of its own
        EXPECT_FALSE(b.isBorrowed());
        EXPECT_EQ(b.getSize(), 9u);
        b.getData()[0] = 99;
    }
    EXPECT_EQ(caller[0], 1);
    {
        DataBuffer b;
        b.borrowData(caller, 8);
    } // destroyed: the caller's block untouched
    EXPECT_EQ(caller[7], 8);

    // The block passes from owner to taker, out through releaseData and into adopt. It has one
    // holder at a time, so the test itself must not free it.
    auto *block = static_cast<unsigned char *>(std::malloc(3));
    std::memcpy(block, "xyz", 3);
    DataBuffer owner(block, 3);
    DataBuffer taker;
    taker.append("old", 3);
    taker.takeFrom(owner);
    EXPECT_EQ(owner.getData(), nullptr);
    EXPECT_TRUE(taker.equalsBytes("xyz", 3));
    unsigned char *released = taker.releaseData();
    EXPECT_EQ(taker.getCapacity(), 0u);
    DataBuffer adopt;
    adopt.takeOwnership(released, 3);
    EXPECT_TRUE(adopt.equalsBytes("xyz", 3));
    adopt.takeDataOrClear(nullptr);
    EXPECT_EQ(adopt.getSize(), 0u);

    DataBuffer ensured;
    ASSERT_NE(ensured.getDataEnsured(), nullptr);
    EXPECT_EQ(ensured.getCapacity(), 4u);
    EXPECT_EQ(ensured.getSize(), 0u);
}

TEST(DataBuffer, AppendsAndXor)
{
    DataBuffer db;
    EXPECT_TRUE(db.append(nullptr, 5));
    EXPECT_TRUE(db.appendStr(nullptr));
    EXPECT_EQ(db.appendUtf8Char(0x41), 1);
    EXPECT_EQ(db.appendUtf8Char(0xE9), 2);
    EXPECT_EQ(db.appendUtf8Char(0x20AC), 3);
    EXPECT_EQ(db.appendUtf8Char(0xD83D), 0); // half a surrogate pair is no character
    EXPECT_TRUE(db.equalsBytes("A\xC3\xA9\xE2\x82\xAC", 6));
    // Six bytes keep a capacity of 10, so appending the buffer to itself needs 12 and replaces the
    // very block it reads from.
    db.shrinkToFit();
    EXPECT_EQ(db.getCapacity(), 10u);
    EXPECT_TRUE(db.append(db.getData(), db.getSize())); // its own bytes, across a growth
    EXPECT_EQ(db.getSize(), 12u);
    // The source moves while prepend makes room. Read after the shift by two, offset 10 would hold
    // 0xA9 instead of 0x82.
    db.prepend(db.getData() + 10, 2);
    EXPECT_EQ(db.getSize(), 14u);
    EXPECT_EQ(db.firstByte(), 0x82);

    DataBuffer range;
    range.appendRange(db, 12, 100);
    EXPECT_EQ(range.getSize(), 2u);
    range.appendRange(db, 14, 1);
    EXPECT_EQ(range.getSize(), 2u);

    DataBuffer a, b, x;
    a.append("\x0f\xf0", 2);
    b.append("\xff\xff", 2);
    ASSERT_TRUE(x.setXor(a, b));
    EXPECT_TRUE(x.equalsBytes("\xf0\x0f", 2));
    ASSERT_TRUE(a.setXor(a, b)); // into one of its inputs
    EXPECT_TRUE(a.equals(x));
    b.appendChar(0);
    EXPECT_FALSE(x.setXor(a, b));

    StringBuffer hex;
    // Still the earlier result: the refused XOR of two and three bytes left x as it was.
    x.appendHexTo(hex);
    EXPECT_STREQ(hex.getString(), "F00F");

    DataBuffer secret;
    secret.append("key!", 4);
    // The old block is read through p after the clear, so secureClear has to wipe the bytes and
    // keep the block allocated.
    const unsigned char *p = secret.getData();
    secret.secureClear();
    EXPECT_EQ(std::memcmp(p, "\0\0\0\0", 4), 0);
}
