/*
 * Exercises the byte streams of netlib from both ends: outputs to memory and to files, sources
 * that read, seek and scan for signatures, the delimiter search over a receiving connection, and
 * the bit cursor of CircBuf. Most tests use small literal data whose offsets can be followed by
 * hand. Sources copy into outputs through copyToOutput and copyNToOutput, where a ProgressMonitor
 * may stop the transfer. For readUntilMatch, scripted subclasses play the peer, and bytes left
 * after a match go back into the look-ahead buffer for the next call.
 */
#include "netlib/NetTestUtil.h"

#include "netlib/base/CircBuf.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/FileDataSource.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/Logger.h"
#include "netlib/base/MemoryDataSource.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/base/OutputFile.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/ReadUntilMatchSrc.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnHandle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using qbtest::logText;
using qbtest::str;

namespace {

// Asks for an abort at every percentage from the given one upwards, so a monitor using it stops at
// its first report at or above that mark.
class AbortAt : public ProgressEvent {
public:
    explicit AbortAt(int pct) : m_pct(pct) {}
    void PercentDone(int pct, bool *abort) override { *abort = pct >= m_pct; }

private:
    int m_pct;
};

} // namespace

TEST(OutputDataBuffer, AppendsSeeksAndFills)
{
    LogNull log;
    DataBuffer db;
    db.append("abc", 3);
    // Writing starts at the end of what the buffer already holds, so "de" lands behind "abc".
    OutputDataBuffer out(&db);
    EXPECT_EQ(out.writeBytes("de", 1, 2, log), 2u);
    EXPECT_EQ(str(db), "abcde");
    // An empty write and a null pointer both return 0, the same value as a failed write, so
    // callers must know whether they asked for any bytes.
    EXPECT_EQ(out.writeBytes("xx", 1, 0, log), 0u);
    EXPECT_EQ(out.writeBytes(nullptr, 1, 2, log), 0u);
    EXPECT_TRUE(out.seekAbsolute(1, log));
    // The result counts items, not bytes: 3 items of 2 bytes. The 6 bytes cover offsets 1 to 6, so
    // the buffer grows from 5 to 7 bytes.
    EXPECT_EQ(out.writeBytes("ZZZZZZ", 2, 3, log), 3u); // overwrites and runs past the end
    EXPECT_EQ(str(db), "aZZZZZZ");
    EXPECT_EQ(out.getPosition(), 7);

    DataBuffer gap;
    OutputDataBuffer g(&gap);
    // Seeking past the end is allowed. The write that follows leaves offsets 0 to 9 filled with
    // zero bytes.
    EXPECT_TRUE(g.seekAbsolute(10, log));
    EXPECT_EQ(g.writeBytes("hi", 1, 2, log), 2u);
    EXPECT_EQ(str(gap), std::string(10, '\0') + "hi");
    // A memory position has to fit in 32 bits, and 1LL << 32 is the first value that does not. The
    // refusal is not counted as a failure of the output: hasFailed is still false below.
    EXPECT_FALSE(g.seekAbsolute(1LL << 32, log));
    EXPECT_TRUE(g.seekToEnd(log));
    EXPECT_TRUE(g.writeLittleEndianUInt32(0x04030201, log));
    // The low byte comes first whatever the byte order of the host. The 4 bytes start at 12,
    // behind the gap of 10 and "hi".
    EXPECT_EQ(str(gap).substr(12), "\x01\x02\x03\x04");
    StringBuffer name;
    g.typeName(name);
    EXPECT_STREQ(name.getString(), "memory");
    StringBuffer empty;
    // Writing an empty string succeeds, and the monitor may be null.
    EXPECT_TRUE(g.writeSb(empty, nullptr, log));
    DataBuffer copy;
    g.copyTo(copy);
    EXPECT_EQ(copy.getSize(), 16u);
    // The reset empties the caller's DataBuffer itself, not just the position within it.
    EXPECT_TRUE(g.resetOutput(log));
    EXPECT_EQ(gap.getSize(), 0u);
    EXPECT_EQ(g.getDataBuffer(), &gap);
    EXPECT_FALSE(g.hasFailed());

    OutputDataBuffer none(nullptr);
    EXPECT_EQ(none.writeBytes("a", 1, 1, log), 0u);
    EXPECT_FALSE(none.seekToEnd(log));
}

