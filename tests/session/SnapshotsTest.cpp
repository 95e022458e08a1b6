/*
 * Exercises snapshots, the labelled or automatic copies of a home's catalogue kept in a folder of
 * their own under that home. The first tests call the snapshot functions directly on a small
 * catalogue written by the fixture: make, list, load, delete, prune, and the failures of each. The
 * last two go through TSession, where SaveCatalogue itself decides whether the catalogue it
 * replaces is worth keeping. That decision depends on the order scan, RecordScan, save, and on
 * what the files in the home say at the moment of the save.
 */
#include "session/Snapshots.h"

#include "catalogue/CatalogueSource.h"
#include "session/Session.h"
#include "tests/builder/ArchiveBuilder.h"
#include "tests/builder/RecordingBusyHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Reads in binary so that two files compare byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string FileText(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Sorted because directory_iterator promises no order. With the error code a missing folder gives
// an empty list instead of an exception. Names starting with a dot are listed too, so a leftover
// temporary folder would show.
std::vector<std::string> Entries(const std::string& Folder) {
  std::vector<std::string> Names;
  std::error_code Error;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder, Error))
    Names.push_back(Entry.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// A home with two catalogue entries, a hash for the first alone, and a name table. The hashes are
// saved under the stamp of the catalogue, so the catalogue has to be filled in before they are
// written. The constructor uses EXPECT because the ASSERT macros return from the function, which a
// constructor does not allow.
class SnapshotsTest : public ::testing::Test {
protected:
  SnapshotsTest() : Temp("snapshots") {
    Home = Temp.SubFolder("home");
    Catalogue.ChunkEntries.push_back(UnprobedEntry(20, 7, 1, 10, 0));
    Catalogue.ChunkEntries.push_back(UnprobedEntry(46, 7, 2, 30, 0));
    Catalogue.ChunkCount = 2;
    EXPECT_TRUE(SaveChunkCache(Catalogue, Home));
    Hashes.Reset(2);
    // Known and Hashes run in parallel, one element per catalogue entry: the 0 of the second is no
    // hash, as its Known flag is 0.
    Hashes.Known = {1, 0};
    Hashes.Hashes = {99, 0};
    EXPECT_TRUE(SaveChunkHashes(Hashes, CacheStampOf(Catalogue), Home));
    WriteFileNameTable(Home + kFileNameTableName, {{7, {{1, "one.dds"}}}});
  }

  // The caller passes the time, so that tests can put snapshots in the same second or hours apart.
  // Home is the fixture's, and the RDB folder is only a text to be recorded; nothing has to exist
  // there.
  std::optional<std::string> Make(const std::string& Label, bool Automatic, std::time_t Now,
                                  std::string* Why = nullptr) {
    TSnapshotRequest Request;
    Request.Label = Label;
    Request.Automatic = Automatic;
    Request.RdbFolder = "/games/aoc/RDB/";
    Request.Now = Now;
    return MakeSnapshot(Home, Request, Why);
  }

  TTempFolder Temp;
  std::string Home;
  TCatalogue Catalogue;
  TChunkHashes Hashes;
};

TEST_F(SnapshotsTest, KeepsListsLoadsAndDeletesACopyOfTheCatalogue) {
  std::string Why;
  const auto Name = Make("before patch", false, 1800000000, &Why);
  ASSERT_TRUE(Name) << Why;
  // The name ends in a space and the label: 1 + 12 = 13 characters. What comes before it is left
  // unchecked.
  EXPECT_EQ(Name->substr(Name->size() - 13), " before patch");
  const std::string Folder = Home + kSnapshotsFolderName + "/" + *Name + "/";
  // The expected names stand in sorted order, as Entries returns them: digits before letters,
  // chunks.dat before chunks.hash. Comparing the whole list also shows that nothing else was left
  // in the folder.
  EXPECT_EQ(Entries(Folder), (std::vector<std::string>{kFileNameTableName, kChunkCacheName,
                                                       kChunkHashesName, kSnapshotInfoName}));
  EXPECT_EQ(FileText(Folder + kChunkCacheName), FileText(Home + kChunkCacheName));

  const auto List = ListSnapshots(Home);
  ASSERT_EQ(List.size(), 1u);
  EXPECT_EQ(List[0].Name, *Name);
  EXPECT_EQ(List[0].Label, "before patch");
  EXPECT_FALSE(List[0].Automatic);
  EXPECT_EQ(List[0].Entries, 2u);

  auto Copy = LoadSnapshot(Home, *Name, &Why);
  ASSERT_TRUE(Copy) << Why;
  EXPECT_EQ(Copy->Catalogue.ValidCount(), 2u);
  // Hashes are optional in a loaded snapshot; when they are absent, HashesReason tells why.
  ASSERT_TRUE(Copy->Hashes) << Copy->HashesReason;
  EXPECT_EQ(Copy->Hashes->Hashes, Hashes.Hashes);
  EXPECT_TRUE(Copy->HasNames);
  EXPECT_EQ(Copy->Names.LookupFileName(7, 1), "one.dds");
  EXPECT_EQ(Copy->RdbFolder, "/games/aoc/RDB/");

  // A second one in the same second gets a name of its own.
  const auto Second = Make("before patch", false, 1800000000, &Why);
  ASSERT_TRUE(Second) << Why;
  EXPECT_NE(*Second, *Name);

  EXPECT_TRUE(DeleteSnapshot(Home, *Name, &Why)) << Why;
  EXPECT_FALSE(DeleteSnapshot(Home, *Name, &Why));
  EXPECT_EQ(Why, "no snapshot " + *Name);
  // A name becomes part of a path, so one that could lead elsewhere must be refused: ".." would be
  // the home and an empty name the whole snapshots folder. The checks after the loop show that the
  // home's catalogue and the second snapshot are still there.
  for (const char* Bad : {"../home", "..", ".tmp-1", "a/b", ""}) {
    EXPECT_FALSE(DeleteSnapshot(Home, Bad, &Why)) << Bad;
    EXPECT_FALSE(LoadSnapshot(Home, Bad, &Why)) << Bad;
  }
  EXPECT_TRUE(PathExists(Home + kChunkCacheName));
  EXPECT_EQ(ListSnapshots(Home).size(), 1u);
}

TEST_F(SnapshotsTest, RefusesBadLabelsAndAHomeWithoutACatalogue) {
  std::string Why;
  // The label ends up in a folder name, which rules out separators, a colon, a leading dot and
  // control characters.
  for (const char* Label : {"a/b", "a\\b", "x:y", ".hidden", "tab\there"})
    EXPECT_FALSE(Make(Label, false, 1800000000, &Why)) << Label;
  EXPECT_FALSE(Make(std::string(65, 'x'), false, 1800000000, &Why));
  std::filesystem::remove(Home + kChunkCacheName);
  // An empty label is allowed, as other tests rely on, so this refusal comes from the missing
  // catalogue alone.
  EXPECT_FALSE(Make("", false, 1800000000, &Why));
  EXPECT_EQ(Why, "there is no catalogue (chunks.dat) to keep");
  EXPECT_FALSE(SnapshotBeforeReplacing(Home, "/x/")); // nothing to replace: nothing to say
  EXPECT_TRUE(ListSnapshots(Home).empty());
}

TEST_F(SnapshotsTest, AutomaticOnesArePrunedToTheNewestTenAndKeptOnesStay) {
  // The two kept snapshots are older than every automatic one made below, so pruning by age alone
  // would take them first.
  ASSERT_TRUE(Make("mine", false, 1700000000));
  ASSERT_TRUE(Make("", false, 1700000001));
  for (int i = 0; i < 12; ++i)
    ASSERT_TRUE(Make("", true, 1800000000 + 3600 * i));
  PruneAutomaticSnapshots(Home);
  const auto List = ListSnapshots(Home);
  // 2 kept + 12 automatic = 14, less the 2 pruned. The list runs from the oldest to the newest,
  // which puts the kept ones at 0 and 1 and the automatic ones from 2 on.
  ASSERT_EQ(List.size(), 12u);
  EXPECT_EQ(List[0].Label, "mine");
  EXPECT_FALSE(List[1].Automatic);
  size_t Automatic = 0;
  for (const auto& Info : List)
    Automatic += Info.Automatic;
  EXPECT_EQ(Automatic, 10u);
  // The two oldest automatic ones went.
  EXPECT_LT(List[1].Created, List[2].Created);
  EXPECT_EQ(List[2].Created.substr(0, 4), List.back().Created.substr(0, 4));

  // What a killed run left: an old temporary folder goes, a young one may be in the making.
  const std::string Old = Home + kSnapshotsFolderName + "/.tmp-1/";
  const std::string Young = Home + kSnapshotsFolderName + "/.tmp-2/";
  std::filesystem::create_directories(Old);
  std::filesystem::create_directories(Young);
  // (std::filesystem on Windows cannot date a folder back: there only the young one is seen to.)
  std::error_code Aged;
  // The folder has to be dated back before the next snapshot is made, since the clean-up happens
  // in that call. A failure lands in Aged instead of throwing, and the check on the old folder is
  // then skipped.
  std::filesystem::last_write_time(
      Old, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2), Aged);
  EXPECT_FALSE(SnapshotBeforeReplacing(Home, "/games/aoc/RDB/"));
  EXPECT_EQ(ListSnapshots(Home).size(), 12u); // one more, one fewer
  if (!Aged) {
    EXPECT_FALSE(std::filesystem::exists(Old));
  }
  EXPECT_TRUE(std::filesystem::exists(Young));
}

