#include "catalogue/IndexScan.h"

#include "tests/catalogue/ScanFixture.h"

#include <gmock/gmock.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

using ::testing::ElementsAre;

namespace {

// le.idx made by hand: the count N, IdentRecords ident records, then the location records of
// Records, and nothing more: an index that claims more than it holds.
TBytes ShortIndex(uint32_t N, const std::vector<TIndexRecord>& Records, size_t IdentRecords) {
  TBytes Out = Bytes("IBDR");
  Out.resize(24, 0);
  AppendU32LE(Out, N);
  for (size_t i = 0; i < IdentRecords; ++i) {
    AppendU32LE(Out, i < Records.size() ? Records[i].Ident : 0);
    AppendU32LE(Out, i < Records.size() ? Records[i].Id : 0);
  }
  for (const auto& Record : Records) {
    AppendU32LE(Out, Record.FileWord);
    AppendU32LE(Out, Record.Offset);
    AppendU32LE(Out, Record.Size);
    Out.resize(Out.size() + 32, 0xEE);
  }
  return Out;
}

// le.idx of N records that costs nothing on disk: only the records given (by their place in
// the tables) are written; everything between them is a hole, read as zeros.
void WriteSparseIndex(const std::string& Path, uint32_t N,
                      const std::map<uint32_t, TIndexRecord>& Records) {
  TBytes Header = Bytes("IBDR");
  Header.resize(24, 0);
  AppendU32LE(Header, N);
  WriteFileBytes(Path, Header);
  const uint64_t LocationTable = kIndexTablesPosition + kIndexIdentRecord * N;
  std::fstream Out(Path, std::ios::in | std::ios::out | std::ios::binary);
  for (const auto& [At, Record] : Records) {
    TBytes Ident, Location;
    AppendU32LE(Ident, Record.Ident);
    AppendU32LE(Ident, Record.Id);
    AppendU32LE(Location, Record.FileWord);
    AppendU32LE(Location, Record.Offset);
    AppendU32LE(Location, Record.Size);
    Out.seekp(static_cast<std::streamoff>(kIndexTablesPosition + kIndexIdentRecord * At));
    Out.write(reinterpret_cast<const char*>(Ident.data()), static_cast<std::streamsize>(8));
    Out.seekp(static_cast<std::streamoff>(LocationTable + kIndexLocationRecord * At));
    Out.write(reinterpret_cast<const char*>(Location.data()), static_cast<std::streamsize>(12));
  }
  Out.close();
  std::filesystem::resize_file(Path, LocationTable + kIndexLocationRecord * N);
}

// A busy host that looks at the catalogue's capacity at every abort check, that is before
// every record, and keeps the largest.
struct TCapacityWatch : TRecordingBusyHost {
  explicit TCapacityWatch(const TCatalogue& Watched) : Catalogue(Watched) {
    RecordEscapeQueries = false;
  }
  bool EscapePressed() override {
    Largest = std::max(Largest, Catalogue.ChunkEntries.capacity());
    return TRecordingBusyHost::EscapePressed();
  }
  const TCatalogue& Catalogue;
  size_t Largest = 0;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

#ifndef _WIN32
// Lets this process map at most Headroom bytes more than it has mapped now.
void LimitAddressSpace(uint64_t Headroom) {
  std::ifstream Statm("/proc/self/statm");
  uint64_t Pages = 0;
  Statm >> Pages;
  const auto Limit =
      static_cast<rlim_t>(Pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) + Headroom);
  const rlimit Bound{Limit, Limit};
  ::setrlimit(RLIMIT_AS, &Bound);
}
#endif

std::vector<std::string> Slice(const std::vector<std::string>& All, size_t From, size_t To) {
  return std::vector<std::string>(All.begin() + static_cast<ptrdiff_t>(From),
                                  All.begin() + static_cast<ptrdiff_t>(std::min(To, All.size())));
}

} // namespace

