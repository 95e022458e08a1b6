#include "preview/TexturePixels.h"

#include "preview/ChunkBytes.h"

#include "support/ByteReader.h"
#include "catalogue/Probe.h"
#include "catalogue/RdbFiles.h"
#include "extract/TextureDds.h"
#include "support/WorkerPool.h"
#include "preview/Refusal.h"

#include <squish.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// Positions inside the DDS file (magic included).
constexpr size_t kHeightAt = 12;
constexpr size_t kWidthAt = 16;
constexpr size_t kMipCountAt = 28;
constexpr size_t kPixelFlagsAt = 80;
constexpr size_t kFourCCAt = 84;
constexpr size_t kBitCountAt = 88;
constexpr size_t kMasksAt = 92; // red, green, blue, alpha
// The DX10 header behind the legacy one: DXGI format, resource dimension, misc flags, array
// size, misc flags 2.
constexpr size_t kDxgiFormatAt = 128;
constexpr size_t kDimensionAt = 132;
constexpr size_t kDx10HeaderEnd = 148;
constexpr uint32_t kTexture3D = 4;

// Pixel format flags.
constexpr uint32_t kPixelAlphaPixels = 0x1;
constexpr uint32_t kPixelAlpha = 0x2;
constexpr uint32_t kPixelHasFourCC = 0x4;
constexpr uint32_t kPixelRgb = 0x40;
constexpr uint32_t kPixelLuminance = 0x20000;

// No DDS writer makes wider textures; a side beyond it could not even be handed to libsquish,
// whose sizes are ints.
constexpr uint32_t kLargestSide = 65536;

struct TBlockFormat {
  const char* FourCC;
  int SquishFlags; // for TCodec::Squish
  uint32_t BlockBytes;
  bool Bc4; // one BC4 block; else with 16 bytes and no squish flags two of them (BC5)
};
constexpr TBlockFormat kDxt1 = {"DXT1", squish::kDxt1, 8, false};
constexpr TBlockFormat kDxt3 = {"DXT3", squish::kDxt3, 16, false};
constexpr TBlockFormat kDxt5 = {"DXT5", squish::kDxt5, 16, false};
constexpr TBlockFormat kBc4 = {"ATI1", 0, 8, true};
constexpr TBlockFormat kBc5 = {"ATI2", 0, 16, false};
constexpr struct {
  const char* FourCC;
  const TBlockFormat* Format;
} kFourCCs[] = {{"DXT1", &kDxt1}, {"DXT3", &kDxt3}, {"DXT5", &kDxt5}, {"ATI1", &kBc4},
                {"BC4U", &kBc4},  {"ATI2", &kBc5},  {"BC5U", &kBc5}};

// An uncompressed layout: bits a pixel and the masks of red, green, blue and alpha.
struct TMaskLayout {
  const char* Name;
  uint32_t BitCount;
  std::array<uint32_t, 4> Masks;
  bool Grey = false;   // luminance: red's mask holds it
  bool Normal = false; // red and green only
};
constexpr TMaskLayout kA8R8G8B8 = {"A8R8G8B8", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
constexpr TMaskLayout kX8R8G8B8 = {"X8R8G8B8", 32, {0xFF0000, 0xFF00, 0xFF, 0}};
constexpr TMaskLayout kA8B8G8R8 = {"A8B8G8R8", 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}};
constexpr TMaskLayout kX8B8G8R8 = {"X8B8G8R8", 32, {0xFF, 0xFF00, 0xFF0000, 0}};
constexpr TMaskLayout kR8G8B8 = {"R8G8B8", 24, {0xFF0000, 0xFF00, 0xFF, 0}};
constexpr TMaskLayout kR5G6B5 = {"R5G6B5", 16, {0xF800, 0x7E0, 0x1F, 0}};
constexpr TMaskLayout kA1R5G5B5 = {"A1R5G5B5", 16, {0x7C00, 0x3E0, 0x1F, 0x8000}};
constexpr TMaskLayout kX1R5G5B5 = {"X1R5G5B5", 16, {0x7C00, 0x3E0, 0x1F, 0}};
constexpr TMaskLayout kA4R4G4B4 = {"A4R4G4B4", 16, {0xF00, 0xF0, 0xF, 0xF000}};
constexpr TMaskLayout kX4R4G4B4 = {"X4R4G4B4", 16, {0xF00, 0xF0, 0xF, 0}};
constexpr TMaskLayout kL8 = {"L8", 8, {0xFF, 0, 0, 0}, true};
constexpr TMaskLayout kA8L8 = {"A8L8", 16, {0xFF, 0, 0, 0xFF00}, true};
constexpr TMaskLayout kA8 = {"A8", 8, {0, 0, 0, 0xFF}};
constexpr TMaskLayout kR8G8 = {"R8G8", 16, {0xFF, 0xFF00, 0, 0}, false, true};
constexpr const TMaskLayout* kMaskLayouts[] = {
    &kA8R8G8B8, &kX8R8G8B8, &kA8B8G8R8, &kX8B8G8R8, &kR8G8B8, &kR5G6B5, &kA1R5G5B5,
    &kX1R5G5B5, &kA4R4G4B4, &kX4R4G4B4, &kL8,       &kA8L8,   &kA8};

