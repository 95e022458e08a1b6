#include "DataScan.h"

#include "ByteReader.h"
#include "ChunkList.h"
#include "FileNameTable.h"
#include "Probe.h"
#include "QeFile.h"
#include "QeFuncLib.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kHeaderSize = 16;
constexpr uint64_t kFirstHeader = 4;                 // after "RDB0"
constexpr uint64_t kOffsetLimit = uint64_t{1} << 32; // Offset is a u32
constexpr size_t kMaxEntries = static_cast<size_t>(INT32_MAX);

// Serves the chunk headers of one data file (with the first bytes of each chunk's data, for the
// probe) with as few system calls as the layout allows. Small chunks lie close together: their
// headers are read a window at a time and served from memory. After a large chunk the next
// header is read on its own, since a window would be mostly data that is never looked at.
class THeaderReader {
public:
  THeaderReader(TQeFile& File, uint64_t FileSize) : File(File), FileSize(FileSize) {}

  // Copies up to Count bytes at Position into Buffer and returns how many the file has there.
  // Step is the distance from the previous header (0 for the first).
  uint64_t Read(uint64_t Position, uint64_t Step, unsigned char* Buffer, uint64_t Count) {
    const uint64_t Wanted = std::min(Count, FileSize - std::min(FileSize, Position));
    if (Position >= WindowAt && Position + Wanted <= WindowAt + WindowLength) {
      std::memcpy(Buffer, Window.data() + (Position - WindowAt), Wanted);
      return Wanted;
    }
    if (Step > kCloseStep) {
      WindowLength = 0;
      const int64_t Got = File.ReadAt(Position, Buffer, Wanted);
      return Got > 0 ? static_cast<uint64_t>(Got) : 0;
    }
    Window.resize(kWindowSize);
    const int64_t Got =
        File.ReadAt(Position, Window.data(), std::min<uint64_t>(kWindowSize, FileSize - Position));
    WindowAt = Position;
    WindowLength = Got > 0 ? static_cast<uint64_t>(Got) : 0;
    const uint64_t Taken = std::min(Wanted, WindowLength);
    std::memcpy(Buffer, Window.data(), Taken);
    return Taken;
  }

private:
  // A window pays for itself while headers are closer than a few KiB: copying that much costs
  // about as much as one more read.
  static constexpr uint64_t kCloseStep = 2048;
  static constexpr uint64_t kWindowSize = 64 << 10;

  TQeFile& File;
  uint64_t FileSize;
  std::vector<unsigned char> Window;
  uint64_t WindowAt = 0;
  uint64_t WindowLength = 0;
};

std::string ProgressText(size_t FileNumber, uint64_t Position, const std::string& Separator) {
  return "Scanning: \"" + RdbFileName(FileNumber) + "\"  @  " + GroupThousands(Position, Separator);
}

} // namespace

TScanOutcome ScanDataFiles(TCatalogue& Catalogue, TRdbFileSet& Files, const TFileNameTable& Names,
                           TBusyHost& Host, const TScanOptions& Options, const TScanHooks& Hooks) {
  TScanOutcome Outcome;
  // Numbers past 255 cannot be stored in an entry.
  const size_t FileCount = std::min(Files.Count(), kMaxRdbFiles);
  if (FileCount == 0)
    return Outcome;
  Outcome.Ran = true;

  TBusyScope Busy(Host, true, kDataScanGaugeMaximum);
  const auto Start = std::chrono::steady_clock::now();
  const int32_t Share = kDataScanGaugeMaximum / static_cast<int32_t>(FileCount);
  Host.SetStatus("Scanning " + std::to_string(Files.Count()) + " Files, Please Wait...");
  if (Hooks.ClearLists)
    Hooks.ClearLists();

  Catalogue.ChunkEntries.assign(kDataScanInitialEntries, TChunkEntry{});
  size_t Recorded = 0;
  for (size_t f = 0; f < FileCount && !Outcome.Aborted; ++f) {
    TQeFile* File = Files.FileFor(static_cast<uint8_t>(f));
    if (File == nullptr)
      continue;
    const uint64_t FileSize = static_cast<uint64_t>(std::max<int64_t>(File->Size(), 0));
    const uint64_t WalkEnd = std::min(FileSize, kOffsetLimit);
    THeaderReader Headers(*File, FileSize);
    uint64_t Step = 0;
    for (uint64_t Position = kFirstHeader; Position + kHeaderSize < WalkEnd;) {
      if (Host.EscapePressed()) {
        Host.SetStatus(kRdbScanAborted);
        Outcome.Aborted = true;
        break;
      }
      // With probing, the chunk's first bytes come with its header in the same read.
      unsigned char Header[kHeaderSize + kProbeHeadBytes] = {};
      const bool Probe = Options.ScanHeaders;
      const uint64_t Got =
          Headers.Read(Position, Step, Header, kHeaderSize + (Probe ? kProbeHeadBytes : 0));
      const uint32_t Ident = GetU32LE(Header);
      const uint32_t Size = GetU32LE(Header + 8);
      const uint32_t Length = GetU32LE(Header + 12);
      if (Size > kLargeChunkSize && Hooks.ReportLargeChunk)
        Hooks.ReportLargeChunk(Ident);
      if (Size == 0)
        break;
      if (Recorded == kMaxEntries)
        break; // ChunkCount could not count another

      ++Recorded;
      if (Recorded > Catalogue.ChunkEntries.size())
        Catalogue.ChunkEntries.resize(Catalogue.ChunkEntries.size() + kDataScanGrowth,
                                      TChunkEntry{});
      // Indexed afresh each time: events pumped at a tick may run other commands.
      TChunkEntry& Entry = Catalogue.ChunkEntries[Recorded - 1];
      Entry.Offset = static_cast<uint32_t>(Position + kHeaderSize);
      Entry.Ident = Ident;
      Entry.Id = GetU32LE(Header + 4);
      Entry.Size = Size;
      Entry.FileNumber = static_cast<uint8_t>(f);
      if (Probe) {
        // The file is where the probe reads (Offset): its first bytes are those behind the header.
        File->Seek(Entry.Offset);
        const uint64_t HeadBytes = std::min<uint64_t>(Got - std::min(Got, kHeaderSize), Size);
        ProbeChunkHead(Entry, std::span<const unsigned char>(Header + kHeaderSize, HeadBytes),
                       *File, Names);
      } else {
        Entry.ContentOffset = Entry.Offset;
        Entry.ContentSize = Entry.Size;
      }

      if (Host.TimerTicked()) {
        Host.SetEntryCount(static_cast<int32_t>(Recorded));
        const double Share64 = static_cast<double>(Share);
        Host.SetProgress(static_cast<int32_t>(static_cast<double>(Position) /
                                                  static_cast<double>(FileSize) * Share64 +
                                              static_cast<double>(f) * Share64),
                         ProgressText(f, Position, Options.ThousandsSeparator));
        Host.Pump();
      }
      Step = kHeaderSize + Length;
      Position += Step;
    }
  }

  Catalogue.ChunkCount = static_cast<int32_t>(Recorded);
  Catalogue.ChunkEntries.resize(Recorded);
  Catalogue.ChunkEntries.shrink_to_fit();
  Outcome.Recorded = Catalogue.ChunkCount;

  if (Hooks.RebuildIdentSummary)
    Hooks.RebuildIdentSummary();
  const auto Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - Start);
  Host.SetStatus("Scan Completed in " + ScanElapsedText(Elapsed.count()));
  Host.SetEntryCount(Catalogue.ChunkCount);
  return Outcome;
}
