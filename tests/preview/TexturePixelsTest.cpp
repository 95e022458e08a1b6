// Textures decoded to pixels: the pixels Pillow gets from the same files, the mip levels, the
// texture chunks of an archive, and headers that must be refused.

#include "preview/TexturePixels.h"

#include "catalogue/Probe.h"
#include "catalogue/RdbFiles.h"
#include "ident/FileNameTable.h"
#include "support/ByteReader.h"
#include "tests/builder/ArchiveBuilder.h"
#include "tests/builder/SeededRandom.h"
#include "tests/extract/ExternalDecoder.h"
#include "tests/preview/ProbedArchive.h"

#include <gtest/gtest.h>

#include <span>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A DDS header as the published format lays it out.
TBytes DdsHeader(uint32_t Width, uint32_t Height, uint32_t Levels, const char* FourCC,
                 uint32_t PixelFlags = 4) {
  TBytes Out = Bytes("DDS ");
  for (uint32_t Value : {124u, 0xA1007u, Height, Width, 0u, 0u, Levels})
    AppendU32LE(Out, Value);
  Out.resize(76, 0);
  AppendU32LE(Out, 32);
  AppendU32LE(Out, PixelFlags);
  Out.insert(Out.end(), FourCC, FourCC + 4);
  Out.resize(108, 0);
  AppendU32LE(Out, 0x401008);
  Out.resize(128, 0);
  return Out;
}

// A DDS header of an uncompressed layout: pixel format flags, bit count and the masks of red,
// green, blue and alpha.
TBytes MaskedHeader(uint32_t Width, uint32_t Height, uint32_t Levels, uint32_t Flags,
                    uint32_t BitCount, std::array<uint32_t, 4> Masks) {
  TBytes Out = DdsHeader(Width, Height, Levels, "\0\0\0\0", Flags);
  Out.resize(88);
  AppendU32LE(Out, BitCount);
  for (uint32_t Mask : Masks)
    AppendU32LE(Out, Mask);
  Out.resize(128, 0);
  PutU32LE(Out.data() + 108, 0x401008);
  return Out;
}

// A DDS header with the DX10 extension: DXGI format, resource dimension (3: 2D), misc flags,
// array size 1, misc flags 2.
TBytes Dx10Header(uint32_t Width, uint32_t Height, uint32_t Levels, uint32_t DxgiFormat,
                  uint32_t Dimension = 3) {
  TBytes Out = DdsHeader(Width, Height, Levels, "DX10");
  for (uint32_t Value : {DxgiFormat, Dimension, 0u, 1u, 0u})
    AppendU32LE(Out, Value);
  return Out;
}

TBytes Concat(TBytes Head, const TBytes& Tail) {
  AppendBytes(Head, Tail);
  return Head;
}

// Bytes of one level by the DDS rule: 4x4 blocks, those at the right and bottom edges partial.
uint64_t LevelBytes(uint32_t Width, uint32_t Height, const std::string& Format) {
  const uint64_t Block = Format == "DXT1" || Format == "ATI1" ? 8 : 16;
  return (Width + 3) / 4 * ((Height + 3) / 4) * Block;
}

TDdsTexture ReadOrDie(const TBytes& Dds) {
  std::string Error;
  std::optional<TDdsTexture> Texture = TDdsTexture::Read(Dds, &Error);
  if (!Texture) {
    ADD_FAILURE() << Error;
    std::abort();
  }
  return *Texture;
}

struct TPillowCase {
  const char* What;
  TBytes Dds;
  const char* Format;
};

// Level 0 of each case decoded by us and by Pillow, the decoder no one here wrote, made RGBA:
// every channel the same, except that Pillow leaves BC5's blue at 0, where blue is held against
// the normal's z instead.
void ExpectPillowsPixels(std::span<const TPillowCase> Cases, const char* TempName) {
  TTempFolder Temp(TempName);
  const std::string Script = R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1])