// The DXGI formats of a DX10 header that are shown, each as one of the kinds above.
struct TDxgiFormat {
  uint32_t Id;
  const char* Name;
  const TBlockFormat* Blocks = nullptr;
  const TMaskLayout* Layout = nullptr;
};
constexpr TDxgiFormat kDxgiFormats[] = {
    {27, "R8G8B8A8_TYPELESS", nullptr, &kA8B8G8R8},
    {28, "R8G8B8A8_UNORM", nullptr, &kA8B8G8R8},
    {29, "R8G8B8A8_UNORM_SRGB", nullptr, &kA8B8G8R8},
    {48, "R8G8_TYPELESS", nullptr, &kR8G8},
    {49, "R8G8_UNORM", nullptr, &kR8G8},
    {60, "R8_TYPELESS", nullptr, &kL8},
    {61, "R8_UNORM", nullptr, &kL8},
    {65, "A8_UNORM", nullptr, &kA8},
    {70, "BC1_TYPELESS", &kDxt1},
    {71, "BC1_UNORM", &kDxt1},
    {72, "BC1_UNORM_SRGB", &kDxt1},
    {73, "BC2_TYPELESS", &kDxt3},
    {74, "BC2_UNORM", &kDxt3},
    {75, "BC2_UNORM_SRGB", &kDxt3},
    {76, "BC3_TYPELESS", &kDxt5},
    {77, "BC3_UNORM", &kDxt5},
    {78, "BC3_UNORM_SRGB", &kDxt5},
    {79, "BC4_TYPELESS", &kBc4},
    {80, "BC4_UNORM", &kBc4},
    {82, "BC5_TYPELESS", &kBc5},
    {83, "BC5_UNORM", &kBc5},
    {85, "B5G6R5_UNORM", nullptr, &kR5G6B5},
    {86, "B5G5R5A1_UNORM", nullptr, &kA1R5G5B5},
    {87, "B8G8R8A8_UNORM", nullptr, &kA8R8G8B8},
    {88, "B8G8R8X8_UNORM", nullptr, &kX8R8G8B8},
    {90, "B8G8R8A8_TYPELESS", nullptr, &kA8R8G8B8},
    {91, "B8G8R8A8_UNORM_SRGB", nullptr, &kA8R8G8B8},
    {92, "B8G8R8X8_TYPELESS", nullptr, &kX8R8G8B8},
    {93, "B8G8R8X8_UNORM_SRGB", nullptr, &kX8R8G8B8},
    {115, "B4G4R4A4_UNORM", nullptr, &kA4R4G4B4},
};
constexpr uint32_t kDxgiBc4Snorm = 81;
constexpr uint32_t kDxgiBc5Snorm = 84;

