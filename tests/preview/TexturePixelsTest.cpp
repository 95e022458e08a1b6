// Textures decoded to pixels: the pixels Pillow gets from the same files, the mip levels, the
// texture chunks of an archive, and headers that must be refused.

#include "TexturePixels.h"

#include "../extract/ExternalDecoder.h"
#include "ArchiveBuilder.h"
#include "FileNameTable.h"
#include "Probe.h"
#include "RdbFiles.h"
#include "SeededRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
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

} // namespace

// Pillow is the decoder no one here wrote: level 0 of the committed textures and of small
// textures of random blocks (sizes below 4 and no multiple of 4, every block mode) must come
// out as the very pixels Pillow gets, ATI1 as Pillow's grey made RGBA. libsquish and Pillow
// compute the in-between colours and alphas alike (truncating), so no difference is allowed.
TEST(TexturePixels, DecodesLevel0AsPillowDoes) {
  if (!PillowAvailable())
    GTEST_SKIP() << kNoPillow;
  TSeededRandom Random(7);
  const struct {
    const char* What;
    TBytes Dds;
    const char* Format;
  } Cases[] = {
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
  TTempFolder Temp("texture-pixels");
  const std::string Script = R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1])
image.load()
open(sys.argv[2], "wb").write(image.convert("RGBA").tobytes())
print("%dx%d" % image.size, end="")
)";
  for (const auto& Case : Cases) {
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
    size_t Differ = 0;
    for (size_t i = 0; i < Theirs.size(); ++i)
      Differ += Theirs[i] != Ours->Rgba[i];
    EXPECT_EQ(Differ, 0u) << "channel values that differ from Pillow's";
  }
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
      {"DX10", Concat(DdsHeader(8, 8, 1, "DX10"), TBytes(64, 0)), "DX10 textures are not shown"},
      {"FourCC of control bytes", Concat(DdsHeader(8, 8, 1, "\1\2\3\4"), TBytes(64, 0)),
       "Textures of this kind are not shown"},
      {"uncompressed", Concat(DdsHeader(8, 8, 1, "DXT1", 0x41), TBytes(256, 0)),
       "Only DXT1, DXT3, DXT5 and ATI1 textures are shown"},
      {"zero width", Concat(DdsHeader(0, 8, 1, "DXT1"), TBytes(64, 0)), "The texture has no size"},
      {"zero height", Concat(DdsHeader(8, 0, 1, "ATI1"), TBytes(64, 0)), "The texture has no size"},
      {"65535 x 65535 in 100 bytes", Concat(DdsHeader(65535, 65535, 1, "DXT5"), TBytes(100, 0)),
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
class TextureDdsBytesTest : public ::testing::Test {
protected:
  TextureDdsBytesTest() : Temp("texture-chunks") {}

  // Writes the archive, opens it and probes every chunk.
  void WriteAndProbe() {
    Files.RdbFolder = Temp.SubFolder("rdb");
    Archive.WriteRdbFolder(Files.RdbFolder);
    OpenRdbFiles(Files);
    Entries = Archive.DataScanEntries();
    for (TChunkEntry& Entry : Entries)
      ProbeChunkHeader(Entry, *Files.FileFor(0), Names);
  }

  std::optional<TBytes> DdsOf(size_t Index, std::string* Error = nullptr) {
    return TextureDdsBytes(Entries.at(Index), *Files.FileFor(0), Error);
  }

  TTempFolder Temp;
  TArchiveBuilder Archive;
  TRdbFileSet Files;
  TFileNameTable Names;
  TChunkEntryTable Entries;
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
