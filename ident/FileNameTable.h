#pragma once
// The game's own file-name table, exported from chunk 1000010:1 to 1000010.dat.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr char kFileNameTableName[] = "1000010.dat";

struct TFileNameEntry {
  uint32_t Id = 0;
  char Name[128] = {}; // the name's first 128 bytes, zero-filled; no terminator at 128
};

struct TFileNames {
  uint32_t Ident = 0;
  std::vector<TFileNameEntry> Entries; // file order
};

class TFileNameTable {
public:
  std::vector<TFileNames> FileNameTable; // file order, as loaded

  // Rebuilds the lookup index after FileNameTable changed.
  void Reindex();
  // The name of (Ident, Id): first group of that ident only, first entry with that id.
  std::string LookupFileName(uint32_t Ident, uint32_t Id) const;
  // The same name without a copy, valid until the table changes: for callers that look up
  // every row of a list.
  std::string_view LookupFileNameView(uint32_t Ident, uint32_t Id) const;

private:
  std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>> Index; // key -> group, entry
};

// HomeFolder ends in the native separator. A missing file leaves the table as it was.
void LoadFileNameTable(TFileNameTable& Table, const std::string& HomeFolder);
