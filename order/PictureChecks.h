// The check of an order's pictures on every core: the calling thread reads
// each file once and hands its bytes to workers that judge them
// (OrderPacking::JudgeShopPicture), so the decode of one picture runs beside
// the reading, and the copying, of the next. User-interface thread (the
// workers touch neither the document nor a window).
#pragma once
#include "order/OrderPacking.h"

#include <functional>

namespace OrderPacking {

// Reads the listed pictures in list order and judges them on worker threads,
// one for each core the program may run on. `take(i, picture)` gets each
// verdict on the calling thread, in list order, as soon as it is in (an empty
// source gives an empty ShopPicture at once); `pump` is called while waiting
// for one (a progress window's events). Only a few pictures' bytes are held
// at a time. False when `take` returned false: nothing more is read, and the
// checks under way are waited for before returning.
bool JudgePictures(const CDrelmoDoc &doc, const QStringList &sources,
                   const std::function<bool(qsizetype, const ShopPicture &)> &take,
                   const std::function<void()> &pump = {});

// The number of worker threads JudgePictures uses: the cores this process may
// run on (its affinity, as taskset sets it).
int PictureCheckThreads();

} // namespace OrderPacking
