// The session both programs hold: opening a home folder and its RDB folder, probing on demand,
// and the dump sources.

#include "session/Session.h"

#include "catalogue/ChunkCache.h"
#include "catalogue/Probe.h"
#include "support/Platform.h"
#include "tests/builder/ArchiveBuilder.h"
#include "tests/builder/RecordingBusyHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct SessionTest : ::testing::Test {
  SessionTest() : Temp("session"), Home(Temp.SubFolder("home")), Rdb(Temp.SubFolder("rdb")) {
    Archive.AddChunk(0, 7, 1, Bytes("OggS sound"));
    Archive.AddChunk(0, 7, 2, Bytes("plain"));
    Archive.WriteRdbFolder(Rdb);
    WriteChunkCache(Home + kChunkCacheName, Archive.DataScanEntries());
  }
  TTempFolder Temp;
  std::string Home;
  std::string Rdb;
  TArchiveBuilder Archive;
};

} // namespace

TEST_F(SessionTest, OpensTheRdbFolderGivenOrTheDefault) {
  {
    TSession Session;
    EXPECT_EQ(Session.Open(Home, Rdb, "/home/user"), std::nullopt);
    EXPECT_EQ(Session.HomeFolder, Home);
    EXPECT_EQ(Session.Files.RdbFolder, Rdb);
    EXPECT_EQ(Session.Files.Count(), 1u);
    EXPECT_EQ(Session.Catalogue.ValidCount(), 2u);
  }
  const std::string Other = Temp.SubFolder("other");
  TSession Overridden;
  Overridden.Open(Home, Other.substr(0, Other.size() - 1), "/home/user");
  EXPECT_EQ(Overridden.Files.RdbFolder, Other); // the separator added
  EXPECT_EQ(Overridden.Files.Count(), 0u);

  // An empty folder (a key present but empty) names none: the default under the user's home.
  TSession Defaulted;
  Defaulted.Open(Home, "", Temp.Path() + "user");
  if (kWindowsSystem) // the game's own folder, whoever the user
    EXPECT_EQ(Defaulted.Files.RdbFolder, "C:\\Program Files\\Funcom\\Age of Conan\\RDB\\");
  else
    EXPECT_EQ(Defaulted.Files.RdbFolder,
              Temp.Path() + "user/.wine/drive_c/Program Files/Funcom/Age of Conan/RDB/");
}

TEST_F(SessionTest, ABadIdentsListIsReportedAndTheRestStillLoads) {
  WriteFileText(Home + "idents.lst", "[idents]\n7=Sounds\nbad=Oops\n");
  TSession Session;
  const auto Problem = Session.Open(Home, Rdb, "/home/user");
  ASSERT_TRUE(Problem.has_value());
  EXPECT_EQ(Session.Catalogue.ValidCount(), 2u);
  EXPECT_EQ(Session.IdentNames.LookupIdentName(7), "Sounds");
}

TEST_F(SessionTest, EnsureProbedProbesOnlyWhatNeverWasAndCanBeRead) {
  TSession Session;
  Session.Open(Home, Rdb, "/home/user");
  ASSERT_FALSE(IsProbed(Session.Catalogue.ChunkEntries[0]));
  EXPECT_TRUE(Session.EnsureProbed(0));
  EXPECT_TRUE(IsProbed(Session.Catalogue.ChunkEntries[0]));
  EXPECT_EQ(std::string(Session.Catalogue.ChunkEntries[0].Extension, 3), "ogg");
  EXPECT_FALSE(Session.EnsureProbed(0)) << "probed already";
  for (int32_t Index : {-1, 2, 1000})
    EXPECT_FALSE(Session.EnsureProbed(Index)) << Index;
  Session.Catalogue.ChunkEntries[1].FileNumber = 9; // a data file that is not open
  EXPECT_FALSE(Session.EnsureProbed(1));
  EXPECT_FALSE(IsProbed(Session.Catalogue.ChunkEntries[1]));

  const TDumpSources Sources = Session.DumpSources();
  EXPECT_EQ(Sources.HomeFolder, Home);
  EXPECT_EQ(Sources.IdentName(7), "Unknown");
}

