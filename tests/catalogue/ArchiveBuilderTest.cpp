// The archive builder writes the bytes every other test relies on, so its output is checked
// here byte by byte, independently of the program's scans.
#include "tests/builder/ArchiveBuilder.h"

#include "support/ByteReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A short read counts as a test failure, but EXPECT_LE does not stop the function, so the same
// bound is tested again to return a fixed value instead of reading past the end.
uint32_t U32At(const TBytes& Data, size_t Position) {
  EXPECT_LE(Position + 4, Data.size());
  if (Position + 4 > Data.size())
    return 0xDEADBEEF;
  return TByteReader(Data).U32At(Position);
}

// Unlike U32At this records no failure itself: data that is too short gives a text that the
// caller's comparison then fails on and prints.
std::string TextAt(const TBytes& Data, size_t Position, size_t Count) {
  if (Position + Count > Data.size())
    return "<past end>";
  return std::string(Data.begin() + static_cast<ptrdiff_t>(Position),
                     Data.begin() + static_cast<ptrdiff_t>(Position + Count));
}

} // namespace

TEST(ArchiveBuilderTest, DataFilesHoldMagicHeadersAndPayloads) {
  TTempFolder Temp("builder-data");
  TArchiveBuilder Archive;
  Archive.AddChunk(0, 7, 1, Bytes("OggSabcd"));
  // The fields are changed through the reference after AddChunk has returned, and they still shape
  // the output because offsets are worked out later, when the files are written.
  auto& Second = Archive.AddChunk(0, 8, 2, Bytes("xyz"), true);
  Second.EmbeddedWord = 0x11223344;
  Second.Length = 40; // 25 bytes of slack before the next header
  Archive.AddChunk(0, 9, 3, Bytes("Z"));
  // Nothing is added for file 1, so the writer has to bridge the gap between files 0 and 2.
  Archive.AddChunk(2, 5, 6, Bytes("last"));
  Archive.WriteDataFiles(Temp.Path());

  TBytes File0 = ReadFileBytes(Temp.File("00.rdbdata"));
  ASSERT_EQ(TextAt(File0, 0, 4), "RDB0");
  // first chunk: header at 4, data at 20
  EXPECT_EQ(U32At(File0, 4), 7u);
  EXPECT_EQ(U32At(File0, 8), 1u);
  // Size, then Length. With no override both are the payload's 8 bytes, which puts the next header
  // at 20 + 8 = 28.
  EXPECT_EQ(U32At(File0, 12), 8u);
  EXPECT_EQ(U32At(File0, 16), 8u);
  EXPECT_EQ(TextAt(File0, 20, 8), "OggSabcd");
  // second chunk: header at 28, embedded header then payload
  EXPECT_EQ(U32At(File0, 28), 8u);
  EXPECT_EQ(U32At(File0, 32), 2u);
  EXPECT_EQ(U32At(File0, 36), 15u); // Size: 12 + 3
  EXPECT_EQ(U32At(File0, 40), 40u); // Length as set
  // The embedded header repeats the chunk's first two words and ends with EmbeddedWord. Its 12
  // bytes count towards Size, so the payload starts at 44 + 12 = 56.
  EXPECT_EQ(U32At(File0, 44), 8u);
  EXPECT_EQ(U32At(File0, 48), 2u);
  EXPECT_EQ(U32At(File0, 52), 0x11223344u);
  EXPECT_EQ(TextAt(File0, 56, 3), "xyz");
  // third chunk: 44 + 40 = 84
  EXPECT_EQ(U32At(File0, 84), 9u);
  EXPECT_EQ(U32At(File0, 92), 1u);
  EXPECT_EQ(TextAt(File0, 100, 1), "Z");
  // Data starts at 84 + 16 = 100 and is one byte long; no padding follows the last chunk.
  EXPECT_EQ(File0.size(), 101u);

  // a file without chunks fills the gap with only its magic
  EXPECT_EQ(ReadFileBytes(Temp.File("01.rdbdata")), Bytes("RDB0"));
  TBytes File2 = ReadFileBytes(Temp.File("02.rdbdata"));
  EXPECT_EQ(File2.size(), 24u);
  EXPECT_EQ(U32At(File2, 4), 5u);
  EXPECT_FALSE(fs::exists(Temp.File("03.rdbdata")));

  auto Entries = Archive.DataScanEntries();
  // This must be an ASSERT, since the loop below indexes four entries and would run off a shorter
  // list.
  ASSERT_EQ(Entries.size(), 4u);
  // Offsets point behind the 16-byte chunk header: 4 + 16, 28 + 16, 84 + 16, and 4 + 16 again in
  // file 2. The second chunk's offset of 44 is its embedded header, not its payload at 56.
  const uint32_t Offsets[] = {20, 44, 100, 20};
  const uint32_t Sizes[] = {8, 15, 1, 4};
  const uint8_t FileNumbers[] = {0, 0, 0, 2};
  for (size_t i = 0; i < 4; ++i) {
    // The braces copy each field, so EXPECT_EQ binds its references to temporaries, and they
    // refuse to compile if a field is wider than the type named.
    EXPECT_EQ(uint32_t{Entries[i].Offset}, Offsets[i]) << i;
    EXPECT_EQ(uint32_t{Entries[i].Size}, Sizes[i]) << i;
    // Until an entry is probed its content range equals the whole chunk, even for the second
    // chunk, whose embedded header is not split off.
    EXPECT_EQ(uint32_t{Entries[i].ContentOffset}, Offsets[i]) << i;
    EXPECT_EQ(uint32_t{Entries[i].ContentSize}, Sizes[i]) << i;
    EXPECT_EQ(uint8_t{Entries[i].FileNumber}, FileNumbers[i]) << i;
    EXPECT_EQ(uint32_t{Entries[i].HeaderSize}, 0u) << i;
    EXPECT_FALSE(IsProbed(Entries[i])) << i;
  }
}

