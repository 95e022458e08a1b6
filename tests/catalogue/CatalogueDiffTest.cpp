/*
 * Checks how two catalogues are compared entry by entry. The helpers turn short text lines into
 * entry tables with hashes, and name lists into file name tables. Those go to DiffCatalogues as an
 * old and a new side, and Texts flattens the result into strings that one comparison can check
 * along with the counters. A hand-made pair covers the kinds of difference, a second pair covers
 * repeated keys, and a generated catalogue of thousands of entries is checked against counts
 * worked out without the diff.
 */
#include "catalogue/CatalogueDiff.h"

#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

// A catalogue written as lines "ident:id file offset size hash" (hash "-": none).
struct TSideData {
  // The two tables run in parallel: the hash at index i belongs to the entry at index i.
  TChunkEntryTable Entries;
  TChunkHashes Hashes;
};

TSideData Side(const std::vector<std::string>& Lines) {
  TSideData Data;
  // Sizes the hash vectors to the number of lines first, because the loop writes to them by index.
  Data.Hashes.Reset(Lines.size());
  for (size_t i = 0; i < Lines.size(); ++i) {
    std::istringstream In(Lines[i]);
    uint32_t Ident, Id, File, Offset, Size;
    char Colon;
    std::string Hash;
    In >> Ident >> Colon >> Id >> File >> Offset >> Size >> Hash;
    Data.Entries.push_back(UnprobedEntry(Offset, Ident, Id, Size, static_cast<uint8_t>(File)));
    // A "-" leaves the slot as Reset made it, so the entry counts as having no hash.
    if (Hash != "-") {
      Data.Hashes.Hashes[i] = std::stoull(Hash);
      Data.Hashes.Known[i] = 1;
    }
  }
  return Data;
}

struct TNamed {
  uint32_t Ident;
  uint32_t Id;
  std::string Name;
};

// Groups names by ident as they come: a new group starts when the ident differs from the last
// group's, so names of one ident must stand next to each other in the list. A name must fit
// Entry.Name, since it is copied at full length.
TFileNameTable Names(const std::vector<TNamed>& List) {
  TFileNameTable Table;
  for (const TNamed& Named : List) {
    if (Table.FileNameTable.empty() || Table.FileNameTable.back().Ident != Named.Ident)
      Table.FileNameTable.push_back({Named.Ident, {}});
    TFileNameEntry Entry;
    Entry.Id = Named.Id;
    std::memcpy(Entry.Name, Named.Name.data(), Named.Name.size());
    Table.FileNameTable.back().Entries.push_back(Entry);
  }
  // The entries were pushed straight into the groups, in list order (id 5 before id 1 below), so
  // Reindex has to come after the last of them.
  Table.Reindex();
  return Table;
}

// One item becomes "ident:id from>to flags", where from and to are indices into the old and the
// new table and -1 stands for the side without the entry.
std::vector<std::string> Texts(const TCatalogueDiff& Diff) {
  std::vector<std::string> Out;
  for (const TDiffItem& Item : Diff.Items)
    Out.push_back(std::to_string(Item.Ident) + ":" + std::to_string(Item.Id) + " " +
                  std::to_string(Item.From) + ">" + std::to_string(Item.To) + " " +
                  DiffFlagsText(Item.Flags) + (Item.Flags & dfSizesOnly ? " (sizes)" : ""));
  return Out;
}

