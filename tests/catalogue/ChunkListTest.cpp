/*
 * Checks the chunk list: the texts of its columns, the order of its rows, and how it is filled
 * while the user may abort. Rows hold an index into the catalogue's table, so the tests read an
 * order as a list of indices. A sort key is a stored number, the column plus one, negative for
 * descending and 0 for catalogue order. FillChunkList collects the rows of one ident and sorts
 * them, with a recording host noting each call it makes. The last tests compare the sort done in
 * steps with the one done in one go.
 */
#include "catalogue/ChunkList.h"
#include "tests/builder/ArchiveBuilder.h"
#include "ident/FileNameTable.h"
#include "tests/builder/RecordingBusyHost.h"
#include "catalogue/SortInSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <set>

namespace {

// Puts ident and id first and gives the rest defaults, so a test names the fields it is about. The
// order of the arguments differs from UnprobedEntry, which starts with the offset.
TChunkEntry Entry(uint32_t Ident, uint32_t Id, uint32_t Offset = 20, uint32_t Size = 1,
                  uint8_t FileNumber = 0) {
  return UnprobedEntry(Offset, Ident, Id, Size, FileNumber);
}

TCatalogue CatalogueOf(TChunkEntryTable Entries) {
  TCatalogue Catalogue;
  // The count is taken before the table is moved away, as the moved-from table can no longer be
  // relied on for its size.
  Catalogue.ChunkCount = static_cast<int32_t>(Entries.size());
  Catalogue.ChunkEntries = std::move(Entries);
  return Catalogue;
}

// The indices show equal rows apart, which the column texts could not do.
std::vector<int32_t> IndicesOf(const std::vector<TChunkRow>& Rows) {
  std::vector<int32_t> Indices;
  for (const TChunkRow& Row : Rows)
    Indices.push_back(Row.EntryIndex);
  return Indices;
}

// Rows of every entry, in catalogue order.
std::vector<TChunkRow> RowsOf(const TCatalogue& Catalogue) {
  std::vector<TChunkRow> Rows;
  for (size_t i = 0; i < Catalogue.ChunkEntries.size(); ++i)
    Rows.push_back(TChunkRow{static_cast<int32_t>(i)});
  return Rows;
}

// A sort key from its stored number, as config.ini's SortMethod gives it.
TSortKey Key(int32_t Stored) {
  return TSortKey::FromStored(Stored);
}

std::vector<int32_t> SortedIndices(const TCatalogue& Catalogue, int32_t SortKey,
                                   const TFileNameTable& Names = {}) {
  // Starts from catalogue order each time, so a result depends on the key alone.
  auto Rows = RowsOf(Catalogue);
  SortChunkRows(Rows, Catalogue, Names, ::Key(SortKey));
  return IndicesOf(Rows);
}

TFileNameTable NamesOf(uint32_t Ident, const std::vector<std::pair<uint32_t, std::string>>& Names) {
  std::vector<TNameEntry> Entries;
  for (const auto& [Id, Name] : Names)
    Entries.emplace_back(Id, Name);
  // One group holds all the names, so entries of another ident stay unnamed.
  return FileNameTableOf({TNameGroup(Ident, Entries)});
}

TEST(ChunkRowTexts, EveryColumnFromTheEntry) {
  TChunkEntry Probed = Entry(1010013, 4294967295u, 0x0004D2F0, 1234567, 7);
  // The skip column shows ContentOffset less Offset, here 12.
  Probed.ContentOffset = Probed.Offset + 12;
  std::memcpy(Probed.Signature, "\x89PNG", 4);
  std::memcpy(Probed.Extension, "png", 3);
  TChunkEntry Wrapped = Entry(5, 0, 0x100, 0, 123);
  // 0xFF - 0x100 gives 0xFFFFFFFF, shown as 4294967295 and not as -1.
  Wrapped.ContentOffset = 0xFF; // below Offset: the difference wraps as 32 bits
  auto Names = NamesOf(1010013, {{4294967295u, "textures/stone.png"}});

  using TTexts = std::array<std::string, kChunkColumnCount>;
  // File numbers are padded to two digits and offsets to eight hex digits. The name is followed by
  // a space, so an entry without a name shows a single space, which matters for the filename order
  // below.
  EXPECT_EQ(ChunkRowTexts(Probed, Names, ","),
            (TTexts{"07", "$0004D2F0", "4294967295", "1,234,567", "png", "\x89PNG", "12",
                    "textures/stone.png "}));
  EXPECT_EQ(ChunkRowTexts(Wrapped, Names, ","),
            (TTexts{"123", "$00000100", "0", "0", "", "", "4294967295", " "}));
}

TEST(ChunkRowText, OneColumnAsInTheRowAndNothingForOtherColumns) {
  TChunkEntry Probed = Entry(5, 1, 0x20, 1500);
  Probed.ContentOffset = Probed.Offset + 8;
  std::memcpy(Probed.Signature, "OggS", 4);
  std::memcpy(Probed.Extension, "ogg", 3);
  const auto Names = NamesOf(5, {{1, "a.ogg"}});
  const auto Texts = ChunkRowTexts(Probed, Names, ".");
  // The separator is whatever the caller passes, here a point.
  EXPECT_EQ(Texts[ccSize], "1.500");
  for (int Column = 0; Column < kChunkColumnCount; ++Column)
    EXPECT_EQ(ChunkRowText(Probed, Column, Names, "."), Texts[Column]) << Column;
  // Columns outside the known range give an empty text instead of reading past the row.
  EXPECT_EQ(ChunkRowText(Probed, -1, Names, "."), "");
  EXPECT_EQ(ChunkRowText(Probed, ccIdent, Names, "."), "5"); // a search's extra column
  EXPECT_EQ(ChunkRowText(Probed, kFoundColumnCount, Names, "."), "");
}

TEST(CompareTextNoCase, LettersFoldOtherBytesByValue) {
  EXPECT_EQ(CompareTextNoCase("abc", "ABC"), 0);
  EXPECT_LT(CompareTextNoCase("ab", "abc"), 0); // a prefix goes first
  EXPECT_GT(CompareTextNoCase("b", "A"), 0);
  EXPECT_LT(CompareTextNoCase("Z", "_"), 0); // 'Z' 90 < '_' 95, and 'z' folds to 'Z'
  EXPECT_LT(CompareTextNoCase("z", "_"), 0);
  EXPECT_LT(CompareTextNoCase("z", "\xE9"), 0);       // bytes from 128 up are above ASCII
  // The result is the difference of the two bytes taken as unsigned, 233 - 201 = 32, so callers
  // may rely on its sign but not on 1 or -1.
  EXPECT_EQ(CompareTextNoCase("\xE9", "\xC9"), 0x20); // no folding beyond a to z
  EXPECT_EQ(CompareTextNoCase("", ""), 0);
}

TEST(SortChunkRows, NumericColumnsWithEqualKeysKeepCatalogueOrder) {
  // Sizes 5, 3, 5, 1, 3 at indices 0..4; offsets and ids the same pattern.
  TCatalogue Catalogue =
      CatalogueOf({Entry(1, 5, 5, 5, 2), Entry(1, 3, 3, 3, 1), Entry(1, 5, 5, 5, 2),
                   Entry(1, 1, 1, 1, 0), Entry(1, 3, 3, 3, 1)});
  for (int32_t Column : {ccRdb, ccOffset, ccIndex, ccSize}) {
    SCOPED_TRACE(Column);
    // The 1 comes first, then the 3s at indices 1 and 4, then the 5s at 0 and 2.
    EXPECT_EQ(SortedIndices(Catalogue, Column + 1), (std::vector<int32_t>{3, 1, 4, 0, 2}));
    // Descending is the exact reverse, so entries with equal keys turn around as well.
    EXPECT_EQ(SortedIndices(Catalogue, -(Column + 1)), (std::vector<int32_t>{2, 0, 4, 1, 3}));
  }
}

TEST(SortChunkRows, NumbersCompareUnsigned) {
  // Read as signed numbers, each large value in the first entry would be negative and sort to the
  // front. It must come last.
  TCatalogue Catalogue = CatalogueOf({Entry(1, 0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu),
                                      Entry(1, 1, 0x10, 1), Entry(1, 0x7FFFFFFF, 0x7FFFFFFF, 2)});
  for (int32_t Key : {2, 3, 4})
    EXPECT_EQ(SortedIndices(Catalogue, Key), (std::vector<int32_t>{1, 2, 0})) << Key;
}

TEST(SortChunkRows, SkipSortsAsText) {
  TChunkEntryTable Entries;
  for (uint32_t Skip : {8u, 12u, 100u, 12u}) {
    TChunkEntry E = Entry(1, 0, 1000, 1);
    E.ContentOffset = E.Offset + Skip;
    Entries.push_back(E);
  }
  TCatalogue Catalogue = CatalogueOf(Entries);
  // As text "100" goes before "12", and "12" before "8"; the two equal 12s keep catalogue order.
  EXPECT_EQ(SortedIndices(Catalogue, ccSkip + 1), (std::vector<int32_t>{2, 1, 3, 0}));
  EXPECT_EQ(SortedIndices(Catalogue, -(ccSkip + 1)), (std::vector<int32_t>{0, 3, 1, 2}));
}

TEST(SortChunkRows, FilenameIgnoresLetterCaseAndPutsUnnamedFirst) {
  TCatalogue Catalogue =
      CatalogueOf({Entry(9, 0), Entry(9, 1), Entry(9, 2), Entry(9, 3), Entry(9, 4), Entry(9, 5)});
  // Id 3 is left out on purpose. "_x" comes after "b.dds" because letters fold to capitals, and
  // 'B' (66) is below '_' (95).
  auto Names = NamesOf(9, {{0, "b.dds"}, {1, "A.dds"}, {2, "a.dds"}, {4, "a.dd"}, {5, "_x"}});
  // " " (unnamed), "a.dd ", "A.dds " = "a.dds " (catalogue order), "b.dds ", "_x ".
  EXPECT_EQ(SortedIndices(Catalogue, ccFilename + 1, Names),
            (std::vector<int32_t>{3, 4, 1, 2, 0, 5}));
  EXPECT_EQ(SortedIndices(Catalogue, -(ccFilename + 1), Names),
            (std::vector<int32_t>{5, 0, 2, 1, 4, 3}));
}

// The sorted rows must be in CompareChunkRows order, equal names in catalogue order
// (ascending) or its reverse (descending).
void ExpectSortedLikeTheComparison(const TCatalogue& Catalogue, const TFileNameTable& Table,
                                   int Column) {
  for (int32_t Stored : {Column + 1, -(Column + 1)}) {
    SCOPED_TRACE(Stored);
    // The new variable hides the function Key from its own initialiser on, hence the leading
    // colons.
    const TSortKey Key = ::Key(Stored);
    auto Rows = RowsOf(Catalogue);
    SortChunkRows(Rows, Catalogue, Table, Key);
    ASSERT_EQ(Rows.size(), Catalogue.ChunkEntries.size());
    for (size_t i = 1; i < Rows.size(); ++i) {
      // The comparison takes the direction from the key, so 0 or less is right for ascending and
      // descending alike.
      const int Order = CompareChunkRows(Rows[i - 1], Rows[i], Catalogue, Table, Key);
      ASSERT_LE(Order, 0) << i;
      const bool CatalogueOrder = Rows[i - 1].EntryIndex < Rows[i].EntryIndex;
      if (Order == 0) {
        ASSERT_EQ(CatalogueOrder, Stored > 0) << i;
      }
    }
  }
}

// Each name's position serves as its id and as its entry's index. Names that are equal still
// belong to separate entries, which tests the order among ties.
void ExpectSortedByFilename(const std::vector<std::string>& Names) {
  TChunkEntryTable Entries;
  std::vector<std::pair<uint32_t, std::string>> Named;
  for (uint32_t Id = 0; Id < Names.size(); ++Id) {
    Entries.push_back(Entry(9, Id));
    Named.emplace_back(Id, Names[Id]);
  }
  ExpectSortedLikeTheComparison(CatalogueOf(Entries), NamesOf(9, Named), ccFilename);
}

TEST(SortChunkRows, ExtAndHdrSortAsTheirShortTexts) {
  TChunkEntryTable Entries;
  for (const auto& [Extension, Signature] :
       std::vector<std::pair<std::string, std::string>>{{"dds", "DDS "},
                                                        {"DD", "\x89PNG"},
                                                        {"ogg", "OggS"},
                                                        {"", ""},
                                                        {"Dds", "dds "},
                                                        {"d", "...."},
                                                        {"bxml", "LMXB"},
                                                        {"dds", "DDS"}}) {
    TChunkEntry E = Entry(1, static_cast<uint32_t>(Entries.size()));
    // Copies the letters without an end mark, so a short text relies on the bytes behind it being
    // zero in a new entry.
    std::memcpy(E.Extension, Extension.data(), Extension.size());
    std::memcpy(E.Signature, Signature.data(), Signature.size());
    Entries.push_back(E);
  }
  const TCatalogue Catalogue = CatalogueOf(Entries);
  ExpectSortedLikeTheComparison(Catalogue, {}, ccExt);
  ExpectSortedLikeTheComparison(Catalogue, {}, ccHdr);
  // Spelled out because the helper checks the sort against the row comparison and would not notice
  // both being wrong in the same way. The empty text comes first, then bxml, d, DD, the three dds
  // at 0, 4 and 7 whatever their case, and ogg.
  EXPECT_EQ(SortedIndices(Catalogue, ccExt + 1), (std::vector<int32_t>{3, 6, 5, 1, 0, 4, 7, 2}));
}

TEST(SortChunkRows, FilenameOrderMatchesTheRowComparisonOnSharedPrefixes) {
  // Names that share long prefixes and differ early, late, by case or by length only (also
  // within a few bytes after the shared part), several of them equal.
  ExpectSortedByFilename(
      {"art/textures/props/stone_wall_00000012.dds", "art/textures/Props/stone_wall_00000012.dds",
       "art/textures/props/stone_wall_00000011.dds", "art/textures/props/stone_wall_0000001",
       "art/textures/props/stone_wall_00000012.dds", "art/textures/terrain/a.dds",
       "art/textures/props/", "art/textures/props", "art/textures/PROPS/stone_wall_00000012.ddt",
       "art/textures/_", "art/textures/props/stone_wall_00000012.dd",
       "art/textures/props/stone_wall_00000012.dds", "art/textures/ab x", "art/textures/ab"});
  // Many names over a small alphabet: long runs that agree for 8, 16 or more bytes, then part,
  // at every length, control bytes and bytes above 127 included.
  std::mt19937 Random(7);
  // The underscore is no hex digit, so it ends the escape before it and stands as a character of
  // its own.
  const std::string Alphabet = "aA\x01_ \xE9";
  std::vector<std::string> Generated;
  for (int i = 0; i < 3000; ++i) {
    // Names are 0 to 39 letters long, all 'a' at first. About one letter in six is then drawn
    // again, which leaves long stretches shared between names.
    std::string Name(static_cast<size_t>(Random() % 40), 'a');
    for (char& c : Name)
      if (Random() % 6 == 0)
        c = Alphabet[Random() % Alphabet.size()];
    Generated.push_back(Name);
  }
  ExpectSortedByFilename(Generated);
}

TEST(SortChunkRows, KeysNamingNoColumnRestoreCatalogueOrder) {
  TCatalogue Catalogue = CatalogueOf({Entry(1, 3, 30, 3), Entry(1, 1, 10, 1), Entry(1, 2, 20, 2)});
  // There are eight columns, so 9 and -9 are the first numbers past them. INT_MIN has no positive
  // counterpart, so its sign must not be turned before the range is checked.
  for (int32_t Stored : {0, 9, -9, 100, INT_MIN, INT_MAX}) {
    auto Rows = RowsOf(Catalogue);
    // Sizes descending give 0, 2, 1, so the second sort has something to restore.
    SortChunkRows(Rows, Catalogue, {}, Key(-4)); // some other order first
    SortChunkRows(Rows, Catalogue, {}, Key(Stored));
    EXPECT_EQ(IndicesOf(Rows), (std::vector<int32_t>{0, 1, 2})) << Stored;
    EXPECT_EQ(Key(Stored).Stored(), 0) << "stored again as catalogue order";
  }
}

TEST(SortChunkRows, ResultDoesNotDependOnThePreviousOrder) {
  TCatalogue Catalogue =
      CatalogueOf({Entry(1, 1, 20, 7), Entry(1, 2, 10, 7), Entry(1, 3, 30, 7), Entry(1, 4, 5, 2)});
  auto Rows = RowsOf(Catalogue);
  // Leaves the three entries of size 7 as 2, 0, 1. A sort that kept the order of equal rows as it
  // found them would carry this into the next result.
  SortChunkRows(Rows, Catalogue, {}, Key(-2)); // offsets descending: 2, 0, 1, 3
  ASSERT_EQ(IndicesOf(Rows), (std::vector<int32_t>{2, 0, 1, 3}));
  SortChunkRows(Rows, Catalogue, {}, Key(4)); // sizes: 3, then the three 7s in catalogue order
  EXPECT_EQ(IndicesOf(Rows), (std::vector<int32_t>{3, 0, 1, 2}));
}

TEST(CompareChunkRows, EqualKeysCompareEqualAndTheSignFollowsTheKey) {
  // The first two entries agree in all fields. The third is larger in file number, offset, id and
  // size, the columns of keys 1 to 4.
  TCatalogue Catalogue =
      CatalogueOf({Entry(1, 5, 100, 9, 3), Entry(1, 5, 100, 9, 3), Entry(1, 6, 200, 10, 4)});
  auto Rows = RowsOf(Catalogue);
  for (int32_t Stored = 1; Stored <= 8; ++Stored) {
    // The comparison reports a tie as 0 even for different rows. Putting ties in catalogue order
    // is left to SortChunkRows.
    EXPECT_EQ(CompareChunkRows(Rows[0], Rows[1], Catalogue, {}, Key(Stored)), 0) << Stored;
    EXPECT_EQ(CompareChunkRows(Rows[0], Rows[1], Catalogue, {}, Key(-Stored)), 0) << Stored;
  }
  for (int32_t Stored : {1, 2, 3, 4}) {
    EXPECT_LT(CompareChunkRows(Rows[0], Rows[2], Catalogue, {}, Key(Stored)), 0) << Stored;
    EXPECT_GT(CompareChunkRows(Rows[0], Rows[2], Catalogue, {}, Key(-Stored)), 0) << Stored;
  }
  // Key 0 names no column, so different rows compare equal too.
  EXPECT_EQ(CompareChunkRows(Rows[0], Rows[2], Catalogue, {}, Key(0)), 0);
}

TEST(TSortKey, SameColumnTurnsTheOrderAroundOtherColumnSortsAscending) {
  TSortKey Clicked;
  std::vector<int32_t> Keys;
  for (int Column : {ccSize, ccSize, ccSize, ccExt, ccSize})
    Keys.push_back((Clicked = Clicked.Clicked(Column)).Stored());
  // A third click goes back to ascending and not to catalogue order. Coming back to the size
  // column after another one starts ascending again, as the earlier direction is not remembered.
  EXPECT_EQ(Keys, (std::vector<int32_t>{4, -4, 4, 5, 4}));
  // Stored numbers round-trip for every column and direction.
  for (int32_t Stored = -kChunkColumnCount; Stored <= kChunkColumnCount; ++Stored)
    EXPECT_EQ(Key(Stored).Stored(), Stored);
}

TEST(FillChunkList, RowsOfOneIdentSortedWithTheListsKey) {
  TCatalogue Catalogue = CatalogueOf(
      {Entry(7, 3, 40, 30), Entry(5, 1), Entry(7, 1, 60, 10), Entry(7, 2, 80, 20), Entry(7, 9)});
  // Entry 4 has the wanted ident but lies beyond the count, so it must not appear.
  Catalogue.ChunkCount = 4; // the last entry is not valid
  auto Names = NamesOf(7, {{1, "one.bin"}});
  TChunkList List;
  List.Rows.push_back({}); // a previous fill's rows are replaced
  // Id descending: the ids 3, 2 and 1 are at indices 0, 3 and 2.
  List.SortKey = Key(-3);
  TRecordingBusyHost Host;
  EXPECT_TRUE(FillChunkList(List, Catalogue, Names, 7, 3, Host));
  EXPECT_EQ(IndicesOf(List.Rows), (std::vector<int32_t>{0, 3, 2}));
  EXPECT_EQ(Host.Effects(), (std::vector<std::string>{"Cursor on", "Cursor off"}));
  EXPECT_EQ(Host.EscapeQueries, 3); // only entries of the ident are checked
  EXPECT_EQ(Host.TickQueries, 3);
}

TEST(FillChunkList, BusyModeOnlyAboveAThousandEntries) {
  // The two counts on either side of the limit: 1000 still fills without busy mode, 1001 starts
  // it.
  for (int32_t Count : {1000, 1001}) {
    TCatalogue Catalogue = CatalogueOf(TChunkEntryTable(Count, Entry(3, 0)));
    TChunkList List;
    TRecordingBusyHost Host;
    ASSERT_TRUE(FillChunkList(List, Catalogue, {}, 3, Count, Host));
    EXPECT_EQ(List.Rows.size(), static_cast<size_t>(Count));
    if (Count > 1000)
      EXPECT_EQ(Host.Effects(),
                (std::vector<std::string>{"Cursor on", "BeginBusy 1001", "EndBusy", "Cursor off"}));
    else
      EXPECT_EQ(Host.Effects(), (std::vector<std::string>{"Cursor on", "Cursor off"}));
  }
}

TEST(FillChunkList, ProgressOnTicks) {
  TCatalogue Catalogue = CatalogueOf(TChunkEntryTable(1500, Entry(3, 0)));
  TChunkList List;
  TRecordingBusyHost Host;
  // The host reports a tick at its 5th and 1500th question, one question per item, which gives the
  // 5 and the 1500 in the progress texts.
  Host.TickAt = {5, 1500};
  ASSERT_TRUE(FillChunkList(List, Catalogue, {}, 3, 1500, Host));
  EXPECT_EQ(Host.Effects(), (std::vector<std::string>{
                                "Cursor on", "BeginBusy 1500", "Tick",
                                "Progress 5 Adding Chunk Entries...  (5 of 1500)", "Pump", "Tick",
                                "Progress 1500 Adding Chunk Entries...  (1500 of 1500)", "Pump",
                                "EndBusy", "Cursor off"}));
  // Each item: the abort check first, then the row, then the tick.
  const std::vector<std::string> Start(Host.Calls.begin(), Host.Calls.begin() + 10);
  // Five abort questions come before the first tick, so the fifth item is asked about before it is
  // counted. Tick questions answered with no leave no entry in Calls.
  EXPECT_EQ(Start,
            (std::vector<std::string>{"Cursor on", "BeginBusy 1500", "Escape?", "Escape?",
                                      "Escape?", "Escape?", "Escape?", "Tick",
                                      "Progress 5 Adding Chunk Entries...  (5 of 1500)", "Pump"}));
}

TEST(FillChunkList, EscAbortKeepsTheRowsSoFarSorted) {
  TChunkEntryTable Entries;
  // Every second entry has ident 3, and sizes fall as the index grows, so sorting by size reverses
  // the rows.
  for (uint32_t i = 0; i < 1200; ++i)
    Entries.push_back(Entry(i % 2 == 0 ? 3 : 4, 0, 20, 1200 - i));
  TCatalogue Catalogue = CatalogueOf(Entries);
  TChunkList List;
  List.SortKey = Key(4); // by size: the rows added so far turn around
  TRecordingBusyHost Host;
  // The fourth question comes before the fourth row is added, which leaves the rows of entries 0,
  // 2 and 4 with sizes 1200, 1198 and 1196.
  Host.EscapeAt = {4};
  // The table has 1200 entries, but the count passed in is 600, so there is no busy mode: that
  // count decides, not the table's length.
  EXPECT_FALSE(FillChunkList(List, Catalogue, {}, 3, 600, Host));
  EXPECT_EQ(IndicesOf(List.Rows), (std::vector<int32_t>{4, 2, 0}));
  EXPECT_EQ(Host.Effects(),
            (std::vector<std::string>{"Cursor on", "Escape!", "Status Chunk Adding Aborted",
                                      "Cursor off"}));
  EXPECT_EQ(Host.EscapeQueries, 4); // the walk ends at the abort
}

TEST(FillChunkList, EscAbortInBusyModeEndsIt) {
  TCatalogue Catalogue = CatalogueOf(TChunkEntryTable(1001, Entry(3, 0)));
  TChunkList List;
  TRecordingBusyHost Host;
  // Aborts at the first question, before a row exists. Busy mode must still be ended, and before
  // the cursor is put back, or the host would stay busy.
  Host.EscapeAt = {1};
  EXPECT_FALSE(FillChunkList(List, Catalogue, {}, 3, 1001, Host));
  EXPECT_TRUE(List.Rows.empty());
  EXPECT_EQ(Host.Effects(),
            (std::vector<std::string>{"Cursor on", "BeginBusy 1001", "Escape!",
                                      "Status Chunk Adding Aborted", "EndBusy", "Cursor off"}));
}

TEST(FillChunkList, CountsFromOutsideAreNotTrusted) {
  TCatalogue Catalogue = CatalogueOf({Entry(3, 0), Entry(3, 1)});
  // A walk up to this count would run past the two entries of the table.
  Catalogue.ChunkCount = 1000000; // longer than the table
  // The number of rows handed in is no more than a hint: reserving space for INT_MAX rows or for a
  // negative number would fail.
  for (int32_t Count : {-5, 0, 2, INT_MAX}) {
    TChunkList List;
    TSilentBusyHost Host;
    EXPECT_TRUE(FillChunkList(List, Catalogue, {}, 3, Count, Host));
    EXPECT_EQ(IndicesOf(List.Rows), (std::vector<int32_t>{0, 1})) << Count;
  }
}

} // namespace