TEST(OutputFile, WritesAbortsAndResets)
{
    qbtest::TempDir dir;
    Logger log;
    const std::string f = dir / "out.bin";
    qbtest::writeFile(f, "old content that must go");
    bool ok = false;
    {
        // Opening for writing discards the old content, which is longer than the new and would
        // otherwise show behind it.
        OutputFile out(f.c_str(), ok, log);
        ASSERT_TRUE(ok);
        EXPECT_EQ(out.writeBytes("abc", 1, 3, log), 3u);
        // Two items of 2 bytes give a result of 2, while the position moves by 4, from 3 to 7.
        EXPECT_EQ(out.writeBytes64("defg", 2, 2, nullptr, log), 2u);
        EXPECT_EQ(out.getPosition(), 7);
        EXPECT_EQ(out.writeBytes("x", 1, 0, log), 0u);
        StringBuffer name;
        out.typeName(name);
        EXPECT_EQ(std::string(name.getString()), "file: " + f);
        // An abort answered by the monitor stops before any byte is written.
        AbortAt sink(50);
        ProgressMonitor pm(&sink, 10);
        // All 10 of the expected 10 bytes would be 100 percent, above the limit of 50. The
        // position and size of 7 checked below confirm that nothing was written.
        EXPECT_EQ(out.writeWithMonitor("0123456789", 1, 10, &pm, log), 0u);
        EXPECT_NE(logText(log).find("Aborted by application."), std::string::npos);
        EXPECT_TRUE(out.seekAbsolute(1, log));
        EXPECT_EQ(out.writeBytes("B", 1, 1, log), 1u);
        // Moves back behind the last byte after the one-byte overwrite at offset 1.
        EXPECT_TRUE(out.seekToEnd(log));
        EXPECT_EQ(out.getPosition(), 7);
        EXPECT_EQ(out.fileSize64(log), 7);
    }
    // Read after the block has ended, when the OutputFile has been destroyed.
    EXPECT_EQ(qbtest::readFile(f), "aBcdefg");

    OutputFile *app = OutputFile::openForAppend(f.c_str(), log);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->writeBytes("++", 1, 2, log), 2u);
    // Even on a file opened for append, the reset drops the old content and the "++" just written,
    // so "new" is all that remains.
    EXPECT_TRUE(app->resetOutput(log));
    EXPECT_EQ(app->getPosition(), 0);
    EXPECT_EQ(app->writeBytes("new", 1, 3, log), 3u);
    delete app;
    EXPECT_EQ(qbtest::readFile(f), "new");

    OutputFile bare;
    StringBuffer name;
    bare.typeName(name);
    EXPECT_STREQ(name.getString(), "file");
    // Missing parent directories are not created; the open fails with a null pointer.
    EXPECT_EQ(OutputFile::createFileForWriting((dir / "no/such/dir/f").c_str(), log), nullptr);
}

TEST(DataSources, MemoryReadsSeeksAndSignatures)
{
    LogNull log;
    const unsigned char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MemoryDataSource src;
    src.initializeMemSource(data, 10, false);
    unsigned char buf[4];
    uint32_t n = 0;
    std::vector<uint32_t> sizes;
    // Ten bytes in steps of 4 come as 4, 4 and 2. After that the memory source returns false,
    // unlike FileDataSource::getNextChunk, which returns true with a count of 0 at the end.
    while (src.getNextChunk(buf, 4, n, log))
        sizes.push_back(n);
    EXPECT_EQ(sizes, (std::vector<uint32_t>{4, 4, 2}));
    EXPECT_TRUE(src.endOfStream());
    EXPECT_EQ(src.getNumBytesConsumed(), 10);
    EXPECT_TRUE(src.seekAbsolute(5, log));
    // Relative seeks are clamped to the data and still succeed: 5 - 100 becomes 0, and 0 + 100
    // becomes 10.
    EXPECT_TRUE(src.seekRelative(-100, log));
    EXPECT_EQ(src.getPosition(), 0);
    EXPECT_TRUE(src.seekRelative(100, log));
    EXPECT_EQ(src.getPosition(), 10);

    const unsigned char sig[] = "....xx.PK\x03\x04rest";
    MemoryDataSource s2;
    // Leaves out the literal's closing NUL.
    s2.initializeMemSource(sig, sizeof sig - 1, true);
    int64_t skipped = -1;
    // The number is the signature read as a little-endian word, so the bytes looked for are 50 4B
    // 03 04, "PK\x03\x04". Seven bytes come before it, and the position ends just behind it, at 7
    // + 4 = 11.
    ASSERT_TRUE(s2.findSignature(0x04034b50, skipped, log));
    EXPECT_EQ(skipped, 7);
    EXPECT_EQ(s2.getPosition(), 11);
    // A failed search uses up the rest of the data, which is why the CRC below covers the whole
    // block.
    EXPECT_FALSE(s2.findSignature(0x04034b50, skipped, log));
    EXPECT_EQ(s2.getCrc(), ZipCRC::getCRC(sig, sizeof sig - 1, nullptr));

    // Asked for its own block, the source hands it over without copying.
    MemoryDataSource s3;
    s3.initializeMemSource(data, 10, false);
    // The array is const, so writing through this pointer would be undefined behaviour. The source
    // has to recognise its own address and leave the bytes alone.
    ASSERT_TRUE(s3.getNextChunk(const_cast<unsigned char *>(data), 10, n, log));
    EXPECT_EQ(n, 10u);
    EXPECT_FALSE(s3.getNextChunk(const_cast<unsigned char *>(data), 10, n, log));

    // copyNToOutput stops at the source's end.
    std::string big(30000, 'q');
    MemoryDataSource s4;
    s4.initializeMemSource(reinterpret_cast<const unsigned char *>(big.data()), big.size(), false);
    DataBuffer db;
    OutputDataBuffer out(&db);
    // Running out early still returns true, so a caller that needs the full count must check how
    // much arrived.
    EXPECT_TRUE(s4.copyNToOutput(out, 50000, nullptr, log));
    EXPECT_EQ(db.getSize(), 30000u);
    s4.rewind();
    db.clear();
    // The output keeps a write position of its own, so clearing the buffer is not enough to start
    // over.
    out.resetOutput(log);
    EXPECT_TRUE(s4.copyNToOutput(out, 12345, nullptr, log));
    EXPECT_EQ(db.getSize(), 12345u);
    EXPECT_TRUE(s4.discard(100, log));
    // The discarded bytes count towards the position: 12345 + 100.
    EXPECT_EQ(s4.getPosition(), 12445);
}