TEST(ArchiveBuilderTest, LargeSizeLeavesAHoleAndRawBytesFollowChunks) {
  TTempFolder Temp("builder-sparse");
  TArchiveBuilder Archive;
  // Only four bytes are supplied while Size claims about 30 MiB; the difference must become a hole
  // and not be written out.
  Archive.AddChunk(0, 1, 1, Bytes("head")).Size = 31457281;
  Archive.AddEndMark(0);
  Archive.AddChunk(0, 2, 2, Bytes("after end mark"));
  Archive.WriteDataFiles(Temp.Path());

  const std::string Path = Temp.File("00.rdbdata");
  // Magic, first header, declared size, end mark, second header and the 14 bytes of the last
  // payload.
  ASSERT_EQ(fs::file_size(Path), 4u + 16 + 31457281 + 16 + 16 + 14);
#ifndef _WIN32 // Windows' stat tells no blocks
  struct stat Info;
  ASSERT_EQ(::stat(Path.c_str(), &Info), 0);
  // st_blocks counts units of 512 bytes that are really allocated, so this holds only where the
  // temporary folder's file system supports holes.
  EXPECT_LT(Info.st_blocks * 512, 4 * 1024 * 1024); // mostly a hole
#endif

  TBytes Head = ReadFileRange(Path, 0, 64);
  EXPECT_EQ(U32At(Head, 12), 31457281u);
  EXPECT_EQ(TextAt(Head, 20, 4), "head");
  EXPECT_EQ(Head[20 + 4], 0);
  const size_t Mark = 20 + 31457281;
  // Starting 4 bytes before the mark puts the mark at 4, the next header at 20 and its payload at
  // 36. The request for 100 bytes runs past the end of the file and yields just the 50 that
  // remain.
  TBytes Tail = ReadFileRange(Path, Mark - 4, 100);
  EXPECT_EQ(Tail.size(), 4u + 16 + 16 + 14);
  EXPECT_EQ(TextAt(Tail, 0, 4), std::string(4, '\0')); // the hole reads as zeros
  EXPECT_EQ(TextAt(Tail, 4, 16), std::string(16, '\0'));
  EXPECT_EQ(U32At(Tail, 4 + 16), 2u);
  EXPECT_EQ(TextAt(Tail, 4 + 32, 14), "after end mark");
  // the builder does not read its own raw bytes: both chunks are listed
  EXPECT_EQ(Archive.DataScanEntries().size(), 2u);
}

