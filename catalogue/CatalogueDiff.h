#pragma once
// What changed between two catalogues, chunk by chunk: entries are matched by (Ident, Id);
// a key held by several entries on a side is matched in catalogue order, first with first.

#include "catalogue/ChunkEntry.h"
#include "catalogue/ChunkHashes.h"
#include "ident/FileNameTable.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One side of a diff. Without hashes (or without a hash of an entry) contents are compared by
// size only; without a name table on both sides no entry counts as renamed.
struct TDiffSide {
  std::span<const TChunkEntry> Entries;
  const TChunkHashes* Hashes = nullptr;
  const TFileNameTable* Names = nullptr;
};

// What became of one key. Changed and Moved exclude each other (a changed entry may also sit
// elsewhere); Renamed goes with either.
enum TDiffFlags : uint8_t {
  dfAdded = 1,
  dfRemoved = 2,
  dfChanged = 4,    // other bytes: the hash differs, or the size when a side had no hash
  dfMoved = 8,      // the same bytes in another data file or at another offset
  dfRenamed = 16,   // the name table names it otherwise
  dfSizesOnly = 32, // changed or not was judged by size: a side had no hash of it
};

struct TDiffItem {
  uint32_t Ident = 0;
  uint32_t Id = 0;
  int32_t From = -1; // catalogue index on each side, -1 where it has none
  int32_t To = -1;
  uint8_t Flags = 0;
};

struct TCatalogueDiff {
  std::vector<TDiffItem> Items; // every key with a difference, by Ident, then Id
  size_t Added = 0, Removed = 0, Changed = 0, Moved = 0, Renamed = 0;
  size_t Unchanged = 0;     // pairs with no difference at all
  size_t SizesOnly = 0;     // pairs compared by size only
  size_t DuplicateKeys = 0; // keys held by more than one entry on a side, matched in order
};

// Only keys of Ident, when given.
TCatalogueDiff DiffCatalogues(const TDiffSide& From, const TDiffSide& To,
                              std::optional<uint32_t> Ident = std::nullopt);

// "added", "removed", "changed", "moved", "renamed", "changed, renamed"...
std::string DiffFlagsText(uint8_t Flags);
