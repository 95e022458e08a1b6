#include "support/WorkerPool.h"

#include <algorithm>

unsigned WorkerThreadCount() {
  return std::max(std::thread::hardware_concurrency(), 1u);
}

void KeepFreedMemoryForTheNextJob() {
  // Nothing to set: the heap here has no threshold of that kind.
}