class IndexScanTest : public ScanFixture {
protected:
  TScanOutcome Scan() { return ScanIndexFile(Catalogue, Files, Names, Host, Options, Hooks); }
  void WriteIndex(const TBytes& Index) { WriteFileBytes(Files.RdbFolder + "le.idx", Index); }

  // Three data files and an index of six records, two of them to be skipped.
  void MakeMixedArchive() {
    Archive.AddChunk(0, 10, 1, Bytes("OggSfirst"));
    Archive.AddIndexRecord({.Ident = 11, .Id = 1, .FileWord = 3, .Offset = 20, .Size = 4});
    Archive.AddChunk(2, 12, 2, Bytes("second"));
    Archive.AddIndexRecord({.Ident = 13, .Id = 1, .FileWord = 258, .Offset = 20, .Size = 6});
    Archive.AddIndexRecord({.Ident = 14, .Id = 1, .FileWord = 1, .Offset = 0, .Size = 9});
    Archive.AddChunk(1, 10, 3, Bytes("third")).FileWordHigh = 0xABCDEF;
    WriteAndOpen(Archive);
    ASSERT_EQ(Files.Count(), 3u);
  }

  // One data file and a sparse le.idx of N records of which three are real: the first two and
  // the last. Returns the entries the scan keeps.
  TChunkEntryTable MakeSparseArchive(uint32_t N) {
    TArchiveBuilder One;
    One.AddChunk(0, 1, 1, Bytes("abcd"));
    One.WriteDataFiles(Files.RdbFolder);
    OpenRdbFiles(Files);
    const std::map<uint32_t, TIndexRecord> Real = {
        {0, {5, 1, 0, 20, 4}}, {1, {5, 2, 0, 40, 6}}, {N - 1, {7, 9, 0x300, 60, 8}}};
    WriteSparseIndex(Files.RdbFolder + "le.idx", N, Real);
    TChunkEntryTable Kept;
    for (const auto& [At, R] : Real)
      Kept.push_back(UnprobedEntry(R.Offset, R.Ident, R.Id, R.Size, 0));
    return Kept;
  }

  TArchiveBuilder Archive;
};

TEST_F(IndexScanTest, RecordsValidRecordsInIndexOrderAndReportsTheSkipped) {
  MakeMixedArchive();
  TScanOutcome Outcome = Scan();

  ExpectCatalogue(Archive.IndexScanEntries());
  ASSERT_EQ(Catalogue.ChunkCount, 4);
  EXPECT_EQ(uint32_t(Catalogue.ChunkEntries[2].FileNumber), 2u); // file word 258 is file 2
  EXPECT_EQ(uint32_t(Catalogue.ChunkEntries[3].FileNumber), 1u); // the upper 24 bits are not used
  EXPECT_TRUE(Outcome.Ran);
  EXPECT_FALSE(Outcome.Aborted);
  EXPECT_EQ(Outcome.Recorded, 4);
  EXPECT_EQ(Outcome.Skipped, 2u);
  auto Effects = Host.Effects();
  ASSERT_EQ(Effects.size(), 8u);
  EXPECT_THAT(Slice(Effects, 0, 4),
              ElementsAre("Cursor on", "BeginBusy 6", "ClearLists", "Rebuild 4 4"));
  EXPECT_THAT(Effects[4], CompletionText("  \\|  2 Invalid Chunks Skipped"));
  EXPECT_THAT(Slice(Effects, 5, 8), ElementsAre("Entries 4", "EndBusy", "Cursor off"));
  EXPECT_EQ(Host.EscapeQueries, 6); // before every record, skipped ones too
  EXPECT_EQ(Host.TickQueries, 4);   // after every recorded entry only
}

