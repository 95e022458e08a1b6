#include "support/WorkerPool.h"

#include <algorithm>

unsigned WorkerThreadCount() {
  return std::max(std::thread::hardware_concurrency(), 1u);
}

// Windows' threads follow the process's cores by themselves: nothing to carry along.
TCoreSet CurrentCores() {
  return {};
}

void RunOn(const TCoreSet&) {}

unsigned CoreCount(const TCoreSet&) {
  return 0;
}

void KeepFreedMemoryForTheNextJob() {
  // Nothing to set: the heap here has no threshold of that kind.
}