std::string Unsupported(const unsigned char* FourCC) {
  if (std::all_of(FourCC, FourCC + 4, [](unsigned char C) { return C >= 32 && C < 127; })) {
    std::string Name(reinterpret_cast<const char*>(FourCC), 4);
    Name.erase(Name.find_last_not_of(' ') + 1);
    if (Name == "BC4S" || Name == "BC5S")
      return "Signed BC4 and BC5 textures are not shown";
    return Name + " textures are not shown";
  }
  return "Textures of this kind are not shown";
}

std::string Hex(uint32_t Value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string Text = "0x";
  bool Started = false;
  for (int Shift = 28; Shift >= 0; Shift -= 4) {
    const uint32_t Digit = (Value >> Shift) & 0xF;
    Started |= Digit != 0 || Shift == 0;
    if (Started)
      Text += kDigits[Digit];
  }
  return Text;
}

// The uncompressed layout the legacy pixel format names: by its kind (luminance, colour or
// alpha only), bit count and masks; alpha's mask counts only where a flag says there is alpha.
const TMaskLayout* FindMaskLayout(const TByteReader& Header, std::string* Error) {
  const uint32_t Flags = Header.U32At(kPixelFlagsAt);
  const uint32_t BitCount = Header.U32At(kBitCountAt);
  std::array<uint32_t, 4> Masks;
  for (size_t i = 0; i < 4; ++i)
    Masks[i] = Header.U32At(kMasksAt + 4 * i);
  if ((Flags & (kPixelAlphaPixels | kPixelAlpha)) == 0)
    Masks[3] = 0;
  const bool Luminance = (Flags & kPixelLuminance) != 0;
  if (!Luminance && (Flags & kPixelRgb) == 0 && (Flags & kPixelAlpha) == 0) {
    Refused<int>(Error, "The DDS header names no pixel format");
    return nullptr;
  }
  for (const TMaskLayout* Layout : kMaskLayouts)
    if (Layout->Grey == Luminance && Layout->BitCount == BitCount && Layout->Masks == Masks)
      return Layout;
  Refused<int>(Error, "Uncompressed textures of this layout are not shown (" +
                       std::to_string(BitCount) + " bits; red " + Hex(Masks[0]) + ", green " +
                       Hex(Masks[1]) + ", blue " + Hex(Masks[2]) + ", alpha " + Hex(Masks[3]) +
                       ")");
  return nullptr;
}

// The 8 values of a BC4 block and its 16 indices into them. The in-between values are
// truncated, as libsquish does for the DXT5 alpha block of the same layout.
void DecodeBc4Values(const unsigned char* Block, uint8_t (&Texels)[16]) {
  const uint32_t A0 = Block[0], A1 = Block[1];
  uint8_t Values[8] = {static_cast<uint8_t>(A0), static_cast<uint8_t>(A1)};
  if (A0 > A1) {
    for (uint32_t i = 1; i < 7; ++i)
      Values[1 + i] = static_cast<uint8_t>(((7 - i) * A0 + i * A1) / 7);
  } else {
    for (uint32_t i = 1; i < 5; ++i)
      Values[1 + i] = static_cast<uint8_t>(((5 - i) * A0 + i * A1) / 5);
    Values[6] = 0;
    Values[7] = 255;
  }
  uint64_t Indices = 0;
  for (int i = 0; i < 6; ++i)
    Indices |= uint64_t{Block[2 + i]} << (8 * i);
  for (int t = 0; t < 16; ++t)
    Texels[t] = Values[(Indices >> (3 * t)) & 7];
}

// Runs Body(First, Last) over the parts [0, Count) of a picture: for a large one in bands on
// every core, as libsquish decodes its kinds, so that no kind is slower for being ours; a small
// one at once, where threads would cost more than they save.
template <class TBody> void InBands(size_t Count, uint64_t PixelCount, TBody Body) {
  constexpr uint64_t kBandedPixels = 1u << 18;
  const size_t Bands = PixelCount < kBandedPixels ? 1 : std::min<size_t>(WorkerThreadCount(), 8);
  const size_t Step = (Count + Bands - 1) / std::max<size_t>(Bands, 1);
  if (Bands <= 1 || Step >= Count) {
    Body(size_t{0}, Count);
    return;
  }
  std::vector<std::jthread> Others;
  for (size_t First = Step; First < Count; First += Step)
    Others.emplace_back(
        [&Body, First, Last = std::min(Count, First + Step)] { Body(First, Last); });
  Body(size_t{0}, Step);
} // the bands' threads end here

