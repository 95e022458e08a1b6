#pragma once
// Textures decoded to pixels for the preview: DDS files with DXT1, DXT3, DXT5 (libsquish) or
// ATI1 (our own decoder), stored as such or converted from the game's FCTX chunks.

#include "ChunkEntry.h"
#include "QeFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TTextureInfo {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t Levels = 0; // at least 1; never more than the halvings down to 1 x 1 allow
  std::string Format;  // "DXT1", "DXT3", "DXT5" or "ATI1"
};

struct TPixels {
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::vector<uint8_t> Rgba; // 4 bytes a pixel, top row first; ATI1 as grey, opaque
};

class TDdsTexture {
public:
  // Reads a DDS file's header (magic, 124-byte header, FourCC) from Bytes; nothing, with Error
  // saying why in plain words for a user, when it cannot be shown. Level 0 must be there whole.
  static std::optional<TDdsTexture> Read(std::vector<unsigned char> Bytes,
                                         std::string* Error = nullptr);

  const TTextureInfo& Info() const { return TextureInfo; }

  // One mip level's pixels (level 0 the largest); nothing with Error when that level's bytes
  // are not all there or there is no such level.
  std::optional<TPixels> DecodeLevel(uint32_t Level, std::string* Error = nullptr) const;

private:
  struct TLevel {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint64_t Offset = 0; // into Bytes
    uint64_t Size = 0;
  };

  TDdsTexture() = default;

  std::vector<unsigned char> Bytes;
  TTextureInfo TextureInfo;
  std::vector<TLevel> LevelList; // Info().Levels of them, whether their bytes are there or not
  int SquishFlags = 0;           // 0 for ATI1
};

// The DDS bytes of a chunk recognised as a texture: a stored DDS file as it is (its content,
// never past the chunk's Size), or a game texture chunk converted as the dumps convert it.
// Nothing with Error when it cannot be read (kUnableToOpenRdbFile when DataFile is not open).
std::optional<std::vector<unsigned char>>
TextureDdsBytes(const TChunkEntry& Entry, const TQeFile& DataFile, std::string* Error = nullptr);