TEST_F(SnapshotsTest, AFailedWriteLeavesNoHalfSnapshotAndTheCatalogueUntouched) {
  const std::string Before = FileText(Home + kChunkCacheName);
  // Four files: chunks.dat, chunks.hash, 1000010.dat, snapshot.ini.
  for (int FailAt = 1; FailAt <= 4; ++FailAt) {
    SCOPED_TRACE(FailAt);
    int Written = 0;
    TSnapshotRequest Request;
    // Takes the place of the normal file writing and fails at the chosen file. The files before it
    // are really created and committed: with FailAt at 3, two are on disk when the third fails, so
    // there is something to clear away.
    Request.Writer = [&](const TQeFolder& Folder, const std::string& Name,
                         std::span<const unsigned char> Bytes, std::string* Reason) {
      if (++Written == FailAt) {
        *Reason = "No space left on device";
        return false;
      }
      TQeFile File;
      EXPECT_EQ(Folder.CreateReplacement(Name, File), TOpenResult::Opened);
      File.WriteAt(0, Bytes.data(), Bytes.size());
      return Folder.CommitReplacement(File, Name);
    };
    std::string Why;
    EXPECT_FALSE(MakeSnapshot(Home, Request, &Why));
    EXPECT_EQ(Why, "No space left on device");
    EXPECT_TRUE(Entries(Home + kSnapshotsFolderName).empty());
    EXPECT_EQ(FileText(Home + kChunkCacheName), Before);
  }
}

