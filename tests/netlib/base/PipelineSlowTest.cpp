// A sparse file past 2 GiB through the pipeline: progress totals, an exact
// copy, and an abort from the progress callback.
#include "TestUtil.h"

#include "netlib/base/DataPipeline.h"
#include "netlib/base/DataProcessor.h"
#include "netlib/base/FileDataSource.h"
#include "netlib/base/Logger.h"
#include "netlib/base/OutputFile.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/StringBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// Just past the 2 GiB a signed 32-bit size or offset holds.
constexpr int64_t kSize = (1LL << 31) + (16LL << 20);
constexpr int64_t kMarks[] = {0, (1LL << 31) - 3, 1LL << 31, kSize - 5};
constexpr char kMark[] = "MARK!";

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

// Sparse, with marks at the start, around the 2 GiB boundary and at the end.
void makeSparse(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    for (int64_t at : kMarks)
        ASSERT_EQ(pwrite(fd, kMark, 5, at), 5);
    ::close(fd);
}

// The copy holds the marks where the source has them and zeros everywhere
// else: a byte-for-byte comparison that reads only the copy (the source's
// holes are known to be zeros).
::testing::AssertionResult sameAsSparse(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return ::testing::AssertionFailure() << "cannot open the copy";
    std::vector<char> got(4 << 20), want(got.size());
    for (int64_t at = 0; at < kSize;) {
        const ssize_t n = pread(fd, got.data(), got.size(), at);
        if (n <= 0) {
            ::close(fd);
            return ::testing::AssertionFailure() << "the copy ends at " << at;
        }
        std::fill(want.begin(), want.begin() + n, '\0');
        for (int64_t mark : kMarks)
            for (int64_t i = 0; i < 5; ++i)
                if (mark + i >= at && mark + i < at + n)
                    want[size_t(mark + i - at)] = kMark[i];
        if (std::memcmp(got.data(), want.data(), size_t(n)) != 0) {
            ::close(fd);
            return ::testing::AssertionFailure() << "the copy differs in the bytes from " << at;
        }
        at += n;
    }
    ::close(fd);
    return ::testing::AssertionSuccess();
}

// The files go to the memory file system when it has room for the copy twice
// over, in the file system and in free memory. On a disk the copy's 2 GiB of
// written pages queue for the disk, and the sparse source's holes are read
// into 2 GiB of freshly zeroed cache; in memory the holes are read from the
// kernel's one zero page and nothing waits for a disk.
std::filesystem::path workFolder()
{
    const char *shm = "/dev/shm";
    struct statvfs fs {};
    uint64_t availableKb = 0;
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;) {
        if (key == "MemAvailable:") {
            meminfo >> availableKb;
            break;
        }
        meminfo.ignore(1 << 10, '\n');
    }
    const uint64_t need = 2 * uint64_t(kSize);
    if (statvfs(shm, &fs) == 0 && uint64_t(fs.f_bavail) * fs.f_frsize >= need && availableKb * 1024 >= need)
        return shm;
    return std::filesystem::temp_directory_path();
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

TEST(DataPipelineSlow, CopiesPastTwoGigabytesWithProgressAndAbort)
{
    qbtest::TempDir dir(workFolder());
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
    EXPECT_TRUE(sameAsSparse(out));
    ::unlink(out.c_str());

    Logger alog;
    Percents stop;
    stop.abortAt = 10;
    ASSERT_FALSE(copyThroughPipeline(in, out, &stop, alog, consumed));
    EXPECT_EQ(stop.seen.back(), 10);
    StringBuffer text;
    alog.getText(text);
    EXPECT_NE(std::string(text.getString()).find("Application aborted data pipeline."), std::string::npos);
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_LT(st.st_size, kSize * 11 / 100);
    EXPECT_GE(st.st_size, kSize * 9 / 100);
}
