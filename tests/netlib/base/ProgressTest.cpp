/*
 * Checks how progress, heartbeats and abort requests travel between worker code, a ProgressMonitor
 * and the ProgressEvent sink behind it. Workers report consumed amounts, the monitor turns them
 * into percentages and calls the sink when one rises, and the sink's answer comes back through the
 * bool pointer as the return value. An abort answer stays in the monitor until it is cleared.
 * EventHistorian is tested as a sink that logs its calls and passes them on to another sink.
 */
#include "netlib/base/EventHistory.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/StringBuffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// Records every callback; answers abort from the given percentage on.
class Recorder : public ProgressEvent {
public:
    // Writes the answer on each call, false included, so the caller's flag never keeps an old
    // value.
    void PercentDone(int pct, bool *abort) override
    {
        percents.push_back(pct);
        *abort = abortAt >= 0 && pct >= abortAt;
    }
    void AbortCheck(bool *abort) override
    {
        ++abortChecks;
        *abort = abortOnCheck;
    }
    void IdleAbortCheck(int, bool *abort) override
    {
        ++idleChecks;
        *abort = abortOnCheck;
    }
    std::vector<int> percents;
    int abortChecks = 0;
    int idleChecks = 0;
    // A negative value means that no percentage triggers an abort.
    int abortAt = -1;
    bool abortOnCheck = false;
};

} // namespace

TEST(ProgressMonitor, PercentagesFireOnlyWhenTheyRise)
{
    // The amounts exceed 32 bits, so the division has to be done in 64.
    EXPECT_EQ(ProgressMonitor::percentDone(2500000000LL, 5000000000LL), 50);
    // A total of zero or less counts as finished, which also avoids a division by zero.
    EXPECT_EQ(ProgressMonitor::percentDone(1, 0), 100);
    EXPECT_EQ(ProgressMonitor::percentDone(0, -5), 100);
    // Rounds down, so 100 is not shown while a byte is still missing.
    EXPECT_EQ(ProgressMonitor::percentDone(999999, 1000000), 99);

    Recorder r;
    ProgressMonitor pm(&r, 250);
    // The amounts 100 and 200 of 250 give 40 and 80. The third call would reach 300 but is capped
    // at 250, giving 100.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(pm.consumeProgress(100));
    EXPECT_EQ(r.percents, (std::vector<int>{40, 80, 100}));
    EXPECT_EQ(pm.getAmountDone(), 250);
    pm.consumeProgress(5);
    EXPECT_EQ(r.percents.size(), 3u);

    Recorder zero;
    ProgressMonitor pz(&zero, 0);
    pz.consumeProgress(10);
    pz.consumeProgress(10);
    EXPECT_EQ(zero.percents, (std::vector<int>{100}));

    // Many small chunks of a large total: at most one call per percent.
    Recorder big;
    ProgressMonitor pb(&big, 0);
    // The total is 3221225472, too large for a signed 32-bit int. One percent is about 30.7 of the
    // 1 MB chunks, and 0 is not reported, so the calls are exactly 1 to 100.
    pb.setExpectedTotal64(3LL << 30);
    for (int i = 0; i < 3 * 1024; ++i)
        pb.consumeProgressChunk(1 << 20);
    EXPECT_EQ(big.percents.size(), 100u);
    EXPECT_EQ(big.percents.back(), 100);

    // Suspended stretches do not move the percentage.
    Recorder s;
    ProgressMonitor ps(&s, 100);
    ps.setSuspended(true);
    ps.consumeProgress(50);
    ps.consumeProgressIfActive(50);
    EXPECT_EQ(ps.getAmountDone(), 0);
    ps.setSuspended(false);
    // Jumps from 0 straight to the total, so the sink sees a single 100.
    ps.consumeRemaining();
    EXPECT_EQ(s.percents, (std::vector<int>{100}));
}

