#include "platform/WorkerThreads.h"

#include <algorithm>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace qb {

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

void runBelowUserInterface()
{
    // Ten steps below: a busy user-interface thread gets about nine tenths of
    // a core it shares with a worker. Once per thread (pool threads run many
    // tasks); failing leaves the thread as it was.
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    const int now = getpriority(PRIO_PROCESS, 0);
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(19, std::max(now, 0) + 10));
}

} // namespace qb