// Decodes each 4 x 4 block to Texels, then copies those inside the picture.
template <class TBlock>
void DecodeBlocks(const unsigned char* Blocks, uint32_t BlockBytes, uint32_t Width, uint32_t Height,
                  uint8_t* Rgba, TBlock Decode) {
  const size_t Stride = size_t{Width} * 4;
  const size_t BlockRowBytes = ((size_t{Width} + 3) / 4) * BlockBytes;
  InBands((size_t{Height} + 3) / 4, uint64_t{Width} * Height, [&](size_t First, size_t Last) {
    const unsigned char* Block = Blocks + First * BlockRowBytes;
    uint32_t Texels[16];
    for (uint32_t Y = static_cast<uint32_t>(First * 4); Y < Last * 4 && Y < Height; Y += 4) {
      const uint32_t Rows = std::min<uint32_t>(4, Height - Y);
      for (uint32_t X = 0; X < Width; X += 4, Block += BlockBytes) {
        Decode(Block, Texels);
        const size_t Columns = std::min<uint32_t>(4, Width - X);
        uint8_t* Out = Rgba + Y * Stride + size_t{X} * 4;
        for (uint32_t Row = 0; Row < Rows; ++Row, Out += Stride)
          std::memcpy(Out, Texels + 4 * Row, Columns * 4);
      }
    }
  });
}

void DecodeBc4(const unsigned char* Blocks, uint32_t Width, uint32_t Height, uint8_t* Rgba) {
  DecodeBlocks(Blocks, 8, Width, Height, Rgba, [](const unsigned char* Block, uint32_t* Texels) {
    uint8_t Grey[16];
    DecodeBc4Values(Block, Grey);
    for (int t = 0; t < 16; ++t)
      Texels[t] = Grey[t] * 0x010101u | 0xFF000000u; // R, G, B, A in little-endian memory
  });
}

// The blue of a normal map from its red and green: z of the unit vector, 128 (z = 0) where x and
// y alone are longer than 1, stored as x and y are (-1 to 1 over 0 to 255), rounded as
// lround((z + 1) x 127.5). From tables small enough for the first-level cache, where one of all
// 65,536 pairs, looked up by random texels, is not: with a = 2 R - 255 and b = 2 G - 255, z is
// sqrt(D) / 255 for D = 65025 - a^2 - b^2, and the rounded blue is 128 + floor(sqrt(D) / 2) =
// 128 + floor(sqrt(D / 4)). D is never a square (a and b are odd, so D is 7 modulo 8), so no
// rounding of the arithmetic falls on the other side of a whole number.
struct TNormalBlueParts {
  uint32_t Square[256];    // a^2 (or b^2) of each value
  uint8_t HalfRoot[16257]; // 128 + floor(sqrt(Quarter)) for Quarter = D / 4, D up to 65025
  uint8_t Of(uint8_t Red, uint8_t Green) const {
    // Without a branch: random texels are outside the unit circle a fifth of the time.
    const int32_t D = 65025 - static_cast<int32_t>(Square[Red] + Square[Green]);
    return HalfRoot[static_cast<uint32_t>(std::max(D, 0)) >> 2];
  }
};

const TNormalBlueParts& NormalBlueParts() {
  static const TNormalBlueParts Parts = [] {
    TNormalBlueParts Out{};
    for (int32_t Value = 0; Value < 256; ++Value)
      Out.Square[Value] = static_cast<uint32_t>((2 * Value - 255) * (2 * Value - 255));
    for (uint32_t Quarter = 0, Root = 0; Quarter < std::size(Out.HalfRoot); ++Quarter) {
      while ((Root + 1) * (Root + 1) <= Quarter)
        ++Root;
      Out.HalfRoot[Quarter] = static_cast<uint8_t>(128 + Root);
    }
    return Out;
  }();
  return Parts;
}

