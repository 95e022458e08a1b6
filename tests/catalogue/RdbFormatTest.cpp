// The record decoders on their own: bytes in, fields out, nothing read past the span.

#include "catalogue/RdbFormat.h"
#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

#include <span>

namespace {

// The result is a view into the caller's bytes, so they must outlive it, and Count may not exceed
// their number. A Count of 0 gives an empty span.
std::span<const unsigned char> First(const TBytes& Bytes, size_t Count) {
  return std::span<const unsigned char>(Bytes).first(Count);
}

} // namespace

TEST(RdbFormat, AChunkHeaderIsFourLittleEndianWordsInOrder) {
  // Sixteen different values, so that a swapped field or a wrong byte order shows: the first four,
  // 01 02 03 04, read lowest byte first, give 0x04030201.
  const TBytes Bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                        0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
  const auto Header = DecodeChunkHeader(Bytes);
  ASSERT_TRUE(Header.has_value());
  EXPECT_EQ(Header->Ident, 0x04030201u);
  EXPECT_EQ(Header->Id, 0x08070605u);
  EXPECT_EQ(Header->Size, 0x0C0B0A09u);
  EXPECT_EQ(Header->Length, 0x100F0E0Du);
  EXPECT_FALSE(Header->EndsFile());

  // The builder's header, with the chunk's first bytes behind it: those are not the header's.
  TBytes Built = ChunkHeaderBytes(0xFFFFFFFF, 7, 0, 0x80000000);
  AppendText(Built, "OggS");
  const auto Last = DecodeChunkHeader(Built);
  ASSERT_TRUE(Last.has_value());
  EXPECT_EQ(Last->Ident, 0xFFFFFFFFu);
  EXPECT_EQ(Last->Id, 7u);
  // The top bit is set to check that the word stays unsigned. EndsFile goes by Size, so this large
  // Length has no part in it.
  EXPECT_EQ(Last->Length, 0x80000000u);
  EXPECT_TRUE(Last->EndsFile()); // a Size of 0
}

TEST(RdbFormat, AShortSpanIsNoRecord) {
  const TBytes Header = ChunkHeaderBytes(1, 2, 3, 4);
  TBytes Location(kIndexLocationRecord, 0xAB);
  // The loops run from the empty span to one byte short of a whole record, so each incomplete
  // length must be refused instead of giving partly filled fields.
  for (size_t Count = 0; Count < kChunkHeaderSize; ++Count)
    EXPECT_FALSE(DecodeChunkHeader(First(Header, Count)).has_value()) << Count << " bytes";
  // The chunk header's bytes serve as index data here, because only the length of the span matters
  // to this check.
  for (size_t Count = 0; Count < kIndexIdentRecord; ++Count)
    EXPECT_FALSE(DecodeIndexIdent(First(Header, Count)).has_value()) << Count << " bytes";
  for (size_t Count = 0; Count < kIndexLocationRecord; ++Count)
    EXPECT_FALSE(DecodeIndexLocation(First(Location, Count)).has_value()) << Count << " bytes";
  // A whole record of 0xAB bytes is accepted: the decoder judges the length and leaves the
  // plausibility of the values to its caller.
  EXPECT_TRUE(DecodeIndexLocation(Location).has_value());
}

TEST(RdbFormat, IndexRecordsGiveTheirFieldsAndIgnoreTheUnusedBytes) {
  const std::vector<TIndexRecord> Records = {{0x11223344, 9, 0xFFFFFF02, 0x1000, 77}};
  const TBytes Index = IndexFileBytes(Records);
  const auto Ident = DecodeIndexIdent(
      std::span<const unsigned char>(Index).subspan(kIndexTablesPosition, kIndexIdentRecord));
  ASSERT_TRUE(Ident.has_value());
  EXPECT_EQ(Ident->Ident, 0x11223344u);
  EXPECT_EQ(Ident->Id, 9u);

  // The location table follows the whole ident table. With a single record that is one
  // kIndexIdentRecord further on; more records would move it by one such size each.
  const size_t LocationTable = kIndexTablesPosition + kIndexIdentRecord;
  // A copy, so that the bytes behind the fields can be overwritten without touching Index.
  TBytes Location(Index.begin() + LocationTable,
                  Index.begin() + LocationTable + kIndexLocationRecord);
  // File word, offset and size fill the first 12 bytes. If the decoder took anything from behind
  // them, the 0xEE bytes would show in the fields checked below.
  std::fill(Location.begin() + 12, Location.end(), 0xEE); // the 32 bytes not read
  const auto Decoded = DecodeIndexLocation(Location);
  ASSERT_TRUE(Decoded.has_value());
  EXPECT_EQ(Decoded->FileNumber, 2); // the upper 24 bits of the file word are not used
  EXPECT_EQ(Decoded->Offset, 0x1000u);
  EXPECT_EQ(Decoded->Size, 77u);
}

TEST(RdbFormat, TheIndexCountNeedsTheMagicAndTakesWhatTheFileHolds) {
  // The count given is far above the one record present, so the decoder must return the number as
  // stored, without comparing it with the tables.
  const TBytes Index = IndexFileBytes({{1, 1, 0, 4, 4}}, 0x01020304);
  struct TCase {
    const char* What;
    TBytes Start;
    std::optional<uint32_t> Count;
  };
  // The count is stored lowest byte first behind the first 24 bytes. A start of 26 bytes holds
  // only its 04 and 03, and the missing upper bytes count as zero, giving 0x0304. With the magic
  // alone the count is 0, which differs from nullopt, the answer when the magic is cut short or
  // wrong.
  const TCase Cases[] = {
      {"whole header", TBytes(Index.begin(), Index.begin() + kIndexTablesPosition), 0x01020304},
      {"ends inside the count", TBytes(Index.begin(), Index.begin() + 26), 0x0304},
      {"only the magic", Bytes("IBDR"), 0},
      {"three letters of it", Bytes("IBD"), std::nullopt},
      {"empty", TBytes{}, std::nullopt},
      {"foreign", IndexFileBytes({}, 5, "RDB0"), std::nullopt},
      {"lower case", IndexFileBytes({}, 5, "ibdr"), std::nullopt},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(DecodeIndexCount(Case.Start), Case.Count) << Case.What;
}
