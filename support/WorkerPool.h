#pragma once
// A fixed set of threads that run the jobs handed to them, in the order handed, as many at once
// as there are threads. Going away, it finishes every job handed first.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TWorkerPool {
public:
  explicit TWorkerPool(unsigned Threads);
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // Runs Job on one of the threads; its result (or what it threw) comes through the future.
  template <class TJob> auto Run(TJob Job) -> std::future<decltype(Job())> {
    using TResult = decltype(Job());
    auto Task = std::make_shared<std::packaged_task<TResult()>>(std::move(Job));
    std::future<TResult> Result = Task->get_future();
    Post([Task] { (*Task)(); });
    return Result;
  }

private:
  void Post(std::function<void()> Job);
  void Work();

  std::mutex Mutex;
  std::condition_variable JobReady;
  std::deque<std::function<void()>> Jobs;
  bool Stopping = false;
  std::vector<std::thread> Threads;
};

// The threads worth running: one for each core this process may run on, at least one.
unsigned WorkerThreadCount();
