#pragma once
// The archive's two formats, record by record: the index le.idx and a data file's chunk
// headers. Each decoder reads one record from a span of bytes and never past its end; the
// scans loop over what these give (inline: they run once per record of a full archive).
//
// le.idx (little-endian): "IBDR", 20 bytes not read, u32 N at 24, then the ident table (N
// records of 8 bytes: Ident, Id) and the location table (N records of 44 bytes: file word whose
// low byte is the data file number, Offset, Size, 32 bytes not read). Record i of both tables
// describes one chunk.
//
// A data file (little-endian): "RDB0", then chunk after chunk, each a 16-byte header (Ident,
// Id, Size, Length) followed by Length bytes that hold the chunk's Size data bytes. The next
// header starts Length bytes after the end of this one; a Size of 0 ends the chunks of the file.

#include "support/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

constexpr char kIndexFileName[] = "le.idx";
constexpr char kIndexMagic[4] = {'I', 'B', 'D', 'R'};
constexpr uint64_t kIndexCountPosition = 24;
constexpr uint64_t kIndexTablesPosition = 28;
constexpr uint64_t kIndexIdentRecord = 8;
constexpr uint64_t kIndexLocationRecord = 44;

constexpr uint64_t kChunkHeaderSize = 16;
constexpr uint64_t kFirstChunkHeader = 4; // after "RDB0"

// le.idx's count N from the first bytes of the file (up to kIndexTablesPosition; a file that
// ends sooner gives fewer): none when they do not begin with the magic.
std::optional<uint32_t> DecodeIndexCount(std::span<const unsigned char> Start);

// One record of the ident table.
struct TIndexIdent {
  uint32_t Ident = 0;
  uint32_t Id = 0;
};
inline std::optional<TIndexIdent> DecodeIndexIdent(std::span<const unsigned char> Record) {
  if (Record.size() < kIndexIdentRecord)
    return std::nullopt;
  TByteReader Reader(Record);
  TIndexIdent Ident;
  Ident.Ident = Reader.ReadU32LE();
  Ident.Id = Reader.ReadU32LE();
  return Ident;
}

// One record of the location table. The upper 24 bits of the file word are not used.
struct TIndexLocation {
  uint8_t FileNumber = 0;
  uint32_t Offset = 0;
  uint32_t Size = 0;
};
inline std::optional<TIndexLocation> DecodeIndexLocation(std::span<const unsigned char> Record) {
  if (Record.size() < kIndexLocationRecord)
    return std::nullopt;
  TByteReader Reader(Record);
  TIndexLocation Location;
  Location.FileNumber = static_cast<uint8_t>(Reader.ReadU32LE());
  Location.Offset = Reader.ReadU32LE();
  Location.Size = Reader.ReadU32LE();
  return Location;
}

// One chunk header of a data file.
struct TChunkHeader {
  uint32_t Ident = 0;
  uint32_t Id = 0;
  uint32_t Size = 0;   // the chunk's data bytes; 0 ends the file's chunks
  uint32_t Length = 0; // the bytes between this header and the next
  bool EndsFile() const { return Size == 0; }
};
inline std::optional<TChunkHeader> DecodeChunkHeader(std::span<const unsigned char> Bytes) {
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