TEST(ArchiveBuilderTest, IndexFileListsChunksAndExtraRecords) {
  TTempFolder Temp("builder-index");
  TArchiveBuilder Archive;
  Archive.AddChunk(0, 100, 1, Bytes("aaaa"));
  // The high part sits above the file number's byte: 0x123456 shifted left by 8, plus file 1,
  // gives 0x12345601.
  Archive.AddChunk(1, 200, 2, Bytes("bb")).FileWordHigh = 0x123456;
  // These two records have no chunk behind them, so the index names places that the data files do
  // not hold.
  Archive.AddIndexRecord({.Ident = 300, .Id = 3, .FileWord = 0, .Offset = 0, .Size = 9});
  Archive.AddIndexRecord({.Ident = 400, .Id = 4, .FileWord = 2, .Offset = 20, .Size = 9});
  Archive.AddChunk(0, 500, 5, Bytes("c")).InIndex = false;
  Archive.WriteRdbFolder(Temp.Path());

  TBytes Index = ReadFileBytes(Temp.File("le.idx"));
  // Two indexed chunks plus two extra records; the chunk with InIndex off is not counted.
  constexpr size_t N = 4;
  ASSERT_EQ(Index.size(),
            kIndexHeaderSize + N * (kIndexIdentRecordSize + kIndexLocationRecordSize));
  EXPECT_EQ(TextAt(Index, 0, 4), "IBDR");
  EXPECT_EQ(U32At(Index, 24), N);
  struct {
    uint32_t Ident, Id, FileWord, Offset, Size;
  } const Expected[N] = {
      {100, 1, 0, 20, 4}, {200, 2, 0x12345601, 20, 2}, {300, 3, 0, 0, 9}, {400, 4, 2, 20, 9}};
  for (size_t i = 0; i < N; ++i) {
    // The index is two arrays, first all ident records and then all location records. Record i of
    // one belongs to record i of the other, so the second array's start depends on N.
    const size_t IdentAt = kIndexHeaderSize + i * kIndexIdentRecordSize;
    const size_t LocationAt =
        kIndexHeaderSize + N * kIndexIdentRecordSize + i * kIndexLocationRecordSize;
    EXPECT_EQ(U32At(Index, IdentAt), Expected[i].Ident) << i;
    EXPECT_EQ(U32At(Index, IdentAt + 4), Expected[i].Id) << i;
    EXPECT_EQ(U32At(Index, LocationAt), Expected[i].FileWord) << i;
    EXPECT_EQ(U32At(Index, LocationAt + 4), Expected[i].Offset) << i;
    EXPECT_EQ(U32At(Index, LocationAt + 8), Expected[i].Size) << i;
  }

  // two data files: the Offset-0 record and the one naming file 2 are skipped
  auto Entries = Archive.IndexScanEntries();
  ASSERT_EQ(Entries.size(), 2u);
  EXPECT_EQ(uint32_t{Entries[0].Ident}, 100u);
  EXPECT_EQ(uint32_t{Entries[1].Ident}, 200u);
  EXPECT_EQ(uint8_t{Entries[1].FileNumber}, 1);
  EXPECT_EQ(Archive.IndexScanEntries(1).size(), 1u);
  EXPECT_EQ(Archive.DataScanEntries().size(), 3u); // the unindexed chunk is in the data file
}

TEST(ArchiveBuilderTest, IndexFileOverridesWriteHostileIndexes) {
  // The count and the magic are replaced in the header only: it claims 1000 records while the size
  // stays that of the single one given.
  TBytes Index = IndexFileBytes({{1, 2, 0, 20, 4}}, 1000, "IBDX");
  EXPECT_EQ(TextAt(Index, 0, 4), "IBDX");
  EXPECT_EQ(U32At(Index, 24), 1000u);
  EXPECT_EQ(Index.size(), kIndexHeaderSize + kIndexIdentRecordSize + kIndexLocationRecordSize);
}

