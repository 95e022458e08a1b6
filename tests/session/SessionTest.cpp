// The session both programs hold: opening a home folder and its RDB folder, probing on demand,
// and the dump sources.

#include "Session.h"

#include "ArchiveBuilder.h"
#include "ChunkCache.h"
#include "Probe.h"

#include <gtest/gtest.h>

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
#ifdef _WIN32 // the game's own folder, whoever the user
  EXPECT_EQ(Defaulted.Files.RdbFolder, "C:\\Program Files\\Funcom\\Age of Conan\\RDB\\");
#else
  EXPECT_TRUE(Defaulted.Files.RdbFolder.starts_with(Temp.Path() + "user/"))
      << Defaulted.Files.RdbFolder;
#endif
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
