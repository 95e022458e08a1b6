// The worker pool: every job handed runs, results and errors come back through the futures,
// and going away finishes what was handed.

#include "support/WorkerPool.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <atomic>
#include <stdexcept>
#include <thread>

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
  unsigned Counted = 0;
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
      Counted = WorkerThreadCount();
  });
  Limited.join();
  EXPECT_EQ(Counted, 1u);
  EXPECT_GE(WorkerThreadCount(), 1u);
}
#endif
