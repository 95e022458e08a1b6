/*
 * Checks how the chunk table is saved to and loaded from its cache file, a plain run of 37-byte
 * records. Each test sets up its own temporary folder, fills a catalogue from SampleEntries and
 * compares table or file byte for byte with what ChunkCacheBytes or SampleEntries gives. Table and
 * ChunkCount travel together through load and save, and the tests also let them disagree. The
 * later tests cover the stamp that identifies a cache's contents and the cases where a save must
 * refuse or keep the file's mode.
 */
#include "catalogue/ChunkCache.h"
#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A probed and an unprobed entry with distinct bytes in every field.
TChunkEntryTable SampleEntries() {
  // The braces zero the entry, so the bytes behind the three letters of the extension are defined
  // and can be compared.
  TChunkEntry Probed{};
  Probed.Offset = 0x01020304;
  Probed.Ident = 1000010;
  Probed.Id = 0xFFFFFFFF;
  Probed.Size = 5000;
  Probed.HeaderSize = 12;
  // Offset plus the 12 header bytes; ContentSize is likewise 5000 - 12 = 4988.
  Probed.ContentOffset = 0x01020310;
  Probed.ContentSize = 4988;
  std::memcpy(Probed.Signature, "OggS", 4);
  std::memcpy(Probed.Extension, "ogg", 3);
  Probed.FileNumber = 255;
  // The size 0x80000000 is beyond a signed 32-bit number, and the last entry has zeros for ident,
  // id and size.
  return {Probed, UnprobedEntry(20, 7, 3, 0x80000000u, 2), UnprobedEntry(36, 0, 0, 0, 0)};
}

// Compares the records as they lie in memory. Sizes are compared first so that the second table is
// not read past its end, and empty tables skip memcmp, whose pointers might then be null.
bool SameBytes(const TChunkEntryTable& A, const TChunkEntryTable& B) {
  return A.size() == B.size() &&
         (A.empty() || std::memcmp(A.data(), B.data(), A.size() * kChunkEntrySize) == 0);
}

// Counts what lies directly in the folder, so a temporary file left by a save shows as a second
// item.
size_t ItemsIn(const std::string& Folder) {
  size_t Count = 0;
  for ([[maybe_unused]] const auto& Item : fs::directory_iterator(Folder))
    ++Count;
  return Count;
}

} // namespace

// With nothing to read, the load must leave both the table and the count alone. This differs from
// an empty cache file, which does empty the table.
TEST(ChunkCacheTest, MissingCacheOrFolderLeavesTheTable) {
  TTempFolder Home("cache-missing");
  TCatalogue Catalogue;
  Catalogue.ChunkEntries = SampleEntries();
  Catalogue.ChunkCount = 3;
  LoadChunkCache(Catalogue, Home.Path());
  EXPECT_EQ(Catalogue.ChunkCount, 3);
  EXPECT_TRUE(SameBytes(Catalogue.ChunkEntries, SampleEntries()));

  // Now a folder bears the cache's name, so the path exists but cannot be read as a file.
  Home.SubFolder(kChunkCacheName);
  LoadChunkCache(Catalogue, Home.Path());
  EXPECT_EQ(Catalogue.ChunkCount, 3);
  EXPECT_TRUE(SameBytes(Catalogue.ChunkEntries, SampleEntries()));

  TCatalogue Fresh;
  LoadChunkCache(Fresh, Home.Path());
  EXPECT_EQ(EntryCountText(Fresh.ChunkCount), "0 Entries");
}

TEST(ChunkCacheTest, LoadTakesWholeRecordsOnly) {
  const TBytes Records = ChunkCacheBytes(SampleEntries()); // 111 bytes
  struct TCase {
    size_t FileSize;
    int32_t Count;
  };
  // Size divided by 37, rounded down: 36 bytes hold no whole record, and 80 bytes hold two (74)
  // with 6 left over that are dropped.
  for (const TCase& Case : {TCase{0, 0}, TCase{36, 0}, TCase{37, 1}, TCase{80, 2}, TCase{111, 3}}) {
    SCOPED_TRACE(testing::Message() << Case.FileSize << " bytes");
    TTempFolder Home("cache-sizes");
    WriteFileBytes(Home.File(kChunkCacheName),
                   TBytes(Records.begin(), Records.begin() + Case.FileSize));
    TCatalogue Catalogue;
    Catalogue.ChunkEntries = SampleEntries(); // replaced, whatever it held
    Catalogue.ChunkCount = 3;
    LoadChunkCache(Catalogue, Home.Path());
    EXPECT_EQ(Catalogue.ChunkCount, Case.Count);
    auto Expected = SampleEntries();
    Expected.resize(static_cast<size_t>(Case.Count));
    EXPECT_TRUE(SameBytes(Catalogue.ChunkEntries, Expected));
    EXPECT_EQ(EntryCountText(Catalogue.ChunkCount), std::to_string(Case.Count) + " Entries");
  }
}

