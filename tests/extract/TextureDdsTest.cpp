// FCTX texture chunks to DDS files: level sizes, the header, the order of the levels, textures
// that do not fit their chunk, and the pictures as an independent decoder sees them.
#include "extract/TextureDds.h"
#include "tests/extract/DumpFixture.h"
#include "tests/extract/ExternalDecoder.h"
#include "support/QeFuncLib.h"
#include "tests/builder/SeededRandom.h"

#include <gmock/gmock.h>

namespace fs = std::filesystem;
using ::testing::IsEmpty;

namespace {

TFourCC Tag(const char* Text) {
  TFourCC FourCC;
  std::memcpy(FourCC.data(), Text, 4);
  return FourCC;
}

// An FCTX chunk written by hand: header, Gap filler bytes, then the given levels smallest first.
TBytes Fctx(uint16_t Width, uint16_t Height, uint8_t Levels, const char* FourCC, size_t Gap,
            const std::vector<TBytes>& LevelsLargestFirst) {
  TBytes Out = Bytes("FCTX");
  Out.insert(Out.end(), 8, 0xAA); // not read
  AppendU16LE(Out, Width);
  AppendU16LE(Out, Height);
  Out.push_back(Levels);
  Out.insert(Out.end(), 3, 0xBB); // not read
  AppendText(Out, FourCC);
  Out.insert(Out.end(), Gap, 0xEE);
  for (auto Level = LevelsLargestFirst.rbegin(); Level != LevelsLargestFirst.rend(); ++Level)
    AppendBytes(Out, *Level);
  return Out;
}

TBytes Filled(size_t Count, unsigned char Value) {
  return TBytes(Count, Value);
}

// The DDS header as the published format lays it out, field by field.
TBytes ExpectedDdsHeader(uint32_t Width, uint32_t Height, uint32_t Levels, const char* FourCC,
                         uint32_t Level0Size) {
  TBytes Out = Bytes("DDS ");
  for (uint32_t Value : {124u, 0xA1007u, Height, Width, Level0Size, 0u, Levels})
    AppendU32LE(Out, Value);
  Out.resize(76, 0);
  AppendU32LE(Out, 32);
  AppendU32LE(Out, 4);
  AppendText(Out, FourCC);
  Out.resize(108, 0);
  AppendU32LE(Out, 0x401008);
  Out.resize(128, 0);
  return Out;
}

} // namespace

