#pragma once
// Little-endian integers from bytes: the one way the program reads them, always through a
// bounds-checked span, never through a cast pointer.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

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

  uint8_t ReadU8() { return static_cast<uint8_t>(ReadLE(1)); }
  uint16_t ReadU16LE() { return static_cast<uint16_t>(ReadLE(2)); }
  uint32_t ReadU32LE() { return ReadLE(4); }

  // The same at an explicit position, leaving the reader where it is.
  uint16_t U16At(size_t Position) const { return TByteReader(Data).At(Position).ReadU16LE(); }
  uint32_t U32At(size_t Position) const { return TByteReader(Data).At(Position).ReadU32LE(); }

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
  TByteReader& At(size_t Position) {
    Pos = Position;
    return *this;
  }

  uint32_t ReadLE(size_t Count) {
    if (!Has(Count)) {
      Overran = true;
      Pos = Data.size();
      return 0;
    }
    uint32_t Value = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&Value, Data.data() + Pos, Count); // one load where the host is as the file
    } else {
      for (size_t i = 0; i < Count; ++i)
        Value |= static_cast<uint32_t>(Data[Pos + i]) << (8 * i);
    }
    Pos += Count;
    return Value;
  }

  std::span<const unsigned char> Data;
  size_t Pos = 0;
  bool Overran = false;
};
