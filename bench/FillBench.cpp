// The chunk-list fill of a 100,000-entry ident, with a file name for every entry, sorted by
// "Filename", next to the bare work: the same indices filtered out of the catalogue and the
// same names sorted with std::sort.

#include "bench/BigIdentFixture.h"
#include "support/BusyHost.h"
#include "catalogue/ChunkList.h"
#include "ident/FileNameTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace big_ident;

void BM_FillSortedByFilename(benchmark::State& State) {
  const TFixture& F = Fixture();
  TSilentBusyHost Host;
  for (auto _ : State) {
    TChunkList List;
    List.SortKey = TSortKey{ccFilename};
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
