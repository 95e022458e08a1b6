#include "TexturePixels.h"

#include "ChunkBytes.h"

#include "ByteReader.h"
#include "Probe.h"
#include "RdbFiles.h"
#include "TextureDds.h"

#include <squish.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Positions inside the DDS file (magic included).
constexpr size_t kHeightAt = 12;
constexpr size_t kWidthAt = 16;
constexpr size_t kMipCountAt = 28;
constexpr size_t kPixelFlagsAt = 80;
constexpr size_t kFourCCAt = 84;
constexpr uint32_t kPixelHasFourCC = 0x4;

// No DDS writer makes wider textures; a side beyond it could not even be handed to libsquish,
// whose sizes are ints.
constexpr uint32_t kLargestSide = 65536;

struct TFormat {
  char FourCC[5];
  int SquishFlags; // 0: ATI1, decoded here
  uint32_t BlockBytes;
};
constexpr TFormat kFormats[] = {
    {"DXT1", squish::kDxt1, 8},
    {"DXT3", squish::kDxt3, 16},
    {"DXT5", squish::kDxt5, 16},
    {"ATI1", 0, 8},
};

template <class T> std::optional<T> Fail(std::string* Error, std::string Why) {
  if (Error)
    *Error = std::move(Why);
  return std::nullopt;
}

std::string Unsupported(const unsigned char* FourCC) {
  if (std::all_of(FourCC, FourCC + 4, [](unsigned char C) { return C >= 32 && C < 127; })) {
    std::string Name(reinterpret_cast<const char*>(FourCC), 4);
    Name.erase(Name.find_last_not_of(' ') + 1);
    return Name + " textures are not shown";
  }
  return "Textures of this kind are not shown";
}

// Blocks cover the picture, the ones at the right and bottom edges only in part.
uint64_t Blocks(uint32_t Side) {
  return (uint64_t{Side} + 3) / 4;
}

// One BC4 block as 16 grey, opaque pixels. The in-between values are truncated, as libsquish
// does for the DXT5 alpha block of the same layout.
void DecodeBc4Block(const unsigned char* Block, uint32_t (&Texels)[16]) {
  const uint32_t A0 = Block[0], A1 = Block[1];
  uint32_t Values[8] = {A0, A1};
  if (A0 > A1) {
    for (uint32_t i = 1; i < 7; ++i)
      Values[1 + i] = ((7 - i) * A0 + i * A1) / 7;
  } else {
    for (uint32_t i = 1; i < 5; ++i)
      Values[1 + i] = ((5 - i) * A0 + i * A1) / 5;
    Values[6] = 0;
    Values[7] = 255;
  }
  uint32_t Grey[8];
  for (int i = 0; i < 8; ++i)
    Grey[i] = Values[i] * 0x010101u | 0xFF000000u; // R, G, B, A in little-endian memory
  uint64_t Indices = 0;
  for (int i = 0; i < 6; ++i)
    Indices |= uint64_t{Block[2 + i]} << (8 * i);
  for (int t = 0; t < 16; ++t)
    Texels[t] = Grey[(Indices >> (3 * t)) & 7];
}

void DecodeBc4(const unsigned char* Blocks, uint32_t Width, uint32_t Height, uint8_t* Rgba) {
  const size_t Stride = size_t{Width} * 4;
  uint32_t Texels[16];
  for (uint32_t Y = 0; Y < Height; Y += 4) {
    const uint32_t Rows = std::min<uint32_t>(4, Height - Y);
    for (uint32_t X = 0; X < Width; X += 4, Blocks += 8) {
      DecodeBc4Block(Blocks, Texels);
      const size_t Columns = std::min<uint32_t>(4, Width - X);
      uint8_t* Out = Rgba + Y * Stride + size_t{X} * 4;
      for (uint32_t Row = 0; Row < Rows; ++Row, Out += Stride)
        std::memcpy(Out, Texels + 4 * Row, Columns * 4);
    }
  }
}

} // namespace

