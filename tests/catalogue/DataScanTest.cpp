#include "catalogue/DataScan.h"

#include "tests/catalogue/ScanFixture.h"

#include <gmock/gmock.h>

#include <filesystem>
#ifndef _WIN32
#include <sys/statvfs.h>
#endif

using ::testing::ElementsAre;

namespace {

std::vector<std::string> Slice(const std::vector<std::string>& All, size_t From, size_t To) {
  return std::vector<std::string>(All.begin() + static_cast<ptrdiff_t>(From),
                                  All.begin() + static_cast<ptrdiff_t>(std::min(To, All.size())));
}

} // namespace

class DataScanTest : public ScanFixture {
protected:
  TScanOutcome Scan() { return ScanDataFiles(Catalogue, Files, Names, Host, Options, Hooks); }
  TArchiveBuilder Archive;
};

TEST_F(DataScanTest, WalksEveryFileHeaderByHeader) {
  Archive.AddChunk(0, 10, 1, Bytes("first"));
  Archive.AddChunk(0, 11, 2, Bytes("second"), true);
  Archive.AddChunk(1, 12, 3, Bytes("third"));
  Archive.AddEndMark(1);
  Archive.AddChunk(1, 13, 4, Bytes("after the end mark")); // not walked
  Archive.AddChunk(2, 14, 5, Bytes("fourth"));
  WriteAndOpen(Archive);
  Catalogue.ChunkEntries.assign(3, UnprobedEntry(20, 99, 9, 9, 0));
  Catalogue.ChunkCount = 3;

  TScanOutcome Outcome = Scan();

  auto Expected = Archive.DataScanEntries();
  Expected.erase(Expected.begin() + 3); // the walk of file 1 ends at its end mark
  ExpectCatalogue(Expected);
  EXPECT_TRUE(Outcome.Ran);
  EXPECT_FALSE(Outcome.Aborted);
  EXPECT_EQ(Outcome.Recorded, 4);
  auto Effects = Host.Effects();
  ASSERT_EQ(Effects.size(), 9u);
  EXPECT_THAT(Slice(Effects, 0, 5),
              ElementsAre("Cursor on", "BeginBusy 10000", "Status Scanning 3 Files, Please Wait...",
                          "ClearLists", "Rebuild 4 4"));
  EXPECT_THAT(Effects[5], CompletionText());
  EXPECT_THAT(Slice(Effects, 6, 9), ElementsAre("Entries 4", "EndBusy", "Cursor off"));
  EXPECT_EQ(Host.EscapeQueries, 5); // one per header read, the end mark included
}

TEST_F(DataScanTest, LengthNotSizeLeadsToTheNextHeader) {
  auto& First = Archive.AddChunk(0, 1, 1, TBytes(100, 'a'));
  First.Length = 112;
  Archive.AddChunk(0, 2, 2, Bytes("next"));
  Archive.SetFileCount(2);
  WriteAndOpen(Archive);
  ASSERT_EQ(std::filesystem::file_size(Files.RdbFolder + "01.rdbdata"), 4u);
  Scan();
  ASSERT_EQ(Catalogue.ChunkCount, 2);
  EXPECT_EQ(uint32_t(Catalogue.ChunkEntries[0].Offset), 20u);
  EXPECT_EQ(uint32_t(Catalogue.ChunkEntries[0].Size), 100u);
  EXPECT_EQ(uint32_t(Catalogue.ChunkEntries[1].Offset), 4u + 16 + 112 + 16);
}

TEST_F(DataScanTest, AHeaderIsReadOnlyWhileItEndsBeforeTheFileDoes) {
  // "RDB0" and one whole header: 20 bytes, no entry. One byte more: one entry.
  Archive.AddRawBytes(0, ChunkHeaderBytes(1, 1, 8, 8));
  Archive.AddRawBytes(1, ChunkHeaderBytes(1, 1, 8, 8));
  Archive.AddRawBytes(1, Bytes("x"));
  WriteAndOpen(Archive);
  Scan();
  ASSERT_EQ(Catalogue.ChunkCount, 1);
  EXPECT_EQ(uint32_t(Catalogue.ChunkEntries[0].FileNumber), 1u);
}