namespace {

// What a scan does to the session, without the scan: a catalogue of its own, recorded.
void Rescan(TSession& Session, uint32_t NewId) {
  Session.Catalogue.ChunkEntries.push_back(Session.Catalogue.ChunkEntries.back());
  Session.Catalogue.ChunkEntries.back().Id = NewId;
  Session.Catalogue.ChunkCount = static_cast<int32_t>(Session.Catalogue.ChunkEntries.size());
  Session.RecordScan(true);
}

std::vector<uint32_t> IdsOnDisk(const std::string& Home) {
  TCatalogue OnDisk;
  LoadChunkCache(OnDisk, Home);
  std::vector<uint32_t> Ids;
  for (const TChunkEntry& Entry : OnDisk.ChunkEntries)
    Ids.push_back(uint32_t{Entry.Id}); // a copy: the packed field takes no reference
  return Ids;
}

} // namespace

// Two runs on one home: one that read the catalogue before the other rescanned must not put
// its older catalogue back when it saves what its probes found; a scan of its own it may save.
TEST_F(SessionTest, ASaveNeverPutsBackACatalogueOlderThanTheOneOnDisk) {
  TSession Dumping, Rescanning;
  Dumping.Open(Home, Rdb, "/home/user");
  Rescanning.Open(Home, Rdb, "/home/user");
  Rescan(Rescanning, 50);
  ASSERT_EQ(Rescanning.SaveCatalogue(), std::nullopt);

  ASSERT_TRUE(Dumping.EnsureProbed(0));
  const std::optional<std::string> Refused = Dumping.SaveCatalogue();
  ASSERT_TRUE(Refused.has_value());
  EXPECT_EQ(*Refused, SaveFailedText(Home + kChunkCacheName,
                                     "another run of Tolvane has saved a newer catalogue there"));
  EXPECT_EQ(IdsOnDisk(Home), (std::vector<uint32_t>{1, 2, 50}));
  TSession Later;
  Later.Open(Home, Rdb, "/home/user");
  EXPECT_EQ(Later.CatalogueState().Freshness, TFreshness::Fresh);

  // The run that saved last may go on saving its probes; a new scan replaces whatever is there.
  ASSERT_TRUE(Rescanning.EnsureProbed(0));
  EXPECT_EQ(Rescanning.SaveCatalogue(), std::nullopt);
  Rescan(Dumping, 60);
  EXPECT_EQ(Dumping.SaveCatalogue(), std::nullopt);
  EXPECT_EQ(IdsOnDisk(Home), (std::vector<uint32_t>{1, 2, 60}));
  // A run that found no catalogue may not save over one made since either.
  fs::remove(Home + kChunkCacheName);
  TSession Empty;
  Empty.Open(Home, Rdb, "/home/user");
  Rescan(Rescanning, 80);
  ASSERT_EQ(Rescanning.SaveCatalogue(), std::nullopt);
  EXPECT_TRUE(Empty.SaveCatalogue().has_value());
  EXPECT_EQ(IdsOnDisk(Home), (std::vector<uint32_t>{1, 2, 50, 80}));
}

// chunks.ini names the chunks.dat it was written beside: a catalogue replaced without its record
// (a save killed between the two files, or an older program's) reads as unknown, never as up to
// date; a record that cannot be written is a failed save.
TEST_F(SessionTest, TheRecordDescribesOnlyTheCatalogueBesideIt) {
  auto StateOfHome = [&] {
    TSession Reader;
    Reader.Open(Home, Rdb, "/home/user");
    return Reader.CatalogueState().Freshness;
  };
  {
    TSession Scanning;
    Scanning.Open(Home, Rdb, "/home/user");
    Rescan(Scanning, 50);
    ASSERT_EQ(Scanning.SaveCatalogue(), std::nullopt);
  }
  EXPECT_EQ(StateOfHome(), TFreshness::Fresh);
  WriteChunkCache(Home + kChunkCacheName, Archive.DataScanEntries()); // the record stays behind
  EXPECT_EQ(StateOfHome(), TFreshness::Unknown);
  {
    // Saved again, the catalogue of unknown origin takes away the record that is not its own.
    TSession Unknown;
    Unknown.Open(Home, Rdb, "/home/user");
    ASSERT_EQ(Unknown.SaveCatalogue(), std::nullopt);
    EXPECT_FALSE(fs::exists(Home + kCatalogueSourceName));
  }
  // A record of an older version names no catalogue and is taken as it is.
  TRdbFileSet Files;
  Files.RdbFolder = Rdb;
  OpenRdbFiles(Files);
  ASSERT_TRUE(SaveCatalogueSource(DescribeRdbFiles(Files, true), Home));
  EXPECT_EQ(StateOfHome(), TFreshness::Fresh);

  fs::remove(Home + kCatalogueSourceName);
  fs::create_directory(Home + kCatalogueSourceName);
  TSession Scanning;
  Scanning.Open(Home, Rdb, "/home/user");
  Rescan(Scanning, 70);
  const std::optional<std::string> Failed = Scanning.SaveCatalogue();
  ASSERT_TRUE(Failed.has_value());
  EXPECT_TRUE(Failed->starts_with(SaveFailedText(Home + kCatalogueSourceName, ""))) << *Failed;
}

