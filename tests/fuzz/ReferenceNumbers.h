#pragma once
// The settings' integer syntax read a second way, for harnesses to hold TextToInt against:
// leading spaces, then "$", "x", "X", "0x" or "0X" and at most eight significant hexadecimal
// digits (the 32-bit pattern), or an optional sign and decimal digits within the range of an
// int32; nothing may follow.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

inline std::string_view WithoutLeadingZeros(std::string_view Digits) {
  while (Digits.size() > 1 && Digits.front() == '0')
    Digits.remove_prefix(1);
  return Digits;
}

inline std::optional<int32_t> ReferenceParseInt(std::string_view Text) {
  while (!Text.empty() && Text.front() == ' ')
    Text.remove_prefix(1);
  if (Text.empty())
    return std::nullopt;
  std::string_view Hex;
  bool IsHex = true;
  if (Text.front() == '$' || Text.front() == 'x' || Text.front() == 'X')
    Hex = Text.substr(1);
  else if (Text.size() >= 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))
    Hex = Text.substr(2);
  else
    IsHex = false;

  if (IsHex) {
    if (Hex.empty() || Hex.find_first_not_of("0123456789abcdefABCDEF") != Hex.npos)
      return std::nullopt;
    Hex = WithoutLeadingZeros(Hex);
    if (Hex.size() > 8)
      return std::nullopt;
    uint32_t Value = 0;
    std::from_chars(Hex.data(), Hex.data() + Hex.size(), Value, 16);
    return static_cast<int32_t>(Value);
  }

  bool Negative = false;
  if (Text.front() == '+' || Text.front() == '-') {
    Negative = Text.front() == '-';
    Text.remove_prefix(1);
  }
  if (Text.empty() || Text.find_first_not_of("0123456789") != Text.npos)
    return std::nullopt;
  Text = WithoutLeadingZeros(Text);
  if (Text.size() > 10)
    return std::nullopt;
  int64_t Value = 0;
  std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  Value = Negative ? -Value : Value;
  if (Value < INT32_MIN || Value > INT32_MAX)
    return std::nullopt;
  return static_cast<int32_t>(Value);
}