TEST(CatalogueDiffTest, TellsAddedRemovedChangedMovedAndRenamedByKey) {
  auto Old = Side({
      "7:1 0 100 10 111", // unchanged
      "7:2 0 200 10 222", // changed content, same size
      "7:3 0 300 10 333", // moved to another file
      "7:4 0 400 10 444", // removed
      "7:5 0 500 10 555", // renamed
      "7:6 0 600 10 -",   // no hash: size compared, the same
      "7:7 0 700 10 -",   // no hash: size compared, other
      "8:1 0 800 10 888", // moved to another offset and renamed
  });
  // The order is mostly turned around, so an entry's index differs between the sides. A new index
  // alone is no difference: 7:1 goes from 0 to 6 and stays unchanged.
  auto New = Side({
      "9:1 1 0 10 999", // added; keys come out sorted whatever the order
      "7:7 0 700 11 777",
      "7:6 0 600 10 666",
      "7:5 0 500 10 555",
      "7:3 1 300 10 333",
      "7:2 0 200 10 999",
      "7:1 0 100 10 111",
      "8:1 0 900 10 888",
  });
  // 8:1 has a name on the old side and none on the new one, which counts as renamed too.
  const TFileNameTable OldNames = Names({{7, 5, "a.dds"}, {7, 1, "same"}, {8, 1, "eight"}});
  const TFileNameTable NewNames = Names({{7, 5, "b.dds"}, {7, 1, "same"}});

  const TCatalogueDiff Diff =
      DiffCatalogues({Old.Entries, &Old.Hashes, &OldNames}, {New.Entries, &New.Hashes, &NewNames});
  EXPECT_EQ(Texts(Diff), (std::vector<std::string>{
                             "7:2 1>5 changed",
                             "7:3 2>4 moved",
                             "7:4 3>-1 removed",
                             "7:5 4>3 renamed",
                             "7:7 6>1 changed (sizes)",
                             "8:1 7>7 moved, renamed",
                             "9:1 -1>0 added",
                         }));
  EXPECT_EQ(Diff.Added, 1u);
  EXPECT_EQ(Diff.Removed, 1u);
  EXPECT_EQ(Diff.Changed, 2u);
  EXPECT_EQ(Diff.Moved, 2u);
  // 7:5 and 8:1. The latter is also among the moved, so the counters can add up to more than the
  // number of items.
  EXPECT_EQ(Diff.Renamed, 2u);
  EXPECT_EQ(Diff.Unchanged, 2u); // 7:1 and 7:6
  // 7:6 and 7:7 lack a hash on the old side, and one missing hash is enough to fall back to sizes.
  // The count includes 7:6 although it gives no item.
  EXPECT_EQ(Diff.SizesOnly, 2u);
  EXPECT_EQ(Diff.DuplicateKeys, 0u);

  // Without names nothing is renamed; without hashes every pair is judged by size.
  const TCatalogueDiff Bare = DiffCatalogues({Old.Entries}, {New.Entries});
  EXPECT_EQ(Bare.Renamed, 0u);
  EXPECT_EQ(Bare.SizesOnly, 7u);
  EXPECT_EQ(Bare.Changed, 1u); // 7:2's new bytes go unseen: its size stayed
  // The third argument limits the diff to ident 7, so 8:1 and 9:1 drop out.
  EXPECT_EQ(Texts(DiffCatalogues({Old.Entries}, {New.Entries}, 7u)),
            (std::vector<std::string>{"7:3 2>4 moved (sizes)", "7:4 3>-1 removed",
                                      "7:7 6>1 changed (sizes)"}));
}

TEST(CatalogueDiffTest, MatchesEntriesOfOneKeyInCatalogueOrder) {
  auto Old = Side({"7:1 0 100 10 1", "7:1 0 200 10 2", "7:2 0 300 10 3"});
  auto New = Side({"7:1 0 100 10 1", "7:2 0 300 10 3", "7:1 0 200 10 5", "7:1 0 400 10 6"});
  const TCatalogueDiff Diff =
      DiffCatalogues({Old.Entries, &Old.Hashes}, {New.Entries, &New.Hashes});
  // The first 7:1 pairs with the first and the second with the second, whose hash went from 2 to
  // 5. The third on the new side has no partner left and is added.
  EXPECT_EQ(Texts(Diff), (std::vector<std::string>{"7:1 1>2 changed", "7:1 -1>3 added"}));
  // Counts the key once, though both sides repeat it.
  EXPECT_EQ(Diff.DuplicateKeys, 1u);
  EXPECT_EQ(Diff.Unchanged, 2u);
}

TEST(CatalogueDiffTest, LargeShuffledCatalogueMatchesAByHandJoin) {
  // Enough keys, spread over every byte of the key, to send the radix sort through its passes.
  TChunkEntryTable Old;
  TChunkEntryTable New;
  uint64_t Seed = 12345;
  auto Next = [&Seed] {
    Seed = Seed * 6364136223846793005u + 1442695040888963407u;
    // Takes the upper 31 bits, since the low bits of such a generator repeat after short periods.
    // The fixed seed gives the same catalogue on each run.
    return static_cast<uint32_t>(Seed >> 33);
  };
  for (uint32_t i = 0; i < 5000; ++i) {
    // About one ident in seven is a large random number and the rest share 1000 to 1004, which
    // mixes sparse idents with crowded ones.
    const uint32_t Ident = Next() % 7 == 0 ? Next() : 1000 + i % 5;
    const uint32_t Id = Next();
    Old.push_back(UnprobedEntry(i, Ident, Id, i % 13, 0));
    if (i % 10 != 0)
      New.push_back(UnprobedEntry(i, Ident, Id, i % 17 == 0 ? 99 : i % 13, 0));
  }
  for (uint32_t i = 0; i < 300; ++i)
    New.push_back(UnprobedEntry(i, 5, 1000000 + i, 1, 0));
  const TCatalogueDiff Diff = DiffCatalogues({Old}, {New});
  // Each tenth of the 5000 entries was left out of the new side.
  EXPECT_EQ(Diff.Removed, 500u);
  EXPECT_EQ(Diff.Added, 300u);
  size_t Changed = 0;
  for (uint32_t i = 0; i < 5000; ++i)
    Changed += i % 10 != 0 && i % 17 == 0; // a size of 99 is never i % 13
  // 295 multiples of 17 less the 30 that are also multiples of 10 and were left out, so 265.
  EXPECT_EQ(Diff.Changed, Changed);
  // Items must ascend by ident and then by id; equal neighbours are allowed because a key may
  // repeat.
  for (size_t k = 1; k < Diff.Items.size(); ++k) {
    const auto& A = Diff.Items[k - 1];
    const auto& B = Diff.Items[k];
    EXPECT_TRUE(A.Ident < B.Ident || (A.Ident == B.Ident && A.Id <= B.Id)) << k;
  }
}

} // namespace