std::optional<TDdsTexture> TDdsTexture::Read(std::vector<unsigned char> Bytes, std::string* Error) {
  if (Bytes.size() < 4 || std::memcmp(Bytes.data(), kDdsMagic, 4) != 0)
    return Fail<TDdsTexture>(Error, "Not a DDS file");
  if (Bytes.size() < kDdsHeaderSize)
    return Fail<TDdsTexture>(Error, "The DDS header is cut short");
  const TByteReader Header(Bytes);
  const unsigned char* FourCC = Bytes.data() + kFourCCAt;
  if ((Header.U32At(kPixelFlagsAt) & kPixelHasFourCC) == 0)
    return Fail<TDdsTexture>(Error, "Only DXT1, DXT3, DXT5 and ATI1 textures are shown");
  const TFormat* Format = std::find_if(std::begin(kFormats), std::end(kFormats), [&](auto& F) {
    return std::memcmp(F.FourCC, FourCC, 4) == 0;
  });
  if (Format == std::end(kFormats))
    return Fail<TDdsTexture>(Error, Unsupported(FourCC));

  TDdsTexture Texture;
  TTextureInfo& Info = Texture.TextureInfo;
  Info.Width = Header.U32At(kWidthAt);
  Info.Height = Header.U32At(kHeightAt);
  Info.Format = Format->FourCC;
  if (Info.Width == 0 || Info.Height == 0)
    return Fail<TDdsTexture>(Error, "The texture has no size");
  if (Info.Width > kLargestSide || Info.Height > kLargestSide)
    return Fail<TDdsTexture>(Error, "The texture is too large to show (" +
                                        std::to_string(Info.Width) + " x " +
                                        std::to_string(Info.Height) + ")");
  // A count of 0 (or no count) still means the one level; levels past 1 x 1 hold nothing new,
  // and a count from a damaged header must not make a walk of billions.
  const uint32_t Chain = static_cast<uint32_t>(std::bit_width(std::max(Info.Width, Info.Height)));
  Info.Levels = std::clamp<uint32_t>(Header.U32At(kMipCountAt), 1, Chain);

  uint64_t Offset = kDdsHeaderSize;
  for (uint32_t Level = 0, W = Info.Width, H = Info.Height; Level < Info.Levels; ++Level) {
    const uint64_t Size = Blocks(W) * Blocks(H) * Format->BlockBytes;
    Texture.LevelList.push_back({W, H, Offset, Size});
    Offset += Size;
    W = std::max<uint32_t>(W / 2, 1);
    H = std::max<uint32_t>(H / 2, 1);
  }
  const TLevel& First = Texture.LevelList.front();
  if (First.Offset + First.Size > Bytes.size())
    return Fail<TDdsTexture>(Error, "The texture ends inside level 0");
  Texture.SquishFlags = Format->SquishFlags;
  Texture.Bytes = std::move(Bytes);
  return Texture;
}

std::optional<TPixels> TDdsTexture::DecodeLevel(uint32_t Level, std::string* Error) const {
  if (Level >= LevelList.size())
    return Fail<TPixels>(Error, "There is no level " + std::to_string(Level) +
                                    ": the texture has " + std::to_string(LevelList.size()) +
                                    " levels");
  const TLevel& Place = LevelList[Level];
  if (Place.Offset + Place.Size > Bytes.size())
    return Fail<TPixels>(Error, "The texture ends inside level " + std::to_string(Level));
  // The level's blocks are all there, so the pixels are at most 8 times their bytes.
  TPixels Pixels;
  Pixels.Width = Place.Width;
  Pixels.Height = Place.Height;
  Pixels.Rgba.resize(size_t{Place.Width} * Place.Height * 4);
  const unsigned char* Blocks = Bytes.data() + Place.Offset;
  if (SquishFlags != 0)
    squish::DecompressImage(Pixels.Rgba.data(), static_cast<int>(Place.Width),
                            static_cast<int>(Place.Height), Blocks, SquishFlags);
  else
    DecodeBc4(Blocks, Place.Width, Place.Height, Pixels.Rgba.data());
  return Pixels;
}

std::optional<std::vector<unsigned char>>
TextureDdsBytes(const TChunkEntry& Entry, const TQeFile& DataFile, std::string* Error) {
  using TResult = std::vector<unsigned char>;
  if (!DataFile.IsOpen())
    return Fail<TResult>(Error, kUnableToOpenRdbFile);
  if (std::memcmp(Entry.Signature, kFctxSignature, 4) == 0) {
    const std::optional<TTextureLayout> Layout = ReadTextureLayout(Entry, DataFile);
    if (!Layout)
      return Fail<TResult>(Error, "The texture does not fit its chunk");
    TResult Dds;
    if (!ConvertTextureToDds(*Layout, DataFile, Dds))
      return Fail<TResult>(Error, "The texture could not be read from the data file");
    return Dds;
  }
  if (std::memcmp(Entry.Signature, kDdsSignature, 4) == 0) {
    return ContentBytes(Entry, DataFile, Error); // a DDS file as it is stored
  }
  return Fail<TResult>(Error, "The chunk is not a texture");
}
