/*
 * Runs the netlib streaming classes against known checksums, external tools and deliberate
 * failures. In the pipeline tests a stage pulls from a source or is fed by the stage before it,
 * and hands its bytes to a sink, which may itself be the next stage. Sources, work buffers and
 * sinks are wired up first, then the stages are added to a DataPipeline in flow order, and
 * runPipeline drives them to the end or to a failure. Checksums and byte counts are read back from
 * the stages afterwards.
 */
#include "netlib/NetTestUtil.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/DataPipeline.h"
#include "netlib/base/DataProcessor.h"
#include "netlib/base/FileDataSource.h"
#include "netlib/base/Logger.h"
#include "netlib/base/MemoryDataSource.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/base/OutputFile.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/StreamingBuffer.h"
#include "netlib/base/StringBuffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

using qbtest::logText;

namespace {

// A stage that fails on its second step.
class FailingStage : public DataProcessor {
public:
    // The first call returns 0 and the second -1, so the pipeline gets through one good step
    // before it meets the failure.
    int processStep(LogBase &) override { return ++steps >= 2 ? -1 : 0; }
    // Reports one held byte however many steps have run, so the stage never looks drained.
    int64_t getBufferedSize() override { return 1; }
    void endProcessing(LogBase &) override { ended = true; }
    int steps = 0;
    bool ended = false;
};

} // namespace

TEST(StreamingBuffer, WrapsAndHandsOutTwoRegions)
{
    StreamingBuffer sb;
    ASSERT_TRUE(sb.allocate(8));
    EXPECT_EQ(sb.put(reinterpret_cast<const unsigned char *>("abcdef"), 6), 6u);
    // Leaves 'f' at index 5 of the 8-byte ring. The next put fills indexes 6 and 7 with "12" and
    // wraps "34567" round to indexes 0 to 4, which is why the reader is given two regions.
    sb.consume(5);
    EXPECT_EQ(sb.put(reinterpret_cast<const unsigned char *>("1234567"), 7), 7u);
    EXPECT_EQ(sb.getFree(), 0u);
    const unsigned char *p1, *p2;
    uint32_t n1, n2;
    sb.getReadRegions(p1, n1, p2, n2);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p1), n1), "f12");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p2), n2), "34567");
    EXPECT_EQ(sb.put(reinterpret_cast<const unsigned char *>("x"), 1), 0u);
    // Asking for more than is held is no error: the 8 bytes go and the count stops at zero.
    sb.consume(100);
    EXPECT_EQ(sb.getUsed(), 0u);
    // An emptied buffer starts again at the front.
    EXPECT_EQ(sb.put(reinterpret_cast<const unsigned char *>("xyz"), 3), 3u);
    sb.getReadRegions(p1, n1, p2, n2);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p1), n1), "xyz");

    MemoryDataSink mem;
    mem.allocate(4);
    LogNull log;
    // False here does not mean that nothing was taken: 4 of the 6 bytes fit, are kept and count as
    // written.
    EXPECT_FALSE(mem.putSinkData(reinterpret_cast<const unsigned char *>("123456"), 6, log));
    EXPECT_EQ(mem.getBufferedSize(), 4);
    // Preset to a wrong value to show that the full sink stores 0 as well as returning false.
    uint32_t cap = 9;
    EXPECT_FALSE(mem.getSinkCapacity(cap));
    EXPECT_EQ(cap, 0u);
    EXPECT_EQ(mem.getTotalWritten(), 4);
}

