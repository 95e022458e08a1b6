#include "app/ContentStage.h"

#include "support/WorkerPool.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <string_view>

struct TContentStage::TRun {
  uint64_t Ticket = 0;
  std::vector<TContentPart> Parts;
  std::vector<TChunkRow> Rows;
  TSortKey SortedBy;
  std::atomic<bool> Cancel{false};
  TContentProgress Read; // chunks and bytes over every batch; its totals are each batch's
  std::atomic<uint64_t> TotalChunks{0}, TotalBytes{0};
  std::atomic<bool> Counted{false}; // the totals are set
  // Of a search resumed: what the one it goes on from had read. The window's thread only:
  uint64_t BaseChunks = 0, BaseBytes = 0;
  size_t Delivered = 0; // the rows before this one have been searched and their hits delivered
  uint64_t DeliveredChunks = 0, DeliveredBytes = 0;
};

namespace {

uint64_t NextTicket() {
  static uint64_t Last = 0; // the window's thread only
  return ++Last;
}

} // namespace

uint64_t ContentMatchLength(const std::vector<TContentPart>& Parts, const TChunkByteSource& Source,
                            const TChunkEntry& Entry, uint64_t Match) {
  if (Match >= Entry.Size)
    return 1;
  // One byte before the match too: a pattern's \b and ^ look at it.
  const uint64_t Before = Match > 0 ? 1 : 0;
  const uint64_t Count = std::min<uint64_t>(Entry.Size - Match, kMaxShownMatch) + Before;
  std::string Bytes(static_cast<size_t>(Count), '\0');
  const int64_t Got =
      Source.ReadAt(Entry.FileNumber, uint64_t{Entry.Offset} + Match - Before, Bytes.data(), Count);
  if (Got <= static_cast<int64_t>(Before))
    return 1;
  Bytes.resize(static_cast<size_t>(Got));
  const auto* Data = reinterpret_cast<const unsigned char*>(Bytes.data()) + Before;
  const size_t Size = Bytes.size() - Before;
  const TContentMatcher Matcher(Parts);
  uint64_t Longest = 0;
  for (size_t Part = 0; Part < Parts.size(); ++Part) {
    if (Parts[Part].Kind != TContentKind::Pattern) {
      if (Matcher.FindFirst(Part, Data, std::min(Size, Parts[Part].Needle.size())) == 0)
        Longest = std::max<uint64_t>(Longest, Parts[Part].Needle.size());
      continue;
    }
    const std::unique_ptr<const re2::RE2> Pattern = CompileContentPattern(Parts[Part].Pattern);
    re2::StringPiece Found;
    if (Pattern->ok() && Pattern->Match(Bytes, Before, Bytes.size(), RE2::ANCHOR_START, &Found, 1))
      Longest = std::max<uint64_t>(Longest, Found.size());
  }
  return std::clamp<uint64_t>(Longest, 1, Size);
}

TContentStage::TContentStage(const TCatalogue& TheCatalogue, const TChunkByteSource& TheSource,
                             TWorkerPool& ThePool, unsigned PoolThreads, TFoundHandler Found,
                             TEndHandler End, QObject* Parent)
    : QObject(Parent), Catalogue(TheCatalogue), Bytes(&TheSource), Pool(ThePool),
      Threads(PoolThreads), OnFound(std::move(Found)), OnEnd(std::move(End)) {}

TContentStage::~TContentStage() {
  Stop();
}

void TContentStage::Start(std::vector<TContentPart> Parts, std::vector<TChunkRow> Rows,
                          TSortKey SortedBy) {
  auto Run = std::make_shared<TRun>();
  Run->Parts = std::move(Parts);
  Run->Rows = std::move(Rows);
  Run->SortedBy = SortedBy;
  StartRun(std::move(Run));
}

void TContentStage::StartRun(std::shared_ptr<TRun> Run) {
  Stopped.reset();
  if (Current)
    Current->Cancel = true;
  Run->Ticket = NextTicket();
  Current = Run;
  Outstanding = true;
  // The search before still reading gives its threads back within a batch; this one waits
  // for that, off the window's thread.
  Waiting = std::move(Run);
  if (!JobRunning)
    Launch();
}

bool TContentStage::Finish() {
  if (!Outstanding)
    return false;
  Current->Cancel = true;
  if (Waiting == Current) { // never launched: nothing found, nothing read
    Waiting.reset();
    TContentStageEnd End;
    End.Cancelled = true;
    Ended(Current->Ticket, std::move(End));
  }
  return true;
}

void TContentStage::Drop() {
  Stopped.reset();
  if (Current)
    Current->Cancel = true;
  Current.reset();
  Waiting.reset();
  Outstanding = false;
}

bool TContentStage::Stop() {
  const bool Was = Outstanding;
  std::shared_ptr<TRun> Dropped = Was ? Current : nullptr;
  Drop();
  Stopped = std::move(Dropped);
  if (JobRunning) {
    if (OnStopWait)
      OnStopWait();
    Job.wait(); // within one piece of each thread: the reads look at the flag before each
    JobRunning = false;
    ++LaunchCount; // its notice, still to come, is not this object's any more
  }
  return Was;
}

bool TContentStage::Resume() {
  std::shared_ptr<TRun> Old = std::move(Stopped);
  if (!Old)
    return false;
  auto Run = std::make_shared<TRun>();
  Run->Parts = std::move(Old->Parts);
  Run->Rows.assign(Old->Rows.begin() + static_cast<std::ptrdiff_t>(Old->Delivered),
                   Old->Rows.end());
  Run->SortedBy = Old->SortedBy;
  Run->BaseChunks = Run->DeliveredChunks = Old->DeliveredChunks;
  Run->BaseBytes = Run->DeliveredBytes = Old->DeliveredBytes;
  Run->Read.Chunks = Old->DeliveredChunks;
  Run->Read.Bytes = Old->DeliveredBytes;
  StartRun(std::move(Run));
  return true;
}

