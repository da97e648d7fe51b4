#include "order/PictureChecks.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <sched.h>
#include <thread>
#include <vector>

namespace OrderPacking {

int PictureCheckThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {

struct Job {
    qsizetype index;
    QString source;
    QByteArray data;
    SourceIdentity file;
    bool readable;
    qb::PictureStatus status;
    qint64 tail = 0;
};

} // namespace

bool JudgePictures(const CDrelmoDoc &doc, const QStringList &sources,
                   const std::function<bool(qsizetype, const ShopPicture &)> &take,
                   const std::function<void()> &pump)
{
    const int threads = PictureCheckThreads();
    // A picture for each worker and one read ahead keep every worker busy;
    // the bytes held stay a few pictures' worth whatever the order's size,
    // and their memory goes round: fresh pages for every file cost more than
    // reading it (each page is faulted in and cleared first).
    const qsizetype window = qsizetype(threads) + 1;
    const qint64 maxHeldBytes = qint64(512) << 20;

    std::mutex lock;
    std::condition_variable jobsCame, verdictCame;
    std::deque<Job> jobs;
    std::vector<std::optional<ShopPicture>> verdicts(size_t(sources.size()));
    bool ending = false;

    auto work = [&] {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> hold(lock);
                jobsCame.wait(hold, [&] { return ending || !jobs.empty(); });
                if (jobs.empty())
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            ShopPicture verdict = job.readable ? JudgeShopPicture(doc, job.source, job.data, job.file, job.tail)
                                               : UnreadablePicture(doc, job.status);
            job.data = QByteArray();
            {
                std::lock_guard<std::mutex> hold(lock);
                verdicts[size_t(job.index)] = std::move(verdict);
            }
            verdictCame.notify_all();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads));
    for (int k = 0; k < threads; ++k)
        workers.emplace_back(work);
    auto stopWorkers = [&] {
        {
            std::lock_guard<std::mutex> hold(lock);
            ending = true;
            jobs.clear(); // checks not begun are not needed
        }
        jobsCame.notify_all();
        for (std::thread &t : workers)
            t.join();
    };

    qsizetype next = 0; // the next picture to read
    qint64 held = 0;    // bytes read and not yet handed on
    std::vector<qint64> sizes(size_t(sources.size()), 0);
    std::vector<QByteArray> spare;
    for (qsizetype done = 0; done < sources.size(); ++done) {
        // Read ahead while the window has room.
        while (next < sources.size() && next - done < window && (next == done || held < maxHeldBytes)) {
            const QString &source = sources[next];
            if (source.isEmpty()) {
                std::lock_guard<std::mutex> hold(lock);
                verdicts[size_t(next)] = ShopPicture();
            } else {
                Job job{next, source, QByteArray(), SourceIdentity(), false, {}, 0};
                if (!spare.empty()) {
                    job.data = std::move(spare.back());
                    spare.pop_back();
                }
                job.readable = ReadPictureBytes(source, job.data, job.file, &job.status, &job.tail);
                sizes[size_t(next)] = job.data.size();
                held += job.data.size();
                {
                    std::lock_guard<std::mutex> hold(lock);
                    jobs.push_back(std::move(job));
                }
                jobsCame.notify_one();
            }
            ++next;
        }
        ShopPicture verdict;
        {
            std::unique_lock<std::mutex> hold(lock);
            while (!verdicts[size_t(done)]) {
                // The window stays alive (its bar, its cancel) while a large
                // picture is decoded.
                if (pump && !verdictCame.wait_for(hold, std::chrono::milliseconds(50),
                                                  [&] { return bool(verdicts[size_t(done)]); })) {
                    hold.unlock();
                    pump();
                    hold.lock();
                } else if (!pump) {
                    verdictCame.wait(hold, [&] { return bool(verdicts[size_t(done)]); });
                }
            }
            verdict = std::move(*verdicts[size_t(done)]);
            verdicts[size_t(done)].reset();
        }
        held -= sizes[size_t(done)];
        if (!take(done, verdict)) {
            stopWorkers();
            return false;
        }
        // The memory of the bytes handed on takes the next picture.
        if (!verdict.bytes.isEmpty() && !verdict.turned && spare.size() < size_t(window)) {
            spare.push_back(std::move(verdict.bytes));
        }
    }
    stopWorkers();
    return true;
}

} // namespace OrderPacking
