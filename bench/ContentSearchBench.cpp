// The content search over an archive of the game's size: 353,016 chunks of varied bytes (text,
// UTF-16 text, binary tables, noise; about 1.1 GB) in 16 data files, warm in the page cache.
// Each figure stands next to the bare parallel read of the same bytes and next to ripgrep
// (`rg -a -c`) over the same data files with as many threads, in the same run:
//   hex:     an 8-byte literal           rg -a -c --fixed-strings LITERAL
//   has:     the same, any case          rg -a -c -i --fixed-strings LITERAL
//   content: a pattern after a literal   rg -a -c PATTERN
//   content: a pattern without one       rg -a -c PATTERN
//   has: ident:  one ident's chunks only (the counter bytes_read says what was read)
// The archive is written once under /work/benchdata/grep (with a home folder for tolvane-cli,
// which bench/grep-vs-rg.sh uses); threads: TOLVANE_BENCH_THREADS, else every core.

#include "bench/BenchSupport.h"
#include "catalogue/RdbFiles.h"
#include "ident/FileNameTable.h"
#include "search/ChunkQuery.h"
#include "search/ContentSearch.h"
#include "support/WorkerPool.h"
#include "tests/builder/ArchiveBuilder.h"

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char kRoot[] = "/work/benchdata/grep/";
constexpr char kStamp[] = "grep archive 1, 353016 chunks, 16 files";
constexpr size_t kChunks = 353016;
constexpr size_t kDataFiles = 16;
constexpr uint32_t kTextIdent = 1000007; // the ident the narrowed search keeps to
// In about one chunk in 5000, at a place of its own; in no other way in the data.
constexpr char kLiteral[] = "Kq7ZxWv3";
constexpr char kPattern[] = "Kq7Z[A-Za-z]{3}[0-9]";

const char* const kWords[] = {"the",    "of",      "Tarantia",  "Conan", "sword",  "gate",
                              "stone",  "wall",    "Aquilonia", "night", "river",  "quest",
                              "shadow", "texture", "mesh",      "level", "player", "guard"};

struct TGrepArchive {
  TCatalogue Catalogue;
  TRdbFileSet Files;
  std::vector<std::string> Paths;
  uint64_t TotalBytes = 0; // the chunks' own bytes
  uint64_t FileBytes = 0;  // the data files whole
  uint64_t IdentBytes = 0; // of kTextIdent's chunks
  unsigned Threads = 1;
};

// Chunk bytes of one of four kinds, drawn from State.
void FillChunk(std::vector<unsigned char>& Out, uint32_t Kind, uint32_t& State) {
  size_t At = 0;
  auto Put = [&](unsigned char Byte) {
    if (At < Out.size())
      Out[At++] = Byte;
  };
  switch (Kind) {
  case 0: // text: words, spaces, line breaks, markup now and then
  case 1: // UTF-16 text
    while (At < Out.size()) {
      const char* Word = kWords[NextRandom(State) % (sizeof kWords / sizeof *kWords)];
      for (const char* C = Word; *C; ++C) {
        Put(static_cast<unsigned char>(*C));
        if (Kind == 1)
          Put(0);
      }
      const uint32_t Gap = NextRandom(State) % 16;
      Put(Gap == 0 ? '\n' : Gap == 1 ? '<' : ' ');
      if (Kind == 1)
        Put(0);
    }
    break;
  case 2: // binary tables: small numbers, floats, many zeros
    while (At < Out.size()) {
      const uint32_t Value = NextRandom(State);
      const uint32_t Word = Value % 3 == 0   ? Value % 300
                            : Value % 3 == 1 ? 0x3F800000u + (Value & 0xFFFF)
                                             : 0;
      for (int Byte = 0; Byte < 4; ++Byte)
        Put(static_cast<unsigned char>(Word >> (8 * Byte)));
    }
    break;
  default: // compressed-looking noise
    for (; At + 4 <= Out.size(); At += 4) {
      const uint32_t Value = NextRandom(State);
      std::memcpy(&Out[At], &Value, 4);
    }
    while (At < Out.size())
      Out[At++] = static_cast<unsigned char>(NextRandom(State));
  }
}

