#include "IdentSummary.h"

namespace {

// Ident -> row, open addressing over a power-of-two table. A catalogue has few distinct idents
// and long runs of one ident, so the last row found is tried first.
class TIdentRows {
public:
  explicit TIdentRows(std::vector<TIdentSummary>& Rows) : Rows(Rows), Slots(64, 0) {}

  TIdentSummary& RowFor(uint32_t Ident) {
    if (Last != nullptr && Last->Ident == Ident)
      return *Last;
    size_t Mask = Slots.size() - 1;
    for (size_t Slot = Hash(Ident) & Mask;; Slot = (Slot + 1) & Mask) {
      uint32_t Row = Slots[Slot];
      if (Row == 0) {
        Rows.push_back(TIdentSummary{Ident, 0, 0});
        Slots[Slot] = static_cast<uint32_t>(Rows.size());
        if (Rows.size() * 2 > Slots.size())
          Grow();
        Last = &Rows.back();
        return *Last;
      }
      if (Rows[Row - 1].Ident == Ident) {
        Last = &Rows[Row - 1];
        return *Last;
      }
    }
  }

private:
  static size_t Hash(uint32_t Ident) { return (Ident * 0x9E3779B1u) >> 7; }

  void Grow() {
    std::vector<uint32_t> Bigger(Slots.size() * 2, 0);
    size_t Mask = Bigger.size() - 1;
    for (size_t Row = 0; Row < Rows.size(); ++Row) {
      size_t Slot = Hash(Rows[Row].Ident) & Mask;
      while (Bigger[Slot] != 0)
        Slot = (Slot + 1) & Mask;
      Bigger[Slot] = static_cast<uint32_t>(Row + 1);
    }
    Slots.swap(Bigger);
  }

  std::vector<TIdentSummary>& Rows;
  std::vector<uint32_t> Slots; // row + 1, 0 for an empty slot
  TIdentSummary* Last = nullptr;
};

} // namespace

std::vector<TIdentSummary> BuildIdentSummary(const TCatalogue& Catalogue) {
  std::vector<TIdentSummary> Rows;
  size_t Valid = Catalogue.ValidCount();
  const TChunkEntry* Entries = Catalogue.ChunkEntries.data();
  Rows.reserve(64);
  TIdentRows Lookup(Rows);
  for (size_t i = 0; i < Valid; ++i) {
    TIdentSummary& Row = Lookup.RowFor(Entries[i].Ident);
    Row.Count += 1;
    Row.TotalSize += Entries[i].Size;
  }
  return Rows;
}
