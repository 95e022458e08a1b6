#pragma once
// A fixed set of threads that run the jobs handed to them, in the order handed, as many at once
// as there are threads. Going away, it finishes every job handed first.
//
// The process has one of them, Shared(), sized by WorkerThreadCount: everything done off the
// window's thread (searches, decodes, reads, dumps) goes there, so that the work never asks
// for more threads than there are cores. A job on it never waits for another job handed to it
// after itself, with one exception: the window's content search, one at a time, hands its
// reads to the pool and waits for them, and leaves one thread to the rest (the name search as
// the user types on, thumbnails), which is why the pool never has fewer than three threads.
// Everyone else who waits is a caller outside the pool. The shared pool follows the cores of the
// thread that hands each job (taskset, a container's share, a limit set meanwhile): it grows to
// as many threads as that thread may use, and the job runs on those cores only.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Whether the work a job was started for is still wanted. Copies share their state: the one
// who started the job cancels it, the job asks between its steps.
class TCancelToken {
public:
  TCancelToken() : Flag(std::make_shared<std::atomic<bool>>(false)) {}
  bool Cancelled() const { return Flag->load(std::memory_order_relaxed); }
  void Cancel() const { Flag->store(true, std::memory_order_relaxed); }

private:
  std::shared_ptr<std::atomic<bool>> Flag;
};

// Requests of which only the newest is wanted (a search as the user types, the picture of the
// chunk selected): each Next cancels the token it gave before.
class TLatestRequest {
public:
  TCancelToken Next() {
    Current.Cancel();
    Current = TCancelToken();
    return Current;
  }
  void CancelAll() const { Current.Cancel(); }

private:
  TCancelToken Current;
};

// A job handed with Start: the one who handed it may take it back while it waits for a thread,
// or wait for its end once it runs.
class TPoolTask {
public:
  TPoolTask() = default;
  // Afterwards the job neither runs nor will: one not yet started never starts (true is
  // returned), one running is waited for.
  bool Withdraw();
  // Whether the job has ended (or was withdrawn, or there is none).
  bool Ended() const;

private:
  friend class TWorkerPool;
  enum class TState { Waiting, Running, Ended, Withdrawn };
  struct TShared {
    std::mutex Mutex;
    std::condition_variable Changed;
    TState State = TState::Waiting;
  };
  std::shared_ptr<TShared> Shared;
};

// The cores a thread may run on, as the system says; empty where it says nothing.
struct TCoreSet {
  std::vector<unsigned char> Mask;
  bool operator==(const TCoreSet&) const = default;
};
TCoreSet CurrentCores();     // of the calling thread
void RunOn(const TCoreSet& Cores); // moves the calling thread there; nothing for an empty set
unsigned CoreCount(const TCoreSet& Cores);

class TWorkerPool {
public:
  explicit TWorkerPool(unsigned Threads);
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // The process's pool, made at its first use with WorkerThreadCount threads, three at least.
  static TWorkerPool& Shared();
  unsigned ThreadCount();

  // Runs Job on one of the threads; its result (or what it threw) comes through the future.
  template <class TJob> auto Run(TJob Job) -> std::future<decltype(Job())> {
    using TResult = decltype(Job());
    auto Task = std::make_shared<std::packaged_task<TResult()>>(std::move(Job));
    std::future<TResult> Result = Task->get_future();
    Post([Task] { (*Task)(); });
    return Result;
  }
  // Runs Job on one of the threads unless it is withdrawn first. What Job throws is dropped.
  TPoolTask Start(std::function<void()> Job);

private:
  struct TQueued {
    std::function<void()> Job;
    TCoreSet Cores; // of the thread that handed it, when the pool follows them
  };
  TWorkerPool(unsigned Threads, bool FollowCores);
  void Post(std::function<void()> Job);
  void AddThreads(unsigned Count); // with Mutex held
  void Work();

  std::mutex Mutex;
  std::condition_variable JobReady;
  std::deque<TQueued> Jobs;
  bool Stopping = false;
  const bool FollowCores = false;
  std::vector<std::thread> Threads;
};

// The threads worth running: one for each core this process may run on, at least one.
unsigned WorkerThreadCount();

// Lets the memory a job frees stay with the process for the next job, up to a few MB per
// thread, instead of going back to the system to be faulted in again page by page (glibc's
// default for its per-thread heaps). Made once with the shared pool; nothing where the system's
// allocator needs no such setting.
void KeepFreedMemoryForTheNextJob();
