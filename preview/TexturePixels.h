#pragma once
// Textures decoded to pixels for the preview and the PNG export: DDS files with DXT1, DXT3,
// DXT5 (libsquish), ATI1/BC4, ATI2/BC5 or uncompressed pixels (our own decoders), with the
// legacy header or the DX10 one, stored as such or converted from the game's FCTX chunks.

#include "catalogue/ChunkEntry.h"
#include "preview/PictureLimits.h"
#include "preview/Pixels.h"
#include "support/QeFile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct TTextureInfo {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t Levels = 0; // at least 1; never more than the halvings down to 1 x 1 allow
  // The FourCC ("DXT1", "ATI2", ...), the uncompressed layout ("A8R8G8B8", "L8", ...) or,
  // behind a DX10 header, the DXGI format ("BC1_UNORM", "B8G8R8A8_UNORM", ...)
  std::string Format;
};

class TDdsTexture {
public:
  // Reads a DDS file's header (magic, 124-byte header, pixel format, DX10 header) from Bytes;
  // nothing, with Error saying why in plain words for a user, when it cannot be shown. Level 0
  // must be there whole, and no larger than kLargestPicturePixels.
  static std::optional<TDdsTexture> Read(std::vector<unsigned char> Bytes,
                                         std::string* Error = nullptr);
  // Whether Read would take Bytes, without keeping them.
  static bool Readable(std::span<const unsigned char> Bytes, std::string* Error = nullptr);

  const TTextureInfo& Info() const { return TextureInfo; }

  // One mip level's pixels (level 0 the largest); nothing with Error when that level's bytes
  // are not all there or there is no such level. One-channel kinds (ATI1/BC4, L8, R8) come out
  // grey, opaque; two-channel kinds (ATI2/BC5, R8G8) as red and green with blue the normal's z
  // (sqrt(1 - x^2 - y^2) for x and y from -1 to 1, 0 where that is negative), opaque; A8 as
  // black with its alpha.
  std::optional<TPixels> DecodeLevel(uint32_t Level, std::string* Error = nullptr) const;

private:
  struct TLevel {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint64_t Offset = 0; // into Bytes
    uint64_t Size = 0;
  };

  enum class TCodec : uint8_t { Squish, Bc4, Bc5, Masks };

  TDdsTexture() = default;
  static std::optional<TDdsTexture> Parse(std::span<const unsigned char> Bytes, std::string* Error);

  std::vector<unsigned char> Bytes;
  TTextureInfo TextureInfo;
  std::vector<TLevel> LevelList; // Info().Levels of them, whether their bytes are there or not
  TCodec Codec = TCodec::Squish;
  int SquishFlags = 0;
  // Uncompressed: bytes a pixel (1 to 4), and the masks of red, green, blue and alpha
  uint32_t PixelBytes = 0;
  std::array<uint32_t, 4> Masks{};
  bool Grey = false;   // red stands for all three colours
  bool Normal = false; // blue is made from red and green
};

// The DDS bytes of a chunk recognised as a texture: a stored DDS file as it is (its content,
// never past the chunk's Size), or a game texture chunk converted as the dumps convert it.
// Nothing with Error when it cannot be read (kUnableToOpenRdbFile when DataFile is not open).
std::optional<std::vector<unsigned char>>
TextureDdsBytes(const TChunkEntry& Entry, const TQeFile& DataFile, std::string* Error = nullptr);
