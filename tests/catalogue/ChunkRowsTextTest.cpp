// Rows as text for readers outside the list: the lines tolvane-cli prints and the window copies.

#include "catalogue/ChunkRowsText.h"
#include "catalogue/ChunkList.h"
#include "ident/FileNameTable.h"
#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Ident 1010013: a probed chunk named with a tab, an e acute and an undefined byte (a C1 code
// once decoded); one named with a line feed; one without a name.
TCatalogue Fixture() {
  TCatalogue Catalogue;
  TChunkEntry Probed = UnprobedEntry(0x0004D2F0, 1010013, 4, 1234567, 7);
  Probed.ContentOffset = Probed.Offset + 12;
  std::memcpy(Probed.Signature, "\x89PNG", 4);
  std::memcpy(Probed.Extension, "png", 3);
  Catalogue.ChunkEntries = {Probed, UnprobedEntry(0x100, 1010013, 5, 0, 123),
                            UnprobedEntry(0x200, 1010013, 6, 999, 0)};
  Catalogue.ChunkCount = 3;
  return Catalogue;
}

TEST(PrintedChunkColumns, TheListsOwnInOrderBehindTheIdentWhereAsked) {
  EXPECT_EQ(PrintedChunkColumns(false),
            (std::vector<int>{ccRdb, ccOffset, ccIndex, ccSize, ccExt, ccHdr, ccSkip, ccFilename}));
  EXPECT_EQ(PrintedChunkColumns(true), (std::vector<int>{ccIdent, ccRdb, ccOffset, ccIndex, ccSize,
                                                         ccExt, ccHdr, ccSkip, ccFilename}));
  EXPECT_EQ(ChunkColumnCaptions(), "RDB, Offset, Index, Size, Ext, Hdr, Skip, Filename");
}

// One line a row whatever the names hold: UTF-8, controls as pictures, C1 codes as U+FFFD, the
// locale's separator as it is, no space after the name; a row of no entry has empty cells.
TEST(AppendChunkRowLine, OneLineOfUtf8CellsPerRow) {
  const TCatalogue Catalogue = Fixture();
  const TFileNameTable Names =
      FileNameTableOf({{1010013, {{4, "caf\xE9\tx\x9D.png"}, {5, "two\nlines"}}}});
  const std::string NarrowSpace = "\xE2\x80\xAF"; // U+202F, as French groups digits
  const std::vector<int> All = PrintedChunkColumns(false);
  const std::vector<int> WithIdent = PrintedChunkColumns(true);
  const std::vector<int> Some = {ccFilename, ccSize};
  const struct {
    int32_t Entry;
    const std::vector<int>& Columns;
    std::string Separator;
    std::string Line;
  } Cases[] = {
      {0, All, ",",
       "07\t$0004D2F0\t4\t1,234,567\tpng\t\xE2\x80\xB0PNG\t12\t"
       "caf\xC3\xA9\xE2\x90\x89x\xEF\xBF\xBD.png\n"},
      {0, Some, NarrowSpace,
       "caf\xC3\xA9\xE2\x90\x89x\xEF\xBF\xBD.png\t1" + NarrowSpace + "234" + NarrowSpace + "567\n"},
      {1, WithIdent, ",", "1010013\t123\t$00000100\t5\t0\t\t\t0\ttwo\xE2\x90\x8Alines\n"},
      {2, Some, ".", "\t999\n"}, // no name: an empty cell
      {3, Some, ",", "\t\n"},    // beyond the catalogue
      {-1, All, ",", "\t\t\t\t\t\t\t\n"},
  };
  for (const auto& C : Cases) {
    std::string Out = "before\n";
    AppendChunkRowLine(Out, Catalogue, C.Entry, C.Columns, Names, C.Separator);
    EXPECT_EQ(Out, "before\n" + C.Line) << C.Entry;
  }
}

// What a column's cells hold, as --json writes it: the numbers of the entry, or the texts as a
// printed row has them (a name without its cell's space, a blank that ends Ext kept).
TEST(ChunkColumns, NumbersAndTextsOfEveryColumn) {
  TChunkEntry Entry = UnprobedEntry(0x0004D2F0, 1010013, 4, 1234567, 7);
  Entry.ContentOffset = Entry.Offset - 1; // wraps as 32 bits
  std::memcpy(Entry.Extension, "ab ", 3);
  const TFileNameTable Names = FileNameTableOf({{1010013, {{4, "stone.png"}}}});
  const struct {
    int Column;
    bool Number;
    uint32_t Value;
    std::string Text;
  } Cases[] = {
      {ccRdb, true, 7, "07"},
      {ccOffset, true, 0x0004D2F0, "$0004D2F0"},
      {ccIndex, true, 4, "4"},
      {ccSize, true, 1234567, "1,234,567"},
      {ccExt, false, 0, "ab "},
      {ccHdr, false, 0, ""},
      {ccSkip, true, 0xFFFFFFFFu, "4294967295"},
      {ccFilename, false, 0, "stone.png"},
      {ccIdent, true, 1010013, "1010013"},
  };
  for (const auto& C : Cases) {
    const TChunkColumnInfo& Info = kChunkColumns[static_cast<size_t>(C.Column)];
    EXPECT_EQ(Info.IsNumber(), C.Number) << Info.Caption;
    EXPECT_EQ(ChunkColumnNumber(Entry, C.Column), C.Value) << Info.Caption;
    EXPECT_EQ(ChunkColumnText(Entry, C.Column, Names, ","), C.Text) << Info.Caption;
  }
}

} // namespace