void DecodeBc5(const unsigned char* Blocks, uint32_t Width, uint32_t Height, uint8_t* Rgba) {
  const TNormalBlueParts& Blue = NormalBlueParts();
  DecodeBlocks(Blocks, 16, Width, Height, Rgba, [&](const unsigned char* Block, uint32_t* Texels) {
    uint8_t Red[16], Green[16];
    DecodeBc4Values(Block, Red);
    DecodeBc4Values(Block + 8, Green);
    for (int t = 0; t < 16; ++t)
      Texels[t] = Red[t] | uint32_t{Green[t]} << 8 | uint32_t{Blue.Of(Red[t], Green[t])} << 16 |
                  0xFF000000u;
  });
}

// One channel of an uncompressed pixel: where its bits start, how many there are (at most 8)
// and each value widened to 0-255 (the nearest, so that the largest is 255).
struct TChannel {
  uint32_t Shift = 0;
  uint32_t Mask = 0; // after the shift
  uint8_t Scale[256] = {};
};

TChannel ChannelOf(uint32_t Mask, uint8_t Missing) {
  TChannel Channel;
  if (Mask == 0) {
    std::fill(std::begin(Channel.Scale), std::end(Channel.Scale), Missing);
    return Channel;
  }
  Channel.Shift = static_cast<uint32_t>(std::countr_zero(Mask));
  Channel.Mask = Mask >> Channel.Shift;
  for (uint32_t Value = 0; Value <= Channel.Mask; ++Value)
    Channel.Scale[Value] = static_cast<uint8_t>((Value * 255 + Channel.Mask / 2) / Channel.Mask);
  return Channel;
}

template <uint32_t PixelBytes> uint32_t PixelAt(const unsigned char* In) {
  uint32_t Pixel = 0;
  for (uint32_t Byte = 0; Byte < PixelBytes; ++Byte)
    Pixel |= uint32_t{In[Byte]} << (8 * Byte);
  return Pixel;
}

// Pixels of one or two bytes: every value's RGBA worked out once, then one look-up a pixel.
template <uint32_t PixelBytes>
void DecodeByTable(const unsigned char* In, size_t Count, const std::array<uint32_t, 4>& Masks,
                   bool Grey, bool Normal, uint8_t* Rgba) {
  const TChannel R = ChannelOf(Masks[0], 0), G = ChannelOf(Masks[1], 0), B = ChannelOf(Masks[2], 0),
                 A = ChannelOf(Masks[3], 255);
  std::vector<uint32_t> Table(size_t{1} << (8 * PixelBytes));
  for (uint32_t Pixel = 0; Pixel < Table.size(); ++Pixel) {
    const uint32_t Red = R.Scale[(Pixel >> R.Shift) & R.Mask];
    const uint32_t Green = Grey ? Red : G.Scale[(Pixel >> G.Shift) & G.Mask];
    const uint32_t Blue =
        Grey     ? Red
        : Normal ? NormalBlueParts().Of(static_cast<uint8_t>(Red), static_cast<uint8_t>(Green))
                 : B.Scale[(Pixel >> B.Shift) & B.Mask];
    Table[Pixel] =
        Red | Green << 8 | Blue << 16 | uint32_t{A.Scale[(Pixel >> A.Shift) & A.Mask]} << 24;
  }
  InBands(Count, Count, [&](size_t First, size_t Last) {
    const unsigned char* From = In + First * PixelBytes;
    for (size_t i = First; i < Last; ++i, From += PixelBytes)
      std::memcpy(Rgba + 4 * i, &Table[PixelAt<PixelBytes>(From)], 4);
  });
}