TEST(ProgressMonitor, AbortSticksUntilCleared)
{
    Recorder r;
    r.abortAt = 50;
    ProgressMonitor pm(&r, 100);
    // Starts as true to prove that the call stores false when nobody wants to stop.
    bool abort = true;
    EXPECT_FALSE(pm.consumeProgress(10, &abort));
    EXPECT_FALSE(abort);
    // Now 55 of 100, past the sink's limit of 50.
    EXPECT_TRUE(pm.consumeProgress(45, &abort));
    EXPECT_TRUE(abort);
    EXPECT_TRUE(pm.isAborted());
    // The remembered abort is returned even though the 1000 ms interval has not passed.
    EXPECT_TRUE(pm.abortCheck(1000));
    EXPECT_TRUE(pm.abortCheckIfSet(0));
    pm.clearAbort();
    EXPECT_FALSE(pm.isAborted());
    // A new total also restarts the count from zero.
    pm.setExpectedTotal(10);
    EXPECT_EQ(pm.getAmountDone(), 0);

    // setAmountConsumed fires on a rise and keeps the abort answer.
    Recorder r2;
    r2.abortAt = 70;
    ProgressMonitor p2(&r2, 100);
    // The 500 is capped at the total of 100, so 100 is reported rather than 500.
    EXPECT_TRUE(p2.setAmountConsumed(500));
    EXPECT_EQ(r2.percents, (std::vector<int>{100}));
    EXPECT_TRUE(p2.isAborted());
}

TEST(ProgressMonitor, HeartbeatsAndRequestsFromAnotherThread)
{
    Recorder r;
    // With a total of a million, one unit stays at 0 percent, so any callback below comes from the
    // timer.
    ProgressMonitor pm(&r, 1000000);
    pm.setHeartbeatMs(100);
    pm.consumeProgress(1); // no rise: too soon for a heartbeat
    EXPECT_EQ(r.abortChecks, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    pm.consumeProgress(1);
    EXPECT_EQ(r.abortChecks, 1);
    // The heartbeat just sent restarted the interval, so this call stays silent.
    pm.consumeProgress(1);
    EXPECT_EQ(r.abortChecks, 1);

    // Neither this call nor the one with interval 0 reaches the sink: idleChecks is still 1 after
    // the real check below.
    EXPECT_FALSE(pm.abortCheckDefault()); // no default interval
    EXPECT_FALSE(pm.abortCheck(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    r.abortOnCheck = true;
    EXPECT_TRUE(pm.abortCheck(50));
    EXPECT_EQ(r.idleChecks, 1);
    EXPECT_TRUE(pm.isAborted());

    // The monitor's own sink answers a request made on another thread.
    ProgressMonitor own;
    own.setExpectedTotal(100);
    EXPECT_FALSE(own.consumeProgress(10));
    std::thread t([&own] { own.requestAbort(); });
    // Joining first guarantees that the request is visible to the next consumeProgress.
    t.join();
    EXPECT_TRUE(own.consumeProgress(10));
    own.clearAbort();
    EXPECT_FALSE(own.consumeProgress(10));

    ProgressMonitorPtr holder(nullptr, 10);
    ASSERT_NE(holder.getPm(), nullptr);
    EXPECT_NE(holder.getPm()->getSink(), nullptr);
}

TEST(EventHistorian, RecordsAndForwards)
{
    EventHistorian h;
    bool abort = false;
    h.PercentDone(5, &abort); // not recording, no sink: the stored answer
    EXPECT_FALSE(abort);
    h.setAbortAnswer(true);
    h.AbortCheck(&abort);
    EXPECT_TRUE(abort);

    Recorder r;
    r.abortAt = 50;
    h.setWrapped(&r);
    h.setRecording(true);
    h.PercentDone(60, &abort);
    EXPECT_TRUE(abort);
    h.ProgressInfo("name", "value");
    EXPECT_EQ(r.percents, (std::vector<int>{60}));
    // Two events, because the calls made before recording was switched on left no trace.
    ASSERT_EQ(h.history().getCount(), 2);
    StringBuffer n, v;
    ASSERT_TRUE(h.history().getEvent(0, n, v));
    EXPECT_STREQ(n.getString(), "PercentDone");
    EXPECT_STREQ(v.getString(), "60");
    h.clearHistory();
    EXPECT_EQ(h.history().getCount(), 0);

    // Recording from several threads at once keeps every event.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&h] {
            for (int k = 0; k < 500; ++k)
                h.ProgressInfo("k", "v");
        });
    for (auto &t : threads)
        t.join();
    // Four threads with 500 events each. A lost update would leave fewer than 2000.
    EXPECT_EQ(h.history().getCount(), 2000);
}
