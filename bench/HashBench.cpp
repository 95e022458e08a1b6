// Content hashes, the catalogue diff and the start-up with chunks.hash, at full scale: 353,016
// chunks holding about 1 GB of bytes (dense, not sparse: every byte is read and hashed), each
// figure measured in the same iteration as the bare work it rests on:
// - HashChunks on every core against a bare parallel read of the same data files (4 MB preads
//   on as many threads, every byte of every file, nothing done with them);
// - DiffCatalogues of two full catalogues with hashes against a bare hash join of their keys
//   (std::unordered_map of one side's keys, probed with the other's);
// - loading chunks.dat and chunks.hash against loading chunks.dat alone.
// Counters: ours and bare (ms or GB/s) as medians, and x_bare, ours' time over bare's.
//
// The data files are warm (read once before timing). TOLVANE_BENCH_COLD=1 adds one cold pass of
// each read: the page cache is dropped (as root) before it.

#include "catalogue/CatalogueDiff.h"
#include "catalogue/ChunkCache.h"
#include "catalogue/ChunkHashes.h"
#include "catalogue/RdbFiles.h"
#include "support/BusyHost.h"
#include "support/ContentHash.h"
#include "support/QeFile.h"
#include "support/WorkerPool.h"
#include "tests/builder/FullScaleArchive.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point From, TClock::time_point To) {
  return std::chrono::duration<double>(To - From).count();
}

double Median(std::vector<double> Values) {
  std::nth_element(Values.begin(), Values.begin() + static_cast<ptrdiff_t>(Values.size() / 2),
                   Values.end());
  return Values[Values.size() / 2];
}

uint64_t NextRandom(uint64_t& State) {
  State ^= State << 13;
  State ^= State >> 7;
  State ^= State << 17;
  return State;
}

constexpr size_t kDataFiles = 4;
constexpr char kFolder[] = "hashes/";

// 353,016 chunks of 1 to 6,000 bytes (about 1 GB in all) behind 16-byte headers in four data
// files, idents grouped as the game groups them but laid out across the files, so that the
// catalogue is in file order and not in key order.
struct TDenseArchive {
  std::string RdbFolder;
  std::string HomeFolder;
  TCatalogue Catalogue;
  uint64_t DataBytes = 0; // bytes of the data files
};

const TDenseArchive& DenseArchive() {
  static const TDenseArchive Archive = [] {
    TDenseArchive A;
    const std::string Root = std::string(kBenchDataFolder) + kFolder;
    A.RdbFolder = Root + "RDB/";
    A.HomeFolder = Root + "home/";
    std::filesystem::create_directories(A.RdbFolder);
    std::filesystem::create_directories(A.HomeFolder);
    uint64_t State = 88172645463325252u;
    std::vector<uint64_t> FileEnd(kDataFiles, 4);
    A.Catalogue.ChunkEntries.reserve(kFullScaleChunkCount);
    for (size_t i = 0; i < kFullScaleChunkCount; ++i) {
      const uint8_t File = static_cast<uint8_t>(NextRandom(State) % kDataFiles);
      const uint32_t Size = 1 + static_cast<uint32_t>(NextRandom(State) % 6000);
      TChunkEntry Entry{};
      Entry.Offset = static_cast<uint32_t>(FileEnd[File] + 16);
      Entry.Ident = 1000000 + static_cast<uint32_t>((i * 61) / kFullScaleChunkCount);
      Entry.Id = static_cast<uint32_t>(i);
      Entry.Size = Size;
      Entry.ContentOffset = Entry.Offset;
      Entry.ContentSize = Size;
      Entry.FileNumber = File;
      FileEnd[File] = Entry.Offset + Size;
      A.Catalogue.ChunkEntries.push_back(Entry);
    }
    A.Catalogue.ChunkCount = static_cast<int32_t>(kFullScaleChunkCount);
    // Bytes of chunks and headers alike are noise: only their reading and hashing matter here.
    std::vector<uint64_t> Block(1 << 20);
    for (size_t File = 0; File < kDataFiles; ++File) {
      A.DataBytes += FileEnd[File];
      const std::string Path = RdbFileName(A.RdbFolder, File);
      std::error_code Error;
      if (std::filesystem::file_size(Path, Error) == FileEnd[File] && !Error)
        continue; // written by an earlier run: the same bytes
      std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
      Out.write("RDB0", 4);
      uint64_t Left = FileEnd[File] - 4;
      uint64_t Fill = 0x9E3779B97F4A7C15u * (File + 1);
      while (Left > 0) {
        for (uint64_t& Word : Block)
          Word = NextRandom(Fill);
        const uint64_t Piece = std::min<uint64_t>(Left, Block.size() * sizeof(uint64_t));
        Out.write(reinterpret_cast<const char*>(Block.data()), static_cast<std::streamsize>(Piece));
        Left -= Piece;
      }
    }
    SaveChunkCache(A.Catalogue, A.HomeFolder);
    return A;
  }();
  return Archive;
}

