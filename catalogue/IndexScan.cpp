#include "catalogue/IndexScan.h"

#include "ident/FileNameTable.h"
#include "catalogue/Probe.h"
#include "support/QeFile.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <vector>

namespace {

int32_t ClampToInt32(uint64_t Value) {
  return static_cast<int32_t>(std::min<uint64_t>(Value, std::numeric_limits<int32_t>::max()));
}

std::string ProgressText(uint64_t Record, uint32_t N) {
  return "Scanning \"" + std::string(kIndexFileName) + "\" Chunks (" + std::to_string(Record) +
         " of " + std::to_string(N) + ")";
}

// Records of both tables read at a time: 128 kB of idents and 704 kB of locations, which stay
// in the cache while they are walked. Memory then follows the records kept, not the count the
// file claims, however large its size says the tables are (a sparse file can claim gigabytes
// that hold nothing but zeros).
constexpr uint64_t kBlockRecords = 16384;

// Opens le.idx and gives its count N: none when it is missing or foreign.
std::optional<uint32_t> OpenIndex(const std::string& Path, TQeFile& Index) {
  if (!OpenFileForRead(Path, Index, fmOpenRead))
    return std::nullopt;
  unsigned char Start[kIndexTablesPosition];
  const int64_t Got = Index.ReadAt(0, Start, sizeof Start);
  return DecodeIndexCount(std::span<const unsigned char>(Start, Got > 0 ? size_t(Got) : 0));
}

// Records First to First + Count - 1 of one of the two tables, of RecordSize bytes each, held
// in Block. What the file does not hold reads as zeros, as a record past its end.
class TTablePart {
public:
  TTablePart(uint64_t Table, uint64_t RecordSize) : Table(Table), RecordSize(RecordSize) {}

  void Read(TQeFile& Index, uint64_t First, uint64_t Count) {
    const size_t Bytes = static_cast<size_t>(Count * RecordSize);
    Block.resize(Bytes);
    const int64_t Got = Index.ReadAt(Table + First * RecordSize, Block.data(), Bytes);
    std::fill(Block.begin() + static_cast<ptrdiff_t>(std::clamp<int64_t>(Got, 0, int64_t(Bytes))),
              Block.end(), 0);
    this->First = First;
  }
  // Record i, which lies in the part read last.
  std::span<const unsigned char> Record(uint64_t i) const {
    return std::span<const unsigned char>(Block).subspan(
        static_cast<size_t>((i - First) * RecordSize), static_cast<size_t>(RecordSize));
  }

private:
  uint64_t Table, RecordSize;
  uint64_t First = 0;
  std::vector<unsigned char> Block;
};

// The location record of a record i in the part read last; every record there is whole.
inline TIndexLocation LocationOf(const TTablePart& Locations, uint64_t i) {
  return DecodeIndexLocation(Locations.Record(i)).value_or(TIndexLocation{});
}

// Whether the scan keeps the chunk of a location record: its data file is open and its
// Offset is not 0.
bool IsKept(const TIndexLocation& Location, size_t OpenFiles) {
  return Location.FileNumber < OpenFiles && Location.Offset != 0;
}

// The records the scan will keep, counted a block at a time before any is recorded: the
// catalogue is then made once, to the size of what is kept. Growing it record by record would
// copy it again and again into fresh memory, and fresh memory costs a fault per page.
uint64_t CountKept(TQeFile& Index, TTablePart& Locations, uint64_t Held, size_t OpenFiles) {
  uint64_t Kept = 0;
  for (uint64_t First = 0; First < Held; First += kBlockRecords) {
    const uint64_t Count = std::min(kBlockRecords, Held - First);
    Locations.Read(Index, First, Count);
    for (uint64_t i = First; i < First + Count; ++i)
      Kept += IsKept(LocationOf(Locations, i), OpenFiles);
  }
  return Kept;
}

// The entry of one ident record and its location record, as the index gives it, probed when
// the options ask for it.
TChunkEntry IndexEntry(const TIndexIdent& Ident, const TIndexLocation& Location, TRdbFileSet& Files,
                       const TFileNameTable& Names, const TScanOptions& Options) {
  TChunkEntry Entry{};
  Entry.Offset = Location.Offset;
  Entry.Size = Location.Size;
  Entry.Ident = Ident.Ident;
  Entry.Id = Ident.Id;
  Entry.FileNumber = Location.FileNumber;
  TQeFile* Data = Options.ScanHeaders ? Files.FileFor(Entry.FileNumber) : nullptr;
  if (Data != nullptr) {
    Data->Seek(Entry.Offset);
    ProbeChunkHeader(Entry, *Data, Names);
  } else {
    Entry.ContentOffset = Entry.Offset;
    Entry.ContentSize = Entry.Size;
  }
  return Entry;
}

} // namespace