image.load()
open(sys.argv[2], "wb").write(image.convert("RGBA").tobytes())
print("%dx%d" % image.size, end="")
)";
  for (const TPillowCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    const TDdsTexture Texture = ReadOrDie(Case.Dds);
    EXPECT_EQ(Texture.Info().Format, Case.Format);
    std::string Error;
    const std::optional<TPixels> Ours = Texture.DecodeLevel(0, &Error);
    ASSERT_TRUE(Ours) << Error;
    ASSERT_EQ(Ours->Rgba.size(), size_t{Ours->Width} * Ours->Height * 4);
    WriteFileBytes(Temp.File("in.dds"), Case.Dds);
    const TProgramResult Pillow = RunPillow(Script, {Temp.File("in.dds"), Temp.File("out.rgba")});
    ASSERT_EQ(Pillow.ExitCode, 0) << Pillow.Output;
    EXPECT_EQ(Pillow.Output, std::to_string(Ours->Width) + "x" + std::to_string(Ours->Height));
    const TBytes Theirs = ReadFileBytes(Temp.File("out.rgba"));
    ASSERT_EQ(Theirs.size(), Ours->Rgba.size());
    const bool Bc5 = std::string_view(Case.Format).find("BC5") != std::string_view::npos ||
                     std::string_view(Case.Format) == "ATI2";
    size_t Differ = 0, BlueOff = 0;
    for (size_t i = 0; i < Theirs.size(); i += 4) {
      for (size_t c : {0, 1, 3})
        Differ += Theirs[i + c] != Ours->Rgba[i + c];
      if (!Bc5) {
        Differ += Theirs[i + 2] != Ours->Rgba[i + 2];
        continue;
      }
      const double X = Ours->Rgba[i] / 127.5 - 1, Y = Ours->Rgba[i + 1] / 127.5 - 1;
      const double Z = std::sqrt(std::max(0.0, 1 - X * X - Y * Y));
      BlueOff += std::abs(Ours->Rgba[i + 2] - (Z + 1) * 127.5) > 0.5;
    }
    EXPECT_EQ(Differ, 0u) << "channel values that differ from Pillow's";
    EXPECT_EQ(BlueOff, 0u) << "blues that are not the normal's z";
  }
}

} // namespace

// Pillow is the decoder no one here wrote: level 0 of the committed textures and of small
// textures of random blocks (sizes below 4 and no multiple of 4, every block mode) must come
// out as the very pixels Pillow gets, ATI1 as Pillow's grey made RGBA. libsquish and Pillow
// compute the in-between colours and alphas alike (truncating), so no difference is allowed.
TEST(TexturePixels, DecodesLevel0AsPillowDoes) {
  if (!PillowAvailable())
    GTEST_SKIP() << kNoPillow;
  TSeededRandom Random(7);
  const TPillowCase Cases[] = {
      {kPayloadDxt1, TestPayload(kPayloadDxt1), "DXT1"},
      {kPayloadDxt3, TestPayload(kPayloadDxt3), "DXT3"},
      {kPayloadDxt5, TestPayload(kPayloadDxt5), "DXT5"},
      {kPayloadAti1, TestPayload(kPayloadAti1), "ATI1"},
      {"random DXT1 7x5", Concat(DdsHeader(7, 5, 1, "DXT1"), Random.Fill(4 * 8)), "DXT1"},
      {"random DXT3 3x2", Concat(DdsHeader(3, 2, 1, "DXT3"), Random.Fill(16)), "DXT3"},
      {"random DXT5 5x9", Concat(DdsHeader(5, 9, 1, "DXT5"), Random.Fill(6 * 16)), "DXT5"},
      {"random ATI1 10x6", Concat(DdsHeader(10, 6, 1, "ATI1"), Random.Fill(6 * 8)), "ATI1"},
      {"random ATI1 1x1", Concat(DdsHeader(1, 1, 1, "ATI1"), Random.Fill(8)), "ATI1"},
  };
  ExpectPillowsPixels(Cases, "texture-pixels");
}

