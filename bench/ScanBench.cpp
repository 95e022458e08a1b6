// The two scans and the ident summary at full scale (353,016 chunks), each measured in the same
// iteration as the bare I/O it rests on, so that the ratio between them is not swayed by
// whatever else the machine is doing:
// - ScanIndexFile without probing against two block reads of le.idx and a loop filling the
//   37-byte records;
// - ScanDataFiles without probing against two bare header walks: one 16-byte pread per header,
//   and 16 bytes copied per header out of a fresh mapping of each data file;
// - ScanDataFiles with probing against the same walks reading the 8 bytes behind each header
//   too (one 24-byte pread, or 24 bytes copied);
// - both again on data files opened just before each scan, as the first scan after opening a
//   folder runs (ScanDataFilesFreshlyOpened);
// - the session's index scan (the flow both programs run: the guard, the catalogue kept for a
//   scan that fails, the record of the scan) against the bare ScanIndexFile, each over a full
//   catalogue, as a rescan finds it;
// - ScanIndexFile with probing, whose small reads come from the data files' mappings, against
//   the same scan without probing followed by the probe of every entry through the chunk
//   reader (a positioned read per entry): whether keeping the mappings pays;
// - BuildIdentSummary against one bare pass over the table.
// Counters: ours_ms and the bare figures in ms (medians), and x_bare, ours over the faster bare.
//
// The data files are warm (read once before timing). TOLVANE_BENCH_COLD=1 adds the cold
// figures: the page cache is dropped (as root) before each of ours and each bare walk. That
// drops every other program's cache too, so it is off by default.
//
// Memory is warm too: blocks of up to 32 MB come from the heap and stay there (see WarmHeap).

#include "support/BusyHost.h"
#include "catalogue/ChunkCache.h"
#include "catalogue/DataScan.h"
#include "ident/FileNameTable.h"
#include "tests/builder/FullScaleArchive.h"
#include "ident/IdentNames.h"
#include "catalogue/IdentSummary.h"
#include "catalogue/ChunkReader.h"
#include "catalogue/IndexScan.h"
#include "catalogue/Probe.h"
#include "catalogue/RdbFiles.h"
#include "session/Session.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point From, TClock::time_point To) {
  return std::chrono::duration<double>(To - From).count();
}

double Median(std::vector<double> Values) {
  if (Values.empty())
    return 0;
  std::nth_element(Values.begin(), Values.begin() + static_cast<ptrdiff_t>(Values.size() / 2),
                   Values.end());
  return Values[Values.size() / 2];
}

// A host as the window's or the CLI's should be: per item an Esc flag and a counter; the clock
// is asked for the 250 ms tick only every 256th item (a clock read costs 25 to 100 ns on a
// virtual machine, as much as a whole record of the index scan).
struct TBenchBusyHost : TBusyHost {
  TClock::time_point Next = TClock::now();
  uint32_t Items = 0;
  int64_t Ticks = 0;
  void SetWaitCursor(bool) override {}
  void BeginBusy(int32_t) override { Next = TClock::now() + std::chrono::milliseconds(250); }
  void EndBusy() override {}
  bool EscapePressed() override { return false; }
  bool TimerTicked() override {
    if ((++Items & 255) != 0)
      return false;
    auto Now = TClock::now();
    if (Now < Next)
      return false;
    Next = Now + std::chrono::milliseconds(250);
    ++Ticks;
    return true;
  }
  void SetProgress(int32_t, const std::string& Label) override { benchmark::DoNotOptimize(Label); }
  void SetStatus(const std::string&) override {}
  void SetEntryCount(int32_t) override {}
  void Pump() override {}
};

struct TBench {
  TFullScaleArchive Archive;
  TRdbFileSet Files;
  TFileNameTable Names;
  std::vector<std::string> DataPaths;
};

TBench& Bench() {
  static TBench B = [] {
    TBench B;
    B.Archive = MakeFullScaleArchive(std::string(kBenchDataFolder) + "full-scale");
    B.Files.RdbFolder = B.Archive.RdbFolder;
    OpenRdbFiles(B.Files);
    LoadFileNameTable(B.Names, B.Archive.HomeFolder);
    for (size_t f = 0; f < B.Files.Count(); ++f)
      B.DataPaths.push_back(RdbFileName(B.Archive.RdbFolder, f));
    return B;
  }();
  return B;
}

