#include "support/QeFuncLib.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

struct TTextToIntCase {
  const char* Text;
  std::optional<int32_t> Expected; // nullopt: not an integer
};

// Decimal text must fit a signed 32-bit value, while hex text may fill all 32 bits and is taken as
// a bit pattern. "$80000008" is 2147483656 unsigned, and less 4294967296 that gives -2147483640. A
// sign is accepted only before decimal digits, and blanks only in front.
const TTextToIntCase TextToIntCases[] = {
    {"42", 42},
    {" 42", 42},
    {"   -7", -7},
    {"+15", 15},
    {"012", 12},
    {"0", 0},
    {"-0", 0},
    {"2147483647", 2147483647},
    {"-2147483648", std::numeric_limits<int32_t>::min()},
    {"0000000000002147483647", 2147483647},
    {"$10", 16},
    {"$ff", 255},
    {"x1F", 31},
    {"X1f", 31},
    {"0x1f", 31},
    {"0X1F", 31},
    {"  $7FFFFFFF", 2147483647},
    {"$FFFFFFFF", -1},
    {"$80000008", -2147483640},
    {"$00000000FFFFFFFF", -1}, // leading zeros are not significant
    // Not integers:
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"42 ", std::nullopt},
    {"\t42", std::nullopt},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"-$10", std::nullopt},
    {"+$10", std::nullopt},
    {"-0x10", std::nullopt},
    {"$", std::nullopt},
    {"0x", std::nullopt},
    {"x", std::nullopt},
    {"-", std::nullopt},
    {"+", std::nullopt},
    {"$1FFFFFFFF", std::nullopt},
    {"$12G", std::nullopt},
    {"1e3", std::nullopt},
    {"abc", std::nullopt},
    {"4 2", std::nullopt},
    {"--1", std::nullopt},
};

} // namespace

TEST(QeFuncLibTest, TextToIntAcceptsExactlyItsSyntax) {
  for (const auto& Case : TextToIntCases) {
    SCOPED_TRACE(std::string("text '") + Case.Text + "'");
    if (Case.Expected) {
      EXPECT_EQ(TextToInt(Case.Text), *Case.Expected);
      // No row expects 7, so a 7 can only be the fallback.
      EXPECT_EQ(TextToIntDef(Case.Text, 7), *Case.Expected);
    } else {
      EXPECT_THROW(TextToInt(Case.Text), EConvertError);
      EXPECT_EQ(TextToIntDef(Case.Text, 7), 7);
    }
  }
}

TEST(QeFuncLibTest, TextToIntErrorNamesTheWholeText) {
  for (const char* Text : {"42 ", "", "-$10"}) {
    try {
      TextToInt(Text);
      // Reached only if nothing was thrown. It records a failure without leaving the test, so the
      // other texts are still tried.
      ADD_FAILURE() << "no error for '" << Text << "'";
    } catch (const EConvertError& Error) {
      EXPECT_EQ(std::string(Error.what()),
                std::string("'") + Text + "' is not a valid integer value");
    }
  }
}