// The uncompressed layouts and the two-channel kind that Pillow reads, legacy and DX10: level 0
// of random pixels at sizes of no multiple of 4 must come out as Pillow's pixels made RGBA.
// Pillow leaves BC5's blue at 0, so there blue is held against the normal's z instead.
TEST(TexturePixels, DecodesUncompressedAndBc5AsPillowDoes) {
  if (!PillowAvailable())
    GTEST_SKIP() << kNoPillow;
  TSeededRandom Random(5);
  const TPillowCase Cases[] = {
      {"A8R8G8B8",
       Concat(MaskedHeader(5, 3, 1, 0x41, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
              Random.Fill(60)),
       "A8R8G8B8"},
      {"A8B8G8R8",
       Concat(MaskedHeader(3, 7, 1, 0x41, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}),
              Random.Fill(84)),
       "A8B8G8R8"},
      {"R8G8B8",
       Concat(MaskedHeader(7, 2, 1, 0x40, 24, {0xFF0000, 0xFF00, 0xFF, 0}), Random.Fill(42)),
       "R8G8B8"},
      {"L8", Concat(MaskedHeader(9, 3, 1, 0x20000, 8, {0xFF, 0, 0, 0}), Random.Fill(27)), "L8"},
      {"A8L8", Concat(MaskedHeader(3, 5, 1, 0x20001, 16, {0xFF, 0, 0, 0xFF00}), Random.Fill(30)),
       "A8L8"},
      {"DX10 R8G8B8A8_UNORM", Concat(Dx10Header(6, 5, 1, 28), Random.Fill(120)), "R8G8B8A8_UNORM"},
      {"ATI2 10x6", Concat(DdsHeader(10, 6, 1, "ATI2"), Random.Fill(6 * 16)), "ATI2"},
      {"DX10 BC5_UNORM 5x9", Concat(Dx10Header(5, 9, 1, 83), Random.Fill(6 * 16)), "BC5_UNORM"},
  };
  ExpectPillowsPixels(Cases, "texture-pixels-new");
}

// Every red and green a BC5 texel can have gets the normal's z as its blue, rounded as
// lround((z + 1) x 127.5) rounds it: one block of a single red and green for each pair.
TEST(TexturePixels, Bc5BlueIsTheNormalsZForEveryRedAndGreen) {
  TBytes Blocks;
  Blocks.reserve(65536 * 16);
  for (uint32_t Red = 0; Red < 256; ++Red)
    for (uint32_t Green = 0; Green < 256; ++Green)
      for (uint32_t Channel : {Red, Green}) // both ends the value, every index 0
        for (uint8_t Byte : {uint8_t(Channel), uint8_t(Channel), uint8_t(0), uint8_t(0), uint8_t(0),
                             uint8_t(0), uint8_t(0), uint8_t(0)})
          Blocks.push_back(Byte);
  const TDdsTexture Texture = ReadOrDie(Concat(DdsHeader(1024, 1024, 1, "ATI2"), Blocks));
  const std::optional<TPixels> Pixels = Texture.DecodeLevel(0);
  ASSERT_TRUE(Pixels);
  size_t Wrong = 0;
  for (uint32_t Block = 0; Block < 65536; ++Block) {
    const uint32_t Red = Block >> 8, Green = Block & 0xFF;
    const size_t At = (size_t{Block / 256} * 4 * 1024 + size_t{Block % 256} * 4) * 4;
    const double X = Red / 127.5 - 1, Y = Green / 127.5 - 1;
    const long Blue = std::lround((std::sqrt(std::max(0.0, 1 - X * X - Y * Y)) + 1) * 127.5);
    Wrong +=
        Pixels->Rgba[At] != Red || Pixels->Rgba[At + 1] != Green || Pixels->Rgba[At + 2] != Blue;
  }
  EXPECT_EQ(Wrong, 0u);
}

