// The chunk-list fill of a 100,000-entry ident, with a file name for every entry, sorted by
// "Filename", next to the bare work: the same indices filtered out of the catalogue and the
// same names sorted with std::sort.

#include "BusyHost.h"
#include "ChunkList.h"
#include "FileNameTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

constexpr size_t kCatalogueSize = 353016;
constexpr size_t kIdentEntries = 100000;
constexpr uint32_t kIdent = 1010013;

struct TFixture {
  TCatalogue Catalogue;
  TFileNameTable Names;
};

// The ident's entries spread over the catalogue among other idents; every one of them has a
// name, in an order unrelated to the catalogue's.
const TFixture& Fixture() {
  static const TFixture Built = [] {
    TFixture F;
    std::mt19937 Random(20110605);
    F.Catalogue.ChunkEntries.resize(kCatalogueSize, TChunkEntry{});
    TFileNames Group;
    Group.Ident = kIdent;
    uint32_t Id = 0;
    for (size_t i = 0; i < kCatalogueSize; ++i) {
      TChunkEntry& E = F.Catalogue.ChunkEntries[i];
      E.Offset = static_cast<uint32_t>(20 + i * 64);
      E.FileNumber = static_cast<uint8_t>(i * 8 / kCatalogueSize);
      E.Size = Random() % 5000000;
      E.ContentOffset = E.Offset;
      E.ContentSize = E.Size;
      bool Ours = i * kIdentEntries / kCatalogueSize != (i + 1) * kIdentEntries / kCatalogueSize;
      E.Ident = Ours ? kIdent : 1000000 + static_cast<uint32_t>(i % 40);
      E.Id = Ours ? Id++ : static_cast<uint32_t>(i);
      if (Ours) {
        TFileNameEntry Name;
        Name.Id = E.Id;
        std::snprintf(Name.Name, sizeof Name.Name, "art/textures/%s/stone_wall_%08u.dds",
                      Random() % 2 ? "props" : "Terrain", static_cast<unsigned>(Random()));
        Group.Entries.push_back(Name);
      }
    }
    F.Catalogue.ChunkCount = static_cast<int32_t>(kCatalogueSize);
    F.Names.FileNameTable.push_back(std::move(Group));
    F.Names.Reindex();
    return F;
  }();
  return Built;
}

void BM_FillSortedByFilename(benchmark::State& State) {
  const TFixture& F = Fixture();
  TSilentBusyHost Host;
  for (auto _ : State) {
    TChunkList List;
    List.SortKey = ccFilename + 1;
    FillChunkList(List, F.Catalogue, F.Names, kIdent, static_cast<int32_t>(kIdentEntries), Host);
    if (List.Rows.size() != kIdentEntries)
      State.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(List.Rows.data());
  }
}
BENCHMARK(BM_FillSortedByFilename)->Unit(benchmark::kMillisecond);

// Bare: the indices filtered, their names looked up, the names sorted.
void BM_BareFilterLookupSort(benchmark::State& State) {
  const TFixture& F = Fixture();
  for (auto _ : State) {
    std::vector<int32_t> Indices;
    Indices.reserve(kIdentEntries);
    for (size_t i = 0; i < kCatalogueSize; ++i)
      if (F.Catalogue.ChunkEntries[i].Ident == kIdent)
        Indices.push_back(static_cast<int32_t>(i));
    std::vector<std::string> Strings;
    Strings.reserve(Indices.size());
    for (int32_t i : Indices)
      Strings.push_back(F.Names.LookupFileName(kIdent, F.Catalogue.ChunkEntries[i].Id) + ' ');
    std::sort(Strings.begin(), Strings.end());
    benchmark::DoNotOptimize(Strings.data());
  }
}
BENCHMARK(BM_BareFilterLookupSort)->Unit(benchmark::kMillisecond);

// Barer still: the names are ready before the clock runs; only the filter and the sort count.
void BM_BareFilterSort(benchmark::State& State) {
  const TFixture& F = Fixture();
  std::vector<std::string> Ready;
  for (const TChunkEntry& E : F.Catalogue.ChunkEntries)
    if (E.Ident == kIdent)
      Ready.push_back(F.Names.LookupFileName(kIdent, E.Id) + ' ');
  for (auto _ : State) {
    State.PauseTiming();
    std::vector<std::string> Strings = Ready;
    State.ResumeTiming();
    std::vector<int32_t> Indices;
    Indices.reserve(kIdentEntries);
    for (size_t i = 0; i < kCatalogueSize; ++i)
      if (F.Catalogue.ChunkEntries[i].Ident == kIdent)
        Indices.push_back(static_cast<int32_t>(i));
    std::sort(Strings.begin(), Strings.end());
    benchmark::DoNotOptimize(Indices.data());
    benchmark::DoNotOptimize(Strings.data());
  }
}
BENCHMARK(BM_BareFilterSort)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