// Sides round up to whole blocks, as DDS readers count them.
TEST(TextureLevelSizeTest, BlocksOfEightOrSixteenBytes) {
  struct TCase {
    uint32_t Width, Height;
    const char* FourCC;
    uint64_t Expected;
  };
  const TCase Cases[] = {
      {16, 8, "DXT1", 64},
      {8, 4, "DXT1", 16},
      {4, 2, "DXT1", 8},
      {2, 1, "DXT1", 8},
      {16, 16, "DXT5", 256},
      {2, 2, "DXT5", 16},
      {1, 1, "XYZW", 16},
      {32, 32, "ATI1", 512},
      {6, 3, "DXT1", 16},
      {7, 9, "DXT5", 96},
      {5, 9, "DXT5", 96},
      {18, 18, "DXT5", 400},
      {317, 177, "DXT1", 80 * 45 * 8},
      {319, 179, "ATI1", 80 * 45 * 8},
      {0, 0, "DXT1", 8},
      {16, 16, "MIXD", 256},
      {65535, 65535, "DXT5", uint64_t{16384} * 16384 * 16},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(TextureLevelSize(Case.Width, Case.Height, Tag(Case.FourCC)), Case.Expected)
        << Case.Width << "x" << Case.Height << " " << Case.FourCC;
}

class TextureDdsTest : public DumpFixture {
protected:
  // Adds a texture chunk, probes it, dumps its content; returns the outcome.
  TDumpOutcome DumpTexture(const TBytes& Chunk, bool Embedded = false) {
    Archive.AddChunk(0, 1000001, 1, Chunk, Embedded);
    WriteAndOpen(/*Probe=*/true);
    EXPECT_EQ(SignatureText(Entry(0)), "FCTX");
    auto Dump = Sources();
    return DumpChunk(Entry(0), false, Dump, Host);
  }
};

// The 16 x 8 DXT1 texture with four levels: 64, 16, 8 and 8 bytes, read from the end of the
// chunk backwards, written largest first behind the 128-byte header; the gap is left out.
TEST_F(TextureDdsTest, WorkedExampleLaysOutHeaderAndLevels) {
  std::vector<TBytes> Levels = {Filled(64, 0x10), Filled(16, 0x21), Filled(8, 0x32),
                                Filled(8, 0x43)};
  TDumpOutcome Out = DumpTexture(Fctx(16, 8, 4, "DXT1", 5, Levels), /*Embedded=*/true);
  ASSERT_EQ(Out.Result, TDumpResult::Saved);
  EXPECT_THAT(Out.Path, ::testing::EndsWith(".dds"));
  TBytes Expected = ExpectedDdsHeader(16, 8, 4, "DXT1", 64);
  for (const TBytes& Level : Levels)
    AppendBytes(Expected, Level);
  TBytes Written = ReadFileBytes(Out.Path);
  EXPECT_EQ(Written.size(), 224u);
  EXPECT_EQ(Written, Expected);
  EXPECT_EQ(Host.LastStatus(), "Saved: \"" + fs::path(Out.Path).filename().string() + "\"");
}

TEST_F(TextureDdsTest, SizesAndFourCCsOfTheDdsFile) {
  struct TCase {
    uint16_t Width, Height;
    uint8_t Levels;
    const char* FourCC;  // in the chunk
    const char* Written; // in the DDS file
    uint32_t Level0;
    size_t FileSize;
  };
  // 72 x 72: levels of 18 x 18 blocks, then 9, 5 (18 pixels), 3 (9 pixels) and 1 three times.
  const TCase Cases[] = {
      {16, 16, 5, "DXT5", "DXT5", 256, 128 + 368},
      {16, 16, 5, "XYZW", "XYZW", 256, 128 + 368},
      {64, 16, 7, "DXT1", "DXT1", 512, 128 + 512 + 128 + 32 + 16 + 8 + 8 + 8},
      {16, 16, 5, "MIXD", "ATI1", 128, 128 + 128 + 32 + 8 + 8 + 8},
      {16, 16, 5, "ATI1", "ATI1", 128, 128 + 128 + 32 + 8 + 8 + 8},
      {6, 3, 1, "DXT1", "DXT1", 16, 128 + 16},
      {72, 72, 7, "DXT5", "DXT5", 5184, 128 + (324 + 81 + 25 + 9 + 1 + 1 + 1) * 16},
      {5, 9, 2, "DXT1", "DXT1", 48, 128 + 48 + 8},
      {16, 16, 0, "DXT1", "DXT1", 128, 128},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.FourCC) + " " + std::to_string(Case.Width) + "x" +
                 std::to_string(Case.Height) + " levels " + std::to_string(Case.Levels));
    TTempFolder Own("texture-case");
    TArchiveBuilder One;
    uint32_t ImageBytes = static_cast<uint32_t>(Case.FileSize - 128);
    TBytes Chunk =
        Fctx(Case.Width, Case.Height, Case.Levels, Case.FourCC, 3, {Filled(ImageBytes, 0x5A)});
    One.AddChunk(0, 1000001, 1, Chunk);
    TRdbFileSet OwnFiles;
    OwnFiles.RdbFolder = Own.SubFolder("rdb");
    One.WriteRdbFolder(OwnFiles.RdbFolder);
    OpenRdbFiles(OwnFiles);
    TChunkEntry E = One.DataScanEntries().at(0);
    ProbeChunkHeader(E, *OwnFiles.FileFor(0), Names);
    TDumpSources Dump{Own.Path(), OwnFiles, Names, {}};
    TDumpOutcome Out = DumpChunk(E, false, Dump, Host);
    ASSERT_EQ(Out.Result, TDumpResult::Saved);
    TBytes Written = ReadFileBytes(Out.Path);
    ASSERT_EQ(Written.size(), Case.FileSize);
    TBytes Header(Written.begin(), Written.begin() + 128);
    EXPECT_EQ(Header,
              ExpectedDdsHeader(Case.Width, Case.Height, Case.Levels, Case.Written, Case.Level0));
    EXPECT_EQ(std::count(Written.begin() + 128, Written.end(), 0x5A),
              static_cast<ptrdiff_t>(Written.size() - 128))
        << "only level bytes behind the header, none of the gap";
  }
}