// The kinds Pillow does not read (or, X8R8G8B8, reads as 24-bit pixels), pixel by pixel:
// narrow channels widened to the nearest of 0-255, X bits ignored also where an alpha mask is
// given without the alpha flag, A8 black with its alpha, R8 as grey, R8G8 with blue from z.
TEST(TexturePixels, DecodesNarrowAndSingleChannelLayouts) {
  using TRgba = std::array<uint8_t, 4>;
  const struct {
    const char* What;
    TBytes Header;
    std::vector<uint32_t> Pixels; // little-endian, each of the layout's bytes
    std::vector<TRgba> Expected;
  } Cases[] = {
      {"X8R8G8B8",
       MaskedHeader(2, 1, 1, 0x40, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
       {0x7F112233, 0x00FFFFFF},
       {{0x11, 0x22, 0x33, 255}, {255, 255, 255, 255}}},
      {"R5G6B5",
       MaskedHeader(6, 1, 1, 0x40, 16, {0xF800, 0x7E0, 0x1F, 0}),
       {0xF800, 0x07E0, 0x001F, 0x8410, 0x0000, 0xFFFF},
       {{255, 0, 0, 255},
        {0, 255, 0, 255},
        {0, 0, 255, 255},
        {132, 130, 132, 255},
        {0, 0, 0, 255},
        {255, 255, 255, 255}}},
      {"A1R5G5B5",
       MaskedHeader(4, 1, 1, 0x41, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}),
       {0x8000, 0x7FFF, 0xFC00, 0x03E0},
       {{0, 0, 0, 255}, {255, 255, 255, 0}, {255, 0, 0, 255}, {0, 255, 0, 0}}},
      {"X1R5G5B5",
       MaskedHeader(2, 1, 1, 0x40, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}),
       {0x8000, 0x7FFF},
       {{0, 0, 0, 255}, {255, 255, 255, 255}}},
      {"A4R4G4B4",
       MaskedHeader(2, 1, 1, 0x41, 16, {0xF00, 0xF0, 0xF, 0xF000}),
       {0xF0A5, 0x1234},
       {{0, 170, 85, 255}, {34, 51, 68, 17}}},
      {"X4R4G4B4",
       MaskedHeader(1, 1, 1, 0x40, 16, {0xF00, 0xF0, 0xF, 0xF000}),
       {0x1234},
       {{34, 51, 68, 255}}},
      {"A8",
       MaskedHeader(2, 1, 1, 0x2, 8, {0, 0, 0, 0xFF}),
       {0x80, 0x00},
       {{0, 0, 0, 128}, {0, 0, 0, 0}}},
      {"R8_UNORM",
       Dx10Header(2, 1, 1, 61),
       {0x5A, 0xFF},
       {{90, 90, 90, 255}, {255, 255, 255, 255}}},
      {"R8G8_UNORM",
       Dx10Header(5, 1, 1, 49),
       {0x8080, 0x80FF, 0x0000, 0x5AC8, 0xAA3C},
       {{128, 128, 255, 255},
        {255, 128, 128, 255},
        {0, 0, 128, 255},
        {200, 90, 225, 255},
        {60, 170, 227, 255}}},
      {"B5G6R5_UNORM", Dx10Header(1, 1, 1, 85), {0x8410}, {{132, 130, 132, 255}}},
      {"B4G4R4A4_UNORM", Dx10Header(1, 1, 1, 115), {0x1234}, {{34, 51, 68, 17}}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    const TByteReader Fields(Case.Header);
    const bool Dx10 = Case.Header.size() > 128;
    const uint32_t BitCount =
        Dx10 ? (std::string_view(Case.What).starts_with("R8_") ? 8u : 16u) : Fields.U32At(88);
    TBytes Dds = Case.Header;
    for (uint32_t Pixel : Case.Pixels)
      for (uint32_t Byte = 0; Byte < BitCount / 8; ++Byte)
        Dds.push_back(static_cast<uint8_t>(Pixel >> (8 * Byte)));
    const TDdsTexture Texture = ReadOrDie(Dds);
    EXPECT_EQ(Texture.Info().Format, Case.What);
    std::string Error;
    const std::optional<TPixels> Pixels = Texture.DecodeLevel(0, &Error);
    ASSERT_TRUE(Pixels) << Error;
    ASSERT_EQ(Pixels->Rgba.size(), Case.Expected.size() * 4);
    for (size_t i = 0; i < Case.Expected.size(); ++i)
      EXPECT_EQ((TRgba{Pixels->Rgba[4 * i], Pixels->Rgba[4 * i + 1], Pixels->Rgba[4 * i + 2],
                       Pixels->Rgba[4 * i + 3]}),
                Case.Expected[i])
          << "pixel " << i;
  }
}

