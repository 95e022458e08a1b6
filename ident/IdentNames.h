#pragma once
// Display names for idents (from idents.lst).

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
