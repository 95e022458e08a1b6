#include "search/ContentSearch.h"

#include "catalogue/RdbFiles.h"
#include "catalogue/RdbFormat.h"
#include "support/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <memory>

namespace {

constexpr size_t kNone = std::string::npos;
constexpr uint64_t kNoMatch = std::numeric_limits<uint64_t>::max();

// One chunk inside a task: where its bytes start in the task's read, and how many there are
// (cut at the data file's end).
struct TSpan {
  uint32_t Slot; // its row in the rows searched
  uint64_t InPiece;
  uint64_t Length;
};

// What one thread does at a time: one read of chunks that follow each other in a file, or one
// chunk larger than a piece, read piece by piece.
struct TTask {
  uint8_t File = 0;
  uint64_t Start = 0;
  uint64_t Length = 0;
  size_t FirstSpan = 0;
  size_t SpanCount = 0;
  bool Large = false;
};

struct TSlotResult {
  uint64_t First = kNoMatch; // the earliest first match of the parts
  bool Decided = false;      // searched to its end (or to the last part's first match)
  bool Matched = false;
};

class TSearch {
public:
  TSearch(const std::vector<TContentPart>& Parts, const TChunkByteSource& Source,
          TContentProgress& Progress, const std::atomic<bool>* Cancel)
      : Parts(Parts), Source(Source), Progress(Progress), Cancel(Cancel) {
    const TContentMatcher Probe(Parts);
    Patterned = Probe.HasPattern();
    Overlap = Patterned ? kPatternOverlap : std::max<size_t>(Probe.LongestLiteral(), 1) - 1;
    Block = Patterned ? kPatternBlockSize : kContentPieceSize;
  }

  void Plan(const TCatalogue& Catalogue, std::span<const TChunkRow> Rows,
            std::vector<uint8_t>& Missing) {
    Results.assign(Rows.size(), TSlotResult{});
    struct TPlaced {
      uint8_t File;
      uint64_t Offset;
      uint64_t Length;
      uint32_t Slot;
    };
    std::vector<TPlaced> Placed;
    Placed.reserve(Rows.size());
    std::vector<int64_t> Sizes(kMaxRdbFiles, -2); // -2: not asked yet
    for (size_t Slot = 0; Slot < Rows.size(); ++Slot) {
      const TChunkEntry& Entry = Catalogue.ChunkEntries[static_cast<size_t>(Rows[Slot].EntryIndex)];
      int64_t& FileSize = Sizes[Entry.FileNumber];
      if (FileSize == -2)
        FileSize = Source.FileSize(Entry.FileNumber);
      if (FileSize < 0) {
        if (std::find(Missing.begin(), Missing.end(), Entry.FileNumber) == Missing.end())
          Missing.push_back(Entry.FileNumber);
        continue;
      }
      // The chunk's own bytes, as far as the file holds them: a size from a damaged catalogue
      // never makes a read longer than the file.
      const TFileRange Range = StoredRange(Entry);
      const auto End = std::min(Range.Start + Range.Count, static_cast<uint64_t>(FileSize));
      const uint64_t Length = End > Range.Start ? End - Range.Start : 0;
      Placed.push_back({Entry.FileNumber, Range.Start, Length, static_cast<uint32_t>(Slot)});
      Progress.TotalBytes += Length;
    }
    std::sort(Missing.begin(), Missing.end());
    Progress.TotalChunks = Placed.size();
    std::sort(Placed.begin(), Placed.end(), [](const TPlaced& A, const TPlaced& B) {
      return A.File != B.File       ? A.File < B.File
             : A.Offset != B.Offset ? A.Offset < B.Offset
                                    : A.Slot < B.Slot;
    });
    TTask* Open = nullptr; // the task chunks may still join
    uint64_t OpenEnd = 0;
    for (const TPlaced& Chunk : Placed) {
      if (Chunk.Length > kContentPieceSize) {
        Tasks.push_back({Chunk.File, Chunk.Offset, Chunk.Length, Spans.size(), 1, true});
        Spans.push_back({Chunk.Slot, 0, Chunk.Length});
        Open = nullptr;
        continue;
      }
      const uint64_t End = Chunk.Offset + Chunk.Length;
      // Next to the open task (a chunk header between them at most) and within a piece of it.
      if (Open && Open->File == Chunk.File && Chunk.Offset <= OpenEnd + kChunkHeaderSize &&
          std::max(OpenEnd, End) - Open->Start <= kContentPieceSize) {
        OpenEnd = std::max(OpenEnd, End);
        Open->Length = OpenEnd - Open->Start;
      } else {
        Tasks.push_back({Chunk.File, Chunk.Offset, Chunk.Length, Spans.size(), 0, false});
        Open = &Tasks.back();
        OpenEnd = End;
      }
      Spans.push_back({Chunk.Slot, Chunk.Offset - Open->Start, Chunk.Length});
      ++Open->SpanCount;
    }
  }

