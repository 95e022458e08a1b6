#pragma once
// One archive as the program sees it: the game's data files, the catalogue of their chunks,
// the game's file-name table and the record of what the catalogue was built from. A value of
// its own, so that two game versions can be held side by side; the session holds one.

#include "catalogue/CatalogueSource.h"
#include "catalogue/ChunkCache.h"
#include "catalogue/ChunkEntry.h"
#include "catalogue/RdbFiles.h"
#include "ident/FileNameTable.h"

#include <cstdint>
#include <optional>
#include <string>

struct TArchive {
  TRdbFileSet Files;
  TCatalogue Catalogue;
  TFileNameTable FileNames;
  // What the catalogue was built from, as chunks.ini recorded it or the last scan found it.
  std::optional<TCatalogueSource> CatalogueSource;
  // The chunks.dat the catalogue was read from or last saved as (none: there was none), and
  // whether a scan has built the catalogue since.
  std::optional<TCacheStamp> CatalogueOnDisk;
  bool CatalogueFromScan = false;

  // Whether the catalogue still matches its data files; an empty one is never stale.
  TCatalogueState CatalogueState() const;
  // A scan has just built the catalogue from the files as they are now (to its end or not).
  void RecordScan(bool Complete);
  // What selecting an entry does: one never probed is probed, when its data file is open.
  // True when it was probed now (its row and the saved catalogue then change).
  bool EnsureProbed(int32_t Index);

  // The stored parts, read from Folder (ending in the separator) where the home keeps them. A
  // missing file leaves its part empty.
  void LoadCatalogue(const std::string& Folder);
  void LoadCatalogueSource(const std::string& Folder);
  void LoadFileNames(const std::string& Folder);
};
