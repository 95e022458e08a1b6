// The file-name chunk export and the JPEG split: what they accept, what they write, what they
// show, and the chunks they refuse.
#include "extract/SpecialExtractions.h"
#include "tests/extract/DumpFixture.h"
#include "tests/extract/ExternalDecoder.h"
#include "support/QeFuncLib.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <cerrno>

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The parts are joined with no padding, so each image of a test chunk begins exactly where the one
// before it ends.
TBytes Concat(std::initializer_list<TBytes> Parts) {
  TBytes Out;
  for (const TBytes& Part : Parts)
    AppendBytes(Out, Part);
  return Out;
}

} // namespace

class SpecialExtractionsTest : public DumpFixture {
protected:
  // The path is built from the entry as it is at the time of the call, so Extension has to be set
  // or probed before. It uses the program's own naming function; the form of the name itself is
  // checked in JpegImageFileNameTest.
  std::string ImagePath(size_t Index, int32_t Number, const std::string& Folder) {
    return DumpPath(Folder, JpegImageFileName(Entry(Index), Number));
  }
};

// The offset is padded to eight hex digits and the image number to at least three, so 2 becomes
// 002 while 1000 keeps its four digits. Without an extension the dot still ends the name.
TEST(JpegImageFileNameTest, NumbersArePaddedNeverCut) {
  TChunkEntry E{};
  E.Id = 12;
  E.Offset = 0x4D2F0;
  std::memcpy(E.Extension, "jpg", 3);
  EXPECT_EQ(JpegImageFileName(E, 2), "12 - $0004D2F0 - #002.jpg");
  EXPECT_EQ(JpegImageFileName(E, 999), "12 - $0004D2F0 - #999.jpg");
  EXPECT_EQ(JpegImageFileName(E, 1000), "12 - $0004D2F0 - #1000.jpg");
  std::memset(E.Extension, 0, 4);
  EXPECT_EQ(JpegImageFileName(E, 0), "12 - $0004D2F0 - #000.");
}

// The exported file is the stored chunk byte for byte, and the name table is then loaded from it.
// That makes the new names usable at once: the same lookup gives "" before the export and
// "named.ogg" after.
TEST_F(SpecialExtractionsTest, ExportWritesTheStoredChunkAndReloadsTheTable) {
  TBytes Table = FileNameTableBytes({{5, {{1, "named.ogg"}}}});
  Archive.AddChunk(0, 1000010, 9, Table); // any id of the ident is accepted
  WriteAndOpen();
  // WriteAndOpen loads a table only when TableGroups has entries, so Names is still empty here.
  ASSERT_EQ(Names.LookupFileName(5, 1), "");
  auto Dump = Sources();
  TSpecialOutcome Out = ExportFileNameChunk(Catalogue, {0}, Dump, Names, Host);
  EXPECT_EQ(Out.Result, TSpecialResult::Done);
  EXPECT_EQ(Out.Path, Home + "1000010.dat");
  EXPECT_EQ(ReadFileBytes(Home + "1000010.dat"), Table);
  EXPECT_EQ(Names.LookupFileName(5, 1), "named.ogg");
  EXPECT_THAT(Host.Effects(),
              ElementsAre("Cursor on", "Status Wrote filename lookup: \"" + Home + "1000010.dat\"",
                          "Cursor off"));
}

TEST_F(SpecialExtractionsTest, ExportKeepsAnEmbeddedHeaderAndStopsAtTheDataFilesEnd) {
  Archive.AddChunk(0, 1000010, 1, Bytes("table bytes"), /*EmbeddedHeader=*/true);
  WriteAndOpen();
  // This is read before Size is changed, because StoredBytes allocates as many bytes as it is
  // asked for. The 12 bytes of embedded header and the 11 of "table bytes" both belong to the
  // stored chunk.
  TBytes Stored = StoredBytes(Entry(0), Entry(0).Offset, Entry(0).Size);
  ASSERT_EQ(Stored.size(), 12u + 11u);
  // The copy starts at Offset and would run for almost 4 GiB. This is the data file's one chunk,
  // so stopping at the end of the file gives exactly the 23 stored bytes.
  Entry(0).Size = 0xFFFFFFFFu; // a damaged catalogue: only what the data file holds is copied
  auto Dump = Sources();
  ExportFileNameChunk(Catalogue, {0}, Dump, Names, Host);
  EXPECT_EQ(ReadFileBytes(Home + "1000010.dat"), Stored);
}

