// "Dump as PNG" over archives made by the builder: the PNG files Pillow reads against the pixels
// the previews decode, their names, chunks that are no picture, refusals, failures and Esc.

#include "export/PngExport.h"

#include "tests/extract/DumpFixture.h"
#include "preview/ChunkBytes.h"
#include "tests/builder/PictureBombs.h"
#include "export/PictureCodec.h"
#include "preview/JpegPixels.h"
#include "preview/PngPixels.h"
#include "tests/export/PillowPixels.h"
#include "support/QeFuncLib.h"
#include "preview/TexturePixels.h"

#include <gmock/gmock.h>

#include <map>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

namespace {

constexpr uint32_t kTextures = 1000001;
constexpr char kTextureFolder[] = "1000001 - Textures";

} // namespace

class PngExportTest : public DumpFixture {
protected:
  PngExportTest() { NameIdent(kTextures, "Textures"); }

  // Exports the entries at Indices (all of them when empty) on Threads threads.
  TPngExportOutcome Export(std::vector<int32_t> Indices = {}, unsigned Threads = 3,
                           uint64_t Memory = kPngExportMemory) {
    if (Indices.empty())
      for (size_t i = 0; i < Catalogue.ChunkEntries.size(); ++i)
        Indices.push_back(static_cast<int32_t>(i));
    auto Dump = Sources();
    TPngExportOptions Options;
    Options.Threads = Threads;
    Options.Memory = Memory;
    Options.OnWritten = [this](int32_t Index, const std::string& Path) { Written[Index] = Path; };
    return ExportAsPng(Catalogue, Indices, Dump, Host, Options);
  }

  std::string PngName(size_t Index) {
    return PngFileName(Entry(Index), Names.LookupFileName(Entry(Index).Ident, Entry(Index).Id));
  }
  std::string PngPath(size_t Index) { return DumpPath(kTextureFolder, PngName(Index)); }

  // The pixels the preview decodes for a texture chunk: level 0 of its DDS bytes.
  TPixels PreviewPixels(size_t Index) {
    auto Dds = TextureDdsBytes(Entry(Index), *Files.FileFor(Entry(Index).FileNumber));
    EXPECT_TRUE(Dds);
    auto Texture = TDdsTexture::Read(Dds.value_or(TBytes{}));
    EXPECT_TRUE(Texture);
    return Texture ? Texture->DecodeLevel(0).value_or(TPixels{}) : TPixels{};
  }

  std::map<int32_t, std::string> Written; // told by the export, index to path
};