TEST_F(IndexScanTest, TicksShowProgressAfterTheEntryAndBeforeItIsCounted) {
  MakeMixedArchive();
  Host.TickEvery = 1;
  Host.RecordEscapeQueries = false;
  Scan();
  EXPECT_THAT(Slice(Host.Calls, 0, 19),
              ElementsAre("Cursor on", "BeginBusy 6", "ClearLists", //
                          "Tick", "Entries 0", "Progress 0 Scanning \"le.idx\" Chunks (1 of 6)",
                          "Pump", //
                          "Tick", "Entries 1", "Progress 2 Scanning \"le.idx\" Chunks (3 of 6)",
                          "Pump", //
                          "Tick", "Entries 2", "Progress 3 Scanning \"le.idx\" Chunks (4 of 6)",
                          "Pump", //
                          "Tick", "Entries 3", "Progress 5 Scanning \"le.idx\" Chunks (6 of 6)",
                          "Pump"));
}

TEST_F(IndexScanTest, EscapeKeepsTheEntriesSoFarAndClosesNormally) {
  MakeMixedArchive();
  Host.AbortAtEscapeQuery = 4; // before the fourth record: two recorded, one skipped
  TScanOutcome Outcome = Scan();

  auto Expected = Archive.IndexScanEntries();
  Expected.resize(2);
  ExpectCatalogue(Expected);
  EXPECT_TRUE(Outcome.Aborted);
  EXPECT_EQ(Host.EscapeQueries, 4);
  auto Effects = Host.Effects();
  ASSERT_EQ(Effects.size(), 10u);
  EXPECT_THAT(Slice(Effects, 0, 6), ElementsAre("Cursor on", "BeginBusy 6", "ClearLists", "Escape!",
                                                "Status RDB Index Scan Aborted", "Rebuild 2 2"));
  EXPECT_THAT(Effects[6], AbortedText("RDB Index Scan Aborted"));
  EXPECT_THAT(Slice(Effects, 7, 10), ElementsAre("Entries 2", "EndBusy", "Cursor off"));
}

TEST_F(IndexScanTest, AMissingOrForeignIndexChangesOnlyTheStatus) {
  TArchiveBuilder One;
  One.AddChunk(0, 1, 1, Bytes("x"));
  One.WriteDataFiles(Files.RdbFolder);
  OpenRdbFiles(Files);
  const std::string Expected = "Not Found or Invalid - \"" + Files.RdbFolder + "le.idx\"";
  const TBytes Foreign[] = {IndexFileBytes({}, std::nullopt, "IBDX"),
                            IndexFileBytes({}, std::nullopt, "ibdr"), Bytes("IB")};
  std::vector<std::function<void()>> Setups = {[] {}};
  for (const TBytes& Index : Foreign)
    Setups.push_back([this, Index] { WriteIndex(Index); });
  Setups.push_back([this] {
    std::filesystem::remove(Files.RdbFolder + "le.idx");
    std::filesystem::create_directory(Files.RdbFolder + "le.idx");
  });
  for (size_t Case = 0; Case < Setups.size(); ++Case) {
    Setups[Case]();
    Catalogue.ChunkEntries = {UnprobedEntry(20, 5, 5, 5, 0)};
    Catalogue.ChunkCount = 1;
    Host.Calls.clear();
    TScanOutcome Outcome = Scan();
    EXPECT_FALSE(Outcome.Ran) << "case " << Case;
    EXPECT_THAT(Host.Calls, ElementsAre("Status " + Expected)) << "case " << Case;
    EXPECT_EQ(Catalogue.ChunkCount, 1) << "case " << Case;
    EXPECT_EQ(Describe(Catalogue.ChunkEntries),
              Describe(TChunkEntryTable{UnprobedEntry(20, 5, 5, 5, 0)}));
  }
}

TEST_F(IndexScanTest, AnEmptyIndexGivesAnEmptyCatalogue) {
  TArchiveBuilder One;
  One.AddChunk(0, 1, 1, Bytes("x"));
  One.WriteDataFiles(Files.RdbFolder);
  OpenRdbFiles(Files);
  WriteIndex(IndexFileBytes({}));
  Catalogue.ChunkEntries = {UnprobedEntry(20, 5, 5, 5, 0)};
  Catalogue.ChunkCount = 1;
  Scan();
  ExpectCatalogue({});
  EXPECT_THAT(Host.Statuses(), ElementsAre(CompletionText("  \\|  0 Invalid Chunks Skipped")));
  EXPECT_THAT(Host.Calls, ::testing::Contains("BeginBusy 0"));
}

