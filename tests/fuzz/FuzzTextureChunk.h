#pragma once
// A game texture chunk made of a harness's input, for the harnesses of the texture conversion:
// the input's first byte is the entry's HeaderSize, the rest the chunk's data, which lies in a
// data file of its own with foreign bytes on both sides.

#include "tests/fuzz/FuzzSupport.h"

#include "catalogue/ChunkEntry.h"
#include "support/QeFile.h"

#include <optional>
#include <span>
#include <string>

constexpr uint32_t kFuzzChunkOffset = 4 + 16; // behind "RDB0" and the chunk header

struct TFuzzTextureChunk {
  std::span<const unsigned char> Chunk;
  TChunkEntry Entry{};
};

// None for an input without even the header size.
inline std::optional<TFuzzTextureChunk> FuzzTextureChunk(const uint8_t* Data, size_t Size) {
  if (Size < 1)
    return std::nullopt;
  TFuzzTextureChunk Made;
  Made.Chunk = std::span<const unsigned char>(Data + 1, Size - 1);
  Made.Entry.Offset = kFuzzChunkOffset;
  Made.Entry.Size = static_cast<uint32_t>(Made.Chunk.size());
  Made.Entry.HeaderSize = Data[0];
  return Made;
}

// The data file: "RDB0", a chunk header of foreign bytes, the chunk, Tail foreign bytes.
inline TQeFile OpenFuzzDataFile(const std::string& Path, std::span<const unsigned char> Chunk,
                                size_t Tail) {
  TFuzzBytes File = {'R', 'D', 'B', '0'};
  File.resize(kFuzzChunkOffset, 0xA5);
  File.insert(File.end(), Chunk.begin(), Chunk.end());
  File.resize(File.size() + Tail, 0x5A);
  FuzzWriteFile(Path, File);
  TQeFile Opened;
  FUZZ_CHECK(OpenFileForRead(Path, Opened, fmOpenRead));
  return Opened;
}
