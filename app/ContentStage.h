#pragma once
// The window's search of chunks' bytes: the rows the other parts of a query found, already in
// the list's order, are read on the worker pool in batches taken in that order, and each
// batch's matching rows are posted back to this object's thread as soon as it is done, so the
// list grows while the search runs and stays in its order. One search runs at a time; a new
// one waits, beside the window, for the one it replaces to give its threads back.

#include "catalogue/ChunkList.h"
#include "search/ContentSearch.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

class TWorkerPool;

// How a search ended, and what it read.
struct TContentStageEnd {
  bool Cancelled = false;            // stopped before every chunk was read
  std::vector<uint8_t> MissingFiles; // data files of rows that could not be read, each once
  uint64_t Chunks = 0;               // read to their end
  uint64_t Bytes = 0;
};

// What a running search has done, as its display shows it.
struct TContentStageProgress {
  uint64_t Chunks = 0, TotalChunks = 0;
  uint64_t Bytes = 0, TotalBytes = 0;
};

// The most of a match that the viewers select: a pattern's match may be longer.
inline constexpr uint64_t kMaxShownMatch = uint64_t{64} << 10;

// How long the match at Match (inside Entry's chunk) is: the longest of Parts that matches
// there, read from Source, at least 1 byte and at most kMaxShownMatch; 1 when none does.
uint64_t ContentMatchLength(const std::vector<TContentPart>& Parts, const TChunkByteSource& Source,
                            const TChunkEntry& Entry, uint64_t Match);

class TContentStage : public QObject {
  Q_OBJECT
public:
  // Matching rows of one batch, in the order of SortedBy.
  using TFoundHandler = std::function<void(std::vector<TContentHit> Hits, TSortKey SortedBy)>;
  using TEndHandler = std::function<void(const TContentStageEnd& End)>;

  // Threads is how many the pool has: the search takes one of them to hand out the batches and
  // gives the others the reading.
  TContentStage(const TCatalogue& Catalogue, const TChunkByteSource& Source, TWorkerPool& Pool,
                unsigned Threads, TFoundHandler OnFound, TEndHandler OnEnd,
                QObject* Parent = nullptr);
  ~TContentStage() override;
  TContentStage(const TContentStage&) = delete;
  TContentStage& operator=(const TContentStage&) = delete;

  // Searches Rows (sorted by SortedBy) for every part of Parts. A search still running is
  // dropped: nothing more of it is delivered.
  void Start(std::vector<TContentPart> Parts, std::vector<TChunkRow> Rows, TSortKey SortedBy);
  // Stops the running search without waiting: what it has found is still delivered, then its
  // end, marked cancelled. False when none was running.
  bool Finish();
  // Drops the running search without waiting: nothing more of it is delivered, and it gives
  // its threads back within a batch.
  void Drop();
  // Drops the running search and waits until it has given the catalogue back; nothing more of
  // it is delivered. True when it still had rows or its end to deliver.
  bool Stop();
  // Starts again, on the rows it had not delivered, the search that the last Stop dropped, with
  // the rows it delivered kept: for a change of the catalogue that moves no entry (a probe).
  // False when there is none.
  bool Resume();
  // A search has started and not yet delivered its end.
  bool Pending() const { return Outstanding; }
  std::optional<TContentStageProgress> Progress() const;

  // Where the chunks are read; changed only while no search runs (tests hold reads there).
  const TChunkByteSource& Source() const { return *Bytes; }
  void SetSource(const TChunkByteSource& Other) { Bytes = &Other; }

  // The most bytes and rows of one batch: a batch's rows come to the window as one step, and a
  // cancelled search gives back within one batch. Tests lower them.
  static constexpr uint64_t kBatchBytes = uint64_t{32} << 20;
  static constexpr size_t kBatchRows = 8192;
  uint64_t BatchBytes = kBatchBytes;
  size_t BatchRows = kBatchRows;
  // Called as Stop begins to wait for a search's threads; tests let a held read go there.
  std::function<void()> OnStopWait;

private:
  struct TRun;
  void StartRun(std::shared_ptr<TRun> Run);
  void Launch();
  void Deliver(uint64_t Ticket, std::vector<TContentHit> Hits, TSortKey SortedBy, size_t Through,
               uint64_t Chunks, uint64_t Bytes);
  void Ended(uint64_t Ticket, TContentStageEnd End);
  void JobGone(uint64_t Launched);

  const TCatalogue& Catalogue;
  const TChunkByteSource* Bytes;
  TWorkerPool& Pool;
  unsigned Threads;
  TFoundHandler OnFound;
  TEndHandler OnEnd;
  std::shared_ptr<TRun> Current; // the search whose rows are wanted, if any
  std::shared_ptr<TRun> Waiting; // started while the one before still held its threads
  std::shared_ptr<TRun> Stopped; // the one the last Stop dropped, for Resume
  std::future<void> Job;         // the pool's job of the search last launched
  bool JobRunning = false;
  uint64_t LaunchCount = 0; // of the jobs launched, the last one's number
  bool Outstanding = false;
};
