// Export To Folder with pictures as PNG: the PNG files Pillow reads against the pixels the
// previews decode, the names the export gives with ".png", the numbering of taken names, the
// pictures that cannot be converted exported as without the option, and the memory set aside.

#include "export/PngExport.h"

#include "tests/extract/DumpFixture.h"
#include "preview/ChunkBytes.h"
#include "tests/builder/PictureBombs.h"
#include "export/PictureCodec.h"
#include "preview/JpegPixels.h"
#include "tests/export/PillowPixels.h"
#include "preview/TexturePixels.h"

#include <gmock/gmock.h>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;

namespace {

constexpr uint32_t kTextures = 1000001;

} // namespace

TEST(PngExportNamesTest, LastExtensionBecomesPng) {
  const std::pair<const char*, const char*> Cases[] = {
      {"sky_0001.dds", "sky_0001.png"},   {"SKY.DDS", "SKY.png"}, {"a.tar.jpg", "a.tar.png"},
      {"icon.png", "icon.png"},           {"noext", "noext.png"}, {".hidden", ".hidden.png"},
      {"1000001_3.jpg", "1000001_3.png"},
  };
  for (const auto& [Name, Expected] : Cases)
    EXPECT_EQ(WithExtension(Name, "png"), Expected) << Name;
}

class FolderPngExportTest : public DumpFixture {
protected:
  FolderPngExportTest() { Target = Temp.SubFolder("chosen"); }

  std::vector<std::string> TargetFiles() const {
    std::vector<std::string> Found;
    for (const auto& Item : fs::recursive_directory_iterator(Target))
      if (!Item.is_directory())
        Found.push_back(fs::relative(Item.path(), Target).generic_string());
    std::sort(Found.begin(), Found.end());
    return Found;
  }

  // Exports Indices (every entry when empty) with pictures as PNG, the writer given Memory.
  TFolderExportOutcome Export(uint64_t Memory = kPngExportMemory, bool IdentFolders = false,
                              uint64_t* Peak = nullptr, std::vector<int32_t> Indices = {}) {
    if (Indices.empty())
      for (size_t i = 0; i < Catalogue.ChunkEntries.size(); ++i)
        Indices.push_back(static_cast<int32_t>(i));
    auto Dump = Sources();
    TPngFolderWriter Pictures(3, Memory);
    TFolderExportOptions Options;
    Options.Threads = 2;
    Options.IdentFolders = IdentFolders;
    Options.Pictures = &Pictures;
    Options.OnWritten = [this](int32_t Index, const std::string& Path) { Written[Index] = Path; };
    TFolderExportOutcome Out = ExportToFolder(Catalogue, Indices, Target, Dump, Host, Options);
    if (Peak)
      *Peak = Pictures.PeakMemory();
    return Out;
  }

  TPixels PreviewPixels(size_t Index) {
    auto Dds = TextureDdsBytes(Entry(Index), *Files.FileFor(Entry(Index).FileNumber));
    EXPECT_TRUE(Dds);
    auto Texture = TDdsTexture::Read(Dds.value_or(TBytes{}));
    EXPECT_TRUE(Texture);
    return Texture ? Texture->DecodeLevel(0).value_or(TPixels{}) : TPixels{};
  }

  void ExpectPillowReads(const std::string& Path, const TPixels& Pixels) {
    SCOPED_TRACE(Path);
    const TPillowPicture Read = PillowPicture(Temp, Path);
    ASSERT_TRUE(Read.Read) << Read.Output;
    EXPECT_EQ(Read.Format, "PNG");
    EXPECT_EQ(Read.Width, Pixels.Width);
    EXPECT_EQ(Read.Height, Pixels.Height);
    EXPECT_EQ(Read.Rgba, Pixels.Rgba);
  }

  std::string Target;
  std::map<int32_t, std::string> Written;
};