uint64_t IndexRecordsHeld(uint64_t FileSize, uint32_t N) {
  uint64_t LocationTable = kIndexTablesPosition + kIndexIdentRecord * N;
  if (FileSize <= LocationTable)
    return 0;
  uint64_t Started = (FileSize - LocationTable + kIndexLocationRecord - 1) / kIndexLocationRecord;
  return std::min<uint64_t>(Started, N);
}

TScanOutcome ScanIndexFile(TCatalogue& Catalogue, TRdbFileSet& Files, const TFileNameTable& Names,
                           TBusyHost& Host, const TScanOptions& Options, const TScanHooks& Hooks) {
  TScanOutcome Outcome;
  const std::string Path = Files.RdbFolder + kIndexFileName;
  TQeFile Index;
  const std::optional<uint32_t> Count = OpenIndex(Path, Index);
  if (!Count) {
    Host.SetStatus("Not Found or Invalid - \"" + Path + "\"");
    return Outcome;
  }
  Outcome.Ran = true;
  const uint32_t N = *Count;

  const auto Start = std::chrono::steady_clock::now();
  Catalogue.ChunkCount = ClampToInt32(N); // the total while the scan runs
  TBusyScope Busy(Host, true, ClampToInt32(N));
  if (Hooks.ClearLists)
    Hooks.ClearLists();

  const uint64_t Held =
      IndexRecordsHeld(static_cast<uint64_t>(std::max<int64_t>(Index.Size(), 0)), N);
  const size_t OpenFiles = Files.Count();
  TTablePart Idents(kIndexTablesPosition, kIndexIdentRecord);
  TTablePart Locations(kIndexTablesPosition + kIndexIdentRecord * N, kIndexLocationRecord);
  Catalogue.ChunkEntries.clear();
  Catalogue.ChunkEntries.reserve(CountKept(Index, Locations, Held, OpenFiles));
  uint32_t Recorded = 0;
  for (uint64_t First = 0; First < Held && !Outcome.Aborted; First += kBlockRecords) {
    const uint64_t BlockCount = std::min(kBlockRecords, Held - First);
    Idents.Read(Index, First, BlockCount);
    Locations.Read(Index, First, BlockCount);
    for (uint64_t i = First; i < First + BlockCount; ++i) {
      if (Host.EscapePressed()) {
        Host.SetStatus(kRdbIndexScanAborted);
        Outcome.Aborted = true;
        break;
      }
      const TIndexLocation Location = LocationOf(Locations, i);
      if (!IsKept(Location, OpenFiles))
        continue;
      const TIndexIdent Ident = DecodeIndexIdent(Idents.Record(i)).value_or(TIndexIdent{});
      // Only kept records grow the table. Events pumped at a tick may run other commands, so
      // nothing here holds on to an element.
      Catalogue.ChunkEntries.push_back(IndexEntry(Ident, Location, Files, Names, Options));
      if (Host.TimerTicked()) {
        Host.SetEntryCount(static_cast<int32_t>(Recorded));
        Host.SetProgress(ClampToInt32(i), ProgressText(i + 1, N));
        Host.Pump();
      }
      ++Recorded;
    }
  }
  Index.Close();

  Outcome.Skipped = uint64_t{N} - Recorded;
  // Records after an abort were never read: an aborted scan does not count them as skipped.
  FinishScan(Catalogue, Recorded, Host, Hooks, Start, kRdbIndexScanAborted,
             "  |  " + std::to_string(Outcome.Skipped) + " Invalid Chunks Skipped", Outcome);
  return Outcome;
}