TGrepArchive& Archive() {
  static TGrepArchive A = [] {
    TGrepArchive A;
    const std::string Rdb = std::string(kRoot) + "rdb/";
    const std::string Home = std::string(kRoot) + "home/";
    fs::create_directories(Rdb);
    fs::create_directories(Home);
    // The catalogue first: sizes spread on a log scale, most small, a few of several MB.
    uint32_t State = 2463534242u;
    std::vector<uint64_t> Ends(kDataFiles, 4);
    std::vector<uint32_t> Kinds;
    for (size_t i = 0; i < kChunks; ++i) {
      const auto File = static_cast<uint8_t>(i * kDataFiles / kChunks);
      const uint32_t Kind = NextRandom(State) % 4;
      const uint32_t Ident = i % 14 == 0 ? kTextIdent : 1000001 + Kind;
      uint32_t Size =
          i % 30000 == 29999
              ? 2000000 + NextRandom(State) % 10000000
              : static_cast<uint32_t>(100 * std::pow(150.0, (NextRandom(State) % 10000) / 10000.0));
      TChunkEntry E = UnprobedEntry(static_cast<uint32_t>(Ends[File] + kChunkHeaderSize), Ident,
                                    static_cast<uint32_t>(i), Size, File);
      Ends[File] = E.Offset + uint64_t{E.Size};
      A.TotalBytes += E.Size;
      if (Ident == kTextIdent)
        A.IdentBytes += E.Size;
      A.Catalogue.ChunkEntries.push_back(E);
      Kinds.push_back(Ident == kTextIdent ? 0 : Kind);
    }
    A.Catalogue.ChunkCount = static_cast<int32_t>(kChunks);
    for (size_t f = 0; f < kDataFiles; ++f) {
      A.Paths.push_back(RdbFileName(Rdb, f));
      A.FileBytes += Ends[f];
    }
    const std::string StampPath = std::string(kRoot) + "complete.txt";
    std::ifstream StampIn(StampPath);
    std::string Stamp;
    std::getline(StampIn, Stamp);
    bool Ready = Stamp == kStamp;
    for (size_t f = 0; f < kDataFiles && Ready; ++f)
      Ready = fs::exists(A.Paths[f]) && fs::file_size(A.Paths[f]) == Ends[f];
    if (!Ready) {
      std::fprintf(stderr, "Writing the archive under %s...\n", kRoot);
      fs::remove(StampPath);
      std::vector<std::FILE*> Out;
      for (size_t f = 0; f < kDataFiles; ++f) {
        Out.push_back(std::fopen(A.Paths[f].c_str(), "wb"));
        std::fwrite("RDB0", 1, 4, Out.back());
      }
      std::vector<unsigned char> Bytes;
      uint32_t Content = 88172645u;
      for (size_t i = 0; i < kChunks; ++i) {
        const TChunkEntry& E = A.Catalogue.ChunkEntries[i];
        const TBytes Header = ChunkHeaderBytes(E.Ident, E.Id, E.Size, E.Size);
        std::fwrite(Header.data(), 1, Header.size(), Out[E.FileNumber]);
        Bytes.resize(E.Size);
        FillChunk(Bytes, Kinds[i], Content);
        if (i % 5000 == 2500 && E.Size > 64) { // the literal, followed as the pattern wants
          const size_t At = NextRandom(Content) % (E.Size - 16);
          std::memcpy(&Bytes[At], kLiteral, 8);
          Bytes[At + 8] = '7';
        }
        std::fwrite(Bytes.data(), 1, Bytes.size(), Out[E.FileNumber]);
      }
      for (std::FILE* File : Out)
        std::fclose(File);
      WriteChunkCache(Home + "chunks.dat", A.Catalogue.ChunkEntries);
      WriteConfigIni(Home + "config.ini", {{"General", "RdbFolder", Rdb}});
      std::ofstream(StampPath) << kStamp << '\n';
    }
    A.Files.RdbFolder = Rdb;
    OpenRdbFiles(A.Files);
    A.Threads = WorkerThreadCount();
    if (const char* Given = std::getenv("TOLVANE_BENCH_THREADS"))
      A.Threads = static_cast<unsigned>(std::max(1, std::atoi(Given)));
    return A;
  }();
  return A;
}

TWorkerPool& Pool() {
  static TWorkerPool Made(Archive().Threads);
  return Made;
}

// The data files read whole in pieces of kContentPieceSize on the pool's threads, as the search
// reads them, without a search: the floor under every figure. Returns the bytes read.
uint64_t BareRead(const TGrepArchive& A) {
  struct TPiece {
    uint8_t File;
    uint64_t Start;
  };
  std::vector<TPiece> Pieces;
  for (size_t f = 0; f < A.Files.Count(); ++f)
    for (uint64_t At = 0; At < static_cast<uint64_t>(A.Files.RdbFiles[f].Size());
         At += kContentPieceSize)
      Pieces.push_back({static_cast<uint8_t>(f), At});
  std::atomic<size_t> Next{0};
  std::atomic<uint64_t> Bytes{0};
  std::vector<std::future<void>> Jobs;
  for (unsigned t = 0; t < A.Threads; ++t)
    Jobs.push_back(Pool().Run([&] {
      std::vector<unsigned char> Buffer(kContentPieceSize);
      for (size_t i; (i = Next.fetch_add(1)) < Pieces.size();)
        Bytes += static_cast<uint64_t>(
            std::max<int64_t>(A.Files.RdbFiles[Pieces[i].File].ReadDirect(
                                  Pieces[i].Start, Buffer.data(), Buffer.size()),
                              0));
    }));
  for (auto& Job : Jobs)
    Job.get();
  return Bytes;
}

void BM_BareParallelRead(benchmark::State& State) {
  const TGrepArchive& A = Archive();
  BareRead(A); // warm
  uint64_t Bytes = 0;
  const double Cpu = CpuSeconds(RUSAGE_SELF);
  for (auto _ : State)
    Bytes = BareRead(A);
  State.counters["cpu_s"] =
      (CpuSeconds(RUSAGE_SELF) - Cpu) / static_cast<double>(State.iterations());
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bytes));
  State.counters["threads"] = A.Threads;
}

