#include "support/WorkerPool.h"

#include <sched.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cstring>

unsigned WorkerThreadCount() {
#ifdef __linux__
  // The cores this process may use (taskset, a container's share), not all the machine has.
  cpu_set_t Allowed;
  if (::sched_getaffinity(0, sizeof Allowed, &Allowed) == 0)
    return std::max(static_cast<unsigned>(CPU_COUNT(&Allowed)), 1u);
#endif
  return std::max(std::thread::hardware_concurrency(), 1u);
}

TCoreSet CurrentCores() {
  TCoreSet Cores;
#ifdef __linux__
  cpu_set_t Allowed;
  if (::sched_getaffinity(0, sizeof Allowed, &Allowed) == 0) {
    Cores.Mask.resize(sizeof Allowed);
    std::memcpy(Cores.Mask.data(), &Allowed, sizeof Allowed);
  }
#endif
  return Cores;
}

void RunOn(const TCoreSet& Cores) {
#ifdef __linux__
  cpu_set_t Allowed;
  if (Cores.Mask.size() != sizeof Allowed)
    return;
  std::memcpy(&Allowed, Cores.Mask.data(), sizeof Allowed);
  ::sched_setaffinity(0, sizeof Allowed, &Allowed);
#else
  (void)Cores;
#endif
}

unsigned CoreCount(const TCoreSet& Cores) {
#ifdef __linux__
  cpu_set_t Allowed;
  if (Cores.Mask.size() == sizeof Allowed) {
    std::memcpy(&Allowed, Cores.Mask.data(), sizeof Allowed);
    return std::max(static_cast<unsigned>(CPU_COUNT(&Allowed)), 1u);
  }
#endif
  return Cores.Mask.empty() ? 0 : 1;
}

void KeepFreedMemoryForTheNextJob() {
#ifdef __GLIBC__
  // A picture's pixels and its PNG are freed at the end of every job; with glibc's default the
  // top of each thread's heap goes back to the system and the next job faults it in again:
  // Dump as PNG of 1,000 textures took 2.5 times the page faults and a quarter more time.
  // Setting the trim threshold fixes glibc's mmap threshold at its 128 KiB start, so blocks up
  // to the same size come from the heaps too: else every read buffer of a content search is
  // mapped and unmapped anew, and its threads queue on the process's memory map (4 times the
  // time of a search over the whole archive).
  constexpr int kKeptPerHeap = 8 << 20;
  ::mallopt(M_TRIM_THRESHOLD, kKeptPerHeap);
  ::mallopt(M_MMAP_THRESHOLD, kKeptPerHeap);
#endif
}
