// The worker pool: every job handed runs, results and errors come back through the futures,
// and going away finishes what was handed.

#include "support/WorkerPool.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#ifdef __linux__
// What Step gives on a thread held to the first core the process may use; 0 when no thread can
// be held there.
unsigned OnOneCore(const std::function<unsigned()>& Step) {
  unsigned Result = 0;
  std::thread Limited([&] {
    cpu_set_t Cores;
    CPU_ZERO(&Cores);
    ::sched_getaffinity(0, sizeof Cores, &Cores);
    int First = 0;
    while (!CPU_ISSET(First, &Cores))
      ++First;
    CPU_ZERO(&Cores);
    CPU_SET(First, &Cores);
    if (::sched_setaffinity(0, sizeof Cores, &Cores) == 0)
      Result = Step();
  });
  Limited.join();
  return Result;
}
#endif

TEST(WorkerPoolTest, RunsEveryJobAndGivesItsResultOrError) {
  std::atomic<int> Ran = 0;
  std::vector<std::future<int>> Results;
  {
    TWorkerPool Pool(3);
    for (int i = 0; i < 100; ++i)
      Results.push_back(Pool.Run([i, &Ran] {
        ++Ran;
        return i * i;
      }));
    std::future<int> Failed = Pool.Run([]() -> int { throw std::runtime_error("no"); });
    EXPECT_THROW(Failed.get(), std::runtime_error);
  } // the jobs not yet run are finished here
  EXPECT_EQ(Ran, 100);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(Results[static_cast<size_t>(i)].get(), i * i);
}

#ifdef __linux__
// A process held to fewer cores (taskset, a container) runs as many threads as it has cores.
TEST(WorkerPoolTest, ThreadsFollowTheCoresTheProcessMayUse) {
  EXPECT_EQ(OnOneCore(&WorkerThreadCount), 1u);
  EXPECT_GE(WorkerThreadCount(), 1u);
}
#endif

// A job taken back while it waits for a thread never runs; one taken back while it runs is
// waited for, so that what it uses may go right after.
TEST(WorkerPoolTest, WithdrawStopsAWaitingJobAndWaitsForARunningOne) {
  TWorkerPool Pool(1);
  std::promise<void> Started;
  TCancelToken Token;
  std::atomic<bool> FirstEnded = false;
  std::atomic<bool> SecondRan = false;
  TPoolTask First = Pool.Start([&] {
    Started.set_value();
    while (!Token.Cancelled())
      std::this_thread::yield();
    FirstEnded = true;
  });
  TPoolTask Second = Pool.Start([&] { SecondRan = true; });
  Started.get_future().wait();
  EXPECT_FALSE(First.Ended());
  EXPECT_TRUE(Second.Withdraw()); // the one thread is busy: it had not started
  EXPECT_TRUE(Second.Ended());
  Token.Cancel();
  EXPECT_FALSE(First.Withdraw()); // running: waited for
  EXPECT_TRUE(FirstEnded);
  EXPECT_TRUE(First.Ended());
  // A job handed after them still runs, and the withdrawn one never does.
  EXPECT_EQ(Pool.Run([] { return 7; }).get(), 7);
  EXPECT_FALSE(SecondRan);
  EXPECT_FALSE(TPoolTask().Withdraw()); // no job: nothing to take back
}

// What a started job throws ends the job, not the thread: the pool goes on running others.
TEST(WorkerPoolTest, AStartedJobThatThrowsEndsAndThePoolGoesOn) {
  TWorkerPool Pool(1);
  TPoolTask Failing = Pool.Start([] { throw std::runtime_error("no"); });
  EXPECT_EQ(Pool.Run([] { return 3; }).get(), 3);
  EXPECT_TRUE(Failing.Ended());
}

// Each newer request cancels the one before; copies of a token share it.
TEST(WorkerPoolTest, ANewerRequestCancelsTheOlder) {
  TLatestRequest Requests;
  const TCancelToken First = Requests.Next();
  const TCancelToken FirstCopy = First;
  EXPECT_FALSE(First.Cancelled());
  const TCancelToken Second = Requests.Next();
  EXPECT_TRUE(First.Cancelled());
  EXPECT_TRUE(FirstCopy.Cancelled());
  EXPECT_FALSE(Second.Cancelled());
  Requests.CancelAll();
  EXPECT_TRUE(Second.Cancelled());
}

// The process has one pool, as many threads as cores to use, and every job handed to it runs
// whichever thread hands it.
TEST(WorkerPoolTest, TheSharedPoolIsOneAndRunsJobsFromAnyThread) {
  TWorkerPool& Pool = TWorkerPool::Shared();
  EXPECT_EQ(&Pool, &TWorkerPool::Shared());
  // Three at least: the content search keeps a thread free for the rest while it reads.
  EXPECT_EQ(Pool.ThreadCount(), std::max(WorkerThreadCount(), 3u));
  std::atomic<int> Sum = 0;
  std::vector<std::thread> Handers;
  for (int t = 0; t < 4; ++t)
    Handers.emplace_back([&, t] {
      std::vector<std::future<void>> Done;
      for (int i = 0; i < 50; ++i)
        Done.push_back(Pool.Run([&Sum, t, i] { Sum += t * 100 + i; }));
      for (auto& Each : Done)
        Each.get();
    });
  for (std::thread& Hander : Handers)
    Hander.join();
  EXPECT_EQ(Sum, 4 * (50 * 49 / 2) + 100 * 50 * (0 + 1 + 2 + 3));
}

#ifdef __linux__
// A job of the shared pool runs on the cores of the thread that handed it: one handed by a
// thread held to one core runs on that core only, the next one from a thread of the whole
// process on all of them again, whatever thread of the pool takes each.
TEST(WorkerPoolTest, ASharedJobRunsOnTheCoresOfTheThreadThatHandedIt) {
  const unsigned All = WorkerThreadCount();
  const auto CoresOfTheJob = [] {
    return TWorkerPool::Shared().Run([] { return WorkerThreadCount(); }).get();
  };
  EXPECT_EQ(OnOneCore(CoresOfTheJob), 1u);
  for (unsigned i = 0; i < 2 * TWorkerPool::Shared().ThreadCount(); ++i)
    EXPECT_EQ(CoresOfTheJob(), All);
  EXPECT_GE(TWorkerPool::Shared().ThreadCount(), All);
}
#endif