// Each bad chunk is put first in the selection once: entry 0 has another ident, entry 1 the right
// ident but a data file that is not open. An index past the catalogue counts as nothing selected,
// like an empty selection.
TEST_F(SpecialExtractionsTest, ExportRefusesOtherIdentsAndClosedDataFiles) {
  Archive.AddChunk(0, 1010013, 1, Bytes("not the table"));
  Archive.AddChunk(0, 1000010, 1, FileNameTableBytes({}));
  WriteAndOpen();
  Entry(1).FileNumber = 255;
  auto Dump = Sources();
  EXPECT_EQ(ExportFileNameChunk(Catalogue, {0, 1}, Dump, Names, Host).Result,
            TSpecialResult::InvalidChunk);
  EXPECT_EQ(ExportFileNameChunk(Catalogue, {1, 0}, Dump, Names, Host).Result,
            TSpecialResult::InvalidChunk);
  EXPECT_EQ(ExportFileNameChunk(Catalogue, {}, Dump, Names, Host).Result,
            TSpecialResult::NothingSelected);
  EXPECT_EQ(ExportFileNameChunk(Catalogue, {7}, Dump, Names, Host).Result,
            TSpecialResult::NothingSelected);
  // Refusals come before the cursor is changed or a status shown, so a refused call leaves no
  // trace on the host.
  EXPECT_THAT(Host.Calls, IsEmpty());
  EXPECT_FALSE(fs::exists(Home + "1000010.dat"));
}

// A failed write does not fail the operation: the result is still Done, and the empty Path is what
// tells the caller that nothing was written. The reload happens all the same.
TEST_F(SpecialExtractionsTest, ReadOnlyTableFileIsKeptAndReloaded) {
  Archive.AddChunk(0, 1000010, 1, FileNameTableBytes({{5, {{1, "new.ogg"}}}}));
  WriteAndOpen();
  // The file and the chunk give different names to the same id, so the lookup at the end shows
  // which of them was loaded. The mode set next stops ordinary users from writing, but not root.
  WriteFileNameTable(Home + "1000010.dat", {{5, {{1, "old.ogg"}}}});
  ::chmod((Home + "1000010.dat").c_str(), 0444);
  auto Dump = Sources();
  TSpecialOutcome Out = ExportFileNameChunk(Catalogue, {0}, Dump, Names, Host);
  EXPECT_EQ(Out.Result, TSpecialResult::Done);
  EXPECT_EQ(Out.Path, "");
  EXPECT_THAT(Host.Statuses(),
              ElementsAre("Could not save \"" + Home + "1000010.dat\": Permission denied"));
  EXPECT_EQ(Names.LookupFileName(5, 1), "old.ogg") << "reloaded from the file that is there";
}