TEST(ArchiveBuilderTest, FileNameTableBytesFollowTheLayout) {
  std::string Long(200, 'n');
  // The last argument overrides the group count, so the table claims 3 groups but holds 2. The
  // second group likewise claims 99 entries and has none.
  TBytes Table = FileNameTableBytes({{10, {{1, "a.tga"}, {2, Long}}}, {11, {}, 99}}, 3);
  EXPECT_EQ(U32At(Table, 12), 3u);
  EXPECT_EQ(U32At(Table, 16), 10u);
  EXPECT_EQ(U32At(Table, 20), 2u);
  EXPECT_EQ(U32At(Table, 24), 1u);
  // Each name is stored as its length and then its characters, without a terminator, so the next
  // entry starts at 32 + 5 = 37.
  EXPECT_EQ(U32At(Table, 28), 5u);
  EXPECT_EQ(TextAt(Table, 32, 5), "a.tga");
  EXPECT_EQ(U32At(Table, 37), 2u);
  EXPECT_EQ(U32At(Table, 41), 200u);
  EXPECT_EQ(TextAt(Table, 45, 200), Long);
  EXPECT_EQ(U32At(Table, 245), 11u);
  EXPECT_EQ(U32At(Table, 249), 99u); // the count override
  EXPECT_EQ(Table.size(), 253u);

  // The stored length can be overridden too: it says 5000, yet only the two characters follow,
  // ending the table at 32 + 2 = 34.
  TBytes Lying = FileNameTableBytes({{10, {{1, "ab", 5000}}}});
  EXPECT_EQ(U32At(Lying, 28), 5000u);
  EXPECT_EQ(Lying.size(), 34u);
}

TEST(ArchiveBuilderTest, TextFilesAndCache) {
  EXPECT_EQ(IdentsListText({{1000010, "Filenames"}, {7, ""}}),
            "[idents]\r\n1000010=Filenames\r\n7=\r\n");
  // General's two keys are given apart, with Window between them, and must come out under one
  // heading; a repeated section would change the expected text.
  EXPECT_EQ(ConfigIniText({{"General", "RdbFolder", "/x/"},
                           {"Window", "State", "2"},
                           {"General", "SortMethod", "-4"}}),
            "[General]\r\nRdbFolder=/x/\r\nSortMethod=-4\r\n\r\n[Window]\r\nState=2\r\n\r\n");

  TChunkEntry Entry = UnprobedEntry(20, 7, 9, 100, 3);
  std::memcpy(Entry.Signature, "OggS", 4);
  TBytes Cache = ChunkCacheBytes({Entry, UnprobedEntry(1, 2, 3, 4, 5)});
  // Entries are 37 bytes each, with no padding and no file header, so the second starts at 37 and
  // its last byte is at 73.
  ASSERT_EQ(Cache.size(), 74u);
  EXPECT_EQ(U32At(Cache, 0), 20u);
  EXPECT_EQ(U32At(Cache, 4), 7u);
  EXPECT_EQ(U32At(Cache, 8), 9u);
  EXPECT_EQ(U32At(Cache, 12), 100u);
  // The first and fourth arguments appear twice, at 0 and 12 and again here as the content's
  // offset and size, because the entry is unprobed.
  EXPECT_EQ(U32At(Cache, 20), 20u);
  EXPECT_EQ(U32At(Cache, 24), 100u);
  EXPECT_EQ(TextAt(Cache, 28, 4), "OggS");
  EXPECT_EQ(Cache[36], 3);
  EXPECT_EQ(U32At(Cache, 37), 1u);
  EXPECT_EQ(Cache[73], 5);
}

namespace {

// A DDS file of the given shape whose level bytes count up, so every byte's place is known.
TBytes SyntheticDds(uint32_t Width, uint32_t Height, uint32_t Levels, const char* FourCC,
                    size_t DataSize) {
  // Header fields not set below stay zero.
  TBytes Dds(128, 0);
  std::memcpy(Dds.data(), "DDS ", 4);
  PutU32LE(Dds.data() + 4, 124);
  PutU32LE(Dds.data() + 8, 0xA1007);
  PutU32LE(Dds.data() + 12, Height);
  PutU32LE(Dds.data() + 16, Width);
  PutU32LE(Dds.data() + 28, Levels);
  // Copies exactly four characters without the terminator, so FourCC must have at least four.
  std::memcpy(Dds.data() + 84, FourCC, 4);
  // Values wrap after 256 bytes, so a byte names its place only in shorter data; the callers use
  // 96 and 56.
  for (size_t i = 0; i < DataSize; ++i)
    Dds.push_back(static_cast<unsigned char>(i));
  return Dds;
}

} // namespace

