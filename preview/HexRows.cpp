/*
 * Turns bytes into hex view rows and clipboard text, and typed offsets back into numbers. The row
 * is laid out on a line of blanks at the columns the header computes, so short rows need no
 * padding of their own.
 */
#include "preview/HexRows.h"

#include <charconv>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Fills from the last digit back, so 0x1F in 4 digits gives "001F"; higher digits are dropped.
void PutHex(std::string& Out, size_t At, uint64_t Value, int Digits) {
  for (int i = Digits - 1; i >= 0; --i) {
    Out[At + static_cast<size_t>(i)] = kHexDigits[Value & 0xF];
    Value >>= 4;
  }
}

} // namespace

std::string HexRowText(uint64_t Offset, std::span<const unsigned char> Bytes) {
  std::string Row(kHexRowLength, ' ');
  PutHex(Row, 0, Offset, 8); // chunks are smaller than 4 GiB
  const size_t Count = std::min<size_t>(Bytes.size(), kHexBytesPerRow);
  for (size_t i = 0; i < Count; ++i) {
    const unsigned char Byte = Bytes[i];
    PutHex(Row, static_cast<size_t>(HexColumnOf(static_cast<int>(i))), Byte, 2);
    Row[static_cast<size_t>(TextColumnOf(static_cast<int>(i)))] =
        Byte < 32 || Byte >= 127 ? '.' : static_cast<char>(Byte);
  }
  // Trims unused text cells: 3 bytes leave 63 characters.
  Row.resize(static_cast<size_t>(TextColumnOf(static_cast<int>(Count))));
  return Row;
}

std::string HexBytesText(std::span<const unsigned char> Bytes) {
  std::string Text;
  Text.reserve(Bytes.size() * 3);
  for (unsigned char Byte : Bytes) {
    if (!Text.empty())
      Text += ' ';
    Text += kHexDigits[Byte >> 4];
    Text += kHexDigits[Byte & 0xF];
  }
  return Text;
}

std::optional<uint64_t> ParseOffset(std::string_view Text) {
  while (!Text.empty() && Text.front() == ' ')
    Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == ' ')
    Text.remove_suffix(1);
  int Base = 10;
  // Only one marker is taken off, so "0x1Fh" fails on its leftover "h".
  if (Text.starts_with('$')) {
    Base = 16;
    Text.remove_prefix(1);
  } else if (Text.starts_with("0x") || Text.starts_with("0X")) {
    Base = 16;
    Text.remove_prefix(2);
  } else if (Text.ends_with('h') || Text.ends_with('H')) {
    Base = 16;
    Text.remove_suffix(1);
  }
  uint64_t Value = 0;
  const auto [End, Failure] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
  // The whole text must be digits of the base: "1F" without a marker stops at "F", and a value
  // past 64 bits is refused.
  if (Text.empty() || Failure != std::errc() || End != Text.data() + Text.size())
    return std::nullopt;
  return Value;
}
