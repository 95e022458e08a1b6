// The dump commands against the recording busy host: probing before dumping, the texts and
// where the loops show them, the Esc abort of dump-all, and selections that go stale.
#include "extract/DumpCommands.h"
#include "tests/extract/DumpFixture.h"
#include "support/QeFuncLib.h"

#include <gmock/gmock.h>

#include <fstream>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The tests drive one command at a time and then look at three things: the calls recorded by Host,
// the outcome counts, and the files found on disk. Expected texts are compared whole, so a change
// of wording or order in the commands shows up here.
class DumpCommandsTest : public DumpFixture {
protected:
  // Three chunks of ident 5: Ogg, PNG and unrecognised bytes, none probed.
  void WriteThree() {
    // The tests address chunks by table index and expect this order: index 0 is id 10, index 1 is
    // id 11 and index 2 is id 12.
    Archive.AddChunk(0, 5, 10, Bytes("OggS audio"));
    Archive.AddChunk(0, 5, 11, Bytes("\x89PNG picture"));
    Archive.AddChunk(0, 5, 12, Bytes("FCTX, but unprobed"));
    WriteAndOpen();
  }

  // Builds the complete recorded call, with its "Status " prefix, for a finished dump. Ending
  // carries the dot and the extension, so id 11 at offset 32 with ".png" gives: Status Saved: "11
  // - $00000020.png". An unprobed entry has no extension and is expected with a bare dot.
  std::string Saved(size_t Index, const std::string& Ending) {
    return "Status Saved: \"" + std::to_string(Entry(Index).Id) + " - $" +
           IntToHex(Entry(Index).Offset, 8) + Ending + "\"";
  }
};

TEST_F(DumpCommandsTest, UnprobedEntriesAreProbedBeforeAnyFileIsWritten) {
  WriteThree();
  // Probed ahead of the command, so that only entry 0 is left for it to probe and report.
  ProbeEntry(Entry(1));
  Host.TickEvery = 1;
  auto Dump = Sources();
  // The selection runs against table order, and the dumps must follow the selection. The callback
  // writes into the same call list as the host, which fixes its place among the other calls, and
  // it counts the files on disk: 0 shows that probing came before the first write.
  TDumpCommandOutcome Out = DumpChunks(Catalogue, {1, 0}, false, Dump, Host, [this](int32_t I) {
    Host.Calls.push_back("Probed " + std::to_string(I) + " " + ExtensionText(Entry(I)) + " files " +
                         std::to_string(DumpedFiles().size()));
  });
  EXPECT_THAT(Host.Shown(), ElementsAre("Cursor on", "BeginBusy 2", "Probed 0 ogg files 0",
                                        "Progress 1 Dumping Chunk 1 of 2...", "Pump",
                                        Saved(1, ".png"), "Progress 2 Dumping Chunk 2 of 2...",
                                        "Pump", Saved(0, ".ogg"), "EndBusy", "Cursor off"));
  EXPECT_EQ(Host.EscapeQueries, 0) << "no Esc abort in this command";
  EXPECT_THAT(Out.Probed, ElementsAre(0));
  EXPECT_EQ(Out.Saved, 2);
  EXPECT_EQ(SignatureText(Entry(0)), "OggS") << "the probe is kept in the catalogue";
  EXPECT_FALSE(IsProbed(Entry(2)));
  EXPECT_EQ(
      ReadFileBytes(DumpPath("5 - Unknown", "10 - $" + IntToHex(Entry(0).Offset, 8) + ".ogg")),
      Bytes("OggS audio"));
}

TEST_F(DumpCommandsTest, RawDumpStillProbesButWritesStoredBytes) {
  WriteThree();
  auto Dump = Sources();
  TDumpCommandOutcome Out = DumpChunks(Catalogue, {2, 0, 1}, true, Dump, Host);
  // Probing follows the order of the selection, here 2, 0, 1, whereas the file list below is
  // expected in order of name.
  EXPECT_THAT(Out.Probed, ElementsAre(2, 0, 1));
  EXPECT_EQ(ExtensionText(Entry(0)), "ogg");
  EXPECT_EQ(SignatureText(Entry(2)), "FCTX");
  EXPECT_THAT(DumpedFiles(),
              ElementsAre("5 - Unknown/10 - $" + IntToHex(Entry(0).Offset, 8) + ".raw",
                          "5 - Unknown/11 - $" + IntToHex(Entry(1).Offset, 8) + ".raw",
                          "5 - Unknown/12 - $" + IntToHex(Entry(2).Offset, 8) + ".raw"));
  // Entry 2 is now recognised as FCTX, the signature that would make it a texture, so the
  // unchanged bytes show that the raw flag decides and not the probe.
  EXPECT_EQ(
      ReadFileBytes(DumpPath("5 - Unknown", "12 - $" + IntToHex(Entry(2).Offset, 8) + ".raw")),
      Bytes("FCTX, but unprobed"))
      << "raw: never converted";
}

