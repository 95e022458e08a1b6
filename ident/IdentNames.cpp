#include "ident/IdentNames.h"

#include "support/QeFuncLib.h"
#include "support/QeIni.h"

#include <algorithm>
#include <cstring>
#include <utility>

void TIdentNameTable::Add(const TIdentName& Name) {
  IdentNames.push_back(Name);
  Index.try_emplace(Name.Ident, IdentNames.size() - 1);
}

void TIdentNameTable::Reindex() {
  Index.clear();
  for (size_t i = 0; i < IdentNames.size(); ++i)
    Index.try_emplace(IdentNames[i].Ident, i);
}

std::string TIdentNameTable::LookupIdentName(uint32_t Ident) const {
  auto Found = Index.find(Ident);
  if (Found == Index.end() || Found->second >= IdentNames.size())
    return kUnknownIdentName;
  const char* Name = IdentNames[Found->second].Name;
  return std::string(Name, strnlen(Name, sizeof(TIdentName::Name)));
}

void LoadIdentNames(TIdentNameTable& Names, const std::string& HomeFolder) {
  std::string Text;
  if (!ReadIniFile(HomeFolder + kIdentNamesFileName, Text))
    return;
  // Parsed once: the file is read a single time however many keys it holds, and each key
  // below is then found through the document's index, not by walking the lines again.
  TIniDocument Document(std::move(Text));
  for (const std::string& Key : Document.KeyNames(kIdentNamesSection, kIniKeyListBufferSize)) {
    TIdentName Name;
    // Converted before the name is added, so a bad key leaves no half-made element behind.
    Name.Ident = static_cast<uint32_t>(TextToInt(Key));
    std::string Value =
        Document.FindValue(kIdentNamesSection, Key, sizeof(Name.Name)).value_or(std::string());
    std::memcpy(Name.Name, Value.data(), std::min(Value.size(), sizeof(Name.Name) - 1));
    Names.Add(Name);
  }
}
