#include "catalogue/DataScan.h"

#include "catalogue/ChunkList.h"
#include "ident/FileNameTable.h"
#include "catalogue/Probe.h"
#include "support/QeFile.h"
#include "support/QeFuncLib.h"
#include "catalogue/RdbFormat.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kOffsetLimit = uint64_t{1} << 32; // Offset is a u32
constexpr size_t kMaxEntries = static_cast<size_t>(INT32_MAX);

// Serves the chunk headers of one data file (with the first bytes of each chunk's data, for the
// probe) with few system calls and little copying. Small chunks lie close together: their
// headers are read a small window at a time and served from memory. After a large chunk the
// next header is read on its own, since a window would be mostly data that is never looked at.
//
// Everything is read by pread, not from the file's mapping: a walk visits each place once, and
// the first touch of a page of a mapping (a fault) costs more than a system call. At full scale
// (ScanBench), going through the mapping made the first scan after opening the files twice the
// bare pread walk; windows of 64 kB copied more than they saved, 4 kB ones a fifth less time
// than no window at all.
class THeaderReader {
public:
  THeaderReader(TQeFile& File, uint64_t FileSize) : File(File), FileSize(FileSize) {}

  // Copies up to Count bytes at Position into Buffer and returns how many the file has there.
  // Step is the distance from the previous header (0 for the first).
  uint64_t Read(uint64_t Position, uint64_t Step, unsigned char* Buffer, uint64_t Count) {
    const uint64_t Wanted = std::min(Count, FileSize - std::min(FileSize, Position));
    if (Position >= WindowAt && Position + Wanted <= WindowAt + WindowLength) {
      std::memcpy(Buffer, Window + (Position - WindowAt), Wanted);
      return Wanted;
    }
    if (Step > kCloseStep) {
      WindowLength = 0;
      const int64_t Got = File.ReadDirect(Position, Buffer, Wanted);
      return Got > 0 ? static_cast<uint64_t>(Got) : 0;
    }
    const int64_t Got =
        File.ReadDirect(Position, Window, std::min<uint64_t>(kWindowSize, FileSize - Position));
    WindowAt = Position;
    WindowLength = Got > 0 ? static_cast<uint64_t>(Got) : 0;
    const uint64_t Taken = std::min(Wanted, WindowLength);
    std::memcpy(Buffer, Window, Taken);
    return Taken;
  }

private:
  // A window pays for itself while headers are closer than a few KiB: copying that much costs
  // about as much as one more read.
  static constexpr uint64_t kCloseStep = 2048;
  static constexpr uint64_t kWindowSize = 4096;

  TQeFile& File;
  uint64_t FileSize;
  unsigned char Window[kWindowSize];
  uint64_t WindowAt = 0;
  uint64_t WindowLength = 0;
};

// The headers of one data file in order, each with the first bytes of its chunk's data when
// the probe wants them. Positions are 64-bit: a damaged Length carries the next header past the
// end of the file, which ends the walk; it can neither wrap nor go back.
class THeaderWalk {
public:
  explicit THeaderWalk(TQeFile& File)
      : FileSize(static_cast<uint64_t>(std::max<int64_t>(File.Size(), 0))),
        WalkEnd(std::min(FileSize, kOffsetLimit)), Reader(File, FileSize) {}

  // Reads the next header, with the chunk's first bytes in the same read when WithHead; false
  // once there is none.
  bool Next(bool WithHead) {
    Position += Step;
    if (Position + kChunkHeaderSize >= WalkEnd)
      return false;
    std::memset(Bytes, 0, sizeof Bytes);
    this->WithHead = WithHead;
    Got = Reader.Read(Position, Step, Bytes, kChunkHeaderSize + (WithHead ? kProbeHeadBytes : 0));
    // The bytes are zeros where the file ended under the walk: a Size of 0 then ends it.
    Header = DecodeChunkHeader(Bytes).value_or(TChunkHeader{});
    Step = kChunkHeaderSize + Header.Length;
    return true;
  }

  const TChunkHeader& Current() const { return Header; }
  uint64_t HeaderPosition() const { return Position; }
  uint64_t FileBytes() const { return FileSize; }
  bool HasHead() const { return WithHead; }
  // The first bytes of the chunk's data that came with its header: min(Size, kProbeHeadBytes),
  // fewer only where the file ends.
  std::span<const unsigned char> Head() const {
    const uint64_t HeadBytes =
        std::min<uint64_t>(Got - std::min(Got, kChunkHeaderSize), Header.Size);
    return std::span<const unsigned char>(Bytes + kChunkHeaderSize, HeadBytes);
  }

private:
  const uint64_t FileSize, WalkEnd;
  THeaderReader Reader;
  uint64_t Position = kFirstChunkHeader;
  uint64_t Step = 0;
  unsigned char Bytes[kChunkHeaderSize + kProbeHeadBytes] = {};
  uint64_t Got = 0;
  bool WithHead = false;
  TChunkHeader Header;
};

