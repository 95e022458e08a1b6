#include "support/WorkerPool.h"

#include <sched.h>

#include <algorithm>

unsigned WorkerThreadCount() {
#ifdef __linux__
  // The cores this process may use (taskset, a container's share), not all the machine has.
  cpu_set_t Allowed;
  if (::sched_getaffinity(0, sizeof Allowed, &Allowed) == 0)
    return std::max(static_cast<unsigned>(CPU_COUNT(&Allowed)), 1u);
#endif
  return std::max(std::thread::hardware_concurrency(), 1u);
}