TEST(QeFuncLibTest, IntToStrPad) {
  struct TCase {
    uint8_t Digits;
    char Fill;
    int64_t Value;
    const char* Expected;
  };
  // Digits is a minimum that does not count the sign, and the fill goes between sign and number:
  // -5 with 2 digits gives "-05". Longer numbers are never cut. The smallest int64_t is included
  // because its magnitude does not fit in an int64_t.
  const TCase Cases[] = {
      {2, '0', 7, "07"},
      {2, '0', 12, "12"},
      {2, '0', 123, "123"},
      {3, '0', 5, "005"},
      {2, '0', -5, "-05"},
      {3, '0', -5, "-005"},
      {0, '0', -5, "-5"},
      {4, ' ', 42, "  42"},
      {4, ' ', -42, "-  42"},
      {2, '0', 0, "00"},
      {2, '0', 255, "255"},
      {3, '0', -12, "-012"},
      {0, '0', 0, "0"},
      {2, '0', std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {21, '0', std::numeric_limits<int64_t>::max(), "009223372036854775807"},
      {255, 'x', 1, nullptr}, // 254 fill characters, then "1"
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(testing::Message() << "digits " << int{Case.Digits} << " value " << Case.Value);
    // A null Expected marks the row whose text is too long to write out: 254 fill characters and
    // one digit make 255, the largest count a uint8_t can hold.
    std::string Expected = Case.Expected ? Case.Expected : std::string(254, 'x') + "1";
    EXPECT_EQ(IntToStrPad(Case.Digits, Case.Fill, Case.Value), Expected);
  }
}

TEST(QeFuncLibTest, RepeatCharAndPickInt) {
  EXPECT_EQ(RepeatChar('a', 3), "aaa");
  EXPECT_EQ(RepeatChar('a', 0), "");
  // A negative count behaves like zero.
  EXPECT_EQ(RepeatChar('a', -3), "");
  EXPECT_EQ(PickInt(1, 2, false), 1);
  EXPECT_EQ(PickInt(1, 2, true), 2);
}

TEST(QeFuncLibTest, SplitStringKeepsEveryPiece) {
  struct TCase {
    const char* Text;
    TStrList Pieces;
  };
  // Text with n commas gives n + 1 pieces, empty ones included, so "Tahoma,8," ends in an empty
  // third piece. Empty text is the exception and gives no piece at all. Blanks around a piece are
  // kept.
  const TCase Cases[] = {
      {"", {}},
      {"Courier New,10", {"Courier New", "10"}},
      {"Tahoma,8,bi,$0000FF", {"Tahoma", "8", "bi", "$0000FF"}},
      {"Tahoma,8,", {"Tahoma", "8", ""}},
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {",", {"", ""}},
      {" a , b", {" a ", " b"}},
      {"no delimiter", {"no delimiter"}},
      {"trailing blank ", {"trailing blank "}},
  };
  const TCharSet Comma = MakeCharSet(",");
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::string("text '") + Case.Text + "'");
    EXPECT_EQ(SplitString(Case.Text, Comma), Case.Pieces);
  }
  // A blank in the set still never ends up in the last piece nor adds one.
  EXPECT_EQ(SplitString("a b", MakeCharSet(", ")), (TStrList{"a", "b"}));
  // The empty piece after the last delimiter is kept with this larger set too.
  EXPECT_EQ(SplitString("a,", MakeCharSet(", ")), (TStrList{"a", ""}));
}

TEST(QeFuncLibTest, IntToHex) {
  // The second argument is a minimum width: 0x8000000D keeps its eight digits although six were
  // asked for, and zero still prints one digit at width 0.
  EXPECT_EQ(IntToHex(255, 6), "0000FF");
  EXPECT_EQ(IntToHex(0x8000000Du, 6), "8000000D");
  EXPECT_EQ(IntToHex(0, 0), "0");
  EXPECT_EQ(IntToHex(0xABCu, 2), "ABC");
}

TEST(GroupThousands, GroupsByThreesWithTheGivenSeparator) {
  struct Case {
    uint64_t Value;
    const char* Separator;
    const char* Text;
  };
  // 5000000000 needs more than 32 bits. Its separator is the two-byte UTF-8 no-break space,
  // showing that a separator is a string and not one char. That literal is written in pieces
  // because a hex escape takes in all hex digits that follow, so "\xA0" directly before "000"
  // would become one escape.
  const Case Cases[] = {
      {0, ",", "0"},
      {999, ",", "999"},
      {1000, ",", "1,000"},
      {123456, ",", "123,456"},
      {1234567, ".", "1.234.567"},
      {4294967295u, ",", "4,294,967,295"},
      {5000000000u, "\xC2\xA0",
       "5\xC2\xA0"
       "000\xC2\xA0"
       "000\xC2\xA0"
       "000"},
      {1234567, "", "1234567"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(GroupThousands(C.Value, C.Separator), C.Text) << C.Value;
}