TEST(DataSources, FileReadsEndsAndSignatures)
{
    qbtest::TempDir dir;
    Logger log;
    qbtest::writeFile(dir / "empty", "");
    FileDataSource *src = FileDataSource::openFileSource((dir / "empty").c_str(), log);
    ASSERT_NE(src, nullptr);
    unsigned char buf[64];
    // Preset to a nonzero value to show that the call stores the count of 0.
    uint32_t n = 99;
    EXPECT_TRUE(src->getNextChunk(buf, sizeof buf, n, log));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(src->endOfStream());
    EXPECT_TRUE(src->getNextChunk(buf, sizeof buf, n, log));
    delete src;
    src = FileDataSource::openFileSource((dir / "empty").c_str(), log);
    // On the same empty file getNextChunk2 returns false where getNextChunk returned true. A loop
    // built on getNextChunk has to test the count or endOfStream to finish.
    EXPECT_FALSE(src->getNextChunk2(buf, sizeof buf, n, log));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(src->getNextChunk(nullptr, 4, n, log));
    EXPECT_FALSE(src->getNextChunk(buf, 0, n, log));
    EXPECT_NE(logText(log).find("zero-size buffer passed to get-next-chunk."), std::string::npos);
    delete src;
    EXPECT_EQ(FileDataSource::openFileSource((dir / "missing").c_str(), log), nullptr);

    // A signature straddling the scan's 20,000-byte refill is found.
    std::string data(19998, 'a');
    data += "PK\x05\x06";
    data += "tail";
    qbtest::writeFile(dir / "sig", data);
    src = FileDataSource::openFileSource((dir / "sig").c_str(), log);
    int64_t skipped = 0;
    ASSERT_TRUE(src->findSignature(0x06054b50, skipped, log));
    EXPECT_EQ(skipped, 19998);
    // The position is just behind the signature, 19998 + 4, although the scan may have read
    // further. The next read must therefore start with "tail".
    EXPECT_EQ(src->getPosition(), 20002);
    ASSERT_TRUE(src->getNextChunk(buf, sizeof buf, n, log));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), n), "tail");
    // Reading "tail" reached the end at 20006, and going back 4 returns to 20002.
    EXPECT_TRUE(src->seekRelative(-4, log));
    EXPECT_EQ(src->getPosition(), 20002);
    EXPECT_EQ(src->getFileSize64(log), 20006);
    src->rewind();
    EXPECT_FALSE(src->findSignature(0x01020304, skipped, log));
    delete src;

    // A borrowed handle may not seek backwards.
    TesvarnHandle h;
    ASSERT_TRUE(FileSys::openHandleForRead((dir / "sig").c_str(), h, log));
    FileDataSource borrowed;
    borrowed.setHandleNotOwned(&h);
    EXPECT_FALSE(borrowed.seekRelative(-1, log));
    EXPECT_TRUE(borrowed.seekRelative(10, log));

    // The file source copies to an output with its running CRC.
    src = FileDataSource::openFileSource((dir / "sig").c_str(), log);
    DataBuffer db;
    OutputDataBuffer out(&db);
    ASSERT_TRUE(src->copyToOutput(out, nullptr, log));
    EXPECT_EQ(str(db), data);
    EXPECT_EQ(src->getCrc(), ZipCRC::getCRC(reinterpret_cast<const unsigned char *>(data.data()),
                                            static_cast<uint32_t>(data.size()), nullptr));
    // The 19998 filler bytes, the 4-byte signature and the 4 bytes of "tail".
    EXPECT_EQ(src->getNumBytesConsumed(), 20006);
    delete src;

    // An abort from the monitor stops the copy and says so.
    src = FileDataSource::openFileSource((dir / "sig").c_str(), log);
    AbortAt sink(50);
    ProgressMonitor pm(&sink, 20006);
    db.clear();
    out.resetOutput(log);
    // The result is false even though the output may already hold part of the data.
    EXPECT_FALSE(src->copyToOutput(out, &pm, log));
    EXPECT_NE(logText(log).find("Copy-to-output aborted in application event callback."), std::string::npos);
    delete src;
}

