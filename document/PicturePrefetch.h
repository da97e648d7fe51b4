// Decodes picture previews on worker threads, one per core the process may
// use, below the user-interface thread's priority unless the user waits for
// them, a bounded number ahead of the lowest one not yet taken, so large
// photos are read while the owner works on earlier ones. The book generator takes them in order, waiting
// for each (Take); opening a project takes whichever have arrived (TryTake)
// while the window is already usable.
//
// Threads: the workers only read files and fill their own slot; the owner (the
// user-interface thread) polls a slot's atomic ready flag and takes the result.
// Cancel and the destructor stop the workers and wait for them; a decode that
// has started finishes first, none starts after.
#pragma once
#include "document/ColorMatrix5.h"
#include "document/PictureObj.h"

#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CPicturePrefetch {
public:
    // One picture to decode, with the colour matrix of the object that takes it.
    // keepPreview off: the picture is decoded only to learn whether it decodes;
    // the result then holds path and pixel size (empty when it does not
    // decode) and no preview.
    struct Job {
        QString path;
        ColorMatrix5 cm;
        bool keepPreview = true;
    };
    // Who waits for the decodes. User: the user waits for every one of them
    // under a progress window (a wizard making its product, an export), so
    // the workers keep the window's own priority; below it, a machine whose
    // cores other programs use kept the user there many times as long.
    // Nobody: the window stays usable meanwhile (an opened project's
    // previews), and the workers run below it. Every owner says which: a
    // making that left it out ran at the lowest priority.
    enum class Waiting { User, Nobody };
    // threads 0: one per core the process may use.
    CPicturePrefetch(const QStringList &paths, const ColorMatrix5 &cm, Waiting waiting, int threads = 0);
    CPicturePrefetch(std::vector<Job> jobs, Waiting waiting, int threads = 0);
    ~CPicturePrefetch();
    CPicturePrefetch(const CPicturePrefetch &) = delete;
    CPicturePrefetch &operator=(const CPicturePrefetch &) = delete;

    int Count() const { return int(m_jobs.size()); }
    // The prepared picture of job `index`, waiting for it while `idle` runs
    // (the progress window's pump); each index is taken once, in rising order.
    // An index outside the list gives an empty result.
    CPictureObj::PreparedPicture Take(int index, const std::function<void()> &idle = {});
    // The prepared picture of job `index` when it is ready, without waiting;
    // false (out untouched) while it is not, or when it was taken already.
    // Indexes may be taken in any order; the workers stay within their window
    // ahead of the lowest index not taken.
    bool TryTake(int index, CPictureObj::PreparedPicture &out);
    // Stops the workers and waits for them; what is not decoded yet never is.
    void Cancel();
    // These jobs next, before any other not started yet (the pictures of the
    // page the user turned to), in place of those preferred before. Owner's
    // thread; only for an owner that takes with TryTake.
    void Prefer(const std::vector<int> &indexes);

private:
    struct Slot {
        std::atomic<bool> ready{false};
        std::atomic<bool> claimed{false}; // a worker has started it
        bool taken = false; // the owner's own mark
        CPictureObj::PreparedPicture result;
    };
    void Start(int threads);
    void Work();
    void Decode(int index);
    // A preferred job no worker has started, now claimed; -1 when none.
    int ClaimPreferred();
    // Everything below the lowest index not taken is done with.
    void AdvanceTaken();

    std::vector<Job> m_jobs;
    std::unique_ptr<Slot[]> m_slots;
    Waiting m_waiting;
    int m_nWindow = 8;
    int m_nFirstOpen = 0; // the owner's lowest index not taken
    std::atomic<int> m_next{0};
    std::atomic<int> m_taken{0};
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_workers;
    std::mutex m_preferredMutex;
    std::deque<int> m_preferred;
};
