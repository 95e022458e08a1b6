/*
 * Hashes a two-chunk catalogue built in a temporary folder, then loads the saved hashes back by
 * the catalogue's stamp. A second pass, aborted at once, runs on the same session and home folder,
 * so it depends on the hashes the first one saved.
 */
#include "session/CatalogueHashes.h"

#include "support/ContentHash.h"
#include "tests/builder/ArchiveBuilder.h"
#include "tests/builder/RecordingBusyHost.h"

#include <gtest/gtest.h>

namespace {

TEST(CatalogueHashesTest, SavesTheCatalogueItHashesAndGoesOnFromWhatIsThere) {
  TTempFolder Temp("sessionhashes");
  TArchiveBuilder Archive;
  Archive.AddChunk(0, 7, 1, Bytes("first chunk"));
  Archive.AddChunk(0, 7, 2, Bytes("second"));
  TSession Session;
  Session.HomeFolder = Temp.SubFolder("home");
  Session.Files.RdbFolder = Temp.SubFolder("rdb");
  Archive.WriteRdbFolder(Session.Files.RdbFolder);
  OpenRdbFiles(Session.Files);
  Session.Catalogue.ChunkEntries = Archive.DataScanEntries();
  Session.Catalogue.ChunkCount = 2;
  Session.RecordScan(true);

  TRecordingBusyHost Host;
  THashOutcome Outcome;
  // False is the expected result even for the aborted pass below, so a stopped run shows in
  // Outcome.Aborted and not in the return value.
  ASSERT_FALSE(HashSessionCatalogue(Session, Host, false, Outcome));
  EXPECT_EQ(Outcome.Hashed, 2u);
  // The catalogue hashed is the one on disk, and the hashes are stamped for it.
  ASSERT_EQ(ChunkCacheStamp(Session.HomeFolder), CacheStampOf(Session.Catalogue));
  std::string Why;
  auto Saved = LoadChunkHashes(Session.HomeFolder, CacheStampOf(Session.Catalogue), &Why);
  ASSERT_TRUE(Saved) << Why;
  // Hashes are indexed like the catalogue's entries: index 1 is chunk 7:2, whose text is 6 bytes
  // long.
  EXPECT_EQ(Saved->Hashes[1], ContentHash("second", 6));

  // Stopped at once, a pass for the missing ones loses none of those there.
  TRecordingBusyHost Stopped;
  Stopped.AbortAtEscapeQuery = 1;
  ASSERT_FALSE(HashSessionCatalogue(Session, Stopped, true, Outcome));
  EXPECT_TRUE(Outcome.Aborted);
  EXPECT_EQ(Outcome.Missing, 0u);
  Saved = LoadChunkHashes(Session.HomeFolder, CacheStampOf(Session.Catalogue), &Why);
  ASSERT_TRUE(Saved) << Why;
  EXPECT_EQ(Saved->KnownCount(), 2u);
}

} // namespace
