#include "catalogue/ChunkText.h"
#include "tests/builder/ArchiveBuilder.h"
#include "catalogue/RdbFiles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One data file with the chunks a test adds, opened as the program opens it.
class ViewerFixture : public ::testing::Test {
protected:
  TTempFolder Temp{"viewer"};
  TArchiveBuilder Archive;
  TRdbFileSet Files;

  // Writes the archive, opens it and returns the entries as a scan records them.
  TChunkEntryTable Open() {
    Archive.WriteRdbFolder(Temp.Path());
    Files.RdbFolder = Temp.Path();
    OpenRdbFiles(Files);
    return Archive.DataScanEntries();
  }
};

// The recognised content starting Skip bytes into the stored chunk.
TChunkEntry WithContent(TChunkEntry Entry, uint32_t Skip, uint32_t ContentSize) {
  Entry.ContentOffset = Entry.Offset + Skip;
  Entry.ContentSize = ContentSize;
  Entry.HeaderSize = Skip >= 12 ? 12 : 0;
  std::memcpy(Entry.Signature, "TEXT", 4);
  std::memcpy(Entry.Extension, "txt", 3);
  return Entry;
}

TEST(ViewerTextFromBytes, ReplacesOnlyTheBytesItShould) {
  struct Case {
    unsigned char Byte;
    char Plain;     // formatting not preserved
    char Preserved; // formatting preserved
  };
  const Case Cases[] = {
      {0, '.', '.'},   {11, '.', '.'},        {9, '.', '\t'},        {10, '.', '\n'},
      {13, '.', '\r'}, {12, '\f', '\f'},      {1, '\x01', '\x01'},   {31, '\x1F', '\x1F'},
      {'A', 'A', 'A'}, {127, '\x7F', '\x7F'}, {128, '\x80', '\x80'}, {255, '\xFF', '\xFF'},
  };
  for (const Case& C : Cases) {
    const unsigned char Bytes[] = {'<', C.Byte, '>'};
    SCOPED_TRACE(static_cast<int>(C.Byte));
    EXPECT_EQ(ViewerTextFromBytes(Bytes, false), std::string({'<', C.Plain, '>'}));
    EXPECT_EQ(ViewerTextFromBytes(Bytes, true), std::string({'<', C.Preserved, '>'}));
  }
}

TEST_F(ViewerFixture, CrLfLineEndsAreTwoDotsUnlessFormattingIsPreserved) {
  Archive.AddChunk(0, 5, 1, Bytes("one\r\ntwo\tthree\r\n"));
  TChunkEntry Entry = Open()[0];
  TViewerOptions Options;
  EXPECT_EQ(ChunkViewerText(Entry, Files, Options), "one..two.three..");
  Options.PreserveTextFormatting = true;
  EXPECT_EQ(ChunkViewerText(Entry, Files, Options), "one\r\ntwo\tthree\r\n");
}

TEST_F(ViewerFixture, ShowsAtMost65535Bytes) {
  for (uint32_t Length : {65534u, 65535u, 65536u, 100000u}) {
    TBytes Payload(Length);
    for (uint32_t i = 0; i < Length; ++i)
      Payload[i] = static_cast<unsigned char>('a' + i % 26);
    Archive.AddChunk(0, 5, Length, Payload);
  }
  auto Entries = Open();
  const uint32_t Expected[] = {65534, 65535, 65535, 65535};
  for (size_t i = 0; i < Entries.size(); ++i) {
    std::string Text = ChunkViewerText(Entries[i], Files, {});
    ASSERT_EQ(Text.size(), Expected[i]) << Entries[i].Size;
    EXPECT_EQ(Text.substr(0, 3), "abc");
    EXPECT_EQ(Text.back(), static_cast<char>('a' + (Expected[i] - 1) % 26));
  }
}

TEST_F(ViewerFixture, ContentOrWholeChunkByIncludeHeader) {
  Archive.AddChunk(0, 1010013, 7, Bytes("<?xml?>"), /*EmbeddedHeader=*/true);
  TChunkEntry Entry = WithContent(Open()[0], 12, 7);
  TViewerOptions Options;
  EXPECT_EQ(ChunkViewerText(Entry, Files, Options), "<?xml?>");
  Options.IncludeHeader = true;
  std::string Whole = ChunkViewerText(Entry, Files, Options);
  // Ident 1010013 = 0x000F695D and Id 7, little-endian, zeros as dots, then the content.
  EXPECT_EQ(Whole, std::string("]i\x0F.\x07.......") + "<?xml?>");
}

TEST_F(ViewerFixture, ViewerOffIsEmpty) {
  Archive.AddChunk(0, 5, 1, Bytes("text"));
  TViewerOptions Options;
  Options.EnableViewer = false;
  EXPECT_EQ(ChunkViewerText(Open()[0], Files, Options), "");
}

TEST_F(ViewerFixture, EntryOfNoOpenDataFile) {
  Archive.AddChunk(0, 5, 1, Bytes("text"));
  TChunkEntry Entry = Open()[0];
  for (uint8_t FileNumber : {1, 255}) {
    Entry.FileNumber = FileNumber;
    EXPECT_EQ(ChunkViewerText(Entry, Files, {}), "Unable to open RDB File");
  }
  TRdbFileSet NoFiles;
  Entry.FileNumber = 0;
  EXPECT_EQ(ChunkViewerText(Entry, NoFiles, {}), "Unable to open RDB File");
}

TEST_F(ViewerFixture, BytesPastTheEndOfTheFileShowAsDots) {
  Archive.AddChunk(0, 5, 1, Bytes("tail"));
  TChunkEntry Entry = Open()[0];
  Entry.Size = Entry.ContentSize = 10; // the chunk claims more than the file holds
  EXPECT_EQ(ChunkViewerText(Entry, Files, {}), "tail......");
  EXPECT_EQ(ChunkViewerText(Entry, Files, {.IncludeHeader = true}), "tail......");
}

// Whatever the probe recorded, the viewer shows only the chunk's own bytes: the next chunk in
// the data file is not part of it.
TEST_F(ViewerFixture, ContentNeverReachesPastTheChunk) {
  Archive.AddChunk(0, 5, 1, Bytes("0123456789"));
  Archive.AddChunk(0, 5, 2, Bytes("NEXT CHUNK"));
  const TChunkEntry Stored = Open()[0];
  struct Case {
    uint32_t Skip;
    uint32_t ContentSize;
    std::string Shown;
  } Cases[] = {
      {0, 0, ""},
      {0, static_cast<uint32_t>(-4), "0123456789"}, // a size that wrapped below zero
      {4, 100, "456789"},                           // a lip-sync length over the chunk's size
      {10, 5, ""},                                  // content starting at the chunk's end
      {12, static_cast<uint32_t>(-2), ""},          // an embedded header larger than the chunk
      {0xFFFFFFF0u, 10, ""},                        // a start that wrapped below Offset
  };
  for (const Case& C : Cases) {
    TChunkEntry Entry = Stored;
    Entry.ContentOffset = Entry.Offset + C.Skip;
    Entry.ContentSize = C.ContentSize;
    EXPECT_EQ(ChunkViewerText(Entry, Files, {}), C.Shown) << C.Skip << " " << C.ContentSize;
  }
}

} // namespace