TEST_F(SnapshotsTest, ADamagedSnapshotIsRefusedWithAReason) {
  std::string Why;
  const auto Name = Make("", false, 1800000000, &Why);
  ASSERT_TRUE(Name) << Why;
  const std::string Folder = Home + kSnapshotsFolderName + "/" + *Name + "/";
  {
    // The added bytes make a whole record, so the damage shows only by comparison with what the
    // snapshot recorded about its catalogue.
    std::ofstream Out(Folder + kChunkCacheName, std::ios::binary | std::ios::app);
    Out << std::string(37, 'x'); // one record more than recorded
  }
  EXPECT_FALSE(LoadSnapshot(Home, *Name, &Why));
  EXPECT_EQ(Why, "snapshot " + *Name +
                     " is damaged: its chunks.dat is missing or not the one it was made with");
  // chunks.dat is still the damaged one here, so the new message also shows that snapshot.ini is
  // checked first.
  std::filesystem::remove(Folder + kSnapshotInfoName);
  EXPECT_FALSE(LoadSnapshot(Home, *Name, &Why));
  EXPECT_EQ(Why, "snapshot " + *Name + " is damaged: its snapshot.ini is missing or unreadable");
  // Still listed, so that it can be deleted.
  ASSERT_EQ(ListSnapshots(Home).size(), 1u);
  EXPECT_TRUE(DeleteSnapshot(Home, *Name, &Why));
}

} // namespace

namespace {

// Setting HomeFolder and loading the catalogue is enough here: no data files are opened, as only
// the save is under test. SaveCatalogue returns a text on failure and nothing on success, hence
// the ASSERT_FALSE around it.
TEST_F(SnapshotsTest, TheSaveCarriesHashesOverProbesAndSnapshotsWhatAScanReplaces) {
  TSession Session;
  Session.HomeFolder = Home;
  Session.LoadCatalogue();
  ASSERT_EQ(Session.Catalogue.ValidCount(), 2u);

  // A probe changes what is known of a chunk, not its bytes: the hashes go with the new file.
  std::memcpy(Session.Catalogue.ChunkEntries[0].Signature, "OggS", 4);
  ASSERT_FALSE(Session.SaveCatalogue());
  std::string Why;
  // CatalogueOnDisk is the stamp of the file just saved, so loading against it proves that the
  // hashes belong to the new file and not to the one before the probe.
  auto Carried = LoadChunkHashes(Home, *Session.CatalogueOnDisk, &Why);
  ASSERT_TRUE(Carried) << Why;
  EXPECT_EQ(Carried->Hashes, Hashes.Hashes);
  EXPECT_TRUE(ListSnapshots(Home).empty());

  // A scan's catalogue replaces it: the old one is kept as an automatic snapshot, with its
  // hashes, and no hash file is left beside the new one.
  const std::string Old = FileText(Home + kChunkCacheName);
  // ChunkCount must be kept in step with ChunkEntries by hand. RecordScan then marks the catalogue
  // as a scan's; the save above, made without it, kept no snapshot.
  Session.Catalogue.ChunkEntries.push_back(UnprobedEntry(90, 7, 3, 5, 0));
  Session.Catalogue.ChunkCount = 3;
  Session.RecordScan(true);
  ASSERT_FALSE(Session.SaveCatalogue());
  EXPECT_FALSE(PathExists(Home + kChunkHashesName));
  const auto List = ListSnapshots(Home);
  ASSERT_EQ(List.size(), 1u);
  EXPECT_TRUE(List[0].Automatic);
  auto Kept = LoadSnapshot(Home, List[0].Name, &Why);
  ASSERT_TRUE(Kept) << Why;
  EXPECT_EQ(FileText(Home + kSnapshotsFolderName + "/" + List[0].Name + "/" + kChunkCacheName),
            Old);
  EXPECT_TRUE(Kept->Hashes) << Kept->HashesReason;

  // Saved again unchanged: nothing new to keep.
  Session.RecordScan(true);
  ASSERT_FALSE(Session.SaveCatalogue());
  EXPECT_EQ(ListSnapshots(Home).size(), 1u);
}

} // namespace