// Every writer of the catalogue, the name table or the data files goes through the session's
// guard: a search reading them is stopped first and runs again after.
TEST_F(SessionTest, EveryWriterStopsTheReadersFirst) {
  TSession Session;
  Session.Open(Home, Rdb, "/home/user");
  const std::string Other = Temp.SubFolder("other");
  const struct {
    const char* Name;
    std::function<void()> Write;
  } Writers[] = {
      {"UseRdbFolder", [&] { Session.UseRdbFolder(Other); }},
      {"OpenDataFiles", [&] { Session.OpenDataFiles(); }},
      {"LoadCatalogue", [&] { Session.LoadCatalogue(); }},
      {"LoadFileNames", [&] { Session.LoadFileNames(); }},
      {"EnsureProbed", [&] { Session.EnsureProbed(0); }},
  };
  for (const auto& W : Writers) {
    bool Reading = true;
    bool DuringTheChange = false;
    int Resumed = 0;
    const auto Id = Session.CatalogueGuard.AddReader({[&] {
                                                        DuringTheChange =
                                                            Session.CatalogueGuard.Changing();
                                                        return std::exchange(Reading, false);
                                                      },
                                                      [&] { ++Resumed; }});
    W.Write();
    EXPECT_FALSE(Reading) << W.Name << ": not stopped";
    EXPECT_TRUE(DuringTheChange) << W.Name;
    EXPECT_EQ(Resumed, 1) << W.Name;
    Session.CatalogueGuard.RemoveReader(Id);
  }
  EXPECT_EQ(Session.Files.RdbFolder, Other);
}

// Start-up step by step, as the window drives it: the steps in their order, each part from its
// file or from what a preload read instead; an exception ends the sequence at its step.
TEST_F(SessionTest, StartUpRunsItsStepsInOrderFromTheFilesOrFromThePreload) {
  WriteFileNameTable(Home + "1000010.dat", {{7, {{1, "from-disk.ogg"}}}});
  WriteFileText(Home + "idents.lst", "[idents]\n7=Sounds\n");
  using TSteps = std::vector<TOpenStep>;
  const TSteps All{TOpenStep::DataFiles, TOpenStep::Catalogue, TOpenStep::CatalogueSource,
                   TOpenStep::FileNames, TOpenStep::IdentNames};
  auto Prepared = [&](TSession& Session) {
    Session.HomeFolder = Home;
    Session.SetRdbFolder(Rdb, "/home/user");
  };
  {
    TSession Session;
    Prepared(Session);
    TSteps Done;
    Session.OpenArchive({}, [&](TOpenStep Step) { Done.push_back(Step); });
    EXPECT_EQ(Done, All);
    EXPECT_EQ(Session.Files.Count(), 1u);
    EXPECT_EQ(Session.Catalogue.ValidCount(), 2u);
    EXPECT_EQ(Session.FileNames.LookupFileName(7, 1), "from-disk.ogg");
    EXPECT_EQ(Session.IdentNames.LookupIdentName(7), "Sounds");
  }
  {
    TSession Session;
    Prepared(Session);
    TOpenSources Preloaded;
    Preloaded.Catalogue = [&](TCatalogue& Catalogue) {
      LoadChunkCache(Catalogue, Home);
      Catalogue.ChunkEntries.resize(1);
      Catalogue.ChunkCount = 1;
      return std::optional<TCacheStamp>(CacheStampOf(Catalogue));
    };
    Preloaded.FileNames = [](TFileNameTable&) {}; // read as empty elsewhere
    Session.OpenArchive(Preloaded);
    EXPECT_EQ(Session.Catalogue.ValidCount(), 1u);
    EXPECT_EQ(Session.CatalogueOnDisk, CacheStampOf(Session.Catalogue));
    EXPECT_EQ(Session.FileNames.LookupFileName(7, 1), "");
    EXPECT_EQ(Session.IdentNames.LookupIdentName(7), "Sounds");
  }
  {
    TSession Session;
    Prepared(Session);
    TOpenSources Failing;
    Failing.Catalogue = [](TCatalogue&) -> std::optional<TCacheStamp> {
      throw std::runtime_error("chunks.dat could not be read");
    };
    TSteps Done;
    EXPECT_THROW(Session.OpenArchive(Failing, [&](TOpenStep Step) { Done.push_back(Step); }),
                 std::runtime_error);
    EXPECT_EQ(Done, TSteps{TOpenStep::DataFiles});
    EXPECT_EQ(Session.FileNames.LookupFileName(7, 1), "") << "the later steps did not run";
    EXPECT_EQ(Session.IdentNames.LookupIdentName(7), "Unknown");
  }
}

