// Dump of 20,000 chunks (about 1 GB) into the Dumps tree, next to `cp -r` copying the same
// bytes as the same number of files in the same run. The archive and the copy source live
// under /work/benchdata/dump and are made once; the output is deleted after every iteration,
// outside the timing.

#include "bench/BenchSupport.h"
#include "support/BusyHost.h"
#include "extract/ChunkDump.h"
#include "extract/DumpCommands.h"
#include "ident/FileNameTable.h"
#include "support/QeFile.h"
#include "catalogue/RdbFiles.h"

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunks = 20000;
constexpr size_t kDataFiles = 4;
constexpr uint32_t kIdents = 20;
constexpr uint32_t kMinChunk = 10 << 10;
constexpr uint32_t kChunkSpread = 80 << 10; // sizes 10 to 90 KiB: about 1 GB in all
constexpr uint32_t kChunkHeader = 16;

const std::string kRoot = "/work/benchdata/dump/";

struct TBenchArchive {
  TCatalogue Catalogue;
  TRdbFileSet Files;
  TFileNameTable Names;
  std::string Home = kRoot + "home/";
  std::string CopySource = kRoot + "cp-source/";
  std::string CopyTarget = kRoot + "cp-target/";
  uint64_t TotalBytes = 0;
};

std::string IdentFolder(uint32_t Ident) {
  return DumpFolderName(Ident, "Unknown");
}

// The catalogue is the same on every run; the files are written only when missing or stale.
TBenchArchive& Archive() {
  static TBenchArchive A = [] {
    TBenchArchive A;
    std::string RdbFolder = kRoot + "rdb/";
    fs::create_directories(RdbFolder);
    fs::create_directories(A.Home);
    uint32_t State = 2463534242u;
    std::vector<uint32_t> Ends(kDataFiles, 4); // after "RDB0"
    for (size_t i = 0; i < kChunks; ++i) {
      TChunkEntry E{};
      E.FileNumber = static_cast<uint8_t>(i % kDataFiles);
      E.Ident = 1000 + static_cast<uint32_t>(i % kIdents);
      E.Id = static_cast<uint32_t>(i / kIdents);
      E.Size = kMinChunk + NextRandom(State) % kChunkSpread;
      E.Offset = Ends[E.FileNumber] + kChunkHeader;
      E.ContentOffset = E.Offset;
      E.ContentSize = E.Size;
      std::memcpy(E.Signature, "DATA", 4);
      std::memcpy(E.Extension, "dat", 3);
      Ends[E.FileNumber] = E.Offset + E.Size;
      A.TotalBytes += E.Size;
      A.Catalogue.ChunkEntries.push_back(E);
    }
    A.Catalogue.ChunkCount = static_cast<int32_t>(kChunks);

    bool Ready = fs::exists(A.CopySource);
    for (size_t f = 0; f < kDataFiles && Ready; ++f)
      Ready = fs::exists(RdbFileName(RdbFolder, f)) &&
              fs::file_size(RdbFileName(RdbFolder, f)) == Ends[f];
    if (!Ready) {
      fs::remove_all(A.CopySource);
      std::vector<TQeFile> Out(kDataFiles);
      for (size_t f = 0; f < kDataFiles; ++f) {
        OpenFileForWrite(RdbFileName(RdbFolder, f), Out[f], true, fmOpenWrite);
        Out[f].WriteAt(0, "RDB0", 4);
      }
      for (uint32_t Ident = 1000; Ident < 1000 + kIdents; ++Ident)
        fs::create_directories(A.CopySource + IdentFolder(Ident));
      std::vector<unsigned char> Bytes;
      for (const auto& E : A.Catalogue.ChunkEntries) {
        Bytes.resize(E.Size + kChunkHeader);
        for (auto& B : Bytes)
          B = static_cast<unsigned char>(NextRandom(State));
        Out[E.FileNumber].WriteAt(E.Offset - kChunkHeader, Bytes.data(), Bytes.size());
        TQeFile Copy;
        OpenFileForWrite(A.CopySource + IdentFolder(E.Ident) + "/" + DumpFileName(E, "", false),
                         Copy, true, fmOpenWrite);
        Copy.WriteAt(0, Bytes.data() + kChunkHeader, E.Size);
      }
    }
    A.Files.RdbFolder = RdbFolder;
    OpenRdbFiles(A.Files);
    return A;
  }();
  return A;
}