TEST_F(TextureDdsTest, RawDumpOfATextureIsTheStoredChunk) {
  TBytes Chunk =
      Fctx(16, 8, 4, "DXT1", 0, {Filled(64, 1), Filled(16, 2), Filled(8, 3), Filled(8, 4)});
  Archive.AddChunk(0, 1000001, 1, Chunk);
  WriteAndOpen(true);
  auto Dump = Sources();
  TDumpOutcome Out = DumpChunk(Entry(0), true, Dump, Host);
  EXPECT_THAT(Out.Path, ::testing::EndsWith(".raw"));
  EXPECT_EQ(ReadFileBytes(Out.Path), Chunk);
}

// Textures whose header does not fit the chunk are not converted: no file, not even an empty
// one, and the status says so.
TEST_F(TextureDdsTest, TextureThatDoesNotFitItsChunkWritesNothing) {
  struct TCase {
    const char* What;
    TBytes Chunk;
    int64_t SizeChange; // applied to the catalogue entry's Size
  };
  const TCase Cases[] = {
      {"255 levels in a chunk of 16 image bytes", Fctx(4, 4, 255, "DXT5", 0, {Filled(16, 1)}), 0},
      {"levels reach into the header", Fctx(16, 8, 4, "DXT1", 0, {Filled(64, 1), Filled(16, 2)}),
       0},
      {"65535 x 65535 in a small chunk", Fctx(65535, 65535, 1, "DXT5", 0, {Filled(64, 1)}), 0},
      {"one byte short", Fctx(16, 8, 1, "DXT1", 0, {Filled(63, 1)}), 0},
      {"header cut by the chunk's end", Bytes("FCTX and 10"), 0},
      {"chunk end beyond the data file", Fctx(16, 8, 1, "DXT1", 0, {Filled(64, 1)}), 64},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    TTempFolder Own("texture-bad");
    TArchiveBuilder One;
    One.AddChunk(0, 1000001, 1, Case.Chunk);
    TRdbFileSet OwnFiles;
    OwnFiles.RdbFolder = Own.SubFolder("rdb");
    One.WriteRdbFolder(OwnFiles.RdbFolder);
    OpenRdbFiles(OwnFiles);
    TChunkEntry E = One.DataScanEntries().at(0);
    ProbeChunkHeader(E, *OwnFiles.FileFor(0), Names);
    ASSERT_EQ(SignatureText(E), "FCTX");
    E.Size = static_cast<uint32_t>(E.Size + Case.SizeChange);
    TDumpSources Dump{Own.Path(), OwnFiles, Names, {}};
    Host.Calls.clear();
    TDumpOutcome Out = DumpChunk(E, false, Dump, Host);
    EXPECT_EQ(Out.Result, TDumpResult::TextureNotConverted);
    EXPECT_FALSE(fs::exists(Out.Path));
    EXPECT_FALSE(fs::exists(Own.Path() + "Dumps"));
    EXPECT_EQ(Host.LastStatus(),
              "Texture could not be converted: \"1 - $" + IntToHex(E.Offset, 8) + ".dds\"");
    // The raw dump of the same chunk is still possible.
    EXPECT_EQ(DumpChunk(E, true, Dump, Host).Result, TDumpResult::Saved);
  }
}

