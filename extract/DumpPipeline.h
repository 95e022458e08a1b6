#pragma once
// The dumps of a loop, written on the shared pool. The caller's thread plans each dump; the
// pool's threads read the bytes (converting a texture to DDS), create, write and put the files
// in place, a batch of dumps at a time. Statuses reach the host on the caller's thread, in the
// order the dumps were handed, as if each had been written there.

#include "extract/BatchedWork.h"
#include "extract/ChunkDump.h"
#include "support/WorkerPool.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
  // One dump of a batch: its plan and what a worker makes of it.
  struct TJob {
    TChunkEntry Entry{};
    bool Raw = false;
    std::optional<TDumpPlan> Plan;         // none: nothing to write, Status says why
    std::shared_ptr<const TQeFolder> Into; // the ident folder, kept open by the job
    uint64_t Size = 0;                     // the bytes it holds in memory at the most
    std::string Status;
    bool Saved = false;
    bool Retry = false; // the file could not be made in the folder: dumped again here
  };
  static void Write(TJob& Job, const std::string& HomeFolder);
  void Tell(TJob& Job);
  void DumpHere(const TChunkEntry& Entry, bool Raw);
  std::shared_ptr<const TQeFolder> FolderFor(const TDumpPlan& Plan, uint32_t Ident,
                                             std::string& Status);

  TDumpSources& Sources;
  TBusyHost& Host;
  TDumpScratch Scratch; // for the dumps written here
  std::shared_ptr<const TQeFolder> Folder;
  std::string FolderName;
  int32_t SavedCount = 0;
  int32_t FailedCount = 0;
  TBatchedWork<TJob> Batches; // last: what it handed finishes before the rest goes
};