void DropPageCache() {
  ::sync();
  std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

bool ColdWanted() {
  const char* Cold = std::getenv("TOLVANE_BENCH_COLD");
  return Cold && std::string(Cold) == "1";
}

// Every byte of every data file read in 4 MB pieces on Threads threads, nothing done with them.
uint64_t BareParallelRead(const TRdbFileSet& Files, unsigned Threads) {
  constexpr uint64_t kPiece = 4u << 20;
  struct TPiece {
    const TQeFile* File;
    uint64_t At;
    uint64_t Count;
  };
  std::vector<TPiece> Pieces;
  for (const TQeFile& File : Files.RdbFiles)
    for (uint64_t At = 0, Size = static_cast<uint64_t>(File.Size()); At < Size; At += kPiece)
      Pieces.push_back({&File, At, std::min(kPiece, Size - At)});
  std::atomic<size_t> Next{0};
  std::atomic<uint64_t> Read{0};
  {
    TWorkerPool Pool(Threads);
    std::vector<std::future<void>> Done;
    for (unsigned t = 0; t < Threads; ++t)
      Done.push_back(Pool.Run([&] {
        std::unique_ptr<unsigned char[]> Buffer(new unsigned char[kPiece]);
        for (size_t i; (i = Next.fetch_add(1)) < Pieces.size();)
          Read += static_cast<uint64_t>(std::max<int64_t>(
              Pieces[i].File->ReadDirect(Pieces[i].At, Buffer.get(), Pieces[i].Count), 0));
      }));
    for (auto& D : Done)
      D.get();
  }
  return Read;
}

void BM_HashChunks(benchmark::State& State) {
  const TDenseArchive& A = DenseArchive();
  TRdbFileSet Files;
  Files.RdbFolder = A.RdbFolder;
  OpenRdbFiles(Files);
  const unsigned Threads = WorkerThreadCount();
  TSilentBusyHost Host;
  TChunkHashes Hashes;
  BareParallelRead(Files, Threads); // warm
  std::vector<double> Ours, Bare;
  uint64_t Bytes = 0;
  for (auto _ : State) {
    auto T0 = TClock::now();
    const uint64_t Read = BareParallelRead(Files, Threads);
    auto T1 = TClock::now();
    const THashOutcome Outcome = HashChunks(A.Catalogue, Files, Hashes, Host, Threads);
    auto T2 = TClock::now();
    benchmark::DoNotOptimize(Read);
    if (Outcome.Hashed != kFullScaleChunkCount)
      State.SkipWithError("not every chunk was hashed");
    Bytes = Outcome.Bytes;
    Bare.push_back(Seconds(T0, T1));
    Ours.push_back(Seconds(T1, T2));
  }
  const double OursS = Median(Ours), BareS = Median(Bare);
  State.counters["threads"] = Threads;
  State.counters["GB_read"] = Bytes / 1e9;
  State.counters["GB_files"] = A.DataBytes / 1e9;
  // Both as the data files' bytes over the time taken: the pass reads each chunk once.
  State.counters["ours_GBps"] = A.DataBytes / OursS / 1e9;
  State.counters["bare_GBps"] = A.DataBytes / BareS / 1e9;
  State.counters["x_bare_throughput"] = BareS / OursS;
  if (ColdWanted()) {
    DropPageCache();
    auto T0 = TClock::now();
    BareParallelRead(Files, Threads);
    auto T1 = TClock::now();
    DropPageCache();
    HashChunks(A.Catalogue, Files, Hashes, Host, Threads);
    auto T2 = TClock::now();
    State.counters["cold_ours_GBps"] = A.DataBytes / Seconds(T1, T2) / 1e9;
    State.counters["cold_bare_GBps"] = A.DataBytes / Seconds(T0, T1) / 1e9;
  }
}
BENCHMARK(BM_HashChunks)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The catalogue after an update: 1% of the chunks with other bytes, 0.5% gone, 0.5% new, and
// every chunk of one data file moved.
struct TDiffPair {
  TCatalogue Old, New;
  TChunkHashes OldHashes, NewHashes;
};

const TDiffPair& DiffPair() {
  static const TDiffPair Pair = [] {
    TDiffPair P;
    P.Old = DenseArchive().Catalogue;
    const size_t Count = P.Old.ValidCount();
    P.OldHashes.Reset(Count);
    uint64_t State = 12345;
    for (size_t i = 0; i < Count; ++i) {
      P.OldHashes.Hashes[i] = NextRandom(State);
      P.OldHashes.Known[i] = 1;
    }
    for (size_t i = 0; i < Count; ++i) {
      const uint64_t Roll = NextRandom(State) % 1000;
      if (Roll < 5)
        continue; // removed
      TChunkEntry Entry = P.Old.ChunkEntries[i];
      uint64_t Hash = P.OldHashes.Hashes[i];
      if (Roll < 15)
        Hash = NextRandom(State);
      if (Entry.FileNumber == 3)
        Entry.Offset += 64;
      P.New.ChunkEntries.push_back(Entry);
      P.NewHashes.Hashes.push_back(Hash);
      P.NewHashes.Known.push_back(1);
      if (Roll >= 995) { // a new chunk beside it
        Entry.Id += 1u << 24;
        P.New.ChunkEntries.push_back(Entry);
        P.NewHashes.Hashes.push_back(NextRandom(State));
        P.NewHashes.Known.push_back(1);
      }
    }
    P.New.ChunkCount = static_cast<int32_t>(P.New.ChunkEntries.size());
    return P;
  }();
  return Pair;
}

size_t BareHashJoin(const TCatalogue& Old, const TCatalogue& New) {
  std::unordered_map<uint64_t, uint32_t> Keys;
  Keys.reserve(Old.ValidCount());
  for (size_t i = 0; i < Old.ValidCount(); ++i) {
    const TChunkEntry& E = Old.ChunkEntries[i];
    Keys.emplace((uint64_t{E.Ident} << 32) | E.Id, static_cast<uint32_t>(i));
  }
  size_t Matched = 0;
  for (size_t i = 0; i < New.ValidCount(); ++i) {
    const TChunkEntry& E = New.ChunkEntries[i];
    Matched += Keys.count((uint64_t{E.Ident} << 32) | E.Id);
  }
  return Matched;
}

void BM_DiffFullCatalogues(benchmark::State& State) {
  const TDiffPair& P = DiffPair();
  std::vector<double> Ours, Bare;
  TCatalogueDiff Diff;
  for (auto _ : State) {
    auto T0 = TClock::now();
    benchmark::DoNotOptimize(BareHashJoin(P.Old, P.New));
    auto T1 = TClock::now();
    Diff = DiffCatalogues({P.Old.ChunkEntries, &P.OldHashes}, {P.New.ChunkEntries, &P.NewHashes});
    auto T2 = TClock::now();
    benchmark::DoNotOptimize(Diff.Items.data());
    Bare.push_back(Seconds(T0, T1));
    Ours.push_back(Seconds(T1, T2));
  }
  State.counters["ours_ms"] = Median(Ours) * 1e3;
  State.counters["bare_ms"] = Median(Bare) * 1e3;
  State.counters["x_bare"] = Median(Ours) / Median(Bare);
  State.counters["changed"] = static_cast<double>(Diff.Changed);
  State.counters["moved"] = static_cast<double>(Diff.Moved);
  State.counters["added"] = static_cast<double>(Diff.Added);
  State.counters["removed"] = static_cast<double>(Diff.Removed);
}
BENCHMARK(BM_DiffFullCatalogues)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// Start-up's part: chunks.dat alone, then chunks.dat and chunks.hash, from a warm home.
void BM_LoadCatalogueWithHashes(benchmark::State& State) {
  const TDenseArchive& A = DenseArchive();
  const std::string WithHashes = A.HomeFolder;
  const std::string Without = A.HomeFolder + "bare/";
  std::filesystem::create_directories(Without);
  SaveChunkCache(A.Catalogue, Without);
  TChunkHashes Hashes;
  Hashes.Reset(A.Catalogue.ValidCount());
  for (size_t i = 0; i < Hashes.Size(); ++i) {
    Hashes.Hashes[i] = i * 0x9E3779B97F4A7C15u;
    Hashes.Known[i] = 1;
  }
  SaveChunkHashes(Hashes, CacheStampOf(A.Catalogue), WithHashes);
  std::vector<double> Ours, Bare;
  for (auto _ : State) {
    TCatalogue C1, C2;
    auto T0 = TClock::now();
    auto S1 = LoadChunkCache(C1, Without);
    auto T1 = TClock::now();
    auto S2 = LoadChunkCache(C2, WithHashes);
    auto Loaded = LoadChunkHashes(WithHashes, *S2);
    auto T2 = TClock::now();
    if (!S1 || !Loaded)
      State.SkipWithError("the home was not read");
    Bare.push_back(Seconds(T0, T1));
    Ours.push_back(Seconds(T1, T2));
  }
  State.counters["ours_ms"] = Median(Ours) * 1e3;
  State.counters["bare_ms"] = Median(Bare) * 1e3;
  State.counters["extra_ms"] = (Median(Ours) - Median(Bare)) * 1e3;
}
BENCHMARK(BM_LoadCatalogueWithHashes)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
