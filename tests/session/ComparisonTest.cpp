// The window's comparison with a snapshot: what it keeps per current entry and per ident, which
// hashes it takes for the current side, and the status line that says what it found.

#include "session/Comparison.h"

#include "catalogue/ChunkCache.h"
#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TCatalogue CatalogueOf(std::vector<TChunkEntry> Entries) {
  TCatalogue Catalogue;
  Catalogue.ChunkEntries.assign(Entries.begin(), Entries.end());
  Catalogue.ChunkCount = static_cast<int32_t>(Entries.size());
  return Catalogue;
}

TChunkHashes HashesOf(std::vector<uint64_t> Values) {
  TChunkHashes Hashes;
  Hashes.Reset(Values.size());
  Hashes.Hashes = Values;
  Hashes.Known.assign(Values.size(), 1);
  return Hashes;
}

class ComparisonTest : public ::testing::Test {
protected:
  ComparisonTest() : Temp("comparison"), Home(Temp.SubFolder("home")) {
    // Before: 7:1, 7:2 and 9:1, all hashed.
    const TCatalogue Old =
        CatalogueOf({UnprobedEntry(20, 7, 1, 10, 0), UnprobedEntry(46, 7, 2, 30, 0),
                     UnprobedEntry(92, 9, 1, 5, 0)});
    EXPECT_TRUE(SaveChunkCache(Old, Home));
    EXPECT_TRUE(SaveChunkHashes(HashesOf({11, 22, 33}), CacheStampOf(Old), Home));
    std::string Why;
    Snapshot = MakeSnapshot(Home, TSnapshotRequest{}, &Why).value_or("");
    EXPECT_FALSE(Snapshot.empty()) << Why;
    // After: 7:1 as it was, 7:2 with other bytes of the same size, 7:3 new, 9 gone.
    Current.Catalogue = CatalogueOf({UnprobedEntry(20, 7, 1, 10, 0), UnprobedEntry(46, 7, 2, 30, 0),
                                     UnprobedEntry(92, 7, 3, 8, 0)});
    Current.HomeFolder = Home;
    EXPECT_TRUE(SaveChunkCache(Current.Catalogue, Home));
    EXPECT_TRUE(SaveChunkHashes(HashesOf({11, 23, 44}), CacheStampOf(Current.Catalogue), Home));
  }

  TTempFolder Temp;
  std::string Home;
  std::string Snapshot;
  TCurrentSide Current;
};

TEST_F(ComparisonTest, KeepsTheChangeOfEachEntryAndEachIdentsCountAndRemovedEntries) {
  std::string Why;
  const auto Made = CompareWithSnapshot(Home, Snapshot, Current, &Why);
  ASSERT_TRUE(Made) << Why;
  EXPECT_TRUE(Made->CurrentHasHashes);
  ASSERT_TRUE(Made->Changes);
  EXPECT_EQ(*Made->Changes, (TEntryChanges{0, dfChanged, dfAdded})); // by hash, not by size
  EXPECT_EQ(Made->ChangeOf(1), dfChanged);
  for (int32_t Outside : {-1, 3, 1000})
    EXPECT_EQ(Made->ChangeOf(Outside), 0) << Outside;

  ASSERT_EQ(Made->Idents.size(), 2u);
  const TIdentChanges* Seven = Made->IdentChangesOf(7);
  const TIdentChanges* Nine = Made->IdentChangesOf(9);
  ASSERT_TRUE(Seven && Nine);
  EXPECT_EQ(Seven->Changed, 2);
  EXPECT_TRUE(Seven->Removed.empty());
  EXPECT_EQ(Nine->Changed, 1);
  EXPECT_EQ(Nine->Removed, (std::vector<int32_t>{2}));
  EXPECT_EQ(Made->IdentChangesOf(8), nullptr);
  ASSERT_NE(Made->SnapshotEntry(2), nullptr);
  const uint32_t RemovedIdent = Made->SnapshotEntry(2)->Ident; // packed: copied, never bound
  EXPECT_EQ(RemovedIdent, 9u);
  EXPECT_EQ(Made->SnapshotEntry(3), nullptr);
  EXPECT_EQ(Made->SnapshotEntry(-1), nullptr);
  EXPECT_EQ(ComparisonStatusText(*Made),
            "Compared with " + Snapshot + ": 1 added, 1 removed, 1 changed, 0 moved, 0 renamed");
}