// The channel at byte R, G, B and A of each pixel (-1: none, so black, or opaque for alpha),
// with the places known to the compiler: the common layouts move at the speed of memory.
template <uint32_t PixelBytes, int R, int G, int B, int A>
void MoveBytes(const unsigned char* In, size_t Count, uint8_t* Rgba) {
  constexpr auto Channel = [](uint32_t Pixel, int At) {
    return At < 0 ? 0u : (Pixel >> (8 * At)) & 0xFF;
  };
  for (size_t i = 0; i < Count; ++i, In += PixelBytes, Rgba += 4) {
    const uint32_t Pixel = PixelAt<PixelBytes>(In);
    const uint32_t Out = Channel(Pixel, R) | Channel(Pixel, G) << 8 | Channel(Pixel, B) << 16 |
                         (A < 0 ? 0xFF000000u : Channel(Pixel, A) << 24);
    std::memcpy(Rgba, &Out, 4);
  }
}

// B, G, R, A to R, G, B, A (the most common layout of all), alpha ORed with Fill.
void SwapRedAndBlue(const unsigned char* In, size_t Count, uint32_t Fill, uint8_t* Rgba) {
  for (size_t i = 0; i < Count; ++i) {
    uint32_t Pixel;
    std::memcpy(&Pixel, In + 4 * i, 4);
    Pixel = (Pixel & 0xFF00FF00u) | (Pixel >> 16 & 0xFF) | (Pixel & 0xFF) << 16 | Fill;
    std::memcpy(Rgba + 4 * i, &Pixel, 4);
  }
}

// Pixels of three or four bytes, whose channels are whole bytes: moved into place by shifts.
template <uint32_t PixelBytes>
void DecodeByBytes(const unsigned char* In, size_t Count, const std::array<uint32_t, 4>& Masks,
                   uint8_t* Rgba) {
  using TMasks = std::array<uint32_t, 4>;
  if constexpr (PixelBytes == 4) {
    if (Masks == TMasks{0xFF, 0xFF00, 0xFF0000, 0xFF000000}) { // already R, G, B, A
      std::memcpy(Rgba, In, Count * 4);
      return;
    }
    if (Masks == TMasks{0xFF0000, 0xFF00, 0xFF, 0xFF000000})
      return SwapRedAndBlue(In, Count, 0, Rgba);
    if (Masks == TMasks{0xFF0000, 0xFF00, 0xFF, 0})
      return SwapRedAndBlue(In, Count, 0xFF000000u, Rgba);
    if (Masks == TMasks{0xFF, 0xFF00, 0xFF0000, 0})
      return MoveBytes<4, 0, 1, 2, -1>(In, Count, Rgba);
  } else if (Masks == TMasks{0xFF0000, 0xFF00, 0xFF, 0}) {
    return MoveBytes<3, 2, 1, 0, -1>(In, Count, Rgba);
  }
  uint32_t Shift[4] = {}, Mask[4] = {};
  for (size_t c = 0; c < 4; ++c)
    if (Masks[c] != 0) {
      Shift[c] = static_cast<uint32_t>(std::countr_zero(Masks[c]));
      Mask[c] = 0xFF;
    }
  const uint32_t Fill = Masks[3] == 0 ? 0xFF000000u : 0; // no alpha: opaque
  for (size_t i = 0; i < Count; ++i, In += PixelBytes, Rgba += 4) {
    const uint32_t Pixel = PixelAt<PixelBytes>(In);
    const uint32_t Out = ((Pixel >> Shift[0]) & Mask[0]) | ((Pixel >> Shift[1]) & Mask[1]) << 8 |
                         ((Pixel >> Shift[2]) & Mask[2]) << 16 |
                         ((Pixel >> Shift[3]) & Mask[3]) << 24 | Fill;
    std::memcpy(Rgba, &Out, 4);
  }
}

} // namespace

