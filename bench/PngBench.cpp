// "Dump as PNG" of 1,000 game textures (256 x 256, DXT1 and DXT5, every mip level) on every
// core, side by side in the same run with ImageMagick's `mogrify -format png *.dds` converting
// the same 1,000 DDS files, and with the bare cost of writing the same PNG bytes to 1,000 files.
// Each benchmark keeps its time per run; the later ones report theirs as ratios:
//   x_bare    = this benchmark's time / the bare write's time
//   x_ours    = mogrify's time / the export's time (how many times faster the export is)
// The files live under /work/benchdata/png; the output is deleted after every iteration,
// outside the timing.

#include "tests/builder/ArchiveBuilder.h"
#include "bench/BenchSupport.h"
#include "support/BusyHost.h"
#include "extract/ChunkDump.h"
#include "ident/FileNameTable.h"
#include "export/PngExport.h"
#include "catalogue/Probe.h"
#include "support/QeFile.h"
#include "catalogue/RdbFiles.h"
#include "preview/TexturePixels.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kTextures = 1000;
constexpr uint32_t kSide = 256;
constexpr uint32_t kIdent = 1000001;

const std::string kRoot = "/work/benchdata/png/";

uint16_t Rgb565(uint32_t R, uint32_t G, uint32_t B) {
  return static_cast<uint16_t>((R >> 3) << 11 | (G >> 2) << 5 | (B >> 3));
}

// A DDS file with every level down to 1 x 1. The blocks' end points follow smooth gradients and
// their indices are random, so the pictures look like textures rather than noise.
TBytes TextureDds(bool Dxt5, uint32_t Seed) {
  TBytes Dds = Bytes("DDS ");
  const uint32_t Levels = 9;
  for (uint32_t Value : {124u, 0xA1007u, kSide, kSide, 0u, 0u, Levels})
    AppendU32LE(Dds, Value);
  Dds.resize(76, 0);
  AppendU32LE(Dds, 32);
  AppendU32LE(Dds, 4);
  AppendText(Dds, Dxt5 ? "DXT5" : "DXT1");
  Dds.resize(108, 0);
  AppendU32LE(Dds, 0x401008);
  Dds.resize(128, 0);
  uint32_t State = Seed * 2654435761u + 1;
  for (uint32_t Level = 0, Side = kSide; Level < Levels; ++Level, Side = std::max(Side / 2, 1u)) {
    const uint32_t Blocks = std::max(Side / 4, 1u);
    for (uint32_t Y = 0; Y < Blocks; ++Y)
      for (uint32_t X = 0; X < Blocks; ++X) {
        const uint32_t U = X * 255 / Blocks, V = Y * 255 / Blocks, W = (Seed * 37) % 256;
        if (Dxt5) {
          Dds.push_back(static_cast<unsigned char>(255 - U / 2));
          Dds.push_back(static_cast<unsigned char>(V / 3));
          for (int i = 0; i < 6; ++i)
            Dds.push_back(static_cast<unsigned char>(NextRandom(State)));
        }
        // The first end point larger: DXT1's four-colour mode, opaque.
        uint16_t C0 = Rgb565(std::max(U, 8u), V, W), C1 = Rgb565(U / 2, V / 2, 255 - W);
        if (C0 <= C1)
          std::swap(C0, C1);
        if (C0 == C1)
          C0 = static_cast<uint16_t>(C1 + 1);
        AppendU16LE(Dds, C0);
        AppendU16LE(Dds, C1);
        AppendU32LE(Dds, NextRandom(State));
      }
  }
  return Dds;
}

struct TBenchArchive {
  TCatalogue Catalogue;
  TRdbFileSet Files;
  TFileNameTable Names;
  std::vector<int32_t> Selection;
  std::string Home = kRoot + "home/";
  std::string DdsFolder = kRoot + "dds/"; // the same textures as DDS files, for mogrify
  std::string BareFolder = kRoot + "bare/";
  std::vector<TBytes> Pngs; // what the export writes, for the bare write
};

TBenchArchive& Archive() {
  static TBenchArchive A = [] {
    TBenchArchive A;
    fs::remove_all(kRoot);
    fs::create_directories(A.Home);
    fs::create_directories(A.DdsFolder);
    TArchiveBuilder Builder;
    for (uint32_t i = 0; i < kTextures; ++i) {
      const TBytes Dds = TextureDds(i % 2 == 1, i);
      Builder.AddChunk(static_cast<uint8_t>(i % 4), kIdent, i + 1, FctxFromDds(Dds));
      WriteFileBytes(A.DdsFolder + "texture-" + std::to_string(i) + ".dds", Dds);
    }
    A.Files.RdbFolder = kRoot + "rdb/";
    Builder.WriteRdbFolder(A.Files.RdbFolder);
    OpenRdbFiles(A.Files);
    A.Catalogue.ChunkEntries = Builder.DataScanEntries();
    A.Catalogue.ChunkCount = static_cast<int32_t>(A.Catalogue.ChunkEntries.size());
    for (TChunkEntry& Entry : A.Catalogue.ChunkEntries)
      ProbeIfUnprobed(Entry, A.Files, A.Names);
    for (int32_t i = 0; i < static_cast<int32_t>(kTextures); ++i)
      A.Selection.push_back(i);

    // The PNG bytes the export writes: made once here, outside every timing.
    TSilentBusyHost Host;
    TDumpSources Sources{A.Home, A.Files, A.Names, {}};
    TPngExportOptions Options;
    Options.OnWritten = [&A](int32_t, const std::string& Path) {
      A.Pngs.push_back(ReadFileBytes(Path));
    };
    ExportAsPng(A.Catalogue, A.Selection, Sources, Host, Options);
    fs::remove_all(A.Home + kDumpsFolderName);
    return A;
  }();
  return A;
}

