#include "support/QeFont.h"

#include <gtest/gtest.h>

namespace {

// The defaults match what the reader is expected to leave for absent fields, so a table row names
// only what its text sets.
TFontSpec Font(std::string Name, int32_t Size, std::string Styles = "",
               uint32_t Color = kClWindowText) {
  TFontSpec F;
  F.Name = std::move(Name);
  F.Size = Size;
  // Styles is searched letter by letter, so "ib" and "bi" build the same spec. The writer test
  // relies on this to show that the output order is fixed.
  F.Bold = Styles.find('b') != std::string::npos;
  F.Italic = Styles.find('i') != std::string::npos;
  F.Underline = Styles.find('u') != std::string::npos;
  F.StrikeOut = Styles.find('s') != std::string::npos;
  F.Color = Color;
  return F;
}

TEST(FontToString, WritesFieldsInOrderWithOptionalColour) {
  EXPECT_EQ(FontToString(Font("Courier New", 10, "", 0x303030), true), "Courier New,10,,$303030");
  EXPECT_EQ(FontToString(Font("Tahoma", 8, "ib"), false), "Tahoma,8,bi");
  EXPECT_EQ(FontToString(Font("Courier New", 10), false), "Courier New,10,");
  EXPECT_EQ(FontToString(Font("Arial", 9, "su"), true), "Arial,9,us,$80000008");
  EXPECT_EQ(FontToString(Font("Arial", 9, "bius", 0xFF), true), "Arial,9,bius,$0000FF");
}

struct TReadCase {
  const char* Text;
  TFontSpec Expected;
};

TEST(StringToFont, ReadsEachFieldAndStopsQuietlyAtABadNumber) {
  // Fields before a bad number are kept and later ones stay at their defaults: "Tahoma,9 ,b,$FF"
  // fails at "9 ", so size 8, no bold and the default colour remain.
  const TReadCase Cases[] = {
      {"", Font("Tahoma", 8)},
      {"Courier New,10", Font("Courier New", 10)},
      {",12", Font("Tahoma", 12)},
      {"Verdana,9,BIus", Font("Verdana", 9, "us")},
      {"Tahoma, 9", Font("Tahoma", 9)},
      {"Tahoma,9 ,b,$FF", Font("Tahoma", 8)},
      {"Arial,big,b,$FF", Font("Arial", 8)},
      {"Arial,12,b,red", Font("Arial", 12, "b")},
      {"Arial,12,xbbx,$0000FF", Font("Arial", 12, "b", 0xFF)},
      {"Arial,12,,255,ignored,too", Font("Arial", 12, "", 255)},
      {"Arial,12,,0x10", Font("Arial", 12, "", 16)},
      {"Arial,12,,$80000008", Font("Arial", 12)},
      {"A,B Sans,10", Font("A", 8)}, // the comma cuts the face; "B Sans" is no size
  };
  for (const TReadCase& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    EXPECT_EQ(StringToFont(Case.Text), Case.Expected);
  }
}

TEST(StringToFont, ReadsBackWhatFontToStringWrote) {
  // These include a negative size, a zero colour and a colour with the top bit set.
  const TFontSpec Fonts[] = {Font("Courier New", 10, "", 0x303030), Font("Tahoma", 8, "bius", 0),
                             Font("Lucida Sans Typewriter", 72, "i", 0x8000000D),
                             Font("X", -11, "s", 0xFFFFFF)};
  for (const TFontSpec& F : Fonts) {
    SCOPED_TRACE(FontToString(F, true));
    EXPECT_EQ(StringToFont(FontToString(F, true)), F);
  }
}

} // namespace