namespace {

// Delivers scripted blocks, one per receive.
class ScriptedSource : public ReadUntilMatchSrc {
public:
    DataBuffer *getLookAheadBuffer() override { return &ahead; }
    // The limits passed in are ignored. Once the script is used up it fails without setting a
    // status flag, like a plain receive error.
    bool receiveBytes(DataBuffer &out, uint32_t, uint32_t, uint32_t, ProgressMonitor *, ReceiveStatus &,
                      LogBase &) override
    {
        // Counted before the check, so a receive that fails is included.
        ++receives;
        if (next >= blocks.size())
            return false;
        out.append(blocks[next].data(), static_cast<uint32_t>(blocks[next].size()));
        ++next;
        return true;
    }
    bool isConnected(LogBase &, bool) override { return connected; }

    DataBuffer ahead;
    std::vector<std::string> blocks;
    size_t next = 0;
    int receives = 0;
    bool connected = true;
};

// A peer that sends the same bytes for ever.
class EndlessSource : public ScriptedSource {
public:
    // Adds 100000 bytes per call and never a delimiter, so nothing but the caller's limit can end
    // the search.
    bool receiveBytes(DataBuffer &out, uint32_t, uint32_t, uint32_t, ProgressMonitor *, ReceiveStatus &,
                      LogBase &) override
    {
        ++receives;
        return out.appendCharN('a', 100000);
    }
};

} // namespace

TEST(ReadUntilMatch, LinesLookAheadAndLimits)
{
    Logger log;
    StringBuffer crlf("\r\n");
    StringBuffer line;
    ReceiveStatus st;

    ScriptedSource s;
    s.ahead.append("first\r\nsecond part", 18);
    ASSERT_TRUE(s.readUntilMatch(crlf, line, 0, 0, 0, nullptr, log, st));
    EXPECT_STREQ(line.getString(), "first\r\n");
    // The line was complete in the look-ahead buffer, so the connection was not touched.
    EXPECT_EQ(s.receives, 0);
    EXPECT_EQ(str(s.ahead), "second part");

    // The delimiter arrives split over two blocks.
    s.blocks = {" and more\r", "\nthird\r\n"};
    // The "\r" ends one block and the "\n" begins the next, so the search has to cover the join.
    // The result replaces the previous line and starts with the "second part" left over from the
    // first call.
    ASSERT_TRUE(s.readUntilMatch(crlf, line, 0, 0, 0, nullptr, log, st));
    EXPECT_STREQ(line.getString(), "second part and more\r\n");
    EXPECT_EQ(str(s.ahead), "third\r\n");

    ScriptedSource gone;
    gone.connected = false;
    EXPECT_FALSE(gone.readUntilMatch(crlf, line, 0, 0, 0, nullptr, log, st));
    EXPECT_TRUE(st.notConnected);

    ScriptedSource dry;
    dry.blocks = {"no end"};
    EXPECT_FALSE(dry.readUntilMatch(crlf, line, 0, 0, 0, nullptr, log, st));
    // One receive delivers the block and a second one fails. The text without an end is not passed
    // off as a line.
    EXPECT_EQ(dry.receives, 2);

    // A receive that reports the second or third status flag stops the search.
    class Stopping : public ScriptedSource {
    public:
        bool receiveBytes(DataBuffer &out, uint32_t, uint32_t, uint32_t, ProgressMonitor *, ReceiveStatus &st,
                          LogBase &) override
        {
            st.flag3 = true;
            // The delimiter is present on purpose: the flag must win over a match that is already
            // in the data.
            return out.append("x\r\n", 3);
        }
    } stopping;
    EXPECT_FALSE(stopping.readUntilMatch(crlf, line, 0, 0, 0, nullptr, log, st));
    EXPECT_TRUE(st.flag3);

    // A peer that never sends the delimiter is cut off at the limit.
    EndlessSource endless;
    EXPECT_FALSE(endless.readUntilMatch(crlf, line, 0, 0, 0, nullptr, log, st, 1000000));
    // Ten receives reach the limit of 1000000 bytes and an eleventh passes it, so 12 leaves a
    // little room.
    EXPECT_LE(endless.receives, 12);
    EXPECT_NE(logText(log).find("Delimiter not found within the size limit."), std::string::npos);
    // The line held text from an earlier match. The failed search has emptied it.
    EXPECT_EQ(line.getLength(), 0);
}

