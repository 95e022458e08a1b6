// What a catalogue was built from: the record's round trip, and when the files no longer match.

#include "catalogue/CatalogueSource.h"

#include "tests/builder/ArchiveBuilder.h"
#include "support/QeFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Temp must stay the first member: Home and Rdb are made from it in declaration order. Files,
// declared last, is destroyed before it.
struct TFolders {
  TTempFolder Temp{"catalogue-source"};
  std::string Home = Temp.SubFolder("home");
  std::string Rdb = Temp.SubFolder("RDB");
  TRdbFileSet Files;

  TFolders() {
    // Chunks in files 0 and 1 give two data files. They have to be on disk before OpenRdbFiles
    // looks at the folder.
    TArchiveBuilder Archive;
    Archive.AddChunk(0, 7, 1, Bytes("first"));
    Archive.AddChunk(1, 7, 2, Bytes("second"));
    Archive.WriteRdbFolder(Rdb);
    Files.RdbFolder = Rdb;
    OpenRdbFiles(Files);
  }
  // Makes a file seven bytes longer. The stream is a temporary, so it is closed, and its bytes
  // written, before the caller's next statement. Rdb must end in a separator, as the name is
  // simply appended.
  void Append(const std::string& Name) {
    std::ofstream(Rdb + Name, std::ios::binary | std::ios::app) << "changed";
  }
};

} // namespace

TEST(CatalogueSource, TheRecordComesBackAsItWasWritten) {
  TFolders F;
  const TCatalogueSource Written = DescribeRdbFiles(F.Files, true);
  ASSERT_EQ(Written.DataFiles.size(), 2u);
  ASSERT_TRUE(Written.Index.has_value());
  ASSERT_TRUE(SaveCatalogueSource(Written, F.Home));
  const auto Read = LoadCatalogueSource(F.Home);
  ASSERT_TRUE(Read.has_value());
  EXPECT_EQ(Read->RdbFolder, Written.RdbFolder);
  EXPECT_TRUE(Read->Complete);
  EXPECT_EQ(Read->DataFiles, Written.DataFiles);
  EXPECT_EQ(Read->Index, Written.Index);
  // A damaged record is no record: the catalogue's state is unknown, not stale.
  for (const char* Damaged :
       {"[Catalogue]\nRdbFolder=x\nComplete=1\nDataFiles=2\n00.rdbdata=1,2\n",
        "[Catalogue]\nRdbFolder=x\nComplete=1\nDataFiles=999\n",
        "[Catalogue]\nRdbFolder=x\nComplete=1\nDataFiles=1\n00.rdbdata=1;2\n"}) {
    // Truncation replaces the good record. The texts announce two files but list one, announce 999
    // and list none, or part the two numbers with a semicolon where the first text has a comma.
    std::ofstream(F.Home + kCatalogueSourceName, std::ios::binary | std::ios::trunc) << Damaged;
    EXPECT_FALSE(LoadCatalogueSource(F.Home).has_value()) << Damaged;
  }
  fs::remove(F.Home + kCatalogueSourceName);
  EXPECT_FALSE(LoadCatalogueSource(F.Home).has_value());
}

TEST(CatalogueSource, StaleWhenTheFilesOrTheFolderOrTheScanDiffer) {
  TFolders F;
  const TCatalogueSource Built = DescribeRdbFiles(F.Files, true);
  EXPECT_EQ(CheckCatalogue(std::nullopt, F.Files).Freshness, TFreshness::Unknown);
  EXPECT_EQ(CheckCatalogue(Built, F.Files).Freshness, TFreshness::Fresh);

  // Each copy differs from the good record in one point, so the result can come from that point
  // alone.
  TCatalogueSource Other = Built;
  Other.RdbFolder = "/elsewhere/";
  EXPECT_NE(CheckCatalogue(Other, F.Files).Reason.find("another RDB folder"), std::string::npos);
  TCatalogueSource Aborted = Built;
  Aborted.Complete = false;
  EXPECT_NE(CheckCatalogue(Aborted, F.Files).Reason.find("stopped"), std::string::npos);
  TCatalogueSource Fewer = Built;
  Fewer.DataFiles.pop_back();
  EXPECT_EQ(CheckCatalogue(Fewer, F.Files).Freshness, TFreshness::Stale);

  // F.Files is not opened again, so the check has to notice the growth through the set opened at
  // the start.
  F.Append("01.rdbdata");
  const TCatalogueState Changed = CheckCatalogue(Built, F.Files);
  EXPECT_EQ(Changed.Freshness, TFreshness::Stale);
  EXPECT_EQ(Changed.Reason, "01.rdbdata has changed since it was built");
  EXPECT_EQ(StaleCatalogueText(Changed),
            "The catalogue is out of date: 01.rdbdata has changed since it was built. Run Scan "
            "RDB Index File (F5) or Scan RDB Files (F6).");

  // A new record takes in the longer 01.rdbdata. Without it that file would still differ, and the
  // reason could name it instead of le.idx.
  const TCatalogueSource Rebuilt = DescribeRdbFiles(F.Files, true);
  F.Append("le.idx");
  EXPECT_EQ(CheckCatalogue(Rebuilt, F.Files).Reason, "le.idx has changed since it was built");
}
