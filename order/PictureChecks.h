// The check of an order's pictures on every core: worker threads read each
// file once and judge its bytes (OrderPacking::JudgeShopPicture), and the
// calling thread takes the verdicts in list order, so the copying of the
// pictures already judged runs beside the reading and decoding of the next.
// A run may begin before its taker is ready (while the packed project is
// still being written): the checks then run beside that work too.
// The workers touch no window and, of the document, only its language texts,
// which nobody changes while an order is packed.
#pragma once
#include "order/OrderPacking.h"

#include <functional>
#include <memory>

namespace OrderPacking {

// The pictures' checks under way, begun on construction, one worker thread
// for each core the program may run on. Only a few pictures ahead of the
// taker are read and held at a time. Destroying a run stops it: checks not
// begun are dropped, those under way are waited for. User-interface thread.
class PictureCheckRun {
public:
    PictureCheckRun(const CDrelmoDoc &doc, const QStringList &sources);
    ~PictureCheckRun();
    PictureCheckRun(const PictureCheckRun &) = delete;
    PictureCheckRun &operator=(const PictureCheckRun &) = delete;

    const QStringList &sources() const;
    // Hands each verdict to `take(i, picture)` in list order as soon as it is
    // in (an empty source gives an empty ShopPicture); `pump` is called while
    // waiting for one (a progress window's events). False when `take`
    // returned false: nothing more is read, the checks under way are waited
    // for. A run is taken once.
    bool takeAll(const std::function<bool(qsizetype, const ShopPicture &)> &take,
                 const std::function<void()> &pump = {});

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A run over sources, taken at once.
bool JudgePictures(const CDrelmoDoc &doc, const QStringList &sources,
                   const std::function<bool(qsizetype, const ShopPicture &)> &take,
                   const std::function<void()> &pump = {});

// The number of worker threads a run uses: the cores this process may run on
// (its affinity, as taskset sets it).
int PictureCheckThreads();

} // namespace OrderPacking
