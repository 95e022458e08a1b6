// The foundation at full scale: the catalogue cache, the file-name table and the content probe,
// each measured in the same iteration as the bare I/O it rests on, so that the ratio between
// the two is not swayed by whatever else the machine is doing.
//
// Counters per benchmark: ours_ms and bare_ms (medians over the iterations) and x_bare, their
// ratio. The archive is generated under /work/benchdata (sparse data files).

#include "tests/builder/ArchiveBuilder.h"
#include "catalogue/CatalogueSource.h"
#include "catalogue/ChunkCache.h"
#include "ident/FileNameTable.h"
#include "tests/builder/FullScaleArchive.h"
#include "session/NameTableExport.h"
#include "catalogue/Probe.h"
#include "catalogue/RdbFiles.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunks = kFullScaleChunkCount;
constexpr size_t kNames = kFullScaleNameCount;

// The machine is shared: besides the wall clock, each segment is timed by the CPU time of this
// thread (user and system, page faults included), which other programs do not inflate. Disk
// waits (fsync) show only in the wall clock.
struct TStamp {
  std::chrono::steady_clock::time_point Wall;
  double Cpu;
};

TStamp Now() {
  timespec Cpu;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Cpu);
  return {std::chrono::steady_clock::now(), static_cast<double>(Cpu.tv_sec) + Cpu.tv_nsec * 1e-9};
}

struct TSpan {
  double Wall, Cpu;
};

TSpan Between(const TStamp& From, const TStamp& To) {
  return {std::chrono::duration<double>(To.Wall - From.Wall).count(), To.Cpu - From.Cpu};
}

// Both timings of every iteration; the report gives the medians and their ratios.
class TPairTimes {
public:
  void Add(TSpan Ours, TSpan Bare) {
    OursWall.push_back(Ours.Wall);
    BareWall.push_back(Bare.Wall);
    OursCpu.push_back(Ours.Cpu);
    BareCpu.push_back(Bare.Cpu);
  }
  double OursCpuMs() const { return Median(OursCpu) * 1e3; }
  double BareCpuMs() const { return Median(BareCpu) * 1e3; }
  double OursWallMs() const { return Median(OursWall) * 1e3; }
  double BareWallMs() const { return Median(BareWall) * 1e3; }
  void Report(benchmark::State& State, const std::string& BareName) const {
    State.counters["ours_cpu_ms"] = OursCpuMs();
    State.counters["bare_cpu_ms"] = BareCpuMs();
    State.counters["x_bare_cpu"] = OursCpuMs() / BareCpuMs();
    State.counters["ours_wall_ms"] = OursWallMs();
    State.counters["bare_wall_ms"] = BareWallMs();
    State.counters["x_bare_wall"] = OursWallMs() / BareWallMs();
    State.SetLabel("bare: " + BareName);
  }

private:
  static double Median(std::vector<double> Values) {
    if (Values.empty())
      return 0;
    std::nth_element(Values.begin(), Values.begin() + Values.size() / 2, Values.end());
    return Values[Values.size() / 2];
  }
  std::vector<double> OursWall, BareWall, OursCpu, BareCpu;
};

struct TBenchArchive {
  std::string RdbFolder;
  std::string HomeFolder;
  size_t DataFiles = 0;
  TChunkEntryTable Unprobed;                        // chunks.dat: as a data file scan leaves them
  std::vector<std::pair<uint32_t, uint32_t>> Named; // (ident, id) of every named chunk, in order
};

// The builder's archive of full scale, made once and kept under /work/benchdata.
const TBenchArchive& Archive() {
  static const TBenchArchive Built = [] {
    TBenchArchive A;
    const TFullScaleArchive Full =
        MakeFullScaleArchive(std::string(kBenchDataFolder) + "full-scale");
    A.RdbFolder = Full.RdbFolder;
    A.HomeFolder = Full.HomeFolder;
    A.DataFiles = Full.FileCount;
    TCatalogue Catalogue;
    LoadChunkCache(Catalogue, A.HomeFolder);
    A.Unprobed = Catalogue.ChunkEntries;
    TFileNameTable Names;
    LoadFileNameTable(Names, A.HomeFolder);
    for (const TChunkEntry& E : A.Unprobed)
      if (!Names.LookupFileNameView(E.Ident, E.Id).empty())
        A.Named.emplace_back(E.Ident, E.Id);
    return A;
  }();
  return Built;
}