// Behind a DX10 header, each DXGI format decodes every level as the legacy kind of the same
// bytes does, whose pixels the tests above hold against Pillow's.
TEST(TexturePixels, Dx10FormatsDecodeAsTheirLegacyKinds) {
  TSeededRandom Random(10);
  const TBytes Rgba32 = Random.Fill(4 * (9 * 5 + 4 * 2 + 2 + 1));
  const TBytes Rgb16 = Random.Fill(2 * (9 * 5 + 4 * 2 + 2 + 1));
  const TBytes Grey8 = Random.Fill(9 * 5 + 4 * 2 + 2 + 1);
  const TBytes Bc5 = Random.Fill(16 * (3 * 2 + 1 + 1 + 1));
  const TBytes Dxt1 = TestPayload(kPayloadDxt1), Dxt3 = TestPayload(kPayloadDxt3),
               Dxt5 = TestPayload(kPayloadDxt5), Ati1 = TestPayload(kPayloadAti1);
  auto Tail = [](const TBytes& Dds) { return TBytes(Dds.begin() + 128, Dds.end()); };
  const struct {
    std::vector<uint32_t> Ids;
    TBytes Legacy;
    uint32_t Width, Height, Levels;
  } Cases[] = {
      {{70, 71, 72}, Dxt1, 64, 32, 7},
      {{73, 74, 75}, Dxt3, 42, 26, 6},
      {{76, 77, 78}, Dxt5, 64, 64, 7},
      {{79, 80}, Ati1, 32, 32, 6},
      {{82, 83}, Concat(DdsHeader(9, 5, 4, "ATI2"), Bc5), 9, 5, 4},
      {{27, 28, 29},
       Concat(MaskedHeader(9, 5, 4, 0x41, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}), Rgba32),
       9,
       5,
       4},
      {{87, 90, 91},
       Concat(MaskedHeader(9, 5, 4, 0x41, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), Rgba32),
       9,
       5,
       4},
      {{88, 92, 93},
       Concat(MaskedHeader(9, 5, 4, 0x40, 32, {0xFF0000, 0xFF00, 0xFF, 0}), Rgba32),
       9,
       5,
       4},
      {{85}, Concat(MaskedHeader(9, 5, 4, 0x40, 16, {0xF800, 0x7E0, 0x1F, 0}), Rgb16), 9, 5, 4},
      {{86},
       Concat(MaskedHeader(9, 5, 4, 0x41, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}), Rgb16),
       9,
       5,
       4},
      {{115}, Concat(MaskedHeader(9, 5, 4, 0x41, 16, {0xF00, 0xF0, 0xF, 0xF000}), Rgb16), 9, 5, 4},
      {{60, 61}, Concat(MaskedHeader(9, 5, 4, 0x20000, 8, {0xFF, 0, 0, 0}), Grey8), 9, 5, 4},
      {{65}, Concat(MaskedHeader(9, 5, 4, 0x2, 8, {0, 0, 0, 0xFF}), Grey8), 9, 5, 4},
  };
  for (const auto& Case : Cases) {
    const TDdsTexture Legacy = ReadOrDie(Case.Legacy);
    ASSERT_EQ(Legacy.Info().Levels, Case.Levels);
    for (uint32_t Id : Case.Ids) {
      SCOPED_TRACE("DXGI format " + std::to_string(Id));
      const TBytes Dds =
          Concat(Dx10Header(Case.Width, Case.Height, Case.Levels, Id), Tail(Case.Legacy));
      const TDdsTexture Texture = ReadOrDie(Dds);
      EXPECT_EQ(Texture.Info().Levels, Case.Levels);
      for (uint32_t Level = 0; Level < Case.Levels; ++Level) {
        const std::optional<TPixels> Ours = Texture.DecodeLevel(Level),
                                     Theirs = Legacy.DecodeLevel(Level);
        ASSERT_TRUE(Ours && Theirs) << "level " << Level;
        EXPECT_TRUE(Ours->Rgba == Theirs->Rgba) << "level " << Level;
      }
      // The last level's last byte is the file's: one byte less and that level is refused.
      const TDdsTexture Cut = ReadOrDie(TBytes(Dds.begin(), Dds.end() - 1));
      EXPECT_FALSE(Cut.DecodeLevel(Case.Levels - 1));
    }
  }
  const struct {
    uint32_t Id;
    const char* Format;
  } Names[] = {{71, "BC1_UNORM"},
               {78, "BC3_UNORM_SRGB"},
               {83, "BC5_UNORM"},
               {88, "B8G8R8X8_UNORM"},
               {65, "A8_UNORM"}};
  for (const auto& Name : Names)
    EXPECT_EQ(ReadOrDie(Concat(Dx10Header(4, 4, 1, Name.Id), TBytes(64, 0))).Info().Format,
              Name.Format);
}

