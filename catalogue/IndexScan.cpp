#include "IndexScan.h"

#include "ByteReader.h"
#include "FileNameTable.h"
#include "Probe.h"
#include "QeFile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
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

// Bytes bytes of the index from Position into Block; what the file does not hold reads as
// zeros, as a record past its end.
void ReadTablePart(TQeFile& Index, uint64_t Position, size_t Bytes,
                   std::vector<unsigned char>& Block) {
  Block.resize(Bytes);
  Index.Seek(Position);
  const auto Got = static_cast<size_t>(
      std::max<int64_t>(ReadBlock(Index, static_cast<int64_t>(Bytes), Block.data()), 0));
  std::fill(Block.begin() + static_cast<ptrdiff_t>(std::min(Got, Bytes)), Block.end(), 0);
}

// Whether the scan keeps the chunk of a location record: its data file is open and its
// Offset is not 0.
bool IsKept(const unsigned char* Location, size_t OpenFiles) {
  return Location[0] < OpenFiles && GetU32LE(Location + 4) != 0;
}

// The records the scan will keep, counted a block at a time before any is recorded: the
// catalogue is then made once, to the size of what is kept. Growing it record by record would
// copy it again and again into fresh memory, and fresh memory costs a fault per page.
uint64_t CountKept(TQeFile& Index, uint64_t LocationTable, uint64_t Held, size_t OpenFiles,
                   std::vector<unsigned char>& Locations) {
  uint64_t Kept = 0;
  for (uint64_t First = 0; First < Held; First += kBlockRecords) {
    const uint64_t Count = std::min(kBlockRecords, Held - First);
    ReadTablePart(Index, LocationTable + First * kIndexLocationRecord, Count * kIndexLocationRecord,
                  Locations);
    for (uint64_t k = 0; k < Count; ++k)
      Kept += IsKept(Locations.data() + k * kIndexLocationRecord, OpenFiles);
  }
  return Kept;
}

// The entry of one ident record and its location record, as the index gives it.
TChunkEntry IndexEntry(const unsigned char* Ident, const unsigned char* Location) {
  TChunkEntry Entry{};
  Entry.Offset = GetU32LE(Location + 4);
  Entry.Size = GetU32LE(Location + 8);
  Entry.Ident = GetU32LE(Ident);
  Entry.Id = GetU32LE(Ident + 4);
  Entry.FileNumber = Location[0]; // the upper 24 bits of the file word are not used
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
  std::string Magic;
  // Other programs may keep the index open for writing while it is read.
  if (OpenFileForRead(Path, Index, fmOpenRead | fmShareDenyNone))
    ReadChars(Index, sizeof kIndexMagic, Magic);
  if (Magic.size() != sizeof kIndexMagic ||
      std::memcmp(Magic.data(), kIndexMagic, sizeof kIndexMagic) != 0) {
    Host.SetStatus("Not Found or Invalid - \"" + Path + "\"");
    return Outcome;
  }
  Outcome.Ran = true;

  const auto Start = std::chrono::steady_clock::now();
  Index.Seek(kIndexCountPosition);
  const uint32_t N = ReadInt(Index, 4, false);
  Catalogue.ChunkCount = ClampToInt32(N); // the total while the scan runs

  TBusyScope Busy(Host, true, ClampToInt32(N));
  if (Hooks.ClearLists)
    Hooks.ClearLists();

  const int64_t FileSize = std::max<int64_t>(Index.Size(), 0);
  const uint64_t Held = IndexRecordsHeld(static_cast<uint64_t>(FileSize), N);
  const uint64_t LocationTable = kIndexTablesPosition + kIndexIdentRecord * N;
  const size_t OpenFiles = Files.Count();
  std::vector<unsigned char> Idents, Locations;
  Catalogue.ChunkEntries.clear();
  Catalogue.ChunkEntries.reserve(CountKept(Index, LocationTable, Held, OpenFiles, Locations));
  uint32_t Recorded = 0;
  for (uint64_t First = 0; First < Held && !Outcome.Aborted; First += kBlockRecords) {
    const uint64_t Count = std::min(kBlockRecords, Held - First);
    ReadTablePart(Index, kIndexTablesPosition + First * kIndexIdentRecord,
                  Count * kIndexIdentRecord, Idents);
    ReadTablePart(Index, LocationTable + First * kIndexLocationRecord, Count * kIndexLocationRecord,
                  Locations);
    for (uint64_t i = First; i < First + Count; ++i) {
      if (Host.EscapePressed()) {
        Host.SetStatus(kRdbIndexScanAborted);
        Outcome.Aborted = true;
        break;
      }
      const unsigned char* Location = Locations.data() + (i - First) * kIndexLocationRecord;
      if (!IsKept(Location, OpenFiles))
        continue;
      TChunkEntry Entry = IndexEntry(Idents.data() + (i - First) * kIndexIdentRecord, Location);

      TQeFile* Data = Options.ScanHeaders ? Files.FileFor(Entry.FileNumber) : nullptr;
      if (Data != nullptr) {
        Data->Seek(Entry.Offset);
        ProbeChunkHeader(Entry, *Data, Names);
      } else {
        Entry.ContentOffset = Entry.Offset;
        Entry.ContentSize = Entry.Size;
      }
      // Only kept records grow the table. Events pumped at a tick may run other commands, so
      // nothing here holds on to an element.
      Catalogue.ChunkEntries.push_back(Entry);

      if (Host.TimerTicked()) {
        Host.SetEntryCount(static_cast<int32_t>(Recorded));
        Host.SetProgress(ClampToInt32(i), ProgressText(i + 1, N));
        Host.Pump();
      }
      ++Recorded;
    }
  }
  Index.Close();

  Catalogue.ChunkCount = ClampToInt32(Recorded);
  Catalogue.ChunkEntries.resize(Recorded, TChunkEntry{});
  Catalogue.ChunkEntries.shrink_to_fit();
  Outcome.Recorded = Catalogue.ChunkCount;
  Outcome.Skipped = uint64_t{N} - Recorded;

  if (Hooks.RebuildIdentSummary)
    Hooks.RebuildIdentSummary();
  const auto Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - Start);
  Host.SetStatus("Scan Completed in " + ScanElapsedText(Elapsed.count()) + "  |  " +
                 std::to_string(Outcome.Skipped) + " Invalid Chunks Skipped");
  Host.SetEntryCount(Catalogue.ChunkCount);
  return Outcome;
}