  bool Empty() const { return Tasks.empty(); }

  // One thread's share: tasks taken in turn until none is left or the search is stopped.
  void Work() {
    const TContentMatcher Matcher(Parts);
    std::vector<unsigned char> Buffer;
    std::vector<uint64_t> Firsts(Parts.size());
    for (;;) {
      const size_t Next = NextTask.fetch_add(1, std::memory_order_relaxed);
      if (Next >= Tasks.size() || Stopped())
        return;
      const TTask& Task = Tasks[Next];
      if (Task.Large)
        SearchLarge(Matcher, Task, Buffer, Firsts);
      else
        SearchPiece(Matcher, Task, Buffer, Firsts);
    }
  }

  bool Stopped() const {
    return Stop.load(std::memory_order_relaxed) ||
           (Cancel && Cancel->load(std::memory_order_relaxed));
  }

  std::atomic<bool> Stop{false};
  std::vector<TSlotResult> Results;

private:
  int64_t Read(uint8_t File, uint64_t Position, uint64_t Count,
               std::vector<unsigned char>& Buffer) {
    if (Buffer.size() < Count)
      Buffer.resize(Count);
    const int64_t Got = std::max<int64_t>(Source.ReadAt(File, Position, Buffer.data(), Count), 0);
    Progress.Bytes.fetch_add(static_cast<uint64_t>(Got), std::memory_order_relaxed);
    return Got;
  }

  void Finish(uint32_t Slot, const std::vector<uint64_t>& Firsts) {
    TSlotResult& Result = Results[Slot];
    Result.Decided = true;
    Result.Matched = std::find(Firsts.begin(), Firsts.end(), kNoMatch) == Firsts.end();
    if (Result.Matched)
      Result.First = *std::min_element(Firsts.begin(), Firsts.end());
    Progress.Chunks.fetch_add(1, std::memory_order_relaxed);
  }

  void SearchPiece(const TContentMatcher& Matcher, const TTask& Task,
                   std::vector<unsigned char>& Buffer, std::vector<uint64_t>& Firsts) {
    const int64_t Got = Read(Task.File, Task.Start, Task.Length, Buffer);
    for (size_t i = Task.FirstSpan; i < Task.FirstSpan + Task.SpanCount; ++i) {
      const TSpan& Span = Spans[i];
      const uint64_t Have = static_cast<uint64_t>(Got) > Span.InPiece
                                ? std::min(Span.Length, static_cast<uint64_t>(Got) - Span.InPiece)
                                : 0;
      std::fill(Firsts.begin(), Firsts.end(), kNoMatch);
      for (size_t Part = 0; Part < Parts.size(); ++Part) {
        const size_t At = Matcher.FindFirst(Part, Buffer.data() + Span.InPiece, Have);
        if (At == kNone)
          break; // one part missing is enough
        Firsts[Part] = At;
      }
      Finish(Span.Slot, Firsts);
    }
  }

