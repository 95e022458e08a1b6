#pragma once
// The per-ident summary of the catalogue that drives the ident list: a query over the entries,
// so it lives beside them.

#include "catalogue/ChunkEntry.h"

#include <cstdint>
#include <vector>

struct TIdentSummary {
  uint32_t Ident = 0;
  int32_t Count = 0;      // catalogue entries with this ident
  uint64_t TotalSize = 0; // sum of their Size fields
};

// One row per distinct ident among the valid entries, in order of first appearance, with the
// count and the 64-bit total of their sizes. The window then refills the ident list from it
// (item i: LookupIdentName of row i, data: its ident), selects item 0 if there is one and
// fills the chunk list for it.
std::vector<TIdentSummary> BuildIdentSummary(const TCatalogue& Catalogue);