// An image runs from one FF D8 FF to the next or to the chunk's end. The starts here are at 0 and
// 4, and progress is the end of the image just written over the whole: 4 x 100 / 8 = 50, then 8 x
// 100 / 8 = 100.
TEST_F(SpecialExtractionsTest, SplitAtEveryJpegStartWithProgressAfterEachImage) {
  // The length is given because the bytes contain a zero, which would end a plain literal early.
  Archive.AddChunk(0, 77, 12, Bytes(std::string_view("\xFF\xD8\xFF\x00\xFF\xD8\xFF\x01", 8)));
  WriteAndOpen();
  NameIdent(77, "Screens");
  // The entry was not probed, so its extension is set by hand; the image names take it from there.
  std::memcpy(Entry(0).Extension, "jpg", 3);
  auto Dump = Sources();
  TSpecialOutcome Out = SplitJpegChunk(Catalogue, {0}, Dump, Host);
  EXPECT_EQ(Out.Result, TSpecialResult::Done);
  EXPECT_EQ(Out.Images, 2);
  EXPECT_EQ(ReadFileBytes(ImagePath(0, 0, "77 - Screens")),
            Bytes(std::string_view("\xFF\xD8\xFF\x00", 4)));
  EXPECT_EQ(ReadFileBytes(ImagePath(0, 1, "77 - Screens")), Bytes("\xFF\xD8\xFF\x01"));
  EXPECT_THAT(Host.Effects(),
              ElementsAre("Cursor on", "BeginBusy 100", "Progress 50 Parsing JPEG Image #1", "Pump",
                          "Progress 100 Parsing JPEG Image #2", "Pump", "EndBusy", "Cursor off"));
  EXPECT_EQ(DumpedFiles().size(), 2u);
}

// An image that cannot be made or written whole ends the split with its path and the reason.
TEST_F(SpecialExtractionsTest, AnImageThatCannotBeWrittenIsToldAndNotLeftHalfWritten) {
  SKIP_WITHOUT_FILE_SIZE_LIMIT();
  // The filler contains no FF, so the second part has a single start and stays one image of 300
  // bytes.
  TBytes Big(300, 'x');
  Big[0] = 0xFF, Big[1] = 0xD8, Big[2] = 0xFF;
  Archive.AddChunk(0, 77, 12, Concat({Bytes(std::string_view("\xFF\xD8\xFF\x00", 4)), Big}));
  WriteAndOpen();
  std::memcpy(Entry(0).Extension, "jpg", 3);
  auto Dump = Sources();
  {
    // The limit of 100 bytes lets the 4-byte image through and stops the 300-byte one partway. The
    // block ends it before the second half of the test makes its folders.
    const TFileSizeLimit Limit(100);
    TSpecialOutcome Out = SplitJpegChunk(Catalogue, {0}, Dump, Host);
    EXPECT_EQ(Out.Images, 1) << "the first image fits, the second does not";
    EXPECT_THAT(
        DumpedFiles(),
        ElementsAre(
            fs::path(ImagePath(0, 0, "77 - Unknown")).lexically_relative(Home + "Dumps").string()));
    EXPECT_THAT(Host.Statuses(), Contains(NotWrittenText(ImagePath(0, 1, "77 - Unknown"), EFBIG)));
  }
  fs::remove_all(Home + "Dumps/77 - Unknown");
  // A folder now stands where image 0 should go, so the file cannot be created and the split ends
  // with no image at all.
  fs::create_directories(Home + "Dumps/77 - Unknown/" + JpegImageFileName(Entry(0), 0));
  Host.SetStatus("before");
  TSpecialOutcome Out = SplitJpegChunk(Catalogue, {0}, Dump, Host);
  EXPECT_EQ(Out.Images, 0);
  EXPECT_THAT(Host.Statuses(), Contains(NotWrittenText(ImagePath(0, 0, "77 - Unknown"), EACCES)));
}

TEST_F(SpecialExtractionsTest, ClosingTheWindowStopsTheSplitAfterTheImageInHand) {
  Archive.AddChunk(0, 77, 12, Bytes(std::string_view("\xFF\xD8\xFF\x00\xFF\xD8\xFF\x01", 8)));
  WriteAndOpen();
  // The first pump comes after image 1 is written and its progress shown. Closing is noticed right
  // after it, so that image stays whole and the second is not begun.
  Host.OnPump = [this] { Host.ClosingNow = true; };
  auto Dump = Sources();
  TSpecialOutcome Out = SplitJpegChunk(Catalogue, {0}, Dump, Host);
  EXPECT_EQ(Out.Images, 1);
  EXPECT_EQ(DumpedFiles().size(), 1u);
  EXPECT_THAT(Host.Effects(),
              ElementsAre("Cursor on", "BeginBusy 100", "Progress 50 Parsing JPEG Image #1", "Pump",
                          "Closing!", "Status Chunk Dump Aborted", "EndBusy", "Cursor off"));
}