// A catalogue read from chunks.dat and probed since has another stamp than the file: the hashes
// saved for the file are its own all the same, when the window says which stamp they name.
TEST_F(ComparisonTest, TakesTheHashesOfTheStampItIsGiven) {
  const TCacheStamp Saved = CacheStampOf(Current.Catalogue);
  std::memcpy(Current.Catalogue.ChunkEntries[0].Signature, "DDS ", 4); // a probe since
  ASSERT_NE(CacheStampOf(Current.Catalogue), Saved);
  std::string Why;
  const auto Own = CompareWithSnapshot(Home, Snapshot, Current, &Why);
  ASSERT_TRUE(Own) << Why;
  EXPECT_FALSE(Own->CurrentHasHashes);
  EXPECT_EQ(Own->ChangeOf(1) & dfChanged, 0); // by size alone, its new bytes go unseen
  Current.Hashed = Saved;
  const auto Given = CompareWithSnapshot(Home, Snapshot, Current, &Why);
  ASSERT_TRUE(Given) << Why;
  EXPECT_TRUE(Given->CurrentHasHashes);
  EXPECT_EQ(Given->ChangeOf(1), dfChanged);
}

TEST_F(ComparisonTest, ASnapshotRefusedGivesNothingAndWhy) {
  std::string Why;
  EXPECT_FALSE(CompareWithSnapshot(Home, "1999-01-01 00.00.00", Current, &Why));
  EXPECT_NE(Why.find("no snapshot 1999-01-01 00.00.00"), std::string::npos) << Why;
}

// What follows the counts: a side without hashes, a snapshot of another RDB folder.
TEST(ComparisonStatus, SaysWhatTheReaderMustKnowToTrustIt) {
  struct TCase {
    bool SnapshotHashes, CurrentHashes;
    const char* SnapshotFolder;
    const char* CurrentFolder;
    const char* Notes;
    size_t SizesOnly = 0;
  };
  const TCase Cases[] = {
      {true, true, "/a/", "/a/", ""},
      {false, true, "/a/", "/a/",
       "; the snapshot has no content hashes: compared by sizes and places only"},
      {true, false, "", "/a/",
       "; the catalogue has no content hashes: compared by sizes and places only"},
      {false, false, "/a/", "",
       "; neither side has content hashes: compared by sizes and places only"},
      {true, true, "/old/", "/a/", "; the snapshot was built from another RDB folder (/old/)"},
      {true, true, "", "", "; 3 chunks compared by sizes and places only", 3},
      {false, true, "", "",
       "; the snapshot has no content hashes: compared by sizes and places only", 3},
  };
  for (const TCase& Case : Cases) {
    TComparison Comparison;
    Comparison.Snapshot.Name = "S";
    if (Case.SnapshotHashes)
      Comparison.Snapshot.Hashes = TChunkHashes();
    Comparison.CurrentHasHashes = Case.CurrentHashes;
    Comparison.Snapshot.RdbFolder = Case.SnapshotFolder;
    Comparison.CurrentRdbFolder = Case.CurrentFolder;
    Comparison.Diff.Added = 4;
    Comparison.Diff.Renamed = 5;
    Comparison.Diff.SizesOnly = Case.SizesOnly;
    EXPECT_EQ(ComparisonStatusText(Comparison),
              std::string("Compared with S: 4 added, 0 removed, 0 changed, 0 moved, 5 renamed") +
                  Case.Notes);
  }
}

} // namespace