// A game texture, a DDS file, a PNG and an unnamed JPEG become PNG files under the export's
// names with ".png"; a name taken by a file from before and by an earlier picture is numbered;
// an Ogg chunk and a chunk named .png that holds no picture are exported as their content.
TEST_F(FolderPngExportTest, PicturesBecomePngFilesUnderTheExportsNames) {
  if (!PillowAvailable())
    GTEST_SKIP() << "/usr/bin/python3 has no PIL (python3-pil)";
  const TBytes Png = TestPayload(kPayloadPng);
  const TBytes Jpeg = TestPayload(kPayloadJfif);
  Archive.AddChunk(0, kTextures, 1, FctxFromDds(TestPayload(kPayloadDxt1)));
  Archive.AddChunk(0, kTextures, 2, TestPayload(kPayloadDxt3));
  Archive.AddChunk(0, kTextures, 3, Png);
  Archive.AddChunk(0, kTextures, 4, Jpeg);
  Archive.AddChunk(0, kTextures, 5, TestPayload(kPayloadOgg));
  Archive.AddChunk(0, kTextures, 6, Bytes("GIF89a, named as a PNG"));
  Archive.AddChunk(0, kTextures, 7, TransparentRedDxt5());
  TableGroups = {{kTextures,
                  {{1, "textures/sky_0001.dds"},
                   {2, "sky_0001.DDS"},
                   {3, "icon.png"},
                   {5, "theme.ogg"},
                   {6, "fake.png"},
                   {7, "glass.dds"}}}};
  WriteAndOpen();
  WriteFileBytes(Target + "sky_0001.png", Bytes("the user's own"));

  const TFolderExportOutcome Out = Export();
  EXPECT_EQ(Out.Written, 7);
  EXPECT_EQ(Out.Failed, 0);
  EXPECT_THAT(TargetFiles(),
              ElementsAre("1000001_4.png", "fake.png", "glass.png", "icon.png", "sky_0001 (2).png",
                          "sky_0001 (3).png", "sky_0001.png", "theme.ogg"));
  EXPECT_EQ(ReadFileBytes(Target + "sky_0001.png"), Bytes("the user's own"));
  ExpectPillowReads(Target + "sky_0001 (2).png", PreviewPixels(0));
  ExpectPillowReads(Target + "sky_0001 (3).png", PreviewPixels(1));
  ExpectPillowReads(Target + "glass.png", PreviewPixels(6));
  EXPECT_EQ(ReadFileBytes(Target + "icon.png"), Png) << "a PNG chunk is written as it is";
  ExpectPillowReads(Target + "1000001_4.png", *DecodeJpeg(Jpeg));
  EXPECT_EQ(ReadFileBytes(Target + "theme.ogg"), TestPayload(kPayloadOgg));
  EXPECT_EQ(ReadFileBytes(Target + "fake.png"), Bytes("GIF89a, named as a PNG"));
  EXPECT_EQ(Written.size(), 7u);
  EXPECT_EQ(Written[3], Target + "1000001_4.png");
  EXPECT_EQ(Host.LastStatus(), "Exported 7 files to \"" + Target + "\"");
  EXPECT_THAT(DumpedFiles(), IsEmpty()) << "Dumps is not touched";
}

// With ident folders the PNG files land in the ident's sub-folder, numbered there alone.
TEST_F(FolderPngExportTest, IdentFoldersHoldTheirPngFiles) {
  NameIdent(kTextures, "Textures");
  Archive.AddChunk(0, kTextures, 1, TestPayload(kPayloadPng));
  Archive.AddChunk(0, 9, 1, TestPayload(kPayloadPng));
  TableGroups = {{kTextures, {{1, "a.png"}}}, {9, {{1, "a.png"}}}};
  WriteAndOpen();
  EXPECT_EQ(Export(kPngExportMemory, true).Written, 2);
  EXPECT_THAT(TargetFiles(), ElementsAre("1000001 - Textures/a.png", "9 - Unknown/a.png"));
}

// A picture selected twice is written twice, the second under the next number, and both told;
// one that cannot be converted, selected twice, is exported twice as it is.
TEST_F(FolderPngExportTest, APictureSelectedTwiceIsWrittenTwice) {
  Archive.AddChunk(0, kTextures, 1, TestPayload(kPayloadSmallJpeg));
  Archive.AddChunk(0, kTextures, 2, JpegDeclaring(64, 64, 10000));
  TableGroups = {{kTextures, {{1, "a.jpg"}, {2, "b.jpg"}}}};
  WriteAndOpen(true);
  const TFolderExportOutcome Out = Export(kPngExportMemory, false, nullptr, {0, 1, 0, 1});
  EXPECT_EQ(Out.Written, 4);
  EXPECT_EQ(Out.Failed, 0);
  EXPECT_EQ(Written.size(), 2u) << "told by index";
  EXPECT_THAT(TargetFiles(), ElementsAre("a (2).png", "a.png", "b (2).jpg", "b.jpg"));
  EXPECT_EQ(Host.LastStatus(), "Exported 4 files to \"" + Target + "\"");
}

