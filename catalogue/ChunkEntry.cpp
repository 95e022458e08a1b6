/*
 * Converts catalogue records to and from their 37-byte form and derives their texts and file
 * ranges. Decoding and encoding must agree on field order.
 */
#include "catalogue/ChunkEntry.h"

#include "support/ByteReader.h"

#include <algorithm>
#include <cstring>

std::string_view FourCharText(const char (&Chars)[4]) {
  // Without a zero byte std::find returns Chars + 4, so all four characters count.
  return std::string_view(Chars, static_cast<size_t>(std::find(Chars, Chars + 4, '\0') - Chars));
}

std::string SignatureText(const TChunkEntry& Entry) {
  return std::string(FourCharText(Entry.Signature));
}
std::string ExtensionText(const TChunkEntry& Entry) {
  return std::string(FourCharText(Entry.Extension));
}

TFileRange StoredRange(const TChunkEntry& Entry) {
  return {Entry.Offset, Entry.Size};
}

TFileRange ContentRange(const TChunkEntry& Entry) {
  // The distance from the chunk's start as the Skip column shows it: 32-bit, as stored.
  const uint32_t Skip = Entry.ContentOffset - Entry.Offset;
  // A ContentOffset below Offset wraps: 90 - 100 gives 4294967286, past a Size of 50, so the range
  // is empty. This check also keeps Size - Skip below from wrapping.
  if (Skip >= Entry.Size)
    return {uint64_t{Entry.Offset} + Entry.Size, 0};
  // Offset 100, Size 50, Skip 12 and ContentSize 60 give 38 bytes from 112.
  return {uint64_t{Entry.Offset} + Skip, std::min<uint64_t>(Entry.ContentSize, Entry.Size - Skip)};
}

TChunkEntry DecodeChunkEntry(std::span<const unsigned char, kChunkEntrySize> Bytes) {
  TByteReader Reader(Bytes);
  TChunkEntry Entry{};
  Entry.Offset = Reader.ReadU32LE();
  Entry.Ident = Reader.ReadU32LE();
  Entry.Id = Reader.ReadU32LE();
  Entry.Size = Reader.ReadU32LE();
  Entry.HeaderSize = Reader.ReadU32LE();
  Entry.ContentOffset = Reader.ReadU32LE();
  Entry.ContentSize = Reader.ReadU32LE();
  std::memcpy(Entry.Signature, Bytes.data() + 28, 4);
  std::memcpy(Entry.Extension, Bytes.data() + 32, 4);
  Entry.FileNumber = Bytes[36];
  return Entry;
}

void EncodeChunkEntry(const TChunkEntry& Entry, std::span<unsigned char, kChunkEntrySize> Bytes) {
  // Must keep the order DecodeChunkEntry reads; word w lands at byte 4 * w.
  const uint32_t Words[7] = {Entry.Offset,     Entry.Ident,         Entry.Id,         Entry.Size,
                             Entry.HeaderSize, Entry.ContentOffset, Entry.ContentSize};
  for (size_t w = 0; w < 7; ++w)
    PutU32LE(Bytes.data() + 4 * w, Words[w]);
  std::memcpy(Bytes.data() + 28, Entry.Signature, 4);
  std::memcpy(Bytes.data() + 32, Entry.Extension, 4);
  Bytes[36] = Entry.FileNumber;
}

size_t TCatalogue::ValidCount() const {
  // A negative count cast to size_t would be huge, and std::min would return the whole table's
  // size.
  if (ChunkCount <= 0)
    return 0;
  return std::min(static_cast<size_t>(ChunkCount), ChunkEntries.size());
}