TEST_F(IndexScanTest, ACountBeyondTheFileAllocatesOnlyWhatTheFileHolds) {
  TArchiveBuilder One;
  One.AddChunk(0, 1, 1, Bytes("abcd"));
  One.AddChunk(0, 2, 2, Bytes("efgh"));
  One.WriteDataFiles(Files.RdbFolder);
  OpenRdbFiles(Files);
  const std::vector<TIndexRecord> Two = {{1, 1, 0, 20, 4}, {2, 2, 0, 40, 4}};
  struct TCase {
    uint32_t N;
    size_t IdentRecords;
    int32_t Recorded;
    uint64_t Skipped;
  } Cases[] = {
      // The ident table for all N records is there, the location table stops after two.
      {1000, 1000, 2, 998},
      // Nothing of the location table is inside the file.
      {0xFFFFFFFFu, 2, 0, 0xFFFFFFFFu},
      {0x20000000u, 2, 0, 0x20000000u},
  };
  for (const TCase& Case : Cases) {
    WriteIndex(ShortIndex(Case.N, Two, Case.IdentRecords));
    TRecordingBusyHost Fresh;
    Fresh.RecordEscapeQueries = false;
    TScanOutcome Outcome = ScanIndexFile(Catalogue, Files, Names, Fresh, Options, Hooks);
    EXPECT_EQ(Outcome.Recorded, Case.Recorded) << Case.N;
    EXPECT_EQ(Outcome.Skipped, Case.Skipped) << Case.N;
    EXPECT_EQ(Catalogue.ChunkCount, Case.Recorded);
    EXPECT_LE(Catalogue.ChunkEntries.capacity(), 2u);
    EXPECT_LE(Fresh.EscapeQueries, 2); // records past the file's end are not visited
    EXPECT_THAT(Fresh.LastStatus(), CompletionText("  \\|  " + std::to_string(Case.Skipped) +
                                                   " Invalid Chunks Skipped"));
    if (Case.Recorded == 2) {
      EXPECT_EQ(
          Describe(Catalogue.ChunkEntries),
          Describe(TChunkEntryTable{UnprobedEntry(20, 1, 1, 4, 0), UnprobedEntry(40, 2, 2, 4, 0)}));
    }
  }
  // BeginBusy takes the count as far as the gauge can: a signed 32-bit maximum.
  WriteIndex(ShortIndex(0xFFFFFFFFu, Two, 2));
  Host.RecordEscapeQueries = false;
  Scan();
  EXPECT_THAT(Host.Calls, ::testing::Contains("BeginBusy 2147483647"));
}

TEST_F(IndexScanTest, ASparseIndexGrowsTheCatalogueOnlyByTheRecordsKept) {
  constexpr uint32_t N = 1u << 20; // 52 MB claimed, a few kB on disk
  const TChunkEntryTable Kept = MakeSparseArchive(N);
  TCapacityWatch Watch(Catalogue);
  TScanOutcome Outcome = ScanIndexFile(Catalogue, Files, Names, Watch, Options, Hooks);

  EXPECT_EQ(Watch.EscapeQueries, int64_t{N}); // every record was looked at, the last one too
  EXPECT_LE(Watch.Largest, Kept.size());
  ExpectCatalogue(Kept);
  EXPECT_EQ(Outcome.Skipped, N - Kept.size());
  EXPECT_THAT(Watch.LastStatus(), CompletionText("  \\|  " + std::to_string(N - Kept.size()) +
                                                 " Invalid Chunks Skipped"));
}

