// The demo installation must show every kind of content the program knows, and its textures
// must come back as the DDS files they were made from.
#include "tests/builder/DemoArchive.h"

#include "support/ByteReader.h"
#include "ident/FileNameTable.h"
#include "catalogue/Probe.h"
#include "support/QeIni.h"
#include "catalogue/RdbFiles.h"
#include "extract/TextureDds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// Everything a test needs after probing: the opened data files, the loaded names and its own copy
// of the chunk entries. An entry names its data file only by FileNumber, so Files must stay open
// as long as contents are read through an entry, as the texture test does long after the probe.
struct TProbedDemo {
  TRdbFileSet Files;
  TFileNameTable Names;
  TChunkEntryTable Entries;
};

// The files are opened and the names loaded before the loop, because ProbeChunkHeader takes both.
// The entries are copied into Out first, so probing changes that copy and not the caller's table.
// An entry whose FileNumber has no open file is passed over without an error, so a caller that
// needs them all probed has to check for it.
void OpenAndProbe(const TDemoInstallation& Installed, TProbedDemo& Out,
                  const TChunkEntryTable& Entries) {
  Out.Files.RdbFolder = Installed.RdbFolder;
  OpenRdbFiles(Out.Files);
  LoadFileNameTable(Out.Names, Installed.HomeFolder);
  Out.Entries = Entries;
  for (auto& Entry : Out.Entries)
    if (TQeFile* File = Out.Files.FileFor(Entry.FileNumber))
      ProbeChunkHeader(Entry, *File, Out.Names);
}

} // namespace

TEST(DemoArchiveTest, CoversEveryContentKind) {
  TTempFolder Temp("demo-kinds");
  TDemoInstallation Installed =
      WriteDemoInstallation(Temp.Path() + "home", Temp.Path() + "RDB", TestPayload);
  ASSERT_TRUE(Installed.Written);
  // The archive is built a second time, in memory, to get its entries. Their offsets fit the files
  // on disk only because the same payload function yields the same layout in both builds.
  TDemoArchive Demo = MakeDemoArchive(TestPayload);
  TProbedDemo Probed;
  OpenAndProbe(Installed, Probed, Demo.Archive.DataScanEntries());
  // Checked first, since a data file that did not open would leave its entries unprobed and blur
  // the cause of later failures.
  ASSERT_EQ(Probed.Files.Count(), kDemoDataFiles);
  ASSERT_GE(Probed.Entries.size(), 900u);

  std::map<std::string, int> Kinds; // "signature/extension"
  int Embedded = 0;
  int LipSkips = 0;
  for (const auto& Entry : Probed.Entries) {
    ASSERT_TRUE(IsProbed(Entry));
    std::string Signature = SignatureText(Entry);
    // Adds 1 when more than 8 bytes lie between the end of the chunk header and the content. With
    // Offset 100 and HeaderSize 12, a ContentOffset of 120 leaves a gap of 8 and is not counted,
    // while 121 leaves 9 and is.
    if (Signature == "LIP ")
      LipSkips += Entry.ContentOffset - Entry.Offset - Entry.HeaderSize > 8;
    // unrecognised data shows as dots and bytes; only its extension matters here
    if (Signature[0] == '.')
      Signature = "?";
    ++Kinds[Signature + "/" + ExtensionText(Entry)];
    Embedded += Entry.HeaderSize == 12;
  }
  // The part before the slash is the four signature bytes, including the trailing space of "LIP "
  // and "DDS ". A hex escape runs on while hex digits follow, so these literals work because the
  // next character, such as P, < or /, is not one.
  const std::string Expected[] = {"OggS/ogg",
                                  "LIP /ogg",
                                  "\x89PNG/png",
                                  "DDS /dds",
                                  "<?xm/xml",
                                  "<Mat/xml",
                                  "\xEF\xBB\xBF</xml",
                                  "\xFF\xD8\xFF\xE0/jpg",
                                  "\xFF\xD8\xFF\xE1/jpg",
                                  "FCTX/dds",
                                  "LMXB/bxml",
                                  "RDBH/rdbh",
                                  "?/lua",
                                  "?/fx",
                                  "?/nif",
                                  "?/tga",
                                  "?/ogg2",
                                  "?/READ",
                                  "?/dat"};
  // Looking up a missing kind inserts it with a count of 0, so the check fails with the kind's
  // name instead of throwing. Kinds beyond this list do not fail the test.
  for (const auto& Kind : Expected)
    EXPECT_GE(Kinds[Kind], 1) << Kind;
  EXPECT_GE(Embedded, 50);
  EXPECT_EQ(LipSkips, 40);

  // several idents with a handful to a few hundred chunks each
  std::map<uint32_t, int> PerIdent;
  for (const auto& Entry : Probed.Entries)
    ++PerIdent[uint32_t{Entry.Ident}];
  // The size is read before the lookups below, as operator[] would add an absent ident and raise
  // the number.
  EXPECT_GE(PerIdent.size(), 10u);
  EXPECT_EQ(PerIdent[kDemoIdentFileNames], 1);
  EXPECT_GE(PerIdent[kDemoIdentScripts], 200);
}

