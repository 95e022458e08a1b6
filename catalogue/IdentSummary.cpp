#include "catalogue/IdentSummary.h"

#include <unordered_map>

std::vector<TIdentSummary> BuildIdentSummary(const TCatalogue& Catalogue) {
  std::vector<TIdentSummary> Rows;
  std::unordered_map<uint32_t, size_t> RowOf; // ident -> its row
  // A catalogue holds long runs of one ident: the row of the last entry is tried first.
  TIdentSummary* Last = nullptr;
  const size_t Valid = Catalogue.ValidCount();
  for (size_t i = 0; i < Valid; ++i) {
    const TChunkEntry& Entry = Catalogue.ChunkEntries[i];
    const uint32_t Ident = Entry.Ident; // a copy: a packed field binds to no reference
    if (Last == nullptr || Last->Ident != Ident) {
      auto [Row, Added] = RowOf.try_emplace(Ident, Rows.size());
      if (Added)
        Rows.push_back(TIdentSummary{Ident, 0, 0});
      Last = &Rows[Row->second];
    }
    Last->Count += 1;
    Last->TotalSize += Entry.Size;
  }
  return Rows;
}