// glibc raises its mmap threshold to the largest block freed so far, so whether a block of
// megabytes comes from the heap or as fresh pages (a fault each, costly on a virtual machine)
// depends on which blocks were freed before: ours and the bare walk of one iteration would be
// charged for each other's blocks, and a change in the sizes ours allocates would show in the
// bare figure. Fixed thresholds take every block of up to 32 MB from the heap and never give
// it back, so each figure is that of its own work on warm memory.
[[maybe_unused]] const bool WarmHeap = [] {
  return ::mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1 && ::mallopt(M_TRIM_THRESHOLD, 1 << 30) == 1;
}();

bool ColdRuns() {
  const char* Cold = std::getenv("TOLVANE_BENCH_COLD");
  return Cold != nullptr && std::string(Cold) == "1";
}

bool DropCaches() {
  ::sync();
  std::ofstream Drop("/proc/sys/vm/drop_caches");
  Drop << "3\n";
  Drop.flush();
  return static_cast<bool>(Drop);
}

// ---- bare walks ------------------------------------------------------------------------------

// The bare header walk by pread: Extra more bytes behind each header in the same read.
size_t BarePreadWalk(const std::vector<std::string>& Paths, size_t Extra) {
  size_t Headers = 0;
  uint64_t Sum = 0;
  for (const std::string& Path : Paths) {
    int Handle = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    const uint64_t Size = static_cast<uint64_t>(::lseek(Handle, 0, SEEK_END));
    unsigned char Buffer[24];
    for (uint64_t P = 4; P + 16 < Size;) {
      if (::pread(Handle, Buffer, 16 + Extra, static_cast<off_t>(P)) < 16)
        break;
      uint32_t Words[4];
      std::memcpy(Words, Buffer, 16);
      if (Words[2] == 0)
        break;
      Sum += Words[0] + (Extra != 0 ? Buffer[16] : 0u);
      ++Headers;
      P += 16 + uint64_t{Words[3]};
    }
    ::close(Handle);
  }
  benchmark::DoNotOptimize(Sum);
  return Headers;
}

// The bare header walk over a fresh mapping of each file: 16 + Extra bytes copied per header.
size_t BareMappedWalk(const std::vector<std::string>& Paths, size_t Extra) {
  size_t Headers = 0;
  uint64_t Sum = 0;
  for (const std::string& Path : Paths) {
    int Handle = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    const uint64_t Size = static_cast<uint64_t>(::lseek(Handle, 0, SEEK_END));
    void* Map = ::mmap(nullptr, Size, PROT_READ, MAP_SHARED, Handle, 0);
    const auto* Bytes = static_cast<const unsigned char*>(Map);
    unsigned char Buffer[24];
    for (uint64_t P = 4; P + 16 < Size;) {
      std::memcpy(Buffer, Bytes + P, std::min<uint64_t>(16 + Extra, Size - P));
      uint32_t Words[4];
      std::memcpy(Words, Buffer, 16);
      if (Words[2] == 0)
        break;
      Sum += Words[0] + (Extra != 0 ? Buffer[16] : 0u);
      ++Headers;
      P += 16 + uint64_t{Words[3]};
    }
    ::munmap(Map, Size);
    ::close(Handle);
  }
  benchmark::DoNotOptimize(Sum);
  return Headers;
}

// Two block reads of le.idx and a loop filling the 37-byte records.
size_t BareIndexRead(const std::string& Path) {
  int Handle = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  uint32_t N = 0;
  ::pread(Handle, &N, 4, 24);
  std::vector<unsigned char> Idents(size_t{N} * 8), Locations(size_t{N} * 44);
  ::pread(Handle, Idents.data(), Idents.size(), 28);
  ::pread(Handle, Locations.data(), Locations.size(), static_cast<off_t>(28 + Idents.size()));
  ::close(Handle);
  std::vector<TChunkEntry> Entries(N);
  for (size_t i = 0; i < N; ++i) {
    uint32_t Id[2], Loc[3];
    std::memcpy(Id, Idents.data() + i * 8, 8);
    std::memcpy(Loc, Locations.data() + i * 44, 12);
    TChunkEntry& E = Entries[i];
    E.Offset = Loc[1];
    E.Size = Loc[2];
    E.Ident = Id[0];
    E.Id = Id[1];
    E.FileNumber = static_cast<uint8_t>(Loc[0]);
    E.ContentOffset = Loc[1];
    E.ContentSize = Loc[2];
  }
  benchmark::DoNotOptimize(Entries.data());
  return Entries.size();
}

