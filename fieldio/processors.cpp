/*
 * Counts the processors open to the calling thread, asking the scheduler before the standard
 * library.
 */
#include "fieldio/processors.h"

#include <algorithm>
#include <thread>

#include <sched.h>

namespace zeb {

unsigned usable_cpus() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    // hardware_concurrency() may itself return 0, hence the floor.
    return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace zeb
