#pragma once
// The game's textures (FCTX chunks) written as standard DDS files.

#include "catalogue/ChunkEntry.h"
#include "catalogue/Probe.h"
#include "support/QeFile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The probe's signatures: an FCTX chunk goes in, a DDS file comes out.
inline constexpr const auto& kFctxTag = kFctxSignature;
inline constexpr const auto& kDdsMagic = kDdsSignature;
constexpr uint32_t kDdsHeaderSize = 128;        // magic and the 124-byte header
constexpr uint32_t kFctxHeaderSize = kFctxSkip; // FCTX header in front of the image data region
constexpr uint32_t kDdsFlags = 0xA1007; // caps, height, width, pixel format, mip count, linear size
constexpr uint32_t kDdsCaps = 0x401008; // complex, texture, mip-map
constexpr uint32_t kDdsPixelFormatSize = 32;
constexpr uint32_t kDdsPixelFormatFourCC = 4;

using TFourCC = std::array<char, 4>;

// The one rule for block-compressed levels, shared by the conversion and the preview: 4 x 4
// blocks, those at the right and bottom edges only in part (sides round up, as DDS and
// Direct3D have it), at least one block each way.
constexpr uint64_t TextureBlocks(uint32_t Side) {
  return Side < 4 ? 1 : (uint64_t{Side} + 3) / 4;
}
constexpr uint64_t BlockLevelSize(uint32_t Width, uint32_t Height, uint32_t BlockBytes) {
  return TextureBlocks(Width) * TextureBlocks(Height) * BlockBytes;
}
// The next level's side: halved, never below 1.
constexpr uint32_t NextLevelSide(uint32_t Side) {
  return Side > 1 ? Side / 2 : 1;
}

// Byte size of one level: 8-byte blocks for ATI1 and DXT1, 16 for anything else. Above 2^32
// only for sides near 65535 with 16-byte blocks.
uint64_t TextureLevelSize(uint32_t Width, uint32_t Height, const TFourCC& FourCC);

// What the FCTX header says, with MIXD already written as ATI1.
struct TTextureLayout {
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint8_t Levels = 0;
  TFourCC FourCC{};
  uint64_t ChunkEnd = 0;   // data file position just past the chunk: the largest level ends here
  uint64_t LevelBytes = 0; // all levels together
  uint64_t Level0Bytes = 0;
};

// Reads the texture header of Entry (at Offset + HeaderSize) and checks that it fits its chunk:
// the header inside the chunk, every level inside the image data region behind the header, and
// the whole chunk inside the data file. None for a texture that cannot be converted whole.
// This and the conversions below read by TChunkReader: any thread may call them while
// DataFile stays open.
std::optional<TTextureLayout> ReadTextureLayout(const TChunkEntry& Entry, const TQeFile& DataFile);

// The 128 bytes in front of the levels.
std::array<unsigned char, kDdsHeaderSize> DdsHeaderBytes(const TTextureLayout& Layout);

// Writes the DDS file to Output (open and empty): the header, then the levels largest first,
// each read from the end of the chunk backwards. False when the data file gave fewer bytes than
// the checked layout promised (it changed under us); Output is then incomplete.
bool ConvertTextureToDds(const TTextureLayout& Layout, const TQeFile& DataFile, TQeFile& Output);
// The same DDS file in memory, for a viewer that decodes it at once: Output is replaced by the
// header and the levels. False, with Output empty, on the same short read.
bool ConvertTextureToDds(const TTextureLayout& Layout, const TQeFile& DataFile,
                         std::vector<unsigned char>& Output);