std::optional<TDdsTexture> TDdsTexture::Parse(std::span<const unsigned char> Bytes,
                                              std::string* Error) {
  if (Bytes.size() < 4 || std::memcmp(Bytes.data(), kDdsMagic, 4) != 0)
    return Refused<TDdsTexture>(Error, "Not a DDS file");
  if (Bytes.size() < kDdsHeaderSize)
    return Refused<TDdsTexture>(Error, "The DDS header is cut short");
  const TByteReader Header(Bytes);
  const unsigned char* FourCC = Bytes.data() + kFourCCAt;
  TDdsTexture Texture;
  TTextureInfo& Info = Texture.TextureInfo;
  const TBlockFormat* Blocks = nullptr;
  const TMaskLayout* Layout = nullptr;
  uint64_t Offset = kDdsHeaderSize;
  if ((Header.U32At(kPixelFlagsAt) & kPixelHasFourCC) == 0) {
    Layout = FindMaskLayout(Header, Error);
    if (!Layout)
      return std::nullopt;
    Info.Format = Layout->Name;
  } else if (std::memcmp(FourCC, "DX10", 4) == 0) {
    if (Bytes.size() < kDx10HeaderEnd)
      return Refused<TDdsTexture>(Error, "The DX10 header is cut short");
    const uint32_t Id = Header.U32At(kDxgiFormatAt);
    if (Header.U32At(kDimensionAt) == kTexture3D)
      return Refused<TDdsTexture>(Error, "Volume textures are not shown");
    if (Id == kDxgiBc4Snorm || Id == kDxgiBc5Snorm)
      return Refused<TDdsTexture>(Error, "Signed BC4 and BC5 textures are not shown");
    const TDxgiFormat* Dxgi = std::find_if(std::begin(kDxgiFormats), std::end(kDxgiFormats),
                                           [&](const TDxgiFormat& F) { return F.Id == Id; });
    if (Dxgi == std::end(kDxgiFormats))
      return Refused<TDdsTexture>(Error, "DX10 textures of DXGI format " + std::to_string(Id) +
                                          " are not shown");
    Blocks = Dxgi->Blocks;
    Layout = Dxgi->Layout;
    Info.Format = Dxgi->Name;
    Offset = kDx10HeaderEnd;
  } else {
    const auto* Known = std::find_if(std::begin(kFourCCs), std::end(kFourCCs), [&](auto& F) {
      return std::memcmp(F.FourCC, FourCC, 4) == 0;
    });
    if (Known == std::end(kFourCCs))
      return Refused<TDdsTexture>(Error, Unsupported(FourCC));
    Blocks = Known->Format;
    Info.Format = Known->FourCC;
  }

  Info.Width = Header.U32At(kWidthAt);
  Info.Height = Header.U32At(kHeightAt);
  if (Info.Width == 0 || Info.Height == 0)
    return Refused<TDdsTexture>(Error, "The texture has no size");
  if (Info.Width > kLargestSide || Info.Height > kLargestSide ||
      uint64_t{Info.Width} * Info.Height > kLargestPicturePixels)
    return Refused<TDdsTexture>(Error, "The texture is too large to show (" +
                                        std::to_string(Info.Width) + " x " +
                                        std::to_string(Info.Height) + ")");
  // A count of 0 (or no count) still means the one level; levels past 1 x 1 hold nothing new,
  // and a count from a damaged header must not make a walk of billions.
  const uint32_t Chain = static_cast<uint32_t>(std::bit_width(std::max(Info.Width, Info.Height)));
  Info.Levels = std::clamp<uint32_t>(Header.U32At(kMipCountAt), 1, Chain);

  if (Blocks) {
    Texture.Codec = Blocks->SquishFlags != 0 ? TCodec::Squish
                    : Blocks->Bc4            ? TCodec::Bc4
                                             : TCodec::Bc5;
    Texture.SquishFlags = Blocks->SquishFlags;
  } else {
    Texture.Codec = TCodec::Masks;
    Texture.PixelBytes = Layout->BitCount / 8;
    Texture.Masks = Layout->Masks;
    Texture.Grey = Layout->Grey;
    Texture.Normal = Layout->Normal;
  }
  // Uncompressed rows are packed, without padding to a pitch.
  for (uint32_t Level = 0, W = Info.Width, H = Info.Height; Level < Info.Levels; ++Level) {
    const uint64_t Size =
        Blocks ? BlockLevelSize(W, H, Blocks->BlockBytes) : uint64_t{W} * H * Texture.PixelBytes;
    Texture.LevelList.push_back({W, H, Offset, Size});
    Offset += Size;
    W = NextLevelSide(W);
    H = NextLevelSide(H);
  }
  const TLevel& First = Texture.LevelList.front();
  if (First.Offset + First.Size > Bytes.size())
    return Refused<TDdsTexture>(Error, "The texture ends inside level 0");
  return Texture;
}

