#include "support/ByteReader.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ByteReader, ReadsLittleEndianFieldsInOrder) {
  const std::vector<unsigned char> Bytes = {0xFF, 0xD8, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x34, 0x12};
  TByteReader Reader(Bytes);
  EXPECT_EQ(Reader.ReadU8(), 0xFFu);
  EXPECT_EQ(Reader.ReadU16LE(), 0xFFD8u);
  EXPECT_EQ(Reader.ReadU32LE(), 1u);
  EXPECT_EQ(Reader.ReadU16LE(), 0x1234u);
  EXPECT_EQ(Reader.Remaining(), 0u);
  EXPECT_FALSE(Reader.Overrun());
  // At an explicit position, the reader stays where it is.
  EXPECT_EQ(Reader.U32At(0), 0x01FFD8FFu);
  EXPECT_EQ(Reader.U16At(7), 0x1234u);
  EXPECT_EQ(Reader.Position(), Bytes.size());
}

TEST(ByteReader, AShortFieldReadsAsZeroAndStopsTheReader) {
  const std::vector<unsigned char> Bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  struct TCase {
    size_t At;
    int Width; // bytes of the field
  };
  for (const TCase Case : {TCase{3, 4}, TCase{6, 4}, TCase{5, 2}, TCase{6, 1}, TCase{100, 4}}) {
    SCOPED_TRACE(testing::Message() << "a " << Case.Width << "-byte field at " << Case.At);
    TByteReader Reader(Bytes);
    Reader.Seek(Case.At);
    const uint32_t Value = Case.Width == 4   ? Reader.ReadU32LE()
                           : Case.Width == 2 ? Reader.ReadU16LE()
                                             : Reader.ReadU8();
    EXPECT_EQ(Value, 0u); // none of its bytes, not the part that is there
    EXPECT_TRUE(Reader.Overrun());
    EXPECT_EQ(Reader.Remaining(), 0u);
    EXPECT_EQ(Reader.ReadU8(), 0u); // and nothing after it either
  }
  TByteReader Reader(Bytes);
  EXPECT_EQ(Reader.U32At(3), 0u);
  EXPECT_FALSE(Reader.Overrun()); // a look at a position does not mark the reader
  EXPECT_EQ(Reader.U32At(2), 0x06050403u);
}

TEST(ByteReader, BytesComeWholeOrNotAtAll) {
  const std::vector<unsigned char> Bytes = {'a', 'b', 'c', 'd', 'e'};
  TByteReader Reader(Bytes);
  const auto Piece = Reader.ReadBytes(3);
  ASSERT_EQ(Piece.size(), 3u);
  EXPECT_EQ(Piece[2], 'c');
  EXPECT_TRUE(Reader.ReadBytes(0).empty());
  EXPECT_FALSE(Reader.Overrun());
  EXPECT_TRUE(Reader.ReadBytes(3).empty()); // two are left
  EXPECT_TRUE(Reader.Overrun());
  EXPECT_EQ(Reader.Position(), Bytes.size());
}
