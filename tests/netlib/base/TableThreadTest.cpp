// Several threads asking for the same conversion tables at their first use
// must build each table once and never see a half-built one. Run under
// ThreadSanitizer by test.sh.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/Japanese.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/TesvarnRand.h"
#include "netlib/base/XString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

TEST(ConversionTables, FirstUseFromManyThreads)
{
    struct Job {
        int from, to;
        std::string in, out;
    };
    const Job jobs[] = {
        {65001, 932, "\xE6\x97\xA5\xE6\x9C\xAC", "\x93\xFA\x96\x7B"},
        {932, 65001, "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {65001, 1252, "\xE2\x82\xAC", "\x80"},
        {1252, 65001, "\x80", "\xE2\x82\xAC"},
        {65001, 51932, "\xE6\x97\xA5", "\xC6\xFC"},
        {51932, 65001, "\xC6\xFC", "\xE6\x97\xA5"},
        {50220, 65001, "\x1B$By!\x1B(B", "\xE7\xBA\x8A"},
    };
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    // The threads only count mismatches; the one assertion runs on the main thread after the
    // joins.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread reports in and spins until all eight have, so their first conversions
            // start together. Without this wait one thread could build the tables before the
            // others arrive.
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            // Log, converter and output belong to one thread, so what the threads contend for lies
            // inside the library.
            LogNull log;
            EncodingConvert conv;
            for (int round = 0; round < 3; ++round) {
                for (size_t k = 0; k < std::size(jobs); ++k) {
                    // Each thread starts at a different job, so different tables are asked for at
                    // once. Thread 2 starts at job 2, and thread 7 wraps to job 0 of the seven.
                    const Job &j = jobs[(k + static_cast<size_t>(t)) % std::size(jobs)];
                    DataBuffer out;
                    conv.EncConvert(j.from, j.to, reinterpret_cast<const unsigned char *>(j.in.data()),
                                    static_cast<uint32_t>(j.in.size()), out, log);
                    if (std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()) != j.out)
                        wrong.fetch_add(1);
                }
            }
            XString x;
            x.setFromUtf8("\xC3\xA4");
            if (std::string(x.getAnsi()) != "\xE4")
                wrong.fetch_add(1);
            // The value is dropped; the call makes the threads use the generator at the same time
            // too.
            TesvarnRand::randomUInt32();
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}