TEST_F(DataScanTest, TicksShowTheFileThePositionAndTheShare) {
  // Chunks of 1000 bytes: positions 4, 1020 and 2036 in each of three files.
  for (uint8_t f = 0; f < 3; ++f)
    for (uint32_t Id = 0; Id < 3; ++Id)
      Archive.AddChunk(f, 7, Id, TBytes(1000, 'z'));
  WriteAndOpen(Archive);
  Options.ThousandsSeparator = ".";
  Host.TickAt = {2, 6, 9};
  Host.RecordEscapeQueries = false;
  Scan();
  ASSERT_EQ(Catalogue.ChunkCount, 9);
  // File size 3052: the gauge is trunc(p / 3052 * 3333 + f * 3333).
  EXPECT_THAT(Slice(Host.Calls, 4, 16),
              ElementsAre("Tick", "Entries 2", "Progress 1113 Scanning: \"00.rdbdata\"  @  1.020",
                          "Pump", //
                          "Tick", "Entries 6", "Progress 5556 Scanning: \"01.rdbdata\"  @  2.036",
                          "Pump", //
                          "Tick", "Entries 9", "Progress 8889 Scanning: \"02.rdbdata\"  @  2.036",
                          "Pump"));
}

TEST_F(DataScanTest, EscapeStopsTheWholeWalkAndClosesNormally) {
  for (uint8_t f = 0; f < 2; ++f)
    for (uint32_t Id = 0; Id < 3; ++Id)
      Archive.AddChunk(f, 7, Id, Bytes("data"));
  WriteAndOpen(Archive);
  Host.AbortAtEscapeQuery = 3;
  TScanOutcome Outcome = Scan();
  auto Expected = Archive.DataScanEntries();
  Expected.resize(2);
  ExpectCatalogue(Expected);
  EXPECT_TRUE(Outcome.Aborted);
  EXPECT_EQ(Host.EscapeQueries, 3); // no header of file 1 was read
  auto Effects = Host.Effects();
  ASSERT_EQ(Effects.size(), 11u);
  EXPECT_THAT(Slice(Effects, 3, 7),
              ElementsAre("ClearLists", "Escape!", "Status RDB Scan Aborted", "Rebuild 2 2"));
  EXPECT_THAT(Effects[7], AbortedText("RDB Scan Aborted"));
  EXPECT_THAT(Slice(Effects, 8, 11), ElementsAre("Entries 2", "EndBusy", "Cursor off"));
}

TEST_F(DataScanTest, ChunksAbove30MiBAreReportedAndStillRecorded) {
  Archive.AddChunk(0, 501, 1, Bytes("big")).Size = 31457281;
  Archive.AddChunk(0, 502, 2, Bytes("exactly")).Size = 31457280;
  Archive.AddChunk(0, 503, 3, Bytes("small"));
  WriteAndOpen(Archive);
  Scan();
  ExpectCatalogue(Archive.DataScanEntries());
  EXPECT_EQ(Host.CountOf("LargeChunk 501"), 1u);
  EXPECT_EQ(Host.CountOf("LargeChunk 502"), 0u);
  // Reported before the entry's tick and the rebuild.
  auto Effects = Host.Effects();
  EXPECT_THAT(Slice(Effects, 3, 5), ElementsAre("ClearLists", "LargeChunk 501"));
}

TEST_F(DataScanTest, ADamagedLengthEndsTheFileInsteadOfWrapping) {
  // With 32-bit positions each of these Lengths would wrap the next header back to or before
  // the first one, and the walk would go round for ever.
  const uint32_t Lengths[] = {0xFFFFFFF0u, 0xFFFFFFECu, 0xFFFFFFFFu, 0xFFFFFFDCu};
  for (uint32_t Length : Lengths) {
    TArchiveBuilder Hostile;
    Hostile.AddRawBytes(0, ChunkHeaderBytes(5, 1, 4, Length));
    Hostile.AddRawBytes(0, Bytes("dataRDB0"));
    Hostile.AddRawBytes(0, ChunkHeaderBytes(6, 2, 4, 4)); // at 28
    Hostile.AddRawBytes(0, Bytes("more"));
    Hostile.AddChunk(1, 7, 3, Bytes("next file"));
    Files.RdbFiles.clear(); // Windows removes no file that is open
    std::filesystem::remove_all(Files.RdbFolder);
    WriteAndOpen(Hostile);
    TRecordingBusyHost Fresh;
    Fresh.AbortAtEscapeQuery = 100; // a walk that goes round would end here, not hang the test
    TScanOutcome Outcome = ScanDataFiles(Catalogue, Files, Names, Fresh, Options, Hooks);
    EXPECT_FALSE(Outcome.Aborted) << Length;
    EXPECT_EQ(Fresh.EscapeQueries, 2) << Length;
    ASSERT_EQ(Catalogue.ChunkCount, 2) << Length;
    EXPECT_EQ(uint32_t(Catalogue.ChunkEntries[0].Ident), 5u);
    EXPECT_EQ(uint32_t(Catalogue.ChunkEntries[1].Ident), 7u);
  }
}