void Search(benchmark::State& State, const std::string& Text) {
  const TGrepArchive& A = Archive();
  BareRead(A); // warm
  std::string Error;
  const auto Query = TChunkQuery::Parse(Text, &Error);
  if (!Query) {
    State.SkipWithError(Error.c_str());
    return;
  }
  const TRdbFileBytes Source(A.Files);
  TContentSearchOptions Options;
  Options.Threads = A.Threads;
  const TFileNameTable Names;
  TContentSearchOutcome Outcome;
  const double Cpu = CpuSeconds(RUSAGE_SELF);
  for (auto _ : State) {
    std::vector<TChunkRow> Rows;
    FindChunks(*Query, A.Catalogue, Names, Rows);
    Outcome =
        SearchChunkContents(Query->ContentParts(), A.Catalogue, Rows, Source, Pool(), Options);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Outcome.BytesRead));
  // The machine may be shared: the processor time spent is the steadier figure.
  State.counters["cpu_s"] =
      (CpuSeconds(RUSAGE_SELF) - Cpu) / static_cast<double>(State.iterations());
  State.counters["found"] = static_cast<double>(Outcome.Found.size());
  State.counters["bytes_read"] = static_cast<double>(Outcome.BytesRead);
  State.counters["threads"] = A.Threads;
}

// ripgrep over the same data files, its output counted and thrown away.
void Ripgrep(benchmark::State& State, const std::string& Options, const std::string& Pattern) {
  const TGrepArchive& A = Archive();
  BareRead(A); // warm
  std::string Command =
      "rg -a -c -j " + std::to_string(A.Threads) + " " + Options + " '" + Pattern + "'";
  for (const std::string& Path : A.Paths)
    Command += " " + Path;
  Command += " > /dev/null";
  const double Cpu = CpuSeconds(RUSAGE_CHILDREN);
  for (auto _ : State)
    // 1 is "nothing found"
    if (const int Code = std::system(Command.c_str()); Code != 0 && WEXITSTATUS(Code) != 1)
      State.SkipWithError(("rg failed: " + Command).c_str());
  State.counters["cpu_s"] =
      (CpuSeconds(RUSAGE_CHILDREN) - Cpu) / static_cast<double>(State.iterations());
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * A.FileBytes));
  State.counters["threads"] = A.Threads;
}

void BM_Literal(benchmark::State& State) {
  Search(
      State, std::string("hex:") + [] {
        std::string Hex;
        for (const char* C = kLiteral; *C; ++C) {
          char Digits[3];
          std::snprintf(Digits, sizeof Digits, "%02X", static_cast<unsigned char>(*C));
          Hex += Digits;
        }
        return Hex;
      }());
}
void BM_RgLiteral(benchmark::State& State) {
  Ripgrep(State, "--fixed-strings", kLiteral);
}
void BM_LiteralAnyCase(benchmark::State& State) {
  Search(State, std::string("has:") + kLiteral);
}
void BM_RgLiteralAnyCase(benchmark::State& State) {
  Ripgrep(State, "-i --fixed-strings", kLiteral);
}
void BM_Pattern(benchmark::State& State) {
  Search(State, std::string("content:/") + kPattern + "/");
}
void BM_RgPattern(benchmark::State& State) {
  Ripgrep(State, "", kPattern);
}
// No literal to look for first: every byte goes through the pattern's automaton.
constexpr char kBarePattern[] = "[A-Z][a-z]+ia [0-9]{4}";
void BM_PatternNoPrefix(benchmark::State& State) {
  Search(State, std::string("content:/") + kBarePattern + "/");
}
void BM_RgPatternNoPrefix(benchmark::State& State) {
  Ripgrep(State, "", kBarePattern);
}
void BM_LiteralInOneIdent(benchmark::State& State) {
  Search(State, "has:Kq7ZxWv3 ident:" + std::to_string(kTextIdent));
  State.counters["ident_bytes"] = static_cast<double>(Archive().IdentBytes);
  State.counters["archive_bytes"] = static_cast<double>(Archive().TotalBytes);
}

} // namespace

// Each pair side by side, three times over: the range of the three is the figure.
#define TOLVANE_GREP_BENCH(Name)                                                                   \
  BENCHMARK(Name)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(3)
TOLVANE_GREP_BENCH(BM_BareParallelRead);
TOLVANE_GREP_BENCH(BM_Literal);
TOLVANE_GREP_BENCH(BM_RgLiteral);
TOLVANE_GREP_BENCH(BM_LiteralAnyCase);
TOLVANE_GREP_BENCH(BM_RgLiteralAnyCase);
TOLVANE_GREP_BENCH(BM_Pattern);
TOLVANE_GREP_BENCH(BM_RgPattern);
TOLVANE_GREP_BENCH(BM_PatternNoPrefix);
TOLVANE_GREP_BENCH(BM_RgPatternNoPrefix);
TOLVANE_GREP_BENCH(BM_LiteralInOneIdent);

BENCHMARK_MAIN();
