#pragma once
// Little-endian integers from bytes, bounds-checked: never through a cast pointer.

#include <cstddef>
#include <cstdint>
#include <span>

inline uint32_t GetU32LE(const unsigned char* Bytes) {
  return static_cast<uint32_t>(Bytes[0]) | static_cast<uint32_t>(Bytes[1]) << 8 |
         static_cast<uint32_t>(Bytes[2]) << 16 | static_cast<uint32_t>(Bytes[3]) << 24;
}

inline uint16_t GetU16LE(const unsigned char* Bytes) {
  return static_cast<uint16_t>(Bytes[0] | Bytes[1] << 8);
}

inline void PutU32LE(unsigned char* Bytes, uint32_t Value) {
  for (int i = 0; i < 4; ++i)
    Bytes[i] = static_cast<unsigned char>(Value >> (8 * i));
}

// Reads forward through a byte span. A read past the end yields zero for the missing bytes
// and marks the reader as overrun, so parsers can stop at the first short field.
class TByteReader {
public:
  explicit TByteReader(std::span<const unsigned char> Bytes) : Data(Bytes) {}

  size_t Position() const { return Pos; }
  size_t Remaining() const { return Pos < Data.size() ? Data.size() - Pos : 0; }
  bool Overrun() const { return Overran; }
  void Seek(size_t Position) { Pos = Position; }

  bool Has(uint64_t Count) const { return Count <= Remaining(); }

  uint32_t ReadU32LE() {
    if (!Has(4)) {
      Overran = true;
      Pos = Data.size();
      return 0;
    }
    uint32_t Value = GetU32LE(Data.data() + Pos);
    Pos += 4;
    return Value;
  }

  // Count bytes at the current position, or an empty span (and overrun) when they are not there.
  std::span<const unsigned char> ReadBytes(uint64_t Count) {
    if (!Has(Count)) {
      Overran = true;
      Pos = Data.size();
      return {};
    }
    auto Piece = Data.subspan(Pos, static_cast<size_t>(Count));
    Pos += static_cast<size_t>(Count);
    return Piece;
  }

private:
  std::span<const unsigned char> Data;
  size_t Pos = 0;
  bool Overran = false;
};
