#include "catalogue/IdentSummary.h"

#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

TCatalogue CatalogueOf(const std::vector<std::pair<uint32_t, uint32_t>>& IdentsAndSizes) {
  TCatalogue Catalogue;
  for (auto [Ident, Size] : IdentsAndSizes)
    Catalogue.ChunkEntries.push_back(UnprobedEntry(20, Ident, 1, Size, 0));
  Catalogue.ChunkCount = static_cast<int32_t>(Catalogue.ChunkEntries.size());
  return Catalogue;
}

// The summary as the plain definition gives it: a linear search over the rows found so far.
std::vector<TIdentSummary> LinearSummary(const TCatalogue& Catalogue) {
  std::vector<TIdentSummary> Rows;
  for (size_t i = 0; i < Catalogue.ValidCount(); ++i) {
    const TChunkEntry& Entry = Catalogue.ChunkEntries[i];
    auto Row = std::find_if(Rows.begin(), Rows.end(),
                            [&](const TIdentSummary& R) { return R.Ident == Entry.Ident; });
    if (Row == Rows.end())
      Rows.push_back({Entry.Ident, 1, Entry.Size});
    else {
      Row->Count += 1;
      Row->TotalSize += Entry.Size;
    }
  }
  return Rows;
}

void ExpectRows(const std::vector<TIdentSummary>& Rows,
                const std::vector<TIdentSummary>& Expected) {
  // A fatal assertion returns from this helper, so the loop never indexes past the shorter list;
  // it also requires the void return type.
  ASSERT_EQ(Rows.size(), Expected.size());
  for (size_t i = 0; i < Rows.size(); ++i) {
    EXPECT_EQ(Rows[i].Ident, Expected[i].Ident) << "row " << i;
    EXPECT_EQ(Rows[i].Count, Expected[i].Count) << "row " << i;
    EXPECT_EQ(Rows[i].TotalSize, Expected[i].TotalSize) << "row " << i;
  }
}

} // namespace

TEST(IdentSummary, RowsInFirstAppearanceOrder) {
  ExpectRows(BuildIdentSummary(CatalogueOf({{7, 10}, {3, 1}, {7, 5}, {5, 2}})),
             {{7, 2, 15}, {3, 1, 1}, {5, 1, 2}});
  ExpectRows(BuildIdentSummary(CatalogueOf({})), {});
  // Three times 4294967295 is 12884901885, which a 32-bit total could not hold.
  ExpectRows(BuildIdentSummary(CatalogueOf({{9, 0xFFFFFFFFu}, {9, 0xFFFFFFFFu}, {9, 0xFFFFFFFFu}})),
             {{9, 3, 12884901885ull}});
}

TEST(IdentSummary, OnlyValidEntriesCount) {
  TCatalogue Catalogue = CatalogueOf({{1, 1}, {2, 2}, {3, 3}});
  Catalogue.ChunkCount = 2; // a table longer than the count, as during a data file scan
  ExpectRows(BuildIdentSummary(Catalogue), {{1, 1, 1}, {2, 1, 2}});
  Catalogue.ChunkCount = 1000; // a count beyond the table is never trusted
  ExpectRows(BuildIdentSummary(Catalogue), {{1, 1, 1}, {2, 1, 2}, {3, 1, 3}});
  // A negative count must give no rows, not turn into a huge unsigned one.
  Catalogue.ChunkCount = -5;
  ExpectRows(BuildIdentSummary(Catalogue), {});
}

TEST(IdentSummary, ManyIdentsGiveTheSameRowsAsALinearSearch) {
  // The fixed seed makes each run build the same table, so a failing row can be reproduced.
  std::mt19937 Random(353016);
  std::vector<std::pair<uint32_t, uint32_t>> Entries;
  for (int i = 0; i < 40000; ++i) {
    // Clustered idents (as in a real catalogue) mixed with scattered ones, including 0.
    uint32_t Ident = (Random() % 3 == 0) ? static_cast<uint32_t>(Random() % 5000)
                                         : 1000000 + static_cast<uint32_t>(i / 500);
    // Sizes span the full 32-bit range, and i / 500 yields just 80 clustered idents, so their
    // totals pass 32 bits too.
    Entries.emplace_back(Ident, static_cast<uint32_t>(Random()));
  }
  TCatalogue Catalogue = CatalogueOf(Entries);
  ExpectRows(BuildIdentSummary(Catalogue), LinearSummary(Catalogue));
}
