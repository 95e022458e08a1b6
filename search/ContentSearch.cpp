#include "search/ContentSearch.h"

#include "catalogue/RdbFiles.h"
#include "catalogue/RdbFormat.h"
#include "support/WorkerPool.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <limits>
#include <memory>

namespace {

constexpr size_t kNone = std::string::npos;
constexpr uint64_t kNoMatch = std::numeric_limits<uint64_t>::max();

// One chunk inside a task: where its bytes start in the task's read, and how many there are
// (cut at the data file's end).
// A thread's read buffer: grown as reads need, never filled with zeros first, since every
// byte searched is one a read put there.
class TReadBuffer {
public:
  unsigned char* Room(uint64_t Count) {
    if (Count > Size) {
      Bytes.reset(new unsigned char[Count]);
      Size = Count;
    }
    return Bytes.get();
  }
  const unsigned char* data() const { return Bytes.get(); }

private:
  std::unique_ptr<unsigned char[]> Bytes;
  uint64_t Size = 0;
};

struct TSpan {
  uint32_t Slot;    // its row in the rows searched
  uint32_t InPiece; // less than a piece
  uint32_t Length;  // a chunk's size is 32 bits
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

// A row's result: the earliest first match of the parts, or one of these.
constexpr uint64_t kUndecided = kNoMatch - 1; // not searched to its end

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

  // The reads, in file order. Everything here is a pass or two over the rows, with as little
  // memory as will do: for the whole catalogue it costs a good part of the search itself.
  void Plan(const TCatalogue& Catalogue, std::span<const TChunkRow> Rows,
            std::vector<uint8_t>& Missing) {
    Results.assign(Rows.size(), kUndecided);
    std::array<int64_t, kMaxRdbFiles> Sizes;
    Sizes.fill(-2); // -2: not asked yet
    auto EntryOf = [&](uint32_t Slot) -> const TChunkEntry& {
      return Catalogue.ChunkEntries[static_cast<size_t>(Rows[Slot].EntryIndex)];
    };
    // The chunk's own bytes, as far as the file holds them: a size from a damaged catalogue
    // never makes a read longer than the file.
    auto LengthOf = [&](const TChunkEntry& Entry) {
      const uint64_t End = std::min(uint64_t{Entry.Offset} + Entry.Size,
                                    static_cast<uint64_t>(Sizes[Entry.FileNumber]));
      return static_cast<uint32_t>(End > Entry.Offset ? End - Entry.Offset : 0);
    };
    std::vector<uint32_t> Order;
    Order.reserve(Rows.size());
    bool Sorted = true;
    uint64_t TotalBytes = 0;
    uint64_t Last = 0; // file and offset of the last chunk placed
    for (uint32_t Slot = 0; Slot < Rows.size(); ++Slot) {
      const TChunkEntry& Entry = EntryOf(Slot);
      int64_t& FileSize = Sizes[Entry.FileNumber];
      if (FileSize == -2)
        FileSize = Source.FileSize(Entry.FileNumber);
      if (FileSize < 0) {
        if (std::find(Missing.begin(), Missing.end(), Entry.FileNumber) == Missing.end())
          Missing.push_back(Entry.FileNumber);
        continue;
      }
      const uint64_t Key = uint64_t{Entry.FileNumber} << 32 | Entry.Offset;
      Sorted = Sorted && Key >= Last;
      Last = Key;
      Order.push_back(Slot);
      TotalBytes += LengthOf(Entry);
    }
    std::sort(Missing.begin(), Missing.end());
    Progress.TotalChunks = Order.size();
    Progress.TotalBytes = TotalBytes;
    // Rows in catalogue order from a data file scan are in file order already.
    if (!Sorted)
      std::sort(Order.begin(), Order.end(), [&](uint32_t A, uint32_t B) {
        const TChunkEntry& EA = EntryOf(A);
        const TChunkEntry& EB = EntryOf(B);
        return EA.FileNumber != EB.FileNumber ? EA.FileNumber < EB.FileNumber
               : EA.Offset != EB.Offset       ? EA.Offset < EB.Offset
                                              : A < B;
      });
    Spans.reserve(Order.size());
    TTask* Open = nullptr; // the task chunks may still join
    uint64_t OpenEnd = 0;
    for (const uint32_t Slot : Order) {
      const TChunkEntry& Entry = EntryOf(Slot);
      const uint32_t Length = LengthOf(Entry);
      const uint64_t Offset = Entry.Offset;
      if (Length > kContentPieceSize) {
        Tasks.push_back({Entry.FileNumber, Offset, Length, Spans.size(), 1, true});
        Spans.push_back({Slot, 0, Length});
        Open = nullptr;
        continue;
      }
      const uint64_t End = Offset + Length;
      // Next to the open task (a chunk header between them at most) and within a piece of it.
      if (Open && Open->File == Entry.FileNumber && Offset <= OpenEnd + kChunkHeaderSize &&
          std::max(OpenEnd, End) - Open->Start <= kContentPieceSize) {
        OpenEnd = std::max(OpenEnd, End);
        Open->Length = OpenEnd - Open->Start;
      } else {
        Tasks.push_back({Entry.FileNumber, Offset, Length, Spans.size(), 0, false});
        Open = &Tasks.back();
        OpenEnd = End;
      }
      Spans.push_back({Slot, static_cast<uint32_t>(Offset - Open->Start), Length});
      ++Open->SpanCount;
    }
  }