// One bare read of a whole file into a fresh buffer: open, size, read, close.
size_t BareRead(const std::string& Path) {
  int Handle = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  off_t Size = ::lseek(Handle, 0, SEEK_END);
  std::unique_ptr<unsigned char[]> Buffer(new unsigned char[static_cast<size_t>(Size)]);
  size_t Done = 0;
  while (Done < static_cast<size_t>(Size)) {
    ssize_t Got = ::pread(Handle, Buffer.get() + Done, static_cast<size_t>(Size) - Done,
                          static_cast<off_t>(Done));
    if (Got <= 0)
      break;
    Done += static_cast<size_t>(Got);
  }
  ::close(Handle);
  benchmark::DoNotOptimize(Buffer.get());
  return Done;
}

// One bare replacement of a file: a new file beside it written in one go, synced, renamed over.
void BareWriteRename(const std::string& Path, const void* Bytes, size_t Count, bool Sync) {
  const std::string Temporary = Path + ".bare";
  int Handle = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  size_t Done = 0;
  while (Done < Count) {
    ssize_t Put = ::write(Handle, static_cast<const char*>(Bytes) + Done, Count - Done);
    if (Put <= 0)
      break;
    Done += static_cast<size_t>(Put);
  }
  if (Sync)
    ::fsync(Handle);
  ::close(Handle);
  ::rename(Temporary.c_str(), Path.c_str());
}

// Arg fresh_memory 1: every large allocation is a new mapping, as at start-up, so the table
// and the bare buffer both start on untouched pages; 0: both reuse the heap's memory.
void BM_LoadChunkCache(benchmark::State& State) {
  const TBenchArchive& A = Archive();
  const std::string Path = A.HomeFolder + kChunkCacheName;
  const bool Fresh = State.range(0) != 0;
  ::mallopt(M_MMAP_THRESHOLD, Fresh ? 1 << 20 : 64 << 20);
  TPairTimes Times;
  for (auto _ : State) {
    const TStamp T0 = Now();
    {
      TCatalogue Catalogue;
      LoadChunkCache(Catalogue, A.HomeFolder);
      if (Catalogue.ValidCount() != kChunks)
        State.SkipWithError("wrong entry count");
      benchmark::DoNotOptimize(Catalogue.ChunkEntries.data());
    }
    const TStamp T1 = Now();
    BareRead(Path);
    const TStamp T2 = Now();
    Times.Add(Between(T0, T1), Between(T1, T2));
    State.SetIterationTime(Between(T0, T1).Wall);
  }
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  Times.Report(State, "open+read+close of chunks.dat into a new buffer");
}
BENCHMARK(BM_LoadChunkCache)
    ->ArgName("fresh_memory")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