TEST(ChunkCacheTest, SaveThenLoadIsByteForByte) {
  TTempFolder Home("cache-roundtrip");
  TCatalogue Catalogue;
  Catalogue.ChunkEntries = SampleEntries();
  Catalogue.ChunkCount = 3;
  ASSERT_TRUE(SaveChunkCache(Catalogue, Home.Path()));
  // The file is checked before it is loaded again, since a mistake made alike in saving and
  // loading would cancel out in a round trip.
  EXPECT_EQ(ReadFileBytes(Home.File(kChunkCacheName)), ChunkCacheBytes(SampleEntries()));
  EXPECT_EQ(ItemsIn(Home.Path()), 1u); // no temporary file left behind

  TCatalogue Loaded;
  LoadChunkCache(Loaded, Home.Path());
  EXPECT_EQ(Loaded.ChunkCount, 3);
  ASSERT_TRUE(SameBytes(Loaded.ChunkEntries, SampleEntries()));
  EXPECT_TRUE(IsProbed(Loaded.ChunkEntries[0]));
  EXPECT_FALSE(IsProbed(Loaded.ChunkEntries[1])); // still probed on demand after the reload
}

// The stamp of a load, hashed piece by piece as the file is read, is the stamp of the entries
// it gave; one changed byte, or one record fewer, is another stamp.
TEST(ChunkCacheTest, TheStampOfALoadNamesTheRecordsRead) {
  TTempFolder Home("cache-stamp");
  TCatalogue Catalogue;
  for (uint32_t i = 0; i < 20000; ++i) // 740,000 bytes: several pieces of the read
    Catalogue.ChunkEntries.push_back(SampleEntries()[i % 3]);
  Catalogue.ChunkCount = 20000;
  ASSERT_TRUE(SaveChunkCache(Catalogue, Home.Path()));
  TCatalogue Loaded;
  const std::optional<TCacheStamp> Stamp = LoadChunkCache(Loaded, Home.Path());
  ASSERT_TRUE(Stamp.has_value());
  EXPECT_EQ(*Stamp, CacheStampOf(Catalogue));
  EXPECT_EQ(Stamp->Entries, 20000u);
  // The stamp can also be had from the file alone, without filling a catalogue, and must agree.
  EXPECT_EQ(ChunkCacheStamp(Home.Path()), Stamp);

  // Flips one bit in record 15000, about 555,000 bytes into the data, so a stamp made from the
  // first piece alone would miss it.
  Catalogue.ChunkEntries[15000].Signature[0] ^= 1; // a probe's result, late in the file
  EXPECT_NE(CacheStampOf(Catalogue), *Stamp);
  // Flipping the bit again restores the entry, so that the next difference comes from the count
  // alone.
  Catalogue.ChunkEntries[15000].Signature[0] ^= 1;
  // The table keeps its 20,000 entries: the stamp covers as many as ChunkCount says.
  Catalogue.ChunkCount = 19999;
  EXPECT_NE(CacheStampOf(Catalogue), *Stamp);
  std::filesystem::remove(Home.File(kChunkCacheName));
  EXPECT_EQ(ChunkCacheStamp(Home.Path()), std::nullopt);
}