std::string ProgressText(size_t FileNumber, uint64_t Position, const std::string& Separator) {
  return "Scanning: \"" + RdbFileName(FileNumber) + "\"  @  " + GroupThousands(Position, Separator);
}

// One run of the scan over the open data files.
class TDataScan {
public:
  TDataScan(TCatalogue& Catalogue, const TFileNameTable& Names, TBusyHost& Host,
            const TScanOptions& Options, const TScanHooks& Hooks, size_t FileCount)
      : Catalogue(Catalogue), Names(Names), Host(Host), Options(Options), Hooks(Hooks),
        Share(kDataScanGaugeMaximum / static_cast<int32_t>(FileCount)) {}

  // Walks data file f header by header; false when Esc ended the walk.
  bool WalkFile(size_t f, TQeFile& File) {
    THeaderWalk Walk(File);
    // The option is read for each header: the scan pumps events, which may change it.
    while (Walk.Next(Options.ScanHeaders)) {
      if (Host.EscapePressed()) {
        Host.SetStatus(kRdbScanAborted);
        return false;
      }
      const TChunkHeader& Header = Walk.Current();
      if (Header.Size > kLargeChunkSize && Hooks.ReportLargeChunk)
        Hooks.ReportLargeChunk(Header.Ident);
      if (Header.EndsFile() || Recorded == kMaxEntries) // ChunkCount could not count another
        break;
      Record(f, File, Walk, Walk.HasHead());
      if (Host.TimerTicked())
        ReportProgress(f, Walk.HeaderPosition(), Walk.FileBytes());
    }
    return true;
  }

  size_t Entries() const { return Recorded; }

private:
  void Record(size_t f, TQeFile& File, const THeaderWalk& Walk, bool Probe) {
    ++Recorded;
    if (Recorded > Catalogue.ChunkEntries.size())
      Catalogue.ChunkEntries.resize(Catalogue.ChunkEntries.size() + kDataScanGrowth, TChunkEntry{});
    // Indexed afresh each time: events pumped at a tick may run other commands.
    TChunkEntry& Entry = Catalogue.ChunkEntries[Recorded - 1];
    const TChunkHeader& Header = Walk.Current();
    Entry.Offset = static_cast<uint32_t>(Walk.HeaderPosition() + kChunkHeaderSize);
    Entry.Ident = Header.Ident;
    Entry.Id = Header.Id;
    Entry.Size = Header.Size;
    Entry.FileNumber = static_cast<uint8_t>(f);
    if (Probe) {
      // The file is where the probe reads (Offset): its first bytes came with the header.
      File.Seek(Entry.Offset);
      ProbeChunkHead(Entry, Walk.Head(), File, Names);
    } else {
      Entry.ContentOffset = Entry.Offset;
      Entry.ContentSize = Entry.Size;
    }
  }

  void ReportProgress(size_t f, uint64_t Position, uint64_t FileSize) {
    Host.SetEntryCount(static_cast<int32_t>(Recorded));
    const double Share64 = static_cast<double>(Share);
    Host.SetProgress(static_cast<int32_t>(static_cast<double>(Position) /
                                              static_cast<double>(FileSize) * Share64 +
                                          static_cast<double>(f) * Share64),
                     ProgressText(f, Position, Options.ThousandsSeparator));
    Host.Pump();
  }

  TCatalogue& Catalogue;
  const TFileNameTable& Names;
  TBusyHost& Host;
  const TScanOptions& Options;
  const TScanHooks& Hooks;
  const int32_t Share;
  size_t Recorded = 0;
};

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
  Host.SetStatus("Scanning " + std::to_string(Files.Count()) + " Files, Please Wait...");
  if (Hooks.ClearLists)
    Hooks.ClearLists();

  Catalogue.ChunkEntries.assign(kDataScanInitialEntries, TChunkEntry{});
  TDataScan Scan(Catalogue, Names, Host, Options, Hooks, FileCount);
  for (size_t f = 0; f < FileCount && !Outcome.Aborted; ++f)
    if (TQeFile* File = Files.FileFor(static_cast<uint8_t>(f)))
      Outcome.Aborted = !Scan.WalkFile(f, *File);

  FinishScan(Catalogue, Scan.Entries(), Host, Hooks, Start, kRdbScanAborted, "", Outcome);
  return Outcome;
}
