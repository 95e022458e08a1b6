// The game's file-name table 1000010.dat, any bytes, and its lookups. Properties:
// - the loaded table is exactly what a reading written here from the format alone gives: 12
//   bytes, a group count, then per group its ident, an entry count and the entries (id, length,
//   name), groups and entries kept only while wholly inside the file, names cut to 128 bytes;
// - for the pairs of the file, their neighbours and a few more, LookupFileName, LookupFileNameView
//   and a linear search over those records (first group of the ident, first entry of the id,
//   the name up to its first zero byte) give the same name;
// - a table built by hand from the same records (Reindex) gives the same names again.

#include "tests/fuzz/FuzzSupport.h"

#include "ident/FileNameTable.h"

#include <algorithm>
#include <cstring>

namespace {

struct TModelEntry {
  uint32_t Id;
  std::string_view Name; // the kept bytes, zeros included
};
struct TModelGroup {
  uint32_t Ident;
  std::vector<TModelEntry> Entries;
};

std::vector<TModelGroup> ReadTable(std::span<const unsigned char> File) {
  std::vector<TModelGroup> Groups;
  const auto Left = [&](uint64_t At) { return At < File.size() ? File.size() - At : 0; };
  uint64_t At = 12;
  const uint32_t GroupCount = Left(At) >= 4 ? U32At(File, At) : 0;
  At += 4;
  bool Cut = false;
  for (uint32_t g = 0; g < GroupCount && !Cut && Left(At) >= 8; ++g) {
    TModelGroup Group{U32At(File, At), {}};
    const uint32_t Count = U32At(File, At + 4);
    At += 8;
    for (uint32_t e = 0; e < Count && !Cut; ++e) {
      const uint32_t Id = U32At(File, At);
      const uint32_t Length = U32At(File, At + 4);
      Cut = Left(At) < 8 || Left(At + 8) < Length;
      if (Cut)
        break;
      const char* Name = reinterpret_cast<const char*>(File.data() + At + 8);
      Group.Entries.push_back({Id, std::string_view(Name, std::min<uint32_t>(Length, 128))});
      At += 8 + uint64_t{Length};
    }
    Groups.push_back(std::move(Group));
  }
  return Groups;
}

std::string_view LinearLookup(const std::vector<TModelGroup>& Groups, uint32_t Ident, uint32_t Id) {
  for (const TModelGroup& Group : Groups) {
    if (Group.Ident != Ident)
      continue;
    for (const TModelEntry& Entry : Group.Entries)
      if (Entry.Id == Id)
        return Entry.Name.substr(0, Entry.Name.find('\0'));
    return {}; // later groups of the ident are never searched
  }
  return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::span<const unsigned char> Input(Data, Size);
  const std::string Home = FuzzFolder();
  FuzzWriteFile(Home + kFileNameTableName, Input);
  TFileNameTable Table;
  LoadFileNameTable(Table, Home);
  const std::vector<TModelGroup> Model = ReadTable(Input);

  FUZZ_CHECK(Table.GroupCount() == Model.size());
  for (size_t g = 0; g < Model.size(); ++g) {
    FUZZ_CHECK(Table.GroupIdent(g) == Model[g].Ident);
    FUZZ_CHECK(Table.EntryCount(g) == Model[g].Entries.size());
    for (size_t e = 0; e < Model[g].Entries.size(); ++e) {
      FUZZ_CHECK(Table.EntryId(g, e) == Model[g].Entries[e].Id);
      FUZZ_CHECK(Table.EntryName(g, e) == Model[g].Entries[e].Name);
    }
  }

  TFileNameTable ByHand;
  for (const TModelGroup& Group : Model) {
    TFileNames Names{Group.Ident, {}};
    for (const TModelEntry& Entry : Group.Entries) {
      TFileNameEntry Made;
      Made.Id = Entry.Id;
      std::memcpy(Made.Name, Entry.Name.data(), Entry.Name.size());
      Names.Entries.push_back(Made);
    }
    ByHand.FileNameTable.push_back(std::move(Names));
  }
  ByHand.Reindex();

  // The file's own pairs with their neighbours, and pairs made of the input's last bytes.
  std::vector<std::pair<uint32_t, uint32_t>> Queries;
  for (const TModelGroup& Group : Model)
    for (const TModelEntry& Entry : Group.Entries)
      for (uint32_t Delta : {0u, 1u, ~0u})
        Queries.push_back({Group.Ident, Entry.Id + Delta});
  for (const TModelGroup& Group : Model)
    Queries.push_back({Group.Ident + 1, Group.Entries.empty() ? 0 : Group.Entries[0].Id});
  for (size_t Back = 8; Back <= 64 && Back <= Size; Back += 8)
    Queries.push_back({U32At(Input, Size - Back), U32At(Input, Size - Back + 4)});

  for (const auto& [Ident, Id] : Queries) {
    const std::string_view Expected = LinearLookup(Model, Ident, Id);
    FUZZ_CHECK(Table.LookupFileNameView(Ident, Id) == Expected);
    FUZZ_CHECK(Table.LookupFileName(Ident, Id) == Expected);
    FUZZ_CHECK(ByHand.LookupFileNameView(Ident, Id) == Expected);
  }
  return 0;
}
