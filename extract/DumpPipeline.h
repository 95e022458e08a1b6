#pragma once
// The dumps of a loop, written on worker threads. The caller's thread plans each dump and reads
// its bytes (a data file is read by one thread at a time); the threads create, write and put
// the files in place. Statuses reach the host on the caller's thread, in the order the dumps
// were handed, as if each had been written there.

#include "ChunkDump.h"
#include "WorkerPool.h"

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <string>

class TDumpPipeline {
public:
  TDumpPipeline(TDumpSources& Sources, TBusyHost& Host, unsigned Threads = WorkerThreadCount());
  ~TDumpPipeline(); // finishes every dump handed
  TDumpPipeline(const TDumpPipeline&) = delete;
  TDumpPipeline& operator=(const TDumpPipeline&) = delete;

  // Dumps Entry as DumpChunk does; its status follows those of the dumps handed before it.
  void Dump(const TChunkEntry& Entry, bool Raw);
  // Waits for every dump handed and tells their statuses.
  void Finish();

  int32_t Saved() const { return SavedCount; }
  int32_t Failed() const { return FailedCount; }

private:
  struct TWritten {
    std::string Status;
    bool Saved = false;
    bool Retry = false; // the file could not be made in the folder: dumped again here
    TChunkEntry Entry{};
    bool Raw = false;
    uint64_t Bytes = 0; // held in memory until written
  };

  void Hand(std::future<TWritten> Result, uint64_t Bytes);
  void HandNow(TWritten Written);
  void TellFinished(bool Wait);
  void Tell(TWritten Written);
  void DumpHere(const TChunkEntry& Entry, bool Raw);
  std::shared_ptr<const TQeFolder> FolderFor(const TDumpPlan& Plan, uint32_t Ident);

  TDumpSources& Sources;
  TBusyHost& Host;
  TDumpScratch Scratch; // for the dumps written here
  std::shared_ptr<const TQeFolder> Folder;
  std::string FolderName;
  std::deque<std::future<TWritten>> InFlight;
  uint64_t BytesInFlight = 0;
  size_t MostInFlight;
  int32_t SavedCount = 0;
  int32_t FailedCount = 0;
  TWorkerPool Pool; // last: its threads finish before the rest goes
};