// A texture of a kind no decoder here reads, one cut short, a JPEG and a texture too large for
// the memory set aside, and a JPEG of too many scans: each exported as it would be without the
// option (the texture as DDS, the JPEG as it is), with why in the status line.
TEST_F(FolderPngExportTest, PicturesThatCannotBeConvertedAreExportedAsTheyAre) {
  TBytes Bc7 = DdsHeaderBytes(4, 4, 1, "DX10");
  for (uint32_t Value : {98u, 3u, 0u, 1u, 0u}) // BC7_UNORM, 2D, one of it
    AppendU32LE(Bc7, Value);
  Bc7.resize(Bc7.size() + 16, 0x77);
  TBytes ShortDds = TestPayload(kPayloadDxt5);
  ShortDds.resize(200); // ends inside level 0
  const TBytes BigJpeg = JpegDeclaring(8192, 8192);
  const TBytes ScansJpeg = JpegDeclaring(64, 64, 10000);
  Archive.AddChunk(0, kTextures, 1, Bc7);
  Archive.AddChunk(0, kTextures, 2, ShortDds);
  Archive.AddChunk(0, kTextures, 3, BigJpeg);
  Archive.AddChunk(0, kTextures, 4, DdsHeaderDeclaring(8192, 8192)).Size = 128 + 8192 * 8192 / 2;
  Archive.AddChunk(0, kTextures, 5, ScansJpeg);
  Archive.AddChunk(0, kTextures, 6, TestPayload(kPayloadSmallJpeg));
  TableGroups = {{kTextures,
                  {{1, "bc7.dds"},
                   {2, "short.dds"},
                   {3, "big.jpg"},
                   {4, "huge.dds"},
                   {5, "scans.jpg"},
                   {6, "small.jpg"}}}};
  WriteAndOpen(true);

  const TFolderExportOutcome Out = Export();
  EXPECT_EQ(Out.Written, 6);
  EXPECT_EQ(Out.Failed, 0);
  EXPECT_THAT(TargetFiles(),
              ElementsAre("bc7.dds", "big.jpg", "huge.dds", "scans.jpg", "short.dds", "small.png"));
  EXPECT_EQ(ReadFileBytes(Target + "bc7.dds"), Bc7);
  EXPECT_EQ(ReadFileBytes(Target + "short.dds"), ShortDds);
  EXPECT_EQ(ReadFileBytes(Target + "big.jpg"), BigJpeg);
  EXPECT_EQ(ReadFileBytes(Target + "scans.jpg"), ScansJpeg);
  EXPECT_EQ(fs::file_size(Target + "huge.dds"), 128u + 8192 * 8192 / 2);
  const std::string TooLarge =
      "(8192 x 8192 needs 514 MiB to convert, more than the 256 MiB set aside for pictures)";
  EXPECT_THAT(Host.Statuses(),
              IsSupersetOf(std::vector<std::string>{
                  "Picture could not be converted (DX10 textures of DXGI format 98 are not "
                  "shown); exported as \"bc7.dds\"",
                  "Picture could not be converted (The texture ends inside level 0); "
                  "exported as \"short.dds\"",
                  "Picture could not be converted " + TooLarge + "; exported as \"big.jpg\"",
                  "Picture could not be converted " + TooLarge + "; exported as \"huge.dds\"",
                  "Picture could not be converted (The JPEG picture could not be read: the "
                  "picture has more than 100 scans); exported as \"scans.jpg\"",
                  "Saved: \"small.png\""}));
}

// With room for two small pictures at a time, every one is converted, never more than the
// room in flight at once.
TEST_F(FolderPngExportTest, PicturesInFlightStayWithinTheMemorySetAside) {
  for (uint32_t Id = 1; Id <= 8; ++Id)
    Archive.AddChunk(0, kTextures, Id, JpegDeclaring(256, 256));
  WriteAndOpen(true);
  const TBytes Small = JpegDeclaring(256, 256);
  const auto Declared = ReadJpegSize(Small);
  ASSERT_TRUE(Declared);
  const uint64_t Each = PictureMemory(256, 256, Small.size() + Declared->DecoderBytes);
  const uint64_t Room = 2 * Each + Each / 2;

  uint64_t Peak = 0;
  const TFolderExportOutcome Out = Export(Room, false, &Peak);
  EXPECT_EQ(Out.Written, 8);
  EXPECT_EQ(TargetFiles().size(), 8u);
  EXPECT_EQ(TargetFiles().front(), "1000001_1.png");
  EXPECT_GE(Peak, Each);
  EXPECT_LE(Peak, Room);
}

// Esc stops the export: the pictures handed before it are written whole, none after.
TEST_F(FolderPngExportTest, EscStopsAndKeepsThePicturesHanded) {
  for (uint32_t Id = 1; Id <= 5; ++Id)
    Archive.AddChunk(0, kTextures, Id, TestPayload(kPayloadSmallJpeg));
  WriteAndOpen(true);
  Host.AbortAtEscapeQuery = 3;
  const TFolderExportOutcome Out = Export();
  EXPECT_TRUE(Out.Aborted);
  EXPECT_EQ(Out.Written, 2);
  EXPECT_THAT(TargetFiles(), ElementsAre("1000001_1.png", "1000001_2.png"));
  const TBytes Png = ReadFileBytes(Target + "1000001_2.png");
  EXPECT_EQ(Png, *EncodePng(*DecodeJpeg(TestPayload(kPayloadSmallJpeg))));
  EXPECT_EQ(Host.LastStatus(), "Export stopped: Exported 2 files to \"" + Target + "\"");
  EXPECT_EQ(Host.BusyDepth, 0);
}