// Each level has its halved size and is read from its own place: a file cut one byte short of
// a level still gives every level before it, and that level's bytes alone, behind a header of
// its size, decode to the same pixels.
TEST(TexturePixels, EveryLevelHasItsSizeAndItsOwnBytes) {
  const struct {
    const char* File;
    uint32_t Width, Height, Levels;
  } Cases[] = {
      {kPayloadDxt1, 64, 32, 7},
      {kPayloadDxt3, 42, 26, 6},
      {kPayloadDxt5, 64, 64, 7},
      {kPayloadAti1, 32, 32, 6},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.File);
    const TBytes Dds = TestPayload(Case.File);
    const TDdsTexture Texture = ReadOrDie(Dds);
    const TTextureInfo Info = Texture.Info();
    EXPECT_EQ(Info.Width, Case.Width);
    EXPECT_EQ(Info.Height, Case.Height);
    ASSERT_EQ(Info.Levels, Case.Levels);

    uint64_t Offset = 128;
    for (uint32_t Level = 0, W = Case.Width, H = Case.Height; Level < Case.Levels; ++Level) {
      SCOPED_TRACE("level " + std::to_string(Level));
      std::string Error;
      const std::optional<TPixels> Pixels = Texture.DecodeLevel(Level, &Error);
      ASSERT_TRUE(Pixels) << Error;
      EXPECT_EQ(Pixels->Width, W);
      EXPECT_EQ(Pixels->Height, H);

      const uint64_t Size = LevelBytes(W, H, Info.Format);
      const TBytes Own(Dds.begin() + static_cast<ptrdiff_t>(Offset),
                       Dds.begin() + static_cast<ptrdiff_t>(Offset + Size));
      const TDdsTexture Alone = ReadOrDie(Concat(DdsHeader(W, H, 1, Info.Format.c_str()), Own));
      EXPECT_EQ(Alone.DecodeLevel(0)->Rgba, Pixels->Rgba);

      if (Level > 0) {
        const TBytes Cut(Dds.begin(), Dds.begin() + static_cast<ptrdiff_t>(Offset + Size - 1));
        const TDdsTexture Short = ReadOrDie(Cut);
        EXPECT_TRUE(Short.DecodeLevel(Level - 1));
        EXPECT_FALSE(Short.DecodeLevel(Level, &Error));
        EXPECT_EQ(Error, "The texture ends inside level " + std::to_string(Level));
      }
      Offset += Size;
      W = std::max(W / 2, 1u);
      H = std::max(H / 2, 1u);
    }
    EXPECT_EQ(Offset, Dds.size()) << "the levels fill the file";
    std::string Error;
    EXPECT_FALSE(Texture.DecodeLevel(Case.Levels, &Error));
    EXPECT_EQ(Error, "There is no level " + std::to_string(Case.Levels) + ": the texture has " +
                         std::to_string(Case.Levels) + " levels");
  }
}

// A level count of 0 means one level; a count past the 1x1 level stops there.
TEST(TexturePixels, LevelCountStopsAtOneByOne) {
  const struct {
    uint32_t Width, Height, Count, Levels;
  } Cases[] = {
      {64, 32, 0, 1}, {64, 32, 3, 3}, {4, 4, 0xFFFFFFFF, 3}, {1, 1, 9, 1}, {5, 3, 10, 3},
  };
  for (const auto& Case : Cases) {
    const TBytes Dds =
        Concat(DdsHeader(Case.Width, Case.Height, Case.Count, "DXT5"), TBytes(4096, 0));
    const TDdsTexture Texture = ReadOrDie(Dds);
    EXPECT_EQ(Texture.Info().Levels, Case.Levels)
        << Case.Width << "x" << Case.Height << " count " << Case.Count;
    for (uint32_t Level = 0; Level <= Case.Levels; ++Level)
      EXPECT_EQ(Texture.DecodeLevel(Level).has_value(), Level < Case.Levels);
  }
}

