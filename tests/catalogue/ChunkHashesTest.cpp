/*
 * Checks the pass that hashes each chunk's stored bytes and the file that keeps those hashes. The
 * fixture writes a small set of data files and adds entries that are cut, misplaced or empty. The
 * pass then runs over them with several thread counts, or is aborted and resumed, and its results
 * are compared with hashes computed from whole files read into memory. The remaining tests encode,
 * damage and decode the hash file, which is tied to one chunk cache by a stamp of entry count and
 * content hash.
 */
#include "catalogue/ChunkHashes.h"

#include "support/ContentHash.h"
#include "tests/builder/ArchiveBuilder.h"
#include "tests/builder/RecordingBusyHost.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// Repeatable test bytes. By the first term alone they would repeat every 256 bytes; adding i >> 9
// stretches that to 131,072, so neighbouring blocks differ. With seed 1, byte 0 is 7 and byte 512
// is 8.
TBytes Pattern(size_t Count, unsigned Seed) {
  TBytes Out(Count);
  for (size_t i = 0; i < Count; ++i)
    Out[i] = static_cast<unsigned char>((i * 31 + Seed * 7 + (i >> 9)) & 0xFF);
  return Out;
}

// Reads the whole file through the stream buffer, which skips no white space. A file that cannot
// be opened gives no bytes.
TBytes FileBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(In), {});
}

// Start + Count must lie within Bytes; the callers cut the count beforehand.
uint64_t HashOf(const TBytes& Bytes, size_t Start, size_t Count) {
  return ContentHash(Bytes.data() + Start, Count);
}

// Three data files, one chunk larger than a read piece, an empty entry, and three entries that
// point where no whole chunk is: cut at a file's end, past it, in a file that is not there.
class HashPassTest : public ::testing::Test {
protected:
  // The files must be written before they are opened, and opened before File 1's size can place
  // the bad entries. The archive's four chunks become entries 0 to 3 and the hand-made ones 4 to
  // 7, indices the tests rely on.
  HashPassTest() : Temp("hashes") {
    Files.RdbFolder = Temp.SubFolder("rdb");
    Archive.AddChunk(0, 7, 1, Pattern(1000, 1));
    Archive.AddChunk(1, 8, 1, Pattern((5u << 20) + 123, 3)); // read in pieces
    Archive.AddChunk(1, 8, 2, Pattern(70000, 4));
    Archive.AddChunk(2, 9, 1, Pattern(17, 5));
    Archive.WriteRdbFolder(Files.RdbFolder);
    OpenRdbFiles(Files);
    Catalogue.ChunkEntries = Archive.DataScanEntries();
    const uint32_t End1 = static_cast<uint32_t>(Files.RdbFiles[1].Size());
    // Ten of its 100 bytes exist, and the hash is taken over those ten.
    Catalogue.ChunkEntries.push_back(UnprobedEntry(End1 - 10, 8, 3, 100, 1)); // cut
    Catalogue.ChunkEntries.push_back(UnprobedEntry(End1 + 5, 8, 4, 100, 1));  // past the end
    Catalogue.ChunkEntries.push_back(UnprobedEntry(4, 9, 2, 8, 3));           // no such file
    Catalogue.ChunkEntries.push_back(UnprobedEntry(4, 7, 2, 0, 0)); // empty (a scan ends at one)
    // Set last, so that it covers the four entries added by hand.
    Catalogue.ChunkCount = static_cast<int32_t>(Catalogue.ChunkEntries.size());
  }

  // What each entry's hash must be, read from the files by hand; none for the last two.
  std::vector<std::optional<uint64_t>> Expected() {
    std::vector<TBytes> Data;
    for (size_t n = 0; n < 3; ++n)
      Data.push_back(FileBytes(RdbFileName(Files.RdbFolder, n)));
    std::vector<std::optional<uint64_t>> Hashes;
    for (const TChunkEntry& Entry : Catalogue.ChunkEntries) {
      // No hash when the file is missing, or when the entry starts past the end or right at the
      // end while wanting bytes. Here that holds for entries 5 and 6.
      if (Entry.FileNumber >= Data.size() || Entry.Offset > Data[Entry.FileNumber].size() ||
          (Entry.Offset == Data[Entry.FileNumber].size() && Entry.Size > 0)) {
        Hashes.push_back(std::nullopt);
        continue;
      }
      const TBytes& File = Data[Entry.FileNumber];
      // Cuts the entry at the end of the file: for entry 4 this is the smaller of 100 and 10.
      const size_t Count = std::min<size_t>(Entry.Size, File.size() - Entry.Offset);
      Hashes.push_back(HashOf(File, Entry.Offset, Count));
    }
    return Hashes;
  }