// The chunk has an embedded header of 12 bytes ahead of the first image. The probe finds its size,
// and the split must leave it out for image 0 to equal the original.
TEST_F(SpecialExtractionsTest, RealImagesSplitApartAndDecode) {
  const TBytes Jfif = TestPayload(kPayloadJfif), Small = TestPayload(kPayloadSmallJpeg),
               Exif = TestPayload(kPayloadExif);
  Archive.AddChunk(0, 1010013, 4, Concat({Jfif, Small, Exif}), /*EmbeddedHeader=*/true);
  WriteAndOpen(/*Probe=*/true);
  ASSERT_EQ(Entry(0).HeaderSize, 12u);
  auto Dump = Sources();
  TSpecialOutcome Out = SplitJpegChunk(Catalogue, {0}, Dump, Host);
  ASSERT_EQ(Out.Images, 3);
  const TBytes* Originals[] = {&Jfif, &Small, &Exif};
  std::vector<std::string> Paths;
  for (int32_t k = 0; k < 3; ++k) {
    Paths.push_back(ImagePath(0, k, "1010013 - Unknown"));
    EXPECT_EQ(ReadFileBytes(Paths.back()), *Originals[k]) << k;
  }
  EXPECT_THAT(Paths[2], ::testing::EndsWith(" - #002.jpg"));
  // The byte comparison is already done at this point; without Pillow only the decoding is left
  // out.
  if (!PillowAvailable())
    GTEST_SKIP() << kNoPillow;
  // Image.open reads little more than the header, so load() is called to force the decoding of the
  // whole picture.
  TProgramResult Decoded = RunPillow(R"(
import sys
from PIL import Image
for name in sys.argv[1:]:
    image = Image.open(name)
    image.load()
    print(image.format, "%dx%d" % image.size)
)",
                                     Paths);
  EXPECT_EQ(Decoded.ExitCode, 0) << Decoded.Output;
  EXPECT_EQ(Decoded.Output, "JPEG 64x64\nJPEG 32x24\nJPEG 64x64\n");
}

// Three reasons to refuse: a third byte of FE instead of FF, a chunk of two bytes that is too
// short for a start, and a proper start in a data file that is not open. None of them may create
// the Dumps folder.
TEST_F(SpecialExtractionsTest, SplitRefusesContentThatIsNoJpegAndClosedDataFiles) {
  Archive.AddChunk(0, 1010013, 1, Bytes("\xFF\xD8\xFE not a JPEG start"));
  Archive.AddChunk(0, 1010013, 2, Bytes("\xFF\xD8"));
  Archive.AddChunk(0, 5, 3, Bytes("\xFF\xD8\xFF\xE0 a JPEG, in a closed file"));
  WriteAndOpen();
  Entry(2).FileNumber = 255;
  auto Dump = Sources();
  for (int32_t Index : {0, 1, 2})
    EXPECT_EQ(SplitJpegChunk(Catalogue, {Index}, Dump, Host).Result, TSpecialResult::InvalidChunk)
        << Index;
  EXPECT_EQ(SplitJpegChunk(Catalogue, {}, Dump, Host).Result, TSpecialResult::NothingSelected);
  EXPECT_THAT(Host.Calls, IsEmpty());
  EXPECT_FALSE(fs::exists(Home + "Dumps"));
}