TEST(DataPipeline, CrcStagesAndAdler32)
{
    Logger log;
    // One CRC stage over an empty source.
    {
        MemoryDataSource src;
        src.initializeMemSource(nullptr, 0, false);
        CrcProcessor crc;
        NullDataSink sink;
        crc.setSource(&src);
        crc.allocWorkBuffer(60000);
        crc.setSink(&sink);
        DataPipeline p;
        p.addProcessor(&crc);
        ASSERT_TRUE(p.runPipeline(nullptr, log));
        EXPECT_EQ(crc.getCrc(), 0u);
        EXPECT_TRUE(sink.isInputFinished());
    }
    // "abc" through one stage.
    {
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const unsigned char *>("abc"), 3, false);
        CrcProcessor crc;
        DataBuffer out;
        DataBufferSink sink;
        sink.setOutput(&out);
        crc.setSource(&src);
        crc.allocWorkBuffer(60000);
        crc.setSink(&sink);
        DataPipeline p;
        p.addProcessor(&crc);
        ASSERT_TRUE(p.runPipeline(nullptr, log));
        EXPECT_EQ(crc.getCrc(), 0x352441C2u);
        EXPECT_EQ(crc.getTotalIn(), 3);
        EXPECT_EQ(out.getSize(), 3u);
    }
    // Worked by hand, the low half is 1+97+98+99 = 295 = 0x127 and the high half is the sum of the
    // running values 98+196+295 = 589 = 0x24D.
    EXPECT_EQ(adler32Update(1, reinterpret_cast<const unsigned char *>("abc"), 3), 0x024D0127u);

    // Three stages over 1 MB of random bytes into a file: every stage and
    // the final sink agree with Python's zlib.crc32 and the copy is exact.
    qbtest::TempDir dir;
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    std::string data(1 << 20, '\0');
    for (char &c : data)
        c = static_cast<char>(rng());
    qbtest::writeFile(dir / "in", data);
    FileDataSource *src = FileDataSource::openFileSource((dir / "in").c_str(), log);
    ASSERT_NE(src, nullptr);
    CrcProcessor a, b, c;
    bool ok = false;
    OutputFile out((dir / "out").c_str(), ok, log);
    ASSERT_TRUE(ok);
    FileDataSink sink;
    sink.setOutput(&out);
    sink.setComputeCrc(true);
    unsigned char work[60000];
    // The first stage alone has a source and a work buffer. The other two live on what the stage
    // before them puts into them, so the setSink chain must match the order of the addProcessor
    // calls.
    a.setSource(src);
    a.setWorkBuffer(work, sizeof work);
    a.setSink(&b);
    b.setSink(&c);
    c.setSink(&sink);
    DataPipeline p;
    p.addProcessor(&a);
    p.addProcessor(&b);
    p.addProcessor(&c);
    ASSERT_TRUE(p.runPipeline(nullptr, log));
    // Closed before cmp, a separate process, reads the file by its path.
    out.closeFile();
    auto py = qbtest::run("python3 -c " + qbtest::shellQuote("import sys,zlib; print('%08X' % zlib.crc32(open(sys.argv[1],'rb').read()))") +
                          " " + qbtest::shellQuote(dir / "in"));
    char hex[16];
    for (CrcProcessor *s : {&a, &b, &c}) {
        // The newline matches the one that Python's print adds to the captured output.
        std::snprintf(hex, sizeof hex, "%08X\n", s->getCrc());
        EXPECT_EQ(py.out, hex) << s->getName();
        EXPECT_EQ(s->getTotalOut(), 1 << 20);
    }
    std::snprintf(hex, sizeof hex, "%08X\n", sink.getCrc());
    EXPECT_EQ(py.out, hex);
    EXPECT_EQ(src->getCrc(), a.getCrc());
    EXPECT_EQ(qbtest::run("cmp " + qbtest::shellQuote(dir / "in") + " " + qbtest::shellQuote(dir / "out")).exitCode, 0);
    EXPECT_STREQ(a.processorName(), "CrcProcessor");
    EXPECT_NE(std::string(a.getName()), std::string(b.getName()));
    // openFileSource hands the caller an object to delete. It goes last because its CRC is still
    // read above.
    delete src;
}

TEST(DataPipeline, FailuresStopTheRun)
{
    Logger log;
    FailingStage bad;
    NullDataSink sink;
    bad.setSink(&sink);
    DataPipeline p;
    p.addProcessor(&bad);
    EXPECT_FALSE(p.runPipeline(nullptr, log));
    // A failed run skips endProcessing, so a stage can't count on that call for its cleanup.
    EXPECT_FALSE(bad.ended);
    EXPECT_NE(logText(log).find("Data pipeline failure (1)"), std::string::npos);

    DataPipeline empty;
    EXPECT_FALSE(empty.runPipeline(nullptr, log));

    // A final sink whose output fails makes the stage fail.
    std::string data(100000, 'x');
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const unsigned char *>(data.data()), data.size(), false);
    CrcProcessor crc;
    crc.setSource(&src);
    crc.allocWorkBuffer(60000);
    FileDataSink fs;
    // An output without a buffer accepts no bytes, so the sink's very first write comes up short.
    OutputDataBuffer nowhere(nullptr);
    fs.setOutput(&nowhere);
    crc.setSink(&fs);
    DataPipeline q;
    q.addProcessor(&crc);
    EXPECT_FALSE(q.runPipeline(nullptr, log));
    EXPECT_TRUE(fs.writeFailed());
    EXPECT_FALSE(fs.putSinkData(reinterpret_cast<const unsigned char *>("a"), 1, log));

    ZipCryptParams params;
    params.m_cryptKind = 3;
    params.m_password.setString("secret");
    params.m_headerCrc = 0x1234;
    // The values land in the stage's own members, which are read directly below.
    crc.copyCryptParams(params);
    EXPECT_EQ(crc.m_cryptKind, 3);
    EXPECT_STREQ(crc.m_password.getString(), "secret");
    EXPECT_EQ(crc.m_headerCrc, 0x1234u);
}
