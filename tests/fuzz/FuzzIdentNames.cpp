// idents.lst over any text. Properties:
// - the names loaded are the keys of [idents] in file order read as integers, up to the first
//   key that is none (which stops the load with EConvertError), each with its value cut to 34
//   characters, after the names the table already held;
// - LookupIdentName gives what a linear search of the table gives (the first element of the
//   ident, up to its NUL), "Unknown" for an ident the table does not hold, and the same again
//   after Reindex and after a second load appended the file's names once more.

#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReferenceNumbers.h"

#include "ident/IdentNames.h"
#include "support/QeFuncLib.h"
#include "support/QeIni.h"

#include <cstring>

namespace {

std::string LinearLookup(const TIdentNameTable& Table, uint32_t Ident) {
  for (const TIdentName& Name : Table.IdentNames)
    if (Name.Ident == Ident)
      return std::string(Name.Name, strnlen(Name.Name, sizeof Name.Name));
  return kUnknownIdentName;
}

// Loads and tells whether the load stopped at a key that is no integer.
bool Load(TIdentNameTable& Table, const std::string& Home) {
  try {
    LoadIdentNames(Table, Home);
  } catch (const EConvertError&) {
    return true;
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  const std::string Home = FuzzFolder();
  FuzzWriteFile(Home + kIdentNamesFileName, Text);

  TIdentNameTable Table;
  TIdentName Held;
  Held.Ident = Size > 0 ? Data[0] : 0; // may be an ident of the file too: the earlier name wins
  std::strcpy(Held.Name, "held");
  Table.Add(Held);
  const bool Stopped = Load(Table, Home);

  // The expected names, from the settings reader and the reference integer syntax.
  const TIniDocument Document{std::string(Text)};
  std::vector<TIdentName> Expected = {Held};
  bool BadKey = false;
  for (const std::string& Key : Document.KeyNames(kIdentNamesSection)) {
    const auto Ident = ReferenceParseInt(Key);
    if (!Ident) {
      BadKey = true;
      break;
    }
    TIdentName Name;
    Name.Ident = static_cast<uint32_t>(*Ident);
    const std::string Value = *Document.FindValue(kIdentNamesSection, Key);
    std::memcpy(Name.Name, Value.data(), std::min<size_t>(Value.size(), 34));
    Expected.push_back(Name);
  }
  FUZZ_CHECK(Stopped == BadKey);
  FUZZ_CHECK(Table.IdentNames.size() == Expected.size());
  for (size_t i = 0; i < Expected.size(); ++i) {
    FUZZ_CHECK(Table.IdentNames[i].Ident == Expected[i].Ident);
    FUZZ_CHECK(std::memcmp(Table.IdentNames[i].Name, Expected[i].Name, sizeof Held.Name) == 0);
  }

  std::vector<uint32_t> Idents = {0, 1, 0xFFFFFFFF, 1000001};
  for (const TIdentName& Name : Expected)
    Idents.insert(Idents.end(), {Name.Ident, Name.Ident + 1});
  const auto CheckLookups = [&] {
    for (uint32_t Ident : Idents)
      FUZZ_CHECK(Table.LookupIdentName(Ident) == LinearLookup(Table, Ident));
  };
  CheckLookups();
  Table.Reindex();
  CheckLookups();
  Load(Table, Home);
  FUZZ_CHECK(Table.IdentNames.size() == 2 * Expected.size() - 1);
  CheckLookups();
  return 0;
}
