#include "support/WorkerPool.h"

#include <algorithm>

TWorkerPool::TWorkerPool(unsigned Threads) {
  for (unsigned i = 0; i < std::max(Threads, 1u); ++i)
    this->Threads.emplace_back([this] { Work(); });
}

TWorkerPool::~TWorkerPool() {
  {
    std::lock_guard Lock(Mutex);
    Stopping = true;
  }
  JobReady.notify_all();
  for (std::thread& Thread : Threads)
    Thread.join();
}

void TWorkerPool::Post(std::function<void()> Job) {
  {
    std::lock_guard Lock(Mutex);
    Jobs.push_back(std::move(Job));
  }
  JobReady.notify_one();
}

void TWorkerPool::Work() {
  for (;;) {
    std::function<void()> Job;
    {
      std::unique_lock Lock(Mutex);
      JobReady.wait(Lock, [this] { return Stopping || !Jobs.empty(); });
      if (Jobs.empty())
        return; // stopping, and every job handed is done
      Job = std::move(Jobs.front());
      Jobs.pop_front();
    }
    Job();
  }
}