TEST_F(IndexScanTest, ASparseIndexOfHundredsOfMegabytesScansInAFewMegabytes) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no address-space limit to run the scan under";
#else
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer's own mappings do not fit under an address-space limit";
  constexpr uint32_t N = 4'000'000; // 208 MB claimed
  const TChunkEntryTable Kept = MakeSparseArchive(N);
  Host.RecordEscapeQueries = false;
  // In a child, so that the limit ends with it. A scan that allocated after the claimed size
  // could not get the memory and would end with an exception instead.
  EXPECT_EXIT(
      {
        LimitAddressSpace(16 << 20);
        const TScanOutcome Outcome = Scan();
        const bool AllKept = Outcome.Recorded == static_cast<int32_t>(Kept.size()) &&
                             Describe(Catalogue.ChunkEntries) == Describe(Kept);
        std::exit(AllKept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(IndexScanTest, AFileNumberWithoutADataFileIsSkipped) {
  TArchiveBuilder One;
  One.AddChunk(0, 1, 1, Bytes("abcd"));
  One.AddIndexRecord({.Ident = 2, .Id = 2, .FileWord = 255, .Offset = 20, .Size = 4});
  One.AddIndexRecord({.Ident = 3, .Id = 3, .FileWord = 1, .Offset = 20, .Size = 4});
  WriteAndOpen(One);
  ASSERT_EQ(Files.Count(), 1u);
  for (bool Probe : {false, true}) {
    Options.ScanHeaders = Probe;
    TScanOutcome Outcome = Scan();
    ASSERT_EQ(Catalogue.ChunkCount, 1);
    EXPECT_EQ(uint32_t(Catalogue.ChunkEntries[0].Ident), 1u);
    EXPECT_EQ(Outcome.Skipped, 2u);
  }
}

TEST_F(IndexScanTest, ProbingCompletesEachEntryAndIsReadForEachEntry) {
  Archive.AddChunk(0, 10, 1, Bytes("OggS and more"), true);
  Archive.AddChunk(0, 11, 2, Bytes("\x89PNG...."));
  Archive.AddChunk(0, 12, 3, Bytes("<?xml"));
  WriteAndOpen(Archive);
  Options.ScanHeaders = true;
  Scan();
  ASSERT_EQ(Catalogue.ChunkCount, 3);
  EXPECT_EQ(SignatureText(Catalogue.ChunkEntries[0]), "OggS");
  EXPECT_EQ(uint32_t(Catalogue.ChunkEntries[0].HeaderSize), 12u);
  EXPECT_EQ(uint32_t(Catalogue.ChunkEntries[0].ContentOffset),
            uint32_t(Catalogue.ChunkEntries[0].Offset) + 12);
  EXPECT_EQ(ExtensionText(Catalogue.ChunkEntries[1]), "png");
  EXPECT_EQ(ExtensionText(Catalogue.ChunkEntries[2]), "xml");

  // "Scan Headers (Slow)" switched off from inside the loop takes effect at the next entry.
  Host.TickAt = {Host.TickQueries + 1};
  Host.OnPump = [this] { Options.ScanHeaders = false; };
  Scan();
  EXPECT_TRUE(IsProbed(Catalogue.ChunkEntries[0]));
  EXPECT_FALSE(IsProbed(Catalogue.ChunkEntries[1]));
  EXPECT_EQ(Describe(Catalogue.ChunkEntries[2]), Describe(Archive.IndexScanEntries()[2]));
}

TEST(ScanElapsedText, MinutesSecondsAndMillisecondsWithoutHours) {
  EXPECT_EQ(ScanElapsedText(0), "00 min, 00 sec, 000 ms");
  EXPECT_EQ(ScanElapsedText(187045), "03 min, 07 sec, 045 ms");
  EXPECT_EQ(ScanElapsedText(3600000 + 59 * 60000 + 59999), "59 min, 59 sec, 999 ms");
  EXPECT_EQ(ScanElapsedText(2 * 3600000 + 5), "00 min, 00 sec, 005 ms");
}
