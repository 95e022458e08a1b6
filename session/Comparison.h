#pragma once
// The window's comparison of its catalogue with a snapshot's: the diff (From: the snapshot, To:
// the catalogue as it is now) and what the lists ask of it row by row: the change of a current
// entry, the entries of an ident that only the snapshot has, and each ident's count of changes.
// Its catalogue indices name the catalogue it was made against: it ends when that one does.

#include "catalogue/CatalogueDiff.h"
#include "session/Snapshots.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Per current catalogue index, its TDiffFlags (0: unchanged). Shared with the searches that
// run on other threads, which may outlive the comparison.
using TEntryChanges = std::vector<uint8_t>;

struct TIdentChanges {
  uint32_t Ident = 0;
  int32_t Changed = 0;          // added + removed + changed
  std::vector<int32_t> Removed; // snapshot catalogue indices, in its order
};

// The current side, as the window hands it over: a copy of its catalogue, so that the work
// runs on another thread while the window goes on with its own. The names are read from the
// home's 1000010.dat, which the session's name table is always read from (or written to first).
struct TCurrentSide {
  TCatalogue Catalogue;
  std::string RdbFolder;
  std::string HomeFolder;            // where chunks.hash and 1000010.dat lie
  std::optional<TCacheStamp> Hashed; // the stamp chunks.hash must name; none: the copy's own
};

struct TComparison {
  TArchiveCopy Snapshot; // the From side: its catalogue, names and hashes
  TCatalogueDiff Diff;
  bool CurrentHasHashes = false;
  std::string CurrentHashesReason;
  std::string CurrentRdbFolder;
  std::shared_ptr<const TEntryChanges> Changes;
  std::vector<TIdentChanges> Idents; // by ident number; only idents with a change

  uint8_t ChangeOf(int32_t CurrentIndex) const;
  // Nothing for an ident without a change.
  const TIdentChanges* IdentChangesOf(uint32_t Ident) const;
  // The snapshot's entry at Index, if it has one.
  const TChunkEntry* SnapshotEntry(int32_t Index) const;
};

// Loads snapshot Name of HomeFolder and diffs it with Current; nothing with why when the
// snapshot is refused. Reads files: never on the window's thread.
std::optional<TComparison> CompareWithSnapshot(const std::string& HomeFolder,
                                               const std::string& Name, TCurrentSide Current,
                                               std::string* Reason);

// "Compared with NAME: 1 added, 2 removed, 0 changed, 0 moved, 0 renamed", then what the reader
// must know to trust it: a side without hashes, a snapshot of another RDB folder.
std::string ComparisonStatusText(const TComparison& Comparison);