TEST(DemoArchiveTest, IndexListsEveryChunkAndRecordsToSkip) {
  TDemoArchive Demo = MakeDemoArchive(TestPayload);
  const auto Records = Demo.Archive.IndexRecords();
  const auto FromIndex = Demo.Archive.IndexScanEntries();
  const auto FromData = Demo.Archive.DataScanEntries();
  // Records that the index scan leaves out must be accounted for one by one: the scanned entries
  // plus the skipped count give the full number of index records.
  EXPECT_EQ(Records.size(), FromIndex.size() + Demo.SkippedIndexRecords);
  EXPECT_EQ(Demo.SkippedIndexRecords, 3u);
  // both scans find the same chunks, in their own orders
  auto Key = [](const TChunkEntry& E) {
    // These five fields together identify a chunk. Fields outside the key may differ between the
    // two scans without failing the comparison.
    return std::make_tuple(uint8_t{E.FileNumber}, uint32_t{E.Offset}, uint32_t{E.Ident},
                           uint32_t{E.Id}, uint32_t{E.Size});
  };
  // The call inside decltype is never evaluated, so naming the first element here reads nothing
  // even if the scan came back empty.
  std::set<decltype(Key(FromData[0]))> DataKeys, IndexKeys;
  for (const auto& E : FromData)
    DataKeys.insert(Key(E));
  for (const auto& E : FromIndex)
    IndexKeys.insert(Key(E));
  // Sets drop both the order and repeated keys, so equality shows only that the same chunks occur.
  // The count below compares the data scan's full length with the chunk list, which a repeated
  // entry would change.
  EXPECT_EQ(DataKeys, IndexKeys);
  EXPECT_EQ(FromData.size(), Demo.Archive.Chunks().size());
}

TEST(DemoArchiveTest, TexturesConvertBackToTheirSourceLevels) {
  TTempFolder Temp("demo-textures");
  TDemoInstallation Installed =
      WriteDemoInstallation(Temp.Path() + "home", Temp.Path() + "RDB", TestPayload);
  ASSERT_TRUE(Installed.Written);
  TProbedDemo Probed;
  // The archive is a temporary that lives until the end of this statement, which is enough because
  // OpenAndProbe copies the entries.
  OpenAndProbe(Installed, Probed, MakeDemoArchive(TestPayload).Archive.DataScanEntries());

  // The source payloads are parsed once and keyed by FourCC, so each converted texture can be
  // compared with the image its format came from.
  const std::map<std::string, TDdsInfo> Sources = {{"DXT1", ParseDds(TestPayload(kPayloadDxt1))},
                                                   {"DXT5", ParseDds(TestPayload(kPayloadDxt5))},
                                                   {"ATI1", ParseDds(TestPayload(kPayloadAti1))}};
  std::map<std::string, int> Converted;
  for (const auto& Entry : Probed.Entries) {
    if (SignatureText(Entry) != "FCTX")
      continue;
    // The result is dereferenced without a check, which relies on the file having been found when
    // OpenAndProbe ran.
    const TQeFile& Data = *Probed.Files.FileFor(Entry.FileNumber);
    auto Layout = ReadTextureLayout(Entry, Data);
    ASSERT_TRUE(Layout) << uint32_t{Entry.Id};
    // Built from the range of characters, so no terminating zero is needed after the code.
    const std::string FourCC(Layout->FourCC.begin(), Layout->FourCC.end());
    // An unknown code ends the test here with its text; Sources.at below would throw instead.
    ASSERT_TRUE(Sources.contains(FourCC)) << FourCC;
    TQeFile Out;
    const std::string Path = Temp.File("out.dds");
    ASSERT_TRUE(OpenFileForWrite(Path, Out, true, fmOpenWrite));
    ASSERT_TRUE(ConvertTextureToDds(*Layout, Data, Out));
    // Closed before the file is read back by its path, so that the comparison sees the finished
    // output.
    Out.Close();
    const TDdsInfo Back = ParseDds(ReadFileBytes(Path));
    const TDdsInfo& Source = Sources.at(FourCC);
    EXPECT_EQ(Back.Width, Source.Width);
    EXPECT_EQ(Back.Height, Source.Height);
    EXPECT_EQ(Back.Levels, Source.Levels);
    EXPECT_EQ(Back.LevelData, Source.LevelData)
        << "texture " << uint32_t{Entry.Id} << " " << FourCC;
    ++Converted[FourCC];
  }
  // These minimums keep the test from passing when the loop met no texture of a format and so
  // compared nothing.
  EXPECT_GE(Converted["DXT1"], 10);
  EXPECT_GE(Converted["DXT5"], 10);
  EXPECT_GE(Converted["ATI1"], 10); // stored as MIXD
}