namespace {

// Reads the stream bit by bit the way the inflater does: 16-bit units, low bit first.
uint32_t bitsAt(const std::string &data, size_t bitPos, int n)
{
    // Bit 0 of each byte comes first, and bits past the end read as 0. For the bytes 01 02, bitPos
    // 8 and n 2, the bits are 0 and 1, so the result is 2.
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        const size_t b = bitPos + i;
        if (b / 8 < data.size() && (static_cast<unsigned char>(data[b / 8]) >> (b % 8) & 1))
            v |= 1u << i;
    }
    return v;
}

} // namespace

TEST(CircBuf, ChunksAndTheBitCursor)
{
    CircBuf cb;
    EXPECT_TRUE(cb.appendChunk(reinterpret_cast<const unsigned char *>("\x01\x02\x03"), 3));
    EXPECT_FALSE(cb.hasAtLeastN(1)); // a short chunk waits
    EXPECT_TRUE(cb.appendChunk(reinterpret_cast<const unsigned char *>("\x04\x05\x06\x07\x08"), 5));
    uint32_t avail = 0;
    EXPECT_TRUE(cb.hasAtLeast(8, avail));
    // The available count is stored even when the answer is false.
    EXPECT_FALSE(cb.hasAtLeast(9, avail));
    EXPECT_EQ(avail, 8u);
    // The first four bytes form the word with the lowest byte first, although they came in two
    // chunks.
    EXPECT_EQ(cb.peekWord(), 0x04030201u);
    EXPECT_TRUE(cb.appendChunk(nullptr, 0));
    cb.reset();
    // After the reset there is nothing to consume, and peeking gives 0 rather than old data.
    EXPECT_FALSE(cb.consumeBits(1));
    EXPECT_EQ(cb.peekWord(), 0u);

    // Random data in random chunk sizes reads back exactly through the cursor.
    std::mt19937 rng(7);
    std::string data(5000, '\0');
    for (char &c : data)
        c = static_cast<char>(rng());
    CircBuf q;
    size_t fed = 0;
    size_t bit = 0;
    while (fed < data.size() || bit + 32 <= data.size() * 8) {
        // Keep some input queued ahead of the cursor, as the inflater does.
        while (fed < data.size() && fed * 8 < bit + 64 * 8) {
            const size_t n = std::min<size_t>(1 + rng() % 9, data.size() - fed);
            ASSERT_TRUE(q.appendChunk(reinterpret_cast<const unsigned char *>(data.data() + fed),
                                      static_cast<uint32_t>(n)));
            fed += n;
        }
        if (bit + 32 > data.size() * 8)
            break;
        // peekWord starts at the 16-bit unit holding the cursor, not at the cursor itself. At bit
        // 37 the unit starts at bit 32, the word covers bits 32 to 63, and bitOffset is 5.
        const size_t unit = bit / 16 * 16;
        const uint32_t word = q.peekWord();
        ASSERT_EQ(word, bitsAt(data, unit, 32)) << "at bit " << bit;
        ASSERT_EQ(q.bitOffset(), bit % 16);
        const int n = 1 + static_cast<int>(rng() % 13);
        // Stops while a full 32-bit word still lies ahead of the new cursor, so the comparison
        // never depends on what follows the data.
        if (bit + n + 32 > data.size() * 8)
            break;
        q.consumeBits(static_cast<uint32_t>(n));
        bit += n;
    }
    // Guards against a loop that ends early and so checks very little. Of the 40000 bits, normally
    // fewer than 50 are left over.
    EXPECT_GT(bit, 30000u);
}