  // Turns hashes without a known flag into nullopt, so whatever value lies in such a slot does not
  // enter the comparison.
  static std::vector<std::optional<uint64_t>> Got(const TChunkHashes& Hashes) {
    std::vector<std::optional<uint64_t>> Out;
    for (size_t i = 0; i < Hashes.Size(); ++i)
      Out.push_back(Hashes.Has(i) ? std::optional(Hashes.Hashes[i]) : std::nullopt);
    return Out;
  }

  TTempFolder Temp;
  TArchiveBuilder Archive;
  TRdbFileSet Files;
  TCatalogue Catalogue;
};

TEST_F(HashPassTest, HashesStoredBytesCutAtTheFileEndOnAnyNumberOfThreads) {
  const auto Want = Expected();
  ASSERT_EQ(Want.size(), 8u);
  EXPECT_EQ(Want[0], HashOf(Pattern(1000, 1), 0, 1000)); // the fixture means what it says
  EXPECT_FALSE(Want[5]);
  EXPECT_FALSE(Want[6]);
  // An empty entry has a known hash, that of no bytes, and is not counted as missing.
  EXPECT_EQ(Want[7], ContentHash(nullptr, 0));
  // The result must not depend on how the entries are split: one thread, a few, and as many as
  // there are entries.
  for (unsigned Threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(Threads);
    TChunkHashes Hashes;
    TRecordingBusyHost Host;
    const THashOutcome Outcome = HashChunks(Catalogue, Files, Hashes, Host, Threads);
    EXPECT_FALSE(Outcome.Aborted);
    // Entries 0 to 4 and 7; entries 5 and 6 are the two missing.
    EXPECT_EQ(Outcome.Hashed, 6u);
    EXPECT_EQ(Outcome.Missing, 2u);
    EXPECT_EQ(Got(Hashes), Want);
    EXPECT_EQ(Host.LastStatus(), "Hashed 6 Chunks (2 hashes missing)");
    // The pass must leave busy mode and the waiting state as often as it entered them.
    EXPECT_EQ(Host.BusyDepth, 0);
    EXPECT_FALSE(Host.Waiting);
  }
}

TEST_F(HashPassTest, AnAbortKeepsWhatWasHashedAndAResumeHashesOnlyTheRest) {
  TChunkHashes Hashes;
  TRecordingBusyHost Host;
  // Answers the first question with an abort, before any work is under way.
  Host.AbortAtEscapeQuery = 1;
  THashOutcome Outcome = HashChunks(Catalogue, Files, Hashes, Host, 2);
  EXPECT_TRUE(Outcome.Aborted);
  EXPECT_EQ(Outcome.Hashed + Outcome.Missing, 8u);
  EXPECT_EQ(Outcome.Hashed, 0u); // stopped before any job was handed out
  EXPECT_EQ(Host.LastStatus(), "Chunk Hashing Aborted (8 hashes missing)");

  // A hash the resume must keep rather than read again.
  Hashes.Known[0] = 1;
  // The aborted pass has already sized the vectors, so index 0 exists. 42 is not the chunk's real
  // hash, so reading the chunk again would show.
  Hashes.Hashes[0] = 42;
  TRecordingBusyHost Again;
  // The last argument asks for a resume, which keeps known hashes.
  Outcome = HashChunks(Catalogue, Files, Hashes, Again, 2, true);
  EXPECT_FALSE(Outcome.Aborted);
  auto Want = Expected();
  Want[0] = 42;
  EXPECT_EQ(Got(Hashes), Want);
  // The entries still to hash hold 5,313,030 bytes in all, below the 6 MiB allowed.
  EXPECT_LT(Outcome.Bytes, uint64_t{6u << 20}); // only what the pass read itself
}

// The middle entry is unknown and its hash is therefore 0, as the decoder refuses a value without
// its flag. The last has all bits set, which is a valid hash and no mark for a missing one.
TChunkHashes SomeHashes() {
  TChunkHashes Hashes;
  Hashes.Reset(3);
  Hashes.Hashes = {0x1122334455667788u, 0, 0xFFFFFFFFFFFFFFFFu};
  Hashes.Known = {1, 0, 1};
  return Hashes;
}

TEST(ChunkHashesFileTest, ReadsBackWhatItWrites) {
  const TCacheStamp Stamp{3, 0xABCDEFu};
  const auto Bytes = EncodeChunkHashes(SomeHashes(), Stamp);
  ASSERT_EQ(Bytes.size(), kChunkHashesHeaderSize + 3 * kChunkHashRecordSize);
  EXPECT_EQ(std::string(Bytes.begin(), Bytes.begin() + 8), "TOLVHASH");
  EXPECT_EQ(ChunkHashesStamp(Bytes), Stamp);
  std::string Why;
  auto Read = DecodeChunkHashes(Bytes, Stamp, &Why);
  ASSERT_TRUE(Read) << Why;
  EXPECT_EQ(Read->Hashes, SomeHashes().Hashes);
  EXPECT_EQ(Read->Known, SomeHashes().Known);
  EXPECT_EQ(Read->MissingCount(), 1u);
}