// Game textures, a stored DDS file with transparent coloured pixels, a PNG and a JPEG image:
// each a PNG that Pillow reads as the pixels the preview shows; the PNG chunk as it is stored;
// an Ogg chunk and a chunk named .png that holds no picture dumped as their content.
TEST_F(PngExportTest, PicturesBecomePngFilesOthersTheirContent) {
  if (!PillowAvailable())
    GTEST_SKIP() << "/usr/bin/python3 has no PIL (python3-pil)";
  const TBytes Png = TestPayload(kPayloadPng);
  const TBytes Jpeg = TestPayload(kPayloadJfif);
  Archive.AddChunk(0, kTextures, 1, FctxFromDds(TestPayload(kPayloadDxt1)));
  Archive.AddChunk(0, kTextures, 2, FctxFromDds(TestPayload(kPayloadAti1), "MIXD", 5), true);
  Archive.AddChunk(0, kTextures, 3, TransparentRedDxt5());
  Archive.AddChunk(0, kTextures, 4, TestPayload(kPayloadDxt3));
  Archive.AddChunk(0, kTextures, 5, Png);
  Archive.AddChunk(0, kTextures, 6, Jpeg, true);
  Archive.AddChunk(0, kTextures, 7, TestPayload(kPayloadOgg));
  Archive.AddChunk(0, kTextures, 8, Bytes("GIF89a, named as a PNG"));
  TableGroups = {{kTextures, {{1, "sky_0001.dds"}, {3, "glass.dds"}, {8, "icon.png"}}}};
  WriteAndOpen(); // unprobed: the export probes them
  Host.TickEvery = 1;

  const TPngExportOutcome Out = Export();
  EXPECT_THAT(Out.Probed, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
  EXPECT_EQ(Out.Pictures, 6);
  EXPECT_EQ(Out.Others, 2);
  EXPECT_EQ(Out.Failed, 0);
  EXPECT_FALSE(Out.Aborted);
  EXPECT_EQ(Host.LastStatus(), "Saved: 6 PNG files, 2 other dumps");
  EXPECT_EQ(Host.Calls.front(), "Cursor on");
  EXPECT_EQ(Host.Calls.at(1), "BeginBusy 8");
  EXPECT_THAT(Host.Texts("Progress"), ::testing::Contains("8 Dumping Chunk 8 of 8..."));
  EXPECT_EQ(Host.BusyDepth, 0);

  const std::string Offset1 = IntToHex(Entry(0).Offset, 8);
  EXPECT_EQ(PngName(0), "1 - $" + Offset1 + " - sky_0001.dds.png") << "the last extension replaced";
  const std::string Ogg = "7 - $" + IntToHex(Entry(6).Offset, 8) + ".ogg";
  const std::string NotPng = "8 - $" + IntToHex(Entry(7).Offset, 8) + " - icon.png.png";
  std::vector<std::string> Expected;
  for (size_t i = 0; i < 6; ++i)
    Expected.push_back(std::string(kTextureFolder) + "/" + PngName(i));
  Expected.push_back(std::string(kTextureFolder) + "/" + Ogg);
  Expected.push_back(std::string(kTextureFolder) + "/" + NotPng);
  std::sort(Expected.begin(), Expected.end());
  EXPECT_THAT(DumpedFiles(), ElementsAreArray(Expected));
  EXPECT_EQ(Written.size(), 8u);
  for (const auto& [Index, Path] : Written)
    EXPECT_TRUE(fs::is_regular_file(Path)) << Index << " " << Path;

  for (size_t i : {0, 1, 2, 3}) {
    SCOPED_TRACE("texture " + std::to_string(i + 1));
    const TPixels Pixels = PreviewPixels(i);
    const TPillowPicture Read = PillowPicture(Temp, PngPath(i));
    ASSERT_TRUE(Read.Read) << Read.Output;
    EXPECT_EQ(Read.Format, "PNG");
    EXPECT_EQ(Read.Width, Pixels.Width);
    EXPECT_EQ(Read.Height, Pixels.Height);
    EXPECT_EQ(Read.Rgba, Pixels.Rgba);
  }
  // Straight alpha: the transparent block keeps its red.
  const TPillowPicture Glass = PillowPicture(Temp, PngPath(2));
  EXPECT_EQ(Glass.Mode, "RGBA");
  ASSERT_EQ(Glass.Rgba.size(), 8u * 4 * 4);
  EXPECT_THAT(TBytes(Glass.Rgba.begin(), Glass.Rgba.begin() + 4), ElementsAre(255, 0, 0, 0));
  EXPECT_THAT(TBytes(Glass.Rgba.begin() + 16, Glass.Rgba.begin() + 20),
              ElementsAre(0, 255, 0, 255));

  EXPECT_EQ(ReadFileBytes(PngPath(4)), Png) << "a PNG chunk is written as it is";
  const TPillowPicture Photo = PillowPicture(Temp, PngPath(5));
  ASSERT_TRUE(Photo.Read) << Photo.Output;
  EXPECT_EQ(Photo.Format, "PNG");
  EXPECT_EQ(Photo.Mode, "RGB");
  EXPECT_EQ(Photo.Rgba, DecodeJpeg(Jpeg)->Rgba);
  EXPECT_EQ(ReadFileBytes(DumpPath(kTextureFolder, Ogg)), TestPayload(kPayloadOgg));
  EXPECT_EQ(ReadFileBytes(DumpPath(kTextureFolder, NotPng)), Bytes("GIF89a, named as a PNG"));
}

// The counts are grouped as the lists group theirs, by the separator given.
TEST(PngSummaryText, GroupsItsCountsAsTheListsDo) {
  EXPECT_EQ(PngSummaryText(100000, 0, 0, ","), "Saved: 100,000 PNG files");
  EXPECT_EQ(PngSummaryText(1, 1234, 1000, "."),
            "Saved: 1 PNG file, 1.234 other dumps, 1.000 not written");
  EXPECT_EQ(PngSummaryText(999, 1, 0, ","), "Saved: 999 PNG files, 1 other dump");
  EXPECT_EQ(PngSummaryText(12345, 0, 0, ""), "Saved: 12345 PNG files");
}

TEST(PngFileName, ReplacesTheLastExtensionOfTheContentDumpName) {
  TChunkEntry Entry{};
  Entry.Id = 12;
  Entry.Offset = 0x3400;
  const struct {
    const char* Extension;
    const char* TableName;
    const char* Expected;
  } Cases[] = {
      {"dds", "sky_0001.dds", "12 - $00003400 - sky_0001.dds.png"},
      {"dds", "", "12 - $00003400.png"},
      {"jpg", "photo.jpeg", "12 - $00003400 - photo.jpeg.png"},
      {"png", "icon.png", "12 - $00003400 - icon.png.png"},
      {"", "readme.", "12 - $00003400 - readme..png"},
  };
  for (const auto& Case : Cases) {
    std::memset(Entry.Extension, 0, sizeof Entry.Extension);
    std::memcpy(Entry.Extension, Case.Extension, std::strlen(Case.Extension));
    EXPECT_EQ(PngFileName(Entry, Case.TableName), Case.Expected);
  }
}

// A name that could leave its folder is refused before anything is read or written, and a link
// standing at a PNG's name is refused by the converting thread: the file it leads to stays.
TEST_F(PngExportTest, RefusesUnsafeNamesAndLinks) {
#ifdef _WIN32
  GTEST_SKIP() << "std::filesystem makes no symbolic links with mingw-w64 (see QeFileTest for "
                  "the Windows refusal of links)";
#endif
  Archive.AddChunk(0, kTextures, 1, FctxFromDds(TestPayload(kPayloadDxt1)));
  Archive.AddChunk(0, kTextures, 2, FctxFromDds(TestPayload(kPayloadDxt1)));
  Archive.AddChunk(0, kTextures, 3, FctxFromDds(TestPayload(kPayloadDxt1)));
  TableGroups = {{kTextures, {{1, "../escape.dds"}, {2, "linked.dds"}}}};
  WriteAndOpen(true);
  const std::string Outside = Temp.SubFolder("outside");
  WriteFileText(Outside + "victim", "keep me");
  fs::create_directories(Home + "Dumps/" + kTextureFolder);
  fs::create_symlink(Outside + "victim", PngPath(1));

  const TPngExportOutcome Out = Export();
  EXPECT_EQ(Out.Pictures, 1);
  EXPECT_EQ(Out.Failed, 2);
  const auto Statuses = Host.Statuses();
  EXPECT_THAT(Statuses, ::testing::Contains(RefusedNameText(PngName(0))));
  EXPECT_THAT(Statuses, ::testing::Contains(RefusedLinkText(PngName(1))));
  EXPECT_EQ(Host.LastStatus(), "Saved: 1 PNG file, 2 not written");
  EXPECT_EQ(ReadFileBytes(Outside + "victim"), Bytes("keep me"));
  EXPECT_TRUE(fs::is_symlink(PngPath(1)));
  EXPECT_THAT(AllFiles(), ::testing::Each(::testing::Not(::testing::HasSubstr("escape"))));
  EXPECT_TRUE(fs::exists(PngPath(2)));
  EXPECT_THAT(Written, ElementsAre(::testing::Pair(2, PngPath(2))));
}

// A texture that cannot be read from its chunk and a JPEG that cannot be decoded make no file
// and count as failed. A texture whose DDS file holds what no decoder here reads (level 0 cut
// short, BC7) is dumped as that DDS file, as Dump Chunks writes it, and told with why.
TEST_F(PngExportTest, UndecodableTexturesAreDumpedAsDdsOtherFailuresWriteNothing) {
  TBytes Cut = FctxFromDds(TestPayload(kPayloadDxt5));
  Cut.resize(Cut.size() - 1);
  TBytes ShortDds = TestPayload(kPayloadDxt5);
  ShortDds.resize(200); // ends inside level 0
  TBytes Jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
  Jpeg.resize(40, 0x55);
  TBytes Bc7 = DdsHeaderBytes(4, 4, 1, "DX10");
  for (uint32_t Value : {98u, 3u, 0u, 1u, 0u}) // BC7_UNORM, 2D, one of it
    AppendU32LE(Bc7, Value);
  Bc7.resize(Bc7.size() + 16, 0x77);
  Archive.AddChunk(0, kTextures, 1, Cut);
  Archive.AddChunk(0, kTextures, 2, ShortDds);
  Archive.AddChunk(0, kTextures, 3, Jpeg);
  Archive.AddChunk(0, kTextures, 4, TestPayload(kPayloadDxt1));
  Archive.AddChunk(0, kTextures, 5, Bc7, true);
  WriteAndOpen(true);

  const TPngExportOutcome Out = Export();
  EXPECT_EQ(Out.Pictures, 1);
  EXPECT_EQ(Out.Others, 2);
  EXPECT_EQ(Out.Failed, 2);
  const std::string ShortName = DumpFileName(Entry(1), "", false);
  const std::string Bc7Name = DumpFileName(Entry(4), "", false);
  EXPECT_THAT(DumpedFiles(),
              UnorderedElementsAreArray({std::string(kTextureFolder) + "/" + PngName(3),
                                         std::string(kTextureFolder) + "/" + ShortName,
                                         std::string(kTextureFolder) + "/" + Bc7Name}));
  EXPECT_EQ(ReadFileBytes(DumpPath(kTextureFolder, ShortName)), ShortDds);
  EXPECT_EQ(ReadFileBytes(DumpPath(kTextureFolder, Bc7Name)), Bc7);
  EXPECT_EQ(Written[1], DumpPath(kTextureFolder, ShortName));
  EXPECT_EQ(Written[4], DumpPath(kTextureFolder, Bc7Name));
  const auto Statuses = Host.Statuses();
  const std::string Bc7Status = "Texture could not be converted: \"" + PngName(4) +
                                "\" (DX10 textures of DXGI format 98 are not shown); dumped as DDS";
  const std::string Cases[] = {
      "Texture could not be converted: \"" + PngName(0) + "\" (The texture does not fit its chunk)",
      "Texture could not be converted: \"" + PngName(1) +
          "\" (The texture ends inside level 0); dumped as DDS",
      "Picture could not be converted: \"" + PngName(2) + "\" (The JPEG picture",
      Bc7Status,
  };
  for (const std::string& Case : Cases)
    EXPECT_EQ(std::count_if(Statuses.begin(), Statuses.end(),
                            [&](const std::string& S) { return S.rfind(Case, 0) == 0; }),
              1)
        << Case;
  EXPECT_EQ(Host.LastStatus(), "Saved: 1 PNG file, 2 other dumps, 2 not written");

  // Alone, the status line ends with why, after the dump's own "Saved:".
  Host.Calls.clear();
  EXPECT_EQ(Export({4}).Others, 1);
  EXPECT_THAT(Host.Statuses(), ElementsAre("Saved: \"" + Bc7Name + "\"", Bc7Status));
}

// Pictures that declare more than they hold: each refused with its reason, and the good one
// beside them written. A JPEG of 158 bytes declaring 8192 x 8192 and a texture of 8192 x 8192
// need more memory than the export sets aside; a small JPEG of too many scans is refused by
// its decoder.
TEST_F(PngExportTest, PictureBombsAreRefusedWithTheirReason) {
  Archive.AddChunk(0, kTextures, 1, JpegDeclaring(8192, 8192));
  Archive.AddChunk(0, kTextures, 2, DdsHeaderDeclaring(8192, 8192)).Size = 128 + 8192 * 8192 / 2;
  Archive.AddChunk(0, kTextures, 3, JpegDeclaring(64, 64, 10000));
  Archive.AddChunk(0, kTextures, 4, TestPayload(kPayloadSmallJpeg));
  WriteAndOpen(true);

  const TPngExportOutcome Out = Export();
  EXPECT_EQ(Out.Pictures, 1);
  EXPECT_EQ(Out.Failed, 3);
  EXPECT_THAT(DumpedFiles(), ElementsAre(std::string(kTextureFolder) + "/" + PngName(3)));
  EXPECT_LE(Out.PeakMemory, kPngExportMemory);
  EXPECT_THAT(
      Host.Statuses(),
      ::testing::IsSupersetOf(
          {"Picture could not be converted: \"" + PngName(0) +
               "\" (8192 x 8192 needs 514 MiB to convert, more than the 256 MiB set aside for "
               "pictures)",
           "Texture could not be converted: \"" + PngName(1) +
               "\" (8192 x 8192 needs 514 MiB to convert, more than the 256 MiB set aside for "
               "pictures)",
           "Picture could not be converted: \"" + PngName(2) +
               "\" (The JPEG picture could not be read: the picture has more than 100 scans)"}));
}

// With room for two small pictures at a time, many threads convert them all, never more than
// the room at once, and a picture that alone needs more than the room is refused.
TEST_F(PngExportTest, PicturesInFlightStayWithinTheMemorySetAside) {
  for (uint32_t Id = 1; Id <= 8; ++Id)
    Archive.AddChunk(0, kTextures, Id, JpegDeclaring(256, 256));
  Archive.AddChunk(0, kTextures, 9, JpegDeclaring(1024, 1024));
  WriteAndOpen(true);
  // What a 256 x 256 picture takes, as its header declares it.
  const TBytes Small = JpegDeclaring(256, 256);
  const auto Declared = ReadJpegSize(Small);
  ASSERT_TRUE(Declared);
  const uint64_t Each = PictureMemory(256, 256, Small.size() + Declared->DecoderBytes);
  const uint64_t Room = 2 * Each + Each / 2;

  const TPngExportOutcome Out = Export({}, 6, Room);
  EXPECT_EQ(Out.Pictures, 8);
  EXPECT_EQ(Out.Failed, 1);
  EXPECT_GE(Out.PeakMemory, Each);
  EXPECT_LE(Out.PeakMemory, Room);
  const auto Statuses = Host.Statuses();
  EXPECT_EQ(std::count_if(Statuses.begin(), Statuses.end(),
                          [&](const std::string& S) {
                            return S.starts_with("Picture could not be converted: \"" + PngName(8) +
                                                 "\" (1024 x 1024 needs ");
                          }),
            1);
}

// Esc before the third chunk: the two handed over are written whole, nothing after them is.
TEST_F(PngExportTest, EscStopsAndKeepsWhatWasWritten) {
  if (!PillowAvailable())
    GTEST_SKIP() << "/usr/bin/python3 has no PIL (python3-pil)";
  for (uint32_t Id = 1; Id <= 6; ++Id)
    Archive.AddChunk(0, kTextures, Id, FctxFromDds(TestPayload(kPayloadDxt5)));
  WriteAndOpen(true);
  Host.AbortAtEscapeQuery = 3;

  const TPngExportOutcome Out = Export({}, 1);
  EXPECT_TRUE(Out.Aborted);
  EXPECT_EQ(Out.Pictures, 2);
  EXPECT_EQ(Out.Failed, 0);
  EXPECT_EQ(Host.EscapeQueries, 3);
  EXPECT_EQ(Host.LastStatus(), kChunkDumpAborted);
  EXPECT_THAT(DumpedFiles(), ElementsAre(std::string(kTextureFolder) + "/" + PngName(0),
                                         std::string(kTextureFolder) + "/" + PngName(1)));
  for (size_t i : {0, 1}) {
    const TPillowPicture Read = PillowPicture(Temp, PngPath(i));
    ASSERT_TRUE(Read.Read) << Read.Output;
    EXPECT_EQ(Read.Rgba, PreviewPixels(i).Rgba);
  }
}

// One chunk: no busy mode, and the status names its file; a chunk in no open data file is told
// as the content dumps tell it.
TEST_F(PngExportTest, OneChunkTellsItsOwnFile) {
  Archive.AddChunk(0, kTextures, 1, TestPayload(kPayloadDxt1));
  WriteAndOpen(true);
  Catalogue.ChunkEntries.push_back(Entry(0));
  Catalogue.ChunkEntries.back().FileNumber = 9;
  Catalogue.ChunkCount = 2;

  TPngExportOutcome Out = Export({0});
  EXPECT_EQ(Out.Pictures, 1);
  EXPECT_THAT(Host.Effects(),
              ElementsAre("Cursor on", "Status Saved: \"" + PngName(0) + "\"", "Cursor off"));
  Host.Calls.clear();
  Out = Export({1});
  EXPECT_EQ(Out.Failed, 1);
  EXPECT_EQ(Host.LastStatus(), kUnableToOpenRdbFile);
}

// The window closes the data files while pictures are still being read (a pump runs a command):
// the pictures whose reading had begun are read from copies of their own and written whole;
// the chunks after them find no data file. AddressSanitizer sees that nothing read the closed
// files' objects.
TEST_F(PngExportTest, PicturesBeingReadOutliveTheDataFilesClosedMeanwhile) {
  for (uint32_t Id = 1; Id <= 8; ++Id)
    Archive.AddChunk(0, kTextures, Id, FctxFromDds(TestPayload(kPayloadDxt5)));
  WriteAndOpen(true);
  Host.TickAt = {3}; // the pump before the third chunk
  Host.OnPump = [this] { Files.RdbFiles.clear(); };

  const TPngExportOutcome Out = Export();
  EXPECT_EQ(Out.Pictures, 2);
  EXPECT_EQ(Out.Failed, 6);
  EXPECT_THAT(DumpedFiles(), ElementsAre(std::string(kTextureFolder) + "/" + PngName(0),
                                         std::string(kTextureFolder) + "/" + PngName(1)));
  for (size_t i : {0, 1}) {
    const TBytes Written = ReadFileBytes(PngPath(i));
    ASSERT_GE(Written.size(), 8u);
    EXPECT_TRUE(IsPngData(Written));
  }
  EXPECT_EQ(Host.CountOf("Status " + std::string(kUnableToOpenRdbFile)), 6);
}
