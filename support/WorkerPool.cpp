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

TWorkerPool& TWorkerPool::Shared() {
  // Never destroyed: a job still running as the process ends may use it, and the threads end
  // with the process.
  static TWorkerPool* const Pool = [] {
    KeepFreedMemoryForTheNextJob();
    return new TWorkerPool(WorkerThreadCount());
  }();
  return *Pool;
}

void TWorkerPool::Post(std::function<void()> Job) {
  {
    std::lock_guard Lock(Mutex);
    Jobs.push_back(std::move(Job));
  }
  JobReady.notify_one();
}

TPoolTask TWorkerPool::Start(std::function<void()> Job) {
  TPoolTask Task;
  Task.Shared = std::make_shared<TPoolTask::TShared>();
  Post([Shared = Task.Shared, Job = std::move(Job)] {
    {
      std::lock_guard Lock(Shared->Mutex);
      if (Shared->State == TPoolTask::TState::Withdrawn)
        return;
      Shared->State = TPoolTask::TState::Running;
    }
    try {
      Job();
    } catch (...) {
      // Nobody waits for a result; the job tells its own failures.
    }
    {
      std::lock_guard Lock(Shared->Mutex);
      Shared->State = TPoolTask::TState::Ended;
    }
    Shared->Changed.notify_all();
  });
  return Task;
}

bool TPoolTask::Withdraw() {
  if (!Shared)
    return false;
  std::unique_lock Lock(Shared->Mutex);
  if (Shared->State == TState::Waiting) {
    Shared->State = TState::Withdrawn;
    return true;
  }
  Shared->Changed.wait(Lock, [this] { return Shared->State != TState::Running; });
  return false;
}

bool TPoolTask::Ended() const {
  if (!Shared)
    return true;
  std::lock_guard Lock(Shared->Mutex);
  return Shared->State == TState::Ended || Shared->State == TState::Withdrawn;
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