TEST(TexturePixels, RefusesWhatCannotBeShown) {
  const TBytes Header = DdsHeader(8, 8, 1, "DXT1");
  TBytes WrongMagic = Concat(Header, TBytes(32, 0));
  WrongMagic[3] = 's';
  const struct {
    const char* What;
    TBytes Dds;
    const char* Error;
  } Cases[] = {
      {"nothing", {}, "Not a DDS file"},
      {"the magic only in part", Bytes("DDS"), "Not a DDS file"},
      {"another magic", WrongMagic, "Not a DDS file"},
      {"header cut short", TBytes(Header.begin(), Header.end() - 1), "The DDS header is cut short"},
      {"DXT2", Concat(DdsHeader(8, 8, 1, "DXT2"), TBytes(64, 0)), "DXT2 textures are not shown"},
      {"DX10 of no known DXGI format", Concat(DdsHeader(8, 8, 1, "DX10"), TBytes(64, 0)),
       "DX10 textures of DXGI format 0 are not shown"},
      {"DX10 header cut short", Concat(DdsHeader(8, 8, 1, "DX10"), TBytes(19, 0)),
       "The DX10 header is cut short"},
      {"BC7", Concat(Dx10Header(8, 8, 1, 98), TBytes(64, 0)),
       "DX10 textures of DXGI format 98 are not shown"},
      {"BC5 SNORM", Concat(Dx10Header(8, 8, 1, 84), TBytes(64, 0)),
       "Signed BC4 and BC5 textures are not shown"},
      {"BC4 SNORM", Concat(Dx10Header(8, 8, 1, 81), TBytes(64, 0)),
       "Signed BC4 and BC5 textures are not shown"},
      {"BC5S", Concat(DdsHeader(8, 8, 1, "BC5S"), TBytes(64, 0)),
       "Signed BC4 and BC5 textures are not shown"},
      {"volume texture", Concat(Dx10Header(8, 8, 1, 71, 4), TBytes(64, 0)),
       "Volume textures are not shown"},
      {"DX10 level 0 one byte short", Concat(Dx10Header(8, 8, 1, 71), TBytes(31, 0)),
       "The texture ends inside level 0"},
      {"FourCC of control bytes", Concat(DdsHeader(8, 8, 1, "\1\2\3\4"), TBytes(64, 0)),
       "Textures of this kind are not shown"},
      {"uncompressed of no bit count", Concat(DdsHeader(8, 8, 1, "DXT1", 0x41), TBytes(256, 0)),
       "Uncompressed textures of this layout are not shown (0 bits; red 0x0, green 0x0, blue "
       "0x0, alpha 0x0)"},
      {"A2R10G10B10",
       Concat(MaskedHeader(2, 2, 1, 0x41, 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}),
              TBytes(16, 0)),
       "Uncompressed textures of this layout are not shown (32 bits; red 0x3FF00000, green "
       "0xFFC00, blue 0x3FF, alpha 0xC0000000)"},
      {"luminance masks named as colour",
       Concat(MaskedHeader(2, 2, 1, 0x40, 8, {0xFF, 0, 0, 0}), TBytes(4, 0)),
       "Uncompressed textures of this layout are not shown (8 bits; red 0xFF, green 0x0, blue "
       "0x0, alpha 0x0)"},
      {"no pixel format at all", Concat(MaskedHeader(2, 2, 1, 0, 32, {0, 0, 0, 0}), TBytes(16, 0)),
       "The DDS header names no pixel format"},
      {"A8R8G8B8 one byte short",
       Concat(MaskedHeader(3, 3, 1, 0x41, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), TBytes(35, 0)),
       "The texture ends inside level 0"},
      {"zero width", Concat(DdsHeader(0, 8, 1, "DXT1"), TBytes(64, 0)), "The texture has no size"},
      {"zero height", Concat(DdsHeader(8, 0, 1, "ATI1"), TBytes(64, 0)), "The texture has no size"},
      // The pixel limit comes before any look at the level's bytes, and is not one too tight.
      {"65535 x 65535 in 100 bytes", Concat(DdsHeader(65535, 65535, 1, "DXT5"), TBytes(100, 0)),
       "The texture is too large to show (65535 x 65535)"},
      {"65536 x 65536", Concat(DdsHeader(65536, 65536, 1, "DXT1"), TBytes(100, 0)),
       "The texture is too large to show (65536 x 65536)"},
      {"one row past 2^26 pixels", Concat(DdsHeader(8192, 8193, 1, "DXT1"), TBytes(100, 0)),
       "The texture is too large to show (8192 x 8193)"},
      {"2^26 pixels in 100 bytes", Concat(DdsHeader(8192, 8192, 1, "DXT1"), TBytes(100, 0)),
       "The texture ends inside level 0"},
      {"wider than any texture", Concat(DdsHeader(0xFFFFFFFF, 4, 1, "DXT1"), TBytes(64, 0)),
       "The texture is too large to show (4294967295 x 4)"},
      {"level 0 one byte short", Concat(Header, TBytes(31, 0)), "The texture ends inside level 0"},
      {"partial blocks one byte short", Concat(DdsHeader(7, 5, 1, "DXT1"), TBytes(31, 0)),
       "The texture ends inside level 0"},
      {"no level data at all", DdsHeader(1, 1, 1, "ATI1"), "The texture ends inside level 0"},
  };
  for (const auto& Case : Cases) {
    std::string Error;
    EXPECT_FALSE(TDdsTexture::Read(Case.Dds, &Error)) << Case.What;
    EXPECT_EQ(Error, Case.Error) << Case.What;
  }
}

