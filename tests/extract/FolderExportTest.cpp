// Export to a chosen folder: the names (the table's last part, the extension once, the unnamed
// form, the numbers of a name taken), what lands where, and the refusals of the dumps.
#include "extract/FolderExport.h"
#include "tests/extract/DumpFixture.h"

#include <gmock/gmock.h>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// The value-initialised entry leaves the rest of Extension zero after the copy, so "dds" reads as
// three letters and "" as no extension. The copy is capped at the field's size, since the field
// need not end in a NUL.
TChunkEntry EntryWithExtension(uint32_t Ident, uint32_t Id, const char* Extension) {
  TChunkEntry Entry{};
  Entry.Ident = Ident;
  Entry.Id = Id;
  std::memcpy(Entry.Extension, Extension, std::min(std::strlen(Extension), sizeof Entry.Extension));
  return Entry;
}

} // namespace

// The unnamed form is ident, underscore, id: entry (7, 41) gives "7_41.dds" when the name has no
// last part. Otherwise the extension is appended unless the name already ends in it, so
// "sky_0001.png" with "dds" becomes "sky_0001.png.dds". The bare ".." turns into the
// harmless-looking file name "...ogg", no longer a step to the parent folder.
TEST(ExportNamesTest, TableNameLastPartWithItsExtensionOnce) {
  struct TCase {
    const char* TableName;
    const char* Extension;
    const char* Expected;
  };
  // A backslash ends a folder part on each platform, just as a slash does: the expectations have
  // no platform branch.
  const TCase Cases[] = {
      {"sky_0001.dds", "dds", "sky_0001.dds"},
      {"SKY_0001.DDS", "dds", "SKY_0001.DDS"}, // any case counts as the extension
      {"sky_0001", "dds", "sky_0001.dds"},
      {"sky_0001.png", "dds", "sky_0001.png.dds"}, // what the chunk holds decides
      {"textures/sky_0001.dds", "dds", "sky_0001.dds"},
      {"..\\..\\evil.ogg", "ogg", "evil.ogg"},
      {"/etc/passwd", "xml", "passwd.xml"},
      {"textures/", "dds", "7_41.dds"}, // no last part: the unnamed form
      {"", "ogg", "7_41.ogg"},
      {"..", "ogg", "...ogg"},
      {"noext", "", "noext"},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(ExportFileName(EntryWithExtension(7, 41, Case.Extension), Case.TableName),
              Case.Expected)
        << Case.TableName;
}

// The split is at the last dot, so "a.tar.gz" keeps ".tar" before the number. A dot in first place
// does not start an extension, which is why ".hidden" gets its number at the end.
TEST(ExportNamesTest, NumberGoesBeforeTheLastExtension) {
  EXPECT_EQ(NumberedFileName("sky.dds", 2), "sky (2).dds");
  EXPECT_EQ(NumberedFileName("a.tar.gz", 3), "a.tar (3).gz");
  EXPECT_EQ(NumberedFileName("noext", 2), "noext (2)");
  EXPECT_EQ(NumberedFileName(".hidden", 2), ".hidden (2)");
}

class FolderExportTest : public DumpFixture {
protected:
  // The base class has made Temp by now. The tests append names straight to Target, so it has to
  // end in a path delimiter.
  FolderExportTest() { Target = Temp.SubFolder("chosen"); }

  // is_directory looks through a link while is_symlink does not, so the second test keeps a link
  // to a folder in the list, where it would otherwise be dropped as a folder.
  std::vector<std::string> TargetFiles() const {
    std::vector<std::string> Found;
    for (const auto& Item : fs::recursive_directory_iterator(Target))
      if (!Item.is_directory() || Item.is_symlink())
        Found.push_back(fs::relative(Item.path(), Target).generic_string());
    // Directory order is unspecified. Sorting by byte puts digits before capitals and capitals
    // before small letters, and "sky (2).png" before "sky.png", because a space is below a dot.
    std::sort(Found.begin(), Found.end());
    return Found;
  }

  // rfind with position 0 is a prefix test, and 7 is the length of "Status ". The host keeps its
  // calls for the whole test, so a second export's texts follow those of the first.
  std::vector<std::string> Statuses() const {
    std::vector<std::string> Found;
    for (const std::string& Call : Host.Calls)
      if (Call.rfind("Status ", 0) == 0)
        Found.push_back(Call.substr(7));
    return Found;
  }

  TFolderExportOutcome Export(const std::vector<int32_t>& Selection,
                              TFolderExportOptions Options = {}) {
    auto Dump = Sources();
    return ExportToFolder(Catalogue, Selection, Target, Dump, Host, Options);
  }

  std::string Target;
};

// Three ways to a name meet here. "THEME.OGG" differs from "theme.ogg" in case alone and still
// counts as taken, "sky.png" is taken by a file that was in the folder before, and chunk 13 has no
// table entry and gets the unnamed form.
TEST_F(FolderExportTest, GameNamesCollisionsAndAFileThereBefore) {
  TableGroups = {{5, {{10, "music/theme.ogg"}, {11, "other/THEME.OGG"}, {12, "sky.png"}}}};
  Archive.AddChunk(0, 5, 10, Bytes("OggS first"));
  Archive.AddChunk(0, 5, 11, Bytes("OggS second"));
  Archive.AddChunk(0, 5, 12, Bytes("\x89PNG picture"));
  Archive.AddChunk(0, 5, 13, Bytes("OggS unnamed"));
  // The entries stay unprobed, so the export has to probe them itself to learn "ogg" for 5_13;
  // Out.Probed then names all four indexes.
  WriteAndOpen();
  WriteFileBytes(Target + "sky.png", Bytes("the user's own"));

  std::vector<std::string> Written;
  TFolderExportOptions Options;
  // With several threads the work may finish out of order, yet the numbers must go by selection:
  // index 0 gets "theme.ogg" and index 1 the "(2)". The callback appends to a vector without a
  // lock, so its calls must not overlap.
  Options.Threads = 3;
  Options.OnWritten = [&](int32_t, const std::string& Path) { Written.push_back(Path); };
  const TFolderExportOutcome Out = Export({0, 1, 2, 3}, Options);

  EXPECT_TRUE(Out.FolderOpened);
  EXPECT_EQ(Out.Written, 4);
  EXPECT_EQ(Out.Failed, 0);
  EXPECT_THAT(Out.Probed, ElementsAre(0, 1, 2, 3));
  EXPECT_THAT(TargetFiles(),
              ElementsAre("5_13.ogg", "THEME (2).OGG", "sky (2).png", "sky.png", "theme.ogg"));
  EXPECT_EQ(ReadFileBytes(Target + "theme.ogg"), Bytes("OggS first"));
  EXPECT_EQ(ReadFileBytes(Target + "THEME (2).OGG"), Bytes("OggS second"));
  EXPECT_EQ(ReadFileBytes(Target + "sky (2).png"), Bytes("\x89PNG picture"));
  EXPECT_EQ(ReadFileBytes(Target + "sky.png"), Bytes("the user's own"));
  EXPECT_THAT(Written, ElementsAre(Target + "theme.ogg", Target + "THEME (2).OGG",
                                   Target + "sky (2).png", Target + "5_13.ogg"))
      << "told in selection order";
  EXPECT_EQ(Statuses().back(), "Exported 4 files to \"" + Target + "\"");
  EXPECT_THAT(DumpedFiles(), IsEmpty()) << "Dumps is not touched";
}

// Names are taken per destination folder, not per export. Ident 5 was given a name and ident 6 was
// not, hence "6 - Unknown".
TEST_F(FolderExportTest, IdentFoldersKeepTheirOwnNames) {
  TableGroups = {{5, {{10, "a.ogg"}}}, {6, {{10, "a.ogg"}}}};
  NameIdent(5, "Sounds");
  Archive.AddChunk(0, 5, 10, Bytes("OggS five"));
  Archive.AddChunk(0, 6, 10, Bytes("OggS six"));
  Archive.AddChunk(0, 5, 11, Bytes("OggS five again"));
  WriteAndOpen();
  TFolderExportOptions Options;
  Options.IdentFolders = true;
  const TFolderExportOutcome Out = Export({0, 1, 2}, Options);
  EXPECT_EQ(Out.Written, 3);
  EXPECT_THAT(TargetFiles(),
              ElementsAre("5 - Sounds/5_11.ogg", "5 - Sounds/a.ogg", "6 - Unknown/a.ogg"))
      << "the same name in two ident folders takes no number";
  EXPECT_EQ(ReadFileBytes(Target + "6 - Unknown/a.ogg"), Bytes("OggS six"));
}

TEST_F(FolderExportTest, UnsafeNamesAreRefused) {
  // The table cuts a name at a NUL; a name Windows refuses is refused there only.
  TableGroups = {{5, {{10, "a<b.ogg"}}}};
  // The ident's name becomes part of a folder name, and a slash there would make two levels of it.
  // This refusal holds on each platform, unlike that of "a<b.ogg".
  NameIdent(6, "a/b");
  Archive.AddChunk(0, 5, 10, Bytes("OggS angle"));
  Archive.AddChunk(0, 6, 12, Bytes("OggS slash ident"));
  Archive.AddChunk(0, 5, 11, Bytes("OggS fine"));
  WriteAndOpen();
  TFolderExportOptions Options;
  Options.IdentFolders = true;
  const TFolderExportOutcome Out = Export({0, 1, 2}, Options);
#ifdef _WIN32
  const std::string First = "Refused name: \"a<b.ogg\"";
  const std::vector<std::string> Files = {"5 - Unknown/5_11.ogg"};
  const int32_t Refused = 2;
#else
  const std::string First = "Saved: \"a<b.ogg\"";
  const std::vector<std::string> Files = {"5 - Unknown/5_11.ogg", "5 - Unknown/a<b.ogg"};
  const int32_t Refused = 1;
#endif
  // A refused chunk is counted and the export goes on to the next: the last chunk is saved either
  // way, leaving 3 - 1 = 2 written, or 3 - 2 = 1 on Windows.
  EXPECT_EQ(Out.Failed, Refused);
  EXPECT_THAT(Statuses(), ElementsAre(First, "Refused name: \"6 - a/b\"", "Saved: \"5_11.ogg\"",
                                      ExportSummaryText(3 - Refused, Refused, Target, false)));
  EXPECT_EQ(TargetFiles(), Files);
}

// Links stand in two places with two outcomes. One at a file's name makes the name count as taken,
// so the chunk gets "(2)"; one at an ident folder has no such way round, so its chunk fails.
TEST_F(FolderExportTest, LinksAreNeverFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine does not show the links it makes";
#endif
  TableGroups = {{5, {{11, "linked.ogg"}}}};
  Archive.AddChunk(0, 5, 11, Bytes("OggS link"));
  Archive.AddChunk(0, 7, 13, Bytes("OggS linked folder"));
  WriteAndOpen();
  const std::string Outside = Temp.SubFolder("outside");
  WriteFileBytes(Outside + "victim", Bytes("untouched"));
  fs::create_directory(Target + "5 - Unknown");
  // The link leads to an existing file, so opening "linked.ogg" for writing in the plain way would
  // overwrite the victim.
  fs::create_symlink(Outside + "victim", Target + "5 - Unknown/linked.ogg");
  fs::create_directory_symlink(Outside, Target + "7 - Unknown");
  TFolderExportOptions Options;
  Options.IdentFolders = true;
  const TFolderExportOutcome Out = Export({0, 1}, Options);

  EXPECT_EQ(Out.Written, 1);
  EXPECT_EQ(Out.Failed, 1);
  EXPECT_THAT(Statuses(), testing::Contains("Refused to follow a link: \"7 - Unknown\""));
  EXPECT_EQ(ReadFileBytes(Target + "5 - Unknown/linked (2).ogg"), Bytes("OggS link"))
      << "a link at a name is passed by, never written through";
  EXPECT_TRUE(fs::is_symlink(Target + "5 - Unknown/linked.ogg"));
  EXPECT_EQ(ReadFileBytes(Outside + "victim"), Bytes("untouched"));
  std::vector<std::string> InOutside;
  for (const auto& Item : fs::directory_iterator(Outside))
    InOutside.push_back(Item.path().filename().string());
  // Had the folder link been followed, 7_13.ogg would be listed here beside the victim.
  EXPECT_THAT(InOutside, ElementsAre("victim"));
}

// Escape is asked for ahead of each file: the first two queries let 5_1 and 5_2 through and the
// third stops the export before 5_3.
TEST_F(FolderExportTest, EscStopsAndKeepsWhatWasWritten) {
  for (uint32_t Id = 1; Id <= 5; ++Id)
    Archive.AddChunk(0, 5, Id, Bytes("OggS " + std::to_string(Id)));
  WriteAndOpen();
  Host.AbortAtEscapeQuery = 3;
  const TFolderExportOutcome Out = Export({0, 1, 2, 3, 4});
  EXPECT_TRUE(Out.Aborted);
  EXPECT_EQ(Out.Written, 2);
  EXPECT_THAT(TargetFiles(), ElementsAre("5_1.ogg", "5_2.ogg"));
  EXPECT_EQ(Statuses().back(), "Export stopped: Exported 2 files to \"" + Target + "\"");
  // The busy state must be closed on the way out of a stopped export too, or the host would stay
  // busy.
  EXPECT_EQ(Host.BusyDepth, 0);
}

// Two failures are kept apart. A missing target folder is reported through FolderOpened and is not
// created; a missing data file fails its own chunks.
TEST_F(FolderExportTest, MissingFolderOrDataFileWritesNothing) {
  Archive.AddChunk(0, 5, 1, Bytes("OggS"));
  WriteAndOpen();
  auto Dump = Sources();
  const std::string Missing = Temp.Path() + "/missing/";
  const TFolderExportOutcome NoFolder = ExportToFolder(Catalogue, {0}, Missing, Dump, Host);
  EXPECT_FALSE(NoFolder.FolderOpened);
  EXPECT_THAT(Statuses().back(), HasSubstr("Could not save \"" + Missing + "\""));
  EXPECT_FALSE(fs::exists(Missing));

  // The archive filled data file 0 alone, so number 9 has no open file. Index 7 lies past the
  // single catalogue entry, and together they make the two failures.
  Entry(0).FileNumber = 9;
  const TFolderExportOutcome NoData = Export({0, 7});
  EXPECT_EQ(NoData.Written, 0);
  EXPECT_EQ(NoData.Failed, 2) << "an index past the catalogue counts as not written";
  EXPECT_THAT(Statuses(), testing::Contains(std::string(kUnableToOpenRdbFile)));
  EXPECT_THAT(TargetFiles(), IsEmpty());
}

// A texture is written as the DDS file its dump is, under the table's name without ".dds"
// twice; a large chunk is copied whole, piece by piece.
TEST_F(FolderExportTest, TexturesAsTheirDdsAndLargeChunksWhole) {
  TableGroups = {{5, {{1, "textures/sky_0001.dds"}}}};
  Archive.AddChunk(0, 5, 1, FctxFromDds(TestPayload(kPayloadDxt1)));
  // 9 MiB, meant to take several pieces. i * 7 alone repeats every 256 bytes, so i / 4099 is added
  // to shift the pattern: byte 0 is 0 but byte 65536 is 15, and a piece that is repeated or
  // misplaced shows up in the comparison.
  TBytes Large(9u << 20, 0);
  for (size_t i = 0; i < Large.size(); ++i)
    Large[i] = static_cast<unsigned char>(i * 7 + i / 4099);
  Archive.AddChunk(0, 5, 2, Large);
  Archive.AddChunk(0, 5, 3, FctxFromDds(TestPayload(kPayloadDxt1))); // dumped to compare
  WriteAndOpen();
  const TFolderExportOutcome Out = Export({0, 1});
  EXPECT_EQ(Out.Written, 2);
  // The extension is read from the entry after the export, so the test need not know what type the
  // pattern is taken for.
  EXPECT_THAT(TargetFiles(), ElementsAre("5_2." + ExtensionText(Entry(1)), "sky_0001.dds"));
  EXPECT_EQ(ReadFileBytes(Target + "5_2." + ExtensionText(Entry(1))), Large);

  // Entry 2 was left out of the selection, so the export did not probe it; this must come before
  // the dump.
  ProbeEntry(Entry(2));
  auto Dump = Sources();
  const TDumpOutcome Dumped = DumpChunk(Entry(2), false, Dump, Host);
  ASSERT_EQ(Dumped.Result, TDumpResult::Saved);
  const TBytes Exported = ReadFileBytes(Target + "sky_0001.dds");
  EXPECT_EQ(Exported, ReadFileBytes(Dumped.Path));
  // begin() + 4 is undefined on a shorter file, so the size is asserted first.
  ASSERT_GE(Exported.size(), 4u);
  EXPECT_EQ(TBytes(Exported.begin(), Exported.begin() + 4), Bytes("DDS "));
}
