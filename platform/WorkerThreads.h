// What background work may take of the machine. A worker that decodes or
// draws ahead of the user uses as many threads as the process may run on (its
// CPU affinity: a program started under taskset or in a container limited to
// two cores gets two, not the machine's count), and runs below the
// user-interface thread, so a key press is answered while the pictures load.
#pragma once

namespace qb {

// The cores this process may run on, at least 1.
int usableCores();
// Lowers the calling thread's priority below the user-interface thread's
// (a higher nice value; Linux gives each thread its own). Call it on the
// worker thread itself, before its work.
void runBelowUserInterface();

} // namespace qb
