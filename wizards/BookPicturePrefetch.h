// Decodes the pictures a generator is about to place on worker threads, one
// per core, a bounded number ahead of the one being placed, so large photos
// are read while earlier ones are laid out.
//
// Threads: the workers only read files and fill their own slot; the owner (the
// user-interface thread) polls a slot's atomic ready flag and takes the result.
// The destructor stops the workers and waits for them.
#pragma once
#include "document/ColorMatrix5.h"
#include "document/PictureObj.h"

#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CBookPicturePrefetch {
public:
    // threads 0: one per core.
    CBookPicturePrefetch(QStringList paths, const ColorMatrix5 &cm, int threads = 0);
    ~CBookPicturePrefetch();
    CBookPicturePrefetch(const CBookPicturePrefetch &) = delete;
    CBookPicturePrefetch &operator=(const CBookPicturePrefetch &) = delete;

    int Count() const { return int(m_paths.size()); }
    // The prepared picture of path `index`, waiting for it while `idle` runs
    // (the progress window's pump); each index is taken once, in rising order.
    // An index outside the list gives an empty result.
    CPictureObj::PreparedPicture Take(int index, const std::function<void()> &idle = {});

private:
    struct Slot {
        std::atomic<bool> ready{false};
        CPictureObj::PreparedPicture result;
    };
    void Work();

    QStringList m_paths;
    ColorMatrix5 m_cm;
    std::unique_ptr<Slot[]> m_slots;
    int m_nWindow = 8;
    std::atomic<int> m_next{0};
    std::atomic<int> m_taken{0};
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_workers;
};