TEST(DemoArchiveTest, FileNameChunkIsTheExportedTable) {
  TDemoArchive Demo = MakeDemoArchive(TestPayload);
  const TBytes Table = DemoFileNameTableBytes(Demo);
  // the chunk begins with its embedded header, which becomes the table's first 12 bytes
  const TByteReader Fields(Table);
  // The embedded header fills offsets 0 to 11, so the number of names at offset 12 is the first
  // field after it.
  EXPECT_EQ(Fields.U32At(0), kDemoIdentFileNames);
  EXPECT_EQ(Fields.U32At(4), 1u);
  EXPECT_EQ(Fields.U32At(12), Demo.FileNames.size());

  TTempFolder Temp("demo-names");
  WriteFileBytes(Temp.File("1000010.dat"), Table);
  TFileNameTable Names;
  LoadFileNameTable(Names, Temp.Path());
  size_t Named = 0;
  // Each chunk with a non-empty name adds 1. Only half of the chunks need a name, and the division
  // rounds down: 901 chunks would need 450.
  for (const auto& Chunk : Demo.Archive.Chunks())
    Named += !Names.LookupFileName(Chunk.Ident, Chunk.Id).empty();
  EXPECT_GE(Named, Demo.Archive.Chunks().size() / 2);
  EXPECT_EQ(Names.LookupFileName(kDemoIdentScripts, 10001), "script_001.lua");

  // the chunks of 1010013 hold several JPEG images one after the other
  for (const auto& Chunk : Demo.Archive.Chunks()) {
    if (Chunk.Ident != kDemoIdentLoadScreens)
      continue;
    int Starts = 0;
    // Written as i + 3 <= size because size - 3 would wrap to a huge number for a payload under
    // three bytes. A 2-byte payload gives 3 <= 2 and the loop does not run. FF D8 FF are the bytes
    // a JPEG image starts with.
    for (size_t i = 0; i + 3 <= Chunk.Payload.size(); ++i)
      Starts +=
          Chunk.Payload[i] == 0xFF && Chunk.Payload[i + 1] == 0xD8 && Chunk.Payload[i + 2] == 0xFF;
    EXPECT_GE(Starts, 2) << Chunk.Id;
  }
}

TEST(DemoArchiveTest, InstallationNeverOverwritesSettingsOrForeignArchives) {
  TTempFolder Temp("demo-install");
  const std::string Home = Temp.SubFolder("home");

  // a first run writes config.ini naming the demo folder
  auto First = WriteDemoInstallation(Home, Temp.Path() + "RDB", TestPayload);
  ASSERT_TRUE(First.Written);
  EXPECT_TRUE(First.ConfigWritten);
  std::string Text;
  ASSERT_TRUE(ReadIniFile(Home + "config.ini", Text));
  const auto Recorded = TIniDocument(Text).FindValue("General", "RdbFolder");
  ASSERT_TRUE(Recorded);
  // The same folder, whichever separators the system writes.
  EXPECT_EQ(std::filesystem::path(*Recorded).lexically_normal(),
            std::filesystem::path(Temp.Path() + "RDB/").lexically_normal());

  // a user's config.ini is kept byte for byte, and then 1000010.dat is not the demo's to write
  const std::string UserConfig = "[General]\r\nRdbFolder=/games/aoc/RDB\r\nSortMethod=-4\r\n";
  // Replaces the config.ini left by the first run, so the second run meets a file that names
  // another archive folder.
  WriteFileText(Home + "config.ini", UserConfig);
  WriteFileText(Home + "1000010.dat", "user's export");
  WriteFileText(Home + "idents.lst", "[idents]\r\n1000001=My Textures\r\n");
  // The target is the same RDB folder as before. It already holds archive files, but the demo
  // wrote them, so this run must succeed.
  auto Second = WriteDemoInstallation(Home, Temp.Path() + "RDB", TestPayload);
  ASSERT_TRUE(Second.Written);
  EXPECT_FALSE(Second.ConfigWritten);
  EXPECT_FALSE(Second.FileNamesWritten);
  EXPECT_EQ(ReadFileBytes(Home + "config.ini"), Bytes(UserConfig));
  EXPECT_EQ(ReadFileBytes(Home + "1000010.dat"), Bytes("user's export"));
  // idents.lst keeps the user's names and gains the demo's others
  ASSERT_TRUE(ReadIniFile(Home + "idents.lst", Text));
  TIniDocument Idents(Text);
  // The name for 1000001 was in the file beforehand and must survive, while 1000003 was absent and
  // has to be added.
  EXPECT_EQ(Idents.FindValue("idents", "1000001"), "My Textures");
  EXPECT_EQ(Idents.FindValue("idents", "1000003"), "Sounds");

  // a folder with archive files the demo did not write is refused and left untouched
  const std::string Game = Temp.SubFolder("game");
  // One small data file is enough to make the folder foreign. The missing le.idx at the end shows
  // that a refused run adds no index beside it either.
  WriteFileText(Game + "00.rdbdata", "RDB0");
  auto Refused = WriteDemoInstallation(Home, Game, TestPayload);
  EXPECT_FALSE(Refused.Written);
  EXPECT_EQ(ReadFileBytes(Game + "00.rdbdata"), Bytes("RDB0"));
  EXPECT_FALSE(fs::exists(Game + "le.idx"));
}
