// The hex view's rows and the offsets a user types.

#include "preview/HexRows.h"

#include <gtest/gtest.h>

#include <vector>

TEST(HexRows, FullAndShortRowsKeepTheirColumns) {
  // The 17th byte, x, is one more than a row holds and must not show up in the row text.
  const std::vector<unsigned char> Bytes{'H', 'e',  'l',  'l', 'o', 0x0D, 0x0A, 0x00, 'A',
                                         'B', 0x7F, 0xFF, 'E', 'F', 'G',  'H',  'x'};
  EXPECT_EQ(HexRowText(0x10, Bytes),
            "00000010  48 65 6C 6C 6F 0D 0A 00  41 42 7F FF 45 46 47 48  Hello...AB..EFGH");
  // A chunk that ends mid-row: the text stays in its column.
  EXPECT_EQ(HexRowText(0xFFFFFFF0, std::span(Bytes).first(3)),
            "FFFFFFF0  48 65 6C                                          Hel");
  // An empty row is still padded up to the text column, with just the offset filled in.
  EXPECT_EQ(HexRowText(0, {}), std::string(kTextColumn, ' ').replace(0, 8, "00000000"));
  EXPECT_EQ(HexRowCount(0), 0u);
  EXPECT_EQ(HexRowCount(16), 1u);
  EXPECT_EQ(HexRowCount(17), 2u);
  // 256 MiB at 16 bytes a row: 268435456 / 16 = 16777216.
  EXPECT_EQ(HexRowCount(256ull << 20), 16777216u);
  EXPECT_EQ(HexBytesText(std::span(Bytes).first(3)), "48 65 6C");
  EXPECT_EQ(HexBytesText({}), "");
}

// Hex needs a marker, either $ or 0x in front or h behind, so 12ab is refused rather than guessed
// to be hex. Blanks around the number are ignored. A lone $ has no digits, and the twenty nines
// exceed the 64-bit maximum of about 1.8e19, so both give nullopt instead of zero or a wrapped
// value.
TEST(HexRows, OffsetsAreDecimalOrHex) {
  const struct {
    const char* Text;
    std::optional<uint64_t> Offset;
  } Cases[] = {
      {"4096", 4096},
      {" $1000 ", 4096},
      {"0x1000", 4096},
      {"1000h", 4096},
      {"0", 0},
      {"", std::nullopt},
      {"$", std::nullopt},
      {"12ab", std::nullopt},
      {"-5", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(ParseOffset(Case.Text), Case.Offset) << Case.Text;
}
