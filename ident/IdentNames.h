#pragma once
// Display names for idents (from idents.lst) and the per-ident summary of the catalogue that
// drives the ident list.

#include "ChunkEntry.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

constexpr char kIdentNamesFileName[] = "idents.lst";
constexpr char kIdentNamesSection[] = "idents";
constexpr char kUnknownIdentName[] = "Unknown"; // the ident list draws this text in its own colour

struct TIdentName {
  uint32_t Ident = 0;
  char Name[35] = {}; // NUL-terminated, at most 34 characters
};

struct TIdentSummary {
  uint32_t Ident = 0;
  int32_t Count = 0;      // catalogue entries with this ident
  uint64_t TotalSize = 0; // sum of their Size fields
};

class TIdentNameTable {
public:
  // In the order of the keys in idents.lst. Call Reindex after changing it by hand.
  std::vector<TIdentName> IdentNames;

  void Add(const TIdentName& Name); // appends and indexes (an earlier name of the ident wins)
  void Reindex();
  // The name of the first element for Ident, or "Unknown".
  std::string LookupIdentName(uint32_t Ident) const;

private:
  std::unordered_map<uint32_t, size_t> Index; // ident -> first element
};

// Appends the names of idents.lst in HomeFolder (which ends in the native separator): the keys
// of the first [idents] section in file order (a later [idents] adds nothing, as the profile
// functions read it), as many as fit the 16384-byte key list, each converted with
// TextToInt, each value cut to 34 characters. A missing file, section or empty section leaves
// the table unchanged. A key that is not an integer is an error of the file: loading stops
// there with TextToInt's EConvertError, and the names before it stay.
void LoadIdentNames(TIdentNameTable& Names, const std::string& HomeFolder);

// One row per distinct ident among the valid entries, in order of first appearance, with the
// count and the 64-bit total of their sizes. The window then refills the ident list from it
// (item i: LookupIdentName of row i, data: its ident), selects item 0 if there is one and
// fills the chunk list for it.
std::vector<TIdentSummary> BuildIdentSummary(const TCatalogue& Catalogue);