// DDS files made from real textures decode, with Pillow, to exactly the pixels of the DDS file
// the texture was made from.
TEST_F(TextureDdsTest, PillowDecodesTheSamePixelsAsTheSourceTexture) {
  if (!PillowAvailable())
    GTEST_SKIP() << kNoPillow;
  struct TCase {
    const char* Source;
    const char* FourCC;
    bool Embedded;
    size_t Gap;
    const char* Expected; // what Pillow reports for the decoded picture
  };
  const TCase Cases[] = {
      {kPayloadDxt1, "", false, 0, "DDS RGBA 64x32"},
      {kPayloadDxt5, "", true, 40, "DDS RGBA 64x64"},
      {kPayloadAti1, "MIXD", true, 7, "DDS L 32x32"},
  };
  for (size_t i = 0; i < std::size(Cases); ++i)
    Archive.AddChunk(0, 1000001, static_cast<uint32_t>(i),
                     FctxFromDds(TestPayload(Cases[i].Source), Cases[i].FourCC, Cases[i].Gap),
                     Cases[i].Embedded);
  WriteAndOpen(true);
  auto Dump = Sources();
  const std::string Compare = R"(
import sys
from PIL import Image
ours, source = Image.open(sys.argv[1]), Image.open(sys.argv[2])
ours.load(); source.load()
print(ours.format, ours.mode, "%dx%d" % ours.size, end="")
same = (ours.mode, ours.size) == (source.mode, source.size) and ours.tobytes() == source.tobytes()
sys.exit(0 if same else 1)
)";
  for (size_t i = 0; i < std::size(Cases); ++i) {
    SCOPED_TRACE(Cases[i].Source);
    TDumpOutcome Out = DumpChunk(Entry(i), false, Dump, Host);
    ASSERT_EQ(Out.Result, TDumpResult::Saved);
    std::string Source = TestDataPath(Cases[i].Source);
    TProgramResult Decoded = RunPillow(Compare, {Out.Path, Source});
    EXPECT_EQ(Decoded.ExitCode, 0) << Decoded.Output;
    EXPECT_EQ(Decoded.Output, Cases[i].Expected);
    // Every level, not only the one Pillow shows, is the source's.
    TDdsInfo Ours = ParseDds(ReadFileBytes(Out.Path));
    TDdsInfo Theirs = ParseDds(TestPayload(Cases[i].Source));
    EXPECT_EQ(Ours.Levels, Theirs.Levels);
    EXPECT_EQ(Ours.FourCC, Theirs.FourCC);
    EXPECT_TRUE(Ours.LevelData == Theirs.LevelData);
  }
}

// Sides that are no multiple of 4 at some level: each level takes its partial blocks whole, is
// read from its own place at the end of the chunk, and the DDS file opens in Pillow, which
// reported such files as truncated when the sides were rounded down.
TEST_F(TextureDdsTest, OddSidesTakeWholeBlocksAndOpenInPillow) {
  const struct {
    uint16_t Width, Height;
    uint8_t Levels;
    const char* FourCC;
  } Cases[] = {
      {5, 9, 4, "DXT5"},     {317, 177, 9, "DXT1"}, {318, 178, 3, "DXT5"},
      {319, 179, 9, "MIXD"}, {72, 72, 7, "DXT1"},   {3, 1, 2, "DXT1"},
  };
  TSeededRandom Random(72);
  std::vector<TBytes> Expected;
  for (size_t i = 0; i < std::size(Cases); ++i) {
    const auto& Case = Cases[i];
    std::vector<TBytes> Levels;
    for (uint32_t Level = 0, W = Case.Width, H = Case.Height; Level < Case.Levels; ++Level) {
      Levels.push_back(Random.Fill(DdsLevelBytes(W, H, Case.FourCC)));
      W = std::max(W / 2, 1u);
      H = std::max(H / 2, 1u);
    }
    const char* Written = std::string_view(Case.FourCC) == "MIXD" ? "ATI1" : Case.FourCC;
    TBytes Dds = ExpectedDdsHeader(Case.Width, Case.Height, Case.Levels, Written,
                                   static_cast<uint32_t>(Levels[0].size()));
    for (const TBytes& Level : Levels)
      AppendBytes(Dds, Level);
    Expected.push_back(Dds);
    Archive.AddChunk(0, 1000001, static_cast<uint32_t>(i),
                     Fctx(Case.Width, Case.Height, Case.Levels, Case.FourCC, 3, Levels));
  }
  WriteAndOpen(true);
  auto Dump = Sources();
  for (size_t i = 0; i < std::size(Cases); ++i) {
    const auto& Case = Cases[i];
    SCOPED_TRACE(std::to_string(Case.Width) + "x" + std::to_string(Case.Height) + " " +
                 Case.FourCC);
    TDumpOutcome Out = DumpChunk(Entry(i), false, Dump, Host);
    ASSERT_EQ(Out.Result, TDumpResult::Saved);
    EXPECT_TRUE(ReadFileBytes(Out.Path) == Expected[i]);
    if (!PillowAvailable())
      continue;
    const TProgramResult Opened = RunPillow(R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1])
image.load()
print("%dx%d" % image.size, end="")
)",
                                            {Out.Path});
    EXPECT_EQ(Opened.ExitCode, 0) << Opened.Output;
    EXPECT_EQ(Opened.Output, std::to_string(Case.Width) + "x" + std::to_string(Case.Height));
  }
}