std::optional<TContentStageProgress> TContentStage::Progress() const {
  if (!Current || !Current->Counted)
    return std::nullopt;
  TContentStageProgress Shown;
  Shown.Chunks = Current->Read.Chunks;
  Shown.Bytes = Current->Read.Bytes;
  Shown.TotalChunks = Current->TotalChunks;
  Shown.TotalBytes = Current->TotalBytes;
  return Shown;
}

void TContentStage::Launch() {
  std::shared_ptr<TRun> Run = std::move(Waiting);
  JobRunning = true;
  const uint64_t Launched = ++LaunchCount;
  // One thread hands out the batches and waits for them; the others read.
  const unsigned Readers = std::max(Threads, 2u) - 1;
  const TChunkByteSource* From = Bytes;
  const uint64_t MostBytes = BatchBytes;
  const size_t MostRows = std::max<size_t>(BatchRows, 1);
  Job = Pool.Run([this, Run, Launched, Readers, From, MostBytes, MostRows] {
    const TChunkByteSource& Source = *From;
    TContentStageEnd End;
    try {
      // The totals, of the rows whose data file is open, for the progress shown.
      std::array<int64_t, 256> Sizes;
      Sizes.fill(-2);
      uint64_t Chunks = 0, Bytes = 0;
      for (const TChunkRow& Row : Run->Rows) {
        const TChunkEntry& Entry = Catalogue.ChunkEntries[static_cast<size_t>(Row.EntryIndex)];
        int64_t& Size = Sizes[Entry.FileNumber];
        if (Size == -2)
          Size = Source.FileSize(Entry.FileNumber);
        if (Size < 0)
          continue;
        ++Chunks;
        const uint64_t Start = Entry.Offset;
        const uint64_t Through =
            std::min<uint64_t>(Start + Entry.Size, static_cast<uint64_t>(Size));
        Bytes += Through > Start ? Through - Start : 0;
      }
      Run->TotalChunks = Run->BaseChunks + Chunks;
      Run->TotalBytes = Run->BaseBytes + Bytes;
      Run->Counted = true;

      TContentSearchOptions Options;
      Options.Threads = Readers;
      Options.Cancel = &Run->Cancel;
      Options.Progress = &Run->Read;
      const std::span<const TChunkRow> Rows(Run->Rows);
      for (size_t Begin = 0; Begin < Rows.size() && !Run->Cancel;) {
        size_t Last = Begin; // one past the batch's last row
        uint64_t InBatch = 0;
        while (Last < Rows.size() && Last - Begin < MostRows && InBatch < MostBytes) {
          InBatch += Catalogue.ChunkEntries[static_cast<size_t>(Rows[Last].EntryIndex)].Size;
          ++Last;
        }
        TContentSearchOutcome Outcome = SearchChunkContents(
            Run->Parts, Catalogue, Rows.subspan(Begin, Last - Begin), Source, Pool, Options);
        for (uint8_t File : Outcome.MissingFiles)
          if (std::find(End.MissingFiles.begin(), End.MissingFiles.end(), File) ==
              End.MissingFiles.end())
            End.MissingFiles.push_back(File);
        // Posted even without hits, so that a resumed search knows where to go on; a batch cut
        // short by a stop is delivered as found but never taken for done.
        if (!Run->Cancel || !Outcome.Found.empty())
          QMetaObject::invokeMethod(
              this,
              [this, Ticket = Run->Ticket, Key = Run->SortedBy, Found = std::move(Outcome.Found),
               Last, Chunks = Run->Read.Chunks.load(), Bytes = Run->Read.Bytes.load()]() mutable {
                Deliver(Ticket, std::move(Found), Key, Last, Chunks, Bytes);
              },
              Qt::QueuedConnection);
        Begin = Last;
      }
      std::sort(End.MissingFiles.begin(), End.MissingFiles.end());
      End.Cancelled = Run->Cancel && Run->Read.Chunks < Run->TotalChunks;
    } catch (...) {
      End.Cancelled = true; // what was found stays; the rest is said to be unread
    }
    End.Chunks = Run->Read.Chunks;
    End.Bytes = Run->Read.Bytes;
    QMetaObject::invokeMethod(
        this,
        [this, Ticket = Run->Ticket, End = std::move(End)]() mutable {
          Ended(Ticket, std::move(End));
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this, [this, Launched] { JobGone(Launched); }, Qt::QueuedConnection);
  });
}

void TContentStage::Deliver(uint64_t Ticket, std::vector<TContentHit> Hits, TSortKey SortedBy,
                            size_t Through, uint64_t Chunks, uint64_t Bytes) {
  if (!Current || Current->Ticket != Ticket)
    return;
  if (!Current->Cancel) {
    Current->Delivered = Through;
    Current->DeliveredChunks = Chunks;
    Current->DeliveredBytes = Bytes;
  }
  if (!Hits.empty())
    OnFound(std::move(Hits), SortedBy);
}

void TContentStage::Ended(uint64_t Ticket, TContentStageEnd End) {
  if (!Current || Current->Ticket != Ticket)
    return;
  Current.reset();
  Outstanding = false;
  OnEnd(End);
}

void TContentStage::JobGone(uint64_t Launched) {
  if (!JobRunning || Launched != LaunchCount)
    return;
  Job.wait(); // it has posted this and is returning
  JobRunning = false;
  if (Waiting)
    Launch();
}
