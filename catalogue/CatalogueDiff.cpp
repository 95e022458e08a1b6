/*
 * Compares two catalogues by turning each side into a list of keys sorted by Ident and Id, then
 * walking both lists together as a merge does. Each turn takes the smaller of the two next keys,
 * pairs off the entries that hold it and reports the rest as removed or added. The entries stay
 * where they are: a key carries its entry's index, through which pairs are compared and results
 * refer back.
 */
#include "catalogue/CatalogueDiff.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

struct TKeyed {
  uint64_t Key; // Ident in the high half, Id in the low
  uint32_t Index;
};

// Ident 2 and Id 5 give 0x0000000200000005, so comparing keys as plain numbers orders by Ident
// first, then by Id.
uint64_t KeyOf(const TChunkEntry& Entry) {
  return (uint64_t{Entry.Ident} << 32) | Entry.Id;
}

// Sorts by key, entries of one key staying in catalogue order: a least-significant-digit radix
// sort, a byte at a time, skipping the bytes every key shares (most of an ident's bits). A
// whole catalogue is sorted in a few passes over its keys, with no comparison.
void SortByKey(std::vector<TKeyed>& Keys) {
  std::vector<TKeyed> Other(Keys.size());
  for (unsigned Shift = 0; Shift < 64; Shift += 8) {
    std::array<size_t, 256> Counts{};
    for (const TKeyed& K : Keys)
      ++Counts[(K.Key >> Shift) & 0xFF];
    if (std::any_of(Counts.begin(), Counts.end(), [&](size_t C) { return C == Keys.size(); }))
      continue; // every key has this byte alike
    size_t At = 0;
    // Turns the counts into start positions: counts 2, 0, 3 become 0, 2, 2, as each slot takes the
    // running total and hands back its old count.
    for (size_t& C : Counts)
      At += std::exchange(C, At);
    // Must run front to back: entries with equal bytes then keep the order that the passes over
    // the lower bytes gave them.
    for (const TKeyed& K : Keys)
      Other[Counts[(K.Key >> Shift) & 0xFF]++] = K;
    Keys.swap(Other);
  }
}

std::vector<TKeyed> KeysOf(std::span<const TChunkEntry> Entries, std::optional<uint32_t> Ident) {
  std::vector<TKeyed> Keys;
  Keys.reserve(Ident ? 0 : Entries.size());
  for (size_t i = 0; i < Entries.size(); ++i)
    if (!Ident || Entries[i].Ident == *Ident)
      Keys.push_back({KeyOf(Entries[i]), static_cast<uint32_t>(i)});
  // Equal neighbours count as sorted, since the indices were added in ascending order.
  bool Sorted = true;
  for (size_t i = 1; i < Keys.size() && Sorted; ++i)
    Sorted = Keys[i - 1].Key <= Keys[i].Key;
  if (!Sorted)
    SortByKey(Keys);
  return Keys;
}

uint8_t ComparePair(const TDiffSide& From, uint32_t A, const TDiffSide& To, uint32_t B) {
  const TChunkEntry& Old = From.Entries[A];
  const TChunkEntry& New = To.Entries[B];
  uint8_t Flags = 0;
  bool Same;
  if (From.Hashes && To.Hashes && From.Hashes->Has(A) && To.Hashes->Has(B)) {
    Same = From.Hashes->Hashes[A] == To.Hashes->Hashes[B];
  } else {
    // Set whether or not the sizes agree, so it says how the pair was judged, not that it differs.
    Flags |= dfSizesOnly;
    Same = Old.Size == New.Size;
  }
  if (!Same)
    Flags |= dfChanged;
  else if (Old.FileNumber != New.FileNumber || Old.Offset != New.Offset)
    Flags |= dfMoved;
  if (From.Names && To.Names &&
      From.Names->LookupFileNameView(Old.Ident, Old.Id) !=
          To.Names->LookupFileNameView(New.Ident, New.Id))
    Flags |= dfRenamed;
  return Flags;
}

} // namespace

TCatalogueDiff DiffCatalogues(const TDiffSide& From, const TDiffSide& To,
                              std::optional<uint32_t> Ident) {
  const std::vector<TKeyed> Old = KeysOf(From.Entries, Ident);
  const std::vector<TKeyed> New = KeysOf(To.Entries, Ident);
  TCatalogueDiff Diff;
  auto Add = [&Diff](uint64_t Key, int32_t A, int32_t B, uint8_t Flags) {
    Diff.Items.push_back(
        {static_cast<uint32_t>(Key >> 32), static_cast<uint32_t>(Key), A, B, Flags});
  };
  size_t i = 0;
  size_t j = 0;
  while (i < Old.size() || j < New.size()) {
    // The end of New is tested first, so neither list is read past its end; the loop condition
    // ensures that one of them still has a key.
    const uint64_t Key =
        j == New.size() || (i < Old.size() && Old[i].Key < New[j].Key) ? Old[i].Key : New[j].Key;
    size_t EndOld = i;
    while (EndOld < Old.size() && Old[EndOld].Key == Key)
      ++EndOld;
    size_t EndNew = j;
    while (EndNew < New.size() && New[EndNew].Key == Key)
      ++EndNew;
    if (EndOld - i > 1 || EndNew - j > 1)
      ++Diff.DuplicateKeys;
    // Three old entries and two new ones under one key give two compared pairs and one removed
    // entry.
    for (; i < EndOld && j < EndNew; ++i, ++j) {
      const uint8_t Flags = ComparePair(From, Old[i].Index, To, New[j].Index);
      Diff.SizesOnly += (Flags & dfSizesOnly) != 0;
      if ((Flags & (dfChanged | dfMoved | dfRenamed)) == 0) {
        ++Diff.Unchanged;
        continue;
      }
      Diff.Changed += (Flags & dfChanged) != 0;
      Diff.Moved += (Flags & dfMoved) != 0;
      Diff.Renamed += (Flags & dfRenamed) != 0;
      Add(Key, static_cast<int32_t>(Old[i].Index), static_cast<int32_t>(New[j].Index), Flags);
    }
    for (; i < EndOld; ++i, ++Diff.Removed)
      Add(Key, static_cast<int32_t>(Old[i].Index), -1, dfRemoved);
    for (; j < EndNew; ++j, ++Diff.Added)
      Add(Key, -1, static_cast<int32_t>(New[j].Index), dfAdded);
  }
  return Diff;
}

std::string DiffFlagsText(uint8_t Flags) {
  // dfSizesOnly has no name here, so that flag alone gives an empty text.
  static constexpr std::pair<uint8_t, const char*> kNames[] = {
      {dfAdded, "added"}, {dfRemoved, "removed"}, {dfChanged, "changed"},
      {dfMoved, "moved"}, {dfRenamed, "renamed"},
  };
  std::string Text;
  for (const auto& [Flag, Name] : kNames)
    if (Flags & Flag)
      Text += (Text.empty() ? "" : ", ") + std::string(Name);
  return Text;
}