// The stepped sort gives std::sort's order for every run length, asks before each step, and
// stops at once when told to.
TEST(SortInStepsTest, OrdersLikeStdSortAndStopsWhenAsked) {
  std::mt19937 Random(7);
  std::vector<int> Values(1000);
  for (int& Value : Values)
    Value = static_cast<int>(Random() % 5000);
  std::vector<int> Expected = Values;
  std::sort(Expected.begin(), Expected.end());
  // Sorts a single run. Joining the runs is the work of SortInSteps.
  auto SortRun = [](auto First, auto Last) { std::sort(First, Last); };
  // The lengths cover runs of one element, a short last run (1000 is 142 runs of 7 and 6 over),
  // one run that fits exactly and one longer than the list.
  for (size_t Run : {size_t{1}, size_t{7}, size_t{64}, size_t{999}, size_t{1000}, size_t{5000}}) {
    std::vector<int> Sorted = Values;
    int Steps = 0;
    // The callback answers yes each time and merely counts the questions.
    EXPECT_TRUE(SortInSteps(
        Sorted.begin(), Sorted.end(), std::less<>(), [&] { return ++Steps > 0; }, SortRun, Run));
    EXPECT_EQ(Sorted, Expected) << "run length " << Run;
    // Rounds up, so that a short last run counts: for 64 this is 1063 / 64 = 16.
    const size_t Runs = (Values.size() + Run - 1) / Run;
    EXPECT_GE(Steps, static_cast<int>(Runs)) << "at least one question per run";
  }
  std::vector<int> Stopped = Values;
  int Asked = 0;
  EXPECT_FALSE(SortInSteps(
      Stopped.begin(), Stopped.end(), std::less<>(), [&] { return ++Asked < 3; }, SortRun, 100));
  // The third question was answered with no, and no further one may follow it.
  EXPECT_EQ(Asked, 3);
  // A stop may leave the values partly sorted. Sorting a copy shows that none was lost or doubled
  // on the way.
  std::vector<int> Same = Stopped;
  std::sort(Same.begin(), Same.end());
  EXPECT_EQ(Same, Expected) << "a permutation of what it was";
}