// Reads every byte once, so both sides start from a warm page cache.
void Warm(TBenchArchive& A) {
  std::vector<unsigned char> Buffer(1 << 20);
  for (auto& File : A.Files.RdbFiles)
    for (uint64_t At = 0; File.ReadAt(At, Buffer.data(), Buffer.size()) > 0; At += Buffer.size())
      ;
  int Ignored =
      std::system(("find " + A.CopySource + " -type f -exec cat {} + > /dev/null").c_str());
  (void)Ignored;
}

// Runs this thread, and the threads and programs it starts, on the first Cores processors it
// may use (0: all of them), for as long as it lives: the same run measures a small machine and
// a large one. Sets the counter "cores" to what it got.
class TCoreLimit {
public:
  TCoreLimit(benchmark::State& State, int Cores) {
    ::sched_getaffinity(0, sizeof Before, &Before);
    cpu_set_t Limited;
    CPU_ZERO(&Limited);
    for (int Cpu = 0, Taken = 0; Cpu < CPU_SETSIZE && (Cores == 0 || Taken < Cores); ++Cpu)
      if (CPU_ISSET(Cpu, &Before)) {
        CPU_SET(Cpu, &Limited);
        ++Taken;
      }
    ::sched_setaffinity(0, sizeof Limited, &Limited);
    State.counters["cores"] = CPU_COUNT(&Limited);
  }
  ~TCoreLimit() { ::sched_setaffinity(0, sizeof Before, &Before); }
  TCoreLimit(const TCoreLimit&) = delete;
  TCoreLimit& operator=(const TCoreLimit&) = delete;

private:
  cpu_set_t Before;
};

void BM_DumpAllChunks(benchmark::State& State) {
  const TCoreLimit Cores(State, static_cast<int>(State.range(0)));
  auto& A = Archive();
  Warm(A);
  TSilentBusyHost Host;
  TDumpSources Sources{A.Home, A.Files, A.Names, {}};
  double Cpu = 0;
  for (auto _ : State) {
    double Before = CpuSeconds(RUSAGE_SELF);
    auto Outcome = DumpAllChunks(A.Catalogue, Sources, Host);
    if (Outcome.Saved != static_cast<int32_t>(kChunks))
      State.SkipWithError("not every chunk was dumped");
    Cpu += CpuSeconds(RUSAGE_SELF) - Before;
    State.PauseTiming();
    fs::remove_all(A.Home + kDumpsFolderName);
    ::sync(); // each iteration starts with no write-back pending from the last
    State.ResumeTiming();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * A.TotalBytes));
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * kChunks));
  // The machine may be shared: the processor time spent is the steadier figure of the two.
  State.counters["cpu_s_per_iter"] = Cpu / static_cast<double>(State.iterations());
}

void BM_CpRecursive(benchmark::State& State) {
  const TCoreLimit Cores(State, static_cast<int>(State.range(0)));
  auto& A = Archive();
  Warm(A);
  std::string Command = "cp -r " + A.CopySource + " " + A.CopyTarget;
  double Cpu = 0;
  for (auto _ : State) {
    double Before = CpuSeconds(RUSAGE_CHILDREN);
    if (std::system(Command.c_str()) != 0)
      State.SkipWithError("cp -r failed");
    Cpu += CpuSeconds(RUSAGE_CHILDREN) - Before;
    State.PauseTiming();
    fs::remove_all(A.CopyTarget);
    ::sync();
    State.ResumeTiming();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * A.TotalBytes));
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * kChunks));
  // The machine may be shared: the processor time spent is the steadier figure of the two.
  State.counters["cpu_s_per_iter"] = Cpu / static_cast<double>(State.iterations());
}

} // namespace

// Alternating, so that neither side always runs after the other's write-back; on 2 cores, on 8
// and on all the machine has (the argument: cores, 0 for all).
BENCHMARK(BM_CpRecursive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(2);
BENCHMARK(BM_DumpAllChunks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(2);
BENCHMARK(BM_CpRecursive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(8);
BENCHMARK(BM_DumpAllChunks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(8);
BENCHMARK(BM_CpRecursive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(0);
BENCHMARK(BM_DumpAllChunks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Arg(0);

BENCHMARK_MAIN();