// ---- benchmarks ------------------------------------------------------------------------------

// Runs the timed tasks of one iteration in turn, starting with a different one each iteration,
// so that none of them always meets the cache the one before it left.
class TRotation {
public:
  explicit TRotation(size_t Tasks) : Times(Tasks) {}
  template <typename... F> void Run(F&&... Tasks) {
    std::function<void()> All[] = {Tasks...};
    for (size_t k = 0; k < sizeof...(Tasks); ++k) {
      const size_t Task = (Start + k) % sizeof...(Tasks);
      const auto T0 = TClock::now();
      All[Task]();
      Times[Task].push_back(Seconds(T0, TClock::now()));
    }
    ++Start;
  }
  double Last(size_t Task) const { return Times[Task].back(); }
  double MedianOf(size_t Task) const { return Median(Times[Task]); }

private:
  std::vector<std::vector<double>> Times;
  size_t Start = 0;
};

void BM_ScanIndexFile(benchmark::State& State) {
  TBench& B = Bench();
  const std::string Index = B.Archive.RdbFolder + kIndexFileName;
  BareIndexRead(Index); // warm
  TRotation Times(2);
  for (auto _ : State) {
    TCatalogue Catalogue;
    TBenchBusyHost Host;
    TScanOutcome Outcome;
    size_t BareCount = 0;
    Times.Run([&] { Outcome = ScanIndexFile(Catalogue, B.Files, B.Names, Host, {}, {}); },
              [&] { BareCount = BareIndexRead(Index); });
    if (Outcome.Recorded != static_cast<int32_t>(kFullScaleChunkCount) ||
        BareCount != kFullScaleChunkCount)
      State.SkipWithError("wrong entry count");
    State.SetIterationTime(Times.Last(0));
  }
  State.counters["ours_ms"] = Times.MedianOf(0) * 1e3;
  State.counters["bare_ms"] = Times.MedianOf(1) * 1e3;
  State.counters["x_bare"] = Times.MedianOf(0) / Times.MedianOf(1);
  State.SetLabel("bare: two block reads of le.idx + filling 37-byte records");
}
BENCHMARK(BM_ScanIndexFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// What the session's flow adds to the index scan, both rescanning a full catalogue.
void BM_SessionScanIndexFile(benchmark::State& State) {
  TBench& B = Bench();
  TSession Session;
  Session.HomeFolder = B.Archive.HomeFolder;
  Session.UseRdbFolder(B.Archive.RdbFolder);
  Session.LoadFileNames();
  TBenchBusyHost Host;
  TCatalogue Catalogue;
  Session.Scan(TScanKind::IndexFile, Host, {}, {}, TScanAbort::KeepPartial);
  ScanIndexFile(Catalogue, B.Files, B.Names, Host, {}, {});
  TRotation Times(2);
  for (auto _ : State) {
    TSessionScanOutcome Ours;
    TScanOutcome Bare;
    Times.Run(
        [&] { Ours = Session.Scan(TScanKind::IndexFile, Host, {}, {}, TScanAbort::KeepPartial); },
        [&] { Bare = ScanIndexFile(Catalogue, B.Files, B.Names, Host, {}, {}); });
    if (!Ours.Complete() || Ours.Recorded != static_cast<int32_t>(kFullScaleChunkCount) ||
        Bare.Recorded != Ours.Recorded)
      State.SkipWithError("wrong entry count");
    State.SetIterationTime(Times.Last(0));
  }
  State.counters["ours_ms"] = Times.MedianOf(0) * 1e3;
  State.counters["bare_ms"] = Times.MedianOf(1) * 1e3;
  State.counters["x_bare"] = Times.MedianOf(0) / Times.MedianOf(1);
  State.SetLabel("bare: ScanIndexFile alone over a full catalogue");
}
BENCHMARK(BM_SessionScanIndexFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The index scan probing every entry: by the files' mapped small reads (ours), and by the
// chunk reader's positioned reads after a scan without probing.
void BM_ScanIndexFileProbing(benchmark::State& State) {
  TBench& B = Bench();
  TScanOptions Probing;
  Probing.ScanHeaders = true;
  TRotation Times(2);
  for (auto _ : State) {
    TCatalogue Mapped, Read;
    TBenchBusyHost Host;
    TScanOutcome ByMapping, ByReader;
    Times.Run([&] { ByMapping = ScanIndexFile(Mapped, B.Files, B.Names, Host, Probing, {}); },
              [&] {
                ByReader = ScanIndexFile(Read, B.Files, B.Names, Host, {}, {});
                // Each file's size asked once, as a walk over every chunk would.
                std::vector<uint64_t> Sizes;
                for (size_t f = 0; f < B.Files.Count(); ++f)
                  Sizes.push_back(
                      static_cast<uint64_t>(std::max<int64_t>(B.Files.RdbFiles[f].Size(), 0)));
                for (TChunkEntry& Entry : Read.ChunkEntries)
                  if (const TQeFile* File = B.Files.FileFor(Entry.FileNumber))
                    ProbeChunkHeader(
                        Entry, TChunkReader(*File, StoredRange(Entry), Sizes[Entry.FileNumber]),
                        B.Names);
              });
    if (ByMapping.Recorded != static_cast<int32_t>(kFullScaleChunkCount) ||
        ByReader.Recorded != ByMapping.Recorded ||
        std::memcmp(Mapped.ChunkEntries.data(), Read.ChunkEntries.data(),
                    Mapped.ChunkEntries.size() * sizeof(TChunkEntry)) != 0)
      State.SkipWithError("the two probes differ");
    State.SetIterationTime(Times.Last(0));
  }
  State.counters["ours_ms"] = Times.MedianOf(0) * 1e3;
  State.counters["reader_ms"] = Times.MedianOf(1) * 1e3;
  State.counters["x_reader"] = Times.MedianOf(1) / Times.MedianOf(0);
  State.SetLabel("warm; ours: mapped small reads; reader: one pread per entry");
}
BENCHMARK(BM_ScanIndexFileProbing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// The data scan against the two bare walks over warm files. FreshFiles: each scan runs on data
// files opened just before it, as the first scan after a folder is opened does: whatever the
// file layer keeps of a file between reads (its mapping) starts afresh, while the page cache
// stays warm.
void ScanDataFilesWarm(benchmark::State& State, bool FreshFiles) {
  TBench& B = Bench();
  const bool Probe = State.range(0) != 0;
  const size_t Extra = Probe ? 8 : 0;
  TScanOptions Options;
  Options.ScanHeaders = Probe;
  BarePreadWalk(B.DataPaths, 8); // warm every header and the bytes behind it
  TRotation Times(3);
  for (auto _ : State) {
    TCatalogue Catalogue;
    TBenchBusyHost Host;
    TScanOutcome Outcome;
    size_t ByPread = 0, ByMap = 0;
    Times.Run(
        [&] {
          if (!FreshFiles) {
            Outcome = ScanDataFiles(Catalogue, B.Files, B.Names, Host, Options, {});
            return;
          }
          TRdbFileSet Files;
          Files.RdbFolder = B.Archive.RdbFolder;
          OpenRdbFiles(Files);
          Outcome = ScanDataFiles(Catalogue, Files, B.Names, Host, Options, {});
        },
        [&] { ByPread = BarePreadWalk(B.DataPaths, Extra); },
        [&] { ByMap = BareMappedWalk(B.DataPaths, Extra); });
    if (Outcome.Recorded != static_cast<int32_t>(kFullScaleChunkCount) ||
        ByPread != kFullScaleChunkCount || ByMap != kFullScaleChunkCount)
      State.SkipWithError("wrong entry count");
    State.SetIterationTime(Times.Last(0));
  }
  const double Faster = std::min(Times.MedianOf(1), Times.MedianOf(2));
  State.counters["ours_ms"] = Times.MedianOf(0) * 1e3;
  State.counters["pread_ms"] = Times.MedianOf(1) * 1e3;
  State.counters["mmap_ms"] = Times.MedianOf(2) * 1e3;
  State.counters["x_bare"] = Times.MedianOf(0) / Faster;
  if (FreshFiles)
    State.SetLabel("warm page cache, files opened for the scan (and closed after it)");
  else
    State.SetLabel(Probe ? "warm; bare: 24 bytes per header by pread or from a mapping"
                         : "warm; bare: 16 bytes per header by pread or from a mapping");
}

// Arg: 0 without probing, 1 with probing.
void BM_ScanDataFiles(benchmark::State& State) {
  ScanDataFilesWarm(State, false);
}
BENCHMARK(BM_ScanDataFiles)
    ->ArgName("probe")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

// Arg: 0 without probing, 1 with probing.
void BM_ScanDataFilesFreshlyOpened(benchmark::State& State) {
  ScanDataFilesWarm(State, true);
}
BENCHMARK(BM_ScanDataFilesFreshlyOpened)
    ->ArgName("probe")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

// The same three walks from a cold page cache, one of each per iteration.
void BM_ScanDataFilesCold(benchmark::State& State) {
  TBench& B = Bench();
  if (!ColdRuns()) {
    State.SkipWithError("cold runs are off (TOLVANE_BENCH_COLD=1 turns them on)");
    return;
  }
  const bool Probe = State.range(0) != 0;
  const size_t Extra = Probe ? 8 : 0;
  TScanOptions Options;
  Options.ScanHeaders = Probe;
  double Ours = 0, Pread = 0, Mapped = 0;
  for (auto _ : State) {
    TCatalogue Catalogue;
    TBenchBusyHost Host;
    if (!DropCaches()) {
      State.SkipWithError("cannot drop the page cache (not root?)");
      return;
    }
    auto T0 = TClock::now();
    ScanDataFiles(Catalogue, B.Files, B.Names, Host, Options, {});
    auto T1 = TClock::now();
    DropCaches();
    auto T2 = TClock::now();
    BarePreadWalk(B.DataPaths, Extra);
    auto T3 = TClock::now();
    DropCaches();
    auto T4 = TClock::now();
    BareMappedWalk(B.DataPaths, Extra);
    auto T5 = TClock::now();
    Ours = Seconds(T0, T1);
    Pread = Seconds(T2, T3);
    Mapped = Seconds(T4, T5);
    State.SetIterationTime(Ours);
  }
  State.counters["ours_ms"] = Ours * 1e3;
  State.counters["pread_ms"] = Pread * 1e3;
  State.counters["mmap_ms"] = Mapped * 1e3;
  State.counters["x_bare"] = Ours / std::min(Pread, Mapped);
  State.SetLabel("cold page cache");
}
BENCHMARK(BM_ScanDataFilesCold)
    ->ArgName("probe")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_BuildIdentSummary(benchmark::State& State) {
  TBench& B = Bench();
  TCatalogue Catalogue;
  LoadChunkCache(Catalogue, B.Archive.HomeFolder);
  if (Catalogue.ValidCount() != kFullScaleChunkCount) {
    State.SkipWithError("chunks.dat missing");
    return;
  }
  TRotation Times(2);
  for (auto _ : State) {
    std::vector<TIdentSummary> Rows;
    uint64_t Total = 0, Idents = 0;
    Times.Run([&] { Rows = BuildIdentSummary(Catalogue); },
              [&] {
                // One bare pass: every entry's Ident and Size read once.
                const TChunkEntry* Entries = Catalogue.ChunkEntries.data();
                const size_t Count = Catalogue.ValidCount();
                for (size_t i = 0; i < Count; ++i) {
                  Total += Entries[i].Size;
                  Idents ^= Entries[i].Ident;
                }
              });
    benchmark::DoNotOptimize(Rows.data());
    benchmark::DoNotOptimize(Total);
    benchmark::DoNotOptimize(Idents);
    State.SetIterationTime(Times.Last(0));
    State.counters["idents"] = static_cast<double>(Rows.size());
  }
  State.counters["ours_ms"] = Times.MedianOf(0) * 1e3;
  State.counters["bare_ms"] = Times.MedianOf(1) * 1e3;
  State.counters["x_bare"] = Times.MedianOf(0) / Times.MedianOf(1);
  State.SetLabel("bare: one pass reading every entry's Ident and Size");
}
BENCHMARK(BM_BuildIdentSummary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

BENCHMARK_MAIN();
