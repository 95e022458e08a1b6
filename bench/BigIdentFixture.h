#pragma once
// The chunk-list benchmarks' catalogue: 353,016 entries of which 100,000 belong to one ident,
// spread over the whole table, each of them named in the file-name table (names in an order
// unrelated to the catalogue's). Built once per program.

#include "tests/builder/ArchiveBuilder.h"
#include "catalogue/ChunkEntry.h"
#include "ident/FileNameTable.h"

#include <cstdio>
#include <random>
#include <vector>

namespace big_ident {

constexpr size_t kCatalogueSize = 353016;
constexpr size_t kIdentEntries = 100000;
constexpr uint32_t kIdent = 1010013;

// Entry i belongs to the big ident when (i * 100000) mod 353016 < 100000: exactly 100,000
// entries, the first entry among them (so the ident is the first one listed). Other entries
// belong to 40 other idents.
inline bool IsOurs(size_t i) {
  return (i * kIdentEntries) % kCatalogueSize < kIdentEntries;
}

struct TFixture {
  TCatalogue Catalogue;
  TFileNameTable Names;
  std::vector<TNameEntry> NameList; // the same names, for writing a 1000010.dat
};

inline const TFixture& Fixture() {
  static const TFixture Built = [] {
    TFixture F;
    std::mt19937 Random(20110605);
    F.Catalogue.ChunkEntries.resize(kCatalogueSize, TChunkEntry{});
    TFileNames Group;
    Group.Ident = kIdent;
    uint32_t Id = 0;
    for (size_t i = 0; i < kCatalogueSize; ++i) {
      TChunkEntry& E = F.Catalogue.ChunkEntries[i];
      E.Offset = static_cast<uint32_t>(20 + i * 64);
      E.FileNumber = static_cast<uint8_t>(i * 8 / kCatalogueSize);
      E.Size = Random() % 5000000;
      E.ContentOffset = E.Offset;
      E.ContentSize = E.Size;
      const bool Ours = IsOurs(i);
      E.Ident = Ours ? kIdent : 1000000 + static_cast<uint32_t>(i % 40);
      E.Id = Ours ? Id++ : static_cast<uint32_t>(i);
      if (Ours) {
        TFileNameEntry Name;
        Name.Id = E.Id;
        std::snprintf(Name.Name, sizeof Name.Name, "art/textures/%s/stone_wall_%08u.dds",
                      Random() % 2 ? "props" : "Terrain", static_cast<unsigned>(Random()));
        Group.Entries.push_back(Name);
        F.NameList.emplace_back(E.Id, Name.Name);
      }
    }
    F.Catalogue.ChunkCount = static_cast<int32_t>(kCatalogueSize);
    F.Names.FileNameTable.push_back(std::move(Group));
    F.Names.Reindex();
    return F;
  }();
  return Built;
}

} // namespace big_ident
