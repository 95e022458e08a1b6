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

  // Both tables in one block read each, as far as the file holds them; what a read does not
  // fill stays zero.
  const int64_t FileSize = std::max<int64_t>(Index.Size(), 0);
  const uint64_t Held = IndexRecordsHeld(static_cast<uint64_t>(FileSize), N);
  std::vector<unsigned char> IdentTable(Held * kIndexIdentRecord);
  std::vector<unsigned char> LocationTable(Held * kIndexLocationRecord);
  Index.Seek(kIndexTablesPosition);
  ReadBlock(Index, static_cast<int64_t>(IdentTable.size()), IdentTable.data());
  Index.Seek(kIndexTablesPosition + kIndexIdentRecord * N);
  ReadBlock(Index, static_cast<int64_t>(LocationTable.size()), LocationTable.data());
  Index.Close();

  Catalogue.ChunkEntries.assign(Held, TChunkEntry{});
  const size_t OpenFiles = Files.Count();
  uint32_t Recorded = 0;
  for (uint64_t i = 0; i < Held; ++i) {
    if (Host.EscapePressed()) {
      Host.SetStatus("RDB Index Scan Aborted");
      Outcome.Aborted = true;
      break;
    }
    const unsigned char* Location = LocationTable.data() + i * kIndexLocationRecord;
    const uint8_t FileNumber = Location[0]; // the upper 24 bits of the file word are not used
    const uint32_t Offset = GetU32LE(Location + 4);
    if (FileNumber >= OpenFiles || Offset == 0)
      continue;

    // Indexed afresh each time: events pumped at a tick may run other commands.
    TChunkEntry& Entry = Catalogue.ChunkEntries[Recorded];
    const unsigned char* Ident = IdentTable.data() + i * kIndexIdentRecord;
    Entry.Offset = Offset;
    Entry.Size = GetU32LE(Location + 8);
    Entry.Ident = GetU32LE(Ident);
    Entry.Id = GetU32LE(Ident + 4);
    Entry.FileNumber = FileNumber;
    TQeFile* Data = Options.ScanHeaders ? Files.FileFor(FileNumber) : nullptr;
    if (Data != nullptr) {
      Data->Seek(Offset);
      ProbeChunkHeader(Entry, *Data, Names);
    } else {
      Entry.ContentOffset = Entry.Offset;
      Entry.ContentSize = Entry.Size;
    }

    if (Host.TimerTicked()) {
      Host.SetEntryCount(static_cast<int32_t>(Recorded));
      Host.SetProgress(ClampToInt32(i), ProgressText(i + 1, N));
      Host.Pump();
    }
    ++Recorded;
  }

  Catalogue.ChunkCount = ClampToInt32(Recorded);
  Catalogue.ChunkEntries.resize(Recorded);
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