TEST_F(DumpCommandsTest, SingleItemRunsWithoutBusyModeAndEmptySelectionDoesNothing) {
  WriteThree();
  Host.TickEvery = 1;
  auto Dump = Sources();
  // An empty selection returns before the cursor is changed, so there is nothing to restore
  // either.
  DumpChunks(Catalogue, {}, false, Dump, Host);
  EXPECT_THAT(Host.Calls, IsEmpty()) << "not even the cursor";
  DumpChunks(Catalogue, {1}, false, Dump, Host);
  // Even with a tick due at every step, one item gives no progress text, just its status between
  // the two cursor calls.
  EXPECT_THAT(Host.Effects(), ElementsAre("Cursor on", Saved(1, ".png"), "Cursor off"));
}

TEST_F(DumpCommandsTest, EntryOfAClosedDataFileIsNeitherProbedNorRead) {
  WriteThree();
  ASSERT_EQ(Files.Count(), 1u);
  // Only one data file is open, so the number 255 has no file behind it. The entry must count as
  // failed, and the loop must still go on to entry 1.
  Entry(0).FileNumber = 255;
  auto Dump = Sources();
  TDumpCommandOutcome Out = DumpChunks(Catalogue, {0, 1}, false, Dump, Host);
  EXPECT_THAT(Out.Probed, ElementsAre(1));
  EXPECT_FALSE(IsProbed(Entry(0)));
  // Statuses holds the bare texts, so substr(7) cuts the seven characters of "Status " from the
  // expected call.
  EXPECT_THAT(Host.Statuses(), ElementsAre("Unable to open RDB File", Saved(1, ".png").substr(7)));
  EXPECT_EQ(Out.Saved, 1);
  EXPECT_EQ(Out.Failed, 1);
  EXPECT_EQ(DumpedFiles().size(), 1u);
}

// Each tick lets other commands run; one that replaces the catalogue must not lead the loop
// to entries that are gone.
TEST_F(DumpCommandsTest, CatalogueEmptiedDuringTheLoopEndsItsDumps) {
  WriteThree();
  // The tick comes at the second step, after entry 0 was saved and before entry 1 is read. Indexes
  // 1 and 2 then point past the emptied table and count as failed, which gives 1 saved and 2
  // failed.
  Host.TickAt = {2};
  Host.OnPump = [this] {
    Catalogue.ChunkEntries.clear();
    Catalogue.ChunkCount = 0;
  };
  auto Dump = Sources();
  TDumpCommandOutcome Out = DumpChunks(Catalogue, {0, 1, 2}, false, Dump, Host);
  EXPECT_EQ(Out.Saved, 1);
  EXPECT_EQ(Out.Failed, 2);
  EXPECT_EQ(DumpedFiles().size(), 1u);
}

TEST_F(DumpCommandsTest, DumpAllWritesEveryEntryAsItStandsWithProgressOnTicks) {
  WriteThree();
  Host.TickAt = {2};
  auto Dump = Sources();
  TDumpCommandOutcome Out = DumpAllChunks(Catalogue, Dump, Host);
  // Only step 2 ticks, so progress and a pump appear once, ahead of that step's dump. The other
  // dumps show just their saved status.
  EXPECT_THAT(Host.Shown(), ElementsAre("Cursor on", "BeginBusy 3", "Status Dumping all Chunks...",
                                        Saved(0, "."), "Progress 2 Dumping Chunk 2 of 3...", "Pump",
                                        Saved(1, "."), Saved(2, "."), "EndBusy", "Cursor off"));
  EXPECT_EQ(Host.CountOf("Escape?"), 3u) << "Esc is asked before each dump";
  EXPECT_EQ(Out.Saved, 3);
  EXPECT_FALSE(Out.Aborted);
  // Dump-all leaves the entries unprobed, which is why its file names end in a dot without an
  // extension.
  for (size_t i = 0; i < 3; ++i)
    EXPECT_FALSE(IsProbed(Entry(i))) << "nothing is probed by dump-all";
  EXPECT_EQ(ReadFileBytes(DumpPath("5 - Unknown", "12 - $" + IntToHex(Entry(2).Offset, 8) + ".")),
            Bytes("FCTX, but unprobed"));
}