// An archive is a value of its own: a second one, read from another home, leaves the
// session's alone.
TEST_F(SessionTest, ASecondArchiveBesideTheSessionsIsIndependent) {
  TSession Session;
  Session.Open(Home, Rdb, "/home/user");
  const std::string OtherHome = Temp.SubFolder("older");
  WriteChunkCache(OtherHome + kChunkCacheName, {Archive.DataScanEntries()[1]});
  TArchive Older;
  Older.Files.RdbFolder = Rdb;
  OpenRdbFiles(Older.Files);
  Older.LoadCatalogue(OtherHome);
  Older.LoadCatalogueSource(OtherHome);
  EXPECT_EQ(Older.Catalogue.ValidCount(), 1u);
  EXPECT_EQ(Session.Catalogue.ValidCount(), 2u);
  ASSERT_TRUE(Older.EnsureProbed(0));
  EXPECT_FALSE(IsProbed(Session.Catalogue.ChunkEntries[1]));
  Older.RecordScan(true);
  EXPECT_EQ(Older.CatalogueState().Freshness, TFreshness::Fresh);
  EXPECT_EQ(Session.CatalogueSource, std::nullopt);
}

// One scan flow for both programs: what a scan leaves in the session by how it ends and by what
// the host wants an abort to keep (the window the entries so far, tolvane-cli the catalogue it
// had). A scan that fails half-way puts the old catalogue back for both.
TEST_F(SessionTest, AScanLeavesTheCatalogueByHowItEndsAndWhatAnAbortKeeps) {
  const TChunkEntry Old = Archive.DataScanEntries()[1]; // 7:2 alone, before the scan
  enum TEnd { ToItsEnd, Esc, Throws, ThrowsFirst };
  constexpr std::nullopt_t None = std::nullopt; // not recorded
  const struct {
    const char* Name;
    TScanKind Kind;
    TEnd End;
    TScanAbort OnAbort;
    std::vector<uint32_t> Ids;    // the catalogue after it
    std::optional<bool> Recorded; // the source record's Complete; none: not recorded
    bool Restored;
  } Cases[] = {
      {"index", TScanKind::IndexFile, ToItsEnd, TScanAbort::KeepBefore, {1, 2}, true, false},
      {"data", TScanKind::DataFiles, ToItsEnd, TScanAbort::KeepPartial, {1, 2}, true, false},
      {"esc, window", TScanKind::IndexFile, Esc, TScanAbort::KeepPartial, {1}, false, false},
      {"esc, cli", TScanKind::IndexFile, Esc, TScanAbort::KeepBefore, {2}, None, true},
      {"fails, window", TScanKind::DataFiles, Throws, TScanAbort::KeepPartial, {2}, None, true},
      {"fails, cli", TScanKind::IndexFile, Throws, TScanAbort::KeepBefore, {2}, None, true},
      // Before the table is touched, the count of le.idx set already.
      {"fails first", TScanKind::IndexFile, ThrowsFirst, TScanAbort::KeepPartial, {2}, None, true},
  };
  for (const auto& C : Cases) {
    WriteChunkCache(Home + kChunkCacheName, {Old});
    TSession Session;
    Session.Open(Home, Rdb, "/home/user");
    bool Searching = true;
    Session.CatalogueGuard.AddReader({[&] { return std::exchange(Searching, false); }, [] {}});
    TRecordingBusyHost Host;
    Host.AbortAtEscapeQuery = C.End == Esc ? 2 : 0; // the first record, then Esc
    TScanHooks Hooks;
    if (C.End == Throws)
      Hooks.RebuildIdentSummary = [] { throw std::runtime_error("out of memory"); };
    if (C.End == ThrowsFirst)
      Hooks.ClearLists = [] { throw std::runtime_error("out of memory"); };
    const TSessionScanOutcome Outcome =
        Session.Scan(C.Kind, Host, TScanOptions{}, Hooks, C.OnAbort);

    EXPECT_FALSE(Searching) << C.Name << ": the scan is a writer";
    std::vector<uint32_t> Ids;
    for (size_t i = 0; i < Session.Catalogue.ValidCount(); ++i)
      Ids.push_back(uint32_t{Session.Catalogue.ChunkEntries[i].Id});
    EXPECT_EQ(Ids, C.Ids) << C.Name;
    EXPECT_EQ(Session.Catalogue.ChunkCount, static_cast<int32_t>(C.Ids.size())) << C.Name;
    EXPECT_EQ(Outcome.Complete(), C.End == ToItsEnd) << C.Name;
    EXPECT_EQ(Outcome.Restored, C.Restored) << C.Name;
    const bool Fails = C.End == Throws || C.End == ThrowsFirst;
    EXPECT_EQ(Outcome.Failure, Fails ? std::optional<std::string>("out of memory") : std::nullopt)
        << C.Name;
    EXPECT_EQ(Session.CatalogueFromScan, C.Recorded.has_value()) << C.Name;
    EXPECT_EQ(Session.CatalogueSource.has_value(), C.Recorded.has_value()) << C.Name;
    if (C.Recorded && Session.CatalogueSource) {
      EXPECT_EQ(Session.CatalogueSource->Complete, *C.Recorded) << C.Name;
    }
    // The host's count follows the catalogue the session holds.
    const auto LastCount = std::find_if(Host.Calls.rbegin(), Host.Calls.rend(),
                                        [](auto& Call) { return Call.starts_with("Entries "); });
    ASSERT_NE(LastCount, Host.Calls.rend()) << C.Name;
    EXPECT_EQ(*LastCount, "Entries " + std::to_string(C.Ids.size())) << C.Name;
    // What a save after it writes: the catalogue the session holds, or the one from before.
    ASSERT_EQ(Session.SaveCatalogue(), std::nullopt) << C.Name;
    EXPECT_EQ(IdsOnDisk(Home), C.Ids) << C.Name;
  }
}

