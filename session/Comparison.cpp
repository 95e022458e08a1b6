/*
 * Builds a comparison once and then answers lookups on it. CompareWithSnapshot loads the snapshot,
 * gathers the current side's hashes and names, diffs the two catalogues and turns the diff's items
 * into flags per current entry and changes per ident. ChangeOf and IdentChangesOf read those two,
 * SnapshotEntry resolves snapshot indices such as the removed ones, and ComparisonStatusText words
 * the totals.
 */
#include "session/Comparison.h"

#include "support/QeFile.h"

#include <algorithm>

uint8_t TComparison::ChangeOf(int32_t CurrentIndex) const {
  if (!Changes || CurrentIndex < 0 || static_cast<size_t>(CurrentIndex) >= Changes->size())
    return 0;
  return (*Changes)[static_cast<size_t>(CurrentIndex)];
}

const TIdentChanges* TComparison::IdentChangesOf(uint32_t Ident) const {
  // The binary search needs Idents ascending, an order that comes from appending them as the
  // diff's items arrive.
  const auto Found = std::lower_bound(
      Idents.begin(), Idents.end(), Ident,
      [](const TIdentChanges& Changes, uint32_t Wanted) { return Changes.Ident < Wanted; });
  return Found != Idents.end() && Found->Ident == Ident ? &*Found : nullptr;
}

const TChunkEntry* TComparison::SnapshotEntry(int32_t Index) const {
  const TCatalogue& Catalogue = Snapshot.Catalogue;
  if (Index < 0 || static_cast<size_t>(Index) >= Catalogue.ValidCount())
    return nullptr;
  return &Catalogue.ChunkEntries[static_cast<size_t>(Index)];
}

namespace {

// Looks at the last element only, so items of one ident must be adjacent: 5, 5, 9 gives two
// elements, while 5, 9, 5 would give three. The returned reference holds until the next element is
// added.
TIdentChanges& IdentOf(std::vector<TIdentChanges>& Idents, uint32_t Ident) {
  // The diff's items come by ident: the one wanted is the last, or a new one.
  if (Idents.empty() || Idents.back().Ident != Ident)
    Idents.push_back({Ident, 0, {}});
  return Idents.back();
}

} // namespace

std::optional<TComparison> CompareWithSnapshot(const std::string& HomeFolder,
                                               const std::string& Name, TCurrentSide Current,
                                               std::string* Reason) {
  std::optional<TArchiveCopy> Snapshot = LoadSnapshot(HomeFolder, Name, Reason);
  if (!Snapshot)
    return std::nullopt;
  TComparison Comparison;
  Comparison.Snapshot = std::move(*Snapshot);
  Comparison.CurrentRdbFolder = Current.RdbFolder;
  const TCacheStamp Stamp = Current.Hashed.value_or(CacheStampOf(Current.Catalogue));
  // Missing hashes do not end the comparison: the reason is kept and the diff gets a null pointer
  // for this side.
  const std::optional<TChunkHashes> Hashes =
      LoadChunkHashes(Current.HomeFolder, Stamp, &Comparison.CurrentHashesReason);
  Comparison.CurrentHasHashes = Hashes.has_value();
  TFileNameTable Names;
  const bool HasNames = PathExists(Current.HomeFolder + kFileNameTableName);
  if (HasNames)
    LoadFileNameTable(Names, Current.HomeFolder);

  const TArchiveCopy& Old = Comparison.Snapshot;
  // Both sides are cut to their valid entries, and the same counts bound the diff's indices below.
  const size_t OldCount = Old.Catalogue.ValidCount();
  const size_t NewCount = Current.Catalogue.ValidCount();
  Comparison.Diff =
      DiffCatalogues({std::span(Old.Catalogue.ChunkEntries).first(OldCount),
                      Old.Hashes ? &*Old.Hashes : nullptr, Old.HasNames ? &Old.Names : nullptr},
                     {std::span(Current.Catalogue.ChunkEntries).first(NewCount),
                      Hashes ? &*Hashes : nullptr, HasNames ? &Names : nullptr});

  auto Changes = std::make_shared<TEntryChanges>(NewCount, 0);
  for (const TDiffItem& Item : Comparison.Diff.Items) {
    // An item whose To is outside the current entries marks none of them, but still reaches its
    // ident below.
    if (Item.To >= 0 && static_cast<size_t>(Item.To) < NewCount)
      (*Changes)[static_cast<size_t>(Item.To)] = Item.Flags;
    TIdentChanges& Ident = IdentOf(Comparison.Idents, Item.Ident);
    // An item with several of these bits counts once. One with none of them adds nothing, though
    // its ident has an element by now, so Changed can be 0.
    if (Item.Flags & (dfAdded | dfRemoved | dfChanged))
      ++Ident.Changed;
    if ((Item.Flags & dfRemoved) && Item.From >= 0 && static_cast<size_t>(Item.From) < OldCount)
      Ident.Removed.push_back(Item.From);
  }
  // Each ident's removed entries in the snapshot's order, as its rows were listed there.
  for (TIdentChanges& Ident : Comparison.Idents)
    std::sort(Ident.Removed.begin(), Ident.Removed.end());
  // From here the flags are reached through a pointer to const, so the threads sharing them only
  // read.
  Comparison.Changes = std::move(Changes);
  return Comparison;
}

std::string ComparisonStatusText(const TComparison& Comparison) {
  const TCatalogueDiff& Diff = Comparison.Diff;
  std::string Text =
      "Compared with " + Comparison.Snapshot.Name + ": " + std::to_string(Diff.Added) + " added, " +
      std::to_string(Diff.Removed) + " removed, " + std::to_string(Diff.Changed) + " changed, " +
      std::to_string(Diff.Moved) + " moved, " + std::to_string(Diff.Renamed) + " renamed";
  const bool SnapshotHashes = Comparison.Snapshot.Hashes.has_value();
  const bool CurrentHashes = Comparison.CurrentHasHashes;
  // Either the whole comparison went by sizes and places, or some chunks did: one note at most is
  // added.
  if (!SnapshotHashes || !CurrentHashes)
    Text += std::string("; ") +
            (SnapshotHashes  ? "the catalogue has no content hashes"
             : CurrentHashes ? "the snapshot has no content hashes"
                             : "neither side has content hashes") +
            ": compared by sizes and places only";
  else if (Diff.SizesOnly > 0) // hashes missing for some chunks
    Text += "; " + std::to_string(Diff.SizesOnly) + " chunks compared by sizes and places only";
  const std::string& From = Comparison.Snapshot.RdbFolder;
  const std::string& To = Comparison.CurrentRdbFolder;
  // An empty folder on either side means it is not known, so no difference is claimed.
  if (!From.empty() && !To.empty() && From != To)
    Text += "; the snapshot was built from another RDB folder (" + From + ")";
  return Text;
}