// The loop makes an ident's folder once; one that goes away meanwhile is made again.
TEST_F(DumpCommandsTest, FoldersRemovedDuringDumpAllAreMadeAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows removes no folder that the dump holds open";
#endif
  WriteThree();
  Host.TickEvery = 1;
  Host.OnPump = [this] { fs::remove_all(Home + "Dumps"); };
  auto Dump = Sources();
  TDumpCommandOutcome Out = DumpAllChunks(Catalogue, Dump, Host);
  // Each pump runs before its step's dump and deletes everything written so far. All three dumps
  // succeed, but the files of the first two are removed by the second and third pump, so only the
  // last one remains.
  EXPECT_EQ(Out.Saved, 3);
  EXPECT_THAT(DumpedFiles(),
              ElementsAre("5 - Unknown/12 - $" + IntToHex(Entry(2).Offset, 8) + "."));
}

TEST_F(DumpCommandsTest, DumpAllAbortsOnEscAndKeepsWhatWasWritten) {
  WriteThree();
  // The first query lets entry 0 through and the second stops the loop before entry 1. The busy
  // mode and the cursor must still be ended after an abort.
  Host.AbortAtEscapeQuery = 2;
  auto Dump = Sources();
  TDumpCommandOutcome Out = DumpAllChunks(Catalogue, Dump, Host);
  EXPECT_TRUE(Out.Aborted);
  EXPECT_EQ(Out.Saved, 1);
  EXPECT_THAT(Host.Shown(),
              ElementsAre("Cursor on", "BeginBusy 3", "Status Dumping all Chunks...", Saved(0, "."),
                          "Status Chunk Dump Aborted", "EndBusy", "Cursor off"));
  EXPECT_EQ(DumpedFiles().size(), 1u);
}

// Esc is not asked for a dump of selected chunks; a window closed meanwhile ends it.
TEST_F(DumpCommandsTest, ClosingTheWindowStopsADumpOfSelectedChunks) {
  WriteThree();
  Host.TickEvery = 1;
  // The flag turns true in the second pump, which comes before the second dump, so exactly one
  // chunk has been saved by then.
  Host.OnPump = [this] { Host.ClosingNow = Host.CountOf("Pump") == 2; };
  auto Dump = Sources();
  TDumpCommandOutcome Out = DumpChunks(Catalogue, {0, 1, 2}, false, Dump, Host);
  EXPECT_TRUE(Out.Aborted);
  EXPECT_EQ(Out.Saved, 1);
  EXPECT_EQ(Host.EscapeQueries, 0);
  EXPECT_EQ(Host.LastStatus(), "Chunk Dump Aborted");
  EXPECT_EQ(DumpedFiles().size(), 1u);
  EXPECT_EQ(Host.Calls.back(), "Cursor off");
}

TEST_F(DumpCommandsTest, DumpAllOfAnEmptyCatalogueDoesNothing) {
  auto Dump = Sources();
  TDumpCommandOutcome Out = DumpAllChunks(Catalogue, Dump, Host);
  EXPECT_THAT(Host.Calls, IsEmpty());
  EXPECT_EQ(Out.Saved + Out.Failed, 0);
  // A count larger than the table (a damaged state) walks only what is there.
  WriteThree();
  // The count claims 1000 entries while the table holds 3. The total given to BeginBusy must be
  // limited as well as the loop, which the expected "3" checks.
  Catalogue.ChunkCount = 1000;
  Out = DumpAllChunks(Catalogue, Dump, Host);
  EXPECT_EQ(Out.Saved, 3);
  EXPECT_EQ(Host.Texts("BeginBusy"), std::vector<std::string>{"3"});
}

