#pragma once
// The search of chunks' stored bytes for a query's content filters: the chunks that the
// catalogue parts let through are read in file order, in large pieces, on every worker thread,
// and each gets the offset of its first match.

#include "catalogue/ChunkEntry.h"
#include "catalogue/ChunkList.h"
#include "search/ContentMatch.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class TWorkerPool;
struct TRdbFileSet;

// Positioned reads of the data files, for any number of threads at once.
class TChunkByteSource {
public:
  virtual ~TChunkByteSource() = default;
  // The data file's size in bytes, -1 when it is not open.
  virtual int64_t FileSize(uint8_t FileNumber) const = 0;
  // Up to Count bytes from Position of data file FileNumber into Buffer: the number read, fewer
  // at the file's end, -1 on an error.
  virtual int64_t ReadAt(uint8_t FileNumber, uint64_t Position, void* Buffer,
                         uint64_t Count) const = 0;
};

// The open data files of a set, read by pread. The set must stay open while it is read.
class TRdbFileBytes final : public TChunkByteSource {
public:
  explicit TRdbFileBytes(const TRdbFileSet& Files) : Files(Files) {}
  int64_t FileSize(uint8_t FileNumber) const override;
  int64_t ReadAt(uint8_t FileNumber, uint64_t Position, void* Buffer,
                 uint64_t Count) const override;

private:
  const TRdbFileSet& Files;
};

// A piece is read with one call: chunks that follow each other in a file (only their headers
// between them) share a piece up to this size, and a larger chunk is read by one thread in
// pieces of it, each repeating the end of the one before by the longest literal less one byte.
// Large enough that a read costs little beside its bytes, small enough that the bytes are still
// in the core's own cache when they are searched (pieces of 1 MiB took 5% more processor time).
inline constexpr uint64_t kContentPieceSize = 256 << 10;
// A pattern has no longest match: a chunk is searched by it whole, in one block, up to this
// size (the game's largest chunks are below it); a larger one in blocks of this size that
// repeat kPatternOverlap bytes, so a match longer than that across two blocks is missed there,
// and ^ and $ also hold at a block's ends.
inline constexpr uint64_t kPatternBlockSize = 32 << 20;
inline constexpr uint64_t kPatternOverlap = 1 << 20;

// What a search has done so far, for a progress display on another thread.
struct TContentProgress {
  std::atomic<uint64_t> Chunks{0};      // searched to their end
  std::atomic<uint64_t> Bytes{0};       // read from the data files
  std::atomic<uint64_t> TotalChunks{0}; // set before the first read
  std::atomic<uint64_t> TotalBytes{0};
};

struct TContentHit {
  int32_t EntryIndex = 0;
  uint64_t Match = 0; // offset of the first match inside the chunk
};

struct TContentSearchOutcome {
  std::vector<TContentHit> Found;    // in the order of the rows searched
  bool Cancelled = false;            // Found holds only the chunks searched whole before the stop
  std::vector<uint8_t> MissingFiles; // data files of searched rows that are not open, each once
  uint64_t BytesRead = 0;
  uint64_t ChunksSearched = 0;
};

struct TContentSearchOptions {
  unsigned Threads = 1; // jobs handed to the pool, each reading pieces one after another
  // Called on the calling thread about every 100 ms while the search runs; false stops it.
  std::function<bool(const TContentProgress&)> OnProgress;
  // Stops the search when it becomes true, from any thread; each thread looks before each read.
  const std::atomic<bool>* Cancel = nullptr;
  TContentProgress* Progress = nullptr; // where the counts go, when the caller keeps them
};

// The rows of Rows whose chunk holds every content part of Parts (none when Parts is empty),
// each with the offset of the earliest of the parts' first matches. Only a chunk's own bytes count
// (Size bytes from Offset, cut at its data file's end): a match across two chunks is none. A row
// whose data file is not open is no hit, its file named once in MissingFiles.
TContentSearchOutcome SearchChunkContents(const std::vector<TContentPart>& Parts,
                                          const TCatalogue& Catalogue,
                                          std::span<const TChunkRow> Rows,
                                          const TChunkByteSource& Source, TWorkerPool& Pool,
                                          const TContentSearchOptions& Options);
