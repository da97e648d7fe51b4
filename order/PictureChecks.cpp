#include "order/PictureChecks.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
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

struct PictureCheckRun::State {
    const CDrelmoDoc &doc;
    const QStringList sources;
    // A picture for each worker and one more keep every worker busy while
    // the taker copies; the bytes held stay a few pictures' worth whatever
    // the order's size, and their memory goes round: fresh pages for every
    // file cost more than reading it (each page is faulted in and cleared).
    qsizetype window = 1;
    static constexpr qint64 kMaxHeldBytes = qint64(512) << 20;

    std::mutex lock;
    std::condition_variable roomCame, verdictCame;
    qsizetype next = 0;  // the next picture a worker reads
    qsizetype taken = 0; // the pictures handed to the taker
    qint64 held = 0;     // bytes read and not yet taken
    std::vector<std::optional<ShopPicture>> verdicts;
    std::vector<qint64> sizes;
    std::vector<QByteArray> spare;
    bool ending = false;
    std::vector<std::thread> workers;

    State(const CDrelmoDoc &d, const QStringList &s) : doc(d), sources(s)
    {
        verdicts.resize(size_t(sources.size()));
        sizes.resize(size_t(sources.size()), 0);
    }

    bool mayRead() const
    {
        return next < sources.size() && next - taken < window && (next == taken || held < kMaxHeldBytes);
    }

    void work()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            roomCame.wait(hold, [&] { return ending || next >= sources.size() || mayRead(); });
            if (ending || next >= sources.size())
                return;
            const qsizetype i = next++;
            QByteArray data;
            if (!spare.empty()) {
                data = std::move(spare.back());
                spare.pop_back();
            }
            hold.unlock();
            ShopPicture verdict;
            qint64 size = 0;
            if (!sources[i].isEmpty()) {
                SourceIdentity file;
                qb::PictureStatus status;
                qint64 tail = 0;
                bool changed = false, jpegEndFound = false;
                const bool readable =
                    ReadPictureBytes(sources[i], data, file, &status, &tail, &changed, &jpegEndFound);
                size = data.size();
                verdict = readable ? JudgeShopPicture(doc, sources[i], data, file, tail, jpegEndFound)
                                   : UnreadablePicture(doc, status, changed);
            }
            // The verdict's bytes share the buffer read: the taker then holds
            // it alone and hands it back for another file.
            const bool shared = !verdict.bytes.isEmpty() && verdict.bytes.constData() == data.constData();
            if (shared)
                data = QByteArray();
            hold.lock();
            if (!shared && data.capacity() > 0 && spare.size() < size_t(window))
                spare.push_back(std::move(data));
            sizes[size_t(i)] = size;
            held += size;
            verdicts[size_t(i)] = std::move(verdict);
            verdictCame.notify_all();
        }
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            ending = true; // checks not begun are not needed
        }
        roomCame.notify_all();
        for (std::thread &t : workers)
            if (t.joinable())
                t.join();
    }
};

PictureCheckRun::PictureCheckRun(const CDrelmoDoc &doc, const QStringList &sources)
    : m_state(std::make_unique<State>(doc, sources))
{
    State &s = *m_state;
    const int threads = int(std::min<qsizetype>(PictureCheckThreads(), sources.size()));
    s.window = qsizetype(threads) + 1;
    s.workers.reserve(size_t(threads));
    for (int k = 0; k < threads; ++k)
        s.workers.emplace_back([&s] { s.work(); });
}

PictureCheckRun::~PictureCheckRun() { m_state->stop(); }

const QStringList &PictureCheckRun::sources() const { return m_state->sources; }

bool PictureCheckRun::takeAll(const std::function<bool(qsizetype, const ShopPicture &)> &take,
                              const std::function<void()> &pump)
{
    State &s = *m_state;
    for (qsizetype i = s.taken; i < s.sources.size(); ++i) {
        ShopPicture verdict;
        {
            std::unique_lock<std::mutex> hold(s.lock);
            auto arrived = [&] { return bool(s.verdicts[size_t(i)]); };
            while (!arrived()) {
                // The window stays alive (its bar, its cancel) while a large
                // picture is decoded.
                if (!pump) {
                    s.verdictCame.wait(hold, arrived);
                } else if (!s.verdictCame.wait_for(hold, std::chrono::milliseconds(50), arrived)) {
                    hold.unlock();
                    pump();
                    hold.lock();
                }
            }
            verdict = std::move(*s.verdicts[size_t(i)]);
            s.verdicts[size_t(i)].reset();
            s.held -= s.sizes[size_t(i)];
            s.taken = i + 1;
        }
        // Room for the next picture to be read while this one is copied.
        s.roomCame.notify_all();
        if (!take(i, verdict)) {
            s.stop();
            return false;
        }
        if (!verdict.bytes.isEmpty()) {
            std::lock_guard<std::mutex> hold(s.lock);
            if (s.spare.size() < size_t(s.window))
                s.spare.push_back(std::move(verdict.bytes));
        }
    }
    s.stop();
    return true;
}

bool JudgePictures(const CDrelmoDoc &doc, const QStringList &sources,
                   const std::function<bool(qsizetype, const ShopPicture &)> &take,
                   const std::function<void()> &pump)
{
    PictureCheckRun run(doc, sources);
    return run.takeAll(take, pump);
}

} // namespace OrderPacking