  // Piece after piece, each repeating the last Overlap bytes of the one before, so that a match
  // no longer than Overlap + 1 bytes lies whole in one of them.
  void SearchLarge(const TContentMatcher& Matcher, const TTask& Task,
                   std::vector<unsigned char>& Buffer, std::vector<uint64_t>& Firsts) {
    const TSpan& Span = Spans[Task.FirstSpan];
    std::fill(Firsts.begin(), Firsts.end(), kNoMatch);
    size_t Left = Parts.size(); // parts not found yet
    for (uint64_t At = 0; Left > 0;) {
      if (Stopped())
        return; // not decided: left out of the rows found
      const uint64_t Count = std::min(Block, Span.Length - At);
      const auto Got = static_cast<uint64_t>(Read(Task.File, Task.Start + At, Count, Buffer));
      for (size_t Part = 0; Part < Parts.size(); ++Part) {
        if (Firsts[Part] != kNoMatch)
          continue;
        const size_t Found = Matcher.FindFirst(Part, Buffer.data(), Got);
        if (Found != kNone) {
          Firsts[Part] = At + Found;
          --Left;
        }
      }
      if (Got < Count || At + Count >= Span.Length)
        break;
      At += Count - Overlap;
    }
    Finish(Span.Slot, Firsts);
  }

  const std::vector<TContentPart>& Parts;
  const TChunkByteSource& Source;
  TContentProgress& Progress;
  const std::atomic<bool>* Cancel;
  bool Patterned = false;
  uint64_t Overlap = 0;
  uint64_t Block = kContentPieceSize;
  std::vector<TSpan> Spans;
  std::vector<TTask> Tasks;
  std::atomic<size_t> NextTask{0};
};

} // namespace

int64_t TRdbFileBytes::FileSize(uint8_t FileNumber) const {
  if (FileNumber >= Files.RdbFiles.size() || !Files.RdbFiles[FileNumber].IsOpen())
    return -1;
  return Files.RdbFiles[FileNumber].Size();
}

int64_t TRdbFileBytes::ReadAt(uint8_t FileNumber, uint64_t Position, void* Buffer,
                              uint64_t Count) const {
  if (FileNumber >= Files.RdbFiles.size())
    return -1;
  return Files.RdbFiles[FileNumber].ReadDirect(Position, Buffer, Count);
}

TContentSearchOutcome SearchChunkContents(const std::vector<TContentPart>& Parts,
                                          const TCatalogue& Catalogue,
                                          std::span<const TChunkRow> Rows,
                                          const TChunkByteSource& Source, TWorkerPool& Pool,
                                          const TContentSearchOptions& Options) {
  TContentSearchOutcome Outcome;
  TContentProgress Own;
  TContentProgress& Progress = Options.Progress ? *Options.Progress : Own;
  TSearch Search(Parts, Source, Progress, Options.Cancel);
  Search.Plan(Catalogue, Rows, Outcome.MissingFiles);
  if (!Parts.empty() && !Search.Empty()) {
    std::vector<std::future<void>> Jobs;
    for (unsigned i = 0; i < std::max(Options.Threads, 1u); ++i)
      Jobs.push_back(Pool.Run([&Search] { Search.Work(); }));
    for (std::future<void>& Job : Jobs)
      while (Job.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (Options.OnProgress && !Search.Stop && !Options.OnProgress(Progress))
          Search.Stop = true;
    for (std::future<void>& Job : Jobs)
      Job.get(); // what a thread threw
    Outcome.Cancelled = Search.Stopped() && Progress.Chunks < Progress.TotalChunks;
  }
  for (size_t Slot = 0; Slot < Rows.size(); ++Slot) {
    const TSlotResult& Result = Search.Results[Slot];
    if (Result.Decided && Result.Matched)
      Outcome.Found.push_back({Rows[Slot].EntryIndex, Result.First});
  }
  Outcome.BytesRead = Progress.Bytes;
  Outcome.ChunksSearched = Progress.Chunks;
  return Outcome;
}