TEST(ArchiveBuilderTest, FctxPutsTheLargestLevelLast) {
  // 16x8 DXT1 with 4 levels: 64 + 16 + 8 + 8 bytes
  TBytes Dds = SyntheticDds(16, 8, 4, "DXT1", 96);
  TBytes Fctx = FctxFromDds(Dds, "", 5);
  ASSERT_EQ(Fctx.size(), 24u + 5 + 96);
  EXPECT_EQ(TextAt(Fctx, 0, 4), "FCTX");
  EXPECT_EQ(TByteReader(Fctx).U16At(12), 16);
  EXPECT_EQ(TByteReader(Fctx).U16At(14), 8);
  EXPECT_EQ(Fctx[16], 4);
  EXPECT_EQ(TextAt(Fctx, 20, 4), "DXT1");
  // smallest level first: level 3 (source 88..95), 2 (80..87), 1 (64..79), 0 (0..63)
  const size_t Data = 29;
  // Each byte's value is its offset in the source's level data, so 88 here proves that level 3 was
  // moved to the front. Only the levels change order; bytes within a level do not, hence 0 at the
  // start of the last one and 63 at its end.
  EXPECT_EQ(Fctx[Data], 88);
  EXPECT_EQ(Fctx[Data + 8], 80);
  EXPECT_EQ(Fctx[Data + 16], 64);
  EXPECT_EQ(Fctx[Data + 32], 0);
  EXPECT_EQ(Fctx.back(), 63);

  // The given tag replaces the source's FourCC in the head. The levels are 8x8 with 4 blocks, then
  // 4x4, 2x2 and 1x1 with one block each: 56 bytes.
  TBytes Mixd = FctxFromDds(SyntheticDds(8, 8, 4, "ATI1", 32 + 8 + 8 + 8), "MIXD");
  EXPECT_EQ(TextAt(Mixd, 20, 4), "MIXD");
  EXPECT_EQ(Mixd.size(), 24u + 56);
}

TEST(ArchiveBuilderTest, PayloadFilesAreWhatTheirNamesSay) {
  const struct {
    const char* Name;
    std::string Magic;
  } Cases[] = {{kPayloadPng, "\x89PNG"},
               {kPayloadJfif, "\xFF\xD8\xFF\xE0"},
               {kPayloadExif, "\xFF\xD8\xFF\xE1"},
               {kPayloadSmallJpeg, "\xFF\xD8\xFF\xE0"},
               {kPayloadOgg, "OggS"},
               {kPayloadDxt1, "DDS "},
               {kPayloadDxt5, "DDS "},
               {kPayloadAti1, "DDS "}};
  // Four bytes are enough to tell the two JPEG kinds apart, as their fourth byte is E0 or E1.
  for (const auto& Case : Cases)
    EXPECT_EQ(TextAt(TestPayload(Case.Name), 0, 4), Case.Magic) << Case.Name;

  // full mip chains down to 1x1
  const struct {
    const char* Name;
    uint32_t Width, Height, Levels;
    const char* FourCC;
  } Textures[] = {{kPayloadDxt1, 64, 32, 7, "DXT1"},
                  {kPayloadDxt5, 64, 64, 7, "DXT5"},
                  {kPayloadAti1, 32, 32, 6, "ATI1"}};
  for (const auto& Texture : Textures) {
    TDdsInfo Info = ParseDds(TestPayload(Texture.Name));
    EXPECT_EQ(Info.Width, Texture.Width) << Texture.Name;
    EXPECT_EQ(Info.Height, Texture.Height) << Texture.Name;
    // The larger side sets the length of a full chain: 64, 32, 16, 8, 4, 2, 1 makes 7 levels, and
    // 32 makes 6.
    EXPECT_EQ(Info.Levels, Texture.Levels) << Texture.Name;
    EXPECT_EQ(Info.FourCC, Texture.FourCC) << Texture.Name;
    // Everything behind the 128-byte header must be returned as level data, with nothing dropped.
    EXPECT_EQ(Info.LevelData.size() + 128, TestPayload(Texture.Name).size()) << Texture.Name;
  }
}
