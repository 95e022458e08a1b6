#include "RdbFormat.h"

#include "ByteReader.h"

#include <algorithm>

std::optional<uint32_t> DecodeIndexCount(std::span<const unsigned char> Start) {
  if (Start.size() < sizeof kIndexMagic ||
      !std::equal(
          std::begin(kIndexMagic), std::end(kIndexMagic), Start.begin(),
          [](char Letter, unsigned char Byte) { return static_cast<char>(Byte) == Letter; }))
    return std::nullopt;
  // A file that ends inside the count gives the bytes it holds, the rest as zeros.
  unsigned char Header[kIndexTablesPosition] = {};
  std::copy_n(Start.begin(), std::min(Start.size(), sizeof Header), Header);
  TByteReader Reader(Header);
  Reader.Seek(kIndexCountPosition);
  return Reader.ReadU32LE();
}

std::optional<TIndexIdent> DecodeIndexIdent(std::span<const unsigned char> Record) {
  if (Record.size() < kIndexIdentRecord)
    return std::nullopt;
  TByteReader Reader(Record);
  TIndexIdent Ident;
  Ident.Ident = Reader.ReadU32LE();
  Ident.Id = Reader.ReadU32LE();
  return Ident;
}

std::optional<TIndexLocation> DecodeIndexLocation(std::span<const unsigned char> Record) {
  if (Record.size() < kIndexLocationRecord)
    return std::nullopt;
  TByteReader Reader(Record);
  TIndexLocation Location;
  Location.FileNumber = static_cast<uint8_t>(Reader.ReadU32LE());
  Location.Offset = Reader.ReadU32LE();
  Location.Size = Reader.ReadU32LE();
  return Location;
}

std::optional<TChunkHeader> DecodeChunkHeader(std::span<const unsigned char> Bytes) {
  if (Bytes.size() < kChunkHeaderSize)
    return std::nullopt;
  TByteReader Reader(Bytes);
  TChunkHeader Header;
  Header.Ident = Reader.ReadU32LE();
  Header.Id = Reader.ReadU32LE();
  Header.Size = Reader.ReadU32LE();
  Header.Length = Reader.ReadU32LE();
  return Header;
}
