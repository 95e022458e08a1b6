#pragma once
// The hex view's rows: an offset, sixteen bytes in hex and the same bytes as text. The view
// asks for the rows on screen only, so a chunk of any size costs what a screenful does.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

constexpr uint64_t kHexBytesPerRow = 16;

// Rows of a chunk of Size bytes: the last one may be short.
inline uint64_t HexRowCount(uint64_t Size) {
  return (Size + kHexBytesPerRow - 1) / kHexBytesPerRow;
}

// Where each part of a row's text starts, in characters.
constexpr int kHexColumn = 10;  // after "0000ABCD" and two spaces
constexpr int kTextColumn = 60; // after 16 "XX " groups, an extra space after the eighth, a space
constexpr int kHexRowLength = 76;

// "00000010  48 65 6C 6C 6F 0D 0A 00  41 42 43 44 45 46 47 48  Hello...ABCDEFGH": the row at
// Offset with its bytes (at most 16); a short row keeps the text column in its place. Bytes
// below 32 and from 127 show as '.' in the text.
std::string HexRowText(uint64_t Offset, std::span<const unsigned char> Bytes);

// The character column of byte Index (0 to 15) of a row, in the hex part and in the text part.
inline int HexColumnOf(int Index) {
  return kHexColumn + Index * 3 + (Index >= 8 ? 1 : 0);
}
inline int TextColumnOf(int Index) {
  return kTextColumn + Index;
}

// Bytes as "48 65 6C", for the clipboard.
std::string HexBytesText(std::span<const unsigned char> Bytes);

// An offset typed by a user: decimal, or hexadecimal after "$", "0x" or "h" at the end.
std::optional<uint64_t> ParseOffset(std::string_view Text);