TEST_F(DumpCommandsTest, DumpAndRunNeedsExactlyOneItem) {
  WriteThree();
  auto Dump = Sources();
  TDumpAndRunOutcome Two = DumpChunkAndRun(Catalogue, {0, 1}, Dump, Host);
  EXPECT_FALSE(Two.SingleItem);
  EXPECT_THAT(Host.Effects(),
              ElementsAre("Status You can only use this function with a single item selected"));
  EXPECT_THAT(DumpedFiles(), IsEmpty());

  // Cleared so that the later comparison sees only the calls of the second command.
  Host.Calls.clear();
  TDumpAndRunOutcome One = DumpChunkAndRun(Catalogue, {0}, Dump, Host);
  EXPECT_TRUE(One.SingleItem);
  // The name of an unprobed chunk ends in a dot, so the expected name is passed through NameOnDisk
  // before it is compared with the returned path.
  EXPECT_EQ(One.Path,
            DumpPath("5 - Unknown", NameOnDisk("10 - $" + IntToHex(Entry(0).Offset, 8) + ".")));
  EXPECT_TRUE(fs::exists(One.Path));
  EXPECT_FALSE(IsProbed(Entry(0))) << "not probed here";
  EXPECT_THAT(Host.Effects(), ElementsAre("Cursor on", Saved(0, "."), "Cursor off"));

  // Only what this dump wrote is opened: an older file at the path is not the chunk asked for.
  Entry(1).FileNumber = 255;
  const std::string Older = DumpPath("5 - Unknown", "11 - $" + IntToHex(Entry(1).Offset, 8) + ".");
  WriteFileBytes(Older, Bytes("an older dump"));
  TDumpAndRunOutcome Closed = DumpChunkAndRun(Catalogue, {1}, Dump, Host);
  // An empty path tells the caller that there is nothing to open, although a file with the
  // expected name exists.
  EXPECT_EQ(Closed.Path, "");
  EXPECT_EQ(Host.LastStatus(), "Unable to open RDB File");
}

// Dumps written on other threads come out as one dump at a time would write them: every file
// whole, each status told in the order of the dumps, a chunk too large to hold in memory whole
// written in its place among them, and a file that was there replaced.
TEST_F(DumpCommandsTest, DumpsOnWorkerThreadsWriteTheSameFilesAndTellTheirStatusesInOrder) {
  std::vector<TBytes> Contents;
  for (uint32_t Id = 0; Id < 300; ++Id) {
    // Chunk 150 takes 17 MiB, the large case. The others vary from 1 to 50000 bytes and are never
    // empty: id 0 gives 1, and id 60 gives 1 + 58620 % 50000 = 8621.
    const size_t Size = Id == 150 ? (17u << 20) : 1 + (Id * 977) % 50000;
    TBytes Content(Size);
    // The id shifts the byte pattern, so contents swapped between chunks are noticed: id 0 starts
    // 0, 31, 62 and id 1 starts 1, 32, 63. The pattern repeats after 256 ids, but the sizes then
    // differ, as with 1 byte for id 0 and 113 for id 256.
    for (size_t i = 0; i < Size; ++i)
      Content[i] = static_cast<unsigned char>(i * 31 + Id);
    // The remainder spreads the chunks over idents 6, 7 and 8, so dumps into three folders
    // alternate.
    Archive.AddChunk(0, 6 + Id % 3, Id, Content);
    // Moved only after AddChunk has taken the bytes. Contents is filled in order of id, so a
    // chunk's id is also its index there.
    Contents.push_back(std::move(Content));
  }
  WriteAndOpen();
  Host.RecordEscapeQueries = false;
  const std::string Replaced =
      DumpPath(DumpFolderName(Entry(7).Ident, "Unknown"), DumpFileName(Entry(7), "", false));
  // An ofstream creates no folders, so the parent has to exist first. The unnamed stream below
  // closes at the end of its statement, which leaves a complete older file in place before the
  // dump begins.
  fs::create_directories(fs::path(Replaced).parent_path());
  std::ofstream(Replaced, std::ios::binary) << "an older and much longer dump of chunk 7";
  auto Dump = Sources();
  TDumpCommandOutcome Out = DumpAllChunks(Catalogue, Dump, Host);
  EXPECT_EQ(Out.Saved, 300);
  std::vector<std::string> Statuses, Expected{"Status Dumping all Chunks..."};
  for (const std::string& Call : Host.Calls)
    if (Call.starts_with("Status "))
      Statuses.push_back(Call);
  // The expected statuses follow the table, whichever thread finishes first. The contents are
  // looked up by id instead, so that check does not depend on the table's order.
  for (size_t i = 0; i < Catalogue.ChunkEntries.size(); ++i) {
    const TChunkEntry& E = Entry(i);
    Expected.push_back(Saved(i, "."));
    EXPECT_EQ(
        ReadFileBytes(DumpPath(DumpFolderName(E.Ident, "Unknown"), DumpFileName(E, "", false))),
        Contents[E.Id])
        << E.Id;
  }
  EXPECT_THAT(Statuses, ElementsAreArray(Expected));
  // The replaced file counts once, so 300 chunks must leave exactly 300 files.
  EXPECT_EQ(DumpedFiles().size(), 300u) << "no temporary file left behind";
}
