// A 3 GB sparse file through the pipeline: progress totals, an exact copy,
// and an abort from the progress callback.
#include "TestUtil.h"

#include "netlib/base/DataPipeline.h"
#include "netlib/base/DataProcessor.h"
#include "netlib/base/FileDataSource.h"
#include "netlib/base/Logger.h"
#include "netlib/base/OutputFile.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/StringBuffer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kSize = 3LL << 30;

class Percents : public ProgressEvent {
public:
    void PercentDone(int pct, bool *abort) override
    {
        seen.push_back(pct);
        *abort = abortAt >= 0 && pct >= abortAt;
    }
    std::vector<int> seen;
    int abortAt = -1;
};

// Sparse, with marks before and after the 2 GB and 4 GB... boundaries.
void makeSparse(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    for (int64_t at : {int64_t(0), int64_t((1LL << 31) - 3), int64_t(1LL << 31), int64_t((1LL << 32) - 7 - (1LL << 30)), int64_t(kSize - 5)}) {
        const char mark[] = "MARK!";
        ASSERT_EQ(pwrite(fd, mark, 5, at), 5);
    }
    ::close(fd);
}

bool copyThroughPipeline(const std::string &in, const std::string &out, ProgressEvent *ev, Logger &log,
                         int64_t &consumed)
{
    FileDataSource *src = FileDataSource::openFileSource(in.c_str(), log);
    if (!src)
        return false;
    ProgressMonitor pm(ev, 0);
    pm.setExpectedTotal64(src->getFileSize64(log));
    src->setProgressMonitor(&pm);
    bool ok = false;
    OutputFile file(out.c_str(), ok, log);
    if (!ok) {
        delete src;
        return false;
    }
    FileDataSink sink;
    sink.setOutput(&file);
    CrcProcessor stage;
    stage.setSource(src);
    stage.allocWorkBuffer(60000);
    stage.setSink(&sink);
    DataPipeline p;
    p.addProcessor(&stage);
    const bool result = p.runPipeline(&pm, log);
    consumed = pm.getAmountDone();
    delete src;
    return result;
}

} // namespace

TEST(DataPipelineSlow, CopiesThreeGigabytesWithProgressAndAbort)
{
    qbtest::TempDir dir;
    const std::string in = dir / "sparse.bin", out = dir / "copy.bin";
    makeSparse(in);

    Logger log;
    Percents ev;
    int64_t consumed = 0;
    ASSERT_TRUE(copyThroughPipeline(in, out, &ev, log, consumed));
    EXPECT_EQ(consumed, kSize);
    ASSERT_EQ(ev.seen.size(), 100u);
    for (size_t i = 0; i < ev.seen.size(); ++i)
        EXPECT_EQ(ev.seen[i], static_cast<int>(i) + 1);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, kSize);
    EXPECT_EQ(qbtest::run("cmp " + qbtest::shellQuote(in) + " " + qbtest::shellQuote(out)).exitCode, 0);
    ::unlink(out.c_str());

    Logger alog;
    Percents stop;
    stop.abortAt = 30;
    ASSERT_FALSE(copyThroughPipeline(in, out, &stop, alog, consumed));
    EXPECT_EQ(stop.seen.back(), 30);
    StringBuffer text;
    alog.getText(text);
    EXPECT_NE(std::string(text.getString()).find("Application aborted data pipeline."), std::string::npos);
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_LT(st.st_size, kSize * 31 / 100);
    EXPECT_GE(st.st_size, kSize * 29 / 100);
}