// Sorted in steps (several runs merged), every key gives the order of the sort in one go; a
// stop leaves the rows as they were.
TEST(SortChunkRows, InStepsGivesTheSameOrderForEveryKey) {
  std::mt19937 Random(11);
  const std::string Alphabet = "aAb_ \xE9";
  TChunkEntryTable Entries;
  std::vector<std::pair<uint32_t, std::string>> Named;
  constexpr size_t Step = 4096; // a small step: several runs and merges from a modest list
  // Comes to 6161 rows, one full step of 4096 and a shorter rest of 2065.
  const uint32_t Count = 3 * static_cast<uint32_t>(Step) / 2 + 17;
  // The random calls among the arguments may be evaluated in a different order by another
  // compiler. The entries can then differ, but both sorts still work on the same ones.
  for (uint32_t Id = 0; Id < Count; ++Id) {
    // Ids repeat, so every name is shared by many rows.
    TChunkEntry E =
        Entry(9, Id % 1000, Random() % 5000, Random() % 300, static_cast<uint8_t>(Random() % 3));
    // Skips from 0 to 3 give many ties in that column as well.
    E.ContentOffset = E.Offset + Random() % 4;
    std::memcpy(E.Extension, Random() % 2 ? "dds" : "Ogg", 3);
    Entries.push_back(E);
    // Ids repeat after 1000, so their names exist by then. The entry itself has already been added
    // above.
    if (Id >= 1000)
      continue;
    // Names of 0 to 11 letters; the empty ones test how such a name is ordered among the others.
    std::string Name(Random() % 12, 'a');
    for (char& c : Name)
      c = Alphabet[Random() % Alphabet.size()];
    Named.emplace_back(Id, Name);
  }
  const TCatalogue Catalogue = CatalogueOf(Entries);
  const TFileNameTable Names = NamesOf(9, Named);
  for (int32_t Stored = -kChunkColumnCount; Stored <= kChunkColumnCount; ++Stored) {
    auto InOneGo = RowsOf(Catalogue);
    // The sort without a step is the yardstick, having been checked against the row comparison
    // above.
    SortChunkRows(InOneGo, Catalogue, Names, Key(Stored));
    auto InSteps = RowsOf(Catalogue);
    int Steps = 0;
    EXPECT_TRUE(SortChunkRows(
        InSteps, Catalogue, Names, Key(Stored), [&] { return ++Steps > 0; }, Step));
    // Two runs and their merge need at least three questions. With fewer, a user's abort would
    // wait too long for an answer.
    EXPECT_GE(Steps, 3) << Stored;
    EXPECT_EQ(IndicesOf(InSteps), IndicesOf(InOneGo)) << Stored;
  }
  auto Stopped = RowsOf(Catalogue);
  // Refused at the first question. SortInSteps may leave its range half sorted, but here the rows
  // must still be in their old order, so that a list on display is not left in a jumble.
  EXPECT_FALSE(SortChunkRows(
      Stopped, Catalogue, Names, Key(-3), [] { return false; }, Step));
  EXPECT_EQ(IndicesOf(Stopped), IndicesOf(RowsOf(Catalogue)));
}