// 1001 starts of three bytes each make 3003 bytes. File names count from 0 and progress texts from
// 1, so the last image is file #1000 and "JPEG Image #1001".
TEST_F(SpecialExtractionsTest, ThousandAndOneImagesAreNumberedToThousand) {
  TBytes Content;
  for (int i = 0; i < 1001; ++i)
    AppendBytes(Content, Bytes("\xFF\xD8\xFF"));
  Archive.AddChunk(0, 5, 1, Content);
  WriteAndOpen();
  auto Dump = Sources();
  TSpecialOutcome Out = SplitJpegChunk(Catalogue, {0}, Dump, Host);
  EXPECT_EQ(Out.Images, 1001);
  EXPECT_EQ(ReadFileBytes(ImagePath(0, 1000, "5 - Unknown")), Bytes("\xFF\xD8\xFF"));
  EXPECT_THAT(ImagePath(0, 1000, "5 - Unknown"), ::testing::EndsWith(" - #1000."));
  auto Progress = Host.Texts("Progress");
  ASSERT_EQ(Progress.size(), 1001u);
  EXPECT_EQ(Progress.front(), "0 Parsing JPEG Image #1"); // 3 x 100 / 3003, truncated
  EXPECT_EQ(Progress.back(), "100 Parsing JPEG Image #1001");
}

TEST_F(SpecialExtractionsTest, ImageThatCannotBeCreatedEndsTheSplit) {
  // The literal is cut after each FF because a, b and c are hex digits and would be read as part
  // of the escape. The result is three images of four bytes.
  Archive.AddChunk(0, 5, 1,
                   Bytes("\xFF\xD8\xFF"
                         "a\xFF\xD8\xFF"
                         "b\xFF\xD8\xFF"
                         "c"));
  WriteAndOpen();
  std::memcpy(Entry(0).Extension, "jpg", 3);
  auto Dump = Sources();
  // A folder takes the place of image 1. Image 0 is kept, and image 2 is not tried although its
  // own path is free. DumpedFiles lists regular files, so the folder does not show there.
  fs::create_directories(ImagePath(0, 1, "5 - Unknown"));
  TSpecialOutcome Out = SplitJpegChunk(Catalogue, {0}, Dump, Host);
  EXPECT_EQ(Out.Images, 1);
  EXPECT_THAT(DumpedFiles(), ElementsAre("5 - Unknown/" + JpegImageFileName(Entry(0), 0)));
  EXPECT_EQ(Host.Calls.back(), "Cursor off");
  EXPECT_EQ(Host.BusyDepth, 0);

  // An ident name that would lead out of Dumps writes no image at all.
  NameIdent(5, "../x");
  // The calls and the Dumps folder of the first split are cleared, so what is found below comes
  // from the refused one.
  Host.Calls.clear();
  fs::remove_all(Home + "Dumps");
  Out = SplitJpegChunk(Catalogue, {0}, Dump, Host);
  EXPECT_EQ(Out.Images, 0);
  EXPECT_FALSE(fs::exists(Home + "Dumps"));
  EXPECT_FALSE(fs::exists(Home + "x"));
  EXPECT_THAT(Host.Effects(),
              ElementsAre("Cursor on", "BeginBusy 100", "Status Refused name: \"5 - ../x\"",
                          "EndBusy", "Cursor off"));
}

// The images are cut from the chunk's own bytes only, whatever its content size says.
TEST_F(SpecialExtractionsTest, SplitStaysInsideTheChunk) {
  // Eight bytes with starts at 0 and 4. The next chunk opens with a start of its own, so reading
  // too far would give a third image or a longer second one.
  Archive.AddChunk(0, 5, 1,
                   Bytes("\xFF\xD8\xFF"
                         "a\xFF\xD8\xFF"
                         "b"));
  Archive.AddChunk(0, 5, 2,
                   Bytes("\xFF\xD8\xFF"
                         "the next chunk"));
  WriteAndOpen();
  // Only ContentSize is damaged; the entry's Size still tells where the chunk ends, and the second
  // image has to stop there.
  Entry(0).ContentSize = 0xFFFFFFF0u; // a wrapped size
  auto Dump = Sources();
  TSpecialOutcome Out = SplitJpegChunk(Catalogue, {0}, Dump, Host);
  EXPECT_EQ(Out.Images, 2);
  EXPECT_EQ(ReadFileBytes(ImagePath(0, 1, "5 - Unknown")), Bytes("\xFF\xD8\xFF"
                                                                 "b"));
}