void BM_SaveChunkCache(benchmark::State& State) {
  const TBenchArchive& A = Archive();
  TCatalogue Catalogue;
  LoadChunkCache(Catalogue, A.HomeFolder);
  const std::string Bare = A.HomeFolder + "bare-chunks.dat";
  const bool Sync = State.range(0) != 0;
  TPairTimes Times;
  for (auto _ : State) {
    const TStamp T0 = Now();
    if (!SaveChunkCache(Catalogue, A.HomeFolder))
      State.SkipWithError("save failed");
    const TStamp T1 = Now();
    BareWriteRename(Bare, Catalogue.ChunkEntries.data(), Catalogue.ValidCount() * kChunkEntrySize,
                    Sync);
    const TStamp T2 = Now();
    Times.Add(Between(T0, T1), Between(T1, T2));
    State.SetIterationTime(Between(T0, T1).Wall);
  }
  Times.Report(State, Sync ? "write+fsync+rename of 13 MB" : "write+rename of 13 MB, no fsync");
}
BENCHMARK(BM_SaveChunkCache)
    ->ArgName("bare_fsync")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_LoadFileNameTable(benchmark::State& State) {
  const TBenchArchive& A = Archive();
  const std::string Path = A.HomeFolder + kFileNameTableName;
  TPairTimes Times;
  for (auto _ : State) {
    const TStamp T0 = Now();
    {
      TFileNameTable Table;
      LoadFileNameTable(Table, A.HomeFolder);
      benchmark::DoNotOptimize(Table.FileNameTable.data());
    }
    const TStamp T1 = Now();
    BareRead(Path);
    const TStamp T2 = Now();
    Times.Add(Between(T0, T1), Between(T1, T2));
    State.SetIterationTime(Between(T0, T1).Wall);
  }
  Times.Report(State, "open+read+close of 1000010.dat (" +
                          std::to_string(fs::file_size(Path) / 1000) + " kB)");
}
BENCHMARK(BM_LoadFileNameTable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// 100,000 lookups of named chunks in catalogue order, as the chunk list makes them. Arg 0:
// LookupFileName (a std::string each); arg 1: LookupFileNameView (no copy).
void BM_LookupFileName(benchmark::State& State) {
  const TBenchArchive& A = Archive();
  TFileNameTable Table;
  LoadFileNameTable(Table, A.HomeFolder);
  const std::string Path = A.HomeFolder + kFileNameTableName;
  const bool View = State.range(0) != 0;
  TPairTimes Times;
  for (auto _ : State) {
    const TStamp T0 = Now();
    size_t Found = 0;
    if (View) {
      for (const auto& [Ident, Id] : A.Named)
        Found += !Table.LookupFileNameView(Ident, Id).empty();
    } else {
      for (const auto& [Ident, Id] : A.Named)
        Found += !Table.LookupFileName(Ident, Id).empty();
    }
    const TStamp T1 = Now();
    BareRead(Path);
    const TStamp T2 = Now();
    if (Found != kNames)
      State.SkipWithError("names missing");
    Times.Add(Between(T0, T1), Between(T1, T2));
    State.SetIterationTime(Between(T0, T1).Wall);
  }
  Times.Report(State, "open+read+close of 1000010.dat");
}
BENCHMARK(BM_LookupFileName)
    ->ArgName("view")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// The probe over the whole catalogue in its order, data files warm, against two bare loops over
// the same chunk positions: one 8-byte pread each, and one 8-byte copy each out of a mapping of
// the data files.
void BM_ProbeChunkHeader(benchmark::State& State) {
  const TBenchArchive& A = Archive();
  TFileNameTable Names;
  LoadFileNameTable(Names, A.HomeFolder);
  TRdbFileSet Files;
  Files.RdbFolder = A.RdbFolder;
  OpenRdbFiles(Files);
  if (Files.Count() != A.DataFiles) {
    State.SkipWithError("data files missing");
    return;
  }
  std::vector<int> Handles;
  std::vector<const unsigned char*> Maps;
  std::vector<size_t> MapSizes;
  for (size_t f = 0; f < A.DataFiles; ++f) {
    Handles.push_back(::open(RdbFileName(A.RdbFolder, f).c_str(), O_RDONLY | O_CLOEXEC));
    MapSizes.push_back(static_cast<size_t>(::lseek(Handles.back(), 0, SEEK_END)));
    void* Map = ::mmap(nullptr, MapSizes.back(), PROT_READ, MAP_SHARED, Handles.back(), 0);
    Maps.push_back(static_cast<const unsigned char*>(Map));
  }
  const auto& Unprobed = A.Unprobed;
  TChunkEntryTable Entries;
  // Warm every page the loops touch, through both routes.
  for (const TChunkEntry& E : Unprobed) {
    unsigned char Buffer[8];
    benchmark::DoNotOptimize(::pread(Handles[E.FileNumber], Buffer, 8, E.Offset));
    benchmark::DoNotOptimize(Maps[E.FileNumber][E.Offset]);
  }
  TPairTimes Pread, Mapped;
  std::vector<double> BestBare;
  for (auto _ : State) {
    State.PauseTiming();
    Entries = Unprobed;
    State.ResumeTiming();
    const TStamp T0 = Now();
    for (TChunkEntry& E : Entries)
      ProbeChunkHeader(E, *Files.FileFor(E.FileNumber), Names);
    const TStamp T1 = Now();
    uint64_t Sum = 0;
    for (const TChunkEntry& E : Unprobed) {
      uint64_t Word = 0;
      ::pread(Handles[E.FileNumber], &Word, 8, E.Offset);
      Sum += Word;
    }
    const TStamp T2 = Now();
    for (const TChunkEntry& E : Unprobed) {
      uint64_t Word = 0;
      std::memcpy(&Word, Maps[E.FileNumber] + E.Offset, 8);
      Sum += Word;
    }
    const TStamp T3 = Now();
    benchmark::DoNotOptimize(Sum);
    Pread.Add(Between(T0, T1), Between(T1, T2));
    Mapped.Add(Between(T0, T1), Between(T2, T3));
    State.SetIterationTime(Between(T0, T1).Wall);
  }
  // Against the faster of the two bare loops, on each clock.
  const TPairTimes& Cpu = Pread.BareCpuMs() < Mapped.BareCpuMs() ? Pread : Mapped;
  const TPairTimes& Wall = Pread.BareWallMs() < Mapped.BareWallMs() ? Pread : Mapped;
  State.counters["ours_cpu_ms"] = Cpu.OursCpuMs();
  State.counters["pread_cpu_ms"] = Pread.BareCpuMs();
  State.counters["mmap_cpu_ms"] = Mapped.BareCpuMs();
  State.counters["x_bare_cpu"] = Cpu.OursCpuMs() / Cpu.BareCpuMs();
  State.counters["ours_wall_ms"] = Wall.OursWallMs();
  State.counters["pread_wall_ms"] = Pread.BareWallMs();
  State.counters["mmap_wall_ms"] = Mapped.BareWallMs();
  State.counters["x_bare_wall"] = Wall.OursWallMs() / Wall.BareWallMs();
  State.SetLabel(
      "bare: the faster of an 8-byte pread and an 8-byte copy from a mapping, per chunk");
  for (size_t f = 0; f < A.DataFiles; ++f) {
    ::munmap(const_cast<unsigned char*>(Maps[f]), MapSizes[f]);
    ::close(Handles[f]);
  }
}
BENCHMARK(BM_ProbeChunkHeader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace

// The start-up's check that the catalogue still matches its data files: one stat of each data
// file and of le.idx, against the record a scan left.
void BM_CheckCatalogue(benchmark::State& State) {
  const TBenchArchive& A = Archive();
  TRdbFileSet Files;
  Files.RdbFolder = A.RdbFolder;
  OpenRdbFiles(Files);
  const TCatalogueSource Recorded = DescribeRdbFiles(Files, true);
  for (auto _ : State) {
    const TCatalogueState Checked = CheckCatalogue(Recorded, Files);
    if (Checked.Freshness != TFreshness::Fresh)
      State.SkipWithError("the record does not match");
  }
  State.counters["data_files"] = static_cast<double>(Files.Count());
}
BENCHMARK(BM_CheckCatalogue)->Unit(benchmark::kMicrosecond);

// The name table of 100,000 names written out as CSV (0) or JSON (1) into a file, against a
// bare write of the same bytes into a file in the same iteration.
void BM_ExportNames(benchmark::State& State) {
  const TBenchArchive& A = Archive();
  TFileNameTable Names;
  LoadFileNameTable(Names, A.HomeFolder);
  TCatalogue Catalogue;
  LoadChunkCache(Catalogue, A.HomeFolder);
  const auto Format = State.range(0) ? TNameTableFormat::Json : TNameTableFormat::Csv;
  const std::string Path = std::string(kBenchDataFolder) + "names-export.out";
  std::string Bytes;
  {
    std::ostringstream Text;
    WriteNameTable(Text, Names, Catalogue, Format);
    Bytes = Text.str();
  }
  TPairTimes Times;
  for (auto _ : State) {
    const TStamp T0 = Now();
    {
      std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
      WriteNameTable(Out, Names, Catalogue, Format);
    }
    const TStamp T1 = Now();
    {
      std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
      Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    }
    const TStamp T2 = Now();
    Times.Add(Between(T0, T1), Between(T1, T2));
    State.SetIterationTime(Between(T0, T1).Wall);
  }
  Times.Report(State,
               "the same " + std::to_string(Bytes.size() / 1000) + " kB written in one go");
}
BENCHMARK(BM_ExportNames)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

BENCHMARK_MAIN();