// The texture chunks of an archive: game textures (FCTX) converted as the dumps convert them,
// stored DDS files as they are, and chunks that give no texture.
class TextureDdsBytesTest : public TProbedArchiveTest {
protected:
  TextureDdsBytesTest() : TProbedArchiveTest("texture-chunks") {}

  std::optional<TBytes> DdsOf(size_t Index, std::string* Error = nullptr) {
    return TextureDdsBytes(Entries.at(Index), *Files.FileFor(0), Error);
  }
};

TEST_F(TextureDdsBytesTest, GameTexturesDecodeAsTheirSourceEveryLevel) {
  const struct {
    const char* Source;
    const char* FourCC; // in the chunk
    bool Embedded;
    size_t Gap;
  } Cases[] = {
      {kPayloadDxt1, "", false, 0},
      {kPayloadDxt5, "", true, 40},
      {kPayloadAti1, "MIXD", true, 7},
  };
  for (size_t i = 0; i < std::size(Cases); ++i)
    Archive.AddChunk(0, 1000001, static_cast<uint32_t>(i),
                     FctxFromDds(TestPayload(Cases[i].Source), Cases[i].FourCC, Cases[i].Gap),
                     Cases[i].Embedded);
  WriteAndProbe();
  for (size_t i = 0; i < std::size(Cases); ++i) {
    SCOPED_TRACE(Cases[i].Source);
    std::string Error;
    const std::optional<TBytes> Dds = DdsOf(i, &Error);
    ASSERT_TRUE(Dds) << Error;
    const TDdsTexture Ours = ReadOrDie(*Dds);
    const TDdsTexture Source = ReadOrDie(TestPayload(Cases[i].Source));
    EXPECT_EQ(Ours.Info().Format, Source.Info().Format);
    ASSERT_EQ(Ours.Info().Levels, Source.Info().Levels);
    for (uint32_t Level = 0; Level < Ours.Info().Levels; ++Level)
      EXPECT_EQ(Ours.DecodeLevel(Level)->Rgba, Source.DecodeLevel(Level)->Rgba) << Level;
  }
}

// A stored DDS file is its content as it is, cut where the chunk's Size ends.
TEST_F(TextureDdsBytesTest, StoredDdsFileIsTheChunksOwnContent) {
  const TBytes Payload = TestPayload(kPayloadDxt3);
  Archive.AddChunk(0, 1000001, 1, Payload, /*EmbeddedHeader=*/true);
  Archive.AddChunk(0, 1000001, 2, Bytes("the next chunk's bytes"));
  WriteAndProbe();
  EXPECT_EQ(DdsOf(0), Payload);

  const uint32_t Size = Entries[0].Size;
  Entries[0].Size = Size - 100;
  std::string Error;
  const std::optional<TBytes> Cut = DdsOf(0, &Error);
  ASSERT_TRUE(Cut) << Error;
  EXPECT_EQ(*Cut, TBytes(Payload.begin(), Payload.end() - 100));
  EXPECT_FALSE(TDdsTexture::Read(*Cut)->DecodeLevel(5));
}

TEST_F(TextureDdsBytesTest, ChunksThatGiveNoTexture) {
  TBytes Cut = FctxFromDds(TestPayload(kPayloadDxt1));
  Cut.resize(Cut.size() - 1);
  Archive.AddChunk(0, 1000001, 1, Cut);
  Archive.AddChunk(0, 1000002, 1, TestPayload(kPayloadOgg));
  WriteAndProbe();
  const struct {
    size_t Index;
    const char* Error;
  } Cases[] = {
      {0, "The texture does not fit its chunk"},
      {1, "The chunk is not a texture"},
  };
  for (const auto& Case : Cases) {
    std::string Error;
    EXPECT_FALSE(DdsOf(Case.Index, &Error));
    EXPECT_EQ(Error, Case.Error);
  }
  std::string Error;
  EXPECT_FALSE(TextureDdsBytes(Entries[0], TQeFile(), &Error));
  EXPECT_EQ(Error, kUnableToOpenRdbFile);
}