// The number written is the smaller of ChunkCount and the table's size, with a negative count
// taken as zero.
TEST(ChunkCacheTest, SaveWritesOnlyEntriesThatExist) {
  struct TCase {
    int32_t ChunkCount;
    size_t TableSize;
    size_t Written;
  };
  // A data file scan may leave ChunkCount ahead of the table being rebuilt.
  for (const TCase& Case :
       {TCase{10, 3, 3}, TCase{2, 3, 2}, TCase{0, 3, 0}, TCase{-5, 3, 0}, TCase{3, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "count " << Case.ChunkCount << " table " << Case.TableSize);
    TTempFolder Home("cache-valid");
    // 100 bytes are more than two records (74), so a save that wrote over the old file without
    // cutting it would leave a tail.
    WriteFileBytes(Home.File(kChunkCacheName), TBytes(100, 0xAB)); // an older cache
    TCatalogue Catalogue;
    Catalogue.ChunkEntries = SampleEntries();
    Catalogue.ChunkEntries.resize(Case.TableSize);
    Catalogue.ChunkCount = Case.ChunkCount;
    EXPECT_TRUE(SaveChunkCache(Catalogue, Home.Path()));
    auto Expected = SampleEntries();
    Expected.resize(Case.Written);
    EXPECT_EQ(ReadFileBytes(Home.File(kChunkCacheName)), ChunkCacheBytes(Expected));
  }
}

TEST(ChunkCacheTest, OnlyTheLoadLeavesEntriesUnsetAGrownTableIsZeroed) {
  // Memory that held other entries: a table grown again over it must not show them.
  TChunkEntryTable Entries(4);
  std::memset(Entries.data(), 0xA5, Entries.size() * kChunkEntrySize);
  // Clearing drops the entries but leaves the 0xA5 bytes for the table to grow over again.
  Entries.clear();
  Entries.resize(4);
  EXPECT_TRUE(SameBytes(Entries, TChunkEntryTable(4, TChunkEntry{})));

  // The load writes every entry it keeps: a cache over an older catalogue gives the file's.
  TTempFolder Home("cache-unset");
  WriteChunkCache(Home.File(kChunkCacheName), SampleEntries());
  TCatalogue Loaded;
  // Six old entries against three in the file: a field the load failed to write could show a 99
  // here.
  Loaded.ChunkEntries.assign(6, UnprobedEntry(99, 99, 99, 99, 9));
  Loaded.ChunkEntries.clear();
  LoadChunkCache(Loaded, Home.Path());
  EXPECT_TRUE(SameBytes(Loaded.ChunkEntries, SampleEntries()));
  EXPECT_EQ(Loaded.ChunkCount, 3);
}

TEST(ChunkCacheTest, ReadOnlyCacheLoadsButIsNeverOverwritten) {
  TTempFolder Home("cache-readonly");
  const std::string Path = Home.File(kChunkCacheName);
  WriteChunkCache(Path, SampleEntries());
  // Replacing a file by rename needs write permission on the folder, not on the file, so a save
  // done that way has to heed the file's mode itself.
  ASSERT_EQ(::chmod(Path.c_str(), 0444), 0);

  TCatalogue Catalogue;
  LoadChunkCache(Catalogue, Home.Path());
  ASSERT_EQ(Catalogue.ChunkCount, 3);
  // One entry fewer, so that a save which went through would show as 74 bytes instead of 111.
  Catalogue.ChunkEntries.pop_back();
  Catalogue.ChunkCount = 2;
  EXPECT_FALSE(SaveChunkCache(Catalogue, Home.Path()));
  EXPECT_EQ(ReadFileBytes(Path), ChunkCacheBytes(SampleEntries()));
  EXPECT_EQ(fs::status(Path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(ItemsIn(Home.Path()), 1u);
}

TEST(ChunkCacheTest, FolderInPlaceOfTheCacheIsLeftAlone) {
  TTempFolder Home("cache-folder");
  Home.SubFolder(kChunkCacheName);
  // The file inside would be lost if the save cleared the folder away to make room.
  WriteFileText(Home.File(std::string(kChunkCacheName) + "/inside"), "keep");
  TCatalogue Catalogue;
  Catalogue.ChunkEntries = SampleEntries();
  Catalogue.ChunkCount = 3;
  EXPECT_FALSE(SaveChunkCache(Catalogue, Home.Path()));
  EXPECT_TRUE(fs::is_directory(Home.File(kChunkCacheName)));
  EXPECT_EQ(ReadFileBytes(Home.File(std::string(kChunkCacheName) + "/inside")), Bytes("keep"));
  EXPECT_EQ(ItemsIn(Home.Path()), 1u);
}

TEST(ChunkCacheTest, SaveKeepsTheModeOfAnExistingCache) {
#ifdef _WIN32
  // Also returns from the test, so nothing below runs there.
  GTEST_SKIP() << "Windows files have no POSIX mode bits to keep";
#endif
  TTempFolder Home("cache-mode");
  const std::string Path = Home.File(kChunkCacheName);
  WriteChunkCache(Path, {});
  // chmod is not subject to the umask, while a newly created file is. With a usual umask of 022, a
  // replacement file would lose the group's write bit unless the save carried the mode over.
  ASSERT_EQ(::chmod(Path.c_str(), 0664), 0);
  TCatalogue Catalogue;
  Catalogue.ChunkEntries = SampleEntries();
  Catalogue.ChunkCount = 3;
  ASSERT_TRUE(SaveChunkCache(Catalogue, Home.Path()));
  EXPECT_EQ(fs::status(Path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::group_write | fs::perms::others_read);
}
