// Checks a list of picture files on worker threads, all at once, so adding a
// folder's photos to a wizard takes as long as the slowest core's share, not
// the sum of every photo's check. The workers start from the last file: the
// wizard's thumbnail loader judges the same files from the first, and the
// owner takes whichever judgement comes first.
//
// Threads: the workers only read the files and fill their own slot; the owner
// (the user-interface thread) polls a slot's atomic ready flag, pumping its
// progress window meanwhile, and takes the result. Cancel and the
// destructor stop the workers and wait for them; a check that has started
// finishes first, none starts after.
#pragma once
#include "platform/ImageLoader.h"

#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class CPictureCheckBatch {
public:
    // threads 0: one per core the process may use.
    explicit CPictureCheckBatch(QStringList paths, int threads = 0);
    ~CPictureCheckBatch();
    CPictureCheckBatch(const CPictureCheckBatch &) = delete;
    CPictureCheckBatch &operator=(const CPictureCheckBatch &) = delete;

    int Count() const { return int(m_paths.size()); }
    // The check of `index`, as qb::checkPictureFile gives it, once a worker
    // has made it; false (out untouched) before, or for an index outside the
    // list. Any order, any number of times.
    bool TryGet(int index, qb::PictureStatus &out) const;
    // Stops the workers and waits for them.
    void Cancel();

private:
    struct Slot {
        std::atomic<bool> ready{false};
        qb::PictureStatus status;
    };
    void Work();

    QStringList m_paths;
    std::unique_ptr<Slot[]> m_slots;
    std::atomic<int> m_next{0};
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_workers;
};