TEST(ChunkHashesFileTest, RefusesDamagedForeignAndStaleFilesWithAReason) {
  const TCacheStamp Stamp{3, 0xABCDEFu};
  const auto Good = EncodeChunkHashes(SomeHashes(), Stamp);
  struct TCase {
    const char* What;
    std::function<void(std::vector<unsigned char>&)> Damage;
    TCacheStamp Expected;
    const char* Reason;
  };
  // The magic fills bytes 0 to 7, the version starts at 8, the record size at 12 and the record
  // count at 16. Setting byte 5 of the count adds 2 to the power of 40 to the 3 records. That case
  // reports the length although the count no longer fits the stamp either, so the length is
  // checked before the stamp. In a record the flag follows the 8 hash bytes and may be 0 or 1.
  const std::vector<TCase> Cases = {
      {"empty", [](auto& B) { B.clear(); }, Stamp, "not a chunk hash file"},
      {"magic", [](auto& B) { B[0] = 'X'; }, Stamp, "not a chunk hash file"},
      {"version", [](auto& B) { B[8] = 2; }, Stamp, "hash file version 2 is not known"},
      {"record size", [](auto& B) { B[12] = 16; }, Stamp, "hash records of an unknown size"},
      {"cut", [](auto& B) { B.pop_back(); }, Stamp,
       "hash file is cut or too long for its 3 records"},
      {"longer", [](auto& B) { B.push_back(0); }, Stamp,
       "hash file is cut or too long for its 3 records"},
      {"huge count", [](auto& B) { B[16 + 5] = 1; }, Stamp,
       "hash file is cut or too long for its 1099511627779 records"},
      {"other count", [](auto&) {}, TCacheStamp{4, 0xABCDEFu},
       "hash file belongs to another chunks.dat"},
      {"other hash", [](auto&) {}, TCacheStamp{3, 0xABCDEEu},
       "hash file belongs to another chunks.dat"},
      {"known flag", [](auto& B) { B[kChunkHashesHeaderSize + 8] = 2; }, Stamp,
       "hash record 0 is damaged"},
      {"hash without flag", [](auto& B) { B[kChunkHashesHeaderSize + kChunkHashRecordSize] = 1; },
       Stamp, "hash record 1 is damaged"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    // A fresh copy for each case, since Damage changes the bytes in place.
    auto Bytes = Good;
    Case.Damage(Bytes);
    std::string Why;
    EXPECT_FALSE(DecodeChunkHashes(Bytes, Case.Expected, &Why));
    EXPECT_EQ(Why, Case.Reason);
  }
}

TEST(ChunkHashesFileTest, SavedBesideTheCatalogueAndLoadedOnlyForIt) {
  TTempFolder Home("hashfile");
  const TCacheStamp Stamp{3, 77};
  std::string Why;
  EXPECT_FALSE(LoadChunkHashes(Home.Path(), Stamp, &Why));
  EXPECT_EQ(Why, ""); // none is no fault
  ASSERT_TRUE(SaveChunkHashes(SomeHashes(), Stamp, Home.Path(), &Why)) << Why;
  auto Read = LoadChunkHashes(Home.Path(), Stamp, &Why);
  ASSERT_TRUE(Read) << Why;
  EXPECT_EQ(Read->Hashes, SomeHashes().Hashes);

  // The entry count agrees and the content hash does not; the next load has it the other way
  // round. Either is enough to refuse the file.
  EXPECT_FALSE(LoadChunkHashes(Home.Path(), TCacheStamp{3, 78}, &Why));
  EXPECT_EQ(Why, "hash file belongs to another chunks.dat");
  EXPECT_FALSE(LoadChunkHashes(Home.Path(), TCacheStamp{5, 77}, &Why));
  EXPECT_EQ(Why, "hash file belongs to another chunks.dat");
  // Hashes of another count are never written under a stamp.
  EXPECT_FALSE(SaveChunkHashes(SomeHashes(), TCacheStamp{4, 77}, Home.Path(), &Why));
  EXPECT_TRUE(RemoveChunkHashes(Home.Path()));
  // Why held a reason from the loads above. With the file gone it must read empty again, or a
  // missing file would look like a damaged one.
  EXPECT_FALSE(LoadChunkHashes(Home.Path(), Stamp, &Why));
  EXPECT_EQ(Why, "");
}

} // namespace