std::optional<TDdsTexture> TDdsTexture::Read(std::vector<unsigned char> Bytes, std::string* Error) {
  std::optional<TDdsTexture> Texture = Parse(Bytes, Error);
  if (Texture)
    Texture->Bytes = std::move(Bytes);
  return Texture;
}

bool TDdsTexture::Readable(std::span<const unsigned char> Bytes, std::string* Error) {
  return Parse(Bytes, Error).has_value();
}

std::optional<TPixels> TDdsTexture::DecodeLevel(uint32_t Level, std::string* Error) const {
  if (Level >= LevelList.size())
    return Refused<TPixels>(Error, "There is no level " + std::to_string(Level) +
                                    ": the texture has " + std::to_string(LevelList.size()) +
                                    " levels");
  const TLevel& Place = LevelList[Level];
  if (Place.Offset + Place.Size > Bytes.size())
    return Refused<TPixels>(Error, "The texture ends inside level " + std::to_string(Level));
  // The level's bytes are all there, so the pixels are at most 8 times their bytes, and Read
  // held level 0 to kLargestPicturePixels.
  TPixels Pixels;
  Pixels.Width = Place.Width;
  Pixels.Height = Place.Height;
  const size_t Count = size_t{Place.Width} * Place.Height;
  Pixels.Rgba.resize(Count * 4);
  const unsigned char* In = Bytes.data() + Place.Offset;
  uint8_t* Out = Pixels.Rgba.data();
  switch (Codec) {
  case TCodec::Squish:
    squish::DecompressImage(Out, static_cast<int>(Place.Width), static_cast<int>(Place.Height), In,
                            SquishFlags);
    break;
  case TCodec::Bc4:
    DecodeBc4(In, Place.Width, Place.Height, Out);
    break;
  case TCodec::Bc5:
    DecodeBc5(In, Place.Width, Place.Height, Out);
    break;
  case TCodec::Masks:
    // The layouts of three and four bytes have whole-byte channels and no grey or normal.
    switch (PixelBytes) {
    case 1:
      DecodeByTable<1>(In, Count, Masks, Grey, Normal, Out);
      break;
    case 2:
      DecodeByTable<2>(In, Count, Masks, Grey, Normal, Out);
      break;
    case 3:
    case 4:
      InBands(Count, Count, [&](size_t First, size_t Last) {
        if (PixelBytes == 3)
          DecodeByBytes<3>(In + First * 3, Last - First, Masks, Out + First * 4);
        else
          DecodeByBytes<4>(In + First * 4, Last - First, Masks, Out + First * 4);
      });
      break;
    }
    break;
  }
  return Pixels;
}

std::optional<std::vector<unsigned char>>
TextureDdsBytes(const TChunkEntry& Entry, const TQeFile& DataFile, std::string* Error) {
  using TResult = std::vector<unsigned char>;
  if (!DataFile.IsOpen())
    return Refused<TResult>(Error, kUnableToOpenRdbFile);
  if (std::memcmp(Entry.Signature, kFctxSignature, 4) == 0) {
    const std::optional<TTextureLayout> Layout = ReadTextureLayout(Entry, DataFile);
    if (!Layout)
      return Refused<TResult>(Error, "The texture does not fit its chunk");
    TResult Dds;
    if (!ConvertTextureToDds(*Layout, DataFile, Dds))
      return Refused<TResult>(Error, "The texture could not be read from the data file");
    return Dds;
  }
  if (std::memcmp(Entry.Signature, kDdsSignature, 4) == 0) {
    return ContentBytes(Entry, DataFile, Error); // a DDS file as it is stored
  }
  return Refused<TResult>(Error, "The chunk is not a texture");
}
