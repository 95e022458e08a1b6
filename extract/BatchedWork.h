#pragma once
// Jobs done on the shared pool a batch at a time and told back on the caller's thread in the
// order they were handed: one hand-over (a wake-up, a result) per batch, not per job, which
// costs more than writing a small file. What the jobs hold in memory stays bounded: the caller
// waits for the oldest batches while too much, or too many (twice Threads), are out.

#include "support/WorkerPool.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <vector>

template <class TJob> class TBatchedWork {
public:
  using TStep = std::function<void(TJob&)>;
  // Work runs on the pool, Tell on the caller's thread as the batches come back; Threads is how
  // many of the pool's threads it means to keep busy.
  TBatchedWork(unsigned Threads, TStep Work, TStep Tell)
      : Work(std::move(Work)), Tell(std::move(Tell)),
        MostInFlight(2 * size_t{std::max(Threads, 1u)}) {}
  // What was handed is finished (its jobs use Work); what was not told is dropped.
  ~TBatchedWork() {
    for (auto& Batch : InFlight)
      Batch.wait();
  }
  TBatchedWork(const TBatchedWork&) = delete;
  TBatchedWork& operator=(const TBatchedWork&) = delete;

  // Job, holding Bytes in memory until it is done, joins the batch being filled.
  void Add(TJob Job, uint64_t Bytes) {
    FillingBytes += Bytes;
    Filling.push_back(std::move(Job));
    if (Filling.size() >= kBatchJobs || FillingBytes >= kBatchBytes)
      Hand();
  }

  // Hands the batch being filled, tells what has come back, and waits while too much is out.
  void Hand() {
    if (!Filling.empty()) {
      InFlight.push_back(TWorkerPool::Shared().Run([this, Batch = std::move(Filling)]() mutable {
        for (TJob& Job : Batch)
          Work(Job);
        return std::move(Batch);
      }));
      InFlightBytes.push_back(FillingBytes);
      BytesInFlight += FillingBytes;
      Filling = {};
      FillingBytes = 0;
    }
    TellFinished(false);
    while (!InFlight.empty() &&
           (BytesInFlight > kBytesInFlightLimit || InFlight.size() > MostInFlight))
      TellOldest();
  }

  // Every job added is done and told.
  void Finish() {
    Hand();
    while (!InFlight.empty())
      TellOldest();
  }

private:
  static constexpr size_t kBatchJobs = 32;
  static constexpr uint64_t kBatchBytes = 2u << 20;
  static constexpr uint64_t kBytesInFlightLimit = 64u << 20;

  void TellFinished(bool Wait) {
    while (!InFlight.empty() && (Wait || InFlight.front().wait_for(std::chrono::seconds(0)) ==
                                             std::future_status::ready))
      TellOldest();
  }

  void TellOldest() {
    std::vector<TJob> Done = InFlight.front().get();
    InFlight.pop_front();
    BytesInFlight -= InFlightBytes.front();
    InFlightBytes.pop_front();
    for (TJob& Job : Done)
      Tell(Job);
  }

  TStep Work;
  TStep Tell;
  size_t MostInFlight;
  std::vector<TJob> Filling;
  uint64_t FillingBytes = 0;
  std::deque<std::future<std::vector<TJob>>> InFlight;
  std::deque<uint64_t> InFlightBytes;
  uint64_t BytesInFlight = 0;
};