// Seconds per iteration of the last run of each side, for the ratios.
double BareSeconds = 0;
double OursSeconds = 0;

double Elapsed(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

void SetRatios(benchmark::State& State, double Seconds) {
  if (BareSeconds > 0)
    State.counters["x_bare"] = Seconds / BareSeconds;
}

// Writes the export's PNG bytes to as many files, one thread: the I/O every side must do.
void BM_BareWriteOfThePngBytes(benchmark::State& State) {
  auto& A = Archive();
  double Seconds = 0;
  for (auto _ : State) {
    const auto Start = std::chrono::steady_clock::now();
    fs::create_directories(A.BareFolder);
    for (size_t i = 0; i < A.Pngs.size(); ++i) {
      TQeFile File;
      if (!OpenFileForWrite(A.BareFolder + std::to_string(i) + ".png", File, true, fmOpenWrite) ||
          File.WriteAt(0, A.Pngs[i].data(), A.Pngs[i].size()) !=
              static_cast<int64_t>(A.Pngs[i].size()))
        State.SkipWithError("a file could not be written");
    }
    Seconds += Elapsed(Start);
    State.PauseTiming();
    fs::remove_all(A.BareFolder);
    ::sync();
    State.ResumeTiming();
  }
  BareSeconds = Seconds / static_cast<double>(State.iterations());
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * kTextures));
}

void BM_ExportAsPngAllCores(benchmark::State& State) {
  auto& A = Archive();
  TSilentBusyHost Host;
  TDumpSources Sources{A.Home, A.Files, A.Names, {}};
  double Seconds = 0;
  double Cpu = 0;
  for (auto _ : State) {
    const auto Start = std::chrono::steady_clock::now();
    const double Before = CpuSeconds(RUSAGE_SELF);
    const TPngExportOutcome Outcome = ExportAsPng(A.Catalogue, A.Selection, Sources, Host);
    if (Outcome.Pictures != static_cast<int32_t>(kTextures))
      State.SkipWithError("not every texture was written");
    Cpu += CpuSeconds(RUSAGE_SELF) - Before;
    Seconds += Elapsed(Start);
    State.PauseTiming();
    fs::remove_all(A.Home + kDumpsFolderName);
    ::sync();
    State.ResumeTiming();
  }
  OursSeconds = Seconds / static_cast<double>(State.iterations());
  SetRatios(State, OursSeconds);
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * kTextures));
  State.counters["cpu_s_per_iter"] = Cpu / static_cast<double>(State.iterations());
  State.counters["threads"] = std::thread::hardware_concurrency();
}

void BM_MogrifyToPng(benchmark::State& State) {
  auto& A = Archive();
  if (std::system("command -v mogrify > /dev/null 2>&1") != 0) {
    State.SkipWithError("mogrify is missing (Debian package imagemagick): not measured");
    return;
  }
  const std::string Command = "cd '" + A.DdsFolder + "' && mogrify -format png *.dds";
  double Seconds = 0;
  double Cpu = 0;
  for (auto _ : State) {
    const auto Start = std::chrono::steady_clock::now();
    const double Before = CpuSeconds(RUSAGE_CHILDREN);
    if (std::system(Command.c_str()) != 0)
      State.SkipWithError("mogrify failed");
    Cpu += CpuSeconds(RUSAGE_CHILDREN) - Before;
    Seconds += Elapsed(Start);
    State.PauseTiming();
    for (uint32_t i = 0; i < kTextures; ++i)
      fs::remove(A.DdsFolder + "texture-" + std::to_string(i) + ".png");
    ::sync();
    State.ResumeTiming();
  }
  const double PerIteration = Seconds / static_cast<double>(State.iterations());
  SetRatios(State, PerIteration);
  if (OursSeconds > 0)
    State.counters["x_ours"] = PerIteration / OursSeconds;
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * kTextures));
  State.counters["cpu_s_per_iter"] = Cpu / static_cast<double>(State.iterations());
}

} // namespace

// In this order: each later one reports its time against the earlier ones of the same run.
BENCHMARK(BM_BareWriteOfThePngBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportAsPngAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MogrifyToPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
