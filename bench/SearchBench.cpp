// The search at full scale: a two-word query over the whole catalogue (353,016 entries,
// 100,000 names) against a bare loop that tests the same 100,000 names for the same two words,
// case-insensitive, in the same iteration; and a regular expression over the same catalogue
// against the same bare loop. Counters: ours_ms and bare_ms (medians), x_bare their ratio.

#include "catalogue/ChunkCache.h"
#include "search/ChunkQuery.h"
#include "ident/FileNameTable.h"
#include "tests/builder/FullScaleArchive.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

struct TLoaded {
  TCatalogue Catalogue;
  TFileNameTable Names;
};

const TLoaded& Loaded() {
  static const TLoaded Data = [] {
    const TFullScaleArchive A = MakeFullScaleArchive(std::string(kBenchDataFolder) + "full-scale");
    TLoaded Made;
    LoadChunkCache(Made.Catalogue, A.HomeFolder);
    LoadFileNameTable(Made.Names, A.HomeFolder);
    return Made;
  }();
  return Data;
}

double Median(std::vector<double> Values) {
  std::nth_element(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(Values.size() / 2),
                   Values.end());
  return Values[Values.size() / 2];
}

// The bare cost: every name of the table folded to lower case and searched for both words.
size_t BareNameLoop(const TFileNameTable& Names, std::string_view First, std::string_view Second) {
  size_t Matches = 0;
  std::array<char, kFileNameLength> Folded;
  for (size_t Group = 0; Group < Names.GroupCount(); ++Group)
    for (size_t Entry = 0; Entry < Names.EntryCount(Group); ++Entry) {
      std::string_view Name = Names.EntryName(Group, Entry);
      Name = Name.substr(0, Name.find('\0'));
      for (size_t i = 0; i < Name.size(); ++i)
        Folded[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(Name[i])));
      const std::string_view Lower(Folded.data(), Name.size());
      Matches += Lower.find(First) != std::string_view::npos &&
                 Lower.find(Second) != std::string_view::npos;
    }
  return Matches;
}

void RunAgainstBare(benchmark::State& State, const char* Text) {
  const TLoaded& Data = Loaded();
  const TChunkQuery Query = *TChunkQuery::Parse(Text);
  std::vector<double> Ours;
  std::vector<double> Bare;
  size_t Found = 0;
  for (auto _ : State) {
    const auto T0 = TClock::now();
    std::vector<TChunkRow> Rows;
    FindChunks(Query, Data.Catalogue, Data.Names, Rows);
    const auto T1 = TClock::now();
    benchmark::DoNotOptimize(BareNameLoop(Data.Names, "texture", "12"));
    const auto T2 = TClock::now();
    Found = Rows.size();
    Ours.push_back(std::chrono::duration<double, std::milli>(T1 - T0).count());
    Bare.push_back(std::chrono::duration<double, std::milli>(T2 - T1).count());
    State.SetIterationTime(std::chrono::duration<double>(T1 - T0).count());
  }
  State.counters["ours_ms"] = Median(Ours);
  State.counters["bare_ms"] = Median(Bare);
  State.counters["x_bare"] = Median(Ours) / Median(Bare);
  State.counters["found"] = static_cast<double>(Found);
  State.SetLabel("bare: 100,000 names folded and searched for \"texture\" and \"12\"");
}

void BM_FindTwoWords(benchmark::State& State) {
  RunAgainstBare(State, "Texture 12");
}
BENCHMARK(BM_FindTwoWords)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_FindPattern(benchmark::State& State) {
  RunAgainstBare(State, "/texture_0+12/");
}
BENCHMARK(BM_FindPattern)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

BENCHMARK_MAIN();
