/*
 * Converts integers to and from text and splits text at delimiter characters, keeping no state
 * between calls. TextToInt and TextToIntDef share one parser, which chooses hexadecimal or decimal
 * by the prefix and returns an empty optional for bad text; the first turns that into an
 * exception, the second into the caller's default. SplitString takes its delimiters as a set,
 * which MakeCharSet builds from a string.
 */
#include "support/QeFuncLib.h"

#include <charconv>
#include <cstdio>
#include <optional>

namespace {

int HexDigitValue(char C) {
  if (C >= '0' && C <= '9')
    return C - '0';
  if (C >= 'a' && C <= 'f')
    return C - 'a' + 10;
  if (C >= 'A' && C <= 'F')
    return C - 'A' + 10;
  return -1;
}

// Hexadecimal digits from Pos to the end: at most eight significant ones, taken as 32 bits.
std::optional<int32_t> ParseHexDigits(const std::string& Text, size_t Pos) {
  if (Pos >= Text.size())
    return std::nullopt;
  uint32_t Value = 0;
  int Significant = 0;
  for (; Pos < Text.size(); ++Pos) {
    int Digit = HexDigitValue(Text[Pos]);
    if (Digit < 0)
      return std::nullopt;
    // Leading zeros do not count, so "$0000000001" is 1, while a ninth significant digit is
    // refused before the shift could push out the top one.
    if (Significant > 0 || Digit != 0)
      ++Significant;
    if (Significant > 8)
      return std::nullopt;
    Value = (Value << 4) | static_cast<uint32_t>(Digit);
  }
  // The bit pattern is kept, so "$FFFFFFFF" gives -1.
  return static_cast<int32_t>(Value);
}

// An optional sign, then decimal digits from Pos to the end, within the range of an i32.
std::optional<int32_t> ParseDecimal(const std::string& Text, size_t Pos) {
  bool Negative = false;
  if (Pos < Text.size() && (Text[Pos] == '-' || Text[Pos] == '+')) {
    Negative = (Text[Pos] == '-');
    ++Pos;
  }
  if (Pos >= Text.size())
    return std::nullopt;
  const uint64_t Limit = Negative ? 2147483648u : 2147483647u;
  uint64_t Magnitude = 0;
  for (; Pos < Text.size(); ++Pos) {
    char C = Text[Pos];
    if (C < '0' || C > '9')
      return std::nullopt;
    Magnitude = Magnitude * 10 + static_cast<uint64_t>(C - '0');
    // Checking after each digit keeps Magnitude far below 64-bit overflow, however long the text.
    if (Magnitude > Limit)
      return std::nullopt;
  }
  return Negative ? static_cast<int32_t>(-static_cast<int64_t>(Magnitude))
                  : static_cast<int32_t>(Magnitude);
}

// Leading spaces are skipped, but trailing ones fail as digits. A sign is accepted only before
// decimal digits, so "-$10" is refused.
std::optional<int32_t> ParseInt(const std::string& Text) {
  size_t Pos = Text.find_first_not_of(' ');
  if (Pos == std::string::npos)
    return std::nullopt;
  char First = Text[Pos];
  if (First == '$' || First == 'x' || First == 'X')
    return ParseHexDigits(Text, Pos + 1);
  if (First == '0' && Pos + 1 < Text.size() && (Text[Pos + 1] == 'x' || Text[Pos + 1] == 'X'))
    return ParseHexDigits(Text, Pos + 2);
  return ParseDecimal(Text, Pos);
}

} // namespace

int32_t PickInt(int32_t A, int32_t B, bool Flag) {
  return Flag ? B : A;
}

std::string RepeatChar(char C, int32_t Copies) {
  return Copies > 0 ? std::string(static_cast<size_t>(Copies), C) : std::string();
}

// Digits does not count the minus sign, and the fill goes after it: 4, '0' and -42 give "-0042".
std::string IntToStrPad(uint8_t Digits, char Fill, int64_t Value) {
  std::string Text = std::to_string(Value);
  if (Value < 0) {
    int32_t Missing = int32_t{Digits} - static_cast<int32_t>(Text.size()) + 1;
    Text.insert(1, RepeatChar(Fill, Missing));
  } else {
    int32_t Missing = int32_t{Digits} - static_cast<int32_t>(Text.size());
    Text.insert(0, RepeatChar(Fill, Missing));
  }
  return Text;
}

// Empty text gives no pieces, yet neighbouring or trailing delimiters give empty ones: "a,,b,"
// splits at commas into "a", "", "b" and "".
TStrList SplitString(const std::string& Text, const TCharSet& Delimiters) {
  TStrList Pieces;
  if (Text.empty())
    return Pieces;
  // The end of the text closes the last piece just as a delimiter would.
  size_t Start = 0;
  for (size_t i = 0; i <= Text.size(); ++i) {
    if (i == Text.size() || Delimiters.test(static_cast<unsigned char>(Text[i]))) {
      Pieces.push_back(Text.substr(Start, i - Start));
      Start = i + 1;
    }
  }
  return Pieces;
}

TCharSet MakeCharSet(const std::string& Chars) {
  TCharSet Set;
  for (char C : Chars)
    Set.set(static_cast<unsigned char>(C));
  return Set;
}

int32_t TextToInt(const std::string& Text) {
  if (auto Value = ParseInt(Text))
    return *Value;
  throw EConvertError("'" + Text + "' is not a valid integer value");
}

int32_t TextToIntDef(const std::string& Text, int32_t Default) {
  return ParseInt(Text).value_or(Default);
}

std::string GroupThousands(uint64_t Value, const std::string& Separator) {
  // The largest uint64_t has 20 digits; to_chars adds no NUL, so Count marks the end.
  char Digits[20];
  const size_t Count =
      static_cast<size_t>(std::to_chars(Digits, Digits + sizeof Digits, Value).ptr - Digits);
  std::string Text;
  for (size_t i = 0; i < Count; ++i) {
    // With 1234567, Count is 7, so separators go before indexes 1 and 4: 1,234,567.
    if (i > 0 && (Count - i) % 3 == 0)
      Text += Separator;
    Text += Digits[i];
  }
  return Text;
}

std::string IntToHex(uint32_t Value, int MinDigits) {
  // Eight digits for 32 bits, plus the NUL.
  char Digits[9];
  std::snprintf(Digits, sizeof Digits, "%X", Value);
  std::string Text = Digits;
  if (MinDigits > static_cast<int>(Text.size()))
    Text.insert(0, static_cast<size_t>(MinDigits) - Text.size(), '0');
  return Text;
}