TEST_F(DataScanTest, TheTableGrowsInStepsAndEndsAtTheCount) {
  // 353,017 headers of one byte each, back to back (Length 0: the next header follows at once).
  TBytes Many;
  Many.reserve((kDataScanInitialEntries + 1) * 16);
  for (uint32_t i = 0; i <= kDataScanInitialEntries; ++i) {
    TBytes Header = ChunkHeaderBytes(1 + i % 3, i, 1, 0);
    Many.insert(Many.end(), Header.begin(), Header.end());
  }
  Many.push_back(0); // so that the last header ends before the file does
  Archive.AddRawBytes(0, std::move(Many));
  WriteAndOpen(Archive);
  Host.RecordEscapeQueries = false;
  Scan();
  ASSERT_EQ(Catalogue.ChunkCount, static_cast<int32_t>(kDataScanInitialEntries + 1));
  EXPECT_EQ(Catalogue.ChunkEntries.size(), kDataScanInitialEntries + 1);
  const TChunkEntry& Last = Catalogue.ChunkEntries.back();
  EXPECT_EQ(uint32_t(Last.Id), kDataScanInitialEntries);
  EXPECT_EQ(uint32_t(Last.Offset), 4 + 16 * (kDataScanInitialEntries + 1));
  EXPECT_THAT(Host.Calls, ::testing::Contains("Rebuild 353017 353017"));
}

TEST_F(DataScanTest, ProbingCompletesEachEntry) {
  Archive.AddChunk(0, 10, 1, Bytes("OggS and more"), true);
  Archive.AddChunk(0, 11, 2, LipWrapped(TBytes(100, 'l'), Bytes("OggS")));
  Archive.AddChunk(1, 12, 3, Bytes("FCTX texture"));
  WriteAndOpen(Archive);
  Options.ScanHeaders = true;
  Scan();
  ASSERT_EQ(Catalogue.ChunkCount, 3);
  const auto& Entries = Catalogue.ChunkEntries;
  EXPECT_EQ(uint32_t(Entries[0].HeaderSize), 12u);
  EXPECT_EQ(ExtensionText(Entries[0]), "ogg");
  EXPECT_EQ(uint32_t(Entries[1].ContentOffset), uint32_t(Entries[1].Offset) + 108);
  EXPECT_EQ(ExtensionText(Entries[1]), "ogg");
  EXPECT_EQ(uint32_t(Entries[2].ContentOffset), uint32_t(Entries[2].Offset) + 24);
  EXPECT_EQ(ExtensionText(Entries[2]), "dds");
  EXPECT_EQ(uint32_t(Entries[2].FileNumber), 1u);
}

TEST_F(DataScanTest, NoDataFilesNoScan) {
  Catalogue.ChunkEntries = {UnprobedEntry(20, 5, 5, 5, 0)};
  Catalogue.ChunkCount = 1;
  TScanOutcome Outcome = Scan();
  EXPECT_FALSE(Outcome.Ran);
  EXPECT_TRUE(Host.Calls.empty());
  EXPECT_EQ(Catalogue.ChunkCount, 1);
}

TEST_F(DataScanTest, FilesUpTo4GiBAreWalkedAndNoHeaderPastThatIsRead) {
#ifndef _WIN32
  struct statvfs Disk;
  if (::statvfs(Files.RdbFolder.c_str(), &Disk) != 0)
    GTEST_SKIP() << "cannot ask the file system";
#endif
  // A sparse file: the header before the 4 GiB mark is recorded with the largest Offsets a u32
  // holds, the one at the mark (whose data would start past it) is not read.
  const uint64_t Mark = uint64_t{1} << 32;
  auto& Jump = Archive.AddChunk(0, 1, 1, Bytes("jump"));
  Jump.Length = static_cast<uint32_t>(Mark - 32 - 20);
  Archive.AddChunk(0, 2, 2, TBytes(16, 'q'));           // header at 2^32 - 32, data at 2^32 - 16
  Archive.AddRawBytes(0, ChunkHeaderBytes(3, 3, 4, 4)); // header at 2^32
  Archive.AddRawBytes(0, Bytes("tail"));
  Archive.AddChunk(1, 4, 4, Bytes("next file"));
  WriteAndOpen(Archive);
  ASSERT_GT(std::filesystem::file_size(Files.RdbFolder + "00.rdbdata"), Mark + 16);
  Scan();
  ASSERT_EQ(Catalogue.ChunkCount, 3);
  EXPECT_EQ(uint32_t(Catalogue.ChunkEntries[1].Offset), static_cast<uint32_t>(Mark - 16));
  EXPECT_EQ(uint32_t(Catalogue.ChunkEntries[1].Ident), 2u);
  EXPECT_EQ(uint32_t(Catalogue.ChunkEntries[2].Ident), 4u);
}