// What later features keep beside the catalogue is written with it, after chunks.dat and
// chunks.ini, and only when the catalogue itself was.
TEST_F(SessionTest, CompanionsAreSavedAfterTheCatalogueAndOnlyWithIt) {
  TSession Session, Other;
  Session.Open(Home, Rdb, "/home/user");
  Other.Open(Home, Rdb, "/home/user");
  std::vector<std::string> Written; // what each companion saw on disk when its turn came
  auto Companion = [&](const std::string& Name, bool Works) {
    return TCatalogueCompanion{
        Name, [&Written, Name, Works](const TArchive& Archive, const std::string& Folder,
                                      std::string* Reason) {
          Written.push_back(Name + " " + std::to_string(Archive.Catalogue.ValidCount()) + " " +
                            std::to_string(IdsOnDisk(Folder).size()) +
                            (fs::exists(Folder + kCatalogueSourceName) ? " recorded" : ""));
          if (!Works)
            *Reason = "disk full";
          return Works;
        }};
  };
  Session.CatalogueCompanions = {Companion("hashes.dat", false), Companion("thumbs.dat", true)};
  Rescan(Session, 50);
  const std::optional<std::string> Failure = Session.SaveCatalogue();
  EXPECT_EQ(Failure, SaveFailedText(Home + "hashes.dat", "disk full"));
  EXPECT_EQ(Written,
            (std::vector<std::string>{"hashes.dat 3 3 recorded", "thumbs.dat 3 3 recorded"}))
      << "each after both files, the second despite the first";
  EXPECT_EQ(IdsOnDisk(Home), (std::vector<uint32_t>{1, 2, 50}));

  // An older catalogue refused over the newer one takes nothing beside it either.
  Written.clear();
  Other.CatalogueCompanions = {Companion("hashes.dat", true)};
  ASSERT_TRUE(Other.EnsureProbed(0));
  EXPECT_TRUE(Other.SaveCatalogue().has_value());
  EXPECT_TRUE(Written.empty());
}
