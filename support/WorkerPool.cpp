#include "support/WorkerPool.h"

#include <algorithm>

TWorkerPool::TWorkerPool(unsigned Threads) : TWorkerPool(Threads, false) {}

TWorkerPool::TWorkerPool(unsigned Threads, bool Follow) : FollowCores(Follow) {
  std::lock_guard Lock(Mutex);
  AddThreads(std::max(Threads, 1u));
}

void TWorkerPool::AddThreads(unsigned Count) {
  for (unsigned i = 0; i < Count; ++i)
    Threads.emplace_back([this] { Work(); });
}

unsigned TWorkerPool::ThreadCount() {
  std::lock_guard Lock(Mutex);
  return static_cast<unsigned>(Threads.size());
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
    return new TWorkerPool(std::max(WorkerThreadCount(), 3u), true);
  }();
  return *Pool;
}

void TWorkerPool::Post(std::function<void()> Job) {
  TQueued Queued{std::move(Job), FollowCores ? CurrentCores() : TCoreSet()};
  {
    std::lock_guard Lock(Mutex);
    // Never fewer threads than the cores the one handing the job may use; a pool made while
    // fewer were allowed grows, and keeps what it has.
    const unsigned Wanted = FollowCores ? CoreCount(Queued.Cores) : 0;
    if (Wanted > Threads.size())
      AddThreads(Wanted - static_cast<unsigned>(Threads.size()));
    Jobs.push_back(std::move(Queued));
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
  TCoreSet On = CurrentCores(); // where this thread runs now
  for (;;) {
    TQueued Next;
    {
      std::unique_lock Lock(Mutex);
      JobReady.wait(Lock, [this] { return Stopping || !Jobs.empty(); });
      if (Jobs.empty())
        return; // stopping, and every job handed is done
      Next = std::move(Jobs.front());
      Jobs.pop_front();
    }
    // On the cores its caller may use, as if the caller had run it on a thread of its own.
    if (!Next.Cores.Mask.empty() && !(Next.Cores == On)) {
      RunOn(Next.Cores);
      On = std::move(Next.Cores);
    }
    Next.Job();
  }
}