  bool Empty() const { return Tasks.empty(); }

  // One thread's share: tasks taken in turn until none is left or the search is stopped.
  void Work() {
    const TContentMatcher Matcher(Parts);
    TReadBuffer Buffer;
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
  std::vector<uint64_t> Results; // by slot

private:
  int64_t Read(uint8_t File, uint64_t Position, uint64_t Count, TReadBuffer& Buffer) {
    const int64_t Got =
        std::max<int64_t>(Source.ReadAt(File, Position, Buffer.Room(Count), Count), 0);
    Progress.Bytes.fetch_add(static_cast<uint64_t>(Got), std::memory_order_relaxed);
    return Got;
  }

  void Finish(uint32_t Slot, const std::vector<uint64_t>& Firsts) {
    const bool Matched = std::find(Firsts.begin(), Firsts.end(), kNoMatch) == Firsts.end();
    Results[Slot] = Matched ? *std::min_element(Firsts.begin(), Firsts.end()) : kNoMatch;
  }

  void SearchPiece(const TContentMatcher& Matcher, const TTask& Task, TReadBuffer& Buffer,
                   std::vector<uint64_t>& Firsts) {
    const int64_t Got = Read(Task.File, Task.Start, Task.Length, Buffer);
    for (size_t i = Task.FirstSpan; i < Task.FirstSpan + Task.SpanCount; ++i) {
      const TSpan& Span = Spans[i];
      const uint64_t Have =
          static_cast<uint64_t>(Got) > Span.InPiece
              ? std::min<uint64_t>(Span.Length, static_cast<uint64_t>(Got) - Span.InPiece)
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
    // Counted once a piece: one shared counter touched per chunk by every thread would cost
    // more than searching a small chunk.
    Progress.Chunks.fetch_add(Task.SpanCount, std::memory_order_relaxed);
  }

  // Piece after piece, each repeating the last Overlap bytes of the one before, so that a match
  // no longer than Overlap + 1 bytes lies whole in one of them.
  void SearchLarge(const TContentMatcher& Matcher, const TTask& Task, TReadBuffer& Buffer,
                   std::vector<uint64_t>& Firsts) {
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
    Progress.Chunks.fetch_add(1, std::memory_order_relaxed);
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
    if (const uint64_t First = Search.Results[Slot]; First < kUndecided)
      Outcome.Found.push_back({Rows[Slot].EntryIndex, First});
  }
  Outcome.BytesRead = Progress.Bytes;
  Outcome.ChunksSearched = Progress.Chunks;
  return Outcome;
}