namespace {

// A rescan keeps the catalogue it replaces only when that one no longer matches the data files
// as they are now, as its record on disk (chunks.ini) says; the session's own record is the
// rescan's by the time it saves. The second scan reads the headers too, so that even unchanged
// files give another catalogue.
TEST(AutomaticSnapshotTest, ARescanKeepsTheOldCatalogueOnlyWhenItsDataFilesHaveChanged) {
  enum class TChange { None, DataFile, RdbFolder };
  // Snapshots is the number expected after the second scan has been saved.
  struct TCase {
    const char* Name;
    TChange Change;
    size_t Snapshots;
  };
  for (const TCase& Case : {TCase{"unchanged data files", TChange::None, 0},
                            TCase{"a data file changed", TChange::DataFile, 1},
                            TCase{"another RDB folder", TChange::RdbFolder, 1}}) {
    SCOPED_TRACE(Case.Name);
    // Each case gets folders and a session of its own, so snapshots of one do not count in the
    // next.
    TTempFolder Temp("autosnapshot");
    TArchiveBuilder Archive;
    Archive.AddChunk(0, 7, 1, Bytes("first"));
    Archive.AddChunk(1, 7, 2, Bytes("second"));
    const std::string Rdb = Temp.SubFolder("rdb");
    Archive.WriteRdbFolder(Rdb);
    TSession Session;
    Session.HomeFolder = Temp.SubFolder("home");
    Session.Files.RdbFolder = Rdb;
    Session.OpenDataFiles();
    TRecordingBusyHost Host;
    // An ASSERT that fails in here leaves only the lambda, not the test. KeepBefore has no effect
    // on a scan that runs to its end, as both must.
    auto ScanAndSave = [&](bool Headers) {
      TScanOptions Options;
      Options.ScanHeaders = Headers;
      ASSERT_TRUE(
          Session.Scan(TScanKind::IndexFile, Host, Options, {}, TScanAbort::KeepBefore).Complete());
      ASSERT_FALSE(Session.SaveCatalogue());
    };
    ScanAndSave(false);
    const std::string Old = FileText(Session.HomeFolder + kChunkCacheName);

    if (Case.Change == TChange::DataFile) {
      // The payload grows from 6 to 14 bytes. The session must reopen the data files after they
      // are rewritten, so that the second scan works on the new ones.
      Archive.Chunks()[1].Payload = Bytes("second, longer");
      Archive.WriteRdbFolder(Rdb);
      Session.OpenDataFiles();
    } else if (Case.Change == TChange::RdbFolder) {
      // The same chunks are written to a second folder: the change of folder is enough for the old
      // catalogue to be kept.
      const std::string Other = Temp.SubFolder("other");
      Archive.WriteRdbFolder(Other);
      Session.UseRdbFolder(Other);
    }
    ScanAndSave(true);
    // Guards the first case: had both scans given the same bytes, finding no snapshot there would
    // prove nothing about the data files.
    ASSERT_NE(FileText(Session.HomeFolder + kChunkCacheName), Old);

    const auto List = ListSnapshots(Session.HomeFolder);
    ASSERT_EQ(List.size(), Case.Snapshots);
    if (List.empty())
      continue;
    EXPECT_TRUE(List[0].Automatic);
    // In the third case the session already points at the other folder, so this value has to come
    // from the old catalogue's own record.
    EXPECT_EQ(List[0].RdbFolder, Rdb); // the folder the old catalogue was built from
    EXPECT_EQ(FileText(Session.HomeFolder + kSnapshotsFolderName + "/" + List[0].Name + "/" +
                       kChunkCacheName),
              Old);
  }
}

} // namespace
